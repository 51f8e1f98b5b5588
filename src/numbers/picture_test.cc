/*
 * Checks the way from picture text to written output in three layers: the constexpr scanner alone,
 * the formatting of one numeric field alone, and Picture, which uses both and keeps its place
 * between items. Output goes into a Written, and errors come back as codes through failure_of, so
 * a test can check what was written before a failure as well as the failure itself. Expected texts
 * are exact, blanks included. Later tests hold the quick ways of writing a field or a line against
 * the general ones, with guard characters behind the buffer where text is written in place. A
 * Picture carries its position from one item to the next, so a test must build a new one, reset
 * it, or count on that position.
 */
#include "numbers/picture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "errors/error.h"
#include "numbers/picture_scan.h"
#include "support/number_references.h"

namespace cb::numbers {
namespace {

// Scanning at compile time.
static_assert(scan_step("$$####.##", 0).kind == ScanStep::Kind::numeric_field);
// "$$" counts as two positions and the four "#" add one each: 2 + 4 = 6.
static_assert(scan_step("$$####.##", 0).numeric.int_positions == 6);
// The point is counted with the decimals, so ".##" gives 1 + 2 = 3. Whoever wants the number of
// decimals must take one off.
static_assert(scan_step("$$####.##", 0).numeric.frac_positions == 3);
// The picture is nine characters long and the field takes them all, so the scan goes on at its
// end.
static_assert(scan_step("$$####.##", 0).next == 9);
// The scan loop does not run at all for an empty picture, so no field is found.
static_assert(!is_valid_number_picture(""));
static_assert(!is_valid_number_picture("no field"));
// A text field makes the picture invalid at once, even though a good numeric field came before it.
static_assert(!is_valid_number_picture("# &"));
static_assert(!is_valid_number_picture("#########################"));

// Keeps what a picture writes, piece by piece, as the channel writer gets it.
struct Written {
  // Kept apart and in order of arrival, so that a test can check where one run ends and the next
  // begins, not just the joined text.
  std::vector<std::string> pieces;
  // Copies the characters, so the view need only be valid during the call.
  void operator()(std::string_view piece) { pieces.emplace_back(piece); }
  // Joins the pieces with nothing between them, for tests to which the division into runs does not
  // matter.
  std::string text() const {
    std::string all;
    for (const std::string& piece : pieces) all += piece;
    return all;
  }
};

// Builds a new Picture for each call, so the value meets the first field whatever was written
// earlier. The result also holds the literal text on both sides of that field.
std::string number_through(std::string_view picture, float value) {
  Written out;
  Picture(picture).write_number(value, out);
  return out.text();
}

// Turns a thrown FatalError into its code, with 0 for an action that ends normally. An exception
// of another type passes through and fails the test. Output written before the throw remains,
// because the caller's Written lives outside the action.
errors::ErrorCode failure_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const errors::FatalError& e) {
    return e.code;
  }
  return 0;
}

struct AmountRow {
  float value;
  // The field's own text only; the test adds the literal text around it.
  const char* field_text;
};

