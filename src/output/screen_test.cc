/*
 * Drives Screen against a FakeConsole and compares the exact bytes, the split into writes and the
 * order of console calls. Most tests build a Terminal, which sets the fake's cursor and size, runs
 * start() and clears the record, so expectations hold only what later calls sent. Redirected does
 * the same for standard output that is not a terminal. Placements change only the model, so a test
 * usually needs a later write_text, write_line_end, sync_cursor or give_back to make their effect
 * visible as escape sequences.
 */
#include "output/screen.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fakes/raised.h"
#include "fakes/fake_console.h"
#include "errors/error.h"

namespace cb::output {
namespace {

using platform::CursorPlace;
using platform::FakeConsole;
using platform::TerminalSize;

// 37 bytes long: from column 12 it ends in column 48 of an 80-column row, but wraps on a 40-column
// screen.
constexpr const char* status_line = " PROCESSING CHECKS ON FILE TO PRINTER";
// One scroll of a 25-row screen: region set to rows 1 to 24, cursor to row 24, a line feed there,
// region reset. The model's cursor is not restored by it, so a placement usually follows in the
// expected bytes.
constexpr const char* scroll_24 = "\x1b[1;24r\x1b[24;1H\n\x1b[r";

using testing_support::raised;

// A started screen on a fake terminal whose start-up calls are forgotten.
struct Terminal {
  // Declared before the screen, which is constructed from it and keeps a reference to it.
  FakeConsole console;
  Screen screen{console};

