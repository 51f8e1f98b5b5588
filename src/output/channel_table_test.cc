/*
 * Runs the channel table against a fake file system, fake printer ports and a fake console, and
 * checks which error is raised, which bytes reach which port and what is released. The tests go
 * from opening, through finding, closing and selecting, to writing, holding back and abandoning.
 * Most build a fresh rig, set a fault on a fake, drive the table through its public calls and then
 * look at what the fake recorded. Printing needs select_output before each request, because a
 * request that ends its line makes the screen the output again.
 */
#include "output/channel_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fakes/raised.h"
#include "fakes/fake_console.h"
#include "fakes/fake_file_system.h"
#include "fakes/fake_printer.h"
#include "fakes/sys_error_name.h"
#include "errors/error.h"

namespace cb::output {
namespace {

using platform::FakeConsole;
using platform::FakeFileSystem;
using platform::FakePrinterPorts;
using platform::PrinterKind;
using platform::SysError;

// Plain integers with the OpenMode codes, because open_channel takes its mode as an int and some
// cases pass codes that no enumerator has, such as 99.
constexpr int input = 1;
constexpr int output = 2;
constexpr int random_mode = 4;
constexpr int append = 8;
constexpr int binary = 32;

using testing_support::raised;

// Member order matters. The table keeps references to the fakes, the screen and the step, so it is
// declared last: it is built after them and destroyed before them, while its destructor can still
// unhook itself from the screen.
struct Rig {
  FakeFileSystem files;  // working directory /work
  FakePrinterPorts ports;
  FakeConsole console;
  Screen screen{console};
  // Must be a std::uint32_t: a step of another type selects the table's deleted constructor. Tests
  // change it between items to see which step an error names.
  std::uint32_t step = 0;
  ChannelTable table{files, ports, screen, step};

