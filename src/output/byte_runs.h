// Copying a run of bytes while seeing whether it holds a control byte
// (below 0x20), eight bytes at a time: the printer's column simply moves on
// over a run without one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace cb::output {

namespace byte_runs {

constexpr std::uint64_t ones = 0x0101010101010101;
constexpr std::uint64_t highs = 0x8080808080808080;

// The high bit of each byte below 0x20 set (and maybe of bytes above one
// such, which does not change the answer).
inline std::uint64_t below_blank(std::uint64_t word) { return (word - ones * 0x20) & ~word & highs; }

inline std::uint64_t load(const char* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, 8);
  return word;
}

inline std::uint32_t load4(const char* at) {
  std::uint32_t word = 0;
  std::memcpy(&word, at, 4);
  return word;
}

inline void store(char* at, std::uint64_t word) { std::memcpy(at, &word, 8); }
inline void store4(char* at, std::uint32_t word) { std::memcpy(at, &word, 4); }

}  // namespace byte_runs

// Copies `count` bytes to `to` (which must not overlap `from`) and tells
// whether all are printable, in one pass.
inline bool copy_printable(char* to, const char* from, std::size_t count) {
  using namespace byte_runs;
  std::uint64_t seen = 0;
  if (count >= 8) {
    std::size_t at = 0;
    for (; at + 16 <= count; at += 16) {
      const std::uint64_t first = load(from + at);
      const std::uint64_t second = load(from + at + 8);
      store(to + at, first);
      store(to + at + 8, second);
      seen |= below_blank(first) | below_blank(second);
    }
    if (at + 8 <= count) {
      const std::uint64_t word = load(from + at);
      store(to + at, word);
      seen |= below_blank(word);
    }
    const std::uint64_t last = load(from + count - 8);
    store(to + count - 8, last);
    seen |= below_blank(last);
  } else if (count >= 4) {
    const std::uint32_t first = load4(from);
    const std::uint32_t last = load4(from + count - 4);
    store4(to, first);
    store4(to + count - 4, last);
    seen = below_blank(first | std::uint64_t{last} << 32);
  } else {
    for (std::size_t at = 0; at < count; ++at) {
      to[at] = from[at];
      if (static_cast<unsigned char>(from[at]) < 0x20) seen = 1;
    }
  }
  return seen == 0;
}

}  // namespace cb::output
