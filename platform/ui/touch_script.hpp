#pragma once
// Scripted touches for tests and examples: each step sends its touches to a
// window one event per frame, ticking the run loop after every event, so
// recognisers see the moves at 60 per second on the clock.
//
//   touch_script(*win).tap({120, 410}).pan({100, 300}, {250, 300}, 0.4);
//
// Fingers get ids from 1 up within a step. Points are window coordinates.
//
// Ownership: the window and run loop it is handed are not owned and must outlive it.

#include <vector>

#include "platform/ui/geometry.hpp"
#include "platform/ui/run_loop.hpp"
#include "platform/ui/window.hpp"

namespace platform::ui {

class touch_script {
 public:
  explicit touch_script(window& w, run_loop& loop = run_loop::main()) : m_window(w), m_loop(loop) {}

  // A touch down and up at `p` (one frame between); `fingers` side by side
  // 20 pt apart.
  touch_script& tap(point p, int fingers = 1);
  // Two taps 0.1 s apart.
  touch_script& double_tap(point p);
  // Held for `seconds`.
  touch_script& long_press(point p, double seconds = 0.6);
  // One finger (or `fingers` side by side) from `from` to `to` over
  // `seconds`, then lifted.
  touch_script& pan(point from, point to, double seconds, int fingers = 1);
  // Two fingers on a horizontal line through `center`, from `r0` to `r1`
  // apart from the centre.
  touch_script& pinch(point center, double r0, double r1, double seconds);
  // Two fingers `radius` from `center`, turning from `deg0` to `deg1`
  // degrees (clockwise on screen).
  touch_script& rotate(point center, double radius, double deg0, double deg1, double seconds);
  // Two fingers 40 pt apart moving together.
  touch_script& two_finger_move(point from, point to, double seconds);
  // Lets `seconds` of clock pass.
  touch_script& wait(double seconds);

  // Raw events, each followed by one tick.
  touch_script& send(const std::vector<touch_input>& event);

 private:
  touch_script& fingers(const std::vector<point>& from, const std::vector<point>& to, double seconds);
  window& m_window;
  run_loop& m_loop;
};

}  // namespace platform::ui
