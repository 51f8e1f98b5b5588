// The print request: items written to the current output (a printer
// channel or the screen) through the fit rule or the active picture, and
// the line end that ends the request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
  PrintRequest(Screen& screen, const std::uint16_t& step) : screen_(screen), step_(step) {}

  // The request's output: a printer channel, or null for the screen. A
  // device left with a request under way gets its bytes first: the switch
  // loses nothing.
  void select(PrinterChannel* output) {
    if (output_ != nullptr && output_ != output && output_->written_per_line()) output_->write_all_held();
    output_ = output;
  }
  // Forgets the output without writing: its channel is going.
  void drop_output() { output_ = nullptr; }
  // Forgets the output and the picture: the run ends at once.
  void abandon() {
    output_ = nullptr;
    picture_active_ = false;
  }
  void set_picture(std::string_view picture);

  // Text as one item. Most items of a listing are plain text for a printer
  // taking its bytes as they are; they take a shortcut that must give the
  // same bytes, marks and columns as print_text_by_items, the general path
  // (print_request_test.cc holds the two together).
  void print_text(std::string_view text, bool ends_line) {
    if (PrinterChannel* printer = output_;
        printer != nullptr && printer->bytes_as_they_are() && !picture_active_) [[likely]] {
      // The general path's begin_item, fit and write_run for this output.
      printer->held().mark(step_, screen_.cursor_mark());
      if (needs_line_end(printer->info().width, printer->port().column, text.size())) printer->line_end_as_is();
      printer->append_as_is(text);
      // And its finish_line.
      if (ends_line) {
        printer->line_end_as_is();
        end_request();
      }
      return;
    }
    print_text_by_items(text, ends_line);
  }
  // The general path of print_text: any output, the picture or the fit rule.
  void print_text_by_items(std::string_view text, bool ends_line);
  // A number through the active picture, else in free format with its
  // trailing blank, under the fit rule.
  void print_number(float value, bool ends_line);
  void write_line_end();
  void write_byte(std::uint8_t byte);

 private:
  // A new item: its bytes are marked with the current step.
  void begin_item() {
    if (output_ != nullptr) output_->held().mark(step_, screen_.cursor_mark());
  }
  // The fit rule: a line end before an item that does not fit.
  void fit(std::size_t length) {
    if (output_ != nullptr) {
      if (needs_line_end(output_->info().width, output_->port().column, length)) line_end();
      return;
    }
    if (needs_line_end(screen_.columns(), screen_.fit_column(), length)) line_end();
  }
  // A printer taking its bytes as they are gets them here; the screen and
  // a printer in text mode in write_translated_run.
  void write_run(std::string_view bytes) {
    if (output_ != nullptr && output_->bytes_as_they_are()) [[likely]] {
      output_->append_as_is(bytes);
      return;
    }
    write_translated_run(bytes);
  }
  void write_translated_run(std::string_view bytes);
  // The line end's bytes belong to the item under way (the call that ends
  // the line, or the item that the fit rule moves to the next line). The
  // screen and text mode have theirs in translated_line_end.
  void line_end() {
    if (output_ != nullptr && output_->bytes_as_they_are()) [[likely]] {
      output_->line_end_as_is();
      return;
    }
    translated_line_end();
  }
  void translated_line_end();
  // The item that ends the line: the line end, then the request ends.
  void finish_line() {
    line_end();
    end_request();
  }
  // The screen is the output again; a device gets the request's bytes.
  void end_request() {
    PrinterChannel* output = output_;
    output_ = nullptr;
    picture_active_ = false;
    if (output != nullptr && output->written_per_line()) output->write_all_held();
  }

  Screen& screen_;
  const std::uint16_t& step_;
  PrinterChannel* output_ = nullptr;  // null: the screen
  numbers::Picture picture_;          // its text is reused from request to request
  bool picture_active_ = false;       // until the request ends
  std::string item_;                  // a number's text, reused
  std::vector<std::uint8_t> translated_;  // text mode's bytes, reused
};

}  // namespace cb::output