  Rig() {
    // One record of seven fields. The tests ask for it as check.dat, so opening it also goes
    // through the name resolution that finds the upper-case file.
    files.add_file("/work/CHECK.DAT", "\"1\",\"A\",\"D\",1,\"M\",\"F\",2\r\n");
    screen.start();
  }
  // The bytes the port has accepted so far. It is a reference into the fake, so a later call sees
  // what was printed in between.
  std::string& printed(int port = 1) { return ports.port(port).bytes; }
};

// --- Opening: the checks in their order ----------------------------------

struct OpenCase {
  // Becomes part of the test's name, so it must be unique in the table and hold letters, digits
  // and underscores only.
  const char* label;
  std::string name;
  int channel;
  int record_length;
  int mode;
  // 0 stands for an open that must succeed.
  errors::ErrorCode error;
};

// Found by GoogleTest when it describes a parameter, which is then shown by its label.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.label; }

class OpenChecks : public testing::TestWithParam<OpenCase> {};

TEST_P(OpenChecks, RaiseTheirMessageAndLeaveTheChannelFree) {
  const OpenCase& c = GetParam();
  Rig rig;
  EXPECT_EQ(raised([&] { rig.table.open_channel(c.name, c.channel, c.record_length, c.mode); }), c.error);
  // A successful open does reach the device or the file, so these cases leave before the checks
  // that nothing was opened.
  if (c.error == 0) {
    EXPECT_NE(rig.table.find_channel(c.channel), nullptr);
    return;
  }
  // The refused numbers, such as 0, 256 and -2, have no channel of their own to look up.
  if (c.channel >= 1 && c.channel <= 255) {
    EXPECT_EQ(rig.table.find_channel(c.channel), nullptr);
  }
  // Every check comes before the device is asked.
  EXPECT_TRUE(rig.ports.open_calls().empty());
  // Holds for the files that do not exist too: check.dat in an absent folder is refused without an
  // open being recorded.
  EXPECT_TRUE(rig.files.opened_paths().empty());
}

// Several cases carry two faults, and the expected error shows which check wins. With
// record_length_before_mode, length 0 and input on a printer are both wrong, and the length is
// reported. With wildcard_before_channel the name is reported, not channel 0. LPT1 without a colon
// counts as a disk file, so opening it for output is a bad file mode. Changing the order of checks
// in open_channel shows up here.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenChecks,
    testing::Values(
        OpenCase{"empty_name", "", 3, -1, output, errors::bad_file_name_or_number},
        OpenCase{"empty_name_before_channel", "", 0, 0, 99, errors::bad_file_name_or_number},
        OpenCase{"channel_0", "lpt1:BIN", 0, -1, output, errors::bad_file_name_or_number},
        OpenCase{"channel_256", "lpt1:BIN", 256, -1, output, errors::bad_file_name_or_number},
        OpenCase{"channel_minus_2", "lpt1:BIN", -2, -1, output, errors::bad_file_name_or_number},
        OpenCase{"default_channel_with_device", "lpt1:BIN", -1, -1, output, errors::illegal_function_call},
        OpenCase{"default_channel_with_file", "check.dat", -1, -1, input, errors::bad_file_name_or_number},
        OpenCase{"record_length_0", "lpt1:BIN", 3, 0, output, errors::illegal_function_call},
        OpenCase{"record_length_minus_2", "lpt1:BIN", 3, -2, output, errors::illegal_function_call},
        OpenCase{"record_length_before_mode", "lpt1:BIN", 3, 0, input, errors::illegal_function_call},
        OpenCase{"printer_for_input", "lpt1:BIN", 3, -1, input, errors::bad_file_mode},
        OpenCase{"printer_for_append", "lpt1:BIN", 3, -1, append, errors::bad_file_mode},
        OpenCase{"printer_binary", "lpt1:BIN", 3, -1, binary, errors::bad_file_mode},
        OpenCase{"mode_before_option", "lpt1:XYZ", 3, -1, input, errors::bad_file_mode},
        OpenCase{"channel_before_option", "lpt1:B IN", 0, -1, output, errors::bad_file_name_or_number},
        OpenCase{"blank_inside_bin", "lpt1:B IN", 3, -1, output, errors::bad_file_name},
        OpenCase{"byte_after_bin", "lpt1:BINX", 3, -1, output, errors::bad_file_name},
        OpenCase{"dot_after_bin", "lpt1:BIN.", 3, -1, output, errors::bad_file_name},
        OpenCase{"tab_before_bin", "lpt1:\tBIN", 3, -1, output, errors::bad_file_name},
        OpenCase{"short_option", "lpt1:BI", 3, -1, output, errors::bad_file_name},
        OpenCase{"other_letters", "lpt1:TXT", 3, -1, output, errors::bad_file_name},
        OpenCase{"pipe_device", "PIPE:", 3, -1, output, errors::device_unavailable},
        OpenCase{"keyboard", "kybd:", 3, -1, input, errors::device_unavailable},
        OpenCase{"screen_device", "SCRN:", 3, -1, output, errors::device_unavailable},
        OpenCase{"console_device", "cons:", 3, -1, output, errors::device_unavailable},
        OpenCase{"serial_1", "com1:9600,N,8,1", 3, -1, output, errors::device_unavailable},
        OpenCase{"serial_2", "COM2:", 3, -1, input, errors::device_unavailable},
        OpenCase{"five_letters_before_colon", "lpt1x:BIN", 3, -1, output, errors::bad_file_name},
        OpenCase{"device_without_colon_is_a_file", "LPT1", 3, -1, output, errors::bad_file_mode},
        OpenCase{"file_for_output", "check.dat", 2, -1, output, errors::bad_file_mode},
        OpenCase{"file_random", "check.dat", 2, -1, random_mode, errors::bad_file_mode},
        OpenCase{"drive_letter", "c:check.dat", 2, -1, input, errors::device_unavailable},
        OpenCase{"wildcard_star", "*.dat", 2, -1, input, errors::bad_file_name},
        OpenCase{"wildcard_before_channel", "ch?ck.dat", 0, -1, input, errors::bad_file_name},
        OpenCase{"missing_file", "deposit.dat", 2, -1, input, errors::file_not_found},
        OpenCase{"missing_folder", "old/check.dat", 2, -1, input, errors::path_not_found},
        OpenCase{"printer", "lpt1:BIN", 3, -1, output, 0},
        OpenCase{"printer_random", "lpt1:BIN", 3, -1, random_mode, 0},
        OpenCase{"printer_ignores_record_length", "lpt1:BIN", 3, 128, output, 0},
        OpenCase{"record_file", "check.dat", 2, -1, input, 0},
        OpenCase{"channel_255", "check.dat", 255, -1, input, 0}),
    [](const testing::TestParamInfo<OpenCase>& param_info) { return std::string(param_info.param.label); });

// --- The printer's option text ------------------------------------------

struct OptionCase {
  // The name as passed to open_channel, then the port and the option it must lead to.
  std::string name;
  int port;
  bool bin_option;
};

// Blanks of the name are shown as '_': a test name must not hold two blanks in a row.
void PrintTo(const OptionCase& c, std::ostream* os) {
  // Works on a copy, so the parameter itself keeps its blanks for the test.
  std::string name = c.name;
  std::replace(name.begin(), name.end(), ' ', '_');
  *os << name << " port " << c.port << (c.bin_option ? " binary" : " text");
}

class PrinterNames : public testing::TestWithParam<OptionCase> {};

TEST_P(PrinterNames, SelectThePortAndTheMode) {
  const OptionCase& c = GetParam();
  Rig rig;
  rig.table.open_channel(c.name, 3, -1, output);
  const Channel* channel = rig.table.find_channel(3);
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(channel->info().bin_option, c.bin_option);
  // The port's width, which open_printer puts in place of the 255 that a ChannelInfo starts with.
  EXPECT_EQ(channel->info().width, 80);
  EXPECT_EQ(rig.ports.open_calls(), std::vector<int>{c.port});
}

// Letter case and blanks around BIN make no difference, and an option that is empty or all blanks
// means text mode. Blanks inside BIN are refused, as the opening cases show.
INSTANTIATE_TEST_SUITE_P(Table, PrinterNames,
                         testing::Values(OptionCase{"lpt1:BIN", 1, true}, OptionCase{"LPT1:BIN", 1, true},
                                         OptionCase{"lpt1:bin", 1, true}, OptionCase{"Lpt1:bIn", 1, true},
                                         OptionCase{"lpt1:   BIN", 1, true}, OptionCase{"lpt1:BIN   ", 1, true},
                                         OptionCase{"lpt1:  bin  ", 1, true}, OptionCase{"lpt1:", 1, false},
                                         OptionCase{"lpt1:   ", 1, false}, OptionCase{"LPT2:BIN", 2, true},
                                         OptionCase{"lpt3:", 3, false}));

// --- The port's refusals --------------------------------------------------

TEST(PrinterOpen, AnyRefusalOfThePortIsDeviceUnavailable) {
  // The refusals differ, yet open_printer reports them all alike. An interrupted open is the
  // exception and has its own test below.
  for (SysError refusal : {SysError::not_found, SysError::no_device, SysError::access, SysError::lock,
                           SysError::path_not_found, SysError::other}) {
    Rig rig;
    rig.ports.port(1).open_error = refusal;
    EXPECT_EQ(raised([&] { rig.table.open_channel("lpt1:BIN", 3, -1, output); }), errors::device_unavailable);
    EXPECT_EQ(rig.table.find_channel(3), nullptr);
  }
}

TEST(PrinterOpen, ASignalDuringTheOpenEndsTheRun) {
  Rig rig;
  rig.ports.port(1).open_interrupted = true;
  // Interrupted is a separate exception type and not one of the numbered errors, so raised() is
  // not used here.
  EXPECT_THROW(rig.table.open_channel("lpt1:BIN", 3, -1, output), errors::Interrupted);
  EXPECT_EQ(rig.table.find_channel(3), nullptr);
}

TEST(PrinterOpen, NothingIsSentWhenThePrinterOpensOrCloses) {
  Rig rig;
  rig.table.open_channel("lpt1:BIN", 3, -1, output);
  // The channel holds no bytes, so closing it has nothing to write, not even an empty block.
  rig.table.close_channels(std::vector<int>{3});
  EXPECT_TRUE(rig.ports.port(1).write_calls.empty());
  EXPECT_EQ(rig.ports.port(1).opens, 1u);
  EXPECT_EQ(rig.ports.port(1).closes, 1u);
}

TEST(PrinterOpen, ChannelThreeTwiceIsAlreadyOpenAndTheFirstStays) {
  Rig rig;
  rig.table.open_channel("lpt1:BIN", 3, -1, output);
  // The channel number is found taken before the port is asked, which is why one open call is
  // counted below. Both kinds share the numbers, so a record file is refused on channel 3 in the
  // same way.
  EXPECT_EQ(raised([&] { rig.table.open_channel("lpt1:BIN", 3, -1, output); }), errors::file_already_open);
  EXPECT_EQ(raised([&] { rig.table.open_channel("check.dat", 3, -1, input); }), errors::file_already_open);
  EXPECT_EQ(rig.ports.open_calls().size(), 1u);
  // Printing proves that the refused opens left the first channel in its slot and working.
  rig.table.select_output(3);
  rig.table.request().print_text("still here", true);
  EXPECT_EQ(rig.printed(), "still here\r\n");
}

// --- Record files ---------------------------------------------------------

TEST(RecordChannel, OpensTheResolvedFileWithoutALimitOnWidth) {
  Rig rig;
  rig.table.open_channel("check.dat", 2, -1, input);
  const Channel* channel = rig.table.find_channel(2);
  ASSERT_NE(channel, nullptr);
  // A record channel keeps the ChannelInfo default, as no port sets its width.
  EXPECT_EQ(channel->info().width, 255);
  EXPECT_EQ(rig.files.opened_paths(), std::vector<std::string>{"/work/CHECK.DAT"});
  EXPECT_FALSE(rig.table.input_channel(2).at_end());
  EXPECT_EQ(rig.table.input_channel(2).read_text(), "1");
}

TEST(RecordChannel, InputOfRefusesWhatIsNoOpenInput) {
  Rig rig;
  rig.table.open_channel("lpt1:BIN", 3, -1, output);
  // Channel 2 is not open, 0 cannot be, and 3 is open but is a printer. The first two are wrong
  // numbers, the last a wrong mode.
  EXPECT_EQ(raised([&] { rig.table.input_channel(2); }), errors::bad_file_name_or_number);
  EXPECT_EQ(raised([&] { rig.table.input_channel(0); }), errors::bad_file_name_or_number);
  EXPECT_EQ(raised([&] { rig.table.input_channel(3); }), errors::bad_file_mode);
}

TEST(RecordChannel, ACharacterDeviceThatCannotBeRawIsDeviceIoError) {
  Rig rig;
  // The fake returns the device it added, so the fault can be set on it directly.
  rig.files.add_device("/work/TTY.DAT", "x").raw_mode_error = SysError::io;
  EXPECT_EQ(raised([&] { rig.table.open_channel("tty.dat", 2, -1, input); }), errors::device_io_error);
  EXPECT_EQ(rig.table.find_channel(2), nullptr);
  // The file was opened before raw mode failed, so its handle has to be given back on the way out.
  EXPECT_EQ(rig.files.open_handles(), 0u);
}

// Reading a file that the printer is writing to is refused by comparing file identities, not
// names. The second round, where the printer writes to another file, shows that an open printer
// alone does not block reading.
TEST(RecordChannel, ThePrintersOwnFileIsAlreadyOpenAndNothingIsRead) {
  for (const bool same : {true, false}) {
    Rig rig;
    rig.files.add_file("/work/OTHER.PRN", "");
    rig.ports.port(1).kind = PrinterKind::file;
    // Gives the port the identity of the record file itself or of an unrelated one.
    rig.ports.port(1).identity = rig.files.identity_of(same ? "/work/CHECK.DAT" : "/work/OTHER.PRN");
    rig.table.open_channel("lpt1:BIN", 3, -1, output);
    if (!same) {
      rig.table.open_channel("check.dat", 2, -1, input);
      EXPECT_NE(rig.table.find_channel(2), nullptr);
      continue;
    }
    EXPECT_EQ(raised([&] { rig.table.open_channel("check.dat", 2, -1, input); }), errors::file_already_open);
    EXPECT_EQ(rig.table.find_channel(2), nullptr);
    // The file has to be opened to learn its identity. The recorded handle shows that it was then
    // closed again without a read request.
    EXPECT_EQ(rig.files.open_handles(), 0u);
    EXPECT_TRUE(rig.files.handles().at(0)->read_requests.empty());
    EXPECT_TRUE(rig.printed().empty());
  }
}

TEST(FindChannel, OutOfRangeNumbersFindNothing) {
  Rig rig;
  // -1, 256 and 1000 lie outside the 256 slots; 0 is a slot, but one that stays empty.
  for (int number : {-1, 0, 256, 1000}) EXPECT_EQ(rig.table.find_channel(number), nullptr);
}

// --- Closing ----------------------------------------------------------------

struct OpenBoth : Rig {
  OpenBoth() {
    table.open_channel("lpt1:BIN", 3, -1, output);
    table.open_channel("check.dat", 2, -1, input);
  }
  // The record file is the one file opened by the rig, so its handle is the first in the fake's
  // list. The handle stays listed after it is closed.
  bool record_file_closed() { return files.handles().at(0)->closed; }
};

TEST(CloseChannels, ClosesTheListedChannelsAndSkipsNumbersNeverOpened) {
  OpenBoth rig;
  // 7 is not open, 0 is the empty slot and 300 is beyond the array; all three are passed over
  // without an error, and 3 is still closed.
  rig.table.close_channels(std::vector<int>{7, 3, 0, 300});
  EXPECT_EQ(rig.table.find_channel(3), nullptr);
  EXPECT_NE(rig.table.find_channel(2), nullptr);
  EXPECT_EQ(rig.ports.port(1).closes, 1u);
  EXPECT_FALSE(rig.record_file_closed());
  // 3 is closed already and 2 is listed twice. The first 2 empties the slot, so the second finds
  // nothing and the file is closed just once.
  rig.table.close_channels(std::vector<int>{3, 2, 2});
  EXPECT_TRUE(rig.record_file_closed());
  EXPECT_EQ(rig.files.handles().at(0)->close_calls, 1u);
}

TEST(CloseChannels, AnEmptyListClosesEveryChannel) {
  OpenBoth rig;
  rig.table.close_channels({});
  EXPECT_EQ(rig.table.find_channel(2), nullptr);
  EXPECT_EQ(rig.table.find_channel(3), nullptr);
  EXPECT_EQ(rig.ports.port(1).closes, 1u);
  EXPECT_TRUE(rig.record_file_closed());
  rig.table.close_channels({});  // nothing left: nothing happens
}

TEST(CloseChannels, AfterwardsNoChannelIsSelected) {
  OpenBoth rig;
  rig.table.open_channel("lpt2:BIN", 4, -1, output);
  rig.table.select_output(4);
  // Closes channel 3 although 4 is the selected one. Closing drops the request's output whichever
  // channels are listed, so the next text goes to the screen and not to port 2.
  rig.table.close_channels(std::vector<int>{3});
  rig.table.request().print_text("on the screen", true);
  EXPECT_TRUE(rig.ports.port(2).bytes.empty());
  EXPECT_NE(rig.console.output.find("on the screen"), std::string::npos);
}

// select_output remembers the channel it found: a closed one, or another
// channel under the same number, must be looked up again.
TEST(SelectOutput, AChannelSelectedBeforeAndClosedSinceIsLookedUpAgain) {
  OpenBoth rig;
  rig.table.open_channel("lpt2:BIN", 4, -1, output);
  rig.table.select_output(3);
  rig.table.request().print_text("one", true);
  rig.table.close_channels(std::vector<int>{3});
  EXPECT_EQ(raised([&] { rig.table.select_output(3); }), errors::bad_file_name_or_number);
  // A pointer kept from the first channel 3 would now refer to a destroyed channel. The two
  // outputs below show that the number was looked up afresh.
  rig.table.open_channel("lpt2:BIN", 3, -1, output);  // the same number, another port
  rig.table.select_output(3);
  rig.table.request().print_text("two", true);
  EXPECT_EQ(rig.printed(1), "one\r\n");
  EXPECT_EQ(rig.printed(2), "two\r\n");
  // Closing by an empty list has to forget the channel found as well.
  rig.table.close_channels({});
  EXPECT_EQ(raised([&] { rig.table.select_output(3); }), errors::bad_file_name_or_number);
}

TEST(SelectOutput, ARecordChannelIsTheWrongModeWhicheverWasSelectedBefore) {
  OpenBoth rig;
  rig.table.select_output(3);
  // Channel 3 was found just before, but the number differs, so the lookup runs and refuses a
  // channel that is not a printer.
  EXPECT_EQ(raised([&] { rig.table.select_output(2); }), errors::bad_file_mode);
  for (int number : {0, -1, 256, 7}) {
    EXPECT_EQ(raised([&] { rig.table.select_output(number); }), errors::bad_file_name_or_number) << number;
  }
  // The failed selections chose nothing: the printer is still the one found.
  rig.table.select_output(3);
  rig.table.request().print_text("still 3", true);
  EXPECT_EQ(rig.printed(), "still 3\r\n");
}

// Selecting another printer in the middle of a request ends the request
// on the first, as before.
TEST(SelectOutput, AnotherPrinterMidRequestGetsTheFirstOnesBytesOut) {
  OpenBoth rig;
  // Bytes for a device are written when its request ends, so the moment of that end can be seen at
  // the port.
  rig.ports.port(1).kind = PrinterKind::device;  // written per request
  rig.table.open_channel("lpt2:BIN", 4, -1, output);
  rig.table.select_output(3);
  rig.table.request().print_text("half", false);
  // No line end was asked for, so port 1 gets "half" alone, without a carriage return or line
  // feed.
  rig.table.select_output(4);
  EXPECT_EQ(rig.printed(1), "half");
  rig.table.request().print_text("whole", true);
  EXPECT_EQ(rig.printed(2), "whole\r\n");
}

TEST(CloseChannels, APortKeepsItsColumnAcrossChannels) {
  Rig rig;
  rig.table.open_channel("lpt1:BIN", 3, -1, output);
  rig.table.select_output(3);
  rig.table.request().print_text("abc", false);
  rig.table.close_channels({});
  EXPECT_EQ(rig.printed(), "abc");  // the open request's bytes are not lost
  // The column is kept by the port and not by the channel: three characters were printed, and
  // closing does not reset it.
  EXPECT_EQ(rig.table.printer_port(1).column, 3);
  // Another channel number and text mode this time, to show that neither matters for the column.
  rig.table.open_channel("lpt1:", 4, -1, output);
  rig.table.select_output(4);
  // From column 3 there is room for 77 characters. 78 do not fit, so a line end goes out first and
  // the text starts at column 0.
  rig.table.request().print_text(std::string(78, 'x'), true);  // 80 - 3 < 78
  EXPECT_EQ(rig.printed(), "abc\r\n" + std::string(78, 'x') + "\r\n");
}

TEST(CloseChannels, ASpoolerThatFailedIsDeviceFaultAndTheRestIsStillClosed) {
  OpenBoth rig;
  rig.ports.port(1).kind = PrinterKind::pipe;
  rig.ports.port(1).close_error = SysError::printer_error;
  // The printer is first in the list and fails. Channel 2 must still be closed before the error is
  // raised, as the checks below confirm.
  EXPECT_EQ(raised([&] { rig.table.close_channels(std::vector<int>{3, 2}); }), errors::device_fault);
  EXPECT_EQ(rig.table.find_channel(3), nullptr);
  EXPECT_EQ(rig.table.find_channel(2), nullptr);
  EXPECT_TRUE(rig.record_file_closed());
  EXPECT_EQ(rig.ports.port(1).closes, 1u);
}

TEST(CloseChannels, ASignalThatEndsTheWaitForTheSpoolerEndsTheRun) {
  OpenBoth rig;
  rig.ports.port(1).kind = PrinterKind::pipe;
  rig.ports.port(1).close_error = SysError::interrupted;
  // close_channels does not hold back Interrupted as it does a numbered error: it leaves at once.
  // Slot 3 is empty all the same, because the channel was taken out before it was closed.
  EXPECT_THROW(rig.table.close_channels(std::vector<int>{3, 2}), errors::Interrupted);
  EXPECT_EQ(rig.table.find_channel(3), nullptr);
  EXPECT_EQ(rig.ports.port(1).closes, 1u);
}

TEST(CloseChannels, ARecordFileCloseErrorComesFromTheReaderAfterThePrinterIsClosed) {
  OpenBoth rig;
  rig.files.faults("/work/CHECK.DAT").close_error = SysError::io;
  // The printer closes without trouble, so the first failure is the one from the record file, and
  // its code is chosen by the reader and not by the printer's mapping.
  EXPECT_EQ(raised([&] { rig.table.close_channels(std::vector<int>{3, 2}); }), errors::path_file_access_error);
  EXPECT_EQ(rig.ports.port(1).closes, 1u);
  EXPECT_EQ(rig.table.find_channel(2), nullptr);
}

TEST(CloseChannels, PendingBytesThatFailAtCloseRaiseThePrintersErrorAndReleaseIt) {
  Rig rig;
  rig.table.open_channel("lpt1:BIN", 3, -1, output);
  rig.table.select_output(3);
  rig.table.request().print_text("cut off", false);
  // The first write takes three bytes and then fails. "cut" is printed, the rest is lost, and the
  // port is closed once even so.
  rig.ports.port(1).write_fault = {.call = 1, .error = SysError::paper_out, .accepted = 3};
  EXPECT_EQ(raised([&] { rig.table.close_channels({}); }), errors::out_of_paper);
  EXPECT_EQ(rig.printed(), "cut");
  EXPECT_EQ(rig.ports.port(1).closes, 1u);
}

// --- Writing out: one write per request, failures ---------------------------

TEST(PrinterWrites, EachRequestLeavesInOneWrite) {
  Rig rig;
  rig.table.open_channel("lpt1:BIN", 3, -1, output);
  rig.table.select_output(3);
  rig.table.request().print_text(" CHECK # ", false);
  // The column is 9 after " CHECK # ", so 300 characters do not fit in the remaining 71 and a line
  // end is put before them. The long text itself is not split, and the whole request is still one
  // write.
  rig.table.request().print_text(std::string(300, '7'), true);
  rig.table.select_output(3);
  // An empty text that ends the line prints the line end alone.
  rig.table.request().print_text("", true);
  rig.table.select_output(3);
  rig.table.request().print_text(" FOR ", false);
  rig.table.request().print_text("rent", true);
  EXPECT_EQ(rig.ports.port(1).write_calls,
            (std::vector<std::string>{" CHECK # \r\n" + std::string(300, '7') + "\r\n", "\r\n", " FOR rent\r\n"}));
}

TEST(PrinterWrites, NothingLeavesBeforeTheRequestEnds) {
  Rig rig;
  rig.table.open_channel("lpt1:BIN", 3, -1, output);
  rig.table.select_output(3);
  rig.table.request().print_text(" PAYABLE TO: ", false);
  EXPECT_TRUE(rig.ports.port(1).write_calls.empty());
  // A flush also sends the bytes of a request that is still under way.
  rig.table.flush();
  EXPECT_EQ(rig.printed(), " PAYABLE TO: ");
  rig.table.flush();  // nothing held back: no empty write
  EXPECT_EQ(rig.ports.port(1).write_calls.size(), 1u);
}

struct WriteErrorCase {
  PrinterKind kind;
  SysError error;
  errors::ErrorCode message;
};

// Used in the description of a failing case.
const char* kind_name(PrinterKind kind) {
  switch (kind) {
    case PrinterKind::device: return "device";
    case PrinterKind::file: return "file";
    case PrinterKind::pipe: return "pipe";
  }
  // Reached if the value is none of the enumerators, which the switch alone would leave without a
  // return value.
  return "?";
}

void PrintTo(const WriteErrorCase& c, std::ostream* os) {
  *os << kind_name(c.kind) << ' ' << testing_support::sys_error_name(c.error) << " raises " << c.message;
}

class PrinterWriteErrors : public testing::TestWithParam<WriteErrorCase> {};

// A device fails at the line end that writes the line, a file or a pipe at
// the flush; either way at the step of the item whose byte failed.
TEST_P(PrinterWriteErrors, KeepTheEarlierBytesAndRaiseTheMappedMessage) {
  const WriteErrorCase& c = GetParam();
  Rig rig;
  rig.ports.port(1).kind = c.kind;
  // Sixteen bytes get through. "first line" with its line end takes 12, so four more follow, "
  // FRO", and the byte that fails is the M of " FROM ". That item was printed at step 2, which is
  // the step the error must name.
  rig.ports.port(1).write_fault = {.error = c.error, .at_byte = 16};
  rig.table.open_channel("lpt1:BIN", 3, -1, output);
  rig.step = 1;
  rig.table.select_output(3);
  rig.table.request().print_text("first line", true);
  rig.step = 2;
  rig.table.select_output(3);
  rig.table.request().print_text(" FROM ", false);
  rig.step = 3;
  // Both the line end and the flush are tried for each kind, and the kind decides which of them
  // has to fail. The other one must raise nothing.
  const auto at_line_end = testing_support::raised_error([&] { rig.table.request().print_text("Smith", true); });
  const auto at_flush = testing_support::raised_error([&] { rig.table.flush(); });
  const auto& failure = c.kind == PrinterKind::device ? at_line_end : at_flush;
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, c.message);
  EXPECT_FALSE(c.kind == PrinterKind::device ? at_flush : at_line_end);
  // Its place, not the step under way: the run reports it there.
  ASSERT_TRUE(failure->place);
  EXPECT_EQ(failure->place->step, 2);
  // The error carries its own place. The caller's step is not turned back.
  EXPECT_EQ(rig.step, 3);
  EXPECT_EQ(rig.printed(), "first line\r\n FRO");
  // What did not get through stays lost: the report's flush sends nothing.
  EXPECT_EQ(raised([&] { rig.table.flush(); }), 0);
  rig.table.close_channels({});
  EXPECT_EQ(rig.printed(), "first line\r\n FRO");
}

