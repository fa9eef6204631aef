/*
 * Carries out view behaviour on top of layers: setters for geometry drop bad values and pass the
 * rest to the layer, which is made on first use. A size change in set_bounds() marks the view for
 * layout and, unless turned off, resizes its subviews, which repeats down the tree through
 * set_frame(). Placing a view goes through attach(), which keeps subviews and sublayers in one
 * order and runs the hooks. Animations rest on two shared variables, the stack of open blocks and
 * a suppression count; action_for_layer() reads both.
 */
#include "platform/ui/view.hpp"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/main_queue.hpp"
#include "platform/ui/compositor.hpp"
#include "platform/ui/gestures.hpp"
#include "platform/ui/run_loop.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/window.hpp"

namespace platform::ui {

namespace {

// The open animate() blocks, innermost last.
struct animation_block {
  double duration;
  double delay;
  int options;
  std::shared_ptr<detail::completion_group> group;
};

std::vector<animation_block>& blocks() {
  static auto* b = new std::vector<animation_block>;
  return *b;
}

// A count, not a flag, so that nested perform_without_animation() calls lift the suppression only
// when the outermost returns.
int g_without_animation = 0;

bool view_animatable(const std::string& key) {
  return key == "bounds" || key == "position" || key == "transform" || key == "opacity" ||
         key == "backgroundColor" || key == "transform.rotation.z" || key == "transform.scale" ||
         key == "anchorPoint";
}

// The curve is a two-bit number in bits 16 and 17: repeat | curve_linear is 8 + (3 << 16), and the
// mask leaves 3 << 16. Ease-in-out is 0 there, so it takes the default, as do options naming no
// curve.
timing_function curve_of(int options) {
  switch (options & (3 << 16)) {
    case animation_options::curve_ease_in: return timing_function::ease_in();
    case animation_options::curve_ease_out: return timing_function::ease_out();
    case animation_options::curve_linear: return timing_function::linear();
    default: return timing_function::ease_in_ease_out();
  }
}

// Posted to the main queue, so a completion does not run in the middle of the call that triggers
// it.
void post_completion(std::function<void(bool)> completion, bool finished) {
  if (!completion) return;
  dispatch::main_queue::shared().post([c = std::move(completion), finished] { c(finished); });
}

}  // namespace

// The const_cast is needed because a conversion may create layers on the way, through layer().
point touch::location_in(const ui::view* v) const {
  if (v == nullptr) return window_point;
  return const_cast<ui::view*>(v)->convert_point_from(window_point, nullptr);
}

point touch::previous_location_in(const ui::view* v) const {
  if (v == nullptr) return previous_window_point;
  return const_cast<ui::view*>(v)->convert_point_from(previous_window_point, nullptr);
}

// The layer is not made here, since a virtual make_layer() called from this constructor would not
// reach a subclass's override.
view::view(const rect& frame) : m_initial_frame(frame), m_scale(screen::main().scale()) {}

// Subviews and the layer are shared and may outlive this view, so their plain back pointers are
// cleared.
view::~view() {
  for (const ptr& v : m_subviews) v->m_superview = nullptr;
  if (m_layer) m_layer->m_view = nullptr;
}

// The first call turns the stored frame into layer terms: a frame at (10, 20) of 100 by 50 gives
// bounds (0, 0, 100, 50) and position (60, 45). A null from a make_layer() override is replaced by
// a plain layer.
const layer::ptr& view::layer() {
  if (!m_layer) {
    m_layer = make_layer();
    if (!m_layer) m_layer = ui::layer::make();
    m_layer->m_view = this;
    m_layer->set_contents_scale(m_scale);
    const rect f = m_initial_frame.is_finite() ? m_initial_frame.standardized() : rect();
    // Written straight into the model, past the setters, so that first use inside an animate()
    // block animates nothing.
    m_layer->m_model.bounds = rect(0, 0, f.width(), f.height());
    m_layer->m_model.position = {f.x() + f.width() / 2, f.y() + f.height() / 2};
  }
  return m_layer;
}

layer::ptr view::make_layer() { return ui::layer::make(); }

// ---- geometry ----

rect view::frame() { return layer()->frame(); }

// Keeps the bounds origin, so a scrolled view stays scrolled. The position is where the anchor
// falls: a frame at (10, 20) of 100 by 50 puts it at (60, 45) for anchor (0.5, 0.5) and at (10,
// 20) for anchor (0, 0).
void view::set_frame(const rect& r) {
  if (!r.is_finite()) return;
  const rect s = r.standardized();
  const rect b = layer()->bounds();
  const point anchor = m_layer->anchor_point();
  set_bounds(rect(b.origin, s.extent));
  set_center({s.x() + anchor.x * s.width(), s.y() + anchor.y * s.height()});
}

rect view::bounds() { return layer()->bounds(); }

void view::set_bounds(const rect& r) {
  if (!r.is_finite()) return;
  // Read before the layer takes the new bounds, since autoresizing works from the difference. A
  // new origin alone triggers neither layout nor resizing.
  const size old = layer()->bounds().extent;
  m_layer->set_bounds(r);
  if (m_layer->bounds().extent != old) {
    set_needs_layout();
    if (m_autoresizes_subviews) resize_subviews(old);
  }
}

point view::center() { return layer()->position(); }
void view::set_center(point c) {
  if (finite(c)) layer()->set_position(c);
}

affine view::transform() { return layer()->transform().to_affine(); }
void view::set_transform(const affine& t) {
  if (t.is_finite()) layer()->set_transform(transform3d::from_affine(t));
}

double view::alpha() { return layer()->opacity(); }
void view::set_alpha(double a) {
  if (std::isfinite(a)) layer()->set_opacity(a);
}

bool view::hidden() { return layer()->hidden(); }
void view::set_hidden(bool h) { layer()->set_hidden(h); }

bool view::clips_to_bounds() { return layer()->masks_to_bounds(); }
void view::set_clips_to_bounds(bool c) { layer()->set_masks_to_bounds(c); }

color view::background_color() { return layer()->background_color(); }
void view::set_background_color(color c) { layer()->set_background_color(c); }

void view::set_content_scale_factor(double s) {
  if (!std::isfinite(s) || !(s > 0) || s > 8) return;
  m_scale = s;
  layer()->set_contents_scale(s);
}

view* view::view_with_tag(int t) {
  if (m_tag == t) return this;
  for (const ptr& v : m_subviews)
    if (view* found = v->view_with_tag(t)) return found;
  return nullptr;
}

// ---- tree ----

ui::window* view::window() {
  view* root = this;
  while (root->m_superview != nullptr) root = root->m_superview;
  return dynamic_cast<ui::window*>(root);
}

// A view counts as its own descendant, which lets attach() refuse to add a view to itself.
bool view::is_descendant_of(const view* other) const {
  for (const view* v = this; v != nullptr; v = v->m_superview)
    if (v == other) return true;
  return false;
}

void view::detach_subview(view* v) {
  auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](const ptr& p) { return p.get() == v; });
  if (it != m_subviews.end()) m_subviews.erase(it);
}

