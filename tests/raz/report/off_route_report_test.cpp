/*
 * Feeds a reporter made-up fixes along a route and off it, and checks the JSON document it sends
 * once enough has been driven after the event. SetUp hands the reporter its route and starts
 * navigation, Sample adds fixes, and NewOffRoute opens an event that stays pending until a later
 * fix lies over 300 m from the base point or a hundred moving fixes have come in. The finished
 * document goes to the test server inside an envelope, and SentDocument waits for it and unwraps
 * it. The sample clock starts at 1000 and advances by one per fix, so the times expected in the
 * document can be counted from the drive. The last test checks the envelope alone, without the
 * fixture.
 */
#include "raz/report/off_route_report.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "raz/baselib/zlib_wrappers.hpp"
#include "raz/core/facade/connection_list.hpp"
#include "raz/core/route/i_route_manager.hpp"
#include "raz/position/ivp.hpp"
#include "tests/raz/core/facade/facade_fixture.hpp"
#include "tests/raz/traffic/traffic_fixture.hpp"
#include "tests/support/common/wait_until.hpp"
#include "tests/support/raz/report/off_route_envelope.hpp"

namespace traffic_test {
namespace {

using namespace raz_test;

// 3 km east in three segments; the middle one's last link has three points.
RouteDecl ThreeKmRoute() {
  return RouteDecl{}.from(116.3, 39.9).segment(
      SegmentDecl{}.link(LinkDecl{}.east(1000).road_class(4).form_way(1)))
      .segment(SegmentDecl{}.link(LinkDecl{}.east(500).east(500).road_class(4).form_way(1)))
      .segment(SegmentDecl{}.link(LinkDecl{}.east(1000).road_class(2).form_way(1)));
}

class OffRouteReportThreads : public TrafficTest {
 protected:
  void SetUp() override {
    TrafficTest::SetUp();
    m_uid = AddRoute(ThreeKmRoute());
    m_route = Tbt()->RouteManager()->GetRouteByUID(m_uid);
    m_report = std::make_unique<raz::COffRouteReport>("device-1", m_modules->VPFrame());
    m_report->SetNaviRoute(m_route);
    m_report->StartGpsNavi();
  }
  void TearDown() override {
    // The reporter was given the bare route pointer, so it is destroyed before the reference
    // obtained in SetUp is dropped.
    m_report.reset();
    if (m_route != nullptr) m_route->DecreaseRefNum();
    TrafficTest::TearDown();
  }
  tag_GeoPoint At(double east, double north) { return offset_point(degrees_point(116.3, 39.9), east, north); }
  // Speed is in hundredths of the unit the document prints: the default 3600 comes out as 36.0.
  void Sample(double east, double north, uint16_t course, bool onRoute, uint16_t speed = 3600) {
    raz::tag_OffRtRptData s;
    const tag_GeoPoint p = At(east, north);
    s.time = m_time++;
    s.lon = p.x;
    s.lat = p.y;
    s.speed = speed;
    s.course = course;
    s.threshold = onRoute ? 30 : 0;
    s.onRoute = onRoute ? 1 : 0;
    s.matched = onRoute ? 1 : 0;
    m_report->SetData(s);
  }
  // Drives 0..1180 m along the route, then 60 m north off it, and reports
  // the event at the last on-route place (segment 1, 180 m in).
  void DriveOffTheRoute() {
    // This makes 60 on-route samples with times 1000 to 1059, then three off-route ones at 1060 to
    // 1062. Expected times and window sizes in the tests depend on these counts, so a changed step
    // here shifts them.
    for (int x = 0; x <= 1180; x += 20) Sample(x, 0, 90, true);
    for (int y = 20; y <= 60; y += 20) Sample(1180, y, 0, false);
    VPLocation last;
    last.routeUID = m_uid;
    last.segIndex = 1;
    last.pointIndex = 0;
    last.pos = At(1180, 0);
    m_report->NewOffRoute(last);
  }
  std::string SentDocument() {
    // A timeout gives an empty string and an unreadable body gives "not an envelope", so a failed
    // comparison tells the two apart.
    if (!test_support::wait_until([&] { return ServiceBodies(kOffRoutePath).size() == 1; })) return {};
    return open_off_route_envelope(ServiceBodies(kOffRoutePath)[0]).value_or("not an envelope");
  }

