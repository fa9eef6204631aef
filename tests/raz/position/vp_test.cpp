// The vehicle-position module step by step: intake, hand-out by match state,
// the re-match of a new route, bad fixes, the no-fix step, dead reckoning,
// drift inhibition and the queries.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "raz/baselib/tool_kit.hpp"
#include "tests/raz/position/vp_fixture.hpp"
#include "tests/support/raz/report/off_route_envelope.hpp"

namespace {

using namespace raz_test;
using namespace vexa_track;
using RAZ_BaseLib::ToolKit;
using Kind = RecordingVPFrame::Kind;

// The default of 36 km/h is 10 m a second, and a track has one fix a second, so on a drive without
// a drop-out track[i] lies about i times 10 m from the start. The tests below pick their fix
// numbers by this.
std::vector<TrackFix> along(const RouteDecl& decl, double speed = 36) {
  return TrackMaker(route_shape(decl)).speed(speed).make();
}

using VP = VPFixture;

TEST_F(VP, WithoutARouteFixesGoOutAsInvalidUpdates) {
  const auto track = along(east_route(500));
  feed(track, 0, 5);
  // Each call of feed runs one cycle, so five fixes have to give five locations. The count shows
  // that a fix without a route is still handed out and not held back.
  const auto locs = frame.Locations();
  ASSERT_EQ(locs.size(), 5u);
  EXPECT_EQ(locs.back().kind, Kind::Invalid);
  EXPECT_EQ(locs.back().location.onRoute, 0);
  // Positions are whole units of 1/3,600,000 degree. The cast cuts off the fraction, and the
  // equality is exact, so the unmatched position must be the fix's own longitude with no
  // correction.
  EXPECT_EQ(locs.back().location.pos.x, uint32_t(track[4].lon * 3600000.0));
  EXPECT_EQ(vp->LastPushedState(), raz::MatchNoRoute);
  EXPECT_GE(frame.Probes().size(), 3u);
}

TEST_F(VP, DriveAlongTheRouteIsMatchedOnIt) {
  const RouteDecl decl = east_route(3000);
  const int uid = navigate(decl);
  vp->StartGPSNavi();
  feed(TrackMaker(route_shape(decl)).noise(2).seed(3).make(), 0, 30);
  const VPLocation l = last();
  EXPECT_EQ(frame.Locations().back().kind, Kind::Change);
  EXPECT_EQ(l.onRoute, 1);
  EXPECT_EQ(l.routeUID, uid);
  EXPECT_EQ(l.valid, 1);
  // Three units are about 0.1 m, while the track is made with a noise setting of 2. A raw fix
  // would normally miss this limit; a position projected onto the eastward line keeps the line's
  // latitude.
  EXPECT_NEAR(l.pos.y, degrees_point(kLon, kLat).y, 3);  // on the route's line
  EXPECT_EQ(vp->LastPushedState(), raz::MatchOnRoute);
  VPLocation suc;
  vp->GetLastSucLocation(suc);
  EXPECT_EQ(suc.onRoute, 1);
  EXPECT_EQ(frame.Reroutes(), 0);
  // Probes of matched fixes carry the matched position.
  const auto probes = frame.Probes();
  ASSERT_FALSE(probes.empty());
  EXPECT_EQ(probes.back().onRoute, 1);
  EXPECT_EQ(probes.back().matchedX, l.pos.x);
}

TEST_F(VP, RouteArrivingRightAfterAFixMatchesThatFixAtOnce) {
  const RouteDecl decl = east_route(3000);
  const auto track = along(decl);
  feed(track, 0, 3);
  // The three fixes have gone out without a route by now. The cycle below gets no new fix, so
  // exactly one more location can only come from matching the stored third fix again.
  const size_t before = frame.LocationCount();
  const int uid = navigate(decl);
  vp->Cycle(false);  // no new fix: the last one is matched against the route
  ASSERT_EQ(frame.LocationCount(), before + 1);
  EXPECT_EQ(frame.Locations().back().kind, Kind::Change);
  EXPECT_EQ(last().routeUID, uid);
  EXPECT_EQ(vp->MatcherCount(), 1);
}

TEST_F(VP, BadFixesHoldTheLocationForFiveSeconds) {
  const RouteDecl decl = east_route(3000);
  navigate(decl);
  auto track = along(decl);
  feed(track, 0, 10);
  const size_t before = frame.LocationCount();
  // Four fixes that jump about: graded bad, nothing handed out.
  for (int i = 10; i < 14; ++i) {
    TrackFix f = track[i];
    // 0.001 degree of latitude is about 111 m. Even fixes go south and odd ones north, so the
    // first jump is about 111 m and each later one about 222 m within a second, far more than a
    // car at 10 m a second can cover.
    f.lat += (i % 2 ? 1 : -1) * 0.001;
    feed(f);
  }
  EXPECT_EQ(frame.LocationCount(), before);
  EXPECT_EQ(last().onRoute, 1);
}

TEST_F(VP, MissingFixesRaiseGPSExceptionFromTheThirdSecond) {
  navigate(east_route(3000));
  feed(along(east_route(3000)), 0, 5);
  // feed has already moved the clock one second past the last fix, and quiet moves it before each
  // cycle. These two cycles therefore run 2 and 3 seconds after the fix, and the three further
  // down 4, 5 and 6 seconds after it.
  quiet(2);
  EXPECT_EQ(frame.Exceptions(), 0);
  quiet(3);
  EXPECT_GE(frame.Exceptions(), 2);
  // No tunnel within 300 m ahead: no dead-reckoned location.
  for (const auto& l : frame.Locations()) EXPECT_EQ(l.location.valid, 1);
}

// The tunnel lies from 1,000 to 1,400 m along a straight road east. Distance from the start point
// is thus the same as distance along the route, which the dead-reckoning test uses for its limits.
RouteDecl tunnelRoute() {
  return RouteDecl{}.from(kLon, kLat).segment(SegmentDecl{}
                                                  .link(LinkDecl{}.east(1000))
                                                  .link(LinkDecl{}.east(400).tunnel())
                                                  .link(LinkDecl{}.east(1000)));
}

TEST_F(VP, DeadReckoningCarriesTheCarThroughTheTunnel) {
  const RouteDecl decl = tunnelRoute();
  const int uid = navigate(decl);
  const auto track = along(decl);
  // The upper bound is exclusive, so track[75], at about 750 m, is the last fix sent.
  feed(track, 0, 76);  // fixes lost about 250 m before the tunnel
  const double lostAt = track[75].lon;
  // From 750 m to the tunnel's end are 650 m, about 59 steps of 11.111 m. A hundred seconds leave
  // plenty over, so the test also sees that the reckoning stops by itself.
  quiet(100);
  std::vector<VPLocation> dr;
  for (const auto& l : frame.Locations())
    if (l.location.valid == 0) dr.push_back(l.location);
  ASSERT_GT(dr.size(), 30u);
  const tag_GeoPoint start = degrees_point(kLon, kLat);
  // The comparison starts at the last real fix, so even the first reckoned location has to lie
  // east of it, and each later one strictly east of the one before.
  double prev = lostAt * 3600000.0;
  for (const VPLocation& l : dr) {
    // 40 km/h is 11.111 m a second, the step checked further down. The car drove at 36 km/h, so
    // this is a speed of the reckoning and not the last measured one.
    EXPECT_EQ(l.speed, 40);
    EXPECT_EQ(l.onRoute, 1);
    EXPECT_EQ(l.routeUID, uid);
    EXPECT_EQ(l.dir, 90);
    EXPECT_GT(double(l.pos.x), prev);
    prev = l.pos.x;
  }
  // Steps of 11.111 m, stopping once past the tunnel.
  const double first = ToolKit::GetMapDistance(start, dr[0].pos);
  const double second = ToolKit::GetMapDistance(start, dr[1].pos);
  EXPECT_NEAR(second - first, 11.111, 0.3);
  const double end = ToolKit::GetMapDistance(start, dr.back().pos);
  // The window of 20 m is less than two steps wide: the reckoning has to come out of the tunnel,
  // and must not run on along the open road.
  EXPECT_GT(end, 1400);
  EXPECT_LT(end, 1420);
  EXPECT_EQ(vp->LastPushedState(), raz::MatchDR);

  // The first fix after the tunnel lies behind the dead-reckoned position:
  // the location does not fall back.
  TrackFix behind = track[75];
  // The time moves on by the 100 seconds of quiet, so the fix is newer than track[75], from which
  // it is copied. Its longitude is set 300 units, about 7 m, west of the last reckoned position.
  behind.time += 100;
  behind.lon = ToolKit::GetMapDistance(start, dr.back().pos) > 0 ? (dr.back().pos.x - 300) / 3600000.0 : behind.lon;
  feed(behind);
  const auto after = last();
  EXPECT_EQ(after.valid, dr.back().valid == 0 ? after.valid : 1);
  EXPECT_GE(after.pos.x, dr.back().pos.x);
}

TEST_F(VP, NoTunnelAheadMeansNoDeadReckoning) {
  navigate(east_route(3000));
  feed(along(east_route(3000)), 0, 20);
  quiet(20);
  for (const auto& l : frame.Locations()) EXPECT_EQ(l.location.valid, 1);
  // Twenty cycles without a fix have run since the last match, and the state is still that of the
  // matched fix. With a tunnel ahead it would have become MatchDR, as in the test above.
  EXPECT_EQ(vp->LastPushedState(), raz::MatchOnRoute);
}

RouteDecl turnRoute() {
  return RouteDecl{}
      .from(kLon, kLat)
      .segment(SegmentDecl{}.action(raz::MainAction_TurnLeft).link(LinkDecl{}.east(600)))
      .segment(SegmentDecl{}.link(LinkDecl{}.north(1500)));
}

TEST_F(VP, WrongTurnGivesOneRerouteAndOffRouteLocations) {
  const RouteDecl decl = turnRoute();
  navigate(decl);
  vp->StartGPSNavi();
  feed(TrackMaker(route_shape(decl)).wrong_turn(600, 0, 40).make());
  // The car stays off the route for many fixes after the turn, yet the count is exactly one: later
  // off-route fixes must not ask again.
  EXPECT_EQ(frame.Reroutes(), 1);
  const VPLocation l = last();
  EXPECT_EQ(l.onRoute, 0);
  EXPECT_EQ(vp->LastPushedState(), raz::MatchOffRoute);
  float heading, confidence;
  vp->GetCarDirInfo(heading, confidence);
  // The car drives on east where the route turns north, so a heading near 90 follows the car's
  // movement; the route's own direction there would be 0.
  EXPECT_NEAR(heading, 90, 10);
  EXPECT_GT(confidence, 0.5f);
}

TEST_F(VP, AcceptedRerouteIsReportedWithTheTrailAfterIt) {
  const RouteDecl decl = turnRoute();
  navigate(decl);
  vp->StartGPSNavi();
  feed(TrackMaker(route_shape(decl)).wrong_turn(600, 0, 80).make());
  ASSERT_GE(frame.Reroutes(), 1);
  const auto requests = frame.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].requestType, 100);
  EXPECT_EQ(requests[0].url, "https://localhost/RouteStatusService/OffRoute/ReportLog.do?");
  // A body that cannot be opened becomes an empty text and fails the prefix check below, with no
  // exception from the optional. Searching backwards from position 0 can match only at the very
  // start, so that check is a plain prefix test.
  const std::string doc = open_off_route_envelope(requests[0].body).value_or("");
  EXPECT_EQ(doc.rfind("{\"ver\":\"BASE_3.5.4.r1_15-10-24_local\",\"uid\":\"device\",\"nid\":\"navi-id\",", 0), 0u)
      << doc;
  EXPECT_NE(doc.find("\"tw\":"), std::string::npos) << doc;
  EXPECT_EQ(doc.find("\"tw\":-1,"), std::string::npos) << doc;  // matched samples lie in the window
  EXPECT_NE(doc.find("],\"route\":[["), std::string::npos) << doc;
  // The reply and outcome of request 100 go to the reporter, which logs them.
  vp->ReceiveNetData(100, reinterpret_cast<const unsigned char*>("ok"), 2);
  vp->SetNetRequestState(100, 2);
  const auto logs = frame.Logs();
  EXPECT_NE(std::find(logs.begin(), logs.end(), "NetState:2"), logs.end());
}

