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

// The overlay goes to the texture in tiles of kTile pixels, the cells the
// kept picture is composited again in.
constexpr int kTile = retained_snapshot::kCell;
static_assert(kTile <= 255, "a tile's box is kept in bytes");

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

void window_overlay::update(window& w, bool over_frame) {
  if (over_frame) gl_layer::set_compositing_overlay(true);
  const std::vector<retained_snapshot::box>& changed = m_picture.update(w);
  if (over_frame) gl_layer::set_compositing_overlay(false);
  m_changed.insert(m_changed.end(), changed.begin(), changed.end());
  // Updates that no draw took (no context to draw with): past a few, the
  // next draw uploads everything.
  if (m_changed.size() > 4096) {
    m_changed.clear();
    m_all_changed = true;
  }
}

// What each tile of the box holds now: the rows with something, then the
// groups of 8 columns with something in those rows (blended, only that box
// is drawn: the rest of the tile is clear). Answers the tiles looked at.
int window_overlay::note_boxes(const retained_snapshot::box& b) {
  const graphics::image& img = m_picture.picture();
  const std::size_t stride = std::size_t(img.width) * 4;
  const int cols = (img.width + kTile - 1) / kTile;
  int tiles = 0;
  for (int ty = b.y0 / kTile; ty * kTile < b.y1; ++ty) {
    for (int tx = b.x0 / kTile; tx * kTile < b.x1; ++tx) {
      ++tiles;
      const int cx0 = tx * kTile, cw = std::min(kTile, img.width - cx0);
      const int cy0 = ty * kTile, ch = std::min(kTile, img.height - cy0);
      int top = ch, bottom = 0;
      for (int y = 0; y < ch; ++y) {
        if (!any_alpha(img.rgba.data() + (cy0 + y) * stride + std::size_t(cx0) * 4, cw)) continue;
        top = std::min(top, y);
        bottom = y + 1;
      }
      tile_box box;
      if (top < bottom) {
        constexpr int kGroup = 8;
        int left = cw, right = 0;
        for (int gx = 0; gx < cw; gx += kGroup) {
          const int gw = std::min(kGroup, cw - gx);
          for (int y = top; y < bottom; ++y) {
            if (!any_alpha(img.rgba.data() + (cy0 + y) * stride + std::size_t(cx0 + gx) * 4, gw)) continue;
            left = std::min(left, gx);
            right = gx + gw;
            break;
          }
        }
        box = {std::uint8_t(left), std::uint8_t(top), std::uint8_t(right), std::uint8_t(bottom)};
      }
      m_used[std::size_t(ty) * cols + tx] = box;
    }
  }
  return tiles;
}

// The boxes are brought up to the picture as draw() does, without the
// texture: the next draw() uploads the whole picture.
bool window_overlay::prepare_blend(int width, int height) {
  const graphics::image& img = m_picture.picture();
  if (img.width <= 0 || img.height <= 0 || img.width != width || img.height != height) return false;
  const int cols = (img.width + kTile - 1) / kTile, rows = (img.height + kTile - 1) / kTile;
  if (m_all_changed || m_picture_w != img.width || m_picture_h != img.height) {
    m_changed.assign(1, {0, 0, img.width, img.height});
    m_used.assign(std::size_t(cols) * rows, tile_box{});
    m_picture_w = img.width;
    m_picture_h = img.height;
  }
  m_uploaded = 0;
  for (const retained_snapshot::box& b : m_changed) {
    const int x0 = std::clamp(b.x0, 0, img.width), x1 = std::clamp(b.x1, 0, img.width);
    const int y0 = std::clamp(b.y0, 0, img.height), y1 = std::clamp(b.y1, 0, img.height);
    if (x0 < x1 && y0 < y1) note_boxes({x0, y0, x1, y1});
  }
  m_changed.clear();
  m_all_changed = false;
  m_texture_stale = true;
  return true;
}

// Straight alpha over: each channel src * a + dst * (255 - a), rounded, as
// the GL blend (source alpha, one minus source alpha) gives it in 8 bits;
// the destination's alpha byte is left (the window is opaque).
void window_overlay::blend_rows(std::uint8_t* bgra, std::size_t stride, int y0, int y1) const {
  const graphics::image& img = m_picture.picture();
  if (img.width <= 0 || img.height <= 0) return;
  y0 = std::max(y0, 0);
  y1 = std::min(y1, img.height);
  const int cols = (img.width + kTile - 1) / kTile;
  const std::size_t from_stride = std::size_t(img.width) * 4;
  for (int ty = y0 / kTile; ty * kTile < y1; ++ty) {
    for (int tx = 0; tx < cols; ++tx) {
      const tile_box& b = m_used[std::size_t(ty) * cols + tx];
      if (b.x1 <= b.x0) continue;
      const int x0 = tx * kTile + b.x0, x1 = tx * kTile + b.x1;
      const int top = std::max(y0, ty * kTile + b.y0), bottom = std::min(y1, ty * kTile + b.y1);
      for (int y = top; y < bottom; ++y) {
        const std::uint8_t* s = img.rgba.data() + std::size_t(y) * from_stride + std::size_t(x0) * 4;
        std::uint8_t* d = bgra + std::size_t(y) * stride + std::size_t(x0) * 4;
        for (int x = x0; x < x1; ++x, s += 4, d += 4) {
          const unsigned a = s[3];
          if (a == 0) continue;
          if (a == 255) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            continue;
          }
          const unsigned k = 255 - a;
          const auto mix = [a, k](unsigned src, unsigned dst) {
            const unsigned v = src * a + dst * k + 128;
            return std::uint8_t((v + (v >> 8)) >> 8);  // v / 255, rounded
          };
          d[0] = mix(s[2], d[0]);
          d[1] = mix(s[1], d[1]);
          d[2] = mix(s[0], d[2]);
        }
      }
    }
  }
}

