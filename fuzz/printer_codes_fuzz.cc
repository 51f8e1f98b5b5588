// Arbitrary printer bytes through prn2pdf's control codes onto the paper
// model, in pieces of a length the data chooses: every glyph must stand
// inside the line and the form, every pass of a line in order, and the
// memory of a line bounded.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "prn2pdf/control_codes.h"
#include "prn2pdf/paper.h"

namespace {

using cb::prn2pdf::Command;
using cb::prn2pdf::ControlCodes;
using cb::prn2pdf::PaperModel;
using cb::prn2pdf::PaperSize;
using cb::prn2pdf::Struck;

class Checker final : public cb::prn2pdf::PageSink {
 public:
  explicit Checker(PaperSize size) : size_(size) {}
  void strike(int y, int pass, std::span<const Struck> glyphs) override {
    if (glyphs.empty() || y < 0 || y + PaperModel::line_units > size_.lines * PaperModel::line_units) std::abort();
    if (pass != 0 && (y != last_y_ || pass != last_pass_ + 1)) std::abort();
    if (pass >= 4) std::abort();  // a cell keeps four glyphs at most
    last_y_ = y;
    last_pass_ = pass;
    std::uint32_t x = 0;
    for (const Struck& g : glyphs) {
      if (g.x < x || g.advance == 0) std::abort();
      if (g.x + g.advance > static_cast<std::uint32_t>(size_.columns * PaperModel::column_units) && g.x != 0) {
        std::abort();
      }
      x = g.x + 1;
    }
  }
  void end_page() override { last_y_ = -1; }

 private:
  PaperSize size_;
  int last_y_ = -1;
  int last_pass_ = -1;
};

class Latin1 final : public ControlCodes::Handler {
 public:
  explicit Latin1(PaperModel& paper) : paper_(paper) {}
  void text(std::span<const std::uint8_t> bytes) override {
    for (const std::uint8_t b : bytes) paper_.feed(static_cast<char32_t>(b));
  }
  void command(const Command& command) override { paper_.command(command); }
  void unknown(std::span<const std::uint8_t>, std::uint64_t) override {}
  void skipped(std::size_t) override {}

 private:
  PaperModel& paper_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const PaperSize paper_size{1 + data[0] % 80, 1 + data[1] % 140};
  const std::size_t piece = 1 + data[2] % 64;
  Checker checker(paper_size);
  PaperModel paper(paper_size, checker);
  Latin1 handler(paper);
  ControlCodes codes;
  for (std::size_t at = 3; at < size; at += piece) {
    codes.feed(std::span(data + at, std::min(piece, size - at)), handler);
  }
  codes.finish(handler);
  paper.finish();
  return 0;
}