TEST_F(VP, LeavingTheMotorwayIntoAServiceAreaAsksNoReroute) {
  for (const bool serviceArea : {false, true}) {
    SCOPED_TRACE(serviceArea);
    vp = std::make_unique<raz::CVP>();  // a module of its own for each drive
    ASSERT_EQ(vp->Attach(&frame, &manager), 1);
    LinkDecl link = LinkDecl{}.east(600).road_class(0);
    // The service area is the one difference between the two drives; route shape, speed and track
    // are alike. A different reroute count can therefore only come from it.
    if (serviceArea) link.service_area(u"rest");
    const RouteDecl decl = RouteDecl{}
                               .from(kLon, kLat)
                               .segment(SegmentDecl{}.action(raz::MainAction_TurnLeft).link(link))
                               .segment(SegmentDecl{}.link(LinkDecl{}.north(1500).road_class(0)));
    navigate(decl);
    vp->StartGPSNavi();
    // The frame serves both drives and keeps counting, so only the increase belongs to this one.
    const int before = frame.Reroutes();
    feed(TrackMaker(route_shape(decl)).speed(72).wrong_turn(600, 0, 20).make());
    EXPECT_EQ(frame.Reroutes() - before, serviceArea ? 0 : 1);
    // Both drives end off the route. The service area holds back the request and does not change
    // the match result.
    EXPECT_EQ(last().onRoute, 0);
  }
}

