// The destinations of the printer ports LPT1 to LPT3.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "bytes/bytes.h"
#include "platform/file_identity.h"
#include "platform/sys_error.h"

namespace cb::platform {

enum class PrinterKind : std::uint8_t {
  device,  // a character device: printer, serial line, pseudo-terminal, a port
  file,    // a regular file or a FIFO, written at its end; a raw print job
  pipe,    // the standard input of a spooler command
};

// One opened printer destination.
class PrinterDevice {
 public:
  virtual ~PrinterDevice() = default;

  virtual PrinterKind kind() const = 0;
  // The largest write that the destination takes whole or not at all, even
  // when it stalls (PIPE_BUF for a pipe or a FIFO); 0: none.
  virtual std::size_t whole_write_limit() const = 0;
  // Writes all the bytes, going on after short writes and retrying EINTR
  // unless a terminating signal is pending, which stops it with
  // SysError::interrupted. On failure the first `written` bytes have reached
  // the destination.
  struct WriteResult {
    SysError error = SysError::none;
    std::size_t written = 0;
  };
  virtual WriteResult write(std::span<const std::uint8_t> bytes) = 0;
  // For a run that a signal ends or stops: writes what the destination
  // takes within about a second, and stops at once when it fails or a
  // second terminating signal arrives. Returns how many bytes went out.
  virtual std::size_t write_within_patience(std::span<const std::uint8_t> bytes) = 0;
  // Releases the destination, giving a terminal its modes back. For a pipe
  // the command is waited for; a non-zero status or a signal is reported as
  // SysError::printer_error; a terminating signal gives the wait up
  // (SysError::interrupted) and leaves the command to its own end. Called at
  // most once.
  virtual SysError close() = 0;
  // The file or device written to; nothing for a spooler command.
  virtual std::optional<FileIdentity> identity() const = 0;
};

// The length of the next piece of `bytes` for a destination that takes up to
// `limit` bytes whole (0: any length): at most `limit` bytes, ending at the
// last line end within them when there is one, so that a reader that stalls
// never holds a cut line. Only a line longer than `limit` is cut.
inline std::size_t whole_line_piece(std::span<const std::uint8_t> bytes, std::size_t limit) {
  if (limit == 0 || bytes.size() <= limit) return bytes.size();
  const auto window = bytes.first(limit);
  const auto last_lf = std::find(window.rbegin(), window.rend(), bytes::lf);
  return last_lf == window.rend() ? limit : static_cast<std::size_t>(window.rend() - last_lf);
}

class PrinterPorts {
 public:
  virtual ~PrinterPorts() = default;

  // Opens the destination of port `port` (1 to 3) for writing. Any refusal
  // comes back as an error (the caller reports "Device unavailable"); a
  // blocking open that a terminating signal stopped, as SysError::interrupted.
  struct OpenResult {
    std::unique_ptr<PrinterDevice> device;
    SysError error = SysError::none;
  };
  virtual OpenResult open(int port) = 0;
};

}  // namespace cb::platform
