// The overlay polygon clipper on any window of four points and any polygon.
// The oracle: clipping ends (every ring walk is bounded), each ring has at
// least 3 finite points and no more points than the walk has steps (or the
// edge-by-edge cut of a polygon whose walk does not close can give); a
// refused polygon leaves the output empty. Then every node of the clip is
// written and read back (and a few past them), and the first ring is clipped
// again into the output that holds it.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "fuzz/overlay_geometry_input.hpp"
#include "mapkit/overlay/qv_clipper.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  overlay_fuzz::Input in(data, size);
  const std::uint8_t mode = in.byte();
  const bool raw = mode & 1;
  QVPoint3 window[4];
  if (mode & 2) {
    for (QVPoint3& p : window) p = in.point(raw);
  } else {
    // A square window, in either orientation.
    const float s = static_cast<float>(1 + in.byte() % 100);
    const QVPoint3 square[4] = {{-s, -s, 0}, {s, -s, 0}, {s, s, 0}, {-s, s, 0}};
    for (int i = 0; i < 4; ++i) window[i] = (mode & 4) ? square[3 - i] : square[i];
  }
  const QVPointList polygon = in.points(raw, 2000);
  QVClipper::QVPolygonClipper clipper;
  clipper.set4PointsWindow(window);
  QVPointListList out = {QVPointList(3)};
  const float tolerance = (mode & 8) ? 0.5f : 0.0f;
  if (!clipper.clip(polygon, tolerance, out)) {
    if (!out.empty()) std::abort();
    return 0;
  }
  // A walk passes each polygon point, window corner and crossing at most
  // once; a polygon whose walk does not close is cut edge by edge, plane by
  // plane, and each of the four planes can at most double its points.
  const std::size_t most = std::max(polygon.size() + 4 + 2 * clipper.intersections().size() + 1, 16 * polygon.size() + 4);
  for (const QVPointList& ring : out) {
    if (ring.size() < 3 || ring.size() > most) std::abort();
    for (const QVPoint3& p : ring)
      if (!overlay_fuzz::Finite(p)) std::abort();
  }
  // Crossing and polygon nodes only: a window node write would print.
  const std::uint32_t nodes = static_cast<std::uint32_t>(polygon.size() + 4 + clipper.intersections().size());
  for (std::uint32_t n = 0; n < nodes + 3; ++n) {
    if (n >= polygon.size() && n < polygon.size() + 4) continue;
    const QVPoint3 p{static_cast<float>(n), 1, 2};
    clipper.setPointForPtr(n, p);
    const QVPoint3 got = clipper.getPointForPtr(n);
    const bool written = got.x == p.x && got.y == p.y && got.z == p.z;
    if (written != (n < nodes)) std::abort();
  }
  if (!out.empty()) clipper.clip(out[0], tolerance, out);
  return 0;
}
