// The printer destinations behind a descriptor: a device, a file or a FIFO,
// and the writes that every destination's descriptor shares.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/posix/descriptor.h"
#include "platform/printer_device.h"

namespace cb::platform::posix {

// Writes all of `bytes` as PrinterDevice::write promises: on after short
// writes, EINTR retried until a terminating signal is pending.
PrinterDevice::WriteResult write_all(PrinterKind kind, int fd, std::span<const std::uint8_t> bytes);

// Writes as PrinterDevice::write_within_patience promises, in whole-line
// pieces of up to `whole_limit` bytes (0: any length). Returns how many bytes
// went out.
std::size_t write_patiently(int fd, std::span<const std::uint8_t> bytes, std::size_t whole_limit);

// A refusal to open; never SysError::none, which would pass for a success.
PrinterPorts::OpenResult refused(SysError error);

// The device, file or FIFO opened as `fd`, which `st` describes. A terminal
// is made to pass every byte as it is, or refused.
PrinterPorts::OpenResult opened(PrinterKind kind, Descriptor fd, const struct stat& st);

}  // namespace cb::platform::posix