  int m_uid = -1;
  raz::IRoute* m_route = nullptr;
  std::unique_ptr<raz::COffRouteReport> m_report;
  uint32_t m_time = 1000;
};

TEST_F(OffRouteReportThreads, ReportWithGpsTrailAndRouteLinksGoesOutAsModel101) {
  DriveOffTheRoute();
  ASSERT_TRUE(m_report->Pending());
  // 15 more samples north: the 16th is the first more than 300 m from base.
  for (int y = 80; y <= 360; y += 20) Sample(1180, y, 0, false);
  EXPECT_TRUE(m_report->Pending());
  // Nothing may be requested while the part of the trail after the event is still being collected.
  EXPECT_TRUE(m_host.RequestsOf(raz::kModelOffRouteReport).empty());
  Sample(1180, 380, 0, false);
  EXPECT_FALSE(m_report->Pending());

  const std::string doc = SentDocument();
  EXPECT_EQ(doc, m_report->LastDocument()) << doc;
  // The document is logged without the device id it carries.
  std::string shown = doc;
  // 16 is the length of "uid":"device-1" with its quotes and colon; another device id needs
  // another count.
  shown.replace(shown.find("\"uid\":\"device-1\""), 16, "\"uid\":\"***\"");
  const auto logged = facade_test::LogTexts(m_work, "offroute_rpt");
  EXPECT_NE(std::find(logged.begin(), logged.end(), shown), logged.end());
  for (const auto& file : facade_test::LogFiles(m_work)) {
    EXPECT_EQ(test_support::read_file(file).find("device-1"), std::string::npos) << file;
  }
  // The base is the newest sample when the event arrives, 60 m off the road, and not the on-route
  // position passed to NewOffRoute.
  const tag_GeoPoint base = At(1180, 60);
  // The window starts at the sample 880 m along the route: it is about 306 m from the base, while
  // the one at 900 m is only about 286 m away. Its time is 1000 + 880 / 20 = 1044, the expected
  // ts. The event's newest sample at 1062 gives offts 18, and the first off-route sample at 1060
  // gives foffts 16.
  const std::string head = "{\"ver\":\"BASE_3.5.4.r1_15-10-24_local\",\"uid\":\"device-1\",\"nid\":\"navi-id\","
                           "\"rtp\":0,\"ridx\":0,\"ts\":1044,\"offc\":0,\"fts\":0,\"tw\":30,\"offts\":18,"
                           "\"foffts\":16,\"fg\":0,\"base\":[" +
                           std::to_string(base.x) + "," + std::to_string(base.y) + "],\"gps\":[";
  EXPECT_EQ(doc.rfind(head, 0), 0u) << doc;
  // Window: 19 samples back to the first one over 300 m away, then 16 after.
  const std::size_t gps = doc.find("\"gps\":[");
  const std::size_t route = doc.find("],\"route\":[");
  ASSERT_NE(route, std::string::npos) << doc;
  // The 7 skips the key and opening bracket of the gps array, so that the count below sees only
  // the brackets of the entries.
  const std::string trail = doc.substr(gps + 7, route - gps - 7);
  std::size_t entries = 0;
  for (char c : trail) entries += c == '[';
  // These are the samples with times 1044 to 1078, 35 in a row, with the event's own sample
  // counted in the first 19.
  EXPECT_EQ(entries, 19u + 16u) << trail;
  EXPECT_NE(trail.find(",[0,0,36.0,0,18],"), std::string::npos) << trail;  // the newest at the event
  // Route: segment 0's first point and the midpoint of its two-point last
  // link, segment 1's second-to-last point and its last point.
  const std::string links = doc.substr(route + 11);
  entries = 0;
  for (char c : links) entries += c == '[';
  EXPECT_EQ(entries, 4u) << links;
  // Road class 4 and form way 1 come from the route declaration, and 90 is the heading of a link
  // running east.
  EXPECT_NE(links.find(",4,1,90]"), std::string::npos) << links;
  EXPECT_EQ(doc.substr(doc.size() - 2), "]}");

  const auto request = m_host.RequestsOf(raz::kModelOffRouteReport).at(0);
  EXPECT_EQ(request.url, m_server->url(kOffRoutePath) + "?");
  EXPECT_EQ(request.header, "");
  EXPECT_EQ(request.type, 0);
  // The reply and the outcome reach vehicle position, which owns the reporter.
  ASSERT_TRUE(test_support::wait_until([&] { return m_host.Delivered() == 1; }));
  const auto replies = m_modules->EventsOf("vp", "ReceiveNetData");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].a, raz::COffRouteReport::kRequestId);
  EXPECT_EQ(replies[0].data, "ok");
  ASSERT_EQ(m_modules->EventsOf("vp", "SetNetRequestState").size(), 1u);
  EXPECT_EQ(m_modules->EventsOf("vp", "SetNetRequestState")[0].b, 1);
}