// A view's will hook runs before its subviews are told and its did hook after them. The loop walks
// a copy because hooks may change the list.
void view::moved_to_window(ui::window* old_window, ui::window* new_window) {
  if (old_window == new_window) return;
  will_move_to_window(new_window);
  for (const ptr& v : std::vector<ptr>(m_subviews)) v->moved_to_window(old_window, new_window);
  did_move_to_window();
}

// For a view already in this superview only the place changes, without the superview and subview
// hooks. A given sibling overrides the index; if it is not found, below means the very back and
// above the front.
void view::attach(const ptr& v, std::size_t index, const view* sibling, bool below) {
  check_main_thread();
  if (!v || is_descendant_of(v.get())) return;  // never its own ancestor
  // The reference may point into m_subviews, as from bring_subview_to_front(), and detaching
  // erases that entry.
  ptr keep = v;
  ui::window* old_window = keep->window();
  const bool same = keep->m_superview == this;
  if (!same) keep->will_move_to_superview(this);
  if (keep->m_superview != nullptr) {
    if (!same) keep->m_superview->will_remove_subview(*keep);
    keep->m_superview->detach_subview(keep.get());
  }
  keep->m_superview = this;
  // Where it goes among the subviews, and its layer among the sublayers.
  std::size_t at = std::min(index, m_subviews.size());
  // The index was clamped after detaching, so it counts the list without the view. Bringing A of
  // A, B, C to the front asks for 3, which becomes 2, the end of B, C.
  if (sibling != nullptr) {
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](const ptr& p) { return p.get() == sibling; });
    at = it == m_subviews.end() ? (below ? 0 : m_subviews.size()) : std::size_t(it - m_subviews.begin()) + (below ? 0 : 1);
  }
  // The layer goes in first, while m_subviews[at] is still the view that will end up directly
  // above.
  if (at < m_subviews.size())
    layer()->insert_sublayer_below(keep->layer(), m_subviews[at]->layer().get());
  else
    layer()->add_sublayer(keep->layer());
  m_subviews.insert(m_subviews.begin() + std::ptrdiff_t(at), keep);
  if (!same) {
    keep->did_move_to_superview();
    did_add_subview(*keep);
  }
  keep->moved_to_window(old_window, keep->window());
}

