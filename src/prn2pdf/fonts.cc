/*
 * Turns characters into glyph numbers for a listing: fontconfig picks the font files, FreeType
 * opens them, and a font's number is its place in fonts_, with the main font at 0. A character
 * goes through glyph() to a cache, on its first request to lookup(), and from there to the main
 * face and then to fallback_for(). The styled glyph() starts from the plain result and changes
 * only characters the main font has. Fonts are added as the text asks for them and stay until
 * release(), so numbers already handed out remain valid.
 */
#include "prn2pdf/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <strings.h>



#include "prn2pdf/failure.h"

namespace cb::prn2pdf {

namespace {

// Drawn for a character that no font gave. Where the main font lacks this one too,
// FT_Get_Char_Index gives 0, the font's missing glyph.
constexpr char32_t replacement = 0xFFFD;
// Fonts opened at most: the main one and the fallbacks.
constexpr std::size_t max_fonts = 32;
// The cache's encoding of a glyph: 0 not looked up yet.
constexpr std::uint64_t missing_bit = std::uint64_t{1} << 63;
// Keeps a finished entry apart from 0, which font 0 with glyph 0 would otherwise be.
constexpr std::uint64_t known_bit = std::uint64_t{1} << 62;

// The header keeps library_ as void*, so that its users need no FreeType headers.
FT_Library ft(void* library) { return static_cast<FT_Library>(library); }

// Owns a fontconfig pattern.
struct Pattern {
  FcPattern* p;
  explicit Pattern(FcPattern* pattern) : p(pattern) {}
  ~Pattern() {
    if (p) FcPatternDestroy(p);
  }
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;
};

std::string string_of(FcPattern* pattern, const char* object, int n = 0) {
  // fontconfig keeps the string this will point to, so the result is a copy that outlives the
  // pattern. Empty when there is no such value.
  FcChar8* value = nullptr;
  if (FcPatternGetString(pattern, object, n, &value) != FcResultMatch || !value) return {};
  return reinterpret_cast<const char*>(value);
}

}  // namespace

struct Fonts::Font {
  FT_Face ft_face = nullptr;
  std::string file;
  int index = 0;
  unsigned synthesize = 0;
  std::uint16_t base = 0;
  // FreeType counts references to a face: a font drawn from the main face holds one of its own,
  // and this gives back just that one.
  ~Font() {
    if (ft_face) FT_Done_Face(ft_face);
  }
};

namespace {

// The outlines the PDF embeds: TrueType, and CFF in OpenType.
bool embeddable(FcPattern* font) {
  const std::string format = string_of(font, FC_FONTFORMAT);
  return format == "TrueType" || format == "CFF";
}

// fontconfig's best font for a pattern, or when that is a Type 1 file the
// next best of the same family that the PDF can embed (the same fonts are
// often installed in both forms).
FcPattern* best_embeddable(FcPattern* wanted) {
  FcResult result = FcResultNoMatch;
  FcPattern* best = FcFontMatch(nullptr, wanted, &result);
  if (!best || embeddable(best)) return best;
  // FcFalse keeps fonts that add no new characters to those before them; trimming could drop the
  // very twin looked for here.
  FcFontSet* sorted = FcFontSort(nullptr, wanted, FcFalse, nullptr, &result);
  const std::string family = string_of(best, FC_FAMILY);
  for (int i = 0; sorted && i < sorted->nfont; ++i) {
    FcPattern* font = sorted->fonts[i];
    if (embeddable(font) && string_of(font, FC_FAMILY) == family) {
      FcPatternDestroy(best);
      // A new pattern that belongs to the caller, so the set can be destroyed below. When no twin
      // turns up, best stays the font that cannot be embedded, and callers test the opened face
      // with FT_IS_SFNT.
      best = FcFontRenderPrepare(nullptr, wanted, font);
      break;
    }
  }
  if (sorted) FcFontSetDestroy(sorted);
  return best;
}

// What fontconfig made of a pattern: the best font for it.
struct Match {
  std::string file;
  int index = 0;
  std::string family;
  int weight = FC_WEIGHT_REGULAR;
  int slant = FC_SLANT_ROMAN;
};

Match match(const std::string& pattern) {
  Pattern wanted(FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str())));
  if (!wanted.p) throw Failure("font " + pattern + ": not a fontconfig pattern");
  FcPatternAddBool(wanted.p, FC_SCALABLE, FcTrue);
  // Both substitutions must have run before the pattern is matched, this one first.
  FcConfigSubstitute(nullptr, wanted.p, FcMatchPattern);
  FcDefaultSubstitute(wanted.p);
  Pattern found(best_embeddable(wanted.p));
  // fontconfig answers with its closest font, which may be of another family or weight than asked,
  // so these are handed back for the caller to compare.
  Match m;
  if (found.p) {
    m.file = string_of(found.p, FC_FILE);
    FcPatternGetInteger(found.p, FC_INDEX, 0, &m.index);
    m.family = string_of(found.p, FC_FAMILY);
    FcPatternGetInteger(found.p, FC_WEIGHT, 0, &m.weight);
    FcPatternGetInteger(found.p, FC_SLANT, 0, &m.slant);
  }
  if (m.file.empty()) {
    throw Failure("no installed font matches " + pattern + " (fc-list names the fonts; DejaVu Sans Mono is in "
                  "the Debian package fonts-dejavu-core)");
  }
  return m;
}

