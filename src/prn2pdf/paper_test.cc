#include "prn2pdf/paper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cb::prn2pdf {
namespace {

// Writes what the model hands on as text: "p1 l0 c3 'ab'" per strike, with
// each glyph's column after the first (a gap as "·"), "|" at a page's end.
class Recorder : public PageSink {
 public:
  void strike(int line, int pass, std::span<const Struck> glyphs) override {
    // Passes count up on a line; one handed on early starts again at 0.
    EXPECT_TRUE(pass == 0 || (line == last_line_ && pass == last_pass_ + 1)) << pass;
    last_line_ = line;
    last_pass_ = pass;
    std::string text;
    text.append("l").append(std::to_string(line)).append("c").append(std::to_string(glyphs.front().column));
    text.append(":");
    int column = glyphs.front().column;
    for (const Struck& g : glyphs) {
      EXPECT_GE(g.column, column) << "glyphs out of order";
      for (; column < g.column; ++column) text += "\xC2\xB7";
      append(text, g.code);
      ++column;
    }
    if (!log.empty() && log.back() != '|') log.push_back(' ');
    log.append(text);
  }
  void end_page() override {
    log += "|";
    last_line_ = -1;
  }
  std::string log;

 private:
  int last_line_ = -1;
  int last_pass_ = -1;
  static void append(std::string& to, char32_t c) {
    if (c < 0x80) {
      to.push_back(static_cast<char>(c));
    } else {
      to.append("<").append(std::to_string(static_cast<unsigned>(c))).append(">");
    }
  }
};

std::string run(const std::u32string& input, PaperSize size = {}) {
  Recorder recorder;
  PaperModel model(size, recorder);
  model.feed(std::span(input.data(), input.size()));
  model.finish();
  return recorder.log;
}

struct Case {
  const char* what;
  std::u32string input;
  PaperSize size;
  std::string strikes;
};

// The byte rules of a line printer, one row each.
TEST(PaperModel, TakesControlsAsALinePrinter) {
  const std::vector<Case> cases = {
      {"empty input: one blank page", U"", {}, "|"},
      {"one line, no line end", U"abc", {}, "l0c0:abc|"},
      {"CR LF lines", U"ab\r\ncd\r\n", {}, "l0c0:ab l1c0:cd|"},
      {"LF alone goes to the start of the next line", U"ab\ncd", {}, "l0c0:ab l1c0:cd|"},
      {"blanks move the carriage", U"a  b", {}, "l0c0:a··b|"},
      {"leading blanks", U"   x", {}, "l0c3:x|"},
      {"empty lines", U"a\r\n\r\n\r\nb", {}, "l0c0:a l3c0:b|"},
      {"HT to the next multiple of 8", U"a\tb\tc", {}, "l0c0:a·······b·······c|"},
      {"HT at a multiple of 8 goes 8 on", U"abcdefgh\tx", {}, "l0c0:abcdefgh········x|"},
      {"BS overstrikes", U"a\b_", {}, "l0c0:a l0c0:_|"},
      {"BS at column 1 stays", U"\bx", {}, "l0c0:x|"},
      {"CR overstrikes the line", U"abc\r__", {}, "l0c0:abc l0c0:__|"},
      {"the same glyph twice is struck once", U"bold\rbold", {}, "l0c0:bold|"},
      {"four different glyphs a cell", U"a\bb\bc\bd\be\ba", {}, "l0c0:a l0c0:b l0c0:c l0c0:d|"},
      {"CR then blanks keeps the line", U"abc\r  x", {}, "l0c0:abc l0c2:x|"},
      {"FF ejects the page", U"a\fb", {}, "l0c0:a|l0c0:b|"},
      {"FF at the end leaves no blank page", U"a\f", {}, "l0c0:a|"},
      {"two FF: a blank page between", U"a\f\fb", {}, "l0c0:a||l0c0:b|"},
      {"FF returns the carriage", U"abc\fx", {}, "l0c0:abc|l0c0:x|"},
      {"other controls print nothing", U"a\x01\x1B\x7F\x85\x9F" U"b", {}, "l0c0:ab|"},
      {"a wrap past the last column", U"abcdefg", {5, 3}, "l0c0:abc l1c0:def l2c0:g|"},
      {"a full line then CR LF: no empty line", U"abc\r\nd", {5, 3}, "l0c0:abc l1c0:d|"},
      {"a blank past the last column wraps", U"abc d", {5, 3}, "l0c0:abc l1c1:d|"},
      {"BS after a full line steps onto its last column", U"abc\b_", {5, 3}, "l0c0:abc l0c2:_|"},
      {"HT stops at the last column", U"ab\tc", {5, 3}, "l0c0:ab l1c0:c|"},
      {"a page cut after its last line", U"a\r\nb\r\nc\r\nd", {3, 80}, "l0c0:a l1c0:b l2c0:c|l0c0:d|"},
      {"exactly a page: no blank page after", U"a\r\nb\r\nc\r\n", {3, 80}, "l0c0:a l1c0:b l2c0:c|"},
      {"line feeds alone fill a page", U"\n\n\nx", {3, 80}, "|l0c0:x|"},
      {"a wrap at the last line cuts the page", U"abcdef", {1, 3}, "l0c0:abc|l0c0:def|"},
      {"characters beyond ASCII", U"M\u00FCller \u2502\u2500", {}, "l0c0:M<252>ller·<9474><9472>|"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.input, c.size), c.strikes) << c.what;
}

// An overstrike without end keeps the first few different glyphs of each
// cell: what is drawn, and held, has a bound.
TEST(PaperModel, KeepsAFewGlyphsACellOfALineOverstruckWithoutEnd) {
  Recorder recorder;
  PaperModel model({66, 80}, recorder);
  for (int round = 0; round < 1000; ++round) {
    for (char32_t c = U'a'; c <= U'z'; ++c) {
      model.feed(c);
      model.feed(U'x');
      model.feed(U'\r');
    }
  }
  model.finish();
  EXPECT_EQ(recorder.log, "l0c0:ax l0c0:b l0c0:c l0c0:d|");
}

TEST(PaperModel, CountsTheEndedPages) {
  Recorder recorder;
  PaperModel model({66, 80}, recorder);
  const std::u32string input = U"a\fb\fc";
  model.feed(std::span(input.data(), input.size()));
  model.finish();
  EXPECT_EQ(model.pages_ended(), 3);
}

}  // namespace
}  // namespace cb::prn2pdf
