// A process for unit tests: records the exec it was asked for and can refuse
// it; ending the process throws instead, so the test can catch the ending.
//
// Example:
//   FakeProcess process({"a", "b"});
//   process.refuse_exec(SysError::bad_format);
//   ProcessEnd end = until_process_ends([&] { run.execute(main_routine); });
//   EXPECT_EQ(end.status, 255);
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace cb::platform {

// Thrown by exit(): the process ended with this status.
struct ProcessExited {
  int status;
};
// Thrown by end_by_signal(): the process ended by this signal.
struct ProcessSignalled {
  int signal;
};
// Thrown by an exec that the fake lets succeed: the image was replaced.
struct ProcessReplaced {
  std::string path;
  std::vector<std::string> argv;
};

// How a body that should end the process ended; all empty if it returned.
struct ProcessEnd {
  std::optional<int> status;               // exit(status)
  std::optional<int> signal;               // end_by_signal(signal)
  std::optional<ProcessReplaced> replaced;  // a successful exec
};
ProcessEnd until_process_ends(const std::function<void()>& body);

class FakeProcess : public Process {
 public:
  explicit FakeProcess(std::vector<std::string> arguments = {});
  FakeProcess(const FakeProcess&) = delete;
  FakeProcess& operator=(const FakeProcess&) = delete;

  // Makes every later exec return `error` instead of replacing the image.
  void refuse_exec(SysError error) { exec_refusal_ = error; }
  // The terminating signal that pending_signal() reports from now on.
  void set_pending_signal(int signal) {
    pending_signal_ = signal;
    *attention_ = signal != 0 || stop_requested_ ? 1 : 0;
  }
  // A stop that waits for the main flow; `on_stop` runs when it is served.
  void request_stop(std::function<void()> on_stop = {}) {
    stop_requested_ = true;
    *attention_ = 1;
    on_stop_ = std::move(on_stop);
  }
  int stops() const { return stops_; }
  // Runs inside execute(), before it succeeds or refuses: a place to look at
  // what the other fakes hold at the moment of the exec.
  void on_execute(std::function<void()> hook) { on_execute_ = std::move(hook); }

  struct Exec {
    std::string path;
    std::vector<std::string> argv;
  };
  const std::vector<Exec>& execs() const { return execs_; }
  int handler_installs() const { return handler_installs_; }
  // Runs inside install_signal_handlers, at start-up.
  void on_install(std::function<void()> hook) { on_install_ = std::move(hook); }

  const std::vector<std::string>& arguments() const override { return arguments_; }
  SysError execute(const std::string& path, const std::vector<std::string>& argv) override;
  [[noreturn]] void exit(int status) override;
  // The flag that says so is the run's from now on.
  void install_signal_handlers(volatile std::sig_atomic_t& attention) override {
    ++handler_installs_;
    attention = *attention_;
    attention_ = &attention;
    if (on_install_) on_install_();
  }
  int pending_signal() override { return pending_signal_; }
  bool stop_requested() override { return stop_requested_; }
  void stop() override;
  [[noreturn]] void end_by_signal(int signal) override;

 private:
  std::vector<std::string> arguments_;
  SysError exec_refusal_ = SysError::none;
  int pending_signal_ = 0;
  volatile std::sig_atomic_t own_attention_ = 0;
  volatile std::sig_atomic_t* attention_ = &own_attention_;
  bool stop_requested_ = false;
  std::function<void()> on_stop_;
  int stops_ = 0;
  std::function<void()> on_execute_;
  std::function<void()> on_install_;
  std::vector<Exec> execs_;
  int handler_installs_ = 0;
};

}  // namespace cb::platform
