/*
 * Turns a fontconfig pattern into an open main font, and characters into a font number and a glyph
 * index. glyph answers from its caches and calls lookup on the first request for a character;
 * lookup tries the main font, then a fallback that fontconfig proposes and open adds to fonts_.
 * Font numbers are positions in fonts_, which grows only at its end until release, so cached
 * numbers stay valid. The release has a fixed order: fonts, cairo's caches, FreeType, fontconfig.
 */
#include "prn2pdf/fonts.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <strings.h>

#include "prn2pdf/failure.h"

namespace cb::prn2pdf {

namespace {

constexpr char32_t replacement = 0xFFFD;
// Fonts opened at most: the main one and the fallbacks.
constexpr std::size_t max_fonts = 32;
// The cache's encoding of a glyph: 0 not looked up yet.
constexpr std::uint64_t missing_bit = std::uint64_t{1} << 63;
// A filled entry holds the font number in bits 32 to 47 and the glyph index in the low 32: glyph
// 36 of font 2 is known_bit | 2 << 32 | 36.
constexpr std::uint64_t known_bit = std::uint64_t{1} << 62;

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

// Gives the nth value as a copy, since fontconfig's string belongs to the pattern. An absent value
// comes back empty, which ends the callers' loops over n.
std::string string_of(FcPattern* pattern, const char* object, int n = 0) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(pattern, object, n, &value) != FcResultMatch || !value) return {};
  return reinterpret_cast<const char*>(value);
}

}  // namespace

// Holds one reference to the cairo face. ft_face is a borrowed pointer, valid as long as the cairo
// face lives.
struct Fonts::Font {
  FT_Face ft_face = nullptr;
  cairo_font_face_t* face = nullptr;
  std::string file;
  ~Font() {
    // cairo may hold the face in its caches beyond this: the FreeType face
    // is released with cairo's last reference (user data below).
    if (face) cairo_font_face_destroy(face);
  }
};

Fonts::Fonts(const std::string& pattern) : bmp_(0x10000, 0), pattern_(pattern) {
  try {
    open_main();
  } catch (...) {
    // A destructor does not run for an object whose constructor threw, so what was opened so far
    // is released here.
    release();
    throw;
  }
}

void Fonts::open_main() {
  if (!FcInit()) throw Failure("fontconfig cannot start");
  fontconfig_started_ = true;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) throw Failure("FreeType cannot start");
  library_ = library;
  const std::string& pattern = pattern_;

  Pattern wanted(FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str())));
  if (!wanted.p) throw Failure("font " + pattern + ": not a fontconfig pattern");
  FcPatternAddBool(wanted.p, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, wanted.p, FcMatchPattern);
  FcDefaultSubstitute(wanted.p);
  FcResult result = FcResultNoMatch;
  Pattern found(FcFontMatch(nullptr, wanted.p, &result));
  // fontconfig always offers some font: it must be of a family asked for
  // (the pattern's own families, before substitution added others).
  Pattern asked(FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str())));
  // A pattern with neither family nor file, such as :bold, takes whatever fontconfig offers.
  bool family_ok = string_of(asked.p, FC_FAMILY).empty() && string_of(asked.p, FC_FILE).empty();
  if (found.p) {
    const std::string got = string_of(found.p, FC_FAMILY);
    // Tries each asked family against each family name of the found font, ignoring case. For
    // Courier,DejaVu Sans Mono a found DejaVu Sans Mono passes at n = 1.
    for (int n = 0; !family_ok; ++n) {
      const std::string family = string_of(asked.p, FC_FAMILY, n);
      if (family.empty()) break;
      for (int m = 0; !family_ok; ++m) {
        const std::string has = string_of(found.p, FC_FAMILY, m);
        if (has.empty()) break;
        family_ok = strcasecmp(family.c_str(), has.c_str()) == 0;
      }
    }
    if (!family_ok && !string_of(asked.p, FC_FILE).empty()) {
      family_ok = string_of(asked.p, FC_FILE) == string_of(found.p, FC_FILE);
    }
  }
  const std::string file = found.p ? string_of(found.p, FC_FILE) : std::string();
  if (!found.p || !family_ok || file.empty()) {
    throw Failure("no installed font matches " + pattern + " (fc-list names the fonts; DejaVu Sans Mono is in "
                  "the Debian package fonts-dejavu-core)");
  }
  int index = 0;
  FcPatternGetInteger(found.p, FC_INDEX, 0, &index);
  open(file, index);

  FT_Face main = fonts_[0]->ft_face;
  const double em = main->units_per_EM > 0 ? main->units_per_EM : 2048.0;
  FT_Fixed advance = 0;
  const FT_UInt zero = FT_Get_Char_Index(main, '0');
  // Measured in font units, since no size is set on the face: an advance of 1233 on an em of 2048
  // gives about 0.602. The digit 0 stands for the column width; without it the widest advance
  // serves, and failing that the default in the class stays.
  if (zero != 0 && FT_Get_Advance(main, zero, FT_LOAD_NO_SCALE, &advance) == 0 && advance > 0) {
    advance_per_em_ = static_cast<double>(advance) / em;
  } else if (main->max_advance_width > 0) {
    advance_per_em_ = main->max_advance_width / em;
  }
  // The descender is negative below the baseline, so subtracting it adds its depth: 1900 and -500
  // give a height of 2400 and a share of about 0.79.
  const double height = main->ascender - main->descender;
  if (height > 0) ascent_share_ = main->ascender / height;
}

