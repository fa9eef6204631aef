#pragma once
// The device's screen: 375 x 667 points at scale 2 unless the host or a test
// sets another profile (the map engine's device class reads the same scale),
// and the device's user-interface idiom.
//
// Ownership: the screen is a process-wide reference; values are copied.

#include "platform/ui/geometry.hpp"

namespace platform::ui {

class screen {
 public:
  static screen& main();

  rect bounds() const { return m_bounds; }
  double scale() const { return m_scale; }
  // The current display mode: the screen's size in pixels (its bounds
  // times its scale).
  size current_mode() const { return {m_bounds.width() * m_scale, m_bounds.height() * m_scale}; }
  // Phone or pad, as the device reports it; a pad unless set.
  enum class idiom { phone, pad };
  idiom user_interface_idiom() const { return m_idiom; }
  void set_user_interface_idiom(idiom i) { m_idiom = i; }
  // A size or scale that is not positive and finite is ignored.
  void set_bounds(const rect& r);
  void set_scale(double s);
  // Back to 375 x 667 at scale 2.
  void reset();

 private:
  rect m_bounds{0, 0, 375, 667};
  double m_scale = 2;
  idiom m_idiom = idiom::pad;
};

}  // namespace platform::ui