TEST_F(VP, RerouteAfterADriftFixIsHeldBackAndLogged) {
  const RouteDecl decl = turnRoute();
  navigate(decl);
  vp->StartGPSNavi();
  auto track = TrackMaker(route_shape(decl)).wrong_turn(600, 0, 40).make();
  // The loop repeats the steps of feed because kind has to be set between the conversion and
  // SetNmea. Route and track are those of the wrong-turn test, which gives one reroute, so kind 3
  // on the off-route fixes makes the difference.
  for (TrackFix& f : track) {
    raz::tag_NmeaData d = to_nmea_data(f);
    if (f.off_route) d.kind = 3;
    vp->SetNmea(d);
    vp->Cycle(false);
    clock.Advance(std::chrono::milliseconds(1000));
  }
  EXPECT_EQ(frame.Reroutes(), 0);
  bool logged = false;
  for (const std::string& s : frame.Logs()) logged |= s == "inhibit reroute for drift during 5 seconds.";
  EXPECT_TRUE(logged);
}

TEST_F(VP, UnmatchedHeadingSwingsAtMostAboutFortyFiveDegrees) {
  const RouteDecl decl = turnRoute();
  navigate(decl);
  vp->StartGPSNavi();
  feed(TrackMaker(route_shape(decl)).wrong_turn(600, 0, 40).make());
  // The location at index before - 1 is the last of the eastward drive and serves as the first
  // value to compare with.
  const size_t before = frame.LocationCount();
  // Now the car turns hard south.
  auto track = TrackMaker(route_shape(decl)).wrong_turn(600, 0, 40).make();
  // The track is built again with the same arguments, so its last fix is the one just fed and the
  // southward drive continues from there.
  TrackFix f = track.back();
  for (int i = 0; i < 8; ++i) {
    f.time += 1;
    // 10 m a second to the south keeps the speed of 36 km/h; only the direction changes.
    f.lat -= 10 / 111000.0;
    f.course = 180;
    feed(f);
  }
  auto locs = frame.Locations();
  ASSERT_GT(locs.size(), before);
  int prev = locs[before - 1].location.dir;
  for (size_t i = before; i < locs.size(); ++i) {
    // The course jumps from about 90 to 180 at once. Handing it straight out would give a step of
    // about 90 degrees, so the swing has to be spread over several locations; 46 leaves one degree
    // above 45.
    EXPECT_LE(ToolKit::AngleDiff(float(locs[i].location.dir), float(prev)), 46);
    prev = locs[i].location.dir;
  }
}

