/*
 * Runs the periodic traffic update end to end on a manual clock. A test puts a route in the store,
 * sets the service's canned reply, opens TMC, passes the start delay and steps seconds until the
 * traffic thread asks the host for data. The reply comes back on another thread, so the tests wait
 * for the host's Delivered or TMCUpdates count before they read the bar, the delay or the
 * outstanding flag. The expected results are then read through the engine's public calls and from
 * the request body the service received.
 */
#include "raz/traffic/tmc.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "raz/core/facade/connection_list.hpp"
#include "raz/position/ivp.hpp"
#include "tests/raz/traffic/traffic_fixture.hpp"
#include "tests/support/common/wait_until.hpp"
#include "tests/support/raz/traffic/eta_reply_encoder.hpp"

namespace traffic_test {
namespace {

using namespace raz_test;

// Three links of 1000 m: ids 1000, 1003, 998 (deltas 3 and -5).
RouteDecl ThreeLinkRoute() {
  return RouteDecl{}.from(116.5, 39.9).segment(SegmentDecl{}
                                                   .link(LinkDecl{}.east(1000).topology(1000))
                                                   .link(LinkDecl{}.east(1000).topology(1003))
                                                   .link(LinkDecl{}.north(1000).topology(998)));
}

// Each pair is one link's travel time in seconds and its status, in route order. The eta is given
// apart from the links because the update compares it with the sum of their times before it takes
// the reply.
std::vector<uint8_t> Reply(std::vector<std::pair<uint32_t, uint8_t>> links, uint32_t eta, uint8_t kind = 0) {
  EtaPathDecl path = EtaPathDecl{}.of_kind(kind).eta_s(eta);
  for (auto [time, status] : links) path.link(time, status);
  EtaReplyDecl reply;
  reply.paths.push_back(path);
  return encode_eta_reply(reply);
}

// The default length of -1 asks for the bar up to the route's end. A null result becomes an empty
// vector, and the items are copied out so that a later call on the engine cannot disturb a
// comparison.
std::vector<TMCBarItem> Bar(ITBT* engine, int start = 0, int length = -1) {
  int count = 0;
  TMCBarItem* items = engine->CreateTMCBar(start, length, count);
  return items != nullptr ? std::vector<TMCBarItem>(items, items + count) : std::vector<TMCBarItem>{};
}

MATCHER_P2(Item, status, length, "") { return arg.status == uint32_t(status) && arg.length == uint32_t(length); }

// The traffic thread, the host's delivery thread and the service run against each other.
using TrafficUpdateThreads = TrafficTest;

TEST_F(TrafficUpdateThreads, RefreshesEveryTwoMinutesAndTheBarFollowsTheJam) {
  const int uid = AddRoute(ThreeLinkRoute());
  Answer(Reply({{100, 1}, {100, 1}, {100, 1}}, 300));
  // Vehicle position places the car at the route's start, 116.5 degrees east.
  VPLocation car;
  car.pos = degrees_point(116.5, 39.9);
  m_modules->VPFrame()->VehiclePositionChange(car);
  m_engine->OpenTMC();
  PassStartDelay();
  // Links carry no traffic yet.
  EXPECT_THAT(Bar(m_engine), ::testing::ElementsAre(Item(0, 3000)));

  // The count starts after the start delay, so the first request too comes a full cycle of 120
  // one-second waits after it.
  EXPECT_EQ(SecondsToNextRequest(), 120);
  // The request is on record by now, but its reply is applied on another thread; reading the bar
  // without this wait could still show status 0.
  ASSERT_TRUE(test_support::wait_until([&] { return m_host.TMCUpdates() == 1; }));
  const auto request = m_host.RequestsOf(raz::kModelTrafficUpdate).back();
  EXPECT_EQ(request.connectionId > 0, true);
  EXPECT_EQ(request.type, 0);
  EXPECT_EQ(request.header, "");
  const std::string xml = TrafficRequestXml(ServiceBodies(kTrafficPath).back());
  EXPECT_EQ(xml.rfind("<etatrafficupdate Type=", 0), 0u) << xml;
  EXPECT_NE(xml.find("Uuid=\"device-1\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("Invoker=\"plan\">"), std::string::npos) << xml;
  // Link ids after the first travel as differences from the one before: 1003 - 1000 = 3 and 998 -
  // 1003 = -5.
  EXPECT_NE(xml.find("<roadlinks IDType=\"2\">1000;3;-5</roadlinks>"), std::string::npos) << xml;
  // 39.900002 is 39.9 rounded to single precision and printed with six decimals; 116.5 is exact in
  // binary and keeps its zeros.
  EXPECT_NE(xml.find("<curloc Type=\"2\"> <x>116.500000</x><y>39.900002</y></curloc><path>"
                     "<startpoint Type=\"2\"> <x>116.500000</x><y>39.900002</y></startpoint><endpoint"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<linklens startlen=\"0\"  endlen=\"1000\"/>"), std::string::npos) << xml;
  // The two closing tags are 7 + 19 = 26 characters, so nothing may follow the root element.
  EXPECT_EQ(xml.substr(xml.size() - 26), "</path></etatrafficupdate>");
  EXPECT_THAT(Bar(m_engine), ::testing::ElementsAre(Item(1, 3000)));
  int speed = 0, status = 0, time = 0, length = 0;
  ASSERT_EQ(m_engine->GetLinkTrafficStatus(0, 1, speed, status, time, length, uid), 1);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(time, 100);

  // A jam appears on the middle link: the next cycle brings it.
  Answer(Reply({{100, 1}, {400, 3}, {100, 1}}, 600));
  EXPECT_EQ(SecondsToNextRequest(), 120);
  ASSERT_TRUE(test_support::wait_until([&] { return m_host.TMCUpdates() == 2; }));
  EXPECT_THAT(Bar(m_engine), ::testing::ElementsAre(Item(1, 1000), Item(3, 1000), Item(1, 1000)));
  // The window covers 1500 to 2500 m: the jam lies on 1000 to 2000, which leaves 500 m of it and
  // then 500 m of the smooth last link.
  EXPECT_THAT(Bar(m_engine, 1500, 1000), ::testing::ElementsAre(Item(3, 500), Item(1, 500)));
}

TEST_F(TrafficUpdateThreads, FailedRequestWaitsOneMinuteMore) {
  AddRoute(ThreeLinkRoute());
  Answer({}, 500);
  // Held back until release(), the failure cannot arrive before the thread has sent its request
  // and gone into its next wait.
  m_holdReplies = true;
  m_engine->OpenTMC();
  PassStartDelay();
  EXPECT_EQ(SecondsToNextRequest(), 120);
  // The failure arrives while the thread waits: its notify ends that second
  // early (the manual clock may miss that wake-up on a loaded machine, which
  // leaves the second whole), and the cycle grows by 60 one-second waits.
  m_server->release();
  ASSERT_TRUE(test_support::wait_until([&] { return m_host.Delivered() == 1; }));
  EXPECT_EQ(Tmc()->ExtraDelay(), 60000);
  // A failed request has to clear the flag as well, or the second request awaited below would be
  // blocked by the first.
  EXPECT_FALSE(Tmc()->RequestOutstanding());
  const int seconds = SecondsToNextRequest();
  EXPECT_TRUE(seconds == 119 + 60 || seconds == 120 + 60) << seconds;
  ASSERT_TRUE(test_support::wait_until([&] { return m_host.Delivered() == 2; }));
  EXPECT_EQ(m_host.TMCUpdates(), 0);
}

// Status 200 with an empty body ends the request without anything to parse. The second interval of
// plain 120 seconds shows both that the outstanding flag was cleared and that an empty success
// adds no extra delay.
TEST_F(TrafficUpdateThreads, SuccessWithoutReplyDataDoesNotBlockLaterRequests) {
  AddRoute(ThreeLinkRoute());
  Answer({});
  m_engine->OpenTMC();
  PassStartDelay();
  EXPECT_EQ(SecondsToNextRequest(), 120);
  ASSERT_TRUE(test_support::wait_until([&] { return m_host.Delivered() == 1; }));
  EXPECT_FALSE(Tmc()->RequestOutstanding());
  EXPECT_EQ(SecondsToNextRequest(), 120);
}

TEST_F(TrafficUpdateThreads, ManualRefreshSoonAfterAnUpdateWaitsAMinuteMore) {
  AddRoute(ThreeLinkRoute());
  Answer(Reply({{100, 1}, {100, 1}, {100, 1}}, 300));
  m_engine->OpenTMC();
  PassStartDelay();
  EXPECT_EQ(SecondsToNextRequest(), 120);
  ASSERT_TRUE(test_support::wait_until([&] { return m_host.TMCUpdates() == 1; }));
  StepSeconds(30);
  // The refresh can cut a wait short only while the thread is in one; called between two waits, it
  // would shift the count of seconds below.
  UntilWaiting();
  m_engine->ManualRefreshTMC();
  EXPECT_EQ(Tmc()->ExtraDelay(), 60000);
  // The notify ends only the second under way (the 31st): 89 + 60 are left,
  // or 90 + 60 when the manual clock missed the wake-up.
  const int seconds = SecondsToNextRequest();
  EXPECT_TRUE(seconds == 89 + 60 || seconds == 90 + 60) << seconds;
}

// The first row is applied and paints the bar with status 2. The later link replies carry status
// 3, so one taken by mistake would show at once as a bar of 3.
TEST_F(TrafficUpdateThreads, ImplausibleOrForeignRepliesChangeNothing) {
  struct Row {
    const char* what;
    std::vector<uint8_t> reply;
    int applied;
  } rows[] = {
      // Link times add up to 1000 s: an ETA 15 % off is taken, 25 % off is not.
      {"ratio 0.15", Reply({{500, 2}, {300, 2}, {200, 2}}, 1150), 1},
      {"ratio 0.25", Reply({{500, 3}, {300, 3}, {200, 3}}, 1250), 0},
      {"zero sum", Reply({{0, 3}, {0, 3}, {0, 3}}, 0), 0},
      {"no data", {7, 0, 0, 1, 1, 0, 0}, 0},
  };
  AddRoute(ThreeLinkRoute());
  m_engine->OpenTMC();
  PassStartDelay();
  int applied = 0;
  for (const Row& row : rows) {
    Answer(row.reply);
    // Any second within the bound will do; the test does not fix whether a refused reply lengthens
    // the cycle.
    ASSERT_GT(SecondsToNextRequest(), 0) << row.what;
    // One delivery belongs to each request, so the number of requests is the delivery to wait for.
    // The update count would not do: it stays the same for a refused reply.
    const int delivered = int(m_host.RequestsOf(raz::kModelTrafficUpdate).size());
    ASSERT_TRUE(test_support::wait_until([&] { return m_host.Delivered() == delivered; })) << row.what;
    applied += row.applied;
    EXPECT_EQ(m_host.TMCUpdates(), applied) << row.what;
    EXPECT_THAT(Bar(m_engine), ::testing::ElementsAre(Item(2, 3000))) << row.what;
  }
}

TEST_F(TrafficUpdateThreads, AvoidAreasAreTakenOverBeforeThePlausibilityTest) {
  AddRoute(ThreeLinkRoute());
  EtaPathDecl path = EtaPathDecl{}.of_kind(1).eta_s(5000).link(100, 3).link(100, 3).link(100, 3);
  // Coordinates are in thousandths of an arc second: 116.5 * 3600000 = 419400000 and 39.9 *
  // 3600000 = 143640000.
  path.jam_area({419400000, 143640000, 7, 2, u"长安街"});
  EtaReplyDecl reply;
  reply.paths.push_back(path);
  Answer(encode_eta_reply(reply));
  m_engine->OpenTMC();
  PassStartDelay();
  ASSERT_EQ(SecondsToNextRequest(), 120);
  ASSERT_TRUE(test_support::wait_until([&] { return m_host.Delivered() == 1; }));
  // The links add up to 300 s against an ETA of 5000 s, so the traffic is refused although the
  // area below was kept.
  EXPECT_EQ(m_host.TMCUpdates(), 0);
  tag_AvoidJamArea* area = m_engine->GetAvoidInfo();
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(std::u16string(area->name, area->nameLength), u"长安街");
  // nameLength does not count the terminator, which must still be there behind the three
  // characters.
  EXPECT_EQ(area->name[area->nameLength], u'\0');
  EXPECT_FLOAT_EQ(area->lon, 116.5f);
  EXPECT_EQ(area->value, 7);
  EXPECT_EQ(area->valueByte, 2);
  EXPECT_EQ(m_engine->GetEtaRestrictInfo(), nullptr);
}

TEST_F(TrafficUpdateThreads, NoRequestWithoutRouteOrForAnOfflineRoute) {
  m_engine->OpenTMC();
  PassStartDelay();
  // 250 seconds span two whole cycles of 120, so a request that is merely late by one cycle would
  // still be noticed.
  EXPECT_EQ(SecondsToNextRequest(250), -1);
  AddRoute(ThreeLinkRoute().id("OfflineNavi"));
  m_engine->OpenTMC();
  EXPECT_EQ(SecondsToNextRequest(250), -1);
  EXPECT_TRUE(Bar(m_engine).empty());
}

TEST_F(TrafficUpdateThreads, SettingsGoIntoTheRequestEscapedAndTheHeaderOnlyWithBoth) {
  AddRoute(ThreeLinkRoute());
  Answer(Reply({{100, 1}, {100, 1}, {100, 1}}, 300));
  // The value tries to close its attribute and open a new element; unescaped, it would change the
  // structure of the request.
  ASSERT_EQ(m_engine->SetParam("vehicleid", "\"><x a=\"&"), 1);
  ASSERT_EQ(m_engine->SetParam("userid", "someone"), 1);
  m_engine->OpenTMC();
  PassStartDelay();
  ASSERT_EQ(SecondsToNextRequest(), 120);
  // A user id without a password leaves the header empty; the header appears further down, once
  // userpwd is set.
  EXPECT_EQ(m_host.RequestsOf(raz::kModelTrafficUpdate).back().header, "");
  ASSERT_TRUE(test_support::wait_until([&] { return ServiceBodies(kTrafficPath).size() == 1; }));
  const std::string xml = TrafficRequestXml(ServiceBodies(kTrafficPath).back());
  EXPECT_NE(xml.find("Plate=\"&quot;&gt;&lt;x a=&quot;&amp;\""), std::string::npos) << xml;

  ASSERT_EQ(m_engine->SetParam("userpwd", "secret"), 1);
  ASSERT_EQ(SecondsToNextRequest(), 120);
  EXPECT_EQ(m_host.RequestsOf(raz::kModelTrafficUpdate).back().header, "userid:someone\r\nuserpwd:secret");
}

// The bar on its own: links of 100 m smooth, 200 m smooth, 50 m jammed.
TEST_F(TrafficUpdateThreads, BarCutsTheRouteIntoStretchesOfEqualStatus) {
  // The first segment covers 0 to 300 m and the second 300 to 350 m. Neighbours of equal status
  // are joined, so the links of 100 and 200 m make one item of 300.
  AddRoute(RouteDecl{}.segment(SegmentDecl{}
                                   .link(LinkDecl{}.east(100).status(1))
                                   .link(LinkDecl{}.east(200).status(1)))
               .segment(SegmentDecl{}.link(LinkDecl{}.north(50).status(3))));
  // A length of -1 or one past the end stops at 350: from 290, 10 m smooth and 50 m jammed are
  // left of 5000. A start of -20 counts as 0 and does not shorten the length, so 120 m come back
  // and not 100. A start at or beyond 350 gives no items.
  struct Row {
    int start, length;
    std::vector<TMCBarItem> want;
  } rows[] = {
      {0, -1, {{1, 300}, {3, 50}}},
      // The first link ends at 100 and is skipped; the overshoot past 250 is cut.
      {150, 100, {{1, 100}}},
      {-20, 120, {{1, 120}}},
      // A start on a segment's end begins with the next segment.
      {300, -1, {{3, 50}}},
      {290, 5000, {{1, 10}, {3, 50}}},
      {350, 10, {}},
      {5000, 10, {}},
  };
  for (const Row& row : rows) {
    // Starting at -1 makes the check for 0 items prove that the engine wrote the count.
    int count = -1;
    TMCBarItem* items = m_engine->CreateTMCBar(row.start, row.length, count);
    std::vector<TMCBarItem> got = items ? std::vector<TMCBarItem>(items, items + count) : std::vector<TMCBarItem>{};
    // Fatal on a mismatch, because the loop below indexes both vectors by the size of one.
    ASSERT_EQ(got.size(), row.want.size()) << row.start << "," << row.length;
    EXPECT_EQ(count, int(row.want.size()));
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].status, row.want[i].status) << row.start << "," << row.length;
      EXPECT_EQ(got[i].length, row.want[i].length) << row.start << "," << row.length;
    }
  }
}

}  // namespace
}  // namespace traffic_test
