// The channel table's state, shared by the channel code (channel_table.cc)
// and the print request (print_request.cc). Private to this folder.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>

#include "errors/error.h"
#include "output/channel_table.h"
#include "numbers/picture.h"

namespace cb::output {

struct ChannelTable::Impl {
  Impl(platform::FileSystem& file_system, platform::PrinterPorts& port_destinations, Screen& the_screen)
      : files(file_system), ports(port_destinations), screen(the_screen) {}

  platform::FileSystem& files;
  platform::PrinterPorts& ports;
  Screen& screen;
  std::array<PrinterPort, 3> printer_ports{};  // LPT1 to LPT3, for the whole run
  std::map<int, std::unique_ptr<Channel>> channels;
  Channel* selected = nullptr;     // the request's output; null: the screen
  std::optional<Picture> picture;  // active until the request ends

  Channel* find(int number);
  PrinterPort& port_of(const Channel& channel);

  // Writes a printer channel's pending bytes in one system write. Returns
  // the error to raise, or 0; sets `interrupted` when a signal stopped it.
  // The pending bytes are gone either way.
  ErrorCode write_out(Channel& channel, bool& interrupted);
  // The same, raising what it found.
  void write_pending(Channel& channel);
  // Releases a channel that has left the table; raises its close error.
  void close_channel(Channel& channel);

  // The print request's writes to the current output.
  void fit(std::size_t length);
  void write_run(std::string_view bytes);
  void line_end();
  // The item that ends the line: the line end, then the request's bytes
  // leave and the screen is the output again.
  void finish_line();
};

}  // namespace cb::output
