// A descriptor the program owns: a terminal it switched to raw mode gets
// its modes back whenever the descriptor is released.
#pragma once

#include "platform/sys_error.h"

namespace cb::platform::posix {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  // Released quietly: modes back, descriptor closed.
  ~Descriptor();
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }

  // Switches a terminal to raw mode, every byte passing as it is, its modes
  // saved where every way out gives them back (terminal_state.h). Anything
  // that is not a terminal is left as it is.
  SysError make_raw_if_terminal();
  // Gives the modes back and closes; called at most once to some effect.
  SysError close();

 private:
  int fd_;
  bool raw_ = false;
};

}  // namespace cb::platform::posix
