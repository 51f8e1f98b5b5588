// The checks of the hand-over that need no process.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace cb::lifecycle {

// The name as it is resolved: "Bad file name" for a wildcard, ".EXE"
// appended when the last component has no extension.
std::string program_file_name(std::string_view program);

// Opens the resolved program file and checks it as the loader would: at
// least 28 bytes; for an "MZ" header, the image start must be reachable.
// Raises "File not found", "Path/File access error", "Too many files".
void check_program_file(platform::FileSystem& files, const std::string& path);

}  // namespace cb::lifecycle
