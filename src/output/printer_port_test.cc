/*
 * Sends texts through send_printer_text and compares both the bytes that come out and the state
 * left in the port. The cases cover width 255 in text mode and the column in BIN mode.
 */
#include "output/printer_port.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cb::output {
namespace {

std::string sent(PrinterPort& port, const ChannelInfo& channel, std::string_view text) {
  std::vector<std::uint8_t> out;
  send_printer_text(port, channel, text, out);
  return std::string(out.begin(), out.end());
}

// Widths other than 80 cannot be opened here, but the port keeps the rule.
TEST(TextModeWidth, ARandomChannelWithoutALimitGetsNoLineFeedAndNoWrap) {
  PrinterPort port;
  port.width = 255;
  ChannelInfo channel;
  channel.mode = static_cast<std::uint8_t>(OpenMode::random);
  channel.width = 255;
  // The 300 bytes take the column past 255 and round to 44 with no wrap; the carriage return then
  // sets it to 0.
  EXPECT_EQ(sent(port, channel, std::string(300, 'x') + "\r"), std::string(300, 'x') + "\r");
  EXPECT_EQ(port.column, 0);
  EXPECT_TRUE(port.after_cr);
}

TEST(TextModeWidth, AnOutputChannelOfWidth255StillGetsItsLineFeed) {
  PrinterPort port;
  ChannelInfo channel;
  // Width 255 alone does not keep the carriage return bare; the mode must be random too.
  channel.mode = static_cast<std::uint8_t>(OpenMode::output);
  channel.width = 255;
  EXPECT_EQ(sent(port, channel, "a\r"), "a\r\n");
}

TEST(BinOption, TheColumnCountsModulo256AndNothingIsAdded) {
  PrinterPort port;
  ChannelInfo channel;
  channel.bin_option = true;
  EXPECT_EQ(sent(port, channel, std::string(257, 'x') + "\r"), std::string(257, 'x') + "\r");
  EXPECT_EQ(port.column, 0);
  // Starts from column 0, so 257 bytes leave 257 - 256 = 1.
  sent(port, channel, std::string(257, 'x'));
  EXPECT_EQ(port.column, 1);
}

}  // namespace
}  // namespace cb::output
