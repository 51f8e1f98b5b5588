// The channel table's state, shared by the channel code (channel_table.cc)
// and the print request (print_request.cc). Private to this folder.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "errors/error.h"
#include "output/channel_table.h"
#include "numbers/picture.h"
#include "output/print_request.h"
#include "output/printer_port.h"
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
  // The open channels by number (1 to 255; slot 0 stays empty).
  std::array<std::unique_ptr<Channel>, 256> channels{};
  Channel* selected = nullptr;  // the request's output; null: the screen
  numbers::Picture picture;     // its text is reused from request to request
  bool picture_active = false;  // until the request ends
  std::string item;             // a number's text, reused
  std::vector<std::uint8_t> translated;  // text mode's bytes, reused

  Channel* find(int number) {
    if (number >= 0 && number < static_cast<int>(channels.size())) return channels[static_cast<std::size_t>(number)].get();
    return nullptr;
  }
  // Only printer channels have a port.
  static PrinterPort& port_of(const Channel& channel) { return *channel.port; }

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
  void fit(std::size_t length) {
    if (selected != nullptr && selected->printer != nullptr) {
      if (needs_line_end(selected->width, port_of(*selected).column, length)) line_end();
      return;
    }
    fit_elsewhere(length);
  }
  // The same on the screen, or on a channel without a printer.
  void fit_elsewhere(std::size_t length);
  // A new item of the request: its bytes are marked with the current step.
  void begin_item() {
    if (selected != nullptr && selected->held != nullptr) selected->held->mark(step, screen.cursor_mark());
  }
  void write_run(std::string_view bytes) {
    if (selected != nullptr && selected->takes_bytes_as_they_are) [[likely]] {
      append_as_is(*selected, bytes);
      return;
    }
    write_run_elsewhere(bytes);
  }
  // The same on the screen, or on a printer in text mode.
  void write_run_elsewhere(std::string_view bytes);
  // Appends a run to such a channel; the column moves on in one step when
  // every byte is printable.
  void append_as_is(Channel& channel, std::string_view bytes) {
    bool printable = false;
    if (channel.held->append_whole(bytes, printable)) {
      if (printable) [[likely]] {
        channel.port->column = static_cast<std::uint8_t>(channel.port->column + bytes.size());
        return;
      }
    } else {
      put_in_pieces(channel, bytes);
    }
    advance_column(*channel.port, bytes);
  }
  void line_end() {
    if (selected != nullptr && selected->takes_bytes_as_they_are) [[likely]] {
      line_end_as_is(*selected);
      return;
    }
    line_end_elsewhere();
  }
  void line_end_elsewhere();
  void line_end_as_is(Channel& channel) {
    if (!channel.held->append_line_end()) put_in_pieces(channel, std::string_view("\r\n"));
    channel.port->column = 0;
    channel.held->note_line_end();
  }
  // The item that ends the line: the line end, then a device gets the
  // request's bytes and the screen is the output again.
  void finish_line() {
    line_end();
    end_request();
  }
  // The screen is the output again; a device gets the request's bytes.
  void end_request() {
    Channel* output = selected;
    selected = nullptr;
    picture_active = false;
    if (output != nullptr && output->written_per_line) write_all_held(*output);
  }
  // Appends printer bytes, writing the finished lines whenever the buffer
  // is full.
  void put(Channel& channel, std::string_view bytes) {
    if (!channel.held->append_whole(bytes)) put_in_pieces(channel, bytes);
  }
  void put(Channel& channel, std::span<const std::uint8_t> bytes) {
    put(channel, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  // The same when the bytes do not fit in the storage at hand.
  void put_in_pieces(Channel& channel, std::string_view bytes);
};

}  // namespace cb::output
