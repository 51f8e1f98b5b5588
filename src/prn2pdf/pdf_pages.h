// The renderer: the paper model's strikes drawn on the pages of cairo's
// PDF surface, each page shown as soon as it ends so that memory stays
// flat. A page's glyphs are gathered font by font and drawn with one
// cairo_show_text_glyphs call each: cairo's cost is mostly per call.
#pragma once

#include <cairo.h>

#include <string>
#include <vector>

#include "prn2pdf/destination.h"
#include "prn2pdf/fonts.h"
#include "prn2pdf/paper.h"
#include "prn2pdf/paper_size.h"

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
  // (UTF-8) in its metadata. Throws Failure when cairo cannot start a
  // surface.
  PdfPages(const Sheet& sheet, const Layout& layout, Fonts& fonts, Destination& out, const std::string& title);
  ~PdfPages() override;
  PdfPages(const PdfPages&) = delete;
  PdfPages& operator=(const PdfPages&) = delete;

  // The first pass's blanks between glyphs are drawn too, as spaces: a
  // reader that takes the text back (pdftotext, a search, a copy) gets the
  // blanks of the line exactly.
  // Bold and italic come from the fonts' faces for them, underlines are
  // drawn as rules, and a pitch other than 10 characters an inch is the
  // glyph scaled across.
  void strike(int y, int pass, std::span<const Struck> glyphs) override;
  // Shows the page; throws Failure when a write or cairo has failed.
  void end_page() override;
  // Ends the document; throws Failure as end_page.
  void finish();

  // The first character that no font had, or 0.
  char32_t first_missing() const { return first_missing_; }

 private:
  void check();
  struct Batch;
  void draw();  // the gathered glyphs, a call a font and pitch
  cairo_scaled_font_t* scaled(std::uint16_t font, std::uint16_t advance);
  Batch& batch_for(std::uint16_t font, std::uint16_t advance);

  Fonts& fonts_;
  Destination& out_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  struct Scaled {
    std::uint16_t font;
    std::uint16_t advance;
    cairo_scaled_font_t* scaled;
  };
  std::vector<Scaled> scaled_;  // made when first used
  double cell_width_ = 7.2;
  double line_height_ = 12;
  double baseline_ = 9.6;  // from the top of a line
  double em_ = 12;
  char32_t first_missing_ = 0;
  // The glyphs gathered for one call, with their text.
  struct Batch {
    std::uint16_t font = 0;
    std::uint16_t advance = 0;
    std::vector<cairo_glyph_t> glyphs;
    std::vector<cairo_text_cluster_t> clusters;
    std::string utf8;
  };
  // Glyphs gathered at most before they are drawn: a page of 66 by 80, and
  // a bound for a page overstruck without end.
  static constexpr std::size_t max_batched = 16384;
  std::vector<Batch> batches_;  // by font and pitch
  struct Rule {
    double x, y, width;
  };
  std::vector<Rule> underlines_;  // gathered with the glyphs
  double underline_below_ = 1;
  double underline_thickness_ = 0.6;
  std::size_t batched_ = 0;
  std::vector<Struck> spaced_;  // a first pass with its blanks
};

}  // namespace cb::prn2pdf
