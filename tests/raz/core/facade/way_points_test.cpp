// The facade's way points: names follow positions across a reroute, the
// skipped way point is renumbered among those not yet passed.

#include <gtest/gtest.h>

#include "raz/core/facade/way_points.hpp"
#include "raz/core/route/route.hpp"
#include "tests/support/raz/route/route_builder.hpp"

namespace {

using namespace raz_test;

SegmentDecl Via(double east) { return SegmentDecl{}.via().link(LinkDecl{}.east(east)); }
SegmentDecl Last() { return SegmentDecl{}.link(LinkDecl{}.north(300)); }

TEST(WayPoints, NamesFollowPositionsWhenARerouteDropsAPassedWayPoint) {
  auto first = build_route(RouteDecl{}.segment(Via(200)).segment(Via(300)).segment(Last()));
  raz::WayPoints ways;
  ways.Obtain(first.get(), false);
  ASSERT_EQ(ways.Count(), 2);
  ASSERT_EQ(ways.setTargetListName("北门;南门;终点"), 1);
  ways.updateRouteTargetName();
  EXPECT_STREQ(ways.At(1).name, "南门");

  // The reroute starts after the first way point: its first segment ends at
  // the old second way point.
  const raz::WayPointEntry second = ways.At(1);
  auto reroute = build_route(RouteDecl{}
                                 .segment(SegmentDecl{}.via().link(LinkDecl{}.to(second.x / 3600000.0, second.y / 3600000.0)))
                                 .segment(Last()));
  ways.Obtain(reroute.get(), true);
  ASSERT_EQ(ways.Count(), 1);
  EXPECT_STREQ(ways.At(0).name, "南门");
  EXPECT_STREQ(ways.TargetDestination().name, "终点");
}

TEST(WayPoints, RemainingWayPointsAndSkipRenumbering) {
  auto route = build_route(RouteDecl{}.segment(Via(200)).segment(Via(300)).segment(Via(400)).segment(Last()));
  raz::WayPoints ways;
  ways.Obtain(route.get(), false);
  ASSERT_EQ(ways.Count(), 3);
  ways.MarkPassed(1);
  tag_GeoPoint points[10];
  EXPECT_EQ(ways.GetRemainViaPoint(points, 10), 2);
  EXPECT_EQ(static_cast<int32_t>(points[0].x), ways.At(1).x);
  EXPECT_EQ(ways.GetRemainViaPoint(nullptr, 10), 0);
  EXPECT_EQ(ways.GetRemainViaPoint(points, -1), 0);
  // Way point 3 is skipped; one before it is passed, so it is the 2nd left.
  ways.SetSkipInfo(1, 3);
  EXPECT_EQ(ways.updateSkipWayID(), 1);
  EXPECT_EQ(ways.SkipWayID(), 2);
  ways.SetSkipInfo(1, 9);
  EXPECT_EQ(ways.updateSkipWayID(), 0);
  EXPECT_EQ(ways.SkipWayID(), 9);
}

TEST(WayPoints, AtMostTenAndNothingFromSegmentsWithoutShape) {
  RouteDecl decl;
  for (int i = 0; i < 12; ++i) decl.segment(Via(100));
  decl.segment(Last());
  auto route = build_route(decl);
  raz::WayPoints ways;
  ways.Obtain(route.get(), false);
  EXPECT_EQ(ways.Count(), 10);
  ways.Obtain(nullptr, false);
  EXPECT_EQ(ways.Count(), 10);
  // A segment emptied by a failed detail block has no last point.
  route->GetSegment(0)->Clear();
  route->GetSegment(0)->assistantAction = raz::AssistantAction_ArriveWay;
  ways.Obtain(route.get(), false);
  EXPECT_EQ(ways.Count(), 10);
  EXPECT_NE(ways.At(0).x, 0);
}

}  // namespace
