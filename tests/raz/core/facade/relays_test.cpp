/*
 * Drives the facade from the side of its modules: a test calls the frame interface that a
 * recording module was given, then looks at what came out at the recording host, in the status
 * record and in the log files. Most host callbacks are bracketed in the notify log by an "I" line
 * and an "O" line. Two separate states steer the relays: the status record's start flags decide
 * whether a car location is sent, held or dropped, while the navigation state reported by the
 * modules gates off-route and match-route notices. Tests therefore set the one, the other or both
 * before calling a frame.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "raz/core/route/i_route_manager.hpp"
#include "raz/core/route/navi_status.hpp"
#include "raz/position/probe_information.hpp"
#include "tests/raz/core/facade/facade_fixture.hpp"
#include "tests/support/raz/route/route_builder.hpp"

namespace facade_test {
namespace {

// Location and Update build the two inputs that interact in these tests: a vehicle position, and
// the guidance update that can release a held one. Neither touches the engine, so the order in
// which a test passes them on is its own choice.
class FacadeRelays : public FacadeTest {
 protected:
  void SetUp() override {
    FacadeTest::SetUp();
    MakeEngine();
    ASSERT_EQ(InitEngine(), 1);
  }
  CNaviStatus& Status() { return *Tbt()->Status(); }

  // The default position is 418640000 / 3600000 = 116.288889 degrees east and 143940000 / 3600000
  // = 39.983333 north; the log checks below rely on these figures.
  static VPLocation Location(int onRoute, uint32_t x = 418640000, uint32_t y = 143940000) {
    VPLocation vp;
    vp.valid = 1;
    vp.onRoute = onRoute;
    vp.pos.x = x;
    vp.pos.y = y;
    vp.dir = 90;
    vp.speed = 42;
    return vp;
  }
  // The remaining distances, times and indices all differ, so two swapped fields cannot go
  // unnoticed. The mode matters most: 2 moves the status position and keeps a held location
  // waiting, 1 leaves the position alone and lets the location go.
  static tag_DGNaviInfo Update(int naviMode) {
    tag_DGNaviInfo info;
    info.naviMode = naviMode;
    info.routeRemainDistance = 12000;
    info.routeRemainTime = 900;
    info.segmentRemainDistance = 350;
    info.segmentRemainTime = 30;
    info.currentSegmentIndex = 3;
    info.currentLinkNumber = 4;
    info.currentPointNumber = 5;
    info.carDirection = 180;
    info.longitude = 116.5;
    info.latitude = 39.25;
    return info;
  }
  std::vector<std::string> Notify() { return LogTexts(m_work, "notify"); }
};

TEST_F(FacadeRelays, FrameCallsReachTheHostBracketedInTheNotifyLog) {
  static const unsigned char kPng[] = {0x89, 'P', 'N', 'G'};
  static const char16_t kText[] = u"前方";
  struct Row {
    const char* what;
    // The rows pass generic lambdas, so one table can reach the frames of guidance and of the
    // radar alike.
    std::function<void(test_support::RecordingModules&)> call;
    const char* hostOp;
    std::vector<int> ints;  // expected host integer arguments
    const char* logName;    // between "I " / "O " in the notify log
  };
  // NotifyMessage carries several notices, told apart by the first integer: 1 toll, 2 traffic
  // request state, 3 end info, 4 parallel road. Turning point and camera share 8 and differ in the
  // third integer, 1 against 2. ShowCross likewise starts with 1 for a picture and 2 for a vector
  // junction.
  const Row rows[] = {
      {"show junction picture", [](auto& m) { m.DGFrame()->ShowCross(kPng, kPng, 4, 4); }, "ShowCross",
       {1, 4, 4, 1}, "ShowCross, SegId -1"},
      {"show vector junction", [](auto& m) { m.DGFrame()->ShowVectorCross(kPng, 400, 300); }, "ShowCross",
       {2, 400, 300, 0}, "ShowCross"},
      {"hide junction", [](auto& m) { m.DGFrame()->HideCross(); }, "HideCross", {}, "HideCross"},
      {"lanes", [](auto& m) { m.DGFrame()->ShowLaneInfo(kPng, kPng); }, "ShowLaneInfo", {1, 1}, "ShowLaneInfo"},
      {"hide lanes", [](auto& m) { m.DGFrame()->HideLaneInfo(); }, "HideLaneInfo", {}, "HideLaneInfo"},
      // Guidance's own sound type is replaced by 1; its scene is passed on.
      {"guidance voice", [](auto& m) { m.DGFrame()->PlayNaviSound(7, kText, 2, 9); }, "PlayNaviSound", {1, 2, 9},
       "PlayNaviSound"},
      {"lock screen", [](auto& m) { m.DGFrame()->LockScreenNaviTips(kText, 2, 3, 250); }, "LockScreenNaviTips",
       {2, 3, 250}, "LockScreenNaviTips"},
      {"toll", [](auto& m) { m.DGFrame()->ChangeTollState(1, 15, kText); }, "NotifyMessage", {1, 1, 15},
       "NotifyMessage ChangeTollState"},
      {"end info", [](auto& m) { m.DGFrame()->ReadyToShowEndInfo(); }, "NotifyMessage", {3, 1, 0},
       "NotifyMessage ReadyToShowEndInfo"},
      {"turning point", [](auto& m) { m.DGFrame()->PassTurningPoint(); }, "NotifyMessage", {8, 1, 1},
       "NotifyMessage PassTurningPoint"},
      {"camera passed", [](auto& m) { m.DGFrame()->PassCamera(); }, "NotifyMessage", {8, 1, 2},
       "NotifyMessage PassCamera"},
      {"parallel road", [](auto& m) { m.DGFrame()->ChangeParalleRoadState(5); }, "NotifyMessage", {4, 5, 0},
       "NotifyMessage ChangeParalleRoadState"},
      {"way point", [](auto& m) { m.DGFrame()->ArriveWay(2); }, "ArriveWay", {2}, "ArriveWay"},
      {"emulator end", [](auto& m) { m.DGFrame()->EndEmulatorNavi(); }, "EndEmulatorNavi", {}, "EndEmulatorNavi"},
      {"traffic panel", [](auto& m) { m.RadarFrame()->ShowTrafficPanel(kPng, 4); }, "ShowTrafficPanel", {4},
       "ShowTrafficPanel"},
      {"hide traffic panel", [](auto& m) { m.RadarFrame()->HideTrafficPanel(); }, "HideTrafficPanel", {},
       "HideTrafficPanel"},
      {"traffic request state", [](auto& m) { m.RadarFrame()->NoticeTrafficRequestState(3, 4); }, "NotifyMessage",
       {2, 3, 4}, "NotifyMessage NoticeTrafficRequestState"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    m_host.Clear();
    // The host is emptied for every row but the log file is not, so the row's own lines are found
    // by counting from here.
    const std::size_t logBefore = Notify().size();
    row.call(*m_modules);
    const auto calls = m_host.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].op, row.hostOp);
    EXPECT_EQ(calls[0].ints, row.ints);
    const auto notify = Notify();
    // Exactly two new lines: a callback logged twice, or one missing its closing line, fails here.
    ASSERT_EQ(notify.size(), logBefore + 2);
    EXPECT_EQ(notify[logBefore], std::string("I ") + row.logName);
    // Only the opening line of the junction picture carries the segment number; its closing line
    // is the bare name. In the other rows both lines use the same text.
    EXPECT_EQ(notify[logBefore + 1], std::string("O ") + (std::string(row.logName) == "ShowCross, SegId -1"
                                                              ? "ShowCross"
                                                              : row.logName));
  }
  // Texts reach the host as copies.
  EXPECT_EQ(m_host.CallsOf("NotifyMessage")[0].ints[0], 2);
  // The host still holds the call of the table's last row, the traffic request notice with its
  // leading 2. Clearing it makes index 0 the toll call.
  m_host.Clear();
  m_modules->DGFrame()->ChangeTollState(1, 15, kText);
  EXPECT_EQ(m_host.Calls()[0].text, u"前方");
}

// A null text and a length of zero are each enough to drop a sound, for guidance and for the
// radar. The caller gets 0 back, and the host is not called.
TEST_F(FacadeRelays, SoundsWithoutTextAreDropped) {
  static const char16_t kText[] = u"x";
  EXPECT_EQ(m_modules->DGFrame()->PlayNaviSound(1, nullptr, 3, 0), 0);
  EXPECT_EQ(m_modules->DGFrame()->PlayNaviSound(1, kText, 0, 0), 0);
  EXPECT_EQ(m_modules->RadarFrame()->PlayNaviSound(1, nullptr, 1), 0);
  EXPECT_EQ(m_modules->RadarFrame()->PlayNaviSound(1, kText, 0), 0);
  EXPECT_EQ(m_host.Count("PlayNaviSound"), 0u);
}

TEST_F(FacadeRelays, TrafficBroadcastKindsMapToHostSoundTypes) {
  static const char16_t kText[] = u"拥堵";
  // Kinds 1 and 7 share host type 2, while kind 5 goes out as type 0. It is still delivered and
  // still answered with 1, so type 0 does not mean dropped.
  const std::pair<int, int> rows[] = {{1, 2}, {2, 3}, {3, 4}, {7, 2}, {8, 8}, {5, 0}};
  for (const auto& [kind, type] : rows) {
    m_host.Clear();
    EXPECT_EQ(m_modules->RadarFrame()->PlayNaviSound(kind, kText, 2), 1) << kind;
    const auto calls = m_host.CallsOf("PlayNaviSound");
    ASSERT_EQ(calls.size(), 1u);
    // The radar's call has no scene argument, and the host gets -1 in the place where guidance's
    // scene would stand.
    EXPECT_EQ(calls[0].ints, (std::vector<int>{type, 2, -1})) << "kind " << kind;
  }
}

TEST_F(FacadeRelays, SpareTimeFollowsTheHostsPlayState) {
  // Only state 1 counts as busy. The other values tried, including 2 and the negative one, give
  // spare time, so a host answering with an error does not silence the modules.
  const std::pair<int, int> rows[] = {{1, 0}, {0, 1}, {2, 1}, {-1, 1}};
  for (const auto& [state, spare] : rows) {
    m_host.SetPlayState(state);
    EXPECT_EQ(m_modules->DGFrame()->IsSpareTime(), spare) << state;
    EXPECT_EQ(m_modules->RadarFrame()->IsSpareTime(), spare) << state;
    // The facade remembers the host's raw answer, not the 0 or 1 derived from it.
    EXPECT_EQ(Tbt()->LastPlayState(), state);
  }
}

TEST_F(FacadeRelays, NavigationUpdateReachesHostAndStatusAndLog) {
  tag_DGNaviInfo info = Update(2);
  m_modules->DGFrame()->UpdateNaviInfor(info);
  const auto calls = m_host.CallsOf("UpdateNaviInfo");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].naviInfo.routeRemainDistance, 12000);
  EXPECT_EQ(Status().GetTotalRemainDist(), 12000u);
  EXPECT_EQ(Status().GetTotalRemainTime(), 900u);
  EXPECT_EQ(Status().GetSegmentRemainDist(), 350u);
  EXPECT_EQ(Status().GetSegmentNo(), 3);
  EXPECT_EQ(Status().GetLinkNo(), 4);
  EXPECT_EQ(Status().GetPointNo(), 5);
  // naviMode 2 also moves the status position to the record's.
  EXPECT_EQ(Status().GetGPSGeoX(), 419400000u);
  // 39.25 degrees x 3600000 = 141300000; the longitude above is 116.5 x 3600000 = 419400000.
  EXPECT_EQ(Status().GetGPSGeoY(), 141300000u);
  const auto lines = LogTexts(m_work, "dgupdate");
  ASSERT_EQ(lines.size(), 1u);
  // After position and direction the line lists both remaining distances, route then segment, and
  // after them both remaining times, followed by the segment, link and point indices. The column
  // padding is part of the comparison, so changing a field width breaks it.
  EXPECT_NE(lines[0].find(", 116.500000, 39.250000, 180,    12000,   350,      900,    30,   3,   4,   5"),
            std::string::npos)
      << lines[0];
  EXPECT_EQ(Notify(), (std::vector<std::string>{"I UpdateNaviInfo", "O UpdateNaviInfo"}));
}

TEST_F(FacadeRelays, GPSModeUpdateKeepsTheStatusPosition) {
  // Read before the update, whose longitude of 116.5 would otherwise turn the position into
  // 419400000.
  const unsigned x = Status().GetGPSGeoX();
  tag_DGNaviInfo info = Update(1);
  m_modules->DGFrame()->UpdateNaviInfor(info);
  EXPECT_EQ(Status().GetGPSGeoX(), x);
}

TEST_F(FacadeRelays, ProbeGetsNavigationStateAndStrategyFour) {
  tag_ProbeInformation probe;
  probe.latitude = 39.9;
  probe.longitude = 116.3;
  // This first probe is sent before navigation starts and before a route is set; both of its flags
  // must be 0.
  m_modules->VPFrame()->SetProbeInfo(probe);
  Status().SetIsStartNavi(1);
  raz::IRouteManager& routes = *Tbt()->RouteManager();
  const int uid = raz_test::add_route(routes, raz_test::RouteDecl{}.strategy(4).segment(
                                                  raz_test::SegmentDecl{}.link(raz_test::LinkDecl{}.east(500))));
  // With navigation started and a navigation route of strategy 4 in place, the second probe
  // carries 1 in both fields. The route has to be the navigation route, not merely be in the
  // store, before the probe is sent.
  routes.SetNaviRoute(uid);
  m_modules->VPFrame()->SetProbeInfo(probe);
  const auto probes = m_modules->EventsOf("radar", "SetGPSInfor");
  ASSERT_EQ(probes.size(), 2u);
  EXPECT_EQ(probes[0].a, 0);
  EXPECT_EQ(probes[0].b, 0);
  EXPECT_EQ(probes[1].a, 1);
  EXPECT_EQ(probes[1].b, 1);
  EXPECT_DOUBLE_EQ(probes[1].points[0], 39.9);
}

TEST_F(FacadeRelays, LocationOffTheRouteIsSentAtOnceEvenWhileNavigating) {
  Status().SetIsStartNavi(1);
  // An off-route location does not wait for a guidance update, and none is sent in this test. The
  // host call must come from this line alone.
  m_modules->VPFrame()->VehiclePositionChange(Location(0));
  const auto calls = m_host.CallsOf("CarLocationChange");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].location.matchStatus, 0);
  EXPECT_DOUBLE_EQ(calls[0].location.longitude, 418640000 / 3600000.0);
  EXPECT_EQ(calls[0].location.direction, 90);
  EXPECT_EQ(calls[0].location.speed, 42);
  EXPECT_EQ(Status().GetGPSGeoX(), 418640000u);
  // Guidance gets the location too.
  EXPECT_EQ(m_modules->EventsOf("dg", "VPLocationChange").size(), 1u);
  const auto temp = LogTexts(m_work, "temp");
  ASSERT_EQ(temp.size(), 1u);
  // The search covers the middle of the line, starting with the default position in degrees and
  // the direction 90.
  EXPECT_NE(temp[0].find(", 116.288889, 39.983333,  90,     0, 1, 0"), std::string::npos) << temp[0];
}

TEST_F(FacadeRelays, LocationOnTheRouteWaitsForTheNextGuidanceUpdateWhileNavigating) {
  Status().SetIsStartNavi(1);
  m_modules->VPFrame()->VehiclePositionChange(Location(1));
  // The location is held instead of sent, so that the host hears of it after the guidance update
  // it belongs with.
  EXPECT_EQ(m_host.Count("CarLocationChange"), 0u);
  // An update of the emulator kind keeps it pending.
  tag_DGNaviInfo emulated = Update(2);
  m_modules->DGFrame()->UpdateNaviInfor(emulated);
  EXPECT_EQ(m_host.Count("CarLocationChange"), 0u);
  tag_DGNaviInfo gps = Update(1);
  m_modules->DGFrame()->UpdateNaviInfor(gps);
  // The location comes after the update that released it, never before. The first UpdateNaviInfo
  // is the mode 2 one, which passed without releasing anything.
  EXPECT_EQ(m_host.Ops(), (std::vector<std::string>{"UpdateNaviInfo", "UpdateNaviInfo", "CarLocationChange"}));
  EXPECT_EQ(m_host.CallsOf("CarLocationChange")[0].location.matchStatus, 1);
  // Sent once: the next update finds nothing pending.
  m_modules->DGFrame()->UpdateNaviInfor(gps);
  EXPECT_EQ(m_host.Count("CarLocationChange"), 1u);
}

TEST_F(FacadeRelays, AlternatePositionIsShownWithMatchStatus2) {
  // The location also says it is on the route, which alone would give match status 1; the
  // alternate position takes precedence. As navigation has not started, it is sent without
  // waiting.
  VPLocation vp = Location(1);
  vp.useAltPos = 1;
  vp.altPos.x = 3600000 * 100;
  vp.altPos.y = 3600000 * 30;
  vp.altDir = 270;
  m_modules->VPFrame()->VehiclePositionChange(vp);
  const auto calls = m_host.CallsOf("CarLocationChange");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].location.matchStatus, 2);
  // The alternate position replaces the matched one entirely: 100 degrees instead of 116.288889,
  // and direction 270 instead of 90.
  EXPECT_DOUBLE_EQ(calls[0].location.longitude, 100.0);
  EXPECT_DOUBLE_EQ(calls[0].location.latitude, 30.0);
  EXPECT_EQ(calls[0].location.direction, 270);
}

TEST_F(FacadeRelays, NoCarLocationDuringEmulation) {
  Status().SetIsStartEmulator(1);
  const unsigned x = Status().GetGPSGeoX();
  m_modules->VPFrame()->VehiclePositionChange(Location(0));
  m_modules->VPFrame()->VehiclePositionChange(Location(1));
  // All three ways by which a location could reach the host are tried: off the route, on the
  // route, and an invalid fix.
  m_modules->VPFrame()->InvalidGPSUpdate(Location(0));
  tag_DGNaviInfo info = Update(1);
  // A mode 1 update would release a held location, so this shows that the on-route one above was
  // not kept for later. The update itself still reaches the host.
  m_modules->DGFrame()->UpdateNaviInfor(info);
  EXPECT_EQ(m_host.Count("CarLocationChange"), 0u);
  EXPECT_EQ(m_host.Count("UpdateNaviInfo"), 1u);
  EXPECT_EQ(Status().GetGPSGeoX(), x) << "the emulated drive owns the position";
}

TEST_F(FacadeRelays, InvalidGPSUpdateIsSentUnmatched) {
  // The input claims to be on the route, yet the host must see status 0: an invalid fix is not
  // reported as matched, whatever the flag says.
  VPLocation vp = Location(1);
  m_modules->VPFrame()->InvalidGPSUpdate(vp);
  const auto calls = m_host.CallsOf("CarLocationChange");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].location.matchStatus, 0);
}

// Updates with a pending location since the last off-route notice decide its
// status: up to five give 2, six or more give 1.
TEST_F(FacadeRelays, OffRouteStatusFollowsTheUpdateCounter) {
  m_modules->SetNaviState(1);
  // 5 and 6 are the two sides of the boundary. The rows share one engine, so each depends on the
  // previous notice having set the counter back to 0; otherwise the row with 5 updates would
  // follow on from earlier counts.
  const std::pair<int, int> rows[] = {{0, 2}, {5, 2}, {6, 1}, {9, 1}};
  for (const auto& [updates, status] : rows) {
    m_host.Clear();
    for (int i = 0; i < updates; ++i) {
      m_modules->VPFrame()->VehiclePositionChange(Location(1));
      tag_DGNaviInfo info = Update(1);
      m_modules->DGFrame()->UpdateNaviInfor(info);
    }
    // One location followed by one mode 1 update counts once, so the counter equals the number of
    // rounds.
    EXPECT_EQ(Tbt()->OffRouteCounter(), updates);
    m_modules->VPFrame()->Reroute();
    const auto calls = m_host.CallsOf("OffRoute");
    ASSERT_EQ(calls.size(), 1u) << updates;
    EXPECT_EQ(calls[0].ints[0], status) << updates << " updates";
    EXPECT_EQ(Tbt()->OffRouteCounter(), 0);
  }
  EXPECT_EQ(LogTexts(m_work, "vp").back(), "OnOffRoute, Notified 1");
}

TEST_F(FacadeRelays, OffRouteIsNotSentOutsideGPSNavigationOrDuringAReroute) {
  // Two conditions are tried one at a time: first a navigation state other than 1, then state 1
  // with a reroute under way. Each suppressed notice still leaves its own log line, with 0 for not
  // notified.
  m_modules->SetNaviState(2);
  m_modules->VPFrame()->Reroute();
  m_modules->SetNaviState(1);
  Status().SetRerouteState(1);
  m_modules->VPFrame()->Reroute();
  EXPECT_EQ(m_host.Count("OffRoute"), 0u);
  EXPECT_EQ(LogTexts(m_work, "vp"),
            (std::vector<std::string>{"OnOffRoute, Notified 0", "OnOffRoute, Notified 0"}));
}

TEST_F(FacadeRelays, MatchRouteChangeAsksTheHostOnlyDuringGPSNavigation) {
  // The host would answer 1 from the start, so the 0 returned below is the facade's own and not
  // the host's.
  m_host.SetMatchRouteAnswer(1);
  EXPECT_EQ(m_modules->VPFrame()->MatchRouteChanged(7), 0);
  EXPECT_EQ(m_host.Count("MatchRouteChanged"), 0u);
  m_modules->SetNaviState(1);
  EXPECT_EQ(m_modules->VPFrame()->MatchRouteChanged(7), 1);
  const auto calls = m_host.CallsOf("MatchRouteChanged");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].ints[0], 7);
  EXPECT_EQ(LogTexts(m_work, "vp"),
            (std::vector<std::string>{"OnMatchRouteChanged,  return 0", "OnMatchRouteChanged,  return 1"}));
}

TEST_F(FacadeRelays, CameraListIsRelayedAndLogged) {
  tag_RouteCameraInfo cameras[2];
  // The log lines below show the field order: type, speed, distance. This camera is type 0 with
  // speed 60 at 300 m.
  cameras[0] = {0, 60, 300, 11};
  cameras[1] = {2, 0, 800, 12};
  m_modules->DGFrame()->UpdateViewCameraInfo(2, cameras);
  // An empty list is relayed too, with a null pointer and a count of 0, so that the host can clear
  // what it shows. The log then gets just the heading line.
  m_modules->DGFrame()->UpdateViewCameraInfo(0, nullptr);
  const auto calls = m_host.CallsOf("UpdateCameraInfo");
  ASSERT_EQ(calls.size(), 2u);
  ASSERT_EQ(calls[0].cameras.size(), 2u);
  EXPECT_EQ(calls[0].cameras[1].distance, 800);
  EXPECT_EQ(LogTexts(m_work, "camera_update"),
            (std::vector<std::string>{"UpdateCameraInfo-cameraNum[2]", "index=[0]Type=[0]Dist=[300]Speed=[60]",
                                      "index=[1]Type=[2]Dist=[800]Speed=[0]", "UpdateCameraInfo-cameraNum[0]"}));
  EXPECT_EQ(Notify(), (std::vector<std::string>{"I OnUpdateCameraInfo", "O OnUpdateCameraInfo",
                                                "I OnUpdateCameraInfo", "O OnUpdateCameraInfo"}));
}

TEST_F(FacadeRelays, RouteRequestOutcomeReachesTheHostExceptCancelAndSilentRequests) {
  // The state is set to busy before each of the three outcomes, since each must bring it back to
  // idle by itself, including the two the host never hears of.
  Tbt()->SetRoutingState(CTBT::kRoutingBusy);
  m_modules->RPFrame()->SetRouteRequestState(9, 1);
  EXPECT_EQ(Tbt()->RoutingState(), CTBT::kRoutingIdle);
  Tbt()->SetRoutingState(CTBT::kRoutingBusy);
  m_modules->RPFrame()->SetRouteRequestState(15, 1);  // cancelled
  EXPECT_EQ(Tbt()->RoutingState(), CTBT::kRoutingIdle);
  Tbt()->SetRoutingState(CTBT::kRoutingBusy);
  m_modules->RPFrame()->SetRouteRequestState(1, 3);  // the planner's silent request
  EXPECT_EQ(Tbt()->RoutingState(), CTBT::kRoutingIdle);
  const auto calls = m_host.CallsOf("SetRouteRequestState");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].ints[0], 9);
  // The suppressed outcomes leave no bracket in the notify log either.
  EXPECT_EQ(Notify(), (std::vector<std::string>{"I SetRouteRequestState 9", "O SetRouteRequestState"}));
}

TEST_F(FacadeRelays, FrameLogsGoToTheirKinds) {
  // The last argument picks the file for vehicle position: 2 goes to the off-route report, 1 to
  // the match log, 0 to its own log. The number after the text is its length, as in 8 for
  // "offroute".
  m_modules->VPFrame()->AppendLogInfo("offroute", 8, 0, 0, 1, 2);
  m_modules->VPFrame()->AppendLogInfo("match", 5, 0, 0, 1, 1);
  m_modules->VPFrame()->AppendLogInfo("vp-own", 6, 0, 0, 1, 0);
  m_modules->TMCFrame()->AppendLogInfo("tmc-own", 7, 0, 0, 1);
  m_modules->VectorCrossFrame()->AppendLogInfo("vec", 3, 0, 0, 1);
  m_modules->DGFrame()->AppendLogInfo("dg-own", 6, 0, 0, 1);
  m_modules->RadarFrame()->AppendLogInfo(3, "radio", 5, 0, 0, 1);
  EXPECT_EQ(LogLines(m_work, "offroute_rpt"), (std::vector<std::string>{"offroute"}));
  // The match log always carries a time stamp.
  ASSERT_EQ(LogLines(m_work, "matchinfo").size(), 1u);
  EXPECT_EQ(LogTexts(m_work, "matchinfo"), (std::vector<std::string>{"match"}));
  // LogTexts gives the bare text while the raw line differs from it; that difference is the time
  // stamp.
  EXPECT_NE(LogLines(m_work, "matchinfo")[0], "match");
  EXPECT_EQ(LogLines(m_work, "vp"), (std::vector<std::string>{"vp-own"}));
  EXPECT_EQ(LogLines(m_work, "tmc"), (std::vector<std::string>{"tmc-own"}));
  EXPECT_EQ(LogLines(m_work, "magmap"), (std::vector<std::string>{"vec"}));
  EXPECT_EQ(LogLines(m_work, "traffic"), (std::vector<std::string>{"radio"}));
  const auto dg = LogLines(m_work, "dg");
  // Only the last line is compared, so earlier lines in guidance's log do not disturb the check.
  EXPECT_EQ(dg.back(), "dg-own");
}

TEST_F(FacadeRelays, GuidanceAndTrafficQueriesReadTheStatusRecord) {
  IFrameForDG* dg = m_modules->DGFrame();
  EXPECT_EQ(dg->GetIsEmulator(), 0);
  EXPECT_EQ(dg->GetCarSpeed(), 0) << "no fix yet";
  Status().SetIsStartEmulator(1);
  // Nothing has set a speed here: 60 is what the emulator runs at by default, and it replaces the
  // fix's speed once emulation starts.
  EXPECT_EQ(dg->GetCarSpeed(), 60) << "the emulator's speed";
  EXPECT_EQ(dg->GetIsEmulator(), 1);
  EXPECT_EQ(dg->GetPlayOneWordUseTime(), 280);
  EXPECT_EQ(dg->RequestFrontTraffic(), 1);
  Status().SetPlayTrafficRadio(0);
  EXPECT_EQ(dg->RequestFrontTraffic(), 0);
  dg->OpenTrafficRequest();
  EXPECT_EQ(Tbt()->TrafficAllowState(), 1);
  dg->CloseTrafficRequest();
  EXPECT_EQ(Tbt()->TrafficAllowState(), 0);

  IFrameForTmc* tmc = m_modules->TMCFrame();
  uint32_t x = 0, y = 0;
  tmc->GetCarXY(x, y);
  EXPECT_EQ(x, 418640212u);
  EXPECT_EQ(y, 143941276u);
  int option = 0;
  tmc->GetRouteOption(option);
  EXPECT_EQ(option, 1);
  // Only the emulator flag has been set, so an emulated drive counts as navigating for traffic.
  EXPECT_EQ(tmc->GetIsNaving(), 1);
  int segment = 0, link = 0, total = 0, remain = 0;
  Status().SetRouteUID(5);
  Status().SetSegmentNo(2);
  Status().SetSegmentRemainDist(77);
  // The place is given only for the route whose number the status record holds, 5 here. The caller
  // must check the result, as asking for 6 returns 0.
  EXPECT_EQ(tmc->GetCurMatchLocation(5, segment, link, total, remain), 1);
  EXPECT_EQ(segment, 2);
  EXPECT_EQ(remain, 77);
  EXPECT_EQ(tmc->GetCurMatchLocation(6, segment, link, total, remain), 0) << "no such route";
  EXPECT_STREQ(m_modules->VPFrame()->GetDeviceID(), "device-1");
}

TEST_F(FacadeRelays, ArrivalAtTheDestinationStopsNavigationBeforeTheHostHears) {
  Status().SetIsStartNavi(1);
  m_modules->DGFrame()->ArriveWay(0);
  EXPECT_EQ(Status().GetIsStartNavi(), 0);
  EXPECT_EQ(Tbt()->RoutingState(), CTBT::kRoutingStopped);
  ASSERT_EQ(m_host.CallsOf("ArriveWay").size(), 1u);
  EXPECT_EQ(m_host.CallsOf("ArriveWay")[0].ints[0], 0);
  const std::vector<std::string> dg = LogTexts(m_work, "dg");
  ASSERT_GE(dg.size(), 3u);
  // Only the last three lines are compared, as starting the engine may have logged before them.
  // They fix the order: the stop is entered, guidance is told, then the state changes to 0.
  EXPECT_EQ(std::vector<std::string>(dg.end() - 3, dg.end()),
            (std::vector<std::string>{"Enter RAZ StopNavi", "RAZ -->DG StopNavi", "GPSNaviState Change to 0"}));
  EXPECT_EQ(m_modules->EventsOf("dg", "StopGPSNavi").at(0).a, 1) << "guidance shows the drive's statistics";
}

TEST_F(FacadeRelays, LinkTrafficRecordListsEveryLinkOfTheRoute) {
  // No route is selected yet. The record is still written, with -321 as the route time and both
  // lists empty.
  Tbt()->RecordLinkTrafficData(7);
  using raz_test::LinkDecl;
  using raz_test::SegmentDecl;
  const int uid = raz_test::add_route(
      *Tbt()->RouteManager(),
      raz_test::RouteDecl{}
          .segment(SegmentDecl{}.link(LinkDecl{}.east(100).time(10)).link(LinkDecl{}.east(200).time(20).status(3)))
          .segment(SegmentDecl{}.link(LinkDecl{}.north(300).time(30).status(1))));
  Tbt()->RouteManager()->SelectRoute(uid);
  Tbt()->RecordLinkTrafficData(0);
  const auto lines = LogTexts(m_work, "tmc");
  // Two records of three lines each: a heading with the system time, the data, and an empty line.
  // The headings are matched by prefix because the time varies.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0].rfind("--- SysTime ", 0), 0u);
  EXPECT_EQ(lines[1], "initRouteTime:-321, time:status:");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3].rfind("PushRouteData SysTime ", 0), 0u);
  // The route time is the sum over both segments, 10 + 20 + 30 = 60. Links are listed in route
  // order, and the first one, given no status, shows 0.
  EXPECT_EQ(lines[4], "initRouteTime:60, time:10,20,30,status:0,3,1,");
  EXPECT_EQ(lines[5], "");
}

TEST_F(FacadeRelays, TrafficUpdateNoticeCarriesTheLocalTime) {
  m_modules->TMCFrame()->TMCUpdate(0);
  const auto calls = m_host.CallsOf("TMCUpdate");
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].ints.size(), 3u);
  // The value comes from the running clock, so only its range as an hour can be checked.
  EXPECT_GE(calls[0].ints[0], 0);
  EXPECT_LT(calls[0].ints[0], 24);
  EXPECT_EQ(Notify(), (std::vector<std::string>{"I TMCUpdate", "O TMCUpdate"}));
}

// One stretch of driving as the host sees it: a matched location held for
// the guidance update, the update, then an off-route notice, each bracketed
// in the log in the same order.
TEST_F(FacadeRelays, HostSeesCallbacksInOrderWithTheirLogLines) {
  // Both states are needed: this one lets the off-route notice through, while the start flag on
  // the next line makes the on-route location wait for the update.
  m_modules->SetNaviState(1);
  Status().SetIsStartNavi(1);
  m_modules->VPFrame()->VehiclePositionChange(Location(1));
  tag_DGNaviInfo info = Update(1);
  m_modules->DGFrame()->UpdateNaviInfor(info);
  m_modules->VPFrame()->Reroute();
  EXPECT_EQ(m_host.Ops(), (std::vector<std::string>{"UpdateNaviInfo", "CarLocationChange", "OffRoute"}));
  // One update was counted since the start, well within the five that still give status 2.
  EXPECT_EQ(m_host.CallsOf("OffRoute")[0].ints[0], 2);
  EXPECT_EQ(Notify(), (std::vector<std::string>{"I UpdateNaviInfo", "O UpdateNaviInfo", "I CarLocationChange",
                                                "O CarLocationChange", "I OffRoute", "O OffRoute"}));
}

}  // namespace
}  // namespace facade_test
