#include "prn2pdf/pdf_pages.h"

#include <cairo-pdf.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "prn2pdf/charset.h"
#include "prn2pdf/failure.h"

namespace cb::prn2pdf {

namespace {

constexpr double points_per_inch = 72;
constexpr double columns_per_inch = 10;
constexpr double lines_per_inch = 6;
// The paper model's units a point.
constexpr double units_across_per_point = 360.0 / points_per_inch;
constexpr double units_down_per_point = 216.0 / points_per_inch;

cairo_status_t write_to(void* closure, const unsigned char* data, unsigned int length) {
  return static_cast<Destination*>(closure)->write(data, length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

// A code point that UTF-8 cannot carry (a surrogate, or beyond U+10FFFF)
// is drawn and mapped back as U+FFFD.
constexpr char32_t replacement = 0xFFFD;
char32_t drawable(char32_t c) { return (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF ? replacement : c; }

}  // namespace

PdfPages::PdfPages(const Sheet& sheet, const Layout& layout, Fonts& fonts, Destination& out,
                   const std::string& title)
    : fonts_(fonts), out_(out) {
  surface_ = cairo_pdf_surface_create_for_stream(write_to, &out_, sheet.width, sheet.height);
  cr_ = cairo_create(surface_);
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS || cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
    const cairo_status_t status =
        cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS ? cairo_surface_status(surface_) : cairo_status(cr_);
    out_.abandon();
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
    throw Failure(std::string("cairo: ") + cairo_status_to_string(status));
  }
  cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "prn2pdf");
  if (!title.empty()) cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, title.c_str());

