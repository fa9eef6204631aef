/*
 * Runs the overlay clipper on small shapes whose results can be worked out by hand. Most polygon
 * tests give a clipper a four-corner window, clip a polygon into a list of rings, then look at the
 * rings or at the clipper's nodes. Nodes are numbered through one range: the polygon's points
 * first, then the four window corners, then the crossings, so a triangle has nodes 0..2, 3..6 and
 * 7 onwards. Those nodes belong to the last clip, and much of the code here checks how long they
 * stay readable and writable. Polylines go through a free function instead and give a single list.
 */
#include "mapkit/overlay/qv_clipper.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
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
  // Reversing gives (0, 10), (10, 10), (10, 0), (0, 0): the same square with another first corner,
  // so tests that run both ways also vary where the window ring starts.
  QVPointList w = Points({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  if (clockwise) std::reverse(w.begin(), w.end());
  return w;
}

// Ignores z, order and repeats, and accepts extra points in the ring. Where the exact ring
// matters, pair it with a size check: four distinct corners held by a ring of four points leave no
// room for another.
bool Holds(const QVPointList& ring, float x, float y) {
  return std::any_of(ring.begin(), ring.end(),
                     [&](const QVPoint3& p) { return std::fabs(p.x - x) < 1e-4 && std::fabs(p.y - y) < 1e-4; });
}

TEST(Geometry, SidesOrientationAndSegmentCrossings) {
  // The sign is that of the cross product of the edge and the point: for (5, 1) it is 10 * 1 - 0 *
  // 5 = 10, so a point to the left of the direction of travel gives 1.
  EXPECT_EQ(side({0, 0, 0}, {10, 0, 0}, {5, 1, 0}), 1);
  EXPECT_EQ(side({0, 0, 0}, {10, 0, 0}, {5, -1, 0}), -1);
  EXPECT_EQ(side({0, 0, 0}, {10, 0, 0}, {20, 0, 0}), 0);
  // A NaN coordinate gives the same 0 as a point on the line, so a caller cannot take 0 as proof
  // that the three points are collinear.
  EXPECT_EQ(side({0, 0, 0}, {10, 0, 0}, {std::nanf(""), 0, 0}), 0);
  const std::vector<QVPoint3> ccw = Window(false);
  EXPECT_FALSE(arePointsClockwise(ccw.data(), 4));
  EXPECT_TRUE(arePointsClockwise(Window(true).data(), 4));
  EXPECT_EQ(windowSide(ccw.data(), 4), 1);
  // Two corners enclose nothing. The answer -2 is distinct from the -1, 0 and 1 that side gives
  // above, so a caller can tell a bad window from an orientation.
  EXPECT_EQ(windowSide(ccw.data(), 2), -2);

  struct Case {
    QVPoint3 a, b, c, d;
    // Expected results for the same four points: segment when a-b counts only between its ends,
    // line when a-b is extended both ways. In both, c and d must lie strictly on opposite sides,
    // which is why the touching case gives 0 twice.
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
  // The crossing is at x = 20, past the end of a-b, and halfway along c-d as y goes from -5 to 5.
  // Its z is interpolated on c-d, 2 + 0.5 * (4 - 2) = 3, and not taken from a-b, where z is 0.
  ASSERT_EQ(calculateIntersect({0, 0, 0}, {10, 0, 0}, {20, -5, 2}, {20, 5, 4}, out), 1);
  EXPECT_FLOAT_EQ(out.x, 20);
  EXPECT_FLOAT_EQ(out.z, 3);
  EXPECT_TRUE(polygonContainsPoint(ccw.data(), 4, {5, 5, 0}));
  EXPECT_FALSE(polygonContainsPoint(ccw.data(), 4, {15, 5, 0}));
  EXPECT_FALSE(polygonContainsPoint(ccw.data(), 0, {5, 5, 0}));
}

// A polygon whose edges do not meet the window's edges. With no crossing to walk from, the result
// can only be one of three: nothing, the whole polygon or the whole window.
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
    // The temporary list dies at the end of this statement while the clip comes later, so the
    // clipper has to hold its own copy of the corners.
    clipper.set4PointsWindow(Window(clockwiseWindow).data());
    const QVPointList poly = Points(c.polygon);
    // The output starts with an unrelated ring, so the empty case passes only if clip clears what
    // was there.
    QVPointListList out = {Points({{1, 1}})};
    ASSERT_TRUE(clipper.clip(poly, 0, out));
    if (c.expect == 0) {
      EXPECT_TRUE(out.empty());
      continue;
    }
    ASSERT_EQ(out.size(), 1u);
    if (c.expect == 1) {
      // Exact equality: the polygon comes back with its own first point and order, not just the
      // same shape.
      EXPECT_TRUE(out[0] == poly);
    } else {
      ASSERT_EQ(out[0].size(), 4u);
      // When the window itself is the result, its ring is turned to match the polygon, whichever
      // way the window was given.
      EXPECT_EQ(arePointsClockwise(out[0].data(), 4), arePointsClockwise(poly.data(), poly.size()));
      // The first element names std::pair so that the type of the braced list can be deduced; the
      // others convert to it.
      for (auto [x, y] : {std::pair{0.f, 0.f}, {10.f, 0.f}, {10.f, 10.f}, {0.f, 10.f}}) EXPECT_TRUE(Holds(out[0], x, y));
    }
  }
}

