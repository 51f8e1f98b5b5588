// The printer ports' destinations: a device, a file or FIFO, or the standard
// input of a spooler command, chosen by the LPTn variables.
//
// Every destination is opened close-on-exec, so neither a spooler started
// later nor the program that takes over the process keeps it open.
#include <fcntl.h>
#include <linux/lp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/posix/posix.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/retry.h"
#include "platform/posix/signal_flag.h"
#include "platform/posix/sys_error_posix.h"

namespace cb::platform::posix {
namespace {

using WriteResult = PrinterDevice::WriteResult;
using OpenResult = PrinterPorts::OpenResult;

SysError write_error(PrinterKind kind, int fd, int err) {
  // A parallel port says why it failed in its status lines.
  if (kind == PrinterKind::device && err == EIO) {
    int status = 0;
    if (::ioctl(fd, LPGETSTATUS, &status) == 0) return printer_status_error(status);
  }
  return sys_error_from_errno(err);
}

WriteResult write_all(PrinterKind kind, int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    bool interrupted = false;
    const ssize_t n =
        retry_after_signal([&] { return ::write(fd, bytes.data(), bytes.size()); }, &interrupted);
    if (n > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(n));
      // A driver cut short by a signal returns what it took; the run ends now
      // rather than block again on a stuck printer.
      if (!bytes.empty() && pending_terminating_signal() != 0) return {SysError::other, true};
      continue;
    }
    if (interrupted) return {SysError::other, true};
    // Nothing taken and nothing said: the destination is not there to take it.
    if (n == 0) return {SysError::no_device, false};
    return {write_error(kind, fd, errno), false};
  }
  return {};
}

// A device, or a file or FIFO written at its end.
class FdPrinter final : public PrinterDevice {
 public:
  FdPrinter(PrinterKind kind, int fd) : kind_(kind), fd_(fd) {}

  // A terminal (a serial line, a pseudo-terminal) must pass every byte as it is.
  SysError make_binary_if_terminal() { return fd_.make_binary_output_if_terminal(); }

  PrinterKind kind() const override { return kind_; }

  WriteResult write(std::span<const std::uint8_t> bytes) override {
    if (!fd_.is_open()) return {SysError::other, false};
    return write_all(kind_, fd_.get(), bytes);
  }

  SysError close() override { return fd_.close(); }

 private:
  PrinterKind kind_;
  Descriptor fd_;
};

// The standard input of a spooler command run by the shell.
class PipePrinter final : public PrinterDevice {
 public:
  PipePrinter(int fd, pid_t pid) : fd_(fd), pid_(pid) {}

  ~PipePrinter() override {
    if (!fd_.is_open()) return;
    static_cast<void>(fd_.close());
    // Not waited for here: a run that drops its channels is ending at once.
    ::waitpid(pid_, nullptr, WNOHANG);
  }

  PrinterKind kind() const override { return PrinterKind::pipe; }

  WriteResult write(std::span<const std::uint8_t> bytes) override {
    if (!fd_.is_open()) return {SysError::other, false};
    return write_all(PrinterKind::pipe, fd_.get(), bytes);
  }

