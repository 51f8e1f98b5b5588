// Whether a terminating signal has arrived, for the blocking calls that
// EINTR brings back to the main flow.
#pragma once

namespace cb::platform::posix {

// The number of the terminating signal caught so far (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT), or 0. Async-signal-safe.
int pending_terminating_signal() noexcept;

}  // namespace cb::platform::posix
