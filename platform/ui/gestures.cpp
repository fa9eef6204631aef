/*
 * Turns the touches a window feeds in into taps, presses, drags, pinches and turns. Each handler
 * reads the shared touch list, which already holds the new touches when they begin and still holds
 * the lifted ones when they end, then updates its own values and asks for a state through
 * set_state. That request goes to the window if there is one, and otherwise straight to
 * apply_state, which calls the targets. Values are therefore stored before the state is set, so a
 * target reads current ones. A finished recogniser ignores further begins, moves and ends until
 * reset makes it possible again.
 */
#include "platform/ui/gestures.hpp"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/main_queue.hpp"
#include "platform/ui/run_loop.hpp"
#include "platform/ui/view.hpp"
#include "platform/ui/window.hpp"

namespace platform::ui {

namespace {

double dist(point a, point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// A vector (a difference of window points) in a view's coordinates.
point vector_in(point v, const ui::view* target) {
  // Without a view the vector stays in window units.
  if (target == nullptr) return v;
  auto* t = const_cast<ui::view*>(target);
  // Converting both the origin and the tip and subtracting removes the view's position, so only
  // its scale and rotation act on the vector.
  const point a = t->convert_point_from({0, 0}, nullptr);
  const point b = t->convert_point_from(v, nullptr);
  return {b.x - a.x, b.y - a.y};
}


}  // namespace

const char* to_string(recognizer_state s) {
  switch (s) {
    case recognizer_state::possible: return "possible";
    case recognizer_state::began: return "began";
    case recognizer_state::changed: return "changed";
    case recognizer_state::ended: return "ended";
    case recognizer_state::cancelled: return "cancelled";
    case recognizer_state::failed: return "failed";
  }
  // Reached only by a value outside the enum, such as one cast from an int.
  return "unknown";
}

// ---- base ----

gesture_recognizer::~gesture_recognizer() { cancel_schedule(); }

// In a window this is only a request, so the state may still be the old one when the call returns.
// Callers that go on afterwards must not assume it changed.
void gesture_recognizer::set_state(recognizer_state s) {
  ui::window* w = m_view != nullptr ? m_view->window() : nullptr;
  if (w != nullptr)
    w->request_state(*this, s);
  else
    apply_state(s);
}

void gesture_recognizer::apply_state(recognizer_state s) {
  m_state = s;
  if (s == recognizer_state::possible || s == recognizer_state::failed) return;
  // A target may drop the last outside reference to this recogniser; this one keeps it alive until
  // the loop is done. It needs a shared_ptr owner, which the make() functions give.
  auto keep = shared_from_this();
  const std::vector<action> actions = m_actions;  // an action may add or remove targets
  for (const action& a : actions) a(*this);
}

void gesture_recognizer::set_enabled(bool e) {
  if (m_enabled == e) return;
  m_enabled = e;
  // The cancel comes before the touches are cleared, so targets called by it can still read the
  // finger positions.
  if (!e) {
    if (active()) set_state(recognizer_state::cancelled);
    m_touches.clear();
    reset();
  }
}

void gesture_recognizer::require_to_fail(const std::shared_ptr<gesture_recognizer>& other) {
  if (other && other.get() != this) m_required_to_fail.push_back(other);
}

point gesture_recognizer::centroid() const {
  // Also avoids dividing by zero when no finger is down.
  if (m_touches.empty()) return m_last_centroid;
  point c{0, 0};
  for (const auto& t : m_touches) {
    c.x += t->window_point.x;
    c.y += t->window_point.y;
  }
  return {c.x / double(m_touches.size()), c.y / double(m_touches.size())};
}

point gesture_recognizer::location_in(const ui::view* v) const {
  const point c = centroid();
  return v == nullptr ? c : const_cast<ui::view*>(v)->convert_point_from(c, nullptr);
}

point gesture_recognizer::location_of_touch(int index, const ui::view* v) const {
  // An index out of range answers the centroid instead of failing.
  if (index < 0 || index >= int(m_touches.size())) return location_in(v);
  return m_touches[std::size_t(index)]->location_in(v);
}

point gesture_recognizer::start_location_of_touch(int index, const ui::view* v) const {
  // The index must fit both lists: marks can outlive a lifted finger, and a finger added after the
  // mark has none.
  if (index < 0 || index >= int(m_start_points.size()) || index >= int(m_touches.size()))
    return location_of_touch(index, v);
  const point p = m_start_points[std::size_t(index)];
  return v == nullptr ? p : const_cast<ui::view*>(v)->convert_point_from(p, nullptr);
}

// Points are kept in the order of the touch list, so one index serves both.
void gesture_recognizer::mark_start() {
  m_start_points.clear();
  for (const auto& t : m_touches) m_start_points.push_back(t->window_point);
}

double gesture_recognizer::now() const { return clock_seconds(); }

// There is one timer per recogniser, so a new task replaces the waiting one. The task holds the
// recogniser weakly, so a pending timer doesn't keep it alive.
void gesture_recognizer::schedule(double seconds, std::function<void(gesture_recognizer&)> task) {
  cancel_schedule();
  std::weak_ptr<gesture_recognizer> weak = weak_from_this();
  m_timer = dispatch::main_queue::shared().post_after(
      std::chrono::duration_cast<dispatch::clock::duration>(std::chrono::duration<double>(seconds)),
      [weak, task = std::move(task)] {
        if (auto r = weak.lock()) {
          // Cleared before the task runs, so a task that schedules again doesn't cancel the timer
          // that has just fired.
          r->m_timer = 0;
          task(*r);
        }
      });
}

void gesture_recognizer::cancel_schedule() {
  if (m_timer != 0) dispatch::main_queue::shared().cancel_timer(m_timer);
  m_timer = 0;
}

void gesture_recognizer::touches_began(const touch_set&) {}
void gesture_recognizer::touches_moved(const touch_set&) {}
void gesture_recognizer::touches_ended(const touch_set&) {}
void gesture_recognizer::touches_cancelled(const touch_set&) {}

// Writes the state directly, without asking the window or calling targets. The touch list is left
// alone, so set_enabled clears it separately. Subclasses call this first, then clear their own
// values.
void gesture_recognizer::reset() {
  cancel_schedule();
  m_start_points.clear();
  m_state = recognizer_state::possible;
  m_pending.reset();
}

// ---- tap ----

void tap_gesture_recognizer::touches_began(const touch_set&) {
  if (state() != recognizer_state::possible) return;
  // The next finger came in time, so the timer between taps must not fail the gesture while it is
  // down.
  cancel_schedule();
  m_most_touches = std::max(m_most_touches, number_of_touches());
  if (number_of_touches() > touches_required) return set_state(recognizer_state::failed);
  // Fingers landing together never give a count of 1, so a start that is still cleared is also
  // filled in here.
  if (number_of_touches() == 1 || m_start == point{}) m_start = centroid();
  // With a first tap at (100, 100), a second at (130, 140) is 50 pt away and fails.
  if (m_taps > 0 && dist(m_start, m_first_tap) > 45) return set_state(recognizer_state::failed);
}

void tap_gesture_recognizer::touches_moved(const touch_set&) {
  if (state() != recognizer_state::possible) return;
  if (dist(centroid(), m_start) > kAllowableMovement) set_state(recognizer_state::failed);
}

void tap_gesture_recognizer::touches_ended(const touch_set& ended) {
  if (state() != recognizer_state::possible) return;
  // The touches still listed include the ones ending now.
  if (number_of_touches() > int(ended.size())) return;  // a finger is still down
  // The peak count is compared, as fingers may lift one by one: in a two-finger tap the last lift
  // sees one touch, but the peak is still 2.
  if (m_most_touches != touches_required) return set_state(recognizer_state::failed);
  if (m_taps == 0) m_first_tap = m_start;
  ++m_taps;
  m_most_touches = 0;
  m_start = {};
  if (m_taps >= taps_required) return set_state(recognized);
  // The interval runs from this lift to the next touch down, which cancels it; how long a finger
  // rests within a tap is not timed here.
  schedule(kMaxTapInterval, [](gesture_recognizer& r) {
    if (r.state() == recognizer_state::possible) r.set_state(recognizer_state::failed);
  });
}

void tap_gesture_recognizer::touches_cancelled(const touch_set&) {
  if (state() == recognizer_state::possible) set_state(recognizer_state::failed);
}

void tap_gesture_recognizer::reset() {
  gesture_recognizer::reset();
  m_taps = 0;
  m_most_touches = 0;
  m_start = {};
  m_first_tap = {};
}

// ---- long press ----

void long_press_gesture_recognizer::touches_began(const touch_set&) {
  if (state() != recognizer_state::possible) return;
  if (number_of_touches() > touches_required) return set_state(recognizer_state::failed);
  if (number_of_touches() < touches_required) return;
  m_start = centroid();
  // A negative, infinite or NaN duration counts as 0, and even then the press begins from the
  // timer task, not from this call.
  const double wait = std::isfinite(minimum_press_duration) && minimum_press_duration > 0 ? minimum_press_duration : 0;
  schedule(wait, [](gesture_recognizer& r) {
    // Moving too far or lifting fails the press without stopping the timer, so the state is
    // checked again here.
    if (r.state() == recognizer_state::possible && r.number_of_touches() > 0) r.set_state(recognizer_state::began);
  });
}

void long_press_gesture_recognizer::touches_moved(const touch_set&) {
  if (state() == recognizer_state::possible) {
    // The movement limit holds only until the press begins; after that each move, however far,
    // reports a change.
    if (dist(centroid(), m_start) > allowable_movement) set_state(recognizer_state::failed);
  } else if (active()) {
    set_state(recognizer_state::changed);
  }
}

// The remaining fingers are not counted: the first one lifted ends a running press.
void long_press_gesture_recognizer::touches_ended(const touch_set&) {
  if (active())
    set_state(recognizer_state::ended);
  else if (state() == recognizer_state::possible)
    set_state(recognizer_state::failed);
}

void long_press_gesture_recognizer::touches_cancelled(const touch_set&) {
  if (active())
    set_state(recognizer_state::cancelled);
  else if (state() == recognizer_state::possible)
    set_state(recognizer_state::failed);
}

void long_press_gesture_recognizer::reset() {
  gesture_recognizer::reset();
  m_start = {};
}

// ---- pan ----

point pan_gesture_recognizer::translation_in(const ui::view* v) const {
  const point c = centroid();
  return vector_in({c.x - m_base.x, c.y - m_base.y}, v);
}

void pan_gesture_recognizer::set_translation(point t, const ui::view* v) {
  if (!finite(t)) return;
  const point w = vector_in({1, 0}, v), h = vector_in({0, 1}, v);
  // The view's axes in window units: solve for the window vector.
  const double det = w.x * h.y - w.y * h.x;
  // Inverts vector_in by Cramer's rule. In a view scaled by 2, w is (0.5, 0), h is (0, 0.5) and
  // det is 0.25, so a translation of (10, 0) needs a window vector of (20, 0). If the axes can't
  // be inverted, t is used as a window vector.
  point tw = t;
  if (det != 0 && std::isfinite(det)) tw = {(t.x * h.y - t.y * h.x) / det, (w.x * t.y - w.y * t.x) / det};
  const point c = centroid();
  m_base = {c.x - tw.x, c.y - tw.y};
}

point pan_gesture_recognizer::velocity_in(const ui::view* v) const { return vector_in(m_velocity, v); }

// Shifts the base by the centroid's jump. With the base at x 80 and a finger at 100, a second
// finger at 200 moves the centroid to 150 and the base to 130, so the translation stays 20. The
// last point moves too, or the jump would count as velocity.
void pan_gesture_recognizer::rebase(point before) {
  const point after = centroid();
  m_base.x += after.x - before.x;
  m_base.y += after.y - before.y;
  m_last_point = after;
}

void pan_gesture_recognizer::touches_began(const touch_set& began) {
  if (finished()) return;
  // All the listed touches are new, so this is a fresh drag and not an added finger.
  if (number_of_touches() == int(began.size())) {
    m_base = centroid();
    m_last_point = m_base;
    m_last_time = now();
    m_velocity = {};
    return;
  }
  // Another finger: the centroid moves, the translation does not.
  point before{0, 0};
  int n = 0;
  for (const auto& t : touches()) {
    if (std::find(began.begin(), began.end(), t) != began.end()) continue;
    before.x += t->window_point.x;
    before.y += t->window_point.y;
    ++n;
  }
  if (n > 0) rebase({before.x / n, before.y / n});
  // Too many fingers fail only a pan that has not begun; a running one carries on.
  if (number_of_touches() > maximum_touches && state() == recognizer_state::possible)
    set_state(recognizer_state::failed);
}

void pan_gesture_recognizer::touches_moved(const touch_set&) {
  if (finished()) return;
  const point c = centroid();
  const double t = now();
  // When the clock has not advanced, the last point is kept as well, so this movement counts in
  // the next velocity instead of being lost.
  if (t > m_last_time) {
    m_velocity = {(c.x - m_last_point.x) / (t - m_last_time), (c.y - m_last_point.y) / (t - m_last_time)};
    m_last_time = t;
    m_last_point = c;
  }
  if (state() == recognizer_state::possible) {
    // A wrong count waits rather than fails, since a missing finger may still come down.
    if (number_of_touches() < minimum_touches || number_of_touches() > maximum_touches) return;
    // The base is not moved on beginning, so the first translation reported already includes the
    // distance that was needed to begin.
    if (dist(c, m_base) >= kHysteresis) set_state(recognizer_state::began);
  } else {
    set_state(recognizer_state::changed);
  }
}

void pan_gesture_recognizer::touches_ended(const touch_set& ended) {
  if (finished()) return;
  const int left = number_of_touches() - int(ended.size());
  if (left <= 0) {
    if (active())
      set_state(recognizer_state::ended);
    else
      set_state(recognizer_state::failed);
    return;
  }
  // Fingers lifted, others still down: the translation keeps its value.
  point after{0, 0};
  for (const auto& t : touches()) {
    if (std::find(ended.begin(), ended.end(), t) != ended.end()) continue;
    after.x += t->window_point.x;
    after.y += t->window_point.y;
  }
  // At least one finger is left here, so the division is sound. rebase can't be used, because
  // centroid() still counts the lifted fingers. With fingers at x 100 and 200 and the base at 130,
  // lifting the second moves the centroid from 150 to 100 and the base to 80, which keeps the
  // translation at 20.
  after = {after.x / left, after.y / left};
  const point before = centroid();
  m_base.x += after.x - before.x;
  m_base.y += after.y - before.y;
  m_last_point = after;
}

void pan_gesture_recognizer::touches_cancelled(const touch_set&) {
  set_state(active() ? recognizer_state::cancelled : recognizer_state::failed);
}

void pan_gesture_recognizer::reset() {
  gesture_recognizer::reset();
  m_base = {};
  m_velocity = {};
  m_last_point = {};
  m_last_time = 0;
}

// ---- pinch ----

double pinch_gesture_recognizer::distance() const {
  if (number_of_touches() < 2) return 0;
  return dist(touches()[0]->window_point, touches()[1]->window_point);
}

void pinch_gesture_recognizer::set_scale(double s) {
  if (!std::isfinite(s) || !(s > 0)) return;
  const double d = distance();
  // Picks the reference so that the present distance gives s: at 200 pt apart, a scale of 1 sets
  // it to 200, and moving to 220 pt then gives 1.1.
  if (d > 0) m_reference = d / s;
  m_scale = s;
}

void pinch_gesture_recognizer::touches_began(const touch_set&) {
  if (finished()) return;
  if (number_of_touches() == 2 && state() == recognizer_state::possible) {
    mark_start();
    // The start is kept apart from the reference because set_scale changes the reference, while
    // the distance needed to begin is measured from touch-down.
    m_start = m_reference = distance();
    m_last_time = now();
  }
}

void pinch_gesture_recognizer::touches_moved(const touch_set&) {
  // The reference is 0 until two fingers have been marked, or when they landed on one point, and
  // would be divided by below.
  if (finished() || number_of_touches() < 2 || !(m_reference > 0)) return;
  const double d = distance();
  const double scale = d / m_reference;
  const double t = now();
  if (t > m_last_time) m_velocity = (scale - m_scale) / (t - m_last_time);
  m_last_time = t;
  m_scale = scale;
  if (state() == recognizer_state::possible) {
    // The threshold is in points, not scale: from 100 pt apart, 107 stays possible and 108 begins
    // with a scale of 1.08.
    if (std::abs(d - m_start) >= kHysteresis) set_state(recognizer_state::began);
  } else {
    set_state(recognizer_state::changed);
  }
}

void pinch_gesture_recognizer::touches_ended(const touch_set& ended) {
  if (finished()) return;
  const int left = number_of_touches() - int(ended.size());
  if (active() && left < 2) return set_state(recognizer_state::ended);
  // With one finger left it stays possible, so a second finger coming back starts a new
  // measurement.
  if (state() == recognizer_state::possible && left == 0) set_state(recognizer_state::failed);
}

void pinch_gesture_recognizer::touches_cancelled(const touch_set&) {
  set_state(active() ? recognizer_state::cancelled : recognizer_state::failed);
}

void pinch_gesture_recognizer::reset() {
  gesture_recognizer::reset();
  m_reference = m_start = 0;
  m_scale = 1;
  m_velocity = 0;
}

// ---- rotation ----

double rotation_gesture_recognizer::angle() const {
  if (number_of_touches() < 2) return 0;
  const point a = touches()[0]->window_point, b = touches()[1]->window_point;
  return std::atan2(b.y - a.y, b.x - a.x);
}

void rotation_gesture_recognizer::set_rotation(double r) {
  if (!std::isfinite(r)) return;
  // Only the offset changes. After a turn of 0.3, setting 0 makes it -0.3, and a further step of
  // 0.1 gives a rotation of 0.1.
  m_offset = r - m_turned;
  m_rotation = r;
}

void rotation_gesture_recognizer::touches_began(const touch_set&) {
  if (finished()) return;
  if (number_of_touches() == 2 && state() == recognizer_state::possible) {
    mark_start();
    m_last_angle = angle();
    m_turned = m_offset = m_rotation = 0;
    m_last_time = now();
  }
}

void rotation_gesture_recognizer::touches_moved(const touch_set&) {
  if (finished() || number_of_touches() < 2) return;
  const double a = angle();
  // atan2 jumps at the half turn: going from 170° to -170° gives a step of -340°, which the loops
  // below turn into 20°.
  double step = a - m_last_angle;
  // The short way round, so crossing ±180° does not jump a turn.
  while (step > M_PI) step -= 2 * M_PI;
  while (step < -M_PI) step += 2 * M_PI;
  m_last_angle = a;
  // Adding up steps, rather than comparing with the starting angle, lets the rotation grow past a
  // half turn.
  m_turned += step;
  const double t = now();
  if (t > m_last_time) m_velocity = step / (t - m_last_time);
  m_last_time = t;
  m_rotation = m_turned + m_offset;
  if (state() == recognizer_state::possible) {
    // Tests the fingers' own turn without the offset, so set_rotation can't make the gesture
    // begin.
    if (std::abs(m_turned) >= kHysteresis) set_state(recognizer_state::began);
  } else {
    set_state(recognizer_state::changed);
  }
}

void rotation_gesture_recognizer::touches_ended(const touch_set& ended) {
  if (finished()) return;
  const int left = number_of_touches() - int(ended.size());
  // A third finger may lift without ending the gesture, as two are still down.
  if (active() && left < 2) return set_state(recognizer_state::ended);
  if (state() == recognizer_state::possible && left == 0) set_state(recognizer_state::failed);
}

void rotation_gesture_recognizer::touches_cancelled(const touch_set&) {
  set_state(active() ? recognizer_state::cancelled : recognizer_state::failed);
}

void rotation_gesture_recognizer::reset() {
  gesture_recognizer::reset();
  m_last_angle = m_turned = m_offset = m_rotation = m_velocity = 0;
}

}  // namespace platform::ui
