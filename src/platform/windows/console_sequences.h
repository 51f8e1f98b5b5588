// The few ECMA-48 sequences the screen sends, taken apart for a console
// that has no terminal behind it: CUP and CHA place the cursor, DECSTBM sets
// the rows that scroll, EL 2 blanks a row, and CR and LF move as a terminal
// moves. Anything else that starts with ESC is dropped.
#pragma once

#include <string>
#include <string_view>

namespace cb::platform::windows {

class SequenceTarget {
 public:
  virtual void text(std::string_view bytes) = 0;
  virtual void place(int row, int column) = 0;
  virtual void place_column(int column) = 0;
  // Rows top to bottom scroll at a line feed on the bottom one; 0, 0: none.
  virtual void set_scroll_rows(int top, int bottom) = 0;
  virtual void line_feed() = 0;
  virtual void carriage_return() = 0;
  virtual void erase_row() = 0;

 protected:
  ~SequenceTarget() = default;
};

// Keeps a sequence cut between two writes until its end comes.
class SequenceParser {
 public:
  void feed(std::string_view bytes, SequenceTarget& target);

 private:
  void finish(char final_byte, SequenceTarget& target);

  enum class State { text, escape, control } state_ = State::text;
  std::string parameters_;
};

}  // namespace cb::platform::windows
