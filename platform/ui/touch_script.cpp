/*
 * Turns gestures into finger positions frame by frame and plays them into a window. Every event
 * passes through send(), which delivers it and then ticks the loop once, so the clock moves along
 * with the touches; wait() ticks without sending anything. Each step returns the script itself, so
 * steps chain and run in the order written.
 */
#include "platform/ui/touch_script.hpp"

#include <cmath>

namespace platform::ui {

touch_script& touch_script::send(const std::vector<touch_input>& event) {
  m_window.send_touches(event);
  m_loop.tick();
  return *this;
}

// Needs `to` to be at least as long as `from`, since both are read by the same index.
touch_script& touch_script::fingers(const std::vector<point>& from, const std::vector<point>& to, double seconds) {
  std::vector<touch_input> e;
  for (std::size_t i = 0; i < from.size(); ++i) e.push_back({int(i) + 1, touch_phase::began, from[i]});
  send(e);
  // At least one move is sent, even for a zero or non-finite span. 0.4 s gives 24 moves, so 26
  // ticks with the press and the lift.
  const int frames = std::isfinite(seconds) && seconds > 0 ? std::max(1, int(std::ceil(seconds * 60 - 1e-9))) : 1;
  for (int f = 1; f <= frames; ++f) {
    const double t = double(f) / frames;
    e.clear();
    for (std::size_t i = 0; i < from.size(); ++i)
      e.push_back({int(i) + 1, touch_phase::moved,
                   {from[i].x + (to[i].x - from[i].x) * t, from[i].y + (to[i].y - from[i].y) * t}});
    send(e);
  }
  e.clear();
  for (std::size_t i = 0; i < from.size(); ++i) e.push_back({int(i) + 1, touch_phase::ended, to[i]});
  return send(e);
}

touch_script& touch_script::tap(point p, int count) {
  std::vector<touch_input> e;
  for (int i = 0; i < count; ++i) e.push_back({i + 1, touch_phase::began, {p.x + 20.0 * i, p.y}});
  send(e);
  for (auto& t : e) t.phase = touch_phase::ended;
  return send(e);
}

touch_script& touch_script::double_tap(point p) {
  tap(p);
  // Six ticks, on top of the one after the lift.
  wait(0.1);
  return tap(p);
}

touch_script& touch_script::long_press(point p, double seconds) {
  send({{1, touch_phase::began, p}});
  wait(seconds);
  return send({{1, touch_phase::ended, p}});
}

touch_script& touch_script::pan(point from, point to, double seconds, int count) {
  std::vector<point> a, b;
  for (int i = 0; i < count; ++i) {
    a.push_back({from.x + 20.0 * i, from.y});
    b.push_back({to.x + 20.0 * i, to.y});
  }
  return fingers(a, b, seconds);
}

touch_script& touch_script::pinch(point c, double r0, double r1, double seconds) {
  // Each radius is half the distance between the fingers: from 50 to 100 they go from 100 to 200
  // apart.
  return fingers({{c.x - r0, c.y}, {c.x + r0, c.y}}, {{c.x - r1, c.y}, {c.x + r1, c.y}}, seconds);
}

touch_script& touch_script::rotate(point c, double radius, double deg0, double deg1, double seconds) {
  const int frames = std::isfinite(seconds) && seconds > 0 ? std::max(1, int(std::ceil(seconds * 60 - 1e-9))) : 1;
  auto at = [&](double deg, int finger) {
    // Finger 1 sits half a turn from finger 2: at 0 degrees it is left of the centre and finger 2
    // right of it.
    const double a = deg * M_PI / 180 + (finger == 1 ? M_PI : 0);
    return point{c.x + radius * std::cos(a), c.y + radius * std::sin(a)};
  };
  send({{1, touch_phase::began, at(deg0, 1)}, {2, touch_phase::began, at(deg0, 2)}});
  for (int f = 1; f <= frames; ++f) {
    // Steps the angle rather than the points, so the fingers stay on the circle; the straight
    // lines of fingers() would cut across it.
    const double d = deg0 + (deg1 - deg0) * f / frames;
    send({{1, touch_phase::moved, at(d, 1)}, {2, touch_phase::moved, at(d, 2)}});
  }
  return send({{1, touch_phase::ended, at(deg1, 1)}, {2, touch_phase::ended, at(deg1, 2)}});
}

touch_script& touch_script::two_finger_move(point from, point to, double seconds) {
  return fingers({{from.x - 20, from.y}, {from.x + 20, from.y}}, {{to.x - 20, to.y}, {to.x + 20, to.y}}, seconds);
}

touch_script& touch_script::wait(double seconds) {
  m_loop.advance(seconds);
  return *this;
}

}  // namespace platform::ui
