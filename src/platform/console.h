// Standard input and output, and the terminal or console window behind them.
#pragma once

#include <optional>
#include <string_view>

namespace cb::platform {

struct CursorPlace {
  int row = 1;     // from 1
  int column = 1;  // from 1
};

struct TerminalSize {
  int rows = 25;
  int columns = 80;
};

class Console {
 public:
  virtual ~Console() = default;

  // Standard input / output is a terminal. Both together make the console.
  virtual bool input_is_terminal() = 0;
  virtual bool output_is_terminal() = 0;
  // The terminal's size, when standard output is one and it can be read.
  virtual std::optional<TerminalSize> size() = 0;
  // The terminal's cursor at start, when it can be learnt: read from the
  // console, or asked of a terminal with a cursor-position report when
  // standard input is the same terminal, with a short time-out.
  virtual std::optional<CursorPlace> cursor_place() = 0;
  // Writes bytes to standard output, all of them; failures are ignored.
  virtual void write(std::string_view bytes) = 0;
  // Hides the terminal's cursor until the terminal is given back.
  virtual void hide_cursor() = 0;
  // Gives the terminal back as it was found: cursor shown, scroll region
  // reset, modes restored. Safe to call more than once.
  virtual void give_back() = 0;
  // Takes the terminal again after it was given back (the cursor hidden
  // again if it was hidden).
  virtual void take_again() = 0;
  // Takes off the input the answer to a cursor-position question that came
  // too late for cursor_place(), so that it never reaches the shell or the
  // next program; other typed-ahead input stays. With `wait`, gives a slow
  // terminal a moment more to answer. Failures are ignored. A console whose
  // cursor is read, not asked for, has nothing to take.
  virtual void take_late_cursor_report(bool wait) = 0;
  // Throws away every byte typed so far.
  virtual void discard_typed_input() = 0;
  // Waits for one key press without echo (all of a key that sends several
  // bytes), and restores the modes. Failures are ignored.
  virtual void wait_for_key() = 0;
};

}  // namespace cb::platform
