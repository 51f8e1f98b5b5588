#include "numbers/free_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>

namespace cb::numbers {
namespace {

struct FreeRow {
  float value;
  const char* text;  // without the blank that the print request appends
};

TEST(FormatFree, WritesEveryValueOfTheTable) {
  const FreeRow rows[] = {
      {0.0f, " 0"},
      {-0.0f, " 0"},
      {0.5f, " .5"},
      {-0.5f, "-.5"},
      {100.0f, " 100"},
      {1234.5f, " 1234.5"},
      {-1234.56f, "-1234.56"},
      {1.005f, " 1.005"},
      {123456.7f, " 123456.7"},
      {1234567.0f, " 1234567"},
      {9999999.0f, " 9999999"},
      {10000000.0f, " 1E+07"},
      {12345678.0f, " 1.234568E+07"},
      {123456789.0f, " 1.234568E+08"},
      {0.1f, " .1"},
      {1.0f / 3.0f, " .3333333"},
      {2.0f / 3.0f, " .6666667"},
      {0.0001f, " .0001"},
      {0.0000001f, " .0000001"},
      {0.00000001f, " 1E-08"},
      {0.00000015f, " 1.5E-07"},
      {0.00012345678f, " 1.234568E-04"},
      {3.4e38f, " 3.4E+38"},
  };
  for (const FreeRow& row : rows) {
    SCOPED_TRACE(testing::Message() << "value " << row.value);
    EXPECT_EQ(format_free(row.value), row.text);
  }
}

TEST(FormatFree, EdgeCases) {
  const FreeRow rows[] = {
      // Rounding to seven digits may add a digit before the point.
      {0.01f, " .01"},       // held as 0.0099999997764825820922...
      {1e11f, " 1E+11"},     // held as 99999997952
      {0.00001f, " .00001"},  // held as 0.0000099999997473787516...
      {16777215.0f, " 1.677722E+07"},
      {0.99999994f, " .9999999"},
      // Integers keep their zeros and have no point.
      {1000000.0f, " 1000000"},
      {1200.0f, " 1200"},
      {1.0f, " 1"},
      // Negative values in each notation.
      {-1e10f, "-1E+10"},
      {-0.00000001f, "-1E-08"},
      {-0.0000001f, "-.0000001"},
      {-1234567.0f, "-1234567"},
      // A last digit seven places out stays plain, eight go scientific.
      {0.1234567f, " .1234567"},
      {0.01234567f, " 1.234567E-02"},
      {0.0123456f, " .0123456"},
      // Seven 9s and more rounding up to a power of ten, one digit.
      {std::bit_cast<float>(0x0a4fb11eu), " 1E-32"},  // held as 9.9999995e-33
      {std::bit_cast<float>(0x8a4fb11eu), "-1E-32"},
      {std::bit_cast<float>(0x24e69594u), " 1E-16"},
      // Rounding half up on the eighth digit, in each notation.
      {1234567.5f, " 1234568"},
      {12345679.0f, " 1.234568E+07"},
      {99999992.0f, " 9.999999E+07"},
      {0.000000099999994f, " 9.999999E-08"},
      // The ends of the range.
      {std::numeric_limits<float>::max(), " 3.402823E+38"},
      {std::numeric_limits<float>::min(), " 1.175494E-38"},
      {std::numeric_limits<float>::denorm_min(), " 1.401298E-45"},
  };
  for (const FreeRow& row : rows) {
    SCOPED_TRACE(testing::Message() << "value " << row.value);
    EXPECT_EQ(format_free(row.value), row.text);
  }
}

}  // namespace
}  // namespace cb::numbers