void view::add_subview(const ptr& v) { attach(v, m_subviews.size(), nullptr, false); }
void view::insert_subview(const ptr& v, std::size_t index) { attach(v, index, nullptr, false); }
void view::insert_subview_above(const ptr& v, const view* sibling) { attach(v, 0, sibling, false); }
void view::insert_subview_below(const ptr& v, const view* sibling) { attach(v, 0, sibling, true); }

void view::bring_subview_to_front(const view* v) {
  for (const ptr& p : m_subviews)
    if (p.get() == v) return attach(p, m_subviews.size(), nullptr, false);
}

void view::send_subview_to_back(const view* v) {
  for (const ptr& p : m_subviews)
    if (p.get() == v) return attach(p, 0, nullptr, false);
}

// The superview's list may own the last reference, so keep holds the view until its hooks have
// run. The old window must be looked up before the link is cut.
void view::remove_from_superview() {
  if (m_superview == nullptr) return;
  ptr keep = shared_from_this();
  ui::window* old_window = window();
  view* parent = m_superview;
  will_move_to_superview(nullptr);
  parent->will_remove_subview(*this);
  parent->detach_subview(this);
  m_superview = nullptr;
  layer()->remove_from_superlayer();
  did_move_to_superview();
  moved_to_window(old_window, nullptr);
}

// ---- layout ----

void view::apply_autoresizing(size old_super, size new_super) {
  // Each axis is treated as margin, size, margin. If the superview grows from 100 to 200 around a
  // view at x 10 and width 80, a flexible width alone becomes 180; with all three parts flexible,
  // x becomes 20 and the width 160.
  if (m_autoresizing == autoresizing::none) return;
  rect f = frame();
  auto share = [](double delta, bool flex_a, double a, bool flex_b, double b, bool flex_c, double c, double* out) {
    // The change goes to the flexible parts in proportion to their sizes
    // (evenly when they are all zero).
    const int n = int(flex_a) + int(flex_b) + int(flex_c);
    if (n == 0) return;
    const double total = (flex_a ? a : 0) + (flex_b ? b : 0) + (flex_c ? c : 0);
    const double parts[3] = {a, b, c};
    const bool flex[3] = {flex_a, flex_b, flex_c};
    for (int i = 0; i < 3; ++i)
      if (flex[i]) out[i] = total > 0 ? delta * parts[i] / total : delta / n;
  };
  double dx[3] = {0, 0, 0}, dy[3] = {0, 0, 0};
  share(new_super.width - old_super.width, m_autoresizing & autoresizing::flexible_left_margin, f.x(),
        m_autoresizing & autoresizing::flexible_width, f.width(), m_autoresizing & autoresizing::flexible_right_margin,
        old_super.width - f.max_x(), dx);
  share(new_super.height - old_super.height, m_autoresizing & autoresizing::flexible_top_margin, f.y(),
        m_autoresizing & autoresizing::flexible_height, f.height(),
        m_autoresizing & autoresizing::flexible_bottom_margin, old_super.height - f.max_y(), dy);
  // The right and bottom margins' shares are not applied, as those margins follow from the new
  // origin and size.
  set_frame(rect(f.x() + dx[0], f.y() + dy[0], std::max(0.0, f.width() + dx[1]), std::max(0.0, f.height() + dy[1])));
}

void view::resize_subviews(size old_size) {
  const size now = layer()->bounds().extent;
  for (const ptr& v : std::vector<ptr>(m_subviews)) v->apply_autoresizing(old_size, now);
}

void view::layout_if_needed() {
  ptr keep = shared_from_this();
  if (m_needs_layout) {
    // Cleared before the call, so a set_needs_layout() made during layout_subviews() stays set for
    // the next pass.
    m_needs_layout = false;
    layout_subviews();
  }
  for (const ptr& v : std::vector<ptr>(m_subviews)) v->layout_if_needed();
}

void view::set_needs_display() {
  m_draws_nothing = false;
  layer()->set_needs_display();
}

void view::draw_rect(graphics::context&, const rect&) { m_default_draw = true; }

void view::size_to_fit() {
  const size s = size_that_fits(bounds().extent);
  const rect f = frame();
  set_frame(rect(f.origin, s));
}

