// The value of a number field's decimal text, by the reader's rules, in
// exact rational arithmetic: the text's value rounded to the nearest double,
// that double to the nearest single, ties to even both times.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "independent/big_integer.h"

namespace cb::crosscheck {

// A number text taken apart: value = significand * 10^power, sign apart.
struct DecimalText {
  bool negative = false;
  BigInt significand;   // the first 18 significant digits; 0 without a digit
  int digit_count = 0;  // of the significand
  long power = 0;
  int first_dropped = -1;  // the 19th significant digit, -1 without one
};

// Sign, digits with at most one point, an optional E or D exponent; blanks,
// TABs, CRs and LFs inside are skipped, leading zeros too; digits past the
// 18th only scale; the exponent's digits are held at 32767. Only the first
// 255 bytes count. Radix forms and % or & marks are not covered.
DecimalText parse_decimal_text(std::string_view text);

// Nearest value mantissa * 2^power with `precision` bits and power >= the
// least power, ties to even; nothing when it exceeds the format's largest
// finite value. `numerator` / `denominator` > 0 (denominator > 0).
struct Binary {
  std::uint64_t mantissa = 0;
  int power = 0;
};
std::optional<Binary> round_to_binary(const BigInt& numerator, const BigInt& denominator,
                                      int precision, int least_power, int largest_power);

// The reader's result: a single, or nothing for "Overflow".
std::optional<float> reference_number_value(std::string_view text);
// The same value rounded straight to the nearest single, without the
// double in between: where the two differ, double rounding shows.
std::optional<float> direct_single_value(std::string_view text);
// The value if the 19th digit rounded the 18th instead of being dropped:
// where the two differ, the cut shows.
std::optional<float> rounded_digits_value(std::string_view text);

}  // namespace cb::crosscheck
