// The control bytes that record files and printer streams give a meaning,
// and the word-at-a-time tests that look at eight bytes at once.
//
// Headers only, with nothing of the project below them: every folder may
// include them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace cb::bytes {

inline constexpr std::uint8_t nul = 0x00;
inline constexpr std::uint8_t backspace = 0x08;
inline constexpr std::uint8_t tab = 0x09;
inline constexpr std::uint8_t lf = 0x0A;
inline constexpr std::uint8_t cr = 0x0D;
inline constexpr std::uint8_t ctrl_z = 0x1A;  // ends the data of a record file
inline constexpr std::uint8_t blank = 0x20;   // the lowest printable byte

// A printer's and a record file's line end.
inline constexpr std::string_view line_end = "\r\n";

// ASCII letters only: names and number texts are upper-cased byte by byte,
// whatever the locale.
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Each byte of a word 1, and each byte's high bit.
inline constexpr std::uint64_t ones = 0x0101010101010101;
inline constexpr std::uint64_t highs = 0x8080808080808080;

// The high bit of each byte of `word` below `limit` (1 to 0x80) set, and
// perhaps of a byte above one such, where a borrow runs on: the lowest bit
// set is exact, and the word is zero when no byte is below.
constexpr std::uint64_t below(std::uint64_t word, std::uint8_t limit) {
  return (word - ones * limit) & ~word & highs;
}

// The place, in memory order, of the first byte whose high bit is set in
// `marks` (not zero).
constexpr std::size_t first_marked(std::uint64_t marks) {
  const int bit = std::endian::native == std::endian::little ? std::countr_zero(marks) : std::countl_zero(marks);
  return static_cast<std::size_t>(bit) / 8;
}

// Eight or four bytes as one word, in memory order, at any alignment.
inline std::uint64_t load(const void* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, 8);
  return word;
}

inline std::uint32_t load4(const void* at) {
  std::uint32_t word = 0;
  std::memcpy(&word, at, 4);
  return word;
}

inline void store(void* at, std::uint64_t word) { std::memcpy(at, &word, 8); }
inline void store4(void* at, std::uint32_t word) { std::memcpy(at, &word, 4); }

}  // namespace cb::bytes
