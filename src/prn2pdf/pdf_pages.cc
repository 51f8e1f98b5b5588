/*
 * Turns rows of struck glyphs into PDF text operators and, after the last page, embeds the fonts
 * they used. strike() looks each character up and gathers neighbours of the same font, manner and
 * pitch into run_; flush_run() writes the run to content_, while underlines collect in rules_.
 * end_page() wraps both in one content stream, hands it to file_ and resets the text state.
 * Meanwhile used_ records the glyphs drawn, from which finish() has embed() make the subsets, so
 * finish() has to follow the last end_page(). An object destroyed before finish() succeeds
 * abandons the output.
 */
#include "prn2pdf/pdf_pages.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include <hb-subset.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "prn2pdf/failure.h"

namespace cb::prn2pdf {

namespace {

constexpr double points_per_inch = 72;
constexpr double columns_per_inch = 10;
constexpr double lines_per_inch = 6;
// The paper model's units a point.
constexpr double units_across_per_point = 360.0 / points_per_inch;
// So a line of 12 points is 36 units down, and a cell of 7.2 points is 36 units across.
constexpr double units_down_per_point = 216.0 / points_per_inch;
// The slant of a face drawn italic from an upright one.
constexpr double slant = 0.2;

// A code point that UTF-8 cannot carry (a surrogate, or beyond U+10FFFF)
// is drawn and mapped back as U+FFFD.
constexpr char32_t replacement = 0xFFFD;
char32_t drawable(char32_t c) { return (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF ? replacement : c; }

constexpr char hex_digits[] = "0123456789ABCDEF";

// A byte of a literal string: the delimiters and the backslash escaped, and
// CR, which a reader would take as a line end.
void append_literal(std::string& to, std::uint8_t byte) {
  if (byte == '(' || byte == ')' || byte == '\\') {
    to.push_back('\\');
  } else if (byte == '\r') {
    to += "\\r";
    return;
  }
  to.push_back(static_cast<char>(byte));
}

// The index has to fit in 16 bits. Either byte may happen to be a delimiter, so both go through
// the escaping: index 0x0128 becomes 01 5C 28, its low byte being "(".
void append_code(std::string& to, std::uint32_t index) {
  append_literal(to, static_cast<std::uint8_t>(index >> 8));
  append_literal(to, static_cast<std::uint8_t>(index & 0xFF));
}

void append_hex4(std::string& to, std::uint32_t value) {
  // The shift binds tighter than the mask, so each turn takes four bits, highest first; bits above
  // the sixteenth are lost.
  for (int shift = 12; shift >= 0; shift -= 4) to.push_back(hex_digits[value >> shift & 0xF]);
}

// A code point as UTF-16BE hex.
void append_utf16(std::string& to, char32_t c) {
  if (c >= 0x10000) {
    // Beyond the BMP a surrogate pair is needed: U+1F600 leaves v = 0xF600, which gives D83D and
    // DE00.
    const char32_t v = c - 0x10000;
    append_hex4(to, 0xD800 + (v >> 10));
    append_hex4(to, 0xDC00 + (v & 0x3FF));
  } else {
    append_hex4(to, c);
  }
}

// UTF-8 (valid: as_utf8 made it) to code points.
std::vector<char32_t> code_points(const std::string& utf8) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the length, and the mask keeps its payload bits: E2 82 AC has length 3
    // and mask 0x0F, so c goes from 2 to 0x82 to 0x20AC.
    const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? char32_t{b} : char32_t{b} & (0x7Fu >> length);
    // The test against size() keeps a sequence cut short at the end from reading past the string.
    for (int k = 1; k < length && i + static_cast<std::size_t>(k) < utf8.size(); ++k) {
      c = c << 6 | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
    }
    out.push_back(c);
    i += static_cast<std::size_t>(length);
  }
  return out;
}

std::string reference(std::uint32_t number) { return std::to_string(number) + " 0 R"; }

// Owns what HarfBuzz made.
struct Subset {
  hb_blob_t* file = nullptr;
  hb_face_t* face = nullptr;
  hb_subset_input_t* input = nullptr;
  hb_face_t* subset = nullptr;
  hb_blob_t* bytes = nullptr;
  // HarfBuzz's destroy functions accept null, so embed() may throw after any step and what was
  // made until then is still released.
  ~Subset() {
    hb_blob_destroy(bytes);
    hb_face_destroy(subset);
    hb_subset_input_destroy(input);
    hb_face_destroy(face);
    hb_blob_destroy(file);
  }
};

}  // namespace

