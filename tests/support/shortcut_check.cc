/*
 * Runs one single through up to four fast writers, comparing each text with the one built from its
 * digits. The stages form a chain over the same two strings, fast and slow: a later stage starts
 * only while the two are equal, so the first difference survives to the message at the end.
 */
#include "support/shortcut_check.h"

#include <array>
#include <bit>
#include <cstdio>

#include "numbers/free_format.h"
#include "numbers/numeric_field.h"
#include "numbers/picture_scan.h"

namespace cb::numbers {

namespace {

// Set once and only read afterwards, so threads checking different patterns share it without a
// lock.
const NumericField amount_field = scan_step("$$####.##", 0).numeric;

std::string field_text_from_digits(float value) {
  std::array<char, FieldText::room> room;
  FieldText text(room.data());
  write_numeric_field_from_digits(value, amount_field, text);
  return std::string(room.data(), text.size());
}

// The field as a line's plain part writes it, when it takes the value; the
// way from the digits then writes the same.
std::string scaled_text(float value) {
  std::array<char, FieldText::room> room;
  if (!write_scaled_field(value, amount_field, room.data())) return field_text_from_digits(value);
  return std::string(room.data(), static_cast<std::size_t>(plain_field_width(amount_field)));
}

std::string field_text(float value, bool shortcut) {
  std::array<char, FieldText::room> room;
  FieldText text(room.data());
  if (shortcut) {
    write_numeric_field(value, amount_field, text);
  } else {
    write_numeric_field_from_digits(value, amount_field, text);
  }
  return std::string(room.data(), text.size());
}

}  // namespace

std::string shortcut_mismatch(std::uint32_t bits) {
  const auto value = std::bit_cast<float>(bits);
  std::string fast = field_text(value, true);
  std::string slow = field_text(value, false);
  std::string kind = "$$####.##";
  if (fast == slow) {
    // slow still holds the field text from the digits, so only fast is rebuilt.
    fast = scaled_text(value);
    kind = "$$####.## in a line";
  }
  if (fast == slow) {
    fast.clear();
    slow.clear();
    append_free(value, fast);
    append_free_from_digits(value, slow);
    kind = "free format";
    if (fast == slow) {
      // Written in place, when that takes the value.
      std::array<char, free_text_room> room;
      const std::size_t count = write_free_at(value, room.data());
      // A count of 0 means the value was not taken; the earlier stages agreed, so nothing differs.
      if (count == 0) return {};
      fast.assign(room.data(), count);
      kind = "free format in place";
      if (fast == slow) return {};
    }
  }
  std::array<char, 48> head;
  // Nine significant digits identify a single uniquely; 3F800000 gives "3F800000 (1) ".
  std::snprintf(head.data(), head.size(), "%08X (%.9g) ", bits, static_cast<double>(value));
  return head.data() + kind + ": shortcut \"" + fast + "\", from digits \"" + slow + "\"";
}

}  // namespace cb::numbers
