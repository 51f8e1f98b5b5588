// Numbered channels, the printer ports and the print request.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "numbers/picture.h"
#include "output/screen.h"
#include "platform/file_system.h"
#include "platform/printer_device.h"
#include "records/record_input.h"

namespace cb::output {

enum class OpenMode : std::uint8_t { input = 1, output = 2, random = 4, append = 8, binary = 32 };

enum class Device : std::uint8_t { disk, kybd, scrn, cons, com1, com2, lpt1, lpt2, lpt3, pipe };

// One printer port, kept from start to end whatever channels come and go.
struct PrinterPort {
  std::uint8_t width = 80;
  std::uint8_t column = 0;  // modulo 256
  bool after_cr = false;    // text mode only
};

struct Channel {
  std::uint8_t number = 0;
  std::uint8_t mode = 0;  // OpenMode code, stored unchanged
  Device device = Device::disk;
  std::uint8_t width = 255;
  bool bin_option = false;
  std::unique_ptr<platform::PrinterDevice> printer;  // printer channels
  std::unique_ptr<records::RecordInput> input;       // disk files for input
  std::string resolved_name;                         // disk files
  // Printer bytes of the request under way: they leave in one write when
  // the request ends, or at flush() and close.
  std::vector<std::uint8_t> pending;
};

class ChannelTable {
 public:
  ChannelTable(platform::FileSystem& files, platform::PrinterPorts& ports, Screen& screen);
  ~ChannelTable();

  // Opens a device or file as a channel; mode's low byte is the OpenMode code.
  void open_channel(std::string_view name, int channel, int record_length, int mode);
  // Closes the listed open channels in order; an empty list closes all.
  void close_channels(std::span<const int> channels);
  // The channel open under a number, or null.
  Channel* find_channel(int number);
  // The record input of an open input channel, for the field reads.
  records::RecordInput& input_of(int channel);
  // Printer port 1 to 3 as it stands (column, text-mode flag).
  const PrinterPort& printer_port(int port) const;

  // The print request.
  void select_output(int channel);
  void set_picture(std::string_view picture);
  void print_text(std::string_view text, bool ends_line);
  void print_number(float value, bool ends_line);
  void write_line_end();
  void write_byte(std::uint8_t byte);

  // Writes what the printer channels hold back; raises the printer's error.
  void flush();
  // Drops every channel without writing or raising (a run ended by a signal).
  void abandon();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace cb::output
