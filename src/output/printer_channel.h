// A printer channel: its destination, the bytes it holds back with the
// marks of their items, and its port.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "bytes/bytes.h"
#include "output/byte_runs.h"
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

  // What a print request writes through, the screen offering the same:
  // an item begins (its bytes are marked with the main routine's step and
  // the screen cursor, for a failure found later), its bytes, a line end,
  // and the end of the request. The bytes are held back: a device gets
  // them in one write when a request ends; a file, FIFO or spooler when
  // the buffer is full; both at a flush and at the close.
  void begin_item(std::uint16_t step, CursorMark cursor) { held_.mark(step, cursor); }
  void put(std::string_view bytes) {
    if (as_is_) [[likely]] {
      append_as_is(bytes);
      return;
    }
    put_translated(bytes);
  }
  void line_end() {
    if (as_is_) [[likely]] {
      line_end_as_is();
      return;
    }
    line_end_translated();
  }
  void end_request() {
    if (written_per_line_) write_all_held();
  }
  // A whole plain text item at once, when the channel takes its bytes as
  // they are and writes them when its buffer is full, and the item fits
  // both what is left of the line (no line end before it under the fit
  // rule) and the storage at hand: what begin_item, put and, with
  // `ends_line`, line_end and end_request would do. False, with nothing
  // done, else.
  [[gnu::always_inline]] bool put_fitting_item(std::string_view text, bool ends_line, std::uint16_t step,
                                               CursorMark cursor) {
    const std::size_t count = text.size();
    // Within the width, no line end comes before it, whatever the width and
    // the column.
    if (port_.column + count >= in_place_limit_) return false;
    // Nothing to write, and no mark: the next item's would replace it.
    if (count == 0 && !ends_line) return true;
    const PrinterBuffer::ItemRoom room = held_.room_for(count + bytes::line_end.size());
    if (room.at == nullptr) return false;
    if (copy_printable(room.at, text.data(), count) || ends_line) [[likely]] {
      append_printable_item(room, count, ends_line, step, cursor);
      return true;
    }
    held_.append_item(room, count, false, step, cursor);
    advance_column(port_, text);
    return true;
  }
  // Room for an item of at most `longest` bytes and a line end, to write in
  // place, when the channel takes its bytes as they are and writes them
  // when its buffer is full (end_request then has nothing to do), and the
  // storage at hand holds them; no room else.
  [[gnu::always_inline]] PrinterBuffer::ItemRoom item_room(std::size_t longest) {
    if (in_place_limit_ == 0) [[unlikely]] return {};
    return held_.room_for(longest + bytes::line_end.size());
  }
  // Appends the `count` bytes written at item_room's place (one at least
  // unless the line ends), none of them below a blank unless the line end
  // follows, as one item; then the line end with `ends_line`.
  [[gnu::always_inline]] void append_printable_item(const PrinterBuffer::ItemRoom& room, std::size_t count,
                                                    bool ends_line, std::uint16_t step, CursorMark cursor) {
    if (ends_line) {
      room.at[count] = static_cast<char>(bytes::cr);
      room.at[count + 1] = static_cast<char>(bytes::lf);
      held_.append_item(room, count + bytes::line_end.size(), true, step, cursor);
      port_.column = 0;
      return;
    }
    held_.append_item(room, count, false, step, cursor);
    port_.column = static_cast<std::uint8_t>(port_.column + count);
  }
  // For the fit rule: the channel's width and the port's column.
  int fit_width() const { return info().width; }
  int fit_column() const { return port_.column; }

  std::optional<platform::FileIdentity> identity() const { return device_->identity(); }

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
    held_.note_line_end();
    port_.column = 0;
  }
  // Text mode: the port's line breaking and line feeds.
  void put_translated(std::string_view bytes);
  void line_end_translated();
  // Appends printer bytes, writing the finished lines whenever the buffer
  // is full.
  void put_held(std::string_view bytes) {
    if (!held_.append_whole(bytes)) put_in_pieces(bytes);
  }
  // Appends bytes that do not fit in the storage at hand.
  void put_in_pieces(std::string_view bytes);

  std::unique_ptr<platform::PrinterDevice> device_;
  PrinterBuffer held_{printer_buffer_size};
  PrinterPort& port_;
  bool written_per_line_;  // a character device: its bytes leave line by line
  bool as_is_;             // the "BIN" option: the bytes go out as they are
  // The width and one, for put_fitting_item's fit; 0 where items are not
  // written in place (text mode, a device).
  std::size_t in_place_limit_;
  std::vector<std::uint8_t> translated_;  // text mode's bytes, reused
};

}  // namespace cb::output