TEST_F(OffRouteReportThreads, TheServicesReplyIsLoggedEscapedAndBounded) {
  // The reply goes straight into the reporter, so this needs neither a drive nor a request.
  const std::string reply = HostileReportReply();
  m_report->OnReceiveNetData(reinterpret_cast<const unsigned char*>(reply.data()), static_cast<int>(reply.size()));
  ExpectReplyLoggedEscapedAndBounded(m_work, "offroute_rpt");
}

TEST_F(OffRouteReportThreads, NearbySamplesCompleteOnlyAfterAHundred) {
  DriveOffTheRoute();
  // These samples stay within 5 m of the base, so the distance rule cannot end the window and only
  // the count can.
  for (int i = 0; i < 99; ++i) Sample(1180, 60 + (i % 2 ? 5 : 0), 0, false);
  EXPECT_TRUE(m_report->Pending());
  Sample(1180, 60, 0, false);
  EXPECT_FALSE(m_report->Pending());
}

TEST_F(OffRouteReportThreads, StandingStillAddsNoSamples) {
  DriveOffTheRoute();
  // 150 samples would be more than the hundred that close a window, so still pending means that
  // those with speed 0 were not counted.
  for (int i = 0; i < 150; ++i) Sample(1180, 60, 0, false, 0);
  EXPECT_TRUE(m_report->Pending());
  m_report->StopNavi();
  EXPECT_FALSE(m_report->Pending());
}

TEST_F(OffRouteReportThreads, FurtherEventsAreCountedAndCifaIsEscaped) {
  // Unescaped, the quote in this value would end the string early and add a member "y" to the
  // document.
  ASSERT_EQ(m_engine->SetParam("cifa", "x\",\"y\":1"), 1);
  DriveOffTheRoute();
  VPLocation again;
  again.routeUID = m_uid;
  again.segIndex = 2;
  // The event that opened the report is not part of offc: only these two later ones are, hence the
  // 2 below.
  m_report->NewOffRoute(again);
  m_report->NewOffRoute(again);
  for (int y = 80; y <= 380; y += 20) Sample(1180, y, 0, false);
  const std::string doc = SentDocument();
  EXPECT_NE(doc.find("\"nid\":\"navi-id\",\"cifa\":\"x\\\",\\\"y\\\":1\",\"rtp\""), std::string::npos) << doc;
  EXPECT_NE(doc.find("\"offc\":2,"), std::string::npos) << doc;
}

