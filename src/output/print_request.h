// The print request: items written to the current output (a printer
// channel or the screen) through the fit rule or the active picture, and
// the line end that ends the request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "numbers/free_format.h"
#include "numbers/picture.h"
#include "output/printer_channel.h"
#include "output/screen.h"

namespace cb::output {

// Whether an item of `length` bytes, about to be written at `column`
// (counted from 0) of an output `width` wide, gets a line end before it.
// A width of 255 has no limit; column 0 never breaks.
inline bool needs_line_end(int width, int column, std::size_t length) {
  constexpr int no_limit = 255;
  constexpr std::size_t longest_fitting_item = 255;
  if (width == no_limit || column == 0) return false;
  if (length > longest_fitting_item || column > width) return true;
  return static_cast<std::size_t>(width - column) < length;
}

class PrintRequest {
 public:
  // Each item's bytes are marked with `step`, the main routine's current
  // step, and the screen's cursor, for a failure found later.
  PrintRequest(Screen& screen, const std::uint32_t& step) : screen_(screen), step_(step) {}

  // The request's output: a printer channel, or null for the screen. A
  // device left with a request under way gets its bytes first: the switch
  // loses nothing.
  void select(PrinterChannel* output) {
    if (printer_ != nullptr && printer_ != output) printer_->end_request();
    select_again(output);
  }
  // select, for a caller that knows the output is the screen or `output`
  // already: no request is under way on another device.
  void select_again(PrinterChannel* output) {
    printer_ = output;
    plain_ = picture_active_ ? nullptr : output;
  }
  // Forgets the output without writing: its channel is going.
  void drop_output() { printer_ = plain_ = nullptr; }
  // Forgets the output and the picture: the run ends at once.
  void abandon() {
    printer_ = plain_ = nullptr;
    picture_active_ = false;
  }
  void set_picture(std::string_view picture) {
    picture_.reset(picture);
    picture_active_ = true;
    plain_ = nullptr;
  }

  // Text as one item. Each public item chooses its output once; the rest
  // of the item is written through that output's calls (begin_item, put,
  // line_end), the same for a printer and the screen. Most items of a
  // listing are plain text without a picture; they take a shortcut that
  // must give the same bytes, marks and columns as print_text_by_items,
  // the general path (print_request_test.cc holds the two together).
  [[gnu::always_inline]] void print_text(std::string_view text, bool ends_line) {
    if (plain_ != nullptr) [[likely]] {
      plain_text(*plain_, text, ends_line);
    } else if (!picture_active_ && printer_ == nullptr) {
      plain_text(screen_, text, ends_line);
    } else {
      print_text_by_items(text, ends_line);
    }
  }
  // The general path of print_text: any output, the picture or the fit rule.
  void print_text_by_items(std::string_view text, bool ends_line) {
    if (printer_ != nullptr) {
      text_item(*printer_, text, ends_line);
    } else {
      text_item(screen_, text, ends_line);
    }
  }
  // A number through the active picture, else in free format with its
  // trailing blank, under the fit rule. On a printer channel the line of a
  // one-field picture, or the free format's text, is written in place when
  // it fits: a shortcut that must give what print_number_by_items gives
  // (print_request_test.cc).
  [[gnu::always_inline]] void print_number(float value, bool ends_line) {
    if (printer_ != nullptr && number_in_place(*printer_, value, ends_line)) [[likely]] return;
    print_number_by_items(value, ends_line);
  }
  // The general path of print_number.
  void print_number_by_items(float value, bool ends_line) {
    if (printer_ != nullptr) {
      number_item(*printer_, value, ends_line);
    } else {
      number_item(screen_, value, ends_line);
    }
  }
  void write_line_end() {
    if (printer_ != nullptr) {
      printer_->begin_item(step(), screen_.cursor_mark());
      printer_->line_end();
    } else {
      screen_.line_end();
    }
  }

 private:
  [[gnu::always_inline]] void plain_text(PrinterChannel& out, std::string_view text, bool ends_line) {
    if (out.put_fitting_item(text, ends_line, step(), screen_.cursor_mark())) [[likely]] {
      // No picture, and a channel whose bytes wait for a full buffer.
      if (ends_line) printer_ = plain_ = nullptr;
      return;
    }
    text_item(out, text, ends_line);
  }
  template <typename Output>
  [[gnu::always_inline]] void plain_text(Output& out, std::string_view text, bool ends_line) {
    out.begin_item(step(), screen_.cursor_mark());
    if (needs_line_end(out.fit_width(), out.fit_column(), text.size())) out.line_end();
    out.put(text);
    if (ends_line) finish_line(out);
  }
  template <typename Output>
  [[gnu::noinline]] void text_item(Output& out, std::string_view text, bool ends_line) {
    out.begin_item(step(), screen_.cursor_mark());
    if (picture_active_) {
      picture_.write_text(text, [&out](std::string_view run) { out.put(run); });
    } else {
      if (needs_line_end(out.fit_width(), out.fit_column(), text.size())) out.line_end();
      out.put(text);
    }
    if (ends_line) finish_line(out);
  }
  template <typename Output>
  void number_item(Output& out, float value, bool ends_line);
  // A number item on a printer channel written in place, when it can be:
  // the line of a one-field picture, or the free format's text that fits.
  // False, with nothing done, else.
  [[gnu::always_inline]] bool number_in_place(PrinterChannel& out, float value, bool ends_line) {
    if (picture_active_) {
      const std::size_t longest = picture_.plain_line_room();
      const PrinterBuffer::ItemRoom room = longest != 0 ? out.item_room(longest) : PrinterBuffer::ItemRoom{};
      const std::size_t count = room.at != nullptr ? picture_.write_plain_line_at(value, room.at) : 0;
      if (count != 0) [[likely]] {
        out.append_printable_item(room, count, ends_line, step(), screen_.cursor_mark());
        // A channel whose bytes wait for a full buffer: nothing to write yet.
        if (ends_line) {
          printer_ = plain_ = nullptr;
          picture_active_ = false;
        }
        return true;
      }
    } else {
      const PrinterBuffer::ItemRoom room = out.item_room(numbers::free_text_room + 1);
      const std::size_t count = room.at != nullptr ? numbers::write_free_at(value, room.at) : 0;
      // The number and its trailing blank, under the fit rule.
      if (count != 0 && static_cast<std::size_t>(out.fit_column()) + count + 1 <=
                            static_cast<std::size_t>(out.fit_width())) [[likely]] {
        room.at[count] = ' ';
        out.append_printable_item(room, count + 1, ends_line, step(), screen_.cursor_mark());
        if (ends_line) printer_ = plain_ = nullptr;
        return true;
      }
    }
    return false;
  }
  // The item that ends the line: the line end, then the request ends and
  // the screen is the output again; a device gets the request's bytes.
  template <typename Output>
  void finish_line(Output& out) {
    out.line_end();
    end_request(out);
  }
  template <typename Output>
  void end_request(Output& out) {
    printer_ = plain_ = nullptr;
    picture_active_ = false;
    out.end_request();
  }

  // The step as a mark keeps it (a step number is below 65536).
  std::uint16_t step() const { return static_cast<std::uint16_t>(step_); }

  Screen& screen_;
  const std::uint32_t& step_;  // wide, so that the run sets it with one store
  PrinterChannel* printer_ = nullptr;  // null: the screen
  PrinterChannel* plain_ = nullptr;    // printer_ while no picture is active
  numbers::Picture picture_;          // its text is reused from request to request
  bool picture_active_ = false;       // until the request ends
};

}  // namespace cb::output
