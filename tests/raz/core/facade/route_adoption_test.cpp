// Starting GPS navigation and adopting the routes that come back while it
// runs: the route switches under guidance, the way points and their names
// reach guidance, and the car's recent fixes are the start of a request.
// Real planner, real reply decoder, real route store; replies made by the
// route reply encoder.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "raz/baselib/clock.hpp"
#include "raz/core/facade/module_factories.hpp"
#include "raz/core/facade/route_hold.hpp"
#include "raz/core/facade/tbt.hpp"
#include "raz/core/planning/rp.hpp"
#include "raz/core/route/i_route.hpp"
#include "raz/core/route/i_route_manager.hpp"
#include "raz/core/route/navi_status.hpp"
#include "raz/core/route/route_actions.hpp"
#include "tests/raz/core/facade/facade_fixture.hpp"
#include "tests/support/common/wait_until.hpp"
#include "tests/support/raz/planning/route_reply_encoder.hpp"
#include "tests/support/raz/route/route_builder.hpp"

namespace {

using namespace raz_test;
using facade_test::LogTexts;
using test_support::ModuleEvent;
using test_support::Reply;


// Two way points, then the destination.
RouteDecl TwoWays(double lon = 116.30) {
  // The two segments marked with via() end at the way points and the last one ends at the
  // destination, 1200 m in all. The shape is fixed and lon only shifts it east or west, so passing
  // another lon gives a test a second route that is easy to tell from the first.
  return RouteDecl{}
      .from(lon, 39.90)
      .segment(SegmentDecl{}.via().link(LinkDecl{}.east(400)))
      .segment(SegmentDecl{}.via().link(LinkDecl{}.north(300)))
      .segment(SegmentDecl{}.link(LinkDecl{}.east(500)));
}

// The string is built from the byte range and not from a C string, so zero bytes inside the
// encoded reply are kept.
std::string ReplyOf(const RouteDecl& route) {
  ReplyDecl reply;
  reply.route(route);
  const std::vector<uint8_t> b = encode_reply(reply);
  return std::string(b.begin(), b.end());
}

// Matches a whole log line, not a part of it. Tests that know only the start of a line have to
// compare the prefix themselves.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class RouteAdoption : public facade_test::FacadeTest {
 protected:
  // The real planner is chosen before MakeEngine, so the engine under test is made with it. A
  // failed InitEngine ends the set-up through ASSERT, and gtest then skips the test body.
  void SetUp() override {
    FacadeTest::SetUp();
    facade_test::UseRealPlanner();
    MakeEngine();
    ASSERT_EQ(InitEngine(), 1);
  }

  // Asks for a route and waits for the host to hear the outcome.
  int RequestAndWait(const RouteDecl& route, int flags = 0, int calcType = 0) {
    m_host.SetDefaultReply(Reply{Reply::When::Later, ReplyOf(route), 1});
    // The count is read before the request goes out. The reply comes back later on its own, so a
    // count read afterwards could already include the outcome, and the wait would then run out.
    const std::size_t before = m_host.Count("SetRouteRequestState");
    double end[2] = {116.32, 39.91};
    // A refused request returns -1 at once, as no outcome would follow. The request names one end
    // point and no way points; those the tests work with come from the via segments of the reply.
    if (m_engine->RequestRoute(calcType, flags, 1, end, 0, nullptr) != 1) return -1;
    return WaitOutcome(before);
  }
  // Waits for the host to hear one more outcome; its state.
  int WaitOutcome(std::size_t before) {
    // Any count above the earlier one ends the wait, and the state returned is that of the latest
    // call. Callers compare it with 1, the state reported once a new route has been taken over.
    EXPECT_TRUE(test_support::wait_until([&] { return m_host.Count("SetRouteRequestState") > before; }));
    return m_host.CallsOf("SetRouteRequestState").back().ints.at(0);
  }
  // The last request body.
  std::string Body() {
    const auto bytes = m_host.CallsOf("RequestHTTP").back().bytes;
    return std::string(bytes.begin(), bytes.end());
  }
  // Returns the spoken texts in order since the host's record was last cleared, and checks each
  // call on the way. The length is in UTF-16 units, not bytes: the eight characters of "已为您删除途经地"
  // must be reported as 8.
  std::vector<std::u16string> Spoken() {
    std::vector<std::u16string> texts;
    for (const auto& call : m_host.CallsOf("PlayNaviSound")) {
      EXPECT_EQ(call.ints.at(0), 1) << "sound type";
      EXPECT_EQ(static_cast<std::size_t>(call.ints.at(1)), call.text.size()) << "length in code units";
      texts.push_back(call.text);
    }
    return texts;
  }

  // The ids are copied into a vector at once, so a list kept across a later route change still
  // shows the old state. A null array counts as no routes.
  std::vector<int> RouteIds() {
    int count = 0;
    int* ids = m_engine->GetAllRouteID(count);
    return ids != nullptr ? std::vector<int>(ids, ids + count) : std::vector<int>{};
  }
  // The navigation route is kept in a RouteHold while its id is read. With no navigation route the
  // result is -1, which the tests use to mean that nothing is navigated.
  int NaviUid() {
    raz::RouteHold navi(Tbt()->RouteManager()->GetNaviRoute());
    return navi ? navi->GetUniqueID() : -1;
  }
  // This is the engine's live status and not a copy: tests read results from it and also write to
  // it to prepare a case.
  CNaviStatus& Status() { return *Tbt()->Status(); }
  std::size_t Count(const char* module, const char* what) { return m_modules->EventsOf(module, what).size(); }

