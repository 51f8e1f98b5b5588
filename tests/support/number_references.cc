#include "support/number_references.h"

#include <array>

#include "numbers/decimal_digits.h"

namespace cb::numbers {

void append_numeric_field_by_digits(float value, const NumericField& field, std::string& out) {
  std::array<char, FieldText::room> room;
  FieldText text(room.data());
  write_numeric_field_by_digits(to_significand(value), field, text);
  out.append(room.data(), text.size());
}

}  // namespace cb::numbers
