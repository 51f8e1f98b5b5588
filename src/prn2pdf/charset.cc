#include "prn2pdf/charset.h"

#include <cerrno>

#include "prn2pdf/failure.h"

namespace cb::prn2pdf {

namespace {

constexpr char32_t replacement = 0xFFFD;
// iconv's output per call, in UTF-32LE: 4 bytes a code point.
constexpr std::size_t wide_bytes = 4 * 16384;

char32_t code_at(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<char32_t>(u[0]) | static_cast<char32_t>(u[1]) << 8 | static_cast<char32_t>(u[2]) << 16 |
         static_cast<char32_t>(u[3]) << 24;
}

}  // namespace

Decoder::Decoder(const std::string& charset) : charset_(charset), wide_(wide_bytes) {
  cd_ = iconv_open("UTF-32LE", charset.c_str());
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
  if (invalid_++ == 0) first_invalid_ = offset;
  out.push_back(replacement);
}

void Decoder::decode(std::span<const std::uint8_t> bytes, bool last, std::vector<char32_t>& out) {
  std::span<const std::uint8_t> input = bytes;
  if (!carry_.empty()) {
    // Rare: a sequence was cut by the end of the last call's bytes.
    carry_.insert(carry_.end(), bytes.begin(), bytes.end());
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
    offset_ += before - in_left;
    if (error == 0 || error == E2BIG) continue;
    if (error == EINVAL && !last) {
      // A sequence cut by the end of the bytes: kept for the next call.
      carry_.assign(reinterpret_cast<const std::uint8_t*>(in), reinterpret_cast<const std::uint8_t*>(in) + in_left);
      return;
    }
    // EILSEQ, or a cut sequence at the end of the stream.
    mark_invalid(offset_, out);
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

}  // namespace cb::prn2pdf