  // A route requested, selected and navigated.
  int Navigate() {
    // The checks are EXPECT because gtest allows ASSERT only in functions returning void. Each
    // call leaves one RequestHTTP at the host and one StartGPSNavi at guidance, and the counts
    // tested after it include these.
    EXPECT_EQ(RequestAndWait(TwoWays()), 1);
    const int uid = RouteIds().at(0);
    EXPECT_EQ(m_engine->SelectRoute(uid), uid);
    EXPECT_EQ(m_engine->StartGPSNavi(), 1);
    return uid;
  }
};

// Covers the whole life of one navigation: refused without a route, started once however often it
// is asked for, then stopped with its state cleared.
TEST_F(RouteAdoption, StartGPSNavigationOnceOnTheSelectedRoute) {
  EXPECT_EQ(m_engine->StartGPSNavi(), 0) << "no route yet";
  EXPECT_EQ(Count("dg", "StartGPSNavi"), 0u);

  ASSERT_EQ(RequestAndWait(TwoWays()), 1);
  const int uid = RouteIds().at(0);
  // The flag is set by hand, without running the emulator, so that StartGPSNavi has something to
  // stop and to reset.
  Status().SetIsStartEmulator(1);
  ASSERT_EQ(m_engine->StartGPSNavi(), 1);
  EXPECT_EQ(Count("dg", "StopEmulatorNavi"), 1u) << "the emulator stops first";
  EXPECT_EQ(Status().GetIsStartEmulator(), 0);
  // Starting again while navigating still reports 1, but the counts below stay at one, so the
  // modules are not started a second time.
  EXPECT_EQ(m_engine->StartGPSNavi(), 1);
  EXPECT_EQ(Count("dg", "StartGPSNavi"), 1u) << "started once";
  EXPECT_EQ(Count("vp", "StartGPSNavi"), 1u);
  EXPECT_EQ(Status().GetIsStartNavi(), 1);
  EXPECT_EQ(NaviUid(), uid);
  // Guidance runs the route from its start.
  const ModuleEvent set = m_modules->EventsOf("dg", "SetNaviRoute").back();
  EXPECT_EQ(set.a, uid);
  EXPECT_EQ(set.b, 1);
  EXPECT_EQ(Status().GetSegmentNo(), 0);
  EXPECT_EQ(Status().GetTotalRemainDist(), static_cast<unsigned>(m_engine->GetRouteLength(uid)));
  EXPECT_EQ(Status().GetRouteUID(), uid);
  const std::vector<std::string> dg = LogTexts(m_work, "dg");
  EXPECT_TRUE(Contains(dg, "RAZ StartGPSNavi"));
  EXPECT_EQ(dg.back(), "GPSNaviState Change to 1");

  // Stopping ends guidance, clears the navigation route and the target list.
  m_engine->StopNavi();
  EXPECT_EQ(Status().GetIsStartNavi(), 0);
  EXPECT_EQ(NaviUid(), -1);
  // Stopping by the host passes 1 to guidance. A route switch under way passes 0 instead, as the
  // test with flag 0x20 checks.
  EXPECT_EQ(m_modules->EventsOf("dg", "StopGPSNavi").back().a, 1);
  EXPECT_EQ(Tbt()->WayPointList().TargetCount(), 0);
}

// A new request with flag 0x20 during GPS navigation keeps guidance going:
// the new route replaces the old one under it.
TEST_F(RouteAdoption, RequestWithFlag0x20DuringGPSNavigationSwitchesTheNavigationRoute) {
  const int first = Navigate();
  m_modules->SetDriveStats(tag_NaviStaticInfo{});
  // The new route starts at 116.40 instead of 116.30. Flag 0x20 is what marks the request as one
  // that keeps navigation going.
  ASSERT_EQ(RequestAndWait(TwoWays(116.40), 0x20), 1);

  const std::vector<int> ids = RouteIds();
  ASSERT_EQ(ids.size(), 1u) << "the old team is gone";
  const int second = ids[0];
  EXPECT_NE(second, first);
  EXPECT_EQ(NaviUid(), second);
  // The route calculation type tells how the current route came about: 5 for this request, 1 for a
  // reroute, 3 for avoiding a jam, 4 for a parallel road and 6 for avoiding a restriction. The
  // other tests check those values.
  EXPECT_EQ(Status().GetRouteCalcType(), 5);
  EXPECT_EQ(Status().GetIsStartNavi(), 1);
  EXPECT_EQ(Tbt()->RoutingState(), CTBT::kRoutingIdle);
  // Guidance stopped without statistics, was handed the new route from its
  // start and started again; vehicle position follows.
  EXPECT_EQ(m_modules->EventsOf("dg", "StopGPSNavi").back().a, 0);
  EXPECT_EQ(Count("dg", "GetDriveStatInfo"), 1u) << "the finished drive's statistics are collected";
  // One start comes from Navigate and one from the switch. Two here and a last stop with 0 show
  // that guidance was restarted and not just handed another route.
  EXPECT_EQ(Count("dg", "StartGPSNavi"), 2u);
  const ModuleEvent set = m_modules->EventsOf("dg", "SetNaviRoute").back();
  EXPECT_EQ(set.a, second);
  EXPECT_EQ(set.b, 1);
  EXPECT_EQ(m_modules->EventsOf("vp", "SetNaviRoute").back().a, second);
  EXPECT_EQ(Status().GetRouteUID(), second);
  EXPECT_EQ(Status().GetTotalRemainDist(), static_cast<unsigned>(m_engine->GetRouteLength(second)));
  const std::vector<std::string> dg = LogTexts(m_work, "dg");
  for (const char* line : {"RAZ beforeNaviRouteChanged", "GPSNaviState Change to 0", "RAZ updateNaviRoute"}) {
    EXPECT_TRUE(Contains(dg, line)) << line;
  }
  EXPECT_EQ(dg.back(), "GPSNaviState Change to 1");
  EXPECT_EQ(m_host.CallsOf("SetRouteRequestState").back().ints.at(0), 1);
}

