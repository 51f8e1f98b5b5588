/*
 * Splits a byte stream into plain text, line movements and escape sequences, and turns those it
 * knows into calls on a target. feed takes the bytes through three states, text, escape and
 * control, and hands over to finish when a final byte comes. State and parameters stay in the
 * parser between calls, so a sequence may arrive in pieces, while plain text is passed on before
 * feed returns.
 */
#include "platform/windows/console_sequences.h"

#include <vector>

namespace cb::platform::windows {
namespace {

constexpr char escape = '\x1b';

// The numbers of "n;m"; an empty one is 0.
std::vector<int> numbers(std::string_view text) {
  // One value is there from the start, so values[0] can be read even for an empty text: "" gives
  // {0}, ";7" gives {0, 7}.
  std::vector<int> values{0};
  for (const char c : text) {
    if (c == ';') {
      values.push_back(0);
    } else if (c >= '0' && c <= '9' && values.back() < 10000) {
      // A value of 10000 or more takes no further digit, so it ends at 99999 at most and cannot
      // overflow.
      values.back() = values.back() * 10 + (c - '0');
    }
  }
  return values;
}

int at_least_one(int value) { return value < 1 ? 1 : value; }

}  // namespace

void SequenceParser::feed(std::string_view bytes, SequenceTarget& target) {
  std::size_t run = 0;  // the start of the plain text not yet passed on
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (state_ == State::text) {
      if (c != escape && c != '\r' && c != '\n') continue;
      if (i > run) target.text(bytes.substr(run, i - run));
      run = i + 1;
      if (c == '\r') {
        target.carriage_return();
      } else if (c == '\n') {
        target.line_feed();
      } else {
        state_ = State::escape;
      }
      continue;
    }
    run = i + 1;
    if (state_ == State::escape) {
      if (c == '[') {
        state_ = State::control;
        parameters_.clear();
      } else {
        state_ = State::text;
      }
      continue;
    }
    if (c >= 0x40 && c <= 0x7E) {
      state_ = State::text;
      finish(c, target);
    } else {
      parameters_.push_back(c);
    }
  }
  if (state_ == State::text && run < bytes.size()) target.text(bytes.substr(run));
}

void SequenceParser::finish(char final_byte, SequenceTarget& target) {
  if (!parameters_.empty() && parameters_.front() == '?') return;  // modes: the console's own calls
  const std::vector<int> values = numbers(parameters_);
  switch (final_byte) {
    case 'H':
    case 'f': target.place(at_least_one(values[0]), at_least_one(values.size() > 1 ? values[1] : 0)); break;
    case 'G': target.place_column(at_least_one(values[0])); break;
    case 'r':
      // "1;24" sets rows 1 to 24; a bare "r" gives {0} and so clears the region.
      if (values.size() > 1 && values[0] >= 1 && values[1] > values[0]) {
        target.set_scroll_rows(values[0], values[1]);
      } else {
        target.set_scroll_rows(0, 0);
      }
      break;
    case 'K':
      if (values[0] == 2) target.erase_row();
      break;
    default: break;
  }
}

}  // namespace cb::platform::windows