  cell_width_ = points_per_inch / columns_per_inch;
  line_height_ = points_per_inch / lines_per_inch;
  em_ = cell_width_ / fonts_.advance_per_em();
  baseline_ = line_height_ * fonts_.ascent_share();
  // A glyph's box, as a reader takes it (the font's ascender and
  // descender), is taller than the line.
  const double above = std::max(0.0, fonts_.ascender_per_em() * em_ - baseline_);
  const double below = std::max(0.0, fonts_.descender_per_em() * em_ - (line_height_ - baseline_));
  const Placement placed = place(sheet, layout, above, below);
  // The CTM stays from page to page: set once.
  cairo_translate(cr_, placed.left, placed.top);
  cairo_scale(cr_, placed.scale, placed.scale);
  cairo_set_source_rgb(cr_, 0, 0, 0);
  underline_below_ = fonts_.underline_below_per_em() * em_;
  underline_thickness_ = std::max(fonts_.underline_thickness_per_em() * em_, 0.3);
}

Placement place(const Sheet& sheet, const Layout& layout, double above, double below) {
  const double width = layout.size.columns * points_per_inch / columns_per_inch;
  const double lines_height = layout.size.lines * points_per_inch / lines_per_inch;
  const double height = lines_height + above + below;
  const double margin = layout.margin_mm * points_per_inch / 25.4;
  // A margin that leaves no room at all leaves a point of it.
  const double room_width = std::max(sheet.width - 2 * margin, 1.0);
  const double room_height = std::max(sheet.height - 2 * margin, 1.0);
  Placement placed;
  placed.scale = std::min({1.0, room_width / width, room_height / height});
  placed.left = (sheet.width - width * placed.scale) / 2;
  placed.top = (sheet.height - height * placed.scale) / 2 + above * placed.scale;
  return placed;
}

PdfPages::~PdfPages() {
  // Unfinished: the run failed, and cairo's ending of the document is not
  // to reach the destination.
  if (cr_) out_.abandon();
  for (const Scaled& font : scaled_) cairo_scaled_font_destroy(font.scaled);
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(surface_);
}

cairo_scaled_font_t* PdfPages::scaled(std::uint16_t font, std::uint16_t advance) {
  for (const Scaled& known : scaled_) {
    if (known.font == font && known.advance == advance) return known.scaled;
  }
  cairo_matrix_t matrix, ctm;
  // A narrower or wider pitch is the same glyph drawn narrower or wider.
  cairo_matrix_init_scale(&matrix, em_ * advance / PaperModel::column_units, em_);
  cairo_get_matrix(cr_, &ctm);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_scaled_font_t* made = cairo_scaled_font_create(fonts_.face(font), &matrix, &ctm, options);
  cairo_font_options_destroy(options);
  if (cairo_scaled_font_status(made) != CAIRO_STATUS_SUCCESS) {
    cairo_scaled_font_destroy(made);
    throw Failure("font " + fonts_.file() + ": cairo cannot scale it");
  }
  scaled_.push_back(Scaled{font, advance, made});
  return made;
}

PdfPages::Batch& PdfPages::batch_for(std::uint16_t font, std::uint16_t advance) {
  for (Batch& batch : batches_) {
    if (batch.font == font && batch.advance == advance) return batch;
  }
  batches_.emplace_back();
  batches_.back().font = font;
  batches_.back().advance = advance;
  return batches_.back();
}

void PdfPages::strike(int y, int pass, std::span<const Struck> glyphs) {
  if (glyphs.empty()) return;
  std::span<const Struck> struck = glyphs;
  if (pass == 0) {
    // The blanks between the first pass's glyphs, as spaces of the pitch
    // before them, so that a reader gets the line's blanks back.
    bool gaps = false;
    for (std::size_t i = 1; i < glyphs.size() && !gaps; ++i) {
      gaps = glyphs[i].x != glyphs[i - 1].x + glyphs[i - 1].advance;
    }
    if (gaps) {
      spaced_.clear();
      for (const Struck& g : glyphs) {
        if (!spaced_.empty()) {
          const Struck last = spaced_.back();
          for (std::uint32_t x = last.x + last.advance; x + last.advance <= g.x; x += last.advance) {
            spaced_.push_back(Struck{x, last.advance, plain, U' '});
          }
        }
        spaced_.push_back(g);
      }
      struck = spaced_;
    }
  }
  const double top = y / units_down_per_point;
  const double baseline = top + baseline_;
  for (const Struck& s : struck) {
    bool missing = false;
    char32_t code = drawable(s.code);
    const FontGlyph g = fonts_.glyph(code, s.style & (bold | italic), missing);
    if (missing) {
      if (first_missing_ == 0) first_missing_ = s.code;
      code = replacement;  // drawn as U+FFFD, and taken back as it
    }
    Batch& batch = batch_for(g.font, s.advance);
    const std::size_t before = batch.utf8.size();
    append_utf8(batch.utf8, code);
    batch.clusters.push_back(cairo_text_cluster_t{static_cast<int>(batch.utf8.size() - before), 1});
    const double x = s.x / units_across_per_point;
    batch.glyphs.push_back(cairo_glyph_t{g.index, x, baseline});
    if (s.style & underlined) {
      const double width = s.advance / units_across_per_point;
      const double at = baseline + underline_below_;
      if (!underlines_.empty() && underlines_.back().y == at && underlines_.back().x + underlines_.back().width == x) {
        underlines_.back().width += width;
      } else {
        underlines_.push_back(Rule{x, at, width});
      }
    }
    ++batched_;
  }
  if (batched_ >= max_batched) draw();
}

void PdfPages::draw() {
  for (Batch& batch : batches_) {
    if (batch.glyphs.empty()) continue;
    cairo_set_scaled_font(cr_, scaled(batch.font, batch.advance));
    cairo_show_text_glyphs(cr_, batch.utf8.data(), static_cast<int>(batch.utf8.size()), batch.glyphs.data(),
                           static_cast<int>(batch.glyphs.size()), batch.clusters.data(),
                           static_cast<int>(batch.clusters.size()), cairo_text_cluster_flags_t{});
    batch.glyphs.clear();
    batch.clusters.clear();
    batch.utf8.clear();
  }
  if (!underlines_.empty()) {
    for (const Rule& rule : underlines_) cairo_rectangle(cr_, rule.x, rule.y, rule.width, underline_thickness_);
    cairo_fill(cr_);
    underlines_.clear();
  }
  batched_ = 0;
}

void PdfPages::check() {
  if (out_.error() != 0) throw Failure(with_reason("writing " + out_.name(), out_.error()));
  const cairo_status_t status = surface_ ? cairo_surface_status(surface_) : CAIRO_STATUS_NULL_POINTER;
  if (status != CAIRO_STATUS_SUCCESS) throw Failure(std::string("cairo: ") + cairo_status_to_string(status));
  const cairo_status_t drawing = cr_ ? cairo_status(cr_) : CAIRO_STATUS_NULL_POINTER;
  if (drawing != CAIRO_STATUS_SUCCESS) throw Failure(std::string("cairo: ") + cairo_status_to_string(drawing));
}

void PdfPages::end_page() {
  draw();
  cairo_show_page(cr_);
  check();
}

void PdfPages::finish() {
  for (const Scaled& font : scaled_) cairo_scaled_font_destroy(font.scaled);
  scaled_.clear();
  cairo_destroy(cr_);
  cr_ = nullptr;
  cairo_surface_finish(surface_);
  if (out_.error() != 0) throw Failure(with_reason("writing " + out_.name(), out_.error()));
  const cairo_status_t status = cairo_surface_status(surface_);
  if (status != CAIRO_STATUS_SUCCESS) throw Failure(std::string("cairo: ") + cairo_status_to_string(status));
}

}  // namespace cb::prn2pdf
