/*
 * Ends the process by throwing, which unwinds the code under test until until_process_ends sorts
 * the exception into one ProcessEnd field.
 */
#include "fakes/fake_process.h"

#include <utility>

namespace cb::platform {

ProcessEnd until_process_ends(const std::function<void()>& body) {
  ProcessEnd end;
  try {
    // An exception of another type passes through to the caller.
    body();
  } catch (const ProcessExited& exited) {
    end.status = exited.status;
  } catch (const ProcessSignalled& signalled) {
    end.signal = signalled.signal;
  } catch (ProcessReplaced& replaced) {
    end.replaced = std::move(replaced);
  }
  return end;
}

FakeProcess::FakeProcess(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

SysError FakeProcess::execute(const std::string& path, const std::vector<std::string>& argv) {
  execs_.push_back({path, argv});
  // The hook runs before the checks, so a signal it sets still yields interrupted.
  if (on_execute_) on_execute_();
  // As the real one: a pending terminating signal starts nothing.
  if (pending_signal_ != 0) return SysError::interrupted;
  if (exec_refusal_ != SysError::none) return exec_refusal_;
  throw ProcessReplaced{path, argv};
}

void FakeProcess::stop() {
  if (!stop_requested_) return;
  // Cleared first; a signal still pending keeps the attention flag at 1 after the stop is served.
  stop_requested_ = false;
  *attention_ = pending_signal_ != 0 ? 1 : 0;
  ++stops_;
  if (on_stop_) on_stop_();
}

void FakeProcess::exit(int status) { throw ProcessExited{status}; }

void FakeProcess::end_by_signal(int signal) { throw ProcessSignalled{signal}; }

}  // namespace cb::platform
