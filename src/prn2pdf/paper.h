// The paper model: code points in, as a line printer takes them; struck
// glyph runs and finished pages out, to a PageSink. No drawing here.
//
// CR returns to column 0, LF goes to column 0 of the next line, FF ejects
// the page, HT goes to the next multiple of 8, BS steps back one column;
// other control characters print nothing. A printable character past the
// last column wraps onto the next line first; a page is cut after its last
// line. A line printed over another (CR, BS) overstrikes it: the glyphs
// already struck stay and the new ones are drawn too, up to a few
// different ones a cell.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace cb::prn2pdf {

// One glyph on the current line: its column (0 the first) and character.
struct Struck {
  std::uint16_t column;
  char32_t code;
};

// Where the model's output goes: the renderer, or a recorder in tests.
class PageSink {
 public:
  virtual ~PageSink() = default;
  // One pass of the carriage over line `line` (0 the top): glyphs left to
  // right, none twice in a column. A line may get several passes; `pass`
  // counts them from 0.
  virtual void strike(int line, int pass, std::span<const Struck> glyphs) = 0;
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

  PaperModel(PaperSize size, PageSink& sink);

  // Takes the next characters of the stream.
  void feed(std::span<const char32_t> codes);
  void feed(char32_t code);
  // Ends the stream: the last page is ended when something is printed on
  // it, or when no page was ended before (an empty listing is one blank
  // page). Nothing may be fed afterwards.
  void finish();

  int pages_ended() const { return pages_ended_; }

 private:
  // Different glyphs kept in one cell; more struck there are dropped, so
  // that a line overstruck without end costs no more than this.
  static constexpr std::size_t max_passes = 4;

  void print(char32_t code);
  void next_line();
  void eject();
  void flush_line();

  PaperSize size_;
  PageSink& sink_;
  int line_ = 0;
  int column_ = 0;  // may stand at size_.columns: the next glyph wraps
  bool page_marked_ = false;  // a glyph stands on the current page
  int pages_ended_ = 0;
  // The current line's passes: passes_[p][column] is 0 or the character
  // struck there in pass p; used_passes_ of them hold glyphs.
  std::vector<std::vector<char32_t>> passes_;
  std::size_t used_passes_ = 0;
  std::vector<Struck> run_;  // reused for the strikes handed on
};

}  // namespace cb::prn2pdf
