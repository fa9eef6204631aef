/*
 * Checks how the matcher places GPS fixes on a walking route. Each test builds a route, feeds
 * fixes along or beside it, and reads the matched position, the weight or the reroute flag. In the
 * results, matchState 1 is a position on the route and 0 is the raw fix. The matcher carries its
 * last position and its failed rounds from one fix to the next, so the order of the feeds decides
 * the outcome.
 */
#include "vudo/position/lmm.hpp"

#include <gtest/gtest.h>

#include "vudo/core/route/route.hpp"
#include "vudo/position/gps_parser.hpp"
#include "tests/support/vudo/walk_route_builder.hpp"

namespace {

using vudo::CLMM;
using vudo::CRoute;
using vudo::GPSINFO;
using vudo::VPLocation;
using vudo_test::kWalkStart;
using vudo_test::walk_offset;
using vudo_test::WalkSeg;

// A matcher over a route, fed fixes along or beside it.
struct Matching {
  explicit Matching(const std::vector<WalkSeg>& segs) {
    vudo_test::build_walk_route(route, kWalkStart, segs);
    // One flag per segment, sized before Init receives the address. The matcher is given pointers
    // to members of this object, so a Matching must stay where it was built.
    flags.assign(size_t(route.GetSegmentNum()), 0);
    lmm.Init(&route, &flags, &parser);
  }
  VPLocation Feed(const tag_GeoPoint& at, float course = 90, bool store = true) {
    GPSINFO f;
    f.lon = at.x;
    f.lat = at.y;
    f.speed = 4;
    f.course = course;
    f.heading = course;
    f.time = GPSINFO::PackTime(10, second / 60, second % 60);
    ++second;
    // The parser runs first because the matcher reads its stored fixes. Its verdict is ignored, so
    // a fix it rejects is still matched, and `store` = false matches a fix without adding it to
    // the ring.
    if (store) parser.ReceiveGPS(&f);
    std::fill(flags.begin(), flags.end(), 0);
    lmm.MapMatchProcess(&f);
    VPLocation out;
    lmm.GetMatchResult(out);
    return out;
  }
  // `metres` along the route's first segment (east), `beside` to the north.
  tag_GeoPoint Along(double metres, double beside = 0) {
    return walk_offset(walk_offset(kWalkStart, 90, metres), 0, beside);
  }

  CRoute route;
  std::vector<uint8_t> flags;
  vudo::CGPSParser parser;
  // Declared after the route, flags and parser it points to, so it is destroyed before them.
  CLMM lmm;
  int second = 0;
};

TEST(WalkingMatching, AFixBesideTheRouteIsMatchedOntoIt) {
  Matching m({WalkSeg(400)});
  const VPLocation l = m.Feed(m.Along(50, 20));
  EXPECT_EQ(l.matchState, 1);
  EXPECT_EQ(l.segment, 0);
  EXPECT_EQ(l.point, 2);
  EXPECT_NEAR(double(l.lat), double(kWalkStart.y), 2);
  EXPECT_EQ(l.direction, 90);
  EXPECT_EQ(l.heading, 90);
  // With the course equal to the route's, the weight is the 20 m offset times 30.
  EXPECT_EQ(m.lmm.GetBestLinkWeight(), 30u * 20u);
}

TEST(WalkingMatching, SmallBackwardJitterKeepsThePositionALargeJumpBackIsRaw) {
  Matching m({WalkSeg(400)});
  VPLocation l;
  for (int d = 0; d <= 200; d += 20) l = m.Feed(m.Along(d, 5));
  ASSERT_EQ(l.matchState, 1);
  const uint32_t at = l.lon;
  // Ten metres back from 200 counts as jitter and keeps the old position; 70 m back to 130 does
  // not, and the raw fix is returned.
  l = m.Feed(m.Along(190, 5));
  EXPECT_EQ(l.matchState, 1);
  EXPECT_EQ(l.lon, at);
  l = m.Feed(m.Along(130, 5));
  EXPECT_EQ(l.matchState, 0);
  EXPECT_EQ(l.lon, m.Along(130, 5).x);
}

TEST(WalkingMatching, NoCandidatesFarFromTheStartRerouteAtOnceOtherwiseAfterElevenRounds) {
  {
    Matching m({WalkSeg(100)});
    m.Feed(walk_offset(kWalkStart, 0, 601));
    EXPECT_EQ(m.lmm.GetIsNeedReroute(), 1);
  }
  Matching m({WalkSeg(100)});
  // At 599 m the start is still near enough to wait, so ten rounds without candidates pass and the
  // eleventh asks for the reroute. At 601 m the first round does.
  for (int round = 1; round <= 10; ++round) {
    m.Feed(walk_offset(kWalkStart, 0, 599));
    EXPECT_EQ(m.lmm.GetIsNeedReroute(), 0) << round;
  }
  m.Feed(walk_offset(kWalkStart, 0, 599));
  EXPECT_EQ(m.lmm.GetIsNeedReroute(), 1);
}

TEST(WalkingMatching, WithElevenStoredFixesAFarBestCandidateGivesTheRawPosition) {
  for (const bool many : {false, true}) {
    Matching m({WalkSeg(800)});
    if (many) {
      for (int d = 0; d < 11; ++d) m.Feed(m.Along(10.0 * d));
    }
    // Not stored, so the ring holds exactly 0 or 11 fixes when the 51 m offset is judged.
    const VPLocation l = m.Feed(m.Along(150, 51), 90, false);
    EXPECT_EQ(l.matchState, many ? 0 : 1);
    EXPECT_EQ(l.lat == m.Along(150, 51).y, many);
  }
}

TEST(WalkingMatching, BeyondASkippedWayPointTheThirdRoundIsOffRoute) {
  // The middle segment carries the way point. The walker leaves the first segment at 60 m and
  // reappears 150 m up the third, so the way point was never passed.
  Matching m({WalkSeg(100), WalkSeg(100).act(0, 35), WalkSeg(300).dir(0)});
  for (int d = 0; d <= 60; d += 20) m.Feed(m.Along(d));
  const tag_GeoPoint corner = walk_offset(kWalkStart, 90, 200);
  const tag_GeoPoint beside = walk_offset(walk_offset(corner, 0, 150), 90, 10);
  VPLocation l = m.Feed(beside, 0);
  EXPECT_EQ(l.matchState, 0);
  EXPECT_EQ(m.lmm.GetIsNeedReroute(), 0);
  m.Feed(walk_offset(beside, 0, 5), 0);
  EXPECT_EQ(m.lmm.GetIsNeedReroute(), 0);
  m.Feed(walk_offset(beside, 0, 10), 0);
  EXPECT_EQ(m.lmm.GetIsNeedReroute(), 1);
}

TEST(WalkingMatching, ProjectionAndTravelDistance) {
  Matching m({WalkSeg(800)});
  for (int d = 0; d <= 100; d += 20) m.Feed(m.Along(d, 3));
  EXPECT_NEAR(m.lmm.GetTravelDistance(), 100, 2);
  VPLocation p;
  m.lmm.GetMatchProjectResult(p);
  EXPECT_NE(p.matchState, 3);
  m.Feed(walk_offset(kWalkStart, 0, 700));
  m.lmm.GetMatchProjectResult(p);
  // At 700 m from the route there is nothing to project onto, which is reported as state 3.
  EXPECT_EQ(p.matchState, 3);
  EXPECT_EQ(m.lmm.MapMatchProcess(nullptr), 0);
}

}  // namespace