// The characters every listing needs, which the main font must have.
constexpr char needed[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz.,:;-+*/$#%()";

// The advance of a character's glyph in font units, or 0 without one.
FT_Fixed advance_of(FT_Face face, char32_t code) {
  const FT_UInt glyph = FT_Get_Char_Index(face, code);
  // In font units, so no size has to be set on the face first. A glyph of zero width gives 0 too
  // and so counts as absent.
  FT_Fixed advance = 0;
  if (glyph == 0 || FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance) != 0) return 0;
  return advance;
}

// Refuses a main font that would not keep the columns: one that lacks a
// needed character, or whose characters differ in width. fontconfig's
// spacing is not asked: many monospaced fonts do not declare it.
void check_monospaced(FT_Face face, const std::string& pattern, const Match& m) {
  const std::string found = m.family + " (" + m.file + ")";
  // '0' is also the first character of needed, so a font without it is refused as lacking it
  // before any width is compared with 0.
  const FT_Fixed width = advance_of(face, U'0');
  for (const char* c = needed; *c; ++c) {
    const FT_Fixed advance = advance_of(face, static_cast<unsigned char>(*c));
    if (advance == 0) {
      throw Failure("font " + pattern + " is " + found + ", which has no '" + std::string(1, *c) +
                    "'; prn2pdf needs a monospaced font with the Latin letters");
    }
    if (advance != width) {
      throw Failure("font " + pattern + " is " + found +
                    ", which is not monospaced (fc-list :spacing=mono family names fonts that are)");
    }
  }
}

}  // namespace

Fonts::Fonts(const std::string& pattern) : bmp_(0x10000, 0), pattern_(pattern) {
  // A constructor that throws gets no destructor call, and library_ is a bare pointer, so the
  // library must be given back here.
  try {
    open_main();
  } catch (...) {
    release();
    throw;
  }
}

void Fonts::open_main() {
  if (pattern_.empty()) throw Failure("--font needs a font name");
  if (!FcInit()) throw Failure("fontconfig cannot start");
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) throw Failure("FreeType cannot start");
  library_ = library;
  const Match m = match(pattern_);
  // The first font opened gets number 0, which the rest of the class takes for the main font.
  open(m.file, m.index);
  FT_Face main = fonts_[0]->ft_face;
  if (!FT_IS_SFNT(main)) {
    throw Failure("font " + pattern_ + " is " + m.family + " (" + m.file +
                  "), which is no TrueType or OpenType font: prn2pdf cannot embed it");
  }
  check_monospaced(main, pattern_, m);
  // Metrics are kept as shares of an em: an advance of 1233 in an em of 2048 units gives about
  // 0.602.
  const double em = main->units_per_EM > 0 ? main->units_per_EM : 2048.0;
  advance_per_em_ = static_cast<double>(advance_of(main, U'0')) / em;
  // The descender is negative here: 1901 and -483 give a height of 2384 and an ascent share of
  // about 0.797.
  const double height = main->ascender - main->descender;
  // FreeType's underline position is the middle of the line, negative below the baseline. Position
  // -130 and thickness 90 put its top 130 - 45 = 85 units down. Without a thickness the defaults
  // in the class stay.
  if (main->underline_thickness > 0) {
    underline_below_per_em_ = (-main->underline_position - main->underline_thickness / 2.0) / em;
    underline_thickness_per_em_ = main->underline_thickness / em;
  }
  main_family_ = m.family;
  if (height > 0) {
    ascent_share_ = main->ascender / height;
    ascender_per_em_ = main->ascender / em;
    descender_per_em_ = -main->descender / em;
  }
}

