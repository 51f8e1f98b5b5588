// The system's message texts, looked up by error code.
#pragma once

#include <string_view>

#include "errors/error.h"
#include "platform/sys_error.h"

namespace cb::lifecycle {

// Rows that are pieces of the reports rather than errors.
namespace messages {
inline constexpr errors::ErrorCode unprintable_error = 0x10FF;
inline constexpr errors::ErrorCode hit_any_key = 0x8007;
inline constexpr errors::ErrorCode in = 0x8008;
inline constexpr errors::ErrorCode module = 0x800B;
inline constexpr errors::ErrorCode at_address = 0x800C;
inline constexpr errors::ErrorCode run_time_error = 0x9AFF;
}  // namespace messages

// The text of the first row holding the code (a bare number 1 to 255 stands
// for 0x1000 plus it); "Unprintable error" when no row holds it.
std::string_view message_text(errors::ErrorCode code);

// What is written when the system refuses to start the program of the
// hand-over (R6005, R6006 or R6007).
std::string_view load_refusal_text(platform::SysError refusal);

}  // namespace cb::lifecycle
