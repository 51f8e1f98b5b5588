// Error codes and the one way a service fails.
#pragma once

#include <cstdint>
#include <optional>

namespace cb::errors {

// 16-bit error code: high byte the class, low byte the number. Numbered
// errors (1 to 255) are raised with a high byte of 0.
using ErrorCode = std::uint16_t;

inline constexpr ErrorCode illegal_function_call = 5;
inline constexpr ErrorCode overflow = 6;
inline constexpr ErrorCode out_of_memory = 7;
inline constexpr ErrorCode division_by_zero = 11;
inline constexpr ErrorCode type_mismatch = 13;
inline constexpr ErrorCode out_of_string_space = 14;
inline constexpr ErrorCode device_timeout = 24;
inline constexpr ErrorCode device_fault = 25;
inline constexpr ErrorCode out_of_paper = 27;
inline constexpr ErrorCode bad_file_name_or_number = 52;
inline constexpr ErrorCode file_not_found = 53;
inline constexpr ErrorCode bad_file_mode = 54;
inline constexpr ErrorCode file_already_open = 55;
inline constexpr ErrorCode device_io_error = 57;
inline constexpr ErrorCode input_past_end = 62;
inline constexpr ErrorCode bad_file_name = 64;
inline constexpr ErrorCode too_many_files = 67;
inline constexpr ErrorCode device_unavailable = 68;
inline constexpr ErrorCode permission_denied = 70;
inline constexpr ErrorCode disk_not_ready = 71;
inline constexpr ErrorCode disk_media_error = 72;
inline constexpr ErrorCode path_file_access_error = 75;
inline constexpr ErrorCode path_not_found = 76;
inline constexpr ErrorCode out_of_stack_space = 0x9007;

// Where a failure found after its call belongs: the main routine's step of
// the item whose byte a printer refused, and the screen's cursor then
// (row 0 while the row was not known).
struct FailurePlace {
  std::uint16_t step = 0;
  int row = 0;
  int column = 1;
};

// What a failing service throws. It unwinds to the program's entry, which
// writes the report and ends the run; nothing in between catches it. With
// a place, the report is made there rather than at the current step.
struct FatalError {
  ErrorCode code;
  std::optional<FailurePlace> place{};
};

// Ends the current operation with the given error. Never returns.
[[noreturn]] inline void raise_fatal_error(ErrorCode code) { throw FatalError{code}; }
[[noreturn]] inline void raise_fatal_error(ErrorCode code, FailurePlace place) { throw FatalError{code, place}; }

// What a blocking call throws when a terminating signal (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGUSR1, ...) has arrived: the run then ends at once by
// that signal.
struct Interrupted {};

[[noreturn]] inline void raise_interrupted() { throw Interrupted{}; }

}  // namespace cb::errors
