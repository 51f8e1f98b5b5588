// Copying a run of bytes while seeing whether it holds a control byte
// (below 0x20), eight bytes at a time: the printer's column simply moves on
// over a run without one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bytes/bytes.h"

namespace cb::output {

// Copies `count` bytes to `to` (which must not overlap `from`) and tells
// whether all are printable, in one pass.
namespace byte_runs_detail {

// bytes.h's load and store, forced inline: in a listing's main routine,
// where every item's copy is inlined, GCC otherwise calls them.
template <typename Word>
[[gnu::always_inline]] inline Word load(const char* at) {
  Word word;
  std::memcpy(&word, at, sizeof word);
  return word;
}
template <typename Word>
[[gnu::always_inline]] inline void store(char* at, Word word) {
  std::memcpy(at, &word, sizeof word);
}

}  // namespace byte_runs_detail

[[gnu::always_inline]] inline bool copy_printable(char* to, const char* from, std::size_t count) {
  using bytes::below;
  using bytes::blank;
  using byte_runs_detail::load;
  using byte_runs_detail::store;
  using Word = std::uint64_t;
  using Half = std::uint32_t;
  std::uint64_t seen = 0;
  if (count >= 8 && count <= 16) {
    // Two words that overlap: a label of a known length folds to two moves
    // and a known answer.
    const std::uint64_t first = load<Word>(from);
    const std::uint64_t last = load<Word>(from + count - 8);
    store<Word>(to, first);
    store<Word>(to + count - 8, last);
    seen = below(first, blank) | below(last, blank);
  } else if (count >= 8) {
    std::size_t at = 0;
    for (; at + 8 <= count; at += 8) {
      std::uint64_t word = load<Word>(from + at);
      // Kept a word in a general register: the runs are a few dozen bytes,
      // shorter than the set-up of a vector loop pays for.
      asm("" : "+r"(word));
      store<Word>(to + at, word);
      seen |= below(word, blank);
    }
    const std::uint64_t last = load<Word>(from + count - 8);
    store<Word>(to + count - 8, last);
    seen |= below(last, blank);
  } else if (count >= 4) {
    const std::uint32_t first = load<Half>(from);
    const std::uint32_t last = load<Half>(from + count - 4);
    store<Half>(to, first);
    store<Half>(to + count - 4, last);
    seen = below(first | std::uint64_t{last} << 32, blank);
  } else {
    for (std::size_t at = 0; at < count; ++at) {
      to[at] = from[at];
      if (static_cast<unsigned char>(from[at]) < blank) seen = 1;
    }
  }
  return seen == 0;
}

}  // namespace cb::output
