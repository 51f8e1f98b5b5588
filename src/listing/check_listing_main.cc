// KORVAT and TEST: the same check listing under two module names.
#include "lifecycle/run.h"
#include "listing/check_listing.h"
#include "platform/posix/posix.h"

int main(int argc, char** argv) {
  auto console = cb::platform::posix::make_console();
  auto files = cb::platform::posix::make_file_system();
  auto ports = cb::platform::posix::make_printer_ports();
  auto process = cb::platform::posix::make_process(argc, argv);
  cb::Run run(CHECKBOOK_MODULE_NAME, *console, *files, *ports, *process);
  run.execute(cb::listing::check_listing);
}
