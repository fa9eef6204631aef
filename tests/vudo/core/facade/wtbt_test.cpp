/*
 * Drives the walking facade step by step and checks its queries, settings, spoken texts and
 * reroute handling. The fixture installs a manual clock and switches the position module and
 * guidance to manual cycles before Init, so whole walks run without waiting. Routes are built
 * straight into the route manager and selected; each fix then passes through the position module
 * to guidance, or the emulator is stepped instead. Results are read from the events and sounds
 * recorded by the host and from the engine's status.
 */
#include "vudo/core/facade/wtbt.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "raz/baselib/clock.hpp"
#include "tests/support/vudo/test_host.hpp"
#include "tests/support/vudo/walk_route_builder.hpp"
#include "vudo/guidance/dg.hpp"
#include "vudo/position/vp.hpp"

namespace {

using namespace std::chrono_literals;
using vudo::CWTBT;
using vudo_test::kWalkStart;
using vudo_test::walk_offset;
using vudo_test::WalkSeg;
using vudo_test::VudoTestHost;

TEST(WalkingFacadeFactory, OneInstanceUntilReleased) {
  vudo::IWTBT* a = vudo::CWTBTFactory::GetInstance();
  EXPECT_EQ(vudo::CWTBTFactory::GetInstance(), a);
  EXPECT_STREQ(a->GetVersion(), "BASE_1.1.5_15-6-24");
  vudo::CWTBTFactory::Release();
  vudo::IWTBT* b = vudo::CWTBTFactory::GetInstance();
  VudoTestHost host;
  // A failed Init uses up the one run as well, so the correct arguments on the next line are
  // refused too.
  EXPECT_EQ(b->Init(&host, nullptr, "code", nullptr, "dev"), 0);
  EXPECT_EQ(b->Init(&host, "/tmp", "code", nullptr, "dev"), 0);  // initialisation runs once
  vudo::CWTBTFactory::Release();
}

// The facade with its modules stepped by the test: the position module's
// cycle and guidance's emulator run only when asked, on the test's clock.
class WalkingFacade : public ::testing::Test {
 protected:
  // Clock and manual cycles are set before Init, so that the modules it brings up are already
  // under the test's control.
  void SetUp() override {
    RAZ_BaseLib::SetClock(&clock);
    vudo::CVPFactory::SetManualCycles(true);
    vudo::CDGFactory::SetManualCycles(true);
    ASSERT_EQ(engine.Init(&host, "/tmp", "code", nullptr, "dev"), 1);
  }
  // The engine goes first, while the clock it reads is still installed. The clock is a member of
  // the fixture, so the global pointer must be reset before the fixture is gone.
  void TearDown() override {
    engine.Destroy();
    vudo::CVPFactory::SetManualCycles(false);
    vudo::CDGFactory::SetManualCycles(false);
    RAZ_BaseLib::SetClock(nullptr);
  }
  // A team of one route, selected.
  int AddRoute(const std::vector<WalkSeg>& segs) {
    const int id = vudo_test::add_walk_team(*engine.RouteManager(), kWalkStart, {segs})[0];
    engine.SelectRoute(id);
    return id;
  }
  // Sends one fix and lets the position module work until nothing is left, so its effects are
  // complete on return. Engine coordinates have 3600000 units to a degree. The time of day comes
  // from the running counter: 75 gives minute 1, second 15.
  void Fix(const tag_GeoPoint& at, double course = 90) {
    engine.SetGPSInfo(0, 5, course, at.x / 3600000.0, at.y / 3600000.0, 4, course, 2026, 12, 17, 10, second / 60,
                      second % 60);
    ++second;
    clock.Advance(1000ms);
    while (engine.Position()->RunOnce()) {
    }
  }
  // Matches the beginning of an event, so callers can leave out trailing values.
  size_t Count(const std::string& event) {
    const auto e = host.events();
    return size_t(std::count_if(e.begin(), e.end(), [&](const std::string& s) { return s.rfind(event, 0) == 0; }));
  }

