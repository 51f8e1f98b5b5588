// The screen keeps its own cursor. The terminal hears of a move only when
// something is drawn there (or a report is about to start there), so that
// cursor placements between printer lines send nothing.
//
// Sequences: CUP to place the terminal's cursor, CHA while the row is not
// known, DECSTBM around a line feed to scroll the text window alone.
//
// The screen is never smaller than the original's 25 rows by 40 columns: a
// smaller terminal shows the part of it that fits, and the rest is not sent.
#include "output/screen.h"

#include <algorithm>
#include <string>

#include "bytes/bytes.h"
#include "errors/error.h"

namespace cb::output {

namespace {

constexpr platform::TerminalSize default_size{25, 80};
constexpr int output_column_limit = 255;  // enough to stay past any width

bool printable(char c) { return static_cast<unsigned char>(c) >= bytes::blank; }

void append_number(std::string& out, int value) { out += std::to_string(value); }

}  // namespace

Screen::State::State() : shown_rows(default_size.rows), shown_columns(default_size.columns) {
  rows = default_size.rows;
  columns = default_size.columns;
}

void Screen::State::send_place(int to_row, int to_column, std::string& out) const {
  const int at = std::min({to_column, columns, shown_columns});
  out += "\x1b[";
  if (to_row != 0) {
    append_number(out, std::min(to_row, shown_rows));
    out += ';';
    append_number(out, at);
    out += 'H';
  } else {
    append_number(out, at);
    out += 'G';
  }
}

void Screen::State::move_terminal(std::string& out) {
  send_place(cursor.row, cursor.column, out);
  synced = true;
}

void Screen::State::note_drawn() {
  drawn = true;
  drawn_row = cursor.row;
  drawn_column = cursor.column;
  terminal_at_drawn = synced;
}

void Screen::State::scroll_window(std::string& out) {
  const int bottom = std::min(rows - 1, shown_rows);
  if (bottom >= 2) {
    out += "\x1b[1;";
    append_number(out, bottom);
    out += "r\x1b[";
    append_number(out, bottom);
    out += ";1H\n\x1b[r";
  } else {
    // A window of one row: scrolled up, it is blank.
    out += "\x1b[1;1H\x1b[2K";
  }
  synced = false;
}

void Screen::State::new_line(std::string& out) {
  cursor.column = 1;
  if (cursor.row == 0) {
    // With the row unknown the terminal moves on by itself.
    out += bytes::line_end;
    synced = true;
    return;
  }
  if (cursor.row >= rows - 1) {
    cursor.row = std::max(rows - 1, 1);
    scroll_window(out);
    return;
  }
  cursor.row += 1;
  synced = false;
}

void Screen::State::draw(std::string_view text, std::string& out) {
  while (!text.empty()) {
    if (cursor.column > columns) new_line(out);
    const auto room = static_cast<std::size_t>(columns - cursor.column + 1);
    const std::size_t count = std::min(room, text.size());
    put_shown(text.substr(0, count), out);
    cursor.column += static_cast<int>(count);
    text.remove_prefix(count);
  }
}

void Screen::State::put_shown(std::string_view text, std::string& out) {
  if ((cursor.row != 0 && cursor.row > shown_rows) || cursor.column > shown_columns) {
    synced = false;
    return;
  }
  if (!synced) move_terminal(out);
  const auto shown = static_cast<std::size_t>(shown_columns - cursor.column + 1);
  out.append(text.substr(0, shown));
  // Cut off at the terminal's edge, its cursor stays there.
  if (text.size() > shown) synced = false;
}

void Screen::State::end_drawing(std::string& out) {
  if (!synced && (cursor.row == 0 || cursor.row <= shown_rows)) move_terminal(out);
  note_drawn();
}

void Screen::State::begin_operation(std::string& out) {
  if (operated) return;
  operated = true;
  if (started_on_last_row) {
    cursor.row = rows - 1;
    scroll_window(out);
    end_drawing(out);
  }
}

Screen::Screen(platform::Console& console)
    : console_(console) {}

Screen::~Screen() = default;

void Screen::start() {
  State& s = state_;
  s.terminal = console_.output_is_terminal();
  if (!s.terminal) return;
  const std::optional<platform::TerminalSize> size = console_.size();
  if (size && size->rows >= 1 && size->columns >= 1) {
    s.shown_rows = size->rows;
    s.shown_columns = size->columns;
    s.rows = std::max(size->rows, smallest_rows);
    s.columns = std::max(size->columns, smallest_columns);
  }
  if (const std::optional<platform::CursorPlace> place = console_.cursor_place()) {
    s.cursor.row = std::clamp(place->row, 1, s.rows);
    s.cursor.column = std::clamp(place->column, 1, s.columns);
    s.started_on_last_row = s.cursor.row == s.rows;
  }
  console_.hide_cursor();
}

int Screen::fit_column() const {
  const State& s = state_;
  return s.terminal ? s.cursor.column - 1 : s.output_column;
}

void Screen::place_cursor_in_general(std::optional<int> row, std::optional<int> column) {
  State& s = state_;
  if ((row && (*row < 0 || *row > largest_place)) || (column && (*column < 0 || *column > largest_place))) {
    errors::raise_fatal_error(errors::illegal_function_call);
  }
  if (row && (*row < 1 || *row > s.rows)) errors::raise_fatal_error(errors::illegal_function_call);
  if (column && (*column < 1 || *column > s.columns)) {
    errors::raise_fatal_error(errors::illegal_function_call);
  }
  if (!s.operated) {
    first_placement(row, column);
    return;
  }
  move_model(row, column);
}

// Only the first operation may draw: the scroll off the last row.
void Screen::first_placement(std::optional<int> row, std::optional<int> column) {
  State& s = state_;
  if (s.started_on_last_row) before_drawing();
  std::string out;
  s.begin_operation(out);
  move_model(row, column);
  if (s.terminal && !out.empty()) console_.write(out);
}

void Screen::move_model(std::optional<int> row, std::optional<int> column) {
  State& s = state_;
  const int new_row = row ? *row : s.cursor.row;
  const int new_column = column ? *column : std::min(s.cursor.column, s.columns);
  if (new_row != s.cursor.row || new_column != s.cursor.column) s.synced = false;
  s.cursor.row = new_row;
  s.cursor.column = new_column;
}

void Screen::write_text(std::string_view bytes) {
  before_drawing();
  State& s = state_;
  std::string out;
  s.begin_operation(out);
  if (!s.terminal) {
    for (char c : bytes) {
      if (printable(c)) {
        out += c;
        s.output_column = std::min(s.output_column + 1, output_column_limit);
      } else if (c == bytes::cr) {
        out += bytes::line_end;
        s.output_column = 0;
      }
    }
  } else {
    // Other control bytes would be taken as commands by the terminal.
    std::size_t at = 0;
    while (at < bytes.size()) {
      std::size_t end = at;
      while (end < bytes.size() && printable(bytes[end])) ++end;
      s.draw(bytes.substr(at, end - at), out);
      if (end < bytes.size() && bytes[end] == bytes::cr) s.new_line(out);
      at = end + 1;
    }
    s.end_drawing(out);
  }
  if (!out.empty()) console_.write(out);
}

void Screen::write_line_end() {
  before_drawing();
  State& s = state_;
  std::string out;
  s.begin_operation(out);
  if (s.terminal) {
    s.new_line(out);
    s.end_drawing(out);
  } else {
    out += bytes::line_end;
    s.output_column = 0;
  }
  if (!out.empty()) console_.write(out);
}

void Screen::restore_cursor(CursorMark cursor) {
  State& s = state_;
  if (!(cursor == s.cursor)) s.synced = false;
  s.cursor = cursor;
}

void Screen::sync_cursor() {
  State& s = state_;
  if (!s.terminal || s.synced) return;
  std::string out;
  s.move_terminal(out);
  // What a report writes from here on is the last thing drawn.
  s.note_drawn();
  console_.write(out);
}

// The terminal's cursor goes back to where the last drawing left it (below
// the status line), not to placements that drew nothing: the shell's prompt
// then stands on its own line.
void Screen::give_back() {
  State& s = state_;
  if (s.terminal && s.drawn && !s.terminal_at_drawn) {
    std::string out;
    s.send_place(s.drawn_row, s.drawn_column, out);
    s.terminal_at_drawn = true;
    s.synced = s.cursor.row == s.drawn_row && s.cursor.column == s.drawn_column;
    console_.write(out);
  }
  console_.give_back();
}

}  // namespace cb::output
