// The fonts a listing is printed in: one found through fontconfig for the
// user's pattern, opened with FreeType, and, for a character it lacks,
// another font that has it; its bold and italic faces, or the main face
// to be drawn emboldened or slanted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace cb::prn2pdf {

// A glyph of one of the fonts: the font's number (0 the main one) and the
// glyph's index in it.
struct FontGlyph {
  std::uint16_t font;
  std::uint32_t index;
};

class Fonts {
 public:
  // Gives back what fontconfig keeps for the whole process. Only at the
  // very end, when no object of its is alive any more: main calls it after
  // the run, never a destructor.
  static void end_libraries();

  // Finds and opens the main font, the one fontconfig gives for the
  // pattern. Throws Failure for an empty pattern, a font that is not
  // monospaced or lacks Latin letters (saying which font was found), or a
  // font file that cannot be opened.
  explicit Fonts(const std::string& pattern);
  ~Fonts();
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;

  // The glyph for a character: the main font's, else a fallback font's,
  // else the main font's U+FFFD (or its missing glyph); `missing` is set
  // in the last case.
  FontGlyph glyph(char32_t code, bool& missing);
  // The same in a style: `style` holds bold and italic bits (paper.h's
  // Style). The main font's characters come from its bold or italic face
  // when fontconfig has one of the same family, else from the main face
  // emboldened or slanted; a fallback font's characters stay plain.
  FontGlyph glyph(char32_t code, std::uint8_t style, bool& missing);
  // A font's FreeType face (an FT_Face), its file and face index, for the
  // metrics and the embedded subset.
  void* ft_face(std::uint16_t font) const;
  const std::string& file(std::uint16_t font) const;
  int face_index(std::uint16_t font) const;
  // For a face that is the main face drawn bold or slanted: the font whose
  // glyphs it draws (0), and how; else the font itself, and neither.
  std::uint16_t drawn_from(std::uint16_t font) const;
  bool emboldened(std::uint16_t font) const;
  bool slanted(std::uint16_t font) const;
  // The main font's advance and ascender over its height (ascender plus
  // descender), both per em.
  double advance_per_em() const { return advance_per_em_; }
  double ascent_share() const { return ascent_share_; }
  // The main font's ascender and descender (down, positive) per em.
  double ascender_per_em() const { return ascender_per_em_; }
  double descender_per_em() const { return descender_per_em_; }
  // The main font's underline: how far below the baseline its top is, and
  // how thick it is, per em.
  double underline_below_per_em() const { return underline_below_per_em_; }
  double underline_thickness_per_em() const { return underline_thickness_per_em_; }
  // The main font's file, for the messages.
  const std::string& file() const;

 private:
  struct Font;
  void open_main();
  void release();  // everything, also after a failed start
  FontGlyph lookup(char32_t code, bool& missing);
  std::uint16_t open(const std::string& file, int index);
  // A FreeType face (an FT_Face), whose reference it takes; `synthesize`:
  // 1 emboldened, 2 slanted, drawn from font `base`.
  std::uint16_t add(void* ft_face, const std::string& file, int index, unsigned synthesize, std::uint16_t base);
  std::uint16_t fallback_for(char32_t code);

  void* library_ = nullptr;  // FT_Library
  std::vector<std::unique_ptr<Font>> fonts_;
  std::unordered_map<std::string, std::uint16_t> by_file_;
  // Glyphs found so far: Latin, box drawing and the rest of the BMP by
  // table, anything else by map.
  std::vector<std::uint64_t> bmp_;  // 0: not looked up; else 1 + font << 32 | index
  struct Found {
    FontGlyph glyph;
    bool missing;
  };
  std::unordered_map<char32_t, Found> beyond_bmp_;
  std::string pattern_;
  std::string main_family_;
  double advance_per_em_ = 0.6;
  double ascent_share_ = 0.8;
  double ascender_per_em_ = 0.8;
  double descender_per_em_ = 0.2;
  double underline_below_per_em_ = 0.1;
  double underline_thickness_per_em_ = 0.05;
  // The faces of the styles 1 to 3 (bold, italic, both): their font
  // numbers, 0 until first asked; whether each is the main face drawn
  // emboldened or slanted; and the glyph indices of a face of its own.
  std::uint16_t styled_[4] = {0, 0, 0, 0};
  bool synthetic_[4] = {false, false, false, false};
  std::vector<std::uint32_t> styled_index_[4];  // 0 not looked up, else index + 1
  std::uint16_t open_styled(std::uint8_t style);
};

}  // namespace cb::prn2pdf