// For 80 columns by 66 lines on a sheet of 612 by 792 points with a 6 mm margin and no overhang,
// the block is 576 by 792 and the room about 578 by 758. The height decides: scale is about 0.957,
// left about 30.4 and top about 17.
Placement place(const Sheet& sheet, const Layout& layout, double above, double below) {
  const double width = layout.size.columns * points_per_inch / columns_per_inch;
  const double lines_height = layout.size.lines * points_per_inch / lines_per_inch;
  const double height = lines_height + above + below;
  const double margin = layout.margin_mm * points_per_inch / 25.4;
  // A margin that leaves no room at all leaves a point of it.
  const double room_width = std::max(sheet.width - 2 * margin, 1.0);
  const double room_height = std::max(sheet.height - 2 * margin, 1.0);
  Placement placed;
  // The 1.0 keeps a small form at its own size instead of enlarging it; one factor for both
  // directions keeps the cells' proportions.
  placed.scale = std::min({1.0, room_width / width, room_height / height});
  placed.left = (sheet.width - width * placed.scale) / 2;
  // What is centred is the block with its overhangs, so the first line starts the scaled `above`
  // below that box's top.
  placed.top = (sheet.height - height * placed.scale) / 2 + above * placed.scale;
  return placed;
}

PdfPages::PdfPages(const Sheet& sheet, const Layout& layout, Fonts& fonts, Destination& out, const std::string& title)
    : fonts_(fonts), out_(out), file_(out), sheet_width_(sheet.width), sheet_height_(sheet.height), title_(title) {
  const double cell_width = points_per_inch / columns_per_inch;
  const double line_height = points_per_inch / lines_per_inch;
  // The em at which a glyph's advance fills a cell: a font advancing 0.6 em gets 7.2 / 0.6 = 12
  // points.
  em_ = cell_width / fonts_.advance_per_em();
  baseline_ = line_height * fonts_.ascent_share();
  // A glyph's box, as a reader takes it (the font's ascender and
  // descender), is taller than the line.
  const double above = std::max(0.0, fonts_.ascender_per_em() * em_ - baseline_);
  // Zero when the descender stays inside the line. With an em of 12, a baseline at 9.6 and a
  // descender of 0.3 em, the box reaches 3.6 points under the baseline where the line has 2.4, so
  // `below` is 1.2.
  const double below = std::max(0.0, fonts_.descender_per_em() * em_ - (line_height - baseline_));
  const Placement placed = place(sheet, layout, above, below);
  underline_below_ = fonts_.underline_below_per_em() * em_;
  // However thin the font's own underline is, the rule gets at least 0.3 points before scaling.
  underline_thickness_ = std::max(fonts_.underline_thickness_per_em() * em_, 0.3);

  // Points of the block from its top left corner, y upwards: a line's
  // baseline stands at a negative y.
  page_start_ = "q ";
  // The matrix scales and moves the origin to the block's corner. PDF counts y from the sheet's
  // bottom, hence the height less placed.top. The q and BT opened here are closed by end_page().
  append_number(page_start_, placed.scale, 6);
  page_start_ += " 0 0 ";
  append_number(page_start_, placed.scale, 6);
  page_start_ += " ";
  append_number(page_start_, placed.left, 4);
  page_start_ += " ";
  append_number(page_start_, sheet.height - placed.top, 4);
  page_start_ += " cm\nBT\n";
  // Numbered now because each page names pages_root_ as its parent long before finish() writes
  // that object; finish() writes all four.
  catalog_ = file_.reserve();
  pages_root_ = file_.reserve();
  resources_ = file_.reserve();
  info_ = file_.reserve();
  content_.reserve(64 * 1024);
}

