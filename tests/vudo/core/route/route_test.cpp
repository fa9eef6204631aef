/*
 * Builds small routes by hand and checks what they answer about length, time, position and
 * direction. Shape points and links go in first, DataUpdate then derives link and segment lengths
 * from the shape, and SetIsRouteOK opens the queries, which answer zero or null before that. The
 * remaining tests cover the reference count that delays freeing a discarded route, and the
 * independence of copied segments.
 */
#include "vudo/core/route/route.hpp"

#include <gtest/gtest.h>

#include "vudo/baselib/tool_kit.hpp"

namespace {

using vudo::CRoute;
using vudo::CRouteSegment;
using VUDO_BaseLib::ToolKit;

// Coordinates are whole units of 1/3,600,000 degree: 116.4 * 3,600,000 = 419,040,000.
constexpr uint32_t kX = 419040000;  // 116.4 degrees
constexpr uint32_t kY = 143640000;  // 39.9 degrees

int Dist(const tag_GeoPoint& a, const tag_GeoPoint& b) { return int(ToolKit::GetMapDistance(a.x, a.y, b.x, b.y)); }

// A segment heading east with `points` shape points 3,600 units (about 85 m)
// apart, one link per `perLink` stretches.
CRouteSegment& AddSegment(CRoute& route, uint32_t x0, int points, int perLink, int time) {
  int index = 0;
  // Callers keep this reference while they add further segments, so a segment must stay at its
  // address when CreateSegment is called again.
  CRouteSegment& seg = *route.CreateSegment(index);
  for (int i = 0; i < points; ++i) seg.shapePoints.push_back({x0 + uint32_t(i) * 3600u, kY});
  // The last point ends a link and never starts one. Five points with perLink 2 give links
  // starting at points 0 and 2.
  for (int p = 0; p + 1 < points; p += perLink) {
    seg.linkFirstPoints.push_back(uint16_t(p));
    seg.links.emplace_back();
  }
  seg.time = time;
  return seg;
}

TEST(WalkingRoute, AnInvalidRouteAnswersZeroAndNull) {
  CRoute route;
  AddSegment(route, kX, 3, 1, 60);
  // The lengths are computed here, yet the queries below still answer zero because SetIsRouteOK
  // was not called.
  route.DataUpdate();
  EXPECT_EQ(route.GetWholeRouteDistance(), 0);
  EXPECT_EQ(route.GetWholeRouteTime(), 0);
  EXPECT_EQ(route.GetSegTime(0), 0);
  EXPECT_EQ(route.GetLinkLength(0, 0), 0);
  EXPECT_EQ(route.GetSegCoor(0), nullptr);
  int total = 0, rest = 0;
  EXPECT_EQ(route.GetRemainLength(0, 0, {kX, kY}, total, rest), 0);
  EXPECT_EQ(route.GetRemainTime(0, 10, total, rest, 0), 0);
  EXPECT_EQ(route.InitialRouteTrafficLoc(), 0);
}

TEST(WalkingRoute, LengthsComeFromTheShapeAndFeedDistanceTimeAndDegrees) {
  CRoute route;
  CRouteSegment& a = AddSegment(route, kX, 5, 2, 100);  // links of 2 stretches
  AddSegment(route, kX + 4 * 3600, 2, 1, 50);
  int none = 0;
  route.CreateSegment(none)->length = 40;  // no links: keeps its length
  ASSERT_EQ(route.DataUpdate(), 1);
  const int stretch = Dist(a.shapePoints[0], a.shapePoints[1]);
  EXPECT_EQ(a.links[0].length, 2 * stretch);
  EXPECT_EQ(a.length, 4 * stretch);
  route.SetIsRouteOK(1);
  // Four stretches from the first segment, one from the second, and the 40 that the segment
  // without links kept.
  EXPECT_EQ(route.GetWholeRouteDistance(), 5 * stretch + 40);
  EXPECT_EQ(route.GetWholeRouteTime(), 150);
  EXPECT_EQ(route.GetRouteTMCTime(), 150);
  EXPECT_EQ(route.GetLinkLength(0, 1), 2 * stretch);
  EXPECT_EQ(route.GetLinkLength(0, 2), 0);
  EXPECT_EQ(route.GetLinkLength(3, 0), 0);
  const double* coor = route.GetSegCoor(0);
  ASSERT_NE(coor, nullptr);
  EXPECT_DOUBLE_EQ(coor[0], 116.4);
  EXPECT_DOUBLE_EQ(coor[1], 39.9);
  EXPECT_EQ(route.GetSegCoor(3), nullptr);  // no shape
  EXPECT_EQ(route.GetSegCoor(4), nullptr);
}

TEST(WalkingRoute, RemainingLengthAndTime) {
  CRoute route;
  CRouteSegment& a = AddSegment(route, kX, 2, 1, 100);
  AddSegment(route, kX + 3600, 3, 1, 60);
  route.DataUpdate();
  route.SetIsRouteOK(1);
  const tag_GeoPoint x{kX + 1000, kY + 500};
  int total = 0, rest = 0;
  ASSERT_EQ(route.GetRemainLength(0, 0, x, total, rest), 1);
  // The link has a single stretch, so the first two terms cancel and the distance from x itself to
  // the link's end is left. x lies 500 units beside the line and is measured from there, not from
  // its foot on the line.
  EXPECT_EQ(rest, a.links[0].length - Dist(a.shapePoints[0], a.shapePoints[1]) + Dist(x, a.shapePoints[1]));
  EXPECT_EQ(total, rest + route.GetSegment(1)->length);
  // Past the middle of the second segment's last link.
  const CRouteSegment& b = *route.GetSegment(1);
  // Point 1 lies at 3,600 units and point 2 at 7,200, so a position at 5,000 leaves 2,200 units.
  // No segment follows, hence total equals rest.
  ASSERT_EQ(route.GetRemainLength(1, 1, {kX + 3600 + 5000, kY}, total, rest), 1);
  EXPECT_EQ(rest, Dist({kX + 3600 + 5000, kY}, b.shapePoints[2]));
  EXPECT_EQ(total, rest);
  int segTime = 0;
  ASSERT_EQ(route.GetRemainTime(0, a.length / 2, total, segTime, 0), 1);
  // Time shrinks in proportion to length: half of the segment leaves about 50 of its 100, and the
  // next segment adds its full 60.
  EXPECT_EQ(segTime, (a.length / 2) * 100 / a.length);
  EXPECT_EQ(total, segTime + 60);
  // Hostile lengths do not overflow the product.
  route.GetSegment(0)->length = 1;
  route.GetSegment(0)->time = 2000000000;
  ASSERT_EQ(route.GetRemainTime(0, 2000000000, total, segTime, 0), 1);
  // 2,000,000,000 * 2,000,000,000 / 1 is far beyond an int, so the answer is held at the largest
  // int.
  EXPECT_EQ(segTime, INT32_MAX);
}

TEST(WalkingRoute, DestinationDirectionIsTheSideOfTheLastStretch) {
  struct Case {
    double endLat;
    // The shape runs east along latitude 39.9: an end point to the north is on the left (1), to
    // the south on the right (2), and on the line gives 0.
    int direction;
  } cases[] = {{39.95, 1}, {39.85, 2}, {39.9, 0}};
  for (const Case& c : cases) {
    CRoute route;
    AddSegment(route, kX, 3, 1, 10);
    route.endLon = 116.5;
    route.endLat = c.endLat;
    route.SetIsRouteOK(1);
    EXPECT_EQ(route.GetDestDirection(), c.direction) << c.endLat;
  }
  // One point makes no stretch, so there is no side to tell and the answer is 0 although the end
  // lies to the north.
  CRoute single;
  AddSegment(single, kX, 1, 1, 10);
  single.endLat = 40;
  single.SetIsRouteOK(1);
  EXPECT_EQ(single.GetDestDirection(), 0);
}

TEST(WalkingRoute, ReferenceCountAndDiscardDecideFreeAndValid) {
  CRoute route;
  // Giving back a reference that was not taken leaves the count at 0 instead of going negative.
  route.DecreaseRefNum();
  EXPECT_EQ(route.RefCount(), 0);
  route.SetIsRouteOK(1);
  EXPECT_TRUE(route.IsValid());
  route.IncreaseRefNum();
  // Discarding ends validity at once, while freeing has to wait for the holder's reference.
  route.Discard();
  EXPECT_FALSE(route.IsValid());
  EXPECT_FALSE(route.IsFree());
  route.DecreaseRefNum();
  EXPECT_TRUE(route.IsFree());
}

TEST(WalkingRouteSegment, CopiesAreDeepAndKeepWalkTypeIndoorAndFloor) {
  CRouteSegment a;
  a.shapePoints = {{1, 2}, {3, 4}};
  a.links.resize(1);
  a.links[0].pois.resize(2);
  a.walkType = 7;
  a.indoor = 1;
  a.floor = -2;
  a.namePool = {u'a', u'b'};
  CRouteSegment b = a;
  // The source is emptied after the copy; storage shared between the two would show up as missing
  // points or POIs in b.
  a.links[0].pois.clear();
  a.shapePoints.clear();
  EXPECT_EQ(b.links[0].pois.size(), 2u);
  EXPECT_EQ(b.PointCount(), 2);
  EXPECT_EQ(b.walkType, 7);
  EXPECT_EQ(b.indoor, 1);
  EXPECT_EQ(b.floor, -2);
  int len = 0;
  // The pool has two units: the attribute ending in 0 yields its start, the one ending in 1 yields
  // null.
  EXPECT_EQ(b.AttributeName(vudo::LinkAttribute::Make(0, 0, 0, 0, 2, 0), len), b.namePool.data());
  EXPECT_EQ(b.AttributeName(vudo::LinkAttribute::Make(0, 0, 0, 0, 2, 1), len), nullptr);
  EXPECT_EQ(b.links[0].laneA, vudo::CLinkSeg::kNoLane);
}

}  // namespace
