// The listings' number shortcuts (the amount field and the free format from
// one exact scaling) held against the way from the value's sixteen digits,
// for one single.
#pragma once

#include <cstdint>
#include <string>

namespace cb::numbers {

// Empty when both ways write the same text for the single with these bits
// in the "$$####.##" field and in free format; else what differs.
std::string shortcut_mismatch(std::uint32_t bits);

// The patterns the shortcuts can take: every single with |x| * 100 < 2^31.
inline constexpr std::uint32_t largest_shortcut_pattern = 0x4BA3D70A;  // 21474836, 2^31 / 100 rounded down

}  // namespace cb::numbers
