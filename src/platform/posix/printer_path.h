// A printer port whose destination is a path: the port's own device file,
// or a device, file or FIFO that the port's variable names.
#pragma once

#include <string>

#include "platform/printer_device.h"

namespace cb::platform::posix {

// The port's own device file (/dev/lpN): a character device or nothing; it
// is never created.
PrinterPorts::OpenResult open_device_file(const std::string& path);

// A path from the port's variable: a character device, or a regular file or
// FIFO written at its end. A missing file is created, but never as a dangling
// link's target nor under /dev.
PrinterPorts::OpenResult open_given_path(const std::string& path);

}  // namespace cb::platform::posix
