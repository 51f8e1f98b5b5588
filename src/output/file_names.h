// Disk file names, resolved against the working directory.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace cb::output {

// Resolves a disk file name: letters upper-cased, a leading drive letter
// picking the drive, "\" and "/" both separators, "." and ".." components,
// forbidden bytes refused, each component looked up in its folder (the
// upper-cased spelling, then the spelling as written, then the first entry
// equal to it without regard to case), unless the system finds names without
// regard to case itself. Returns the path to open, '/'-separated. Raises "Bad
// file name", "Device unavailable" (a drive that is not there, or an
// unreadable current directory) and "Path not found" (a folder of the path is
// missing).
std::string resolve_file_name(platform::FileSystem& files, std::string_view name);

}  // namespace cb::output
