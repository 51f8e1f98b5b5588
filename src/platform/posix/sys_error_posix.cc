#include "platform/posix/sys_error_posix.h"

#include <linux/lp.h>

#include <cerrno>

namespace cb::platform::posix {

SysError sys_error_from_errno(int err) noexcept {
  switch (err) {
    case 0: return SysError::none;
    case ENOENT: return SysError::not_found;
    case ENOTDIR: return SysError::path_not_found;
    case EACCES:
    case EPERM:
    case EISDIR: return SysError::access;
    // Linux has no mandatory sharing modes; these are its exclusive uses: a
    // terminal opened exclusively (or a share refused by a network file
    // system) and a program file that is being written.
    case EBUSY:
    case ETXTBSY: return SysError::lock;
    case EMFILE:
    case ENFILE: return SysError::too_many_files;
    case ENAMETOOLONG: return SysError::name_too_long;
    case ENOSPC: return SysError::no_space;
    case EDQUOT: return SysError::quota;
    case EFBIG: return SysError::file_too_large;
    case EPIPE: return SysError::broken_pipe;
    case EAGAIN: return SysError::would_block;  // EWOULDBLOCK is the same value
    case ETIMEDOUT: return SysError::timed_out;
    case ENXIO:
    case ENODEV: return SysError::no_device;
    case EROFS: return SysError::read_only;
    case EIO: return SysError::io;
    case ENOEXEC:
    case EINVAL:
    case ELIBBAD: return SysError::bad_format;
    case E2BIG: return SysError::too_big;
    default: return SysError::other;
  }
}

SysError read_error_from_errno(int err) noexcept {
  switch (err) {
    case EAGAIN:
    case EDEADLK: return SysError::lock;
    default: return sys_error_from_errno(err);
  }
}

SysError printer_status_error(int status) noexcept {
  if ((status & LP_POUTPA) != 0) return SysError::paper_out;
  if ((status & LP_PSELECD) == 0) return SysError::off_line;
  if ((status & LP_PERRORP) == 0) return SysError::printer_error;
  return SysError::io;
}

}  // namespace cb::platform::posix
