/*
 * Checks the paper model alone and behind the control codes, by comparing what reaches the sink
 * with an expected text. Recorder is the sink that writes this text. run feeds code points
 * straight into the model, while print sends bytes through ControlCodes, whose handler Bytes
 * passes text and commands on to the model. Most rules are rows of two tables; the tests outside
 * them cover overstriking without end, unknown sequences, the room of a page and the page count.
 */
#include "prn2pdf/paper.h"

#include "prn2pdf/control_codes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cb::prn2pdf {
namespace {

// Writes what the model hands on as text: "p1 l0 c3 'ab'" per strike, with
// each glyph's column after the first (a gap as "·"), "|" at a page's end.
class Recorder : public PageSink {
 public:
  void strike(int y, int pass, std::span<const Struck> glyphs) override {
    // Passes count up on a line.
    EXPECT_TRUE(pass == 0 || (y == last_y_ && pass == last_pass_ + 1)) << pass;
    // Kept for the next strike: a pass above 0 has to follow the one before it on the same y.
    last_y_ = y;
    last_pass_ = pass;
    std::string text;
    // Lines and columns of the default pitch; any other place in units.
    if (y % PaperModel::line_units == 0) {
      text.append("l").append(std::to_string(y / PaperModel::line_units));
    } else {
      text.append("y").append(std::to_string(y));
    }
    const std::uint32_t unit = PaperModel::column_units;
    // front() needs at least one glyph, which holds because the model strikes no empty run.
    if (glyphs.front().x % unit == 0) {
      text.append("c").append(std::to_string(glyphs.front().x / unit));
    } else {
      text.append("x").append(std::to_string(glyphs.front().x));
    }
    text.append(":");
    std::uint32_t x = glyphs.front().x;
    for (const Struck& g : glyphs) {
      // After the first glyph x stands at the end of the one before, so this catches overlapping
      // glyphs as well as a wrong order.
      EXPECT_GE(g.x, x) << "glyphs out of order";
      // One dot for each whole default column skipped; a remainder is written as the place itself.
      // With x at 36, a glyph at 108 gives two dots, and one at 54 gives no dot but @54.
      for (; x + unit <= g.x; x += unit) text += "\xC2\xB7";
      if (x != g.x) text.append("@").append(std::to_string(g.x));  // off the pitch
      append(text, g.code);
      // Width and style are written when they differ from the default, so plain text reads as
      // itself in the expected strings.
      if (g.advance != unit) text.append("{").append(std::to_string(g.advance)).append("}");
      if (g.style != plain) {
        text.append("<");
        if (g.style & bold) text.append("b");
        if (g.style & italic) text.append("i");
        if (g.style & underlined) text.append("u");
        text.append(">");
      }
      x = g.x + g.advance;
    }
    // A blank parts the strikes of one page; there is none at the start or right after a page's
    // end.
    if (!log.empty() && log.back() != '|') log.push_back(' ');
    log.append(text);
  }
  void end_page() override {
    log += "|";
    // No line lies at -1, so a new page whose first strike has a pass above 0 fails the check in
    // strike.
    last_y_ = -1;
  }
  std::string log;