// The same flag without navigation still replaces the old route in the store, but it must not
// begin navigation by itself: no navigation route is set and guidance is not started.
TEST_F(RouteAdoption, NewRouteWithoutNavigationIsNotNavigated) {
  ASSERT_EQ(RequestAndWait(TwoWays()), 1);
  ASSERT_EQ(RequestAndWait(TwoWays(116.40), 0x20), 1);
  EXPECT_EQ(RouteIds().size(), 1u);
  EXPECT_EQ(NaviUid(), -1);
  EXPECT_EQ(Count("dg", "StartGPSNavi"), 0u);
}

TEST_F(RouteAdoption, DestinationNamesReachGuidanceOnlyWhileNavigating) {
  ASSERT_EQ(RequestAndWait(TwoWays()), 1);
  // Names are separated by semicolons and go in route order, one for each way point and the last
  // for the destination. Before navigation they are stored but not sent to guidance.
  ASSERT_EQ(m_engine->SetParam("destnames", "北门;南门;终点"), 1);
  EXPECT_EQ(Count("dg", "SetDestList"), 0u);
  // The names are on the way points at once.
  EXPECT_STREQ(Tbt()->WayPointList().At(1).name, "南门");

  const int uid = RouteIds().at(0);
  ASSERT_EQ(m_engine->SelectRoute(uid), uid);
  ASSERT_EQ(m_engine->StartGPSNavi(), 1);
  ASSERT_EQ(m_engine->SetParam("destnames", "甲;乙;丙"), 1);
  const ModuleEvent list = m_modules->EventsOf("dg", "SetDestList").back();
  EXPECT_EQ(list.a, 3) << "two way points and the destination";
  EXPECT_EQ(list.data, "甲;乙;丙");
  const raz::WayPointEntry second = Tbt()->WayPointList().At(1);
  const raz::WayPointEntry dest = Tbt()->WayPointList().TargetDestination();
  // The points are x and y pairs in list order, so three places give six values: 0 and 1 for the
  // first way point, 2 and 3 for the second, 4 and 5 for the destination.
  ASSERT_EQ(list.points.size(), 6u);
  EXPECT_EQ(list.points[2], second.x);
  EXPECT_EQ(list.points[3], second.y);
  EXPECT_EQ(list.points[4], dest.x);
  EXPECT_EQ(list.points[5], dest.y);

  // A refused text sends nothing.
  EXPECT_EQ(m_engine->SetParam("destnames", "甲;乙"), 0);
  EXPECT_EQ(Count("dg", "SetDestList"), 1u);
}

// A reroute leaves from where vehicle position has the car, through the way
// points not yet passed, to the destination; the route it brings back is
// navigated at once and guidance hears the names again.
TEST_F(RouteAdoption, RerouteRunsThroughTheRemainingWayPointsAndKeepsTheirNames) {
  EXPECT_EQ(m_engine->Reroute(0, 0), 0) << "no destination yet";
  Navigate();
  ASSERT_EQ(m_engine->SetParam("destnames", "甲;乙;丙"), 1);
  // Way points are numbered from 1 here but indexed from 0 in the list, so this passes the entry
  // At(0). Passed entries stay in the list, which is why the one left is still At(1).
  Tbt()->MarkWayPointPassed(1);
  const raz::WayPointEntry second = Tbt()->WayPointList().At(1);
  const raz::WayPointEntry dest = Tbt()->WayPointList().Destination();
  const tag_GeoPoint car = degrees_point(116.302, 39.9005);
  m_modules->SetCurrGpsCoor(car);

  // The service's new route: on to the second way point, then the end.
  const RouteDecl reroute =
      RouteDecl{}
          .from(116.302, 39.9005)
          .segment(SegmentDecl{}.via().link(LinkDecl{}.to(raz::ToDegrees(second.x), raz::ToDegrees(second.y))))
          .segment(SegmentDecl{}.link(LinkDecl{}.to(raz::ToDegrees(dest.x), raz::ToDegrees(dest.y))));
  m_host.SetDefaultReply(Reply{Reply::When::Later, ReplyOf(reroute), 1});
  const std::size_t before = m_host.Count("SetRouteRequestState");
  // With -1 the caller leaves the calculation type to the engine. The log line checked at the end
  // shows both: -1 was given and 0 was used.
  ASSERT_EQ(m_engine->Reroute(-1, 0), 1);
  const std::string body = Body();
  char start[64];
  // The expected text goes through float before it is printed, because the request carries the
  // coordinate in float precision. Printing the double directly could differ in the last of the
  // six decimals.
  std::snprintf(start, sizeof start, "<x>%f</x>", double(float(raz::ToDegrees(car.x))));
  EXPECT_NE(body.find(start), std::string::npos) << body;
  // First and last match being equal means at most one way point element, but it also holds when
  // there is none, as both are then npos. The next check rules that out.
  EXPECT_EQ(body.find("<viapoint"), body.rfind("<viapoint")) << "one way point left";
  EXPECT_NE(body.find("<viapoint"), std::string::npos);
  ASSERT_EQ(WaitOutcome(before), 1);

  const std::vector<int> ids = RouteIds();
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(NaviUid(), ids[0]);
  EXPECT_EQ(Status().GetRouteCalcType(), 1);
  EXPECT_EQ(Status().GetIsStartNavi(), 1);
  EXPECT_FALSE(m_modules->EventsOf("vp", "RerouteRequireFinished").empty());
  // Names follow positions: the way point left is still "乙".
  const ModuleEvent list = m_modules->EventsOf("dg", "SetDestList").back();
  EXPECT_EQ(list.a, 2);
  EXPECT_EQ(list.data, "乙;丙");
  EXPECT_TRUE(Contains(LogTexts(m_work, "dg"), "RAZ Reroute-iCalcType[-1]-iFlag[0], Used[0, 0]"));
}