// The same system error can mean different things by destination. no_space is out of paper on a
// device but a device fault for a file; io is a device fault on a device but an I/O error for a
// pipe; file_too_large differs between file and device as well.
INSTANTIATE_TEST_SUITE_P(
    Table, PrinterWriteErrors,
    testing::Values(WriteErrorCase{PrinterKind::device, SysError::no_space, errors::out_of_paper},
                    WriteErrorCase{PrinterKind::device, SysError::paper_out, errors::out_of_paper},
                    WriteErrorCase{PrinterKind::device, SysError::off_line, errors::device_timeout},
                    WriteErrorCase{PrinterKind::device, SysError::timed_out, errors::device_timeout},
                    WriteErrorCase{PrinterKind::device, SysError::io, errors::device_fault},
                    WriteErrorCase{PrinterKind::device, SysError::no_device, errors::device_unavailable},
                    WriteErrorCase{PrinterKind::device, SysError::other, errors::device_io_error},
                    WriteErrorCase{PrinterKind::file, SysError::no_space, errors::device_fault},
                    WriteErrorCase{PrinterKind::file, SysError::quota, errors::device_fault},
                    WriteErrorCase{PrinterKind::file, SysError::file_too_large, errors::device_fault},
                    WriteErrorCase{PrinterKind::device, SysError::file_too_large, errors::device_io_error},
                    WriteErrorCase{PrinterKind::file, SysError::read_only, errors::permission_denied},
                    WriteErrorCase{PrinterKind::pipe, SysError::broken_pipe, errors::device_fault},
                    WriteErrorCase{PrinterKind::pipe, SysError::io, errors::device_io_error},
                    // A write that took nothing and said nothing.
                    WriteErrorCase{PrinterKind::device, SysError::nothing_written, errors::device_unavailable},
                    WriteErrorCase{PrinterKind::file, SysError::nothing_written, errors::device_unavailable},
                    WriteErrorCase{PrinterKind::pipe, SysError::nothing_written, errors::device_unavailable}));

