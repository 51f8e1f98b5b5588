/*
 * Writes a PDF from front to back, without going back to change what is out. The constructor sends
 * the header, numbered objects and compressed streams follow, and finish adds the cross-reference
 * table and the trailer. reserve gives out a number before its object is written, so that objects
 * can refer to later ones. offset_ counts the bytes sent, and each object's start is noted in
 * offsets_ for the table, so all output has to pass through write.
 */
#include "prn2pdf/pdf_file.h"

#include <zlib.h>

#include <cmath>

#include "prn2pdf/failure.h"

namespace cb::prn2pdf {

namespace {

z_stream* z(void* stream) { return static_cast<z_stream*>(stream); }

void append_unsigned(std::string& to, std::uint64_t value) {
  // The largest 64-bit value has 20 digits. They come out lowest first and are copied backwards;
  // the do loop gives 0 its one digit.
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (n > 0) to.push_back(digits[--n]);
}

}  // namespace

// Rounds to whole parts of the last decimal and drops closing zeros, with no exponent, which PDF
// does not allow. 12.5 with 2 decimals is 1250 parts: 12, then fraction 50, whose first digit 5
// leaves 0 and ends the loop. A value that rounds to 0 gets no minus sign.
void append_number(std::string& to, double value, int decimals) {
  std::int64_t one = 1;
  for (int d = 0; d < decimals; ++d) one *= 10;
  auto parts = std::llround(value * static_cast<double>(one));
  if (parts < 0) {
    to.push_back('-');
    parts = -parts;
  }
  append_unsigned(to, static_cast<std::uint64_t>(parts / one));
  auto fraction = parts % one;
  if (fraction == 0) return;
  to.push_back('.');
  for (std::int64_t unit = one / 10; fraction > 0; unit /= 10) {
    to.push_back(static_cast<char>('0' + fraction / unit));
    fraction %= unit;
  }
}

PdfFile::PdfFile(Destination& out) : out_(out), zlib_(new z_stream{}) {
  if (deflateInit(z(zlib_), Z_DEFAULT_COMPRESSION) != Z_OK) {
    // The destructor does not run when the constructor throws, so the stream is freed here.
    delete z(zlib_);
    throw Failure("zlib cannot start");
  }
  offsets_.push_back(0);  // object 0 is the free list's head
  // A binary comment after the header tells transfer programs the file is
  // not text.
  write("%PDF-1.5\n%\xE2\xE3\xCF\xD3\n");
}

PdfFile::~PdfFile() {
  deflateEnd(z(zlib_));
  delete z(zlib_);
}

void PdfFile::write(std::string_view bytes) {
  out_.write(bytes.data(), bytes.size());
  offset_ += bytes.size();
}

std::uint32_t PdfFile::reserve() {
  offsets_.push_back(0);
  return static_cast<std::uint32_t>(offsets_.size() - 1);
}

void PdfFile::begin(std::uint32_t number) {
  offsets_[number] = offset_;
  head_.clear();
  append_unsigned(head_, number);
  head_ += " 0 obj\n";
  write(head_);
}

void PdfFile::object(std::uint32_t number, std::string_view body) {
  begin(number);
  write(body);
  end();
}

void PdfFile::stream(std::uint32_t number, std::string_view dictionary, std::span<const char> bytes) {
  z_stream* s = z(zlib_);
  deflateReset(s);
  // Room for the worst case lets a single deflate call finish the stream; the length is known
  // before the dictionary is written.
  compressed_.resize(deflateBound(s, static_cast<uLong>(bytes.size())));
  s->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  s->avail_in = static_cast<uInt>(bytes.size());
  s->next_out = reinterpret_cast<Bytef*>(compressed_.data());
  s->avail_out = static_cast<uInt>(compressed_.size());
  if (deflate(s, Z_FINISH) != Z_STREAM_END) throw Failure("zlib cannot compress a stream");
  const std::size_t length = compressed_.size() - s->avail_out;
  offsets_[number] = offset_;
  head_.clear();
  append_unsigned(head_, number);
  head_ += " 0 obj\n<<";
  head_ += dictionary;
  head_ += "/Filter/FlateDecode/Length ";
  append_unsigned(head_, length);
  head_ += ">>\nstream\n";
  write(head_);
  write(std::string_view(compressed_.data(), length));
  write("\nendstream\nendobj\n");
}

void PdfFile::finish(std::uint32_t root, std::uint32_t info) {
  const std::uint64_t table = offset_;
  std::string text = "xref\n0 ";
  append_unsigned(text, offsets_.size());
  text += "\n0000000000 65535 f \n";
  write(text);
  // Each table entry has to be exactly 20 bytes, with the offset as ten digits, filled in from the
  // right.
  char entry[] = "0000000000 00000 n \n";
  for (std::size_t n = 1; n < offsets_.size(); ++n) {
    std::uint64_t at = offsets_[n];
    for (int digit = 9; digit >= 0; --digit, at /= 10) entry[digit] = static_cast<char>('0' + at % 10);
    write(std::string_view(entry, 20));
  }
  text = "trailer\n<</Size ";
  append_unsigned(text, offsets_.size());
  text += "/Root ";
  append_unsigned(text, root);
  text += " 0 R/Info ";
  append_unsigned(text, info);
  text += " 0 R>>\nstartxref\n";
  append_unsigned(text, table);
  text += "\n%%EOF\n";
  write(text);
}

}  // namespace cb::prn2pdf