  RAZ_BaseLib::ManualClock clock;
  VudoTestHost host;
  CWTBT engine;
  // Runs on over all walks of a test, so that the time of the fixes never goes back.
  int second = 0;
};

TEST_F(WalkingFacade, QueriesWithoutASelectedRouteAnswerTheirDefaults) {
  int count = 7;
  EXPECT_EQ(engine.GetSegNum(), -1);
  EXPECT_EQ(engine.GetRouteLength(), -1);
  EXPECT_EQ(engine.GetSegCoor(0, count), nullptr);
  EXPECT_EQ(engine.GetNaviGuideList(count), nullptr);
  EXPECT_EQ(engine.GetAllRouteID(count), nullptr);
  // Set again because the calls above may have written it; GetRecentGPS must leave it alone when
  // it has nothing to give.
  count = 7;
  EXPECT_EQ(engine.GetRecentGPS(1, 2, count), nullptr);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(engine.StartGPSNavi(), 0);
  EXPECT_EQ(engine.StartEmulatorNavi(), 0);
  EXPECT_EQ(engine.Reroute(-1, 0), 0);
}

TEST_F(WalkingFacade, SegmentAndLinkQueries) {
  // 120 m cut every 30 m gives the first segment four links and five points, which the counts
  // below rely on.
  AddRoute({WalkSeg(120).every(30).act(10).lightsAt({0, 1, 0, 0}).formWaysAt({0, 0, 2, 2}),
            WalkSeg(80).act(13), WalkSeg(60).act(0, 92)});
  EXPECT_EQ(engine.GetSegNum(), 3);
  const std::pair<int, int> icons[] = {{0, 5}, {1, 9}, {2, 19}, {3, -1}};
  for (const auto& [s, icon] : icons) EXPECT_EQ(engine.GetSegTurnIcon(s), icon) << s;
  EXPECT_EQ(engine.HaveTrafficLights(0, 1), 1);
  EXPECT_EQ(engine.HaveTrafficLights(0, 3), 2);
  EXPECT_EQ(engine.HaveTrafficLights(0, 0), -1);
  // A link gets its share of the segment's time by length, in whole numbers and at least 1: a link
  // of 30 m in 120 m gets a quarter.
  EXPECT_EQ(engine.GetLinkTime(0, 0), std::max(1, engine.GetLinkLength(0, 0) * engine.GetSegTime(0) /
                                                      engine.GetSegLength(0)));
  EXPECT_EQ(engine.GetSegTime(9), 1);
  EXPECT_EQ(engine.GetLinkFormWay(0, 2), 2);
  EXPECT_EQ(engine.GetLinkFormWay(0, 9), -1);
  EXPECT_EQ(engine.GetLinkIOFlag(0, 9), 0);
  int count = 0;
  const double* link = engine.GetLinkCoor(0, 1, count);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(count, 2);
  // Both calls return pointers into one coordinate array. Link 1 begins at point 1, and a point
  // takes two doubles, hence the distance of 2.
  EXPECT_EQ(engine.GetSegCoor(0, count), link - 2);
  EXPECT_EQ(count, 5);
  double lon = 0, lat = 0;
  EXPECT_EQ(engine.GetStartCoor(lon, lat), 1);
  EXPECT_NEAR(lon, kWalkStart.x / 3600000.0, 1e-9);
  EXPECT_NE(engine.GetNaviGuideSplitList(count), nullptr);
  EXPECT_EQ(count, 5);  // the first two segments split
}

TEST_F(WalkingFacade, SetParamStoresBoundedValues) {
  // One byte over the 127 that the planner keeps. The facade refuses such a value, whereas the
  // planner's own setter cuts it.
  const std::string longValue(128, 'x');
  const std::tuple<const char*, const char*, int> cases[] = {
      {"userid", "u1", 1}, {"userpwd", "p", 1}, {"deviceID", "d2", 1}, {"userCode", "c", 1},
      {"clientDiv", "x", 1}, {"other", "v", 0}, {"userid", longValue.c_str(), 0}, {"userid", nullptr, 0}};
  for (const auto& [key, value, result] : cases) EXPECT_EQ(engine.SetParam(key, value), result) << key;
}

TEST_F(WalkingFacade, RequestsWithoutStartsUseTheCurrentPosition) {
  const double end[2] = {116.41, 39.92};
  // An end count of zero is refused even though the pointer is valid.
  EXPECT_EQ(engine.RequestRoute(0, 0x20, 0, end, 0, nullptr), 0);
  ASSERT_EQ(engine.SetCarLocation(0, 116.40, 39.90), 0);
  ASSERT_EQ(engine.RequestRoute(0, 0x20, 1, end, 0, nullptr), 1);
  const auto body = host.requests().back().body;
  // Only the leading digits are compared, because the last decimals carry float rounding. The end
  // at 116.41 cannot match, so the text must come from the position set above.
  EXPECT_NE(body.find("116.4000"), std::string::npos) << body;
  EXPECT_EQ(engine.RoutePlanner()->GetRouteFlag() & 0x20, 0x20 & 0x210B8);
}

// A walk along the route with real fixes: the position module matches
// them, guidance speaks and reports arrival, the facade stops.
TEST_F(WalkingFacade, AGpsWalkIsGuidedToTheDestination) {
  AddRoute({WalkSeg(200).act(1, 90).named(u"中关村大街"), WalkSeg(150).dir(0).act(0, 36).named(u"知春路")});
  ASSERT_EQ(engine.StartGPSNavi(), 1);
  EXPECT_EQ(engine.Status().GetIsStartNavi(), 1);
  for (int d = 0; d <= 200; d += 5) Fix(walk_offset(kWalkStart, 90, d));
  const tag_GeoPoint corner = walk_offset(kWalkStart, 90, 200);
  // Guidance may report arrival before the last metre and stop the navigation, so the loop ends
  // with it. For the same reason the driven distance below is only required to pass 300 of the 350
  // m.
  for (int d = 5; d <= 150 && engine.Status().GetIsStartNavi() != 0; d += 5) Fix(walk_offset(corner, 0, d), 0);
  const auto sounds = host.sounds();
  ASSERT_FALSE(sounds.empty());
  EXPECT_EQ(sounds.front(), "从当前位置出发");
  EXPECT_NE(std::find(sounds.begin(), sounds.end(), "前方五十米左转，然后通过人行横道"), sounds.end());
  EXPECT_EQ(sounds.back(), "到达目的地附近，步行导航结束");
  EXPECT_EQ(Count("arrive 0"), 1u);
  EXPECT_EQ(engine.Status().GetIsStartNavi(), 0);
  EXPECT_GT(Count("location 1"), 20u);
  EXPECT_GT(engine.GetNaviStaticInfo()->drivenDistance, 300);
}

TEST_F(WalkingFacade, LeavingTheRouteAsksTheHostForANewRoute) {
  AddRoute({WalkSeg(300).act(1), WalkSeg(300).dir(0).act(0, 36)});
  ASSERT_EQ(engine.StartGPSNavi(), 1);
  for (int d = 0; d <= 100; d += 10) Fix(walk_offset(kWalkStart, 90, d));
  const tag_GeoPoint off = walk_offset(kWalkStart, 90, 100);
  // Walks away to the south until the engine asks for a new route; the limit of 600 m ends the
  // loop if it never does.
  for (int d = 20; d <= 600 && Count("off route") == 0; d += 20) Fix(walk_offset(off, 180, d), 180);
  EXPECT_EQ(Count("off route"), 1u);
  EXPECT_EQ(Count("vibrate 0 0"), 1u);
  EXPECT_EQ(engine.Status().GetRerouteState(), 1);
  EXPECT_EQ(engine.GetConfirmReroute(), 0);  // a reroute is pending
  EXPECT_EQ(engine.Reroute(-1, 0), 1);
  EXPECT_EQ(engine.Status().GetRouteCalcType(), 1);
}

// Route ids only grow: a route numbered past 16 bits is matched and guided
// under its whole id.
TEST_F(WalkingFacade, RouteIdsPastSixteenBitsAreMatchedAndGuided) {
  // Cut to 16 bits, 65536 and 1 << 20 would both become 0 and 65543 would become 7; 65535 is the
  // last id that fits.
  for (const int wanted : {65535, 65536, 65543, 1 << 20}) {
    SCOPED_TRACE(wanted);
    const int id = vudo_test::add_walk_team(*engine.RouteManager(), kWalkStart,
                                            {{WalkSeg(200).act(0, 36).named(u"中关村大街")}})[0];
    vudo::IRoute* route = engine.RouteManager()->GetRouteByUID(id);
    ASSERT_NE(route, nullptr);
    // The id is replaced after the route was built, so from here on the route is found only under
    // the new number.
    route->SetUniqueID(wanted);
    route->DecreaseRefNum();
    ASSERT_EQ(engine.SelectRoute(wanted), wanted);
    ASSERT_EQ(engine.StartGPSNavi(), 1);
    // The host keeps its events over all four ids, so arrivals are counted from here.
    const size_t arrivals = Count("arrive 0");
    for (int d = 0; d <= 200 && engine.Status().GetIsStartNavi() != 0; d += 5) Fix(walk_offset(kWalkStart, 90, d));
    EXPECT_EQ(Count("arrive 0"), arrivals + 1);
    EXPECT_EQ(engine.Status().GetIsStartNavi(), 0);
    engine.StopNavi();
  }
}

// A walker who leaves the route from its second segment, a few metres per
// fix, hears the off-route reminder before the new route is asked for.
TEST_F(WalkingFacade, TheOffRouteReminderComesWhenLeavingFromAnInnerSegment) {
  AddRoute({WalkSeg(200).act(1), WalkSeg(300).dir(0).act(2), WalkSeg(300).dir(270).act(0, 36)});
  ASSERT_EQ(engine.StartGPSNavi(), 1);
  for (int d = 0; d <= 200; d += 4) Fix(walk_offset(kWalkStart, 90, d));
  const tag_GeoPoint corner = walk_offset(kWalkStart, 90, 200);
  for (int d = 3; d <= 60; d += 3) Fix(walk_offset(corner, 0, d), 0);
  const tag_GeoPoint leave = walk_offset(corner, 0, 60);
  const std::string reminder = "您可能已偏离路线，请留意。";
  auto reminders = [&] {
    const auto sounds = host.sounds();
    return std::count(sounds.begin(), sounds.end(), reminder);
  };
  double off = 0;
  for (int i = 0; i < 200 && Count("off route") == 0; ++i) {
    // The steps run 2, 3, 4, 2 and so on; 200 of them would reach 599 m, which bounds the loop.
    off += 2 + i % 3;  // 2 to 4 m per fix, away to the east
    Fix(walk_offset(leave, 90, off), 90);
  }
  EXPECT_EQ(reminders(), 1);
  EXPECT_EQ(Count("off route"), 1u);
}

TEST_F(WalkingFacade, AnEmulatedWalkEndsWithTheHostTold) {
  AddRoute({WalkSeg(200).act(2), WalkSeg(100).act(0, 36)});
  engine.SetEmulatorSpeed(250);
  // A speed of 250 is held at the upper limit of 200.
  EXPECT_EQ(engine.Status().GetSimNaviSpeed(), 200);
  engine.SetEmulatorSpeed(36);
  ASSERT_EQ(engine.StartEmulatorNavi(), 1);
  EXPECT_EQ(engine.StartEmulatorNavi(), 1);
  engine.PauseNavi();
  EXPECT_EQ(engine.Status().GetIsSimPause(), 1);
  engine.ResumeNavi();
  // At 36 km/h the 300 m take about 30 steps of a second, well within the 100 allowed.
  for (int i = 0; i < 100 && engine.Status().GetIsStartEmulator() != 0; ++i) {
    engine.Guidance()->EmulatorCycle();
    clock.Advance(1000ms);
  }
  EXPECT_EQ(Count("end emulator"), 1u);
  EXPECT_EQ(engine.Status().GetIsStartEmulator(), 0);
  EXPECT_FALSE(host.sounds().empty());
}

}  // namespace