TEST(PrinterWrites, FlushRaisesThePrintersErrorBeforeAReport) {
  Rig rig;
  // Nothing is accepted at all, so the port stays empty and the error comes from the flush, in the
  // middle of a request.
  rig.ports.port(1).write_fault = {.call = 1, .error = SysError::timed_out, .accepted = 0};
  rig.table.open_channel("lpt1:BIN", 3, -1, output);
  rig.table.select_output(3);
  rig.table.request().print_text(" CHECK DATE ", false);
  EXPECT_EQ(raised([&] { rig.table.flush(); }), errors::device_timeout);
  EXPECT_TRUE(rig.printed().empty());
}

TEST(PrinterWrites, ASignalDuringTheWriteKeepsTheRestOfTheLineForTheEnd) {
  Rig rig;
  rig.ports.port(1).write_fault = {.call = 1, .accepted = 2, .interrupted = true};
  rig.table.open_channel("lpt1:BIN", 3, -1, output);
  rig.table.select_output(3);
  // The line end starts the write, and the signal arrives after two bytes. Unlike a failed write,
  // this keeps "cdef" and the line end held.
  EXPECT_THROW(rig.table.request().print_text("abcdef", true), errors::Interrupted);
  EXPECT_EQ(rig.printed(), "ab");
  // Continues after the two bytes already accepted, so nothing is printed twice.
  rig.table.write_finished_lines();
  EXPECT_EQ(rig.printed(), "abcdef\r\n");
  EXPECT_EQ(rig.ports.port(1).write_calls.size(), 1u);
}