TEST_F(OffRouteReportThreads, WindowOfFewSamplesAndShortRoute) {
  // Fewer than 15 samples: the window is all of them, however far apart.
  for (int x = 0; x <= 1000; x += 100) Sample(x, 0, 90, true);
  VPLocation last;
  last.routeUID = m_uid;
  last.segIndex = 1;
  last.pos = At(1000, 0);
  m_report->NewOffRoute(last);
  // Five samples here and 95 in the next loop make the hundred that closes the window; none is
  // much over 100 m from the base.
  for (int y = 20; y <= 100; y += 20) Sample(1000, y, 0, false);
  for (int i = 0; i < 95; ++i) Sample(1000, 100 + (i % 2), 0, false);
  const std::string doc = SentDocument();
  // Eleven samples precede the event, at 1000 to 1010. A cut at 300 m would have started the
  // window at 600 m, time 1006; ts 1000 and offts 10 show that it was not made.
  EXPECT_NE(doc.find("\"ts\":1000,"), std::string::npos) << doc;
  EXPECT_NE(doc.find("\"offts\":10,"), std::string::npos) << doc;
  // The limit (0 m + 320 m) is covered behind (segment 0) and ahead
  // (segment 1) of the event: neither end is short.
  EXPECT_NE(doc.find("\"fg\":0,"), std::string::npos) << doc;
}

TEST_F(OffRouteReportThreads, EventOnAnotherRouteUsesTheRouteStartAndAShortRouteSetsBothFlags) {
  // The fixture's reporter is bound to the long route, so a new one is built on the short route.
  // The long route stays referenced until TearDown.
  m_report.reset();
  const int shortUid = AddRoute(RouteDecl{}.from(116.3, 39.9).segment(SegmentDecl{}.link(LinkDecl{}.east(200))));
  raz::IRoute* shortRoute = Tbt()->RouteManager()->GetRouteByUID(shortUid);
  m_report = std::make_unique<raz::COffRouteReport>("device-1", m_modules->VPFrame());
  m_report->SetNaviRoute(shortRoute);
  m_report->StartGpsNavi();
  for (int x = 0; x <= 100; x += 20) Sample(x, 0, 90, true);
  VPLocation elsewhere;
  elsewhere.routeUID = m_uid;  // not the reporter's route
  elsewhere.segIndex = 5;
  m_report->NewOffRoute(elsewhere);
  ASSERT_TRUE(m_report->Pending());
  // The sample at 320 m closes the window; the later ones arrive when the report is already
  // complete.
  for (int y = 20; y <= 400; y += 20) Sample(100, y, 0, false);
  const std::string doc = SentDocument();
  // With only 200 m of route both ends fall short, and the two flags combine to 3.
  EXPECT_NE(doc.find("\"fg\":3,"), std::string::npos) << doc;
  // Same order as in TearDown: the reporter goes before its route is released. The reset in
  // TearDown then finds nothing to destroy.
  m_report.reset();
  shortRoute->DecreaseRefNum();
}

TEST(OffRouteEnvelope, OpensWhatItWrapsAndRefusesAChangedByte) {
  const std::string doc = "{\"ver\":\"x\",\"gps\":[[1,2,3.0,4,5]]}";
  std::vector<unsigned char> z(256);
  // Holds the buffer's capacity going in and the compressed length coming out, to which the buffer
  // is then trimmed.
  unsigned long n = z.size();
  ASSERT_EQ(zcompress(reinterpret_cast<const unsigned char*>(doc.data()), doc.size(), z.data(), &n), 0);
  z.resize(n);
  for (uint32_t time : {0u, 7u, 1765958400u}) {
    const auto body = raz::COffRouteReport::Envelope(z, doc.size(), time);
    // The body is four leading bytes, as many extra bytes as the fourth one says, and the
    // compressed data. That count may vary with the time, so only its range of 1 to 12 is checked.
    EXPECT_EQ(body.size(), z.size() + 4 + body[3]);
    EXPECT_GE(body[3], 1);
    EXPECT_LE(body[3], 12);
    std::string bytes(body.begin(), body.end());
    EXPECT_EQ(open_off_route_envelope(bytes).value_or(""), doc);
    // One flipped bit in the middle of the body must be enough for the envelope to be refused.
    bytes[bytes.size() / 2] ^= 0x01;
    EXPECT_FALSE(open_off_route_envelope(bytes).has_value());
  }
}

}  // namespace
}  // namespace traffic_test
