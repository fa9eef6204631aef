#include "platform/graphics/picture.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::graphics {

struct picture::surface_cell {
  cairo_surface_t* surface = nullptr;
  ~surface_cell() {
    if (surface != nullptr) cairo_surface_destroy(surface);
  }
};

picture::~picture() = default;

picture::ptr picture::make(image pixels) {
  if (pixels.width <= 0 || pixels.height <= 0 || pixels.width > kMaxImageSide || pixels.height > kMaxImageSide ||
      pixels.rgba.size() != std::size_t(pixels.width) * std::size_t(pixels.height) * 4 ||
      !std::isfinite(pixels.scale) || !(pixels.scale > 0)) {
    return nullptr;
  }
  auto p = std::shared_ptr<picture>(new picture);
  p->m_pixels = std::make_shared<const image>(std::move(pixels));
  p->m_cell = std::make_shared<surface_cell>();
  return p;
}

picture::ptr picture::decode(std::string_view png_bytes, double scale) {
  auto img = decode_png(png_bytes);
  if (!img) return nullptr;
  img->scale = scale;
  return make(std::move(*img));
}

picture::ptr picture::load(const std::filesystem::path& file, double scale) {
  auto img = load_png(file);
  if (!img) return nullptr;
  img->scale = scale;
  return make(std::move(*img));
}

picture::ptr picture::named(const std::filesystem::path& folder, std::string_view name, double screen_scale) {
  const std::filesystem::path rel(name);
  if (name.empty() || rel.is_absolute()) return nullptr;
  for (const auto& part : rel)
    if (part == "..") return nullptr;
  const std::string base(name.ends_with(".png") ? name.substr(0, name.size() - 4) : name);
  for (int s = 3; s >= 2; --s) {
    if (screen_scale < s) continue;
    if (auto p = load(folder / (base + "@" + std::to_string(s) + "x.png"), s)) return p;
  }
  return load(folder / (base + ".png"), 1);
}

picture::ptr picture::with_cap_insets(cap_insets insets) const {
  auto p = std::shared_ptr<picture>(new picture);
  p->m_pixels = m_pixels;
  p->m_cell = m_cell;
  auto clamp = [](double v, double most) { return std::isfinite(v) && v > 0 ? std::min(v, most) : 0.0; };
  insets.left = clamp(insets.left, width());
  insets.right = clamp(insets.right, width() - insets.left);
  insets.top = clamp(insets.top, height());
  insets.bottom = clamp(insets.bottom, height() - insets.top);
  p->m_insets = insets;
  return p;
}

cairo_surface_t* picture::surface() const {
  if (m_cell->surface != nullptr) return m_cell->surface;
  const image& img = *m_pixels;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, img.width, img.height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < img.height; ++y) {
    const std::uint8_t* in = img.rgba.data() + std::size_t(y) * img.width * 4;
    auto* out = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
    for (int x = 0; x < img.width; ++x, in += 4) {
      const std::uint32_t a = in[3];
      const std::uint32_t r = (in[0] * a + 127) / 255, g = (in[1] * a + 127) / 255, b = (in[2] * a + 127) / 255;
      out[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(s);
  m_cell->surface = s;
  return s;
}

}  // namespace platform::graphics
