// What the operating system said about a refused call, in portable terms.
#pragma once

#include <cstdint>

namespace cb::platform {

// The platform layer reports refusals as one of these; the services turn
// them into the system's error codes (see errors/system_errors.h).
enum class SysError : std::uint8_t {
  none,
  not_found,        // the file itself is missing
  path_not_found,   // a folder of the path is missing or not a folder
  access,           // access denied, is a directory, not permitted
  lock,             // sharing or lock conflict
  too_many_files,   // no free handle, in the process or the system
  name_too_long,    // or a name the system refuses as malformed
  not_ready,        // the drive or device is not ready (no medium, no such unit)
  no_space,         // disk or device full (ENOSPC)
  quota,            // EDQUOT
  file_too_large,   // EFBIG: the file-size limit reached
  broken_pipe,      // the reader has gone
  would_block,      // EAGAIN
  timed_out,        // ETIMEDOUT
  no_device,        // ENXIO, ENODEV: unplugged or absent
  read_only,        // EROFS
  io,               // EIO with nothing better known
  paper_out,        // parallel port status: paper end
  off_line,         // parallel port status: not selected
  printer_error,    // parallel port status: error line, or a spooler that failed
  bad_format,       // exec: ENOEXEC, EINVAL, ELIBBAD
  too_big,          // exec: E2BIG
  interrupted,      // a terminating signal came first: a blocking call given up, exec started nothing
  nothing_written,  // a write took no byte and reported no error
  other,
};

}  // namespace cb::platform
