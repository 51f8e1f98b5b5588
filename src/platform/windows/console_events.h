// Ctrl+C, Ctrl+Break and the console window closed: the events that end a
// run from outside, noted by the system's handler thread for the main flow.
#pragma once

#include <windows.h>

#include <csignal>

namespace cb::platform::windows {

// The exit status of a program that Ctrl+C ended.
constexpr int control_c_exit = static_cast<int>(0xC000013AU);

// The event noted so far (its CTRL_* code plus 1), or 0.
int pending_event() noexcept;
// From now on the handler notes in `flag` that an event waits for the main
// flow (what the old flag said carries over): the run's own, read at every
// step. It must last until the process ends.
void keep_attention_in(volatile std::sig_atomic_t& flag) noexcept;
// Signalled when an event comes: blocking waits wait for it too.
HANDLE event_signal() noexcept;

// Puts the handler in. The main flow's blocking reads and writes are then
// cancelled by an event (they fail with ERROR_OPERATION_ABORTED).
void install_event_handler() noexcept;
// While another program of the same console runs, an event is its own: this
// process goes on waiting for it.
void pass_events_on(bool on) noexcept;

// Cancels the main flow's blocking call after `milliseconds`, unless
// end_patience comes first: how long a write at the end may stall.
void start_patience(DWORD milliseconds) noexcept;
void end_patience() noexcept;

}  // namespace cb::platform::windows
