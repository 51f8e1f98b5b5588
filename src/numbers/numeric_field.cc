// The text of a number in a numeric field: the shortcut for plain fixed
// fields and the general form from the value's digits.
#include "numbers/numeric_field.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bytes/bytes.h"

namespace cb::numbers {

namespace {

bool is_zero(const DecimalDigits& d) { return d.digits == "0"; }

int digit_count(const DecimalDigits& d) { return static_cast<int>(d.digits.size()); }

// What the two forms decide; the text is then built the same way.
struct Layout {
  char sign = ' ';
  bool sign_in_front = false;  // the sign takes a position before the number
  bool percent = false;
  int fill = 0;
  bool leading_zero = false;
  int int_count = 0;        // digits before the point (int_digits or int_slots)
  int fraction_zeros = 0;   // zeros after the point before the digits
  std::string_view exponent_part;  // the scientific form's, held by its caller
};

void build_text(const DecimalDigits& d, const NumericField& field, const Layout& layout, FieldText& text) {
  if (layout.percent || field.overflow_marker) text.push_back('%');
  text.append(layout.fill, field.asterisk_fill ? '*' : ' ');
  if (layout.sign_in_front) text.push_back(layout.sign);
  if (field.dollar) text.push_back('$');

  // Zero's one digit is a 0 like the zeros that continue the digits.
  std::string_view digits = d.digits;
  if (layout.leading_zero) {
    text.push_back('0');
  } else if (field.comma) {
    for (int i = 0; i < layout.int_count; ++i) {
      if (i > 0 && (layout.int_count - i) % 3 == 0) text.push_back(',');
      text.append_digits(digits, 1);
    }
  } else {
    text.append_digits(digits, layout.int_count);
  }
  if (field.frac_positions > 0) {
    text.push_back('.');
    const int places = field.frac_positions - 1;
    const int zeros = std::min(layout.fraction_zeros, places);
    text.append(zeros, '0');
    text.append_digits(digits, places - zeros);
  }
  text.append(layout.exponent_part);
  if (field.trailing_sign) text.push_back(layout.sign);
}

// Sign and the positions beside the digits (fixed-form steps 1 and 2).
Layout start_layout(char sign, const NumericField& field) {
  Layout layout;
  layout.sign = sign == ' ' && field.plus_sign ? '+' : sign;
  layout.sign_in_front = layout.sign != ' ' && !field.trailing_sign;
  return layout;
}

int fixed_positions(const NumericField& field, const Layout& layout, int int_chars) {
  return int_chars + (field.dollar ? 1 : 0) + (layout.sign_in_front ? 1 : 0);
}

// Fill and leading zero for a number that fits; none for one that does not.
void place_in_field(const NumericField& field, int needed, Layout& layout) {
  if (needed > field.int_positions) {
    layout.percent = true;
    return;
  }
  layout.fill = field.int_positions - needed;
  if (layout.int_count <= 0 && layout.fill > 0) {
    layout.leading_zero = true;
    layout.fill -= 1;
  }
}

int decimals_of(const NumericField& field) { return field.frac_positions > 0 ? field.frac_positions - 1 : 0; }

void format_scientific(const Significand& significand, const NumericField& field, FieldText& out) {
  Layout layout = start_layout(significand.sign, field);
  int int_slots = field.int_positions - (field.dollar ? 1 : 0) - (field.trailing_sign ? 0 : 1);
  int_slots = std::max(int_slots, 0);
  int keep = int_slots + decimals_of(field);
  if (keep == 0) {
    keep = 1;
    int_slots = 1;
  }
  const DecimalDigits d = rounded_digits(significand, keep);
  int shown = 0;
  if (is_zero(d)) {
    if (int_slots > 0) int_slots = 1;
  } else {
    shown = digit_count(d) + d.exponent - int_slots;
  }
  layout.int_count = int_slots;
  // A sign slot is reserved, so only a field too narrow for its own "$" and
  // one digit can miss; it is then marked like a fixed-form overflow.
  place_in_field(field, fixed_positions(field, layout, int_slots), layout);

  std::string magnitude = std::to_string(std::abs(shown));
  const std::size_t width = field.wide_exponent ? 3 : 2;
  if (magnitude.size() < width) magnitude.insert(0, width - magnitude.size(), '0');
  const std::string exponent_part = std::string("E") + (shown >= 0 ? '+' : '-') + magnitude;
  layout.exponent_part = exponent_part;
  build_text(d, field, layout, out);
}

bool is_plain_fixed(const NumericField& field) {
  return !field.exponent && !field.comma && !field.overflow_marker &&
         field.int_positions + field.frac_positions <= max_field_positions;
}

// Room for a plain field's text without its fill, built from the right: at
// most 17 digits (units below 10^16 and a carry), the point, "$", two signs
// and a leading zero.
using UnitsRoom = std::array<char, 32>;

// The fixed form of a field without commas for a value rounded to a count
// of units of the field's last decimal, whose digits are the field's
// digits: what build_text writes, its fill left to the caller. Returns
// where the text starts in `room` (it ends at the room's end), or null for
// a value too wide for the field.
const char* lay_out_units(std::uint64_t units, char sign, const NumericField& field, UnitsRoom& room,
                          int& fill) {
  const int decimals = decimals_of(field);
  const Layout layout = start_layout(sign, field);
  char* const end = room.data() + room.size();
  char* start = end;
  if (field.trailing_sign) *--start = layout.sign;
  std::uint64_t whole = units;
  if (field.frac_positions > 0) {
    const std::uint64_t scale = exact_powers_of_ten[static_cast<std::size_t>(decimals)];
    whole = units / scale;
    start = put_decimal_before(start, units % scale, static_cast<std::size_t>(decimals));
    *--start = '.';
  }
  char* const after_whole = start;
  start = put_decimal_before(start, whole, 0);

  const int needed = fixed_positions(field, layout, static_cast<int>(after_whole - start));
  if (needed > field.int_positions) return nullptr;
  fill = field.int_positions - needed;
  if (whole == 0 && fill > 0) {
    *--start = '0';  // the leading zero
    --fill;
  }
  if (field.dollar) *--start = '$';
  if (layout.sign_in_front) *--start = layout.sign;
  return start;
}

// The same into a field's text; false, with nothing written, for a value
// too wide for the field.
bool write_units(std::uint64_t units, char sign, const NumericField& field, FieldText& text) {
  UnitsRoom room;
  int fill = 0;
  const char* const start = lay_out_units(units, sign, field, room, fill);
  if (start == nullptr) return false;
  text.append(fill, field.asterisk_fill ? '*' : ' ');
  text.append(std::string_view(start, static_cast<std::size_t>(room.data() + room.size() - start)));
  return true;
}

// The same from the value's sixteen digits; false also for more than 16.
bool write_plain_fixed_field(const Significand& s, const NumericField& field, FieldText& text) {
  const int decimals = decimals_of(field);
  const int keep = s.point + decimals;
  if (keep > 16 || decimals > 16) return false;
  // Below half a unit of the last decimal there are none: zeros are printed.
  return write_units(keep >= 0 ? rounded_significand(s, keep) : 0, s.sign, field, text);
}

}  // namespace

void write_numeric_field(float value, const NumericField& field, FieldText& out) {
  std::uint32_t units = 0;
  if (is_plain_fixed(field) && scaled_units(value, decimals_of(field), std::uint32_t{1} << 31, units) &&
      write_units(units, value < 0 ? '-' : ' ', field, out)) [[likely]] {
    return;
  }
  write_numeric_field_from_digits(value, field, out);
}

PlainFieldLayout plain_field_layout(const NumericField& field) {
  PlainFieldLayout layout;
  const int decimals = decimals_of(field);
  if (!is_plain_fixed(field) || decimals > most_scaled_decimals) return layout;
  layout.valid = true;
  layout.decimals = decimals;
  layout.scale = static_cast<std::uint32_t>(exact_powers_of_ten[static_cast<std::size_t>(decimals)]);
  layout.width = plain_field_width(field);
  layout.point = field.frac_positions > 0;
  layout.dollar = field.dollar;
  layout.trailing_sign = field.trailing_sign;
  layout.fill = field.asterisk_fill ? '*' : ' ';
  // start_layout's sign: a minus, or a plus for the rest with "+"; in front
  // unless it trails.
  layout.positive_sign = field.plus_sign ? '+' : ' ';
  const int before_point = field.int_positions - (field.dollar ? 1 : 0);
  const bool positive_in_front = field.plus_sign && !field.trailing_sign;
  layout.room[0] = before_point - (positive_in_front ? 1 : 0);
  layout.room[1] = before_point - (field.trailing_sign ? 0 : 1);
  layout.factor = static_cast<double>(layout.scale);
  layout.fill_word = bytes::ones * static_cast<unsigned char>(layout.fill);
  layout.cents = layout.decimals == 2 && layout.point && layout.dollar && !layout.trailing_sign &&
                 layout.positive_sign == ' ' && layout.width >= 8 && layout.width <= 16;
  for (int sign = 0; sign < 2; ++sign) {
    const int room = layout.room[sign];
    constexpr int most_digits = 10;  // of a value below 2^31
    layout.whole_limit[sign] = room < 0 ? 0 : exact_powers_of_ten[static_cast<std::size_t>(std::min(room, most_digits))];
  }
  return layout;
}

namespace {

// The listings' amount field ("$$####.##" and its like): cents, "$", a
// minus in front, blank fill, at most 16 positions. The same text as the
// general layout below, with its choices made.
bool write_cents_field(std::uint32_t units, bool negative, const PlainFieldLayout& layout, char* at) {
  const std::uint32_t whole = units / 100;
  const std::uint64_t limit = layout.whole_limit[negative ? 1 : 0];
  if (whole >= limit) return false;
  const auto width = static_cast<std::size_t>(layout.width);
  bytes::store(at, layout.fill_word);
  bytes::store(at + width - 8, layout.fill_word);
  char* start = at + width - 3;
  std::memcpy(start + 1, &digit_pairs[2 * (units - whole * 100)], 2);
  *start = '.';
  if (whole != 0) {
    start = put_small_decimal_before(start, whole, 0);
  } else if (limit > 1) {
    *--start = '0';  // the leading zero
  }
  *--start = '$';
  if (negative) *--start = '-';
  return true;
}

}  // namespace

bool write_scaled_field(float value, const PlainFieldLayout& layout, char* at) {
  if (!layout.valid) return false;
  // scaled_units, with the layout's factor.
  const double magnitude = value < 0 ? -static_cast<double>(value) : static_cast<double>(value);
  std::uint32_t units = 0;
  if (!round_scaled(magnitude * layout.factor, std::uint32_t{1} << 31, units)) return false;
  // lay_out_units's layout, written in place from the right once the
  // digits before the point are known to fit the positions that "$" and a
  // sign in front leave them.
  const bool negative = value < 0;
  if (layout.cents) return write_cents_field(units, negative, layout, at);
  const std::uint32_t whole = units / layout.scale;
  if (whole >= layout.whole_limit[negative ? 1 : 0]) return false;
  const char sign = negative ? '-' : layout.positive_sign;
  const auto width = static_cast<std::size_t>(layout.width);
  // The fill first, a word at a time; the text then overwrites its end.
  if (width >= 8 && width <= 16) {
    bytes::store(at, layout.fill_word);
    bytes::store(at + width - 8, layout.fill_word);
  } else if (width >= 8) {
    for (std::size_t i = 0; i + 8 < width; i += 8) bytes::store(at + i, layout.fill_word);
    bytes::store(at + width - 8, layout.fill_word);
  } else {
    for (std::size_t i = 0; i < width; ++i) at[i] = layout.fill;
  }
  char* start = at + width;
  if (layout.trailing_sign) *--start = sign;
  if (layout.point) {
    const std::uint32_t fraction = units - whole * layout.scale;
    if (layout.decimals == 2) {
      start -= 2;
      std::memcpy(start, &digit_pairs[2 * fraction], 2);
    } else {
      start = put_small_decimal_before(start, fraction, static_cast<std::size_t>(layout.decimals));
    }
    *--start = '.';
  }
  if (whole != 0) {
    start = put_small_decimal_before(start, whole, 0);
  } else if (layout.whole_limit[negative ? 1 : 0] > 1) {
    *--start = '0';  // the leading zero
  }
  if (layout.dollar) *--start = '$';
  if (sign != ' ' && !layout.trailing_sign) *--start = sign;
  return true;
}

bool write_scaled_field(float value, const NumericField& field, char* at) {
  return write_scaled_field(value, plain_field_layout(field), at);
}

void write_numeric_field_from_digits(float value, const NumericField& field, FieldText& out) {
  const Significand significand = to_significand(value);
  if (is_plain_fixed(field) && write_plain_fixed_field(significand, field, out)) return;
  write_numeric_field_by_digits(significand, field, out);
}

void write_numeric_field_by_digits(const Significand& significand, const NumericField& field, FieldText& out) {
  if (field.exponent) {
    format_scientific(significand, field, out);
    return;
  }

  Layout layout = start_layout(significand.sign, field);
  const int decimals = decimals_of(field);
  // Below half a unit of the last decimal the digits are left as they are:
  // they print as zeros.
  const int keep = significand.point + decimals;
  const DecimalDigits d = rounded_digits(significand, keep >= 0 ? keep : static_cast<int>(DigitString::capacity));
  const int int_digits = is_zero(d) ? 0 : digit_count(d) + d.exponent;

  int int_chars = std::max(int_digits, 0);
  if (field.comma && int_digits > 0) int_chars += (int_digits - 1) / 3;
  const int needed = fixed_positions(field, layout, int_chars);
  if (needed - field.int_positions >= 5) {
    NumericField scientific = field;
    scientific.exponent = true;
    scientific.overflow_marker = true;
    format_scientific(significand, scientific, out);
    return;
  }
  layout.int_count = int_digits;
  layout.fraction_zeros = std::max(-int_digits, 0);
  place_in_field(field, needed, layout);
  build_text(d, field, layout, out);
}

std::string format_numeric_field(float value, const NumericField& field) {
  std::string text;
  append_numeric_field(value, field, text);
  return text;
}

void append_numeric_field(float value, const NumericField& field, std::string& out) {
  std::array<char, FieldText::room> room;
  FieldText text(room.data());
  write_numeric_field(value, field, text);
  out.append(room.data(), text.size());
}

}  // namespace cb::numbers
