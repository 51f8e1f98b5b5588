// The printer ports' destinations: a device, a file or FIFO, or the standard
// input of a spooler command, chosen by the LPTn variables. Paths are opened
// in printer_path, spoolers started in spooler_pipe; both write through
// printer_devices.
//
// Every destination is opened close-on-exec, so neither a spooler started
// later nor the program that takes over the process keeps it open.
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/posix/posix.h"
#include "platform/posix/printer_devices.h"
#include "platform/posix/printer_path.h"
#include "platform/posix/spooler_pipe.h"

namespace cb::platform::posix {
namespace {

class PosixPrinterPorts final : public PrinterPorts {
 public:
  OpenResult open(int port) override {
    if (port < 1 || port > 3) return refused(SysError::no_device);
    const std::string variable = "LPT" + std::to_string(port);
    const char* value = std::getenv(variable.c_str());
    if (value == nullptr || *value == '\0') return open_device_file("/dev/lp" + std::to_string(port - 1));
    const std::string destination = value;
    if (destination.front() == '|') return open_pipe(destination.substr(1));
    return open_given_path(destination);
  }
};

}  // namespace

std::unique_ptr<PrinterPorts> make_printer_ports() { return std::make_unique<PosixPrinterPorts>(); }

}  // namespace cb::platform::posix
