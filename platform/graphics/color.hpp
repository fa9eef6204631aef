#pragma once
// Colours: red, green, blue and alpha from 0 to 1, straight (not
// premultiplied) alpha.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace platform::graphics {

struct color {
  double r = 0, g = 0, b = 0, a = 0;

  static constexpr color rgb(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
  // Components from 0 to 255.
  static constexpr color rgb8(int r, int g, int b, double a = 1) { return {r / 255.0, g / 255.0, b / 255.0, a}; }
  static constexpr color white(double w, double a = 1) { return {w, w, w, a}; }
  static constexpr color clear() { return {}; }
  static constexpr color black() { return {0, 0, 0, 1}; }

  bool is_finite() const { return std::isfinite(r) && std::isfinite(g) && std::isfinite(b) && std::isfinite(a); }
  // Every component clamped to 0..1 (NaN to 0).
  color clamped() const {
    auto c = [](double v) { return v >= 0 ? std::min(v, 1.0) : 0.0; };
    return {c(r), c(g), c(b), c(a)};
  }
  color with_alpha(double alpha) const { return {r, g, b, alpha}; }
  bool visible() const { return a > 0; }

  friend bool operator==(const color&, const color&) = default;
};

}  // namespace platform::graphics
