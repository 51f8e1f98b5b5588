// The file system over POSIX calls: the working directory, folder listings
// and files opened for reading.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <memory>

#include "platform/posix/posix.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/retry.h"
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

class PosixInputFile final : public InputFile {
 public:
  PosixInputFile(int fd, bool character_device, FileIdentity identity)
      : fd_(fd), character_device_(character_device), identity_(identity) {}

  ReadResult read(std::span<std::uint8_t> buffer) override {
    bool interrupted = false;
    const ssize_t n =
        retry_after_signal([&] { return ::read(fd_.get(), buffer.data(), buffer.size()); }, &interrupted);
    if (n >= 0) return {static_cast<std::size_t>(n), SysError::none, false};
    if (interrupted) return {0, SysError::other, true};
    return {0, read_error_from_errno(errno), false};
  }

  SysError seek(std::uint64_t offset) override {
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

  SysError set_raw_mode() override {
    return character_device_ ? fd_.make_raw_if_terminal() : SysError::none;
  }

  SysError close() override { return fd_.close(); }

  std::optional<FileIdentity> identity() const override { return identity_; }

 private:
  Descriptor fd_;
  bool character_device_;
  FileIdentity identity_;
};

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

class PosixFileSystem final : public FileSystem {
 public:
  std::optional<std::string> current_directory() override {
    // getcwd with no buffer grows it as needed, so a deep directory is no error.
    char* raw = ::getcwd(nullptr, 0);
    if (raw == nullptr) return std::nullopt;
    std::string path(raw);
    std::free(raw);
    // An unreachable directory comes back without its leading slash.
    if (path.empty() || path.front() != '/') return std::nullopt;
    return path;
  }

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
    // A program file is only looked at: a FIFO must not hold the run in its
    // open waiting for a writer.
    const int flags = O_RDONLY | O_NOCTTY | O_CLOEXEC | (regular_only ? O_NONBLOCK : 0);
    bool interrupted = false;
    const int fd = retry_after_signal([&] { return ::open(opened_path.c_str(), flags); }, &interrupted);
    if (fd == -1) {
      // The run ends by the pending signal; this answer is never reported.
      if (interrupted) return SysError::other;
      if (errno == ENOENT) return missing_file_error(opened_path);
      return sys_error_from_errno(errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) == -1) {
      const SysError error = sys_error_from_errno(errno);
      ::close(fd);
      return error;
    }
    // Linux opens a directory for reading; its reads would then fail with EISDIR.
    if (S_ISDIR(st.st_mode) || (regular_only && !S_ISREG(st.st_mode))) {
      ::close(fd);
      return SysError::access;
    }
    if (regular_only && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == -1) {
      const SysError error = sys_error_from_errno(errno);
      ::close(fd);
      return error;
    }
    try {
      file = std::make_unique<PosixInputFile>(fd, S_ISCHR(st.st_mode),
                                              FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                                                           static_cast<std::uint64_t>(st.st_ino)});
    } catch (...) {
      ::close(fd);
      throw;
    }
    return SysError::none;
  }
};

}  // namespace

std::unique_ptr<FileSystem> make_file_system() { return std::make_unique<PosixFileSystem>(); }

}  // namespace cb::platform::posix
