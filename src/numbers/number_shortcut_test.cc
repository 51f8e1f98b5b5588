// The shortcuts of the amount field and the free format against the way
// from the sixteen digits: the edges, and a sample of what they take. The
// whole range (every single with |x| * 100 < 2^31) is compared by
// shortcut_all, run by hand.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "numbers/free_format.h"
#include "numbers/numeric_field.h"
#include "support/shortcut_check.h"

namespace cb::numbers {
namespace {

std::uint32_t bits_of(float value) { return std::bit_cast<std::uint32_t>(value); }

// A value, its neighbours and their negatives.
void add_around(std::vector<float>& values, float value) {
  for (const float v : {value, std::nextafter(value, -INFINITY), std::nextafter(value, INFINITY)}) {
    values.push_back(v);
    values.push_back(-v);
  }
}

TEST(NumberShortcut, TheEdgesWriteWhatTheDigitsWrite) {
  std::vector<float> values{0.0f, -0.0f, 1e-45f, -1e-45f};
  // Every half cent around the rounding, near zero and at the field's and
  // the free format's widths.
  for (const float base : {0.0f, 1.0f, 999.0f, 9999.0f, 99999.0f, 999999.0f, 9999999.0f}) {
    for (int k = -4; k <= 4; ++k) add_around(values, base + static_cast<float>(k) * 0.005f);
  }
  // The largest the field holds ($99999.99, -$9999.99) and the first it does not.
  for (const float edge : {99999.99f, 99999.994f, 99999.995f, 100000.0f, 9999.99f, 9999.995f, 10000.0f}) {
    add_around(values, edge);
  }
  // 2^24 and its neighbours, where singles stop holding every integer.
  for (const float edge : {16777215.0f, 16777216.0f, 16777218.0f}) add_around(values, edge);
  // Seven digits and the carry to eight; one and just below.
  for (const float edge : {9999999.0f, 1e7f, 999999.94f, 1.0f, 0.99999994f, 0.5f}) add_around(values, edge);
  // The largest single below 2^31 / 100 and the first above it.
  for (const std::uint32_t bits : {largest_shortcut_pattern, largest_shortcut_pattern + 1}) {
    add_around(values, std::bit_cast<float>(bits));
  }
  for (const float value : values) EXPECT_EQ(shortcut_mismatch(bits_of(value)), "");
}

TEST(NumberShortcut, ASampleOfCentsAndPatternsWritesWhatTheDigitsWrite) {
  int mismatches = 0;
  auto check = [&](std::uint32_t bits) {
    const std::string mismatch = shortcut_mismatch(bits);
    if (!mismatch.empty() && ++mismatches <= 10) ADD_FAILURE() << mismatch;
  };
  // The amounts of a register: every cent up to 3,000.00, either sign.
  for (int cents = -300000; cents <= 300000; ++cents) {
    check(bits_of(static_cast<float>(cents) / 100.0f));
  }
  // Patterns spread over the whole range, either sign.
  for (std::uint32_t bits = 0; bits <= largest_shortcut_pattern; bits += 7919) {
    check(bits);
    check(bits | 0x80000000U);
  }
  EXPECT_EQ(mismatches, 0);
}

// The first way must really be taken where the listings need it, and left
// where it cannot be exact.
TEST(NumberShortcut, TakesCentsAndLeavesHalvesAndLargeValues) {
  std::uint32_t units = 0;
  EXPECT_TRUE(scaled_units(12.34f, 2, std::uint32_t{1} << 31, units));
  EXPECT_EQ(units, 1234U);
  EXPECT_TRUE(scaled_units(-0.07f, 2, std::uint32_t{1} << 31, units));
  EXPECT_EQ(units, 7U);
  EXPECT_FALSE(scaled_units(0.125f, 2, std::uint32_t{1} << 31, units));  // a half cent exactly
  EXPECT_FALSE(scaled_units(21474838.0f, 2, std::uint32_t{1} << 31, units));
  EXPECT_FALSE(scaled_units(1.0f, 7, std::uint32_t{1} << 31, units));
  EXPECT_FALSE(scaled_units(NAN, 2, std::uint32_t{1} << 31, units));
}

}  // namespace
}  // namespace cb::numbers
