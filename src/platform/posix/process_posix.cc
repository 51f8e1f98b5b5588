// The running process: its arguments, the exec that replaces it, its end.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/posix.h"
#include "platform/posix/signal_flag.h"
#include "platform/posix/signals_posix.h"
#include "platform/posix/sys_error_posix.h"
#include "platform/posix/system_path.h"

namespace cb::platform::posix {
namespace {

// Blocks every terminating signal; returns the mask before.
sigset_t block_terminating_signals() {
  const sigset_t terminating = terminating_signals();
  sigset_t previous;
  ::sigprocmask(SIG_BLOCK, &terminating, &previous);
  return previous;
}

class PosixProcess final : public Process {
 public:
  PosixProcess(int argc, char** argv) {
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) arguments_.emplace_back(argv[i]);
  }

  const std::vector<std::string>& arguments() const override { return arguments_; }

  SysError execute(const std::string& path, const std::vector<std::string>& argv) override {
    // The system would read the name only up to the NUL: another file.
    if (path.empty() || path.find('\0') != std::string::npos) return SysError::not_found;
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (const std::string& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);

    // A terminating signal must not let check start: held back while the flag
    // is looked at, then, with the handlers gone, it ends the process by its
    // default action before execve can run.
    const sigset_t previous = block_terminating_signals();
    if (pending_terminating_signal() != 0) {
      ::sigprocmask(SIG_SETMASK, &previous, nullptr);
      return SysError::interrupted;
    }
    // Caught signals fall back to their defaults by themselves; an ignored
    // SIGPIPE or SIGXFSZ would not.
    const bool had_handlers = dispositions_.installed;
    restore_signal_dispositions(dispositions_);
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    // execve itself: the path-searching variants retry a refused file
    // through the shell.
    ::execve(system_path(path).c_str(), pointers.data(), environ);
    const int err = errno;
    if (had_handlers) posix::install_signal_handlers(dispositions_);
    return sys_error_from_errno(err);
  }

  // _exit, not std::exit: everything of the run went out through system
  // calls already, and nothing may run once the run has ended: no atexit
  // handler, no static destructor, no late flush of a stdio buffer.
  [[noreturn]] void exit(int status) override {
    // A signal that came while the run was ending still decides how it ends.
    block_terminating_signals();
    if (const int signal = pending_terminating_signal(); signal != 0) posix::end_by_signal(signal);
    ::_exit(status);
  }

  void install_signal_handlers(volatile std::sig_atomic_t& attention) override {
    keep_attention_in(attention);
    posix::install_signal_handlers(dispositions_);
  }

  int pending_signal() override { return pending_terminating_signal(); }

  bool stop_requested() override { return posix::stop_requested(); }

  void stop() override { stop_if_requested(); }

  [[noreturn]] void end_by_signal(int signal) override { posix::end_by_signal(signal); }

 private:
  std::vector<std::string> arguments_;
  SignalDispositions dispositions_;
};

}  // namespace

std::unique_ptr<Process> make_process(int argc, char** argv) {
  return std::make_unique<PosixProcess>(argc, argv);
}

}  // namespace cb::platform::posix
