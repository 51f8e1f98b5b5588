#include "records/number_value.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "bytes/bytes.h"
#include "errors/error.h"

namespace cb::records {

namespace {

constexpr int no_byte = -1;
constexpr std::size_t max_significant_digits = 18;
constexpr int exponent_ceiling = 32767;

// Halfway between the largest single and the next power of two: this and
// above rounds (ties to even) beyond the single range.
constexpr double single_overflow = 0x1.ffffffp127;

bool is_ignored(int b) { return b == bytes::blank || b == bytes::tab || b == bytes::cr || b == bytes::lf; }
bool is_digit(int b) { return b >= '0' && b <= '9'; }

int digit_in_radix(int b, int radix) {
  if (is_digit(b)) return b - '0' < radix ? b - '0' : -1;
  const int u = bytes::ascii_upper(static_cast<char>(b));
  if (radix == 16 && u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

// `integer` is the exact value when the number was written as digits alone
// and is small enough to know; a % or & mark needs one that fits.
void check_type_mark(int mark, std::optional<std::int64_t> integer) {
  if (mark == '%') {
    if (!integer || *integer < -32768 || *integer > 32767) errors::raise_fatal_error(errors::type_mismatch);
  } else if (mark == '&') {
    if (!integer || *integer < std::numeric_limits<std::int32_t>::min() ||
        *integer > std::numeric_limits<std::int32_t>::max()) {
      errors::raise_fatal_error(errors::type_mismatch);
    }
  }
}

float to_single(double value) {
  const double magnitude = std::fabs(value);
  if (magnitude >= single_overflow) errors::raise_fatal_error(errors::overflow);
  constexpr float largest = std::numeric_limits<float>::max();
  if (magnitude > static_cast<double>(largest)) return value < 0 ? -largest : largest;
  return static_cast<float>(value);
}

// The powers of ten that a double holds exactly.
constexpr double exact_powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// digits (no leading zero; `integer` is their value) times ten to
// `exponent`, to the nearest double.
double decimal_to_double(std::string_view digits, std::uint64_t integer, std::int64_t exponent) {
  // The value lies in [10^(magnitude-1), 10^magnitude).
  const std::int64_t magnitude = static_cast<std::int64_t>(digits.size()) + exponent;
  if (magnitude > 309) errors::raise_fatal_error(errors::overflow);
  if (magnitude < -323) return 0.0;
  // Up to 15 digits are exact in a double, and so are the powers of ten up
  // to 10^22: one multiplication or division then rounds once, to nearest,
  // which is the answer.
  if (digits.size() <= 15 && exponent >= -22 && exponent <= 22) {
    const double mantissa = static_cast<double>(integer);
    const double power = exact_powers[exponent < 0 ? -exponent : exponent];
    return exponent < 0 ? mantissa / power : mantissa * power;
  }
  const std::string text = std::string(digits) + "e" + std::to_string(exponent);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    if (magnitude > 0) errors::raise_fatal_error(errors::overflow);
    return 0.0;
  }
  if (std::isinf(value)) errors::raise_fatal_error(errors::overflow);
  return value;
}

float radix_value(std::span<const std::uint8_t> b, std::size_t i) {
  const auto at = [&](std::size_t k) { return k < b.size() ? int{b[k]} : no_byte; };
  int radix = 8;
  if (bytes::ascii_upper(static_cast<char>(at(i))) == 'H') {
    radix = 16;
    ++i;
  } else if (bytes::ascii_upper(static_cast<char>(at(i))) == 'O') {
    ++i;
  }
  bool negative = false;
  if (at(i) == '+' || at(i) == '-') {
    negative = at(i) == '-';
    ++i;
  }
  std::uint64_t digits = 0;
  for (int d = digit_in_radix(at(i), radix); d >= 0; d = digit_in_radix(at(++i), radix)) {
    digits = digits * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
    if (digits > std::numeric_limits<std::uint32_t>::max()) errors::raise_fatal_error(errors::overflow);
  }
  std::uint32_t bits = static_cast<std::uint32_t>(digits);
  if (negative) bits = 0u - bits;
  std::int64_t reading = bits >= 0x80000000u ? std::int64_t{bits} - 0x100000000 : std::int64_t{bits};
  const int next = at(i);
  // A trailing "&" holds the 32-bit reading; otherwise 32768 to 65535 are 16-bit negatives.
  if (next != '&' && reading >= 32768 && reading <= 65535) reading -= 65536;
  check_type_mark(next, reading);
  return to_single(static_cast<double>(reading));
}

// Blanks, TABs, CRs and LFs do not count anywhere inside the number.
int peek(std::span<const std::uint8_t> b, std::size_t& i) {
  while (i < b.size() && is_ignored(b[i])) ++i;
  return i < b.size() ? int{b[i]} : no_byte;
}

// The decimal form is read part by part, in the order written: sign,
// digits with a point, exponent, then a look at the type mark. Each step
// takes its part at `i`, when it is there, and leaves `i` behind it.

// A "+" or "-"; true for "-".
bool take_sign(std::span<const std::uint8_t> b, std::size_t& i) {
  const int c = peek(b, i);
  if (c != '+' && c != '-') return false;
  ++i;
  return c == '-';
}

// The digits before and after the point, as far as a double needs them.
struct Mantissa {
  std::array<char, max_significant_digits> kept{};
  std::size_t kept_count = 0;
  std::uint64_t kept_value = 0;  // at most 18 digits: exact in 64 bits
  std::int64_t scale = 0;        // power of ten from the point and from dropped digits
  bool any_digit = false;
  bool point = false;

  std::string_view significant() const { return std::string_view(kept.data(), kept_count); }
  // Leading zeros count only after the point, digits beyond the 18th only
  // before it, each as a power of ten.
  void add(int digit) {
    if (kept_count == 0 && digit == '0') {
      if (point) --scale;
    } else if (kept_count < max_significant_digits) {
      kept[kept_count++] = static_cast<char>(digit);
      kept_value = kept_value * 10 + static_cast<std::uint64_t>(digit - '0');
      if (point) --scale;
    } else if (!point) {
      ++scale;
    }
  }
};

// Digits with at most one point among them.
Mantissa take_mantissa(std::span<const std::uint8_t> b, std::size_t& i) {
  Mantissa mantissa;
  for (int c = peek(b, i);; c = peek(b, i)) {
    if (c == '.' && !mantissa.point) {
      mantissa.point = true;
      ++i;
      continue;
    }
    if (!is_digit(c)) return mantissa;
    mantissa.any_digit = true;
    // The digits that follow one another directly.
    do {
      mantissa.add(b[i]);
      ++i;
    } while (i < b.size() && is_digit(b[i]));
  }
}

// An E or D (either case), then a sign and digits, which may be missing:
// the power of ten, held at its ceiling; nothing without the letter.
std::optional<int> take_exponent(std::span<const std::uint8_t> b, std::size_t& i) {
  if (const int c = peek(b, i); c != 'E' && c != 'e' && c != 'D' && c != 'd') return std::nullopt;
  ++i;
  const bool negative = take_sign(b, i);
  int exponent = 0;
  for (int c = peek(b, i); is_digit(c); c = peek(b, i)) {
    exponent = std::min(exponent * 10 + (c - '0'), exponent_ceiling);
    ++i;
  }
  return negative ? -exponent : exponent;
}

// The exact value of digits written alone and all kept, which a % or &
// mark may take.
std::optional<std::int64_t> written_integer(const Mantissa& mantissa, bool exponent_written, bool negative) {
  if (mantissa.point || exponent_written || mantissa.scale != 0) return std::nullopt;
  const auto whole = static_cast<std::int64_t>(mantissa.kept_value);
  return negative ? -whole : whole;
}

float decimal_value(std::span<const std::uint8_t> b, std::size_t i) {
  if (const PlainDecimal plain = plain_decimal(b.subspan(i)); plain.length > 0 && i + plain.length == b.size()) {
    return plain.value;
  }
  const bool negative = take_sign(b, i);
  const Mantissa mantissa = take_mantissa(b, i);
  if (!mantissa.any_digit) return 0.0f;
  const std::optional<int> exponent = take_exponent(b, i);

  double value = mantissa.kept_count == 0
                     ? 0.0
                     : decimal_to_double(mantissa.significant(), mantissa.kept_value,
                                         mantissa.scale + exponent.value_or(0));
  if (negative) value = -value;
  check_type_mark(peek(b, i), written_integer(mantissa, exponent.has_value(), negative));
  return to_single(value);
}

}  // namespace

// Its value is the full reading's: the digits' integer, exact in a double,
// divided once by an exact power of ten, rounds as the full reading rounds.
PlainDecimal plain_decimal(std::span<const std::uint8_t> bytes) {
  constexpr std::ptrdiff_t most_digits = 15;
  const std::uint8_t* p = bytes.data();
  const std::uint8_t* const end = p + bytes.size();
  const bool negative = p != end && *p == '-';
  if (p != end && (*p == '+' || *p == '-')) ++p;
  // Digits beyond the most wrap the integer, and their count refuses it.
  std::uint64_t integer = 0;
  const auto take_digits = [&p, end, &integer] {
    const std::uint8_t* const first = p;
    for (; p != end; ++p) {
      const unsigned digit = *p - unsigned{'0'};
      if (digit > 9) break;
      integer = integer * 10 + digit;
    }
    return p - first;
  };
  std::ptrdiff_t digits = take_digits();
  std::ptrdiff_t fraction_digits = 0;
  if (p != end && *p == '.') {
    ++p;
    fraction_digits = take_digits();
    digits += fraction_digits;
  }
  if (digits == 0 || digits > most_digits) return {};
  double value = static_cast<double>(integer);
  if (fraction_digits > 0) value /= exact_powers[fraction_digits];
  return {static_cast<float>(negative ? -value : value), static_cast<std::size_t>(p - bytes.data())};
}

float number_value(std::span<const std::uint8_t> collected) {
  const auto bytes = collected.first(std::min(collected.size(), number_scan_limit));
  std::size_t i = 0;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\n')) ++i;
  if (i < bytes.size() && bytes[i] == '&') return radix_value(bytes, i + 1);
  return decimal_value(bytes, i);
}

}  // namespace cb::records
