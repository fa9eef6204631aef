#include "platform/ui/compositor.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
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

// Whole device pixels [x0, x1) x [y0, y1).
struct pixel_rect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return !(x0 < x1) || !(y0 < y1); }
  bool meets(const pixel_rect& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
  pixel_rect meet(const pixel_rect& o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  }
};

// The pixels `r` (in the current user space) covers wholly, when the
// current transform keeps it upright; nothing otherwise. An edge within a
// millionth of a pixel of a pixel's edge counts as on it: cairo rounds
// coordinates to 1/256 of a pixel, so such a pixel is wholly covered too.
std::optional<pixel_rect> inner_pixels(cairo_t* cr, const rect& r) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (m.xy != 0 || m.yx != 0) return std::nullopt;
  const double ax = m.xx * r.min_x() + m.x0, bx = m.xx * r.max_x() + m.x0;
  const double ay = m.yy * r.min_y() + m.y0, by = m.yy * r.max_y() + m.y0;
  constexpr double kSlack = 1e-6;
  const pixel_rect p{std::ceil(std::min(ax, bx) - kSlack), std::ceil(std::min(ay, by) - kSlack),
                     std::floor(std::max(ax, bx) + kSlack), std::floor(std::max(ay, by) + kSlack)};
  if (!std::isfinite(p.x0) || !std::isfinite(p.y0) || !std::isfinite(p.x1) || !std::isfinite(p.y1)) return std::nullopt;
  return p;
}

// The pixels `r` (in the current user space) touches: the box of its
// transformed corners, widened to whole pixels; empty when not finite.
pixel_rect outer_pixels(cairo_t* cr, const rect& r) {
  double xs[4] = {r.min_x(), r.max_x(), r.max_x(), r.min_x()};
  double ys[4] = {r.min_y(), r.min_y(), r.max_y(), r.max_y()};
  for (int i = 0; i < 4; ++i) cairo_user_to_device(cr, &xs[i], &ys[i]);
  const pixel_rect p{std::floor(*std::min_element(xs, xs + 4)), std::floor(*std::min_element(ys, ys + 4)),
                     std::ceil(*std::max_element(xs, xs + 4)), std::ceil(*std::max_element(ys, ys + 4))};
  if (!std::isfinite(p.x0) || !std::isfinite(p.y0) || !std::isfinite(p.x1) || !std::isfinite(p.y1)) return {};
  return p;
}

// A picture composited in two passes over the same tree. The first takes
// every layer's presentation values (the second draws with the same ones,
// whatever the clock says meanwhile) and notes the pixels that a layer's
// own drawing replaces outright: under an opaque background, or an opaque
// GL frame drawn as a copy, nothing painted before shows. The second pass
// draws, leaving out a layer's background (with its shadow) and its content
// drawn inside its bounds where a layer later in the order replaces all of
// the pixels they touch, and filling a square background on whole pixels
// only where it shows: what a map's placeholder and the window's background
// would paint under the map's frame is never painted. Within a group (opacity below one, a mask)
// nothing replaces what lies below the group, so nothing there is noted;
// masks are drawn in the second pass only, plainly.
struct occlusion {
  struct taken {
    layer* l = nullptr;
    layer_values v;
    // Held until both passes are done, so that no layer made meanwhile
    // takes a recorded one's place at the same address.
    std::shared_ptr<layer> keep;
    // What a kept picture compares from one composite to the next (noted
    // only when `record` is on).
    std::weak_ptr<layer> seen;
    std::weak_ptr<const graphics::picture> backing, contents;
    double contents_scale = 1;
    std::optional<std::string> key;
    bool masked = false;
    bool drawn = false;  // its body was reached (not hidden, not clear)
    cairo_matrix_t m{};  // the transform its body is drawn with
    pixel_rect box;      // the device pixels its own drawing can touch
    bool unbounded = false;  // its content may draw anywhere
    std::size_t end = 0;     // one past the last layer of its subtree
    pixel_rect reach;        // what it and its subtree can touch
  };
  struct cover {
    std::size_t order;
    pixel_rect area;
  };
  bool collecting = true;
  // The first pass notes what a kept picture compares (retained_snapshot).
  bool record = false;
  // The pixels the second pass draws (null: all): a subtree that touches
  // none of them is left out.
  const std::vector<pixel_rect>* only = nullptr;
  // The tree the second pass walks is not the one the first pass took (a
  // layer's drawing changed it): the rest is drawn plainly.
  bool lost = false;
  std::deque<taken> values;  // in drawing order; a deque keeps them in place while it grows
  std::vector<cover> covers;  // by order
  std::size_t next = 0;
  int groups = 0;                 // groups open around the layer the first pass is at
  // The drawing pass has put something into the picture (or into a group of
  // it) so far: until then every pixel is clear.
  bool painted = false;
  std::vector<pixel_rect> clips;  // pixels the clips of the layers above leave whole
};

