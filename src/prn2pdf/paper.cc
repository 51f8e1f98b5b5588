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
  run_.reserve(static_cast<std::size_t>(size_.columns));
}

void PaperModel::feed(std::span<const char32_t> codes) {
  for (const char32_t code : codes) feed(code);
}

void PaperModel::feed(char32_t code) {
  if (!is_control(code)) {
    if (code != U' ') {
      print(code);
    } else if (column_ < size_.columns) {
      ++column_;
    } else {
      // A blank past the last column wraps like any character.
      next_line();
      column_ = 1;
    }
    return;
  }
  switch (code) {
    case carriage_return:
      column_ = 0;
      break;
    case line_feed:
      next_line();
      break;
    case form_feed:
      flush_line();
      eject();
      line_ = 0;
      column_ = 0;
      break;
    case tab:
      column_ = std::min((column_ / 8 + 1) * 8, size_.columns);
      break;
    case backspace:
      column_ = std::max(column_ - 1, 0);
      break;
    default:
      break;
  }
}

void PaperModel::print(char32_t code) {
  if (column_ >= size_.columns) next_line();
  const auto column = static_cast<std::size_t>(column_++);
  page_marked_ = true;
  for (std::size_t p = 0; p < used_passes_; ++p) {
    if (passes_[p][column] == code) return;  // struck there already
    if (passes_[p][column] == 0) {
      passes_[p][column] = code;
      return;
    }
  }
  // A cell full of different glyphs is a blot on paper: one more changes
  // nothing that can be read, and is not kept.
  if (used_passes_ == max_passes) return;
  if (used_passes_ == passes_.size()) passes_.emplace_back(static_cast<std::size_t>(size_.columns), U'\0');
  passes_[used_passes_++][column] = code;
}

void PaperModel::next_line() {
  flush_line();
  column_ = 0;
  if (++line_ == size_.lines) {
    eject();
    line_ = 0;
  }
}

void PaperModel::flush_line() {
  for (std::size_t p = 0; p < used_passes_; ++p) {
    std::vector<char32_t>& pass = passes_[p];
    run_.clear();
    for (std::size_t c = 0; c < pass.size(); ++c) {
      if (pass[c] != 0) {
        run_.push_back(Struck{static_cast<std::uint16_t>(c), pass[c]});
        pass[c] = 0;
      }
    }
    sink_.strike(line_, static_cast<int>(p), run_);
  }
  used_passes_ = 0;
}

void PaperModel::eject() {
  sink_.end_page();
  ++pages_ended_;
  page_marked_ = false;
}

void PaperModel::finish() {
  flush_line();
  if (page_marked_ || pages_ended_ == 0) eject();
}

}  // namespace cb::prn2pdf
