/*
 * Pins the three report forms byte for byte, including line ends and padding, by comparing whole
 * strings rather than parts. The expected wording comes from the message table, so a changed row
 * there fails here too.
 */
#include "lifecycle/fatal_report.h"

#include <gtest/gtest.h>

#include <string>

namespace cb::lifecycle {
namespace {

TEST(StandardReport, PadsTheModuleNameToEightBytes) {
  EXPECT_EQ(standard_report(53, "KORVAT", 0x1000, 2),
            "\r\nFile not found in module KORVAT   at address 1000:0002\r\n");
  EXPECT_EQ(standard_report(53, "TEST", 0x1000, 2),
            "\r\nFile not found in module TEST     at address 1000:0002\r\n");
  // A name already padded to 8 bytes gains nothing, so both spellings of a name give the same
  // report.
  EXPECT_EQ(standard_report(53, "MELDUN  ", 0x1000, 2),
            "\r\nFile not found in module MELDUN   at address 1000:0002\r\n");
}

TEST(StandardReport, WritesTheLocationAsUpperCaseHex) {
  // The base shows that leading zeros stay, the offset that letters are upper case.
  EXPECT_EQ(standard_report(62, "KORVAT  ", 0x00F0, 0xABCD),
            "\r\nInput past end of file in module KORVAT   at address 00F0:ABCD\r\n");
  EXPECT_EQ(standard_report(27, "KORVAT  ", 0xFFFF, 0),
            "\r\nOut of paper in module KORVAT   at address FFFF:0000\r\n");
}

TEST(StandardReport, NumbersWithoutARowAreUnprintable) {
  // Code 100 has no row of its own and falls back to the common text.
  EXPECT_EQ(standard_report(100, "MELDUN  ", 0x1000, 0x38),
            "\r\nUnprintable error in module MELDUN   at address 1000:0038\r\n");
}

TEST(ShortReport, IsTheMessageBetweenLineEnds) {
  EXPECT_EQ(short_report(0x9800), "\r\nRequires DOS 2.10 or later\r\n");
  EXPECT_EQ(short_report(0x9802), "\r\nOut of memory\r\n");
  // The constant is written when nothing can be allocated, so it is kept by hand and must match
  // what short_report builds.
  EXPECT_EQ(startup_memory_report, short_report(0x9802));
}

TEST(FaultReport, PutsRunTimeErrorBeforeTheFaultsRow) {
  EXPECT_EQ(fault_report(0x9A00), "\r\nrun-time error R6000\r\n- stack overflow\r\n");
  EXPECT_EQ(fault_report(0x9A03), "\r\nrun-time error R6003\r\n- integer divide by 0\r\n");
}

}  // namespace
}  // namespace cb::lifecycle
