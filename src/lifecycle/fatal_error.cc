// Reporting a raised error, then ending the run.
#include "lifecycle/fatal_report.h"
#include "lifecycle/run.h"

namespace cb::lifecycle {

void Run::move_to_place(const errors::FatalError& error) {
  // A printer's failure found after its call is reported as an unbuffered
  // port would have: at the step of the item whose byte it refused, with
  // the screen as it stood then.
  if (!error.place) return;
  step_ = error.place->step;
  screen_.restore_cursor({error.place->row, error.place->column});
}

void Run::report_and_end(const errors::FatalError& error) {
  move_to_place(error);
  report_and_end(error.code);
}

void Run::report_and_end(errors::ErrorCode code) {
  // A call that a terminating signal cut short fails with whatever the system
  // said; the signal, not that failure, is how the run ends.
  if (process_.pending_signal() != 0) end_by_signal();
  startup_.pending_error_code = code;
  current_ = nullptr;
  // What the printer still holds goes out before the report; if it cannot,
  // the printer's own error is the one reported.
  try {
    channels_.flush();
  } catch (const errors::FatalError& printer_error) {
    code = printer_error.code;
    startup_.pending_error_code = code;
    move_to_place(printer_error);
  } catch (const errors::Interrupted&) {
    end_by_signal();
  }
  try {
    screen_.sync_cursor();
  } catch (const errors::FatalError&) {
    // The report is written wherever the cursor stands.
  }
  report_written_ = true;
  console_.write(code < first_startup_refusal
                     ? standard_report(code, module_name_, location_base, static_cast<std::uint16_t>(step_))
                     : short_report(code));
  end_run(report_exit_status);
}

}  // namespace cb::lifecycle
