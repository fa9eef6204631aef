#pragma once
// Gesture recognisers: each watches the touches that begin in its view (or
// its subviews) and decides whether they make its gesture. Discrete ones
// (tap) go from possible to recognised (ended) or failed; continuous ones
// (long press, pan, pinch, rotation) go began, changed..., then ended or
// cancelled. Every move to began, changed, ended or cancelled calls the
// targets.
//
// The window arbitrates: a recogniser that wants to begin asks its
// delegate's should_begin; it waits while a recogniser it must require to
// fail is still possible (and fails when that one recognises); once it
// begins, the other recognisers of the same touches fail or are cancelled
// unless either delegate lets the two recognise simultaneously, and the
// view's own touches are cancelled (cancels_touches_in_view). When every
// touch is up and every recogniser has ended, failed or been cancelled, all
// are reset to possible.
//
// Times come from the clock (a long press begins 0.5 s after the touch on
// the clock; a double tap's second tap must come within 0.35 s), so a test
// steps the run loop instead of waiting. Tests may also set a recogniser's
// state and values directly.
//
// Main thread only.
//
// Ownership: shared, owned by the view they are added to (its view a plain pointer); targets and delegate held weakly.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/dispatch/queue.hpp"
#include "platform/ui/geometry.hpp"
#include "platform/ui/touch.hpp"

namespace platform::ui {

class view;
class window;
class gesture_recognizer;

enum class recognizer_state { possible = 0, began = 1, changed = 2, ended = 3, cancelled = 4, failed = 5 };
inline constexpr recognizer_state recognized = recognizer_state::ended;
// "possible", "began", "changed", "ended", "cancelled", "failed".
const char* to_string(recognizer_state s);

class gesture_recognizer_delegate {
 public:
  virtual ~gesture_recognizer_delegate() = default;
  virtual bool should_begin(gesture_recognizer&) { return true; }
  virtual bool should_receive_touch(gesture_recognizer&, const touch&) { return true; }
  virtual bool should_recognize_simultaneously(gesture_recognizer&, gesture_recognizer& /*other*/) { return false; }
};

class gesture_recognizer : public std::enable_shared_from_this<gesture_recognizer> {
 public:
  using action = std::function<void(gesture_recognizer&)>;
  virtual ~gesture_recognizer();
  gesture_recognizer(const gesture_recognizer&) = delete;
  gesture_recognizer& operator=(const gesture_recognizer&) = delete;

  recognizer_state state() const { return m_state; }
  // Moves the state as the recogniser itself would (through the window's
  // arbitration when it is in one); tests use it to drive recognisers.
  void set_state(recognizer_state s);
  bool enabled() const { return m_enabled; }
  // Disabling cancels a running gesture and ignores touches until enabled.
  void set_enabled(bool e);
  ui::view* view() const { return m_view; }

  // Called on every state change to began, changed, ended or cancelled.
  void add_target(action a) { m_actions.push_back(std::move(a)); }
  // Calls `method` of `target` while it lives (the target is not kept).
  template <class T, class R>
  void add_target(const std::shared_ptr<T>& target, void (T::*method)(R&)) {
    std::weak_ptr<T> weak = target;
    m_actions.push_back([weak, method](gesture_recognizer& r) {
      if (auto t = weak.lock()) ((*t).*method)(static_cast<R&>(r));
    });
  }
  void remove_all_targets() { m_actions.clear(); }
  // This recogniser recognises only once `other` has failed.
  void require_to_fail(const std::shared_ptr<gesture_recognizer>& other);
  void set_delegate(const std::shared_ptr<gesture_recognizer_delegate>& d) { m_delegate = d; }
  std::shared_ptr<gesture_recognizer_delegate> delegate() const { return m_delegate.lock(); }
  bool cancels_touches_in_view = true;

  // The centroid of its touches in `v` (window coordinates for null); where
  // they were last when none is down.
  point location_in(const ui::view* v) const;
  int number_of_touches() const { return int(m_touches.size()); }
  point location_of_touch(int index, const ui::view* v) const;
  // Where touch `index` was when the recogniser's touches last came down
  // together (the pinch and the rotation mark it when their second finger
  // comes down); where it is now when nothing was marked for it.
  point start_location_of_touch(int index, const ui::view* v) const;

  // ---- fed by the window ----
  virtual void touches_began(const touch_set& touches);
  virtual void touches_moved(const touch_set& touches);
  virtual void touches_ended(const touch_set& touches);
  virtual void touches_cancelled(const touch_set& touches);
  // Back to possible with no touches; subclasses clear their values.
  virtual void reset();

 protected:
  gesture_recognizer() = default;
  const touch_set& touches() const { return m_touches; }
  point centroid() const;  // window coordinates
  // Keeps where the touches are now as their start.
  void mark_start();
  double now() const;      // clock seconds
  // A task on the main queue after `seconds` of clock, dropped when reset.
  void schedule(double seconds, std::function<void(gesture_recognizer&)> task);
  void cancel_schedule();
  bool active() const { return m_state == recognizer_state::began || m_state == recognizer_state::changed; }
  bool finished() const {
    return m_state == recognizer_state::ended || m_state == recognizer_state::cancelled ||
           m_state == recognizer_state::failed;
  }

 private:
  friend class ui::view;
  friend class ui::window;
  void apply_state(recognizer_state s);

