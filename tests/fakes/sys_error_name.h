// The enumerator's name of a refusal, for readable names of table-driven tests.
#pragma once

#include <string>

#include "platform/sys_error.h"

namespace cb::testing_support {

// Gives each listed refusal its own spelling and returns straight from the switch. Only a value
// without a case reaches the end, so the result is never empty.
inline std::string sys_error_name(platform::SysError error) {
  using platform::SysError;
  switch (error) {
    case SysError::none: return "none";
    case SysError::not_found: return "not_found";
    case SysError::path_not_found: return "path_not_found";
    case SysError::access: return "access";
    case SysError::lock: return "lock";
    case SysError::too_many_files: return "too_many_files";
    case SysError::name_too_long: return "name_too_long";
    case SysError::no_space: return "no_space";
    case SysError::quota: return "quota";
    case SysError::file_too_large: return "file_too_large";
    case SysError::broken_pipe: return "broken_pipe";
    case SysError::would_block: return "would_block";
    case SysError::timed_out: return "timed_out";
    case SysError::no_device: return "no_device";
    case SysError::read_only: return "read_only";
    case SysError::io: return "io";
    case SysError::paper_out: return "paper_out";
    case SysError::off_line: return "off_line";
    case SysError::printer_error: return "printer_error";
    case SysError::bad_format: return "bad_format";
    case SysError::too_big: return "too_big";
    case SysError::interrupted: return "interrupted";
    case SysError::other: return "other";
    // Because of this default, compilers that warn about unhandled enumerators usually stay silent
    // here. An enumerator added later gets its numbered name until a case is written for it.
    default: break;  // a newer refusal: its number still names it
  }
  // A value of 40 without a case would become "sys_error_40", so two such values still give
  // different names.
  return "sys_error_" + std::to_string(static_cast<int>(error));
}

}  // namespace cb::testing_support
