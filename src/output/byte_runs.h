// Copying a run of bytes while seeing whether it holds a control byte
// (below 0x20), eight bytes at a time: the printer's column simply moves on
// over a run without one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bytes/bytes.h"

namespace cb::output {

// Copies `count` bytes to `to` (which must not overlap `from`) and tells
// whether all are printable, in one pass.
[[gnu::always_inline]] inline bool copy_printable(char* to, const char* from, std::size_t count) {
  using namespace bytes;
  std::uint64_t seen = 0;
  if (count >= 8 && count <= 16) {
    // Two words that overlap: a label of a known length folds to two moves
    // and a known answer.
    const std::uint64_t first = load(from);
    const std::uint64_t last = load(from + count - 8);
    store(to, first);
    store(to + count - 8, last);
    seen = below(first, blank) | below(last, blank);
  } else if (count >= 8) {
    std::size_t at = 0;
    for (; at + 8 <= count; at += 8) {
      std::uint64_t word = load(from + at);
      // Kept a word in a general register: the runs are a few dozen bytes,
      // shorter than the set-up of a vector loop pays for.
      asm("" : "+r"(word));
      store(to + at, word);
      seen |= below(word, blank);
    }
    const std::uint64_t last = load(from + count - 8);
    store(to + count - 8, last);
    seen |= below(last, blank);
  } else if (count >= 4) {
    const std::uint32_t first = load4(from);
    const std::uint32_t last = load4(from + count - 4);
    store4(to, first);
    store4(to + count - 4, last);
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
