/*
 * Turns decimal text into a single by big-integer arithmetic, so that rounding works on a true
 * fraction. The text becomes a DecimalText; exact_value makes that a numerator and denominator, or
 * settles it early as zero or overflow; round_to_binary yields the mantissa and power that
 * to_float assembles. The entry points share these steps: reference_number_value and
 * rounded_digits_value round twice, through a double, while direct_single_value rounds once.
 */
#include "independent/reference_reader.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace cb::crosscheck {
namespace {

bool skipped_inside(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool digit(int c) { return c >= '0' && c <= '9'; }

// The powers belong to the last bit of a whole mantissa: the largest double is (2^53 - 1) * 2^971,
// the least 1 * 2^-1074.
constexpr int double_precision = 53;
constexpr int double_least_power = -1074;
constexpr int double_largest_power = 1023 - 52;
constexpr int single_precision = 24;
constexpr int single_least_power = -149;
constexpr int single_largest_power = 127 - 23;

// floor(log2(n / d)), n and d > 0.
int floor_log2(const BigInt& n, const BigInt& d) {
  // For 5 / 3 the bit lengths 3 and 2 give t = 1, but 5 < 3 * 2, so the result is 0.
  int t = static_cast<int>(n.bit_length()) - static_cast<int>(d.bit_length());
  // n / d lies in [2^(t-1), 2^(t+1)); one comparison decides.
  BigInt a = n;
  BigInt b = d;
  if (t >= 0) {
    b.shift_left(static_cast<unsigned>(t));
  } else {
    a.shift_left(static_cast<unsigned>(-t));
  }
  return a >= b ? t : t - 1;
}

// Exact for a mantissa of at most 24 bits and a power of at least -149. Negating last keeps the
// sign of a zero mantissa.
float to_float(const Binary& b, bool negative) {
  auto magnitude = std::ldexp(static_cast<float>(b.mantissa), b.power);
  return negative ? -magnitude : magnitude;
}

// The text's exact value as numerator / denominator, or a verdict for a
// value so far out that it needs no arithmetic.
enum class Range { zero, overflow, exact };
Range exact_value(const DecimalText& t, BigInt& numerator, BigInt& denominator) {
  if (t.significand.is_zero()) return Range::zero;
  // value >= 10^(digits - 1 + power) > largest double, or < 10^(digits + power)
  // <= 10^-324, below half the least double.
  if (t.digit_count - 1 + t.power >= 309) return Range::overflow;
  // Past both tests the power lies between -341 and 308, which bounds the integers built below.
  if (t.digit_count + t.power <= -324) return Range::zero;
  numerator = t.significand;
  denominator = BigInt(1);
  if (t.power >= 0) {
    for (long i = 0; i < t.power; ++i) numerator.multiply_small(10);
  } else {
    denominator = BigInt::power(10, static_cast<unsigned>(-t.power));
  }
  return Range::exact;
}

}  // namespace

DecimalText parse_decimal_text(std::string_view text) {
  text = text.substr(0, std::min<std::size_t>(text.size(), 255));
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  if (i < text.size() && text[i] == '&') throw std::logic_error("radix forms are not covered");
  // Leaves i on the character it returns, so the caller must step past it; -1 at the end matches
  // no digit, sign or letter.
  auto peek = [&]() -> int {
    while (i < text.size() && skipped_inside(text[i])) ++i;
    return i < text.size() ? static_cast<unsigned char>(text[i]) : -1;
  };

  DecimalText t;
  int c = peek();
  if (c == '+' || c == '-') {
    t.negative = c == '-';
    ++i;
  }
  std::string significant;
  bool point = false;
  long scale = 0;
  // "0.0012" gives significand 12 and scale -4: two zeros and two digits after the point each take
  // one off. A second point ends the number.
  for (c = peek(); digit(c) || (c == '.' && !point); c = peek()) {
    ++i;
    if (c == '.') {
      point = true;
    } else if (significant.empty() && c == '0') {
      if (point) --scale;
    } else if (significant.size() < 18) {
      significant += static_cast<char>(c);
      if (point) --scale;
    } else {
      // A dropped digit before the point still counts as a factor of ten; one after it changes
      // nothing.
      if (t.first_dropped < 0) t.first_dropped = c - '0';
      if (!point) ++scale;
    }
  }
  long exponent = 0;
  if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
    ++i;
    bool exponent_negative = false;
    c = peek();
    if (c == '+' || c == '-') {
      exponent_negative = c == '-';
      ++i;
    }
    for (c = peek(); digit(c); c = peek()) {
      ++i;
      // Clamping at each digit keeps a long exponent from overflowing.
      exponent = std::min(exponent * 10 + (c - '0'), 32767L);
    }
    if (exponent_negative) exponent = -exponent;
  }
  // A zero keeps its sign but loses its exponent.
  if (significant.empty()) return t;
  t.significand = BigInt::from_decimal(significant);
  t.digit_count = static_cast<int>(significant.size());
  t.power = scale + exponent;
  return t;
}