// A file, a FIFO or a spooler holds whole lines back, but never past
// something the user sees, nor past a read that may wait for its writer.
TEST(HeldLines, GoOutBeforeTheScreenIsDrawn) {
  Rig rig;
  rig.ports.port(1).kind = PrinterKind::file;
  rig.table.open_channel("lpt1:BIN", 3, -1, output);
  rig.table.select_output(3);
  rig.table.request().print_text(" BANNER ", true);
  EXPECT_TRUE(rig.printed().empty());
  // A starting text that cannot be mistaken for printer output: if the console is not written to
  // at all, the comparison fails with it.
  std::string printed_at_drawing = "(never drawn)";
  // Copies the printer's bytes at the moment the console is written, which proves the order and
  // not just the final result.
  rig.console.on_write = [&] { printed_at_drawing = rig.printed(); };
  // The request before it ended its line, so this text goes to the screen without a selection.
  rig.table.request().print_text(" STATUS ", true);
  EXPECT_EQ(printed_at_drawing, " BANNER \r\n");
}

TEST(HeldLines, GoOutBeforeAReadThatMayWaitOnly) {
  for (const bool device : {false, true}) {
    SCOPED_TRACE(device ? "a record file that is a device" : "a regular record file");
    Rig rig;
    // Puts a device under the path of the regular file. Reading a device may wait for input, which
    // is what makes the table flush first.
    if (device) rig.files.add_device("/work/CHECK.DAT", "1,2\r\n");
    rig.ports.port(1).kind = PrinterKind::file;
    rig.table.open_channel("lpt1:BIN", 3, -1, output);
    rig.table.open_channel("check.dat", 2, -1, input);
    rig.table.select_output(3);
    rig.table.request().print_text(" CHECK # 1", true);
    // Asking for the end of the file makes the reader fetch data, which is where the hook is
    // called for a device.
    EXPECT_FALSE(rig.table.input_channel(2).at_end());
    EXPECT_EQ(rig.printed(), device ? " CHECK # 1\r\n" : "");
  }
}

