// The printer ports' destinations: a device, a file or FIFO, or the standard
// input of a spooler command, chosen by the LPTn variables.
//
// Every destination is opened close-on-exec, so neither a spooler started
// later nor the program that takes over the process keeps it open.
#include <fcntl.h>
#include <limits.h>
#include <linux/lp.h>
#include <linux/magic.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/posix.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/retry.h"
#include "platform/posix/signal_flag.h"
#include "platform/posix/sys_error_posix.h"
#include "platform/posix/system_path.h"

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
  std::size_t written = 0;
  while (written < bytes.size()) {
    const std::span<const std::uint8_t> rest = bytes.subspan(written);
    bool interrupted = false;
    const ssize_t n =
        retry_after_signal([&] { return ::write(fd, rest.data(), rest.size()); }, &interrupted);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      // A driver cut short by a signal returns what it took; the run ends now
      // rather than block again on a stuck printer.
      if (written < bytes.size() && pending_terminating_signal() != 0) {
        return {SysError::other, true, written};
      }
      continue;
    }
    if (interrupted) return {SysError::other, true, written};
    // Nothing taken and nothing said: the destination is not there to take it.
    if (n == 0) return {SysError::nothing_written, false, written};
    return {write_error(kind, fd, errno), false, written};
  }
  return {SysError::none, false, written};
}

constexpr auto patience = std::chrono::seconds(1);

// Non-blocking writes with poll in between, so that neither a stalled
// destination nor a second signal holds the end of the run. A pipe or FIFO
// is written in whole-line pieces it takes whole or not at all: when the run
// gives up, what the reader has ends at a line end.
std::size_t write_patiently(int fd, std::span<const std::uint8_t> bytes, std::size_t whole_limit) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + patience;
  const int flags = ::fcntl(fd, F_GETFL);
  const bool made_non_blocking = flags != -1 && (flags & O_NONBLOCK) == 0 &&
                                 ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != -1;
  std::size_t written = 0;
  std::size_t piece_end = 0;
  while (written < bytes.size() && terminating_signals_caught() < 2) {
    if (written == piece_end) piece_end = written + whole_line_piece(bytes.subspan(written), whole_limit);
    const ssize_t n = ::write(fd, bytes.data() + written, piece_end - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) break;
    if (errno == EINTR) continue;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd out{fd, POLLOUT, 0};
    if (::poll(&out, 1, static_cast<int>(left.count())) == 0) break;
  }
  if (made_non_blocking) ::fcntl(fd, F_SETFL, flags);
  return written;
}

// A device, or a file or FIFO written at its end.
class FdPrinter final : public PrinterDevice {
 public:
  FdPrinter(PrinterKind kind, int fd, FileIdentity identity) : kind_(kind), fd_(fd), identity_(identity) {}

  void set_fifo(bool fifo) { fifo_ = fifo; }

  // A terminal (a serial line, a pseudo-terminal) must pass every byte as it is.
  SysError make_binary_if_terminal() { return fd_.make_binary_output_if_terminal(); }

  PrinterKind kind() const override { return kind_; }

  std::size_t whole_write_limit() const override { return fifo_ ? PIPE_BUF : 0; }

  WriteResult write(std::span<const std::uint8_t> bytes) override {
    if (!fd_.is_open()) return {SysError::other, false, 0};
    return write_all(kind_, fd_.get(), bytes);
  }

  std::size_t write_within_patience(std::span<const std::uint8_t> bytes) override {
    return fd_.is_open() ? write_patiently(fd_.get(), bytes, whole_write_limit()) : 0;
  }

  SysError close() override { return fd_.close(); }

  std::optional<FileIdentity> identity() const override { return identity_; }

 private:
  PrinterKind kind_;
  Descriptor fd_;
  FileIdentity identity_;
  bool fifo_ = false;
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

  std::size_t whole_write_limit() const override { return PIPE_BUF; }

  WriteResult write(std::span<const std::uint8_t> bytes) override {
    if (!fd_.is_open()) return {SysError::other, false, 0};
    return write_all(PrinterKind::pipe, fd_.get(), bytes);
  }

