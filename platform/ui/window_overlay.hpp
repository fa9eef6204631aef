#pragma once
// What a window's GL frame shows with the views over it: the pieces the
// desktop backend and a host's own window share.
//   - surface_target: a window's EGL surface as a GL layer's target; it
//     notes the frames drawn into it (and reads them at once when asked, so
//     that compositor snapshots show them);
//   - window_overlay: the window's other layers composited with cairo and
//     blended over the GL frame (the layer with the target left clear),
//     kept from frame to frame: only the tiles where a layer changed are
//     composited again and go to the texture, and only the tiles that hold
//     something are drawn; or, for a frame already read back, blended over
//     its pixels on the CPU (only the tiles that hold something);
//   - read_surface: the pixels of the surface current now.
// GL calls run with the caller's context current. Main thread only.
//
// Ownership: the backend or host window that draws owns its overlay (which keeps its texture and last
// picture) and shares its surface target with the GL layer; compose and read_surface return pictures by value.

#include <cstdint>
#include <vector>

#include "platform/graphics/image.hpp"
#include "platform/ui/compositor.hpp"
#include "platform/ui/gl_layer.hpp"

namespace platform::ui {

class window;

class surface_target : public gl_target {
 public:
  void* surface = nullptr;
  int width = 0;
  int height = 0;
  bool drawn = false;  // a frame was drawn since the flag was cleared
  bool keep = false;   // read each frame as it is drawn
  void* egl_surface() const override { return surface; }
  int pixel_width() const override { return width; }
  int pixel_height() const override { return height; }
  void frame_drawn(gl_layer& l) override;
};

// The GL layer that covers the whole window (depth first), null when none.
std::shared_ptr<gl_layer> covering_gl_layer(view& v, window& w);

class window_overlay {
 public:
  ~window_overlay() = default;
  // Composites `w`'s layers, the one drawing into the window left clear
  // when `over_frame`.
  static graphics::image compose(window& w, bool over_frame);
  // Brings the overlay kept up to `w`'s layers as compose() draws them:
  // only where a layer changed since the last update (reading a GL layer's
  // frame may make its owner's context current: update first, then make the
  // drawing context current).
  void update(window& w, bool over_frame);
  // Draws the overlay over the drawable of `width` x `height` pixels,
  // blended when `over_frame`, else opaque over black; the tiles the last
  // update changed go to the texture first.
  void draw(int width, int height, bool over_frame);
  // Brings what the overlay knows of its tiles up to the last update
  // without GL, for blend_rows(); false when the picture is not `width` x
  // `height` pixels (then draw() it). The next draw() uploads everything.
  bool prepare_blend(int width, int height);
  // Blends rows [y0, y1) of the overlay (as last prepared) over a picture
  // of its size in B, G, R, A bytes, top row first, `stride` bytes a row:
  // only the tiles that hold something are touched, the alpha bytes not.
  // Only reads the overlay: it may run on another thread while the owner
  // waits.
  void blend_rows(std::uint8_t* bgra, std::size_t stride, int y0, int y1) const;
  // The texture goes (its context current); the next update composites
  // everything again.
  void release();
  // The overlay as last updated (straight RGBA, top row first).
  const graphics::image& picture() const { return m_picture.picture(); }
  // The tiles uploaded by the last draw.
  int tiles_uploaded() const { return m_uploaded; }
  // Whether the updates since the last draw changed anything (the first
  // draw, and the one after release(), always do).
  bool changed() const { return m_all_changed || !m_changed.empty(); }

 private:
  retained_snapshot m_picture;
  std::vector<retained_snapshot::box> m_changed;  // since the last draw
  bool m_all_changed = true;
  // Per tile: the box of its pixels that hold something (rows exact,
  // columns in groups of 8), empty when none do.
  struct tile_box {
    std::uint8_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  };
  std::vector<tile_box> m_used;
  int note_boxes(const retained_snapshot::box& b);
  bool m_texture_stale = false;  // blended without the texture since the last draw
  unsigned m_texture = 0;
  int m_texture_w = 0, m_texture_h = 0;
  int m_picture_w = 0, m_picture_h = 0;  // the picture the texture holds
  int m_uploaded = 0;
};

// The colour buffer of the surface current now: `width` x `height` RGBA,
// top row first, opaque (a window's picture: whatever the drawable's alpha
// channel holds, 255).
graphics::image read_surface(int width, int height, double scale);

}  // namespace platform::ui
