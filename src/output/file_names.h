// Disk file names, resolved against the working directory.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace cb::output {

// Resolves a disk file name: letters upper-cased, "\" and "/" both
// separators, "." and ".." components, forbidden bytes refused, each
// component looked up in its folder (the upper-cased spelling, then the
// spelling as written, then the first entry equal to it without regard to
// case). Returns the path to open. Raises "Bad file name", "Device
// unavailable" (a drive letter, or an unreadable working directory) and
// "Path not found" (a folder of the path is missing).
std::string resolve_file_name(platform::FileSystem& files, std::string_view name);

}  // namespace cb::output
