// The real platform objects of the Windows build, made by each program's
// main. The same services as platform/posix offers the Linux build.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/printer_device.h"
#include "platform/process.h"

namespace cb::platform::windows {

std::unique_ptr<Console> make_console();
std::unique_ptr<FileSystem> make_file_system();
std::unique_ptr<PrinterPorts> make_printer_ports();
// The arguments are read from the system's command line, not from argv.
std::unique_ptr<Process> make_process(int argc, char** argv);

// As their POSIX namesakes: memory set aside for the way out of a shortage,
// and the end of a start-up that cannot go on.
bool reserve_memory(std::size_t bytes) noexcept;
[[noreturn]] void end_start_up(std::string_view text, int status) noexcept;

}  // namespace cb::platform::windows