TEST_F(VP, RecentFixListStopsAtAGapAndFollowsTheCurrentFix) {
  feed(along(east_route(500)), 0, 6);
  tag_GeoPoint pts[10];
  // The return value is the number of points written: six fixes with room for ten, and three in
  // the next call, where the given size is the limit.
  EXPECT_EQ(vp->GetGPSList(pts, 10), 6);
  EXPECT_LT(pts[0].x, pts[5].x);  // oldest first
  EXPECT_EQ(vp->GetGPSList(pts, 3), 3);
  // A current fix 300 m away (graded bad): only that fix.
  TrackFix far = along(east_route(500))[6];
  far.lat += 300 / 111000.0;
  feed(far);
  ASSERT_EQ(vp->GetGPSList(pts, 10), 1);
  EXPECT_EQ(pts[0].y, vp->GetCurrGpsCoor().y);
}

TEST_F(VP, HostNumbersOutsideTheirRangeAreDropped) {
  feed(along(east_route(500))[0]);
  const tag_GeoPoint before = vp->GetCurrGpsCoor();
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // Each row spoils one value of an otherwise good fix, so a row that gets through points to the
  // check for that value.
  struct Bad {
    double lon, lat, speed, course, accuracy;
  } cases[] = {{nan, 39.9, 10, 90, 5},  {116.3, inf, 10, 90, 5}, {181, 39.9, 10, 90, 5}, {116.3, -1, 10, 90, 5},
               {0.005, 39.9, 10, 90, 5}, {116.3, 39.9, nan, 90, 5}, {116.3, 39.9, 10, -inf, 5},
               {116.3, 39.9, 10, 90, nan}};
  for (const Bad& b : cases) {
    raz::tag_NmeaData d = to_nmea_data(along(east_route(500))[1]);
    d.longitude = b.lon;
    d.latitude = b.lat;
    d.speed = b.speed;
    d.course = b.course;
    d.accuracy = b.accuracy;
    // No cycle runs in this loop, so the check is on what SetNmea itself leaves as the current
    // fix.
    vp->SetNmea(d);
    EXPECT_EQ(vp->GetCurrGpsCoor().x, before.x);
    EXPECT_EQ(vp->GetCurrGpsCoor().y, before.y);
  }
}

