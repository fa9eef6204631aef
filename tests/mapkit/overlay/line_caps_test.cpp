/*
 * Checks the triangle meshes that QVLineBuilder makes for capped and striped lines, and the inset
 * ring that getInnerEdge makes for a region. The mesh tests pass a point list to Initialize or
 * InitializeStriped, then read the result through GetTriangleDrawable. Their fixed offsets rest on
 * the vertex order: four for each segment first, then the start cap and the end cap, or the centre
 * vertex of a striped bend. Some tests reuse one builder, so a new call must replace the earlier
 * mesh.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mapkit/overlay/qv_line_builder.hpp"
#include "tests/mapkit/overlay/mesh_checks.hpp"

namespace {

using overlay_test::ExpectSoundMesh;
using overlay_test::Points;

TEST(LineCaps, SquareCapsProlongTheLineByHalfItsWidth) {
  QVLineBuilder b;
  const QVPointList pts = Points({{0, 0}, {10, 0}});
  b.Initialize(&pts, 2, false, QVLineJoinBevel, QVLineCapSquare, nullptr);
  const std::vector<Vertex>& v = b.GetTriangleDrawable().vertices;
  // Four vertices for the one segment, then four for each cap: v[4] to v[7] at the start, v[8] to
  // v[11] at the end. Half the width of 2 is 1, hence x = -1 and x = 11.
  ASSERT_EQ(v.size(), 12u);
  // Start cap: from x = -1 to the first point; end cap: to x = 11.
  EXPECT_FLOAT_EQ(v[4].x, -1);
  EXPECT_FLOAT_EQ(v[4].y, 1);
  EXPECT_FLOAT_EQ(v[5].y, -1);
  EXPECT_FLOAT_EQ(v[6].x, 0);
  EXPECT_FLOAT_EQ(v[10].x, 11);
  EXPECT_FLOAT_EQ(v[11].y, -1);
  EXPECT_FLOAT_EQ(v[11].s, 1);
  EXPECT_FLOAT_EQ(v[11].t, 1);
}

TEST(LineCaps, ArrowHeadSitsBeyondTheLastPointInTheEndColour) {
  QVLineBuilder b;
  const std::vector<Vector4<float>> colours = {{1, 0, 0, 1}, {0, 0, 1, 1}};
  const QVPointList pts = Points({{0, 0}, {10, 0}, {20, 0}});
  b.Initialize(&pts, 2, false, QVLineJoinBevel, QVLineCapArrow, &colours);
  const std::vector<Vertex>& v = b.GetTriangleDrawable().vertices;
  // Eight vertices for the two segments and four for the head; the start of an arrow line gets no
  // cap.
  ASSERT_EQ(v.size(), 12u);
  const Vertex* head = &v[8];
  EXPECT_FLOAT_EQ(head[0].x, 20);
  EXPECT_FLOAT_EQ(head[0].y, 2);  // a base of 2w in all
  EXPECT_FLOAT_EQ(head[3].y, -2);
  EXPECT_FLOAT_EQ(head[1].x, 20);
  // The head is an equilateral triangle of side 2w = 4, so the tip lies 4 * 0.8660254, about 3.46,
  // past x = 20.
  EXPECT_NEAR(head[2].x, 20 + 2 * 2 * 0.8660254, 1e-5);  // about 1.732 w beyond
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(head[i].b, 1);
  EXPECT_FLOAT_EQ(head[1].s, 0.5f);
}

TEST(LineCaps, RoundCapsBulgeBackwardsAtTheStartAndForwardsAtTheEnd) {
  QVLineBuilder b;
  const QVPointList pts = Points({{0, 0}, {10, 0}});
  b.Initialize(&pts, 2, false, QVLineJoinBevel, QVLineCapRound, nullptr);
  const std::vector<Vertex>& v = b.GetTriangleDrawable().vertices;
  // Each round cap is a centre and 181 rim points, one per degree from 0 to 180. Index 1 + 90 is
  // thus the middle of the arc, farthest from the line's end.
  ASSERT_EQ(v.size(), 4u + 2 * 182);
  const Vertex* start = &v[4];
  EXPECT_FLOAT_EQ(start[0].x, 0);
  EXPECT_FLOAT_EQ(start[0].s, 0.5f);
  // From the left side (0, 1), counter-clockwise through (-1, 0).
  EXPECT_NEAR(start[1].y, 1, 1e-6);
  EXPECT_NEAR(start[1 + 90].x, -1, 1e-6);
  EXPECT_NEAR(start[181].y, -1, 1e-6);
  const Vertex* end = &v[4 + 182];
  EXPECT_NEAR(end[1 + 90].x, 11, 1e-6);
}

TEST(LineCaps, AClosedLineGetsNoCaps) {
  QVLineBuilder b;
  const QVPointList pts = Points({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  for (QVLineCapType cap : {QVLineCapButt, QVLineCapSquare, QVLineCapArrow, QVLineCapRound}) {
    b.Initialize(&pts, 2, true, QVLineJoinBevel, cap, nullptr);
    EXPECT_EQ(b.GetTriangleDrawable().vertices.size(), 40u) << cap;
  }
}

TEST(LineCaps, CapsFollowTheNearestSegmentOfNonZeroLength) {
  QVLineBuilder b;
  // The ends are repeated, as the kit's thinning repeats the first point of
  // a two-point line: the caps still point along the line.
  const QVPointList pts = Points({{0, 0}, {0, 0}, {10, 0}, {10, 0}});
  struct Case {
    QVLineCapType cap;
    std::size_t vertices;
    float minX, maxX;
  };
  // The body takes 16 vertices whatever the cap; the rest belong to the caps. The arrow leaves
  // minX at 0 because it has no start cap.
  for (const Case& c : {Case{QVLineCapSquare, 16 + 8, -1, 11}, Case{QVLineCapArrow, 16 + 4, 0, 10 + 2 * 2 * 0.8660254f},
                        Case{QVLineCapRound, 16 + 2 * 182, -1, 11}}) {
    b.Initialize(&pts, 2, false, QVLineJoinRound, c.cap, nullptr);
    const Drawable& d = b.GetTriangleDrawable();
    ExpectSoundMesh(d);
    EXPECT_EQ(d.vertices.size(), c.vertices) << c.cap;
    float lo = 1e9f, hi = -1e9f;
    for (const Vertex& v : d.vertices) lo = std::min(lo, v.x), hi = std::max(hi, v.x);
    EXPECT_NEAR(lo, c.minX, 1e-4) << c.cap;
    EXPECT_NEAR(hi, c.maxX, 1e-4) << c.cap;
  }
  // A line whose points all coincide has no direction: no square or arrow
  // cap; round caps make a dot.
  const QVPointList dot = Points({{3, 3}, {3, 3}, {3, 3}});
  for (QVLineCapType cap : {QVLineCapSquare, QVLineCapArrow, QVLineCapRound}) {
    b.Initialize(&dot, 2, false, QVLineJoinBevel, cap, nullptr);
    ExpectSoundMesh(b.GetTriangleDrawable());
    EXPECT_EQ(b.GetTriangleDrawable().vertices.size(), cap == QVLineCapRound ? 8u + 2 * 182 : 8u) << cap;
  }
}

TEST(StripedLine, EndTIsAWholeNumberOfPeriods) {
  QVLineBuilder b;
  // At one period per width, a length of 4.8 at width 2 holds 2.4 periods and 5.2 holds 2.6. The
  // end t goes to the nearest whole number, 2 and 3.
  for (auto [length, t] : {std::pair{2.4f, 2.0f}, std::pair{2.6f, 3.0f}}) {
    const QVPointList pts = Points({{0, 0}, {length * 2, 0}});
    b.InitializeStriped(&pts, 2, false);
    const std::vector<Vertex>& v = b.GetTriangleDrawable().vertices;
    ASSERT_EQ(v.size(), 4u);
    EXPECT_FLOAT_EQ(v[2].t, t);
    EXPECT_FLOAT_EQ(v[3].t, t);
    EXPECT_FLOAT_EQ(v[0].r, 1);
  }
}

TEST(StripedLine, ACentreVertexOnlyAtBends) {
  QVLineBuilder b;
  const QVPointList straight = Points({{0, 0}, {10, 0}, {20, 0}});
  b.InitializeStriped(&straight, 2, false);
  EXPECT_EQ(b.GetTriangleDrawable().vertices.size(), 8u);
  EXPECT_EQ(b.GetTriangleDrawable().indices.size(), 12u);
  const QVPointList bend = Points({{0, 0}, {10, 0}, {10, 10}});
  b.InitializeStriped(&bend, 2, false);
  const Drawable& d = b.GetTriangleDrawable();
  ASSERT_EQ(d.vertices.size(), 9u);
  EXPECT_EQ(d.indices.size(), 15u);
  EXPECT_FLOAT_EQ(d.vertices[8].x, 10);
  EXPECT_FLOAT_EQ(d.vertices[8].s, 0.5f);
  EXPECT_FLOAT_EQ(d.vertices[8].t, 5);  // 10 units at one period per width of 2
  // A left turn: the filling triangle is on the right side.
  EXPECT_EQ(d.indices[12], 5);
  // Vertex 3 is the right corner where the first segment ends, 5 the right corner where the second
  // starts, and 8 the centre at the bend: the triangle closes the gap between them.
  EXPECT_EQ(d.indices[13], 8);
  EXPECT_EQ(d.indices[14], 3);
  EXPECT_FLOAT_EQ(d.vertices[7].t, 10);  // cut to floor(20 / 2)
  ExpectSoundMesh(d);
}

TEST(InnerEdge, CodesForBadInputLeaveTheOutputUntouched) {
  QVLineBuilder b;
  QVPointList out = Points({{7, 7}});
  // Width 0 gives code 2, a region of two points code 1.
  EXPECT_EQ(b.getInnerEdge(Points({{0, 0}, {10, 0}, {10, 10}}), 0, out), 2);
  EXPECT_EQ(b.getInnerEdge(Points({{0, 0}, {10, 0}}), 2, out), 1);
  EXPECT_EQ(out.size(), 1u);
}

TEST(InnerEdge, LiesInsideTheRegionInEitherOrientation) {
  QVLineBuilder b;
  for (bool clockwise : {false, true}) {
    QVPointList region = Points({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    if (clockwise) std::reverse(region.begin(), region.end());
    QVPointList out;
    // The ring lies half the width inside, so a width of 2 puts each corner at 1 or 9 on both
    // axes, whichever way the region winds.
    ASSERT_EQ(b.getInnerEdge(region, 2, out), 0);
    ASSERT_EQ(out.size(), 4u);
    for (const QVPoint3& p : out) {
      EXPECT_NEAR(std::min(p.x, 10 - p.x), 1, 1e-5) << clockwise;
      EXPECT_NEAR(std::min(p.y, 10 - p.y), 1, 1e-5) << clockwise;
    }
  }
  EXPECT_TRUE(QVLineBuilder::isPointInPolygon(Points({{0, 0}, {10, 0}, {10, 10}}), {8, 2, 0}));
  EXPECT_FALSE(QVLineBuilder::isPointInPolygon({}, {8, 2, 0}));
}

}  // namespace
