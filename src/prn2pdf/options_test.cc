/*
 * Checks the option parser and the help text from outside, through the returned values and the
 * exact words of each Failure. The tests go from an empty command line, over one that mixes option
 * forms with file names, to a table of refused ones and the layout of the help. Messages, limits
 * and column positions are written out here, so a change to any of them has to be made in both
 * places.
 */
#include "prn2pdf/options.h"

#include <gtest/gtest.h>

#include "prn2pdf/failure.h"

#include <string>
#include <utility>
#include <vector>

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
  ASSERT_EQ(options.inputs.size(), 1U);
  EXPECT_TRUE(options.inputs[0].standard);
}

// The inputs as "name" or "<stdin>", in turn.
std::vector<std::string> names(const Options& options) {
  std::vector<std::string> out;
  // The flag decides, not the name, so the tests see an input as a reader of Options should.
  for (const Input& input : options.inputs) out.push_back(input.standard ? "<stdin>" : input.name);
  return out;
}

TEST(Options, ReadsEveryOptionInBothForms) {
  const Options options = parse_options({"-o", "x.pdf", "--charset=UTF-8", "--paper", "letter", "--lines=72",
                                         "--columns", "132", "--font", "Liberation Mono", "a.prn", "-",
                                         "--margin=12.5", "--no-control-codes", "--", "-b.prn", "-"});
  EXPECT_EQ(options.output, "x.pdf");
  EXPECT_EQ(options.charset, "UTF-8");
  EXPECT_EQ(options.paper, "letter");
  EXPECT_EQ(options.size.lines, 72);
  EXPECT_EQ(options.size.columns, 132);
  EXPECT_EQ(options.font, "Liberation Mono");
  // 12.5 has an exact binary form, so comparing for equality is sound.
  EXPECT_EQ(options.margin_mm, 12.5);
  EXPECT_FALSE(options.control_codes);
  EXPECT_TRUE(parse_options({}).control_codes);
  // Options may follow the files; after "--" a name that starts with "-"
  // is a file, but "-" alone is standard input still.
  EXPECT_EQ(names(options), (std::vector<std::string>{"a.prn", "<stdin>", "-b.prn", "<stdin>"}));
  // A short option's value may follow its letter without a blank.
  EXPECT_EQ(parse_options({"-ox.pdf"}).output, "x.pdf");
  EXPECT_EQ(parse_options({"--output=y.pdf"}).output, "y.pdf");
  EXPECT_EQ(parse_options({"--out", "z.pdf"}).output, "z.pdf");  // a unique prefix
  // The lower limit itself is taken, whereas --lines and --columns begin at 1.
  EXPECT_EQ(parse_options({"--margin", "0"}).margin_mm, 0);
}

TEST(Options, RefusesWhatItCannotTakeAndSaysWhy) {
  // Each command line stands with the whole message it must give. 0 and 1001 lie just outside the
  // limits of --lines. "-1" reaches --margin as its value, since getopt takes the next argument
  // whatever it begins with, and "nan" is read as a number and must fail on the range.
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {{"--nope"}, "unknown option --nope (prn2pdf --help lists the options)"},
      {{"--nope=1"}, "unknown option --nope (prn2pdf --help lists the options)"},
      {{"-x"}, "unknown option -x (prn2pdf --help lists the options)"},
      {{"-o"}, "-o needs a value (prn2pdf --help)"},
      {{"--output"}, "--output needs a value (prn2pdf --help)"},
      {{"--charset"}, "--charset needs a value (prn2pdf --help)"},
      {{"--lines", "0"}, "--lines takes a whole number from 1 to 1000, not '0'"},
      {{"--lines", "1001"}, "--lines takes a whole number from 1 to 1000, not '1001'"},
      {{"--columns", "12x"}, "--columns takes a whole number from 1 to 1000, not '12x'"},
      {{"--columns="}, "--columns takes a whole number from 1 to 1000, not ''"},
      {{"--margin", "-1"}, "--margin takes millimetres from 0 to 100, not '-1'"},
      {{"--margin", "nan"}, "--margin takes millimetres from 0 to 100, not 'nan'"},
      {{"--charset="}, "--charset needs a charset name"},
      {{"--paper="}, "--paper needs a paper name"},
      {{"--font="}, "--font needs a font name (fc-list :spacing=mono family names the monospaced ones)"},
      {{"-o", ""}, "-o needs a file name"},
      {{"--help=yes"}, "--help takes no value"},
  };
  for (const auto& [arguments, message] : refused) {
    try {
      parse_options(arguments);
      // Reached when nothing was thrown. It marks the test as failed without leaving it, so the
      // remaining rows still run.
      ADD_FAILURE() << arguments.front() << " was taken";
    } catch (const Failure& failure) {
      // One side is a std::string, so the characters are compared and not the addresses.
      EXPECT_EQ(failure.what(), message);
    }
  }
}

// --help lists every option once, each with its value's name.
TEST(Options, TheHelpComesFromTheTable) {
  const std::string help = usage();
  // The blanks are part of the check: "  -o, --output FILE" has 19 characters and needs three more
  // to reach column 22, where the help begins.
  for (const char* line : {"  -o, --output FILE   write the PDF", "      --margin MM     ", "      --help          show"}) {
    EXPECT_NE(help.find(line), std::string::npos) << line << "\n" << help;
  }
  // Searches again from just behind the first find, so the closing text of the help must not name
  // the option either.
  EXPECT_EQ(help.find("--output", help.find("--output") + 1), std::string::npos);
}

}  // namespace
}  // namespace cb::prn2pdf
