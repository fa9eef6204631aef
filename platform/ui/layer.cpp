/*
 * Holds a tree of layers whose model values change at once while animations, kept apart from the
 * model, supply the values shown meanwhile. set_value() writes the model and may ask
 * action_for_key() for an animation, which add_animation() copies, times and ties to the innermost
 * transaction's completion group; presentation() applies the running ones to a copy of the model.
 * The run loop calls step_animations(), which walks a global list of animated layers, drops what
 * has ended and calls delegates and completions last. The list and the transaction stack are plain
 * statics without locks, so all of this belongs on one thread.
 */
#include "platform/ui/layer.hpp"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/main_queue.hpp"
#include "platform/ui/view.hpp"

namespace platform::ui {

namespace {

// Copies the value out only when it holds exactly a T; otherwise `out` keeps what it had, which
// lets set() pass its fields directly.
template <class T>
bool put(const value& v, T& out) {
  const T* p = std::get_if<T>(&v);
  if (p == nullptr) return false;
  out = *p;
  return true;
}

// These read the angle and the scale off the matrix's first row. A quarter turn scaled by 2 has
// m11 = 0 and m12 = 2, so the angle is pi/2 and the scale is 2.
double z_rotation(const transform3d& t) { return std::atan2(t.m12, t.m11); }
double xy_scale(const transform3d& t) { return std::hypot(t.m11, t.m12); }

// Layers with animations, for the run loop's step.
std::vector<std::weak_ptr<layer>>& animated() {
  // Allocated and never freed, so layers destroyed while the process exits cannot meet a list that
  // is already gone.
  static auto* list = new std::vector<std::weak_ptr<layer>>;
  return *list;
}

struct transaction_frame {
  double duration = 0.25;
  bool disable_actions = false;
  timing_function timing = timing_function::default_timing();
  std::function<void()> completion;
  std::shared_ptr<detail::completion_group> group = std::make_shared<detail::completion_group>();
};

std::vector<transaction_frame>& transactions() {
  static auto* stack = new std::vector<transaction_frame>;
  return *stack;
}

const transaction_frame& current_frame() {
  static const transaction_frame defaults;
  return transactions().empty() ? defaults : transactions().back();
}

}  // namespace

// ---- values ----

bool is_builtin_key(std::string_view key) {
  static constexpr std::string_view kKeys[] = {
      "bounds",       "position",    "anchorPoint",     "zPosition",     "transform",     "transform.rotation.z",
      "transform.scale", "opacity",  "cornerRadius",    "borderWidth",   "borderColor",   "backgroundColor",
      "shadowOpacity", "shadowOffset", "shadowRadius", "shadowColor"};
  return std::find(std::begin(kKeys), std::end(kKeys), key) != std::end(kKeys);
}

std::optional<value> layer_values::get(std::string_view key) const {
  if (key == "bounds") return bounds;
  if (key == "position") return position;
  if (key == "anchorPoint") return anchor_point;
  if (key == "zPosition") return z_position;
  if (key == "transform") return transform;
  if (key == "transform.rotation.z") return z_rotation(transform);
  if (key == "transform.scale") return xy_scale(transform);
  if (key == "opacity") return opacity;
  if (key == "cornerRadius") return corner_radius;
  if (key == "borderWidth") return border_width;
  if (key == "borderColor") return border_color;
  if (key == "backgroundColor") return background_color;
  if (key == "shadowOpacity") return shadow_opacity;
  if (key == "shadowOffset") return shadow_offset;
  if (key == "shadowRadius") return shadow_radius;
  if (key == "shadowColor") return shadow_color;
  // Any other name is looked up among the custom values; one that was never set gives nothing, not
  // a default.
  auto it = custom.find(key);
  if (it == custom.end()) return std::nullopt;
  return it->second;
}

// Answers false, with nothing changed, for a value that is not finite, of the wrong kind or under
// an empty key. set_value() relies on this to start no animation for a refused value.
bool layer_values::set(std::string_view key, const value& v) {
  if (!is_finite(v)) return false;
  if (key == "bounds") {
    rect r;
    if (!put(v, r)) return false;
    bounds = rect(r.x(), r.y(), std::abs(r.width()), std::abs(r.height()));
    return true;
  }
  if (key == "position") return put(v, position);
  if (key == "anchorPoint") return put(v, anchor_point);
  if (key == "zPosition") return put(v, z_position);
  if (key == "transform") return put(v, transform);
  if (key == "transform.rotation.z" || key == "transform.scale") {
    double d = 0;
    if (!put(v, d)) return false;
    const bool rotation = key == "transform.rotation.z";
    // Rotation and scale share one matrix, so setting one reads the other back from it and
    // rebuilds both. With a quarter turn at scale 2, setting the scale to 3 keeps the angle and
    // gives m11 = 0, m12 = 3. The translation is carried over below; nothing else of the old
    // matrix is kept.
    const double angle = rotation ? d : z_rotation(transform);
    const double scale = rotation ? xy_scale(transform) : d;
    transform3d t = transform3d::rotation(angle, 0, 0, 1);
    t.m11 *= scale;
    t.m12 *= scale;
    t.m21 *= scale;
    t.m22 *= scale;
    t.m41 = transform.m41;
    t.m42 = transform.m42;
    t.m43 = transform.m43;
    transform = t;
    return true;
  }
  if (key == "opacity") {
    double d = 0;
    if (!put(v, d)) return false;
    opacity = std::clamp(d, 0.0, 1.0);
    return true;
  }
  if (key == "cornerRadius") return put(v, corner_radius);
  if (key == "borderWidth") return put(v, border_width);
  if (key == "borderColor") return put(v, border_color);
  if (key == "backgroundColor") return put(v, background_color);
  if (key == "shadowOpacity") return put(v, shadow_opacity);
  if (key == "shadowOffset") return put(v, shadow_offset);
  if (key == "shadowRadius") return put(v, shadow_radius);
  if (key == "shadowColor") return put(v, shadow_color);
  if (key.empty()) return false;
  auto it = custom.find(key);
  if (it != custom.end()) {
    // A custom key keeps the kind of its first value.
    if (it->second.index() != v.index()) return false;
    it->second = v;
  } else {
    custom.emplace(std::string(key), v);
  }
  return true;
}

rect layer_values::frame() const {
  // The bounds are placed with the anchor point at the origin, so the transform turns and scales
  // about it, and are then moved to the position. Bounds of 100 x 50 with anchor (0.5, 0.5) at
  // position (200, 100) start at (-50, -25) and, untransformed, give the frame (150, 75, 100, 50).
  const rect local(-anchor_point.x * bounds.width(), -anchor_point.y * bounds.height(), bounds.width(),
                   bounds.height());
  affine t = transform.to_affine();
  t.tx += position.x;
  t.ty += position.y;
  return t.apply(local);
}

// ---- transaction ----

void transaction::begin() {
  transaction_frame f;
  // A nested transaction inherits the timing settings but not the completion, and it has a group
  // of its own, so the outer completion does not wait for animations added in the inner one.
  if (!transactions().empty()) {
    f.duration = transactions().back().duration;
    f.disable_actions = transactions().back().disable_actions;
    f.timing = transactions().back().timing;
  }
  transactions().push_back(std::move(f));
}

void transaction::commit() {
  if (transactions().empty()) return;
  // Popped before the group is sealed, so whatever sealing sets off already sees the enclosing
  // transaction as the current one.
  transaction_frame f = std::move(transactions().back());
  transactions().pop_back();
  if (f.completion) {
    auto done = std::move(f.completion);
    // Set before seal(), so it is in place however soon the group ends. The completion is posted
    // to the main queue and so never runs inside commit() or an animation's stop().
    f.group->done = [done](bool) { dispatch::main_queue::shared().post(done); };
  }
  f.group->seal();
}

double transaction::animation_duration() { return current_frame().duration; }
void transaction::set_animation_duration(double seconds) {
  // Without an open transaction the setters do nothing; the shared defaults cannot be changed.
  if (!transactions().empty() && std::isfinite(seconds) && seconds >= 0) transactions().back().duration = seconds;
}
bool transaction::disable_actions() { return current_frame().disable_actions; }
void transaction::set_disable_actions(bool disabled) {
  if (!transactions().empty()) transactions().back().disable_actions = disabled;
}
timing_function transaction::animation_timing_function() { return current_frame().timing; }
void transaction::set_animation_timing_function(timing_function f) {
  if (!transactions().empty()) transactions().back().timing = f;
}
void transaction::set_completion(std::function<void()> done) {
  if (!transactions().empty()) transactions().back().completion = std::move(done);
}
std::shared_ptr<detail::completion_group> transaction::current_group() {
  return transactions().empty() ? nullptr : transactions().back().group;
}

// ---- layer ----

layer::layer() = default;

layer::~layer() {
  // Sublayers can have other owners and live on, so their plain back pointers must not be left
  // pointing here.
  for (const ptr& l : m_sublayers) l->m_superlayer = nullptr;
  // Animations still running stop unfinished, so their completions run.
  for (running& r : m_animations)
    if (!r.done) stop(r, false);
}

void layer::set_hidden(bool h) { m_model.hidden = h; }

void layer::set_frame(const rect& r) {
  if (!r.is_finite()) return;
  const rect s = r.standardized();
  // Goes through set_value() twice, so size and position can each start an animation. The bounds
  // keep their origin. A frame of (10, 20, 100, 50) with anchor (0.5, 0.5) gives position (60,
  // 45), and frame() returns the same rect as long as the transform is the identity.
  set_value("bounds", rect(m_model.bounds.origin, s.extent));
  set_value("position",
            point{s.x() + m_model.anchor_point.x * s.width(), s.y() + m_model.anchor_point.y * s.height()});
}

bool layer::set_value(std::string_view key, const value& v) {
  if (!is_finite(v)) return false;
  // A view's layer asks its view, which animates inside an animation block
  // even before the view was first shown.
  const bool act = (m_committed || m_view != nullptr) && !transaction::disable_actions();
  std::optional<value> before;
  // Must be read before the model changes, and from the presentation: a layer caught halfway
  // through a fade continues from the opacity it shows, not from the end value its model already
  // has.
  if (act) before = presentation().get(key);
  const size old_size = m_model.bounds.extent;
  if (!m_model.set(key, v)) return false;
  if (key == "bounds" && m_model.bounds.extent != old_size) m_needs_display = true;
  if (!act) return true;
  const std::string k(key);
  auto a = action_for_key(k);
  if (!a) return true;
  if (auto* b = dynamic_cast<basic_animation*>(a.get())) {
    // Only ends the action left open are filled in. The end is read back from the model, so it is
    // the value as stored: setting opacity to 1.5 animates to 1.
    if (!b->from && !b->by) b->from = before;
    if (!b->to && !b->by) b->to = m_model.get(key);
  }
  // Added under the property's own key, so a second change of the same property replaces the
  // animation of the first.
  add_animation(a, k);
  return true;
}

layer_values layer::presentation() const {
  layer_values v = m_model;
  if (m_animations.empty()) return v;
  const auto now = dispatch::now();
  // Applied in the order they were added, each on the result of those before it, and all at the
  // same instant. Animations kept after their end are applied too, which is what holds their end
  // value.
  for (const running& r : m_animations) r.anim->apply(v, elapsed(r, now));
  return v;
}

void layer::set_contents(graphics::picture::ptr p) { m_contents = std::move(p); }

void layer::set_contents_scale(double s) {
  // Scales outside (0, 8] and NaN are ignored, and the old scale stays.
  if (!std::isfinite(s) || !(s > 0) || s > 8) return;
  if (s != m_contents_scale) m_needs_display = true;
  m_contents_scale = s;
}

void layer::set_needs_display() { m_needs_display = true; }

bool layer::draws_content() const { return false; }

void layer::draw_in_context(graphics::context&) {}

void layer::display() {
  // Cleared before drawing, so a request for another redraw made by the drawing code is not lost.
  m_needs_display = false;
  if (m_view != nullptr) {
    m_backing = m_view->draw_backing();
    return;
  }
  if (!draws_content()) {
    m_backing = nullptr;
    return;
  }
  auto c = graphics::context::make(m_model.bounds.width(), m_model.bounds.height(), m_contents_scale);
  if (!c) {
    m_backing = nullptr;  // a zero-size layer draws nothing
    return;
  }
  graphics::context::push_current(*c);
  // Moves the bounds' origin to the picture's corner: with bounds starting at (10, 20), a point
  // drawn at (10, 20) lands at (0, 0). render_content() puts the picture back at that origin.
  c->translate(-m_model.bounds.x(), -m_model.bounds.y());
  draw_in_context(*c);
  graphics::context::pop_current();
  m_backing = graphics::picture::make(c->make_image());
}

void layer::render_content(graphics::context& c, const layer_values& v) {
  if (m_backing) {
    // The backing has whole device pixels, its last column and row covered
    // only in part when the bounds are not whole pixels: drawn at its own
    // size and clipped, as it was drawn. Squeezed into the bounds, those
    // part-covered pixels would bleed into the ones before them and leave
    // see-through seams along the right and bottom edges.
    const graphics::box b{v.bounds.x(), v.bounds.y(), v.bounds.width(), v.bounds.height()};
    c.save();
    c.clip_to_rect(b);
    c.draw_picture(*m_backing, {b.x, b.y, m_backing->width(), m_backing->height()});
    c.restore();
    return;
  }
  // Contents are used only without a backing and, unlike it, are stretched to fill the bounds.
  if (m_contents) c.draw_picture(*m_contents, {v.bounds.x(), v.bounds.y(), v.bounds.width(), v.bounds.height()});
}

bool layer::is_descendant_of(const layer* other) const {
  // Starts at the layer itself, so a layer counts as its own descendant; insert_sublayer() and
  // set_mask() need that to refuse a layer placed inside itself.
  for (const layer* l = this; l != nullptr; l = l->m_superlayer)
    if (l == other) return true;
  return false;
}

// Leaves the child's m_superlayer as it is: the caller must clear or replace it. Erasing may also
// drop the last reference, so callers hold one of their own.
void layer::detach_child(layer* l) {
  auto it = std::find_if(m_sublayers.begin(), m_sublayers.end(), [&](const ptr& p) { return p.get() == l; });
  if (it != m_sublayers.end()) m_sublayers.erase(it);
}

void layer::insert_sublayer(const ptr& l, std::size_t index) {
  if (!l || is_descendant_of(l.get())) return;  // never its own ancestor
  ptr keep = l;  // removing it from its old place may drop the last owner
  if (keep->m_superlayer != nullptr) keep->m_superlayer->detach_child(keep.get());
  keep->m_superlayer = this;
  // Limited after the detach, because taking the layer out of this same list makes it one shorter.
  index = std::min(index, m_sublayers.size());
  m_sublayers.insert(m_sublayers.begin() + std::ptrdiff_t(index), keep);
}

void layer::add_sublayer(const ptr& l) {
  if (!l) return;
  // A layer that is already here is taken out first, so the end is one place earlier: of three
  // sublayers, moving the first to the top uses index 2, the size once two are left.
  insert_sublayer(l, l->m_superlayer == this ? m_sublayers.size() - 1 : m_sublayers.size());
}

void layer::insert_sublayer_above(const ptr& l, const layer* sibling) {
  if (!l) return;
  ptr keep = l;
  // Taken out before the sibling is looked up, so the index counts the list without it. In a, b,
  // c, putting a above c leaves b, c, finds c at 1 and inserts at 2, giving b, c, a.
  if (keep->m_superlayer == this) detach_child(keep.get()), keep->m_superlayer = nullptr;
  auto it = std::find_if(m_sublayers.begin(), m_sublayers.end(), [&](const ptr& p) { return p.get() == sibling; });
  insert_sublayer(keep, it == m_sublayers.end() ? m_sublayers.size() : std::size_t(it - m_sublayers.begin()) + 1);
}

void layer::insert_sublayer_below(const ptr& l, const layer* sibling) {
  if (!l) return;
  ptr keep = l;
  if (keep->m_superlayer == this) detach_child(keep.get()), keep->m_superlayer = nullptr;
  auto it = std::find_if(m_sublayers.begin(), m_sublayers.end(), [&](const ptr& p) { return p.get() == sibling; });
  // A sibling that is not found puts the layer at the bottom here, whereas insert_sublayer_above()
  // puts it on top.
  insert_sublayer(keep, it == m_sublayers.end() ? 0 : std::size_t(it - m_sublayers.begin()));
}

void layer::remove_from_superlayer() {
  if (m_superlayer == nullptr) return;
  // The superlayer's list may hold the last reference; without this one the layer would be gone
  // before m_superlayer is cleared.
  ptr keep = shared_from_this();
  m_superlayer->detach_child(this);
  m_superlayer = nullptr;
}

void layer::set_mask(ptr m) {
  if (m && (m.get() == this || is_descendant_of(m.get()))) return;
  m_mask = std::move(m);
}

void layer::mark_committed() { m_committed = true; }

// ---- animations ----

double layer::elapsed(const running& r, dispatch::clock::time_point now) {
  // Negative while the animation waits for its begin time, since `start` already includes it: a
  // begin time of 2 gives about -2 when it is added.
  return std::chrono::duration<double>(now - r.start).count();
}

// Reports the end in a fixed order: delegate, completion, then the transaction groups. Callers
// take the entry out of m_animations first or pass a copy, because these callbacks may change that
// list.
void layer::stop(running& r, bool finished) {
  r.done = true;
  auto anim = r.anim;
  if (auto d = anim->delegate.lock()) d->animation_did_stop(*anim, finished);
  if (anim->completion) {
    // Completion and groups are moved out before use, so neither is served twice if the animation
    // is stopped again.
    auto c = std::move(anim->completion);
    anim->completion = nullptr;
    c(finished);
  }
  auto groups = std::move(anim->groups);
  anim->groups.clear();
  for (auto& g : groups) g->leave(finished);
}

void layer::add_animation(const std::shared_ptr<animation>& a, const std::string& key) {
  if (!a || !a->is_finite()) return;
  // The layer runs a copy, so changing the caller's object afterwards has no effect on it and one
  // object can be added to several layers.
  std::shared_ptr<animation> c = a->copy();
  // Without a duration, a group lasts until its last child ends: a child that begins at 1 and is
  // active for 2 gives 3. An endless child, an empty group or a plain animation takes the
  // transaction's duration.
  if (!(c->duration > 0)) {
    double longest = 0;
    if (auto* g = dynamic_cast<animation_group*>(c.get()))
      for (const auto& child : g->animations)
        if (child) longest = std::max(longest, child->begin_time + child->active_duration());
    c->duration = longest > 0 && std::isfinite(longest) ? longest : transaction::animation_duration();
  }
  if (auto g = transaction::current_group()) c->groups.push_back(g);
  // Joined before the old animation of the same key leaves below, so a completion group that holds
  // both does not run empty in between.
  for (auto& g : c->groups) g->join();
  const std::string k = key.empty() ? "animation-" + std::to_string(++m_next_key) : key;
  ptr keep = shared_from_this();
  auto old = std::find_if(m_animations.begin(), m_animations.end(), [&](const running& r) { return r.key == k; });
  if (old != m_animations.end()) {
    running r = std::move(*old);
    // Out of the list before stop() runs its callbacks, which may add or remove animations here
    // and would make `old` invalid.
    m_animations.erase(old);
    if (!r.done) stop(r, false);
  }
  const auto start = dispatch::now() + std::chrono::duration_cast<dispatch::clock::duration>(
                                           std::chrono::duration<double>(c->begin_time));
  // m_listed keeps the layer to a single entry in the global list; step_animations() clears it
  // when it drops the layer.
  if (!m_listed) {
    m_listed = true;
    animated().push_back(weak_from_this());
  }
  m_animations.push_back({k, std::move(c), start, false, false});
}

void layer::remove_animation(const std::string& key) {
  auto it = std::find_if(m_animations.begin(), m_animations.end(), [&](const running& r) { return r.key == key; });
  if (it == m_animations.end()) return;
  ptr keep = shared_from_this();
  running r = std::move(*it);
  m_animations.erase(it);
  if (!r.done) stop(r, false);
}

void layer::remove_all_animations() {
  ptr keep = shared_from_this();
  // The whole list is moved aside, so animations added by the callbacks below go into the emptied
  // list and survive.
  std::vector<running> all = std::move(m_animations);
  m_animations.clear();
  for (running& r : all)
    if (!r.done) stop(r, false);
}

std::shared_ptr<animation> layer::animation_for_key(const std::string& key) const {
  for (const running& r : m_animations)
    if (r.key == key) return r.anim;
  return nullptr;
}

std::vector<std::string> layer::animation_keys() const {
  std::vector<std::string> out;
  for (const running& r : m_animations) out.push_back(r.key);
  return out;
}

std::shared_ptr<animation> layer::action_for_key(const std::string& key) {
  if (m_view != nullptr) return m_view->action_for_layer(*this, key);
  auto it = m_actions.find(key);
  // An entry holding null means no animation for this key, which differs from no entry at all:
  // that falls through to the default for the built-in keys.
  if (it != m_actions.end()) return it->second ? it->second->copy() : nullptr;
  if (!is_builtin_key(key)) return nullptr;
  auto a = std::make_shared<basic_animation>(key);
  a->duration = transaction::animation_duration();
  a->timing = transaction::animation_timing_function();
  return a;
}

bool layer::needs_display_for_key(const std::string&) const { return false; }

point layer::to_superlayer(point p) const {
  const layer_values& v = m_model;
  const point local{p.x - v.bounds.x() - v.anchor_point.x * v.bounds.width(),
                    p.y - v.bounds.y() - v.anchor_point.y * v.bounds.height()};
  point out = local;
  // When the projection fails, the plane part of the transform is used instead, so there is always
  // an answer. Like from_superlayer(), this uses the model's values, not those shown during an
  // animation.
  if (!v.transform.project(local, &out)) out = v.transform.to_affine().apply(local);
  return {out.x + v.position.x, out.y + v.position.y};
}

point layer::from_superlayer(point p) const {
  const layer_values& v = m_model;
  const point q{p.x - v.position.x, p.y - v.position.y};
  // The plane part of the transform, inverted (perspective is not undone).
  const point local = v.transform.to_affine().inverted().apply(q);
  return {local.x + v.bounds.x() + v.anchor_point.x * v.bounds.width(),
          local.y + v.bounds.y() + v.anchor_point.y * v.bounds.height()};
}

// Works in two phases. First it sorts out every listed layer without calling delegates or
// completions, noting starts, ends and redraws; then, with the global list settled, it acts on the
// notes. Returns how many layers are still animating.
std::size_t layer::step_animations() {
  const auto now = dispatch::now();
  struct call {
    ptr owner;
    std::shared_ptr<animation> anim;
    bool start;
  };
  std::vector<call> calls;
  std::vector<ptr> redraw;
  std::vector<running> ended;
  std::vector<ptr> ended_owners;
  auto list = animated();  // callbacks may add layers
  std::vector<std::weak_ptr<layer>> keep;
  for (auto& w : list) {
    ptr l = w.lock();
    if (!l) continue;
    if (l->m_animations.empty()) {
      l->m_listed = false;
      continue;
    }
    bool redraws = false;
    bool running_left = false;
    for (auto it = l->m_animations.begin(); it != l->m_animations.end();) {
      running& r = *it;
      const double e = elapsed(r, now);
      // Noted apart from the end below, so an animation that begins and ends within one step still
      // reports its start first.
      if (!r.started && e >= 0) {
        r.started = true;
        calls.push_back({l, r.anim, true});
      }
      if (!r.done && e >= r.anim->active_duration()) {
        if (r.anim->removed_on_completion) {
          ended.push_back(std::move(r));
          ended_owners.push_back(l);
          it = l->m_animations.erase(it);
          continue;
        }
        // Stays at its end value: reports its end, keeps showing.
        r.done = true;
        // A copy of the entry goes to be reported while the original stays in the list; being
        // marked done, it is not reported again at the next step.
        ended.push_back({r.key, r.anim, r.start, true, false});
        ended_owners.push_back(l);
      }
      if (!r.done) {
        running_left = true;
        if (l->needs_display_for_key(r.key)) redraws = true;
      }
      ++it;
    }
    // A group that changes a needs-display key redraws too.
    if (!redraws && running_left)
      for (const running& r : l->m_animations)
        if (!r.done)
          for (const auto& [k, v] : l->m_model.custom)
            if (r.anim->animates(k) && l->needs_display_for_key(k)) redraws = true;
    if (redraws) redraw.push_back(l);
    if (!l->m_animations.empty())
      keep.push_back(w);
    else
      l->m_listed = false;
  }
  // Layers that got their first animation during the step are already in
  // the list; merge what is still there.
  auto& live = animated();
  for (std::size_t i = list.size(); i < live.size(); ++i) keep.push_back(live[i]);
  // Replaced before any drawing or callback runs: a layer whose m_listed was cleared above can
  // then list itself again without being overwritten.
  live = std::move(keep);
  for (const ptr& l : redraw) l->display();
  for (const call& c : calls)
    if (auto d = c.anim->delegate.lock()) d->animation_did_start(*c.anim);
  // The owners are held by strong references, so a callback that lets go of a layer cannot destroy
  // it before its remaining ends are reported.
  for (std::size_t i = 0; i < ended.size(); ++i) ended_owners[i]->stop(ended[i], true);
  return animating_layers();
}

std::size_t layer::animating_layers() {
  std::size_t n = 0;
  for (const auto& w : animated()) {
    ptr l = w.lock();
    if (!l) continue;
    // A layer counts once however many animations it has. One still waiting for its begin time
    // counts; one that merely holds its end value does not.
    for (const running& r : l->m_animations)
      if (!r.done) {
        ++n;
        break;
      }
  }
  return n;
}

}  // namespace platform::ui