// The field has six positions before the point, which the "$" and a minus sign share with the
// digits. So 99999.99 fits exactly, while -99999.99 needs seven and gets the "%" mark. 123456789
// needs ten, four too many, and is still written in full; 1000000000 needs eleven, five too many,
// and goes to scientific form. Rounding works on the float's real value: 0.125f is an exact tie
// and goes up to 0.13, but 2.675f lies just below its decimal spelling and gives 2.67.
TEST(AmountPicture, WritesEveryValueOfTheTable) {
  const AmountRow rows[] = {
      {0.0f, "    $0.00"},
      {0.005f, "    $0.00"},
      {0.006f, "    $0.01"},
      {0.125f, "    $0.13"},
      {0.5f, "    $0.50"},
      {0.999f, "    $1.00"},
      {1.005f, "    $1.00"},
      {2.675f, "    $2.67"},
      {1234.5f, " $1234.50"},
      {1234.125f, " $1234.13"},
      {1234.565f, " $1234.56"},
      {9999.995f, "$10000.00"},
      {12345.678f, "$12345.68"},
      {99999.99f, "$99999.99"},
      {99999.997f, "%$100000.00"},
      {100000.0f, "%$100000.00"},
      {123456.7f, "%$123456.70"},
      {123456789.0f, "%$123456792.00"},
      {1000000000.0f, "% $1000.00E+06"},
      {-0.004f, "   -$0.00"},
      {-0.5f, "   -$0.50"},
      {-12.34f, "  -$12.34"},
      {-9999.99f, "-$9999.99"},
      {-99999.99f, "%-$99999.99"},
      {-100000000.0f, "%-$1000.00E+05"},
  };
  for (const AmountRow& row : rows) {
    SCOPED_TRACE(testing::Message() << "value " << row.value);
    EXPECT_EQ(number_through(" AMOUNT $$####.## ", row.value), std::string(" AMOUNT ") + row.field_text + " ");
  }
  // Negative zero gets no minus sign, unlike -0.004f in the table, which keeps its sign although
  // it rounds to zero.
  EXPECT_EQ(number_through(" AMOUNT $$####.## ", -0.0f), " AMOUNT     $0.00 ");
  EXPECT_EQ(number_through(" BALANCE $$####.## ", 1234.5f), " BALANCE  $1234.50 ");
}

// The text before the field, the field with its "%" mark and the text after it must arrive in a
// single call. Joined text would not show a split, so the pieces themselves are compared.
TEST(AmountPicture, WritesItsWholeLineAsOneRun) {
  Written out;
  Picture(" AMOUNT $$####.## ").write_number(100000.0f, out);
  const std::vector<std::string> expected = {" AMOUNT %$100000.00 "};
  EXPECT_EQ(out.pieces, expected);
}

// A number no field can show still leaves the text before the field, as a
// picture scanned item by item would have written it.
TEST(AmountPicture, AnInfinityFailsAfterTheTextBeforeTheField) {
  for (const char* picture : {" AMOUNT $$####.## ", "$$####.## left"}) {
    Written out;
    // Declared outside the action so that the same object, with whatever position the failure left
    // it in, can take the next item below.
    Picture one_field(picture);
    EXPECT_EQ(failure_of([&] { one_field.write_number(std::numeric_limits<float>::infinity(), out); }),
              errors::overflow)
        << picture;
    // Everything up to the first "$": " AMOUNT " for the first picture and an empty string for the
    // second, whose field opens it.
    const std::string before = std::string(picture).substr(0, std::string_view(picture).find('$'));
    EXPECT_EQ(out.text(), before) << picture;
    // The next item starts the picture again.
    Written next;
    one_field.write_number(1.0f, next);
    EXPECT_EQ(next.text().substr(0, before.size()), before) << picture;
  }
}

// The "_" is dropped from the output, so "ab" and "#" are not neighbours in the picture text and
// cannot be one run cut from it. "cd " does follow the escaped "#" directly but still comes as a
// new piece, and the field is a piece by itself.
TEST(Picture, AnEscapedLiteralIsARunOfItsOwn) {
  Written out;
  Picture("ab_#cd #").write_number(1.0f, out);
  const std::vector<std::string> expected = {"ab", "#", "cd ", "1"};
  EXPECT_EQ(out.pieces, expected);
}

// The first item also writes the blank after the field and so reaches the end; the second starts
// again at the front. The two blanks before the second "AMOUNT" are the closing one of the first
// pass and the opening one of the next.
TEST(Picture, TwoItemsThroughAOneFieldPictureWriteItTwice) {
  Written out;
  Picture picture(" AMOUNT $$####.## ");
  picture.write_number(1234.5f, out);
  picture.write_number(5.0f, out);
  EXPECT_EQ(out.text(), " AMOUNT  $1234.50  AMOUNT     $5.00 ");
}

