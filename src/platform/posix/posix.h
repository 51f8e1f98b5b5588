// The real platform objects, built by each program's main.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/printer_device.h"
#include "platform/process.h"

namespace cb::platform::posix {

std::unique_ptr<Console> make_console();
std::unique_ptr<FileSystem> make_file_system();
std::unique_ptr<PrinterPorts> make_printer_ports();
std::unique_ptr<Process> make_process(int argc, char** argv);

// Before the platform objects exist. reserve_memory sets `bytes` aside for
// the way out of a later shortage: the first allocation that fails gives
// them back (and still fails), so that the run's report can be raised and
// written. False when even that much is not there. end_start_up ends a
// start-up that cannot go on: `text` to standard output, then the status,
// allocating nothing.
bool reserve_memory(std::size_t bytes) noexcept;
[[noreturn]] void end_start_up(std::string_view text, int status) noexcept;

}  // namespace cb::platform::posix