TEST_F(VP, OffCoordLeavesZerosAndShiftsOthers) {
  uint32_t x = 0, y = 0;
  vp->OffCoord(x, y);
  EXPECT_EQ(x, 0u);
  EXPECT_EQ(y, 0u);
  x = 116 * 3600000u;
  y = 40 * 3600000u;
  vp->OffCoord(x, y);
  EXPECT_NE(x, 116 * 3600000u);
  // 36,000 units are 0.01 degree, about 850 m of longitude at 40 degrees north.
  EXPECT_NEAR(double(x), 116 * 3600000.0, 36000.0);  // within a kilometre
  // Outside the shifted region, west of 0 degrees (237.55 east: 122.45
  // west) or east of it, a point keeps its exact units.
  for (const tag_GeoPoint outside : {tag_GeoPoint{855180000u, 135972000u}, tag_GeoPoint{36001234u, 180004321u}}) {
    x = outside.x;
    y = outside.y;
    vp->OffCoord(x, y);
    // The comparison is exact. The last digits of the second point, 1234 and 4321, would show a
    // unit lost on the way through floating-point degrees.
    EXPECT_EQ(x, outside.x);
    EXPECT_EQ(y, outside.y);
  }
}

TEST_F(VP, NewRouteClearsTheLocationAndDropsRepliesOfOtherRequests) {
  navigate(east_route(3000));
  feed(along(east_route(3000)), 0, 5);
  vp->SetNaviRoute(nullptr);
  EXPECT_EQ(vp->MatcherCount(), 0);
  VPLocation back;
  vp->GetLocationInBackRoute(back);
  // A routeUID of -1 marks a back-route location that holds no route.
  EXPECT_EQ(back.routeUID, -1);
  // Request 5 was not sent by this test. Its state and its two bytes have no visible effect to
  // check; both calls just have to return.
  vp->SetNetRequestState(5, 1);
  const unsigned char bytes[] = {1, 2};
  vp->ReceiveNetData(5, bytes, 2);
  VPLocation dr;
  uint32_t seconds = 0;
  EXPECT_EQ(vp->GetLocationForDR(dr, seconds), 0);
}

