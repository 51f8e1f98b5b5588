// The text screen: the program's own cursor model, brought to the terminal
// only when something is drawn.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "platform/console.h"

namespace cb::output {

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

  // Brings the terminal's cursor to the model's place, before a report.
  void sync_cursor();
  // Brings the terminal's cursor to where the last drawing (or report) left
  // it, then gives the terminal back (cursor shown, scroll region reset,
  // modes). Placements that drew nothing are not sent even here.
  void give_back();

 private:
  struct State;
  platform::Console& console_;
  std::unique_ptr<State> state_;  // the cursor model
};

}  // namespace cb::output
