// The file system as the services see it: folders to look names up in,
// files to read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/file_identity.h"
#include "platform/sys_error.h"

namespace cb::platform {

// One file opened for reading.
class InputFile {
 public:
  virtual ~InputFile() = default;

  struct ReadResult {
    std::size_t count = 0;  // 0 with no error: the end of the file
    SysError error = SysError::none;  // SysError::interrupted: stopped by a terminating signal
  };
  // Reads up to buffer.size() bytes from the current offset, retrying EINTR
  // unless a terminating signal is pending. A signal that is pending already
  // stops it before it reads: a scan that never waits must still end.
  virtual ReadResult read(std::span<std::uint8_t> buffer) = 0;
  // Moves to an absolute offset.
  virtual SysError seek(std::uint64_t offset) = 0;
  // The file's size in bytes, in `size`.
  virtual SysError size(std::uint64_t& size) = 0;
  // A terminal, a serial line or another character device rather than a file.
  virtual bool is_character_device() const = 0;
  // A regular file: its reads never wait for a writer.
  virtual bool is_regular_file() const = 0;
  // Puts a terminal into raw mode for as long as the file is open.
  virtual SysError set_raw_mode() = 0;
  // Releases the handle (modes given back first); called at most once.
  virtual SysError close() = 0;
  // The file this handle reads, when the system can tell.
  virtual std::optional<FileIdentity> identity() const = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The current directory of `drive` ('A' to 'Z'), or of the current drive
  // when none is given, as an absolute '/'-separated path that starts with
  // its root: "/home/x" on a system without drives, "C:/DATA" or
  // "//server/share/DATA" on one with them. Nothing when it cannot be read,
  // or the drive is not there (on a system without drives, never).
  virtual std::optional<std::string> current_directory(std::optional<char> drive) = 0;
  // The system finds a name without regard to case by itself: the
  // upper-cased spelling is the one to open, and no folder is searched.
  virtual bool finds_names_without_case() const = 0;
  // Whether something exists under that exact path (not following a final link is not required).
  virtual bool exists(const std::string& path) = 0;
  // The names in a folder, "." and ".." left out, in any order.
  virtual SysError list_directory(const std::string& path, std::vector<std::string>& names) = 0;
  // Opens a file read-only; a terminal is never made the controlling one.
  virtual SysError open_for_reading(const std::string& path, std::unique_ptr<InputFile>& file) = 0;
  // Opens a program file to read its header: only a regular file, and
  // without waiting on a FIFO or a device; anything else is refused as
  // SysError::access.
  virtual SysError open_program(const std::string& path, std::unique_ptr<InputFile>& file) = 0;
};

}  // namespace cb::platform
