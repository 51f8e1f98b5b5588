// The process's signal handling: what install_signal_handlers found, how the
// handlers are put in and taken out, and ending by a signal.
#pragma once

#include <signal.h>

#include <array>

namespace cb::platform::posix {

// The dispositions found before the program put its own in, one per handled
// signal, to be given back before another program takes over the process.
struct SignalDispositions {
  std::array<struct sigaction, 6> found{};
  bool installed = false;
};

// SIGPIPE ignored; SIGINT, SIGTERM, SIGHUP and SIGQUIT noted for
// pending_terminating_signal (no SA_RESTART, so blocking calls return EINTR);
// SIGTSTP gives the terminal back before stopping and takes it again after
// SIGCONT. A terminating or stop signal that was found ignored (nohup, a
// background job of a shell without job control) stays ignored.
void install_signal_handlers(SignalDispositions& dispositions);
// Puts back what install_signal_handlers found: an ignored SIGPIPE would
// otherwise pass on to the next program.
void restore_signal_dispositions(SignalDispositions& dispositions);
// Ends the process by `signal` with its default action, unblocked; when that
// does not end it, _exit(128 + signal).
[[noreturn]] void end_by_signal(int signal);

}  // namespace cb::platform::posix
