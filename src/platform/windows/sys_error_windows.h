// The system's refusals (GetLastError values) in the platform's portable
// terms: the one table every Windows object reports through.
#pragma once

#include <windows.h>

#include "platform/sys_error.h"

namespace cb::platform::windows {

// Opening a file or a folder, or finding a name.
SysError open_error(DWORD error) noexcept;
// Reading an open file.
SysError read_error(DWORD error) noexcept;
// Writing to a printer destination.
SysError write_error(DWORD error) noexcept;
// Starting a program.
SysError start_error(DWORD error) noexcept;

}  // namespace cb::platform::windows
