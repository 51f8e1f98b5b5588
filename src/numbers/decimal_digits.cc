// Decimal conversion in emulated 64-bit-significand arithmetic.
//
// The results must not depend on the host's long double (which has a 64-bit
// significand on x86-64 but not on arm64), so the arithmetic is done on
// integers: a value is a 64-bit significand and a power of two, and every
// product is rounded to nearest, ties to even, as the hardware would.
#include "numbers/decimal_digits.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#include "errors/error.h"

namespace cb::numbers {

namespace {

__extension__ typedef unsigned __int128 Wide;

// significand * 2^exponent, the top bit of the significand set.
struct Extended {
  std::uint64_t significand = 0;
  int exponent = 0;
};

constexpr int bit_width(Wide value) {
  const auto high = static_cast<std::uint64_t>(value >> 64);
  if (high != 0) return 128 - std::countl_zero(high);
  return 64 - std::countl_zero(static_cast<std::uint64_t>(value));
}

// Rounds value * 2^exponent (value not 0) to a 64-bit significand.
constexpr Extended round_to_extended(Wide value, int exponent) {
  const int width = bit_width(value);
  if (width <= 64) {
    const int shift = 64 - width;
    return {static_cast<std::uint64_t>(value << shift), exponent - shift};
  }
  const int shift = width - 64;
  Wide kept = value >> shift;
  const Wide dropped = value & ((Wide{1} << shift) - 1);
  const Wide half = Wide{1} << (shift - 1);
  if (dropped > half || (dropped == half && (kept & 1) != 0)) ++kept;
  exponent += shift;
  if (kept >> 64 != 0) {  // carried into a 65th bit
    kept >>= 1;
    ++exponent;
  }
  return {static_cast<std::uint64_t>(kept), exponent};
}

constexpr Wide power_of_five(int n) {
  Wide result = 1;
  for (int i = 0; i < n; ++i) result *= 5;
  return result;
}

// 10^n rounded to a 64-bit significand.
constexpr Extended power_of_ten(int n) {
  if (n >= 0) return round_to_extended(power_of_five(n), n);
  // 10^n = 2^n / 5^-n: long division, one quotient bit at a time, up to 65
  // significant bits; the remainder tells whether anything lies below them.
  const Wide divisor = power_of_five(-n);
  Wide remainder = 1;
  Wide quotient = 0;
  int bits = 0;
  int exponent = n;
  while (bits < 65) {
    remainder <<= 1;
    --exponent;
    quotient <<= 1;
    if (remainder >= divisor) {
      remainder -= divisor;
      quotient |= 1;
    }
    if (quotient != 0) ++bits;
  }
  // The 65th bit decides; a remainder makes a seeming half more than half.
  Wide kept = quotient >> 1;
  ++exponent;
  if ((quotient & 1) != 0 && (remainder != 0 || (kept & 1) != 0)) ++kept;
  if (kept >> 64 != 0) {
    kept >>= 1;
    ++exponent;
  }
  return {static_cast<std::uint64_t>(kept), exponent};
}

// A single lies between about 1.4e-45 and 3.4e38, so 10^-e is needed for e
// from -44 to 39, with a margin of one at each end.
constexpr int lowest_power = -40;
constexpr int highest_power = 45;

constexpr auto powers_of_ten = [] {
  std::array<Extended, highest_power - lowest_power + 1> table{};
  for (int n = lowest_power; n <= highest_power; ++n) {
    table[static_cast<std::size_t>(n - lowest_power)] = power_of_ten(n);
  }
  return table;
}();

constexpr Extended power_of_ten_from_table(int n) {
  return powers_of_ten[static_cast<std::size_t>(n - lowest_power)];
}

static_assert(power_of_ten(0).significand == 0x8000000000000000u);
static_assert(power_of_ten(-1).significand == 0xCCCCCCCCCCCCCCCDu && power_of_ten(-1).exponent == -67);
static_assert(power_of_ten(27).significand == 0xCECB8F27F4200F3Au);  // 10^27 is exact

// The product of two significands with their top bits set has 127 or 128
// bits, so the bits dropped are the low 63 or 64: the rounding of
// round_to_extended without its general shift.
constexpr Extended multiply(Extended a, Extended b) {
  const Wide product = Wide{a.significand} * b.significand;
  const bool top_bit = (product >> 127) != 0;
  const int shift = top_bit ? 64 : 63;
  std::uint64_t kept = static_cast<std::uint64_t>(product >> shift);
  const std::uint64_t dropped = static_cast<std::uint64_t>(product) & (top_bit ? ~std::uint64_t{0} : ~std::uint64_t{0} >> 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  int exponent = a.exponent + b.exponent + shift;
  if (dropped > half || (dropped == half && (kept & 1) != 0)) {
    if (++kept == 0) {  // carried into a 65th bit
      kept = std::uint64_t{1} << 63;
      ++exponent;
    }
  }
  return {kept, exponent};
}

constexpr bool same_as_general_rounding(Extended a, Extended b) {
  const Extended general = round_to_extended(Wide{a.significand} * b.significand, a.exponent + b.exponent);
  const Extended product = multiply(a, b);
  return product.significand == general.significand && product.exponent == general.exponent;
}
static_assert(same_as_general_rounding(power_of_ten(-1), power_of_ten(8)));        // 127 bits
static_assert(same_as_general_rounding(power_of_ten(-1), power_of_ten(-1)));       // 128 bits
static_assert(same_as_general_rounding({~std::uint64_t{0}, 0}, {~std::uint64_t{0}, 0}));  // carries

// e, or one less, from the power of two of x and its leading bits: k + f,
// with x = (1 + f) * 2^k, is a lower bound of log2 x, and 78913 / 2^18 one of
// log10 2, so the estimate never exceeds e and falls short by at most one.
constexpr int estimate_exponent(Extended x) {
  const std::int64_t log2_lower = std::int64_t{x.exponent + 63} * 65536 +
                                  static_cast<std::int64_t>((x.significand >> 47) & 0xFFFF);
  return static_cast<int>((log2_lower * 78913) >> 34) + 1;
}

// Added before the digits are taken, so that a decimal-exact value does not
// come out as ...999 after the rounding of the scaling.
constexpr std::uint64_t nudge = 922;

// The digits of `value` ending before `start`, two at a time from the
// last, in the width of its type: most values fit 32 bits, in which the
// division by 100 is cheaper.
template <typename Unsigned>
char* put_pairs_before(char* start, Unsigned value) {
  while (value >= 10) {
    const auto pair = static_cast<std::size_t>(value % 100);
    value /= 100;
    start -= 2;
    std::memcpy(start, &digit_pairs[2 * pair], 2);
  }
  if (value != 0) *--start = static_cast<char>('0' + value);
  return start;
}

}  // namespace

char* put_decimal_before(char* end, std::uint64_t value, std::size_t min_count) {
  char* start = value > std::numeric_limits<std::uint32_t>::max()
                    ? put_pairs_before(end, value)
                    : put_pairs_before(end, static_cast<std::uint32_t>(value));
  while (static_cast<std::size_t>(end - start) < min_count) *--start = '0';
  return start;
}

std::size_t DigitString::assign_digits(std::uint64_t value, std::size_t count) {
  count = std::min(count, capacity);
  if (value == 0) {
    size_ = 0;
    return 0;
  }
  // Trailing zeros in halving steps: at most 15 of 16 digits.
  std::size_t zeros = 0;
  for (const std::size_t step : {8u, 4u, 2u, 1u}) {
    if (value % exact_powers_of_ten[step] == 0) {
      value /= exact_powers_of_ten[step];
      zeros += step;
    }
  }
  zeros = std::min(zeros, count);
  size_ = count - zeros;
  put_decimal_before(chars_.data() + size_, value, size_);
  return zeros;
}

Significand to_significand(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  Significand result;
  const std::uint32_t biased = (bits >> 23) & 0xFF;
  const std::uint32_t fraction = bits & 0x7FFFFF;
  if (biased == 0 && fraction == 0) return result;
  // No record holds one (the reader raises "Overflow" first); a non-finite
  // operand is the floating-point fault that the system reports so.
  if (biased == 0xFF) errors::raise_fatal_error(errors::overflow);
  result.sign = (bits >> 31) != 0 ? '-' : ' ';

  // At most 24 bits: normalised by a shift, nothing to round.
  const std::uint64_t significand = biased == 0 ? fraction : (fraction | 0x800000u);
  const int binary_exponent = biased == 0 ? -149 : static_cast<int>(biased) - 150;
  const int normalise = std::countl_zero(significand);
  const Extended x{significand << normalise, binary_exponent - normalise};

  int e = estimate_exponent(x);
  Extended s = multiply(x, power_of_ten_from_table(-e));

  // s at or above 1 - nudge * 2^-64 means x was at least 10^e.
  const bool at_least_one = s.exponent >= -63;
  const bool near_one = s.exponent == -64 && s.significand >= ~std::uint64_t{0} - nudge + 1;
  if (at_least_one || near_one) {
    ++e;
    s = multiply(s, power_of_ten_from_table(-1));
  }

  // s * 2^67 as an integer: s lies in [0.1, 1), so its significand ends at
  // most three bits below 2^-64.
  constexpr int fraction_bits = 67;
  Wide scaled = Wide{s.significand} << (s.exponent + 64 + 3);
  scaled += Wide{nudge} << 3;

  // The first 16 digits of the fraction at once: floor(s * 10^16).
  result.sixteen = static_cast<std::uint64_t>((scaled * 10'000'000'000'000'000ULL) >> fraction_bits);
  result.point = e;
  return result;
}

std::uint64_t rounded_significand(const Significand& s, int keep) {
  const auto count = static_cast<std::size_t>(std::clamp(keep, 0, static_cast<int>(DigitString::capacity)));
  if (count == DigitString::capacity) return s.sixteen;
  // Only the first dropped digit decides.
  const std::size_t dropped = DigitString::capacity - count;
  const std::uint64_t kept = s.sixteen / exact_powers_of_ten[dropped];
  const bool up = s.sixteen / exact_powers_of_ten[dropped - 1] % 10 >= 5;
  return up ? kept + 1 : kept;
}

DecimalDigits rounded_digits(const Significand& s, int keep) {
  DecimalDigits result;
  result.sign = s.sign;
  const std::size_t count = std::min(static_cast<std::size_t>(std::max(keep, 0)), DigitString::capacity);
  const std::uint64_t kept = rounded_significand(s, keep);
  // Zero, or nothing kept and rounded down: zero, with its sign as it was.
  if (kept == 0) return result;
  const int exponent = s.point - static_cast<int>(count);
  // A carry through 9s gives 10^count: one digit more, a 1 and zeros.
  if (kept == exact_powers_of_ten[count]) {
    result.digits.assign(1, '1');
    result.exponent = exponent + static_cast<int>(count);
    return result;
  }
  result.exponent = exponent + static_cast<int>(result.digits.assign_digits(kept, count));
  return result;
}

}  // namespace cb::numbers
