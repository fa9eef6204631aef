// The overlay line builder on any point list, width, join, cap and loop flag,
// plain and striped. The oracle: no vertex value that is not a number or
// infinite, the parts cover the index array in order, and every index stays
// inside its part's vertices (at most 65,536 of them).

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "fuzz/overlay_geometry_input.hpp"
#include "mapkit/overlay/qv_line_builder.hpp"

namespace {

void Check(const Drawable& d) {
  for (const Vertex& v : d.vertices) {
    const float f[9] = {v.x, v.y, v.z, v.s, v.t, v.r, v.g, v.b, v.a};
    for (float x : f)
      if (!std::isfinite(x)) std::abort();
  }
  if (d.indices.size() % 3 != 0) std::abort();
  std::size_t next = 0;
  for (std::size_t p = 0; p < d.parts.size(); ++p) {
    const Drawable::Part& part = d.parts[p];
    const std::size_t end = p + 1 < d.parts.size() ? d.parts[p + 1].firstVertex : d.vertices.size();
    if (part.firstIndex != next || part.firstVertex > end || end - part.firstVertex > Drawable::kPartVertexLimit)
      std::abort();
    if (std::size_t(part.firstIndex) + part.indexCount > d.indices.size()) std::abort();
    for (std::uint32_t i = 0; i < part.indexCount; ++i)
      if (part.firstVertex + d.indices[part.firstIndex + i] >= end) std::abort();
    next = part.firstIndex + part.indexCount;
  }
  if (next != d.indices.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  overlay_fuzz::Input in(data, size);
  const std::uint8_t mode = in.byte();
  const bool raw = mode & 1;
  const bool looped = mode & 2;
  const bool striped = mode & 4;
  const auto join = static_cast<QVLineJoinType>(in.byte() % 4);
  const auto cap = static_cast<QVLineCapType>(in.byte() % 5);
  // Widths from tiny to huge, or raw.
  const std::uint8_t w = in.byte();
  const float width = (mode & 8) ? in.number(true) : std::ldexp(1.0f, (w % 40) - 20);
  const std::vector<Vector4<float>> colours = {{1, 0, 0, 1}, {0, 1, 0, 1}};
  const QVPointList points = in.points(raw, 600);
  QVLineBuilder b;
  if (striped)
    b.InitializeStriped(&points, width, looped);
  else
    b.Initialize(&points, width, looped, join, cap, (mode & 16) ? &colours : nullptr);
  Check(b.GetTriangleDrawable());
  QVPointList inner;
  b.getInnerEdge(points, width, inner);
  if (inner.size() > points.size()) std::abort();
  for (const QVPoint3& p : inner)
    if (!overlay_fuzz::Finite(p)) std::abort();
  return 0;
}