Fonts::~Fonts() { release(); }

void Fonts::end_libraries() { FcFini(); }

void Fonts::release() {
  // The faces go first: FT_Done_FreeType destroys those still open, and the Font destructors would
  // then touch freed memory.
  fonts_.clear();
  if (library_) FT_Done_FreeType(ft(library_));
  library_ = nullptr;
}

const std::string& Fonts::file() const { return fonts_[0]->file; }

void* Fonts::ft_face(std::uint16_t font) const { return fonts_[font]->ft_face; }
const std::string& Fonts::file(std::uint16_t font) const { return fonts_[font]->file; }
int Fonts::face_index(std::uint16_t font) const { return fonts_[font]->index; }
std::uint16_t Fonts::drawn_from(std::uint16_t font) const { return fonts_[font]->base; }
bool Fonts::emboldened(std::uint16_t font) const { return fonts_[font]->synthesize & 1; }
bool Fonts::slanted(std::uint16_t font) const { return fonts_[font]->synthesize & 2; }


std::uint16_t Fonts::open(const std::string& file, int index) {
  // The index is part of the key because a collection file holds several faces. A face asked for
  // again keeps its number, so many characters can share one fallback font.
  const std::string key = file + ":" + std::to_string(index);
  if (const auto it = by_file_.find(key); it != by_file_.end()) return it->second;
  FT_Face face = nullptr;
  if (FT_New_Face(ft(library_), file.c_str(), index, &face) != 0) throw Failure("font file " + file + ": cannot be read");
  // Taken before add() so that it can be passed as the font's own base; drawn_from() then returns
  // the font itself.
  const auto number = static_cast<std::uint16_t>(fonts_.size());
  add(face, file, index, 0, number);
  by_file_.emplace(key, number);
  return number;
}

// Fonts drawn from the main face come here directly and are not entered in by_file_, so open()
// never returns one of them.
std::uint16_t Fonts::add(void* ft_face, const std::string& file, int index, unsigned synthesize, std::uint16_t base) {
  auto font = std::make_unique<Font>();
  font->ft_face = static_cast<FT_Face>(ft_face);
  font->file = file;
  font->index = index;
  font->synthesize = synthesize;
  font->base = base;
  const auto number = static_cast<std::uint16_t>(fonts_.size());
  fonts_.push_back(std::move(font));
  return number;
}

std::uint16_t Fonts::fallback_for(char32_t code) {
  // 0 stands for no fallback, which is free for that because lookup() has tried font 0 already. At
  // the limit, where styled fonts count too, no search is made and the character is reported
  // missing.
  if (fonts_.size() >= max_fonts) return 0;
  Pattern wanted(FcNameParse(reinterpret_cast<const FcChar8*>(pattern_.c_str())));
  if (!wanted.p) return 0;
  FcCharSet* chars = FcCharSetCreate();
  FcCharSetAddChar(chars, code);
  FcPatternAddCharSet(wanted.p, FC_CHARSET, chars);
  FcCharSetDestroy(chars);
  FcPatternAddBool(wanted.p, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, wanted.p, FcMatchPattern);
  FcDefaultSubstitute(wanted.p);
  Pattern found(best_embeddable(wanted.p));
  if (!found.p) return 0;
  FcCharSet* has = nullptr;
  // fontconfig names its nearest font even when none has the character, so the font's own set is
  // asked.
  if (FcPatternGetCharSet(found.p, FC_CHARSET, 0, &has) != FcResultMatch || !FcCharSetHasChar(has, code)) return 0;
  const std::string file = string_of(found.p, FC_FILE);
  int index = 0;
  FcPatternGetInteger(found.p, FC_INDEX, 0, &index);
  if (file.empty()) return 0;
  try {
    const std::uint16_t font = open(file, index);
    return FT_IS_SFNT(fonts_[font]->ft_face) ? font : 0;
  } catch (const Failure&) {
    return 0;
  }
}

