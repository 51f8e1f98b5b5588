// Start-up, the main routine, and the two ways a run ends.
#include "lifecycle/run.h"

#include <new>

namespace cb::lifecycle {

Run::Run(std::string_view module_name, platform::Console& console, platform::FileSystem& files,
         platform::PrinterPorts& ports, platform::Process& process)
    : module_name_(module_name),
      console_(console),
      files_(files),
      process_(process),
      screen_(console),
      channels_(files, ports, screen_, step_) {}

void Run::start_up() {
  startup_.input_is_console = console_.input_is_terminal();
  startup_.output_is_console = console_.output_is_terminal();
  startup_.pending_error_code = 0;
  // Handlers first: a signal while the screen is being set up must still
  // find its way to the main flow, which gives the terminal back.
  process_.install_signal_handlers(signal_attention_);
  screen_.start();
}

void Run::execute(MainRoutine main_routine) {
  try {
    start_up();
    main_routine(*this);
  } catch (const errors::FatalError& error) {
    report_and_end(error);
  } catch (const errors::Interrupted&) {
    end_by_signal();
  } catch (const std::bad_alloc&) {
    // Memory that runs out while a field is read is the reader's own
    // "Out of string space", raised there.
    report_and_end(errors::out_of_memory);
  }
  // A main routine ends in the hand-over; this is only a safety net.
  end_run(0);
}

void Run::serve_signal() {
  if (process_.pending_signal() != 0) errors::raise_interrupted();
  if (process_.stop_requested()) {
    // A suspended run can be looked at: its finished lines are out.
    channels_.write_finished_lines();
    process_.stop();
  }
}

}  // namespace cb::lifecycle