// The values `l` is drawn with in this pass, and its place in the order.
const layer_values& values_for(occlusion* o, layer& l, layer_values& fresh, std::size_t& order) {
  order = 0;
  if (o != nullptr && o->collecting) {
    order = o->values.size();
    occlusion::taken& t = o->values.emplace_back();
    t.l = &l;
    t.v = l.presentation();
    t.keep = l.weak_from_this().lock();
    if (o->record) {
      t.seen = t.keep;
      t.backing = l.backing();
      t.contents = l.contents();
      t.contents_scale = l.contents_scale();
      t.key = l.content_key();
      t.masked = l.mask() != nullptr;
      t.end = order + 1;
    }
    return t.v;
  }
  if (o != nullptr && !o->lost) {
    if (o->next < o->values.size() && o->values[o->next].l == &l) {
      order = o->next++;
      return o->values[order].v;
    }
    o->lost = true;
  }
  fresh = l.presentation();
  return fresh;
}

// What is left of `r` once the pixels that layers after `order` replace
// are taken out: nothing at all when they replace every pixel of it, `r`
// itself when none meets it, and pieces of it otherwise (none when they
// would be more than a few: then `r` is drawn whole).
struct leftover {
  bool cut = false;
  std::vector<pixel_rect> pieces;
};
leftover uncovered(const occlusion* o, std::size_t order, const pixel_rect& r) {
  leftover left;
  left.pieces.push_back(r);
  if (o == nullptr || o->collecting || o->lost || r.empty()) return left;
  constexpr std::size_t kMaxPieces = 16;
  auto it = std::upper_bound(o->covers.begin(), o->covers.end(), order,
                             [](std::size_t n, const occlusion::cover& k) { return n < k.order; });
  std::vector<pixel_rect> next;
  for (; it != o->covers.end() && !left.pieces.empty(); ++it) {
    const pixel_rect& k = it->area;
    next.clear();
    bool met = false;
    for (const pixel_rect& p : left.pieces) {
      if (!p.meets(k)) {
        next.push_back(p);
        continue;
      }
      met = true;
      // Above and below the cover, then left and right of it between them.
      const double top = std::max(p.y0, k.y0), bottom = std::min(p.y1, k.y1);
      const pixel_rect parts[4] = {{p.x0, p.y0, p.x1, top},
                                   {p.x0, bottom, p.x1, p.y1},
                                   {p.x0, top, std::max(p.x0, k.x0), bottom},
                                   {std::min(p.x1, k.x1), top, p.x1, bottom}};
      for (const pixel_rect& q : parts)
        if (!q.empty()) next.push_back(q);
    }
    if (!met) continue;
    if (next.size() > kMaxPieces) return {false, {r}};
    left.pieces.swap(next);
    left.cut = true;
  }
  return left;
}

void render_layer_tree(graphics::context& c, layer& l, occlusion* o);

