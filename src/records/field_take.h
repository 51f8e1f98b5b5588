// Taking the common fields straight from the read buffer, without a copy:
// the fast side of the field scan (field_scan.h), which must give what the
// full scan gives for every field it takes.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "bytes/bytes.h"
#include "records/read_buffer.h"

namespace cb::records {

namespace scan_bytes {

using bytes::blank;
using bytes::cr;
using bytes::ctrl_z;
using bytes::lf;
using bytes::nul;
using bytes::tab;
inline constexpr std::uint8_t quote = 0x22;
inline constexpr std::uint8_t comma = 0x2C;

}  // namespace scan_bytes

// Bytes with no role of their own in a field, by scan. Every special byte
// b has (b ^ flip) below 0x21, or is `other`: a test that eight bytes at a
// time can make, so that a word in which none can be special is passed over.
struct Ordinary {
  std::array<bool, 256> table{};
  std::uint8_t flip;
  std::uint8_t other;  // 0: none beyond the flipped range
  constexpr Ordinary(std::initializer_list<std::uint8_t> special, std::uint8_t flip_bits, std::uint8_t other_byte = 0)
      : flip(flip_bits), other(other_byte) {
    table.fill(true);
    for (const std::uint8_t c : special) table[c] = false;
  }
  constexpr bool operator()(std::uint8_t c) const { return table[c]; }

  static constexpr std::uint8_t below = 0x21;
  constexpr bool may_be_special(std::uint8_t c) const {
    return (c ^ flip) < below || (other != 0 && c == other);
  }
  constexpr bool finds_every_special() const {
    for (int c = 0; c < 256; ++c) {
      if (!table[static_cast<std::size_t>(c)] && !may_be_special(static_cast<std::uint8_t>(c))) return false;
    }
    return true;
  }

