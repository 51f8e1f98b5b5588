// Each program's main: the platform objects, the run, and a start-up that
// finds too little memory for either.
#pragma once

#include <new>
#include <string_view>

#include "lifecycle/fatal_report.h"
#include "lifecycle/run.h"
#include "platform/posix/posix.h"

namespace cb::programs {

[[noreturn]] inline void start_program(std::string_view module_name, int argc, char** argv,
                                       lifecycle::MainRoutine main_routine) {
  namespace posix = platform::posix;
  // Without it even the report of a later shortage could not be raised:
  // the run ends now, with the short report.
  if (!posix::reserve_memory(lifecycle::startup_reserve)) {
    posix::end_start_up(lifecycle::startup_memory_report, lifecycle::report_exit_status);
  }
  try {
    auto console = posix::make_console();
    auto files = posix::make_file_system();
    auto ports = posix::make_printer_ports();
    auto process = posix::make_process(argc, argv);
    lifecycle::Run run(module_name, *console, *files, *ports, *process);
    run.execute(main_routine);
  } catch (const std::bad_alloc&) {
    // Nothing of the terminal has been changed yet.
    posix::end_start_up(lifecycle::startup_memory_report, lifecycle::report_exit_status);
  }
}

}  // namespace cb::programs
