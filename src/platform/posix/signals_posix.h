// The process's signal handling: what install_signal_handlers found, how the
// handlers are put in and taken out, and ending by a signal.
#pragma once

#include <signal.h>

namespace cb::platform::posix {

// Which dispositions the program set; what it found before them is kept in
// signals_posix.cc, where the fault handler can read it, to be given back
// before another program takes over the process.
struct SignalDispositions {
  sigset_t changed{};
  bool installed = false;
};

// Every signal whose default action ends the process, but for the faults
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS) and the two that are
// ignored (SIGPIPE, SIGXFSZ): the signals the main flow is told of.
sigset_t terminating_signals();

// SIGPIPE and SIGXFSZ ignored, so that a write fails with EPIPE or EFBIG
// instead; SIGCHLD at its default, so that a spooler command is never reaped
// before its status is read; every terminating signal noted for
// pending_terminating_signal (no SA_RESTART, so blocking calls return
// EINTR); SIGTSTP, SIGTTIN and SIGTTOU give the terminal back before
// stopping and take it again after SIGCONT; a fault gives the terminal back
// and ends the process by that signal. Any other signal that was found
// ignored (nohup, a background job of a shell without job control) stays
// ignored.
void install_signal_handlers(SignalDispositions& dispositions);
// Puts back what install_signal_handlers found: an ignored SIGPIPE would
// otherwise pass on to the next program, and a SIGCHLD that the caller
// ignored would not.
void restore_signal_dispositions(SignalDispositions& dispositions);
// Ends the process by `signal` with its default action, unblocked; when that
// does not end it, _exit(128 + signal).
[[noreturn]] void end_by_signal(int signal);

}  // namespace cb::platform::posix
