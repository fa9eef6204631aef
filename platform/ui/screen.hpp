#pragma once
// The device's screen: 375 x 667 points at scale 2 unless the host or a test
// sets another profile (the map engine's device class reads the same scale).

#include "platform/ui/geometry.hpp"

namespace platform::ui {

class screen {
 public:
  static screen& main();

  rect bounds() const { return m_bounds; }
  double scale() const { return m_scale; }
  // A size or scale that is not positive and finite is ignored.
  void set_bounds(const rect& r);
  void set_scale(double s);
  // Back to 375 x 667 at scale 2.
  void reset();

 private:
  rect m_bounds{0, 0, 375, 667};
  double m_scale = 2;
};

}  // namespace platform::ui