Fonts::~Fonts() { release(); }

void Fonts::release() {
  fonts_.clear();
  // cairo's caches keep font faces until they are reset; the FreeType faces
  // go with them, then the library, then fontconfig's own data.
  cairo_debug_reset_static_data();
  if (library_) FT_Done_FreeType(ft(library_));
  library_ = nullptr;
  if (fontconfig_started_) FcFini();
  fontconfig_started_ = false;
}

const std::string& Fonts::file() const { return fonts_[0]->file; }

cairo_font_face_t* Fonts::face(std::uint16_t font) const { return fonts_[font]->face; }

std::size_t Fonts::font_count() const { return fonts_.size(); }

std::uint16_t Fonts::open(const std::string& file, int index) {
  // The index is part of the key because one collection file can hold several faces.
  const std::string key = file + ":" + std::to_string(index);
  if (const auto it = by_file_.find(key); it != by_file_.end()) return it->second;
  FT_Face face = nullptr;
  if (FT_New_Face(ft(library_), file.c_str(), index, &face) != 0) throw Failure("font file " + file + ": cannot be read");
  auto font = std::make_unique<Font>();
  font->ft_face = face;
  font->file = file;
  font->face = cairo_ft_font_face_create_for_ft_face(face, 0);
  static const cairo_user_data_key_t key_ft{};
  // Once the user data is set, the end of the cairo face also closes the FreeType face.
  if (cairo_font_face_status(font->face) != CAIRO_STATUS_SUCCESS ||
      cairo_font_face_set_user_data(font->face, &key_ft, face, [](void* f) { FT_Done_Face(static_cast<FT_Face>(f)); }) !=
          CAIRO_STATUS_SUCCESS) {
    FT_Done_Face(face);
    throw Failure("font file " + file + ": cairo cannot use it");
  }
  const auto number = static_cast<std::uint16_t>(fonts_.size());
  fonts_.push_back(std::move(font));
  by_file_.emplace(key, number);
  return number;
}

// Returns 0 when no fallback serves. The main font's number can mean this because lookup asks only
// after the main font has failed.
std::uint16_t Fonts::fallback_for(char32_t code) {
  if (fonts_.size() >= max_fonts) return 0;
  Pattern wanted(FcNameParse(reinterpret_cast<const FcChar8*>(pattern_.c_str())));
  if (!wanted.p) return 0;
  FcCharSet* chars = FcCharSetCreate();
  FcCharSetAddChar(chars, code);
  FcPatternAddCharSet(wanted.p, FC_CHARSET, chars);
  // The pattern keeps its own reference, so this one can go.
  FcCharSetDestroy(chars);
  FcPatternAddBool(wanted.p, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, wanted.p, FcMatchPattern);
  FcDefaultSubstitute(wanted.p);
  FcResult result = FcResultNoMatch;
  Pattern found(FcFontMatch(nullptr, wanted.p, &result));
  if (!found.p) return 0;
  FcCharSet* has = nullptr;
  // fontconfig returns its nearest match even when that lacks the character, so the coverage is
  // checked before the file is opened.
  if (FcPatternGetCharSet(found.p, FC_CHARSET, 0, &has) != FcResultMatch || !FcCharSetHasChar(has, code)) return 0;
  const std::string file = string_of(found.p, FC_FILE);
  int index = 0;
  FcPatternGetInteger(found.p, FC_INDEX, 0, &index);
  if (file.empty()) return 0;
  try {
    return open(file, index);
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

FontGlyph Fonts::glyph(char32_t code, bool& missing) {
  if (code >= bmp_.size()) {
    if (const auto it = beyond_bmp_.find(code); it != beyond_bmp_.end()) {
      missing = it->second.missing;
      return it->second.glyph;
    }
    const FontGlyph found = lookup(code, missing);
    // Missing characters are cached too, so fontconfig is not searched again for them.
    beyond_bmp_.emplace(code, Found{found, missing});
    return found;
  }
  std::uint64_t& cached = bmp_[code];
  if (cached == 0) {
    bool lacking = false;
    const FontGlyph found = lookup(code, lacking);
    cached = known_bit | (lacking ? missing_bit : 0) | std::uint64_t{found.font} << 32 | found.index;
  }
  missing = (cached & missing_bit) != 0;
  return {static_cast<std::uint16_t>(cached >> 32 & 0xFFFF), static_cast<std::uint32_t>(cached & 0xFFFFFFFF)};
}

}  // namespace cb::prn2pdf
