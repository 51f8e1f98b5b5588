/*
 * Stands in for a terminal by answering from values the test has set and recording what is called.
 * The queries only count themselves, while writes and cursor calls also go into one ordered list.
 */
#include "fakes/fake_console.h"

namespace cb::platform {

std::vector<std::string> FakeConsole::call_names() const {
  std::vector<std::string> names;
  names.reserve(calls.size());
  for (Call call : calls) {
    switch (call) {
      case Call::write: names.emplace_back("write"); break;
      case Call::hide_cursor: names.emplace_back("hide_cursor"); break;
      case Call::give_back: names.emplace_back("give_back"); break;
      case Call::take_again: names.emplace_back("take_again"); break;
      case Call::discard_typed_input: names.emplace_back("discard_typed_input"); break;
      case Call::wait_for_key: names.emplace_back("wait_for_key"); break;
    }
  }
  return names;
}

void FakeConsole::clear_record() {
  output.clear();
  writes.clear();
  calls.clear();
}

std::optional<TerminalSize> FakeConsole::size() {
  ++size_queries;
  if (!output_terminal) return std::nullopt;
  return terminal_size;
}

std::optional<CursorPlace> FakeConsole::cursor_place() {
  ++cursor_queries;
  // The position needs both directions, since a terminal is asked through its output and answers
  // through its input.
  if (!input_terminal || !output_terminal) return std::nullopt;
  return cursor;
}

void FakeConsole::write(std::string_view bytes) {
  // Runs first, so the callback still sees `output` without these bytes.
  if (on_write) on_write();
  output.append(bytes);
  writes.emplace_back(bytes);
  calls.push_back(Call::write);
}

void FakeConsole::hide_cursor() {
  cursor_hidden = true;
  calls.push_back(Call::hide_cursor);
}

void FakeConsole::give_back() {
  // Only the first of several give-backs saves the state; a second would store the false set
  // below, and take_again would lose a hidden cursor.
  if (!given_back) hidden_when_given_back_ = cursor_hidden;
  given_back = true;
  cursor_hidden = false;
  calls.push_back(Call::give_back);
}

void FakeConsole::take_again() {
  // Without a give-back before it, the cursor state stays as it is.
  if (given_back) cursor_hidden = hidden_when_given_back_;
  given_back = false;
  calls.push_back(Call::take_again);
}

void FakeConsole::discard_typed_input() { calls.push_back(Call::discard_typed_input); }

void FakeConsole::wait_for_key() {
  calls.push_back(Call::wait_for_key);
  if (on_wait_for_key) on_wait_for_key();
}

}  // namespace cb::platform