TEST_F(RouteAdoption, ThirdRerouteGivesUpTheSkippedWayPoint) {
  Navigate();
  // Marks way point 1 as skipped. The first two reroutes only raise the skip count to 1 and 2 and
  // tell the host nothing; the third gives the way point up.
  Tbt()->SetSkipInfo(1, 1);
  m_modules->SetCurrGpsCoor(degrees_point(116.302, 39.9005));
  for (int i = 1; i <= 2; ++i) {
    m_host.SetDefaultReply(Reply{Reply::When::Later, ReplyOf(TwoWays(116.30 + 0.01 * i)), 1});
    const std::size_t before = m_host.Count("SetRouteRequestState");
    ASSERT_EQ(m_engine->Reroute(-1, 0), 1);
    ASSERT_EQ(WaitOutcome(before), 1);
    EXPECT_EQ(Tbt()->WayPointList().SkipRerouteCount(), i);
    EXPECT_TRUE(m_host.CallsOf("ArriveWay").empty());
  }
  // The reply is held back, so what follows is the work of the Reroute call itself. The way point
  // must be given up before the request is written, or the body would still ask for it.
  m_host.SetDefaultReply(Reply{Reply::When::Held, std::nullopt, 1});
  ASSERT_EQ(m_engine->Reroute(-1, 0), 1);
  ASSERT_EQ(m_host.CallsOf("ArriveWay").size(), 1u);
  EXPECT_EQ(m_host.CallsOf("ArriveWay")[0].ints[0], 1);
  EXPECT_EQ(Spoken(), (std::vector<std::u16string>{u"已为您删除途经地"}));
  EXPECT_EQ(Tbt()->WayPointList().SkipPending(), 0);
  EXPECT_EQ(Tbt()->WayPointList().At(0).passed, 1);
  const std::string body = Body();
  EXPECT_EQ(body.find("<viapoint"), body.rfind("<viapoint")) << "the way point given up is not asked for";
}

TEST_F(RouteAdoption, MoveToRouteContinuesWhereTheCarIsOnTheOtherRoute) {
  const int first = Navigate();
  // The route is put straight into the store with no request, so navigation stays on the first one
  // until MoveToRoute is called.
  const int other = add_route(*Tbt()->RouteManager(), TwoWays(116.31));
  EXPECT_EQ(m_engine->MoveToRoute(first), 0) << "already navigated";
  EXPECT_TRUE(Contains(LogTexts(m_work, "vp"), "MoveToRoute : " + std::to_string(first) + ", old " +
                                                   std::to_string(first)));
  // An id that is not in the store and a negative id are both refused with 0. The unknown id also
  // leaves an error line in the log.
  EXPECT_EQ(m_engine->MoveToRoute(9999), 0);
  EXPECT_EQ(LogTexts(m_work, "vp").back(), "ERROR: move to null route");
  EXPECT_EQ(m_engine->MoveToRoute(-2), 0);

  VPLocation there;
  there.routeUID = other;
  there.segIndex = 1;
  there.pointIndex = 1;
  // This is the end of the second link: 400 m east of 116.31 is about 116.3147 at this latitude,
  // and 300 m north of 39.90 is about 39.9027. It matches segment 1, point 1, counted from 0.
  there.pos = degrees_point(116.3147, 39.9027);
  m_modules->SetBackRouteLocation(there);
  ASSERT_EQ(m_engine->MoveToRoute(other), 1);
  EXPECT_EQ(NaviUid(), other);
  EXPECT_EQ(Status().GetIsStartNavi(), 1);
  const ModuleEvent set = m_modules->EventsOf("dg", "SetNaviRoute").back();
  EXPECT_EQ(set.a, other);
  EXPECT_EQ(set.b, 0) << "continued, not from the start";
  // Guidance is told segment, point, x and y in this order, so it can go on in the middle of the
  // route.
  EXPECT_EQ(set.points, (std::vector<double>{1, 1, double(there.pos.x), double(there.pos.y)}));
  EXPECT_EQ(Status().GetSegmentNo(), 1);
  EXPECT_EQ(Status().GetPointNo(), 1);
  EXPECT_EQ(Status().GetGPSGeoX(), there.pos.x);
  EXPECT_EQ(Count("dg", "SetContinueStateOnce"), 1u);
  EXPECT_EQ(Count("tmc", "UpdateRealTime"), 1u);

  // Where the car is on another route, guidance starts the route afresh.
  there.routeUID = other;
  m_modules->SetBackRouteLocation(there);
  ASSERT_EQ(m_engine->MoveToRoute(first), 1);
  EXPECT_EQ(m_modules->EventsOf("dg", "SetNaviRoute").back().b, 1);
  EXPECT_EQ(Status().GetSegmentNo(), 0);
}

