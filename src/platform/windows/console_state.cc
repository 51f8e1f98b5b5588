/*
 * Holds the console's cursor and modes as first read, and puts them back on request. The run's own
 * changes are flags beside those values, and apply_run_changes works the changed settings out from
 * the found ones, so giving back and taking again can alternate without losing the original.
 */
#include "platform/windows/console_state.h"

#include <windows.h>

namespace cb::platform::windows {
namespace {

// Process-wide, as the console itself.
struct Found {
  // Set once both the mode and the cursor were read; while it is false, nothing is written to the
  // output console.
  bool output = false;
  DWORD output_mode = 0;
  CONSOLE_CURSOR_INFO cursor{};
  bool input = false;
  DWORD input_mode = 0;
  bool hidden = false;
  bool unwrapped = false;
};
Found found;

HANDLE output() { return ::GetStdHandle(STD_OUTPUT_HANDLE); }
HANDLE input() { return ::GetStdHandle(STD_INPUT_HANDLE); }

void apply_run_changes() {
  if (!found.output) return;
  if (found.hidden) {
    CONSOLE_CURSOR_INFO hidden = found.cursor;
    hidden.bVisible = FALSE;
    ::SetConsoleCursorInfo(output(), &hidden);
  }
  if (found.unwrapped) {
    ::SetConsoleMode(output(), found.output_mode & ~static_cast<DWORD>(ENABLE_WRAP_AT_EOL_OUTPUT));
  }
}

}  // namespace

void remember_console_output() {
  if (found.output) return;
  // Fails when standard output is redirected, which leaves found.output false and turns the later
  // output calls into no-ops.
  if (::GetConsoleMode(output(), &found.output_mode) == 0) return;
  if (::GetConsoleCursorInfo(output(), &found.cursor) == 0) return;
  found.output = true;
}

void hide_console_cursor() {
  remember_console_output();
  found.hidden = true;
  apply_run_changes();
}

void stop_console_wrap() {
  remember_console_output();
  found.unwrapped = true;
  apply_run_changes();
}

void remember_console_input() {
  if (found.input) return;
  if (::GetConsoleMode(input(), &found.input_mode) != 0) found.input = true;
}

void give_console_back() noexcept {
  if (found.output) {
    ::SetConsoleCursorInfo(output(), &found.cursor);
    ::SetConsoleMode(output(), found.output_mode);
  }
  if (found.input) ::SetConsoleMode(input(), found.input_mode);
}

void take_console_again() { apply_run_changes(); }

}  // namespace cb::platform::windows