void draw_layer_body(graphics::context& c, layer& l, const layer_values& v, occlusion* o, std::size_t order) {
  cairo_t* cr = c.cairo();
  const bool collecting = o != nullptr && o->collecting;
  const bool group = v.opacity < 1 || l.mask() != nullptr;
  bool group_clipped = false;
  const rect solid = v.corner_radius > 0 ? v.bounds.inset(v.corner_radius, v.corner_radius) : v.bounds;
  if (collecting) {
    if (group) ++o->groups;
    if (o->record) {
      occlusion::taken& t = o->values[order];
      t.drawn = true;
      cairo_get_matrix(cr, &t.m);
      rect reach = v.bounds;
      if (v.shadow_opacity > 0 && v.background_color.visible()) {
        const double grow = std::max(0.0, v.shadow_radius);
        reach = reach.united(v.bounds.offset(v.shadow_offset.width, v.shadow_offset.height).inset(-grow, -grow));
      }
      t.box = outer_pixels(cr, reach);
      t.unbounded = !l.content_inside_bounds();
    }
    // The pixels this layer's background or content replaces, within what
    // the clips above leave.
    if (o->groups == 0 && !solid.is_empty() &&
        (v.background_color.a >= 1 || l.content_replaces_bounds())) {
      if (const auto area = inner_pixels(cr, solid)) {
        const pixel_rect in = o->clips.empty() ? *area : area->meet(o->clips.back());
        if (!in.empty()) o->covers.push_back({order, in});
      }
    }
  } else {
    if (group) {
      // A layer that clips to its bounds and casts no shadow draws nothing
      // outside them: its group takes their pixels only, not the whole
      // picture's (a translucent scale bar's group was window-sized).
      if (v.masks_to_bounds && !(v.shadow_opacity > 0 && v.background_color.visible())) {
        const pixel_rect px = outer_pixels(cr, v.bounds);
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_new_path(cr);
        cairo_rectangle(cr, px.x0, px.y0, px.x1 - px.x0, px.y1 - px.y0);
        cairo_clip(cr);
        cairo_set_matrix(cr, &m);
        group_clipped = true;
      }
      cairo_push_group(cr);
    }
    if (v.background_color.visible()) {
      // The shadow (drawn only under a background) reaches out by its
      // offset and radius.
      const bool shadow = v.shadow_opacity > 0;
      rect reach = v.bounds;
      if (shadow) {
        const double grow = std::max(0.0, v.shadow_radius);
        reach = reach.united(v.bounds.offset(v.shadow_offset.width, v.shadow_offset.height).inset(-grow, -grow));
      }
      const pixel_rect touched = outer_pixels(cr, reach);
      const leftover left = uncovered(o, order, touched);
      const auto draw_whole = [&] {
        draw_shadow(c, v);
        c.begin_path();
        c.add_rounded_rect(box_of(v.bounds), v.corner_radius);
        c.set_fill_color(v.background_color);
        c.fill_path();
      };
      if (o != nullptr && (!left.cut || !left.pieces.empty())) o->painted = true;
      if (!left.cut) {
        draw_whole();
      } else if (!left.pieces.empty()) {
        // Partly replaced later: a background on whole pixels, square and
        // without a shadow, is filled only where it shows (the same pixels
        // get the same colour); anything else is drawn whole.
        const auto whole = inner_pixels(cr, v.bounds);
        const bool on_pixels = whole && whole->x0 == touched.x0 && whole->y0 == touched.y0 &&
                               whole->x1 == touched.x1 && whole->y1 == touched.y1;
        if (!shadow && !(v.corner_radius > 0) && on_pixels) {
          c.save();
          cairo_identity_matrix(cr);
          cairo_new_path(cr);
          for (const pixel_rect& p : left.pieces) cairo_rectangle(cr, p.x0, p.y0, p.x1 - p.x0, p.y1 - p.y0);
          c.set_fill_color(v.background_color);
          c.fill_path();
          c.restore();
        } else {
          draw_whole();
        }
      }
    }
  }
  const bool clip = v.masks_to_bounds;
  if (clip) {
    c.save();
    c.begin_path();
    c.add_rounded_rect(box_of(v.bounds), v.corner_radius);
    c.clip();
    if (collecting) {
      const auto area = inner_pixels(cr, solid);
      pixel_rect in = area ? *area : pixel_rect{};
      if (!o->clips.empty()) in = in.meet(o->clips.back());
      o->clips.push_back(in);
    }
  }
  // Content drawn only inside the bounds is left out when later layers
  // replace every pixel it touches.
  // Content that only clears its bounds changes nothing while the picture
  // is still clear (a window's GL layer in the overlay composited over its
  // frame, drawn before anything else).
  if (!collecting && !(l.content_inside_bounds() && uncovered(o, order, outer_pixels(cr, v.bounds)).pieces.empty()) &&
      !(o != nullptr && !o->painted && l.content_only_clears())) {
    l.render_content(c, v);
    if (o != nullptr) o->painted = true;
  }
  std::vector<layer*> subs;
  subs.reserve(l.sublayers().size());
  for (const auto& s : l.sublayers()) subs.push_back(s.get());
  std::stable_sort(subs.begin(), subs.end(), [](layer* a, layer* b) { return a->z_position() < b->z_position(); });
  for (layer* s : subs) render_layer_tree(c, *s, o);
  if (clip) {
    c.restore();
    if (collecting) o->clips.pop_back();
  }
  if (collecting) {
    if (group) --o->groups;
    if (o->record) o->values[order].end = o->values.size();
    return;
  }
  if (v.border_width > 0 && v.border_color.visible()) {
    if (o != nullptr) o->painted = true;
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
    if (o != nullptr) o->painted = true;
    cairo_set_source(cr, content);
    cairo_paint_with_alpha(cr, v.opacity);
    cairo_pattern_destroy(content);
    if (group_clipped) cairo_restore(cr);
  }
}

