/*
 * Tells a device name from a disk name by its first four bytes and the colon after them, then cuts
 * off the option text and numbers the printer ports. The test for the colon and the cut share one
 * length, so each name in the table must be four bytes long.
 */
#include "output/device_names.h"

#include <array>
#include <utility>

#include "bytes/bytes.h"

namespace cb::output {

namespace {

constexpr std::array<std::pair<std::string_view, Device>, 9> device_table{{
    {"KYBD", Device::kybd},
    {"SCRN", Device::scrn},
    {"CONS", Device::cons},
    {"COM1", Device::com1},
    {"COM2", Device::com2},
    {"LPT1", Device::lpt1},
    {"LPT2", Device::lpt2},
    {"LPT3", Device::lpt3},
    {"PIPE", Device::pipe},
}};

constexpr std::size_t name_length = 4;

}  // namespace

Device classify_name(std::string_view name) {
  // "LPT1" stops at the size test, which also keeps the index in range.
  if (name.size() <= name_length || name[name_length] != ':') return Device::disk;
  for (const auto& [device_name, device] : device_table) {
    bool same = true;
    for (std::size_t i = 0; i < name_length; ++i) {
      if (bytes::ascii_upper(name[i]) != device_name[i]) {
        same = false;
        break;
      }
    }
    if (same) return device;
  }
  return Device::disk;
}

std::string_view option_text(std::string_view device_name) {
  // "LPT1:" gives an empty text.
  return device_name.size() > name_length ? device_name.substr(name_length + 1) : std::string_view{};
}

int printer_port_of(Device device) {
  switch (device) {
    case Device::lpt1: return 1;
    case Device::lpt2: return 2;
    case Device::lpt3: return 3;
    default: return 0;
  }
}

}  // namespace cb::output
