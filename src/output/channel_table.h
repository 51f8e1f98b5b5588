// Numbered channels, the printer ports and the print request.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "numbers/picture.h"
#include "output/printer_buffer.h"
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
  // Printer bytes held back, with the marks of their items. A device gets
  // them in one write when a request ends; a file, FIFO or spooler when the
  // buffer is full; both at flush() and close.
  std::unique_ptr<PrinterBuffer> held;
  bool written_per_line = false;  // a device
  // A printer channel with the "BIN" option: its bytes go out as they are.
  bool takes_bytes_as_they_are = false;
  PrinterPort* port = nullptr;    // printer channels: their port
};

class ChannelTable {
 public:
  // `step` is the main routine's current step: each item's mark keeps it,
  // and a printer failure found later sets it back to the failing item's.
  ChannelTable(platform::FileSystem& files, platform::PrinterPorts& ports, Screen& screen,
               std::uint16_t& step);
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

  // Writes what the printer channels hold back; raises the printer's error
  // at the step (and with the screen cursor) of the first byte not written.
  void flush();
  // Writes the finished lines held back, as far as the destinations take
  // them within about a second, raising nothing (a run that a signal ends or
  // stops). What is left stays held.
  void write_finished_lines();
  // Drops every channel without writing or raising (a run ended by a signal).
  void abandon();

 private:
  void print_text_elsewhere(std::string_view text, bool ends_line);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace cb::output
