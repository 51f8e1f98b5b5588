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

class PdfPages : public PageSink {
 public:
  // Lays a block of `size` lines at 6 an inch and columns at 10 an inch out
  // centred on the sheet, scaled down to fit when it is larger. The PDF
  // goes to `out`. Throws Failure when cairo cannot start a surface.
  PdfPages(const Sheet& sheet, PaperSize size, Fonts& fonts, Destination& out, const std::string& title);
  ~PdfPages() override;
  PdfPages(const PdfPages&) = delete;
  PdfPages& operator=(const PdfPages&) = delete;

  // The first pass's blanks between glyphs are drawn too, as spaces: a
  // reader that takes the text back (pdftotext, a search, a copy) gets the
  // blanks of the line exactly.
  void strike(int line, int pass, std::span<const Struck> glyphs) override;
  // Shows the page; throws Failure when a write or cairo has failed.
  void end_page() override;
  // Ends the document; throws Failure as end_page.
  void finish();

  // The first character that no font had, or 0.
  char32_t first_missing() const { return first_missing_; }

 private:
  void check();
  void draw();  // the gathered glyphs, a call a font
  cairo_scaled_font_t* scaled(std::uint16_t font);

  Fonts& fonts_;
  Destination& out_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  std::vector<cairo_scaled_font_t*> scaled_;  // by font number; made when first used
  double cell_width_ = 7.2;
  double line_height_ = 12;
  double baseline_ = 9.6;  // from the top of a line
  double em_ = 12;
  char32_t first_missing_ = 0;
  // The glyphs gathered for one call, with their text.
  struct Batch {
    std::vector<cairo_glyph_t> glyphs;
    std::vector<cairo_text_cluster_t> clusters;
    std::string utf8;
  };
  // Glyphs gathered at most before they are drawn: a page of 66 by 80, and
  // a bound for a page overstruck without end.
  static constexpr std::size_t max_batched = 16384;
  std::vector<Batch> batches_;  // by font number
  std::size_t batched_ = 0;
  std::vector<Struck> spaced_;  // a first pass with its blanks
};

}  // namespace cb::prn2pdf
