#include "platform/ui/compositor.hpp"

#include <cairo.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/ui/application.hpp"
#include "platform/ui/layer.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/view.hpp"
#include "platform/ui/window.hpp"

namespace platform::ui {

namespace {

void prepare(layer& l) {
  l.mark_committed();
  if (l.needs_display()) l.display();
}

void draw_shadow(graphics::context& c, const layer_values& v) {
  if (!(v.shadow_opacity > 0) || !v.background_color.visible()) return;
  // A soft edge from a few widening rounded rects (no blur filter in cairo's
  // image backend); enough to show the shadow's place and strength.
  const int steps = std::clamp(int(v.shadow_radius), 1, 6);
  const color sc = v.shadow_color.with_alpha(v.shadow_color.a * v.shadow_opacity * v.background_color.a / steps);
  const rect b = v.bounds.offset(v.shadow_offset.width, v.shadow_offset.height);
  for (int i = steps; i >= 1; --i) {
    const double grow = v.shadow_radius * i / steps;
    c.begin_path();
    c.add_rounded_rect(box_of(b.inset(-grow, -grow)), v.corner_radius + grow);
    c.set_fill_color(sc);
    c.fill_path();
  }
}

void draw_layer_body(graphics::context& c, layer& l, const layer_values& v) {
  cairo_t* cr = c.cairo();
  const bool group = v.opacity < 1 || l.mask() != nullptr;
  if (group) cairo_push_group(cr);
  draw_shadow(c, v);
  if (v.background_color.visible()) {
    c.begin_path();
    c.add_rounded_rect(box_of(v.bounds), v.corner_radius);
    c.set_fill_color(v.background_color);
    c.fill_path();
  }
  const bool clip = v.masks_to_bounds;
  if (clip) {
    c.save();
    c.begin_path();
    c.add_rounded_rect(box_of(v.bounds), v.corner_radius);
    c.clip();
  }
  l.render_content(c, v);
  std::vector<layer*> subs;
  subs.reserve(l.sublayers().size());
  for (const auto& s : l.sublayers()) subs.push_back(s.get());
  std::stable_sort(subs.begin(), subs.end(), [](layer* a, layer* b) { return a->z_position() < b->z_position(); });
  for (layer* s : subs) compositor::render(c, *s);
  if (clip) c.restore();
  if (v.border_width > 0 && v.border_color.visible()) {
    const double w = v.border_width;
    c.begin_path();
    c.add_rounded_rect(box_of(v.bounds.inset(w / 2, w / 2)), std::max(0.0, v.corner_radius - w / 2));
    c.set_stroke_color(v.border_color);
    c.set_line_width(w);
    c.stroke_path();
  }
  if (group) {
    cairo_pattern_t* content = cairo_pop_group(cr);
    if (l.mask()) {
      // The mask's alpha, drawn in this layer's bounds space, cuts the content.
      cairo_push_group(cr);
      compositor::render(c, *l.mask());
      cairo_pattern_t* mask = cairo_pop_group(cr);
      cairo_push_group(cr);
      cairo_set_source(cr, content);
      cairo_mask(cr, mask);
      cairo_pattern_destroy(mask);
      cairo_pattern_destroy(content);
      content = cairo_pop_group(cr);
    }
    cairo_set_source(cr, content);
    cairo_paint_with_alpha(cr, v.opacity);
    cairo_pattern_destroy(content);
  }
}

}  // namespace

void compositor::render(graphics::context& c, layer& l) {
  prepare(l);
  const layer_values v = l.presentation();
  if (v.hidden || !(v.opacity > 0)) return;
  c.save();
  c.translate(v.position.x, v.position.y);
  const affine t = v.transform.to_affine();
  if (!t.is_identity()) c.concat(t.a, t.b, t.c, t.d, t.tx, t.ty);
  c.translate(-v.anchor_point.x * v.bounds.width() - v.bounds.x(),
              -v.anchor_point.y * v.bounds.height() - v.bounds.y());
  // A transform that collapses the layer to a line (90° about x) draws
  // nothing; concat refused it, so skip the body.
  if (t.a * t.d - t.b * t.c != 0) draw_layer_body(c, l, v);
  c.restore();
}

void compositor::render_root(graphics::context& c, layer& l) {
  prepare(l);
  const layer_values v = l.presentation();
  if (v.hidden) return;
  c.save();
  c.translate(-v.bounds.x(), -v.bounds.y());
  draw_layer_body(c, l, v);
  c.restore();
}

graphics::picture::ptr compositor::render_layer(layer& l, double scale) {
  const rect b = l.bounds();
  graphics::image pixels = graphics::context::draw_image(b.width(), b.height(), scale,
                                                         [&](graphics::context& c) { render_root(c, l); });
  if (pixels.width <= 0) return nullptr;
  return graphics::picture::make(std::move(pixels));
}

graphics::image compositor::snapshot(view& v) {
  const rect b = v.bounds();
  return graphics::context::draw_image(b.width(), b.height(), v.content_scale_factor(), [&](graphics::context& c) {
    // A view's own hidden flag hides it on screen, not in its own picture.
    const bool hidden = v.layer()->hidden();
    v.layer()->set_hidden(false);
    render_root(c, *v.layer());
    v.layer()->set_hidden(hidden);
  });
}

graphics::image compositor::snapshot(window& w) {
  const rect b = w.bounds();
  return graphics::context::draw_image(b.width(), b.height(), screen::main().scale(), [&](graphics::context& c) {
    w.layout_pass();
    render_root(c, *w.layer());
  });
}

graphics::image compositor::snapshot_screen() {
  const rect b = screen::main().bounds();
  // Drawn straight into the picture returned: a fresh, cleared bitmap each
  // time (the API hands the pixels over), converted where it lies.
  return graphics::context::draw_image(b.width(), b.height(), screen::main().scale(), [&](graphics::context& c) {
    for (const auto& w : application::shared().windows()) {
      if (!w->visible()) continue;
      w->layout_pass();
      render(c, *w->layer());
    }
  });
}

}  // namespace platform::ui
