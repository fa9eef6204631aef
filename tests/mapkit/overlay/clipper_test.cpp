#include "mapkit/overlay/qv_clipper.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/mapkit/overlay/mesh_checks.hpp"

namespace {

using namespace QVClipper;
using overlay_test::Points;

// The window (0, 0) .. (10, 10), counter-clockwise, or clockwise.
std::vector<QVPoint3> Window(bool clockwise) {
  QVPointList w = Points({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  if (clockwise) std::reverse(w.begin(), w.end());
  return w;
}

bool Holds(const QVPointList& ring, float x, float y) {
  return std::any_of(ring.begin(), ring.end(),
                     [&](const QVPoint3& p) { return std::fabs(p.x - x) < 1e-4 && std::fabs(p.y - y) < 1e-4; });
}

TEST(Geometry, SidesOrientationAndSegmentCrossings) {
  EXPECT_EQ(side({0, 0, 0}, {10, 0, 0}, {5, 1, 0}), 1);
  EXPECT_EQ(side({0, 0, 0}, {10, 0, 0}, {5, -1, 0}), -1);
  EXPECT_EQ(side({0, 0, 0}, {10, 0, 0}, {20, 0, 0}), 0);
  EXPECT_EQ(side({0, 0, 0}, {10, 0, 0}, {std::nanf(""), 0, 0}), 0);
  const std::vector<QVPoint3> ccw = Window(false);
  EXPECT_FALSE(arePointsClockwise(ccw.data(), 4));
  EXPECT_TRUE(arePointsClockwise(Window(true).data(), 4));
  EXPECT_EQ(windowSide(ccw.data(), 4), 1);
  EXPECT_EQ(windowSide(ccw.data(), 2), -2);

  struct Case {
    QVPoint3 a, b, c, d;
    int segment, line;
  };
  const Case cases[] = {
      {{0, 0, 0}, {10, 0, 0}, {5, -5, 0}, {5, 5, 0}, 1, 1},
      // Touching at an end point is no crossing.
      {{0, 0, 0}, {10, 0, 0}, {-5, -5, 0}, {0, 0, 0}, 0, 0},
      // The line crosses c-d beyond the segment a-b.
      {{0, 0, 0}, {10, 0, 0}, {20, -5, 0}, {20, 5, 0}, 0, 1},
      {{0, 0, 0}, {10, 0, 0}, {0, 1, 0}, {10, 1, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    QVPoint3 out;
    EXPECT_EQ(calculateIntersectForLineSegment(c.a, c.b, c.c, c.d, out), c.segment);
    EXPECT_EQ(calculateIntersect(c.a, c.b, c.c, c.d, out), c.line);
  }
  QVPoint3 out;
  ASSERT_EQ(calculateIntersect({0, 0, 0}, {10, 0, 0}, {20, -5, 2}, {20, 5, 4}, out), 1);
  EXPECT_FLOAT_EQ(out.x, 20);
  EXPECT_FLOAT_EQ(out.z, 3);
  EXPECT_TRUE(polygonContainsPoint(ccw.data(), 4, {5, 5, 0}));
  EXPECT_FALSE(polygonContainsPoint(ccw.data(), 4, {15, 5, 0}));
  EXPECT_FALSE(polygonContainsPoint(ccw.data(), 0, {5, 5, 0}));
}

struct WholeCase {
  const char* name;
  std::vector<std::pair<float, float>> polygon;
  int expect;  // 0 empty, 1 the polygon, 2 the window
};
// Cases print as their names.
void PrintTo(const WholeCase& c, std::ostream* os) { *os << c.name; }

class PolygonClipperWhole : public ::testing::TestWithParam<WholeCase> {};

TEST_P(PolygonClipperWhole, WithoutCrossingsContainmentDecides) {
  const WholeCase& c = GetParam();
  for (bool clockwiseWindow : {false, true}) {
    QVPolygonClipper clipper;
    clipper.set4PointsWindow(Window(clockwiseWindow).data());
    const QVPointList poly = Points(c.polygon);
    QVPointListList out = {Points({{1, 1}})};
    ASSERT_TRUE(clipper.clip(poly, 0, out));
    if (c.expect == 0) {
      EXPECT_TRUE(out.empty());
      continue;
    }
    ASSERT_EQ(out.size(), 1u);
    if (c.expect == 1) {
      EXPECT_TRUE(out[0] == poly);
    } else {
      ASSERT_EQ(out[0].size(), 4u);
      EXPECT_EQ(arePointsClockwise(out[0].data(), 4), arePointsClockwise(poly.data(), poly.size()));
      for (auto [x, y] : {std::pair{0.f, 0.f}, {10.f, 0.f}, {10.f, 10.f}, {0.f, 10.f}}) EXPECT_TRUE(Holds(out[0], x, y));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PolygonClipperWhole,
    ::testing::Values(WholeCase{"Inside", {{2, 2}, {8, 2}, {5, 8}}, 1},
                      WholeCase{"CoversTheWindow", {{-5, -5}, {20, -5}, {20, 20}, {-5, 20}}, 2},
                      WholeCase{"CoversTheWindowClockwise", {{-5, 20}, {20, 20}, {20, -5}, {-5, -5}}, 2},
                      WholeCase{"Outside", {{20, 20}, {30, 20}, {25, 30}}, 0}),
    [](const ::testing::TestParamInfo<WholeCase>& info) { return std::string(info.param.name); });

TEST(PolygonClipper, AThinPolygonAcrossTheWindowGivesOneRingInItsOwnOrientation) {
  for (bool clockwisePolygon : {false, true}) {
    for (bool clockwiseWindow : {false, true}) {
      QVPolygonClipper clipper;
      clipper.set4PointsWindow(Window(clockwiseWindow).data());
      QVPointList poly = Points({{-5, 4}, {15, 4}, {15, 6}, {-5, 6}});
      if (clockwisePolygon) std::reverse(poly.begin(), poly.end());
      QVPointListList out;
      ASSERT_TRUE(clipper.clip(poly, 0, out));
      ASSERT_EQ(out.size(), 1u);
      ASSERT_EQ(out[0].size(), 4u);
      for (auto [x, y] : {std::pair{0.f, 4.f}, {10.f, 4.f}, {10.f, 6.f}, {0.f, 6.f}}) EXPECT_TRUE(Holds(out[0], x, y));
      EXPECT_EQ(arePointsClockwise(out[0].data(), 4), clockwisePolygon);
    }
  }
}

TEST(PolygonClipper, ARingRunsAlongTheWindowWhereTheWindowCornerIsInsideThePolygon) {
  QVPolygonClipper clipper;
  clipper.set4PointsWindow(Window(false).data());
  // A triangle covering the window's corner (10, 10) and its centre.
  const QVPointList poly = Points({{5, 5}, {20, 5}, {5, 20}});
  QVPointListList out;
  ASSERT_TRUE(clipper.clip(poly, 0, out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(Holds(out[0], 5, 5));
  EXPECT_TRUE(Holds(out[0], 10, 5));
  EXPECT_TRUE(Holds(out[0], 10, 10));
  EXPECT_TRUE(Holds(out[0], 5, 10));
  EXPECT_EQ(out[0].size(), 4u);
}

TEST(PolygonClipper, IntersectionsOnOneEdgeAreLinkedByDistanceFromItsStart) {
  QVPolygonClipper clipper;
  clipper.set4PointsWindow(Window(false).data());
  // The first edge crosses the window twice, at x = 0 and at x = 10; on the
  // polygon ring they follow its start in that order.
  const QVPointList poly = Points({{-5, 5}, {15, 5}, {5, 20}});
  QVPointListList out;
  ASSERT_TRUE(clipper.clip(poly, 0, out));
  const std::uint32_t a = clipper.getNextForPtr(0, true);
  const std::uint32_t b = clipper.getNextForPtr(a, true);
  EXPECT_FLOAT_EQ(clipper.getPointForPtr(a).x, 0);
  EXPECT_FLOAT_EQ(clipper.getPointForPtr(b).x, 10);
  EXPECT_EQ(clipper.getNextForPtr(b, true), 1u);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(Holds(out[0], 0, 5));
  EXPECT_TRUE(Holds(out[0], 10, 5));
  EXPECT_TRUE(Holds(out[0], 10, 10));
  EXPECT_TRUE(Holds(out[0], 0, 10));
}

TEST(PolygonClipper, SetPointForPtrWritesTheNodeKindsItMayWrite) {
  // Polygon nodes 0..2, window nodes 3..6, crossings 7 and 8 (the first edge
  // crosses x = 0 and x = 10).
  struct Case {
    const char* name;
    std::uint32_t node;
    bool writablePolygon;
    bool written;
    const char* printed;
  };
  const Case cases[] = {
      {"polygon point", 1, true, true, ""},
      {"polygon point of a list given as const", 1, false, false, ""},
      {"window point", 5, true, true, "polygon clipper error: ptr error.\n"},
      {"crossing", 8, true, true, ""},
      {"beyond the crossings", 9, true, false, ""},
      {"far beyond", std::numeric_limits<std::uint32_t>::max(), true, false, ""},
  };
  const QVPoint3 p{2.5f, -7.5f, 3};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVPolygonClipper clipper;
    clipper.set4PointsWindow(Window(false).data());
    QVPointList poly = Points({{-5, 5}, {15, 5}, {5, 20}});
    const QVPointList before = poly;
    QVPointListList out;
    ASSERT_TRUE(c.writablePolygon ? clipper.clip(poly, 0, out) : clipper.clip(std::as_const(poly), 0, out));
    ASSERT_EQ(clipper.intersections().size(), 2u);
    std::vector<QVPoint3> nodes;
    for (std::uint32_t n = 0; n < 10; ++n) nodes.push_back(clipper.getPointForPtr(n));
    testing::internal::CaptureStdout();
    clipper.setPointForPtr(c.node, p);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    for (std::uint32_t n = 0; n < 10; ++n) {
      const QVPoint3 want = c.written && n == c.node ? p : nodes[n];
      const QVPoint3 got = clipper.getPointForPtr(n);
      EXPECT_TRUE(got.x == want.x && got.y == want.y && got.z == want.z) << "node " << n;
    }
    const bool polygonWritten = c.written && c.node < 3;
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const QVPoint3 want = polygonWritten && i == c.node ? p : before[i];
      EXPECT_TRUE(poly[i].x == want.x && poly[i].y == want.y && poly[i].z == want.z) << "point " << i;
    }
  }
}

TEST(PolygonClipper, RefusesWhatItCannotClip) {
  QVPolygonClipper clipper;
  clipper.set4PointsWindow(Window(false).data());
  QVPointListList out = {Points({{1, 1}})};
  EXPECT_FALSE(clipper.clip(Points({{0, 0}, {1, 1}}), 0, out));
  EXPECT_TRUE(out.empty());
  out = {Points({{1, 1}})};
  testing::internal::CaptureStdout();
  EXPECT_FALSE(clipper.clip(Points({{0, 0}, {std::numeric_limits<float>::infinity(), 1}, {1, 5}}), 0, out));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Polygon Clipper error: points are not finite\n");
  EXPECT_TRUE(out.empty());
}

TEST(PolygonClipper, SelfIntersectingAndRepeatedPointsEndWithRingsInsideTheWindow) {
  // A star of crossing edges with repeated points: the walk ends, and every
  // ring point lies in the window (with the crossing points on its edges).
  QVPointList poly;
  for (int i = 0; i < 200; ++i) {
    const double a = i * 2.0 * M_PI * 7 / 200;
    poly.push_back({static_cast<float>(5 + 12 * std::cos(a)), static_cast<float>(5 + 12 * std::sin(a)), 0});
    if (i % 10 == 0) poly.push_back(poly.back());
  }
  QVPolygonClipper clipper;
  clipper.set4PointsWindow(Window(true).data());
  QVPointListList out;
  ASSERT_TRUE(clipper.clip(poly, 0, out));
  for (const QVPointList& ring : out)
    for (const QVPoint3& p : ring) {
      EXPECT_GE(p.x, -1e-3);
      EXPECT_LE(p.x, 10 + 1e-3);
      EXPECT_GE(p.y, -1e-3);
      EXPECT_LE(p.y, 10 + 1e-3);
    }
}

struct PolylineCase {
  const char* name;
  std::vector<std::pair<float, float>> line;
  bool looped;
  bool ok;
  std::vector<std::pair<float, float>> expect;
};
// Cases print as their names.
void PrintTo(const PolylineCase& c, std::ostream* os) { *os << c.name; }

class PolylineClipping : public ::testing::TestWithParam<PolylineCase> {};

TEST_P(PolylineClipping, GivesOneListJoinedAlongTheWindow) {
  const PolylineCase& c = GetParam();
  for (bool clockwiseWindow : {false, true}) {
    const std::vector<QVPoint3> w = Window(clockwiseWindow);
    QVPointList out;
    ASSERT_EQ(ClipPolyline(Points(c.line), c.looped, w.data(), 4, 0, out), c.ok) << clockwiseWindow;
    if (!c.ok) continue;
    const QVPointList expect = Points(c.expect);
    ASSERT_EQ(out.size(), expect.size()) << clockwiseWindow;
    for (std::size_t i = 0; i < expect.size(); ++i) {
      EXPECT_NEAR(out[i].x, expect[i].x, 1e-4) << i;
      EXPECT_NEAR(out[i].y, expect[i].y, 1e-4) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PolylineClipping,
    ::testing::Values(
        PolylineCase{"Inside", {{1, 1}, {5, 5}, {5, 5}, {9, 2}}, false, true, {{1, 1}, {5, 5}, {9, 2}}},
        PolylineCase{"LeavesAndComesBack", {{2, 5}, {15, 5}, {15, 8}, {2, 8}}, false, true,
                     {{2, 5}, {10, 5}, {10, 8}, {2, 8}}},
        // The closing segment crosses the edge x = 10: the closing point.
        PolylineCase{"LoopedKeepsAClosingPoint", {{15, 5}, {5, 5}, {5, 8}}, true, true,
                     {{10, 5}, {5, 5}, {5, 8}, {10, 6.5f}}},
        PolylineCase{"TwoPointsOutside", {{20, 20}, {30, 20}}, false, false, {}},
        PolylineCase{"LoopedNeedsThree", {{1, 1}, {5, 5}}, true, false, {}}),
    [](const ::testing::TestParamInfo<PolylineCase>& info) { return std::string(info.param.name); });

TEST(PolylineClipping, NeedsAWindowOfThreePointsOrMore) {
  const std::vector<QVPoint3> w = Window(false);
  QVPointList out;
  EXPECT_FALSE(ClipPolyline(Points({{1, 1}, {2, 2}}), false, w.data(), 2, 0, out));
  QVPointList list;
  EXPECT_TRUE(addPoint(list, {1, 1, 0}, 0.5f));
  EXPECT_FALSE(addPoint(list, {1.5f, 1.2f, 0}, 0.5f));
  EXPECT_TRUE(addPoint(list, {1.6f, 1.2f, 0}, 0.5f));
}

}  // namespace
