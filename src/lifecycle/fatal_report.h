// The bytes of the three report forms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "errors/error.h"

namespace cb::lifecycle {

// Codes from here on are start-up refusals: short report, no key pause.
inline constexpr errors::ErrorCode first_startup_refusal = 0x9800;

// Line end, message, " in module ", the module name padded to 8 bytes,
// " at address ", BBBB:OOOO in upper-case hex, line end.
std::string standard_report(errors::ErrorCode code, std::string_view module_name, std::uint16_t base,
                            std::uint16_t offset);
// Line end, message, line end.
std::string short_report(errors::ErrorCode code);
// The short report of a start-up without memory (0x9802), ready to write
// when nothing can be allocated any more.
inline constexpr std::string_view startup_memory_report = "\r\nOut of memory\r\n";
// "\r\nrun-time error " and the fault's own row.
std::string fault_report(errors::ErrorCode code);

}  // namespace cb::lifecycle
