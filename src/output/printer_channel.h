// A printer channel: its destination, the bytes it holds back with the
// marks of their items, and its port.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "bytes/bytes.h"
#include "output/channel.h"
#include "output/printer_buffer.h"
#include "output/printer_port.h"
#include "platform/printer_device.h"

namespace cb::output {

// About 64 KiB: a file or a pipe is written in large blocks.
inline constexpr std::size_t printer_buffer_size = 64 * 1024;

class PrinterChannel final : public Channel {
 public:
  PrinterChannel(const ChannelInfo& info, std::unique_ptr<platform::PrinterDevice> device, PrinterPort& port);

  PrinterPort& port() { return port_; }
  // Printer bytes held back, with the marks of their items. A device gets
  // them in one write when a request ends; a file, FIFO or spooler when the
  // buffer is full; both at a flush and at the close.
  PrinterBuffer& held() { return held_; }
  // A character device: its bytes leave line by line.
  bool written_per_line() const { return written_per_line_; }
  bool bytes_as_they_are() const { return info().bin_option; }
  std::optional<platform::FileIdentity> identity() const { return device_->identity(); }

  // Appends printer bytes, writing the finished lines whenever the buffer
  // is full.
  void put(std::string_view bytes) {
    if (!held_.append_whole(bytes)) put_in_pieces(bytes);
  }
  // Appends a run of a channel that takes its bytes as they are; the
  // column moves on in one step when every byte is printable.
  void append_as_is(std::string_view bytes) {
    bool printable = false;
    if (held_.append_whole(bytes, printable)) {
      if (printable) [[likely]] {
        port_.column = static_cast<std::uint8_t>(port_.column + bytes.size());
        return;
      }
    } else {
      put_in_pieces(bytes);
    }
    advance_column(port_, bytes);
  }
  void line_end_as_is() {
    if (!held_.append_line_end()) put_in_pieces(bytes::line_end);
    port_.column = 0;
    held_.note_line_end();
  }

  // Writes the first `count` held bytes. On failure the held bytes are
  // dropped and the printer's error is raised with the step and the screen
  // cursor of the item of the first byte not written; a terminating signal
  // keeps the unwritten bytes and raises Interrupted.
  void write_held(std::size_t count);
  void write_all_held() { write_held(held_.size()); }
  // Writes the finished lines, as far as the destination takes them within
  // about a second, raising nothing (a run that a signal ends or stops).
  void write_finished_lines();
  // Writes what is held and releases the destination; raises the first
  // failure, a spooler that failed included. Called once.
  void close();
  // Releases the destination without writing: a run that ends at once.
  void drop();

 private:
  // Appends bytes that do not fit in the storage at hand.
  void put_in_pieces(std::string_view bytes);

  std::unique_ptr<platform::PrinterDevice> device_;
  PrinterBuffer held_{printer_buffer_size};
  PrinterPort& port_;
  bool written_per_line_;
};

}  // namespace cb::output
