/*
 * Checks the code lookup with a list of code and text pairs, one test for each pair, and the
 * refusal texts with a single plain test. The expected texts are written out again here instead of
 * being taken from the table, so a changed wording has to be changed in both places.
 */
#include "lifecycle/message_table.h"

#include <gtest/gtest.h>

#include <string>
#include <iomanip>
#include <ostream>

namespace cb::lifecycle {
namespace {

struct TextCase {
  errors::ErrorCode code;
  std::string_view text;
};

// Names the case by its code, so that a test's name says which row it looks up.
void PrintTo(const TextCase& c, std::ostream* os) {
  *os << "code 0x" << std::hex << std::uppercase << std::setw(4) << std::setfill('0') << c.code;
}

class MessageTextTest : public testing::TestWithParam<TextCase> {};

// A failure also shows the code in hex, the form in which the table lists its rows.
TEST_P(MessageTextTest, FindsTheRowOrFallsBack) {
  EXPECT_EQ(message_text(GetParam().code), GetParam().text) << std::hex << GetParam().code;
}

// Bare numbers are mostly given in decimal: 75 is 0x4B and so reaches row 0x104B. 255 becomes
// 0x10FF, the fallback row's own code, so it is found directly, while 100 becomes 0x1064 and falls
// back; the text is the same.
INSTANTIATE_TEST_SUITE_P(
    Rows, MessageTextTest,
    testing::Values(
        // A bare number stands for 0x1000 plus it.
        TextCase{5, "Illegal function call"}, TextCase{0x1005, "Illegal function call"},
        TextCase{53, "File not found"}, TextCase{0x1035, "File not found"},
        TextCase{7, "Out of memory"}, TextCase{24, "Device timeout"}, TextCase{25, "Device fault"},
        TextCase{27, "Out of paper"}, TextCase{62, "Input past end of file"},
        TextCase{75, "Path/File access error"}, TextCase{76, "Path not found"},
        // Numbers without a row of their own.
        TextCase{1, "Unprintable error"}, TextCase{8, "Unprintable error"},
        TextCase{100, "Unprintable error"}, TextCase{255, "Unprintable error"},
        TextCase{0, "Unprintable error"},
        // Full codes are not remapped, and a missing one falls back too.
        TextCase{0x2035, "Unprintable error"}, TextCase{0x9804, "Unprintable error"},
        TextCase{0xFFFF, "Unprintable error"},
        TextCase{0x8007, "Hit any key to return to system"}, TextCase{0x8008, " in "},
        TextCase{0x800B, "module "}, TextCase{0x800C, " at address "},
        TextCase{0x9007, "Out of stack space"}, TextCase{0x9800, "Requires DOS 2.10 or later"},
        TextCase{0x9801, "Error during run-time initialization"},
        TextCase{0x9802, "Out of memory"}, TextCase{0x9803, "DOS memory-arena error"},
        TextCase{0x9A00, "R6000\r\n- stack overflow\r\n"},
        TextCase{0x9A02, "R6002\r\n- floating point not loaded\r\n"},
        TextCase{0x9A03, "R6003\r\n- integer divide by 0\r\n"},
        TextCase{0x9AFF, "\r\nrun-time error "}));

TEST(LoadRefusalText, ChoosesTheMessageByTheRefusal) {
  using platform::SysError;
  EXPECT_EQ(load_refusal_text(SysError::bad_format),
            "\r\nrun-time error R6006\r\n- bad format on exec\r\n");
  EXPECT_EQ(load_refusal_text(SysError::too_big),
            "\r\nrun-time error R6007\r\n- bad environment on exec\r\n");
  // None of these has a case of its own in the switch, so they share its default. A value that
  // gains its own text must leave this list.
  for (SysError other : {SysError::not_found, SysError::access, SysError::other, SysError::none}) {
    EXPECT_EQ(load_refusal_text(other), "\r\nrun-time error R6005\r\n- not enough memory on exec\r\n");
  }
}

}  // namespace
}  // namespace cb::lifecycle
