// The paper model: code points and printer commands in, as a dot-matrix
// printer takes them; struck glyph runs and finished pages out, to a
// PageSink. No drawing here.
//
// CR returns to the left edge, LF goes to the left edge of the next line,
// FF ejects the page, HT goes to the next tab stop (every 8 characters
// unless set), BS steps back one character; other control characters print
// nothing. A printable character past the right edge wraps onto the next
// line first; a page is ended when the next line would not fit above its
// form length. A line printed over another (CR, BS) overstrikes it: the
// glyphs already struck stay and the new ones are drawn too, up to a few
// different ones a cell; the same glyph struck twice in a cell is bold.
//
// Places are in the printer's units: 1/360 inch across, 1/216 inch down.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "prn2pdf/control_codes.h"

namespace cb::prn2pdf {

// How a glyph is drawn.
enum Style : std::uint8_t {
  plain = 0,
  bold = 1,
  italic = 2,
  underlined = 4,
};

// One glyph on the current line: where it starts, how wide its cell is,
// its character and style.
struct Struck {
  std::uint32_t x;
  std::uint16_t advance;
  std::uint8_t style;
  char32_t code;
};

// Where the model's output goes: the renderer, or a recorder in tests.
class PageSink {
 public:
  virtual ~PageSink() = default;
  // One pass of the carriage over the line at `y` (0 the top of the form):
  // glyphs left to right, none twice in a cell. A line may get several
  // passes; `pass` counts them from 0.
  virtual void strike(int y, int pass, std::span<const Struck> glyphs) = 0;
  // The page is finished: every strike since the last end_page is on it.
  virtual void end_page() = 0;
};

struct PaperSize {
  int lines = 66;    // lines a page: 11 inches at 6 lines an inch
  int columns = 80;  // columns a line: 8 inches at 10 characters an inch
};

class PaperModel {
 public:
  // Largest lines and columns the model takes.
  static constexpr int max_lines = 1000;
  static constexpr int max_columns = 1000;
  // A line at 6 an inch, and a character at 10 an inch, in the units.
  static constexpr int line_units = 36;
  static constexpr int column_units = 36;

  PaperModel(PaperSize size, PageSink& sink);

  // Takes the next characters of the stream.
  void feed(std::span<const char32_t> codes);
  void feed(char32_t code);
  // Takes a printer command, between characters.
  void command(const Command& command);
  // Ends the stream: the last page is ended when something is printed on
  // it, or when no page was ended before (an empty listing is one blank
  // page). Nothing may be fed afterwards.
  void finish();

  int pages_ended() const { return pages_ended_; }
  // Glyphs dropped because their page was full: sixteen times its cells
  // struck already, and at most max_page_glyphs.
  std::uint64_t glyphs_dropped() const { return dropped_; }
  static constexpr std::size_t max_page_glyphs = std::size_t{1} << 20;

 private:
  // Different glyphs kept in one cell; more struck there are dropped, so
  // that a line overstruck without end costs no more than this.
  static constexpr std::size_t max_glyphs = 4;

  struct Glyph {
    char32_t code;
    std::uint16_t advance;
    std::uint8_t style;
    std::uint8_t strikes;
  };
  // A cell: its place and first glyph; the few glyphs overstruck on it,
  // rare, apart (more: their index in more_ plus 1, or 0).
  struct Cell {
    std::uint32_t x;
    Glyph first;
    std::uint16_t more;
  };
  struct More {
    Glyph glyphs[max_glyphs - 1];
    std::uint8_t count;
  };

  void print(char32_t code);
  // The width and style of a character now, worked out again after each
  // command that changes them.
  void settle();
  void next_line();
  void move_down(int units);
  void eject();
  void flush_line();
  void reset_attributes();

  PaperSize size_;
  PageSink& sink_;
  int width_;          // of a line
  int block_height_;   // of the page as laid out
  int form_height_;    // where the page ends: ESC C sets it, up to the block
  int x_ = 0;          // may stand at width_: the next glyph wraps
  int y_ = 0;
  bool page_marked_ = false;  // a glyph stands on the current page
  int pages_ended_ = 0;
  std::size_t page_room_ = 0;
  std::size_t struck_on_page_ = 0;
  std::uint64_t dropped_ = 0;
  // What the printer's commands have set.
  int pitch_ = 10;
  bool condensed_ = false;
  bool bold_ = false;
  bool double_strike_ = false;
  bool italic_ = false;
  bool underline_ = false;
  bool double_width_ = false;
  bool line_double_width_ = false;
  int spacing_ = line_units;
  int advance_ = column_units;
  std::uint8_t style_ = plain;
  std::vector<int> horizontal_stops_;  // empty: every 8 characters
  std::vector<int> vertical_stops_;
  // The current line's cells, and for each place across the index of its
  // cell plus 1 (0: none).
  std::vector<Cell> cells_;
  std::vector<More> more_;
  std::vector<std::uint16_t> cell_at_;
  bool cells_in_order_ = true;
  std::vector<Struck> run_;  // reused for the strikes handed on
};

}  // namespace cb::prn2pdf
