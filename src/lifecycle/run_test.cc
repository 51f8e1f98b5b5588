/*
 * Drives whole runs against a fake console, file system, printer ports and process, and checks how
 * each run ends. A test first sets faults, terminals or a signal on the fakes, then hands a main
 * routine to execute; the resulting ProcessEnd holds the status or the signal. Reports and the
 * prompt are then read from the console, printed lines from the ports. A main routine is a plain
 * function pointer, so its lambda captures nothing and reaches the fakes only through the run or
 * through static data. The step given to at() matters, because it comes back in hex as the offset
 * of a report's address.
 */
#include "lifecycle/run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <ostream>
#include <string>
#include <tuple>

#include "fakes/fake_console.h"
#include "fakes/fake_file_system.h"
#include "fakes/fake_printer.h"
#include "fakes/fake_process.h"

namespace cb::lifecycle {

// What only the tests look at in a run.
struct RunInspection {
  // Run names this struct as a friend, which is what opens its private members to the tests.
  static const StartupRecord& startup(const Run& run) { return run.startup_; }
  // The cast is unchecked and holds because every run in these tests is built with a FakeProcess.
  static platform::FakeProcess& process(Run& run) { return static_cast<platform::FakeProcess&>(run.process_); }
};

namespace {

using platform::FakeConsole;
using platform::FakeFileSystem;
using platform::FakePrinterPorts;
using platform::FakeProcess;
using platform::PrinterKind;
using platform::ProcessEnd;
using platform::SysError;
using platform::until_process_ends;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// These are channel numbers, not port numbers: channel 3 is opened on "lpt1:BIN", whose bytes show
// up in ports.port(1).
constexpr int printer = 3;
constexpr int records = 2;
// error_pause writes the line end and the message in one call, so this whole string is a single
// element of console.writes.
constexpr std::string_view prompt = "\r\nHit any key to return to system";

FakeProcess& fake_process(cb::lifecycle::Run& run) { return RunInspection::process(run); }

// No test that uses this routine adds check.dat, so unless a signal comes first the run fails at
// step 2 with the printer already open. That gives the end of the run a channel to close.
void open_printer_then_missing_file(cb::lifecycle::Run& run) {
  run.at(1).open_channel("lpt1:BIN", printer, -1, output::OpenMode::output);
  run.at(2).open_channel("check.dat", records, -1, output::OpenMode::input);
}

// The search goes on one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
std::size_t count_of(const std::string& text, std::string_view piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++count;
  }
  return count;
}

class RunTest : public testing::Test {
 protected:
  ProcessEnd execute(MainRoutine routine) {
    // Run::execute never returns, so the checks after it can run only because until_process_ends
    // brings control back with the way the process ended.
    return until_process_ends([&] { the_run.execute(routine); });
  }
  // The console calls from the first write of `bytes` on.
  std::vector<std::string> calls_from(std::string_view bytes) const {
    const auto write = std::find(console.writes.begin(), console.writes.end(), bytes);
    EXPECT_NE(write, console.writes.end()) << "never written: " << bytes;
    // The position among the writes has to be turned into a position among all console calls. When
    // the bytes were never written this is the number of writes, no call reaches it, and the
    // result is empty.
    const auto writes_before = write - console.writes.begin();
    std::vector<std::string> names = console.call_names();
    auto call = names.begin();
    // Counting starts at -1 so that the first "write" is number 0, and other calls leave the count
    // alone. For the second write, writes_before is 1 and the loop stops at the second "write" in
    // the list.
    for (std::ptrdiff_t seen = -1; call != names.end(); ++call) {
      if (*call == "write" && ++seen == writes_before) break;
    }
    return {call, names.end()};
  }