 private:
  int last_y_ = -1;
  int last_pass_ = -1;
  static void append(std::string& to, char32_t c) {
    if (c < 0x80) {
      to.push_back(static_cast<char>(c));
    } else {
      // Beyond ASCII the code is written as a decimal number, so that U+00FC becomes <252>.
      to.append("<").append(std::to_string(static_cast<unsigned>(c))).append(">");
    }
  }
};

// Feeds the input in one piece and ends the stream, so the log holds the end of the last page too.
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
  // A size is lines, then columns: {5, 3} is five lines of three. There the glyphs of "abc" leave
  // x_ at 108, the right edge, without wrapping. A following CR LF thus makes no empty line, BS
  // goes back to 72, which is column 2, and a blank wraps first and then moves to column 1 of the
  // next line. In the row of four glyphs a cell, a comes first and b, c and d follow as extras; e
  // is dropped, and the second a finds the first and makes it bold.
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
      {"the same glyph struck twice is bold", U"bold\rbold", {}, "l0c0:b<b>o<b>l<b>d<b>|"},
      {"BS bold and plain", U"b\bbo", {}, "l0c0:b<b>o|"},
      {"four different glyphs a cell", U"a\bb\bc\bd\be\ba", {}, "l0c0:a<b> l0c0:b l0c0:c l0c0:d|"},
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
  // No line feed comes, so all 1000 rounds fall on one line, flushed by finish. The first place
  // gets the whole alphabet and keeps a to d; later rounds strike these again, which makes them
  // bold. The second place gets nothing but x, so it appears in pass 0 and leaves the three later
  // passes to the first place.
  for (int round = 0; round < 1000; ++round) {
    for (char32_t c = U'a'; c <= U'z'; ++c) {
      model.feed(c);
      model.feed(U'x');
      model.feed(U'\r');
    }
  }
  model.finish();
  EXPECT_EQ(recorder.log, "l0c0:a<b>x<b> l0c0:b<b> l0c0:c<b> l0c0:d<b>|");
}

// The printer's bytes through the control codes onto the paper, the text
// between them taken as Latin-1 (one code point a byte).
class Bytes : public ControlCodes::Handler {
 public:
  // Keeps a reference, so the paper has to outlive the handler.
  explicit Bytes(PaperModel& paper) : paper_(paper) {}
  void text(std::span<const std::uint8_t> bytes) override {
    for (const std::uint8_t b : bytes) paper_.feed(static_cast<char32_t>(b));
  }
  void command(const Command& command) override { paper_.command(command); }
  void unknown(std::span<const std::uint8_t> sequence, std::uint64_t offset) override {
    // The byte after ESC tells which sequence it was; a sequence of a single byte has none and is
    // written as -1.
    unknowns += std::to_string(offset) + ":" + std::to_string(sequence.size() > 1 ? sequence[1] : -1) + " ";
  }
  void skipped(std::size_t count) override { skipped_bytes += count; }
  std::string unknowns;
  std::size_t skipped_bytes = 0;

 private:
  PaperModel& paper_;
};

struct CodeCase {
  const char* what;
  std::string bytes;
  PaperSize size;
  std::string strikes;
};

std::string print(const std::string& bytes, PaperSize size, std::string* unknowns = nullptr,
                  std::size_t piece = 0) {
  Recorder recorder;
  PaperModel paper(size, recorder);
  Bytes handler(paper);
  ControlCodes codes;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  // A piece of 0 means the whole input in one feed. The added 1 keeps the loop's step above 0.
  if (piece == 0) piece = bytes.size() + 1;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    codes.feed(std::span(data + at, std::min(piece, bytes.size() - at)), handler);
  }
  // The codes are finished first: an ESC left open at the end is reported from here, and the paper
  // must not be fed once it is finished.
  codes.finish(handler);
  paper.finish();
  if (unknowns) *unknowns = handler.unknowns;
  return recorder.log;
}

