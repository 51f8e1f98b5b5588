// The decimal form of a single, shared by the picture and the free format.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

namespace cb::numbers {

// Up to 16 decimal digits held in place: a number's digits never need the heap.
class DigitString {
 public:
  static constexpr std::size_t capacity = 16;

  DigitString() = default;
  DigitString(std::string_view text) { assign(text); }  // NOLINT: written like a text
  DigitString(const char* text) : DigitString(std::string_view(text)) {}  // NOLINT

  void assign(std::string_view text) {
    size_ = std::min(text.size(), capacity);
    std::copy_n(text.begin(), size_, chars_.begin());
  }
  void assign(std::size_t count, char c) {
    size_ = std::min(count, capacity);
    std::fill_n(chars_.begin(), size_, c);
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char operator[](std::size_t i) const { return chars_[i]; }
  char front() const { return chars_[0]; }
  char back() const { return chars_[size_ - 1]; }
  const char* begin() const { return chars_.data(); }
  const char* end() const { return chars_.data() + size_; }
  // The `count` (at most 16) decimal digits of `value` (below 10^count),
  // leading zeros kept and trailing zeros dropped; returns how many were
  // dropped.
  std::size_t assign_digits(std::uint64_t value, std::size_t count);

  operator std::string_view() const { return std::string_view(chars_.data(), size_); }  // NOLINT
  operator std::string() const { return std::string(chars_.data(), size_); }            // NOLINT
  friend bool operator==(const DigitString& a, const DigitString& b) {
    return std::string_view(a) == std::string_view(b);
  }
  friend bool operator==(const DigitString& a, const char* b) { return std::string_view(a) == b; }
  friend std::ostream& operator<<(std::ostream& out, const DigitString& d) { return out << std::string_view(d); }

 private:
  std::array<char, capacity> chars_{};
  std::size_t size_ = 0;
};

struct DecimalDigits {
  char sign = ' ';             // '-' for a negative value, else a blank (zero: blank)
  DigitString digits = "0";    // 1 to 16 significant digits, no leading or trailing 0
  int exponent = 0;            // power of ten of the last digit
};

// 10^0 to 10^19: every power of ten below 2^64.
inline constexpr auto exact_powers_of_ten = [] {
  std::array<std::uint64_t, 20> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
  return powers;
}();

// The two digits of 0 to 99, "00" to "99", one after the other.
inline constexpr auto digit_pairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Writes the decimal digits of `value` so that they end just before `end`,
// at least `min_count` of them (with leading zeros), and returns where they
// start. Zero with a `min_count` of 0 writes nothing.
char* put_decimal_before(char* end, std::uint64_t value, std::size_t min_count);

// The same for a value below 2^32, inline: two digits at a time.
inline char* put_small_decimal_before(char* end, std::uint32_t value, std::size_t min_count) {
  char* start = end;
  for (; value >= 100; value /= 100) {
    start -= 2;
    std::memcpy(start, &digit_pairs[2 * (value % 100)], 2);
  }
  if (value >= 10) {
    start -= 2;
    std::memcpy(start, &digit_pairs[2 * value], 2);
  } else if (value != 0) {
    *--start = static_cast<char>('0' + value);
  }
  while (static_cast<std::size_t>(end - start) < min_count) *--start = '0';
  return start;
}

// Exactly `count` decimal digits of `value` (below 10^count), with leading
// zeros, so that they end just before `end`; returns where they start.
inline char* put_digits_before(char* end, std::uint32_t value, std::size_t count) {
  for (; count >= 2; count -= 2) {
    end -= 2;
    std::memcpy(end, &digit_pairs[2 * (value % 100)], 2);
    value /= 100;
  }
  if (count != 0) *--end = static_cast<char>('0' + value);
  return end;
}

// The first 16 decimal digits of a single's magnitude as one integer:
// magnitude = 0.d1d2...d16 * 10^point. Zero is 0 with point 1, as the digit 0.
struct Significand {
  char sign = ' ';
  std::uint64_t sixteen = 0;  // 10^15 <= sixteen < 10^16, or 0
  int point = 1;              // digits before the point: the exponent of the last digit + the digit count
};

// The digits of the single's value with a 64-bit significand, truncated to 16.
// Raises "Overflow" for an infinity or NaN, which no record can hold.
Significand to_significand(float value);

// The digits of `s` rounded to `keep` (>= 0) significant digits, halves
// away from zero; nothing kept and rounded down is zero with the sign kept.
DecimalDigits rounded_digits(const Significand& s, int keep);
// The first `keep` (0 to 16) of the sixteen digits as one integer, rounded
// as rounded_digits rounds: 10^keep after a carry through 9s.
std::uint64_t rounded_significand(const Significand& s, int keep);

}  // namespace cb::numbers
