#pragma once
// The compositor flattens a layer tree into one RGBA picture: every layer in
// z order (z_position, then sublayer order) with its presentation values at
// the clock's time, its transform (the plane part: 3-D rotations are drawn
// as their projection onto the screen), opacity, background with rounded
// corners, shadow, contents or backing bitmap, own drawing (shape, gradient,
// text, GL frames), border, clipping to bounds and mask. Layers marked for
// display are drawn first.
//
// Main thread only.
//
// A retained_snapshot keeps a window's picture from one composite to the
// next (a desktop window's overlay, composited every frame) and draws again
// only the cells of a 64-pixel grid that a layer which changed touched, or
// touched before: a layer changes with its presentation values, its place on
// the screen (its ancestors' values), its contents, its backing bitmap or its
// content key; a layer with a mask, or one that cannot key its content,
// counts as changed every time. A change of the tree's shape (a layer added,
// removed, shown, hidden or moved in the order) or of the picture's size
// draws it all. Its picture is the one snapshot(window) makes.
//
// Ownership: plain functions; the picture made is returned by value; nothing is held. A
// retained_snapshot owns its picture and its drawing surface and holds the
// layers and pictures it compares only weakly.

#include <memory>
#include <vector>

#include "platform/graphics/context.hpp"
#include "platform/graphics/image.hpp"
#include "platform/graphics/picture.hpp"

namespace platform::ui {

class layer;
class view;
class window;

class compositor {
 public:
  // The window's bounds at the screen's scale.
  static graphics::image snapshot(window& w);
  // The view's bounds at its content scale (its own transform not applied).
  static graphics::image snapshot(view& v);
  // Every visible window by level, the screen's bounds at its scale.
  static graphics::image snapshot_screen();
  // The layer's bounds with its sublayers, at `scale`.
  static graphics::picture::ptr render_layer(layer& l, double scale);
  // Draws `l` into `c`, whose coordinates are those of l's superlayer.
  static void render(graphics::context& c, layer& l);
  // Draws `l`'s bounds space into `c` (l's own position and transform left
  // out, its opacity kept).
  static void render_root(graphics::context& c, layer& l);
};

class retained_snapshot {
 public:
  // The grid the picture is drawn again in.
  static constexpr int kCell = 64;
  // Device pixels [x0, x1) x [y0, y1).
  struct box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    friend bool operator==(const box&, const box&) = default;
  };
  retained_snapshot();
  ~retained_snapshot();
  retained_snapshot(const retained_snapshot&) = delete;
  retained_snapshot& operator=(const retained_snapshot&) = delete;

  // Brings the picture up to `w` as snapshot(w) would draw it now and
  // answers the boxes drawn again (whole cells, cut at the picture's edges,
  // one box per run of cells in a row of the grid); none when nothing
  // changed, the whole picture the first time.
  const std::vector<box>& update(window& w);
  // The picture (straight RGBA, top row first); empty before the first
  // update.
  const graphics::image& picture() const;
  // The next update draws the whole picture.
  void reset();

 private:
  struct state;
  std::unique_ptr<state> m;
};

}  // namespace platform::ui
