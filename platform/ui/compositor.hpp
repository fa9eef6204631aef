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
// Ownership: plain functions; the picture made is returned by value; nothing is held.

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

}  // namespace platform::ui
