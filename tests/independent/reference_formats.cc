/*
 * Writes the two printed forms straight from decimal digits, with no floating-point step, so that
 * other output can be compared with them. Both forms first round the digits and only then choose a
 * layout, because a carry can add a digit before the point. Padding zeros come from digit_at,
 * which answers '0' for positions outside the digit string.
 */
#include "independent/reference_formats.h"

#include <algorithm>
#include <cstdlib>

namespace cb::crosscheck {
namespace {

// The i-th digit of d counted from its first, zeros beyond its end and
// before its start.
char digit_at(const Digits& d, int i) {
  if (d.is_zero() || i < 0 || i >= d.size()) return '0';
  return d.digits[static_cast<std::size_t>(i)];
}

// Pads to two digits but does not cut: 5 gives "+05" and 100 gives "+100".
std::string two_digit_exponent(int power) {
  std::string text(1, power >= 0 ? '+' : '-');
  std::string magnitude = std::to_string(std::abs(power));
  if (magnitude.size() < 2) magnitude.insert(0, "0");
  return text + magnitude;
}

int digits_before_point(const Digits& d) { return d.is_zero() ? 0 : d.size() + d.exponent; }

std::string amount_field_scientific(const Digits& value) {
  // Four integer digits and two decimals; one place stays for a sign.
  Digits d = rounded(value, 6);
  bool negative = d.sign == '-';
  std::string text = "%";
  if (!negative) text += ' ';
  if (negative) text += '-';
  text += '$';
  for (int i = 0; i < 4; ++i) text += digit_at(d, i);
  text += '.';
  for (int i = 4; i < 6; ++i) text += digit_at(d, i);
  text += 'E';
  // Four digits already stand before the point. 123456789 rounds to 123457 with exponent 3, so
  // nine places less four give "% $1234.57E+05".
  text += two_digit_exponent(d.is_zero() ? 0 : digits_before_point(d) - 4);
  return text;
}

}  // namespace

Digits rounded(Digits d, int keep) {
  if (keep < d.size()) {
    bool up = d.digits[static_cast<std::size_t>(keep)] >= '5';
    // "9996" kept to 3 digits becomes "999" with exponent 1, carries to "1000", and ends as "1"
    // with exponent 4 once the zeros are stripped.
    d.exponent += d.size() - keep;
    d.digits.resize(static_cast<std::size_t>(keep));
    if (up) {
      // Decimal increment of the kept digits, a carry out of all of them
      // giving a new first digit 1.
      int i = keep - 1;
      while (i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9') {
        d.digits[static_cast<std::size_t>(i)] = '0';
        --i;
      }
      if (i < 0) {
        d.digits.insert(0, "1");
      } else {
        ++d.digits[static_cast<std::size_t>(i)];
      }
    } else if (keep == 0) {
      d.digits = "0";
      d.exponent = 0;
      return d;
    }
  }
  while (d.digits.size() > 1 && d.digits.back() == '0') {
    d.digits.pop_back();
    ++d.exponent;
  }
  return d;
}

std::string free_text(const Digits& value) {
  if (value.is_zero()) return " 0";
  Digits d = rounded(value, 7);
  std::string text(1, d.sign == '-' ? '-' : ' ');
  int n = d.size();
  int before_point = n + d.exponent;
  // Both limits apply to the rounded digits: 9999999.6 becomes "1" with exponent 7, has eight
  // places and prints as " 1E+07".
  if (d.exponent < -7 || before_point > 7) {
    text += d.digits[0];
    if (n > 1) text += "." + d.digits.substr(1);
    text += 'E';
    text += two_digit_exponent(d.exponent + n - 1);
  } else if (before_point <= 0) {
    text += '.';
    text.append(static_cast<std::size_t>(-before_point), '0');
    text += d.digits;
  } else {
    for (int i = 0; i < before_point; ++i) text += digit_at(d, i);
    if (n > before_point) text += "." + d.digits.substr(static_cast<std::size_t>(before_point));
  }
  return text;
}

std::string amount_field_text(const Digits& value) {
  Digits d = value;
  int before_point = digits_before_point(d);
  // Too small for the second decimal's half: prints as zeros, sign kept.
  if (d.is_zero() || before_point + 2 >= 0) d = rounded(d, before_point + 2);
  // Rounding can add an integer digit: 9.996 becomes 10, and the count goes from 1 to 2.
  before_point = digits_before_point(d);

  bool negative = d.sign == '-';
  int needed = std::max(before_point, 0) + 1 + (negative ? 1 : 0);
  // Reached with ten integer digits, or nine and a minus. The unrounded value is passed on, so it
  // is rounded once only.
  if (needed - 6 >= 5) return amount_field_scientific(value);

  std::string text;
  bool leading_zero = false;
  if (needed > 6) {
    text = "%";
  } else {
    int fill = 6 - needed;
    // A zero before the point is written only where a blank is free: 0.5 fills five places, one
    // becomes the zero, giving "    $0.50".
    leading_zero = before_point <= 0 && fill > 0;
    if (leading_zero) --fill;
    text.append(static_cast<std::size_t>(fill), ' ');
  }
  if (negative) text += '-';
  text += '$';
  for (int i = 0; i < before_point; ++i) text += digit_at(d, i);
  if (leading_zero) text += '0';
  text += '.';
  // Negative positions read as '0': for .05 the count is -1, so the places give '0' and '5'.
  for (int place = 0; place < 2; ++place) text += digit_at(d, before_point + place);
  return text;
}

}  // namespace cb::crosscheck
