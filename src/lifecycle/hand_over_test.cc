/*
 * Runs Run::hand_over against a fake console, file system, printer and process, and checks how the
 * run ends. A test sets up files or faults first; execute() then runs a routine and returns a
 * ProcessEnd that tells whether check replaced the process, or which status or signal ended it.
 * The order under test is name, file check, printer close, screen given back, exec. A failure
 * before the screen is given back makes a standard report and a key pause; a refused exec after it
 * makes only a load message.
 */
#include "lifecycle/hand_over.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "fakes/fake_console.h"
#include "fakes/fake_file_system.h"
#include "fakes/fake_printer.h"
#include "fakes/fake_process.h"
#include "fakes/sys_error_name.h"
#include "lifecycle/run.h"

namespace cb::lifecycle {
namespace {

using platform::FakeConsole;
using platform::FakeFileSystem;
using platform::FakePrinterPorts;
using platform::FakeProcess;
using platform::FileFaults;
using platform::PrinterKind;
using platform::ProcessEnd;
using platform::SysError;
using platform::until_process_ends;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// The program's channel number, apart from the port number: lpt1 on this channel is ports.port(1)
// in the tests.
constexpr int printer = 3;

// A flat image: anything of 28 bytes or more that does not start with "MZ".
std::string flat_image(std::size_t size = 28) { return std::string(size, 'x'); }

// An "MZ" header whose image starts `paragraphs` * 16 bytes into the file.
std::string mz_image(std::uint16_t paragraphs, std::size_t size) {
  std::string bytes(size, '\0');
  bytes[0] = 'M';
  if (size > 1) bytes[1] = 'Z';
  if (size > 9) {
    // The low byte comes first, as check_program_file reads it: 4 paragraphs are stored as 4, 0.
    // The size tests let a case cut the header short.
    bytes[8] = static_cast<char>(paragraphs & 0xFF);
    bytes[9] = static_cast<char>(paragraphs >> 8);
  }
  return bytes;
}

std::string report(std::string_view message) {
  // The offset is the step in hex: the routines hand over at step 56, which is 0x38. KORVAT is
  // padded with two blanks, and the third belongs to " at address".
  return "\r\n" + std::string(message) + " in module KORVAT   at address 1000:0038\r\n";
}

void hand_over_to_check(Run& run) { run.at(56).hand_over("check"); }

// Leaves the channel open with a line printed, so that flushing and closing it falls to hand_over.
void print_then_hand_over(Run& run) {
  run.at(1).open_channel("lpt1:BIN", printer, -1, output::OpenMode::output);
  run.at(4).select_output(printer);
  run.at(5).print_text("BANNER", true);
  run.at(56).hand_over("check");
}

class HandOverTest : public testing::Test {
 protected:
  ProcessEnd execute(MainRoutine routine = hand_over_to_check) {
    return until_process_ends([&] { run.execute(routine); });
  }