// The covering square appears in both orientations because the ring returned for it must follow
// the polygon's direction.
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
      // Both long edges run through x = 0 and x = 10, which makes four crossings. No polygon
      // corner lies in the window and no window corner in the band, so the ring consists of
      // crossings alone.
      QVPointList poly = Points({{-5, 4}, {15, 4}, {15, 6}, {-5, 6}});
      if (clockwisePolygon) std::reverse(poly.begin(), poly.end());
      QVPointListList out;
      ASSERT_TRUE(clipper.clip(poly, 0, out));
      ASSERT_EQ(out.size(), 1u);
      ASSERT_EQ(out[0].size(), 4u);
      for (auto [x, y] : {std::pair{0.f, 4.f}, {10.f, 4.f}, {10.f, 6.f}, {0.f, 6.f}}) EXPECT_TRUE(Holds(out[0], x, y));
      // Compared with the polygon's direction only; the window's direction must make no
      // difference.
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
  // The edge y = 5 leaves at (10, 5) and the edge x = 5 comes back at (5, 10). The slanted edge is
  // the line x + y = 25, beyond the corner (10, 10) with its sum of 20, so the ring turns at that
  // corner to get from one crossing to the other.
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
  // Passing true follows the polygon ring. From (-5, 5) the crossings lie 5 and 15 away, so the
  // chain reads node 0, the crossing at x = 0, the crossing at x = 10, then node 1. Linked the
  // other way round, the walk would run backwards along the edge.
  const std::uint32_t a = clipper.getNextForPtr(0, true);
  const std::uint32_t b = clipper.getNextForPtr(a, true);
  EXPECT_FLOAT_EQ(clipper.getPointForPtr(a).x, 0);
  EXPECT_FLOAT_EQ(clipper.getPointForPtr(b).x, 10);
  EXPECT_EQ(clipper.getNextForPtr(b, true), 1u);
  ASSERT_EQ(out.size(), 1u);
  // The two slanted edges pass x = 0 and x = 10 at y = 12.5, above the window, so both upper
  // window corners are inside the polygon and belong to the ring.
  EXPECT_TRUE(Holds(out[0], 0, 5));
  EXPECT_TRUE(Holds(out[0], 10, 5));
  EXPECT_TRUE(Holds(out[0], 10, 10));
  EXPECT_TRUE(Holds(out[0], 0, 10));
}

