/*
 * Prints items through a ChannelTable and its PrintRequest onto fake ports and a fake console,
 * then compares the bytes, the write calls and the column that result. The earlier tests pin exact
 * output for the fit rule, both printer modes, pictures, numbers and the screen. The later ones
 * send the same items through the shortcut and the general path while the destination fails at a
 * chosen byte, and want the same output and the same reported step and cursor. An item that ends a
 * line gives the output back to the screen, so a printer must be selected again for the next line.
 */
#include "output/print_request.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fakes/raised.h"
#include "fakes/fake_console.h"
#include "fakes/fake_file_system.h"
#include "fakes/fake_printer.h"
#include "errors/error.h"
#include "output/channel_table.h"

namespace cb::output {
namespace {

using platform::FakeConsole;
using platform::FakeFileSystem;
using platform::FakePrinterPorts;

constexpr int input = 1;
constexpr int output = 2;
// A channel number, where the two constants above are the modes that open_channel takes as its
// last argument.
constexpr int printer = 3;

using testing_support::raised;

std::string bytes(std::size_t count, char c = 'x') { return std::string(count, c); }

// --- The fit rule ---------------------------------------------------------

struct FitCase {
  int width;
  int column;
  std::size_t length;
  bool line_end;
};

// googletest finds PrintTo by argument-dependent lookup and shows a failed parameter with it;
// without one it would dump the struct's bytes.
void PrintTo(const FitCase& c, std::ostream* os) {
  *os << "width " << c.width << " column " << c.column << " length " << c.length;
}

class FitRule : public testing::TestWithParam<FitCase> {};

TEST_P(FitRule, PutsALineEndOnlyWhereTheItemCannotFit) {
  const FitCase& c = GetParam();
  EXPECT_EQ(needs_line_end(c.width, c.column, c.length), c.line_end)
      << "width " << c.width << " column " << c.column << " length " << c.length;
}

// The case at column 100 rests on the separate check for a column beyond the width: 80 - 100 cast
// to std::size_t is a huge number, so the subtraction alone would find room and give no line end.
INSTANTIATE_TEST_SUITE_P(
    Table, FitRule,
    testing::Values(FitCase{80, 9, 71, false},    // ends exactly at 80
                    FitCase{80, 9, 72, true},     // one byte too many
                    FitCase{80, 5, 100, true},    // longer than the line
                    FitCase{80, 0, 100, false},   // column 0 never breaks
                    FitCase{80, 0, 300, false},   // not even for 256 bytes or more
                    FitCase{80, 9, 300, true},    // 256 or more always breaks
                    FitCase{255, 9, 300, false},  // no limit
                    FitCase{255, 254, 10, false},
                    FitCase{80, 80, 1, true},     // the line is full
                    FitCase{80, 80, 0, false},    // an empty item always fits
                    FitCase{80, 100, 0, true},    // beyond the width
                    FitCase{80, 44, 0, false},
                    FitCase{40, 11, 37, true},    // the status line on 40 columns
                    FitCase{80, 11, 37, false},
                    FitCase{80, 1, 79, false},
                    FitCase{80, 1, 80, true}));

// --- The printer's byte stream --------------------------------------------

struct PrinterRig {
  // The members are built in this order, and the screen and the table are built from the ones
  // above them, so those two must stay below what they use.
  FakeFileSystem files;
  FakePrinterPorts ports;
  FakeConsole console;
  Screen screen{console};
  std::uint32_t step = 0;
  ChannelTable table{files, ports, screen, step};

