// The text of a number in a numeric field of a picture, such as "$$####.##".
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "numbers/decimal_digits.h"

namespace cb::numbers {

struct NumericField {
  int int_positions = 0;   // positions before the point, 0 to 24
  int frac_positions = 0;  // 0 without a point, else 1 + the "#" after it
  bool dollar = false;
  bool asterisk_fill = false;
  bool comma = false;
  bool plus_sign = false;
  bool trailing_sign = false;
  bool exponent = false;
  bool wide_exponent = false;
  bool overflow_marker = false;  // set only by the fall-back to scientific form
};

// The widest numeric field: int_positions + frac_positions.
inline constexpr int max_field_positions = 24;

// Writes a field's text into room that its owner provides. No field is
// longer than a few dozen bytes (24 positions, their commas, a sign, an
// exponent), and nothing past the room is kept.
class FieldText {
 public:
  static constexpr std::size_t room = 128;

  explicit FieldText(char* room_start) : start_(room_start), at_(room_start), end_(room_start + room) {}
  void push_back(char c) {
    if (at_ != end_) *at_++ = c;
  }
  // Byte by byte: fills are a few bytes long, shorter than a copy's set-up.
  void append(int count, char c) {
    for (int i = 0; i < count; ++i) push_back(c);
  }
  void append(std::string_view text) {
    const std::size_t count = std::min(text.size(), static_cast<std::size_t>(end_ - at_));
    std::copy_n(text.data(), count, at_);
    at_ += count;
  }
  // `count` digits taken from the front of `digits`, continued with zeros
  // once they run out.
  void append_digits(std::string_view& digits, int count) {
    const auto taken = static_cast<int>(std::min(static_cast<std::size_t>(std::max(count, 0)), digits.size()));
    for (int i = 0; i < taken; ++i) push_back(digits[static_cast<std::size_t>(i)]);
    digits.remove_prefix(static_cast<std::size_t>(taken));
    append(count - taken, '0');
  }
  std::size_t size() const { return static_cast<std::size_t>(at_ - start_); }

 private:
  char* start_;
  char* at_;
  char* end_;
};

// The text of a value in a numeric field, "%" marked when it does not fit.
// Raises "Overflow" for an infinity or NaN.
//
// Three forms write it, and must write the same text. Tried first, for a
// fixed-form field without commas and at most six decimals: the value
// scaled to units of its last decimal, exactly, in double precision, when
// that lies below 2^31 and not near a half (the listings' amounts: cents).
// Then, from the value's sixteen digits (Significand), the same layout in
// integer arithmetic; last the general form below, which takes every field
// and value. The tests hold each against the last.
void write_numeric_field(float value, const NumericField& field, FieldText& out);
// The magnitude of `value` in units of its `decimals`-th decimal (0 to 6),
// rounded half up, when the scaled value lies below `limit` (at most 2^31)
// and is not within 1/1024 of a half; false otherwise, with nothing set.
inline bool scaled_units(float value, int decimals, std::uint32_t limit, std::uint32_t& units);
// The most decimals scaled_units takes.
inline constexpr int most_scaled_decimals = 6;
// scaled_units of a magnitude already scaled, exactly, to `scaled`.
inline bool round_scaled(double scaled, std::uint32_t limit, std::uint32_t& units) {
  if (!(scaled < static_cast<double>(limit))) return false;  // NaN and infinities too
  const auto whole = static_cast<std::uint32_t>(scaled);
  const double rest = scaled - whole;  // exact
  // The sixteen digits are within a few units of the 16th of the value, far
  // inside this margin; a value this near a half is left to them.
  constexpr double margin = 1.0 / 1024;
  if (rest > 0.5 - margin && rest < 0.5 + margin) return false;
  units = whole + (rest > 0.5 ? 1 : 0);
  return true;
}
inline bool scaled_units(float value, int decimals, std::uint32_t limit, std::uint32_t& units) {
  // 10^6 has 20 bits, a single 24: the product is exact in double precision.
  if (decimals < 0 || decimals > most_scaled_decimals) return false;
  const double magnitude = value < 0 ? -static_cast<double>(value) : static_cast<double>(value);
  return round_scaled(magnitude * static_cast<double>(exact_powers_of_ten[static_cast<std::size_t>(decimals)]), limit,
                      units);
}

// What the first form reads of a field on every value, worked out once
// (for a picture, when it is set).
struct PlainFieldLayout {
  bool valid = false;  // a plain fixed field of at most six decimals
  int decimals = 0;
  std::uint32_t scale = 1;  // 10^decimals
  int width = 0;            // plain_field_width
  bool point = false;
  bool dollar = false;
  bool trailing_sign = false;
  char fill = ' ';
  char positive_sign = ' ';  // "+" with a plus sign
  int room[2] = {0, 0};      // positions for the whole part's digits: positive, negative
  // What the value is read with: 10^decimals, and the first whole part
  // that does not fit room[] (0 when nothing fits, above 2^31 when all do).
  double factor = 1;
  std::uint64_t whole_limit[2] = {0, 0};
  std::uint64_t fill_word = 0;  // eight fill bytes
  // Two decimals, "$", a minus in front, 8 to 16 positions: the listings'
  // amount field, written by a shorter way.
  bool cents = false;
};
PlainFieldLayout plain_field_layout(const NumericField& field);
bool write_scaled_field(float value, const PlainFieldLayout& layout, char* at);

// The first form alone, straight into a line: a fixed-form field's whole
// width (plain_field_width) written at `at`, as write_numeric_field writes
// it. False, with nothing written, when the first form does not take the
// value or the value does not fit the field.
bool write_scaled_field(float value, const NumericField& field, char* at);
// The width of a plain fixed field's text for every value that fits it.
inline int plain_field_width(const NumericField& field) {
  return field.int_positions + field.frac_positions + (field.trailing_sign ? 1 : 0);
}
// The same without the first form: what the tests hold it against.
void write_numeric_field_from_digits(float value, const NumericField& field, FieldText& out);
// The general form: the value's digits rounded to the field, laid out
// digit by digit, and the scientific form for "^^^^" fields and for fixed
// fields that the value overflows by five positions or more.
void write_numeric_field_by_digits(const Significand& value, const NumericField& field, FieldText& out);

// The same text as a string, or appended to `out`.
std::string format_numeric_field(float value, const NumericField& field);
void append_numeric_field(float value, const NumericField& field, std::string& out);

}  // namespace cb::numbers