PdfPages::~PdfPages() {
  // Unfinished: the run failed, and no ending of the document is to reach
  // the destination.
  if (!finished_) out_.abandon();
}

// Fills the width table on demand. used_[font] must exist already, which look_up() sees to before
// it calls. An advance of 1229 in an em of 2048 units gives 600.
std::int32_t PdfPages::width_of(std::uint16_t font, std::uint32_t index) {
  Used& used = used_[font];
  if (index >= used.width.size()) return 0;
  std::int32_t& width = used.width[index];
  if (width < 0) {
    const auto face = static_cast<FT_Face>(fonts_.ft_face(font));
    FT_Fixed advance = 0;
    FT_Get_Advance(face, index, FT_LOAD_NO_SCALE, &advance);
    const double em = face->units_per_EM > 0 ? face->units_per_EM : 2048.0;
    width = static_cast<std::int32_t>(static_cast<double>(advance) * 1000.0 / em + 0.5);
  }
  return width;
}

// Draws one pass over a line whose top is at y. Glyphs are expected in the order they are to be
// shown; a run goes on only while each starts where the last ended.
void PdfPages::strike(int y, int pass, std::span<const Struck> glyphs) {
  if (glyphs.empty()) return;
  std::span<const Struck> struck = glyphs;
  if (pass == 0) {
    // The blanks between the first pass's glyphs, as spaces of the pitch
    // before them, so that a reader gets the line's blanks back.
    bool gaps = false;
    // Glyphs that already touch need no copy, so spaced_ is filled only when some neighbour is not
    // adjacent.
    for (std::size_t i = 1; i < glyphs.size() && !gaps; ++i) {
      gaps = glyphs[i].x != glyphs[i - 1].x + glyphs[i - 1].advance;
    }
    if (gaps) {
      spaced_.clear();
      for (const Struck& g : glyphs) {
        if (!spaced_.empty()) {
          // A copy, because push_back below may move the vector's storage. With the last glyph at
          // 0, an advance of 36 and the next glyph at 108, spaces go in at 36 and 72; a remainder
          // narrower than the advance stays a gap.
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
  const double baseline = y / units_down_per_point + baseline_;
  for (const Struck& s : struck) {
    const Drawn d = look_up(drawable(s.code), s.style);
    if (d.index == no_glyph) continue;  // no such glyph: nothing to draw
    char32_t code = drawable(s.code);
    if (d.missing) {
      // Keeps the character as it was struck, not its drawable form, for the warning at the end of
      // the run.
      if (first_missing_ == 0) first_missing_ = s.code;
      code = replacement;  // drawn as U+FFFD, and taken back as it
    }
    const std::uint16_t font = d.font;
    // Taken after look_up(), which may resize used_ and would leave an earlier reference dangling.
    Used& used = used_[font];
    // The first character to use a glyph names it: if two characters share one glyph, copied text
    // gives the first for both.
    if (used.code[d.index] == 0) used.code[d.index] = code;
    used.any = true;
    const std::int32_t width = d.width;
    const bool stroked = d.stroked;
    const bool slanted = d.slanted;
    // A run is one string under one matrix, so whatever the font, the rendering mode or the matrix
    // depends on must match. The width counts too, since flush_run() works out the horizontal
    // scale from a single width.
    if (!run_.text.empty() && (run_.font != font || run_.stroked != stroked || run_.slanted != slanted ||
                              run_.advance != s.advance || run_.width != width || run_.end != s.x ||
                              run_.baseline != baseline)) {
      flush_run();
    }
    if (run_.text.empty()) {
      run_.font = font;
      run_.stroked = stroked;
      run_.slanted = slanted;
      run_.advance = s.advance;
      run_.width = width;
      run_.x = s.x;
      run_.baseline = baseline;
    }
    run_.end = s.x + s.advance;
    // Two bytes a glyph, big-endian, as Identity-H reads them.
    append_code(run_.text, d.index);
    if (s.style & underlined) {
      const double x = s.x / units_across_per_point;
      // The rule's lower edge, as "re" grows upwards from it. With a baseline of 9.6, a distance
      // of 1 and a thickness of 0.6 it is -11.2, and the rule fills -11.2 to -10.6.
      const double rule_y = -(baseline + underline_below_ + underline_thickness_);
      // A rule goes on under the next glyph; else it is written and another
      // begins.
      if (rule_end_x_ != x || rule_y_ != rule_y) {
        write_rule();
        rule_start_x_ = x;
        rule_y_ = rule_y;
      }
      rule_end_x_ = x + s.advance / units_across_per_point;
    }
  }
  // No run outlives its strike, but an underline may: it waits for a glyph that continues it, or
  // for end_page().
  flush_run();
}

// Finds the embedded font and glyph for a character and prepares that font's used_ entry on first
// sight. BMP characters are answered from a table per manner, made when the manner first occurs;
// others are looked up each time.
PdfPages::Drawn PdfPages::look_up(char32_t code, std::uint8_t style) {
  // Indexes drawn_, so the bold and italic bits together must stay below 4; the underline plays no
  // part in choosing a glyph.
  const std::size_t manner = style & (bold | italic);
  Drawn* cached = nullptr;
  if (code < 0x10000) {
    std::vector<Drawn>& table = drawn_[manner];
    if (table.empty()) table.assign(0x10000, Drawn{});
    cached = &table[code];
    if (cached->known) return *cached;
  }
  bool missing = false;
  const FontGlyph g = fonts_.glyph(code, static_cast<std::uint8_t>(manner), missing);
  // The number from glyph() tells whether to stroke or slant, while drawn_from() gives the number
  // under which the font is embedded and counted.
  const std::uint16_t font = fonts_.drawn_from(g.font);
  if (font >= used_.size()) used_.resize(font + std::size_t{1});
  Used& used = used_[font];
  if (used.code.empty()) {
    const auto face = static_cast<FT_Face>(fonts_.ft_face(font));
    // At least one entry, since an empty table is what marks a font as not yet prepared. Zero
    // means unused, and -1 a width not yet asked for.
    used.code.assign(static_cast<std::size_t>(std::max<FT_Long>(face->num_glyphs, 1)), 0);
    used.width.assign(used.code.size(), -1);
  }
  Drawn d;
  d.known = true;
  d.missing = missing;
  d.font = font;
  d.stroked = fonts_.emboldened(g.font);
  d.slanted = fonts_.slanted(g.font);
  // An index past the font's glyph count becomes no_glyph, which keeps strike()'s use of
  // used.code[d.index] in range.
  d.index = g.index < used.code.size() ? g.index : no_glyph;
  d.width = d.index == no_glyph ? 0 : width_of(font, g.index);
  if (cached) *cached = d;
  return d;
}

// Writes the pending run, leaving out operators whose effect already holds in the page's stream.
// Clearing the text is what lets strike() start another run.
void PdfPages::flush_run() {
  if (run_.text.empty()) return;
  if (current_font_ != run_.font) {
    content_ += "/F";
    content_ += std::to_string(run_.font);
    content_ += " ";
    append_number(content_, em_, 5);
    content_ += " Tf\n";
    current_font_ = run_.font;
  }
  if (current_stroked_ != run_.stroked) {
    // Bold from an upright face: each glyph filled and stroked round.
    content_ += run_.stroked ? "2 Tr 0.04 w\n" : "0 Tr\n";
    current_stroked_ = run_.stroked;
  }
  // The glyph's own advance scaled to the cell's width across.
  const double natural = run_.width > 0 ? run_.width / 1000.0 * em_ : run_.advance / units_across_per_point;
  const double across = run_.advance / units_across_per_point / natural;
  const double shear = run_.slanted ? slant : 0;
  const double x = run_.x / units_across_per_point;
  const double y = -run_.baseline;
  if (line_origin_ && across == origin_across_ && shear == origin_shear_) {
    // The same matrix, moved: Td's offsets are in text space.
    const double ty = y - origin_y_;
    // Under the matrix [across 0 shear 1 x y], a Td of tx, ty moves across * tx + shear * ty
    // sideways, so tx is solved from that. Going 12 points down at the same x with shear 0.2 and
    // across 1 gives tx = 2.4.
    append_number(content_, (x - origin_x_ - ty * shear) / across, 3);
    content_ += " ";
    append_number(content_, ty);
    content_ += " Td(";
  } else {
    append_number(content_, across, 5);
    content_ += " 0 ";
    append_number(content_, shear);
    content_ += " 1 ";
    append_number(content_, x);
    content_ += " ";
    append_number(content_, y);
    content_ += " Tm(";
    origin_across_ = across;
    origin_shear_ = shear;
    line_origin_ = true;
  }
  // The run's start, not its end: Td counts from the start of the current text line, and Tj does
  // not move that.
  origin_x_ = x;
  origin_y_ = y;
  content_ += run_.text;
  content_ += ")Tj\n";
  run_.text.clear();
}

// Path operators may not stand between BT and ET, so rules gather apart from the text until
// end_page(). A negative end means that no rule is pending.
void PdfPages::write_rule() {
  if (rule_end_x_ < 0) return;
  append_number(rules_, rule_start_x_);
  rules_ += " ";
  append_number(rules_, rule_y_);
  rules_ += " ";
  append_number(rules_, rule_end_x_ - rule_start_x_);
  rules_ += " ";
  append_number(rules_, underline_thickness_);
  rules_ += " re\n";
  rule_end_x_ = -1;
}

// Turns an error held by the destination into a Failure, so that a run whose output has failed
// stops at a page's end instead of rendering the rest.
void PdfPages::check() {
  if (out_.error() != 0) throw Failure(with_reason("writing " + out_.name(), out_.error()));
}

// Both pending pieces, the run and the rule, must be written out before the test for emptiness, or
// the last of them would be lost.
void PdfPages::end_page() {
  flush_run();
  write_rule();
  const std::uint32_t page = file_.reserve();
  pages_.push_back(page);
  // A blank page still gets its page object, so that it counts, but no content stream.
  if (content_.empty() && rules_.empty()) {
    file_.object(page, "<</Type/Page/Parent " + reference(pages_root_) + ">>");
  } else {
    const std::uint32_t contents = file_.reserve();
    std::string stream = page_start_;
    stream += content_;
    // Text ends before the rules begin; a single "f" then fills all the rectangles, and Q undoes
    // the scaling of page_start_.
    stream += "ET\n";
    if (!rules_.empty()) {
      stream += rules_;
      stream += "f\n";
    }
    stream += "Q\n";
    file_.stream(contents, "", stream);
    file_.object(page, "<</Type/Page/Parent " + reference(pages_root_) + "/Contents " + reference(contents) + ">>");
  }
  content_.clear();
  rules_.clear();
  // A new content stream starts from the default text state. Without this reset the next page
  // would leave out its first Tf or Tm and rely on one in the previous stream.
  current_font_ = -1;
  current_stroked_ = false;
  line_origin_ = false;
  check();
}

// Writes the subset, its descriptor, the descendant font and the Unicode map, then the Type0 font
// under the number the caller reserved for the resources.
void PdfPages::embed(std::uint16_t font, std::uint32_t type0) {
  const auto face = static_cast<FT_Face>(fonts_.ft_face(font));
  const Used& used = used_[font];
  const std::string& path = fonts_.file(font);
  Subset subset;
  subset.file = hb_blob_create_from_file_or_fail(path.c_str());
  if (!subset.file) throw Failure("font file " + path + ": cannot be read");
  subset.face = hb_face_create(subset.file, static_cast<unsigned>(fonts_.face_index(font)));
  subset.input = hb_subset_input_create_or_fail();
  if (!subset.input) throw std::bad_alloc();
  hb_set_t* glyphs = hb_subset_input_glyph_set(subset.input);
  // Glyph 0 is what a font shows for undefined codes, so the subset keeps it although no page may
  // have drawn it.
  hb_set_add(glyphs, 0);
  std::uint32_t tag_hash = 2166136261u;
  for (std::uint32_t index = 0; index < used.code.size(); ++index) {
    if (used.code[index] == 0) continue;
    hb_set_add(glyphs, index);
    // The order of the indices and their values alone decide the hash, so the same set of glyphs
    // gives the same tag.
    tag_hash = (tag_hash ^ index) * 16777619u;
  }
  // The glyphs keep their indices: the pages' strings name them so.
  hb_subset_input_set_flags(subset.input, HB_SUBSET_FLAGS_RETAIN_GIDS);
  subset.subset = hb_subset_or_fail(subset.face, subset.input);
  if (!subset.subset) throw Failure("font file " + path + ": HarfBuzz cannot make a subset of it");
  subset.bytes = hb_face_reference_blob(subset.subset);
  unsigned int length = 0;
  const char* data = hb_blob_get_data(subset.bytes, &length);
  // A CFF table means PostScript outlines: the font then goes in as OpenType under FontFile3 with
  // a CIDFontType0, otherwise as TrueType under FontFile2 with a CIDFontType2.
  hb_blob_t* cff = hb_face_reference_table(subset.subset, HB_TAG('C', 'F', 'F', ' '));
  const bool outlines_cff = hb_blob_get_length(cff) > 0;
  hb_blob_destroy(cff);

  std::string name;
  // PDF marks a subset by six capitals and a plus sign. The digits come lowest first in base 26: a
  // hash of 27 would give BBAAAA.
  for (int i = 0; i < 6; ++i, tag_hash /= 26) name.push_back(static_cast<char>('A' + tag_hash % 26));
  name += "+";
  const char* postscript = FT_Get_Postscript_Name(face);
  for (const char* c = postscript ? postscript : "Font"; *c; ++c) {
    // A name holds no PDF delimiters and no blanks.
    if (*c > 0x20 && *c < 0x7F && std::string_view("()<>[]{}/%#").find(*c) == std::string_view::npos) name.push_back(*c);
  }
  const double em = face->units_per_EM > 0 ? face->units_per_EM : 2048.0;
  const auto per_mille = [&](FT_Pos v) { return std::to_string(std::lround(static_cast<double>(v) * 1000.0 / em)); };

  const std::uint32_t font_file = file_.reserve();
  const std::uint32_t descriptor = file_.reserve();
  const std::uint32_t descendant = file_.reserve();
  const std::uint32_t to_unicode = file_.reserve();
  file_.stream(font_file, outlines_cff ? "/Subtype/OpenType" : "/Length1 " + std::to_string(length),
               std::span(data, length));
  // In Flags, 4 is symbolic and 1 is fixed pitch, so a monospaced font gets 5.
  file_.object(descriptor, "<</Type/FontDescriptor/FontName/" + name + "/Flags " +
                               std::to_string(4 + (FT_IS_FIXED_WIDTH(face) ? 1 : 0)) + "/FontBBox[" +
                               per_mille(face->bbox.xMin) + " " + per_mille(face->bbox.yMin) + " " +
                               per_mille(face->bbox.xMax) + " " + per_mille(face->bbox.yMax) +
                               "]/ItalicAngle 0/Ascent " + per_mille(face->ascender) + "/Descent " +
                               per_mille(face->descender) + "/CapHeight " + per_mille(face->ascender) +
                               "/StemV 80/" + (outlines_cff ? "FontFile3 " : "FontFile2 ") +
                               reference(font_file) + ">>");
  // The widths: the most common one by default, the others listed.
  std::int32_t common = 0;
  // Takes the first nonzero width in index order. If glyphs 3, 5, 7 and 9 have widths 0, 600, 600
  // and 1200, the default is 600 and the list 3[0]9[1200]. Glyphs in use have been through
  // width_of(), so no -1 is met here.
  for (std::uint32_t index = 0; index < used.code.size() && common == 0; ++index) {
    if (used.code[index] != 0) common = used.width[index];
  }
  std::string widths;
  for (std::uint32_t index = 0; index < used.code.size(); ++index) {
    if (used.code[index] == 0 || used.width[index] == common) continue;
    widths += std::to_string(index) + "[" + std::to_string(used.width[index]) + "]";
  }
  file_.object(descendant, std::string("<</Type/Font/Subtype/") + (outlines_cff ? "CIDFontType0" : "CIDFontType2") +
                               "/BaseFont/" + name +
                               "/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>/FontDescriptor " +
                               reference(descriptor) + "/DW " + std::to_string(common) +
                               (widths.empty() ? std::string() : "/W[" + widths + "]") +
                               (outlines_cff ? "" : "/CIDToGIDMap/Identity") + ">>");
  std::string cmap =
      "/CIDInit/ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo<</Registry(Adobe)/Ordering(UCS)/Supplement 0>>def\n"
      "/CMapName/Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000><FFFF>\nendcodespacerange\n";
  std::vector<std::uint32_t> mapped;
  for (std::uint32_t index = 0; index < used.code.size(); ++index) {
    if (used.code[index] != 0) mapped.push_back(index);
  }
  // A bfchar block may hold at most 100 entries, so 250 glyphs make blocks of 100, 100 and 50.
  for (std::size_t at = 0; at < mapped.size(); at += 100) {
    const std::size_t count = std::min<std::size_t>(100, mapped.size() - at);
    cmap += std::to_string(count) + " beginbfchar\n";
    for (std::size_t k = at; k < at + count; ++k) {
      cmap += "<";
      append_hex4(cmap, mapped[k]);
      cmap += "><";
      append_utf16(cmap, used.code[mapped[k]]);
      cmap += ">\n";
    }
    cmap += "endbfchar\n";
  }
  cmap += "endcmap\nCMapName currentdict/CMap defineresource pop\nend\nend\n";
  file_.stream(to_unicode, "", cmap);
  file_.object(type0, "<</Type/Font/Subtype/Type0/BaseFont/" + name + "/Encoding/Identity-H/DescendantFonts[" +
                          reference(descendant) + "]/ToUnicode " + reference(to_unicode) + ">>");
}

void PdfPages::finish() {
  std::string fonts = "<</Font<<";
  for (std::uint16_t font = 0; font < used_.size(); ++font) {
    // A font may have an entry from look_up() without a glyph of it having been drawn; such a font
    // is not embedded.
    if (!used_[font].any) continue;
    const std::uint32_t type0 = file_.reserve();
    embed(font, type0);
    fonts += "/F" + std::to_string(font) + " " + reference(type0);
  }
  fonts += ">>>>";
  file_.object(resources_, fonts);
  file_.begin(pages_root_);
  // The sheet size and the resources stand on the root, from which the pages inherit them; that is
  // why the page objects carry neither.
  file_.append("<</Type/Pages/Count " + std::to_string(pages_.size()) + "/MediaBox[0 0 ");
  std::string box;
  append_number(box, sheet_width_);
  box += " ";
  append_number(box, sheet_height_);
  file_.append(box + "]/Resources " + reference(resources_) + "/Kids[");
  std::string kids;
  for (const std::uint32_t page : pages_) {
    kids += reference(page);
    kids += ' ';
    // Handed over in pieces, so that a long document's list is not built as one string.
    if (kids.size() > 60000) {
      file_.append(kids);
      kids.clear();
    }
  }
  file_.append(kids + "]>>");
  file_.end();
  file_.object(catalog_, "<</Type/Catalog/Pages " + reference(pages_root_) + ">>");
  std::string info = "<</Creator(prn2pdf)/Producer(prn2pdf)";
  if (!title_.empty()) {
    // FEFF is the byte order mark that tells a reader the title is UTF-16BE.
    info += "/Title<FEFF";
    for (const char32_t c : code_points(title_)) append_utf16(info, c);
    info += ">";
  }
  file_.object(info_, info + ">>");
  file_.finish(catalog_, info_);
  check();
  // Set last, after check(): an exception anywhere above leaves it false, and the destructor then
  // abandons the output.
  finished_ = true;
}

}  // namespace cb::prn2pdf
