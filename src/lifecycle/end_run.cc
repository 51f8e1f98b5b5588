// The termination sequence, and the end by a terminating signal.
#include <cstdlib>

#include "lifecycle/fatal_report.h"
#include "lifecycle/run.h"

namespace cb::lifecycle {

void Run::end_run(int status) {
  if (!channels_closing_) {
    // Once only: a close that fails after a report must not bring the run
    // back here through another report.
    channels_closing_ = true;
    current_ = nullptr;
    try {
      channels_.close_channels({});
    } catch (const errors::FatalError& error) {
      channels_.abandon();
      // With nothing reported yet the failure must not pass for success.
      if (!report_written_) report_and_end(error);
    } catch (const errors::Interrupted&) {
      end_by_signal();
    }
  }
  if (process_.pending_signal() != 0) end_by_signal();
  // A late answer to the cursor question is neither the key of the pause
  // nor anything for the shell.
  console_.take_late_cursor_report(true);
  const errors::ErrorCode pending = startup_.pending_error_code;
  if (pending != 0 && pending < first_startup_refusal) {
    error_pause();
    // A break at the prompt ends the run by that signal.
    if (process_.pending_signal() != 0) end_by_signal();
  }
  screen_.give_back();
  process_.exit(status);
  std::abort();  // the process has ended; never reached
}

void Run::end_by_signal() {
  // The finished lines go out, as far as the printer takes them at once.
  channels_.write_finished_lines();
  channels_.abandon();
  console_.take_late_cursor_report(false);
  screen_.give_back();
  const int signal = process_.pending_signal();
  // errors::Interrupted is only raised for a caught signal; without one, end as a
  // failed run rather than pretend to be killed.
  if (signal == 0) process_.exit(255);
  process_.end_by_signal(signal);
  std::abort();  // the process has ended; never reached
}

}  // namespace cb::lifecycle
