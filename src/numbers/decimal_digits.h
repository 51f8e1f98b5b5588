// The decimal form of a single, shared by the picture and the free format.
#pragma once

#include <string>

namespace cb::output {

struct DecimalDigits {
  char sign = ' ';           // '-' for a negative value, else a blank (zero: blank)
  std::string digits = "0";  // 1 to 16 significant digits, no leading or trailing 0
  int exponent = 0;          // power of ten of the last digit
};

// The digits of the single's value with a 64-bit significand, truncated to 16.
// Raises "Overflow" for an infinity or NaN, which no record can hold.
DecimalDigits to_decimal_digits(float value);

// Rounds to `keep` (>= 0) significant digits, halves away from zero.
void round_to_digits(DecimalDigits& d, int keep);

}  // namespace cb::output
