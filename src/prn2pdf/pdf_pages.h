// The renderer: the paper model's strikes written as the text operators of
// PDF pages, each page's content stream compressed and written as soon as
// the page ends, so that memory stays flat; at the end a subset of each
// font used is embedded (HarfBuzz's subsetter) with a map back to Unicode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "prn2pdf/destination.h"
#include "prn2pdf/fonts.h"
#include "prn2pdf/paper.h"
#include "prn2pdf/paper_size.h"
#include "prn2pdf/pdf_file.h"

namespace cb::prn2pdf {

// The form on the sheet: its lines and columns, and the margin on every
// side that printers cannot print on.
struct Layout {
  PaperSize size;
  double margin_mm = 6;
};

// Where the block of the form's lines (6 an inch) and columns (10 an inch)
// stands: the top left corner of its first cell in points from the sheet's,
// and the factor it is scaled down by so that it fits inside the margins;
// centred on the sheet. `above` and `below`: how far the glyphs' boxes
// stand out of the block at its top and bottom, in points before scaling,
// so that no glyph reaches into the margin either.
struct Placement {
  double left = 0;
  double top = 0;
  double scale = 1;
};
Placement place(const Sheet& sheet, const Layout& layout, double above = 0, double below = 0);

class PdfPages : public PageSink {
 public:
  // Lays the form out as place() says. The PDF goes to `out`, with `title`
  // (UTF-8) in its metadata. Throws Failure when zlib cannot start.
  PdfPages(const Sheet& sheet, const Layout& layout, Fonts& fonts, Destination& out, const std::string& title);
  ~PdfPages() override;
  PdfPages(const PdfPages&) = delete;
  PdfPages& operator=(const PdfPages&) = delete;

  // The first pass's blanks between glyphs are drawn too, as spaces: a
  // reader that takes the text back (pdftotext, a search, a copy) gets the
  // blanks of the line exactly. Bold and italic come from the fonts' faces
  // for them (or the main face stroked or slanted), underlines are drawn
  // as rules, and a pitch other than 10 characters an inch is the glyph
  // scaled across.
  void strike(int y, int pass, std::span<const Struck> glyphs) override;
  // Writes the page; throws Failure when a write has failed.
  void end_page() override;
  // Embeds the fonts' subsets and ends the document; throws Failure as
  // end_page, or when a font cannot be subset.
  void finish();

  // The first character that no font had, or 0.
  char32_t first_missing() const { return first_missing_; }

 private:
  // What of a font the pages use: by glyph index, the character it stands
  // for (0: unused) and its advance in thousandths of an em (-1: not known
  // yet).
  struct Used {
    std::vector<char32_t> code;
    std::vector<std::int32_t> width;
    bool any = false;
  };
  // A run of glyphs drawn with one text operator: same font, pitch and
  // manner, each glyph where the last one ends.
  struct Run {
    std::uint16_t font = 0;  // the embedded font
    bool stroked = false;
    bool slanted = false;
    std::uint16_t advance = 0;
    std::int32_t width = 0;
    std::uint32_t x = 0;     // where the run starts
    std::uint32_t end = 0;   // where the next glyph of it would stand
    double baseline = 0;
    std::string text;        // the glyph indices, as a literal string's bytes
  };

  std::int32_t width_of(std::uint16_t font, std::uint32_t index);
  // How a character in a style is drawn: the embedded font, the glyph (or
  // no_glyph), its width, and whether it is stroked or slanted; kept for
  // the characters of the BMP.
  static constexpr std::uint32_t no_glyph = 0xFFFFFFFF;
  struct Drawn {
    std::uint32_t index = 0;
    std::int32_t width = 0;
    std::uint16_t font = 0;
    bool stroked = false;
    bool slanted = false;
    bool missing = false;
    bool known = false;
  };
  Drawn look_up(char32_t code, std::uint8_t style);
  void flush_run();
  void write_rule();  // the underline being made, if any
  void embed(std::uint16_t font, std::uint32_t type0);
  void check();

  Fonts& fonts_;
  Destination& out_;
  PdfFile file_;
  bool finished_ = false;
  double sheet_width_ = 0;
  double sheet_height_ = 0;
  std::string page_start_;  // every content stream's first operators
  double em_ = 12;
  double baseline_ = 9.6;  // from the top of a line
  double underline_below_ = 1;
  double underline_thickness_ = 0.6;
  char32_t first_missing_ = 0;
  std::uint32_t catalog_ = 0;
  std::uint32_t pages_root_ = 0;
  std::uint32_t resources_ = 0;
  std::uint32_t info_ = 0;
  std::string title_;
  std::vector<std::uint32_t> pages_;  // the page objects, in turn
  std::vector<Used> used_;            // by font number
  std::vector<Drawn> drawn_[4];       // by style (bold, italic), by code
  // The page being made: its text operators, its underlines, and the text
  // state its stream is in.
  std::string content_;
  std::string rules_;
  double rule_start_x_ = 0;
  double rule_end_x_ = -1;
  double rule_y_ = 0;
  int current_font_ = -1;
  bool current_stroked_ = false;
  // The text matrix the stream stands at, once set on the page: Td then
  // moves it for the next run.
  bool line_origin_ = false;
  double origin_across_ = 1;
  double origin_shear_ = 0;
  double origin_x_ = 0;
  double origin_y_ = 0;
  Run run_;
  std::vector<Struck> spaced_;  // a first pass with its blanks
};

}  // namespace cb::prn2pdf
