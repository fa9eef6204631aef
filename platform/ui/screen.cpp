/*
 * Keeps the shared screen profile; a refused size or scale leaves the old one, and accepted bounds
 * always start at zero.
 */
#include "platform/ui/screen.hpp"

#include <cmath>

namespace platform::ui {

screen& screen::main() {
  static screen s;
  return s;
}

void screen::set_bounds(const rect& r) {
  if (r.is_finite() && r.width() > 0 && r.height() > 0) m_bounds = rect(0, 0, r.width(), r.height());
}

void screen::set_scale(double s) {
  if (std::isfinite(s) && s > 0 && s <= 8) m_scale = s;
}

// The idiom goes back to pad as well.
void screen::reset() { *this = screen(); }

}  // namespace platform::ui
