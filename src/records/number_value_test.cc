/*
 * Checks the number reading with tables of field bytes, each paired with the expected single or
 * error code. One parameterised body runs the decimal, radix and type mark tables through
 * number_value, by way of a helper that turns a string into a byte span. Two loop tests then hold
 * the short way for plain digits against the longer reading, comparing bit patterns, and check how
 * many bytes the short way claims.
 */
#include "records/number_value.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "errors/error.h"

namespace cb::records {
namespace {

using namespace std::string_literals;

// The field order matters, because the two helpers below fill this aggregate by position. `value`
// is ignored when `error` is not 0.
struct NumberCase {
  const char* name;
  std::string bytes;
  float value = 0;
  errors::ErrorCode error = 0;  // 0: the value is expected
};

NumberCase ok(const char* name, std::string bytes, float value) { return {name, std::move(bytes), value, 0}; }
// The code must not be 0, which would turn the case into a check for the value 0.
NumberCase fails(const char* name, std::string bytes, errors::ErrorCode error) { return {name, std::move(bytes), 0, error}; }

// The span covers the string's bytes without its terminating zero and refers to the caller's
// string, so a temporary is fine: it lives until the call has returned.
float value_of(const std::string& bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  return number_value({data, bytes.size()});
}

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages;
// otherwise it would dump the members, and one case holds 40000 bytes.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

class NumberValue : public testing::TestWithParam<NumberCase> {};

// The comparison is exact, with no tolerance for rounding. Since -0 equals 0 here, the
// negative_zero case passes with either sign; the sign bit is checked by the test of plain digits
// further down.
TEST_P(NumberValue, ReadsOrRaises) {
  const NumberCase& c = GetParam();
  if (c.error == 0) {
    EXPECT_EQ(value_of(c.bytes), c.value);
  } else {
    try {
      const float v = value_of(c.bytes);
      // Reached when nothing was raised, so a missing error fails the case instead of passing
      // unnoticed.
      ADD_FAILURE() << "read " << v << ", expected error " << c.error;
    } catch (const errors::FatalError& e) {
      EXPECT_EQ(e.code, c.error);
    }
  }
}

// GoogleTest makes these part of the test names, so within one table each must be unique and
// consist of letters, digits and underscores.
std::string name_of(const testing::TestParamInfo<NumberCase>& info) { return info.param.name; }

const errors::ErrorCode overflow = errors::overflow;
const errors::ErrorCode mismatch = errors::type_mismatch;
constexpr float largest = std::numeric_limits<float>::max();

// Several cases sit right at a limit. Of the 25 digits in digits_beyond_18_scale 18 are kept and
// the other 7 become a scale of 7. The 40000 ones are cut to 255 bytes, about 1.1E254, which fits
// a double and overflows as a single. 3.402823567E38 lies above the largest single but below the
// halfway point to the next power of two, so it is held at the largest; 3.402823568E38 is past
// that point and raises.
INSTANTIATE_TEST_SUITE_P(Decimal, NumberValue, testing::Values(
    ok("point", "12.50", 12.5f),
    ok("integer", "42", 42.0f),
    ok("negative_fraction", "-.5", -0.5f),
    ok("plus_sign", "+7", 7.0f),
    ok("trailing_point", "7.", 7.0f),
    ok("e_exponent", "1.5E2", 150.0f),
    ok("d_exponent", "1.5D2", 150.0f),
    ok("lower_case_exponents", "1.5e2", 150.0f),
    ok("signed_exponent", "1.5d+2", 150.0f),
    ok("negative_exponent", "1.5E-2", 0.015f),
    ok("exponent_without_digits", "1.5E", 1.5f),
    ok("exponent_sign_without_digits", "1.5E-", 1.5f),
    ok("leading_blanks_tabs_lfs", " \t\n12", 12.0f),
    ok("tab_inside", "1\t2", 12.0f),
    ok("lf_inside", "1\n2", 12.0f),
    ok("cr_inside", "1\r2", 12.0f),
    ok("blanks_everywhere", "- 1 . 5 E + 2", -150.0f),
    ok("second_point_ends", "1.2.3", 1.2f),
    ok("letters_end", "12abc", 12.0f),
    ok("sign_ends", "12-3", 12.0f),
    ok("dollar", "$12.50", 0.0f),
    ok("quoted", "\"12\"", 0.0f),
    ok("empty", "", 0.0f),
    ok("lone_sign", "-", 0.0f),
    ok("lone_point", ".", 0.0f),
    ok("exponent_alone", "E5", 0.0f),
    ok("letters", "abc", 0.0f),
    ok("zero", "0", 0.0f),
    ok("negative_zero", "-0", 0.0f),
    ok("many_leading_zeros", std::string(30, '0') + "1.5", 1.5f),
    ok("many_zeros_after_point", "0.0000000000000000000000000012345", 1.2345e-27f),
    ok("digits_beyond_18_scale", "1234567890123456789012345", 1.2345679e24f),
    ok("digits_beyond_18_after_point", "1.23456789012345678901234", 1.2345679f),
    ok("ties_to_even_down", "16777217", 16777216.0f),
    ok("ties_to_even_up", "16777219", 16777220.0f),
    ok("negative_tie", "-16777217", -16777216.0f),
    ok("tenth", "0.1", 0.1f),
    ok("largest_single", "3.4028235E38", largest),
    ok("just_below_single_rounding_limit", "3.402823567E38", largest),
    fails("just_above_single_rounding_limit", "3.402823568E38", overflow),
    ok("negative_largest", "-3.4028235E38", -largest),
    fails("beyond_single", "1E39", overflow),
    fails("negative_beyond_single", "-1E39", overflow),
    fails("largest_double", "1.7976931348623157E308", overflow),
    fails("beyond_double", "1E309", overflow),
    ok("denormal_single", "1E-40", 1e-40f),
    ok("smallest_single", "1E-45", std::numeric_limits<float>::denorm_min()),
    ok("below_any_single", "1E-46", 0.0f),
    ok("tiny", "1E-50", 0.0f),
    ok("below_any_double", "1E-400", 0.0f),
    ok("zero_with_huge_exponent", "0E99999", 0.0f),
    fails("huge_exponent", "1E99999", overflow),
    ok("huge_negative_exponent", "1E-99999", 0.0f),
    fails("exponent_held_not_wrapped", std::string("1E") + std::string(40, '9'), overflow),
    ok("negative_exponent_held_not_wrapped", std::string("1E-") + std::string(40, '9'), 0.0f),
    ok("many_digits_and_held_exponent", std::string("1") + std::string(200, '0') + "E-99999", 0.0f),
    fails("many_digits_before_point", std::string(40000, '1'), overflow),
    ok("byte_255_is_looked_at", std::string(254, '0') + "5", 5.0f),
    ok("byte_256_is_not", std::string(255, '0') + "5", 0.0f)),
    name_of);

// FFFF is 65535, inside 32768 to 65535, so it becomes 65535 - 65536 = -1 unless a trailing "&"
// keeps the 32-bit reading. A sign is applied in 32 bits before that step: &H-FFFF gives -65535,
// which is outside the range and stays. Unlike the decimal form, blanks are skipped just before
// the "&", so "&H 10" stops at the blank with no digits and gives 0.
INSTANTIATE_TEST_SUITE_P(Radix, NumberValue, testing::Values(
    ok("hex_ffff_is_16_bit", "&HFFFF", -1.0f),
    ok("hex_ffff_held_to_32_bit", "&HFFFF&", 65535.0f),
    ok("lower_case_hex", "&hffff", -1.0f),
    ok("octal", "&O17", 15.0f),
    ok("lower_case_octal", "&o17", 15.0f),
    ok("bare_octal", "&17", 15.0f),
    ok("octal_16_bit", "&O177777", -1.0f),
    ok("negative_hex", "&H-1", -1.0f),
    ok("plus_hex", "&H+10", 16.0f),
    ok("largest_16_bit", "&H7FFF", 32767.0f),
    ok("smallest_16_bit", "&H8000", -32768.0f),
    ok("held_8000", "&H8000&", 32768.0f),
    ok("beyond_16_bit", "&H10000", 65536.0f),
    ok("all_32_bits", "&HFFFFFFFF", -1.0f),
    ok("smallest_32_bit", "&H80000000", -2147483648.0f),
    ok("negated_8000", "&H-8000", -32768.0f),
    ok("negated_ffff", "&H-FFFF", -65535.0f),
    ok("non_octal_digit_ends", "&18", 1.0f),
    ok("no_digits", "&H", 0.0f),
    ok("ampersand_alone", "&", 0.0f),
    ok("not_a_hex_digit", "&HG", 0.0f),
    ok("leading_blanks", " \t\n&H10", 16.0f),
    ok("no_skipping_inside", "&H 10", 0.0f),
    fails("beyond_32_bits", "&H100000000", overflow),
    ok("percent_on_16_bit_reading", "&HFFFF%", -1.0f),
    fails("percent_beyond_16_bit", "&H10000%", mismatch),
    ok("ampersand_mark_32_bit", "&H10000&", 65536.0f),
    ok("bang_mark", "&H1F!", 31.0f),
    ok("hash_mark", "&H1F#", 31.0f)),
    name_of);

// A % or & mark needs digits alone with none dropped: 0032767 passes because leading zeros are not
// kept, while 19 digits leave a scale of 1 and so no exact integer. The mark is checked between
// the double and the single range, hence 1E39% is a mismatch but 1E400% an overflow. Without
// digits the reading returns 0 before it looks at a mark, as for "-%". 2147483647& fits its mark
// and then rounds to 2147483648.
INSTANTIATE_TEST_SUITE_P(TypeMark, NumberValue, testing::Values(
    ok("percent_largest", "32767%", 32767.0f),
    fails("percent_too_large", "32768%", mismatch),
    ok("percent_smallest", "-32768%", -32768.0f),
    fails("percent_too_small", "-32769%", mismatch),
    fails("percent_after_fraction", "1.5%", mismatch),
    fails("percent_after_point", "1.%", mismatch),
    fails("percent_after_exponent", "1E2%", mismatch),
    ok("percent_after_leading_zeros", "0032767%", 32767.0f),
    fails("percent_after_19_digits", "1234567890123456789%", mismatch),
    ok("ampersand_largest", "2147483647&", 2147483648.0f),
    fails("ampersand_too_large", "2147483648&", mismatch),
    ok("ampersand_smallest", "-2147483648&", -2147483648.0f),
    fails("ampersand_after_fraction", "1.5&", mismatch),
    ok("hash", "1.5#", 1.5f),
    ok("bang", "1.5!", 1.5f),
    ok("mark_after_blanks", "12 \t%", 12.0f),
    fails("mismatch_after_blanks", "1.5 %", mismatch),
    ok("mark_alone", "%", 0.0f),
    ok("mark_after_sign", "-%", 0.0f),
    ok("only_first_byte_is_a_mark", "12#%", 12.0f),
    ok("junk_after_mark", "12%junk", 12.0f),
    fails("mismatch_before_single_overflow", "1E39%", mismatch),
    fails("double_overflow_before_mismatch", "1E400%", overflow),
    fails("single_overflow_after_hash", "1E39#", overflow)),
    name_of);

// Plain digits with a point and a sign are read in one pass; a blank after
// them sends the same text through the full reading, which must agree to
// the bit, the sign of a zero included.
TEST(NumberValue, PlainDigitsReadAsTheFullReadingReadsThem) {
  const char* texts[] = {"0",       "-0",       "-0.00",        "+12.50",          "4999.99",
                         ".5",      "7.",       "0.1",          "0.000000000000001", "999999999999999",
                         "123456789012345",     "1234567.89012345", "16777217",    "-16777219.0",
                         "0.12345678901234",    "3.999999999999999", "1234567890123456", "0.0000000000000001"};
  for (const char* text : texts) {
    const float plain = value_of(text);
    // For "0.1" the plain form covers 3 of 3 bytes and is used; for "0.1 " it covers 3 of 4, so
    // decimal_value goes on to the longer reading. Texts of more than 15 digits, such as
    // 1234567890123456, take the longer reading both times.
    const float full = value_of(std::string(text) + " ");
    EXPECT_EQ(std::bit_cast<std::uint32_t>(plain), std::bit_cast<std::uint32_t>(full)) << text;
  }
}

// A field is read straight from the buffer when it starts with a plain
// decimal that its separator follows: the length must end the plain form
// exactly where the full reading would stop, and the value be the full
// reading's of those bytes alone.
TEST(PlainDecimal, EndsWhereThePlainFormEnds) {
  struct Case {
    std::string bytes;
    std::size_t length;  // 0: not the plain form
  };
  // Zeros count towards the 15 digits, even leading ones: 0.00000000000001 has 15 and a length of
  // 16 with its point, and one more zero gives 0. "12E5" and "12%" yield 2, so a caller must look
  // at what follows before using the value. The 300 nines wrap the integer, and the digit count
  // refuses them.
  for (const Case& c : {Case{"1234.56,", 7}, Case{"1234.56\r\n", 7}, Case{"-.5,", 3}, Case{"+7.,", 3},
                        Case{"7", 1}, Case{"-0", 2}, Case{"0.00000000000001", 16}, Case{"0.000000000000001", 0},
                        Case{"123456789012345,", 15}, Case{"1.2.3", 3}, Case{"12 ", 2}, Case{"12E5", 2},
                        Case{"12%", 2}, Case{"1\n2", 1}, Case{"", 0}, Case{"-", 0}, Case{"+", 0},
                        Case{".", 0}, Case{"-.,", 0}, Case{" 12", 0}, Case{"--1", 0}, Case{"&H10", 0},
                        Case{"1234567890123456", 0}, Case{"1234567.890123456,", 0},
                        Case{std::string(30, '0') + "1.5", 0}, Case{std::string(300, '9'), 0}}) {
    // All cases share one test, so this puts the bytes of the current one into any failure
    // message.
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const auto* data = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
    const PlainDecimal plain = plain_decimal({data, c.bytes.size()});
    EXPECT_EQ(plain.length, c.length);
    if (plain.length > 0) {
      // The added blank matters: without it value_of would take the plain form itself and the
      // comparison would prove nothing.
      const float full = value_of(c.bytes.substr(0, plain.length) + " ");
      EXPECT_EQ(std::bit_cast<std::uint32_t>(plain.value), std::bit_cast<std::uint32_t>(full));
    }
  }
}

}  // namespace
}  // namespace cb::records