// Full, the buffer writes its finished lines and keeps the line under way.
TEST(HeldLines, AFullBufferWritesTheFinishedLinesOnly) {
  Rig rig;
  rig.ports.port(1).kind = PrinterKind::file;
  rig.table.open_channel("lpt1:BIN", 3, -1, output);
  std::size_t lines = 0;
  // Each turn adds 3 + 75 characters and a line end, 80 bytes, until the full buffer causes a
  // first write without any flush.
  while (rig.ports.port(1).write_calls.empty()) {
    rig.table.select_output(3);
    rig.table.request().print_text(" A ", false);
    rig.table.request().print_text(std::string(75, 'x'), true);
    ++lines;
  }
  ASSERT_EQ(rig.ports.port(1).write_calls.size(), 1u);
  const std::string& written = rig.ports.port(1).write_calls[0];
  EXPECT_LE(written.size(), 64u * 1024);
  EXPECT_EQ(written.size() % 80, 0u);
  // Together with the two checks above, this leaves one possible size: 819 lines of 80 bytes are
  // 65520, and one more would pass 65536.
  EXPECT_GT(written.size(), 64u * 1024 - 80);
  rig.table.flush();
  // The line that was under way at the write was kept and comes out with the flush, so no line is
  // lost or doubled.
  EXPECT_EQ(rig.printed().size(), lines * 80);
}

