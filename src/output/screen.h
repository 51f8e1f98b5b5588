// The text screen: the program's own cursor model, brought to the terminal
// only when something is drawn.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "output/printer_buffer.h"
#include "platform/console.h"

namespace cb::output {

// Told before anything is drawn: what the printer holds back goes out first.
class BeforeDrawing {
 public:
  virtual void before_drawing() = 0;

 protected:
  ~BeforeDrawing() = default;
};

class Screen {
 public:
  explicit Screen(platform::Console& console);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Reads the size and the initial cursor; hides the cursor on a terminal.
  void start();
  int rows() const;
  int columns() const;
  // Column counted from 0 for the fit rule (on standard output when it is
  // not a terminal: bytes since the last carriage return).
  int fit_column() const;

  // place_cursor: omitted values stay; raises "Illegal function call".
  void place_cursor(std::optional<int> row, std::optional<int> column);
  // Text at the cursor: printable bytes, a carriage return as a line end.
  void write_text(std::string_view bytes);
  // The screen's line end: a carriage return.
  void write_line_end();

  // Who hears of a drawing before it happens; null: nobody.
  void set_before_drawing(BeforeDrawing* listener) { before_drawing_ = listener; }
  // The model's cursor, and putting it back where it stood (for a report at
  // an earlier step, with nothing drawn since).
  CursorMark cursor_mark() const;
  void restore_cursor(CursorMark cursor);

  // Brings the terminal's cursor to the model's place, before a report.
  void sync_cursor();
  // Brings the terminal's cursor to where the last drawing (or report) left
  // it, then gives the terminal back (cursor shown, scroll region reset,
  // modes). Placements that drew nothing are not sent even here.
  void give_back();

 private:
  struct State;
  void before_drawing() {
    if (before_drawing_ != nullptr) before_drawing_->before_drawing();
  }

  platform::Console& console_;
  std::unique_ptr<State> state_;  // the cursor model
  BeforeDrawing* before_drawing_ = nullptr;
};

}  // namespace cb::output
