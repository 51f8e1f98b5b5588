/*
 * Feeds byte strings to a SequenceParser and compares the calls that come out, written down as
 * text, with an expected list. Each case is run whole and then cut in two at every inner byte,
 * with a fresh parser and recorder for each cut, so that the state kept between two feeds is
 * tested as well. The cases are a parameterised table, and their labels become the test names,
 * which googletest wants unique and made of letters, digits and underscores.
 */
#include "platform/windows/console_sequences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cb::platform::windows {
namespace {

// Writes down every call, one line each.
class Recorder final : public SequenceTarget {
 public:
  std::vector<std::string> calls;

  // A dropped sequence records nothing, so the text on its two sides is joined too: "a", a mode
  // sequence and "b" give "text ab".
  void text(std::string_view bytes) override {
    // Text cut between two writes comes as two runs: joined here.
    if (!calls.empty() && calls.back().starts_with("text ")) {
      calls.back().append(bytes);
    } else {
      calls.push_back("text " + std::string(bytes));
    }
  }
  void place(int row, int column) override { calls.push_back("place " + std::to_string(row) + "," + std::to_string(column)); }
  void place_column(int column) override { calls.push_back("column " + std::to_string(column)); }
  void set_scroll_rows(int top, int bottom) override {
    calls.push_back("rows " + std::to_string(top) + "-" + std::to_string(bottom));
  }
  void line_feed() override { calls.push_back("lf"); }
  void carriage_return() override { calls.push_back("cr"); }
  void erase_row() override { calls.push_back("erase"); }
};

struct SequenceCase {
  const char* label;
  std::string bytes;
  std::vector<std::string> calls;
};

// googletest finds this by its name and prints the label of a case, not its raw bytes.
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.label; }

class Sequences : public testing::TestWithParam<SequenceCase> {};

TEST_P(Sequences, BecomeTheConsoleCalls) {
  const SequenceCase& c = GetParam();
  Recorder whole;
  SequenceParser parser;
  parser.feed(c.bytes, whole);
  EXPECT_EQ(whole.calls, c.calls);
  // Cut at every place, the same calls.
  for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
    Recorder pieces;
    SequenceParser cut_parser;
    cut_parser.feed(std::string_view(c.bytes).substr(0, cut), pieces);
    cut_parser.feed(std::string_view(c.bytes).substr(cut), pieces);
    EXPECT_EQ(pieces.calls, c.calls) << "cut at " << cut;
  }
}

// The literals "\x1b" "7x" and "\x1b" "8" are split because a hex escape takes in all hex digits
// that follow: "\x1b7" would be a single character out of range.
INSTANTIATE_TEST_SUITE_P(
    Screen, Sequences,
    testing::Values(
        SequenceCase{"status_line", "\x1b[3;12H PROCESSING\r\n", {"place 3,12", "text  PROCESSING", "cr", "lf"}},
        SequenceCase{"column_only", "\x1b[5Gabc", {"column 5", "text abc"}},
        SequenceCase{"window_scrolled",
                     "\x1b[1;24r\x1b[24;1H\n\x1b[r",
                     {"rows 1-24", "place 24,1", "lf", "rows 0-0"}},
        SequenceCase{"window_of_one_row", "\x1b[1;1H\x1b[2K", {"place 1,1", "erase"}},
        SequenceCase{"defaults", "\x1b[H\x1b[;7H", {"place 1,1", "place 1,7"}},
        SequenceCase{"modes_left_to_the_console_calls", "a\x1b[?25lb", {"text ab"}},
        SequenceCase{"other_erase_dropped", "\x1b[K\x1b[0K", {}},
        SequenceCase{"other_escapes_dropped", "\x1b" "7x\x1b" "8", {"text x"}},
        SequenceCase{"high_bytes_are_text", "\x82\xe9", {"text \x82\xe9"}}),
    [](const testing::TestParamInfo<SequenceCase>& param_info) { return std::string(param_info.param.label); });

}  // namespace
}  // namespace cb::platform::windows
