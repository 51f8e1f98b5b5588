// Paths as the system takes them.
#pragma once

#include <string>

namespace cb::platform::posix {

// The path to hand to a system call: an absolute name too long for the
// system but inside the working directory is given relative to it, so a
// deep working directory is no error. Other paths are returned unchanged.
std::string system_path(const std::string& path);

}  // namespace cb::platform::posix
