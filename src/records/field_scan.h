// Collecting one comma-delimited field's raw bytes, and its text value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/number_value.h"
#include "records/read_buffer.h"

namespace cb::records {

// A text field may be quoted; in a number field blanks end the field and
// line feeds are kept for the number's own rules.
enum class ScanMode : std::uint8_t { text, number };

// A field as scanned, before it becomes a text or a number.
struct Field {
  std::vector<std::uint8_t> bytes;
  bool quoted = false;  // taken from between quotes
};

// Collected bytes this many or more end the run ("Illegal function call").
inline constexpr std::size_t field_limit = 32767;

// Scans the next field into `field` (its storage is reused), consuming the
// separator behind it. Raises "Input past end of file" when no byte comes
// before the field's first non-blank one, and "Illegal function call" at
// the field limit.
void scan_field(ReadBuffer& input, ScanMode mode, Field& field);

// The common fields, taken without a copy when they lie whole in the buffer
// with their comma or CR LF; each gives what scan_field gives for them, and
// takes nothing when it cannot. A text field: true when taken, with its text
// value (as text_value gives it), which holds until the next read.
bool take_text_in_place(ReadBuffer& input, std::string_view& text);
// A number field that is a plain decimal (number_value.h): its value, that
// of number_value for its bytes; a length of 0 when not taken.
PlainDecimal take_plain_number(ReadBuffer& input);

// The text value of a scanned field: a view of its bytes.
std::string_view text_value(const Field& field);

}  // namespace cb::records