  std::size_t write_within_patience(std::span<const std::uint8_t> bytes) override {
    return fd_.is_open() ? write_patiently(fd_.get(), bytes, whole_write_limit()) : 0;
  }

  std::optional<FileIdentity> identity() const override { return std::nullopt; }

  SysError close() override {
    if (!fd_.is_open()) return SysError::none;
    const SysError close_error = fd_.close();
    int status = 0;
    // The command has the print only once it has ended well. A run told to
    // end does not wait for it: a hung spooler must not make it unkillable.
    bool interrupted = pending_terminating_signal() != 0;
    if (!interrupted && retry_after_signal([&] { return ::waitpid(pid_, &status, 0); }, &interrupted) == -1) {
      // ECHILD: someone else reaped it, so how it ended is unknown.
      if (!interrupted) return SysError::other;
    }
    if (interrupted) return SysError::interrupted;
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

// Whether a link may be followed, by the kernel's protected_symlinks rule:
// in a world-writable sticky folder only a link of the user or of the
// folder's owner, so nobody can plant one there for another user's run.
bool may_follow(const std::string& folder, const struct stat& link) {
  struct stat st {};
  if (::stat(system_path(folder.empty() ? "/" : folder).c_str(), &st) == -1) return false;
  const bool shared = (st.st_mode & S_ISVTX) != 0 && (st.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == ::geteuid() || link.st_uid == st.st_uid;
}

void push_components(const std::string& path, std::vector<std::string>& pending) {
  std::size_t end = path.size();
  while (end > 0) {
    const std::size_t slash = path.rfind('/', end - 1);
    const std::size_t begin = slash == std::string::npos ? 0 : slash + 1;
    if (end > begin) pending.emplace_back(path, begin, end - begin);
    if (slash == std::string::npos) break;
    end = slash;
  }
}

// What a printer path names, every link on the way followed by hand and
// judged by may_follow.
struct Look {
  bool found = false;
  struct stat st {};      // found: the file itself, never a link
  std::string path;       // found: the path without links; else the missing name in `folder`
  std::string folder;     // the folder that holds it, without links ("" is the root)
  bool through_link = false;  // the missing name is a link's target: a dangling link
  bool follow_last = false;   // `path` ends in a link the kernel must follow
};

bool on_proc(const std::string& folder) {
  struct statfs fs {};
  return ::statfs(system_path(folder.empty() ? "/" : folder).c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

SysError look_at(const std::string& given, Look& look) {
  std::string resolved;  // absolute, free of links; "" is the root
  if (given.front() != '/') {
    char* raw = ::getcwd(nullptr, 0);
    if (raw == nullptr) return sys_error_from_errno(errno);
    resolved = raw;
    std::free(raw);
    if (resolved == "/") resolved.clear();
  }
  std::vector<std::string> pending;  // components still to walk, the next one last
  push_components(given, pending);
  int links = 0;
  bool last_from_link = false;
  while (!pending.empty()) {
    const std::string component = std::move(pending.back());
    pending.pop_back();
    if (component == ".") continue;
    if (component == "..") {
      resolved.erase(std::min(resolved.size(), resolved.rfind('/')));
      continue;
    }
    const bool last = pending.empty();
    const std::string candidate = resolved + "/" + component;
    struct stat st {};
    if (::lstat(system_path(candidate).c_str(), &st) == -1) {
      if (errno != ENOENT || !last) return sys_error_from_errno(errno);
      look.folder = resolved;
      look.path = candidate;
      look.through_link = last_from_link;
      return SysError::none;
    }
    if (S_ISLNK(st.st_mode)) {
      if (++links > 40 || !may_follow(resolved, st)) return SysError::access;
      if (last && on_proc(resolved)) {
        // A process's own descriptors (/dev/stdout): their targets need not
        // be paths, and only the kernel can follow them.
        if (::stat(system_path(candidate).c_str(), &look.st) == -1) return sys_error_from_errno(errno);
        look.found = true;
        look.follow_last = true;
        look.path = candidate;
        look.folder = resolved;
        return SysError::none;
      }
      std::string target(PATH_MAX, '\0');
      const ssize_t n = ::readlink(system_path(candidate).c_str(), target.data(), target.size());
      if (n <= 0 || n >= PATH_MAX) return SysError::other;
      target.resize(static_cast<std::size_t>(n));
      if (target.front() == '/') resolved.clear();
      push_components(target, pending);
      // Once the named file is a link, whatever is missing is its target.
      if (last) last_from_link = true;
      continue;
    }
    resolved = candidate;
    if (last) {
      look.found = true;
      look.st = st;
      look.path = resolved;
      look.folder = resolved.substr(0, resolved.rfind('/'));
      return SysError::none;
    }
  }
  // The path names a folder, or the root itself.
  look.found = true;
  look.path = resolved.empty() ? "/" : resolved;
  if (::stat(look.path.c_str(), &look.st) == -1) return sys_error_from_errno(errno);
  return SysError::none;
}

bool in_dev(const std::string& folder) { return folder == "/dev" || folder.starts_with("/dev/"); }

OpenResult opened(PrinterKind kind, int fd, const struct stat& st) {
  std::unique_ptr<FdPrinter> printer;
  try {
    printer = std::make_unique<FdPrinter>(
        kind, fd, FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)});
  } catch (...) {
    ::close(fd);
    throw;
  }
  printer->set_fifo(S_ISFIFO(st.st_mode));
  if (kind == PrinterKind::device) {
    const SysError error = printer->make_binary_if_terminal();
    if (error != SysError::none) return refused(error);
  }
  return {std::move(printer), SysError::none, false};
}

// `redirected`: the path came from the port's variable and may name a file;
// the port's own device file must be a device, and is never created.
OpenResult open_path(const std::string& path, bool redirected) {
  if (path.empty() || path.find('\0') != std::string::npos) return refused(SysError::not_found);
  // A file that appears between the look and the creation is looked at again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    Look look;
    if (const SysError error = look_at(path, look); error != SysError::none) return refused(error);

    if (!look.found) {
      // A dangling link would create its target; a missing device is a
      // printer that is not there.
      if (!redirected || look.through_link || in_dev(look.folder)) return refused(SysError::no_device);
      const int fd = ::open(system_path(look.path).c_str(),
                            O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
      if (fd == -1) {
        if (errno == EEXIST) continue;
        return refused(sys_error_from_errno(errno));
      }
      struct stat st {};
      if (::fstat(fd, &st) == -1 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refused(SysError::no_device);
      }
      return opened(PrinterKind::file, fd, st);
    }

    const struct stat& first = look.st;
    PrinterKind kind = PrinterKind::file;
    if (S_ISCHR(first.st_mode)) {
      kind = PrinterKind::device;
    } else if (S_ISDIR(first.st_mode)) {
      return refused(SysError::access);
    } else if (!redirected || (!S_ISREG(first.st_mode) && !S_ISFIFO(first.st_mode))) {
      return refused(SysError::no_device);  // a socket, a block device, a stray file
    }
    // Printing to a file adds to what is there, as a printer never takes back a page.
    const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | (look.follow_last ? 0 : O_NOFOLLOW) |
                      (kind == PrinterKind::file ? O_APPEND : 0);
    bool interrupted = false;
    const int fd = retry_after_signal([&] { return ::open(system_path(look.path).c_str(), flags); }, &interrupted);
    if (fd == -1) {
      if (interrupted) return {nullptr, SysError::other, true};
      return refused(sys_error_from_errno(errno));
    }
    // What was opened must still be what was looked at.
    struct stat st {};
    if (::fstat(fd, &st) == -1 || st.st_dev != first.st_dev || st.st_ino != first.st_ino ||
        (st.st_mode & S_IFMT) != (first.st_mode & S_IFMT)) {
      ::close(fd);
      return refused(SysError::no_device);
    }
    return opened(kind, fd, st);
  }
  return refused(SysError::no_device);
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
