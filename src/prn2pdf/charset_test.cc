/*
 * Checks Decoder from bytes in to code points out, with the input whole and cut into pieces. The
 * tests that compare whole texts use one helper, which feeds the pieces and then ends the stream,
 * so bytes kept between calls are exercised too. The restart test calls the decoder directly,
 * because it leaves a stream unfinished.
 */
#include "prn2pdf/charset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prn2pdf/failure.h"

namespace cb::prn2pdf {
namespace {

std::u32string decode(Decoder& decoder, const std::string& bytes, std::size_t piece = 0) {
  std::vector<char32_t> out;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (piece == 0) piece = bytes.size() + 1;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    decoder.decode(std::span(data + at, std::min(piece, bytes.size() - at)), false, out);
  }
  // Ends the stream with no bytes, so that a sequence still kept from the last piece comes out as
  // invalid.
  decoder.decode({}, true, out);
  return std::u32string(out.begin(), out.end());
}

TEST(Decoder, ReadsCodePage437ByDefaultName) {
  Decoder decoder("CP437");
  EXPECT_EQ(decode(decoder, "M\x81ller \xB3\xC4\xDB\r\n"), U"M\u00FCller \u2502\u2500\u2588\r\n");
}

TEST(Decoder, TakesTheControlBytesAsControls) {
  Decoder decoder("CP437");
  EXPECT_EQ(decode(decoder, "\x08\x09\x0A\x0C\x0D\x1B"), U"\b\t\n\f\r\x1B");
}

TEST(Decoder, ReadsUtf8CutAnywhere) {
  const std::string text = "Caf\xC3\xA9 \xE2\x94\x82 \xF0\x9F\x99\x82";
  for (std::size_t piece = 1; piece <= text.size(); ++piece) {
    Decoder decoder("UTF-8");
    EXPECT_EQ(decode(decoder, text, piece), U"Caf\u00E9 \u2502 \U0001F642") << "pieces of " << piece;
    EXPECT_EQ(decoder.invalid_count(), 0U);
  }
}

TEST(Decoder, PrintsAnInvalidSequenceAsReplacementAndGoesOn) {
  for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
    Decoder decoder("UTF-8");
    // The literal is split after \xFF because the hex escape would otherwise take the c as a
    // digit. The bad bytes are at offsets 2 and 4, and the second becomes invalid only when the
    // stream ends.
    EXPECT_EQ(decode(decoder, "ab\xFF" "c\xC3", piece), U"ab\uFFFDc\uFFFD") << "pieces of " << piece;
    EXPECT_EQ(decoder.invalid_count(), 2U);
    EXPECT_EQ(decoder.first_invalid_offset(), 2U);
  }
}

TEST(Decoder, RestartsForTheNextFile) {
  Decoder decoder("UTF-8");
  std::vector<char32_t> out;
  const std::uint8_t cut[] = {'a', 0xC3};
  decoder.decode(cut, false, out);
  decoder.restart();
  // Had 0xC3 been kept across the restart, this byte would complete it to U+00E9.
  const std::uint8_t next[] = {0xA9};
  decoder.decode(next, true, out);
  // The cut sequence is dropped with its file; the stray byte is invalid.
  EXPECT_EQ(std::u32string(out.begin(), out.end()), U"a\uFFFD");
}

TEST(Decoder, RefusesAnUnknownCharset) {
  try {
    Decoder decoder("NO-SUCH-CHARSET");
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_STREQ(failure.what(), "unknown charset NO-SUCH-CHARSET (iconv --list names the known ones)");
  }
}

}  // namespace
}  // namespace cb::prn2pdf
