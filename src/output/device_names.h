// Device names: "LPT1:" and its kin, told apart from disk file names.
#pragma once

#include <string_view>

#include "output/channel.h"

namespace cb::output {

// The device a name opens: a name of five bytes or more whose fifth byte is
// a colon and whose first four, a-z upper-cased, are a device name. Every
// other name is Device::disk.
Device classify_name(std::string_view name);

// The bytes after the colon of a device name.
std::string_view option_text(std::string_view device_name);

// The printer port (1 to 3) of a device, or 0 for any other device.
int printer_port_of(Device device);

}  // namespace cb::output
