// The exact decimal value of a single, and the 16-digit truncations of its
// scaled value that the printed forms start from, in exact arithmetic.
//
// A finite single is m * 2^k; for k < 0 that is m * 5^-k / 10^-k, so its
// decimal expansion is finite and an integer times a power of ten.
#pragma once

#include <cstdint>
#include <string>

#include "independent/big_integer.h"

namespace cb::crosscheck {

// magnitude = digits * 10^exponent; digits of any length, no leading or
// trailing zeros, "0" with exponent 0 for zero.
struct Digits {
  char sign = ' ';  // '-' for a negative non-zero value
  std::string digits = "0";
  int exponent = 0;

  bool is_zero() const { return digits == "0"; }
  int size() const { return static_cast<int>(digits.size()); }
  friend bool operator==(const Digits&, const Digits&) = default;
};

// Every digit of mantissa * 2^power.
Digits exact_binary_digits(bool negative, std::uint64_t mantissa, int power);
// Every digit of the single's value.
Digits exact_digits(float value);

// The value in positional notation with all its digits, e.g.
// "-0.0040000001899898052215576171875".
std::string positional_text(const Digits& d);

// The power of ten just above |x|: |x| = s * 10^decade, s in [0.1, 1).
int decade_of(const Digits& exact);

// floor(s * 10^16) and floor((s + 922 * 2^-64) * 10^16) for the exact
// digits of a non-zero value, taken from its digit string: the bias carries
// into the 16th digit exactly when the digits after it, read as a fraction,
// reach 1 - 922 * 10^16 / 2^64 (a finite decimal, 0.50018...).
struct SixteenDigits {
  std::uint64_t truncation = 0;
  std::uint64_t with_bias = 0;
};
SixteenDigits sixteen_digits(const Digits& exact);

// The 16-digit form of units of 10^(decade - 16) as sign, digits and the
// exponent of the last digit, trailing zeros removed; 10^16 becomes the
// digit 1 of the next decade.
Digits digits_from_units(char sign, std::uint64_t units, int decade);

// The same scaled value as an exact fraction, for truncations of s moved by
// a few units in the last place of a 64-bit significand.
class ScaledSingle {
 public:
  explicit ScaledSingle(float value);

  int decade() const { return decade_; }
  // An offset of 1 is one unit in the last place of s held with a 64-bit
  // significand: 2^-64 for s in [0.5, 1), down to 2^-67 below 0.125.
  unsigned ulp_shift() const { return 64 + binade_; }
  // 922 * 2^-64 in those units.
  std::int64_t bias_offset() const { return std::int64_t{922} << binade_; }

  // floor((s + offset ulps) * 10^16): sixteen digits, or 10^16 when the sum
  // reaches 1. |offset| stays far below s.
  std::uint64_t units(std::int64_t offset) const;

  Digits digits_of(std::uint64_t units) const { return digits_from_units(sign_, units, decade_); }

 private:
  char sign_ = ' ';
  BigInt numerator_;  // s = numerator_ / 10^digit_count_
  unsigned digit_count_ = 0;
  BigInt denominator_;
  int decade_ = 0;
  unsigned binade_ = 0;  // s in [2^-(binade_+1), 2^-binade_)
};

inline constexpr std::uint64_t ten_to_16 = 10'000'000'000'000'000ULL;

}  // namespace cb::crosscheck
