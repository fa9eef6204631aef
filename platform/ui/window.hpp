#pragma once
// Windows: the roots of view trees. A window shows its root view
// controller's view (and the controllers that one presents), takes the
// host's touches, hit tests them and arbitrates its gesture recognisers. Its
// level orders windows on the screen (normal 0; a window of level 100 lies
// above).
//
// Touches are refused, not crashing, when they make no sense: a move or end
// of an id that is not down, a second begin of an id that is down, a
// non-finite point, more than kMaxTouches fingers at once.
//
// Main thread only.
//
// Ownership: a shared window owning its root view controller; the application holds its windows weakly.

#include <map>
#include <memory>
#include <vector>

#include "platform/ui/gestures.hpp"
#include "platform/ui/view.hpp"

namespace platform::ui {

class view_controller;

namespace window_level {
inline constexpr double normal = 0;
inline constexpr double above = 100;  // the navigation UI's window over the host's
}  // namespace window_level

// One finger's change in an event.
struct touch_input {
  int id = 0;
  touch_phase phase = touch_phase::began;
  point location;  // window coordinates
};

class window : public view {
 public:
  using ptr = std::shared_ptr<window>;
  static ptr make(const rect& frame);

  explicit window(const rect& frame);
  ~window() override;

  double level() const { return m_level; }
  void set_level(double level);
  const std::shared_ptr<view_controller>& root_view_controller() const { return m_root; }
  void set_root_view_controller(const std::shared_ptr<view_controller>& vc);
  // Shows the window and makes it the key window.
  void make_key_and_visible();
  bool is_key_window() const;
  bool visible() { return !hidden(); }

  // ---- touches ----
  static constexpr int kMaxTouches = 20;
  // One event: every finger that began, moved or lifted at this moment.
  void send_touches(const std::vector<touch_input>& changes);
  // The fingers down now.
  std::size_t touches_down() const { return m_touches.size(); }

  // Lays out every controller's view (with its will/did layout hooks) and
  // every view marked for layout.
  void layout_pass();
  // The controllers shown in this window, root first.
  std::vector<std::shared_ptr<view_controller>> controllers() const;

 private:
  friend class gesture_recognizer;
  void request_state(gesture_recognizer& r, recognizer_state s);
  void fail(gesture_recognizer& r);
  bool simultaneous(gesture_recognizer& a, gesture_recognizer& b) const;
  void cancel_view_touches(const touch_set& touches);
  void settle();
  void deliver_to_views(void (view::*method)(const touch_set&), const touch_set& touches);

  double m_level = window_level::normal;
  std::shared_ptr<view_controller> m_root;
  std::map<int, std::shared_ptr<touch>> m_touches;
  std::vector<std::shared_ptr<gesture_recognizer>> m_gestures;  // of the current touches
  std::vector<int> m_view_cancelled;                            // touch ids no longer sent to views
  point m_last_tap_point;
  double m_last_tap_time = -1;
  int m_last_tap_count = 0;
  int m_depth = 0;
};

}  // namespace platform::ui