  FakeConsole console;
  FakeFileSystem files;
  FakePrinterPorts ports;
  // One argument holds a blank and one is empty, so splitting, joining or dropping arguments on
  // the way to the exec would show.
  FakeProcess process{{"-x", "two words", ""}};
  cb::lifecycle::Run run{"KORVAT  ", console, files, ports, process};
};

TEST_F(HandOverTest, StartsCheckExeWithTheOwnArgumentsUnchanged) {
  files.add_file("/work/CHECK.EXE", flat_image());
  const ProcessEnd end = execute();
  ASSERT_TRUE(end.replaced);
  EXPECT_EQ(end.replaced->path, "/work/CHECK.EXE");
  // The resolved path takes the first place and the run's own arguments follow in order.
  EXPECT_THAT(end.replaced->argv, ElementsAre("/work/CHECK.EXE", "-x", "two words", ""));
  EXPECT_EQ(files.open_handles(), 0u);
  EXPECT_THAT(console.output, Not(HasSubstr(" in module ")));
}

TEST_F(HandOverTest, FindsALowerCaseCheckExe) {
  files.add_file("/work/check.exe", flat_image());
  const ProcessEnd end = execute();
  ASSERT_TRUE(end.replaced);
  // The name asked for is "check.EXE"; the path handed to the exec is spelled as the file on disk.
  EXPECT_EQ(end.replaced->path, "/work/check.exe");
}

TEST_F(HandOverTest, ClosesThePrinterAndGivesTheScreenBackBeforeTheExec) {
  files.add_file("/work/CHECK.EXE", flat_image());
  // These start as the opposite of what is expected, so the test also fails if the callback is not
  // called.
  bool printer_open_at_exec = true;
  bool screen_given_back_at_exec = false;
  std::string printed_at_exec;
  std::vector<bool> late_answers_taken;
  // The state is copied at the moment of the exec, since looking after the run could not tell what
  // was done before it from what was done later.
  process.on_execute([&] {
    printer_open_at_exec = ports.port(1).is_open;
    screen_given_back_at_exec = console.given_back;
    printed_at_exec = ports.port(1).bytes;
    late_answers_taken = console.late_report_takes;
  });
  // The routine leaves the printer open: the hand-over closes it.
  ASSERT_TRUE(execute(print_then_hand_over).replaced);
  EXPECT_FALSE(printer_open_at_exec);
  EXPECT_TRUE(screen_given_back_at_exec);
  EXPECT_THAT(late_answers_taken, ElementsAre(true));  // never left for check
  EXPECT_EQ(printed_at_exec, "BANNER\r\n");
  // The hand-over's close is the only one; the channel is not closed a second time as the run
  // ends.
  EXPECT_EQ(ports.port(1).closes, 1u);
}

TEST_F(HandOverTest, ASignalDuringTheGiveBackEndsTheRunInsteadOfStartingCheck) {
  files.add_file("/work/CHECK.EXE", flat_image());
  // Arrives after the last look in the hand-over, while the terminal is
  // being given back; the exec itself must not go ahead.
  process.on_execute([&] { process.set_pending_signal(2); });
  const ProcessEnd end = execute();
  // An interrupted exec goes to end_by_signal before any load message is written, which is why no
  // "run-time error" may appear.
  EXPECT_EQ(end.signal, 2);
  EXPECT_FALSE(end.replaced);
  EXPECT_THAT(console.output, Not(HasSubstr("run-time error")));
}

// With no file added, the error is raised while the screen is still held, so the full report and
// the key prompt both appear.
TEST_F(HandOverTest, MissingCheckExeIsReportedAtTheHandOverStep) {
  const ProcessEnd end = execute();
  EXPECT_EQ(end.status, cb::lifecycle::report_exit_status);
  EXPECT_TRUE(process.execs().empty());
  EXPECT_THAT(console.writes, Contains(report("File not found")));
  EXPECT_THAT(console.output, HasSubstr("Hit any key to return to system"));
}

TEST_F(HandOverTest, ACheckExeThatIsNoFileIsRefusedAsAFolderIs) {
  // Each pass has its own console, files and process, so the checks for empty logs cannot see the
  // other pass. The ports are shared because this routine opens no printer.
  for (const bool device : {false, true}) {
    FakeConsole screen;
    FakeFileSystem folder;
    FakeProcess started{{}};
    if (device) {
      folder.add_device("/work/CHECK.EXE", flat_image());
    } else {
      folder.add_folder("/work/CHECK.EXE");
    }
    cb::lifecycle::Run refusing{"KORVAT  ", screen, folder, ports, started};
    until_process_ends([&] { refusing.execute(hand_over_to_check); });
    EXPECT_TRUE(started.execs().empty()) << device;
    EXPECT_THAT(screen.writes, Contains(report("Path/File access error"))) << device;
    // No handle at all was made: the refusal comes from the open, not from a later check of the
    // contents.
    EXPECT_TRUE(folder.handles().empty()) << device;
  }
}

TEST_F(HandOverTest, MzHeaderGivesTheImageStart) {
  // Paragraph 4 is byte 64; with 48 bytes for the probe and 10 to spare, the probe is filled in a
  // single read.
  files.add_file("/work/CHECK.EXE", mz_image(4, 64 + 48 + 10));
  ASSERT_TRUE(execute().replaced);
  ASSERT_EQ(files.handles().size(), 1u);
  const platform::HandleLog& log = *files.handles()[0];
  // First the 28 bytes of the header, then the 48 of the probe. The offset of 112 afterwards
  // proves the seek, as without it the reads would end at 76.
  EXPECT_THAT(log.read_requests, ElementsAre(28u, 48u));
  EXPECT_EQ(log.offset, 64u + 48u);  // the probe was read at paragraph 4
  EXPECT_TRUE(log.closed);
}

struct ProgramFileCase {
  const char* what;
  std::string bytes;
  // An empty function means no faults, so the test looks before it calls.
  std::function<void(FileFaults&)> faults;
  bool starts;  // else "File not found"
};
// GoogleTest finds this by the type's namespace and prints the short name instead of the raw bytes
// of the image.
void PrintTo(const ProgramFileCase& c, std::ostream* os) { *os << c.what; }

class ProgramFileTest : public HandOverTest, public testing::WithParamInterface<ProgramFileCase> {};

TEST_P(ProgramFileTest, IsCheckedBeforeTheExec) {
  // The faults belong to the file already added, so they are set through the reference before the
  // run opens it.
  FileFaults& faults = files.add_file("/work/CHECK.EXE", GetParam().bytes);
  if (GetParam().faults) GetParam().faults(faults);
  const ProcessEnd end = execute();
  if (GetParam().starts) {
    EXPECT_TRUE(end.replaced);
  } else {
    EXPECT_EQ(end.status, cb::lifecycle::report_exit_status);
    EXPECT_TRUE(process.execs().empty());
    EXPECT_THAT(console.writes, Contains(report("File not found")));
  }
  // Holds for refused files too: ProgramFile closes the handle as the raised error unwinds.
  EXPECT_EQ(files.open_handles(), 0u);
}

// 27 and 28 bytes stand on either side of the header length. Pieces of 5 bytes need six reads, so
// read_into has to loop. With whole reads, read 1 is the header and read 2 the probe. The start at
// 0xFFFF * 16 = 1,048,560 lies far beyond a file of 28 bytes, yet the program starts, because a
// seek that succeeds and a short probe are both accepted. A refused close is ignored, as the file
// was only read.
INSTANTIATE_TEST_SUITE_P(
    Files, ProgramFileTest,
    testing::Values(
        ProgramFileCase{"empty", "", {}, false},
        ProgramFileCase{"27 bytes", flat_image(27), {}, false},
        ProgramFileCase{"28 bytes", flat_image(28), {}, true},
        ProgramFileCase{"28 bytes in pieces", flat_image(28), [](FileFaults& f) { f.max_read = 5; },
                        true},
        ProgramFileCase{"first read refused", flat_image(100),
                        [](FileFaults& f) { f.fail_read_at = 1; }, false},
        ProgramFileCase{"MZ of 27 bytes", mz_image(2, 27), {}, false},
        ProgramFileCase{"MZ image shorter than the probe", mz_image(4, 80), {}, true},
        ProgramFileCase{"MZ image start beyond the end", mz_image(0xFFFF, 28), {}, true},
        ProgramFileCase{"MZ probe read refused", mz_image(4, 200),
                        [](FileFaults& f) { f.fail_read_at = 2; }, false},
        ProgramFileCase{"MZ seek refused", mz_image(4, 200),
                        [](FileFaults& f) { f.seek_error = SysError::io; }, false},
        ProgramFileCase{"size refused", flat_image(28),
                        [](FileFaults& f) { f.size_error = SysError::io; }, false},
        ProgramFileCase{"close refused", flat_image(28),
                        [](FileFaults& f) { f.close_error = SysError::io; }, true}),
    [](const auto& test_info) {
      std::string name = test_info.param.what;
      // GoogleTest allows only letters, digits and underscores in these names, so "27 bytes"
      // becomes "27_bytes". The cast matters because isalnum is undefined for negative values.
      std::replace_if(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) == 0; }, '_');
      return name;
    });