  recognizer_state m_state = recognizer_state::possible;
  std::optional<recognizer_state> m_pending;  // waiting for required ones to fail
  bool m_enabled = true;
  ui::view* m_view = nullptr;
  std::vector<action> m_actions;
  std::vector<std::weak_ptr<gesture_recognizer>> m_required_to_fail;
  std::weak_ptr<gesture_recognizer_delegate> m_delegate;
  touch_set m_touches;
  std::vector<point> m_start_points;  // window coordinates, by touch index
  point m_last_centroid;
  dispatch::timer_id m_timer = 0;
};

// Taps: `taps_required` taps of `touches_required` fingers, each tap a
// touch down and up that moves less than 10 pt, the next tap within 0.35 s
// and 45 pt of the first.
class tap_gesture_recognizer : public gesture_recognizer {
 public:
  static std::shared_ptr<tap_gesture_recognizer> make() {
    return std::shared_ptr<tap_gesture_recognizer>(new tap_gesture_recognizer);
  }
  int taps_required = 1;
  int touches_required = 1;
  static constexpr double kMaxTapInterval = 0.35;
  static constexpr double kAllowableMovement = 10;

  void touches_began(const touch_set& touches) override;
  void touches_moved(const touch_set& touches) override;
  void touches_ended(const touch_set& touches) override;
  void touches_cancelled(const touch_set& touches) override;
  void reset() override;

 private:
  tap_gesture_recognizer() = default;
  int m_taps = 0;
  int m_most_touches = 0;
  point m_start;
  point m_first_tap;
};

// A press held for minimum_press_duration without moving more than
// allowable_movement: begins then; moves change it; lifting ends it.
class long_press_gesture_recognizer : public gesture_recognizer {
 public:
  static std::shared_ptr<long_press_gesture_recognizer> make() {
    return std::shared_ptr<long_press_gesture_recognizer>(new long_press_gesture_recognizer);
  }
  double minimum_press_duration = 0.5;
  double allowable_movement = 10;
  int touches_required = 1;

  void touches_began(const touch_set& touches) override;
  void touches_moved(const touch_set& touches) override;
  void touches_ended(const touch_set& touches) override;
  void touches_cancelled(const touch_set& touches) override;
  void reset() override;

 private:
  long_press_gesture_recognizer() = default;
  point m_start;
};

// Drags of minimum_touches..maximum_touches fingers that move 10 pt from
// their touch-down point. The translation counts from that point (a finger
// added or lifted does not make it jump); the velocity is of the last move.
class pan_gesture_recognizer : public gesture_recognizer {
 public:
  static std::shared_ptr<pan_gesture_recognizer> make() {
    return std::shared_ptr<pan_gesture_recognizer>(new pan_gesture_recognizer);
  }
  int minimum_touches = 1;
  int maximum_touches = 1 << 30;
  static constexpr double kHysteresis = 10;

  point translation_in(const ui::view* v) const;
  void set_translation(point t, const ui::view* v);
  // Points per second in `v`'s coordinates.
  point velocity_in(const ui::view* v) const;

  void touches_began(const touch_set& touches) override;
  void touches_moved(const touch_set& touches) override;
  void touches_ended(const touch_set& touches) override;
  void touches_cancelled(const touch_set& touches) override;
  void reset() override;

 private:
  pan_gesture_recognizer() = default;
  void rebase(point before);
  point m_base;      // window point the translation counts from
  point m_velocity;  // window points per second
  double m_last_time = 0;
  point m_last_point;
};

// Two fingers moving apart or together by 8 pt: scale is their distance
// over the distance at touch-down (settable; the next moves continue from the
// value set).
class pinch_gesture_recognizer : public gesture_recognizer {
 public:
  static std::shared_ptr<pinch_gesture_recognizer> make() {
    return std::shared_ptr<pinch_gesture_recognizer>(new pinch_gesture_recognizer);
  }
  double scale() const { return m_scale; }
  void set_scale(double s);
  double velocity() const { return m_velocity; }  // scale per second
  static constexpr double kHysteresis = 8;

  void touches_began(const touch_set& touches) override;
  void touches_moved(const touch_set& touches) override;
  void touches_ended(const touch_set& touches) override;
  void touches_cancelled(const touch_set& touches) override;
  void reset() override;

 private:
  pinch_gesture_recognizer() = default;
  double distance() const;
  double m_reference = 0;  // the distance at which scale is 1
  double m_start = 0;
  double m_scale = 1;
  double m_velocity = 0;
  double m_last_time = 0;
};

// Two fingers turning by 5 degrees: rotation in radians (clockwise on
// screen positive) since touch-down (settable).
class rotation_gesture_recognizer : public gesture_recognizer {
 public:
  static std::shared_ptr<rotation_gesture_recognizer> make() {
    return std::shared_ptr<rotation_gesture_recognizer>(new rotation_gesture_recognizer);
  }
  double rotation() const { return m_rotation; }
  void set_rotation(double r);
  double velocity() const { return m_velocity; }  // radians per second
  static constexpr double kHysteresis = 5 * 3.14159265358979323846 / 180;

  void touches_began(const touch_set& touches) override;
  void touches_moved(const touch_set& touches) override;
  void touches_ended(const touch_set& touches) override;
  void touches_cancelled(const touch_set& touches) override;
  void reset() override;

 private:
  rotation_gesture_recognizer() = default;
  double angle() const;
  double m_last_angle = 0;
  double m_turned = 0;  // since touch-down
  double m_offset = 0;  // set_rotation's correction
  double m_rotation = 0;
  double m_velocity = 0;
  double m_last_time = 0;
};

}  // namespace platform::ui
