/*
 * Computes what an animated layer value should be at a given elapsed time. Each `apply` first asks
 * `progress_at` for the eased progress, and writes nothing when there is none; basic and keyframe
 * animations then mix their values and store the result under their key path. A group instead
 * turns its progress back into seconds and hands that time to its children, so its repeats and
 * reversal carry over to them. Completion groups stand apart: they count running animations and
 * call back once, when sealed and empty.
 */
#include "platform/ui/animation.hpp"

#include <algorithm>
#include <cmath>

#include "platform/ui/layer.hpp"

namespace platform::ui {

namespace {

// `t` is not limited to [0, 1]: a timing curve whose control y lies outside that range overshoots,
// and the result then goes past `a` or `b`.
double lerp(double a, double b, double t) { return a + (b - a) * t; }

// std::visit needs an overload for every alternative of `value`, so a new alternative needs one
// here as well as a branch in `interpolate` and `add_values`.
struct finite_visitor {
  bool operator()(double v) const { return std::isfinite(v); }
  bool operator()(point p) const { return finite(p); }
  bool operator()(size s) const { return finite(s); }
  bool operator()(const rect& r) const { return r.is_finite(); }
  bool operator()(const color& c) const { return c.is_finite(); }
  bool operator()(const transform3d& t) const { return t.is_finite(); }
};

}  // namespace

bool is_finite(const value& v) { return std::visit(finite_visitor{}, v); }

std::optional<value> interpolate(const value& a, const value& b, double t) {
  // Equal indexes guarantee that the std::get calls on `b` below cannot throw.
  if (a.index() != b.index()) return std::nullopt;
  if (auto* x = std::get_if<double>(&a)) return lerp(*x, std::get<double>(b), t);
  if (auto* x = std::get_if<point>(&a)) {
    const point& y = std::get<point>(b);
    return point{lerp(x->x, y.x, t), lerp(x->y, y.y, t)};
  }
  if (auto* x = std::get_if<size>(&a)) {
    const size& y = std::get<size>(b);
    return size{lerp(x->width, y.width, t), lerp(x->height, y.height, t)};
  }
  if (auto* x = std::get_if<rect>(&a)) {
    const rect& y = std::get<rect>(b);
    return rect(lerp(x->x(), y.x(), t), lerp(x->y(), y.y(), t), lerp(x->width(), y.width(), t),
                lerp(x->height(), y.height(), t));
  }
  if (auto* x = std::get_if<color>(&a)) {
    const color& y = std::get<color>(b);
    return color{lerp(x->r, y.r, t), lerp(x->g, y.g, t), lerp(x->b, y.b, t), lerp(x->a, y.a, t)};
  }
  // Transforms: element by element (enough for the scale, rotation and
  // translation steps the system animates between nearby values).
  const transform3d& x = std::get<transform3d>(a);
  const transform3d& y = std::get<transform3d>(b);
  transform3d out;
  // Walking from m11 relies on transform3d keeping its 16 doubles next to each other with m11
  // first; the order of its members must stay that way.
  const double* px = &x.m11;
  const double* py = &y.m11;
  double* po = &out.m11;
  for (int i = 0; i < 16; ++i) po[i] = lerp(px[i], py[i], t);
  return out;
}

std::optional<value> add_values(const value& a, const value& b) {
  if (a.index() != b.index()) return std::nullopt;
  // Transforms combine by concatenation, not by sums: adding two identity matrices would put 2 on
  // the diagonal.
  if (auto* x = std::get_if<transform3d>(&a)) return x->concat(std::get<transform3d>(b));
  if (auto* d = std::get_if<double>(&a)) return *d + std::get<double>(b);
  if (auto* p = std::get_if<point>(&a)) return point{p->x + std::get<point>(b).x, p->y + std::get<point>(b).y};
  if (auto* s = std::get_if<size>(&a))
    return size{s->width + std::get<size>(b).width, s->height + std::get<size>(b).height};
  if (auto* r = std::get_if<rect>(&a)) {
    const rect& q = std::get<rect>(b);
    return rect(r->x() + q.x(), r->y() + q.y(), r->width() + q.width(), r->height() + q.height());
  }
  const color& c = std::get<color>(a);
  const color& e = std::get<color>(b);
  return color{c.r + e.r, c.g + e.g, c.b + e.b, c.a + e.a};
}

// ---- timing ----

timing_function::timing_function(double c1x, double c1y, double c2x, double c2y)
    : m_c1x(std::clamp(std::isfinite(c1x) ? c1x : 0.0, 0.0, 1.0)),
      m_c1y(std::isfinite(c1y) ? c1y : 0.0),
      m_c2x(std::clamp(std::isfinite(c2x) ? c2x : 1.0, 0.0, 1.0)),
      m_c2y(std::isfinite(c2y) ? c2y : 1.0) {}

// The curve gives x and y as functions of a parameter t, so this solves x(t) = x and returns y(t).
// Both ends are pinned to 0 and 1, and the negated test sends NaN to 0.
double timing_function::operator()(double x) const {
  if (!(x > 0)) return 0;
  if (x >= 1) return 1;
  if (m_c1x == m_c1y && m_c2x == m_c2y) return x;  // linear
  // A cubic Bezier from 0 to 1: the first end point adds nothing and the last adds t cubed. With a
  // = 0.25, b = 0.75 and t = 0.5 it gives 0.09375 + 0.28125 + 0.125 = 0.5.
  auto bez = [](double a, double b, double t) {
    const double u = 1 - t;
    return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
  };
  auto slope = [](double a, double b, double t) {
    const double u = 1 - t;
    return 3 * u * u * a + 6 * u * t * (b - a) + 3 * t * t * (1 - b);
  };
  // Newton's steps on x(t) first (a few converge for the usual curves), then
  // bisection, which always does since x(t) rises for control x in [0, 1].
  double t = x;
  for (int i = 0; i < 8; ++i) {
    const double err = bez(m_c1x, m_c2x, t) - x;
    if (std::abs(err) < 1e-9) return bez(m_c1y, m_c2y, t);
    const double d = slope(m_c1x, m_c2x, t);
    // Dividing by a nearly flat slope would throw t far away. This case, and a step that leaves
    // [0, 1], are left to the bisection.
    if (std::abs(d) < 1e-6) break;
    t -= err / d;
    if (t < 0 || t > 1) break;
  }
  double lo = 0, hi = 1;
  t = x;
  // Each round halves the interval, so it drops below 1e-10 after 34 rounds; 50 is only a cap.
  for (int i = 0; i < 50 && hi - lo > 1e-10; ++i) {
    t = (lo + hi) / 2;
    if (bez(m_c1x, m_c2x, t) < x)
      lo = t;
    else
      hi = t;
  }
  return bez(m_c1y, m_c2y, t);
}

// ---- completion groups ----

void detail::completion_group::leave(bool was_finished) {
  // One unfinished animation makes the result false for the whole group, whatever the later ones
  // report.
  if (!was_finished) finished = false;
  if (--pending == 0 && sealed && done) {
    // The callback is moved out and cleared before the call, so it cannot run twice even if it
    // re-enters the group.
    auto d = std::move(done);
    done = nullptr;
    d(finished);
  }
}

void detail::completion_group::seal() {
  // Before sealing, a count of zero may only mean that more animations are still to join. If all
  // have left by now, the callback runs from here.
  sealed = true;
  if (pending == 0 && done) {
    auto d = std::move(done);
    done = nullptr;
    d(finished);
  }
}

// ---- animation ----

double animation::active_duration() const {
  // A repeat count of 0 means one pass. A duration of 2 with reversal and 3 repeats lasts 12
  // seconds.
  const double passes = repeat_count > 0 ? repeat_count : 1;
  return duration * (autoreverses ? 2 : 1) * passes;
}

std::optional<double> animation::progress_at(double elapsed) const {
  // Written as a negation so that NaN is refused along with times before the start.
  if (!(elapsed >= 0)) return std::nullopt;
  const double total = active_duration();
  if (elapsed >= total) {
    if (removed_on_completion) return std::nullopt;
    elapsed = total;  // stays where it ended
  }
  // Without a duration there is no cycle to divide by, so the end value applies.
  if (!(duration > 0)) return timing(1.0);
  const double cycle = duration * (autoreverses ? 2 : 1);
  double within = std::fmod(elapsed, cycle);
  // The end of a whole pass is its last moment, not the next pass's first.
  if (within == 0 && elapsed > 0) within = autoreverses ? 0 : duration;
  // Folds the way back onto the way out. With a duration of 2 and reversal, 3 seconds is 3 into a
  // cycle of 4, which folds to 1, or half way before easing.
  if (within > duration) within = cycle - within;
  return timing(within / duration);
}

bool animation::is_finite() const {
  // The repeat count is tested only for NaN and sign, since an infinite count is a valid endless
  // animation.
  return std::isfinite(duration) && duration >= 0 && std::isfinite(begin_time) && !std::isnan(repeat_count) &&
         repeat_count >= 0;
}

// ---- basic ----

std::shared_ptr<basic_animation> basic_animation::make(std::string key, std::optional<value> from,
                                                       std::optional<value> to, double duration) {
  auto a = std::make_shared<basic_animation>(std::move(key));
  a->from = std::move(from);
  a->to = std::move(to);
  a->duration = duration;
  return a;
}

bool basic_animation::is_finite() const {
  return animation::is_finite() && (!from || ui::is_finite(*from)) && (!to || ui::is_finite(*to)) &&
         (!by || ui::is_finite(*by));
}

void basic_animation::apply(layer_values& v, double elapsed) const {
  const auto p = progress_at(elapsed);
  if (!p) return;
  // Stands in for a missing end, and already includes what earlier animations wrote to `v` for
  // this key.
  const auto current = v.get(key_path);
  std::optional<value> a, b;
  // The order decides which fields count: with all three set, `by` is ignored.
  if (from && to) {
    a = from, b = to;
  } else if (from && by) {
    a = from, b = add_values(*from, *by);
  } else if (by && to) {
    b = to;
    // For numbers the start is worked backwards: `to` 50 and `by` 10 run from 40 to 50.
    if (auto* d = std::get_if<double>(&*by); d != nullptr && std::holds_alternative<double>(*to))
      a = std::get<double>(*to) - *d;
  } else if (from) {
    a = from, b = current;
  } else if (to) {
    a = current, b = to;
  } else if (by) {
    if (current) a = current, b = add_values(*current, *by);
  } else {
    return;
  }
  if (!a || !b) return;
  if (auto out = interpolate(*a, *b, *p)) v.set(key_path, *out);
}

// ---- keyframe ----

bool keyframe_animation::is_finite() const {
  if (!animation::is_finite()) return false;
  for (const value& x : values)
    if (!ui::is_finite(x)) return false;
  for (double t : key_times)
    if (!std::isfinite(t)) return false;
  return true;
}

std::optional<value> keyframe_animation::value_at(double p) const {
  // Values or times without a partner are ignored. With no times at all the values are spread
  // evenly, five of them at 0, 0.25, 0.5, 0.75 and 1.
  const std::size_t n = key_times.empty() ? values.size() : std::min(values.size(), key_times.size());
  if (n == 0) return std::nullopt;
  // Also keeps `time_of` from dividing by n - 1 = 0.
  if (n == 1) return values[0];
  auto time_of = [&](std::size_t i) { return key_times.empty() ? double(i) / double(n - 1) : key_times[i]; };
  if (p <= time_of(0)) return values[0];
  if (p >= time_of(n - 1)) return values[n - 1];
  // Stops at n - 2 at the latest, so k + 1 is a valid index. With five even values, p = 0.6 gives
  // k = 2 and a local position of 0.1 / 0.25 = 0.4.
  std::size_t k = 0;
  while (k + 2 < n && p >= time_of(k + 1)) ++k;
  const double t0 = time_of(k), t1 = time_of(k + 1);
  // A segment without width (or one running backwards) gives its end value.
  if (!(t1 > t0)) return values[k + 1];
  if (discrete) return values[k];
  double local = (p - t0) / (t1 - t0);
  // This easing comes on top of the one already applied to the whole animation; segments beyond
  // the list stay linear.
  if (k < timing_functions.size()) local = timing_functions[k](local);
  auto out = interpolate(values[k], values[k + 1], local);
  return out ? out : values[k + 1];
}

void keyframe_animation::apply(layer_values& v, double elapsed) const {
  const auto p = progress_at(elapsed);
  if (!p) return;
  if (auto out = value_at(*p)) v.set(key_path, *out);
}

// ---- group ----

std::shared_ptr<animation> animation_group::copy() const {
  auto g = std::make_shared<animation_group>(*this);
  // Copying the group copied only the pointers, so each child is duplicated to keep the two groups
  // independent.
  for (auto& a : g->animations)
    if (a) a = a->copy();
  return g;
}

void animation_group::apply(layer_values& v, double elapsed) const {
  const auto p = progress_at(elapsed);
  if (!p) return;
  // The group's own time (its repeats and reversal included), in seconds.
  const double local = *p * duration;
  // Children run in list order, so a later one sees and can overwrite what an earlier one wrote.
  for (const auto& a : animations) {
    if (!a) continue;
    // A child's begin time counts from the group's start: at 2 seconds of group time, a child
    // beginning at 0.5 is 1.5 seconds in.
    const double e = local - a->begin_time;
    if (e < 0) continue;
    a->apply(v, e);
  }
}

bool animation_group::animates(const std::string& key) const {
  for (const auto& a : animations)
    if (a && a->animates(key)) return true;
  return false;
}

bool animation_group::is_finite() const {
  if (!animation::is_finite()) return false;
  for (const auto& a : animations)
    if (a && !a->is_finite()) return false;
  return true;
}

}  // namespace platform::ui
