/*
 * Finds the face that draws a font or a single character by asking fontconfig for a file, opening
 * it with FreeType and wrapping it for cairo. The two free lookups at the end take the lock and
 * then go through one process-wide cache, which matches on the first request and answers repeats
 * from its maps. A character is tried on the primary face first and searched for elsewhere only
 * when that face lacks it. The font value itself holds just a family, size and weight, and opens
 * no face until its name is asked for.
 */
#include "platform/graphics/font.hpp"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <tuple>

namespace platform::graphics {

namespace {

// Cairo identifies user data by this key's address, so its contents don't matter.
const cairo_user_data_key_t kFaceKey = {};

void done_face(void* face) { FT_Done_Face(static_cast<FT_Face>(face)); }

// Faces by file and index, the primary face by family and weight, and the
// face for a character by family, weight and character. Faces live for the
// process (cairo keeps its own references to them in its caches).
struct face_cache {
  // Taken by the callers, primary_face and face_for; the methods below call each other and must
  // not lock it again.
  std::mutex mutex;
  FT_Library library = nullptr;
  FcConfig* config = nullptr;
  // Owns the entries that the other two maps point to; map nodes don't move on insertion, so those
  // pointers stay valid.
  std::map<std::pair<std::string, int>, font_face> faces;
  std::map<std::pair<std::string, bool>, const font_face*> primaries;
  std::map<std::tuple<std::string, bool, char32_t>, const font_face*> by_code;

  face_cache() {
    if (FT_Init_FreeType(&library) != 0) library = nullptr;
    config = FcInitLoadConfigAndFonts();
  }

  const font_face* load(FcPattern* match, bool bold) {
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch) return nullptr;
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    // Regular and bold requests for one file get separate entries, since synthesized bold is set
    // on the cairo face: index 1 gives 2 for regular and 3 for bold.
    const auto key = std::make_pair(std::string(reinterpret_cast<char*>(file)), index * 2 + (bold ? 1 : 0));
    auto it = faces.find(key);
    if (it != faces.end()) return &it->second;
    font_face face;
    if (FT_New_Face(library, key.first.c_str(), index, &face.ft) != 0) return nullptr;
    face.cairo = cairo_ft_font_face_create_for_ft_face(face.ft, 0);
    // From here the FreeType face is released by cairo, once its last reference to the cairo face
    // goes.
    if (cairo_font_face_set_user_data(face.cairo, &kFaceKey, face.ft, done_face) != CAIRO_STATUS_SUCCESS) {
      cairo_font_face_destroy(face.cairo);
      FT_Done_Face(face.ft);
      return nullptr;
    }
    if (bold && !(face.ft->style_flags & FT_STYLE_FLAG_BOLD))
      cairo_ft_font_face_set_synthesize(face.cairo, CAIRO_FT_SYNTHESIZE_BOLD);
    FcChar8* family = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch)
      face.family = reinterpret_cast<char*>(family);
    return &faces.emplace(key, face).first->second;
  }

  const font_face* match(std::string_view family, bool bold, const FcCharSet* chars) {
    if (library == nullptr || config == nullptr) return nullptr;
    FcPattern* pattern = FcPatternCreate();
    const std::string fam(family);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(fam.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    if (chars != nullptr) FcPatternAddCharSet(pattern, FC_CHARSET, const_cast<FcCharSet*>(chars));
    // Fontconfig needs both substitutions done before FcFontMatch.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* m = FcFontMatch(config, pattern, &result);
    // Load before destroying the match, which owns the file and family strings that load reads.
    const font_face* out = m != nullptr ? load(m, bold) : nullptr;
    if (m != nullptr) FcPatternDestroy(m);
    FcPatternDestroy(pattern);
    return out;
  }

  const font_face* primary(std::string_view family, bool bold) {
    const auto key = std::make_pair(std::string(family), bold);
    auto it = primaries.find(key);
    if (it != primaries.end()) return it->second;
    const font_face* f = match(family, bold, nullptr);
    // A null is stored too, so a failed match isn't repeated.
    primaries[key] = f;
    return f;
  }

  const font_face* for_code(std::string_view family, bool bold, char32_t code) {
    const font_face* p = primary(family, bold);
    // Glyph index 0 means the face lacks the character.
    if (p != nullptr && FT_Get_Char_Index(p->ft, code) != 0) return p;
    const auto key = std::make_tuple(std::string(family), bold, code);
    auto it = by_code.find(key);
    if (it != by_code.end()) return it->second;
    FcCharSet* set = FcCharSetCreate();
    FcCharSetAddChar(set, code);
    const font_face* f = match(kCjkFamily, bold, set);
    FcCharSetDestroy(set);
    // Fontconfig answers with the closest font even if it lacks the character, so the face is
    // checked again.
    if (f != nullptr && FT_Get_Char_Index(f->ft, code) == 0) f = nullptr;
    by_code[key] = f;
    return f;
  }
};

face_cache* cache_ptr();

face_cache& cache() {
  // The faces live for the process, as cairo's face caches do; the font
  // configuration is given back at exit (what it parsed is freed only then).
  static face_cache* c = [] {
    auto* made = new face_cache;
    std::atexit([] {
      face_cache& f = *cache_ptr();
      if (f.config != nullptr) FcConfigDestroy(f.config);
      f.config = nullptr;
    });
    return made;
  }();
  return *c;
}

face_cache* cache_ptr() { return &cache(); }

// Out-of-range sizes are replaced, not clamped: 4096 stays, 5000 becomes 12.
double good_size(double size) { return std::isfinite(size) && size > 0 && size <= 4096 ? size : 12.0; }

}  // namespace

font::font(std::string family, double size, bool bold)
    : m_family(std::move(family)), m_size(good_size(size)), m_bold(bold) {}

font font::system(double size) { return font(kSystemFamily, size, false); }
font font::bold_system(double size) { return font(kSystemFamily, size, true); }
font font::named(std::string family, double size, bool bold) {
  return font(family.empty() ? std::string(kSystemFamily) : std::move(family), size, bold);
}

std::string font::name() const {
  const font_face* f = primary_face(m_family, m_bold);
  std::string n = f != nullptr && !f->family.empty() ? f->family : m_family;
  return m_bold ? n + " Bold" : n;
}

const font_face* primary_face(std::string_view family, bool bold) {
  face_cache& c = cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.primary(family, bold);
}

const font_face* face_for(std::string_view family, bool bold, char32_t code) {
  // Zero, surrogates and values past Unicode's end are refused before they can add cache entries.
  if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return nullptr;
  face_cache& c = cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.for_code(family, bold, code);
}

}  // namespace platform::graphics