struct OpenRefusalCase {
  SysError refusal;
  const char* message;
};
void PrintTo(const OpenRefusalCase& c, std::ostream* os) {
  *os << testing_support::sys_error_name(c.refusal) << " gives " << c.message;
}

class OpenRefusalTest : public HandOverTest, public testing::WithParamInterface<OpenRefusalCase> {};

TEST_P(OpenRefusalTest, MapsOntoTheHandOversMessages) {
  // The file exists, so the message can only come from the refusal set on the next line.
  files.add_file("/work/CHECK.EXE", flat_image());
  files.fail_open("/work/CHECK.EXE", GetParam().refusal);
  EXPECT_EQ(execute().status, cb::lifecycle::report_exit_status);
  EXPECT_THAT(console.writes, Contains(report(GetParam().message)));
}

// lock and path_not_found have messages of their own when a record file is opened; for the program
// file they fall to the default, "File not found".
INSTANTIATE_TEST_SUITE_P(Refusals, OpenRefusalTest,
                         testing::Values(OpenRefusalCase{SysError::access, "Path/File access error"},
                                         OpenRefusalCase{SysError::too_many_files, "Too many files"},
                                         OpenRefusalCase{SysError::lock, "File not found"},
                                         OpenRefusalCase{SysError::path_not_found, "File not found"},
                                         OpenRefusalCase{SysError::io, "File not found"}));

// Only the part after the last slash or backslash counts, so the dot in "bin.d" does not stop the
// ending. A bare dot at the end counts as an extension.
TEST(ProgramFileName, AppendsExeOnlyWithoutAnExtension) {
  EXPECT_EQ(program_file_name("check"), "check.EXE");
  EXPECT_EQ(program_file_name("check.com"), "check.com");
  EXPECT_EQ(program_file_name("CHECK."), "CHECK.");
  EXPECT_EQ(program_file_name("bin.d/check"), "bin.d/check.EXE");
  EXPECT_EQ(program_file_name("bin\\check"), "bin\\check.EXE");
}

