// Printer bytes to code points, through the C library's iconv.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iconv.h>
#include <span>
#include <string>
#include <vector>

namespace cb::prn2pdf {

class Decoder {
 public:
  // The charset's name as iconv knows it ("CP437", "UTF-8", ...). Throws
  // Failure when iconv does not know it.
  explicit Decoder(const std::string& charset);
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Appends the code points of the next bytes to `out`. A sequence that is
  // invalid in the charset gives U+FFFD for its first byte, and decoding
  // goes on at the next; the bytes of a sequence cut by the end of `bytes`
  // are kept for the next call. `last`: the stream ends here, and a cut
  // sequence is invalid too.
  void decode(std::span<const std::uint8_t> bytes, bool last, std::vector<char32_t>& out);

  // Invalid sequences met since the start, and the offset in the stream of
  // the first one.
  std::uint64_t invalid_count() const { return invalid_; }
  std::uint64_t first_invalid_offset() const { return first_invalid_; }
  // Starts a new stream (the next file): shift state, kept bytes and offsets
  // reset; the invalid count goes on.
  void restart();
  // Bytes of the stream taken by something else (the printer's commands),
  // counted for the offsets.
  void skip(std::size_t count) { offset_ += count; }

  const std::string& charset() const { return charset_; }

 private:
  void mark_invalid(std::uint64_t offset, std::vector<char32_t>& out);

  std::string charset_;
  iconv_t cd_;
  std::vector<std::uint8_t> carry_;  // a sequence cut by the end of a call
  std::vector<std::uint8_t> joined_;  // the cut sequence and the next bytes
  std::vector<char> wide_;           // UTF-32LE output of one iconv call
  std::uint64_t offset_ = 0;         // stream offset of the first byte not yet taken
  std::uint64_t invalid_ = 0;
  std::uint64_t first_invalid_ = 0;
};

// A name for the PDF's metadata: `bytes` when they are valid UTF-8, else
// taken as `charset`; a byte that is invalid there too is written as
// "\xNN". Never fails.
std::string as_utf8(const std::string& bytes, const std::string& charset);

// Appends the UTF-8 form of a code point; one that UTF-8 cannot carry (a
// surrogate, beyond U+10FFFF) as U+FFFD.
void append_utf8(std::string& to, char32_t code);

}  // namespace cb::prn2pdf
