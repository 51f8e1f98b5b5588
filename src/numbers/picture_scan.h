// The picture scanner: one step at a time, from a position in the picture.
//
// Kept free of side effects and constexpr so that a picture can be checked
// at compile time; Picture turns its steps into output and errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "numbers/numeric_field.h"

namespace cb::numbers {

enum class TextFieldKind : std::uint8_t {
  first_character,  // "!"
  whole,            // "&"
  fixed_width,      // "\", blanks, "\"
};

struct TextField {
  TextFieldKind kind = TextFieldKind::whole;
  std::size_t width = 0;  // fixed_width only
};

struct ScanStep {
  enum class Kind : std::uint8_t { literal, numeric_field, text_field, end };
  Kind kind = Kind::end;
  char literal = 0;      // the character to write, for Kind::literal
  NumericField numeric;  // for Kind::numeric_field, not yet checked for width
  TextField text;        // for Kind::text_field
  std::size_t next = 0;  // where the scan goes on
};

namespace picture_scan_detail {

constexpr bool starts_numeric_field(std::string_view picture, std::size_t at) {
  if (at >= picture.size()) return false;
  const char c = picture[at];
  if (c == '#') return true;
  if (at + 1 >= picture.size()) return false;
  const char n = picture[at + 1];
  return (c == '.' && n == '#') || (c == '$' && n == '$') || (c == '*' && n == '*');
}

// The field whose first character is at `at`; `held_plus` when a "+" came
// just before it.
constexpr ScanStep numeric_field(std::string_view picture, std::size_t at, bool held_plus) {
  ScanStep step;
  step.kind = ScanStep::Kind::numeric_field;
  NumericField& field = step.numeric;
  if (held_plus) {
    field.plus_sign = true;
    field.int_positions = 1;
  }
  const std::size_t size = picture.size();
  std::size_t i = at;
  if (picture[i] == '#') {
    field.int_positions += 1;
    i += 1;
  } else if (picture[i] == '*' && picture[i + 1] == '*') {
    field.asterisk_fill = true;
    field.int_positions += 2;
    i += 2;
    if (i < size && picture[i] == '$') {
      field.dollar = true;
      field.int_positions += 1;
      i += 1;
    }
  } else if (picture[i] == '$') {  // "$$"
    field.dollar = true;
    field.int_positions += 2;
    i += 2;
  }
  // A field opened by ".#" takes its point below.
  while (i < size && (picture[i] == '#' || picture[i] == ',')) {
    if (picture[i] == ',') field.comma = true;
    field.int_positions += 1;
    i += 1;
  }
  if (i < size && picture[i] == '.') {
    field.frac_positions = 1;
    i += 1;
    while (i < size && picture[i] == '#') {
      field.frac_positions += 1;
      i += 1;
    }
  }
  if (picture.substr(i, 4) == "^^^^") {
    field.exponent = true;
    i += 4;
    if (i < size && picture[i] == '^') {
      field.wide_exponent = true;
      i += 1;
    }
  }
  if (!held_plus && i < size && (picture[i] == '-' || picture[i] == '+')) {
    field.trailing_sign = true;
    field.plus_sign = picture[i] == '+';
    i += 1;
  }
  step.next = i;
  return step;
}

constexpr ScanStep literal(char c, std::size_t next) {
  ScanStep step;
  step.kind = ScanStep::Kind::literal;
  step.literal = c;
  step.next = next;
  return step;
}

constexpr ScanStep text_field(TextFieldKind kind, std::size_t width, std::size_t next) {
  ScanStep step;
  step.kind = ScanStep::Kind::text_field;
  step.text = {kind, width};
  step.next = next;
  return step;
}

}  // namespace picture_scan_detail

// Takes the character(s) at `at`: a literal character, a field, or the end.
constexpr ScanStep scan_step(std::string_view picture, std::size_t at) {
  namespace d = picture_scan_detail;
  if (at >= picture.size()) {
    ScanStep end;
    end.next = picture.size();
    return end;
  }
  const char c = picture[at];
  const bool last = at + 1 == picture.size();
  if (c == '+' && !last) {
    if (d::starts_numeric_field(picture, at + 1)) return d::numeric_field(picture, at + 1, true);
    return d::literal('+', at + 1);
  }
  if (d::starts_numeric_field(picture, at)) return d::numeric_field(picture, at, false);
  if (c == '!') return d::text_field(TextFieldKind::first_character, 1, at + 1);
  if (c == '&') return d::text_field(TextFieldKind::whole, 0, at + 1);
  if (c == '\\' && !last) {
    std::size_t close = at + 1;
    while (close < picture.size() && picture[close] == ' ') ++close;
    if (close < picture.size() && picture[close] == '\\') {
      return d::text_field(TextFieldKind::fixed_width, close - at + 1, close + 1);
    }
  }
  if (c == '_' && !last) return d::literal(picture[at + 1], at + 2);
  return d::literal(c, at + 1);
}

// True when every item of a request of numbers can be written through the
// picture without a failure: it is not empty, has a field, and all its
// fields are numeric and within the width limit.
constexpr bool is_valid_number_picture(std::string_view picture) {
  bool has_field = false;
  std::size_t at = 0;
  while (at < picture.size()) {
    const ScanStep step = scan_step(picture, at);
    if (step.kind == ScanStep::Kind::text_field) return false;
    if (step.kind == ScanStep::Kind::numeric_field) {
      if (step.numeric.int_positions + step.numeric.frac_positions > max_field_positions) return false;
      has_field = true;
    }
    at = step.next;
  }
  return has_field;
}

}  // namespace cb::numbers