// Finds out whether the view draws by trying: the flag is cleared, draw_rect() runs, and the
// default version raises it. Then the bitmap is dropped, and later calls return before making a
// context until set_needs_display() lifts the mark.
graphics::picture::ptr view::draw_backing() {
  if (m_draws_nothing) return nullptr;
  const rect b = layer()->bounds();
  auto c = graphics::context::make(b.width(), b.height(), m_scale);
  if (!c) return nullptr;  // zero size: nothing to draw
  ptr keep = shared_from_this();
  graphics::context::push_current(*c);
  c->translate(-b.x(), -b.y());
  m_default_draw = false;
  draw_rect(*c, b);
  graphics::context::pop_current();
  if (m_default_draw) {
    m_draws_nothing = true;
    return nullptr;
  }
  return graphics::picture::make(c->make_image());
}

// ---- touches ----

view::ptr view::hit_test(point p) {
  // Tested before the subviews, so a hidden, disabled or nearly transparent view shuts out its
  // whole subtree, as does a point outside it, even where a subview sticks out.
  if (hidden() || !m_user_interaction || alpha() < 0.01 || !point_inside(p)) return nullptr;
  const std::vector<ptr> subs = m_subviews;
  for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
    const point q = (*it)->layer()->from_superlayer(p);
    if (ptr hit = (*it)->hit_test(q)) return hit;
  }
  return shared_from_this();
}

bool view::point_inside(point p) { return bounds().contains(p); }

// The member pointer names a virtual method, so an override in the superview runs; otherwise the
// touches climb on to the root.
void view::forward_touches(void (view::*method)(const touch_set&), const touch_set& touches) {
  if (m_superview != nullptr) (m_superview->*method)(touches);
}

void view::touches_began(const touch_set& t) { forward_touches(&view::touches_began, t); }
void view::touches_moved(const touch_set& t) { forward_touches(&view::touches_moved, t); }
void view::touches_ended(const touch_set& t) { forward_touches(&view::touches_ended, t); }
void view::touches_cancelled(const touch_set& t) { forward_touches(&view::touches_cancelled, t); }

void view::add_gesture_recognizer(const std::shared_ptr<gesture_recognizer>& r) {
  if (!r) return;
  if (view* old = r->view()) old->remove_gesture_recognizer(r.get());
  m_recognizers.push_back(r);
  r->m_view = this;
}

void view::remove_gesture_recognizer(const gesture_recognizer* r) {
  auto it = std::find_if(m_recognizers.begin(), m_recognizers.end(), [&](const auto& p) { return p.get() == r; });
  if (it == m_recognizers.end()) return;
  (*it)->m_view = nullptr;
  (*it)->reset();
  m_recognizers.erase(it);
}

// ---- conversions ----

point view::to_root(point p) {
  // A window's own step is included, so the result is in the space its layer sits in. A detached
  // tree stops at its root's own coordinates, before that root's position is applied.
  for (view* v = this; v != nullptr; v = v->m_superview) {
    if (v->m_superview == nullptr && dynamic_cast<ui::window*>(v) == nullptr) break;
    p = v->layer()->to_superlayer(p);
  }
  return p;
}

