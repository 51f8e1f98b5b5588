// The process's signal handling: what install_signal_handlers found, how the
// handlers are put in and taken out, and ending by a signal.
#pragma once

#include <signal.h>

#include <array>
#include <memory>

namespace cb::platform::posix {

// The dispositions found before the program put its own in, by signal
// number, to be given back before another program takes over the process.
struct SignalDispositions {
  std::array<struct sigaction, NSIG> found{};
  sigset_t changed{};  // the signals whose disposition the program set
  bool installed = false;
  // The stack the fault handler runs on when none was set up before: a
  // crash from a stack overflow still gives the terminal back.
  std::unique_ptr<unsigned char[]> fault_stack;
};

// Every signal whose default action ends the process, but for the faults
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS) and the two that are
// ignored (SIGPIPE, SIGXFSZ): the signals the main flow is told of.
sigset_t terminating_signals();

// SIGPIPE and SIGXFSZ ignored, so that a write fails with EPIPE or EFBIG
// instead; every terminating signal noted for pending_terminating_signal
// (no SA_RESTART, so blocking calls return EINTR); SIGTSTP gives the
// terminal back before stopping and takes it again after SIGCONT; a fault
// gives the terminal back and ends the process by that signal. A signal
// that was found ignored (nohup, a background job of a shell without job
// control) stays ignored.
void install_signal_handlers(SignalDispositions& dispositions);
// Puts back what install_signal_handlers found: an ignored SIGPIPE would
// otherwise pass on to the next program.
void restore_signal_dispositions(SignalDispositions& dispositions);
// Ends the process by `signal` with its default action, unblocked; when that
// does not end it, _exit(128 + signal).
[[noreturn]] void end_by_signal(int signal);

}  // namespace cb::platform::posix