  // The high bits of the bytes of `w` that may be special, zero when none
  // of the eight can be. The lowest bit set is exact: no byte before it is
  // special.
  std::uint64_t may_be_special(std::uint64_t w) const {
    std::uint64_t found = bytes::below(w ^ (bytes::ones * flip), below);
    if (other != 0) found |= bytes::below(w ^ (bytes::ones * other), 1);
    return found;
  }
  // The same with one step fewer, for a scan without `other`: a byte that
  // flips to 0xA1 or above may be marked too, before the first special one.
  constexpr std::uint64_t may_be_special_or_high(std::uint64_t w) const {
    return ((w ^ (bytes::ones * flip)) - bytes::ones * below) & bytes::highs;
  }
};

// Flipping bits 2 and 3 leaves the bytes below 0x20 among themselves and
// turns a comma into 0x20; flipping bit 1, a quote.
inline constexpr Ordinary unquoted_text{{scan_bytes::cr, scan_bytes::lf, scan_bytes::nul, scan_bytes::comma,
                                         scan_bytes::ctrl_z},
                                        0x0C};
inline constexpr Ordinary unquoted_number{{scan_bytes::cr, scan_bytes::lf, scan_bytes::nul, scan_bytes::comma,
                                           scan_bytes::ctrl_z, scan_bytes::blank},
                                          0x0C, scan_bytes::blank};
inline constexpr Ordinary quoted{{scan_bytes::quote, scan_bytes::nul, scan_bytes::ctrl_z}, 0x02};
static_assert(unquoted_text.finds_every_special() && unquoted_number.finds_every_special() &&
              quoted.finds_every_special());
static_assert(!unquoted_text(scan_bytes::nul) && !unquoted_number(scan_bytes::nul) && !quoted(scan_bytes::nul),
              "the NUL behind the ready bytes stops every scan");

// Collected bytes this many or more end the run ("Illegal function call");
// a field taken in place is always shorter.
inline constexpr std::size_t field_limit = 32767;
static_assert(ReadBuffer::most_ready < field_limit);

// The first byte at or after `at` that may be special: exactly the first
// special one, or a byte before it that is not; there is a special one (the
// NUL behind the ready bytes), and the eight bytes from each byte up to it
// may be loaded.
template <const Ordinary& ordinary>
const std::uint8_t* first_candidate(const std::uint8_t* at) {
  static_assert(ordinary.other == 0);
  std::uint64_t marks;
  while ((marks = ordinary.may_be_special_or_high(bytes::load(at))) == 0) at += 8;
  // bytes::first_marked, without the widening of a signed count.
  const int bit = std::endian::native == std::endian::little ? std::countr_zero(marks) : std::countl_zero(marks);
  return at + (static_cast<unsigned>(bit) >> 3);
}

// What a take found.
enum class Taken : std::uint32_t {
  yes,
  // The ready bytes ran out before the field did, or before what stands
  // behind it was known: the full scan would read on here.
  more,
  // A field for the full scan.
  no,
};

struct TakenText {
  const char* data;
  std::uint32_t length;
  Taken taken;
};

// Why there is no comma or CR LF at `at`, a special byte: it is the NUL
// behind the ready bytes, or a CR that may have its LF in the next read;
// or another special byte.
inline Taken no_separator(const std::uint8_t* at, const std::uint8_t* end) {
  return at >= end || (*at == scan_bytes::cr && at + 1 >= end) ? Taken::more : Taken::no;
}

// A text field that lies whole in the buffer with its comma or CR LF: a run
// of ordinary bytes behind any blanks, in quotes or not, that starts with
// neither a TAB nor (unquoted) a quote. Its text holds as a view of the
// buffer would.
inline TakenText take_text_in_place(ReadBuffer& input) {
  const std::uint8_t* const end = input.ready_end();
  const std::uint8_t* first = input.ready_begin();
  if (*first <= scan_bytes::quote) {
    // The NUL at the end stops the blanks.
    while (*first == scan_bytes::blank) ++first;
    if (*first == scan_bytes::tab) return {nullptr, 0, Taken::no};
  }
  const std::uint8_t* at = first;  // the byte that may end the field
  const std::uint8_t* last;        // behind the text
  if (*first == scan_bytes::quote) [[unlikely]] {
    ++first;
    at = first;
    for (;; ++at) {
      at = first_candidate<quoted>(at);
      if (*at == scan_bytes::quote) break;
      if (!quoted(*at)) return {nullptr, 0, at >= end ? Taken::more : Taken::no};
    }
    last = at++;
  } else {
    for (;; ++at) {
      at = first_candidate<unquoted_text>(at);
      if (*at == scan_bytes::comma || *at == scan_bytes::cr) break;
      if (!unquoted_text(*at)) return {nullptr, 0, no_separator(at, end)};
    }
    last = at;
    // The byte before `first` may be looked at.
    if (last[-1] == scan_bytes::blank) [[unlikely]] {
      while (last > first && last[-1] == scan_bytes::blank) --last;
    }
  }
  if (*at == scan_bytes::comma) {
    ++at;
  } else if (*at == scan_bytes::cr && at[1] == scan_bytes::lf) {  // the NUL is no LF
    at += 2;
  } else {
    return {nullptr, 0, no_separator(at, end)};
  }
  input.skip_to(at);
  return {reinterpret_cast<const char*>(first), static_cast<std::uint32_t>(last - first), Taken::yes};
}

// The powers of ten that a double holds exactly, as far as the plain form
// needs them.
inline constexpr double exact_powers_of_ten[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

struct TakenNumber {
  float value;
  Taken taken;
};

// A number field that is a plain decimal (number_value.h) right before its
// comma or CR LF: its value, that of number_value for its bytes.
inline TakenNumber take_plain_number(ReadBuffer& input) {
  constexpr std::ptrdiff_t most_digits = 15;
  const std::uint8_t* const begin = input.ready_begin();
  const std::uint8_t* const end = input.ready_end();
  const std::uint8_t* p = begin;
  bool negative = false;
  if (*p < '0') {
    while (*p == scan_bytes::blank) ++p;
    negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
  }
  // Digits beyond the most wrap the integer, and their count refuses it;
  // the NUL behind the ready bytes ends them.
  std::int64_t integer = 0;
  const auto take_digits = [&p, &integer] {
    const std::uint8_t* const first = p;
    for (unsigned digit; (digit = *p - unsigned{'0'}) <= 9; ++p) {
      integer = static_cast<std::int64_t>(static_cast<std::uint64_t>(integer) * 10 + digit);
    }
    return p - first;
  };
  std::ptrdiff_t digits = take_digits();
  std::ptrdiff_t fraction_digits = 0;
  if (*p == '.') {
    ++p;
    fraction_digits = take_digits();
    digits += fraction_digits;
  }
  if (*p == scan_bytes::comma) {
    ++p;
  } else if (*p == scan_bytes::cr && p[1] == scan_bytes::lf) {
    p += 2;
  } else {
    return {0, no_separator(p, end)};
  }
  if (digits == 0 || digits > most_digits) return {0, Taken::no};
  input.skip_to(p);
  // The digits' integer, exact in a double, divided once by an exact power
  // of ten: as the full reading rounds.
  double value = static_cast<double>(integer);
  if (fraction_digits > 0) value /= exact_powers_of_ten[fraction_digits];
  return {static_cast<float>(negative ? -value : value), Taken::yes};
}

}  // namespace cb::records
