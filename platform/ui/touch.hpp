#pragma once
// Touches as a window hands them out: one per finger, kept from its touch
// down to its lift, with where it is in the window, where it was, its phase,
// its tap count and the clock's time in seconds.
//
// Ownership: plain values; the view a touch began in is held weakly.

#include <memory>
#include <vector>

#include "platform/ui/geometry.hpp"

namespace platform::ui {

class view;
class window;

enum class touch_phase { began, moved, stationary, ended, cancelled };

struct touch {
  int id = 0;
  touch_phase phase = touch_phase::began;
  point window_point;           // in its window's coordinates
  point previous_window_point;  // where it was at the previous event
  int tap_count = 1;            // taps at about this place in quick succession
  double timestamp = 0;         // seconds of the clock
  std::weak_ptr<ui::view> view;  // the view it began in
  ui::window* window = nullptr;

  // The point in `v`'s coordinates (window coordinates for null).
  point location_in(const ui::view* v) const;
  point previous_location_in(const ui::view* v) const;
};

using touch_set = std::vector<std::shared_ptr<touch>>;

}  // namespace platform::ui