TEST(PolygonClipper, SetPointForPtrWritesTheNodeKindsItMayWrite) {
  // Polygon nodes 0..2, window nodes 3..6, crossings 7 and 8 (the first edge
  // crosses x = 0 and x = 10). A polygon node is the clipper's copy: the
  // list given is never written, const or not.
  struct Case {
    const char* name;
    std::uint32_t node;
    bool constList;
    // Whether the write should stick. It is separate from the printed text: a window corner is
    // written and still prints its message, while a node past the end is ignored without one.
    bool written;
    const char* printed;
  };
  // Three polygon points, four corners and two crossings make nodes 0..8, so 9 is the first node
  // that does not exist. The largest 32-bit value checks that no offset arithmetic wraps round to
  // a valid node.
  const Case cases[] = {
      {"polygon point", 1, false, true, ""},
      {"polygon point of a list given as const", 1, true, true, ""},
      {"window point", 5, false, true, "polygon clipper error: ptr error.\n"},
      {"crossing", 8, false, true, ""},
      {"beyond the crossings", 9, false, false, ""},
      {"far beyond", std::numeric_limits<std::uint32_t>::max(), false, false, ""},
  };
  const QVPoint3 p{2.5f, -7.5f, 3};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVPolygonClipper clipper;
    clipper.set4PointsWindow(Window(false).data());
    QVPointList poly = Points({{-5, 5}, {15, 5}, {5, 20}});
    const QVPointList before = poly;
    QVPointListList out;
    // as_const makes the argument const, so both ways of passing the list are covered and have to
    // give the same nodes.
    ASSERT_TRUE(c.constList ? clipper.clip(std::as_const(poly), 0, out) : clipper.clip(poly, 0, out));
    ASSERT_EQ(clipper.intersections().size(), 2u);
    std::vector<QVPoint3> nodes;
    // Ten reads take in one node past the end, so the loop below also notices a stray write
    // showing up there.
    for (std::uint32_t n = 0; n < 10; ++n) nodes.push_back(clipper.getPointForPtr(n));
    // The capture starts after the clip, so the text compared is that of the write alone.
    testing::internal::CaptureStdout();
    clipper.setPointForPtr(c.node, p);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    for (std::uint32_t n = 0; n < 10; ++n) {
      // Only the written node may change; the other nine must read as they did straight after the
      // clip.
      const QVPoint3 want = c.written && n == c.node ? p : nodes[n];
      const QVPoint3 got = clipper.getPointForPtr(n);
      EXPECT_TRUE(got.x == want.x && got.y == want.y && got.z == want.z) << "node " << n;
    }
    EXPECT_EQ(poly, before);
  }
}

