/*
 * Pins the geometry helpers to small shapes with hand-worked numbers: the point list, the plane
 * helpers, the point type and the building mesh. Points lie as x, y, z triples in one run, so the
 * checks reach point n of a part at float 3 * n. One TgBuilding is built again and again, and the
 * expected sizes hold only because each Build replaces the arrays of the one before.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "mapengine/render/geometry/glfloat_point_list.hpp"
#include "mapengine/render/geometry/tg_mesh_records.hpp"
#include "mapengine/render/geometry/tv_geometry_utils.hpp"

TEST(GlfloatPointList, PartsLineToWithoutPartAndRepeatedPoints) {
  GlfloatPointList list;
  // No part is open yet, so the point is dropped and neither count moves.
  list.LineTo(1, 2);
  EXPECT_EQ(list.Total(), 0);
  EXPECT_EQ(list.PartCount(), 0);
  list.MoveTo(1, 2, 3);
  list.LineTo(4, 5);
  list.LineTo(4, 5);  // kept, nudged
  list.MoveTo(7, 8);
  list.LineTo(9, 9);
  ASSERT_EQ(list.PartCount(), 2);
  EXPECT_EQ(list.PartPointCount(0), 3);
  EXPECT_EQ(list.PartPointCount(1), 2);
  EXPECT_EQ(list.Total(), 5);
  EXPECT_FLOAT_EQ(list.PartPoints(0)[2], 3.0f);
  EXPECT_FLOAT_EQ(list.PartPoints(0)[6], 4.0f);  // 4 + 1e-9 is 4 in float
  // Parts lie back to back: the 3 points of part 0 take 9 floats, and part 1 starts right behind
  // them.
  EXPECT_EQ(list.PartPoints(1), list.PartPoints(0) + 9);
  list.Reset();
  EXPECT_EQ(list.Total(), 0);
  EXPECT_EQ(list.BlockCount(), 1);
  // With the flag off Reset leaves the list alone, so the point added next survives it.
  list.resettable = false;
  list.MoveTo(0, 0);
  list.Reset();
  EXPECT_EQ(list.Total(), 1);
}

TEST(GlfloatPointList, GrowsByBlocksKeepingPartsContiguous) {
  GlfloatPointList list;
  list.MoveTo(0, 0);
  for (int i = 1; i < 1000; ++i) list.LineTo(static_cast<float>(i), 0);
  list.MoveTo(0, 1);
  // 1000 points in part 0 and 1048 here make 2048, which fills the first block exactly; the next
  // point has to bring a second one.
  for (int i = 1; i < 1048; ++i) list.LineTo(static_cast<float>(i), 1);
  EXPECT_EQ(list.Total(), 2048);
  EXPECT_EQ(list.BlockCount(), 1);
  list.LineTo(5000, 1);  // the 2,049th point
  EXPECT_EQ(list.BlockCount(), 2);
  EXPECT_EQ(list.PartPointCount(1), 1049);
  EXPECT_EQ(list.PartPoints(1), list.PartPoints(0) + 3 * 1000);
  EXPECT_FLOAT_EQ(list.PartPoints(0)[3 * 999], 999.0f);
  EXPECT_FLOAT_EQ(list.PartPoints(1)[3 * 1048], 5000.0f);
  // Clone hands over a raw pointer that the caller owns, hence the unique_ptr.
  std::unique_ptr<GlfloatPointList> copy(list.Clone());
  EXPECT_EQ(copy->Total(), 2049);
  EXPECT_EQ(copy->PartPointCount(1), 1049);
  EXPECT_FLOAT_EQ(copy->PartPoints(1)[3 * 1048], 5000.0f);
}

TEST(GlfloatPointList, TheLastOfTheMostPartsStillTakesPoints) {
  GlfloatPointList list;
  // The 256th MoveTo is refused, since the list stops at 255 parts. The LineTo calls below then
  // extend part 254, which still starts at x = 254: 1 + 2 points there, 255 + 2 in all.
  for (int i = 0; i < 256; ++i) list.MoveTo(static_cast<float>(i), 0);
  EXPECT_EQ(list.PartCount(), 255);
  list.LineTo(1000, 1);
  list.LineTo(1000, 2);
  EXPECT_EQ(list.PartPointCount(254), 3);
  EXPECT_FLOAT_EQ(list.PartPoints(254)[0], 254.0f);
  EXPECT_EQ(list.Total(), 257);
}

TEST(TvGeometryUtils, AnglesAndCosines) {
  EXPECT_FLOAT_EQ(TvGeometryUtils::GetAngle(0, 0, 0, -1), 270.0f);
  EXPECT_FLOAT_EQ(TvGeometryUtils::GetAngle(0, 0, 1, 0), 0.0f);
  EXPECT_FLOAT_EQ(TvGeometryUtils::GetAngle(0, 0, -1, 1), 135.0f);
  // The three points make two legs, and the result is the cosine between their directions: 0 for a
  // right angle, -1 for doubling back, 1 for straight on or a repeated last point.
  EXPECT_FLOAT_EQ(TvGeometryUtils::GetVectorAngleCos(0, 0, 1, 0, 1, 1), 0.0f);
  EXPECT_FLOAT_EQ(TvGeometryUtils::GetVectorAngleCos(0, 0, 1, 0, 0, 0), -1.0f);
  EXPECT_FLOAT_EQ(TvGeometryUtils::GetVectorAngleCos(0, 0, 1, 0, 1, 0), 1.0f);
  // A repeated first point has no direction: straight on, never NaN.
  EXPECT_FLOAT_EQ(TvGeometryUtils::GetVectorAngleCos(1, 0, 1, 0, 2, 3), 1.0f);
}

TEST(TvGeometryUtils, RectangleBordersAndSegmentCrossings) {
  // The borders count as inside, so x runs from 10 to 15 and y from 20 to 25, both ends included.
  const TvRect64 r{10, 20, 5, 5};
  const int inside[][2] = {{10, 20}, {15, 20}, {10, 25}, {15, 25}, {12, 22}};
  for (const auto& p : inside) EXPECT_TRUE(TvGeometryUtils::IsPointInRect(p[0], p[1], r)) << p[0] << "," << p[1];
  const int outside[][2] = {{9, 20}, {16, 22}, {12, 19}, {12, 26}};
  for (const auto& p : outside) EXPECT_FALSE(TvGeometryUtils::IsPointInRect(p[0], p[1], r)) << p[0] << "," << p[1];

  const struct {
    float s[8];
    bool crosses;
  } cases[] = {
      {{0, 0, 10, 10, 0, 10, 10, 0}, true},
      {{0, 0, 10, 0, 5, -1, 5, 1}, true},
      {{0, 0, 10, 0, 11, -1, 11, 1}, false},  // beyond B
      {{0, 0, 10, 0, 5, 1, 5, 3}, false},     // one side
      {{0, 0, 10, 0, 10, 0, 10, 5}, false},   // shared end point
      {{0, 0, 10, 0, 2, 0, 8, 0}, false},     // collinear
      {{0, 0, 10, 0, 3, 0, 3, 4}, false},     // touches, does not cross
  };
  for (const auto& c : cases) {
    const float* s = c.s;
    EXPECT_EQ(TvGeometryUtils::LineIntersectionFast(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]), c.crosses)
        << s[4] << "," << s[5] << " " << s[6] << "," << s[7];
  }
}

TEST(TvGeometryUtils, TexturedQuadKeepsWholeRepeats) {
  const float a[2] = {0, 0};
  // The texture repeats every 10 units. A length of 24 is 2.4 repeats and is cut to 2, so the quad
  // ends at 20; 26 is 2.6 repeats and keeps its full length.
  for (const auto& c : {std::pair<float, float>{24, 2.0f}, std::pair<float, float>{26, 2.6f}}) {
    const float b[2] = {c.first, 0};
    float pos[8], tex[8];
    TvGeometryUtils::TriangulateLine2NoOutline(a, b, 4, pos, tex, 10);
    const float length = c.second == 2.0f ? 20.0f : 26.0f;
    const float want[8] = {0, -2, 0, 2, length, -2, length, 2};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(pos[i], want[i], 1e-5f) << c.first << " " << i;
    EXPECT_FLOAT_EQ(tex[5], c.second);
    EXPECT_FLOAT_EQ(tex[7], c.second);
    EXPECT_FLOAT_EQ(tex[2], 1.0f);
  }
}

TEST(TvPoint, LengthsTrianglesAndDistances) {
  TvPoint p(3, 4, 5);
  // The length is measured in x and y alone: (3, 4) is 5 long, so the factor is 2, and z is scaled
  // along from 5 to 10.
  EXPECT_TRUE(p.setLength(10));
  EXPECT_FLOAT_EQ(p.x, 6);
  EXPECT_FLOAT_EQ(p.z, 10);
  TvPoint zero(1e-12f, 0, 0);
  EXPECT_FALSE(zero.normalize());
  EXPECT_FLOAT_EQ(zero.x, 1e-12f);
  EXPECT_FALSE(zero.setNormalize(0, 0));
  TvPoint cw;
  // (x, y) becomes (-y, x), a quarter turn that looks clockwise where y points down.
  TvPoint(1, 2).rotateCW(&cw);
  EXPECT_FLOAT_EQ(cw.x, -2);
  EXPECT_FLOAT_EQ(cw.y, 1);
  const TvPoint a(0, 0), b(4, 0), c(0, 4);
  EXPECT_TRUE(PointInTriangle(a, b, c, TvPoint(2, 2)));  // on the border
  EXPECT_TRUE(PointInTriangle(a, b, c, TvPoint(0, 0)));
  EXPECT_FALSE(PointInTriangle(a, b, c, TvPoint(3, 3)));
  // The distance is to the endless line, not the segment: x = 7 lies beyond b, yet the result is 3
  // and not the 4.24 to b.
  EXPECT_FLOAT_EQ(PerpendicularDistance(a, b, TvPoint(7, -3)), 3.0f);
}

TEST(TgBuilding, SidesWallsOutlinesAndSkippedEdges) {
  // An edge belongs to side 1 when its x extent is the larger; a tie goes to side 0.
  EXPECT_EQ(_bldGetIndex(0, 0, 5, 5), 0);
  EXPECT_EQ(_bldGetIndex(0, 0, 5, 4), 1);
  // Run the way map rings come in GL units (negative signed area).
  const float square[] = {0, 0, 0, 0, 10, 0, 10, 10, 0, 10, 0, 0};
  const uint16_t roof[] = {0, 1, 2, 0, 2, 3};
  TgBuilding b;
  b.Build(square, 4, roof, 6, 3.0f, 100, {});
  // The 4 roof points come first, at the height, then the same 4 at z = 0, so vertex i + 4 lies
  // right below vertex i.
  EXPECT_EQ(b.vertexCount, 8);
  EXPECT_FLOAT_EQ(b.vertices[2], 3.0f);
  EXPECT_FLOAT_EQ(b.vertices[3 * 4 + 2], 0.0f);
  EXPECT_EQ(b.roofIndices, (std::vector<uint16_t>{100, 101, 102, 100, 102, 103}));
  for (int side = 0; side < 2; ++side) {
    EXPECT_EQ(b.wallIndices[side].size(), 12u) << side;
    EXPECT_EQ(b.outlineIndices[side].size(), 4u) << side;
  }
  // Edge 0 runs along y: side 0, walls 0, 1, 4 and 1, 5, 4.
  EXPECT_EQ(std::vector<uint16_t>(b.wallIndices[0].begin(), b.wallIndices[0].begin() + 6),
            (std::vector<uint16_t>{100, 101, 104, 101, 105, 104}));
  // Edge 1, from (0, 10) to (10, 10), is skipped. Side 1 keeps only edge 3, which closes the ring
  // from point 3 to point 0.
  b.Build(square, 4, roof, 6, 3.0f, 0, {1});
  EXPECT_EQ(b.wallIndices[1].size(), 6u);
  EXPECT_EQ(b.outlineIndices[1], (std::vector<uint16_t>{3, 0}));

  // The same square run the other way: the same walls, each turned to face
  // outwards. Edge 0 (0 to 1) now runs along x: side 1, walls 1, 0, 5 and
  // 0, 4, 5.
  const float turned[] = {0, 0, 0, 10, 0, 0, 10, 10, 0, 0, 10, 0};
  b.Build(turned, 4, roof, 6, 3.0f, 0, {});
  EXPECT_EQ(std::vector<uint16_t>(b.wallIndices[1].begin(), b.wallIndices[1].begin() + 6),
            (std::vector<uint16_t>{1, 0, 5, 0, 4, 5}));
  EXPECT_EQ(b.outlineIndices[1].size(), 4u);

  // A long footprint keeps every wall (no fixed room per side).
  std::vector<float> ring;
  for (int i = 0; i < 200; ++i) ring.insert(ring.end(), {static_cast<float>(i), static_cast<float>(i % 2) * 0.1f, 0});
  // This point is 1 further along but 49.9 higher than the last, so the edge to it goes to side 0.
  // The closing edge, 200 by 50, goes to side 1.
  ring.insert(ring.end(), {200, 50, 0});
  b.Build(ring.data(), 201, roof, 0, 1.0f, 0, {});
  EXPECT_EQ(b.wallIndices[1].size(), 6u * 200);  // 199 along the zigzag and the closing edge
  EXPECT_EQ(b.outlineIndices[1].size() + b.outlineIndices[0].size(), 2u * 201);
}
