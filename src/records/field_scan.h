// Collecting one comma-delimited field's raw bytes, and its text value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/field_take.h"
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

// Scans the next field into `field` (its storage is reused), consuming the
// separator behind it. Raises "Input past end of file" when no byte comes
// before the field's first non-blank one, and "Illegal function call" at
// the field limit.
void scan_field(ReadBuffer& input, ScanMode mode, Field& field);

// The text value of a scanned field: a view of its bytes.
std::string_view text_value(const Field& field);

}  // namespace cb::records
