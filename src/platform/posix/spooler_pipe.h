// A printer port whose destination is the standard input of a spooler
// command (LPTn="|command").
#pragma once

#include <string>

#include "platform/printer_device.h"

namespace cb::platform::posix {

// Starts `command` with the shell, its standard input a pipe from us; a
// blank command names no destination.
PrinterPorts::OpenResult open_pipe(const std::string& command);

}  // namespace cb::platform::posix
