// Numbers written without a picture.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace cb::numbers {

// The sign character and the value to seven significant digits, plain or
// scientific; the caller appends the trailing blank.
std::string format_free(float value);
// The same, appended to `out` (whose storage a caller reuses). A value of
// 1 to 9,999,999.5 whose seven digits come out of one exact scaling (see
// scaled_units) is written from that integer; any other from its sixteen
// digits, as append_free_from_digits.
void append_free(float value, std::string& out);
void append_free_from_digits(float value, std::string& out);
// The same text in room of its own (the longest has 13 bytes), without a
// string: the view is of `room`.
using FreeText = std::array<char, 16>;
std::string_view write_free(float value, FreeText& room);
// The same text at `at` (free_text_room bytes of room), for a value of 1
// to 9,999,999.5 that takes the exact scaling: returns its length; 0,
// writing nothing, for any other value.
inline constexpr std::size_t free_text_room = 16;
std::size_t write_free_at(float value, char* at);

}  // namespace cb::numbers
