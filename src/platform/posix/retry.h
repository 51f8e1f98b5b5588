// The one place where a system call refused with EINTR is tried again.
//
// The handlers are installed without SA_RESTART, so every blocking call comes
// back after a signal; each caller says here which signals end its wait.
#pragma once

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <type_traits>

#include "platform/posix/signal_flag.h"

namespace cb::platform::posix {

// Calls `call` (a system call that answers -1 and sets errno on failure)
// again after every EINTR for as long as `go_on()` holds; once it does not,
// the call's EINTR answer is returned. It marks no blocking call and keeps no
// state, so it is async-signal-safe whenever `call` and `go_on` are: for the
// signal handlers, for the last writes of a run that a signal ends or stops
// (a waiting stop is served after them, not before), and for waits that a
// deadline of their own keeps short.
template <typename GoOn, typename Call>
auto retry_while(GoOn&& go_on, Call&& call) -> std::invoke_result_t<Call&> {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR || !go_on()) return result;
  }
}

// The usual condition of retry_while: the run is not ending. Async-signal-safe.
inline bool no_terminating_signal() noexcept { return pending_terminating_signal() == 0; }

// For the main flow's blocking calls, each marked as one (BlockingCall), so
// that a stop is served while it waits: `call` is tried again after every
// EINTR. When `interrupted` is given, a terminating signal that is pending
// ends the retries instead: the call's EINTR answer is returned and
// *interrupted is set, so the run can end by that signal.
template <typename Call>
auto retry_after_signal(Call&& call, bool* interrupted = nullptr) -> std::invoke_result_t<Call&> {
  auto result = retry_while([&] { return interrupted == nullptr || no_terminating_signal(); },
                            [&] {
                              const BlockingCall waiting;
                              return call();
                            });
  if (interrupted != nullptr && result == -1 && errno == EINTR) *interrupted = true;
  return result;
}

// One poll of `fd` for `events` that waits no later than `deadline` (at once
// when it has passed); poll's answer, 0 when nothing came in time. As the
// call of a retry, each try waits only for the time left.
inline int poll_before(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  pollfd wanted{fd, events, 0};
  return ::poll(&wanted, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
}

}  // namespace cb::platform::posix
