// Map matching on one route: weights, the threshold and its floors, the
// off-route count, straight recovery, strict mode and the link bytes.

#include <gtest/gtest.h>

#include <memory>

#include "raz/baselib/tool_kit.hpp"
#include "raz/core/route/route.hpp"
#include "raz/position/gps_manager.hpp"
#include "raz/position/lmm.hpp"
#include "tools/track/track.hpp"
#include "tests/support/raz/route/route_builder.hpp"

namespace {

using namespace raz_test;
using namespace vexa_track;
using raz::GPSInfo;

constexpr double kLon = 116.30, kLat = 39.90;

// A car on the ground, one fix per step, fed through grading and matching.
class Matcher : public ::testing::Test {
 protected:
  void build(const RouteDecl& decl) {
    route = build_route(decl);
    route->SetUniqueID(70000);  // above 16 bits: must still count as on route
    ASSERT_EQ(lmm.Init(route.get(), &gps), 1);
  }
  // Moves by metres and feeds one fix a second later.
  void fix(double east_m, double north_m, float speed, float course, float accuracy = 5) {
    at = offset_point(at, east_m, north_m);
    time += 1;
    GPSInfo f;
    f.SetData(at.x, at.y, speed, course, accuracy, time);
    gps.SetGPS(f);
    ASSERT_EQ(lmm.MatchProcess(), gps.GetAcceptedCount() > 0 ? 1 : 0);
  }
  void driveEast(int seconds) {
    for (int i = 0; i < seconds; ++i) fix(10, 0, 36, 90);
  }