// A pipe or a FIFO takes at most PIPE_BUF whole: pieces end at line ends.
TEST(HeldLines, APipeGetsPiecesThatEndAtLineEnds) {
  Rig rig;
  rig.ports.port(1).kind = PrinterKind::pipe;
  // 4096 bytes hold 51 whole lines of 80, or 4080 bytes. The 100 lines make 8000 bytes, so they
  // need more than one piece.
  rig.ports.port(1).whole_write_limit = 4096;
  rig.table.open_channel("lpt1:BIN", 3, -1, output);
  for (int i = 0; i < 100; ++i) {
    rig.table.select_output(3);
    rig.table.request().print_text(std::string(78, 'y'), true);
  }
  rig.table.flush();
  ASSERT_GT(rig.ports.port(1).write_calls.size(), 1u);
  for (const std::string& piece : rig.ports.port(1).write_calls) {
    EXPECT_LE(piece.size(), 4096u);
    // A piece cut at exactly 4096 bytes would end inside a line and fail here.
    EXPECT_EQ(piece.substr(piece.size() - 2), "\r\n");
  }
  EXPECT_EQ(rig.printed().size(), 100u * 80);
}

TEST(Abandon, DropsHeldBackBytesAndChannelsWithoutRaising) {
  OpenBoth rig;
  // Both closes are set to fail, so an error that slipped through would end the test.
  rig.ports.port(1).close_error = SysError::printer_error;
  rig.files.faults("/work/CHECK.DAT").close_error = SysError::io;
  rig.table.select_output(3);
  rig.table.request().print_text("unfinished", false);
  rig.table.abandon();
  EXPECT_TRUE(rig.ports.port(1).write_calls.empty());
  // Dropped without close(): a spooler's end is not waited for.
  EXPECT_EQ(rig.ports.port(1).closes, 0u);
  // The printer was let go by dropping it, while the record file below is really closed.
  EXPECT_EQ(rig.ports.port(1).dropped_open, 1u);
  EXPECT_TRUE(rig.record_file_closed());
  EXPECT_EQ(rig.table.find_channel(3), nullptr);
  EXPECT_EQ(rig.table.find_channel(2), nullptr);
  rig.table.request().print_text("screen", true);  // the request is gone too
  EXPECT_TRUE(rig.ports.port(1).bytes.empty());
}

TEST(ChannelTable, ReleasesWhatIsStillOpenWhenItGoes) {
  // Built by hand and not as a rig, because the fakes have to be looked at after the table alone
  // is gone.
  FakeFileSystem files;
  files.add_file("/work/CHECK.DAT", "x");
  FakePrinterPorts ports;
  FakeConsole console;
  Screen screen(console);
  std::uint32_t step = 0;
  {
    // The inner block ends with both channels open, which leaves their release to the destructor.
    ChannelTable table(files, ports, screen, step);
    table.open_channel("lpt1:BIN", 3, -1, output);
    table.open_channel("check.dat", 2, -1, input);
  }
  // Released once, whether closed or dropped (a dropped device lets go of
  // its handle itself).
  EXPECT_EQ(ports.port(1).closes + ports.port(1).dropped_open, 1u);
  EXPECT_EQ(files.open_handles(), 0u);
}

}  // namespace
}  // namespace cb::output
