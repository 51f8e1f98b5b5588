#include "platform/posix/printer_devices.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/lp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "platform/posix/retry.h"
#include "platform/posix/signal_flag.h"
#include "platform/posix/sys_error_posix.h"

namespace cb::platform::posix {
namespace {

using WriteResult = PrinterDevice::WriteResult;

SysError write_error(PrinterKind kind, int fd, int err) {
  // A parallel port says why it failed in its status lines.
  if (kind == PrinterKind::device && err == EIO) {
    int status = 0;
    if (::ioctl(fd, LPGETSTATUS, &status) == 0) return printer_status_error(status);
  }
  return sys_error_from_errno(err);
}

constexpr auto patience = std::chrono::seconds(1);

bool fewer_than_two_terminating_signals() noexcept { return terminating_signals_caught() < 2; }

// The descriptor made non-blocking for as long as this lives, when it was not.
class NonBlocking {
 public:
  explicit NonBlocking(int fd) : fd_(fd), flags_(::fcntl(fd, F_GETFL)) {
    made_ = flags_ != -1 && (flags_ & O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFL, flags_ | O_NONBLOCK) != -1;
  }
  ~NonBlocking() {
    if (made_) ::fcntl(fd_, F_SETFL, flags_);
  }
  NonBlocking(const NonBlocking&) = delete;
  NonBlocking& operator=(const NonBlocking&) = delete;

 private:
  int fd_;
  int flags_;
  bool made_ = false;
};

// A device, or a file or FIFO written at its end.
class FdPrinter final : public PrinterDevice {
 public:
  FdPrinter(PrinterKind kind, Descriptor fd, FileIdentity identity, bool fifo)
      : kind_(kind), fd_(std::move(fd)), identity_(identity), fifo_(fifo) {}

  // A terminal (a serial line, a pseudo-terminal) must pass every byte as it is.
  SysError make_binary_if_terminal() { return fd_.make_binary_output_if_terminal(); }

  PrinterKind kind() const override { return kind_; }

  std::size_t whole_write_limit() const override { return fifo_ ? PIPE_BUF : 0; }

  WriteResult write(std::span<const std::uint8_t> bytes) override {
    if (!fd_.is_open()) return {SysError::other, 0};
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
  bool fifo_;
};

}  // namespace

WriteResult write_all(PrinterKind kind, int fd, std::span<const std::uint8_t> bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const std::span<const std::uint8_t> rest = bytes.subspan(written);
    bool interrupted = false;
    const ssize_t n =
        retry_after_signal([&] { return ::write(fd, rest.data(), rest.size()); }, &interrupted);
    if (interrupted) return {SysError::interrupted, written};
    // Nothing taken and nothing said: the destination is not there to take it.
    if (n == 0) return {SysError::nothing_written, written};
    if (n < 0) return {write_error(kind, fd, errno), written};
    written += static_cast<std::size_t>(n);
    // A driver cut short by a signal returns what it took; the run ends now
    // rather than block again on a stuck printer.
    if (written < bytes.size() && pending_terminating_signal() != 0) return {SysError::interrupted, written};
  }
  return {SysError::none, written};
}

// Non-blocking writes with poll in between, so that neither a stalled
// destination nor a second signal holds the end of the run. A pipe or FIFO
// is written in whole-line pieces it takes whole or not at all: when the run
// gives up, what the reader has ends at a line end.
std::size_t write_patiently(int fd, std::span<const std::uint8_t> bytes, std::size_t whole_limit) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + patience;
  const NonBlocking non_blocking(fd);
  std::size_t written = 0;
  std::size_t piece_end = 0;
  while (written < bytes.size() && fewer_than_two_terminating_signals()) {
    if (written == piece_end) piece_end = written + whole_line_piece(bytes.subspan(written), whole_limit);
    const ssize_t n = retry_while(fewer_than_two_terminating_signals,
                                  [&] { return ::write(fd, bytes.data() + written, piece_end - written); });
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0 || errno != EAGAIN || Clock::now() >= deadline) break;
    // Full: wait for room until the deadline. Anything but a time-out goes
    // back to the write, which says what it was.
    if (retry_while(fewer_than_two_terminating_signals, [&] { return poll_before(fd, POLLOUT, deadline); }) == 0) {
      break;
    }
  }
  return written;
}

PrinterPorts::OpenResult refused(SysError error) {
  return {nullptr, error == SysError::none ? SysError::other : error};
}

PrinterPorts::OpenResult opened(PrinterKind kind, Descriptor fd, const struct stat& st) {
  auto printer = std::make_unique<FdPrinter>(
      kind, std::move(fd), FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
      S_ISFIFO(st.st_mode));
  if (kind == PrinterKind::device) {
    const SysError error = printer->make_binary_if_terminal();
    if (error != SysError::none) return refused(error);
  }
  return {std::move(printer), SysError::none};
}

}  // namespace cb::platform::posix
