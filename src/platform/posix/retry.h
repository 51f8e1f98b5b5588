// The one place where a system call refused with EINTR is tried again.
#pragma once

#include <cerrno>
#include <type_traits>

#include "platform/posix/signal_flag.h"

namespace cb::platform::posix {

// Calls `call` (a system call that answers -1 and sets errno on failure)
// again after every EINTR. When `interrupted` is given, a terminating signal
// that is pending ends the retries instead: the call's EINTR answer is
// returned and *interrupted is set, so the run can end by that signal.
template <typename Call>
auto retry_after_signal(Call&& call, bool* interrupted = nullptr) -> std::invoke_result_t<Call&> {
  for (;;) {
    const BlockingCall waiting;
    auto result = call();
    if (result != -1 || errno != EINTR) return result;
    if (interrupted != nullptr && pending_terminating_signal() != 0) {
      *interrupted = true;
      return result;
    }
  }
}

}  // namespace cb::platform::posix
