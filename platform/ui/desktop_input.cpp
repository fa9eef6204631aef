#include "platform/ui/desktop_input.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/ui/gestures.hpp"

namespace platform::ui {

namespace {

constexpr int kTapGapFrames = 1;     // between the two taps of a double tap
constexpr int kAfterTapFrames = 24;  // after a played tap gesture: its zoom ends, tap counts start again
constexpr int kKeyPanFrames = 8;
constexpr int kAfterPanFrames = 6;
constexpr double kPinchPerWheelStep = 0.25;  // levels of zoom for a step of the wheel with Ctrl
constexpr int kAfterPinchFrames = 6;        // after a played pinch
// A pinch takes hold with its fingers either side of the cursor, the same
// distance from it, when a line through the cursor leaves them this far
// apart; nearer the edges one finger rests on the cursor.
constexpr double kMinEvenSpread = 48;
// Times a pinch lifts and takes hold again for one event, at most.
constexpr int kMaxRegrips = 8;

bool only_moves(const desktop_input::event& e) {
  return !e.empty() && std::all_of(e.begin(), e.end(), [](const touch_input& t) { return t.phase == touch_phase::moved; });
}

// A touchscreen delivers each finger's moves once a frame, however often the
// device samples them: every run of events that only move fingers becomes
// one event with each finger where it was last, so a frame draws once
// whatever a fast mouse sent, and ends where the pointer ended.
std::vector<desktop_input::event> coalesce_moves(std::vector<desktop_input::event> in) {
  std::vector<desktop_input::event> out;
  bool merging = false;
  for (desktop_input::event& e : in) {
    if (!only_moves(e)) {
      out.push_back(std::move(e));
      merging = false;
      continue;
    }
    if (!merging) {
      out.push_back(std::move(e));
      merging = true;
      continue;
    }
    desktop_input::event& run = out.back();
    for (const touch_input& t : e) {
      auto same = std::find_if(run.begin(), run.end(), [&](const touch_input& r) { return r.id == t.id; });
      if (same != run.end())
        *same = t;
      else
        run.push_back(t);
    }
  }
  return out;
}

}  // namespace

point desktop_input::clamp(point p, double margin) const {
  const double w = m_bounds.width(), h = m_bounds.height();
  const double x0 = m_bounds.min_x(), y0 = m_bounds.min_y();
  // A window narrower than the margins keeps the fingers about its middle.
  const double mx = std::min(margin, w / 2), my = std::min(margin, h / 2);
  return {std::clamp(p.x, x0 + mx, x0 + w - mx), std::clamp(p.y, y0 + my, y0 + h - my)};
}

point desktop_input::pinch_point(point p) const {
  // The fingers stay within the window's whole points (its far edges lie
  // outside it).
  const double x1 = std::max(m_bounds.min_x(), m_bounds.max_x() - 1);
  const double y1 = std::max(m_bounds.min_y(), m_bounds.max_y() - 1);
  return {std::clamp(p.x, m_bounds.min_x(), x1), std::clamp(p.y, m_bounds.min_y(), y1)};
}

desktop_input::event desktop_input::two_fingers(touch_phase phase, point at) const {
  const double turn = (at.x - m_drag_start.x) * kTurnDegreesPerPoint * M_PI / 180;
  const double pull = at.y - m_drag_start.y;
  const double dx = kTwoFingerSpread * std::cos(turn), dy = kTwoFingerSpread * std::sin(turn);
  return {{kMouseFinger, phase, {m_drag_start.x - dx, m_drag_start.y - dy + pull}},
          {kMouseFinger + 1, phase, {m_drag_start.x + dx, m_drag_start.y + dy + pull}}};
}

void desktop_input::mouse_down(mouse_button b, point p, bool ctrl) {
  ++m_received;
  if (m_drag != drag::none || !finite(p) || b == mouse_button::middle) return;
  m_drag_button = b;
  m_last = p;
  m_last_move_frame = m_frame;
  if (b == mouse_button::right || ctrl) {
    m_drag = drag::two;
    m_drag_start = clamp(p, kTwoFingerSpread + 2);
    emit(two_fingers(touch_phase::began, m_drag_start));
    return;
  }
  m_drag = drag::one;
  emit({{kMouseFinger, touch_phase::began, p}});
}

void desktop_input::mouse_move(point p) {
  ++m_moves;
  if (m_drag == drag::none || !finite(p)) return;
  m_last = p;
  m_last_move_frame = m_frame;
  if (m_drag == drag::one) {
    emit({{kMouseFinger, touch_phase::moved, p}});
  } else {
    emit(two_fingers(touch_phase::moved, p));
  }
}

void desktop_input::mouse_up(mouse_button b, point p) {
  ++m_received;
  if (m_drag == drag::none || b != m_drag_button) return;
  if (!finite(p)) p = m_last;
  // A mouse held still sends nothing: the fingers' last move would give the
  // drag the speed it had before it stopped, and the map would glide on.
  const bool still = m_frame - m_last_move_frame >= std::uint64_t(kStillFrames);
  if (m_drag == drag::one) {
    if (still) emit({{kMouseFinger, touch_phase::moved, p}});
    emit({{kMouseFinger, touch_phase::ended, p}});
  } else {
    if (still) emit(two_fingers(touch_phase::moved, p));
    emit(two_fingers(touch_phase::ended, p));
  }
  m_drag = drag::none;
}

void desktop_input::play_tap(point p, int fingers) {
  if (m_queued_steps >= kMaxQueuedSteps) return;
  ++m_queued_steps;
  p = clamp(p, fingers > 1 ? 12 : 0);
  event down, up;
  for (int i = 0; i < fingers; ++i) {
    const point at{p.x + (fingers > 1 ? (i == 0 ? -10.0 : 10.0) : 0.0), p.y};
    down.push_back({kScriptFinger + i, touch_phase::began, at});
    up.push_back({kScriptFinger + i, touch_phase::ended, at});
  }
  const int taps = fingers == 1 ? 2 : 1;
  for (int t = 0; t < taps; ++t) {
    if (t > 0)
      for (int i = 0; i < kTapGapFrames; ++i) m_script.push_back({});
    m_script.push_back(down);
    m_script.push_back(up);
  }
  for (int i = 0; i < kAfterTapFrames; ++i) m_script.push_back({});
  m_step_ends.push_back(m_script.size());
}

void desktop_input::wheel(double steps, point p, bool ctrl) {
  ++m_received;
  if (!std::isfinite(steps) || !finite(p)) return;
  if (ctrl) {
    magnify(std::exp2(steps * kPinchPerWheelStep), p);
    return;
  }
  // Fine wheels (touchpads) send fractions: whole steps zoom.
  m_wheel = std::clamp(m_wheel + steps, -double(kMaxQueuedSteps), double(kMaxQueuedSteps));
  while (m_wheel >= 1) {
    m_wheel -= 1;
    play_tap(p, 1);
  }
  while (m_wheel <= -1) {
    m_wheel += 1;
    play_pinch_in(p);
  }
}

bool desktop_input::grip(point c, point* a, point* b) const {
  // The window's points from its top-left one to the last whole one.
  const double x0 = m_bounds.min_x(), x1 = m_bounds.max_x() - 1;
  const double y0 = m_bounds.min_y(), y1 = m_bounds.max_y() - 1;
  // How far from c a finger going (dx, dy) stays inside the window.
  const auto room = [&](double dx, double dy) {
    double t = std::numeric_limits<double>::infinity();
    if (dx > 0) t = std::min(t, (x1 - c.x) / dx);
    if (dx < 0) t = std::min(t, (x0 - c.x) / dx);
    if (dy > 0) t = std::min(t, (y1 - c.y) / dy);
    if (dy < 0) t = std::min(t, (y0 - c.y) / dy);
    return std::max(0.0, t);
  };
  // Across first (a tilted map's ground scales evenly along a row), then up
  // and down and the two diagonals; each finger takes half its room, so the
  // pinch can spread to twice its distance before it takes hold again.
  constexpr double r = M_SQRT1_2;
  const point lines[] = {{1, 0}, {0, 1}, {r, r}, {r, -r}};
  double best = 0;
  for (const point& u : lines) {
    const double before = room(-u.x, -u.y) / 2, after = room(u.x, u.y) / 2;
    const double both = std::min({kPinchRadius, before, after});
    // As far either side of the cursor; or, where one side has little room,
    // only as far on that side as it has (on the cursor at the edge itself).
    const double da = 2 * both >= kMinEvenSpread ? both : std::min(kPinchRadius, before);
    const double db = 2 * both >= kMinEvenSpread ? both : std::min(kPinchRadius, after);
    if (da + db <= best) continue;
    best = da + db;
    *a = {c.x - da * u.x, c.y - da * u.y};
    *b = {c.x + db * u.x, c.y + db * u.y};
    if (best >= kMinEvenSpread) break;
  }
  return best >= kMinPinchSpread;
}

desktop_input::event desktop_input::pinch_fingers(touch_phase phase) const {
  event e;
  for (int i = 0; i < 2; ++i) {
    const point g = m_pinch_grip[i];
    e.push_back({kScriptFinger + i, phase,
                 {m_pinch_center.x + m_pinch_scale * (g.x - m_pinch_center.x),
                  m_pinch_center.y + m_pinch_scale * (g.y - m_pinch_center.y)}});
  }
  return e;
}

void desktop_input::begin_pinch(point c) {
  if (!grip(c, &m_pinch_grip[0], &m_pinch_grip[1])) return;
  m_pinching = true;
  m_pinch_center = c;
  m_pinch_scale = 1;
  emit(pinch_fingers(touch_phase::began));
}

void desktop_input::magnify(double factor, point p) {
  if (!std::isfinite(factor) || !(factor > 0) || !finite(p) || m_drag != drag::none || !m_script_down.empty()) return;
  if (!m_pinching) begin_pinch(pinch_point(p));
  if (!m_pinching) return;  // a window with no room for two fingers
  m_last_pinch_frame = m_frame + 1;  // the frame that hands it out
  // Each finger keeps its distance from the cursor in proportion, so the
  // point under the cursor stays put. Out of room (or the fingers almost
  // together) they lift and take hold again about the cursor, where the
  // rest of the pinch goes on.
  double want = m_pinch_scale * factor;
  for (int regrip = 0; regrip <= kMaxRegrips; ++regrip) {
    const point c = m_pinch_center;
    const double x0 = m_bounds.min_x(), x1 = m_bounds.max_x() - 1;
    const double y0 = m_bounds.min_y(), y1 = m_bounds.max_y() - 1;
    double most = std::numeric_limits<double>::infinity();
    for (const point& g : m_pinch_grip) {
      if (g.x > c.x) most = std::min(most, (x1 - c.x) / (g.x - c.x));
      if (g.x < c.x) most = std::min(most, (x0 - c.x) / (g.x - c.x));
      if (g.y > c.y) most = std::min(most, (y1 - c.y) / (g.y - c.y));
      if (g.y < c.y) most = std::min(most, (y0 - c.y) / (g.y - c.y));
    }
    const double spread = std::hypot(m_pinch_grip[1].x - m_pinch_grip[0].x, m_pinch_grip[1].y - m_pinch_grip[0].y);
    const double least = kMinPinchSpread / spread;
    const double s = std::clamp(want, least, std::max(least, most));
    if (s != m_pinch_scale) {
      m_pinch_scale = s;
      emit(pinch_fingers(touch_phase::moved));
    }
    if (s == want || regrip == kMaxRegrips) return;
    want /= s;
    end_pinch();
    begin_pinch(c);
    if (!m_pinching) return;
  }
}

void desktop_input::end_pinch() {
  if (!m_pinching) return;
  m_pinching = false;
  // Fingers that hardly moved would lift as a two-finger tap (a zoom out):
  // they are cancelled instead.
  const double spread = std::hypot(m_pinch_grip[1].x - m_pinch_grip[0].x, m_pinch_grip[1].y - m_pinch_grip[0].y);
  const bool pinched = std::abs(m_pinch_scale - 1) * spread >= pinch_gesture_recognizer::kHysteresis;
  emit(pinch_fingers(pinched ? touch_phase::ended : touch_phase::cancelled));
}

void desktop_input::play_pinch_in(point p) {
  if (m_queued_steps >= kMaxQueuedSteps) return;
  const point c = pinch_point(p);
  point a, b;
  // A window too small for a pinch zooms out with a two-finger tap.
  if (!grip(c, &a, &b)) return play_tap(p, 2);
  ++m_queued_steps;
  const auto fingers = [&](touch_phase phase, double s) -> event {
    return {{kScriptFinger, phase, {c.x + s * (a.x - c.x), c.y + s * (a.y - c.y)}},
            {kScriptFinger + 1, phase, {c.x + s * (b.x - c.x), c.y + s * (b.y - c.y)}}};
  };
  m_script.push_back(fingers(touch_phase::began, 1));
  for (int f = 1; f <= kWheelPinchFrames; ++f)
    m_script.push_back(fingers(touch_phase::moved, std::exp2(-double(f) / kWheelPinchFrames)));
  m_script.push_back(fingers(touch_phase::ended, 0.5));
  for (int i = 0; i < kAfterPinchFrames; ++i) m_script.push_back({});
  m_step_ends.push_back(m_script.size());
}

void desktop_input::key(desktop_key k) {
  ++m_received;
  const point c{m_bounds.mid_x(), m_bounds.mid_y()};
  if (k == desktop_key::zoom_in || k == desktop_key::zoom_out) {
    play_tap(c, k == desktop_key::zoom_in ? 1 : 2);
    return;
  }
  if (m_queued_steps >= kMaxQueuedSteps) return;
  ++m_queued_steps;
  // The finger moves the map the other way: Left shows more of what lies left.
  point d{0, 0};
  if (k == desktop_key::left) d.x = kKeyPan;
  if (k == desktop_key::right) d.x = -kKeyPan;
  if (k == desktop_key::up) d.y = kKeyPan;
  if (k == desktop_key::down) d.y = -kKeyPan;
  const point from{c.x - d.x / 2, c.y - d.y / 2};
  m_script.push_back({{kScriptFinger, touch_phase::began, from}});
  for (int f = 1; f <= kKeyPanFrames; ++f)
    m_script.push_back({{kScriptFinger, touch_phase::moved, {from.x + d.x * f / kKeyPanFrames, from.y + d.y * f / kKeyPanFrames}}});
  const point to{from.x + d.x, from.y + d.y};
  for (int i = 0; i < kStillFrames; ++i) m_script.push_back({{kScriptFinger, touch_phase::moved, to}});
  m_script.push_back({{kScriptFinger, touch_phase::ended, to}});
  for (int i = 0; i < kAfterPanFrames; ++i) m_script.push_back({});
  m_step_ends.push_back(m_script.size());
}

void desktop_input::finger(std::int64_t id, touch_phase phase, point p) {
  ++m_received;
  if (!finite(p)) return;
  auto found = m_fingers.find(id);
  if (phase == touch_phase::began) {
    if (found != m_fingers.end()) return;
    int touch_id = kTouchFinger;
    for (bool taken = true; taken; ++touch_id) {
      taken = false;
      for (const auto& [device, t] : m_fingers) taken = taken || t == touch_id;
      if (!taken) break;
    }
    m_fingers[id] = touch_id;
    emit({{touch_id, phase, p}});
    return;
  }
  if (found == m_fingers.end()) return;
  emit({{found->second, phase, p}});
  if (phase == touch_phase::ended || phase == touch_phase::cancelled) m_fingers.erase(found);
}

void desktop_input::cancel() {
  if (m_drag == drag::one) emit({{kMouseFinger, touch_phase::cancelled, m_last}});
  if (m_drag == drag::two) emit(two_fingers(touch_phase::cancelled, m_last));
  m_drag = drag::none;
  if (m_pinching) {
    end_pinch();
    for (auto& t : m_now.back()) t.phase = touch_phase::cancelled;
  }
  for (const auto& [device, id] : m_fingers) emit({{id, touch_phase::cancelled, m_finger_points[id]}});
  m_fingers.clear();
  event lift;
  for (const auto& [id, at] : m_script_down) lift.push_back({id, touch_phase::cancelled, at});
  if (!lift.empty()) emit(lift);
  m_script_down.clear();
  m_script.clear();
  m_step_ends.clear();
  m_queued_steps = 0;
  m_wheel = 0;
}

std::vector<desktop_input::event> desktop_input::take_frame() {
  ++m_frame;
  if (m_pinching && m_frame - m_last_pinch_frame > std::uint64_t(kPinchQuietFrames)) end_pinch();
  std::vector<event> out = coalesce_moves(std::move(m_now));
  m_now.clear();
  if (m_drag == drag::none && m_fingers.empty() && !m_pinching && !m_script.empty()) {
    event e = std::move(m_script.front());
    m_script.pop_front();
    for (std::size_t& end : m_step_ends) --end;
    while (!m_step_ends.empty() && m_step_ends.front() == 0) {
      m_step_ends.pop_front();
      --m_queued_steps;
    }
    for (const touch_input& t : e) {
      if (t.phase == touch_phase::began) m_script_down[t.id] = t.location;
      if (t.phase == touch_phase::ended || t.phase == touch_phase::cancelled) m_script_down.erase(t.id);
    }
    if (!e.empty()) out.push_back(std::move(e));
  }
  for (const event& e : out)
    for (const touch_input& t : e)
      if (t.id >= kTouchFinger) m_finger_points[t.id] = t.location;
  return out;
}

bool desktop_input::busy() const {
  return m_drag != drag::none || m_pinching || !m_fingers.empty() || !m_script.empty() || !m_now.empty();
}

}  // namespace platform::ui