  // The route outlives the matcher, which holds a reference on it.
  std::unique_ptr<raz::CRoute> route;
  raz::GPSManager gps;
  raz::CLMM lmm;
  tag_GeoPoint at = degrees_point(kLon, kLat);
  int64_t time = 1700000000;
};

RouteDecl eastRoute(LinkDecl link = LinkDecl{}.east(2000)) {
  return RouteDecl{}.from(kLon, kLat).segment(SegmentDecl{}.link(link));
}

TEST_F(Matcher, NotInitialisedOrWithoutFixesMatchesNothing) {
  raz::CLMM bare;
  EXPECT_EQ(bare.MatchProcess(), 0);
  EXPECT_EQ(bare.Init(nullptr, &gps), 0);
  build(eastRoute());
  EXPECT_EQ(lmm.MatchProcess(), 0);
}

TEST_F(Matcher, FixBesideTheRouteMatchesOntoIt) {
  build(eastRoute());
  at = offset_point(at, 0, 30);  // a track 30 m north, right heading
  driveEast(6);
  const VPLocation r = lmm.GetMatchResult();
  EXPECT_EQ(r.onRoute, 1);
  EXPECT_EQ(r.valid, 1);
  EXPECT_EQ(r.routeUID, 70000);
  EXPECT_EQ(r.segIndex, 0);
  EXPECT_EQ(r.dir, 90);
  EXPECT_EQ(r.speed, 36);
  EXPECT_NEAR(r.pos.y, degrees_point(kLon, kLat).y, 2);
  EXPECT_NEAR(lmm.GetBest().distanceWeight, 485, 10);
  EXPECT_GE(lmm.GetThreshold(), 1000);
  EXPECT_GT(lmm.GetTravelDistance(), 40);
  EXPECT_FALSE(lmm.GetIsNeedReroute());
}

TEST_F(Matcher, StrictModeReportsOffRouteUntilTheTrackIsClean) {
  build(eastRoute());
  lmm.StartGpsNavi();
  fix(0, 0, 36, 90);
  EXPECT_TRUE(lmm.GetIsFirstNaviStrictMode());
  EXPECT_EQ(lmm.GetMatchResult().onRoute, 0);
  EXPECT_EQ(lmm.GetMatchResult().segIndex, 0);  // matched, only not reported on route
  driveEast(6);
  EXPECT_FALSE(lmm.GetIsFirstNaviStrictMode());
  EXPECT_EQ(lmm.GetMatchResult().onRoute, 1);
}

TEST_F(Matcher, LeavingTheRouteRaisesRerouteOnlyWhileNavigating) {
  build(eastRoute());
  driveEast(10);
  EXPECT_EQ(lmm.GetMatchResult().onRoute, 1);
  for (int i = 0; i < 20; ++i) fix(0, 15, 54, 0);  // turned north
  EXPECT_EQ(lmm.GetMatchResult().onRoute, 0);
  EXPECT_FALSE(lmm.GetIsNeedReroute());  // not navigating
}

TEST_F(Matcher, ThreeFixesOverTheThresholdAskForReroute) {
  build(eastRoute());
  lmm.StartGpsNavi();
  driveEast(12);
  ASSERT_EQ(lmm.GetMatchResult().onRoute, 1);
  int firstAsk = -1;
  int overBefore = 0;
  for (int i = 0; i < 20 && firstAsk < 0; ++i) {
    fix(0, 15, 54, 0);
    if (lmm.GetBestLinkWeight() > lmm.GetThreshold() || lmm.GetCandidateCount() == 0) ++overBefore;
    if (lmm.GetIsNeedReroute()) firstAsk = i;
  }
  ASSERT_GE(firstAsk, 0);
  EXPECT_GE(overBefore, 1);
  EXPECT_EQ(lmm.GetMatchResult().onRoute, 0);
  EXPECT_EQ(lmm.GetMatchResult().pos.x, at.x);  // the raw fix
  EXPECT_EQ(lmm.GetMatchResult().routeUID, 70000);  // from the last on-route match
  EXPECT_GE(lmm.GetRerouteCarDir().heading, -1);
}

TEST_F(Matcher, StraightTrackRecoversOntoTheNearestPiece) {
  build(eastRoute());
  at = offset_point(at, 1000, 0);  // the car starts half-way: continuity says it cannot be here
  fix(10, 0, 36, 90);
  EXPECT_EQ(lmm.GetMatchResult().onRoute, 0);
  EXPECT_GT(lmm.GetBestLinkWeight(), lmm.GetThreshold());
  int matchedAt = -1;
  for (int i = 0; i < 8 && matchedAt < 0; ++i) {
    fix(10, 0, 36, 90);
    if (lmm.GetMatchResult().onRoute == 1) matchedAt = i;
  }
  ASSERT_GE(matchedAt, 1);  // two straight fixes over the threshold first
  EXPECT_NEAR(lmm.GetMatchResult().pos.x, at.x, 2);
  // From here continuity follows the car.
  driveEast(3);
  EXPECT_EQ(lmm.GetMatchResult().onRoute, 1);
  EXPECT_LT(lmm.GetBestLinkWeight(), lmm.GetThreshold());
}

TEST_F(Matcher, ABriefExcursionUnderTheThresholdResetsTheCount) {
  build(eastRoute());
  lmm.StartGpsNavi();
  driveEast(12);
  fix(10, 40, 36, 90);
  fix(10, -40, 36, 90);
  driveEast(5);
  EXPECT_FALSE(lmm.GetIsNeedReroute());
  EXPECT_EQ(lmm.GetMatchResult().onRoute, 1);
}

TEST_F(Matcher, WeightRingStartsHighAndFollowsTheMatches) {
  build(eastRoute());
  EXPECT_EQ(lmm.GetWeightMean(), 10000);
  driveEast(8);
  EXPECT_LT(lmm.GetWeightMean(), 200);
  tag_GeoPoint foot;
  int w1, w2, w3, w4, threshold;
  float rel;
  EXPECT_EQ(lmm.GetLastMatchInfo(foot, w1, w2, w3, w4, rel, threshold), 1);
  EXPECT_GE(threshold, 1000);
  EXPECT_GT(rel, 0);
}

TEST_F(Matcher, LinkBytesComeFromTheMatchedLink) {
  build(eastRoute(LinkDecl{}.east(2000).form_way(4).road_class(6).ownership(2)));
  driveEast(5);
  const VPLocation r = lmm.GetMatchResult();
  EXPECT_EQ(r.formway, 4);
  EXPECT_EQ(r.roadClass, 6);
  EXPECT_EQ(r.ownership, 2);
  EXPECT_EQ(r.linkSpeed, 255);  // no traffic update changed the link time
  // Another ownership raises the threshold floor to 800 + 1000.
  EXPECT_GE(lmm.GetThreshold(), 1800);
}

TEST_F(Matcher, OfflineRoutesNeverReportLinkSpeed) {
  RouteDecl decl = eastRoute(LinkDecl{}.east(2000).time(50).speed(60));
  for (const char* id : {"navi-id", "xOfflineNavi1"}) {
    SCOPED_TRACE(id);
    decl.id(id);
    auto r = build_route(decl);
    raz::GPSManager g;
    raz::CLMM m;
    raz::CRouteSegment* seg = r->GetSegment(0);
    seg->links[0].time = seg->links[0].replyTime + 30;  // as a traffic update leaves it
    ASSERT_EQ(m.Init(r.get(), &g), 1);
    tag_GeoPoint p = degrees_point(kLon, kLat);
    for (int i = 0; i < 4; ++i) {
      p = offset_point(p, 10, 0);
      GPSInfo f;
      f.SetData(p.x, p.y, 36, 90, 5, 1700000000 + i);
      g.SetGPS(f);
      m.MatchProcess();
    }
    EXPECT_EQ(m.GetMatchResult().linkSpeed, std::string(id) == "navi-id" ? seg->links[0].speed.load() : 255);
  }
}

TEST_F(Matcher, TollGateAheadRaisesTheThreshold) {
  build(RouteDecl{}
            .from(kLon, kLat)
            .segment(SegmentDecl{}.toll_gate(u"gate").link(LinkDecl{}.east(600)))
            .segment(SegmentDecl{}.link(LinkDecl{}.east(1500))));
  driveEast(30);  // 300 m along, 300 m before the gate
  EXPECT_LT(lmm.GetThreshold(), 3000);
  driveEast(20);  // 100 m before the gate
  fix(10, 0, 36, 90);
  EXPECT_GE(lmm.GetThreshold(), 3000);
}

TEST_F(Matcher, NearTheDestinationTheThresholdRises) {
  build(eastRoute(LinkDecl{}.east(400)));
  driveEast(30);
  EXPECT_GE(lmm.GetThreshold(), 1000 + 300);
}

TEST_F(Matcher, ForgettingTheLastMatchSearchesFromTheStart) {
  build(RouteDecl{}
            .from(kLon, kLat)
            .segment(SegmentDecl{}.link(LinkDecl{}.east(1000)))
            .segment(SegmentDecl{}.link(LinkDecl{}.east(1000))));
  for (int i = 0; i < 110; ++i) fix(10, 0, 36, 90);
  EXPECT_EQ(lmm.GetMatchResult().segIndex, 1);
  lmm.CleanLastMatchedStatus();
  fix(10, 0, 36, 90);
  EXPECT_EQ(lmm.GetMatchResult().segIndex, 1);
  EXPECT_EQ(lmm.GetMatchResult().onRoute, 1);
}

}  // namespace