TEST(ProgramFileName, RefusesWildcards) {
  // The last name has its wildcard in the folder part: the whole name is searched, not only its
  // last component.
  for (const char* name : {"ch*ck", "check?", "*.EXE", "dir?/check"}) {
    try {
      program_file_name(name);
      // Reached only when nothing was thrown; without it a wildcard that was let through would
      // pass unnoticed.
      ADD_FAILURE() << name;
    } catch (const errors::FatalError& error) {
      EXPECT_EQ(error.code, errors::bad_file_name) << name;
    }
  }
}

TEST_F(HandOverTest, WildcardIsABadFileName) {
  // CH?CK would match this file, so the refusal must come from the wildcard and not from a missing
  // file.
  files.add_file("/work/CHECK.EXE", flat_image());
  EXPECT_EQ(execute([](cb::lifecycle::Run& r) { r.at(56).hand_over("CH?CK"); }).status, cb::lifecycle::report_exit_status);
  EXPECT_THAT(console.writes, Contains(report("Bad file name")));
  EXPECT_TRUE(process.execs().empty());
}

TEST_F(HandOverTest, ResolvesAFolderAndKeepsAGivenExtension) {
  files.add_file("/work/bin/Check.Com", flat_image());
  // The backslash separates folders, and both parts match without regard to case; with an
  // extension given, no ".EXE" is added.
  const ProcessEnd end = execute([](cb::lifecycle::Run& r) { r.at(56).hand_over("BIN\\check.com"); });
  ASSERT_TRUE(end.replaced);
  EXPECT_EQ(end.replaced->path, "/work/bin/Check.Com");
}

TEST_F(HandOverTest, APrinterThatFailsToCloseIsReportedInsteadOfTheExec) {
  files.add_file("/work/CHECK.EXE", flat_image());
  // For a pipe, printer_error becomes "Device fault". The close comes after the file check and
  // before the exec, so the failure can still be reported in full.
  ports.port(1).kind = PrinterKind::pipe;
  ports.port(1).close_error = SysError::printer_error;
  EXPECT_EQ(execute(print_then_hand_over).status, cb::lifecycle::report_exit_status);
  EXPECT_TRUE(process.execs().empty());
  EXPECT_THAT(console.writes, Contains(report("Device fault")));
}

struct ExecRefusalCase {
  SysError refusal;
  const char* text;
};
// Names the case by the refusal and the message it gives ("bad_format gives R6006").
void PrintTo(const ExecRefusalCase& c, std::ostream* os) {
  // Cuts out the five characters from "R600" on, so each text in the table must contain them.
  const std::string_view text = c.text;
  *os << testing_support::sys_error_name(c.refusal) << " gives " << text.substr(text.find("R600"), 5);
}

class ExecRefusalTest : public HandOverTest, public testing::WithParamInterface<ExecRefusalCase> {};

TEST_P(ExecRefusalTest, WritesTheLoadMessageAndEndsWith255) {
  files.add_file("/work/CHECK.EXE", flat_image());
  process.refuse_exec(GetParam().refusal);
  const ProcessEnd end = execute(print_then_hand_over);
  EXPECT_EQ(end.status, 255);
  // The exec was tried once, so the message comes from its refusal and not from the checks before
  // it.
  ASSERT_EQ(process.execs().size(), 1u);
  ASSERT_FALSE(console.writes.empty());
  EXPECT_EQ(console.writes.back(), GetParam().text);
  // Nothing more is reported and nothing waits for a key.
  EXPECT_THAT(console.output, Not(HasSubstr(" in module ")));
  EXPECT_THAT(console.call_names(), Not(Contains("wait_for_key")));
  // The printer and the screen were given up before the exec and are not taken back when it is
  // refused.
  EXPECT_FALSE(ports.port(1).is_open);
  EXPECT_TRUE(console.given_back);
}

// Two refusals have their own message and the other three share R6005. not_found is here as well,
// because the exec can still refuse a file that passed the earlier check.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ExecRefusalTest,
    testing::Values(
        ExecRefusalCase{SysError::bad_format, "\r\nrun-time error R6006\r\n- bad format on exec\r\n"},
        ExecRefusalCase{SysError::too_big,
                        "\r\nrun-time error R6007\r\n- bad environment on exec\r\n"},
        ExecRefusalCase{SysError::not_found,
                        "\r\nrun-time error R6005\r\n- not enough memory on exec\r\n"},
        ExecRefusalCase{SysError::access,
                        "\r\nrun-time error R6005\r\n- not enough memory on exec\r\n"},
        ExecRefusalCase{SysError::other,
                        "\r\nrun-time error R6005\r\n- not enough memory on exec\r\n"}));

}  // namespace
}  // namespace cb::lifecycle
