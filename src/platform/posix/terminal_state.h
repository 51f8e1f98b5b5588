// Terminals whose settings the program changed, kept where a signal handler
// can give them back. Fixed slots, no allocation: every function here is
// async-signal-safe.
#pragma once

#include <cstddef>

namespace cb::platform::posix {

// Writes to standard output, retrying after a signal unless a terminating
// one is pending; errors are ignored, as nobody is left to tell.
void write_screen(const char* bytes, std::size_t count);

// Saves the modes of the terminal `fd` before the program changes them
// (once per fd). False when there is no free slot or fd is no terminal.
bool remember_modes(int fd);
// Puts the saved modes of `fd` back and frees its slot.
void restore_modes(int fd);
// Notes whether the screen's cursor is hidden on standard output.
void note_cursor_hidden(bool hidden);
// Gives everything back: cursor shown, scroll region reset, every saved
// terminal's modes restored. Slots stay, so it can be undone by retake_all.
void give_back_all();
// Sets the changed modes again and hides the cursor again (after SIGCONT).
void retake_all();

// For the stop handlers alone (SIGTSTP, SIGTTIN, SIGTTOU, which the caller
// holds back meanwhile): gives back what is taken now and, after SIGCONT,
// takes again exactly that, so a terminal that the program had already
// given back itself stays given back. A terminal that another process group
// has in front then is left given back: it is taken again after a later
// stop, once the process is continued in front.
void give_back_for_stop();
void retake_after_stop();

// For the fault handler alone: gives everything back without waiting for
// queued output to drain.
void give_back_at_once();

}  // namespace cb::platform::posix