// Two segments of 6 km, then one whose road carries the jam's name.
RouteDecl LongAround(double first, double second) {
  // Only the last segment has a road name, so the first two lengths decide whether the name is
  // found. With 6000 and 6000 it lies behind 12 km; with 3000 and 3000 the whole route is 6.3 km
  // and the name is within reach.
  return RouteDecl{}
      .from(116.40, 39.95)
      .segment(SegmentDecl{}.action(raz::MainAction_TurnRight).link(LinkDecl{}.east(first)))
      .segment(SegmentDecl{}.action(raz::MainAction_TurnLeft).link(LinkDecl{}.north(second)))
      .segment(SegmentDecl{}.link(LinkDecl{}.east(300).name(u"长安街")));
}

// The jam is named only if its name is known, is not too long and is not found on the near part of
// the new route. Otherwise the general wording is spoken. The switch itself is the same in each
// case.
TEST_F(RouteAdoption, SwitchToAJamFreeRouteNamesTheJamWhenTheRouteAvoidsIt) {
  struct Case {
    const char* what;
    RouteDecl route;
    std::optional<std::u16string> jam;
    std::u16string spoken;
  };
  const Case cases[] = {
      {"avoided", TwoWays(116.31), u"长安街", u"发现长安街拥堵，已为您避开"},
      // The named road lies beyond 10 km of whole segments: not looked at.
      {"beyond ten kilometres", LongAround(6000, 6000), u"长安街", u"发现长安街拥堵，已为您避开"},
      // Within 10 km the new route takes the jammed road: no name.
      {"taken", LongAround(3000, 3000), u"长安街", u"发现前方拥堵，已为您避开"},
      {"name of 13 units", TwoWays(116.31), u"一二三四五六七八九十一二三", u"发现前方拥堵，已为您避开"},
      {"no area", TwoWays(116.31), std::nullopt, u"发现前方拥堵，已为您避开"},
  };
  for (const Case& c : cases) {
    // Clears the host's record so that Spoken returns the one notice of this case. The log files
    // are not cleared, which is why the lines are counted over all five cases after the loop.
    m_host.Clear();
    const int from = Navigate();
    // With an old traffic route index set, the switch drops the old team and puts the index back
    // to -1. Without one both teams stay, as the restriction case in the next test shows.
    Status().SetOldTmcRouteIndex(0);
    const int better = add_route(*Tbt()->RouteManager(), c.route);
    m_modules->SetAvoidJam(c.jam);
    ASSERT_EQ(m_engine->SwitchNaviRoute(better, 1), 1) << c.what;
    EXPECT_EQ(Spoken(), (std::vector<std::u16string>{c.spoken})) << c.what;
    EXPECT_EQ(NaviUid(), better) << c.what;
    EXPECT_EQ(RouteIds(), (std::vector<int>{better})) << c.what << ": the old team is gone";
    EXPECT_EQ(Status().GetRouteCalcType(), 3) << c.what;
    EXPECT_EQ(Status().GetOldTmcRouteIndex(), -1) << c.what;
    EXPECT_EQ(Status().GetIsStartNavi(), 1) << c.what;
    EXPECT_EQ(Tbt()->StoredCalcType(), 4) << c.what << ": calculation type 0 becomes 4";
    EXPECT_NE(from, better);
    // Navigation must end here: StartGPSNavi does nothing new while it is running, so the next
    // case could not start on its own route.
    m_engine->StopNavi();
  }
  const std::vector<std::string> dg = LogTexts(m_work, "dg");
  EXPECT_EQ(std::count(dg.begin(), dg.end(), "RAZ SwitchNaviRoute-avoid jam"), 5);
  EXPECT_EQ(std::count_if(dg.begin(), dg.end(),
                          [](const std::string& line) {
                            // Finding the text at position 0 makes this a prefix test; the
                            // distances and times that follow differ from case to case.
                            return line.rfind("Silence Change Route, Dist & Time, old: ", 0) == 0;
                          }),
            5);
}