// Each code by its own length, never a parameter on the page, and what it
// does to the glyphs: their places (x in 1/360 inch, y in 1/216 inch),
// widths and styles.
TEST(ControlCodes, AreTakenByTheirLengthAndHonoured) {
  using namespace std::string_literals;
  // The literals are split after some hex escapes because an escape takes in each hex digit that
  // follows: without the split, the E of ESC E would become part of the number. The s suffix keeps
  // NUL bytes inside the string, where a plain C string would end. Some of the places: lines of
  // 1/8 inch are 216 / 8 = 27 units apart; tab stops 3 and 10 lie at 108 and 360, so d finds no
  // stop after c and follows it directly; 132 condensed glyphs take 132 * 21 = 2772 of the 2880
  // units.
  const std::vector<CodeCase> cases = {
      {"plain text passes", "ab\r\ncd"s, {}, "l0c0:ab l1c0:cd|"},
      {"ESC E bold, ESC F ends it", "a\x1B" "Eb\x1B" "Fc"s, {}, "l0c0:ab<b>c|"},
      {"ESC G double strike is bold", "\x1BGx\x1BHy"s, {}, "l0c0:x<b>y|"},
      {"ESC 4 italic, ESC 5 ends it", "\x1B" "4i\x1B" "5r"s, {}, "l0c0:i<i>r|"},
      {"ESC - 1 underline, ESC - 0 ends it", "\x1B-1u v\x1B-0w"s, {}, "l0c0:u<u> <u>v<u>w|"},
      {"ESC - with a binary 1", "\x1B-\x01u\x1B-\x00v"s, {}, "l0c0:u<u>v|"},
      {"ESC W 1 double width", "a\x1BW1bc\x1BW0d"s, {}, "l0c0:ab{72}c{72}d|"},
      {"SO double width until the line ends", "\x0E" "ab\r\ncd"s, {}, "l0c0:a{72}b{72} l1c0:cd|"},
      {"DC4 ends SO", "\x0E" "a\x14" "b"s, {}, "l0c0:a{72}b|"},
      {"SI condensed: 17.1 an inch", "\x0F" "ab\x12" "c"s, {}, "l0c0:a{21}b{21}c|"},
      {"ESC SI condensed", "\x1B\x0F" "ab"s, {}, "l0c0:a{21}b{21}|"},
      {"ESC M 12 an inch, ESC P 10", "\x1BMab\x1BPc"s, {}, "l0c0:a{30}b{30}c|"},
      {"ESC M and SI: 20 an inch", "\x1BM\x0F" "ab"s, {}, "l0c0:a{18}b{18}|"},
      {"ESC ! master select: bold, double width, underline", "\x1B!\xA8" "a\x1B!\x00" "b"s, {},
       "l0c0:a{72}<bu>b|"},
      {"ESC ! condensed elite", "\x1B!\x05" "a"s, {}, "l0c0:a{18}|"},
      {"ESC @ resets", "\x1B" "E\x1BW1\x1B@ab"s, {}, "l0c0:ab|"},
      {"a 132-column line condensed fits 80 columns", "\x0F"s + std::string(132, 'x') + "\r\ny"s, {},
       "l0c0:" + [] { std::string s; for (int i = 0; i < 132; ++i) s += "x{21}"; return s; }() +
           " l1c0:y{21}|"},
      {"ESC 0: lines of 1/8 inch", "\x1B" "0a\nb\nc"s, {}, "l0c0:a y27c0:b y54c0:c|"},
      {"ESC 2: back to 1/6", "\x1B" "0\x1B" "2a\nb"s, {}, "l0c0:a l1c0:b|"},
      {"ESC 3 n: n/216", "\x1B" "3\x12" "a\nb"s, {}, "l0c0:a y18c0:b|"},
      {"ESC A n: n/72", "\x1B" "A\x18" "a\nb"s, {}, "l0c0:a l2c0:b|"},
      {"ESC J n advances without a CR", "ab\x1BJ\x24" "c"s, {}, "l0c0:ab l1c2:c|"},
      {"ESC C n: a form of n lines", "\x1B" "C\x02" "a\nb\nc"s, {}, "l0c0:a l1c0:b|l0c0:c|"},
      {"ESC C NUL n: a form of n inches", "\x1B" "C\x00\x01" "1\n2\n3\n4\n5\n6\n7"s, {},
       "l0c0:1 l1c0:2 l2c0:3 l3c0:4 l4c0:5 l5c0:6|l0c0:7|"},
      {"ESC C longer than the block ends at the block", "\x1B" "C\x05" "a\nb\nc\nd"s, {3, 80},
       "l0c0:a l1c0:b l2c0:c|l0c0:d|"},
      {"ESC B and VT: vertical tab stops", "\x1B" "B\x03\x05\x00" "a\x0B" "b\x0B" "c\x0B" "d"s, {},
       "l0c0:a l3c0:b l5c0:c|l0c0:d|"},
      {"VT without stops is a line feed", "a\x0B" "b"s, {}, "l0c0:a l1c0:b|"},
      {"ESC D and HT: tab stops", "\x1B" "D\x03\x0A\x00" "a\tb\tc\td"s, {}, "l0c0:a··b······cd|"},
      {"ESC K: bit image skipped by its count", "a\x1BK\x03\x00\x0A\x0C\x1B" "b"s, {}, "l0c0:a@54b|"},
      {"ESC * m: 24-dot image, 3 bytes a column", "a\x1B*\x27\x02\x00" "ABCDEF" "b"s, {},
       "l0c0:a@40b|"},
      {"ESC $ absolute place", "a\x1B$\x3C\x00" "b"s, {}, "l0c0:a·········b|"},
      {"other known sequences print nothing", "\x1Bx\x01" "a\x1Bk\x01" "b\x1BR\x02" "c"s, {}, "l0c0:abc|"},
      {"an unknown sequence is dropped", "a\x1B~b"s, {}, "l0c0:ab|"},
  };
  for (const CodeCase& c : cases) {
    EXPECT_EQ(print(c.bytes, c.size), c.strikes) << c.what;
    // Cut into pieces of any length, the same.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) EXPECT_EQ(print(c.bytes, c.size, nullptr, piece), c.strikes) << c.what;
  }
}

