#include "mapkit/mapview/vx_font_model_creator.hpp"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>

namespace {

// The font for Chinese text when the Latin face lacks a character.
constexpr const char* kCjkFamily = "WenQuanYi Micro Hei";

struct Face {
  FT_Face ft = nullptr;
  cairo_font_face_t* cairo = nullptr;
};

// cairo keeps font faces (and scaled fonts made from them) in caches beyond
// our last reference, so each FreeType face is freed only when cairo lets its
// font face go, and the library they come from lives for the process.
FT_Library SharedLibrary() {
  static FT_Library library = [] {
    FT_Library made = nullptr;
    return FT_Init_FreeType(&made) == 0 ? made : nullptr;
  }();
  return library;
}

const cairo_user_data_key_t kFaceKey = {};

void DoneFace(void* face) { FT_Done_Face(static_cast<FT_Face>(face)); }

}  // namespace

struct VXFontModelCreator::Impl {
  FT_Library library = nullptr;
  // A font configuration of our own, destroyed with us (the process-wide
  // default one is never given back).
  FcConfig* config = nullptr;
  std::map<std::pair<std::string, int>, Face> faces;
  std::unordered_map<uint16_t, Face*> byCode;
  Face* primary = nullptr;
  std::string primaryName;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;

  ~Impl() { Clear(); }

  void Clear() {
    if (cr != nullptr) cairo_destroy(cr);
    if (surface != nullptr) cairo_surface_destroy(surface);
    cr = nullptr;
    surface = nullptr;
    byCode.clear();
    for (auto& [key, face] : faces) {
      if (face.cairo != nullptr) cairo_font_face_destroy(face.cairo);  // frees face.ft when cairo is done
    }
    faces.clear();
    primary = nullptr;
    library = nullptr;
    if (config != nullptr) FcConfigDestroy(config);
    config = nullptr;
  }

  // Loads (once) the face that fontconfig answers for the pattern.
  Face* Match(FcPattern* pattern, bool bold, std::string* family) {
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    if (match == nullptr) return nullptr;
    FcChar8* file = nullptr;
    int index = 0;
    Face* out = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      FcPatternGetInteger(match, FC_INDEX, 0, &index);
      if (family != nullptr) {
        FcChar8* name = nullptr;
        if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch) *family = reinterpret_cast<char*>(name);
      }
      const auto key = std::make_pair(std::string(reinterpret_cast<char*>(file)), index);
      auto it = faces.find(key);
      if (it != faces.end()) {
        out = &it->second;
      } else {
        Face face;
        if (FT_New_Face(library, key.first.c_str(), index, &face.ft) == 0) {
          face.cairo = cairo_ft_font_face_create_for_ft_face(face.ft, 0);
          if (cairo_font_face_set_user_data(face.cairo, &kFaceKey, face.ft, DoneFace) != CAIRO_STATUS_SUCCESS) {
            cairo_font_face_destroy(face.cairo);
            FT_Done_Face(face.ft);
          } else {
            if (bold && !(face.ft->style_flags & FT_STYLE_FLAG_BOLD))
              cairo_ft_font_face_set_synthesize(face.cairo, CAIRO_FT_SYNTHESIZE_BOLD);
            out = &faces.emplace(key, face).first->second;
          }
        }
      }
    }
    FcPatternDestroy(match);
    return out;
  }

  // The face that draws a character: the primary one, else one whose
  // character set holds it; null when none does.
  Face* FaceFor(uint16_t code) {
    if (primary != nullptr && FT_Get_Char_Index(primary->ft, code) != 0) return primary;
    const auto it = byCode.find(code);
    if (it != byCode.end()) return it->second;
    Face* face = nullptr;
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* set = FcCharSetCreate();
    FcCharSetAddChar(set, code);
    FcPatternAddCharSet(pattern, FC_CHARSET, set);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(kCjkFamily));
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_BOLD);
    Face* candidate = Match(pattern, true, nullptr);
    if (candidate != nullptr && FT_Get_Char_Index(candidate->ft, code) != 0) face = candidate;
    FcPatternDestroy(pattern);
    FcCharSetDestroy(set);
    byCode[code] = face;
    return face;
  }
};

VXFontModelCreator::VXFontModelCreator(double screenScale, void (*log)(const char*))
    : m_fontSize(24.0 * (screenScale > 0 && screenScale <= 8 ? screenScale : 1.0)), m_log(log) {
  m_fontSize = std::floor(m_fontSize);
  m_dataSize = static_cast<int64_t>(m_fontSize * m_fontSize);
  createContext();
}

VXFontModelCreator::~VXFontModelCreator() = default;

bool VXFontModelCreator::hasContext() const { return m_impl && m_impl->cr != nullptr && m_impl->primary != nullptr; }

