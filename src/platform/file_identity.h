// Which file an open handle is, whatever name or link reached it.
#pragma once

#include <cstdint>

namespace cb::platform {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

}  // namespace cb::platform
