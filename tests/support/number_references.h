// Slow, plain forms of the number code that the tests hold its fast forms
// against; the programs never use them.
#pragma once

#include <string>

#include "numbers/decimal_digits.h"
#include "numbers/numeric_field.h"

namespace cb::numbers {

// All sixteen digits of to_significand, trailing zeros dropped.
DecimalDigits to_decimal_digits(float value);

// Rounds the written digits to `keep` (>= 0) significant digits, the first
// dropped digit deciding, halves away from zero: rounded_digits, done on
// the text.
void round_to_digits(DecimalDigits& d, int keep);

// The text of a value in a numeric field by the general form alone, without
// the shortcut for plain fixed fields, appended to `out`.
void append_numeric_field_by_digits(float value, const NumericField& field, std::string& out);

}  // namespace cb::numbers
