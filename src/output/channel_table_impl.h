// The channel table's state, shared by the channel code (channel_table.cc)
// and the print request (print_request.cc). Private to this folder.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "errors/error.h"
#include "output/channel_table.h"
#include "numbers/picture.h"
#include "records/read_buffer.h"

namespace cb::output {

// About 64 KiB: a file or a pipe is written in large blocks.
inline constexpr std::size_t printer_buffer_size = 64 * 1024;

struct ChannelTable::Impl final : BeforeDrawing, records::BeforeWaitingRead {
  Impl(platform::FileSystem& file_system, platform::PrinterPorts& port_destinations, Screen& the_screen,
       std::uint16_t& current_step)
      : files(file_system), ports(port_destinations), screen(the_screen), step(current_step) {}

  platform::FileSystem& files;
  platform::PrinterPorts& ports;
  Screen& screen;
  std::uint16_t& step;
  std::array<PrinterPort, 3> printer_ports{};  // LPT1 to LPT3, for the whole run
  std::map<int, std::unique_ptr<Channel>> channels;
  std::array<Channel*, 256> by_number{};  // the same channels, for a quick look-up
  Channel* selected = nullptr;  // the request's output; null: the screen
  Picture picture;              // its text is reused from request to request
  bool picture_active = false;  // until the request ends
  std::string item;             // a number's text, reused
  std::vector<std::uint8_t> translated;  // text mode's bytes, reused

  Channel* find(int number);
  PrinterPort& port_of(const Channel& channel);

  // Writes the first `count` held bytes. On failure the step and the screen
  // cursor go back to the item of the first byte not written, the held
  // bytes are dropped and the printer's error is raised; a terminating
  // signal keeps the unwritten bytes and raises Interrupted.
  void write_held(Channel& channel, std::size_t count);
  void write_all_held(Channel& channel) {
    if (channel.held != nullptr) write_held(channel, channel.held->size());
  }
  // Every printer channel's held bytes.
  void flush_all();
  // Releases a channel that has left the table; raises its close error.
  void close_channel(Channel& channel);

  void before_drawing() override { flush_all(); }
  void before_waiting_read() override { flush_all(); }

  // The print request's writes to the current output.
  void fit(std::size_t length);
  // A new item of the request: its bytes are marked with the current step.
  void begin_item();
  void write_run(std::string_view bytes);
  void line_end();
  // The item that ends the line: the line end, then a device gets the
  // request's bytes and the screen is the output again.
  void finish_line();
  // Appends printer bytes, writing the finished lines whenever the buffer
  // is full.
  void put(Channel& channel, std::string_view bytes);
  void put(Channel& channel, std::span<const std::uint8_t> bytes);
};

}  // namespace cb::output
