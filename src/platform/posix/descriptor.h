// A descriptor the program owns: a terminal it switched to raw mode gets
// its modes back whenever the descriptor is released.
#pragma once

#include <utility>

#include "platform/sys_error.h"

struct termios;

namespace cb::platform::posix {

// What a terminal written to gets: output processing and echo off, nothing
// else changed.
void set_binary_output(termios& modes);

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  // Released quietly: modes back, descriptor closed.
  ~Descriptor();
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  // Moved, the descriptor and its saved modes go with it; the one it
  // replaces is released first.
  Descriptor(Descriptor&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), raw_(std::exchange(other.raw_, false)) {}
  Descriptor& operator=(Descriptor&& other) noexcept;

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }

  // Switches a terminal read from to raw mode, every byte passing as it is,
  // its modes saved where every way out gives them back (terminal_state.h).
  // Anything that is not a terminal is left as it is.
  SysError make_raw_if_terminal();
  // The same for a terminal written to (a serial printer): output processing
  // and echo off, while speed, character size, parity and flow control stay
  // as the user set them, so that the printer's XOFF still holds us back.
  SysError make_binary_output_if_terminal();
  // Gives the modes back and closes; called at most once to some effect.
  SysError close();

 private:
  SysError change_modes_if_terminal(void (*change)(termios&));

  int fd_;
  bool raw_ = false;
};

}  // namespace cb::platform::posix