  FakeConsole console;
  FakeFileSystem files;
  FakePrinterPorts ports;
  FakeProcess process;
  // Declared after the fakes because it keeps references to them: it is built last and destroyed
  // first. The name already has its 8 bytes, so in a report three blanks stand before "at", two
  // from the name and one from the message.
  cb::lifecycle::Run the_run{"KORVAT  ", console, files, ports, process};
};

// --- Start-up and the main routine -------------------------------------

TEST_F(RunTest, StartUpRecordsTheConsoleAndInstallsTheHandlers) {
  // Set before the run, because start_up reads both terminal states once. Only one of the two is
  // changed, so a mix-up of the two fields would show.
  console.input_terminal = false;
  EXPECT_EQ(execute([](cb::lifecycle::Run&) {}).status, 0);
  EXPECT_FALSE(RunInspection::startup(the_run).input_is_console);
  EXPECT_TRUE(RunInspection::startup(the_run).output_is_console);
  EXPECT_EQ(RunInspection::startup(the_run).pending_error_code, 0);
  EXPECT_EQ(process.handler_installs(), 1);
  // The whole list is compared, so an extra cursor or write call in a run that prints nothing
  // fails the test.
  EXPECT_THAT(console.call_names(), ElementsAre("hide_cursor", "give_back"));
}

TEST_F(RunTest, ARoutineThatReturnsEndsQuietlyWithStatusZero) {
  files.add_file("/work/CHECK.DAT", "");
  const ProcessEnd end = execute([](cb::lifecycle::Run& run) {
    run.at(1).open_channel("lpt1:BIN", printer, -1, output::OpenMode::output);
    run.at(2).open_channel("check.dat", records, -1, output::OpenMode::input);
  });
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(console.output, "");
  // The routine closes nothing itself; the printer and the record file are closed by the end of
  // the run.
  EXPECT_FALSE(ports.port(1).is_open);
  EXPECT_EQ(files.open_handles(), 0u);
}

// --- Reports -----------------------------------------------------------

class ModuleNameTest : public testing::TestWithParam<std::tuple<const char*, const char*>> {};

// Builds its own fakes and run instead of using RunTest, because the module name is fixed when the
// run is constructed.
TEST_P(ModuleNameTest, ReportsAMissingRecordFileAndPauses) {
  const auto [module, shown] = GetParam();
  FakeConsole console;
  FakeFileSystem files;
  FakePrinterPorts ports;
  FakeProcess process;
  cb::lifecycle::Run run{module, console, files, ports, process};
  const ProcessEnd end = until_process_ends([&] { run.execute(open_printer_then_missing_file); });
  EXPECT_EQ(end.status, cb::lifecycle::report_exit_status);
  // The offset 0002 is the step of the second open_channel, the call that failed; 1000 is
  // location_base.
  const std::string report =
      std::string("\r\nFile not found in module ") + shown + " at address 1000:0002\r\n";
  EXPECT_THAT(console.writes, ElementsAre(report, prompt, "\r\n"));
  EXPECT_EQ(ports.port(1).bytes, "");
  EXPECT_FALSE(ports.port(1).is_open);
  EXPECT_EQ(RunInspection::startup(run).pending_error_code, errors::file_not_found);
}

// The first two names come with their blanks and must not grow; "MELDUN" has 6 bytes and must be
// padded to 8.
INSTANTIATE_TEST_SUITE_P(Modules, ModuleNameTest,
                         testing::Values(std::make_tuple("KORVAT  ", "KORVAT  "),
                                         std::make_tuple("TEST    ", "TEST    "),
                                         std::make_tuple("MELDUN", "MELDUN  ")));

// A bare number from 1 to 255 stands for 0x1000 plus it, so 100 is looked up as 0x1064, which has
// no row.
TEST_F(RunTest, ANumberWithoutARowIsUnprintable) {
  EXPECT_EQ(execute([](cb::lifecycle::Run& run) {
              // Without a service call at() only stores the step, with no poll. The value 0x1A7
              // needs a leading zero and a letter digit in the address.
              run.at(0x1A7);
              errors::raise_fatal_error(100);
            }).status,
            cb::lifecycle::report_exit_status);
  EXPECT_THAT(console.writes,
              Contains("\r\nUnprintable error in module KORVAT   at address 1000:01A7\r\n"));
}

// 0x9801 is not below first_startup_refusal (0x9800), so the report leaves out module and address,
// and step 3 is not shown. Both terminals are on here, so it is the code alone that prevents the
// pause.
TEST_F(RunTest, AStartUpRefusalGetsTheShortReportAndNoPause) {
  EXPECT_EQ(execute([](cb::lifecycle::Run& run) {
              run.at(3);
              errors::raise_fatal_error(0x9801);
            }).status,
            cb::lifecycle::report_exit_status);
  EXPECT_THAT(console.writes, ElementsAre("\r\nError during run-time initialization\r\n"));
  EXPECT_THAT(console.call_names(), Not(Contains("wait_for_key")));
}

TEST_F(RunTest, RunningOutOfMemoryIsReported) {
  EXPECT_EQ(execute([](cb::lifecycle::Run& run) {
              run.at(4);
              // Stands for a shortage anywhere in the main routine outside a text read.
              // Run::execute catches it and reports it at the step last named, here 4.
              throw std::bad_alloc();
            }).status,
            cb::lifecycle::report_exit_status);
  EXPECT_THAT(console.writes,
              Contains("\r\nOut of memory in module KORVAT   at address 1000:0004\r\n"));
}

// Memory that runs out before the main routine starts is no text's.
TEST_F(RunTest, RunningOutOfMemoryAtStartUpIsOutOfMemory) {
  // start_up installs the handlers before it starts the screen, and no step has been named by
  // then, so the address ends in 0000.
  process.on_install([] { throw std::bad_alloc(); });
  EXPECT_EQ(execute([](cb::lifecycle::Run&) {}).status, cb::lifecycle::report_exit_status);
  EXPECT_THAT(console.writes,
              Contains("\r\nOut of memory in module KORVAT   at address 1000:0000\r\n"));
}

// A text read that finds no memory left is out of string space at its
// step; a shortage at the step after a text read is out of memory.
TEST_F(RunTest, RunningOutOfMemoryInATextReadIsOutOfStringSpace) {
  // The field is longer than one read may return: after 512 bytes 88 of its 600 are still to come,
  // so read_text needs the second read, the one that fails.
  platform::FileFaults& faults = files.add_file("/work/CHECK.DAT", std::string(600, 'm') + "\r\n");
  faults.max_read = 512;
  faults.fail_read_at = 2;  // in the middle of the field
  faults.read_short_of_memory = true;
  EXPECT_EQ(execute([](cb::lifecycle::Run& run) {
              run.at(2).open_channel("check.dat", records, -1, output::OpenMode::input);
              run.at(9).begin_record(records);
              run.at(10).read_text();
            }).status,
            cb::lifecycle::report_exit_status);
  EXPECT_THAT(console.writes,
              Contains("\r\nOut of string space in module KORVAT   at address 1000:000A\r\n"));
}

// The counterpart of the test above: once read_text has returned, the same kind of shortage is
// reported as out of memory, at the next step, 11, which is 000B.
TEST_F(RunTest, RunningOutOfMemoryAfterATextReadIsOutOfMemory) {
  files.add_file("/work/CHECK.DAT", "abc\r\n");
  EXPECT_EQ(execute([](cb::lifecycle::Run& run) {
              run.at(2).open_channel("check.dat", records, -1, output::OpenMode::input);
              run.at(9).begin_record(records);
              EXPECT_EQ(run.at(10).read_text(), "abc");
              run.at(11);
              throw std::bad_alloc();
            }).status,
            cb::lifecycle::report_exit_status);
  EXPECT_THAT(console.writes, Contains("\r\nOut of memory in module KORVAT   at address 1000:000B\r\n"));
}

// --- The printer before the report -------------------------------------

void error_inside_a_print_request(cb::lifecycle::Run& run) {
  run.at(1).open_channel("lpt1:BIN", printer, -1, output::OpenMode::output);
  run.at(19).select_output(printer);
  // With ends_line false the line stays open, so these nine bytes can still be pending when the
  // next step fails.
  run.at(20).print_text(" CHECK # ", false);
  run.at(21).begin_record(records);  // never opened
}

TEST_F(RunTest, PendingPrinterBytesGoOutBeforeTheReport) {
  EXPECT_EQ(execute(error_inside_a_print_request).status, cb::lifecycle::report_exit_status);
  // The text never got its line end, yet it is on the printer: the end after an error writes
  // unfinished text too, unlike the end by a signal. The report names step 21 as 0015.
  EXPECT_EQ(ports.port(1).bytes, " CHECK # ");
  EXPECT_THAT(console.writes,
              Contains("\r\nBad file name or number in module KORVAT   at address 1000:0015\r\n"));
}

TEST_F(RunTest, APrinterThatFailsThenIsTheErrorReportedAtTheStepOfItsByte) {
  // The first write takes 3 of the 9 bytes, " CH", and then fails. The byte refused was printed at
  // step 20, so the report says 0014 and not 0015, the step of the bad begin_record.
  ports.port(1).write_fault = {.call = 1, .error = SysError::no_space, .accepted = 3};
  EXPECT_EQ(execute(error_inside_a_print_request).status, cb::lifecycle::report_exit_status);
  EXPECT_EQ(ports.port(1).bytes, " CH");
  EXPECT_THAT(console.writes,
              Contains("\r\nOut of paper in module KORVAT   at address 1000:0014\r\n"));
  // The printer's error takes the place of the one already on its way; two reports would be wrong,
  // and the start-up record must hold the one shown.
  EXPECT_EQ(count_of(console.output, " in module "), 1u);
  EXPECT_EQ(RunInspection::startup(the_run).pending_error_code, errors::out_of_paper);
}

// --- end_run and the key pause -----------------------------------------

TEST_F(RunTest, EndRunClosesThenPausesThenGivesTheScreenBack) {
  // Starts as true so that the test also fails if the pause never happens and the callback is not
  // run.
  bool printer_open_at_pause = true;
  console.on_wait_for_key = [&] { printer_open_at_pause = ports.port(1).is_open; };
  EXPECT_EQ(execute(open_printer_then_missing_file).status, cb::lifecycle::report_exit_status);
  EXPECT_FALSE(printer_open_at_pause);
  // Typed-ahead keys must be dropped after the prompt and before the wait, or an old key would end
  // the pause at once. The screen is given back only after the closing line end.
  EXPECT_THAT(calls_from(prompt),
              ElementsAre("write", "discard_typed_input", "wait_for_key", "write", "give_back"));
}

// A late answer to the cursor question must not be taken for the key: it is
// waited for before the prompt, on every way out but a signal's.
TEST_F(RunTest, ALateCursorAnswerIsTakenBeforeThePause) {
  std::vector<bool> taken_at_pause;
  // The list is copied at the moment of the wait, which proves the order; the check after the run
  // shows that no second take followed.
  console.on_wait_for_key = [&] { taken_at_pause = console.late_report_takes; };
  EXPECT_EQ(execute(open_printer_then_missing_file).status, cb::lifecycle::report_exit_status);
  EXPECT_THAT(taken_at_pause, ElementsAre(true));
  EXPECT_THAT(console.late_report_takes, ElementsAre(true));
}

TEST_F(RunTest, ASignalTakesOnlyALateCursorAnswerThatIsThere) {
  process.set_pending_signal(15);
  EXPECT_EQ(execute(open_printer_then_missing_file).signal, 15);
  // The value false marks a take that does not wait: a run ended by a signal must not hang on an
  // answer that may never come.
  EXPECT_THAT(console.late_report_takes, ElementsAre(false));
}

class KeyPauseTest : public RunTest, public testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(KeyPauseTest, OnlyWhenInputAndOutputAreTheConsole) {
  const auto [input, output] = GetParam();
  console.input_terminal = input;
  console.output_terminal = output;
  EXPECT_EQ(execute(open_printer_then_missing_file).status, cb::lifecycle::report_exit_status);
  // The report itself goes out in all four combinations; only the pause depends on the terminals.
  EXPECT_THAT(console.output, HasSubstr("File not found in module KORVAT"));
  const bool pauses = input && output;
  EXPECT_EQ(console.output.find("Hit any key") != std::string::npos, pauses);
  EXPECT_EQ(std::count(console.calls.begin(), console.calls.end(),
                       FakeConsole::Call::wait_for_key),
            pauses ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Consoles, KeyPauseTest, testing::Combine(testing::Bool(), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<bool, bool>>& param_info) {
                           // Test names may hold only letters, digits and underscores, and each
                           // must be unique, so the two flags are spelled out.
                           return std::string(std::get<0>(param_info.param) ? "input_terminal" : "input_redirected") +
                                  (std::get<1>(param_info.param) ? "_output_terminal" : "_output_redirected");
                         });

TEST_F(RunTest, AFailingCloseAfterAReportReportsNothingMore) {
  ports.port(1).kind = PrinterKind::pipe;
  // The close fails while the run is already ending with "File not found". That first error stays
  // the only report, and the close is tried just once.
  ports.port(1).close_error = SysError::printer_error;
  EXPECT_EQ(execute(open_printer_then_missing_file).status, cb::lifecycle::report_exit_status);
  EXPECT_EQ(count_of(console.output, " in module "), 1u);
  EXPECT_THAT(console.output, HasSubstr("File not found"));
  EXPECT_EQ(ports.port(1).closes, 1u);
}

TEST_F(RunTest, AFailingCloseWithNothingReportedIsNotLost) {
  ports.port(1).kind = PrinterKind::pipe;
  ports.port(1).close_error = SysError::printer_error;
  EXPECT_EQ(execute([](cb::lifecycle::Run& run) {
              // Nothing has been reported when the end of the run closes the printer, so its
              // failure becomes the report, at step 1, the last one named. Reporting leads to the
              // end again, where the port must not be closed a second time.
              run.at(1).open_channel("lpt1:BIN", printer, -1, output::OpenMode::output);
            }).status,
            cb::lifecycle::report_exit_status);
  EXPECT_THAT(console.writes,
              ElementsAre("\r\nDevice fault in module KORVAT   at address 1000:0001\r\n", prompt,
                          "\r\n"));
  EXPECT_EQ(ports.port(1).closes, 1u);
}

// --- Signals -----------------------------------------------------------

TEST_F(RunTest, AtEndsTheRunByAPendingSignal) {
  files.add_file("/work/CHECK.DAT", "1,2\r\n");
  const ProcessEnd end = execute([](cb::lifecycle::Run& run) {
    run.at(1).open_channel("lpt1:BIN", printer, -1, output::OpenMode::output);
    run.at(4).select_output(printer);
    run.at(5).print_text("BANNER", true);
    // Set between two steps: step 6 polls before its service starts, so the file is not even
    // tried, while the finished banner line still reaches the printer.
    fake_process(run).set_pending_signal(2);
    run.at(6).open_channel("check.dat", records, -1, output::OpenMode::input);
  });
  EXPECT_EQ(end.signal, 2);
  EXPECT_TRUE(files.open_attempts().empty());
  EXPECT_EQ(ports.port(1).bytes, "BANNER\r\n");
  EXPECT_FALSE(ports.port(1).is_open);
  EXPECT_EQ(console.output, "");
  EXPECT_TRUE(console.given_back);
  EXPECT_TRUE(process.execs().empty());
}

TEST_F(RunTest, ASignalBeforeTheFirstStepOpensNothing) {
  // The signal waits before the routine starts. The poll comes ahead of open_channel's own work,
  // so not even the printer is opened.
  process.set_pending_signal(15);
  EXPECT_EQ(execute(open_printer_then_missing_file).signal, 15);
  EXPECT_TRUE(ports.open_calls().empty());
}

// The end writes the rest of the finished line, as far as the printer
// takes it at once.
TEST(RunSignals, AnInterruptedPrinterWriteEndsByTheSignalAfterTheFinishedLines) {
  // The first limit is the largest size_t, in effect none. With a limit of 3, the 2 bytes taken by
  // the interrupted write and 3 more make the 5 of "BANNE".
  for (const auto& [patient_limit, printed] :
       {std::pair<std::size_t, std::string>{static_cast<std::size_t>(-1), "BANNER\r\n"}, {3, "BANNE"}}) {
    FakeConsole console;
    FakeFileSystem files;
    FakePrinterPorts ports;
    FakeProcess process;
    cb::lifecycle::Run run{"KORVAT  ", console, files, ports, process};
    ports.port(1).write_fault = {.call = 1, .accepted = 2, .interrupted = true};
    ports.port(1).patient_limit = patient_limit;
    const ProcessEnd end = until_process_ends([&] {
      run.execute([](cb::lifecycle::Run& r) {
        r.at(1).open_channel("lpt1:BIN", printer, -1, output::OpenMode::output);
        r.at(4).select_output(printer);
        // Turning the Step into Services polls here, before the signal is set. The print_text
        // below then runs without a poll, so the signal meets the printer write itself and not a
        // step boundary.
        Services& services = r.at(5);
        fake_process(r).set_pending_signal(1);
        services.print_text("BANNER", true);
      });
    });
    EXPECT_EQ(end.signal, 1);
    EXPECT_EQ(ports.port(1).bytes, printed);
    EXPECT_EQ(console.output, "");
  }
}

// A file is written in large blocks: a signal between steps still gets the
// finished lines out, never the line under way.
TEST_F(RunTest, ASignalBetweenStepsWritesTheFinishedLinesOfAFile) {
  ports.port(1).kind = PrinterKind::file;
  const ProcessEnd end = execute([](cb::lifecycle::Run& run) {
    run.at(1).open_channel("lpt1:BIN", printer, -1, output::OpenMode::output);
    run.at(4).select_output(printer);
    run.at(5).print_text("BANNER", true);
    run.at(19).select_output(printer);
    run.at(20).print_text(" CHECK # ", false);
    fake_process(run).set_pending_signal(15);
    // The poll of this step ends the run, so "1001" is not printed, and " CHECK # " is dropped
    // with it as a line without an end.
    run.at(21).print_text("1001", true);
  });
  EXPECT_EQ(end.signal, 15);
  EXPECT_EQ(ports.port(1).bytes, "BANNER\r\n");
  // No ordinary write was made, so the banner was still held when the signal was served and went
  // out only then.
  EXPECT_TRUE(ports.port(1).write_calls.empty());
}

// A stop between steps writes the finished lines first, so that a suspended
// run can be looked at; the run then goes on.
TEST_F(RunTest, AStopWritesTheFinishedLinesThenStops) {
  ports.port(1).kind = PrinterKind::file;
  const ProcessEnd end = execute([](cb::lifecycle::Run& run) {
    run.at(1).open_channel("lpt1:BIN", printer, -1, output::OpenMode::output);
    run.at(4).select_output(printer);
    run.at(5).print_text("BANNER", true);
    run.at(19).select_output(printer);
    run.at(20).print_text(" CHECK # ", false);
    // Served by the poll of step 21. Unlike a terminating signal it returns to the step, so "1001"
    // is still printed and completes the line begun at step 20.
    fake_process(run).request_stop();
    run.at(21).print_text("1001", true);
    run.at(55).close_channels({printer});
  });
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(process.stops(), 1);
  // Written before the stop: the finished line, not the one under way.
  EXPECT_THAT(ports.port(1).patient_calls, ElementsAre("BANNER\r\n"));
  // The rest follows when step 55 closes the channel. Nothing is lost or written twice across the
  // stop.
  EXPECT_EQ(ports.port(1).bytes, "BANNER\r\n CHECK # 1001\r\n");
}

// A step that only moves the screen's cursor model, chooses the channel
// already chosen or ends a record leaves its poll to the next step that
// does something; the run ends, or stops, as it would have at that step.
// A placement or a choice that would fail, or write, polls first.
struct DeferredPollCase {
  const char* what;
  void (*before)(cb::lifecycle::Run& run);  // after the banner, before the signal
  void (*after)(cb::lifecycle::Run& run);   // with the signal (or the stop) waiting
  std::string lpt2;          // what a terminating signal leaves on LPT2
};
// GoogleTest finds this by argument lookup and shows the case's name in a failure instead of its
// raw bytes.
void PrintTo(const DeferredPollCase& c, std::ostream* os) { *os << c.what; }

class DeferredPollTest : public RunTest, public testing::WithParamInterface<DeferredPollCase> {
 protected:
  // The status line on the screen, the banner held for LPT1, a second
  // printer open on channel 4, then the case's steps around the signal.
  ProcessEnd execute_case(bool stop) {
    // A port of the file kind is written in large blocks, so the banner is still held when the
    // signal comes. It has to be set before the routine opens the port.
    ports.port(1).kind = PrinterKind::file;
    stop_instead = stop;
    return execute([](cb::lifecycle::Run& run) {
      run.at(1).open_channel("lpt1:BIN", printer, -1, output::OpenMode::output);
      run.at(2).open_channel("lpt2:BIN", 4, -1, output::OpenMode::output);
      run.at(6).place_cursor(3, 12);
      run.at(7).print_text(" STATUS", true);  // drawn first: the banner stays held
      run.at(4).select_output(printer);
      run.at(5).print_text("BANNER", true);
      run.at(18).place_cursor(6, 12);
      run.at(19).select_output(printer);
      // GetParam is static, so a lambda without captures can call it.
      GetParam().before(run);
      if (stop_instead) {
        fake_process(run).request_stop();
      } else {
        fake_process(run).set_pending_signal(15);
      }
      GetParam().after(run);
      // close_channels polls as well, so a signal that the case's own steps had all put off would
      // be served here at the latest.
      run.at(55).close_channels({});
    });
  }
  // Static because the routine cannot capture the fixture. execute_case sets it before each run,
  // so no value carries over from another test.
  static inline bool stop_instead = false;
};

TEST_P(DeferredPollTest, ASignalEndsTheRunAsAtTheStepItself) {
  EXPECT_EQ(execute_case(false).signal, 15);
  EXPECT_EQ(ports.port(1).bytes, "BANNER\r\n");
  EXPECT_EQ(ports.port(2).bytes, GetParam().lpt2);
  // The status line is drawn at row 3, column 12, and its line end moves to row 4, column 1. The
  // placement at step 18 has no bytes here, because it changed only the cursor model.
  EXPECT_EQ(console.output, "\x1b[3;12H STATUS\x1b[4;1H");  // no report, no more drawing
}

TEST_P(DeferredPollTest, AStopWritesTheFinishedLinesAsAtTheStepItself) {
  // The way the run ends is left unchecked: after the stop the run goes on, and cases such as row
  // 99 or the unopened channel 7 then meet their own error.
  execute_case(true);
  EXPECT_EQ(process.stops(), 1);
  EXPECT_THAT(ports.port(1).patient_calls, ElementsAre("BANNER\r\n"));
}

void nothing(cb::lifecycle::Run&) {}

// The first two cases put the poll off until an item is printed. The others must poll at the step
// itself: row 99 and channel 7 cannot be done at once, and a nullopt picks the overload that polls
// each time.
INSTANTIATE_TEST_SUITE_P(
    Steps, DeferredPollTest,
    testing::Values(
        DeferredPollCase{"placement_then_choice_then_an_item", nothing,
                         [](cb::lifecycle::Run& run) {
                           run.at(22).place_cursor(7, 12);
                           run.at(23).select_output(printer);
                           run.at(24).print_text(" PAYABLE TO: ", false);
                         },
                         ""},
        DeferredPollCase{"the_end_of_a_record_then_an_item", nothing,
                         [](cb::lifecycle::Run& run) {
                           // No record was begun, which does no harm: end_record just clears the
                           // current reader, and it does so without a poll.
                           run.at(17).end_record();
                           run.at(23).select_output(printer);
                           run.at(24).print_text(" PAYABLE TO: ", true);
                         },
                         ""},
        DeferredPollCase{"a_placement_off_the_screen", nothing,
                         [](cb::lifecycle::Run& run) { run.at(22).place_cursor(99, 12); }, ""},
        DeferredPollCase{"a_placement_with_one_value", nothing,
                         [](cb::lifecycle::Run& run) { run.at(22).place_cursor(std::nullopt, 12); }, ""},
        DeferredPollCase{"a_channel_not_open", nothing, [](cb::lifecycle::Run& run) { run.at(23).select_output(7); }, ""},
        DeferredPollCase{"another_printer_in_the_middle_of_a_line",
                         [](cb::lifecycle::Run& run) {
                           run.at(31).select_output(4);
                           // Leaves a line open on channel 4, so that going back to the first
                           // printer is no longer a choice that can be made at once.
                           run.at(32).print_text("half", false);
                         },
                         // Switching would end the request on LPT2, which writes it.
                         [](cb::lifecycle::Run& run) { run.at(33).select_output(printer); }, ""}),
    [](const auto& test_info) { return std::string(test_info.param.what); });

TEST_F(RunTest, ABreakAtThePromptEndsByThatSignal) {
  // The signal arrives during the key wait, when the report is out and the exit status is settled.
  // The run must still end by the signal, with the terminal given back.
  console.on_wait_for_key = [&] { process.set_pending_signal(2); };
  EXPECT_EQ(execute(open_printer_then_missing_file).signal, 2);
  EXPECT_TRUE(console.given_back);
}

// --- Record services ---------------------------------------------------

TEST_F(RunTest, ReadsARecordBetweenBeginAndEnd) {
  files.add_file("/work/CHECK.DAT", "1001,ACME,2.5\r\n");
  EXPECT_EQ(execute([](cb::lifecycle::Run& run) {
              run.at(2).open_channel("check.dat", records, -1, output::OpenMode::input);
              EXPECT_FALSE(run.at(8).at_end(records));
              run.at(9).begin_record(records);
              // The field is all digits but is asked for as text, so it comes back as written; the
              // service called decides the type, not the data.
              EXPECT_EQ(run.at(10).read_text(), "1001");
              EXPECT_EQ(run.at(11).read_text(), "ACME");
              // 2.5 has an exact binary form, so comparing floats for equality is sound here.
              EXPECT_EQ(run.at(12).read_single(), 2.5f);
              run.at(13).end_record();
              EXPECT_TRUE(run.at(14).at_end(records));
              run.at(15).close_channels({records});
            }).status,
            0);
  EXPECT_EQ(console.output, "");
  EXPECT_EQ(files.open_handles(), 0u);
}

// The step is kept beside the routine because the test builds the expected address from it; it
// must equal the step of the failing call.
struct MisuseCase {
  const char* what;
  MainRoutine routine;
  const char* message;
  int step;
};
void PrintTo(const MisuseCase& c, std::ostream* os) { *os << c.what; }

class RecordMisuseTest : public RunTest, public testing::WithParamInterface<MisuseCase> {};

TEST_P(RecordMisuseTest, IsReportedAtItsStep) {
  files.add_file("/work/CHECK.DAT", "1,2\r\n");
  EXPECT_EQ(execute(GetParam().routine).status, cb::lifecycle::report_exit_status);
  // Nine characters such as "1000:000C" and the closing null fill the buffer exactly, for steps up
  // to 0xFFFF.
  char location[10];
  std::snprintf(location, sizeof location, "1000:%04X", static_cast<unsigned>(GetParam().step));
  EXPECT_THAT(console.writes, Contains(std::string("\r\n") + GetParam().message +
                                       " in module KORVAT   at address " + location + "\r\n"));
}

// Leaves one channel open for output and one for input, so a case can pick a channel that is open
// but of the wrong kind.
void open_both(cb::lifecycle::Run& run) {
  run.at(1).open_channel("lpt1:BIN", printer, -1, output::OpenMode::output);
  run.at(2).open_channel("check.dat", records, -1, output::OpenMode::input);
}

INSTANTIATE_TEST_SUITE_P(
    Misuse, RecordMisuseTest,
    testing::Values(
        MisuseCase{"begin_record_not_open",
                   [](cb::lifecycle::Run& run) {
                     open_both(run);
                     // Channel 7 was not opened, which is a bad number; the printer in the next
                     // case is open but not for input, which is a bad mode.
                     run.at(9).begin_record(7);
                   },
                   "Bad file name or number", 9},
        MisuseCase{"begin_record_on_the_printer",
                   [](cb::lifecycle::Run& run) {
                     open_both(run);
                     run.at(9).begin_record(printer);
                   },
                   "Bad file mode", 9},
        MisuseCase{"at_end_channel_0", [](cb::lifecycle::Run& run) { run.at(8).at_end(0); },
                   "Bad file name or number", 8},
        MisuseCase{"at_end_on_the_printer",
                   [](cb::lifecycle::Run& run) {
                     open_both(run);
                     run.at(8).at_end(printer);
                   },
                   "Bad file mode", 8},
        MisuseCase{"read_before_begin_record",
                   [](cb::lifecycle::Run& run) {
                     open_both(run);
                     // No begin_record came before, so the current reader is still null and
                     // read_text raises the error, although the file is open.
                     run.at(10).read_text();
                   },
                   "Bad file name or number", 10},
        MisuseCase{"read_after_end_record",
                   [](cb::lifecycle::Run& run) {
                     open_both(run);
                     run.at(9).begin_record(records);
                     run.at(10).read_text();
                     run.at(11).end_record();
                     // end_record cleared the reader, so this is refused even though the record
                     // still has a field and its channel is open.
                     run.at(12).read_single();
                   },
                   "Bad file name or number", 12},
        MisuseCase{"read_after_its_channel_closed",
                   [](cb::lifecycle::Run& run) {
                     open_both(run);
                     run.at(9).begin_record(records);
                     // Closes the channel in the middle of its record, with no end_record. The
                     // next read must fail like one without a record and not use the closed
                     // channel.
                     run.at(10).close_channels({records});
                     run.at(11).read_text();
                   },
                   "Bad file name or number", 11}),
    [](const auto& test_info) { return std::string(test_info.param.what); });

}  // namespace
}  // namespace cb::lifecycle