void window_overlay::release() {
  if (m_texture != 0) glDeleteTextures(1, &m_texture);
  m_texture = 0;
  m_texture_w = m_texture_h = 0;
  m_all_changed = true;
}

// Draws the picture (straight alpha) over the whole drawable, blended or
// opaque. The tiles the updates since the last draw changed go to the
// texture (all of them after a change of size); blended, only the tiles
// that hold something are drawn (a map's overlay is mostly clear: its
// controls, pins and callouts).
void window_overlay::draw(int width, int height, bool over_frame) {
  const bool blend = over_frame;
  if (!blend) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  m_uploaded = 0;
  // Blended on the CPU since the last draw: the texture holds none of it.
  if (m_texture_stale) m_all_changed = true;
  m_texture_stale = false;
  const graphics::image& img = m_picture.picture();
  const int w = width, h = height;
  if (img.width <= 0 || img.height <= 0 || w <= 0 || h <= 0) return;
  const int tw = next_power_of_two(img.width), th = next_power_of_two(img.height);
  const int cols = (img.width + kTile - 1) / kTile, rows = (img.height + kTile - 1) / kTile;
  if (m_texture == 0) glGenTextures(1, &m_texture);
  glBindTexture(GL_TEXTURE_2D, m_texture);
  if (tw != m_texture_w || th != m_texture_h) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, tw, th, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    m_texture_w = tw;
    m_texture_h = th;
    m_all_changed = true;
  }
  if (m_picture_w != img.width || m_picture_h != img.height) m_all_changed = true;
  if (m_all_changed) {
    m_changed.assign(1, {0, 0, img.width, img.height});
    m_used.assign(std::size_t(cols) * rows, tile_box{});
    m_picture_w = img.width;
    m_picture_h = img.height;
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const std::size_t stride = std::size_t(img.width) * 4;
  std::vector<std::uint8_t> part;
  for (const retained_snapshot::box& b : m_changed) {
    const int x0 = std::clamp(b.x0, 0, img.width), x1 = std::clamp(b.x1, 0, img.width);
    const int y0 = std::clamp(b.y0, 0, img.height), y1 = std::clamp(b.y1, 0, img.height);
    if (x0 >= x1 || y0 >= y1) continue;
    const std::size_t row = std::size_t(x1 - x0) * 4;
    const std::uint8_t* from = img.rgba.data() + y0 * stride + std::size_t(x0) * 4;
    if (x0 == 0 && x1 == img.width) {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y0, x1, y1 - y0, GL_RGBA, GL_UNSIGNED_BYTE, from);
    } else {
      part.resize(row * (y1 - y0));
      for (int y = y0; y < y1; ++y) std::memcpy(part.data() + (y - y0) * row, from + (y - y0) * stride, row);
      glTexSubImage2D(GL_TEXTURE_2D, 0, x0, y0, x1 - x0, y1 - y0, GL_RGBA, GL_UNSIGNED_BYTE, part.data());
    }
    m_uploaded += note_boxes({x0, y0, x1, y1});
  }
  m_changed.clear();
  m_all_changed = false;
  std::vector<GLfloat> vertices, coords;
  for (int ty = 0; ty < rows; ++ty) {
    for (int tx = 0; tx < cols; ++tx) {
      const tile_box& b = m_used[std::size_t(ty) * cols + tx];
      if (blend && b.x1 <= b.x0) continue;
      int cx = tx * kTile, cy = ty * kTile;
      int cw = std::min(kTile, img.width - cx), ch = std::min(kTile, img.height - cy);
      if (blend) {
        cx += b.x0;
        cy += b.y0;
        cw = b.x1 - b.x0;
        ch = b.y1 - b.y0;
      }
      const GLfloat x0 = GLfloat(cx) / img.width, x1 = GLfloat(cx + cw) / img.width;
      const GLfloat y0 = GLfloat(cy) / img.height, y1 = GLfloat(cy + ch) / img.height;
      const GLfloat u0 = GLfloat(cx) / tw, u1 = GLfloat(cx + cw) / tw, v0 = GLfloat(cy) / th, v1 = GLfloat(cy + ch) / th;
      vertices.insert(vertices.end(), {x0, y0, x1, y0, x0, y1, x1, y0, x1, y1, x0, y1});
      coords.insert(coords.end(), {u0, v0, u1, v0, u0, v1, u1, v0, u1, v1, u0, v1});
    }
  }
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
  // A window on the screen is opaque: what blending left in a drawable's
  // alpha channel is no part of its picture.
  for (std::size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
  return img;
}

}  // namespace platform::ui
