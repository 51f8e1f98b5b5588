// What a printer path names, found by walking it component by component,
// every link on the way followed by hand and judged as the kernel's
// protected_symlinks rule would judge it.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/sys_error.h"

namespace cb::platform::posix {

struct Look {
  bool found = false;
  struct stat st {};          // found: the file itself, never a link
  std::string path;           // found: the path without links; else the missing name in `folder`
  std::string folder;         // the folder that holds it, without links ("" is the root)
  bool through_link = false;  // the missing name is a link's target: a dangling link
  bool follow_last = false;   // `path` ends in a link the kernel must follow
};

// Walks `given` (not empty; a relative path from the working directory).
// Only a missing last component leaves `found` false; anything else missing,
// a link that may not be followed (SysError::access) or too many links is an
// error.
SysError look_at(const std::string& given, Look& look);

}  // namespace cb::platform::posix