TEST_F(RouteAdoption, SwitchArgumentsAndKinds) {
  const int from = Navigate();
  const int other = add_route(*Tbt()->RouteManager(), TwoWays(116.31));
  EXPECT_EQ(m_engine->SwitchNaviRoute(-1, 1), 0);
  EXPECT_EQ(m_engine->SwitchNaviRoute(from, 1), 0) << "already navigated";
  EXPECT_EQ(m_engine->SwitchNaviRoute(9999, 1), 0);
  // A return of 1 means only that the arguments were accepted. Kind 2 leaves the navigation route
  // and guidance as they were; kinds 1 and 3 do switch.
  EXPECT_EQ(m_engine->SwitchNaviRoute(other, 2), 1) << "another kind is accepted";
  EXPECT_EQ(NaviUid(), from) << "and changes nothing";
  EXPECT_EQ(Count("dg", "StopGPSNavi"), 0u);

  // Around a restriction: its notice, route calculation type 6.
  m_modules->SetAvoidRestriction(u"限行");
  ASSERT_EQ(m_engine->SwitchNaviRoute(other, 3), 1);
  EXPECT_EQ(Spoken(), (std::vector<std::u16string>{u"前方有限行路段，已为您避开"}));
  EXPECT_EQ(NaviUid(), other);
  EXPECT_EQ(Status().GetRouteCalcType(), 6);
  EXPECT_EQ(RouteIds().size(), 2u) << "without an old traffic route index both teams stay";
  EXPECT_TRUE(Contains(LogTexts(m_work, "dg"), "RAZ SwitchNaviRoute-avoid restrict"));

  // The calculation type kept for reroutes after a jam switch.
  const std::pair<int, int> calcTypes[] = {{1, 12}, {4, 4}, {12, 12}, {2, 4}};
  for (const auto& [given, kept] : calcTypes) {
    m_engine->StopNavi();
    ASSERT_EQ(RequestAndWait(TwoWays(), 0, given), 1);
    // Navigated on the store's selection (SelectRoute would set the
    // calculation type from the route's strategy).
    ASSERT_EQ(m_engine->StartGPSNavi(), 1);
    const int better = add_route(*Tbt()->RouteManager(), TwoWays(116.31));
    ASSERT_EQ(m_engine->SwitchNaviRoute(better, 1), 1);
    EXPECT_EQ(Tbt()->StoredCalcType(), kept) << given;
  }
}

// Goes through the conditions in turn: no navigation, no position, and a request already running
// each keep a new one from being sent. Only the log lines and the request count tell these cases
// apart.
TEST_F(RouteAdoption, ParallelRoadRequestOnlyWhileNavigatingWithAPosition) {
  m_engine->SwitchParallelRoad();
  EXPECT_EQ(LogTexts(m_work, "dg").back(), "No_naving undo SwitchParallelRoad ");
  Navigate();
  m_engine->SwitchParallelRoad();  // vehicle position has no coordinate yet
  EXPECT_EQ(LogTexts(m_work, "dg").back(), "RAZ::SwitchParallelRoad Start");
  // The one request counted is the one Navigate made.
  EXPECT_EQ(m_host.Count("RequestHTTP"), 1u) << "nothing sent";

  m_modules->SetCurrGpsCoor(degrees_point(116.302, 39.9005));
  // Holding the reply keeps the engine in its routing state, which the second call below needs in
  // order to be turned away.
  m_host.SetDefaultReply(Reply{Reply::When::Held, std::nullopt, 1});
  m_engine->SwitchParallelRoad();
  ASSERT_EQ(m_host.Count("RequestHTTP"), 2u);
  EXPECT_EQ(Status().GetRouteCalcType(), 4);
  m_engine->SwitchParallelRoad();
  EXPECT_EQ(LogTexts(m_work, "dg").back(), "eNaviState_Routing undo SwitchParallelRoad ");

  // The outcome switches the navigation route.
  const int connection = m_host.CallsOf("RequestHTTP").back().ints.at(1);
  const std::size_t before = m_host.Count("SetRouteRequestState");
  m_host.Deliver(connection, Reply{Reply::When::Inline, ReplyOf(TwoWays(116.305)), 1});
  ASSERT_EQ(WaitOutcome(before), 1);
  EXPECT_EQ(NaviUid(), RouteIds().at(0));
  EXPECT_TRUE(Contains(LogTexts(m_work, "dg"), "RAZ::SwitchParallelRoad success"));
  EXPECT_FALSE(m_modules->EventsOf("dg", "SetDestList").empty()) << "guidance hears the names again";
}

// The host keeps asking for points ahead and statistics while the replies
// of new requests switch the navigation route on the host's delivery thread.
using RouteAdoptionThreads = RouteAdoption;

TEST_F(RouteAdoptionThreads, HostQueriesWhileRepliesSwitchTheNavigationRoute) {
  // One thread reads route data in a loop while this one makes five requests that each replace the
  // navigation route. The values read do not matter; the final state must still be one route, and
  // that one navigated.
  Navigate();
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::thread host([&] {
    while (!stop.load()) {
      int count = 0;
      // The caller owns the array of points and releases it with delete[], which also accepts null
      // when there are none.
      delete[] Tbt()->GetRoutePointEx(count, 0);
      m_engine->GetNaviStaticInfo();
      m_engine->PlayTrafficRadioManual(500);
      int length = 0;
      m_engine->GetLinkRoadName(0, 0, length, -1);
      reads.fetch_add(1);
    }
  });
  for (int i = 1; i <= 5; ++i) {
    ASSERT_EQ(RequestAndWait(TwoWays(116.30 + 0.01 * i), 0x20), 1);
    EXPECT_EQ(Status().GetIsStartNavi(), 1);
  }
  // Waiting for more than ten rounds makes sure that the reader has really been running before it
  // is told to stop.
  ASSERT_TRUE(test_support::wait_until([&] { return reads.load() > 10; }));
  stop.store(true);
  host.join();
  EXPECT_EQ(RouteIds().size(), 1u);
  EXPECT_EQ(NaviUid(), RouteIds().at(0));
}

