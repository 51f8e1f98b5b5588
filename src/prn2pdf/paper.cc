/*
 * Turns characters and printer commands into runs of struck glyphs and page ends. Glyphs gather as
 * cells of the current line and are held back until the line is left, because CR and BS can still
 * bring the carriage over them again. flush_line then hands the line to the sink in passes, and
 * eject ends the page. A strike carries the y_ of that moment, so the line has to be flushed
 * before y_ moves. Printing uses advance_ and style_, which settle works out, so a changed
 * attribute counts once settle has run.
 */
#include "prn2pdf/paper.h"

#include <algorithm>

namespace cb::prn2pdf {

namespace {

constexpr char32_t backspace = 0x08;
constexpr char32_t tab = 0x09;
constexpr char32_t line_feed = 0x0A;
constexpr char32_t form_feed = 0x0C;
constexpr char32_t carriage_return = 0x0D;

// C0, DEL and C1 controls print nothing; the space prints nothing either
// but moves the carriage.
constexpr bool is_control(char32_t code) { return code < 0x20 || (code >= 0x7F && code < 0xA0); }

}  // namespace

PaperModel::PaperModel(PaperSize size, PageSink& sink) : size_(size), sink_(sink) {
  size_.lines = std::clamp(size_.lines, 1, max_lines);
  size_.columns = std::clamp(size_.columns, 1, max_columns);
  width_ = size_.columns * column_units;
  block_height_ = size_.lines * line_units;
  form_height_ = block_height_;
  page_room_ = std::min<std::size_t>(16u * static_cast<std::size_t>(size_.lines * size_.columns), max_page_glyphs);
  // One slot for each place from 0 to width_, both included. The width is at most 1000 * 36 =
  // 36000 units, so a cell's index plus 1 fits the 16 bits of a slot.
  cell_at_.assign(static_cast<std::size_t>(width_) + 1, 0);
  cells_.reserve(static_cast<std::size_t>(size_.columns));
  run_.reserve(static_cast<std::size_t>(size_.columns));
}

// The units are 360 divided by the pitch: 30 at 12 an inch, 24 at 15, and 36 for any other value.
// Condensed leaves 15 pitch as it is. The two double widths do not add up: either or both give
// twice the units.
void PaperModel::settle() {
  int units = pitch_ == 12 ? 30 : pitch_ == 15 ? 24 : column_units;
  // Condensed: 17.1 characters an inch from pica, 20 from elite.
  if (condensed_ && pitch_ != 15) units = pitch_ == 12 ? 18 : 21;
  advance_ = double_width_ || line_double_width_ ? 2 * units : units;
  style_ = static_cast<std::uint8_t>((bold_ || double_strike_ ? bold : 0) | (italic_ ? italic : 0) |
                                     (underline_ ? underlined : 0));
}

void PaperModel::feed(std::span<const char32_t> codes) {
  for (const char32_t code : codes) feed(code);
}

void PaperModel::feed(char32_t code) {
  if (!is_control(code)) {
    if (code != U' ') {
      print(code);
      return;
    }
    const int step = advance_;
    if (x_ + step > width_ && x_ > 0) {
      // A blank past the last column wraps like any character.
      next_line();
    }
    // An underlined blank is underlined on paper too.
    if (underline_) {
      print(code);
    } else {
      x_ = std::min(x_ + step, width_);
    }
    return;
  }
  switch (code) {
    case carriage_return:
      x_ = 0;
      break;
    case line_feed:
      next_line();
      break;
    case form_feed:
      flush_line();
      eject();
      x_ = 0;
      line_double_width_ = false;
      settle();
      break;
    case tab: {
      if (horizontal_stops_.empty()) {
        // Without set stops the tabs follow the width in force: at 36 units they are 288 apart, so
        // 36 goes to 288, and 288 to 576.
        const int every = 8 * advance_;
        x_ = std::min((x_ / every + 1) * every, width_);
      } else if (const auto next = std::upper_bound(horizontal_stops_.begin(), horizontal_stops_.end(), x_);
                 next != horizontal_stops_.end()) {
        // upper_bound finds the first stop beyond x_, so a carriage standing on a stop goes to the
        // next one. Past the last stop it stays where it is.
        x_ = std::min(*next, width_);
      }
      break;
    }
    case backspace:
      x_ = std::max(x_ - advance_, 0);
      break;
    default:
      break;
  }
}

// Cells are told apart by their starting place in units, not by column: two glyphs overstrike each
// other when they start at the same x, whatever their widths.
void PaperModel::print(char32_t code) {
  const int step = advance_;
  // At the left edge nothing wraps, even a glyph wider than the paper: a new line would fit it no
  // better and leave an empty one behind.
  if (x_ + step > width_ && x_ > 0) next_line();
  const auto x = static_cast<std::size_t>(std::min(x_, width_));
  x_ = std::min(x_ + step, width_);
  page_marked_ = page_marked_ || code != U' ';
  const auto step16 = static_cast<std::uint16_t>(step);
  if (cell_at_[x] == 0) {
    if (!cells_.empty() && cells_.back().x > x) cells_in_order_ = false;
    cells_.push_back(Cell{static_cast<std::uint32_t>(x), Glyph{code, step16, style_, 1}, 0});
    cell_at_[x] = static_cast<std::uint16_t>(cells_.size());
    return;
  }
  Cell& cell = cells_[cell_at_[x] - 1u];
  const auto struck_again = [&](Glyph& g) {
    // Struck again: as on paper, bold. More strikes change nothing.
    g.strikes = 2;
    g.style |= style_;
  };
  if (cell.first.code == code) return struck_again(cell.first);
  if (cell.more == 0) {
    more_.push_back(More{{Glyph{code, step16, style_, 1}}, 1});
    cell.more = static_cast<std::uint16_t>(more_.size());
    return;
  }
  More& more = more_[cell.more - 1u];
  for (std::uint8_t g = 0; g < more.count; ++g) {
    if (more.glyphs[g].code == code) return struck_again(more.glyphs[g]);
  }
  // A cell full of different glyphs is a blot on paper: one more changes
  // nothing that can be read, and is not kept.
  if (more.count < max_glyphs - 1) more.glyphs[more.count++] = Glyph{code, step16, style_, 1};
}

void PaperModel::next_line() {
  flush_line();
  x_ = 0;
  if (line_double_width_) {
    line_double_width_ = false;
    settle();
  }
  move_down(spacing_);
}

// Feeding back stops at the top of the form. On 66 lines the form is 2376 units: at 2340 a line
// still fits exactly, at 2376 the page ends and the rest of the move is lost. Callers flush first,
// or the line would be struck at the new place.
void PaperModel::move_down(int units) {
  y_ = std::max(y_ + units, 0);
  // A line that would reach below the form goes onto the next page.
  if (y_ + line_units > form_height_) {
    eject();
  }
}

void PaperModel::flush_line() {
  if (cells_.empty()) return;
  if (!cells_in_order_) {
    std::sort(cells_.begin(), cells_.end(), [](const Cell& a, const Cell& b) { return a.x < b.x; });
  }
  const auto hand_on = [&](std::uint32_t x, const Glyph& g) {
    const auto drawn = static_cast<std::uint8_t>(g.style | (g.strikes > 1 ? bold : 0));
    run_.push_back(Struck{x, g.advance, drawn, g.code});
  };
  // Lines of no height (ESC 3 0), or fed back (ESC j), can strike one page
  // without end: past its room the glyphs are a blot, and dropped.
  const auto strike = [&](int pass) {
    // This cannot go below 0: each run is cut to the room before it is counted.
    const std::size_t room = page_room_ - struck_on_page_;
    if (run_.size() > room) {
      dropped_ += run_.size() - room;
      run_.resize(room);
    }
    struck_on_page_ += run_.size();
    if (!run_.empty()) sink_.strike(y_, pass, run_);
  };
  run_.clear();
  for (const Cell& cell : cells_) hand_on(cell.x, cell.first);
  strike(0);
  // Pass p takes the p-th extra glyph of each cell that has one. A pass that finds none ends the
  // loop, as no cell can then have a later one.
  for (std::uint8_t pass = 1; pass < max_glyphs && !more_.empty(); ++pass) {
    run_.clear();
    for (const Cell& cell : cells_) {
      if (cell.more != 0 && more_[cell.more - 1u].count >= pass) hand_on(cell.x, more_[cell.more - 1u].glyphs[pass - 1]);
    }
    if (run_.empty()) break;
    strike(pass);
  }
  more_.clear();
  // Clears just the slots in use, while cells_ still tells which they are.
  for (const Cell& cell : cells_) cell_at_[cell.x] = 0;
  cells_.clear();
  cells_in_order_ = true;
}

// x_ is left alone, so a paper advance across the page's end keeps its column; callers that begin
// a new line set it themselves.
void PaperModel::eject() {
  flush_line();
  sink_.end_page();
  ++pages_ended_;
  page_marked_ = false;
  struck_on_page_ = 0;
  y_ = 0;
}

void PaperModel::reset_attributes() {
  pitch_ = 10;
  condensed_ = bold_ = double_strike_ = italic_ = underline_ = double_width_ = line_double_width_ = false;
}

void PaperModel::command(const Command& c) {
  const bool on = c.value != 0;
  switch (c.kind) {
    case Command::reset:
      reset_attributes();
      spacing_ = line_units;
      form_height_ = block_height_;
      horizontal_stops_.clear();
      vertical_stops_.clear();
      break;
    case Command::condensed: condensed_ = on; break;
    case Command::pitch: pitch_ = c.value; break;
    case Command::bold: bold_ = on; break;
    case Command::double_strike: double_strike_ = on; break;
    case Command::underline: underline_ = on; break;
    case Command::italic: italic_ = on; break;
    case Command::double_width: double_width_ = on; break;
    case Command::line_double_width: line_double_width_ = on; break;
    case Command::master_select:
      // A clear bit ends its attribute. 0xA8 is 0x80 + 0x20 + 0x08: underline, double width and
      // bold, at pitch 10.
      pitch_ = c.value & 0x01 ? 12 : 10;
      condensed_ = c.value & 0x04;
      bold_ = c.value & 0x08;
      double_strike_ = c.value & 0x10;
      double_width_ = c.value & 0x20;
      italic_ = c.value & 0x40;
      underline_ = c.value & 0x80;
      break;
    case Command::line_spacing: spacing_ = c.value; break;
    case Command::form_lines:
    case Command::form_inches: {
      // Lines count at the spacing in force now; a later change of spacing leaves the form as it
      // is. The lower bound keeps room for one line.
      const int height = c.kind == Command::form_lines ? c.value * spacing_ : c.value * 216;
      // The sheet was laid out for the block: a longer form ends there.
      form_height_ = std::clamp(height, line_units, block_height_);
      break;
    }
    case Command::vertical_tab: {
      flush_line();
      x_ = 0;
      line_double_width_ = false;
      settle();
      if (vertical_stops_.empty()) {
        move_down(spacing_);
      } else if (const auto next = std::upper_bound(vertical_stops_.begin(), vertical_stops_.end(), y_);
                 next != vertical_stops_.end() && *next + line_units <= form_height_) {
        // A stop is taken when a line starting there still fits the form; otherwise the page ends,
        // as it does past the last stop.
        y_ = *next;
      } else {
        eject();
      }
      break;
    }
    case Command::vertical_stops:
    case Command::horizontal_stops: {
      std::vector<int>& stops = c.kind == Command::vertical_stops ? vertical_stops_ : horizontal_stops_;
      // Stops are kept as places on the paper, so later changes of spacing or width do not move
      // them.
      const int unit = c.kind == Command::vertical_stops ? spacing_ : advance_;
      stops.clear();
      for (std::uint8_t i = 0; i < c.stop_count; ++i) stops.push_back(c.stops[i] * unit);
      break;
    }
    case Command::advance:
      flush_line();
      move_down(c.value);
      break;
    case Command::head_move:
    case Command::relative_x:
      x_ = std::clamp(x_ + c.value, 0, width_);
      break;
    case Command::absolute_x:
      x_ = std::clamp(c.value, 0, width_);
      break;
  }
  settle();
}

void PaperModel::finish() {
  flush_line();
  // After a closing FF the new page is unmarked and one has ended already, so no blank page
  // follows.
  if (page_marked_ || pages_ended_ == 0) eject();
}

}  // namespace cb::prn2pdf
