// The running process: its arguments, the exec that replaces it, its end.
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/posix.h"
#include "platform/posix/signal_flag.h"
#include "platform/posix/signals_posix.h"
#include "platform/posix/sys_error_posix.h"

namespace cb::platform::posix {
namespace {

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

    // Caught signals fall back to their defaults by themselves; an ignored
    // SIGPIPE would not.
    const bool had_handlers = dispositions_.installed;
    restore_signal_dispositions(dispositions_);
    // execve itself: the path-searching variants retry a refused file
    // through the shell.
    ::execve(path.c_str(), pointers.data(), environ);
    const int err = errno;
    if (had_handlers) posix::install_signal_handlers(dispositions_);
    return sys_error_from_errno(err);
  }

  // _exit, not std::exit: everything of the run went out through system
  // calls already, and nothing may run once the run has ended: no atexit
  // handler, no static destructor, no late flush of a stdio buffer.
  [[noreturn]] void exit(int status) override { ::_exit(status); }

  void install_signal_handlers() override { posix::install_signal_handlers(dispositions_); }

  int pending_signal() override { return pending_terminating_signal(); }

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