TEST(ControlCodes, ReportEachUnknownSequenceWithItsOffset) {
  using namespace std::string_literals;
  std::string unknowns;
  // Offsets count from the first byte of the stream: a and b are 0 and 1, the first ESC is 2, ~ is
  // 3, c is 4 and the second ESC is 5. The bytes after them are 126 and 127.
  print("ab\x1B~c\x1B\x7F"s, {}, &unknowns);
  EXPECT_EQ(unknowns, "2:126 5:127 ");
  // An ESC that ends the stream has no second byte, hence the -1.
  print("ab\x1B"s, {}, &unknowns);
  EXPECT_EQ(unknowns, "2:-1 ");
}

// Lines of no height never end their page: what it holds has a bound.
TEST(PaperModel, DropsWhatAFullPageCannotHold) {
  class Counter : public PageSink {
   public:
    void strike(int, int, std::span<const Struck> glyphs) override { on_page += glyphs.size(); }
    void end_page() override {
      // The count is taken when a page ends, so glyphs of a page that is never ended would not
      // show up in most.
      most = std::max(most, on_page);
      on_page = 0;
    }
    std::size_t on_page = 0;
    std::size_t most = 0;
  } counter;
  const PaperSize size{66, 80};
  PaperModel paper(size, counter);
  // With no spacing a line feed flushes the line but leaves y_ at 0, so no line feed ends the page
  // and all lines are struck on top of each other.
  paper.command(Command{Command::line_spacing, 0});
  for (int line = 0; line < 20000; ++line) paper.feed(std::u32string_view(U"0123456789\n"));
  paper.finish();
  // The room is 16 * 5280 = 84480 glyphs, below max_page_glyphs, so the paper's size sets the
  // bound here. Each line strikes ten glyphs in one pass: 200000 are struck in all, the first 8448
  // lines fill the page and the other 115520 glyphs are dropped. The one page is ended by finish.
  const std::size_t room = 16u * 66 * 80;
  EXPECT_EQ(counter.most, room);
  EXPECT_EQ(paper.glyphs_dropped(), 20000u * 10 - room);
  EXPECT_EQ(paper.pages_ended(), 1);
}

TEST(PaperModel, CountsTheEndedPages) {
  Recorder recorder;
  PaperModel model({66, 80}, recorder);
  // Two pages are ended by FF, and the third by finish, because c stands on it.
  const std::u32string input = U"a\fb\fc";
  model.feed(std::span(input.data(), input.size()));
  model.finish();
  EXPECT_EQ(model.pages_ended(), 3);
}

}  // namespace
}  // namespace cb::prn2pdf