void render_layer_tree(graphics::context& c, layer& l, occlusion* o) {
  prepare(l);
  layer_values fresh;
  std::size_t order = 0;
  const layer_values& v = values_for(o, l, fresh, order);
  if (v.hidden || !(v.opacity > 0)) return;
  if (o != nullptr && o->only != nullptr && !o->collecting && !o->lost) {
    const occlusion::taken& t = o->values[order];
    if (std::none_of(o->only->begin(), o->only->end(), [&](const pixel_rect& p) { return p.meets(t.reach); })) {
      o->next = std::max(o->next, t.end);
      return;
    }
  }
  c.save();
  c.translate(v.position.x, v.position.y);
  const affine t = v.transform.to_affine();
  if (!t.is_identity()) c.concat(t.a, t.b, t.c, t.d, t.tx, t.ty);
  c.translate(-v.anchor_point.x * v.bounds.width() - v.bounds.x(),
              -v.anchor_point.y * v.bounds.height() - v.bounds.y());
  // A transform that collapses the layer to a line (90° about x) draws
  // nothing; concat refused it, so skip the body.
  if (t.a * t.d - t.b * t.c != 0) draw_layer_body(c, l, v, o, order);
  c.restore();
}

void render_root_tree(graphics::context& c, layer& l, occlusion* o) {
  prepare(l);
  layer_values fresh;
  std::size_t order = 0;
  const layer_values& v = values_for(o, l, fresh, order);
  if (v.hidden) return;
  c.save();
  c.translate(-v.bounds.x(), -v.bounds.y());
  draw_layer_body(c, l, v, o, order);
  c.restore();
}

// Draws with `draw` twice: first noting what replaces what, then drawing.
template <class Draw>
void draw_in_two_passes(graphics::context& c, Draw&& draw) {
  occlusion o;
  draw(&o);
  o.collecting = false;
  draw(&o);
}

}  // namespace

void compositor::render(graphics::context& c, layer& l) { render_layer_tree(c, l, nullptr); }

void compositor::render_root(graphics::context& c, layer& l) { render_root_tree(c, l, nullptr); }

graphics::picture::ptr compositor::render_layer(layer& l, double scale) {
  const rect b = l.bounds();
  graphics::image pixels = graphics::context::draw_image(b.width(), b.height(), scale,
                                                         [&](graphics::context& c) {
    draw_in_two_passes(c, [&](occlusion* o) { render_root_tree(c, l, o); });
  });
  if (pixels.width <= 0) return nullptr;
  return graphics::picture::make(std::move(pixels));
}

graphics::image compositor::snapshot(view& v) {
  const rect b = v.bounds();
  return graphics::context::draw_image(b.width(), b.height(), v.content_scale_factor(), [&](graphics::context& c) {
    // A view's own hidden flag hides it on screen, not in its own picture.
    const bool hidden = v.layer()->hidden();
    v.layer()->set_hidden(false);
    draw_in_two_passes(c, [&](occlusion* o) { render_root_tree(c, *v.layer(), o); });
    v.layer()->set_hidden(hidden);
  });
}

graphics::image compositor::snapshot(window& w) {
  const rect b = w.bounds();
  return graphics::context::draw_image(b.width(), b.height(), screen::main().scale(), [&](graphics::context& c) {
    w.layout_pass();
    draw_in_two_passes(c, [&](occlusion* o) { render_root_tree(c, *w.layer(), o); });
  });
}

