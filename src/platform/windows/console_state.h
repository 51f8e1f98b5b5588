// What the run changed of the console, kept where the unhandled-exception
// filter and the event handler's way out can give it back.
#pragma once

namespace cb::platform::windows {

// Remembers the output's cursor and mode as found, once.
void remember_console_output();
// Hides the cursor; it is shown again when the console is given back.
void hide_console_cursor();
// Wrapping at the last column off while the run draws (the screen keeps its
// own pending wrap).
void stop_console_wrap();
// Cursor and output mode as found; the input mode too if it was changed.
// Safe to call more than once, and from the exception filter.
void give_console_back() noexcept;
// After give_console_back: the run's changes made again.
void take_console_again();
// The input mode as found, before the key pause changes it.
void remember_console_input();

}  // namespace cb::platform::windows
