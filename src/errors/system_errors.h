// The one table from the system's refusals to the error codes, per operation.
#pragma once

#include "errors/error.h"
#include "platform/sys_error.h"

namespace cb::errors {

using platform::SysError;

// Opening a record file for reading.
constexpr ErrorCode open_input_error(SysError e) {
  switch (e) {
    case SysError::path_not_found: return path_not_found;
    case SysError::lock: return permission_denied;
    case SysError::access: return path_file_access_error;
    case SysError::too_many_files: return too_many_files;
    case SysError::name_too_long: return bad_file_name;
    case SysError::not_ready: return device_unavailable;
    default: return file_not_found;
  }
}

// Reading an open record file (or the program file of the hand-over).
constexpr ErrorCode read_error(SysError e) {
  switch (e) {
    case SysError::lock: return permission_denied;
    case SysError::io: return device_io_error;
    default: return path_file_access_error;
  }
}

// Releasing a record file's handle.
constexpr ErrorCode close_input_error(SysError e, bool character_device) {
  if (e == SysError::lock) return permission_denied;
  return character_device ? device_io_error : path_file_access_error;
}

// Opening the program file of the hand-over.
constexpr ErrorCode open_program_error(SysError e) {
  switch (e) {
    case SysError::access: return path_file_access_error;
    case SysError::too_many_files: return too_many_files;
    case SysError::name_too_long: return bad_file_name;
    case SysError::not_ready: return device_unavailable;
    default: return file_not_found;
  }
}

// Writing to a printer destination (or closing it: a spooler that failed);
// a character device has its own answers, a file or a pipe shares the rest.
constexpr ErrorCode printer_write_error(bool character_device, SysError e) {
  switch (e) {
    case SysError::access:
    case SysError::lock:
    case SysError::read_only: return permission_denied;
    // Refused with no error to tell why.
    case SysError::nothing_written: return device_unavailable;
    default: break;
  }
  if (character_device) {
    switch (e) {
      case SysError::no_space:
      case SysError::paper_out: return out_of_paper;
      case SysError::off_line:
      case SysError::would_block:
      case SysError::timed_out: return device_timeout;
      case SysError::io:
      case SysError::printer_error: return device_fault;
      case SysError::no_device: return device_unavailable;
      default: return device_io_error;
    }
  }
  switch (e) {
    case SysError::no_space:
    case SysError::quota:
    case SysError::file_too_large:
    case SysError::broken_pipe:
    case SysError::printer_error: return device_fault;
    default: return device_io_error;
  }
}

}  // namespace cb::errors
