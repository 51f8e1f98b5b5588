#include "numbers/decimal_digits.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "errors/error.h"
#include "support/number_references.h"

namespace cb::numbers {
namespace {

struct Conversion {
  float value;
  char sign;
  const char* digits;
  int exponent;
};

TEST(ToDecimalDigits, GivesTheDigitsOfTheExactValue) {
  const Conversion cases[] = {
      {0.0f, ' ', "0", 0},
      {-0.0f, ' ', "0", 0},
      // Exact decimals come out exactly.
      {0.125f, ' ', "125", -3},
      {1234.125f, ' ', "1234125", -3},
      {1234.5f, ' ', "12345", -1},
      {0.5f, ' ', "5", -1},
      {-0.5f, '-', "5", -1},
      // Powers of ten, whose estimate of e is one too small.
      {1.0f, ' ', "1", 0},
      {10.0f, ' ', "1", 1},
      {100.0f, ' ', "1", 2},
      {100000.0f, ' ', "1", 5},
      {1e8f, ' ', "1", 8},
      {-1e8f, '-', "1", 8},
      {1e9f, ' ', "1", 9},
      {1e10f, ' ', "1", 10},
      // Values held inexactly: the digits of what the single holds, truncated to 16.
      {1.005f, ' ', "1004999995231628", -15},
      {0.1f, ' ', "1000000014901161", -16},
      {0.005f, ' ', "4999999888241291", -18},
      {0.006f, ' ', "6000000052154064", -18},
      {0.999f, ' ', "9990000128746033", -16},
      {2.675f, ' ', "2674999952316284", -15},
      {1234.565f, ' ', "123456494140625", -11},
      {9999.995f, ' ', "99999951171875", -10},
      {12345.678f, ' ', "12345677734375", -9},
      {99999.99f, ' ', "999999921875", -7},
      {99999.997f, ' ', "1", 5},
      {123456.7f, ' ', "123456703125", -6},
      {123456789.0f, ' ', "123456792", 0},
      {-0.004f, '-', "4000000189989805", -18},
      {-12.34f, '-', "1234000015258789", -14},
      {-9999.99f, '-', "9999990234375", -9},
      {-1234.56f, '-', "123456005859375", -11},
      {1.0f / 3.0f, ' ', "3333333432674408", -16},
      {0.0001f, ' ', "9999999747378752", -20},
      {0.00000001f, ' ', "999999993922529", -23},
      {0.00012345678f, ' ', "1234567753272131", -19},
      {3.4e38f, ' ', "3399999952144364", 23},
      {0.99999994f, ' ', "9999999403953552", -16},
      // Where the 64-bit arithmetic shows: the scaled value rounded to
      // nearest (the exact value would give ...062), a product that is a tie
      // going to even, and a too-small estimate of e corrected by a factor 0.1.
      {5.0000152587890625f, ' ', "5000015258789063", -15},
      {std::bit_cast<float>(0x1a6d0400u), ' ', "4901368246803467", -38},
      {std::bit_cast<float>(0x020a6a15u), ' ', "1016908282575877", -52},
      // The ends of the range: largest single, smallest normal, smallest denormal.
      {std::numeric_limits<float>::max(), ' ', "3402823466385289", 23},
      {std::numeric_limits<float>::min(), ' ', "1175494350822288", -53},
      {std::numeric_limits<float>::denorm_min(), ' ', "1401298464324817", -60},
      {-std::numeric_limits<float>::denorm_min(), '-', "1401298464324817", -60},
  };
  for (const Conversion& c : cases) {
    SCOPED_TRACE(testing::Message() << "value " << c.value);
    const DecimalDigits d = to_decimal_digits(c.value);
    EXPECT_EQ(d.sign, c.sign);
    EXPECT_EQ(d.digits, c.digits);
    EXPECT_EQ(d.exponent, c.exponent);
  }
}

// Across every binade, the digits read back give the single within the
// 16-digit truncation, and have the form the other formats rely on.
TEST(ToDecimalDigits, ReadsBackAsTheSingleAcrossTheRange) {
  const std::uint32_t last = std::bit_cast<std::uint32_t>(std::numeric_limits<float>::max());
  for (std::uint64_t bits = 1; bits <= last; bits += 65521) {
    const float value = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    SCOPED_TRACE(testing::Message() << "bits " << bits);
    const DecimalDigits d = to_decimal_digits(value);
    ASSERT_EQ(d.sign, ' ');
    ASSERT_GE(d.digits.size(), 1u);
    ASSERT_LE(d.digits.size(), 16u);
    ASSERT_NE(d.digits.front(), '0');
    ASSERT_NE(d.digits.back(), '0');
    const std::string text = std::string(d.digits) + "e" + std::to_string(d.exponent);
    const double back = std::strtod(text.c_str(), nullptr);
    ASSERT_NEAR(back / static_cast<double>(value), 1.0, 1e-15);
  }
}

TEST(ToDecimalDigits, NonFiniteOperandIsAnOverflow) {
  for (const float value : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()}) {
    try {
      to_decimal_digits(value);
      ADD_FAILURE() << "no error for " << value;
    } catch (const errors::FatalError& e) {
      EXPECT_EQ(e.code, errors::overflow);
    }
  }
}

struct Rounding {
  DecimalDigits before;
  int keep;
  DecimalDigits after;
};

TEST(RoundToDigits, FollowsTheFirstDroppedDigit) {
  const Rounding cases[] = {
      // Keeping all or more: only trailing zeros go.
      {{' ', "125", -3}, 3, {' ', "125", -3}},
      {{' ', "125", -3}, 10, {' ', "125", -3}},
      {{' ', "1200", 0}, 7, {' ', "12", 2}},
      // Down and up.
      {{' ', "1234", 0}, 2, {' ', "12", 2}},
      {{' ', "1254", 0}, 2, {' ', "13", 2}},
      {{' ', "125", -3}, 2, {' ', "13", -2}},
      // Only the first dropped digit decides.
      {{' ', "1249999", -7}, 2, {' ', "12", -2}},
      // Halves go away from zero; the sign is left alone.
      {{'-', "125", -3}, 2, {'-', "13", -2}},
      // Carries through 9s, which are dropped.
      {{' ', "1995", -4}, 3, {' ', "2", -1}},
      {{' ', "99999951171875", -10}, 6, {' ', "1", 4}},
      {{' ', "9999", 0}, 2, {' ', "1", 4}},
      // Rounding up to a trailing zero removes it.
      {{' ', "1096", 0}, 3, {' ', "11", 2}},
      // Nothing kept: 5 to 9 give one unit, 0 to 4 give zero with the sign kept.
      {{' ', "6000000052154064", -18}, 0, {' ', "1", -2}},
      {{' ', "4999999888241291", -18}, 0, {' ', "0", 0}},
      {{'-', "4000000189989805", -18}, 0, {'-', "0", 0}},
      {{' ', "5", -1}, 0, {' ', "1", 0}},
      // Zero stays zero.
      {{' ', "0", 0}, 0, {' ', "0", 0}},
      {{' ', "0", 0}, 7, {' ', "0", 0}},
  };
  for (const Rounding& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before.sign << c.before.digits << "e" << c.before.exponent << " keep "
                                    << c.keep);
    DecimalDigits d = c.before;
    round_to_digits(d, c.keep);
    EXPECT_EQ(d.sign, c.after.sign);
    EXPECT_EQ(d.digits, c.after.digits);
    EXPECT_EQ(d.exponent, c.after.exponent);
  }
}

