// One run of a listing program: what it owns, from start-up to its end.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "errors/error.h"
#include "output/channel_table.h"
#include "output/screen.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/printer_device.h"
#include "platform/process.h"
#include "records/record_input.h"

namespace cb::lifecycle {

// The place of the failing call in a report is a fixed base and, as its
// offset, the number of the main routine's call site.
inline constexpr std::uint16_t location_base = 0x1000;

// The status after a report: a caller must be able to tell a failed listing
// from a finished one.
inline constexpr int report_exit_status = 1;

// Set aside at start for the way out of a shortage: raising the error,
// the report, giving the terminal back.
inline constexpr std::size_t startup_reserve = 16 * 1024;

// Filled once at start-up; read by the hand-over and by end_run.
struct StartupRecord {
  bool input_is_console = false;   // standard input is a terminal
  bool output_is_console = false;  // standard output is a terminal
  errors::ErrorCode pending_error_code = 0;
};

class Run;

// The services the main routines call. Each does its work or raises the
// fatal error; none returns an error. They are the run's own face to its
// main routine: run.at(step) hands them out, through a Step.
class Services {
 public:
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  void open_channel(std::string_view name, int channel, int record_length, output::OpenMode mode);
  bool at_end(int channel);
  void begin_record(int channel);
  // The next field's text, held by the reader until the next begin_record
  // of its channel: the main routine's record keeps the view.
  std::string_view read_text();
  float read_single();
  void end_record();
  // The printing services are called for every item of every record, and
  // are defined inline below, after Run.
  void place_cursor(std::optional<int> row, std::optional<int> column);
  void place_cursor(int row, int column);  // both given, as a listing does
  void select_output(int channel);
  void print_text(std::string_view text, bool ends_line);
  void set_picture(std::string_view picture);
  void write_number_with_picture(float value, bool ends_line);
  void print_number(float value, bool ends_line);
  void close_channels(std::initializer_list<int> channels);
  [[noreturn]] void hand_over(std::string_view program);

 private:
  friend class Run;
  Services() = default;
  ~Services() = default;
  // The run these services are part of, at a fixed place from them.
  Run& run();

  records::RecordInput* current_ = nullptr;  // between begin_record and end_record
};

// One step of a main routine, as run.at(step) hands it out, to be used at
// once: its services, each after a poll for a signal. A service that,
// as it goes at once, does nothing that the end of the run could tell
// apart from its not having happened (a placement that only moves the
// screen's cursor model, the channel already chosen chosen again, the end
// of a record) leaves the poll to the next step that does something: a
// signal then ends the run, or a stop writes the finished lines, exactly
// as it would have at this step.
class Step {
 public:
  // The services, after the poll, for a caller that holds them.
  operator Services&() { return polled(); }

  void open_channel(std::string_view name, int channel, int record_length, output::OpenMode mode) {
    polled().open_channel(name, channel, record_length, mode);
  }
  bool at_end(int channel) { return polled().at_end(channel); }
  void begin_record(int channel) { polled().begin_record(channel); }
  std::string_view read_text() { return polled().read_text(); }
  float read_single() { return polled().read_single(); }
  void end_record();
  void place_cursor(std::optional<int> row, std::optional<int> column) { polled().place_cursor(row, column); }
  void place_cursor(int row, int column);
  void select_output(int channel);
  // At the call site, so that the text request's body stays one shared
  // function for each value of ends_line.
  [[gnu::always_inline]] void print_text(std::string_view text, bool ends_line) {
    polled().print_text(text, ends_line);
  }
  [[gnu::always_inline]] void set_picture(std::string_view picture) { polled().set_picture(picture); }
  [[gnu::always_inline]] void write_number_with_picture(float value, bool ends_line) {
    polled().write_number_with_picture(value, ends_line);
  }
  [[gnu::always_inline]] void print_number(float value, bool ends_line) { polled().print_number(value, ends_line); }
  void close_channels(std::initializer_list<int> channels) { polled().close_channels(channels); }
  [[noreturn]] void hand_over(std::string_view program) { polled().hand_over(program); }

 private:
  friend class Run;
  explicit Step(Run& run) : run_(run) {}
  // Serves a signal that waits (one load and a branch), then the services.
  Services& polled();

  Run& run_;
};

// A main routine names each call site with run.at(step).
using MainRoutine = void (*)(Run&);

class Run : private Services {
 public:
  // `module_name` is the 8-byte name of the program's reports.
  Run(std::string_view module_name, platform::Console& console, platform::FileSystem& files,
      platform::PrinterPorts& ports, platform::Process& process);