point view::from_root(point p) {
  // Ancestors must be applied from the root inwards, so the chain is collected first and walked
  // backwards. It ends where to_root() ends.
  std::vector<view*> chain;
  for (view* v = this; v != nullptr; v = v->m_superview) {
    if (v->m_superview == nullptr && dynamic_cast<ui::window*>(v) == nullptr) break;
    chain.push_back(v);
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->layer()->from_superlayer(p);
  return p;
}

point view::convert_point_to(point p, view* other) {
  if (other == nullptr) other = window();
  const point root = to_root(p);
  return other != nullptr ? other->from_root(root) : root;
}

point view::convert_point_from(point p, view* other) {
  if (other == nullptr) other = window();
  const point root = other != nullptr ? other->to_root(p) : p;
  return from_root(root);
}

// All four corners are needed under rotation: a 10 by 10 square turned by 45 degrees needs a box
// about 14.1 wide, while two opposite corners alone could span no width at all.
rect view::convert_rect_to(const rect& r, view* other) {
  if (r.is_null()) return rect::null();
  const point a = convert_point_to({r.min_x(), r.min_y()}, other);
  const point b = convert_point_to({r.max_x(), r.min_y()}, other);
  const point c = convert_point_to({r.min_x(), r.max_y()}, other);
  const point d = convert_point_to({r.max_x(), r.max_y()}, other);
  return rect(a, {}).united(rect(b, {})).united(rect(c, {})).united(rect(d, {}));
}

rect view::convert_rect_from(const rect& r, view* other) {
  if (r.is_null()) return rect::null();
  const point a = convert_point_from({r.min_x(), r.min_y()}, other);
  const point b = convert_point_from({r.max_x(), r.min_y()}, other);
  const point c = convert_point_from({r.min_x(), r.max_y()}, other);
  const point d = convert_point_from({r.max_x(), r.max_y()}, other);
  return rect(a, {}).united(rect(b, {})).united(rect(c, {})).united(rect(d, {}));
}

// ---- animations ----

void view::animate(double duration, double delay, int options, const std::function<void()>& changes,
                   std::function<void(bool)> completion) {
  // Bad times count as zero. A zero duration with a delay still opens a block.
  if (!std::isfinite(duration) || duration < 0) duration = 0;
  if (!std::isfinite(delay) || delay < 0) delay = 0;
  if (duration == 0 && delay == 0) {
    perform_without_animation(changes);
    post_completion(std::move(completion), true);
    return;
  }
  auto group = std::make_shared<detail::completion_group>();
  if (completion) group->done = [c = std::move(completion)](bool finished) { post_completion(c, finished); };
  blocks().push_back({duration, delay, options, group});
  // An animate() call nested in perform_without_animation() does animate its own changes; the
  // outer suppression is restored afterwards.
  const int saved = g_without_animation;
  g_without_animation = 0;
  if (changes) changes();
  g_without_animation = saved;
  blocks().pop_back();
  // Sealed once the block is closed, when no further animation can join the group through it.
  group->seal();
}

void view::animate(double duration, const std::function<void()>& changes, std::function<void(bool)> completion) {
  animate(duration, 0, animation_options::none, changes, std::move(completion));
}

void view::perform_without_animation(const std::function<void()>& changes) {
  ++g_without_animation;
  if (changes) changes();
  --g_without_animation;
}

// The innermost open block alone supplies duration, delay and options; nothing is inherited from
// outer blocks.
std::shared_ptr<animation> view::action_for_layer(ui::layer&, const std::string& key) {
  if (blocks().empty() || g_without_animation > 0 || !view_animatable(key)) return nullptr;
  const animation_block& b = blocks().back();
  auto a = std::make_shared<basic_animation>(key);
  a->duration = b.duration;
  a->begin_time = b.delay;
  a->timing = curve_of(b.options);
  if (b.options & animation_options::repeat) a->repeat_count = std::numeric_limits<double>::infinity();
  a->autoreverses = (b.options & animation_options::autoreverse) != 0;
  a->groups.push_back(b.group);
  return a;
}

void view::transition(view& v, double duration, int, const std::function<void()>& changes,
                      std::function<void(bool)> completion) {
  if (!std::isfinite(duration) || duration <= 0 || v.superview() == nullptr) {
    perform_without_animation(changes);
    post_completion(std::move(completion), true);
    return;
  }
  // The old look, as a picture in a layer above the view, fades out while
  // the view itself fades in.
  ptr keep = v.shared_from_this();
  // Picture and geometry are taken before the changes run, so the old look stays where the view
  // was.
  auto old_look = std::make_shared<ui::layer>();
  old_look->set_contents(compositor::render_layer(*v.layer(), v.content_scale_factor()));
  {
    const layer_values& m = v.layer()->model();
    old_look->m_model.bounds = rect(0, 0, m.bounds.width(), m.bounds.height());
    old_look->m_model.position = m.position;
    old_look->m_model.anchor_point = m.anchor_point;
    old_look->m_model.transform = m.transform;
    old_look->m_model.opacity = 0;  // shown only by its animation
  }
  v.superview()->layer()->insert_sublayer_above(old_look, v.layer().get());
  perform_without_animation(changes);
  auto group = std::make_shared<detail::completion_group>();
  // Weak, because the fade-out animation holds the group and the group holds this function; a
  // strong reference would form a cycle.
  std::weak_ptr<ui::layer> weak_old = old_look;
  group->done = [weak_old, c = std::move(completion)](bool finished) {
    if (auto l = weak_old.lock()) l->remove_from_superlayer();
    post_completion(c, finished);
  };
  auto fade_out = basic_animation::make("opacity", 1.0, 0.0, duration);
  fade_out->groups.push_back(group);
  old_look->add_animation(fade_out, "transition");
  // The opacity is read after the changes, so the fade ends at any new alpha they set.
  auto fade_in = basic_animation::make("opacity", 0.0, v.layer()->opacity(), duration);
  fade_in->groups.push_back(group);
  v.layer()->add_animation(fade_in, "transition");
  group->seal();
}

}  // namespace platform::ui