// Values whose digits put every rounding rule to work: exact halves, runs
// of 9s that carry, values below half of the last kept digit, zero of both
// signs, the ends of the range.
std::vector<float> rounding_probes() {
  std::vector<float> values = {0.0f,       -0.0f,     0.5f,       -0.5f,     0.125f,      0.005f,     0.006f,
                               -0.004f,    1.005f,    2.675f,     9999.995f, 99999.997f,  99999.99f,  -99999.99f,
                               1234.565f,  0.999f,    0.99999994f, 1e-7f,    9.9999995e-33f, 1e10f,  123456789.0f,
                               1.0f / 3.0f, 2.0f / 3.0f, std::numeric_limits<float>::max(),
                               std::numeric_limits<float>::min(), std::numeric_limits<float>::denorm_min()};
  // Just below and at every power of ten a single reaches.
  for (int k = -37; k <= 38; ++k) {
    const float power = std::pow(10.0f, static_cast<float>(k));
    values.push_back(power);
    values.push_back(std::nextafter(power, 0.0f));
    values.push_back(std::nextafter(power, std::numeric_limits<float>::infinity()));
  }
  // And a spread over every binade, both signs.
  const std::uint32_t last = std::bit_cast<std::uint32_t>(std::numeric_limits<float>::max());
  for (std::uint64_t bits = 1; bits <= last; bits += 40009) {
    values.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
    values.push_back(-std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
  }
  return values;
}

// Rounding the sixteen digits as one integer gives what rounding their text
// gives, for every count of digits kept.
TEST(RoundedDigits, AgreeWithRoundingTheWrittenDigits) {
  for (const float value : rounding_probes()) {
    const Significand significand = to_significand(value);
    for (int keep = 0; keep <= 17; ++keep) {
      DecimalDigits by_text = to_decimal_digits(value);
      round_to_digits(by_text, keep);
      const DecimalDigits by_integer = rounded_digits(significand, keep);
      ASSERT_TRUE(by_integer.sign == by_text.sign && by_integer.digits == by_text.digits &&
                  by_integer.exponent == by_text.exponent)
          << "value " << value << " keep " << keep << ": " << by_integer.sign << by_integer.digits << "e"
          << by_integer.exponent << " against " << by_text.sign << by_text.digits << "e" << by_text.exponent;
    }
  }
}

TEST(ToSignificand, GivesTheSixteenDigitsAndThePoint) {
  struct Row {
    float value;
    char sign;
    std::uint64_t sixteen;
    int point;
  };
  const Row rows[] = {
      {0.0f, ' ', 0, 1},
      {-0.0f, ' ', 0, 1},
      {1234.5f, ' ', 1234500000000000, 4},
      {-0.004f, '-', 4000000189989805, -2},
      {1.0f, ' ', 1000000000000000, 1},
      {99999.997f, ' ', 1000000000000000, 6},  // held as 100000
      {std::numeric_limits<float>::denorm_min(), ' ', 1401298464324817, -44},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "value " << row.value);
    const Significand s = to_significand(row.value);
    EXPECT_EQ(s.sign, row.sign);
    EXPECT_EQ(s.sixteen, row.sixteen);
    EXPECT_EQ(s.point, row.point);
  }
}

TEST(PutDecimalBefore, WritesTheDigitsEndingAtTheGivenPlace) {
  struct Row {
    std::uint64_t value;
    std::size_t min_count;
    const char* text;
  };
  const Row rows[] = {
      {0, 0, ""},
      {0, 3, "000"},
      {7, 0, "7"},
      {7, 3, "007"},
      {10, 0, "10"},
      {99, 1, "99"},
      {100, 2, "100"},
      {12345, 8, "00012345"},
      // Either side of the change to 64-bit arithmetic.
      {4294967295u, 0, "4294967295"},
      {4294967296u, 0, "4294967296"},
      {10000000000000000u, 0, "10000000000000000"},
      {18446744073709551615u, 0, "18446744073709551615"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::array<char, 24> room{};
    char* const end = room.data() + room.size();
    char* const start = put_decimal_before(end, row.value, row.min_count);
    EXPECT_EQ(std::string(start, end), row.text);
  }
}

}  // namespace
}  // namespace cb::numbers