// The first item writes "<1/", the second "2>", which ends the picture, and the third starts over
// with "<3/". The closing ">" is missing at the end because it belongs to the second field's item.
TEST(Picture, ItemsTakeTheFieldsInTurnAndStartAgainAtTheEnd) {
  Written out;
  Picture picture("<#/#>");
  for (const float value : {1.0f, 2.0f, 3.0f}) picture.write_number(value, out);
  // The literal after a field goes with its item; the next field waits.
  EXPECT_EQ(out.text(), "<1/2><3/");
}

struct FieldScan {
  const char* picture;
  NumericField field;
  // Index of the first character the field does not take; for "#.##^^^" that is 4, which leaves
  // the carets to be scanned as literals.
  std::size_t next;
};

// Each character that can hold a digit or a sign in front of the point counts as a position. In
// "**$#" the asterisks give 2, the "$" 1 and the "#" 1, so 4; in "#,###.#" the comma counts too,
// which makes 5. A held "+" adds one more, so "+.#" has one position before the point although no
// "#" stands there.
TEST(PictureScan, ReadsTheFieldBody) {
  // Leaves all the flags at their defaults, so a case names just those it expects to be set.
  auto field = [](int int_positions, int frac_positions) {
    NumericField f;
    f.int_positions = int_positions;
    f.frac_positions = frac_positions;
    return f;
  };
  // Takes the field by value and returns the changed copy, so calls can be nested to set several
  // flags.
  auto with = [](NumericField f, bool NumericField::*flag) {
    f.*flag = true;
    return f;
  };
  const FieldScan cases[] = {
      {"#", field(1, 0), 1},
      {"###", field(3, 0), 3},
      {"##.##", field(2, 3), 5},
      {"##.", field(2, 1), 3},
      {".##", field(0, 3), 3},
      {"$$####.##", with(field(6, 3), &NumericField::dollar), 9},
      {"$$", with(field(2, 0), &NumericField::dollar), 2},
      {"**##", with(field(4, 0), &NumericField::asterisk_fill), 4},
      {"**$#", with(with(field(4, 0), &NumericField::asterisk_fill), &NumericField::dollar), 4},
      {"#,###.#", with(field(5, 2), &NumericField::comma), 7},
      {"$$,##", with(with(field(5, 0), &NumericField::dollar), &NumericField::comma), 5},
      {"+##", with(field(3, 0), &NumericField::plus_sign), 3},
      {"+$$#", with(with(field(4, 0), &NumericField::plus_sign), &NumericField::dollar), 4},
      {"+.#", with(field(1, 2), &NumericField::plus_sign), 3},
      {"#.##^^^^", with(field(1, 3), &NumericField::exponent), 8},
      {"#^^^^", with(field(1, 0), &NumericField::exponent), 5},
      {"#.##^^^^^",
       with(with(field(1, 3), &NumericField::exponent), &NumericField::wide_exponent), 9},
      {"#.##^^^^^^",  // a sixth caret is literal
       with(with(field(1, 3), &NumericField::exponent), &NumericField::wide_exponent), 9},
      {"#.##^^^", field(1, 3), 4},  // three carets are literal
      {"##-", with(field(2, 0), &NumericField::trailing_sign), 3},
      {"##+", with(with(field(2, 0), &NumericField::trailing_sign), &NumericField::plus_sign), 3},
      {"#^^^^-", with(with(field(1, 0), &NumericField::exponent), &NumericField::trailing_sign), 6},
      {"+##-", with(field(3, 0), &NumericField::plus_sign), 3},  // no trailing sign after a held "+"
      {"#.#,", field(1, 2), 3},                                 // no comma after the point
  };
  for (const FieldScan& c : cases) {
    SCOPED_TRACE(c.picture);
    const ScanStep step = scan_step(c.picture, 0);
    // Stops the test here on another kind of step, since the numeric part would then hold only
    // defaults.
    ASSERT_EQ(step.kind, ScanStep::Kind::numeric_field);
    const NumericField& f = step.numeric;
    EXPECT_EQ(f.int_positions, c.field.int_positions);
    EXPECT_EQ(f.frac_positions, c.field.frac_positions);
    EXPECT_EQ(f.dollar, c.field.dollar);
    EXPECT_EQ(f.asterisk_fill, c.field.asterisk_fill);
    EXPECT_EQ(f.comma, c.field.comma);
    EXPECT_EQ(f.plus_sign, c.field.plus_sign);
    EXPECT_EQ(f.trailing_sign, c.field.trailing_sign);
    EXPECT_EQ(f.exponent, c.field.exponent);
    EXPECT_EQ(f.wide_exponent, c.field.wide_exponent);
    // The scanner does not set this flag, so it must still have its default after a scan.
    EXPECT_FALSE(f.overflow_marker);
    EXPECT_EQ(step.next, c.next);
  }
}

