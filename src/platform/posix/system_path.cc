/*
 * Cuts the working directory off an overlong absolute path, or returns the path as given.
 */
#include "platform/posix/system_path.h"

#include <limits.h>
#include <unistd.h>

#include <cstdlib>

namespace cb::platform::posix {

std::string system_path(const std::string& path) {
  if (path.size() < PATH_MAX || path.empty() || path.front() != '/') return path;
  char* raw = ::getcwd(nullptr, 0);
  if (raw == nullptr) return path;
  std::string folder(raw);
  std::free(raw);
  // The slash test keeps /a/b from matching /a/bc/d; the size test keeps the remainder from being
  // empty.
  if (folder.size() + 1 >= path.size() || path.compare(0, folder.size(), folder) != 0 ||
      path[folder.size()] != '/') {
    return path;
  }
  return path.substr(folder.size() + 1);
}

}  // namespace cb::platform::posix