FontGlyph Fonts::lookup(char32_t code, bool& missing) {
  missing = false;
  if (const FT_UInt index = FT_Get_Char_Index(fonts_[0]->ft_face, code); index != 0) return {0, index};
  if (const std::uint16_t font = fallback_for(code); font != 0) {
    if (const FT_UInt index = FT_Get_Char_Index(fonts_[font]->ft_face, code); index != 0) return {font, index};
  }
  missing = true;
  return {0, FT_Get_Char_Index(fonts_[0]->ft_face, replacement)};
}

// The result is never 0: a file other than the main font's gets a later number, and add() appends.
// glyph() can therefore read 0 in styled_ as not asked yet.
std::uint16_t Fonts::open_styled(std::uint8_t style) {
  const bool bold = style & 1;
  const bool italic = style & 2;
  // Style 3 on DejaVu Sans Mono asks for "DejaVu Sans Mono:weight=bold:slant=italic".
  const Match m = match(pattern_ + (bold ? ":weight=bold" : "") + (italic ? ":slant=italic" : ""));
  const bool same_family = strcasecmp(m.family.c_str(), main_family_.c_str()) == 0;
  // Anything but roman will do for italic, so an oblique face counts.
  const bool styled = (!bold || m.weight >= FC_WEIGHT_BOLD) && (!italic || m.slant != FC_SLANT_ROMAN);
  if (same_family && styled && m.file != fonts_[0]->file) {
    try {
      const std::uint16_t font = open(m.file, m.index);
      if (FT_IS_SFNT(fonts_[font]->ft_face)) return font;
    } catch (const Failure&) {
    }
    // Else drawn from the main face, below.
  }
  synthetic_[style] = true;
  FT_Face main = fonts_[0]->ft_face;
  // The new Font gives back a reference when it is destroyed; without this one the main face would
  // be released twice.
  FT_Reference_Face(main);
  return add(main, fonts_[0]->file, fonts_[0]->index, (bold ? 1u : 0u) | (italic ? 2u : 0u), 0);
}

FontGlyph Fonts::glyph(char32_t code, std::uint8_t style, bool& missing) {
  const FontGlyph plain = glyph(code, missing);
  style &= 3;
  if (style == 0 || plain.font != 0 || missing) return plain;
  if (styled_[style] == 0) styled_[style] = open_styled(style);
  const std::uint16_t font = styled_[style];
  // A font drawn from the main face shares its glyph indices, so only the number changes. A face
  // of its own serves codes below 0x10000, the size of its table; higher ones stay plain.
  if (synthetic_[style] || code >= 0x10000) return {synthetic_[style] ? font : plain.font, plain.index};
  std::vector<std::uint32_t>& indices = styled_index_[style];
  if (indices.empty()) indices.assign(0x10000, 0);
  std::uint32_t& index = indices[code];
  // Stored plus one: glyph 68 is kept as 69 and a character the face lacks as 1, so neither reads
  // as not looked up.
  if (index == 0) index = FT_Get_Char_Index(fonts_[font]->ft_face, code) + 1u;
  // A character the styled face lacks is drawn plain.
  return index == 1 ? plain : FontGlyph{font, index - 1};
}

FontGlyph Fonts::glyph(char32_t code, bool& missing) {
  if (code >= bmp_.size()) {
    if (const auto it = beyond_bmp_.find(code); it != beyond_bmp_.end()) {
      missing = it->second.missing;
      return it->second.glyph;
    }
    const FontGlyph found = lookup(code, missing);
    beyond_bmp_.emplace(code, Found{found, missing});
    return found;
  }
  // lookup() may add fonts but leaves bmp_ alone, so the reference holds across the call.
  std::uint64_t& cached = bmp_[code];
  if (cached == 0) {
    bool lacking = false;
    const FontGlyph found = lookup(code, lacking);
    // Font 2 with glyph 36 is stored as 0x4000000200000024; a missing character has bit 63 set as
    // well.
    cached = known_bit | (lacking ? missing_bit : 0) | std::uint64_t{found.font} << 32 | found.index;
  }
  missing = (cached & missing_bit) != 0;
  // The 16-bit mask drops the two flags, which the shift has brought down to bits 30 and 31.
  return {static_cast<std::uint16_t>(cached >> 32 & 0xFFFF), static_cast<std::uint32_t>(cached & 0xFFFFFFFF)};
}

}  // namespace cb::prn2pdf