bool VXFontModelCreator::createContext() {
  auto fail = [&](const char* message) {
    if (m_log != nullptr)
      m_log(message);
    else
      std::fprintf(stderr, "%s\n", message);
    m_impl.reset();
    m_data.clear();
    return false;
  };
  m_impl = std::make_unique<Impl>();
  if (m_data.size() != static_cast<size_t>(m_dataSize)) m_data.assign(static_cast<size_t>(m_dataSize), 0);
  m_impl->library = SharedLibrary();
  m_impl->config = FcInitLoadConfigAndFonts();
  if (m_impl->library == nullptr || m_impl->config == nullptr) return fail("Failed creating the font library!");
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans:bold"));
  if (pattern == nullptr) return fail("Failed creating the font pattern!");
  m_impl->primary = m_impl->Match(pattern, true, &m_impl->primaryName);
  FcPatternDestroy(pattern);
  if (m_impl->primary == nullptr) return fail("Failed finding a font!");
  const int side = static_cast<int>(m_fontSize);
  m_impl->surface = cairo_image_surface_create(CAIRO_FORMAT_A8, side, side);
  if (cairo_surface_status(m_impl->surface) != CAIRO_STATUS_SUCCESS)
    return fail("Failed creating CGBitmapContext when Gen char texture!");
  m_impl->cr = cairo_create(m_impl->surface);
  if (cairo_status(m_impl->cr) != CAIRO_STATUS_SUCCESS)
    return fail("Failed creating CGBitmapContext when Gen char texture!");
  cairo_set_line_width(m_impl->cr, 1);
  return true;
}

const uint8_t* VXFontModelCreator::fontModelForChar(uint16_t code) {
  if (!hasContext() && !createContext()) return nullptr;
  std::fill(m_data.begin(), m_data.end(), 0);
  cairo_t* cr = m_impl->cr;
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_restore(cr);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  Face* face = surrogate || code == 0 ? nullptr : m_impl->FaceFor(code);
  if (face != nullptr) {
    cairo_set_font_face(cr, face->cairo);
    cairo_set_font_size(cr, m_fontSize - 4);
    cairo_font_extents_t extents;
    cairo_font_extents(cr, &extents);
    // Left-aligned in the rectangle (0, -4, size, size): the line's top lies
    // 4 pixels above the cell.
    cairo_glyph_t glyph;
    glyph.index = FT_Get_Char_Index(face->ft, code);
    glyph.x = 0;
    glyph.y = -4 + extents.ascent;
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_show_glyphs(cr, &glyph, 1);
  }
  cairo_surface_flush(m_impl->surface);
  const int side = static_cast<int>(m_fontSize);
  const int stride = cairo_image_surface_get_stride(m_impl->surface);
  const uint8_t* pixels = cairo_image_surface_get_data(m_impl->surface);
  for (int y = 0; y < side; ++y) std::memcpy(m_data.data() + y * side, pixels + y * stride, static_cast<size_t>(side));
  return m_data.data();
}

void VXFontModelCreator::charWidths(const uint16_t* codes, int count, int cellSize, uint8_t* widths) {
  if (codes == nullptr || widths == nullptr || count <= 0) return;
  for (int i = 0; i < count; ++i) widths[i] = static_cast<uint8_t>(std::clamp(cellSize, 0, 255));
  if (!hasContext() && !createContext()) return;
  cairo_t* cr = m_impl->cr;
  for (int i = 0; i < count; ++i) {
    const uint16_t code = codes[i];
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    Face* face = code == 0 ? nullptr : m_impl->FaceFor(code);
    if (face == nullptr) continue;
    cairo_set_font_face(cr, face->cairo);
    cairo_set_font_size(cr, std::max(1, cellSize - 4));
    cairo_glyph_t glyph{FT_Get_Char_Index(face->ft, code), 0, 0};
    cairo_text_extents_t extents;
    cairo_glyph_extents(cr, &glyph, 1, &extents);
    widths[i] = static_cast<uint8_t>(std::clamp(static_cast<int>(std::ceil(extents.x_advance)), 1, 255));
  }
}

void VXFontModelCreator::getCurrentFontName(char* buffer, size_t capacity) const {
  if (buffer == nullptr || capacity == 0 || !m_impl || m_impl->primaryName.empty()) return;
  const size_t n = std::min(capacity - 1, m_impl->primaryName.size());
  std::memcpy(buffer, m_impl->primaryName.data(), n);
  buffer[n] = 0;
}

platform::graphics::image VXFontModelCreator::lastCellImage() const {
  platform::graphics::image picture;
  picture.width = picture.height = static_cast<int>(m_fontSize);
  picture.scale = m_fontSize / 24.0;
  picture.rgba.resize(static_cast<size_t>(m_dataSize) * 4);
  for (size_t i = 0; i < m_data.size(); ++i) {
    picture.rgba[4 * i] = picture.rgba[4 * i + 1] = picture.rgba[4 * i + 2] = 255;
    picture.rgba[4 * i + 3] = m_data[i];
  }
  return picture;
}
