/*
 * Translates Windows error codes into SysError values, with one stateless function for each kind
 * of operation. The split matters because one code can mean different things: ERROR_NOT_READY is
 * not_ready on an open but timed_out on a write, and ERROR_FILENAME_EXCED_RANGE is a bad name on
 * an open but too_big at a program start. Each switch has a default, so an unlisted code still
 * gives a refusal.
 */
#include "platform/windows/sys_error_windows.h"

namespace cb::platform::windows {

// Success maps to none, which the printer code's refused then turns into other.
SysError open_error(DWORD error) noexcept {
  switch (error) {
    case ERROR_SUCCESS: return SysError::none;
    case ERROR_FILE_NOT_FOUND: return SysError::not_found;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_DIRECTORY: return SysError::path_not_found;
    case ERROR_ACCESS_DENIED: return SysError::access;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return SysError::lock;
    case ERROR_TOO_MANY_OPEN_FILES: return SysError::too_many_files;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE: return SysError::name_too_long;
    case ERROR_NOT_READY: return SysError::not_ready;
    default: return SysError::other;
  }
}

// There is no case for success, so ERROR_SUCCESS would come out as io; call it only after a read
// has failed.
SysError read_error(DWORD error) noexcept {
  switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return SysError::lock;
    case ERROR_ACCESS_DENIED: return SysError::access;
    default: return SysError::io;
  }
}

SysError write_error(DWORD error) noexcept {
  switch (error) {
    case ERROR_SUCCESS: return SysError::none;
    case ERROR_OUT_OF_PAPER: return SysError::paper_out;
    case ERROR_NOT_READY:
    case ERROR_SEM_TIMEOUT: return SysError::timed_out;
    // A fault on every kind of destination, as a failed spooler is.
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE: return SysError::printer_error;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return SysError::no_space;
    // Both codes tell that the pipe's reader has gone or is going.
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return SysError::broken_pipe;
    case ERROR_ACCESS_DENIED: return SysError::access;
    case ERROR_WRITE_PROTECT: return SysError::read_only;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return SysError::lock;
    // "Device I/O error" on every kind: on Linux io from a port is a fault.
    default: return SysError::other;
  }
}

// Call it only after a failed start, as ERROR_SUCCESS gives other.
SysError start_error(DWORD error) noexcept {
  switch (error) {
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH:
    // What a 16-bit program gets on 64-bit Windows.
    case ERROR_BAD_FORMAT:
    case ERROR_INVALID_ORDINAL:
    case ERROR_INVALID_EXE_SIGNATURE:
    case ERROR_EXE_MARKED_INVALID:
    case ERROR_ITERATED_DATA_EXCEEDS_64k:
    case ERROR_INVALID_MINALLOCSIZE:
    case ERROR_IOPL_NOT_ENABLED:
    case ERROR_INVALID_SEGDPL:
    case ERROR_AUTODATASEG_EXCEEDS_64k:
    case ERROR_RING2SEG_MUST_BE_MOVABLE:
    case ERROR_INVALID_STACKSEG:
    case ERROR_INVALID_STARTING_CODESEG:
    case ERROR_INVALID_MODULETYPE:
    case ERROR_CHILD_NOT_COMPLETE: return SysError::bad_format;
    case ERROR_FILENAME_EXCED_RANGE: return SysError::too_big;
    // A missing file whose name does exist is caught earlier, in WindowsProcess::execute, and
    // becomes bad_format there.
    case ERROR_FILE_NOT_FOUND: return SysError::not_found;
    case ERROR_ACCESS_DENIED: return SysError::access;
    default: return SysError::other;
  }
}

}  // namespace cb::platform::windows
