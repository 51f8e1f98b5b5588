/*
 * Builds decimal digits and field text for a single from its significand, and rounds digits
 * already written as text. In round_to_digits the digits are a whole number scaled by 10^exponent,
 * so each digit removed from the end adds one to the exponent.
 */
#include "support/number_references.h"

#include <array>
#include <string>

namespace cb::numbers {

DecimalDigits to_decimal_digits(float value) {
  return rounded_digits(to_significand(value), static_cast<int>(DigitString::capacity));
}

void round_to_digits(DecimalDigits& d, int keep) {
  if (d.digits == "0") {
    d.exponent = 0;
    return;
  }
  std::string digits(d.digits);
  const auto count = static_cast<int>(digits.size());
  if (keep < count) {
    const char first_dropped = digits[static_cast<std::size_t>(keep)];
    digits.erase(static_cast<std::size_t>(keep));
    d.exponent += count - keep;
    // "12996" kept to 4 leaves "1299" with exponent 1; the carry drops both 9s and gives "13" with
    // exponent 3.
    if (first_dropped >= '5') {
      // Carry from the last kept digit; overflowing 9s are dropped.
      while (!digits.empty() && digits.back() == '9') {
        digits.pop_back();
        ++d.exponent;
      }
      if (digits.empty()) {
        digits.assign(1, '1');
      } else {
        ++digits.back();
      }
    } else if (digits.empty()) {
      // Nothing kept and rounded down: zero, with its sign as it was.
      d.digits = "0";
      d.exponent = 0;
      return;
    }
  }
  // Some digit other than 0 must remain here, or last + 1 would wrap to 0.
  const auto last = digits.find_last_not_of('0');
  d.exponent += static_cast<int>(digits.size() - (last + 1));
  digits.erase(last + 1);
  d.digits.assign(digits);
}

void append_numeric_field_by_digits(float value, const NumericField& field, std::string& out) {
  std::array<char, FieldText::room> room;
  FieldText text(room.data());
  write_numeric_field_by_digits(to_significand(value), field, text);
  out.append(room.data(), text.size());
}

}  // namespace cb::numbers
