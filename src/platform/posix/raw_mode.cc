#include "platform/posix/raw_mode.h"

#include <termios.h>

#include <cerrno>

#include "platform/posix/retry.h"
#include "platform/posix/sys_error_posix.h"
#include "platform/posix/terminal_state.h"

namespace cb::platform::posix {

SysError make_raw(int fd) {
  // Without a slot the modes could not be given back on every way out.
  if (!remember_modes(fd)) return SysError::other;
  termios modes{};
  if (::tcgetattr(fd, &modes) == -1) {
    const SysError error = sys_error_from_errno(errno);
    restore_modes(fd);
    return error;
  }
  ::cfmakeraw(&modes);
  // TCSANOW: typed-ahead input is kept, and nothing waits on the output.
  if (retry_after_signal([&] { return ::tcsetattr(fd, TCSANOW, &modes); }) == -1) {
    const SysError error = sys_error_from_errno(errno);
    restore_modes(fd);
    return error;
  }
  return SysError::none;
}

}  // namespace cb::platform::posix
