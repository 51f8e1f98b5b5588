// The value of a number field from its collected bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace cb::records {

// Only this many collected bytes are looked at.
inline constexpr std::size_t number_scan_limit = 255;

// Reads the decimal form (sign, digits with one point, an E or D exponent)
// or a radix form (&H, &O, &), then an optional type mark (# ! % &), and
// rounds the value to the nearest single. Bytes that make no number give 0.
// Raises "Overflow" beyond the double or single range, or for radix digits
// beyond 32 bits, and "Type mismatch" for a % or & mark the number does
// not fit.
float number_value(std::span<const std::uint8_t> collected);

// The common form that `bytes` may start with: an optional sign, then 1 to
// 15 digits with at most one point among them. Its value is the one
// number_value gives for these bytes alone; a length of 0 when `bytes` do
// not start so.
struct PlainDecimal {
  float value = 0;
  std::size_t length = 0;  // of its bytes, sign and point included
};
PlainDecimal plain_decimal(std::span<const std::uint8_t> bytes);

}  // namespace cb::records
