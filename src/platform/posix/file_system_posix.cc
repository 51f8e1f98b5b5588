// The file system over POSIX calls: the working directory, folder listings
// and files opened for reading.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>

#include "platform/posix/posix.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/retry.h"
#include "platform/posix/signal_flag.h"
#include "platform/posix/sys_error_posix.h"
#include "platform/posix/system_path.h"

namespace cb::platform::posix {
namespace {

// A byte string with a NUL in it would name another file than it says.
bool usable_path(const std::string& path) {
  return !path.empty() && path.find('\0') == std::string::npos;
}

// Linux answers ENOENT both for a missing file and for a missing folder on
// the way to it; the folder decides which one the caller hears.
SysError missing_file_error(const std::string& path) {
  const auto slash = path.find_last_of('/');
  std::string folder;
  if (slash == std::string::npos) {
    folder = ".";
  } else if (slash == 0) {
    folder = "/";
  } else {
    folder = path.substr(0, slash);
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return SysError::not_found;
  return SysError::path_not_found;
}

// A regular file is read ahead in blocks this large (a small file in one
// block of its own size); the reader's small reads are then served from
// memory.
constexpr std::size_t read_ahead_size = 64 * 1024;
constexpr std::size_t read_ahead_step = 4 * 1024;

std::size_t read_ahead_for(const struct stat& st) {
  const auto size = static_cast<std::uint64_t>(st.st_size > 0 ? st.st_size : 0);
  const std::uint64_t rounded = (size / read_ahead_step + 1) * read_ahead_step;
  return static_cast<std::size_t>(std::min<std::uint64_t>(rounded, read_ahead_size));
}

class PosixInputFile final : public InputFile {
 public:
  PosixInputFile(Descriptor fd, bool character_device, std::size_t read_ahead, FileIdentity identity)
      : fd_(std::move(fd)), character_device_(character_device), read_ahead_(read_ahead),
        identity_(identity) {}

  ReadResult read(std::span<std::uint8_t> buffer) override {
    // Reads of a file never return EINTR: the flag is looked at here.
    if (pending_terminating_signal() != 0) return {0, SysError::interrupted};
    // Anything else is read as asked: bytes read ahead from a FIFO or a
    // terminal would be lost to whoever reads it next.
    if (read_ahead_ == 0) return read_directly(buffer);
    if (ahead_at_ == ahead_fill_) {
      if (ahead_.empty()) ahead_.resize(read_ahead_);
      const ReadResult block = read_directly(ahead_);
      if (block.error != SysError::none || block.count == 0) return block;
      ahead_fill_ = block.count;
      ahead_at_ = 0;
    }
    const std::size_t count = std::min(buffer.size(), ahead_fill_ - ahead_at_);
    std::copy_n(ahead_.begin() + static_cast<std::ptrdiff_t>(ahead_at_), count, buffer.begin());
    ahead_at_ += count;
    return {count, SysError::none};
  }

  SysError seek(std::uint64_t offset) override {
    ahead_at_ = ahead_fill_ = 0;
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
      return SysError::other;
    }
    if (::lseek(fd_.get(), static_cast<off_t>(offset), SEEK_SET) == -1) {
      return sys_error_from_errno(errno);
    }
    return SysError::none;
  }

  SysError size(std::uint64_t& size) override {
    struct stat st {};
    if (::fstat(fd_.get(), &st) == -1) return sys_error_from_errno(errno);
    if (S_ISREG(st.st_mode)) {
      size = static_cast<std::uint64_t>(st.st_size);
      return SysError::none;
    }
    // Devices know their size only by where their end is.
    const off_t here = ::lseek(fd_.get(), 0, SEEK_CUR);
    if (here == -1) return sys_error_from_errno(errno);
    const off_t end = ::lseek(fd_.get(), 0, SEEK_END);
    const int end_errno = errno;
    if (::lseek(fd_.get(), here, SEEK_SET) == -1) return sys_error_from_errno(errno);
    if (end == -1) return sys_error_from_errno(end_errno);
    size = static_cast<std::uint64_t>(end);
    return SysError::none;
  }

  bool is_character_device() const override { return character_device_; }

  bool is_regular_file() const override { return read_ahead_ > 0; }

  SysError set_raw_mode() override {
    return character_device_ ? fd_.make_raw_if_terminal() : SysError::none;
  }

  SysError close() override { return fd_.close(); }

  std::optional<FileIdentity> identity() const override { return identity_; }

 private:
  ReadResult read_directly(std::span<std::uint8_t> buffer) {
    bool interrupted = false;
    const ssize_t n =
        retry_after_signal([&] { return ::read(fd_.get(), buffer.data(), buffer.size()); }, &interrupted);
    if (n >= 0) return {static_cast<std::size_t>(n), SysError::none};
    if (interrupted) return {0, SysError::interrupted};
    return {0, read_error_from_errno(errno)};
  }

  Descriptor fd_;
  bool character_device_;
  std::size_t read_ahead_;  // 0: not a regular file, not read ahead
  FileIdentity identity_;
  std::vector<std::uint8_t> ahead_;
  std::size_t ahead_fill_ = 0;
  std::size_t ahead_at_ = 0;
};

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

class PosixFileSystem final : public FileSystem {
 public:
  std::optional<std::string> current_directory(std::optional<char> drive) override {
    // No drives here: a name that picks one picks one that is not there.
    if (drive) return std::nullopt;
    // getcwd with no buffer grows it as needed, so a deep directory is no error.
    char* raw = ::getcwd(nullptr, 0);
    if (raw == nullptr) return std::nullopt;
    std::string path(raw);
    std::free(raw);
    // An unreachable directory comes back without its leading slash.
    if (path.empty() || path.front() != '/') return std::nullopt;
    return path;
  }

