#include "platform/posix/printer_path.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/posix/descriptor.h"
#include "platform/posix/path_walk.h"
#include "platform/posix/printer_devices.h"
#include "platform/posix/retry.h"
#include "platform/posix/sys_error_posix.h"
#include "platform/posix/system_path.h"

namespace cb::platform::posix {
namespace {

using OpenResult = PrinterPorts::OpenResult;

// Who named the path, which decides what it may be.
enum class NamedBy : std::uint8_t {
  port,  // the port's own device file
  user,  // the port's variable
};

bool in_dev(const std::string& folder) { return folder == "/dev" || folder.starts_with("/dev/"); }

// The kind of destination a file found is, or why it can be none.
SysError kind_of(mode_t mode, NamedBy named_by, PrinterKind& kind) {
  if (S_ISCHR(mode)) {
    kind = PrinterKind::device;
    return SysError::none;
  }
  if (S_ISDIR(mode)) return SysError::access;
  // A socket or a block device; a stray file where the port's device file
  // should be.
  if (named_by == NamedBy::port || (!S_ISREG(mode) && !S_ISFIFO(mode))) return SysError::no_device;
  kind = PrinterKind::file;
  return SysError::none;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT);
}

// The file the walk found, opened as the destination it can be.
OpenResult open_found(const Look& look, NamedBy named_by) {
  PrinterKind kind = PrinterKind::file;
  if (const SysError error = kind_of(look.st.st_mode, named_by, kind); error != SysError::none) return refused(error);
  // Printing to a file adds to what is there, as a printer never takes back a page.
  const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | (look.follow_last ? 0 : O_NOFOLLOW) |
                    (kind == PrinterKind::file ? O_APPEND : 0);
  bool interrupted = false;
  Descriptor fd(retry_after_signal([&] { return ::open(system_path(look.path).c_str(), flags); }, &interrupted));
  if (interrupted) return {nullptr, SysError::interrupted};
  if (!fd.is_open()) return refused(sys_error_from_errno(errno));
  // What was opened must still be what was looked at.
  struct stat st {};
  if (::fstat(fd.get(), &st) == -1 || !same_file(st, look.st)) return refused(SysError::no_device);
  return opened(kind, std::move(fd), st);
}

// A new regular file; nothing when one of that name has appeared since the
// look.
std::optional<OpenResult> create_file(const std::string& path) {
  Descriptor fd(::open(system_path(path).c_str(),
                       O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666));
  if (!fd.is_open()) {
    if (errno == EEXIST) return std::nullopt;
    return refused(sys_error_from_errno(errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) == -1 || !S_ISREG(st.st_mode)) return refused(SysError::no_device);
  return opened(PrinterKind::file, std::move(fd), st);
}

OpenResult open_path(const std::string& path, NamedBy named_by) {
  if (path.empty() || path.find('\0') != std::string::npos) return refused(SysError::not_found);
  // A file that appears between the look and the creation is looked at again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    Look look;
    if (const SysError error = look_at(path, look); error != SysError::none) return refused(error);
    if (look.found) return open_found(look, named_by);
    // A dangling link would create its target; a missing device is a
    // printer that is not there.
    if (named_by == NamedBy::port || look.through_link || in_dev(look.folder)) return refused(SysError::no_device);
    if (std::optional<OpenResult> created = create_file(look.path)) return std::move(*created);
  }
  return refused(SysError::no_device);
}

}  // namespace

OpenResult open_device_file(const std::string& path) { return open_path(path, NamedBy::port); }

OpenResult open_given_path(const std::string& path) { return open_path(path, NamedBy::user); }

}  // namespace cb::platform::posix
