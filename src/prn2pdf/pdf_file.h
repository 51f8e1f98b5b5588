// The objects of a PDF file, written as they come: numbered objects whose
// offsets are kept for the cross-reference table, streams compressed with
// zlib, and the trailer. Nothing of a page is kept once written.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "prn2pdf/destination.h"

namespace cb::prn2pdf {

class PdfFile {
 public:
  // Writes the header. Throws Failure when zlib cannot start.
  explicit PdfFile(Destination& out);
  ~PdfFile();
  PdfFile(const PdfFile&) = delete;
  PdfFile& operator=(const PdfFile&) = delete;

  // A number for an object written later.
  std::uint32_t reserve();
  // An object whose body (the text between "obj" and "endobj") is given,
  // whole or in pieces between begin() and end().
  void object(std::uint32_t number, std::string_view body);
  void begin(std::uint32_t number);
  void append(std::string_view body) { write(body); }
  void end() { write("\nendobj\n"); }
  // A stream object: `dictionary` holds its entries but /Length and
  // /Filter; the bytes are compressed.
  void stream(std::uint32_t number, std::string_view dictionary, std::span<const char> bytes);
  // The cross-reference table and the trailer. Throws Failure when a
  // write failed.
  void finish(std::uint32_t root, std::uint32_t info);

  // The output's error, as Destination::error().
  int error() const { return out_.error(); }

 private:
  void write(std::string_view bytes);

  Destination& out_;
  std::uint64_t offset_ = 0;
  std::vector<std::uint64_t> offsets_;  // by number, from 1
  void* zlib_;                          // a z_stream, kept for the run
  std::vector<char> compressed_;
  std::string head_;
};

// Appends a number with at most `decimals` decimals (up to 9), as PDF
// writes them.
void append_number(std::string& to, double value, int decimals = 3);

}  // namespace cb::prn2pdf
