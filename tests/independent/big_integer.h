// Unsigned integers of any size, as plain as possible: the exact side of the
// number cross-checks trusts nothing but this schoolbook arithmetic.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cb::crosscheck {

class BigInt {
 public:
  BigInt() = default;
  explicit BigInt(std::uint64_t value);

  // base^exponent.
  static BigInt power(std::uint32_t base, unsigned exponent);
  // The integer spelt by decimal digits (no sign, no blanks).
  static BigInt from_decimal(std::string_view digits);

  bool is_zero() const { return limbs_.empty(); }
  // Number of significant bits; 0 for zero.
  unsigned bit_length() const;
  bool bit(unsigned index) const;
  // The low 64 bits.
  std::uint64_t low_bits() const;

  BigInt& operator+=(const BigInt& other);
  // Requires other <= *this.
  BigInt& operator-=(const BigInt& other);
  BigInt& multiply_small(std::uint32_t factor);
  BigInt& shift_left(unsigned bits);
  // Drops the low bits (floor division by 2^bits).
  BigInt& shift_right(unsigned bits);
  // Floor division by divisor (not 0); returns the remainder.
  std::uint32_t divide_small(std::uint32_t divisor);

  // Decimal digits, no leading zeros; "0" for zero.
  std::string to_decimal() const;

  friend std::strong_ordering operator<=>(const BigInt& a, const BigInt& b);
  friend bool operator==(const BigInt& a, const BigInt& b) = default;

 private:
  void trim();

  std::vector<std::uint32_t> limbs_;  // least significant first, no high zero limb
};

}  // namespace cb::crosscheck