// One item through one picture; shared by the literal text table and the field format table.
struct Through {
  const char* picture;
  float value;
  const char* written;
};

// The cases sit at the edge between literal and field. In "++#" the first "+" has no field right
// after it and is literal, while the second is held by the field, which then has two positions and
// writes "+5". The special characters "+", "_" and "\" are literal at the end of a picture,
// because each needs something after it to have its meaning.
TEST(PictureScan, WritesLiteralText) {
  const Through cases[] = {
      {"ab #", 5.0f, "ab 5"},
      {"$#", 5.0f, "$5"},          // a single "$" or "*" is literal
      {"*#", 5.0f, "*5"},
      {"x. #", 5.0f, "x. 5"},      // "." not followed by "#"
      {",^-#", 5.0f, ",^-5"},
      {"_##", 5.0f, "#5"},         // "_" writes the next character as it is
      {"__#", 5.0f, "_5"},
      {"_!#", 5.0f, "!5"},
      {"+ #", 5.0f, "+ 5"},        // a held "+" with no field after it
      {"++#", 5.0f, "++5"},
      {"\\ x\\#", 5.0f, "\\ x\\5"},  // "\" without its closing "\"
      {"# +", 5.0f, "5 +"},        // the last character is literal
      {"# _", 5.0f, "5 _"},
      {"# \\", 5.0f, "5 \\"},
      {"# $", 5.0f, "5 $"},
      {"# .", 5.0f, "5 ."},
      {"#$", 5.0f, "5$"},
  };
  for (const Through& c : cases) {
    SCOPED_TRACE(c.picture);
    EXPECT_EQ(number_through(c.picture, c.value), c.written);
  }
}

// In scientific form one position before the point is kept for the sign unless the field has a
// trailing or held sign: "##.##^^^^" writes 1234.5 as " 1.23E+03", but with a trailing "-" both
// positions take digits and it becomes "12.35E+02 ". A "$" uses up a position as well, so
// "$$##.##^^^^" has two left for digits and writes 1 as " $10.00E-01". With "**" the unused sign
// position is filled with an asterisk, as in "*500E-02".
TEST(NumericField, FormatsEachKindOfField) {
  const Through cases[] = {
      {"##.##", 1.5f, " 1.50"},
      {"##.##", -1.5f, "-1.50"},
      {"###", 0.4f, "  0"},      // rounds to zero: the leading zero
      {"###", 0.6f, "  1"},
      {"#", 0.5f, "1"},
      {"##.", 3.0f, " 3."},
      {".##", 0.5f, ".50"},      // no room for the leading zero
      {".##", 0.0001f, ".00"},   // far below the last decimal
      {"#.####", 0.0001f, "0.0001"},
      {"#.######", 0.0001f, "0.000100"},
      {"#.#####", 0.00001f, "0.00001"},
      {"+##.##", 1.5f, " +1.50"},
      {"+##.##", -1.5f, " -1.50"},
      {"##.##-", 1.5f, " 1.50 "},
      {"##.##-", -1.5f, " 1.50-"},
      {"##.##+", 1.5f, " 1.50+"},
      {"##.##+", -1.5f, " 1.50-"},
      {"**#.##", 1.5f, "**1.50"},
      {"**.##", 0.5f, "*0.50"},
      {"**$#.##", 1.5f, "**$1.50"},
      {"#,###.##", 1234.5f, "1,234.50"},
      {"#,###", 12.0f, "   12"},
      {"#,###.##", 123.0f, "  123.00"},
      {"##,###,###", 123456.0f, "   123,456"},
      {"##,###,###", 1234567.0f, " 1,234,567"},
      {"$$,###,###", 1234567.0f, "$1,234,567"},
      {"#####", 1e10f, "% 1000E+07"},  // 5 or more too many: scientific form
      // One to four positions too many: "%" and the number in full.
      {"##", 100.0f, "%100"},
      {"##", -100.0f, "%-100"},
      {"#,###", 12345.0f, "%12,345"},
      {".##", -0.5f, "%-.50"},
      {"#", 12345.0f, "%12345"},
      // Scientific form.
      {"##.##^^^^", 1234.5f, " 1.23E+03"},
      {"##.##^^^^^", 1234.5f, " 1.23E+003"},
      {"##.##^^^^", -1234.5f, "-1.23E+03"},
      {"##.##^^^^-", -1234.5f, "12.35E+02-"},
      {"##.##^^^^-", 1234.5f, "12.35E+02 "},
      {"##.##^^^^", 0.0f, " 0.00E+00"},
      {"#.##^^^^", 0.00123f, "0.12E-02"},
      {"$$##.##^^^^", 1.0f, " $10.00E-01"},
      {"**##^^^^", 5.0f, "*500E-02"},
      {"#^^^^", 7.0f, "7E+00"},    // no room: one digit all the same
      {".##^^^^", -0.5f, "%-.50E+00"},
  };
  for (const Through& c : cases) {
    SCOPED_TRACE(testing::Message() << c.picture << " " << c.value);
    EXPECT_EQ(number_through(c.picture, c.value), c.written);
  }
}

