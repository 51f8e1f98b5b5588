#include "output/byte_runs.h"

#include <gtest/gtest.h>

#include <string>

namespace cb::output {
namespace {

bool naive_printable(const std::string& run) {
  for (const char c : run) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

// Every length a label or a field has, with every byte value at every
// position among printable neighbours, low and high: the word tricks must
// never miss a control byte nor see one that is not there.
TEST(CopyPrintable, AgreesWithByteByByteForEveryLengthPositionAndValue) {
  for (const char filler : {'A', ' ', '\x7F', '\xFF', '\x80'}) {
    for (std::size_t length = 0; length <= 40; ++length) {
      const std::string plain(length, filler);
      for (std::size_t at = 0; at < length; ++at) {
        for (int value = 0; value < 256; ++value) {
          std::string run = plain;
          run[at] = static_cast<char>(value);
          const bool expected = naive_printable(run);
          // Every byte copied, and nothing beside them.
          std::string to(length + 2, '#');
          ASSERT_EQ(copy_printable(to.data() + 1, run.data(), run.size()), expected)
              << "length " << length << ", byte " << value << " at " << at << ", filler "
              << static_cast<int>(static_cast<unsigned char>(filler));
          ASSERT_EQ(to, "#" + run + "#") << "length " << length << ", byte " << value << " at " << at;
        }
      }
    }
  }
}

// Bytes just outside the run must not count.
TEST(CopyPrintable, LooksOnlyInsideTheRun) {
  const std::string around = std::string("\r\n") + "PAYABLE TO" + "\t\x01";
  for (std::size_t length = 0; length <= 10; ++length) {
    std::string to(length, '#');
    EXPECT_TRUE(copy_printable(to.data(), around.data() + 2, length)) << length;
  }
}

}  // namespace
}  // namespace cb::output
