// The number output and the number input against a second implementation
// in exact big-integer arithmetic. The exact side is first checked on the
// worked examples it must reproduce, then compared with the production code
// over a fixed sample of a million single-precision patterns and over
// number texts built around the singles' rounding boundaries.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "independent/big_integer.h"
#include "independent/exact_decimal.h"
#include "independent/number_texts.h"
#include "independent/pattern_check.h"
#include "independent/reference_formats.h"
#include "independent/reference_reader.h"
#include "independent/sample_patterns.h"
#include "errors/error.h"
#include "records/number_value.h"

namespace cb::crosscheck {
namespace {

// ---- the exact side on its own ----

TEST(CrosscheckBigIntTest, ArithmeticAgreesWithDecimalText) {
  BigInt n = BigInt::power(5, 149);
  EXPECT_EQ(n.to_decimal().size(), 105U);  // 5^149 = 7.00649e104
  EXPECT_EQ(BigInt::from_decimal(n.to_decimal()), n);
  BigInt m = n;
  m.shift_left(149);  // 10^149
  EXPECT_EQ(m.to_decimal(), "1" + std::string(149, '0'));
  m.shift_right(149);
  EXPECT_EQ(m, n);
  m -= BigInt(1);
  m += BigInt(1);
  EXPECT_EQ(m, n);
  EXPECT_EQ(BigInt::from_decimal("1000000000000000000000").divide_small(7), 6U);  // 10^21 mod 7
  EXPECT_LT(BigInt(0xFFFFFFFFULL), BigInt(0x100000000ULL));
  EXPECT_EQ(BigInt(0).to_decimal(), "0");
}

struct HeldExactly {
  float value;
  const char* exact;
};

TEST(CrosscheckExactDigitsTest, ExpansionIsTheSinglesExactValue) {
  const HeldExactly cases[] = {
      {0.005f, "0.004999999888241291046142578125"},
      {0.006f, "0.006000000052154064178466796875"},
      {0.999f, "0.999000012874603271484375"},
      {1.005f, "1.00499999523162841796875"},
      {2.675f, "2.6749999523162841796875"},
      {1234.565f, "1234.56494140625"},
      {9999.995f, "9999.9951171875"},
      {123456789.0f, "123456792"},
      {-0.004f, "-0.0040000001899898052215576171875"},
      {-12.34f, "-12.340000152587890625"},
      {0.0001f, "0.0000999999974737875163555145263671875"},
      {0.00000001f, "0.00000000999999993922529029077850282192230224609375"},
      {3.4e38f, "339999995214436424907732413799364296704"},
      {0.0f, "0"},
      {-0.0f, "0"},
      {std::numeric_limits<float>::denorm_min(),
       "0.00000000000000000000000000000000000000000000140129846432481707092372958328991613128026"
       "194187651577175706828388979108268586060148663818836212158203125"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(positional_text(exact_digits(c.value)), c.exact) << c.value;
  }
}

TEST(CrosscheckExactDigitsTest, SixteenDigitsWithAndWithoutTheBias) {
  struct Case {
    float value;
    std::uint64_t truncation;
    std::uint64_t with_bias;
    int decade;
  };
  const Case cases[] = {
      {1.005f, 1004999995231628ULL, 1004999995231628ULL, 1},
      {0.1f, 1000000014901161ULL, 1000000014901161ULL, 0},
      {0.125f, 1250000000000000ULL, 1250000000000000ULL, 0},
      {1234.125f, 1234125000000000ULL, 1234125000000000ULL, 4},
      {1.0f, 1000000000000000ULL, 1000000000000000ULL, 1},
      // 0.333333343267440795898...: the digits after the 16th, .95898...,
      // reach 0.50018..., so the bias carries.
      {1.0f / 3.0f, 3333333432674407ULL, 3333333432674408ULL, 0},
      // 0.5000001: 0.500000119209289550781..., the rest .50781... carries.
      {0.5000001f, 5000001192092895ULL, 5000001192092896ULL, 0},
      // 1 + 2^-23 = 1.00000011920928955078125: the rest .55078125 carries too,
      // while 1.005's rest, .41796875, does not.
      {1.00000012f, 1000000119209289ULL, 1000000119209290ULL, 1},
  };
  for (const auto& c : cases) {
    ScaledSingle s(c.value);
    EXPECT_EQ(s.decade(), c.decade) << c.value;
    EXPECT_EQ(s.units(0), c.truncation) << c.value;
    EXPECT_EQ(s.units(s.bias_offset()), c.with_bias) << c.value;
    SixteenDigits from_text = sixteen_digits(exact_digits(c.value));
    EXPECT_EQ(from_text.truncation, c.truncation) << c.value;
    EXPECT_EQ(from_text.with_bias, c.with_bias) << c.value;
  }
}

// The fast way (the digit string against the carry threshold) and the
// fraction arithmetic must agree; the sample's border regions make sure
// that carries and near-carries are among the patterns.
TEST(CrosscheckExactDigitsTest, DigitStringAndFractionAgree) {
  std::size_t carries = 0;
  for (std::uint32_t bits : stratified_sample(20'000)) {
    auto value = std::bit_cast<float>(bits);
    if (value == 0.0f) continue;
    ScaledSingle s(value);
    Digits all = exact_digits(value);
    SixteenDigits from_text = sixteen_digits(all);
    ASSERT_EQ(s.decade(), decade_of(all)) << value;
    ASSERT_EQ(s.units(0), from_text.truncation) << value;
    ASSERT_EQ(s.units(s.bias_offset()), from_text.with_bias) << value;
    if (from_text.with_bias != from_text.truncation) ++carries;
  }
  EXPECT_GT(carries, 0U);
}

struct Printed {
  float value;
  const char* free;   // sign and number, without the trailing blank
  const char* field;  // the "$$####.##" field
};

// The worked examples of both forms, built from the exact rule's digits.
TEST(CrosscheckReferenceFormatsTest, WorkedExamples) {
  const Printed cases[] = {
      {0.0f, " 0", "    $0.00"},
      {-0.0f, " 0", "    $0.00"},
      {0.005f, nullptr, "    $0.00"},
      {0.006f, nullptr, "    $0.01"},
      {0.125f, nullptr, "    $0.13"},
      {0.5f, " .5", "    $0.50"},
      {-0.5f, "-.5", "   -$0.50"},
      {0.999f, nullptr, "    $1.00"},
      {1.005f, " 1.005", "    $1.00"},
      {2.675f, nullptr, "    $2.67"},
      {100.0f, " 100", nullptr},
      {1234.5f, " 1234.5", " $1234.50"},
      {1234.125f, nullptr, " $1234.13"},
      {1234.565f, nullptr, " $1234.56"},
      {-1234.56f, "-1234.56", nullptr},
      {9999.995f, nullptr, "$10000.00"},
      {12345.678f, nullptr, "$12345.68"},
      {99999.99f, nullptr, "$99999.99"},
      {99999.997f, nullptr, "%$100000.00"},
      {100000.0f, nullptr, "%$100000.00"},
      {123456.7f, " 123456.7", "%$123456.70"},
      {123456789.0f, " 1.234568E+08", "%$123456792.00"},
      {1000000000.0f, nullptr, "% $1000.00E+06"},
      {-0.004f, nullptr, "   -$0.00"},
      {-12.34f, nullptr, "  -$12.34"},
      {-9999.99f, nullptr, "-$9999.99"},
      {-99999.99f, nullptr, "%-$99999.99"},
      {-100000000.0f, nullptr, "%-$1000.00E+05"},
      {1234567.0f, " 1234567", nullptr},
      {9999999.0f, " 9999999", nullptr},
      {10000000.0f, " 1E+07", nullptr},
      {12345678.0f, " 1.234568E+07", nullptr},
      {0.1f, " .1", nullptr},
      {1.0f / 3.0f, " .3333333", nullptr},
      {2.0f / 3.0f, " .6666667", nullptr},
      {0.0001f, " .0001", nullptr},
      {0.0000001f, " .0000001", nullptr},
      {0.00000001f, " 1E-08", nullptr},
      {0.00000015f, " 1.5E-07", nullptr},
      {0.00012345678f, " 1.234568E-04", nullptr},
      {3.4e38f, " 3.4E+38", nullptr},
  };
  for (const auto& c : cases) {
    Digits rule;
    if (c.value != 0.0f) {
      ScaledSingle s(c.value);
      rule = s.digits_of(s.units(s.bias_offset()));
    }
    if (c.free) {
      EXPECT_EQ(free_text(rule), c.free) << c.value;
    }
    if (c.field) {
      EXPECT_EQ(amount_field_text(rule), c.field) << c.value;
    }
  }
}

TEST(CrosscheckReferenceFormatsTest, RoundingCarriesAndKeepsTheSign) {
  struct Case {
    Digits in;
    int keep;
    Digits out;
  };
  const Case cases[] = {
      {{' ', "12345", -1}, 3, {' ', "123", 1}}, {{' ', "12355", -1}, 3, {' ', "124", 1}},
      {{' ', "99951", 0}, 3, {' ', "1", 5}},    {{'-', "6", -3}, 0, {'-', "1", -2}},
      {{'-', "4", -3}, 0, {'-', "0", 0}},       {{' ', "1205", 0}, 3, {' ', "121", 1}},
      {{' ', "1200", 0}, 8, {' ', "12", 2}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rounded(c.in, c.keep), c.out) << c.in.digits << " keep " << c.keep;
  }
}

// ---- the production output against the exact side ----

TEST(CrosscheckOutputTest, WorkedExamplesAgree) {
  Tally tally;
  for (float v : {0.0f,
                  -0.0f,
                  0.005f,
                  0.006f,
                  0.125f,
                  0.5f,
                  -0.5f,
                  0.999f,
                  1.005f,
                  2.675f,
                  1234.5f,
                  1234.125f,
                  1234.565f,
                  9999.995f,
                  12345.678f,
                  99999.99f,
                  99999.997f,
                  100000.0f,
                  123456.7f,
                  123456789.0f,
                  1e9f,
                  -0.004f,
                  -12.34f,
                  -9999.99f,
                  -99999.99f,
                  -1e8f,
                  1e7f,
                  12345678.0f,
                  0.1f,
                  1.0f / 3.0f,
                  2.0f / 3.0f,
                  1e-4f,
                  1e-7f,
                  1e-8f,
                  1.5e-7f,
                  1.2345678e-4f,
                  3.4e38f,
                  std::numeric_limits<float>::max(),
                  std::numeric_limits<float>::denorm_min()}) {
    check_pattern(std::bit_cast<std::uint32_t>(v), tally);
  }
  EXPECT_EQ(tally.faults(), 0U) << summary(tally, true);
}

// The classifier must tell legitimate digits from wrong ones, or the big
// run below proves nothing.
TEST(CrosscheckOutputTest, DigitsClassification) {
  struct Case {
    float value;
    Digits digits;
    Finding expected;
  };
  const Case cases[] = {
      {1.005f, {' ', "1004999995231628", -15}, Finding::digits_truncation},
      {1.005f, {' ', "1004999995231629", -15}, Finding::digits_wrong},
      {1.005f, {' ', "1004999995231627", -15}, Finding::digits_wrong},
      {1.005f, {' ', "10049999952316284", -16}, Finding::digits_wrong},  // 17 digits
      {1.005f, {' ', "1004999995231628", -14}, Finding::digits_wrong},   // ten times too big
      {1.005f, {'-', "1004999995231628", -15}, Finding::digits_wrong},
      {1.005f, {' ', "01004999995231628", -15}, Finding::digits_wrong},
      {1.0f / 3.0f, {' ', "3333333432674408", -16}, Finding::digits_bias_carry},
      {1.0f / 3.0f, {' ', "3333333432674407", -16}, Finding::digits_wrong},
      {0.125f, {' ', "125", -3}, Finding::digits_truncation},
      {0.125f, {' ', "1250000000000001", -16}, Finding::digits_wrong},
      {0.125f, {' ', "1249999999999999", -16}, Finding::digits_wrong},
      {-2.0f, {'-', "2", 0}, Finding::digits_truncation},
      {-2.0f, {'-', "20", -1}, Finding::digits_wrong},  // a trailing zero
      {0.0f, {' ', "0", 0}, Finding::digits_truncation},
      {-0.0f, {'-', "0", 0}, Finding::digits_wrong},  // zero has no sign
      // 5.0048675537109375: digit 17 is an exact 5, just short of the bias
      // carry; s rounded up by half an ulp carries.
      {5.0048675537109375f, {' ', "5004867553710937", -15}, Finding::digits_truncation},
      {5.0048675537109375f, {' ', "5004867553710938", -15}, Finding::digits_ulp_level},
      {5.0048675537109375f, {' ', "5004867553710939", -15}, Finding::digits_wrong},
  };
  for (const auto& c : cases) {
    int ulps = 0;
    EXPECT_EQ(classify_digits(c.value, c.digits, ulps), c.expected)
        << c.value << " " << c.digits.digits << " E" << c.digits.exponent;
  }
}

TEST(CrosscheckOutputTest, StratifiedSampleOfAMillionPatterns) {
  std::vector<std::uint32_t> sample = stratified_sample(1'000'000);
  ASSERT_EQ(sample.size(), 1'000'000U);
  Tally tally;
  for (std::uint32_t bits : sample) check_pattern(bits, tally);
  std::cout << summary(tally, tally.faults() == 0);
  EXPECT_EQ(tally.faults(), 0U) << summary(tally, true);
}

// ---- the reader's decimal conversion ----

struct ReadResult {
  std::optional<float> value;  // nothing: "Overflow"
  std::optional<errors::ErrorCode> other_error;
};

ReadResult production_read(const std::string& text) {
  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                      text.size());
  try {
    return {records::number_value(bytes), std::nullopt};
  } catch (const errors::FatalError& error) {
    if (error.code == errors::overflow) return {std::nullopt, std::nullopt};
    return {std::nullopt, error.code};
  }
}

bool same_single(std::optional<float> a, std::optional<float> b) {
  if (!a || !b) return !a && !b;
  if (*a == 0.0f && *b == 0.0f) return true;  // the sign of zero never prints
  return std::bit_cast<std::uint32_t>(*a) == std::bit_cast<std::uint32_t>(*b);
}

std::string shown(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string shown(std::optional<float> v) {
  if (!v) return "Overflow";
  char text[48];
  std::snprintf(text, sizeof text, "%.9g (0x%08X)", static_cast<double>(*v),
                std::bit_cast<std::uint32_t>(*v));
  return text;
}

// Compares every text; reports the first few disagreements in full. With
// `count_alternatives` it also counts the texts where the double rounding or
// the cut at 18 digits changes the result.
struct ReaderComparison {
  bool count_alternatives = false;
  std::size_t texts = 0;
  std::size_t overflows = 0;
  std::size_t double_rounding_shows = 0;
  std::size_t digit_cut_shows = 0;
  std::size_t mismatches = 0;
  std::string report;

  void compare(const std::string& text) {
    ++texts;
    std::optional<float> expected = reference_number_value(text);
    if (!expected) ++overflows;
    if (count_alternatives) {
      if (!same_single(expected, direct_single_value(text))) ++double_rounding_shows;
      if (!same_single(expected, rounded_digits_value(text))) ++digit_cut_shows;
    }
    ReadResult got = production_read(text);
    bool agree = !got.other_error && same_single(expected, got.value);
    if (agree) return;
    if (++mismatches <= 12) {
      report += shown(text) + ": expected " + shown(expected) + ", got " +
                (got.other_error ? "error " + std::to_string(*got.other_error) : shown(got.value)) +
                "\n";
    }
  }
};

// Cases worked out by hand: the exact side must give them, and so must the
// production reader.
TEST(CrosscheckReaderTest, HandDerivedCases) {
  struct Case {
    std::string text;
    std::optional<float> value;  // nothing: "Overflow"
  };
  const std::string many_zeros(250, '0');
  const Case cases[] = {
      {"12.50", 12.5f},
      {"12abc", 12.0f},
      {"-.5", -0.5f},
      {"1.5E2", 150.0f},
      {"1.5D2", 150.0f},
      {"15D1", 150.0f},
      {"1.5e+02", 150.0f},
      {"0015.00d+001", 150.0f},
      {"1.5E", 1.5f},
      {"1\n2", 12.0f},
      {"1.5E\t2", 150.0f},
      {"$12.50", 0.0f},
      {"\"12\"", 0.0f},
      {"", 0.0f},
      {"1E39", std::nullopt},
      {"-1E39", std::nullopt},
      {"1E-50", 0.0f},
      {"1E99999", std::nullopt},  // the exponent is held at 32767
      {"1E-99999", 0.0f},
      {"1E309", std::nullopt},  // beyond the double range
      {"1.7976931348623157E308", std::nullopt},
      {"4.9E-324", 0.0f},
      {"123456789012345678901", 123456789012345678000.0f},
      // 1 + 2^-24 is the midpoint between 1 and the next single; as a double
      // it is a tie, which goes to the even 1. The double midpoint above it
      // is 1.00000005960464488641...: with the 19th digit dropped the text
      // stays below it and reads as 1; rounded at 18 digits it would not.
      {"1.000000059604644887", 1.0f},
      {"1.00000005960464489", 1.00000012f},
      // 2^24 + 1 is the midpoint between 16777216 and 16777218; one part in
      // 10^9 above it still rounds to that midpoint as a double, whose tie
      // goes to the even 16777216 (rounded at once it would be 16777218).
      {"16777217.000000001", 16777216.0f},
      {"16777217.00000001", 16777218.0f},
      // Just above half the least single: the double is exactly 2^-150, a tie.
      {"7.00649232162408536E-46", 0.0f},
      {"7.006492321624087E-46", std::numeric_limits<float>::denorm_min()},
      // Below the midpoint between the largest single and 2^128, but the
      // double rounds to that midpoint, and its tie goes up: Overflow.
      {"3.4028235677973366E38", std::nullopt},
      {"3.402823567797336E38", std::numeric_limits<float>::max()},
      // The midpoint spelt in full is cut to 18 digits, below it, and rounds
      // to it again as a double.
      {"340282356779733661637539395458142568448", std::nullopt},
      {"-3.40282356779733662E38", std::nullopt},
      {many_zeros + "1", 1.0f},
      {many_zeros + "000001", 0.0f},  // the 1 lies beyond byte 255
  };
  ReaderComparison comparison;
  for (const auto& c : cases) {
    EXPECT_TRUE(same_single(reference_number_value(c.text), c.value))
        << shown(c.text) << " gives " << shown(reference_number_value(c.text));
    comparison.compare(c.text);
  }
  EXPECT_EQ(comparison.mismatches, 0U) << comparison.report;
  EXPECT_EQ(direct_single_value("16777217.000000001"), 16777218.0f);
  EXPECT_EQ(rounded_digits_value("1.000000059604644887"), 1.00000012f);
}

TEST(CrosscheckReaderTest, RandomDecimalTexts) {
  ReaderComparison comparison;
  for (const std::string& text : random_number_texts(60'000, 0xDEC1'3A15ULL)) {
    comparison.compare(text);
  }
  std::cout << comparison.texts << " texts, " << comparison.overflows << " overflow\n";
  EXPECT_GT(comparison.overflows, 0U);
  EXPECT_EQ(comparison.mismatches, 0U) << comparison.report;
}

TEST(CrosscheckReaderTest, TextsAroundTheMidpointsBetweenSingles) {
  ReaderComparison comparison;
  comparison.count_alternatives = true;
  for (const std::string& text : midpoint_number_texts(3'000, 0x0B0D'A7E5ULL)) {
    comparison.compare(text);
  }
  std::cout << comparison.texts << " texts, " << comparison.double_rounding_shows
            << " where rounding through the double differs from rounding at once, "
            << comparison.digit_cut_shows << " where dropping the 19th digit differs from "
            << "rounding with it\n";
  // Without such texts the double rounding and the cut would go untested.
  EXPECT_GT(comparison.double_rounding_shows, 0U);
  EXPECT_GT(comparison.digit_cut_shows, 0U);
  EXPECT_EQ(comparison.mismatches, 0U) << comparison.report;
}

}  // namespace
}  // namespace cb::crosscheck
