/*
 * Feeds small rings to the polygon triangulator and checks the flat index lists it returns, three
 * indices to a triangle. The two area helpers give signed areas, so winding shows in the sign and
 * coverage in the sum of the magnitudes. The later cases pass input that has no proper
 * triangulation or too many points, where only the count, the index range or an empty result can
 * be promised.
 */
#include "mapkit/overlay/qv_polygon_triangulator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mapkit/overlay/qv_clipper.hpp"
#include "tests/mapkit/overlay/mesh_checks.hpp"

namespace {

using overlay_test::Points;
using QVTriangulator::QVPolygonTriangulator;

// Half the cross product of ab and ac, negative for clockwise in a y-up frame: (0,0), (0,10),
// (10,0) gives (0*0 - 10*10) / 2 = -50.
double Area(const QVPoint3& a, const QVPoint3& b, const QVPoint3& c) {
  return ((double(b.x) - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (double(b.y) - a.y)) / 2;
}

// Shoelace sum with j trailing i; starting j at the last point counts the closing edge too. The
// arrow below gives (-100 + 40) / 2 = -30.
double RingArea(const QVPointList& p) {
  double s = 0;
  for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) s += double(p[j].x) * p[i].y - double(p[i].x) * p[j].y;
  return s / 2;
}

std::vector<std::uint16_t> Triangulate(const QVPointList& pts) {
  QVPolygonTriangulator t;
  return t.computeTriangles(pts);
}

TEST(Triangulator, ATriangleStaysItselfClockwise) {
  for (bool clockwise : {true, false}) {
    QVPointList pts = Points({{0, 0}, {0, 10}, {10, 0}});
    if (!clockwise) std::swap(pts[1], pts[2]);
    const std::vector<std::uint16_t> t = Triangulate(pts);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_LT(Area(pts[t[0]], pts[t[1]], pts[t[2]]), 0) << "clockwise in a y-up frame";
  }
}

TEST(Triangulator, ACounterClockwiseSquareIsCutOverTheReversedRing) {
  const std::vector<std::uint16_t> t = Triangulate(Points({{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
  // The ring is walked as 0, 3, 2, 1, yet the indices still refer to the caller's order. Both
  // triangles have area -50, so the output is clockwise although the input was not.
  EXPECT_EQ(t, (std::vector<std::uint16_t>{0, 3, 2, 2, 1, 0}));
}

TEST(Triangulator, AConcaveArrowIsCoveredWithoutItsNotch) {
  // An arrow pointing up with a notch at (5, 4): the reflex vertex 4.
  const QVPointList pts = Points({{0, 0}, {5, 10}, {10, 0}, {5, 4}});
  const std::vector<std::uint16_t> t = Triangulate(pts);
  ASSERT_EQ(t.size(), 6u);
  double sum = 0;
  for (std::size_t i = 0; i < t.size(); i += 3) {
    sum += std::fabs(Area(pts[t[i]], pts[t[i + 1]], pts[t[i + 2]]));
    // The notch's point (5, 2) is covered by no triangle.
    const QVPoint3 notch{5, 2, 0};
    const double a = Area(pts[t[i]], pts[t[i + 1]], notch), b = Area(pts[t[i + 1]], pts[t[i + 2]], notch),
                 c = Area(pts[t[i + 2]], pts[t[i]], notch);
    // A point is strictly inside when all three sub-areas share a sign; a zero means it lies on an
    // edge line and does not count as covered.
    EXPECT_FALSE((a < 0 && b < 0 && c < 0) || (a > 0 && b > 0 && c > 0));
  }
  // Cutting along 0-2 instead would give 50 + 20 = 70 rather than 30, so the sum exposes a
  // triangle laid over the notch.
  EXPECT_DOUBLE_EQ(sum, std::fabs(RingArea(pts)));
  // The first cut is not at the reflex vertex 3.
  EXPECT_NE(t[1], 3);
}

TEST(Triangulator, AVertexOnACandidateEarsEdgeBlocksIt) {
  // Clockwise; point 4 (5, 5) lies on the edge 0-2 of the ear at 1 and is
  // reflex, so 1 is no ear and the first cut is elsewhere.
  const QVPointList pts = Points({{0, 0}, {5, 10}, {10, 0}, {10, -5}, {5, 5}, {0, -5}});
  ASSERT_TRUE(QVClipper::arePointsClockwise(pts.data(), pts.size()));
  const std::vector<std::uint16_t> t = Triangulate(pts);
  ASSERT_EQ(t.size(), 12u);
  EXPECT_NE(t[1], 1);
  double sum = 0;
  for (std::size_t i = 0; i < t.size(); i += 3) sum += std::fabs(Area(pts[t[i]], pts[t[i + 1]], pts[t[i + 2]]));
  EXPECT_NEAR(sum, std::fabs(RingArea(pts)), 1e-9);
}

TEST(Triangulator, CollinearPointsGiveZeroAreaTriangles) {
  const QVPointList pts = Points({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}});
  const std::vector<std::uint16_t> t = Triangulate(pts);
  ASSERT_EQ(t.size(), 9u);
  for (std::size_t i = 0; i < t.size(); i += 3) EXPECT_EQ(Area(pts[t[i]], pts[t[i + 1]], pts[t[i + 2]]), 0);
}

// The bow tie crosses itself and its signed area is 0, so it has no winding; comparisons with NaN
// are false, so ear tests cannot decide. The cutter must still end with n - 2 triangles and
// indices in range.
TEST(Triangulator, ABowTieAndNaNPointsStillGiveNMinusTwoTriangles) {
  for (const QVPointList& pts : {Points({{0, 0}, {10, 10}, {10, 0}, {0, 10}}),
                                 Points({{0, 0}, {std::nanf(""), 1}, {10, 0}, {3, 3}, {0, 10}})}) {
    const std::vector<std::uint16_t> t = Triangulate(pts);
    ASSERT_EQ(t.size(), 3 * (pts.size() - 2));
    for (std::uint16_t i : t) EXPECT_LT(i, pts.size());
  }
}

TEST(Triangulator, RefusesMoreThanSixteenBitIndicesReachAndReusesItself) {
  QVPolygonTriangulator t;
  EXPECT_TRUE(t.computeTriangles(Points({{0, 0}, {1, 1}})).empty());
  QVPointList big(QVPolygonTriangulator::kMaxPoints + 1);
  for (std::size_t i = 0; i < big.size(); ++i) {
    const double a = 2 * M_PI * i / big.size();
    big[i] = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), 0};
  }
  testing::internal::CaptureStdout();
  EXPECT_TRUE(t.computeTriangles(big).empty());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Polygon triangulator error: too many points for 16-bit indices.\n");
  // The same object must work normally after a refusal, with nothing left over from the oversized
  // ring.
  EXPECT_EQ(t.computeTriangles(Points({{0, 0}, {10, 0}, {10, 10}, {0, 10}})).size(), 6u);
}

}  // namespace