// Checks where a request says the car starts. Time is set by hand so that the age of a fix is
// exact, and replies are held so that only the request text matters.
class RouteStart : public RouteAdoption {
 protected:
  void SetUp() override {
    // The manual clock goes in before the base set-up, so the engine runs on it from its creation.
    RAZ_BaseLib::SetClock(&m_clock);
    RouteAdoption::SetUp();
    m_host.SetDefaultReply(Reply{Reply::When::Held, std::nullopt, 1});
  }
  void TearDown() override {
    // The library was given the address of a member of this fixture, so it has to let go of the
    // clock before the fixture is destroyed.
    RAZ_BaseLib::SetClock(nullptr);
    RouteAdoption::TearDown();
  }

  // The start points of the last request body, as written.
  std::vector<std::string> Starts() {
    const auto bytes = m_host.CallsOf("RequestHTTP").back().bytes;
    const std::string body(bytes.begin(), bytes.end());
    std::vector<std::string> starts;
    // Each search begins one character after the last match, which yields the start points in the
    // order written. The 3 skips the length of "<x>", so only the number is taken.
    for (std::size_t at = body.find("<startpoint"); at != std::string::npos; at = body.find("<startpoint", at + 1)) {
      const std::size_t x = body.find("<x>", at) + 3;
      starts.push_back(body.substr(x, body.find("</x>", x) - x));
    }
    return starts;
  }
  static std::string Written(double degrees) {
    char text[32];
    std::snprintf(text, sizeof text, "%f", double(float(degrees)));
    return text;
  }
  int Request() {
    double end[2] = {116.32, 39.91};
    return m_engine->RequestRoute(0, 0, 1, end, 0, nullptr);
  }

  RAZ_BaseLib::ManualClock m_clock;
};

TEST_F(RouteStart, RecentFixesOfTheRadarAreTheStartPoints) {
  std::vector<tag_GPSDataInfo> fixes(3);
  for (int i = 0; i < 3; ++i) {
    fixes[i].lon = 116.3010 + 0.001 * i;
    fixes[i].lat = 39.9010;
  }
  m_modules->SetRecentFixes(fixes);
  m_engine->SetGPSInfo(0, 116.303, 39.901, 30, 90, 2016, 5, 6, 7, 8, 9, 0, 5, 0);
  // Only the clock moves, so the fix just set becomes 10 s old without any waiting. This lies
  // within the limit for start points, which 21 s in a later test exceeds.
  m_clock.SetWall(m_clock.WallNow() + std::chrono::seconds(10));

  // The fix is 10 s old: recent enough for start points, too old for
  // vehicle position's heading, so the radar is asked once.
  ASSERT_EQ(Request(), 1);
  EXPECT_EQ(Starts(), (std::vector<std::string>{Written(116.3010), Written(116.3020), Written(116.3030)}));
  const std::vector<ModuleEvent> asked = m_modules->EventsOf("radar", "GetRecentGPS");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].a, 10);
  EXPECT_EQ(asked[0].b, 6);
  EXPECT_EQ(asked[0].points.at(0), 3);
}

// The clock does not move here, so the fix is also new enough for vehicle position's heading. That
// adds a second question to the radar, while the single fix it lists still gives a single start
// point.
TEST_F(RouteStart, FreshFixAsksTheRadarAgainWithVehiclePositionsHeading) {
  tag_GPSDataInfo only;
  only.lon = 116.305;
  only.lat = 39.905;
  m_modules->SetRecentFixes({only});
  m_engine->SetGPSInfo(0, 116.303, 39.901, 30, 90, 2016, 5, 6, 7, 8, 9, 0, 5, 0);
  ASSERT_EQ(Request(), 1);
  EXPECT_EQ(Starts(), (std::vector<std::string>{Written(116.305)}));
  EXPECT_EQ(m_modules->EventsOf("radar", "GetRecentGPS").size(), 2u);
}