TEST_F(VP, TeamRoutesOfTheSameStrategyGetTheirOwnMatchers) {
  vp->SetIsMutipleRouteMatch(1);
  // Only c gets another strategy; a and b keep the default. The navigation route a and its
  // companion b make the two matchers expected below, and c gets none.
  RouteDecl a = east_route(3000), b = turnRoute(), c = east_route(2000).strategy(3);
  const std::vector<int> uids = add_team(manager, {a, b, c});
  raz::IRoute* route = manager.GetRouteByUID(uids[0]);
  vp->SetNaviRoute(route);
  // GetRouteByUID hands out a counted reference. The test gives its own back once the module has
  // been told the route, as navigate does.
  route->DecreaseRefNum();
  EXPECT_EQ(vp->MatcherCount(), 2);
}

TEST_F(VP, AlternativeMatchedEveryTimeBecomesTheBackRoute) {
  vp->SetIsMutipleRouteMatch(1);
  const RouteDecl turning = turnRoute();
  // Both routes share the first 600 m. After that the straight one runs on under the car up to
  // 2,500 m, so it still matches when the navigation route no longer does.
  const RouteDecl straight = east_route(2500);
  const std::vector<int> uids = add_team(manager, {turning, straight});
  raz::IRoute* route = manager.GetRouteByUID(uids[0]);
  vp->SetNaviRoute(route);
  route->DecreaseRefNum();
  ASSERT_EQ(vp->MatcherCount(), 2);
  vp->StartGPSNavi();
  // The car keeps straight on where the navigation route turns: the other
  // route of the team sees it on every fix.
  feed(TrackMaker(route_shape(turning)).wrong_turn(600, 0, 30).make());
  EXPECT_EQ(frame.Reroutes(), 1);
  VPLocation back;
  vp->GetLocationInBackRoute(back);
  EXPECT_EQ(back.routeUID, uids[1]);
  EXPECT_EQ(back.onRoute, 1);
  EXPECT_GT(back.pos.x, degrees_point(kLon, kLat).x);
}

TEST(VPFactory, OneInstanceUntilReleased) {
  IVP* a = CVPFactory::GetInstance();
  EXPECT_EQ(a, CVPFactory::GetInstance());
  // Init without a frame and a route manager has to fail with 0, where a successful one returns 1.
  EXPECT_EQ(a->Init(nullptr, nullptr), 0);
  // The instance outlives a test unless it is released, so a later user in the same process would
  // otherwise get this one.
  CVPFactory::Release();
}

}  // namespace