  explicit Terminal(std::optional<CursorPlace> cursor = CursorPlace{10, 1},
                    std::optional<TerminalSize> size = TerminalSize{25, 80}) {
    // Cursor and size must be set before start(), the one place where the screen reads them.
    console.cursor = cursor;
    console.terminal_size = size;
    screen.start();
    // Drops the hide_cursor call that start() makes.
    console.clear_record();
  }
};

// --- place_cursor ---------------------------------------------------------

struct PlaceCase {
  std::optional<int> row;
  std::optional<int> column;
  bool accepted;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PlaceCase. An omitted value prints as "none".
void PrintTo(const PlaceCase& c, std::ostream* os) {
  const auto value = [os](std::optional<int> v) {
    if (v) {
      *os << *v;
    } else {
      *os << "none";
    }
  };
  *os << "row ";
  value(c.row);
  *os << " column ";
  value(c.column);
}

class PlaceCursor : public testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceCursor, ChecksEachGivenValueAndSendsNothing) {
  const PlaceCase& c = GetParam();
  Terminal t;
  // With both values given this still ends in the general path, since nothing has operated the
  // fresh screen yet.
  const errors::ErrorCode error = raised([&] { t.screen.place_cursor(c.row, c.column); });
  EXPECT_EQ(error, c.accepted ? 0 : errors::illegal_function_call);
  EXPECT_TRUE(t.console.writes.empty());
}

// The bounds are those of a 25 by 80 screen, tried on both sides: 80 passes and 81 fails, 25
// passes and 26 fails. An omitted value is not checked, so leaving out both is accepted.
INSTANTIATE_TEST_SUITE_P(Table, PlaceCursor,
                         testing::Values(PlaceCase{25, 80, true}, PlaceCase{1, 1, true},
                                         PlaceCase{std::nullopt, std::nullopt, true},
                                         PlaceCase{std::nullopt, 80, true}, PlaceCase{25, std::nullopt, true},
                                         PlaceCase{0, 1, false}, PlaceCase{1, 0, false}, PlaceCase{1, 81, false},
                                         PlaceCase{26, 1, false}, PlaceCase{256, 1, false},
                                         PlaceCase{1, 256, false}, PlaceCase{-1, 1, false},
                                         PlaceCase{std::nullopt, -5, false}, PlaceCase{65535, 1, false},
                                         PlaceCase{0, std::nullopt, false}));

TEST(PlaceCursorSize, TheRangeIsTheTerminalsSize) {
  Terminal big(CursorPlace{1, 1}, TerminalSize{50, 132});
  EXPECT_EQ(raised([&] { big.screen.place_cursor(50, 132); }), 0);
  EXPECT_EQ(raised([&] { big.screen.place_cursor(51, 1); }), errors::illegal_function_call);
  // No size at all and a size of 0 by 0 are treated alike: start() takes a size only if both
  // numbers are at least 1, and otherwise keeps the default.
  for (std::optional<TerminalSize> unreadable : {std::optional<TerminalSize>{}, std::optional{TerminalSize{0, 0}}}) {
    Terminal t(CursorPlace{1, 1}, unreadable);
    EXPECT_EQ(t.screen.rows(), 25);
    EXPECT_EQ(t.screen.columns(), 80);
    EXPECT_EQ(raised([&] { t.screen.place_cursor(26, 1); }), errors::illegal_function_call);
  }
}

// A placement with both values takes a shortcut once the screen is in use;
// placing the row, then the column, goes the general way. The two must
// leave the same model and, at the next drawing, send the same bytes.
TEST(PlaceCursorShortcut, GivesWhatTheGeneralPathGives) {
  struct Start {
    const char* what;
    std::optional<CursorPlace> cursor;
    std::optional<TerminalSize> size;
    bool draw_first;  // the screen in use before the placement
  };
  // The fresh starts make even the two-value call take the general path; the ones in use let it
  // take the shortcut. On 300x300 the limit is 255, not the screen's size, so 256 must fail both
  // ways there.
  const Start starts[] = {
      {"25x80, fresh", CursorPlace{10, 1}, TerminalSize{25, 80}, false},
      {"25x80, in use", CursorPlace{10, 1}, TerminalSize{25, 80}, true},
      {"on the last row, fresh", CursorPlace{25, 1}, TerminalSize{25, 80}, false},
      {"50x132, in use", CursorPlace{1, 1}, TerminalSize{50, 132}, true},
      {"10x30, in use", CursorPlace{1, 1}, TerminalSize{10, 30}, true},
      {"300x300, in use", CursorPlace{1, 1}, TerminalSize{300, 300}, true},
      {"cursor unknown, in use", std::nullopt, TerminalSize{25, 80}, true},
  };
  // Values on both sides of each bound: the smallest screen (25, 40), the sizes 80 and 132, and
  // the largest place, 255.
  const int places[] = {-1, 0, 1, 2, 12, 24, 25, 26, 39, 40, 41, 79, 80, 81, 132, 133, 254, 255, 256};
  for (const Start& start : starts) {
    for (const int row : places) {
      for (const int column : places) {
        SCOPED_TRACE(testing::Message() << start.what << ", row " << row << " column " << column);
        Terminal shortcut(start.cursor, start.size);
        Terminal general(start.cursor, start.size);
        for (Terminal* t : {&shortcut, &general}) {
          // Any drawing marks the screen as operated, which the shortcut requires.
          if (start.draw_first) t->screen.write_text("ab");
          t->console.clear_record();
        }
        const errors::ErrorCode by_shortcut = raised([&] { shortcut.screen.place_cursor(row, column); });
        const errors::ErrorCode by_general = raised([&] {
          // An omitted value always leads to the general path, so two half placements never touch
          // the shortcut.
          general.screen.place_cursor(row, std::nullopt);
          general.screen.place_cursor(std::nullopt, column);
        });
        EXPECT_EQ(by_shortcut, by_general);
        // After a refusal the models may rightly differ: with row 12 and column 0 the two-step way
        // has already moved the row when the column is refused, while the single call has changed
        // nothing.
        if (by_shortcut != 0 || by_general != 0) continue;
        EXPECT_EQ(shortcut.screen.cursor_mark(), general.screen.cursor_mark());
        EXPECT_EQ(shortcut.console.output, general.console.output);
        // Drawing brings out a difference that cursor_mark() cannot show: whether each screen
        // knows that its terminal's cursor is out of place.
        shortcut.screen.write_text("x");
        general.screen.write_text("x");
        EXPECT_EQ(shortcut.console.output, general.console.output);
      }
    }
  }
}

// --- Drawing --------------------------------------------------------------

// The terminal's cursor goes below the status line at once: a spooler's
// message must not run on from the status line's text.
TEST(ScreenText, TheStatusLineIsOneWriteThenTheCursorGoesToRow4) {
  Terminal t;
  t.screen.place_cursor(3, 12);
  t.screen.write_text(status_line);
  t.screen.write_line_end();
  EXPECT_EQ(t.console.writes,
            (std::vector<std::string>{std::string("\x1b[3;12H") + status_line, "\x1b[4;1H"}));
  // The line end already left the terminal's cursor at row 4, so giving back adds no write.
  t.screen.give_back();
  EXPECT_EQ(t.console.call_names(), (std::vector<std::string>{"write", "write", "give_back"}));
}

// start() takes the reported place as the model's and counts the two as synced. Three bytes from
// column 3 leave the cursor in column 6, which is 5 counted from 0.
TEST(ScreenText, TextAtTheTerminalsOwnCursorNeedsNoPlacement) {
  Terminal t(CursorPlace{7, 3});
  t.screen.write_text("abc");
  EXPECT_EQ(t.console.output, "abc");
  EXPECT_EQ(t.screen.fit_column(), 5);
}

// Only a placement that changes the row or column marks the terminal's cursor as out of place.
TEST(ScreenText, PlacingTheCursorWhereItStandsSendsNothingLater) {
  Terminal t(CursorPlace{7, 3});
  t.screen.place_cursor(7, 3);
  t.screen.write_text("a");
  EXPECT_EQ(t.console.output, "a");
}

TEST(ScreenText, OnlyTheLastPlacementBeforeADrawIsSent) {
  Terminal t;
  for (int row = 6; row <= 12; ++row) t.screen.place_cursor(row, 12);
  EXPECT_TRUE(t.console.writes.empty());
  t.screen.write_text("x");
  EXPECT_EQ(t.console.output, "\x1b[12;12Hx");
}

TEST(ScreenText, TheLastColumnLeavesAPendingWrap) {
  Terminal t;
  t.screen.place_cursor(2, 79);
  t.screen.write_text("ab");
  // The model's column is now 81, one past the row. The wrap happens only when the next byte is
  // drawn, and then with an explicit move to row 3 rather than by the terminal's own wrapping.
  EXPECT_EQ(t.screen.fit_column(), 80);
  t.screen.write_text("cd");
  EXPECT_EQ(t.console.writes, (std::vector<std::string>{"\x1b[2;79Hab", "\x1b[3;1Hcd"}));
  EXPECT_EQ(t.screen.fit_column(), 2);
}

TEST(ScreenText, APlacementEndsThePendingWrap) {
  Terminal t;
  t.screen.place_cursor(2, 79);
  t.screen.write_text("ab");
  // The omitted column is taken from the pending 81 but cut to 80, so the next byte lands in the
  // last column instead of wrapping.
  t.screen.place_cursor(5, std::nullopt);
  t.screen.write_text("c");
  EXPECT_EQ(t.console.writes.back(), "\x1b[5;80Hc");
}

// Only the escape byte itself is dropped; the "[2J" after it is printable and goes out as text. A
// line feed is dropped too and does not end the line.
TEST(ScreenText, ControlBytesOtherThanCarriageReturnAreNotSent) {
  Terminal t(CursorPlace{1, 1});
  t.screen.write_text("a\x1b[2Jb\x07\n");
  EXPECT_EQ(t.console.output, "a[2Jb");
}

// The placement and the text are gathered into one string before the console is called. The 80
// bytes fill the row exactly and leave a wrap pending.
TEST(ScreenText, AFittingTextGoesOutInOneWrite) {
  Terminal t;
  t.screen.place_cursor(1, 1);
  t.screen.write_text(std::string(80, 'x'));
  EXPECT_EQ(t.console.writes.size(), 1u);
}

// --- The text window ------------------------------------------------------

TEST(TextWindow, ALineEndOnRow24ScrollsRowsOneTo24Only) {
  Terminal t;
  t.screen.place_cursor(24, 5);
  t.screen.write_line_end();
  EXPECT_EQ(t.console.output, std::string(scroll_24) + "\x1b[24;1H");
  // The line end already placed the cursor at row 24, column 1, so the text needs no move.
  t.screen.write_text("next");
  EXPECT_EQ(t.console.writes.back(), "next");
}

// From row 25 the line end goes up to row 24 and scrolls, so the last row itself never scrolls.
TEST(TextWindow, ALineEndOnTheLastRowGoesToRow24TheSameWay) {
  Terminal t;
  t.screen.place_cursor(25, 1);
  t.screen.write_text("z");
  t.screen.write_line_end();
  EXPECT_EQ(t.console.writes,
            (std::vector<std::string>{"\x1b[25;1Hz", std::string(scroll_24) + "\x1b[24;1H"}));
  t.screen.sync_cursor();
  EXPECT_EQ(t.console.writes.size(), 2u);
}

// "a" fills column 80; the wrap for "b" then finds the cursor on row 24, scrolls the window and
// places the cursor anew, all within one write_text.
TEST(TextWindow, AWrapOnRow24ScrollsBeforeTheByte) {
  Terminal t;
  t.screen.place_cursor(24, 80);
  t.screen.write_text("ab");
  EXPECT_EQ(t.console.output, std::string("\x1b[24;80Ha") + scroll_24 + "\x1b[24;1Hb");
}

TEST(TextWindow, ALineEndElsewhereOnlyMovesTheCursor) {
  Terminal t;
  t.screen.place_cursor(23, 5);
  t.screen.write_line_end();
  EXPECT_EQ(t.console.output, "\x1b[24;1H");
  t.screen.write_text("y");
  EXPECT_EQ(t.console.output, "\x1b[24;1Hy");
}

// --- The initial cursor ---------------------------------------------------

TEST(InitialCursor, OnTheLastRowTheFirstOperationScrollsTheWindow) {
  // The scroll moves the cursor from row 25 to row 24 but keeps column 7. It is sent before the
  // placement takes effect, and the placement itself sends nothing.
  Terminal t(CursorPlace{25, 7});
  t.screen.place_cursor(3, 12);
  EXPECT_EQ(t.console.output, std::string(scroll_24) + "\x1b[24;7H");
  t.screen.place_cursor(4, 1);
  t.screen.write_text("x");
  EXPECT_EQ(t.console.writes.back(), "\x1b[4;1Hx");
}

TEST(InitialCursor, OnTheLastRowTextWithoutAPlacementStartsOnRow24) {
  Terminal t(CursorPlace{25, 7});
  t.screen.write_text("x");
  EXPECT_EQ(t.console.output, std::string(scroll_24) + "\x1b[24;7Hx");
}

// Neither sync_cursor nor give_back counts as a screen operation, so the scroll off the last row
// does not happen.
TEST(InitialCursor, BeforeAnyOperationAReportStartsWhereTheTerminalsCursorIs) {
  Terminal t(CursorPlace{25, 7});
  t.screen.sync_cursor();
  t.screen.give_back();
  EXPECT_TRUE(t.console.writes.empty());
}

TEST(InitialCursor, UnknownPlaceIsNeverSent) {
  Terminal t(std::nullopt);
  t.screen.write_text("abc");
  t.screen.write_line_end();
  t.screen.write_text("d");
  t.screen.sync_cursor();
  // With row 0 the line end is a plain CR LF, after which the cursor still counts as synced.
  EXPECT_EQ(t.console.output, "abc\r\nd");
  t.screen.place_cursor(std::nullopt, 5);
  t.screen.write_text("e");
  // With the row still unknown only the column can be set, by CHA; once a placement names a row,
  // CUP is used.
  EXPECT_EQ(t.console.writes.back(), "\x1b[5Ge");
  t.screen.place_cursor(3, 12);
  t.screen.write_text("f");
  EXPECT_EQ(t.console.writes.back(), "\x1b[3;12Hf");
}

TEST(InitialCursor, TheCursorIsHiddenAtStartOnATerminal) {
  // Built without Terminal, which would clear the very call checked here.
  FakeConsole console;
  Screen screen(console);
  screen.start();
  EXPECT_EQ(console.call_names(), std::vector<std::string>{"hide_cursor"});
  EXPECT_TRUE(console.writes.empty());
}

// --- A terminal smaller than the screen ------------------------------------

struct SizeCase {
  TerminalSize terminal;
  int rows;
  int columns;
};

// Each dimension is raised on its own: 10x80 becomes 25x80, 24x30 becomes 25x40. Placements are
// checked against the raised size, not the terminal's.
TEST(SmallTerminal, TheScreenIsNeverSmallerThan25RowsBy40Columns) {
  for (const SizeCase& c : {SizeCase{{10, 80}, 25, 80}, SizeCase{{24, 30}, 25, 40},
                            SizeCase{{1, 1}, 25, 40}, SizeCase{{25, 40}, 25, 40},
                            SizeCase{{50, 132}, 50, 132}}) {
    Terminal t(CursorPlace{1, 1}, c.terminal);
    EXPECT_EQ(t.screen.rows(), c.rows);
    EXPECT_EQ(t.screen.columns(), c.columns);
    EXPECT_EQ(raised([&] { t.screen.place_cursor(c.rows, c.columns); }), 0);
    EXPECT_EQ(raised([&] { t.screen.place_cursor(c.rows + 1, 1); }), errors::illegal_function_call);
  }
}

TEST(SmallTerminal, WhatFallsBelowItsLastRowIsNotSent) {
  Terminal t(CursorPlace{1, 1}, TerminalSize{10, 80});
  t.screen.place_cursor(11, 12);
  t.screen.write_text("unseen");
  t.screen.write_line_end();
  // The model moved to row 12 all the same, but neither the text nor the closing cursor move is
  // sent for a row past 10.
  EXPECT_TRUE(t.console.writes.empty());
  t.screen.place_cursor(10, 12);
  t.screen.write_text("seen");
  EXPECT_EQ(t.console.output, "\x1b[10;12Hseen");
  // A report must be seen: it starts on the terminal's last row.
  t.screen.place_cursor(13, 1);
  t.screen.sync_cursor();
  EXPECT_EQ(t.console.writes.back(), "\x1b[10;1H");
}

TEST(SmallTerminal, WhatFallsRightOfItsLastColumnIsNotSent) {
  Terminal t(CursorPlace{1, 1}, TerminalSize{25, 30});
  const std::string text = status_line;
  t.screen.place_cursor(3, 12);
  t.screen.write_text(text);  // columns 12 to 40, then 8 bytes on row 4
  t.screen.write_line_end();
  // Row 3 takes 29 bytes, of which columns 12 to 30 show the first 19. The remaining 8, from
  // offset 29, go to row 4.
  EXPECT_EQ(t.console.output, "\x1b[3;12H" + text.substr(0, 19) + "\x1b[4;1H" + text.substr(29) +
                                  "\x1b[5;1H");
  EXPECT_EQ(t.screen.fit_column(), 0);
}

TEST(SmallTerminal, ScrollingTheWindowScrollsTheRowsItShows) {
  Terminal t(CursorPlace{1, 1}, TerminalSize{10, 80});
  t.screen.place_cursor(24, 1);
  t.screen.write_line_end();
  // The region ends at row 10, the smaller of 24 and the terminal's rows. No move follows, as the
  // model's row 24 cannot be seen.
  EXPECT_EQ(t.console.output, "\x1b[1;10r\x1b[10;1H\n\x1b[r");
}

// --- Giving back ----------------------------------------------------------

TEST(GiveBack, LeavesTheCursorBelowTheStatusLineWhateverWasPlacedAfter) {
  Terminal t;
  t.screen.place_cursor(3, 12);
  t.screen.write_text(status_line);
  t.screen.write_line_end();
  for (int row = 6; row <= 12; ++row) t.screen.place_cursor(row, 12);
  t.screen.give_back();
  EXPECT_EQ(t.console.writes, (std::vector<std::string>{std::string("\x1b[3;12H") + status_line, "\x1b[4;1H"}));
  EXPECT_EQ(t.console.call_names().back(), "give_back");
}

TEST(GiveBack, AfterAReportTheCursorStaysWhereTheReportLeftIt) {
  Terminal t;
  t.screen.place_cursor(3, 12);
  t.screen.write_text(status_line);
  t.screen.write_line_end();
  t.screen.place_cursor(9, 12);
  // Besides moving the cursor, this records row 9 as the last drawn place; otherwise giving back
  // would aim at row 4 and the report could be overwritten.
  t.screen.sync_cursor();
  t.console.write("\r\nOut of paper in module ...\r\n");
  t.screen.give_back();
  EXPECT_EQ(t.console.writes.at(2), "\x1b[9;12H");
  EXPECT_EQ(t.console.call_names(),
            (std::vector<std::string>{"write", "write", "write", "write", "give_back"}));
}

TEST(GiveBack, WithNothingDrawnNothingIsSent) {
  Terminal t;
  t.screen.place_cursor(3, 12);
  t.screen.give_back();
  EXPECT_EQ(t.console.call_names(), std::vector<std::string>{"give_back"});
}

TEST(GiveBack, AfterTheInitialScrollTheCursorGoesToRow24) {
  Terminal t(CursorPlace{25, 7});
  t.screen.place_cursor(3, 12);
  t.screen.give_back();
  // The initial scroll counts as a drawing that ended at row 24, column 7, so the later placement
  // at row 3 is never sent.
  EXPECT_EQ(t.console.writes, (std::vector<std::string>{std::string(scroll_24) + "\x1b[24;7H"}));
}

TEST(GiveBack, BringsTheCursorToTheModelOnceThenGivesTheTerminalBack) {
  Terminal t;
  t.screen.place_cursor(3, 12);
  t.screen.sync_cursor();
  // The second call finds the cursor synced and writes nothing.
  t.screen.sync_cursor();
  t.screen.give_back();
  EXPECT_EQ(t.console.writes, std::vector<std::string>{"\x1b[3;12H"});
  EXPECT_EQ(t.console.call_names(), (std::vector<std::string>{"write", "give_back"}));
}

// --- Standard output not a terminal ----------------------------------------

struct Redirected {
  FakeConsole console;
  Screen screen{console};
  Redirected() {
    // Set before start(), which then returns at once: no size is read, no cursor is hidden, and
    // the record stays empty without clearing.
    console.output_terminal = false;
    screen.start();
  }
};

TEST(RedirectedOutput, TextGoesAsItIsWithCarriageReturnAsCrLf) {
  Redirected r;
  r.screen.place_cursor(3, 12);
  r.screen.write_text(status_line);
  // Counts the 37 bytes sent, not the placement at column 12.
  EXPECT_EQ(r.screen.fit_column(), 37);
  r.screen.write_line_end();
  EXPECT_EQ(r.screen.fit_column(), 0);
  r.screen.write_text("a\rb\x1b");
  // Only "b" counts: the carriage return reset the count, and the dropped escape byte adds
  // nothing.
  EXPECT_EQ(r.screen.fit_column(), 1);
  r.screen.give_back();
  EXPECT_EQ(r.console.output, std::string(status_line) + "\r\na\r\nb");
  EXPECT_EQ(r.console.call_names(), (std::vector<std::string>{"write", "write", "write", "give_back"}));
}

TEST(RedirectedOutput, PlacementsAreCheckedButMoveOnlyTheModel) {
  Redirected r;
  EXPECT_EQ(raised([&] { r.screen.place_cursor(26, 1); }), errors::illegal_function_call);
  r.screen.place_cursor(25, 80);
  r.screen.sync_cursor();
  EXPECT_TRUE(r.console.calls.empty());
  // The model stands in column 80, but the fit rule goes by bytes sent, and none were.
  EXPECT_EQ(r.screen.fit_column(), 0);
}

}  // namespace
}  // namespace cb::output
