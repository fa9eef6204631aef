// The heat-map provider on arbitrary numbers: radius, screen scale,
// opacity, the level's maximum (NaN, infinities, 0), the gradient's start
// points and colours, and a grid of intensities. Its tile is side^2 x 4
// bytes or nothing.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mapkit/overlay/qv_heat_map.hpp"

namespace {

struct Reader {
  const uint8_t* p;
  size_t n;
  float f() {
    float v = 0;
    if (n >= 4) {
      std::memcpy(&v, p, 4);
      p += 4;
      n -= 4;
    }
    return v;
  }
  uint8_t b() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader r{data, size};
  const float radius = r.f(), scale = r.f(), maximum = r.f();
  const double opacity = r.f();
  const int stops = r.b() % 6;
  std::vector<double> points;
  std::vector<platform::graphics::color> colors;
  for (int i = 0; i < stops; ++i) {
    points.push_back(r.f());
    colors.push_back(platform::graphics::color::rgb(r.f(), r.f(), r.f(), r.f()));
  }
  const int side = 1 + r.b() % 96;
  std::vector<float> grid(static_cast<size_t>(side) * side, 0.0f);
  for (float& v : grid) {
    if (r.n == 0) break;
    v = r.b() & 1 ? r.f() : 0.0f;
  }
  // Bound the work the format allows: radii and scales a tile could use.
  if (!(std::fabs(radius) <= 120) || !(std::fabs(scale) <= 4)) return 0;
  auto tile = QVHeatMapTileProvider::heatMapWithRadius(radius, colors, points, opacity, grid.data(), side, maximum, scale);
  if (tile) {
    const size_t px = tile->size() / 4;
    const auto m = static_cast<size_t>(std::sqrt(static_cast<double>(px)));
    if (tile->size() % 4 != 0 || m * m != px || m > static_cast<size_t>(side)) __builtin_trap();
  }
  return 0;
}