std::optional<Binary> round_to_binary(const BigInt& numerator, const BigInt& denominator,
                                      int precision, int least_power, int largest_power) {
  // Makes the quotient exactly `precision` bits long, or shorter where least_power holds the power
  // up, as for denormals.
  int power = std::max(floor_log2(numerator, denominator) - (precision - 1), least_power);
  // quotient = floor(numerator / (denominator * 2^power)), bit by bit.
  BigInt rest = numerator;
  BigInt step = denominator;
  if (power >= 0) {
    step.shift_left(static_cast<unsigned>(power));
  } else {
    rest.shift_left(static_cast<unsigned>(-power));
  }
  // Kept for the tie test, since the loop shifts step below it.
  BigInt divisor = step;
  step.shift_left(static_cast<unsigned>(precision - 1));
  std::uint64_t quotient = 0;
  for (int b = precision - 1; b >= 0; --b) {
    if (rest >= step) {
      rest -= step;
      quotient |= std::uint64_t{1} << b;
    }
    step.shift_right(1);
  }
  // Compares the remainder with half the divisor without halving, which could lose a bit. On a tie
  // only an odd quotient goes up.
  BigInt twice_rest = rest;
  twice_rest.shift_left(1);
  if (twice_rest > divisor || (twice_rest == divisor && (quotient & 1U) != 0)) ++quotient;
  // Rounding up all ones carries into an extra bit: 2^24 at power p becomes 2^23 at p + 1. Hence
  // the overflow test comes after this.
  if (quotient == std::uint64_t{1} << precision) {
    quotient >>= 1;
    ++power;
  }
  if (power > largest_power) return std::nullopt;
  return Binary{quotient, power};
}

namespace {

std::optional<float> value_of(const DecimalText& t) {
  BigInt numerator;
  BigInt denominator;
  switch (exact_value(t, numerator, denominator)) {
    case Range::zero: return t.negative ? -0.0f : 0.0f;
    case Range::overflow: return std::nullopt;
    case Range::exact: break;
  }
  auto as_double = round_to_binary(numerator, denominator, double_precision, double_least_power,
                                   double_largest_power);
  if (!as_double) return std::nullopt;
  // round_to_binary needs a numerator above zero, so a double that rounded to zero stops here.
  if (as_double->mantissa == 0) return t.negative ? -0.0f : 0.0f;
  // The double is mantissa * 2^power exactly.
  BigInt n(as_double->mantissa);
  BigInt d(1);
  if (as_double->power >= 0) {
    n.shift_left(static_cast<unsigned>(as_double->power));
  } else {
    d.shift_left(static_cast<unsigned>(-as_double->power));
  }
  // The second rounding sees only the double: 1.00000005960464478 becomes 1 + 2^-24, a tie that
  // goes to 1, while direct_single_value gives 1 + 2^-23.
  auto as_single =
      round_to_binary(n, d, single_precision, single_least_power, single_largest_power);
  if (!as_single) return std::nullopt;
  return to_float(*as_single, t.negative);
}

}  // namespace

std::optional<float> reference_number_value(std::string_view text) {
  return value_of(parse_decimal_text(text));
}

std::optional<float> rounded_digits_value(std::string_view text) {
  DecimalText t = parse_decimal_text(text);
  // Eighteen 9s become 10^18 with digit_count still 18; the range tests in exact_value hold for
  // that value too.
  if (t.first_dropped >= 5) t.significand += BigInt(1);
  return value_of(t);
}

std::optional<float> direct_single_value(std::string_view text) {
  DecimalText t = parse_decimal_text(text);
  BigInt numerator;
  BigInt denominator;
  switch (exact_value(t, numerator, denominator)) {
    case Range::zero: return t.negative ? -0.0f : 0.0f;
    case Range::overflow: return std::nullopt;
    case Range::exact: break;
  }
  auto as_single = round_to_binary(numerator, denominator, single_precision, single_least_power,
                                   single_largest_power);
  if (!as_single) return std::nullopt;
  return to_float(*as_single, t.negative);
}

}  // namespace cb::crosscheck
