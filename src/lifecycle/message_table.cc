/*
 * Turns an error code into its message text, out of one table fixed at compile time. message_text
 * widens a bare number to a full code, find_row scans the table for it, and a code without a row
 * gets the text of the fallback row. Two static_asserts check the table's order and the fallback
 * row during compilation. load_refusal_text works apart from the table and picks a complete report
 * by a switch. The views handed out refer to string literals, so they stay valid for the whole
 * run.
 */
#include "lifecycle/message_table.h"

#include <array>
#include <cstddef>

namespace cb::lifecycle {

namespace {

struct MessageRow {
  errors::ErrorCode code;
  std::string_view text;
};

// In rising order of code. Only the rows these programs can show or build
// their reports from; every other code falls back to "Unprintable error".
constexpr std::array message_rows{
    MessageRow{0x1005, "Illegal function call"},
    MessageRow{0x1006, "Overflow"},
    MessageRow{0x1007, "Out of memory"},
    MessageRow{0x100B, "Division by zero"},
    MessageRow{0x100D, "Type mismatch"},
    MessageRow{0x100E, "Out of string space"},
    MessageRow{0x1018, "Device timeout"},
    MessageRow{0x1019, "Device fault"},
    MessageRow{0x101B, "Out of paper"},
    MessageRow{0x1034, "Bad file name or number"},
    MessageRow{0x1035, "File not found"},
    MessageRow{0x1036, "Bad file mode"},
    MessageRow{0x1037, "File already open"},
    MessageRow{0x1039, "Device I/O error"},
    MessageRow{0x103E, "Input past end of file"},
    MessageRow{0x1040, "Bad file name"},
    MessageRow{0x1043, "Too many files"},
    MessageRow{0x1044, "Device unavailable"},
    MessageRow{0x1046, "Permission denied"},
    MessageRow{0x1047, "Disk not ready"},
    MessageRow{0x1048, "Disk-media error"},
    MessageRow{0x104B, "Path/File access error"},
    MessageRow{0x104C, "Path not found"},
    MessageRow{messages::unprintable_error, "Unprintable error"},
    MessageRow{messages::hit_any_key, "Hit any key to return to system"},
    MessageRow{messages::in, " in "},
    MessageRow{messages::module, "module "},
    MessageRow{messages::at_address, " at address "},
    MessageRow{errors::out_of_stack_space, "Out of stack space"},
    MessageRow{0x9800, "Requires DOS 2.10 or later"},
    MessageRow{0x9801, "Error during run-time initialization"},
    MessageRow{0x9802, "Out of memory"},
    MessageRow{0x9803, "DOS memory-arena error"},
    MessageRow{0x9A00, "R6000\r\n- stack overflow\r\n"},
    MessageRow{0x9A02, "R6002\r\n- floating point not loaded\r\n"},
    MessageRow{0x9A03, "R6003\r\n- integer divide by 0\r\n"},
    MessageRow{messages::run_time_error, "\r\nrun-time error "},
};

// Equal neighbours fail as well as falling ones: a code entered twice would otherwise compile, and
// its second row could never be found behind the first.
constexpr bool rising(const auto& rows) {
  for (std::size_t i = 1; i < rows.size(); ++i) {
    if (rows[i - 1].code >= rows[i].code) return false;
  }
  return true;
}
static_assert(rising(message_rows), "message rows must rise by code");

constexpr const MessageRow* find_row(errors::ErrorCode code) {
  for (const MessageRow& row : message_rows) {
    if (row.code == code) return &row;
  }
  return nullptr;
}
constexpr bool has_row(errors::ErrorCode code) { return find_row(code) != nullptr; }
// message_text reads through the fallback row without testing it for null, so removing that row
// has to stop the build here.
static_assert(has_row(messages::unprintable_error), "the fallback row must exist");

}  // namespace

std::string_view message_text(errors::ErrorCode code) {
  // Codes 0 to 255 have an empty high byte: 53 is 0x35 and becomes 0x1035, "File not found", while
  // 0x2035 stays as it is. 0 becomes 0x1000, which has no row.
  if ((code >> 8) == 0) code = static_cast<errors::ErrorCode>(0x1000 | code);
  const MessageRow* row = find_row(code);
  if (row == nullptr) row = find_row(messages::unprintable_error);
  return row->text;
}

std::string_view load_refusal_text(platform::SysError refusal) {
  switch (refusal) {
    case platform::SysError::bad_format:
      return "\r\nrun-time error R6006\r\n- bad format on exec\r\n";
    case platform::SysError::too_big:
      return "\r\nrun-time error R6007\r\n- bad environment on exec\r\n";
    // Any other value, SysError::none included, is worded as a lack of memory.
    default:
      return "\r\nrun-time error R6005\r\n- not enough memory on exec\r\n";
  }
}

}  // namespace cb::lifecycle
