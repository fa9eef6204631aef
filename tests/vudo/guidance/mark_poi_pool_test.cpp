/*
 * Places named POIs on built routes and checks which of them the pool holds and when it asks for
 * an announcement. UpdateMarkPOI fills the pool ahead of the walker from the current segment and
 * the metres left to the route's end. IsNeedPlay then answers 2 for an announcement that is due, 1
 * for a POI already covered by an earlier one and 0 for nothing. UpdatePlayState has to follow an
 * announcement, since it records what was played.
 */
#include "vudo/guidance/mark_poi_pool.hpp"

#include <gtest/gtest.h>

#include "vudo/baselib/tool_kit.hpp"
#include "vudo/core/route/route.hpp"
#include "vudo/guidance/route_for_dg.hpp"
#include "tests/support/vudo/walk_route_builder.hpp"

namespace {

using vudo::CMarkPOIPool;
using vudo::CRoute;
using vudo::CRouteForDG;
using vudo_test::kWalkStart;
using vudo_test::WalkSeg;

// Puts a named POI `metres` along segment `seg` (its links run east).
void AddPoi(CRoute& route, int seg, int metres) {
  vudo::CRouteSegment& s = *route.GetSegment(seg);
  const tag_GeoPoint at = vudo_test::walk_offset(s.shapePoints[0], 90, metres);
  int link = 0;
  for (size_t l = 0; l < s.links.size(); ++l) {
    // Picks the last link that starts at or before the position, so the POI hangs on the link it
    // lies along.
    if (vudo::CRoute::ShapeDistance(s, 0, s.linkFirstPoints[l]) <= metres) link = int(l);
  }
  vudo::tag_LinkPoi poi;
  // Float degrees round the position, so a POI may sit slightly off its nominal metre. The tests
  // below take their distances from the pool's remain values instead.
  poi.lon = float(at.x / VUDO_BaseLib::ToolKit::kUnitsPerDegree);
  poi.lat = float(at.y / VUDO_BaseLib::ToolKit::kUnitsPerDegree);
  // The offset is taken before the two characters are appended, so it points at the first of them.
  poi.nameOffset = uint16_t(s.namePool.size());
  poi.kind = 2;
  s.namePool.push_back(u'站');
  s.namePool.push_back(u'台');
  s.links[size_t(link)].pois.push_back(poi);
}

TEST(WalkingPoiPool, ARouteWithoutPoisFillsAtOnceAndNeverAnnounces) {
  CRoute route;
  vudo_test::build_walk_route(route, kWalkStart, {WalkSeg(500).every(100)});
  CRouteForDG view(&route);
  CMarkPOIPool pool;
  pool.UpdateMarkPOI(view, 0, 500);
  EXPECT_TRUE(pool.FilledToEnd());
  int d = 0;
  EXPECT_EQ(pool.IsNeedPlay(0, 500, 300, d), 0);
  EXPECT_EQ(pool.getActiveItem(false), nullptr);
}

// POIs 80 m apart are one announcement; 120 m apart are two.
TEST(WalkingPoiPool, ClosePoisArePlayedTogether) {
  CRoute route;
  vudo_test::build_walk_route(route, kWalkStart, {WalkSeg(1000).every(100)});
  AddPoi(route, 0, 300);
  AddPoi(route, 0, 380);
  AddPoi(route, 0, 500);
  CRouteForDG view(&route);
  CMarkPOIPool pool;
  const int total = route.GetSegment(0)->length;
  pool.UpdateMarkPOI(view, 0, total);
  ASSERT_EQ(pool.Count(), 3);
  int d = 0;
  // remain counts from the POI to the route's end; 10 more puts the walker 10 m before it, which
  // is the distance d reports.
  const int near300 = pool.At(0).remain + 10;
  pool.UpdateMarkPOI(view, 0, near300);
  ASSERT_EQ(pool.IsNeedPlay(0, near300, 300, d), 2);
  EXPECT_EQ(d, 10);
  pool.UpdatePlayState();
  EXPECT_TRUE(pool.getActiveItem(true) != nullptr);
  const int near380 = pool.getActiveItem(true)->remain + 10;  // the 380 m one, played with it
  pool.UpdateMarkPOI(view, 0, near380);
  // The POI at 380 m lies 80 m after the first and was announced with it, hence 1. The one at 500
  // m is 120 m further on and gets its own announcement below.
  EXPECT_EQ(pool.IsNeedPlay(0, near380, 300, d), 1);
  const int near500 = pool.getActiveItem(false)->remain + 10;
  pool.UpdateMarkPOI(view, 0, near500);
  EXPECT_EQ(pool.IsNeedPlay(0, near500, 300, d), 2);
}

TEST(WalkingPoiPool, APoiOnTheNextSegmentIsNotDueYet) {
  CRoute route;
  vudo_test::build_walk_route(route, kWalkStart, {WalkSeg(200).every(100), WalkSeg(300).every(100)});
  AddPoi(route, 1, 10);
  CRouteForDG view(&route);
  CMarkPOIPool pool;
  // The walker is 20 m before the end of segment 0 and the POI 10 m into segment 1. Though just 30
  // m ahead, it is held back until the current segment is 1, with the same metres left.
  const int r = route.GetSegment(1)->length + 20;
  pool.UpdateMarkPOI(view, 0, r);
  int d = 0;
  EXPECT_EQ(pool.IsNeedPlay(0, r, 300, d), 0);
  EXPECT_EQ(pool.IsNeedPlay(1, r, 300, d), 2);
}

TEST(WalkingPoiPool, FillingStopsFiveKilometresAhead) {
  std::vector<WalkSeg> segs(12, WalkSeg(1000).every(250));
  CRoute route;
  vudo_test::build_walk_route(route, kWalkStart, segs);
  for (int s = 0; s < 12; ++s) AddPoi(route, s, 500);
  CRouteForDG view(&route);
  CMarkPOIPool pool;
  const int total = route.GetWholeRouteDistance();
  pool.UpdateMarkPOI(view, 0, total);
  EXPECT_FALSE(pool.FilledToEnd());
  // POIs sit at 500 m, 1,500 m and so on. Five lie within 5 km, and a sixth at 5,500 m may still
  // be taken before filling stops.
  EXPECT_LE(pool.Count(), 6);
  EXPECT_GE(pool.Count(), 5);
  // Turns metres to the end into metres from the start, for the furthest POI held.
  const int back = total - pool.At(pool.Count() - 1).remain;
  EXPECT_LE(back, 6000);
  tag_GeoPoint p = route.GetSegment(8)->shapePoints[0];
  int r = 0, sr = 0;
  route.GetRemainLength(8, 0, p, r, sr);
  // From the start of segment 8 about 4 km are left, less than the fill distance, so the end is
  // reached.
  pool.UpdateMarkPOI(view, 8, r);
  EXPECT_TRUE(pool.FilledToEnd());
}

TEST(WalkingPoiPool, AFullRingStopsFillingInsteadOfOverwriting) {
  CRoute route;
  vudo_test::build_walk_route(route, kWalkStart, {WalkSeg(3000).every(10)});
  for (int m = 5; m < 2990; m += 10) AddPoi(route, 0, m);  // 299 POIs
  CRouteForDG view(&route);
  CMarkPOIPool pool;
  const int total = route.GetSegment(0)->length;
  pool.UpdateMarkPOI(view, 0, total);
  // The route is 3 km long, within the fill distance, so only the number of slots can stop the
  // filling here.
  EXPECT_LE(pool.Count(), CMarkPOIPool::kSlots);
  EXPECT_FALSE(pool.FilledToEnd());
  EXPECT_EQ(pool.At(0).sequence, 0);  // the first item is still there
}

}  // namespace
