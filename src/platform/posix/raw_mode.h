// Raw mode for a terminal that the program reads from or prints to.
#pragma once

#include "platform/sys_error.h"

namespace cb::platform::posix {

// Saves the modes of the terminal `fd` (terminal_state.h, so that every way
// out gives them back) and switches it to raw mode: every byte passes as it
// is. Call restore_modes(fd) before closing it.
SysError make_raw(int fd);

}  // namespace cb::platform::posix
