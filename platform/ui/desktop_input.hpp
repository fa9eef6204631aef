#pragma once
// Desktop input as a phone's touches. A window's mouse, wheel, keys and
// touchscreen become the window events (touch_input lists) a phone would
// send, so the gesture recognisers see fingers whatever the device:
//   - a touchscreen's fingers pass as they are (ids from kTouchFinger up);
//   - a left drag is one finger (id kMouseFinger); a double click is two taps;
//   - a right drag, or a left drag with Ctrl held, is two fingers
//     kTwoFingerSpread either side of where it began: a horizontal move turns
//     them about that point (kTurnDegreesPerPoint), a vertical move pulls
//     both the same way (a tilt);
//   - a wheel step up is a double tap at the cursor (zoom in one level about
//     it), a step down two fingers closing to half their distance about the
//     cursor (zoom out one level about it);
//   - a touchpad pinch (magnify, or the wheel with Ctrl held) spreads or
//     closes two fingers about the cursor;
//   - the fingers of a pinch lie on a line through the cursor and move along
//     it, each keeping its distance from the cursor in proportion, so the
//     point under the cursor is the one that stays put, anywhere in the
//     window: about the cursor from both sides where there is room, from one
//     side at the edges and corners; where a pinch runs out of room its
//     fingers lift and take hold again. Emulated fingers lift as a cancel
//     unless they moved far enough to be a pinch, so they never make a tap;
//   - the arrow keys drag one finger kKeyPan points from the middle of the
//     window, so the map shows more on the arrow's side; + and - are a double
//     tap and a two-finger tap in the middle.
// The gestures the mapping plays (taps, key drags) send one event per
// frame and start when no mouse button or finger is down; they use ids from
// kScriptFinger up.
//
// Points are window points. No display is needed: events in, touches out.
// Main thread only.
//
// Ownership: a plain value the window system's loop owns; it hands out touch lists by value and keeps no
// window.

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "platform/ui/window.hpp"

namespace platform::ui {

enum class mouse_button { left, middle, right };
enum class desktop_key { left, right, up, down, zoom_in, zoom_out };

class desktop_input {
 public:
  using event = std::vector<touch_input>;

  static constexpr int kMouseFinger = 1;
  static constexpr int kScriptFinger = 11;
  static constexpr int kTouchFinger = 21;
  static constexpr double kTwoFingerSpread = 60;
  static constexpr double kTurnDegreesPerPoint = 0.5;
  static constexpr double kKeyPan = 80;
  // The most a pinch's finger lies from the cursor when it takes hold.
  static constexpr double kPinchRadius = 100;
  // Pinch fingers keep this far apart at least.
  static constexpr double kMinPinchSpread = 16;
  // Frames of the pinch a wheel step down plays.
  static constexpr int kWheelPinchFrames = 8;
  // Wheel steps that wait to be played at most (a spun wheel plays no more).
  static constexpr int kMaxQueuedSteps = 4;
  // Frames without a pinch event after which its fingers lift.
  static constexpr int kPinchQuietFrames = 8;
  // Frames still before a release that stop a drag's fling.
  static constexpr int kStillFrames = 3;

  // The window's bounds in points: fingers of a two-finger drag or a pinch
  // are kept inside, the keys' drags start in its middle.
  void set_bounds(const rect& b) { m_bounds = b; }
  const rect& bounds() const { return m_bounds; }

  void mouse_down(mouse_button b, point p, bool ctrl);
  void mouse_move(point p);
  void mouse_up(mouse_button b, point p);
  // Wheel steps, positive away from the user, at the cursor `p`.
  void wheel(double steps, point p, bool ctrl);
  // A touchpad pinch: the distance between the fingers grows by `factor`
  // (1.1 spreads by a tenth), about `p`.
  void magnify(double factor, point p);
  void key(desktop_key k);
  // A touchscreen finger (any id the device gives), in window points.
  void finger(std::int64_t id, touch_phase phase, point p);
  // Lifts every finger down (the window lost the pointer or the focus) and
  // drops the gestures not yet played.
  void cancel();

  // The events for this frame, in order: what the devices sent since the
  // last call, then the next event of a played gesture. Call once a frame.
  // Moves come once a frame, as a touchscreen sends them: a run of events
  // that only move fingers is one event, each finger at its last point.
  std::vector<event> take_frame();
  // Something is down or waits to be played.
  bool busy() const;
  // Device events taken so far, used or not: buttons, wheel, keys and
  // fingers; and pointer moves.
  std::uint64_t received() const { return m_received; }
  std::uint64_t moves() const { return m_moves; }

 private:
  enum class drag { none, one, two };
  void emit(event e) { m_now.push_back(std::move(e)); }
  event two_fingers(touch_phase phase, point at) const;
  point clamp(point p, double margin) const;
  point pinch_point(point p) const;
  void play_tap(point p, int fingers);
  void play_pinch_in(point p);
  // Where two fingers about `c` take hold for a pinch (inside the window,
  // room for twice their spread); false when the window has no room.
  bool grip(point c, point* a, point* b) const;
  event pinch_fingers(touch_phase phase) const;
  void begin_pinch(point c);
  void end_pinch();

  rect m_bounds{0, 0, 375, 667};
  std::vector<event> m_now;
  std::deque<event> m_script;  // one per frame; empty events are pauses
  std::deque<std::size_t> m_step_ends;  // where each queued gesture's frames end in m_script
  std::map<int, point> m_script_down;   // fingers of the played gestures that are down
  std::map<int, point> m_finger_points;  // where each touchscreen finger was last
  drag m_drag = drag::none;
  mouse_button m_drag_button = mouse_button::left;
  point m_drag_start;
  point m_last;
  std::uint64_t m_frame = 0;
  std::uint64_t m_received = 0;
  std::uint64_t m_moves = 0;
  std::uint64_t m_last_move_frame = 0;
  double m_wheel = 0;
  int m_queued_steps = 0;
  bool m_pinching = false;
  point m_pinch_center;
  point m_pinch_grip[2];     // the fingers where they took hold
  double m_pinch_scale = 1;  // their distance since, as a factor
  std::uint64_t m_last_pinch_frame = 0;
  std::map<std::int64_t, int> m_fingers;  // device finger id -> touch id
};

}  // namespace platform::ui
