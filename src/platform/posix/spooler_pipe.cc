#include "platform/posix/spooler_pipe.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <utility>

#include "platform/posix/descriptor.h"
#include "platform/posix/printer_devices.h"
#include "platform/posix/retry.h"
#include "platform/posix/signal_flag.h"
#include "platform/posix/sys_error_posix.h"

namespace cb::platform::posix {
namespace {

using WriteResult = PrinterDevice::WriteResult;

// The standard input of a spooler command run by the shell.
class PipePrinter final : public PrinterDevice {
 public:
  PipePrinter(Descriptor fd, pid_t pid) : fd_(std::move(fd)), pid_(pid) {}

  ~PipePrinter() override {
    if (!fd_.is_open()) return;
    static_cast<void>(fd_.close());
    // Not waited for here: a run that drops its channels is ending at once.
    ::waitpid(pid_, nullptr, WNOHANG);
  }

  PrinterKind kind() const override { return PrinterKind::pipe; }

  std::size_t whole_write_limit() const override { return PIPE_BUF; }

  WriteResult write(std::span<const std::uint8_t> bytes) override {
    if (!fd_.is_open()) return {SysError::other, 0};
    return write_all(PrinterKind::pipe, fd_.get(), bytes);
  }

  std::size_t write_within_patience(std::span<const std::uint8_t> bytes) override {
    return fd_.is_open() ? write_patiently(fd_.get(), bytes, whole_write_limit()) : 0;
  }

  std::optional<FileIdentity> identity() const override { return std::nullopt; }

  SysError close() override {
    if (!fd_.is_open()) return SysError::none;
    const SysError close_error = fd_.close();
    // The command has the print only once it has ended well. A run told to
    // end does not wait for it: a hung spooler must not make it unkillable.
    if (pending_terminating_signal() != 0) return SysError::interrupted;
    int status = 0;
    bool interrupted = false;
    if (retry_after_signal([&] { return ::waitpid(pid_, &status, 0); }, &interrupted) == -1) {
      // ECHILD: someone else reaped it, so how it ended is unknown.
      return interrupted ? SysError::interrupted : SysError::other;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return SysError::printer_error;
    return close_error;
  }

 private:
  Descriptor fd_;
  pid_t pid_;
};

// The pipe's read end as the command's standard input will be dup'ed from:
// never descriptor 0 itself, as dup2 onto itself would leave close-on-exec
// set and the command without input.
SysError off_standard_input(Descriptor& read_end) {
  if (read_end.get() != STDIN_FILENO) return SysError::none;
  Descriptor moved(::fcntl(read_end.get(), F_DUPFD_CLOEXEC, 3));
  if (!moved.is_open()) return sys_error_from_errno(errno);
  read_end = std::move(moved);
  return SysError::none;
}

// Starts `sh -c command` reading `input`; the spawn's error number, 0 when
// it started.
int spawn_shell(const std::string& command, int input, pid_t& pid) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attributes);
  ::posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  // The command gets the usual signal setup, not this program's: SIGPIPE
  // and SIGXFSZ back to their defaults and nothing blocked.
  sigset_t defaults;
  sigset_t mask;
  ::sigemptyset(&defaults);
  ::sigaddset(&defaults, SIGPIPE);
  ::sigaddset(&defaults, SIGXFSZ);
  ::sigemptyset(&mask);
  ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  ::posix_spawnattr_setsigmask(&attributes, &mask);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::string arg0 = "sh";
  std::string arg1 = "-c";
  std::string arg2 = command;
  char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
  const int spawn_error = ::posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  return spawn_error;
}

}  // namespace

PrinterPorts::OpenResult open_pipe(const std::string& command) {
  if (command.find_first_not_of(" \t") == std::string::npos) return refused(SysError::not_found);

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) == -1) return refused(sys_error_from_errno(errno));
  Descriptor read_end(ends[0]);
  Descriptor write_end(ends[1]);
  if (const SysError error = off_standard_input(read_end); error != SysError::none) return refused(error);

  pid_t pid = 0;
  const int spawn_error = spawn_shell(command, read_end.get(), pid);
  // The command has its own copy; with ours open, a write would never see
  // that the command has gone.
  static_cast<void>(read_end.close());
  if (spawn_error != 0) return refused(sys_error_from_errno(spawn_error));
  try {
    return {std::make_unique<PipePrinter>(std::move(write_end), pid), SysError::none};
  } catch (...) {
    // Its end of input first, or the command would never end to be waited for.
    static_cast<void>(write_end.close());
    ::waitpid(pid, nullptr, 0);
    throw;
  }
}

}  // namespace cb::platform::posix
