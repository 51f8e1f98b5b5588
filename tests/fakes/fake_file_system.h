// An in-memory file system for unit tests: folders, files with their bytes
// and character devices, each of which can be made to fail on demand, and a
// log of every handle that was opened and what was done with it.
//
// Paths are '/'-separated. A path not starting with '/' is taken relative to
// the working directory; repeated and trailing slashes are ignored; "." and
// ".." get no special meaning (the services resolve them before they ask).
// Adding an entry adds its missing parent folders. The root "/" always exists.
//
// Refusals, as the real file system reports them:
//   open_for_reading: a folder of the path missing or not a folder ->
//     path_not_found; the entry missing -> not_found; a folder -> access.
//   open_program: the same, and a device -> access.
//   list_directory: missing or not a folder -> path_not_found.
// Any of them can be overridden per path with fail_open / fail_list.
//
// Example:
//   FakeFileSystem fs;                     // working directory "/work"
//   fs.add_file("/work/CHECK.DAT", "1,2\r\n").fail_read_at = 2;
//   fs.add_device("/dev/ttyS0", "abc").max_read = 1;
//   ... run the code under test ...
//   fs.handles()[0]->read_requests     // sizes asked for, in order
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace cb::platform {

// How one file or device misbehaves. Read and call counts are per handle.
struct FileFaults {
  std::size_t fail_read_at = 0;   // the Nth read call (1-based) fails; 0: none
  SysError read_error = SysError::io;
  bool reads_keep_failing = false;  // every read from the Nth on fails
  bool read_interrupted = false;    // the failing read was stopped by a terminating signal
  bool read_short_of_memory = false;  // the failing read throws std::bad_alloc instead
  std::size_t max_read = 0;         // deliver at most this many bytes per read; 0: no limit
  SysError seek_error = SysError::none;
  SysError size_error = SysError::none;
  SysError raw_mode_error = SysError::none;
  SysError close_error = SysError::none;  // the handle is released all the same
};

// What happened to one handle, kept after the handle itself is gone.
struct HandleLog {
  std::string path;                        // as normalised by the fake
  std::vector<std::size_t> read_requests;  // buffer size of every read call
  std::uint64_t offset = 0;                // where the next read starts
  std::size_t seeks = 0;
  bool raw_mode = false;
  bool closed = false;
  std::size_t close_calls = 0;  // more than 1 breaks the InputFile contract
  bool dropped_open = false;    // the handle was destroyed without close()
};

class FakeFileSystem : public FileSystem {
 public:
  explicit FakeFileSystem(std::optional<std::string> working_directory = "/work");
  ~FakeFileSystem() override;

  // Nothing: the working directory cannot be read.
  void set_current_directory(std::optional<std::string> path);
  // A system with drives: the current directory of `drive` ("C:/DATA");
  // nothing: no such drive. Drives are asked for only; files stay under "/".
  void set_drive_directory(char drive, std::optional<std::string> path);
  // The system finds names without regard to case: no folder is listed.
  void set_finds_names_without_case(bool on) { finds_names_without_case_ = on; }
  void add_folder(std::string_view path);
  // Adds or replaces a regular file; returns its faults to configure.
  FileFaults& add_file(std::string_view path, std::string_view bytes);
  // Adds a character device that delivers `bytes` and then reports the end.
  FileFaults& add_device(std::string_view path, std::string_view bytes);
  // The faults of an existing file or device.
  FileFaults& faults(std::string_view path);
  // Removes an entry and everything under it.
  void remove(std::string_view path);
  // Makes opening (or listing) that path fail with `error`; none clears it.
  void fail_open(std::string_view path, SysError error);
  void fail_list(std::string_view path, SysError error);

  // Every handle opened, in order of opening.
  const std::vector<std::shared_ptr<HandleLog>>& handles() const { return handles_; }
  // Paths of the successful opens, in order.
  std::vector<std::string> opened_paths() const;
  // Handles opened and not yet closed.
  std::size_t open_handles() const;
  // Every open_for_reading call, refused ones included, with its path.
  const std::vector<std::string>& open_attempts() const { return open_attempts_; }

  std::optional<std::string> current_directory(std::optional<char> drive) override;
  bool finds_names_without_case() const override { return finds_names_without_case_; }
  bool exists(const std::string& path) override;
  SysError list_directory(const std::string& path, std::vector<std::string>& names) override;
  SysError open_for_reading(const std::string& path, std::unique_ptr<InputFile>& file) override;
  // As open_for_reading, but a device is refused with access, as a folder is.
  SysError open_program(const std::string& path, std::unique_ptr<InputFile>& file) override;
  // The identity that the handles of an entry report (each entry its own).
  FileIdentity identity_of(std::string_view path) const;

  // The fake's spelling of a path (absolute, no repeated or trailing '/').
  std::string normalise(std::string_view path) const;

  struct Entry;  // opaque: one folder, file or device

 private:
  std::map<char, std::string> drive_directories_;
  bool finds_names_without_case_ = false;
  std::shared_ptr<Entry> find(const std::string& normalised) const;
  std::shared_ptr<Entry> add_entry(std::string_view path, int kind);
  // The refusal for a path whose folders are not all folders, or none.
  SysError folder_refusal(const std::string& normalised) const;
  SysError open_entry(const std::string& path, std::unique_ptr<InputFile>& file, bool regular_only);

  std::optional<std::string> working_directory_;
  std::map<std::string, std::shared_ptr<Entry>> entries_;
  std::map<std::string, SysError> open_failures_;
  std::map<std::string, SysError> list_failures_;
  std::vector<std::shared_ptr<HandleLog>> handles_;
  std::vector<std::string> open_attempts_;
  std::uint64_t last_inode_ = 0;
};

}  // namespace cb::platform