  // Upper and lower case are different names here.
  bool finds_names_without_case() const override { return false; }

  bool exists(const std::string& path) override {
    if (!usable_path(path)) return false;
    struct stat st {};
    return ::lstat(system_path(path).c_str(), &st) == 0;
  }

  SysError list_directory(const std::string& path, std::vector<std::string>& names) override {
    names.clear();
    if (!usable_path(path)) return SysError::path_not_found;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(system_path(path).c_str()));
    if (!dir) {
      // The folder itself is what is missing here.
      if (errno == ENOENT) return SysError::path_not_found;
      return sys_error_from_errno(errno);
    }
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir.get());
      if (entry == nullptr) break;
      const std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      names.emplace_back(name);
    }
    if (errno != 0) {
      const SysError error = sys_error_from_errno(errno);
      names.clear();
      return error;
    }
    return SysError::none;
  }

  SysError open_for_reading(const std::string& path, std::unique_ptr<InputFile>& file) override {
    return open_file(path, file, false);
  }

  SysError open_program(const std::string& path, std::unique_ptr<InputFile>& file) override {
    return open_file(path, file, true);
  }

 private:
  static SysError open_file(const std::string& path, std::unique_ptr<InputFile>& file, bool regular_only) {
    file.reset();
    if (!usable_path(path)) return SysError::not_found;
    const std::string opened_path = system_path(path);
    // A program file that is no regular file is never opened: a socket
    // cannot be, and a device's open may act on the device.
    struct stat found {};
    if (regular_only && ::stat(opened_path.c_str(), &found) == 0 && !S_ISREG(found.st_mode)) return SysError::access;
    // A program file is only looked at: a FIFO must not hold the run in its
    // open waiting for a writer.
    const int flags = O_RDONLY | O_NOCTTY | O_CLOEXEC | (regular_only ? O_NONBLOCK : 0);
    bool interrupted = false;
    Descriptor fd(retry_after_signal([&] { return ::open(opened_path.c_str(), flags); }, &interrupted));
    // The run ends by the pending signal; this answer is never reported.
    if (interrupted) return SysError::interrupted;
    if (!fd.is_open()) {
      if (errno == ENOENT) return missing_file_error(opened_path);
      return sys_error_from_errno(errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) == -1) return sys_error_from_errno(errno);
    // Linux opens a directory for reading; its reads would then fail with EISDIR.
    if (S_ISDIR(st.st_mode) || (regular_only && !S_ISREG(st.st_mode))) return SysError::access;
    if (regular_only && ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) == -1) {
      return sys_error_from_errno(errno);
    }
    file = std::make_unique<PosixInputFile>(std::move(fd), S_ISCHR(st.st_mode),
                                            S_ISREG(st.st_mode) ? read_ahead_for(st) : 0,
                                            FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                                                         static_cast<std::uint64_t>(st.st_ino)});
    return SysError::none;
  }
};

}  // namespace

std::unique_ptr<FileSystem> make_file_system() { return std::make_unique<PosixFileSystem>(); }

}  // namespace cb::platform::posix