// In the fallback the first of the three positions is kept for the sign and the other two hold
// digits, so 12345678 becomes a blank and "12E+06" behind the mark.
TEST(NumericField, FallsBackToScientificFormWithTheMark) {
  NumericField field;
  field.int_positions = 3;
  // Zero means no point at all; a field with a bare point would have 1 here.
  field.frac_positions = 0;
  // 12345678 needs 8 positions, 5 too many.
  EXPECT_EQ(format_numeric_field(12345678.0f, field), "% 12E+06");
  // 1234567 needs 7, 4 too many.
  EXPECT_EQ(format_numeric_field(1234567.0f, field), "%1234567");
}

// The width of a "\" field counts both backslashes and the blanks between them: with two blanks it
// is 4, and with none it is 2. Longer text is cut to the width and shorter text is padded on the
// right. An empty string still gives one blank through "!", but nothing through "&".
TEST(Picture, WritesTextFields) {
  struct TextCase {
    const char* picture;
    const char* value;
    const char* written;
  };
  const TextCase cases[] = {
      {"[!]", "abc", "[a]"},
      {"[!]", "", "[ ]"},
      {"[&]", "abc", "[abc]"},
      {"[&]", "", "[]"},
      {"[\\  \\]", "abcdef", "[abcd]"},
      {"[\\  \\]", "ab", "[ab  ]"},
      {"[\\\\]", "abc", "[ab]"},
      {"!", "xyz", "x"},  // "!" and "&" are fields even as the last character
      {"&", "xyz", "xyz"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.picture);
    Written out;
    Picture(c.picture).write_text(c.value, out);
    EXPECT_EQ(out.text(), c.written);
  }
}

