#include "platform/posix/path_walk.h"

#include <limits.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "platform/posix/sys_error_posix.h"
#include "platform/posix/system_path.h"

namespace cb::platform::posix {
namespace {

// As many links as the kernel follows in one path.
constexpr int max_links = 40;

// Where the walk stands.
struct Walk {
  std::string resolved;              // absolute, free of links; "" is the root
  std::vector<std::string> pending;  // components still to walk, the next one last
  int links = 0;                     // followed so far
  bool last_from_link = false;       // the named file is a link: whatever is missing is its target
};

// The walk's answer once it has one; nothing while it goes on.
using Answer = std::optional<SysError>;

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
  // A trailing slash asks for a folder, as "/." does: the name before it is
  // then no longer the last, and must be one.
  if (path.size() > 1 && path.back() == '/') pending.emplace_back(".");
  std::size_t end = path.size();
  while (end > 0) {
    const std::size_t slash = path.rfind('/', end - 1);
    const std::size_t begin = slash == std::string::npos ? 0 : slash + 1;
    if (end > begin) pending.emplace_back(path, begin, end - begin);
    if (slash == std::string::npos) break;
    end = slash;
  }
}

bool on_proc(const std::string& folder) {
  struct statfs fs {};
  return ::statfs(system_path(folder.empty() ? "/" : folder).c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// A relative path starts from the working directory.
SysError start_walk(const std::string& given, Walk& walk) {
  if (given.front() != '/') {
    char* raw = ::getcwd(nullptr, 0);
    if (raw == nullptr) return sys_error_from_errno(errno);
    walk.resolved = raw;
    std::free(raw);
    if (walk.resolved == "/") walk.resolved.clear();
  }
  push_components(given, walk.pending);
  return SysError::none;
}

void go_up(std::string& resolved) { resolved.erase(std::min(resolved.size(), resolved.rfind('/'))); }

std::optional<std::string> link_target(const std::string& link) {
  std::string target(PATH_MAX, '\0');
  const ssize_t n = ::readlink(system_path(link).c_str(), target.data(), target.size());
  if (n <= 0 || n >= PATH_MAX) return std::nullopt;
  target.resize(static_cast<std::size_t>(n));
  return target;
}

Answer found(const std::string& folder, const std::string& path, const struct stat& st, Look& look) {
  look.found = true;
  look.st = st;
  look.path = path;
  look.folder = folder;
  return SysError::none;
}

// A process's own descriptors (/dev/stdout): their targets need not be
// paths, and only the kernel can follow them.
Answer found_for_the_kernel(const std::string& folder, const std::string& link, Look& look) {
  if (::stat(system_path(link).c_str(), &look.st) == -1) return sys_error_from_errno(errno);
  look.found = true;
  look.follow_last = true;
  look.path = link;
  look.folder = folder;
  return SysError::none;
}

// The last component is not there: the name a new file would take.
Answer missing(const Walk& walk, const std::string& path, Look& look) {
  look.folder = walk.resolved;
  look.path = path;
  look.through_link = walk.last_from_link;
  return SysError::none;
}

// The walk goes on along the link's target, from the root when it is absolute.
Answer follow_link(Walk& walk, const std::string& link, const struct stat& st, bool last, Look& look) {
  if (++walk.links > max_links || !may_follow(walk.resolved, st)) return SysError::access;
  if (last && on_proc(walk.resolved)) return found_for_the_kernel(walk.resolved, link, look);
  const std::optional<std::string> target = link_target(link);
  if (!target) return SysError::other;
  if (target->front() == '/') walk.resolved.clear();
  push_components(*target, walk.pending);
  if (last) walk.last_from_link = true;
  return std::nullopt;
}

// One component, looked at without following it: a folder is entered, a
// link followed; the last one ends the walk, found or missing.
Answer step(Walk& walk, const std::string& component, Look& look) {
  const bool last = walk.pending.empty();
  const std::string candidate = walk.resolved + "/" + component;
  struct stat st {};
  if (::lstat(system_path(candidate).c_str(), &st) == -1) {
    if (errno != ENOENT || !last) return sys_error_from_errno(errno);
    return missing(walk, candidate, look);
  }
  if (S_ISLNK(st.st_mode)) return follow_link(walk, candidate, st, last, look);
  if (last) return found(walk.resolved, candidate, st, look);
  // Only a folder can have anything after it, "." and ".." included.
  if (!S_ISDIR(st.st_mode)) return SysError::path_not_found;
  walk.resolved = candidate;
  return std::nullopt;
}

// Nothing left to walk and no last file met: the path names a folder (it
// ends in "." or "..", or is the root).
SysError found_folder(const std::string& resolved, Look& look) {
  look.found = true;
  look.path = resolved.empty() ? "/" : resolved;
  if (::stat(look.path.c_str(), &look.st) == -1) return sys_error_from_errno(errno);
  return SysError::none;
}

}  // namespace

SysError look_at(const std::string& given, Look& look) {
  Walk walk;
  if (const SysError error = start_walk(given, walk); error != SysError::none) return error;
  while (!walk.pending.empty()) {
    const std::string component = std::move(walk.pending.back());
    walk.pending.pop_back();
    if (component == ".") continue;
    if (component == "..") {
      go_up(walk.resolved);
      continue;
    }
    if (const Answer answer = step(walk, component, look)) return *answer;
  }
  return found_folder(walk.resolved, look);
}

}  // namespace cb::platform::posix