namespace {

// The search that skips blocks of pieces beyond the rectangle finds exactly
// what the piece-by-piece walk finds, also where the route comes back into
// the rectangle after leaving it.
TEST(MatcherSearch, BlockSkippingFindsWhatThePlainWalkFinds) {
  RouteDecl decl = long_route(60, 4, 60, 5);  // a staircase of 1,200 pieces
  decl.segment(SegmentDecl{}.link(LinkDecl{}.west(7000)))      // back along it
      .segment(SegmentDecl{}.link(LinkDecl{}.south(7000)));
  auto route = build_route(decl);
  raz::GPSManager g1, g2;
  raz::CLMM blocked, plain;
  ASSERT_EQ(blocked.Init(route.get(), &g1), 1);
  ASSERT_EQ(plain.Init(route.get(), &g2), 1);
  plain.SetBlockedSearch(false);
  const auto track = TrackMaker(route_shape(decl)).noise(8).seed(11).make();
  for (size_t i = 0; i < track.size(); i += 3) {
    GPSInfo f;
    f.SetData(uint32_t(track[i].lon * 3600000.0), uint32_t(track[i].lat * 3600000.0), 36, float(track[i].course), 5,
              1700000000 + int64_t(i));
    g1.SetGPS(f);
    g2.SetGPS(f);
    blocked.MatchProcess();
    plain.MatchProcess();
    ASSERT_EQ(blocked.GetCandidateCount(), plain.GetCandidateCount()) << i;
    ASSERT_EQ(blocked.WholeRouteMatchOK(), plain.WholeRouteMatchOK()) << i;
    const VPLocation a = blocked.GetMatchResult(), b = plain.GetMatchResult();
    ASSERT_EQ(a.pos.x, b.pos.x) << i;
    ASSERT_EQ(a.pos.y, b.pos.y) << i;
    ASSERT_EQ(a.segIndex, b.segIndex) << i;
    ASSERT_EQ(a.pointIndex, b.pointIndex) << i;
    ASSERT_EQ(blocked.GetBestLinkWeight(), plain.GetBestLinkWeight()) << i;
  }
}

}  // namespace