// Literal text goes out as the scan passes it, so it stands when the field after it fails. "no
// field" is written whole before the end shows that there is nowhere to put the item, and "_#"
// counts as text only. Width is the sum of both sides of the point: "$$" and 23 "#" make 25, and
// so do 10 positions, the point and 14 decimals.
TEST(Picture, FailuresRaiseTheirErrorsAfterTheLiteralTextBeforeThem) {
  struct FailureCase {
    const char* picture;
    // Chooses write_number or write_text, so that both can be sent to a field of the wrong type.
    bool number;
    errors::ErrorCode code;
    // What must already have been written when the error is thrown, and nothing beyond it.
    const char* written_first;
  };
  const FailureCase cases[] = {
      {"", true, errors::illegal_function_call, ""},
      {"", false, errors::illegal_function_call, ""},
      {"no field", true, errors::illegal_function_call, "no field"},
      {"_#", true, errors::illegal_function_call, "#"},
      {"ab #########################", true, errors::illegal_function_call, "ab "},  // 25 positions
      {"$$#######################", true, errors::illegal_function_call, ""},
      {"##########.##############", true, errors::illegal_function_call, ""},
      {"x &", true, errors::type_mismatch, "x "},
      {"x !", true, errors::type_mismatch, "x "},
      {"x \\ \\", true, errors::type_mismatch, "x "},
      {"x #", false, errors::type_mismatch, "x "},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.picture);
    Written out;
    Picture picture(c.picture);
    const errors::ErrorCode code = failure_of([&] {
      if (c.number) {
        picture.write_number(1.0f, out);
      } else {
        picture.write_text("t", out);
      }
    });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(out.text(), c.written_first);
  }
}

// Both pictures have 24 positions. In the second, 10 before the point, the point and 13 decimals
// add up to 24, which shows that the point counts towards the limit.
TEST(Picture, TakesTheWidestFieldThatFits) {
  EXPECT_EQ(number_through("########################", 1.0f), std::string(23, ' ') + "1");
  EXPECT_EQ(number_through("##########.#############", 1.0f), std::string(9, ' ') + "1." + std::string(13, '0'));
}

// The first item writes "1" and the blank after it, then stops in front of "&". The second item
// meets that text field at once, so the error adds nothing to the output.
TEST(Picture, SecondItemMeetingATextFieldIsATypeMismatch) {
  Written out;
  Picture picture("# & ");
  picture.write_number(1.0f, out);
  EXPECT_EQ(failure_of([&] { picture.write_number(2.0f, out); }), errors::type_mismatch);
  EXPECT_EQ(out.text(), "1 ");
}

// Neither the constructor nor the first item checks the width of a field further on; the check
// comes when an item gets there. is_valid_number_picture is stricter and refuses such a picture as
// a whole.
TEST(Picture, ATooWideSecondFieldFailsOnlyWhenAnItemReachesIt) {
  Written out;
  Picture picture("# " + std::string(25, '#'));
  picture.write_number(1.0f, out);
  EXPECT_EQ(out.text(), "1 ");
  EXPECT_EQ(failure_of([&] { picture.write_number(2.0f, out); }), errors::illegal_function_call);
}

