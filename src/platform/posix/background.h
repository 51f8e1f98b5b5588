// Whether the process is a job in the background of its terminal.
#pragma once

namespace cb::platform::posix {

// The terminal open as `fd` is this process's own, and another process group
// has it in front (a job sent to the background, its shell in front):
// reading it or setting its modes would stop the process, and what it set
// there would be set under that group's feet. False when `fd` is no
// terminal, not this process's, or one that has hung up. Leaves errno as it
// was and is async-signal-safe: the stop handlers ask it too.
bool in_background(int fd);

}  // namespace cb::platform::posix
