// The overlay polyline clipper on any window of 0 to 6 points and any line,
// open or looped. The oracle: it ends, a success gives at least 2 points (3
// looped), all finite, and no more than every stage can add (each edge keeps
// a point or puts a crossing in its place, at most two per input point, one
// more for the loop).

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "fuzz/overlay_geometry_input.hpp"
#include "mapkit/overlay/qv_clipper.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  overlay_fuzz::Input in(data, size);
  const std::uint8_t mode = in.byte();
  const bool raw = mode & 1;
  const bool looped = mode & 2;
  const std::size_t count = (mode >> 2) % 7;
  QVPoint3 window[6];
  for (std::size_t i = 0; i < count; ++i) window[i] = in.point(raw);
  const QVPointList line = in.points(raw, 2000);
  QVPointList out, scratch;
  const float tolerance = (mode & 0x80) ? 0.5f : 0.0f;
  if (!QVClipper::ClipPolyline(line, looped, window, count, tolerance, out, &scratch)) return 0;
  if (out.size() < (looped ? 3u : 2u)) std::abort();
  std::size_t most = line.size();
  for (std::size_t i = 0; i < count; ++i) most = 2 * most + 1;
  if (out.size() > most) std::abort();
  // Points that are not finite come out only of input that is not.
  bool finite = true;
  for (const QVPoint3& q : line) finite = finite && overlay_fuzz::Finite(q);
  for (std::size_t i = 0; i < count; ++i) finite = finite && overlay_fuzz::Finite(window[i]);
  for (const QVPoint3& p : out)
    if (finite && !overlay_fuzz::Finite(p)) std::abort();
  return 0;
}