  SysError close() override {
    if (!fd_.is_open()) return SysError::none;
    const SysError close_error = fd_.close();
    int status = 0;
    // The command has the print only once it has ended well.
    if (retry_after_signal([&] { return ::waitpid(pid_, &status, 0); }) == -1) {
      // ECHILD: someone else reaped it, so how it ended is unknown.
      return SysError::other;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return SysError::printer_error;
    return close_error;
  }

 private:
  Descriptor fd_;
  pid_t pid_;
};

OpenResult refused(SysError error) {
  return {nullptr, error == SysError::none ? SysError::other : error, false};
}

OpenResult open_pipe(const std::string& command) {
  if (command.find_first_not_of(" \t") == std::string::npos) return refused(SysError::not_found);

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) == -1) return refused(sys_error_from_errno(errno));
  int read_end = ends[0];
  const int write_end = ends[1];
  // dup2 onto itself would leave close-on-exec set and the command without input.
  if (read_end == STDIN_FILENO) {
    read_end = ::fcntl(ends[0], F_DUPFD_CLOEXEC, 3);
    const int dup_errno = errno;
    ::close(ends[0]);
    if (read_end == -1) {
      ::close(write_end);
      return refused(sys_error_from_errno(dup_errno));
    }
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attributes);
  ::posix_spawn_file_actions_adddup2(&actions, read_end, STDIN_FILENO);
  // The command gets the usual signal setup, not this program's: SIGPIPE
  // back to its default and nothing blocked.
  sigset_t defaults;
  sigset_t mask;
  ::sigemptyset(&defaults);
  ::sigaddset(&defaults, SIGPIPE);
  ::sigemptyset(&mask);
  ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  ::posix_spawnattr_setsigmask(&attributes, &mask);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::string arg0 = "sh";
  std::string arg1 = "-c";
  std::string arg2 = command;
  char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
  pid_t pid = 0;
  const int spawn_error = ::posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  ::close(read_end);
  if (spawn_error != 0) {
    ::close(write_end);
    return refused(sys_error_from_errno(spawn_error));
  }
  try {
    return {std::make_unique<PipePrinter>(write_end, pid), SysError::none, false};
  } catch (...) {
    ::close(write_end);
    ::waitpid(pid, nullptr, 0);
    throw;
  }
}

// `redirected`: the path came from the port's variable and may name a file;
// the port's own device file must be a device, and is never created.
OpenResult open_path(const std::string& path, bool redirected) {
  if (path.find('\0') != std::string::npos) return refused(SysError::not_found);
  struct stat st {};
  int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
  PrinterKind kind = PrinterKind::file;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISCHR(st.st_mode)) {
      kind = PrinterKind::device;
    } else if (S_ISDIR(st.st_mode)) {
      return refused(SysError::access);
    } else if (!redirected || (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode))) {
      return refused(SysError::no_device);  // a socket, a block device, a stray file
    }
  } else if (errno != ENOENT || !redirected) {
    return refused(sys_error_from_errno(errno));
  }
  // Printing to a file adds to what is there, as a printer never takes back a page.
  if (kind == PrinterKind::file) flags |= O_APPEND | O_CREAT;

  bool interrupted = false;
  const int fd =
      retry_after_signal([&] { return ::open(path.c_str(), flags, 0666); }, &interrupted);
  if (fd == -1) {
    if (interrupted) return {nullptr, SysError::other, true};
    return refused(sys_error_from_errno(errno));
  }
  std::unique_ptr<FdPrinter> printer;
  try {
    printer = std::make_unique<FdPrinter>(kind, fd);
  } catch (...) {
    ::close(fd);
    throw;
  }
  // What was opened must still be what was looked at.
  if (::fstat(fd, &st) == -1) return refused(sys_error_from_errno(errno));
  const bool expected = kind == PrinterKind::device ? S_ISCHR(st.st_mode)
                                                    : S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode);
  if (!expected) return refused(SysError::no_device);
  if (kind == PrinterKind::device) {
    const SysError error = printer->make_binary_if_terminal();
    if (error != SysError::none) return refused(error);
  }
  return {std::move(printer), SysError::none, false};
}

class PosixPrinterPorts final : public PrinterPorts {
 public:
  OpenResult open(int port) override {
    if (port < 1 || port > 3) return refused(SysError::no_device);
    const std::string variable = "LPT" + std::to_string(port);
    const char* value = std::getenv(variable.c_str());
    if (value == nullptr || *value == '\0') {
      return open_path("/dev/lp" + std::to_string(port - 1), false);
    }
    const std::string destination = value;
    if (destination.front() == '|') return open_pipe(destination.substr(1));
    return open_path(destination, true);
  }
};

}  // namespace

std::unique_ptr<PrinterPorts> make_printer_ports() { return std::make_unique<PosixPrinterPorts>(); }

}  // namespace cb::platform::posix
