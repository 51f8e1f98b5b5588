// Standard input and output, and the console window behind them.
//
// The screen speaks a few ECMA-48 sequences (CUP, CHA, DECSTBM, EL). The
// console has no scroll region of its own, so they are carried out here
// through the console calls, the window's rows scrolled by hand; with
// standard output not a console, the bytes go out unchanged.
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/windows/console_events.h"
#include "platform/windows/console_state.h"
#include "platform/windows/console_sequences.h"
#include "platform/windows/win32.h"

namespace cb::platform::windows {
namespace {

HANDLE output() { return ::GetStdHandle(STD_OUTPUT_HANDLE); }
HANDLE input() { return ::GetStdHandle(STD_INPUT_HANDLE); }

bool is_modifier(WORD key) {
  switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN: return true;
    default: return false;
  }
}

// The console calls behind the sequences, in the window as it stood at start.
class ConsoleWindow final : public SequenceTarget {
 public:
  // The window's edges are inclusive, hence the + 1: Left 0 and Right 79 make 80 columns.
  void start(const CONSOLE_SCREEN_BUFFER_INFO& info) {
    left_ = info.srWindow.Left;
    top_ = info.srWindow.Top;
    width_ = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
    height_ = static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1);
    attributes_ = info.wAttributes;
  }

  // A write may take fewer bytes than given, so the rest is offered again. A failure or a write of
  // nothing ends the loop, which could otherwise spin for good.
  void text(std::string_view bytes) override {
    DWORD written = 0;
    while (!bytes.empty()) {
      if (::WriteConsoleA(output(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) == 0 ||
          written == 0) {
        return;
      }
      bytes.remove_prefix(written);
    }
  }

  void place(int row, int column) override {
    ::SetConsoleCursorPosition(output(), at(row, column));
  }

  void place_column(int column) override {
    // The current position is read first because the sequence names just a column: the row has to
    // stay as it is.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(output(), &info) == 0) return;
    COORD to = info.dwCursorPosition;
    to.X = static_cast<SHORT>(left_ + column - 1);
    ::SetConsoleCursorPosition(output(), to);
  }

  void set_scroll_rows(int top, int bottom) override {
    region_top_ = top;
    region_bottom_ = bottom;
  }

  // Scrolls by hand when the cursor is on the region's bottom row. With top_ 0 and the region
  // 1-24, that is buffer row 23: rows 1 to 23 move up to 0 to 22, and row 23 is filled with
  // blanks. Row 24 of the buffer, below the region, is not touched.
  void line_feed() override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (region_bottom_ != 0 && ::GetConsoleScreenBufferInfo(output(), &info) != 0 &&
        info.dwCursorPosition.Y == top_ + region_bottom_ - 1) {
      // Rows below the bottom of the region stay where they are.
      SMALL_RECT rows{left_, static_cast<SHORT>(top_ + region_top_), static_cast<SHORT>(left_ + width_ - 1),
                      static_cast<SHORT>(top_ + region_bottom_ - 1)};
      // Starts one row above the rows that move, as that row receives the first of them. Cells
      // outside the clip are left unchanged by the scroll.
      SMALL_RECT clip{left_, static_cast<SHORT>(top_ + region_top_ - 1), rows.Right, rows.Bottom};
      CHAR_INFO blank{};
      blank.Char.UnicodeChar = L' ';
      blank.Attributes = attributes_;
      ::ScrollConsoleScreenBufferW(output(), &rows, &clip, COORD{left_, clip.Top}, &blank);
      // The cursor is still on the bottom row, as scrolling does not move it; sending the "\n" as
      // well would take it out of the region.
      return;
    }
    // Without a region, or on another row, the console carries out the line feed itself.
    text("\n");
  }

  void carriage_return() override { text("\r"); }

  void erase_row() override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(output(), &info) == 0) return;
    // Starts at the window's left edge whatever the cursor's column, so the full row is blanked.
    // The fill calls do not move the cursor, and the attributes are filled too, or old colours
    // would stay behind the blanks.
    const COORD from{left_, info.dwCursorPosition.Y};
    DWORD count = 0;
    ::FillConsoleOutputCharacterW(output(), L' ', static_cast<DWORD>(width_), from, &count);
    ::FillConsoleOutputAttribute(output(), attributes_, static_cast<DWORD>(width_), from, &count);
  }

 private:
  // Turns a place counted from 1 in the window into buffer coordinates counted from 0: with left_
  // 0 and top_ 100, row 3, column 12 becomes X 11, Y 102.
  COORD at(int row, int column) const {
    return COORD{static_cast<SHORT>(left_ + column - 1), static_cast<SHORT>(top_ + row - 1)};
  }

  SHORT left_ = 0;
  SHORT top_ = 0;
  SHORT width_ = 80;
  SHORT height_ = 25;
  WORD attributes_ = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
  // Both region rows count from 1 within the window, not in buffer rows; top_ is added where they
  // are used.
  int region_top_ = 0;
  int region_bottom_ = 0;  // 0: the whole window
};