TEST_F(RouteStart, WithoutRecentFixesTheStartIsTheStatusPosition) {
  // Positions are held in units of 1/3600000 degree: 116.3 times 3600000 is 418680000, and 39.9
  // times 3600000 is 143640000.
  Status().SetGPSGeoX(418680000u);  // 116.3 degrees
  Status().SetGPSGeoY(143640000u);
  // No fix at all: the radar is not asked.
  ASSERT_EQ(Request(), 1);
  EXPECT_EQ(Starts(), (std::vector<std::string>{Written(116.3)}));
  EXPECT_TRUE(m_modules->EventsOf("radar", "GetRecentGPS").empty());

  // A fix 21 s old is too old; a fresh one with no fixes listed by the
  // radar leaves the status position too.
  const int connection = m_host.CallsOf("RequestHTTP").back().ints.at(1);
  // Answers the first request without a route, so it is no longer open when the second one is
  // made.
  m_host.Deliver(connection, Reply{Reply::When::Inline, std::nullopt, 4});
  m_engine->SetGPSInfo(0, 116.303, 39.901, 30, 90, 2016, 5, 6, 7, 8, 9, 0, 5, 0);
  m_clock.SetWall(m_clock.WallNow() + std::chrono::seconds(21));
  // The longitude is written again after SetGPSInfo, so the expected start does not depend on what
  // the new fix left in the status. Starts reads only x, so the latitude needs no such step.
  Status().SetGPSGeoX(418680000u);
  ASSERT_EQ(Request(), 1);
  EXPECT_EQ(Starts(), (std::vector<std::string>{Written(116.3)}));
  EXPECT_TRUE(m_modules->EventsOf("radar", "GetRecentGPS").empty());
}

// West of 0 degrees the engine holds longitudes east from 0 to 360; the
// request names them as the service reads them, west negative.
TEST_F(RouteStart, WesternPositionsAreWrittenWestNegative) {
  Status().SetGPSGeoX(855180000u);  // 237.55 degrees east: 122.45 west
  Status().SetGPSGeoY(135972000u);  // 37.77 degrees
  // The host gives western longitudes as negative, and the end point must come out the same. The
  // start is held as 237.55 and has to be written as 237.55 minus 360, which is -122.45.
  double end[2] = {-122.44, 37.78};
  ASSERT_EQ(m_engine->RequestRoute(0, 0, 1, end, 0, nullptr), 1);
  EXPECT_EQ(Starts(), (std::vector<std::string>{Written(-122.45)}));
  const auto bytes = m_host.CallsOf("RequestHTTP").back().bytes;
  const std::string body(bytes.begin(), bytes.end());
  EXPECT_NE(body.find("<endpoint Type=\"2\"><x>" + Written(-122.44) + "</x><y>" + Written(37.78) + "</y>"),
            std::string::npos)
      << body;
}

// The helpers kept for hosts: the GPS-navigation flag with its log line,
// the route-change time, the remaining-distance test, the target list and
// giving up a way point.
TEST_F(RouteAdoption, HelpersKeptForHostsChangeOnlyTheirOwnState) {
  Navigate();
  std::size_t lines = LogTexts(m_work, "dg").size();
  Tbt()->OnSetGPSNaviState(1);
  EXPECT_EQ(LogTexts(m_work, "dg").size(), lines) << "no change, no line";
  Tbt()->OnSetGPSNaviState(0);
  EXPECT_EQ(Status().GetIsStartNavi(), 0);
  EXPECT_EQ(LogTexts(m_work, "dg").back(), "GPSNaviState Change to 0");
  // Any value other than 0 counts as on, so 7 is stored and logged as 1.
  Tbt()->OnSetGPSNaviState(7);
  EXPECT_EQ(Status().GetIsStartNavi(), 1);
  EXPECT_EQ(LogTexts(m_work, "dg").back(), "GPSNaviState Change to 1");
  EXPECT_EQ(Count("dg", "StopGPSNavi"), 0u) << "only the flag changes";

  m_engine->SetGPSInfo(0, 116.3, 39.9, 30, 90, 2016, 5, 6, 23, 59, 10, 0, 5, 0);
  Tbt()->recordRouteChangeTime();
  // The time is kept as seconds since midnight, taken from the fix: 82800 + 3540 + 10 = 86350.
  EXPECT_EQ(Tbt()->RouteChangeTime(), 23 * 3600 + 59 * 60 + 10);

  // The limit is 2000 and belongs to the side that needs data: 2000 gives 1 and 1999 gives 0.
  for (const auto& [remain, want] : {std::pair{2000u, 1}, {1999u, 0}, {250000u, 1}, {0u, 0}}) {
    Status().SetTotalRemainDist(remain);
    EXPECT_EQ(Tbt()->isNeedRequestData(), want) << remain;
  }

  ASSERT_EQ(m_engine->SetParam("destnames", "甲;乙;丙"), 1);
  // The count covers the two way points only; the destination is kept apart and read with
  // TargetDestination.
  ASSERT_EQ(Tbt()->WayPointList().TargetCount(), 2);
  Tbt()->clearTargetListData();
  EXPECT_EQ(Tbt()->WayPointList().TargetCount(), 0);
  EXPECT_STREQ(Tbt()->WayPointList().TargetDestination().name, "");
  EXPECT_EQ(Tbt()->WayPointList().TargetDestination().x, 0);
  EXPECT_STREQ(Tbt()->WayPointList().At(0).name, "甲") << "the way points keep their names";

  // Numbers run from 1 to the count of way points, here 2. The first call gives up the second way
  // point, while 0 and 3 are out of range and change nothing, so exactly one is left.
  Tbt()->removeSkippedWay(2);
  Tbt()->removeSkippedWay(0);
  Tbt()->removeSkippedWay(3);
  tag_GeoPoint left[10];
  ASSERT_EQ(Tbt()->GetRemainViaPoint(left, 10), 1);
  EXPECT_EQ(static_cast<int32_t>(left[0].x), Tbt()->WayPointList().At(0).x);
  EXPECT_EQ(Tbt()->WayPointList().At(1).passed, 1);
}

}  // namespace