// Exact comparison without tolerance. A point with a NaN coordinate is not even the same as
// itself, so use it only for points made of numbers.
bool Same(const QVPoint3& a, const QVPoint3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// The nodes of the last clip read as they were clipped, and write, whatever
// became of the list the polygon came from: gone, emptied, grown, clipped
// again from a temporary or into the output that held it.
TEST(PolygonClipper, NodesOfTheLastClipOutliveTheListTheyCameFrom) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*after)(QVPointList& list);
  };
  // clear keeps a vector's storage, so the swap with a temporary is there to free it really.
  // Growing from 3 to 4096 points moves the list to new storage. Any pointer into the old points
  // would dangle in both cases.
  const Case cases[] = {
      {"list kept", [](QVPointList&) {}},
      {"list emptied", [](QVPointList& list) { list.clear(); }},
      {"list emptied and its storage freed", [](QVPointList& list) { QVPointList().swap(list); }},
      {"list grown", [](QVPointList& list) { list.resize(4096); }},
  };
  const QVPointList polygon = Points({{-5, 5}, {15, 5}, {5, 20}});
  const QVPoint3 p{2.5f, -7.5f, 3};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVPolygonClipper clipper;
    clipper.set4PointsWindow(Window(false).data());
    // Held through a pointer so the list can be destroyed halfway through while the clipper lives
    // on.
    auto list = std::make_unique<QVPointList>(polygon);
    QVPointListList out;
    ASSERT_TRUE(clipper.clip(*list, 0, out));
    std::vector<QVPoint3> nodes;
    for (std::uint32_t n = 0; n < 10; ++n) nodes.push_back(clipper.getPointForPtr(n));
    c.after(*list);
    // Compared with the separate copy, since the list itself may be empty or moved by now.
    for (std::uint32_t n = 0; n < 3; ++n) EXPECT_TRUE(Same(clipper.getPointForPtr(n), polygon[n])) << "node " << n;
    clipper.setPointForPtr(2, p);
    EXPECT_TRUE(Same(clipper.getPointForPtr(2), p));
    list.reset();
    // This write comes after the list is destroyed, unlike the write to node 2, so it would land
    // in freed memory if the nodes still referred to the list.
    clipper.setPointForPtr(0, p);
    for (std::uint32_t n = 0; n < 10; ++n)
      EXPECT_TRUE(Same(clipper.getPointForPtr(n), n == 0 || n == 2 ? p : nodes[n])) << "node " << n;
  }
  // A temporary polygon.
  QVPolygonClipper clipper;
  clipper.set4PointsWindow(Window(false).data());
  QVPointListList out;
  // The temporary polygon is gone once this statement ends; the reads and the write below rely on
  // the clipper's copy.
  ASSERT_TRUE(clipper.clip(QVPointList(polygon), 0, out));
  EXPECT_TRUE(Same(clipper.getPointForPtr(1), polygon[1]));
  clipper.setPointForPtr(1, p);
  EXPECT_TRUE(Same(clipper.getPointForPtr(1), p));
}

TEST(PolygonClipper, ClipsARingOfItsOwnOutputIntoTheSameList) {
  QVPolygonClipper clipper;
  clipper.set4PointsWindow(Window(false).data());
  QVPointListList out;
  ASSERT_TRUE(clipper.clip(Points({{-5, 5}, {15, 5}, {5, 20}}), 0, out));
  ASSERT_EQ(out.size(), 1u);
  // Copied first because the last clip replaces the contents of out, including the ring used as
  // input.
  const QVPointList ring = out[0];
  QVPointListList again;
  ASSERT_TRUE(clipper.clip(ring, 0, again));
  // The input is an element of the output. Clearing the output before copying the points would
  // destroy the polygon being clipped; the separate list gives the result to compare with.
  ASSERT_TRUE(clipper.clip(out[0], 0, out));
  EXPECT_EQ(out, again);
  for (std::uint32_t n = 0; n < ring.size(); ++n) EXPECT_TRUE(Same(clipper.getPointForPtr(n), ring[n]));
}

// A refused clip leaves nothing of the clip before it: no node reads or
// writes a point of it.
TEST(PolygonClipper, ARefusedClipLeavesNoNodesOfTheClipBefore) {
  // One list has too few points, the other has three points with a coordinate that is not a
  // number, so both reasons for refusing are covered.
  const QVPointList refused[] = {
      Points({{0, 0}, {1, 1}}),
      Points({{0, 0}, {std::numeric_limits<float>::quiet_NaN(), 1}, {1, 5}}),
  };
  for (const QVPointList& bad : refused) {
    QVPolygonClipper clipper;
    clipper.set4PointsWindow(Window(false).data());
    QVPointListList out;
    auto list = std::make_unique<QVPointList>(Points({{-5, 5}, {15, 5}, {5, 20}}));
    ASSERT_TRUE(clipper.clip(*list, 0, out));
    // Freed before the refused clip, so leftover nodes that referred to it would point at released
    // memory.
    list.reset();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(clipper.clip(bad, 0, out));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(clipper.intersections().empty());
    // Twelve goes past the nine nodes of the clip before. The window nodes are gone too, so a read
    // straight after a write still gives a default point for all of them.
    for (std::uint32_t n = 0; n < 12; ++n) {
      clipper.setPointForPtr(n, {1, 2, 3});
      EXPECT_TRUE(Same(clipper.getPointForPtr(n), QVPoint3{})) << "node " << n;
    }
    // The window is the clipper's own and stays as set.
    ASSERT_TRUE(clipper.clip(Points({{-5, -5}, {20, -5}, {20, 20}, {-5, 20}}), 0, out));
    ASSERT_EQ(out.size(), 1u);
    for (auto [x, y] : {std::pair{0.f, 0.f}, {10.f, 0.f}, {10.f, 10.f}, {0.f, 10.f}}) EXPECT_TRUE(Holds(out[0], x, y));
  }
}

