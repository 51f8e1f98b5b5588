#include "platform/posix/descriptor.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/retry.h"
#include "platform/posix/sys_error_posix.h"
#include "platform/posix/terminal_state.h"

namespace cb::platform::posix {

Descriptor::~Descriptor() { static_cast<void>(close()); }

SysError Descriptor::make_raw_if_terminal() {
  if (raw_ || fd_ < 0 || ::isatty(fd_) != 1) return SysError::none;
  // Without a slot the modes could not be given back on every way out.
  if (!remember_modes(fd_)) return SysError::other;
  termios modes{};
  if (::tcgetattr(fd_, &modes) == -1) {
    const SysError error = sys_error_from_errno(errno);
    restore_modes(fd_);
    return error;
  }
  ::cfmakeraw(&modes);
  // TCSANOW: typed-ahead input is kept, and nothing waits on the output.
  if (retry_after_signal([&] { return ::tcsetattr(fd_, TCSANOW, &modes); }) == -1) {
    const SysError error = sys_error_from_errno(errno);
    restore_modes(fd_);
    return error;
  }
  raw_ = true;
  return SysError::none;
}

SysError Descriptor::close() {
  if (fd_ < 0) return SysError::none;
  if (raw_) restore_modes(fd_);
  raw_ = false;
  const int fd = fd_;
  fd_ = -1;
  // Never retried: Linux has released the descriptor even after EINTR.
  if (::close(fd) == -1 && errno != EINTR) return sys_error_from_errno(errno);
  return SysError::none;
}

}  // namespace cb::platform::posix
