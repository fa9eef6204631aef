#pragma once
// Helpers of the overlay geometry tests: point lists from pairs and the
// checks every mesh must pass (finite vertices, parts that cover the index
// array in order, every index inside its part).

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "mapkit/overlay/qv_geometry_types.hpp"

namespace overlay_test {

inline QVPointList Points(const std::vector<std::pair<float, float>>& xy) {
  QVPointList out;
  for (const auto& [x, y] : xy) out.push_back({x, y, 0});
  return out;
}

inline void ExpectSoundMesh(const Drawable& d) {
  std::size_t bad = 0;
  for (const Vertex& v : d.vertices) {
    const float f[9] = {v.x, v.y, v.z, v.s, v.t, v.r, v.g, v.b, v.a};
    for (float x : f) bad += std::isfinite(x) ? 0 : 1;
  }
  EXPECT_EQ(bad, 0u) << "vertex values that are not finite";
  EXPECT_EQ(d.indices.size() % 3, 0u);
  std::uint32_t nextIndex = 0;
  for (std::size_t p = 0; p < d.parts.size(); ++p) {
    const Drawable::Part& part = d.parts[p];
    EXPECT_EQ(part.firstIndex, nextIndex) << "part " << p;
    const std::uint32_t end = p + 1 < d.parts.size() ? d.parts[p + 1].firstVertex
                                                     : static_cast<std::uint32_t>(d.vertices.size());
    ASSERT_LE(part.firstVertex, end);
    EXPECT_LE(end - part.firstVertex, Drawable::kPartVertexLimit);
    ASSERT_LE(std::size_t(part.firstIndex) + part.indexCount, d.indices.size());
    for (std::uint32_t i = 0; i < part.indexCount; ++i)
      ASSERT_LT(part.firstVertex + d.indices[part.firstIndex + i], end) << "part " << p << " index " << i;
    nextIndex = part.firstIndex + part.indexCount;
  }
  EXPECT_EQ(nextIndex, d.indices.size());
}

}  // namespace overlay_test
