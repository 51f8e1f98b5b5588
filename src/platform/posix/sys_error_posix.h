// The system's refusals (errno values) in the platform's portable terms:
// the one table every POSIX object reports through.
#pragma once

#include "platform/sys_error.h"

namespace cb::platform::posix {

// What a refused call's errno means; 0 is no error.
SysError sys_error_from_errno(int err) noexcept;

// The same for a refused read of an open file. A read that a blocking fd
// cannot perform at once (EAGAIN) or that would wait on a lock forever
// (EDEADLK) was refused by another holder's lock.
SysError read_error_from_errno(int err) noexcept;

// Why a parallel port refused a write with EIO, from its status byte
// (LPGETSTATUS); io when the status shows nothing wrong.
SysError printer_status_error(int status) noexcept;

}  // namespace cb::platform::posix
