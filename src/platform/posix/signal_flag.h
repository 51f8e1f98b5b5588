// Whether a signal has arrived, for the blocking calls that EINTR brings
// back to the main flow, and for the step poll.
#pragma once

#include <csignal>

namespace cb::platform::posix {

// The number of the terminating signal caught so far (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGUSR1, ...), or 0. Async-signal-safe.
int pending_terminating_signal() noexcept;
// How many terminating signals have arrived (held at a small maximum).
int terminating_signals_caught() noexcept;
// From now on `flag` is not 0 while a signal waits for the main flow: a
// terminating one, or a stop asked for while the main flow was busy (what
// the old flag said carries over). It is the run's own, which it reads at
// its steps with one load; it must last until the process ends.
void keep_attention_in(volatile std::sig_atomic_t& flag) noexcept;

// A stop (SIGTSTP, SIGTTIN, SIGTTOU) that arrived outside a blocking call
// waits here for the main flow, which writes its finished printer lines
// first.
bool stop_requested() noexcept;
// Serves a waiting stop: the terminal given back, the process stopped by the
// signal that asked for it until SIGCONT, the terminal taken again. Nothing
// when no stop waits.
void stop_if_requested() noexcept;

// Marks the main flow as waiting in a system call: a stop that arrives then
// is served at once by its handler, since the main flow may wait for long.
// A stop that came before is served on entry.
class BlockingCall {
 public:
  BlockingCall() noexcept;
  ~BlockingCall();
  BlockingCall(const BlockingCall&) = delete;
  BlockingCall& operator=(const BlockingCall&) = delete;
};

}  // namespace cb::platform::posix