  // Start-up, the main routine, and one of the two ways out. Never returns.
  [[noreturn]] void execute(MainRoutine main_routine);

  // Names the main routine's call site for a report (one store), then
  // hands out its services, which poll for a signal.
  Step at(std::uint16_t step) {
    step_ = step;
    return Step(*this);
  }

  // Resolves, checks and starts the program in this process.
  [[noreturn]] void hand_over(std::string_view program);
  // The termination sequence.
  [[noreturn]] void end_run(int status);
  // Where a raised error (errors::raise_fatal_error throws) ends: the
  // report, then end_run(report_exit_status), which ends the process.
  [[noreturn]] void report_and_end(errors::ErrorCode code);
  // The same at the error's own place, when it has one.
  [[noreturn]] void report_and_end(const errors::FatalError& error);
  // A terminating signal: every setting given back, then the process ends by it.
  [[noreturn]] void end_by_signal();
  // The key pause at the console.
  void error_pause();

  output::ChannelTable& channels() { return channels_; }
  output::Screen& screen() { return screen_; }

 private:
  friend class Services;  // the run they are part of
  friend class Step;
  friend struct RunInspection;  // the tests' look at the start-up record
  void start_up();
  // The step and the screen cursor of a failure's own place, when it has one.
  void move_to_place(const errors::FatalError& error);
  // A terminating signal ends the run; a stop writes the finished printer
  // lines, then stops.
  void serve_signal();
  // A step's placement or choice that cannot go at once: the poll, then
  // the service. Out of line, as they are seldom taken.
  void polled_place_cursor(int row, int column);
  void polled_select_output(int channel);

  std::string module_name_;
  platform::Console& console_;
  platform::FileSystem& files_;
  platform::Process& process_;
  StartupRecord startup_;
  // The main routine's current step: the offset of a report's location,
  // and the mark of each printed item (the channel table reads it). Wide,
  // so that a step costs one store.
  std::uint32_t step_ = 0;
  // Not 0 while a signal waits for the main flow: the process's handlers
  // set it, the steps read it (Step).
  volatile std::sig_atomic_t signal_attention_ = 0;
  output::Screen screen_;
  output::ChannelTable channels_;
  bool report_written_ = false;   // a report or fault text is on the console
  bool channels_closing_ = false;  // end_run has begun closing the channels
};

inline Run& Services::run() { return static_cast<Run&>(*this); }

inline Services& Step::polled() {
  if (run_.signal_attention_ != 0) [[unlikely]] run_.serve_signal();
  return run_;
}

inline void Step::end_record() { static_cast<Services&>(run_).end_record(); }

inline void Step::place_cursor(int row, int column) {
  if (!run_.screen().place_cursor_at_once(row, column)) [[unlikely]] run_.polled_place_cursor(row, column);
}

inline void Step::select_output(int channel) {
  if (!run_.channels().select_output_at_once(channel)) [[unlikely]] run_.polled_select_output(channel);
}

inline bool Services::at_end(int channel) { return run().channels().input_channel(channel).at_end(); }

inline void Services::begin_record(int channel) {
  current_ = &run().channels().input_channel(channel);
  current_->begin_record();
}

inline std::string_view Services::read_text() {
  if (current_ == nullptr) [[unlikely]] errors::raise_fatal_error(errors::bad_file_name_or_number);
  return current_->read_text();
}

inline float Services::read_single() {
  if (current_ == nullptr) [[unlikely]] errors::raise_fatal_error(errors::bad_file_name_or_number);
  return current_->read_single();
}

inline void Services::end_record() { current_ = nullptr; }

inline void Services::place_cursor(std::optional<int> row, std::optional<int> column) {
  run().screen().place_cursor(row, column);
}

inline void Services::place_cursor(int row, int column) { run().screen().place_cursor(row, column); }

inline void Services::select_output(int channel) { run().channels().select_output(channel); }

[[gnu::always_inline]] inline void Services::print_text(std::string_view text, bool ends_line) {
  run().channels().request().print_text(text, ends_line);
}

[[gnu::always_inline]] inline void Services::set_picture(std::string_view picture) {
  run().channels().request().set_picture(picture);
}

// While a picture is active the channel table formats through it.
[[gnu::always_inline]] inline void Services::write_number_with_picture(float value, bool ends_line) {
  run().channels().request().print_number(value, ends_line);
}

[[gnu::always_inline]] inline void Services::print_number(float value, bool ends_line) {
  run().channels().request().print_number(value, ends_line);
}

}  // namespace cb::lifecycle
