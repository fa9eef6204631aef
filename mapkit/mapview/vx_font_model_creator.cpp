/*
 * Renders single characters into a square coverage cell and measures their advances, both through
 * one cairo context on an alpha-only surface. createContext runs at construction, and the drawing
 * and measuring calls run it again if it failed, so a missing font or surface is retried on later
 * use. Drawing clears the surface, shows one glyph and copies the pixels into a buffer that the
 * next character overwrites. That buffer also feeds lastCellImage.
 */
#include "mapkit/mapview/vx_font_model_creator.hpp"

#include "platform/graphics/font.hpp"

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

using platform::graphics::font_face;

// The faces come from the platform's font lookup (shared with the UI's
// text): DejaVu Sans Bold, and for characters it lacks the face fontconfig
// finds with them, WenQuanYi Micro Hei first.
const font_face* FaceFor(uint16_t code) {
  return platform::graphics::face_for(platform::graphics::kSystemFamily, true, code);
}

}  // namespace

struct VXFontModelCreator::Impl {
  const font_face* primary = nullptr;
  std::string primaryName;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;

  // The context goes first, as it draws on the surface; either may be null when creation stopped
  // part way.
  ~Impl() {
    if (cr != nullptr) cairo_destroy(cr);
    if (surface != nullptr) cairo_surface_destroy(surface);
  }
};

// A scale of 0 or less, above 8 or not a number counts as 1. Scale 2.6 gives 62.4, floored to a
// side of 62 and 3844 bytes.
VXFontModelCreator::VXFontModelCreator(double screenScale, void (*log)(const char*))
    : m_fontSize(24.0 * (screenScale > 0 && screenScale <= 8 ? screenScale : 1.0)), m_log(log) {
  m_fontSize = std::floor(m_fontSize);
  m_dataSize = static_cast<int64_t>(m_fontSize * m_fontSize);
  createContext();
}

VXFontModelCreator::~VXFontModelCreator() = default;

bool VXFontModelCreator::hasContext() const { return m_impl && m_impl->cr != nullptr && m_impl->primary != nullptr; }

bool VXFontModelCreator::createContext() {
  // Drops the half-made context and empties the cell buffer, so hasContext turns false and the
  // next use tries again.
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
  m_impl->primary = platform::graphics::primary_face(platform::graphics::kSystemFamily, true);
  if (m_impl->primary == nullptr) return fail("Failed finding a font!");
  m_impl->primaryName = m_impl->primary->family;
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
  // Save and restore confine the clear operator to the wipe; left set, it would erase where the
  // glyph should be drawn.
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_restore(cr);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  const font_face* face = surrogate || code == 0 ? nullptr : FaceFor(code);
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
  // cairo must finish pending drawing before the pixels are read directly. Its rows may be padded
  // (a side of 62 takes a stride of 64), so they are copied one by one into the tightly packed
  // cell.
  cairo_surface_flush(m_impl->surface);
  const int side = static_cast<int>(m_fontSize);
  const int stride = cairo_image_surface_get_stride(m_impl->surface);
  const uint8_t* pixels = cairo_image_surface_get_data(m_impl->surface);
  for (int y = 0; y < side; ++y) std::memcpy(m_data.data() + y * side, pixels + y * stride, static_cast<size_t>(side));
  return m_data.data();
}

void VXFontModelCreator::charWidths(const uint16_t* codes, int count, int cellSize, uint8_t* widths) {
  if (codes == nullptr || widths == nullptr || count <= 0) return;
  // Every width starts as the full cell, which is what stays for surrogates, code 0, characters
  // without a face, or when no context can be made.
  for (int i = 0; i < count; ++i) widths[i] = static_cast<uint8_t>(std::clamp(cellSize, 0, 255));
  if (!hasContext() && !createContext()) return;
  cairo_t* cr = m_impl->cr;
  for (int i = 0; i < count; ++i) {
    const uint16_t code = codes[i];
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    const font_face* face = code == 0 ? nullptr : FaceFor(code);
    if (face == nullptr) continue;
    cairo_set_font_face(cr, face->cairo);
    // The same 4-pixel reduction as in fontModelForChar, so that widths fit the drawn glyphs when
    // cellSize equals the cell side; kept at 1 or more for tiny cells.
    cairo_set_font_size(cr, std::max(1, cellSize - 4));
    cairo_glyph_t glyph{FT_Get_Char_Index(face->ft, code), 0, 0};
    cairo_text_extents_t extents;
    cairo_glyph_extents(cr, &glyph, 1, &extents);
    // Rounded up and kept within a byte: 20.3 becomes 21, and a character with no advance gets 1.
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
  // After a failed creation m_data is empty, and the picture stays fully transparent.
  for (size_t i = 0; i < m_data.size(); ++i) {
    picture.rgba[4 * i] = picture.rgba[4 * i + 1] = picture.rgba[4 * i + 2] = 255;
    picture.rgba[4 * i + 3] = m_data[i];
  }
  return picture;
}
