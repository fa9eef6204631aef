// Forks, fork distances, road kinds and middle points of links.

#include <gtest/gtest.h>

#include "raz/core/facade/link_geometry.hpp"
#include "raz/core/route/route.hpp"
#include "tests/support/raz/route/route_builder.hpp"

namespace {

using namespace raz_test;

// Each hex digit of the lane word, read from the lowest, is one lane, and F ends the count.
// 0xFFFFF210 has three lanes and makes a fork; 0xFFFFFF10 has two and does not. 0x7654321F begins
// with F and so counts as none. The fifth link has eight lanes and a light but no branch, and the
// seventh is a fork just by being branched and last. An index past the end gives 0.
TEST(LinkGeometry, ForkNeedsBranchAndLastLinkLightOrMoreThanTwoLanes) {
  auto route = build_route(RouteDecl{}.segment(SegmentDecl{}
                                                   .link(LinkDecl{}.east(100).branched().lanes(0xFFFFF210, 0))
                                                   .link(LinkDecl{}.east(100).branched().lanes(0xFFFFFF10, 0))
                                                   .link(LinkDecl{}.east(100).branched().lanes(0xFFFFFFFF, 0))
                                                   .link(LinkDecl{}.east(100).branched().light())
                                                   .link(LinkDecl{}.east(100).lanes(0x76543210, 0).light())
                                                   .link(LinkDecl{}.east(100).branched().lanes(0x7654321F, 0))
                                                   .link(LinkDecl{}.east(100).branched())));
  const raz::CRouteSegment& seg = *route->GetSegment(0);
  const int want[] = {1, 0, 0, 1, 0, 0, 1};
  for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(raz::IsForkLink(seg, i), want[i]) << i;
  EXPECT_EQ(raz::IsForkLink(seg, 7), 0);
}

// The car's place is passed as the distance left on the segment. From 200 m into the first link
// the next fork is the end of the second, about 300 + 500 m ahead. With no fork behind, the
// distance back is taken to the start of the route, 200 m.
TEST(LinkGeometry, ForkDistancesAheadAndBehind) {
  auto route = build_route(RouteDecl{}
                               .segment(SegmentDecl{}
                                            .link(LinkDecl{}.east(500))
                                            .link(LinkDecl{}.east(500).branched().light())
                                            .link(LinkDecl{}.east(500)))
                               .segment(SegmentDecl{}.link(LinkDecl{}.north(1000)).link(LinkDecl{}.north(1000).branched())));
  const int l0 = static_cast<int>(route->GetLinkLength(0, 0));
  const int l1 = static_cast<int>(route->GetLinkLength(0, 1));
  const int l2 = static_cast<int>(route->GetLinkLength(0, 2));
  const int m0 = static_cast<int>(route->GetLinkLength(1, 0));
  const int m1 = static_cast<int>(route->GetLinkLength(1, 1));
  int next = -1, previous = -1;
  // 200 m into the first link.
  ASSERT_EQ(raz::CalcForkDist(route.get(), 0, 0, l0 + l1 + l2 - 200, next, previous), 1);
  EXPECT_EQ(next, l0 - 200 + l1);
  EXPECT_EQ(previous, 200);
  // 100 m into the third link: the fork behind is the second link.
  ASSERT_EQ(raz::CalcForkDist(route.get(), 0, 2, l2 - 100, next, previous), 1);
  EXPECT_EQ(previous, 100);
  // No fork is left on this segment, so the search goes on into the next one and ends at its
  // branched last link: about 400 + 1000 + 1000 m.
  EXPECT_EQ(next, l2 - 100 + m0 + m1);
  // Segment 5 does not exist. The call fails and clears the distance, so no value of the earlier
  // call remains.
  EXPECT_EQ(raz::CalcForkDist(route.get(), 5, 0, 10, next, previous), 0);
  EXPECT_EQ(next, 0);
  EXPECT_EQ(raz::CalcForkDist(nullptr, 0, 0, 10, next, previous), 0);
}

// Form of way 1 gives kind 3 and 5 gives kind 4 without a look at the name. The others are decided
// by the name: 辅路 gives 4, 主路 gives 3, and a name with neither gives 0.
TEST(LinkGeometry, RoadKindByFormOfWayThenByName) {
  auto route = build_route(RouteDecl{}.segment(SegmentDecl{}
                                                   .link(LinkDecl{}.east(100).form_way(1))
                                                   .link(LinkDecl{}.east(100).form_way(5))
                                                   .link(LinkDecl{}.east(100).form_way(2).name(u"京藏高速辅路"))
                                                   .link(LinkDecl{}.east(100).name(u"长安街主路"))
                                                   .link(LinkDecl{}.east(100).name(u"长安街"))));
  const raz::CRouteSegment& seg = *route->GetSegment(0);
  const int want[] = {3, 4, 4, 3, 0};
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(raz::LinkRoadKind(seg, i), want[i]) << i;
}

TEST(LinkGeometry, MiddlePointOfTwoAndOfMorePoints) {
  auto route = build_route(RouteDecl{}.segment(
      SegmentDecl{}.link(LinkDecl{}.east(200)).link(LinkDecl{}.north(100).north(100).east(100))));
  const raz::CRouteSegment& seg = *route->GetSegment(0);
  double heading = 0;
  const tag_GeoPoint a = raz::LinkMiddlePoint(seg, 0, heading);
  const tag_GeoPoint p0 = seg.shapePoints[seg.linkFirstPoints[0]];
  const tag_GeoPoint p1 = seg.shapePoints[seg.linkFirstPoints[1]];
  // The halves are taken before adding, as whole numbers, so two odd values give one less than
  // halving the sum would: 3 / 2 + 5 / 2 is 3, not 4.
  EXPECT_EQ(a.x, p0.x / 2 + p1.x / 2);
  EXPECT_EQ(a.y, p0.y / 2 + p1.y / 2);
  EXPECT_NEAR(heading, 90, 0.5);
  const tag_GeoPoint b = raz::LinkMiddlePoint(seg, 1, heading);
  const uint32_t first = seg.linkFirstPoints[1];
  const uint32_t last = seg.pointCount - 1u;
  // With more than two points an existing shape point is taken, not a computed one. The link runs
  // from point 1 to point 4, and (1 + 4) / 2 picks point 2.
  EXPECT_EQ(b.x, seg.shapePoints[(first + last) / 2].x);
  EXPECT_EQ(b.y, seg.shapePoints[(first + last) / 2].y);
  // Link 2 does not exist. The point is zero and the heading is reset, so the value from the link
  // before does not remain.
  const tag_GeoPoint none = raz::LinkMiddlePoint(seg, 2, heading);
  EXPECT_EQ(none.x, 0u);
  EXPECT_EQ(heading, 0);
}

}  // namespace
