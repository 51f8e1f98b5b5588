/*
 * Turns charset bytes into code points with iconv, and code points back into UTF-8. A Decoder
 * carries a shift state, a cut sequence and a stream offset from one decode call to the next, so
 * the pieces of a stream must come in order, the final one with `last` set, and restart comes
 * before the next stream. as_utf8 checks a whole name by hand first and runs a Decoder of its own
 * only when that check fails.
 */
#include "prn2pdf/charset.h"

#include <cerrno>

#include "prn2pdf/failure.h"

namespace cb::prn2pdf {

namespace {

constexpr char32_t replacement = 0xFFFD;
// iconv's output per call, in UTF-32LE: 4 bytes a code point.
constexpr std::size_t wide_bytes = 4 * 16384;

// Built byte by byte, so neither the host's byte order nor the alignment of `p` matters: AC 20 00
// 00 gives U+20AC.
char32_t code_at(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<char32_t>(u[0]) | static_cast<char32_t>(u[1]) << 8 | static_cast<char32_t>(u[2]) << 16 |
         static_cast<char32_t>(u[3]) << 24;
}

}  // namespace

Decoder::Decoder(const std::string& charset) : charset_(charset), wide_(wide_bytes) {
  // The byte order is part of the name, so iconv puts no byte order mark before the text.
  cd_ = iconv_open("UTF-32LE", charset.c_str());
  // A throw from here skips the destructor, so iconv_close never gets the failed descriptor.
  if (cd_ == reinterpret_cast<iconv_t>(-1)) {
    if (errno == EINVAL) throw Failure("unknown charset " + charset + " (iconv --list names the known ones)");
    throw Failure(with_reason("charset " + charset, errno));
  }
}

Decoder::~Decoder() { iconv_close(cd_); }

void Decoder::restart() {
  iconv(cd_, nullptr, nullptr, nullptr, nullptr);
  carry_.clear();
  offset_ = 0;
}

void Decoder::mark_invalid(std::uint64_t offset, std::vector<char32_t>& out) {
  // The first offset means something only once the count is above zero.
  if (invalid_++ == 0) first_invalid_ = offset;
  out.push_back(replacement);
}

void Decoder::decode(std::span<const std::uint8_t> bytes, bool last, std::vector<char32_t>& out) {
  std::span<const std::uint8_t> input = bytes;
  if (!carry_.empty()) {
    // Rare: a sequence was cut by the end of the last call's bytes.
    carry_.insert(carry_.end(), bytes.begin(), bytes.end());
    // `input` must not point into carry_, which may be assigned again below while `input` is still
    // being read.
    joined_.swap(carry_);
    carry_.clear();
    input = joined_;
  }
  char* in = const_cast<char*>(reinterpret_cast<const char*>(input.data()));
  std::size_t in_left = input.size();
  while (in_left > 0) {
    char* to = wide_.data();
    std::size_t to_left = wide_.size();
    const std::size_t before = in_left;
    const std::size_t done = iconv(cd_, &in, &in_left, &to, &to_left);
    const int error = done == static_cast<std::size_t>(-1) ? errno : 0;
    for (const char* p = wide_.data(); p < to; p += 4) out.push_back(code_at(p));
    // Only consumed bytes count; kept ones are counted by the call that takes them.
    offset_ += before - in_left;
    // E2BIG means that wide_ is full: its code points are already in `out`, and the next round
    // reuses it for the rest.
    if (error == 0 || error == E2BIG) continue;
    if (error == EINVAL && !last) {
      // A sequence cut by the end of the bytes: kept for the next call.
      carry_.assign(reinterpret_cast<const std::uint8_t*>(in), reinterpret_cast<const std::uint8_t*>(in) + in_left);
      return;
    }
    // EILSEQ, or a cut sequence at the end of the stream.
    mark_invalid(offset_, out);
    // One byte is dropped, not the whole sequence: a UTF-8 stream ending in E2 82 gives two U+FFFD
    // and counts two.
    ++in;
    --in_left;
    ++offset_;
  }
  if (last) {
    // Flushes a stateful charset's pending output.
    char* to = wide_.data();
    std::size_t to_left = wide_.size();
    iconv(cd_, nullptr, nullptr, &to, &to_left);
    for (const char* p = wide_.data(); p < to; p += 4) out.push_back(code_at(p));
  }
}

namespace {

// The length of the valid UTF-8 sequence at `at`, or 0.
std::size_t utf8_length(const std::string& s, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  // 80 to BF only continue a sequence, C0 and C1 could only start overlong forms, and F5 and above
  // lie beyond U+10FFFF.
  std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (length == 0 || at + length > s.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  }
  // The second byte alone decides these cases: ED A0 80 would be the surrogate U+D800.
  const unsigned char second = byte(at + 1);
  // Overlong forms, surrogates and code points beyond U+10FFFF.
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) || (lead == 0xF0 && second < 0x90) ||
      (lead == 0xF4 && second >= 0x90)) {
    return 0;
  }
  return length;
}

bool valid_utf8(const std::string& s) {
  for (std::size_t at = 0; at < s.size();) {
    const std::size_t length = utf8_length(s, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

}  // namespace

void append_utf8(std::string& to, char32_t c) {
  if ((c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) c = replacement;
  if (c < 0x80) {
    to.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    to.push_back(static_cast<char>(0xC0 | c >> 6));
    to.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // U+20AC goes out as E2 82 AC: the top 4 bits, then 6 and 6.
    to.push_back(static_cast<char>(0xE0 | c >> 12));
    to.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    to.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    to.push_back(static_cast<char>(0xF0 | c >> 18));
    to.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
    to.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    to.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string as_utf8(const std::string& bytes, const std::string& charset) {
  if (valid_utf8(bytes)) return bytes;
  std::vector<char32_t> codes;
  try {
    Decoder decoder(charset);
    decoder.decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), true, codes);
    // A single invalid byte rejects the whole decoding, so no U+FFFD from it reaches the name.
    if (decoder.invalid_count() == 0) {
      std::string text;
      for (const char32_t code : codes) append_utf8(text, code);
      return text;
    }
  } catch (const Failure&) {
    // The charset was refused already, before the title is made.
  }
  // Valid UTF-8 pieces stay as they are and each other byte becomes four characters, so a lone E9
  // is written as \xE9.
  std::string text;
  for (std::size_t at = 0; at < bytes.size();) {
    if (const std::size_t length = utf8_length(bytes, at); length != 0) {
      text.append(bytes, at, length);
      at += length;
      continue;
    }
    static constexpr char digits[] = "0123456789ABCDEF";
    const auto byte = static_cast<unsigned char>(bytes[at++]);
    text.append("\\x").push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 0xF]);
  }
  return text;
}

}  // namespace cb::prn2pdf
