// Each program's main: the platform objects, the run, and a start-up that
// finds too little memory for either. The build picks the platform.
#pragma once

#include <new>
#include <string_view>

#include "lifecycle/fatal_report.h"
#include "lifecycle/run.h"
#ifdef _WIN32
#include "platform/windows/win32.h"
#else
#include "platform/posix/posix.h"
#endif

namespace cb::programs {

#ifdef _WIN32
namespace system_layer = platform::windows;
#else
namespace system_layer = platform::posix;
#endif

[[noreturn]] inline void start_program(std::string_view module_name, int argc, char** argv,
                                       lifecycle::MainRoutine main_routine) {
  namespace system = system_layer;
  // Without it even the report of a later shortage could not be raised:
  // the run ends now, with the short report.
  if (!system::reserve_memory(lifecycle::startup_reserve)) {
    system::end_start_up(lifecycle::startup_memory_report, lifecycle::report_exit_status);
  }
  try {
    auto console = system::make_console();
    auto files = system::make_file_system();
    auto ports = system::make_printer_ports();
    auto process = system::make_process(argc, argv);
    lifecycle::Run run(module_name, *console, *files, *ports, *process);
    run.execute(main_routine);
  } catch (const std::bad_alloc&) {
    // Nothing of the console has been changed yet.
    system::end_start_up(lifecycle::startup_memory_report, lifecycle::report_exit_status);
  }
}

}  // namespace cb::programs
