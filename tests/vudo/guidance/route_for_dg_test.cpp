/*
 * Checks the answers a CRouteForDG gives about a walking route, such as walk types, traffic
 * lights, forks, tunnels, angles and distances. The tests lay out a route of known lengths with
 * build_walk_route, wrap it in a view and ask about segment, link and shape point indexes. The
 * view holds a counted reference to the route, so the route is declared first and outlives it.
 * Many calls return a status and write the answer through a reference argument, so both are
 * checked.
 */
#include "vudo/guidance/route_for_dg.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "vudo/core/route/route.hpp"
#include "tests/support/vudo/walk_route_builder.hpp"

namespace {

using vudo::CRoute;
using vudo::CRouteForDG;
using vudo_test::build_walk_route;
using vudo_test::kWalkStart;
using vudo_test::WalkSeg;

TEST(WalkingRouteView, HoldsOneReferenceForItsLife) {
  CRoute route;
  build_walk_route(route, kWalkStart, {WalkSeg(100)});
  {
    // The inner block ends the view while the route is still in scope, so the count can be read
    // again after the release.
    CRouteForDG view(&route);
    EXPECT_EQ(route.RefCount(), 1);
  }
  EXPECT_EQ(route.RefCount(), 0);
}

TEST(WalkingRouteView, MissingSegmentsAndIndexesAnswerTheirDefaults) {
  CRoute route;
  build_walk_route(route, kWalkStart, {WalkSeg(100).walk(3)});
  CRouteForDG view(&route);
  EXPECT_EQ(view.GetWalkType(0), 3);
  // The route has only segment 0, so index 5 is out of range. The defaults differ by call: -1 for
  // the walk type, the light notice and the distance, but 0 for the indoor flag and for calls that
  // fill an argument.
  EXPECT_EQ(view.GetWalkType(5), -1);
  EXPECT_EQ(view.IsIndoor(5), 0);
  EXPECT_EQ(view.IsNotifyTrafficLight(5), -1);
  EXPECT_EQ(view.GetPt2SegLinkDistance(-1, kWalkStart), -1);
  int v = 0;
  EXPECT_EQ(view.GetLinkType(0, 99, v), 0);
  tag_GeoPoint p;
  EXPECT_EQ(view.GetSegPoint(0, 99, p), 0);
  CRouteForDG empty(nullptr);
  EXPECT_EQ(empty.GetSegmentSum(v), 0);
}

// A link of 19 m with the light gives none, of 20 m it does; the segment's
// last link never does.
TEST(WalkingRouteView, TrafficLightsNeedTwentyMetresAndAnotherLinkAfter) {
  struct Case {
    int step;
    // Three links of `step` metres carry lights on links 0 and 2. Link 2 is long enough at 20 m,
    // but as the last link it still answers 0.
    int link;
    int expect;
  } cases[] = {{19, 0, 0}, {20, 0, 1}, {20, 2, 0}};
  for (const Case& c : cases) {
    CRoute route;
    build_walk_route(route, kWalkStart, {WalkSeg(c.step * 3).every(c.step).lightsAt(std::vector<uint8_t>{1, 0, 1})});
    CRouteForDG view(&route);
    EXPECT_EQ(view.HasTrafficLight(0, c.link), c.expect) << c.step << " " << c.link;
  }
}

// The search starts at the last link: a light there gives 1. A light further back gives 2,
// provided the links passed on the way have form of way 2; a 1 in between ends the search with -1.
TEST(WalkingRouteView, TrafficLightNoticeLooksBackOverFormOfWayTwo) {
  struct Case {
    std::vector<uint8_t> lights, formWays;
    int expect;
  } cases[] = {
      {{0, 0, 1}, {0, 0, 0}, 1},
      {{1, 0, 0}, {0, 2, 2}, 2},
      {{1, 0, 0}, {0, 1, 2}, -1},
      {{0, 0, 0}, {2, 2, 2}, -1},
  };
  for (const Case& c : cases) {
    CRoute route;
    build_walk_route(route, kWalkStart, {WalkSeg(90).every(30).lightsAt(c.lights).formWaysAt(c.formWays)});
    CRouteForDG view(&route);
    EXPECT_EQ(view.IsNotifyTrafficLight(0), c.expect);
  }
}

TEST(WalkingRouteView, ForkInformationSumsToTheFirstAndSecondForkedLink) {
  CRoute route;
  // Points every 20 m and two steps to a link make five links of 40 m, with forks on links 1 and
  // 3. The sums include the forked link itself: 40 + 40 = 80 and 4 * 40 = 160.
  build_walk_route(route, kWalkStart, {WalkSeg(200).every(20).links(2).forksAt(std::vector<uint8_t>{0, 1, 0, 1})});
  CRouteForDG view(&route);
  int count = 0, first = 0, second = 0;
  tag_GeoPoint at = route.GetSegment(0)->shapePoints[0];
  ASSERT_EQ(view.CalcForkInfo(0, 0, at, count, first, second), 1);
  EXPECT_EQ(count, 2);
  // 40 m to the end of link 0, then link 1 (40 m), then links 2 and 3.
  EXPECT_NEAR(first, 80, 2);
  EXPECT_NEAR(second, 160, 3);

  CRoute plain;
  build_walk_route(plain, kWalkStart, {WalkSeg(100)});
  CRouteForDG none(&plain);
  // Starting from 7 shows that the call writes zeros when there is no fork, rather than leaving
  // the arguments alone.
  count = first = second = 7;
  EXPECT_EQ(none.CalcForkInfo(0, 0, at, count, first, second), 1);
  EXPECT_EQ(count + first + second, 0);
  EXPECT_EQ(none.CalcForkInfo(0, plain.GetSegment(0)->PointCount() - 1, at, count, first, second), 0);
}

TEST(WalkingRouteView, LongTunnelNeedsMoreThanAKilometreOfTunnelLinksFromTheStart) {
  CRoute route;
  // Both segments are 1100 m long. The second has 1000 m of type 2 links, but its first link is
  // type 0, so the tunnel does not begin at the start.
  build_walk_route(route, kWalkStart,
                   {WalkSeg(1100).every(100).typesAt(std::vector<uint8_t>(11, 2)),
                    WalkSeg(1100).every(100).typesAt(std::vector<uint8_t>{0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2})});
  CRouteForDG view(&route);
  EXPECT_EQ(view.IsLongTunnel(0), 1);
  EXPECT_EQ(view.IsLongTunnel(1), 0);
}

TEST(WalkingRouteView, AnglesLinkIndexAndDistanceToTheEnd) {
  CRoute route;
  build_walk_route(route, kWalkStart, {WalkSeg(100).dir(90), WalkSeg(100).dir(0)});
  CRouteForDG view(&route);
  double a = 0;
  ASSERT_EQ(view.CalcPointAngle(0, 0, a), 1);
  // Angles are radians clockwise from north, so east is a quarter turn.
  EXPECT_NEAR(a, 3.14159265 / 2, 0.01);
  const int last = route.GetSegment(0)->PointCount() - 1;
  ASSERT_EQ(view.CalcPointAngle(0, last, a), 1);  // toward the next segment: north
  EXPECT_NEAR(std::fmod(a, 2 * 3.14159265), 0, 0.02);
  int link = -1;
  ASSERT_EQ(view.GetLinkIndex(0, 2, link), 1);
  EXPECT_EQ(link, 2);
  const tag_GeoPoint beside = vudo_test::walk_offset(route.GetSegment(1)->shapePoints.back(), 90, 30);
  EXPECT_NEAR(view.GetPt2SegLinkDistance(1, beside), 30, 1);
}

}  // namespace
