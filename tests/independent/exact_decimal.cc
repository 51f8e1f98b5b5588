/*
 * Turns a single into its exact decimal digits and into sixteen-digit integers, with and without a
 * bias, using integer arithmetic alone. A float is split into mantissa and power of two, which
 * decimal_integer rewrites as an integer times a power of ten. From there two independent routes
 * lead to the sixteen digits: ScaledSingle works on a fraction of big integers, while
 * sixteen_digits compares the digit string with a fixed threshold. Their agreement is what makes
 * either one useful as a check.
 */
#include "independent/exact_decimal.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <vector>

namespace cb::crosscheck {
namespace {

struct BinaryParts {
  bool negative;
  std::uint32_t mantissa;  // value = mantissa * 2^power
  int power;
};

BinaryParts binary_parts(float value) {
  auto bits = std::bit_cast<std::uint32_t>(value);
  auto field = static_cast<int>((bits >> 23) & 0xFFU);
  std::uint32_t fraction = bits & 0x7FFFFFU;
  bool negative = (bits >> 31) != 0;
  // Zero and subnormals have no implicit leading bit and share the power -149. For the others 150
  // is the exponent bias 127 plus 23 fraction bits: 1.0f has field 127 and becomes 0x800000 *
  // 2^-23.
  if (field == 0) return {negative, fraction, -149};
  return {negative, fraction | 0x800000U, field - 150};
}

// 5^exponent; those up to 5^150, which every single needs, built once.
BigInt power_of_five(unsigned exponent) {
  static const std::vector<BigInt> table = [] {
    std::vector<BigInt> powers{BigInt(1)};
    // Multiplies a copy, because multiply_small changes its object and the stored power must stay
    // as it is.
    for (unsigned i = 1; i <= 150; ++i) powers.push_back(BigInt(powers.back()).multiply_small(5));
    return powers;
  }();
  return exponent < table.size() ? table[exponent] : BigInt::power(5, exponent);
}

// The digits of 1 - 922 * 10^16 / 2^64 = (2^64 - 922 * 10^16) / 2^64 after
// the point, all 64 of them.
const std::string& carry_threshold() {
  static const std::string digits = [] {
    // 2^64 does not fit in 64 bits, so it is built as the largest value plus 1. After the
    // subtraction n is 9226744073709551616, which fits low_bits again; the threshold is about
    // 0.50018.
    BigInt n = BigInt(18446744073709551615ULL);
    n += BigInt(1);
    n -= BigInt(9220000000000000000ULL);
    // n / 2^64 = n * 5^64 / 10^64
    BigInt scaled = power_of_five(64);
    // multiply_small takes 32-bit factors, so the 64-bit n is applied as two halves, the high
    // product shifted up by 32 bits.
    BigInt high = scaled;
    scaled.multiply_small(static_cast<std::uint32_t>(n.low_bits()));
    high.multiply_small(static_cast<std::uint32_t>(n.low_bits() >> 32));
    high.shift_left(32);
    scaled += high;
    std::string text = scaled.to_decimal();
    return std::string(64 - text.size(), '0') + text;
  }();
  return digits;
}

// The integer n and power p with mantissa * 2^power = n * 10^p.
BigInt decimal_integer(std::uint64_t mantissa, int power, int& power_of_ten) {
  BigInt n(mantissa);
  if (power >= 0) {
    n.shift_left(static_cast<unsigned>(power));
    power_of_ten = 0;
  } else {
    // m / 2^j = m * 5^j / 10^j
    n = power_of_five(static_cast<unsigned>(-power));
    BigInt high = n;
    n.multiply_small(static_cast<std::uint32_t>(mantissa));
    high.multiply_small(static_cast<std::uint32_t>(mantissa >> 32));
    high.shift_left(32);
    n += high;
    power_of_ten = power;
  }
  return n;
}

}  // namespace

Digits exact_binary_digits(bool negative, std::uint64_t mantissa, int power) {
  Digits d;
  // Both zeros return the default Digits, so negative zero loses its sign. It also keeps the
  // stripping loop below from emptying the string "0".
  if (mantissa == 0) return d;
  int power_of_ten = 0;
  d.digits = decimal_integer(mantissa, power, power_of_ten).to_decimal();
  while (d.digits.back() == '0') {
    d.digits.pop_back();
    ++power_of_ten;
  }
  d.exponent = power_of_ten;
  d.sign = negative ? '-' : ' ';
  return d;
}

Digits exact_digits(float value) {
  assert(std::isfinite(value));
  BinaryParts parts = binary_parts(value);
  return exact_binary_digits(parts.negative, parts.mantissa, parts.power);
}

std::string positional_text(const Digits& d) {
  std::string text;
  if (d.sign == '-') text += '-';
  if (d.exponent >= 0) {
    text += d.digits;
    text.append(static_cast<std::size_t>(d.exponent), '0');
    return text;
  }
  // The number of digits left of the point: "12345" with exponent -1 gives 4 and "1234.5"; "125"
  // with exponent -3 gives 0 and "0.125".
  int before_point = d.size() + d.exponent;
  if (before_point <= 0) {
    text += "0.";
    text.append(static_cast<std::size_t>(-before_point), '0');
    text += d.digits;
  } else {
    text += d.digits.substr(0, static_cast<std::size_t>(before_point));
    text += '.';
    text += d.digits.substr(static_cast<std::size_t>(before_point));
  }
  return text;
}

// Writes the magnitude as s * 10^decade with s = numerator / 10^digit_count in [0.1, 1). Zero is
// excluded because it has no such form.
ScaledSingle::ScaledSingle(float value) {
  assert(std::isfinite(value) && value != 0.0f);
  BinaryParts parts = binary_parts(value);
  int power = 0;
  numerator_ = decimal_integer(parts.mantissa, parts.power, power);
  digit_count_ = static_cast<unsigned>(numerator_.to_decimal().size());
  denominator_ = BigInt::power(10, digit_count_);
  decade_ = static_cast<int>(digit_count_) + power;
  sign_ = parts.negative ? '-' : ' ';
  // s >= 2^-(b+1) exactly when numerator * 2^(b+1) >= 10^digit_count.
  binade_ = 0;
  // Finds the smallest b with s >= 2^-(b+1). For s = 0.125 the tries give 0.25, 0.5 and 1, so
  // binade_ is 2. As s >= 0.1 > 1/16, it never passes 3.
  for (;;) {
    BigInt doubled = numerator_;
    doubled.shift_left(binade_ + 1);
    if (doubled >= denominator_) break;
    ++binade_;
  }
  assert(binade_ <= 3);
}

// Gives floor((s + offset / 2^q) * 10^16). The magnitude of offset must fit in 32 bits, and a
// negative one must not exceed s, since BigInt has no negative values.
std::uint64_t ScaledSingle::units(std::int64_t offset) const {
  // floor((numerator * 2^q + offset * 10^L) * 10^16 / (10^L * 2^q))
  unsigned q = ulp_shift();
  BigInt sum = numerator_;
  sum.shift_left(q);
  BigInt shift = denominator_;
  shift.multiply_small(static_cast<std::uint32_t>(offset < 0 ? -offset : offset));
  if (offset < 0) {
    sum -= shift;
  } else {
    sum += shift;
  }
  // 10^16 is too large for a 32-bit factor, so it is applied as 10^8 twice. Multiplying before the
  // shift keeps the digits that the floor would otherwise lose.
  sum.multiply_small(100'000'000);
  sum.multiply_small(100'000'000);
  sum.shift_right(q);
  // Dividing by 10^L drops the last L decimal digits.
  std::string text = sum.to_decimal();
  // At least one digit must remain for stoull; 17 remain only when the sum reaches 1, as 10^16 has
  // 17 digits.
  assert(text.size() > digit_count_ && text.size() - digit_count_ <= 17);
  text.resize(text.size() - digit_count_);
  return std::stoull(text);
}

int decade_of(const Digits& exact) { return exact.size() + exact.exponent; }

// Adds one unit when the digits after the 16th reach the carry threshold. For 1/3 they start
// .95898, above .50018, so ...407 becomes ...408; a number of 16 digits or fewer has rest 0 and
// never carries.
SixteenDigits sixteen_digits(const Digits& exact) {
  assert(!exact.is_zero());
  std::string first(exact.digits, 0, std::min<std::size_t>(exact.digits.size(), 16));
  first.resize(16, '0');
  SixteenDigits result;
  result.truncation = std::stoull(first);
  std::string rest = exact.digits.size() > 16 ? exact.digits.substr(16) : std::string();
  // Equal-length strings of digits compare as the fractions they spell.
  const std::string& threshold = carry_threshold();
  std::size_t width = std::max(rest.size(), threshold.size());
  std::string padded_rest = rest;
  padded_rest.resize(width, '0');
  std::string padded_threshold = threshold;
  padded_threshold.resize(width, '0');
  result.with_bias = result.truncation + (padded_rest >= padded_threshold ? 1U : 0U);
  return result;
}

// The inverse of scaling by 10^16: units 1250000000000000 with decade 0 start at exponent -16,
// lose 13 zeros and give "125" with exponent -3. units must not be 0, or the stripping loop would
// run off the string.
Digits digits_from_units(char sign, std::uint64_t units, int decade) {
  Digits d;
  d.sign = sign;
  if (units == ten_to_16) {
    d.digits = "1";
    d.exponent = decade;
    return d;
  }
  d.digits = std::to_string(units);
  d.exponent = decade - 16;
  while (d.digits.back() == '0') {
    d.digits.pop_back();
    ++d.exponent;
  }
  return d;
}

}  // namespace cb::crosscheck
