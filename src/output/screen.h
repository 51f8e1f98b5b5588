// The text screen: the program's own cursor model, brought to the terminal
// only when something is drawn.
#pragma once

#include <bit>
#include <cstdint>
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
  int rows() const { return state_.rows; }
  int columns() const { return state_.columns; }
  // Column counted from 0 for the fit rule (on standard output when it is
  // not a terminal: bytes since the last carriage return).
  int fit_column() const;

  // place_cursor: omitted values stay; raises "Illegal function call".
  void place_cursor(std::optional<int> row, std::optional<int> column) {
    if (row && column) {
      place_cursor(*row, *column);
    } else {
      place_cursor_in_general(row, column);
    }
  }
  void place_cursor(int row, int column) {
    if (!place_cursor_at_once(row, column)) [[unlikely]] place_cursor_in_general(row, column);
  }
  // The placement when it only moves the model, else false and nothing
  // done. A listing places the cursor before every printed line: once the
  // screen is in use, a move to a place on it only changes the model. A
  // listing's places are constants that fit the smallest screen, so that
  // only the model's own cursor is read.
  bool place_cursor_at_once(int row, int column) {
    Model& m = state_;
    if (!on_screen(row, column) || !m.operated) [[unlikely]] return false;
    const auto to = std::bit_cast<std::uint64_t>(CursorMark{row, column});
    if (std::bit_cast<std::uint64_t>(m.cursor) != to) {
      m.synced = false;
      m.cursor = std::bit_cast<CursorMark>(to);
    }
    return true;
  }
  // Text at the cursor: printable bytes, a carriage return as a line end.
  void write_text(std::string_view bytes);
  // The screen's line end: a carriage return.
  void write_line_end();

  // The calls a print request writes through, as on a printer channel:
  // the screen marks no items and holds nothing back.
  void begin_item(std::uint16_t, CursorMark) {}
  void put(std::string_view bytes) { write_text(bytes); }
  void line_end() { write_line_end(); }
  void end_request() {}
  int fit_width() const { return columns(); }

  // Who hears of a drawing before it happens; null: nobody.
  void set_before_drawing(BeforeDrawing* listener) { before_drawing_ = listener; }
  // The model's cursor, and putting it back where it stood (for a report at
  // an earlier step, with nothing drawn since).
  CursorMark cursor_mark() const { return state_.cursor; }
  void restore_cursor(CursorMark cursor);

  // Brings the terminal's cursor to the model's place, before a report.
  void sync_cursor();
  // Brings the terminal's cursor to where the last drawing (or report) left
  // it, then gives the terminal back (cursor shown, scroll region reset,
  // modes). Placements that drew nothing are not sent even here.
  void give_back();

 private:
  // The part of the cursor model that every placement reads and changes.
  struct Model {
    int rows = 0;  // set by the whole model
    int columns = 0;
    // The row stays unknown (0) while the terminal could not say where its
    // cursor stood at start and nothing has placed it since. The column is
    // columns + 1 while a wrap is pending.
    CursorMark cursor{0, 1};
    // The terminal's cursor stands where the model's does.
    bool synced = true;
    bool operated = false;  // the run's first screen operation has happened
  };
  // The rest of the cursor model, and what the terminal has been sent.
  struct State : Model {
    bool terminal = false;
    // The terminal's own size: the part of the screen that can be seen.
    int shown_rows = 0;
    int shown_columns = 0;
    State();  // the default size
    bool started_on_last_row = false;
    // Where the last drawing left the cursor, and whether the terminal's
    // cursor still stands there: placements after it draw nothing.
    bool drawn = false;
    int drawn_row = 0;
    int drawn_column = 1;
    bool terminal_at_drawn = true;
    int output_column = 0;  // bytes since the last line end, standard output not a terminal
    // The terminal's cursor to a place of the model, or as near as it has.
    void send_place(int to_row, int to_column, std::string& out) const;
    void move_terminal(std::string& out);
    void note_drawn();
    // Rows 1 to rows - 1 up by one; the last row stays. Of a screen taller
    // than the terminal, the rows it shows all lie in the window.
    void scroll_window(std::string& out);
    void new_line(std::string& out);
    void draw(std::string_view text, std::string& out);
    // Bytes that fit in the row at the cursor; only the part the terminal
    // shows is sent.
    void put_shown(std::string_view text, std::string& out);
    // After a drawing the terminal's cursor stands at the model's, so that
    // another process's text (a spooler's message) starts there, not on the
    // line just drawn.
    void end_drawing(std::string& out);
    // The initial-cursor rule, carried out by the first screen operation.
    void begin_operation(std::string& out);
  };
  static constexpr int largest_place = 255;  // the largest row or column a placement names
  // However small the terminal, the screen has at least these.
  static constexpr int smallest_rows = 25;
  static constexpr int smallest_columns = 40;
  static_assert(sizeof(CursorMark) == sizeof(std::uint64_t), "compared as one word");
  // A place that a placement may move to (the first one aside).
  bool on_screen(int row, int column) const {
    if (row < 1 || column < 1) return false;
    if (row <= smallest_rows && column <= smallest_columns) return true;
    return row <= state_.rows && column <= state_.columns && row <= largest_place && column <= largest_place;
  }
  void place_cursor_in_general(std::optional<int> row, std::optional<int> column);
  [[gnu::cold, gnu::noinline]] void place_cursor_in_general(int row, int column) {
    place_cursor_in_general(std::optional<int>(row), std::optional<int>(column));
  }
  void first_placement(std::optional<int> row, std::optional<int> column);
  // The model's cursor to a placement's row and column.
  void move_model(std::optional<int> row, std::optional<int> column);
  void before_drawing() {
    if (before_drawing_ != nullptr) before_drawing_->before_drawing();
  }

  platform::Console& console_;
  State state_;  // the cursor model
  BeforeDrawing* before_drawing_ = nullptr;
};

}  // namespace cb::output
