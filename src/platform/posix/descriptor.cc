#include "platform/posix/descriptor.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/retry.h"
#include "platform/posix/sys_error_posix.h"
#include "platform/posix/terminal_state.h"

namespace cb::platform::posix {

Descriptor::~Descriptor() { static_cast<void>(close()); }

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    static_cast<void>(close());
    fd_ = std::exchange(other.fd_, -1);
    raw_ = std::exchange(other.raw_, false);
  }
  return *this;
}

namespace {

void raw_modes(termios& modes) { ::cfmakeraw(&modes); }

}  // namespace

// Only what would change the bytes on their way out. Echo too: what the
// printer sends (status bytes) must not come back into its own stream.
void set_binary_output(termios& modes) {
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
}

SysError Descriptor::make_raw_if_terminal() { return change_modes_if_terminal(raw_modes); }

SysError Descriptor::make_binary_output_if_terminal() {
  return change_modes_if_terminal(set_binary_output);
}

SysError Descriptor::change_modes_if_terminal(void (*change)(termios&)) {
  if (raw_ || fd_ < 0 || ::isatty(fd_) != 1) return SysError::none;
  // Without a slot the modes could not be given back on every way out.
  if (!remember_modes(fd_)) return SysError::other;
  termios modes{};
  if (::tcgetattr(fd_, &modes) == -1) {
    const SysError error = sys_error_from_errno(errno);
    restore_modes(fd_);
    return error;
  }
  change(modes);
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
