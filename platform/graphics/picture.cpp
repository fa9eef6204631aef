/*
 * Turns checked RGBA pixels into immutable, shared pictures and converts between straight pixels
 * and cairo's premultiplied form. A picture starts from one form and the other is built when first
 * asked for: make() keeps straight pixels, which surface() premultiplies, while make_drawn()
 * premultiplies at once and pixels() divides the alpha back out. The derived form sits in a cell
 * shared by pictures that differ only in cap insets, so they do not repeat the conversion.
 * decode(), load() and named() all end in make(), so its checks cover files too.
 */
#include "platform/graphics/picture.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace platform::graphics {

struct picture::surface_cell {
  cairo_surface_t* surface = nullptr;
  // A picture made by make_drawn(): its straight pixels, made once when
  // first asked for.
  std::once_flag straightened;
  std::shared_ptr<const image> straight;
  ~surface_cell() {
    if (surface != nullptr) cairo_surface_destroy(surface);
  }
};

namespace {

// The sides are bounded before they are multiplied, so the byte count cannot overflow: 8192 * 8192
// * 4 is 268435456. A finite, positive scale keeps width() and height() from dividing by zero.
bool fits(const image& pixels) {
  return pixels.width > 0 && pixels.height > 0 && pixels.width <= kMaxImageSide && pixels.height <= kMaxImageSide &&
         pixels.rgba.size() == std::size_t(pixels.width) * std::size_t(pixels.height) * 4 &&
         std::isfinite(pixels.scale) && pixels.scale > 0;
}

// Straight RGBA to cairo's premultiplied native-endian ARGB32, row by row
// from `in` (width * 4 bytes a row) to `out` (`stride` bytes a row); `in`
// and `out` may be the same buffer.
void premultiply(const std::uint8_t* in, unsigned char* out, int width, int height, std::size_t stride) {
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* from = in + std::size_t(y) * width * 4;
    unsigned char* to = out + std::size_t(y) * stride;
    for (int x = 0; x < width; ++x, from += 4, to += 4) {
      const std::uint32_t a = from[3];
      // Adding 127 rounds to nearest: 201 at alpha 128 gives 25855 / 255 = 101, where plain
      // division gives 100.
      const std::uint32_t r = (from[0] * a + 127) / 255, g = (from[1] * a + 127) / 255, b = (from[2] * a + 127) / 255;
      const std::uint32_t v = (a << 24) | (r << 16) | (g << 8) | b;
      // All four input bytes are read before this write, which is what allows one buffer for both
      // when the stride is width * 4.
      std::memcpy(to, &v, 4);
    }
  }
}

void free_buffer(void* data) { delete static_cast<std::vector<std::uint8_t>*>(data); }

// cairo tells user data apart by the key's address, so its content does not matter.
const cairo_user_data_key_t kBufferKey{};

}  // namespace

picture::~picture() = default;

// call_once lets several threads ask at once: one converts, the others wait and read the same
// result.
const image& picture::pixels() const {
  if (m_pixels) return *m_pixels;
  surface_cell& cell = *m_cell;
  std::call_once(cell.straightened, [&] {
    image out;
    out.width = m_width;
    out.height = m_height;
    out.scale = m_scale;
    out.rgba.resize(std::size_t(m_width) * m_height * 4);
    cairo_surface_flush(cell.surface);
    const unsigned char* data = cairo_image_surface_get_data(cell.surface);
    const std::size_t stride = std::size_t(cairo_image_surface_get_stride(cell.surface));
    for (int y = 0; y < m_height; ++y) {
      const unsigned char* from = data + std::size_t(y) * stride;
      std::uint8_t* to = out.rgba.data() + std::size_t(y) * m_width * 4;
      for (int x = 0; x < m_width; ++x, from += 4, to += 4) {
        std::uint32_t v;
        std::memcpy(&v, from, 4);
        const std::uint32_t a = v >> 24;
        const std::uint32_t r = (v >> 16) & 0xff, g = (v >> 8) & 0xff, b = v & 0xff;
        to[3] = std::uint8_t(a);
        // A fully transparent pixel has lost its colour, and its alpha cannot be divided by.
        if (a == 0) {
          to[0] = to[1] = to[2] = 0;
        } else {
          // Rounded inverse of premultiply(): 101 at alpha 128 gives (25755 + 64) / 128 = 201. A
          // premultiplied channel is at most its alpha, so the result fits a byte.
          to[0] = std::uint8_t((r * 255 + a / 2) / a);
          to[1] = std::uint8_t((g * 255 + a / 2) / a);
          to[2] = std::uint8_t((b * 255 + a / 2) / a);
        }
      }
    }
    cell.straight = std::make_shared<const image>(std::move(out));
  });
  return *cell.straight;
}

