#include "numbers/free_format.h"

#include <cstdlib>

#include "numbers/decimal_digits.h"

namespace cb::output {

std::string format_free(float value) {
  const DecimalDigits d = rounded_digits(to_significand(value), 7);
  const std::string_view digits = d.digits;
  const int n = static_cast<int>(digits.size());
  const int e = d.exponent;
  const int int_digits = n + e;

  std::string text(1, d.sign);
  if (e < -7 || int_digits > 7) {
    text.push_back(digits[0]);
    if (n > 1) {
      text.push_back('.');
      text.append(digits.substr(1));
    }
    const int power = e + n - 1;
    const int magnitude = std::abs(power);
    text.push_back('E');
    text.push_back(power >= 0 ? '+' : '-');
    // A single's powers of ten stay below 100.
    text.push_back(static_cast<char>('0' + magnitude / 10));
    text.push_back(static_cast<char>('0' + magnitude % 10));
  } else if (int_digits <= 0) {
    text.push_back('.');
    text.append(static_cast<std::size_t>(-int_digits), '0');
    text += digits;
  } else if (int_digits >= n) {
    text += digits;
    text.append(static_cast<std::size_t>(int_digits - n), '0');
  } else {
    text.append(digits.substr(0, static_cast<std::size_t>(int_digits)));
    text.push_back('.');
    text.append(digits.substr(static_cast<std::size_t>(int_digits)));
  }
  return text;
}

}  // namespace cb::output
