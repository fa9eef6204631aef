#include "mapengine/render/indoor/int_point_in_polygon.hpp"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

bool Inside(int32_t x, int32_t y, const std::vector<int32_t>& pts, int stride = 2) {
  return VexaMGR_IntPointInPolygon(x, y, pts.data(), static_cast<int>(pts.size()) / stride, stride);
}

TEST(IntPointInPolygon, ClassifiesPointsOfASquareByTheHalfOpenRule) {
  const std::vector<int32_t> square = {0, 0, 10, 0, 10, 10, 0, 10};
  struct Row {
    int32_t x, y;
    bool inside;
  } rows[] = {
      {5, 5, true},
      {-1, 5, false},
      {11, 5, false},
      {5, 11, false},
      {5, 0, false},   // the top edge is horizontal and never counts
      {5, 10, true},   // level with the bottom vertices: their side edges count
      {0, 5, false},   // on the left edge: its crossing is not left of x
      {10, 5, true},   // on the right edge: only the left edge crossed
  };
  for (const Row& r : rows) EXPECT_EQ(Inside(r.x, r.y, square), r.inside) << r.x << "," << r.y;
}

TEST(IntPointInPolygon, PointsNextToASlantedEdgeFollowItsExactCrossing) {
  // Right edge from (3, 0) down to (0, 7): at y = 1 it crosses x = 3 - 3/7.
  const std::vector<int32_t> triangle = {-10, 0, 3, 0, 0, 7};
  EXPECT_TRUE(Inside(2, 1, triangle));   // 2 < 2.571...
  EXPECT_FALSE(Inside(3, 1, triangle));  // 3 > 2.571...
  // A huge outline: products of the differences pass 2^63.
  const int32_t m = 2000000000;
  const std::vector<int32_t> big = {-m, -m, m, -m + 1, m, m};
  EXPECT_TRUE(Inside(m - 1, m - 2, big));
  EXPECT_FALSE(Inside(-m + 1, m - 2, big));
}

TEST(IntPointInPolygon, AVertexLevelWithThePointCountsOnce) {
  // A diamond: the point level with the left and right vertices lies inside.
  const std::vector<int32_t> diamond = {0, -5, 5, 0, 0, 5, -5, 0};
  EXPECT_TRUE(Inside(0, 0, diamond));
  EXPECT_TRUE(Inside(4, 0, diamond));
  EXPECT_FALSE(Inside(6, 0, diamond));
  EXPECT_FALSE(Inside(-6, 0, diamond));
}

TEST(IntPointInPolygon, AWiderStrideSkipsTheValuesBetweenVertices) {
  const std::vector<int32_t> padded = {0, 0, 99, 10, 0, 99, 10, 10, 99, 0, 10, 99};
  EXPECT_TRUE(Inside(5, 5, padded, 3));
  EXPECT_FALSE(Inside(15, 5, padded, 3));
}

TEST(IntPointInPolygon, ABadCountOrStrideIsOutside) {
  const std::vector<int32_t> square = {0, 0, 10, 0, 10, 10, 0, 10};
  EXPECT_FALSE(VexaMGR_IntPointInPolygon(5, 5, square.data(), 0, 2));
  EXPECT_FALSE(VexaMGR_IntPointInPolygon(5, 5, square.data(), 4, 0));
  EXPECT_FALSE(VexaMGR_IntPointInPolygon(5, 5, nullptr, 4, 2));
}

}  // namespace