TEST(PolygonClipper, AFreshClipperHasNoNodesAndNoWindow) {
  QVPolygonClipper clipper;
  // Without a clip there are no nodes of any kind, so even the lowest numbers must read as a
  // default point and ignore a write.
  for (std::uint32_t n : {0u, 1u, 4u, 100u, std::numeric_limits<std::uint32_t>::max()}) {
    clipper.setPointForPtr(n, {1, 2, 3});
    EXPECT_TRUE(Same(clipper.getPointForPtr(n), QVPoint3{}));
  }
  // No point lies strictly inside a window that was never set.
  EXPECT_EQ(clipper.regionStateForPoint({0, 0, 0}), 0xF);
}

// A window corner written through its node is the window of the next clip,
// in the orientation it was written in: the walk and the output agree with a
// clipper whose window was set so.
TEST(PolygonClipper, AWrittenWindowCornerIsTheWindowOfTheNextClip) {
  for (bool clockwisePolygon : {false, true}) {
    SCOPED_TRACE(clockwisePolygon ? "clockwise polygon" : "counter-clockwise polygon");
    // Takes the list by value and returns it reversed or as it was, so the literals at the calls
    // can stay in counter-clockwise order.
    auto oriented = [&](QVPointList l) {
      if (clockwisePolygon) std::reverse(l.begin(), l.end());
      return l;
    };
    const QVPointList first = oriented(Points({{-5, 5}, {15, 5}, {5, 20}}));
    // Crosses the window's top and right edges, and the right edge moved
    // out to x = 14 as well; its point (12, 3) lies between the two.
    const QVPointList second = oriented(Points({{5, 5}, {12, 3}, {30, 5}, {30, 30}, {5, 30}}));
    QVPolygonClipper clipper;
    clipper.set4PointsWindow(Window(false).data());
    QVPointListList out;
    ASSERT_TRUE(clipper.clip(first, 0, out));
    // The window nodes 3..6 in the orientation in force; move its corners at
    // x = 10 to x = 14.
    QVPointList moved;
    testing::internal::CaptureStdout();
    // The polygon has three points, so the corners start at node 3. They are collected in node
    // order, which is the direction the clipper holds them in and need not be the one they were
    // given in.
    for (std::uint32_t n = 3; n < 7; ++n) {
      QVPoint3 c = clipper.getPointForPtr(n);
      // Comparing floats exactly is fine here: the corners were set as whole numbers and read back
      // without arithmetic.
      if (c.x == 10) {
        c.x = 14;
        clipper.setPointForPtr(n, c);
      }
      moved.push_back(c);
    }
    // Two corners have x = 10, and a write to a window node prints one line, hence the message
    // twice.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "polygon clipper error: ptr error.\npolygon clipper error: ptr error.\n");
    ASSERT_TRUE(clipper.clip(second, 0, out));
    QVPolygonClipper reference;
    reference.set4PointsWindow(moved.data());
    QVPointListList want;
    ASSERT_TRUE(reference.clip(second, 0, want));
    // Equal lists mean the same first point and order, not only the same area, so the written
    // window has to steer the walk just as a set one does.
    EXPECT_EQ(out, want);
    ASSERT_EQ(out.size(), 1u);
    // Neither point can come from the old window, which ends at x = 10: (14, 10) is a moved corner
    // and (12, 3) a polygon point that only the wider window contains.
    EXPECT_TRUE(Holds(out[0], 14, 10));
    EXPECT_TRUE(Holds(out[0], 12, 3));

    // A corner that is not a number refuses the next clip, as a window set so does.
    ASSERT_TRUE(clipper.clip(first, 0, out));
    testing::internal::CaptureStdout();
    clipper.setPointForPtr(4, {std::numeric_limits<float>::quiet_NaN(), 0, 0});
    // The write itself reports no failure to the caller; the bad corner takes effect here, where
    // the clip is refused and the ring of the clip before is cleared from out.
    EXPECT_FALSE(clipper.clip(second, 0, out));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(out.empty());
  }
}