  // The destination's kind is the channel's from its opening on.
  explicit PrinterRig(const char* name = "lpt1:BIN", platform::PrinterKind kind = platform::PrinterKind::device) {
    ports.port(1).kind = kind;
    // Gives the SelectOutput test a file it can open for input, as a channel that exists but
    // cannot be printed to.
    files.add_file("/work/CHECK.DAT", "");
    screen.start();
    table.open_channel(name, printer, -1, output);
  }
  // One print request of a label and a value, as the listings write them.
  void line(const std::string& label, const std::string& value) {
    // Needed for each line, because the item that ended the line before made the screen the output
    // again.
    table.select_output(printer);
    table.request().print_text(label, false);
    table.request().print_text(value, true);
  }
  const std::string& printed() { return ports.port(1).bytes; }
  // The column moves as items are printed, so in an open request it can be ahead of what printed()
  // shows.
  int column() { return table.printer_port(1).column; }
  // One byte as an item of its own, through the printer channel's calls.
  void write_byte(char byte) {
    // Bypasses the request, so neither the fit rule nor a picture touches the byte. begin_item
    // comes first to mark the byte with its step and cursor.
    PrinterChannel& channel = *table.find_channel(printer)->printer();
    channel.begin_item(static_cast<std::uint16_t>(step), screen.cursor_mark());
    channel.put(std::string_view(&byte, 1));
  }
};

struct LineCase {
  const char* label;
  std::string first;
  std::string second;
  std::string expected;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.label; }

class PrinterLines : public testing::TestWithParam<LineCase> {};

TEST_P(PrinterLines, SendExactlyTheseBytesInOneWrite) {
  const LineCase& c = GetParam();
  PrinterRig rig;
  rig.line(c.first, c.second);
  EXPECT_EQ(rig.printed(), c.expected);
  // Two items and the line end make one write, since a device gets the request's bytes only when
  // the request ends.
  EXPECT_EQ(rig.ports.port(1).write_calls.size(), 1u);
  EXPECT_EQ(rig.column(), 0);
}

// The label " CHECK # " takes 9 columns and leaves 71, so a value of 71 bytes stays on its line
// and one of 72 gets a line end first. The strings with a zero byte need their lengths spelled
// out, 6 for the value and 5 + 6 + 2 = 13 for the whole line, or they would stop at that byte.
INSTANTIATE_TEST_SUITE_P(
    Table, PrinterLines,
    testing::Values(
        LineCase{"empty", "", "", "\r\n"},
        LineCase{"check_number", " CHECK # ", "1234", " CHECK # 1234\r\n"},
        LineCase{"exactly_80", " CHECK # ", bytes(71), " CHECK # " + bytes(71) + "\r\n"},
        LineCase{"value_72_after_check", " CHECK # ", bytes(72), " CHECK # \r\n" + bytes(72) + "\r\n"},
        LineCase{"value_100_after_for", " FOR ", bytes(100), " FOR \r\n" + bytes(100) + "\r\n"},
        LineCase{"value_300_after_label", " CHECK # ", bytes(300), " CHECK # \r\n" + bytes(300) + "\r\n"},
        LineCase{"value_300_at_column_0", "", bytes(300), bytes(300) + "\r\n"},
        LineCase{"label_too_long_for_nothing", bytes(80), "", bytes(80) + "\r\n"},
        LineCase{"bytes_pass_unchanged", " FOR ", std::string("\x00\x1b\x0c\x0a\xff\x80", 6),
                 std::string(" FOR \x00\x1b\x0c\x0a\xff\x80\r\n", 13)}),
    [](const testing::TestParamInfo<LineCase>& param_info) { return std::string(param_info.param.label); });

TEST(PrinterColumn, ThreeHundredBytesFromColumnZeroLeaveColumn44) {
  PrinterRig rig;
  rig.table.select_output(printer);
  rig.table.request().print_text(bytes(300), false);
  // 300 - 256 = 44: the column is the count modulo 256, not modulo the line's 80, which would give
  // 60.
  EXPECT_EQ(rig.column(), 44);
  // An empty item at column 44 passes the fit rule, so it adds just the line end that closes the
  // request.
  rig.table.request().print_text("", true);
  EXPECT_EQ(rig.column(), 0);
  EXPECT_EQ(rig.printed(), bytes(300) + "\r\n");
}

TEST(PrinterColumn, ControlBytesMoveTheColumnAsThePortCountsThem) {
  PrinterRig rig;
  rig.table.select_output(printer);
  // Three letters forward and two backspaces back: 3 - 2 = 1.
  rig.table.request().print_text("abc\b\b", false);
  EXPECT_EQ(rig.column(), 1);
  rig.table.request().print_text("\b\b\b\t\x1b\n", false);  // never below 0; others change nothing
  EXPECT_EQ(rig.column(), 0);
  // Bytes above 0x7f take one column each, as letters do.
  rig.table.request().print_text("\xe9\xff", false);
  EXPECT_EQ(rig.column(), 2);
  rig.write_byte('\r');
  EXPECT_EQ(rig.column(), 0);
}

TEST(PrinterColumn, AnItemThatLeavesTheLineOpenKeepsItsColumnForTheNext) {
  PrinterRig rig;
  rig.table.select_output(printer);
  rig.table.request().print_text(bytes(70), false);
  rig.table.request().print_text(bytes(10, 'y'), false);  // fits exactly
  // At column 80 there are 80 - 80 = 0 columns left for one byte, so a line end goes before the
  // item and a second one after it.
  rig.table.request().print_text("z", true);             // does not
  EXPECT_EQ(rig.printed(), bytes(70) + bytes(10, 'y') + "\r\nz\r\n");
}

TEST(PrinterRequests, EachEndsWithOneWriteAndTheScreenAsOutput) {
  PrinterRig rig;
  rig.line(" CHECK # ", "101");
  rig.table.request().print_text(" PROCESSING", true);  // no select_output: the screen
  rig.line(" FROM ", "Ann");
  EXPECT_EQ(rig.ports.port(1).write_calls, (std::vector<std::string>{" CHECK # 101\r\n", " FROM Ann\r\n"}));
  EXPECT_NE(rig.console.output.find(" PROCESSING"), std::string::npos);
}

// --- Text mode: the printer without BIN -----------------------------------

struct TextModeCase {
  const char* label;
  std::string text;
  std::string expected;
};

void PrintTo(const TextModeCase& c, std::ostream* os) { *os << c.label; }

class TextMode : public testing::TestWithParam<TextModeCase> {};

TEST_P(TextMode, WrapsAt80AndKeepsOneLineFeedPerCarriageReturn) {
  const TextModeCase& c = GetParam();
  PrinterRig rig("lpt1:");
  rig.table.select_output(printer);
  rig.table.request().print_text(c.text, true);
  EXPECT_EQ(rig.printed(), c.expected);
}

// Here the port itself breaks the line, for the fit rule never breaks at column 0. The 80th byte
// brings a line end at once, so exactly 80 bytes end with two: the wrap's and the request's. A
// carriage return in the text gets a line feed added, and a line feed that follows it is sent as
// well, so "\r\n" becomes "\r\n\n".
INSTANTIATE_TEST_SUITE_P(
    Table, TextMode,
    testing::Values(TextModeCase{"empty", "", "\r\n"},
                    TextModeCase{"short", "abc", "abc\r\n"},
                    TextModeCase{"exactly_80", bytes(80), bytes(80) + "\r\n\r\n"},
                    TextModeCase{"wraps_100", bytes(100), bytes(80) + "\r\n" + bytes(20) + "\r\n"},
                    TextModeCase{"wraps_160", bytes(160), bytes(80) + "\r\n" + bytes(80) + "\r\n\r\n"},
                    TextModeCase{"own_cr_gets_its_lf", "ab\rcd", "ab\r\ncd\r\n"},
                    TextModeCase{"own_lf_after_cr_is_sent", "ab\r\ncd", "ab\r\n\ncd\r\n"},
                    TextModeCase{"line_feed_alone", "ab\ncd", "ab\ncd\r\n"}),
    [](const testing::TestParamInfo<TextModeCase>& param_info) { return std::string(param_info.param.label); });

TEST(TextModePort, ALineFeedWrittenByItselfAfterACarriageReturnIsSent) {
  PrinterRig rig("lpt1:");
  rig.table.select_output(printer);
  rig.write_byte('\r');
  rig.write_byte('\n');
  // write_line_end leaves the request open, so the empty item after it still goes to the printer
  // and adds the last "\r\n".
  rig.table.request().write_line_end();
  rig.table.request().print_text("", true);
  EXPECT_EQ(rig.printed(), "\r\n\n\r\n\r\n");
}

// --- select_output --------------------------------------------------------

TEST(SelectOutput, RefusesNumbersThatAreNoOpenOutputChannel) {
  PrinterRig rig;
  // The 2 is a channel number here. The channel is open but for input, which is why selecting it
  // raises bad_file_mode and not the error of the numbers below.
  rig.table.open_channel("check.dat", 2, -1, input);
  for (int number : {0, -1, 256, 4}) {
    EXPECT_EQ(raised([&] { rig.table.select_output(number); }), errors::bad_file_name_or_number) << number;
  }
  EXPECT_EQ(raised([&] { rig.table.select_output(2); }), errors::bad_file_mode);
  // A refused selection must leave the screen as the output: this text goes there and the printer
  // gets nothing.
  rig.table.request().print_text("screen", true);
  EXPECT_TRUE(rig.printed().empty());
}

TEST(SelectOutput, SwitchingChannelsMidRequestLosesNothing) {
  PrinterRig rig;
  rig.table.open_channel("lpt2:BIN", 4, -1, output);
  rig.table.select_output(printer);
  rig.table.request().print_text("to one ", false);
  // Selecting another channel ends the request on the first one, which writes its waiting bytes
  // without adding a line end.
  rig.table.select_output(4);
  rig.table.request().print_text("to two", true);
  EXPECT_EQ(rig.printed(), "to one ");
  EXPECT_EQ(rig.ports.port(2).bytes, "to two\r\n");
}

// --- Numbers ----------------------------------------------------------------

TEST(PrintNumber, UnderAPictureTheFitRuleIsNotApplied) {
  PrinterRig rig;
  rig.table.select_output(printer);
  rig.table.request().print_text(bytes(75), false);
  // The picture's line is 18 bytes, so the number runs from column 75 to 93, past the width of 80,
  // and still gets no line end before it.
  rig.table.request().set_picture(" AMOUNT $$####.## ");
  rig.table.request().print_number(12.5f, true);
  EXPECT_EQ(rig.printed(), bytes(75) + " AMOUNT    $12.50 \r\n");
}

TEST(PrintNumber, ThePictureEndsWithTheRequest) {
  PrinterRig rig;
  rig.table.select_output(printer);
  rig.table.request().set_picture(" BALANCE $$####.## ");
  // Ending the line ends the request and drops the picture, so the same value comes out in free
  // format after the next select_output.
  rig.table.request().print_number(1234.5f, true);
  rig.table.select_output(printer);
  rig.table.request().print_number(1234.5f, true);
  EXPECT_EQ(rig.printed(), " BALANCE  $1234.50 \r\n 1234.5 \r\n");
}

TEST(PrintNumber, WithoutAPictureTheWholeItemPassesTheFitRule) {
  PrinterRig rig;
  rig.table.select_output(printer);
  rig.table.request().print_text(" BALANCE ", false);
  // The minus sign stands where a positive number has its leading blank, so "-1234.5 " and "
  // 1234.5 " are both 8 bytes.
  rig.table.request().print_number(-1234.5f, true);
  rig.table.select_output(printer);
  rig.table.request().print_text(bytes(73), false);  // 7 left: " 1234.5 " is 8
  rig.table.request().print_number(1234.5f, true);
  rig.table.select_output(printer);
  rig.table.request().print_text(bytes(72), false);  // 8 left: it fits
  rig.table.request().print_number(1234.5f, true);
  EXPECT_EQ(rig.printed(), " BALANCE -1234.5 \r\n" + bytes(73) + "\r\n 1234.5 \r\n" + bytes(72) + " 1234.5 \r\n");
}

// --- The screen as the request's output -----------------------------------

struct ScreenRig {
  FakeFileSystem files;
  FakePrinterPorts ports;
  FakeConsole console;
  Screen screen{console};
  std::uint32_t step = 0;
  ChannelTable table{files, ports, screen, step};

