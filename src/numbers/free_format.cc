#include "numbers/free_format.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "numbers/decimal_digits.h"
#include "numbers/numeric_field.h"

namespace cb::numbers {

void append_free(float value, std::string& out) {
  FreeText room;
  out.append(write_free(value, room));
}

namespace {

// The parts of the text of a value of 1 to 9,999,999.5 that one exact
// scaling takes: its seven digits, before the point and after it without
// trailing zeros.
struct FreeParts {
  std::uint32_t whole = 0;
  std::uint32_t fraction = 0;
  int whole_digits = 0;
  int places = 0;  // the decimals printed
  bool negative = false;
  std::size_t length() const {
    return static_cast<std::size_t>(1 + whole_digits + (places > 0 ? 1 + places : 0));
  }
};

constexpr std::array<float, 7> float_powers_of_ten = {1, 10, 100, 1e3f, 1e4f, 1e5f, 1e6f};

// False for a value that goes the general way.
[[gnu::always_inline]] inline bool free_parts(float value, FreeParts& parts) {
  const float magnitude = value < 0 ? -value : value;
  if (!(magnitude >= 1 && magnitude < 1e7f)) return false;
  // Digits before the point, and the decimals that make seven digits.
  int int_digits = 1;
  while (int_digits < 7 && magnitude >= float_powers_of_ten[static_cast<std::size_t>(int_digits)]) ++int_digits;
  const int decimals = 7 - int_digits;
  std::uint32_t digits = 0;
  // A carry to 10^7 takes an eighth digit: the general way.
  if (!scaled_units(value, decimals, 10'000'000, digits) || digits >= 10'000'000) return false;
  const auto scale = static_cast<std::uint32_t>(exact_powers_of_ten[static_cast<std::size_t>(decimals)]);
  std::uint32_t fraction = digits % scale;
  int places = decimals;
  while (places > 0 && fraction % 10 == 0) {
    fraction /= 10;
    --places;
  }
  // At least 10^6 and below 10^7: the part before the point has int_digits.
  parts = {digits / scale, fraction, int_digits, places, value < 0};
  return true;
}

// Writes the text so that it ends at `end`; returns where it starts.
[[gnu::always_inline]] inline char* put_free_before(const FreeParts& parts, char* end) {
  char* start = end;
  if (parts.places > 0) {
    start = put_digits_before(start, parts.fraction, static_cast<std::size_t>(parts.places));
    *--start = '.';
  }
  start = put_digits_before(start, parts.whole, static_cast<std::size_t>(parts.whole_digits));
  *--start = parts.negative ? '-' : ' ';
  return start;
}

}  // namespace

std::size_t write_free_at(float value, char* at) {
  FreeParts parts;
  if (!free_parts(value, parts)) return 0;
  const std::size_t length = parts.length();
  put_free_before(parts, at + length);
  return length;
}

std::string_view write_free(float value, FreeText& room) {
  FreeParts parts;
  if (free_parts(value, parts)) {
    char* const end = room.data() + room.size();
    const char* const start = put_free_before(parts, end);
    return {start, static_cast<std::size_t>(end - start)};
  }
  std::string text;
  append_free_from_digits(value, text);
  const std::size_t count = std::min(text.size(), room.size());
  std::copy_n(text.data(), count, room.data());
  return {room.data(), count};
}

void append_free_from_digits(float value, std::string& out) {
  const Significand s = to_significand(value);
  // Seven significant digits as one integer without trailing zeros, and the
  // power of ten of its last digit; zero is the digit 0.
  std::uint64_t digits = rounded_significand(s, 7);
  int e = s.point - 7;
  int n = 7;
  if (digits == 0) {
    e = 0;
    n = 1;
  } else if (digits == exact_powers_of_ten[7]) {  // carried through 9s
    digits = 1;
    e += 7;
    n = 1;
  }
  while (digits != 0 && digits % 10 == 0) {
    digits /= 10;
    ++e;
    --n;
  }
  const int int_digits = n + e;

  // Built from the right; the longest text, "-1.234568E+07", has 13 bytes.
  std::array<char, 16> text;
  char* const end = text.data() + text.size();
  char* start = end;
  auto put = [&](std::uint64_t number, int count) {
    start = put_decimal_before(start, number, static_cast<std::size_t>(count));
  };
  if (e < -7 || int_digits > 7) {
    const int power = e + n - 1;
    // A single's powers of ten stay below 100.
    put(static_cast<std::uint64_t>(std::abs(power)), 2);
    *--start = power >= 0 ? '+' : '-';
    *--start = 'E';
    const std::uint64_t scale = exact_powers_of_ten[static_cast<std::size_t>(n - 1)];
    if (n > 1) {
      put(digits % scale, n - 1);
      *--start = '.';
    }
    put(digits / scale, 1);
  } else if (int_digits <= 0) {
    put(digits, n - int_digits);  // the zeros after the point are leading zeros
    *--start = '.';
  } else if (e >= 0) {
    for (int i = 0; i < e; ++i) *--start = '0';
    put(digits, n);
  } else {
    const std::uint64_t scale = exact_powers_of_ten[static_cast<std::size_t>(-e)];
    put(digits % scale, -e);
    *--start = '.';
    put(digits / scale, int_digits);
  }
  *--start = s.sign;
  out.append(start, end);
}

std::string format_free(float value) {
  std::string text;
  append_free(value, text);
  return text;
}

}  // namespace cb::numbers
