#pragma once
// Fonts and the faces that draw them. The system font is DejaVu Sans (bold
// for the bold system font); a character it lacks is drawn with a face that
// fontconfig finds holding it, WenQuanYi Micro Hei first, so Chinese text
// draws. The map's glyph renderer looks its faces up here too.
//
// Threads: the face cache is shared and locked; any thread.

#include <cstdint>
#include <string>
#include <string_view>

typedef struct _cairo_font_face cairo_font_face_t;
typedef struct FT_FaceRec_* FT_Face;

namespace platform::graphics {

class font {
 public:
  // A size that is not a positive finite number becomes 12.
  static font system(double size);
  static font bold_system(double size);
  // A family fontconfig knows ("DejaVu Sans Mono"); other names fall back to
  // what fontconfig answers for them.
  static font named(std::string family, double size, bool bold = false);

  const std::string& family() const { return m_family; }
  double size() const { return m_size; }
  bool bold() const { return m_bold; }
  font with_size(double size) const { return named(m_family, size, m_bold); }
  // The family and style, as "DejaVu Sans Bold".
  std::string name() const;

  friend bool operator==(const font&, const font&) = default;

 private:
  font(std::string family, double size, bool bold);
  std::string m_family;
  double m_size;
  bool m_bold;
};

// A face that draws characters: the FreeType face and the cairo face made from
// it, both owned by the cache for the process.
struct font_face {
  FT_Face ft = nullptr;
  cairo_font_face_t* cairo = nullptr;
  std::string family;
};

// The face of the font's family and weight; null when fontconfig finds none.
const font_face* primary_face(std::string_view family, bool bold);
// The face that draws `code`: the primary one when it has the character,
// else the first face fontconfig finds with it (the CJK family preferred);
// null when no face has it.
const font_face* face_for(std::string_view family, bool bold, char32_t code);

// The family that draws Chinese text.
inline constexpr const char* kCjkFamily = "WenQuanYi Micro Hei";
inline constexpr const char* kSystemFamily = "DejaVu Sans";

}  // namespace platform::graphics