// The shortcut for plain fixed-form fields against the digit-by-digit form:
// every kind of field the shortcut takes or hands on, and values at each
// rounding boundary, carry, overflow and end of the range.
TEST(NumericField, ThePlainShortcutWritesWhatTheDigitsWrite) {
  const std::string pictures[] = {
      "$$####.##", "#",         "###",       "##.##",     ".##",        "#.####",  "+##.##",   "##.##-",
      "##.##+",    "**#.##",    "**$###.##", "$$",        "##.",        "+.##",    "**.##-",   "$$.##+",
      "#,###.##",  "##.##^^^^", std::string(24, '#'),      "##########.#############",
      "#.######################",  // more decimals than the shortcut takes
  };
  std::vector<float> values = {0.0f,     -0.0f,    0.004f,    0.005f,    0.006f,     -0.004f,    0.5f,
                               -0.5f,    0.995f,   1.005f,    2.675f,    9.995f,     99.995f,    999.995f,
                               9999.995f, 99999.99f, 99999.997f, -99999.99f, 999999.9f, 1e10f,   1e15f,
                               1e16f,    1e17f,    -1e17f,    123456789.0f, 0.0001f, 1e-30f,
                               std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min()};
  // Adds the amounts 10.00 to 12.99 in steps of a cent, each as the nearest float.
  for (float cents = 0.0f; cents < 300.0f; cents += 1.0f) values.push_back((1000.0f + cents) / 100.0f);
  // Walks through the bit patterns of the positive floats, from the smallest subnormal up to but
  // not including 0x7F800000, which is infinity. Larger patterns mean larger values, so even steps
  // reach every order of magnitude. The sign is added by negating.
  for (std::uint64_t bits = 1; bits < 0x7F800000u; bits += 100003) {
    values.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
    values.push_back(-std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
  }
  for (const std::string& picture : pictures) {
    const ScanStep step = scan_step(picture, 0);
    ASSERT_EQ(step.kind, ScanStep::Kind::numeric_field) << picture;
    const NumericField& field = step.numeric;
    for (const float value : values) {
      // Both texts start with a character already in them, so a form that replaced the text
      // instead of appending to it would differ from the other.
      std::string shortcut = "<";
      std::string by_digits = "<";
      append_numeric_field(value, field, shortcut);
      append_numeric_field_by_digits(value, field, by_digits);
      // Ends the test at the first difference; otherwise one fault could be reported for thousands
      // of values.
      ASSERT_EQ(shortcut, by_digits) << picture << " " << value;
    }
  }
}

// The first form alone, as a line writes it in place, against the whole
// of write_numeric_field: the same text wherever it takes the value, and
// nothing past the field's width.
TEST(NumericField, TheFieldWrittenInPlaceIsTheFieldsText) {
  const std::string pictures[] = {"$$####.##", "#",     "###",    "##.##",    ".##",       "#.####",
                                  "+##.##",    "##.##-", "##.##+", "**#.##",   "**$###.##", "$$",
                                  "##.",       "+.##",   "**.##-", "$$.##+",   "#.######",  std::string(24, '#'),
                                  "#####.#",   "**$##########.##"};
  std::vector<float> values = {0.0f,      -0.0f,    0.004f,   0.005f,     0.006f,     -0.004f,   0.5f,
                               -0.5f,     0.995f,   1.005f,   2.675f,     9.995f,     99.995f,   999.995f,
                               9999.995f, 99999.99f, -99999.99f, 999999.9f, 1e10f,      123456789.0f,
                               21474836.0f, -21474836.0f, 21474838.0f, 0.0001f, 1e-30f};
  for (int cents = -20000; cents <= 20000; cents += 7) values.push_back(static_cast<float>(cents) / 100.0f);
  for (const std::string& picture : pictures) {
    const NumericField field = scan_step(picture, 0).numeric;
    const auto width = static_cast<std::size_t>(plain_field_width(field));
    // Counts the values that write_scaled_field accepts, since the loop skips the others without a
    // check.
    int taken = 0;
    for (const float value : values) {
      // Sixteen guard characters follow the field's width, so that a write past its end shows up
      // as a changed "?".
      std::string room(width + 16, '?');
      if (!write_scaled_field(value, field, room.data())) continue;
      ++taken;
      EXPECT_EQ(room.substr(width), std::string(16, '?')) << picture << " " << value;
      EXPECT_EQ(room.substr(0, width), format_numeric_field(value, field)) << picture << " " << value;
    }
    // Without this the test would also pass if every value were refused and nothing compared.
    EXPECT_GT(taken, 10) << picture;
  }
}

// A listing sets its pictures in turn; each one set again writes as it did.
TEST(Picture, PicturesSetInTurnEachWriteTheirOwnLine) {
  // Starts without a picture text; each turn sets one before an item is written.
  Picture picture;
  const char* const turns[] = {" AMOUNT $$####.## ", " BALANCE $$####.## ", " AMOUNT $$####.## ", "<#/#>",
                               " BALANCE $$####.## ", "[###]", " AMOUNT $$####.## ", " AMOUNT $$####.## "};
  // 12.5 rounds to 13, which is one position too wide for the "#" in "<#/#>" and so gets the mark.
  // That turn also leaves the picture waiting at its second field, so the next line is right only
  // if reset goes back to the start.
  const char* const written[] = {" AMOUNT    $12.50 ", " BALANCE    $12.50 ", " AMOUNT    $12.50 ", "<%13/",
                                 " BALANCE    $12.50 ", "[ 13]", " AMOUNT    $12.50 ", " AMOUNT    $12.50 "};
  for (std::size_t i = 0; i < std::size(turns); ++i) {
    picture.reset(turns[i]);
    Written out;
    picture.write_number(12.5f, out);
    EXPECT_EQ(out.text(), written[i]) << "turn " << i;
  }
  // A picture text changed in place is a new picture.
  std::string text = " AMOUNT $$####.## ";
  picture.reset(text);
  // Old and new word both have six letters, so the string keeps its length and is changed within
  // its own storage. A reset that compared only address and length would take it for the same
  // picture and write "AMOUNT" again.
  text.replace(1, 6, "CREDIT");
  picture.reset(text);
  Written out;
  picture.write_number(1.0f, out);
  EXPECT_EQ(out.text(), " CREDIT     $1.00 ");
}

// The line written in place is the line write_number writes, for the
// pictures it takes, and stays within the room it asked for; the others
// ask for none.
TEST(Picture, ALineWrittenInPlaceIsTheLineOfTheItem) {
  struct Case {
    std::string picture;
    // Whether plain_line_room is expected to ask for room, that is, to return something other than
    // 0.
    bool in_place;
  };
  // The literal text has a limit on each side: 32 characters before the field and 16 after it are
  // accepted, 33 or 17 are not. The cases marked false must still be ordinary pictures for
  // write_number; they are only refused by the in-place form.
  const Case cases[] = {
      {" AMOUNT $$####.## ", true},
      {" BALANCE $$####.## ", true},
      {"$$####.##", true},
      {"+##.##-", true},
      {"**$###.##", true},
      {"#", true},
      {std::string(32, '=') + "#.##" + std::string(16, '='), true},
      {std::string(33, '=') + "#.##", false},        // too long a head to copy whole
      {"#.##" + std::string(17, '='), false},        // too long a tail
      {"\x1b##.##", false},                          // a control byte: the column moves otherwise
      {"#,###.##", false},                           // commas: not a plain field
      {"##.##^^^^", false},
      {"$$####.## ##", false},                       // two fields
      {"_##.##", false},                             // an escape
      {std::string(24, '#'), true},                  // the widest field
      {"#.######", true},                            // six decimals
      {"#.#######", false},                          // more decimals than the scaling takes
  };
  const float values[] = {12.5f, 0.0f, -0.0f, -1234.56f, 99999.99f, 100000.0f, -9999.99f, -10000.0f, 0.125f,
                          0.005f, 1e10f, 1e-10f, 3.14159f, -0.99f, 9.995f, 21474836.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    Picture picture(c.picture);
    const std::size_t room = picture.plain_line_room();
    EXPECT_EQ(room != 0, c.in_place);
    // With no room there is no in-place line to compare, and write_plain_line_at must not be
    // called.
    if (room == 0) continue;
    for (const float value : values) {
      SCOPED_TRACE(value);
      std::string place(room + 16, '?');
      // A count of 0 means that this value was refused, even though the picture itself qualifies.
      const std::size_t count = picture.write_plain_line_at(value, place.data());
      EXPECT_EQ(place.substr(room), std::string(16, '?'));
      Written out;
      // Uses the same object as the in-place write, so the texts agree only if that write left the
      // picture at its start.
      picture.write_number(value, out);
      // Receives the line from write_plain_line; only the yes or no of that call is compared, and
      // the text is not read.
      std::string_view line;
      // The same values take both.
      EXPECT_EQ(count != 0, Picture(c.picture).write_plain_line(value, line));
      if (count != 0) {
        EXPECT_EQ(place.substr(0, count), out.text());
        // The next item starts the picture again: it takes the same line.
        EXPECT_EQ(picture.plain_line_room(), room);
      }
    }
  }
  // An item that does not start the picture is not the line's.
  Picture two("#.# #.#");
  Written out;
  // Leaves the picture waiting at its second field, in the middle of a line.
  two.write_number(1.0f, out);
  EXPECT_EQ(two.plain_line_room(), 0u);
}

}  // namespace
}  // namespace cb::numbers