graphics::image compositor::snapshot_screen() {
  const rect b = screen::main().bounds();
  // Drawn straight into the picture returned: a fresh, cleared bitmap each
  // time (the API hands the pixels over), converted where it lies.
  return graphics::context::draw_image(b.width(), b.height(), screen::main().scale(), [&](graphics::context& c) {
    std::vector<std::shared_ptr<window>> shown;
    for (const auto& w : application::shared().windows()) {
      if (!w->visible()) continue;
      w->layout_pass();
      shown.push_back(w);
    }
    draw_in_two_passes(c, [&](occlusion* o) {
      for (const auto& w : shown) render_layer_tree(c, *w->layer(), o);
    });
  });
}

namespace {

// Whether a layer noted by two composites in the same place of the same
// tree draws the same pixels in both.
bool draws_alike(const occlusion::taken& a, const occlusion::taken& b) {
  if (!a.key || !b.key || a.masked || b.masked) return false;
  if (a.drawn != b.drawn || a.end != b.end || a.contents_scale != b.contents_scale || *a.key != *b.key) return false;
  if (a.backing.owner_before(b.backing) || b.backing.owner_before(a.backing)) return false;
  if (a.contents.owner_before(b.contents) || b.contents.owner_before(a.contents)) return false;
  if (a.drawn && std::memcmp(&a.m, &b.m, sizeof a.m) != 0) return false;
  return a.v == b.v;
}

}  // namespace

struct retained_snapshot::state {
  graphics::image picture;  // straight RGBA
  cairo_surface_t* surface = nullptr;  // premultiplied, drawn into
  double scale = 0;
  std::deque<occlusion::taken> last;  // what the last update drew
  bool whole = true;                  // the next update draws everything
  std::vector<std::uint8_t> cells;    // marked cells of the grid
  std::vector<box> drawn;

  ~state() {
    if (surface != nullptr) cairo_surface_destroy(surface);
  }
};

retained_snapshot::retained_snapshot() : m(std::make_unique<state>()) {}
retained_snapshot::~retained_snapshot() = default;

const graphics::image& retained_snapshot::picture() const { return m->picture; }

void retained_snapshot::reset() {
  m->whole = true;
  m->last.clear();
}

