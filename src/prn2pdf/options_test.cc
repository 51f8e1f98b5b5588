/*
 * Checks parse_options by its result alone: the defaults, values given separately and joined, and
 * the arguments it must refuse.
 */
#include "prn2pdf/options.h"

#include <gtest/gtest.h>

#include "prn2pdf/failure.h"

namespace cb::prn2pdf {
namespace {

TEST(Options, DefaultsToALinePrinterOnStandardInput) {
  const Options options = parse_options({});
  EXPECT_EQ(options.output, "");
  EXPECT_EQ(options.charset, "CP437");
  EXPECT_EQ(options.paper, "");
  EXPECT_EQ(options.font, "DejaVu Sans Mono");
  EXPECT_EQ(options.size.lines, 66);
  EXPECT_EQ(options.size.columns, 80);
  EXPECT_TRUE(options.inputs.empty());
}

TEST(Options, ReadsEveryOptionInBothForms) {
  // The lone - counts as an input and does not end the options; after -- even -b.prn is an input.
  const Options options = parse_options({"-o", "x.pdf", "--charset=UTF-8", "--paper", "letter", "--lines=72",
                                         "--columns", "132", "--font", "Liberation Mono", "a.prn", "-", "--",
                                         "-b.prn"});
  EXPECT_EQ(options.output, "x.pdf");
  EXPECT_EQ(options.charset, "UTF-8");
  EXPECT_EQ(options.paper, "letter");
  EXPECT_EQ(options.size.lines, 72);
  EXPECT_EQ(options.size.columns, 132);
  EXPECT_EQ(options.font, "Liberation Mono");
  EXPECT_EQ(options.inputs, (std::vector<std::string>{"a.prn", "-", "-b.prn"}));
  EXPECT_EQ(parse_options({"-ox.pdf"}).output, "x.pdf");
  EXPECT_EQ(parse_options({"--output=y.pdf"}).output, "y.pdf");
}

TEST(Options, RefusesWhatItCannotTake) {
  // Each row is a whole command line with one fault: an unknown name, a missing or empty value, a
  // number out of range or with a tail, or a value for an option that takes none.
  const std::vector<std::vector<std::string>> refused = {
      {"--nope"}, {"-x"}, {"-o"}, {"--charset"}, {"--lines", "0"}, {"--lines", "1001"}, {"--columns", "12x"},
      {"--columns="}, {"--charset="}, {"-o", ""}, {"--help=yes"},
  };
  for (const auto& arguments : refused) {
    EXPECT_THROW(parse_options(arguments), Failure) << arguments.front();
  }
}

}  // namespace
}  // namespace cb::prn2pdf