  explicit ScreenRig(int columns) {
    console.terminal_size = platform::TerminalSize{25, columns};
    console.cursor = platform::CursorPlace{10, 1};
    screen.start();
    // Drops what starting the screen wrote, so that the tests compare only their own output.
    console.clear_record();
  }
};

constexpr const char* status_line = " PROCESSING CHECKS ON FILE TO PRINTER";

TEST(ScreenRequests, TheStatusLineStandsOnRow3FromColumn12) {
  ScreenRig rig(80);
  rig.screen.place_cursor(3, 12);
  rig.table.request().print_text(status_line, true);
  // The placement goes out together with the text in one write, and the line end becomes a move to
  // the start of row 4.
  EXPECT_EQ(rig.console.writes,
            (std::vector<std::string>{std::string("\x1b[3;12H") + status_line, "\x1b[4;1H"}));
}

TEST(ScreenRequests, OnFortyColumnsTheStatusLineMovesToRow4Column1) {
  ScreenRig rig(40);
  rig.screen.place_cursor(3, 12);
  rig.table.request().print_text(status_line, true);
  // Column 12 is 11 counted from 0, which leaves 29 columns for 37 bytes. The fit rule's line end
  // replaces the waiting placement, so row 3 is never sent to the console.
  EXPECT_EQ(rig.console.output, std::string("\x1b[4;1H") + status_line + "\x1b[5;1H");
}

TEST(ScreenRequests, PlacementsBetweenPrinterLinesSendNothingAnywhere) {
  ScreenRig rig(80);
  rig.table.open_channel("lpt1:BIN", printer, -1, output);
  rig.screen.place_cursor(3, 12);
  rig.table.request().print_text(status_line, true);
  rig.console.clear_record();
  for (int row = 6; row <= 12; ++row) {
    // A placement waits for the next screen output, and in this loop none comes, so the console
    // must stay silent.
    rig.screen.place_cursor(row, 12);
    rig.table.select_output(printer);
    rig.table.request().print_text(" FOR ", false);
    rig.table.request().print_text("x", true);
  }
  EXPECT_TRUE(rig.console.writes.empty());
  // Seven rows, each " FOR x\r\n": 5 + 1 + 2 = 8 bytes.
  EXPECT_EQ(rig.ports.port(1).bytes.size(), 7u * 8u);
}

TEST(ScreenRequests, NumbersGoToTheScreenToo) {
  ScreenRig rig(80);
  rig.screen.place_cursor(1, 1);
  rig.table.request().print_number(0.5f, false);
  // The number left its line open, so this byte follows its trailing blank directly.
  rig.screen.put("!");
  EXPECT_EQ(rig.console.output, "\x1b[1;1H .5 !");
}

// --- print_text's shortcut against the general path -----------------------

// Items as the listings print them, and the fit rule's edges: an item that
// ends exactly at the width, one that does not fit, one of 256 bytes or
// more, control bytes that move the column, an empty item that ends a line.
struct ShortcutItem {
  std::uint16_t step;
  std::string text;
  bool ends_line;
};

// Each item has its own step, so a failure report tells which one wrote the byte. Steps 7 and 8
// fill the line to 71 + 9 = 80, and step 9 then needs a line end first. Step 10 leaves column 44,
// and step 11 goes back to 0 at its carriage return and ends at column 2.
std::vector<ShortcutItem> shortcut_items() {
  return {{5, " CHECK # ", false},     {6, "1001", true},        {7, bytes(71), false},
          {8, bytes(9), false},        {9, bytes(72), true},     {10, bytes(300), false},
          {11, "a\rbc\x08" "d", false}, {12, "", true},           {13, " FOR ", false},
          {14, bytes(80), true},       {15, " FROM ", false},    {16, "Dana", true}};
}

struct Printed {
  std::string bytes;
  // Kept apart from the bytes, so that two runs that print the same bytes but split them into
  // different writes do not pass as equal.
  std::vector<std::string> calls;
  int column = 0;
  // Empty when the run raised nothing.
  std::optional<errors::FatalError> failure;
};

// Prints the items (`rounds` times over) through the shortcut or the
// general path, onto a device (a write per line) or a file (held until the
// buffer is full, and the flush), the destination failing at byte `fail_at`.
Printed print_items(bool shortcut, platform::PrinterKind kind, std::size_t fail_at, int rounds = 1) {
  PrinterRig rig("lpt1:BIN", kind);
  rig.ports.port(1).write_fault = {.error = platform::SysError::io, .at_byte = fail_at};
  Printed printed;
  printed.failure = testing_support::raised_error([&] {
    for (int round = 0; round < rounds; ++round) {
      for (const ShortcutItem& item : shortcut_items()) {
        const int step = item.step + round;
        rig.step = static_cast<std::uint32_t>(step);
        // Row and column repeat together only after 20 * 7 = 140 steps, so a mark taken from a
        // neighbouring item shows a wrong cursor as well as a wrong step.
        rig.screen.place_cursor(step % 20 + 1, step % 7 + 1);
        // Selecting the channel that is already the output does not end its request, so this can
        // stand before each item, not just at the start of a line.
        rig.table.select_output(printer);
        if (shortcut) {
          rig.table.request().print_text(item.text, item.ends_line);
        } else {
          rig.table.request().print_text_by_items(item.text, item.ends_line);
        }
      }
    }
    // A file's bytes may still wait in the buffer here. The flush stays inside the lambda so that
    // a failure it raises is recorded too.
    rig.table.flush();
  });
  printed.bytes = rig.printed();
  printed.calls = rig.ports.port(1).write_calls;
  printed.column = rig.column();
  return printed;
}

// What `print` prints through a printer channel onto a destination of this
// kind, failing at byte `fail_at`.
Printed print_onto(platform::PrinterKind kind, std::size_t fail_at, const std::function<void(PrinterRig&)>& print) {
  PrinterRig rig("lpt1:BIN", kind);
  rig.ports.port(1).write_fault = {.error = platform::SysError::io, .at_byte = fail_at};
  Printed printed;
  printed.failure = testing_support::raised_error([&] {
    print(rig);
    rig.table.flush();
  });
  printed.bytes = rig.printed();
  printed.calls = rig.ports.port(1).write_calls;
  printed.column = rig.column();
  return printed;
}

// Two missing failures are equal, and so are two failures that both lack a place. The has_value
// comparisons come first, so that looking at one side afterwards settles both before anything is
// dereferenced.
bool same_failure(const std::optional<errors::FatalError>& a, const std::optional<errors::FatalError>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (a->code != b->code || a->place.has_value() != b->place.has_value()) return false;
  const auto& p = a->place;
  const auto& q = b->place;
  return !p || (p->step == q->step && p->row == q->row && p->column == q->column);
}

// The same bytes, writes and column, and, wherever the printer fails, the
// same item's step and screen cursor for the report.
testing::AssertionResult same_printing(const Printed& shortcut, const Printed& general) {
  if (shortcut.bytes != general.bytes) {
    return testing::AssertionFailure() << "bytes \"" << shortcut.bytes << "\" against \"" << general.bytes << "\"";
  }
  if (shortcut.calls != general.calls) return testing::AssertionFailure() << "other writes";
  if (shortcut.column != general.column) {
    return testing::AssertionFailure() << "column " << shortcut.column << " against " << general.column;
  }
  if (!same_failure(shortcut.failure, general.failure)) return testing::AssertionFailure() << "another failure";
  return testing::AssertionSuccess();
}

TEST(PrintTextShortcut, GivesWhatTheGeneralPathGives) {
  // The largest std::size_t lies beyond the output, so this run never fails and gives the full
  // length.
  const std::size_t total = print_items(false, platform::PrinterKind::file, static_cast<std::size_t>(-1)).bytes.size();
  ASSERT_GT(total, 500u);
  for (const platform::PrinterKind kind : {platform::PrinterKind::device, platform::PrinterKind::file}) {
    for (std::size_t fail_at = 0; fail_at <= total; ++fail_at) {
      SCOPED_TRACE(testing::Message() << (kind == platform::PrinterKind::device ? "device" : "file")
                                      << ", failing at byte " << fail_at);
      const Printed general = print_items(false, kind, fail_at);
      const Printed shortcut = print_items(true, kind, fail_at);
      ASSERT_EQ(shortcut.bytes, general.bytes);
      ASSERT_EQ(shortcut.calls, general.calls);
      ASSERT_EQ(shortcut.column, general.column);
      ASSERT_TRUE(same_failure(shortcut.failure, general.failure));
      // Every cut but the last falls on a byte some item wrote.
      if (fail_at < total) {
        // same_failure also accepts two runs without a failure or a place, so their presence is
        // checked on its own here.
        ASSERT_TRUE(general.failure && general.failure->place);
      }
    }
  }
}

// The same where the buffer fills: the items that no longer fit the
// storage at hand take the general path, and the cuts around the full
// buffer's write fall on the same items.
TEST(PrintTextShortcut, GivesWhatTheGeneralPathGivesAsTheBufferFills) {
  constexpr int rounds = 250;  // about 145 KiB
  const std::size_t total =
      print_items(false, platform::PrinterKind::file, static_cast<std::size_t>(-1), rounds).bytes.size();
  // More than two buffers' worth of bytes makes the buffer fill at least twice before the final
  // flush.
  ASSERT_GT(total, 2 * printer_buffer_size);
  // The first byte, the last byte, the position just past the end, and a run that never fails.
  std::vector<std::size_t> cuts{0, total - 1, total, static_cast<std::size_t>(-1)};
  // Samples 300 bytes on either side of the first full buffer, since each cut costs two whole runs
  // of all the rounds.
  for (std::size_t near = printer_buffer_size - 300; near < printer_buffer_size + 300; near += 7) cuts.push_back(near);
  for (const std::size_t fail_at : cuts) {
    SCOPED_TRACE(testing::Message() << "failing at byte " << fail_at);
    const Printed general = print_items(false, platform::PrinterKind::file, fail_at, rounds);
    const Printed shortcut = print_items(true, platform::PrinterKind::file, fail_at, rounds);
    ASSERT_TRUE(same_printing(shortcut, general));
  }
}

// --- print_number's shortcut against the general path ---------------------

// A number item as the listings print them, with what comes before it on
// its line: a picture (empty: none) or a text that leaves the column near
// the width, where the free format's fit rule decides.
struct NumberItem {
  std::string picture;
  std::string before;
  float value;
  bool ends_line;
};

std::vector<NumberItem> number_items() {
  std::vector<NumberItem> items;
  const float values[] = {12.5f,   0.0f,    -0.0f,     -1234.56f, 99999.99f, 100000.0f, -9999.99f, -10000.0f,
                          0.125f,  0.005f,  1e10f,     1e-10f,    3.14159f,  9999999.0f, 1e7f,     -0.99f};
  const std::string pictures[] = {" AMOUNT $$####.## ", " BALANCE $$####.## ", "##.##", "<\\ #.#>",
                                  std::string(40, '-') + "##.##", "a\r##.##", "**$#,###.##"};
  for (const float value : values) {
    for (const std::string& picture : pictures) items.push_back({picture, "", value, true});
    // Leaves the line open, so print_numbers follows it with the negated value under the same
    // picture.
    items.push_back({" AMOUNT $$####.## ", " FROM ", value, false});
    for (const std::size_t before : {0u, 9u, 66u, 70u, 71u, 72u, 73u, 79u, 80u}) {
      // Even lengths end the line with the number. Odd ones leave it open, and print_numbers
      // closes it with a bar.
      items.push_back({"", bytes(before), value, before % 2 == 0});
    }
  }
  return items;
}

// Prints the items through print_number or the general path, onto a device
// or a file, the destination failing at byte `fail_at`.
Printed print_numbers(bool shortcut, platform::PrinterKind kind, std::size_t fail_at) {
  return print_onto(kind, fail_at, [&](PrinterRig& rig) {
    std::uint16_t step = 1;
    for (const NumberItem& item : number_items()) {
      rig.step = step++;
      rig.screen.place_cursor(step % 20 + 1, step % 7 + 1);
      rig.table.select_output(printer);
      if (!item.before.empty()) rig.table.request().print_text(item.before, false);
      // Set after the text before it, which would otherwise be written through the picture as
      // well.
      if (!item.picture.empty()) rig.table.request().set_picture(item.picture);
      auto number = [&](float value, bool ends_line) {
        // The number takes a step of its own, so a failure report tells it from the text before it
        // on the same line.
        rig.step = step++;
        if (shortcut) {
          rig.table.request().print_number(value, ends_line);
        } else {
          rig.table.request().print_number_by_items(value, ends_line);
        }
      };
      number(item.value, item.ends_line);
      // A picture serves the request's next number from its start again.
      if (!item.ends_line && !item.picture.empty()) number(-item.value, true);
      // The bar shows the column the number left behind, and ending the line starts the next item
      // at column 0.
      if (!item.ends_line && item.picture.empty()) rig.table.request().print_text("|", true);
    }
  });
}

TEST(PrintNumberShortcut, GivesWhatTheGeneralPathGives) {
  const Printed whole = print_numbers(false, platform::PrinterKind::file, static_cast<std::size_t>(-1));
  ASSERT_FALSE(whole.failure) << static_cast<int>(whole.failure->code) << " at step " << (whole.failure->place ? whole.failure->place->step : 0);
  ASSERT_GT(whole.bytes.size(), 5000u);
  // The pictures and values the listings print, written as the picture writes them.
  EXPECT_NE(whole.bytes.find(" AMOUNT    $12.50 \r\n"), std::string::npos);
  // The field is 9 characters wide and $100000.00 needs 10, so the picture puts a percent sign
  // before the number and prints it whole.
  EXPECT_NE(whole.bytes.find(" BALANCE %$100000.00 \r\n"), std::string::npos);
  EXPECT_NE(whole.bytes.find(bytes(72) + " 12.5 \r\n"), std::string::npos);
  // Matches the end of the item with 79 bytes before the number: 79 + 6 passes 80, while after
  // just 73 bytes the number still fits. An odd length leaves the line open, hence the bar.
  EXPECT_NE(whole.bytes.find(bytes(73) + "\r\n 12.5 |\r\n"), std::string::npos);
  for (const platform::PrinterKind kind : {platform::PrinterKind::device, platform::PrinterKind::file}) {
    // A device and a file split the same bytes into different writes, so the run without a failure
    // is needed for each kind.
    const Printed general_whole = print_numbers(false, kind, static_cast<std::size_t>(-1));
    // Tries each of the first 400 bytes and then every 37th. The steps may miss the end, so the
    // comparison without a failure follows the loop.
    for (std::size_t fail_at = 0; fail_at <= whole.bytes.size(); fail_at += (fail_at < 400 ? 1 : 37)) {
      SCOPED_TRACE(testing::Message() << (kind == platform::PrinterKind::device ? "device" : "file")
                                      << ", failing at byte " << fail_at);
      const Printed general = print_numbers(false, kind, fail_at);
      const Printed shortcut = print_numbers(true, kind, fail_at);
      ASSERT_TRUE(same_printing(shortcut, general));
    }
    ASSERT_TRUE(same_printing(print_numbers(true, kind, static_cast<std::size_t>(-1)), general_whole));
  }
}

// Items of one byte and of none, each of its own step, in their thousands:
// as many marks as bytes, past every growth of the marks' room. Wherever
// the printer fails, the report names the item of that byte (on 80
// columns, the fit rule's line end is the next item's), and the general
// path gives the same.
struct TinyItem {
  // Views a string literal, which outlives the item.
  std::string_view text;
  bool ends_line;
};

// Item 3 is empty, item 97 is "b" and ends its line, and item 388 is both empty and the end of its
// line. Item 0 ends a line at once.
TinyItem tiny_item(int i) { return {i % 5 == 3 ? "" : (i % 2 == 0 ? "a" : "b"), i % 97 == 0}; }
constexpr int tiny_items = 20000;

Printed print_tiny_items(bool shortcut, std::size_t fail_at) {
  return print_onto(platform::PrinterKind::file, fail_at, [&](PrinterRig& rig) {
    rig.table.select_output(printer);
    for (int i = 0; i < tiny_items; ++i) {
      // Steps run from 1 to 20000, within the 16 bits a mark keeps.
      rig.step = static_cast<std::uint16_t>(i + 1);
      rig.screen.place_cursor(i % 20 + 1, i % 7 + 1);
      const TinyItem item = tiny_item(i);
      if (shortcut) {
        rig.table.request().print_text(item.text, item.ends_line);
      } else {
        rig.table.request().print_text_by_items(item.text, item.ends_line);
      }
      // Only an item that ended its line has given the output back to the screen; selecting the
      // printer there keeps the next item off the console.
      if (item.ends_line) rig.table.select_output(printer);
    }
  });
}

TEST(PrintTextShortcut, OneByteItemsKeepTheirMarksPastEveryGrowthOfTheirRoom) {
  // The item of each byte.
  std::vector<int> item_of;
  // Works out independently which item wrote each byte of the output, so that item_of[n] is the
  // item a failure at byte n must name.
  int column = 0;
  for (int i = 0; i < tiny_items; ++i) {
    const TinyItem item = tiny_item(i);
    if (column != 0 && column + static_cast<int>(item.text.size()) > 80) {
      item_of.insert(item_of.end(), 2, i);
      column = 0;
    }
    item_of.insert(item_of.end(), item.text.size(), i);
    column += static_cast<int>(item.text.size());
    if (item.ends_line) {
      // The carriage return and the line feed both belong to the item that ended the line.
      item_of.insert(item_of.end(), 2, i);
      column = 0;
    }
  }
  ASSERT_EQ(print_tiny_items(false, static_cast<std::size_t>(-1)).bytes.size(), item_of.size());
  // 16000 letters and 207 line ends of two bytes make 16414 bytes. The loop below cuts as far as
  // byte 16384 + 7 = 16391, which must still have an entry in item_of.
  ASSERT_GT(item_of.size(), 16384u);
  std::vector<std::size_t> cuts{0, item_of.size() - 1};
  // Cuts closely around each power of two from 64 to 16384, with 8 bytes on either side.
  for (std::size_t room = 64; room <= 16384; room *= 2) {
    for (std::size_t near = room - 8; near < room + 8; ++near) cuts.push_back(near);
  }
  for (std::size_t at = 1; at < item_of.size(); at += 251) cuts.push_back(at);
  for (const std::size_t fail_at : cuts) {
    SCOPED_TRACE(testing::Message() << "failing at byte " << fail_at);
    const Printed shortcut = print_tiny_items(true, fail_at);
    ASSERT_TRUE(shortcut.failure && shortcut.failure->place);
    const int i = item_of[fail_at];
    // The expected values repeat the formulas of print_tiny_items, so the two must change
    // together.
    EXPECT_EQ(shortcut.failure->place->step, i + 1);
    EXPECT_EQ(shortcut.failure->place->row, i % 20 + 1);
    EXPECT_EQ(shortcut.failure->place->column, i % 7 + 1);
    ASSERT_TRUE(same_printing(shortcut, print_tiny_items(false, fail_at)));
  }
}

}  // namespace
}  // namespace cb::output
