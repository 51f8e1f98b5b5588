/*
 * Compares a terminal's foreground process group with the caller's own.
 */
#include "platform/posix/background.h"

#include <unistd.h>

#include <cerrno>

namespace cb::platform::posix {

bool in_background(int fd) {
  const int saved_errno = errno;
  const pid_t foreground = ::tcgetpgrp(fd);
  errno = saved_errno;
  // Without the -1 test, a failed query would count as background.
  return foreground != -1 && foreground != ::getpgrp();
}

}  // namespace cb::platform::posix