// Any sequence of clips (of lists that then change or go), refused clips,
// window writes and node writes and reads, with nodes in and out of range:
// nothing reads or writes outside the clipper, a written node reads back,
// and the lists given are never written.
TEST(PolygonClipper, AnySequenceOfClipsAndNodeWritesStaysInsideTheClipper) {
  // A fixed seed makes a failure repeatable, though the standard distributions may give other
  // numbers with another standard library.
  std::mt19937 rng(20261226);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  // Gives 0..n-1. With n = 0 the upper bound would wrap to the largest value, so the calls that
  // pass a list's size check first that it is not empty.
  auto pick = [&](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng); };
  for (int round = 0; round < 40; ++round) {
    QVPolygonClipper clipper;
    // One corner in each quadrant, in order, gives a counter-clockwise ring round the origin that
    // does not cross itself but need not be convex.
    const QVPointList window = Points({{uniform(-20, -1), uniform(-20, -1)},
                                       {uniform(1, 20), uniform(-20, -1)},
                                       {uniform(1, 20), uniform(1, 20)},
                                       {uniform(-20, -1), uniform(1, 20)}});
    // About one round in four runs without a window, so clips and node calls also meet a clipper
    // that was never given one.
    if (pick(4) != 0) clipper.set4PointsWindow(window.data());
    // Each list given, with what it must still hold.
    std::vector<std::pair<std::unique_ptr<QVPointList>, QVPointList>> lists;
    QVPointListList out;
    for (int step = 0; step < 30; ++step) {
      switch (pick(5)) {
        case 0: {
          auto list = std::make_unique<QVPointList>();
          // One time in three the list has 0..2 points, too few to clip; otherwise it has 3..42.
          const std::uint32_t n = pick(3) == 0 ? pick(3) : 3 + pick(40);
          for (std::uint32_t i = 0; i < n; ++i) list->push_back({uniform(-40, 40), uniform(-40, 40), uniform(0, 1)});
          QVPointList before = *list;
          testing::internal::CaptureStdout();
          // The result is ignored on purpose, as random input may be accepted or refused. What
          // counts is the state afterwards.
          clipper.clip(*list, 0, out);
          testing::internal::GetCapturedStdout();
          lists.emplace_back(std::move(list), std::move(before));
          break;
        }
        case 1:
          if (!lists.empty()) {
            const std::size_t k = pick(static_cast<std::uint32_t>(lists.size()));
            if (pick(2) == 0)
              lists.erase(lists.begin() + static_cast<std::ptrdiff_t>(k));
            else {
              // Changes a list that may be the one clipped last. The expected copy is then
              // renewed, so the comparison after the step looks only for changes made by the
              // clipper.
              lists[k].first->resize(pick(3) == 0 ? 0 : pick(100));
              lists[k].second = *lists[k].first;
            }
          }
          break;
        case 2:
          if (!out.empty()) {
            testing::internal::CaptureStdout();
            // Feeds a ring of the output back in while the same output is being replaced.
            clipper.clip(out[pick(static_cast<std::uint32_t>(out.size()))], 0, out);
            testing::internal::GetCapturedStdout();
          }
          break;
        // Picks 3 and 4 both come here, so about two steps in five are a node write with a read
        // before and after.
        default: {
          // A quarter of the node numbers are among the eight largest 32-bit values, where adding
          // an offset would wrap; the others are 0..59, a mix of existing and missing nodes.
          const std::uint32_t node = pick(4) == 0 ? std::numeric_limits<std::uint32_t>::max() - pick(8) : pick(60);
          const QVPoint3 before = clipper.getPointForPtr(node);
          const QVPoint3 p{uniform(-9, 9), uniform(-9, 9), uniform(0, 1)};
          testing::internal::CaptureStdout();
          clipper.setPointForPtr(node, p);
          const std::string printed = testing::internal::GetCapturedStdout();
          const QVPoint3 after = clipper.getPointForPtr(node);
          // Written and read back, or a node the clip does not have.
          EXPECT_TRUE(Same(after, p) || (Same(after, before) && Same(before, QVPoint3{}))) << node;
          EXPECT_TRUE(printed.empty() || printed == "polygon clipper error: ptr error.\n");
          break;
        }
      }
      // Repeated after every step for every list still held, so a write into a caller's list shows
      // at the step that made it.
      for (const auto& [list, held] : lists) EXPECT_EQ(*list, held);
    }
  }
}

