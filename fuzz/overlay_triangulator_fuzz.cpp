// The overlay triangulator on any ring: self-crossing, repeated, collinear,
// clockwise or not. The oracle: n points (3 or more) give exactly n - 2
// triangles of three different point indices, each below n.

#include <cstdint>
#include <cstdlib>

#include "fuzz/overlay_geometry_input.hpp"
#include "mapkit/overlay/qv_polygon_triangulator.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  overlay_fuzz::Input in(data, size);
  const bool raw = in.byte() & 1;
  const QVPointList ring = in.points(raw, 1500);
  QVTriangulator::QVPolygonTriangulator t;
  for (int pass = 0; pass < 2; ++pass) {  // the second run reuses the arrays
    const std::vector<std::uint16_t>& r = t.computeTriangles(ring);
    const std::size_t n = ring.size();
    if (n < 3) {
      if (!r.empty()) std::abort();
      continue;
    }
    if (r.size() != 3 * (n - 2)) std::abort();
    for (std::size_t i = 0; i < r.size(); i += 3) {
      if (r[i] >= n || r[i + 1] >= n || r[i + 2] >= n) std::abort();
      if (r[i] == r[i + 1] || r[i + 1] == r[i + 2] || r[i] == r[i + 2]) std::abort();
    }
  }
  return 0;
}