const std::vector<retained_snapshot::box>& retained_snapshot::update(window& w) {
  state& st = *m;
  st.drawn.clear();
  const rect b = w.bounds();
  const double scale = screen::main().scale();
  const double pw = std::ceil(b.width() * scale - 1e-9), ph = std::ceil(b.height() * scale - 1e-9);
  if (!std::isfinite(scale) || !(scale > 0) || !(pw >= 1) || !(ph >= 1) || pw > graphics::kMaxImageSide ||
      ph > graphics::kMaxImageSide) {
    st.picture = {};
    reset();
    return st.drawn;
  }
  const int width = int(pw), height = int(ph);
  if (st.surface == nullptr || st.picture.width != width || st.picture.height != height || st.scale != scale) {
    if (st.surface != nullptr) cairo_surface_destroy(st.surface);
    st.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(st.surface) != CAIRO_STATUS_SUCCESS ||
        cairo_image_surface_get_stride(st.surface) != width * 4) {
      cairo_surface_destroy(st.surface);
      st.surface = nullptr;
      st.picture = {};
      reset();
      return st.drawn;
    }
    st.picture.width = width;
    st.picture.height = height;
    st.picture.scale = scale;
    st.picture.rgba.assign(std::size_t(width) * height * 4, 0);
    st.scale = scale;
    reset();
  }
  w.layout_pass();
  cairo_t* cr = cairo_create(st.surface);
  std::unique_ptr<graphics::context> c = graphics::context::wrap(cr, scale);
  cairo_scale(cr, scale, scale);
  cairo_matrix_t base;
  cairo_get_matrix(cr, &base);
  occlusion o;
  o.record = true;
  render_root_tree(*c, *w.layer(), &o);

  // The cells to draw again: those of every layer that changed, before and
  // now, with its subtree.
  const int gw = (width + kCell - 1) / kCell, gh = (height + kCell - 1) / kCell;
  st.cells.assign(std::size_t(gw) * gh, 0);
  bool whole = st.whole || st.last.size() != o.values.size();
  const auto mark = [&](const occlusion::taken& t) {
    if (!t.drawn || whole) return;
    if (t.unbounded) {
      whole = true;
      return;
    }
    const pixel_rect p = t.box.meet({0, 0, double(width), double(height)});
    if (p.empty()) return;
    const int cx0 = int(p.x0) / kCell, cy0 = int(p.y0) / kCell;
    const int cx1 = (int(std::ceil(p.x1)) - 1) / kCell, cy1 = (int(std::ceil(p.y1)) - 1) / kCell;
    for (int y = cy0; y <= cy1; ++y)
      std::memset(st.cells.data() + std::size_t(y) * gw + cx0, 1, std::size_t(cx1 - cx0 + 1));
  };
  for (std::size_t i = 0; i < o.values.size() && !whole;) {
    const occlusion::taken& now = o.values[i];
    const occlusion::taken& before = st.last[i];
    if (before.seen.expired() || before.seen.lock().get() != now.l) {
      whole = true;
      break;
    }
    if (draws_alike(before, now)) {
      ++i;
      continue;
    }
    const std::size_t end = std::max(now.end, i + 1);
    if (before.end != now.end || end > o.values.size()) {
      whole = true;
      break;
    }
    for (std::size_t j = i; j < end && !whole; ++j) {
      mark(st.last[j]);
      mark(o.values[j]);
    }
    i = end;
  }
  if (whole) {
    st.drawn.push_back({0, 0, width, height});
  } else {
    for (int y = 0; y < gh; ++y) {
      for (int x = 0; x < gw;) {
        if (!st.cells[std::size_t(y) * gw + x]) {
          ++x;
          continue;
        }
        int e = x;
        while (e < gw && st.cells[std::size_t(y) * gw + e]) ++e;
        st.drawn.push_back({x * kCell, y * kCell, std::min(width, e * kCell), std::min(height, (y + 1) * kCell)});
        x = e;
      }
    }
  }

  if (!st.drawn.empty()) {
    // What each subtree can touch, so that those away from the cells are
    // left out.
    const pixel_rect all{0, 0, double(width), double(height)};
    for (std::size_t i = o.values.size(); i-- > 0;) {
      occlusion::taken& t = o.values[i];
      pixel_rect r = !t.drawn ? pixel_rect{} : t.unbounded ? all : t.box;
      for (std::size_t j = i + 1; j < t.end && j < o.values.size(); j = std::max(o.values[j].end, j + 1)) {
        const pixel_rect& k = o.values[j].reach;
        if (k.empty()) continue;
        r = r.empty() ? k : pixel_rect{std::min(r.x0, k.x0), std::min(r.y0, k.y0), std::max(r.x1, k.x1), std::max(r.y1, k.y1)};
      }
      t.reach = r;
    }
    std::vector<pixel_rect> only;
    for (const box& d : st.drawn) only.push_back({double(d.x0), double(d.y0), double(d.x1), double(d.y1)});
    o.only = &only;
    // Those cells cleared and every subtree that touches them drawn again,
    // whole: a clip would change how cairo covers the edges that cross it.
    // What the subtrees draw outside the cells stays in the drawing
    // surface only (cleared before its cells are drawn again); the picture
    // takes the cells alone.
    cairo_surface_flush(st.surface);
    std::uint8_t* data = cairo_image_surface_get_data(st.surface);
    const std::size_t stride = std::size_t(width) * 4;
    for (const box& d : st.drawn)
      for (int y = d.y0; y < d.y1; ++y) std::memset(data + y * stride + std::size_t(d.x0) * 4, 0, std::size_t(d.x1 - d.x0) * 4);
    cairo_surface_mark_dirty(st.surface);
    o.collecting = false;
    render_root_tree(*c, *w.layer(), &o);
    o.only = nullptr;
  }
  c.reset();
  cairo_destroy(cr);
  if (!st.drawn.empty()) {
    cairo_surface_flush(st.surface);
    const std::uint8_t* from = cairo_image_surface_get_data(st.surface);
    const std::size_t stride = std::size_t(width) * 4;
    for (const box& d : st.drawn)
      for (int y = d.y0; y < d.y1; ++y)
        graphics::straight_rgba_from_premultiplied(from + y * stride + std::size_t(d.x0) * 4,
                                                   st.picture.rgba.data() + y * stride + std::size_t(d.x0) * 4,
                                                   std::size_t(d.x1 - d.x0));
  }
  // What was drawn is what the next update compares with; the layers and
  // pictures are let go (held weakly).
  for (occlusion::taken& t : o.values) t.keep.reset();
  st.last = std::move(o.values);
  st.whole = false;
  return st.drawn;
}

}  // namespace platform::ui
