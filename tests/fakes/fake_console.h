// A console for unit tests: terminal flags, size and initial cursor to set,
// and a record of every byte written and of every terminal call, in order.
//
// Example:
//   FakeConsole console;                    // a 25 by 80 terminal, cursor unknown
//   console.cursor = CursorPlace{25, 1};
//   ... run the code under test ...
//   console.output                          // every byte written
//   console.call_names()                    // {"hide_cursor", "write", "give_back"}
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace cb::platform {

class FakeConsole : public Console {
 public:
  enum class Call { write, hide_cursor, give_back, take_again, discard_typed_input, wait_for_key };

  // How it behaves.
  bool input_terminal = true;
  bool output_terminal = true;
  std::optional<TerminalSize> terminal_size = TerminalSize{25, 80};
  std::optional<CursorPlace> cursor;      // the answer to the cursor-position query
  std::function<void()> on_wait_for_key;  // runs inside wait_for_key, if set
  std::function<void()> on_write;         // runs at each write, before it, if set

  // What happened.
  std::string output;               // every byte written, in order
  std::vector<std::string> writes;  // the bytes of each write call
  std::vector<Call> calls;          // every call of the list above, in order
  std::size_t size_queries = 0;
  std::size_t cursor_queries = 0;
  bool cursor_hidden = false;  // hidden and not given back since
  bool given_back = false;     // given back and not taken again since
  std::vector<bool> late_report_takes;  // each take_late_cursor_report, its `wait`

  // The calls as words ("write", "hide_cursor", ...), for readable checks.
  std::vector<std::string> call_names() const;
  // Forgets what was written and called so far.
  void clear_record();

  bool input_is_terminal() override { return input_terminal; }
  bool output_is_terminal() override { return output_terminal; }
  std::optional<TerminalSize> size() override;
  std::optional<CursorPlace> cursor_place() override;
  void write(std::string_view bytes) override;
  void hide_cursor() override;
  void give_back() override;
  void take_again() override;
  void take_late_cursor_report(bool wait) override { late_report_takes.push_back(wait); }
  void discard_typed_input() override;
  void wait_for_key() override;

 private:
  bool hidden_when_given_back_ = false;
};

}  // namespace cb::platform
