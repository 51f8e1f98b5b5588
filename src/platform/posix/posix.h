// The real platform objects, built by each program's main.
#pragma once

#include <memory>

#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/printer_device.h"
#include "platform/process.h"

namespace cb::platform::posix {

std::unique_ptr<Console> make_console();
std::unique_ptr<FileSystem> make_file_system();
std::unique_ptr<PrinterPorts> make_printer_ports();
std::unique_ptr<Process> make_process(int argc, char** argv);

}  // namespace cb::platform::posix