class WindowsConsole final : public Console {
 public:
  WindowsConsole() {
    DWORD mode = 0;
    // Both console calls fail on a file or a pipe, which is how redirection is told from a
    // console, for input and output separately.
    input_console_ = ::GetConsoleMode(input(), &mode) != 0;
    output_console_ = ::GetConsoleScreenBufferInfo(output(), &info_) != 0;
    if (output_console_) window_.start(info_);
  }

  bool input_is_terminal() override { return input_console_; }
  bool output_is_terminal() override { return output_console_; }

  std::optional<TerminalSize> size() override {
    if (!output_console_) return std::nullopt;
    const int rows = info_.srWindow.Bottom - info_.srWindow.Top + 1;
    const int columns = info_.srWindow.Right - info_.srWindow.Left + 1;
    if (rows <= 0 || columns <= 0) return std::nullopt;
    return TerminalSize{rows, columns};
  }

  // Read from the console itself: nothing is asked, so no answer comes late.
  std::optional<CursorPlace> cursor_place() override {
    if (!output_console_) return std::nullopt;
    const COORD at = info_.dwCursorPosition;
    const SMALL_RECT& window = info_.srWindow;
    // A cursor scrolled out of the window has no place in it. Otherwise the place counts from 1:
    // with window.Top 100, a cursor at Y 104, X 0 is row 5, column 1.
    if (at.Y < window.Top || at.Y > window.Bottom || at.X < window.Left || at.X > window.Right) return std::nullopt;
    return CursorPlace{at.Y - window.Top + 1, at.X - window.Left + 1};
  }

  void write(std::string_view bytes) override {
    if (!output_console_) {
      while (!bytes.empty()) {
        DWORD written = 0;
        if (::WriteFile(output(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) == 0 ||
            written == 0) {
          return;
        }
        bytes.remove_prefix(written);
      }
      return;
    }
    // Done at the first write, before any byte is drawn, so a run that writes nothing keeps the
    // wrap mode as found. drawing_ stays true after give_back; from then on take_again is what
    // turns wrapping off.
    if (!drawing_) {
      // The screen keeps its own pending wrap at the last column.
      stop_console_wrap();
      drawing_ = true;
    }
    parser_.feed(bytes, window_);
  }

  void hide_cursor() override {
    if (output_console_) hide_console_cursor();
  }

  void give_back() override {
    // Line feeds after this are the console's own again. take_again does not bring the region
    // back; a new sequence has to set it.
    window_.set_scroll_rows(0, 0);
    give_console_back();
  }

  void take_again() override { take_console_again(); }

  void take_late_cursor_report(bool) override {}

  void discard_typed_input() override {
    if (input_console_) ::FlushConsoleInputBuffer(input());
  }

  // Waits for a key press without needing Enter, and puts back the mode it found on entry. It
  // returns at once if input is not a console, and early if an event such as Ctrl+C comes.
  void wait_for_key() override {
    if (!input_console_) return;
    // Must come before the mode is changed: give_console_back can then restore the original input
    // mode even if the run ends during the wait.
    remember_console_input();
    DWORD mode = 0;
    if (::GetConsoleMode(input(), &mode) == 0) return;
    // Ctrl+C stays an event, so that it still ends the run.
    ::SetConsoleMode(input(), (mode | ENABLE_PROCESSED_INPUT) &
                                  ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT |
                                                      ENABLE_WINDOW_INPUT));
    // The input is at index 0, so WAIT_OBJECT_0 below means a record to read; the event, or a
    // failed wait, ends the loop. Without an event handle the input is waited for alone.
    const HANDLE waits[] = {input(), event_signal()};
    const DWORD count = waits[1] != nullptr ? 2 : 1;
    for (;;) {
      // Checked before each wait, since with both handles signalled the wait reports the input,
      // the lower index, and the event would go unseen while records keep coming.
      if (pending_event() != 0) break;
      if (::WaitForMultipleObjects(count, waits, FALSE, INFINITE) != WAIT_OBJECT_0) break;
      INPUT_RECORD record{};
      DWORD read = 0;
      if (::ReadConsoleInputW(input(), &record, 1, &read) == 0) break;
      // Other records are taken out and dropped one at a time, among them the release of a key
      // pressed earlier and a Shift or Ctrl pressed alone.
      if (read == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
          !is_modifier(record.Event.KeyEvent.wVirtualKeyCode)) {
        break;
      }
    }
    ::SetConsoleMode(input(), mode);
  }

 private:
  bool input_console_ = false;
  bool output_console_ = false;
  bool drawing_ = false;
  CONSOLE_SCREEN_BUFFER_INFO info_{};
  ConsoleWindow window_;
  SequenceParser parser_;
};

}  // namespace

std::unique_ptr<Console> make_console() {
  // Comes before the object exists, so the mode and cursor are remembered before any write can
  // change them.
  remember_console_output();
  return std::make_unique<WindowsConsole>();
}

}  // namespace cb::platform::windows