TEST(PolygonClipper, RefusesWhatItCannotClip) {
  QVPolygonClipper clipper;
  clipper.set4PointsWindow(Window(false).data());
  QVPointListList out = {Points({{1, 1}})};
  EXPECT_FALSE(clipper.clip(Points({{0, 0}, {1, 1}}), 0, out));
  EXPECT_TRUE(out.empty());
  // The first refusal emptied the list, so a ring is put back to show that the second kind of
  // refusal clears it as well.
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
    // Successive points are 7/200 of a turn apart, 12.6 degrees, so the ring goes round (5, 5)
    // seven times at radius 12 and crosses itself.
    const double a = i * 2.0 * M_PI * 7 / 200;
    poly.push_back({static_cast<float>(5 + 12 * std::cos(a)), static_cast<float>(5 + 12 * std::sin(a)), 0});
    // Every tenth point is doubled, which makes an edge of length zero. Pushing a vector's own
    // last element is allowed even when the vector has to move its storage.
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

// expect lists the points in their exact order from the first one; it is read only when ok is
// true.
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
    // The same list is expected for both window directions, so the window's orientation must not
    // alter the order or the first point.
    ASSERT_EQ(ClipPolyline(Points(c.line), c.looped, w.data(), 4, 0, out), c.ok) << clockwiseWindow;
    if (!c.ok) continue;
    const QVPointList expect = Points(c.expect);
    // Stops the test on a mismatch, since the loop below indexes out by the expected size.
    ASSERT_EQ(out.size(), expect.size()) << clockwiseWindow;
    for (std::size_t i = 0; i < expect.size(); ++i) {
      EXPECT_NEAR(out[i].x, expect[i].x, 1e-4) << i;
      EXPECT_NEAR(out[i].y, expect[i].y, 1e-4) << i;
    }
  }
}

// The repeated (5, 5) is dropped in the first case. In the looped case the closing segment from
// (5, 8) to (15, 5) falls 0.3 per unit of x, so it meets x = 10 at 8 - 5 * 0.3 = 6.5.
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
  // The gap is tested per axis and must be exceeded: x differs by exactly 0.5 and y by 0.2, so the
  // point is refused although it is about 0.54 away. At x = 1.6 the difference is 0.6 and the
  // point is added.
  EXPECT_FALSE(addPoint(list, {1.5f, 1.2f, 0}, 0.5f));
  EXPECT_TRUE(addPoint(list, {1.6f, 1.2f, 0}, 0.5f));
}

}  // namespace
