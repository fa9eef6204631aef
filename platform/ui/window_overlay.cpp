#include "platform/ui/window_overlay.hpp"

#include <GLES/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/ui/compositor.hpp"
#include "platform/ui/window.hpp"

namespace platform::ui {

namespace {

int next_power_of_two(int v) {
  int p = 1;
  while (p < v) p <<= 1;
  return p;
}

// The overlay goes to the texture in tiles of kTile pixels.
constexpr int kTile = 64;

// Whether any of `n` RGBA pixels has a non-zero alpha: two pixels a word,
// their alpha bytes or-ed together (the compiler makes vector code of the
// loop; a mostly clear overlay is scanned whole every frame).
bool any_alpha(const std::uint8_t* row, int n) {
  std::uint64_t bits = 0;
  int x = 0;
  for (; x + 2 <= n; x += 2) {
    std::uint64_t two;
    std::memcpy(&two, row + std::size_t(x) * 4, sizeof two);
    bits |= two;
  }
  std::uint32_t last = 0;
  if (x < n) std::memcpy(&last, row + std::size_t(x) * 4, sizeof last);
  // Bytes R G B A in memory: the alpha bytes are the top byte of each
  // 32-bit half, whichever the byte order.
  std::uint32_t halves[2];
  std::memcpy(halves, &bits, sizeof halves);
  std::uint8_t a = 0;
  for (const std::uint32_t h : {halves[0], halves[1], last}) {
    std::uint8_t px[4];
    std::memcpy(px, &h, sizeof px);
    a |= px[3];
  }
  return a != 0;
}

}  // namespace

void surface_target::frame_drawn(gl_layer& l) {
  drawn = true;
  // Read before the overlay is drawn over it.
  if (keep) l.frame();
}

// The GL layer that covers the whole window, depth first; null when none.
std::shared_ptr<gl_layer> covering_gl_layer(view& v, window& w) {
  if (v.hidden()) return nullptr;
  if (auto l = std::dynamic_pointer_cast<gl_layer>(v.layer())) {
    const rect r = v.convert_rect_to(v.bounds(), &w);
    const rect b = w.bounds();
    if (std::abs(r.min_x() - b.min_x()) < 0.5 && std::abs(r.min_y() - b.min_y()) < 0.5 &&
        std::abs(r.width() - b.width()) < 0.5 && std::abs(r.height() - b.height()) < 0.5)
      return l;
  }
  for (const auto& s : v.subviews())
    if (auto l = covering_gl_layer(*s, w)) return l;
  return nullptr;
}

graphics::image window_overlay::compose(window& w, bool over_frame) {
  if (over_frame) gl_layer::set_compositing_overlay(true);
  graphics::image img = compositor::snapshot(w);
  if (over_frame) gl_layer::set_compositing_overlay(false);
  return img;
}

void window_overlay::draw(graphics::image img, int width, int height, bool over_frame) {
  if (!over_frame) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  upload_and_draw(std::move(img), width, height, over_frame);
}

void window_overlay::release() {
  if (m_texture != 0) glDeleteTextures(1, &m_texture);
  m_texture = 0;
  m_texture_w = m_texture_h = 0;
  m_last = {};
}

// Draws `img` (straight alpha) over the whole drawable, blended or opaque.
// The picture goes to the texture in tiles, and only the tiles that changed
// since the last frame are uploaded; blended, only the tiles that hold
// something are drawn (a map's overlay is mostly clear: its controls, pins
// and callouts).
void window_overlay::upload_and_draw(graphics::image img, int width, int height, bool blend) {
  const int w = width, h = height;
  if (img.width <= 0 || img.height <= 0 || w <= 0 || h <= 0) return;
  const int tw = next_power_of_two(img.width), th = next_power_of_two(img.height);
  if (m_texture == 0) glGenTextures(1, &m_texture);
  glBindTexture(GL_TEXTURE_2D, m_texture);
  bool fresh = false;
  if (tw != m_texture_w || th != m_texture_h || m_last.width != img.width || m_last.height != img.height) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, tw, th, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    m_texture_w = tw;
    m_texture_h = th;
    fresh = true;
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const std::size_t stride = std::size_t(img.width) * 4;
  std::vector<GLfloat> vertices, coords;
  std::vector<std::uint8_t> tile;
  for (int ty = 0; ty < img.height; ty += kTile) {
    for (int tx = 0; tx < img.width; tx += kTile) {
      const int cw = std::min(kTile, img.width - tx), ch = std::min(kTile, img.height - ty);
      bool changed = fresh, used = !blend;
      for (int y = ty; y < ty + ch; ++y) {
        const std::uint8_t* row = img.rgba.data() + y * stride + std::size_t(tx) * 4;
        if (!changed && std::memcmp(row, m_last.rgba.data() + y * stride + std::size_t(tx) * 4, std::size_t(cw) * 4) != 0)
          changed = true;
        if (!used) used = any_alpha(row, cw);
        if (changed && used) break;
      }
      if (changed) {
        tile.resize(std::size_t(cw) * ch * 4);
        for (int y = 0; y < ch; ++y)
          std::memcpy(tile.data() + std::size_t(y) * cw * 4, img.rgba.data() + (ty + y) * stride + std::size_t(tx) * 4,
                      std::size_t(cw) * 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, tx, ty, cw, ch, GL_RGBA, GL_UNSIGNED_BYTE, tile.data());
      }
      if (!used) continue;
      const GLfloat x0 = GLfloat(tx) / img.width, x1 = GLfloat(tx + cw) / img.width;
      const GLfloat y0 = GLfloat(ty) / img.height, y1 = GLfloat(ty + ch) / img.height;
      const GLfloat u0 = GLfloat(tx) / tw, u1 = GLfloat(tx + cw) / tw, v0 = GLfloat(ty) / th, v1 = GLfloat(ty + ch) / th;
      vertices.insert(vertices.end(), {x0, y0, x1, y0, x0, y1, x1, y0, x1, y1, x0, y1});
      coords.insert(coords.end(), {u0, v0, u1, v0, u0, v1, u1, v0, u1, v1, u0, v1});
    }
  }
  m_last = std::move(img);
  if (vertices.empty()) return;
  glViewport(0, 0, w, h);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrthof(0, 1, 1, 0, -1, 1);  // top row first, as the picture
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  if (blend) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  } else {
    glDisable(GL_BLEND);
  }
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, vertices.data());
  glTexCoordPointer(2, GL_FLOAT, 0, coords.data());
  glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertices.size() / 2));
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

graphics::image read_surface(int width, int height, double scale) {
  graphics::image img;
  if (width <= 0 || height <= 0) return img;
  std::vector<std::uint8_t> rows(std::size_t(width) * height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  img.width = width;
  img.height = height;
  img.scale = scale;
  img.rgba.resize(rows.size());
  const std::size_t stride = std::size_t(width) * 4;
  for (int y = 0; y < height; ++y)
    std::memcpy(img.rgba.data() + stride * y, rows.data() + stride * (height - 1 - y), stride);
  return img;
}

}  // namespace platform::ui