picture::ptr picture::make(image pixels) {
  if (!fits(pixels)) return nullptr;
  auto p = std::shared_ptr<picture>(new picture);
  p->m_width = pixels.width;
  p->m_height = pixels.height;
  p->m_scale = pixels.scale;
  p->m_pixels = std::make_shared<const image>(std::move(pixels));
  p->m_cell = std::make_shared<surface_cell>();
  return p;
}

picture::ptr picture::make_drawn(image pixels) {
  if (!fits(pixels)) return nullptr;
  const int w = pixels.width, h = pixels.height;
  // ARGB32 rows of four bytes a pixel need no padding, so the surface lies
  // in the pixels' own buffer (converted where it lies); otherwise a
  // surface of its own.
  if (cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w) != w * 4) return make(std::move(pixels));
  // The vector moves to the heap so that its bytes stay put while cairo points at them.
  auto buffer = std::make_unique<std::vector<std::uint8_t>>(std::move(pixels.rgba));
  premultiply(buffer->data(), buffer->data(), w, h, std::size_t(w) * 4);
  cairo_surface_t* s = cairo_image_surface_create_for_data(buffer->data(), CAIRO_FORMAT_ARGB32, w, h, w * 4);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  // The buffer lives as long as the surface, whoever holds it last.
  if (cairo_surface_set_user_data(s, &kBufferKey, buffer.get(), free_buffer) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  // From here the surface owns the vector and free_buffer() deletes it. Until now the unique_ptr
  // did, so the failure paths above only destroy the surface.
  buffer.release();
  cairo_surface_mark_dirty(s);
  auto p = std::shared_ptr<picture>(new picture);
  p->m_width = w;
  p->m_height = h;
  p->m_scale = pixels.scale;
  p->m_cell = std::make_shared<surface_cell>();
  p->m_cell->surface = s;
  return p;
}

picture::ptr picture::decode(std::string_view png_bytes, double scale) {
  auto img = decode_png(png_bytes);
  if (!img) return nullptr;
  // The decoder gives scale 1; the caller's scale is set before make() so that it is checked
  // there.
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
  // Tries the densest usable file first. At a screen scale of 2.5 the @3x file is skipped, then
  // @2x and the plain name are tried; a file that fails to load falls through to the next.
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
  p->m_width = m_width;
  p->m_height = m_height;
  p->m_scale = m_scale;
  auto clamp = [](double v, double most) { return std::isfinite(v) && v > 0 ? std::min(v, most) : 0.0; };
  insets.left = clamp(insets.left, width());
  // Left and top win, and the opposite inset gets what remains: on a width of 10, left 7 and right
  // 5 become 7 and 3.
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
  premultiply(img.rgba.data(), cairo_image_surface_get_data(s), img.width, img.height,
              std::size_t(cairo_image_surface_get_stride(s)));
  cairo_surface_mark_dirty(s);
  // Stored only once filled, so a failed creation leaves the cell empty and the next call tries
  // again.
  m_cell->surface = s;
  return s;
}

}  // namespace platform::graphics
