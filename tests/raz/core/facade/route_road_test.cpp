// The main road of the car engine: the host asks for a route, the engine's
// planning request goes to the host, the host hands the route service's
// reply back, the host is told the outcome and reads routes, segments and
// links. Real planner, real reply decoder, real route store; replies made by
// the route reply encoder.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <limits>
#include <string>
#include <vector>

#include "raz/core/facade/module_factories.hpp"
#include "raz/core/facade/tbt.hpp"
#include "raz/core/facade/turn_icon.hpp"
#include "raz/core/planning/rp.hpp"
#include "raz/core/route/i_route_manager.hpp"
#include "raz/core/route/navi_status.hpp"
#include "raz/core/route/route_mgr_factory.hpp"
#include "tests/raz/core/facade/facade_fixture.hpp"
#include "tests/support/common/wait_until.hpp"
#include "tests/support/raz/planning/route_reply_encoder.hpp"

namespace {

using namespace raz_test;
using test_support::Reply;


// Two segments: a right turn onto a named road, then the destination.
RouteDecl CityRoute(double lon = 116.30, const std::u16string& road = u"长安街", int strategy = 0) {
  // Later tests count on this shape: segment 0 has two links, segment 1 ends at a way point and
  // segment 2 runs to the destination, which gives 3 segments and 1 way point. Only the first link
  // takes its name from the road argument, so reading link 0 of segment 0 tells one route from
  // another.
  return RouteDecl{}
      .from(lon, 39.90)
      .strategy(static_cast<uint8_t>(strategy))
      .segment(SegmentDecl{}
                   .action(raz::MainAction_TurnRight)
                   .link(LinkDecl{}.east(100).name(road).road_class(1).city(110100).light())
                   .link(LinkDecl{}.east(900).north(10).name(u"建国路").form_way(3)))
      .segment(SegmentDecl{}.via().link(LinkDecl{}.north(500).name(u"东三环")))
      .segment(SegmentDecl{}.link(LinkDecl{}.east(300)));
}

// Built from iterators, not from a C string, so zero bytes inside the binary reply are kept and
// the string's size is the reply's size.
std::string Bytes(const ReplyDecl& reply) {
  const std::vector<uint8_t> b = encode_reply(reply);
  return std::string(b.begin(), b.end());
}

// Wraps a single route in an undamaged reply, ready to be used as the body of a Reply.
std::string RoadReplyOf(const RouteDecl& route) {
  ReplyDecl reply;
  reply.route(route);
  return Bytes(reply);
}

// Fixture for the tests that run a whole engine against the recording host m_host. The tests
// script the host's answer first, then call the engine, then look at what the host recorded.
class RouteRoad : public facade_test::FacadeTest {
 protected:
  // The real planner is chosen before the engine is made, and the engine is made before it is
  // initialised. A failed assertion here makes gtest skip the test body, so the tests can rely on
  // an initialised engine.
  void SetUp() override {
    FacadeTest::SetUp();
    facade_test::UseRealPlanner();
    MakeEngine();
    ASSERT_EQ(InitEngine(), 1);
  }

  // Asks for a route to one end and waits for the host to be told.
  int RequestAndWait(double endLon = 116.32, double endLat = 39.91) {
    // The count is taken before asking, so an outcome left over from an earlier request cannot end
    // the wait. A refused request returns -1 at once, because no outcome would follow it.
    // Otherwise the result is the state in the newest notification, where 1 means success.
    const std::size_t before = m_host.Count("SetRouteRequestState");
    double end[2] = {endLon, endLat};
    if (m_engine->RequestRoute(0, 0, 1, end, 0, nullptr) != 1) return -1;
    EXPECT_TRUE(test_support::wait_until([&] { return m_host.Count("SetRouteRequestState") > before; }));
    return m_host.CallsOf("SetRouteRequestState").back().ints.at(0);
  }

  // Copies the ids out of the engine's array, so a list taken before a later request can still be
  // compared afterwards. A null array, the engine's answer when it holds no route, becomes an
  // empty vector.
  std::vector<int> RouteIds() {
    int count = 0;
    int* ids = m_engine->GetAllRouteID(count);
    return ids != nullptr ? std::vector<int>(ids, ids + count) : std::vector<int>{};
  }
};

TEST_F(RouteRoad, HostAsksReadsRoutesSegmentsAndLinks) {
  // The answer is scripted before the request goes out. When::Later means it does not come back
  // inside RequestRoute, which is why the test has to wait for the notification below.
  m_host.SetDefaultReply(Reply{Reply::When::Later, RoadReplyOf(CityRoute()), 1});
  double end[2] = {116.32, 39.91};
  double via[2] = {116.31, 39.90};
  ASSERT_EQ(m_engine->RequestRoute(0, 0, 1, end, 1, via), 1);
  ASSERT_TRUE(test_support::wait_until([&] { return m_host.Count("SetRouteRequestState") == 1; }));
  EXPECT_EQ(m_host.CallsOf("SetRouteRequestState")[0].ints[0], 1);
  const auto requests = m_host.CallsOf("RequestHTTP");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].ints[0], 1);  // route planning
  EXPECT_EQ(requests[0].ints[2], 0);  // POST
  EXPECT_NE(requests[0].url.find("CloudRouteCalc"), std::string::npos);
  EXPECT_TRUE(m_host.Violations().empty());

  const std::vector<int> ids = RouteIds();
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(m_engine->SelectRoute(ids[0]), ids[0]);
  // The expected lengths and times come from building the same route declaration separately, not
  // from numbers typed in here, so they follow any change to CityRoute.
  const auto built = expected_built([] {
    ReplyDecl r;
    r.route(CityRoute());
    return r;
  }());
  raz::CRoute& want = *built[0];
  // The getters take either a route id or -1, which stands for the selected route. SelectRoute
  // above must therefore come first; this line uses -1 and the next one the id.
  EXPECT_EQ(m_engine->GetRouteLength(-1), static_cast<int>(want.GetWholeRouteDistance()));
  EXPECT_EQ(m_engine->GetRouteTime(ids[0]), want.GetInitRouteTime());
  EXPECT_EQ(m_engine->GetSegNum(-1), 3);
  EXPECT_EQ(m_engine->GetSegTurnIcon(0, -1), 3);   // right turn
  EXPECT_EQ(m_engine->GetSegTurnIcon(1, -1), 10);  // way point
  EXPECT_EQ(m_engine->GetSegLinkNum(0, -1), 2);
  EXPECT_EQ(m_engine->GetSegLength(0, -1), static_cast<int>(want.GetSegment(0)->length));

  int length = 0;
  // Segment 0, link 1 is the link with the fixed name, not the one named by CityRoute's argument.
  // The length counts char16_t units, and the text must also end with a zero unit just after them.
  const char16_t* name = m_engine->GetLinkRoadName(0, 1, length, -1);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::u16string(name, length), u"建国路");
  EXPECT_EQ(name[length], u'\0');
  EXPECT_EQ(m_engine->GetLinkRoadClass(0, 0, -1), 1);
  EXPECT_EQ(m_engine->GetLinkFormWay(0, 1, -1), 3);
  EXPECT_EQ(m_engine->GetLinkCityCode(0, 0, -1), 110100);
  EXPECT_EQ(m_engine->HaveTrafficLights(0, 0, -1), 1);

  int count = 0;
  double* coor = m_engine->GetLinkCoor(0, 1, count, -1);
  ASSERT_NE(coor, nullptr);
  ASSERT_GE(count, 2);
  int segCount = 0;
  double* seg = m_engine->GetSegCoor(0, segCount, -1);
  ASSERT_NE(seg, nullptr);
  // Shapes are flat arrays of longitude and latitude pairs, and count is the number of points. The
  // last point's longitude is therefore at 2 * count - 2: with 3 points the array holds 6 values
  // and the index is 4.
  EXPECT_DOUBLE_EQ(coor[2 * count - 2], seg[2 * segCount - 2]);  // the link ends where the segment does

  // The destination and the one way point of the route.
  double lon = 0, lat = 0;
  EXPECT_EQ(m_engine->GetRouteEndPos(lon, lat), 1);
  // Segment 2 is the last segment of CityRoute, so the longitude of its last point is where the
  // route ends.
  EXPECT_NEAR(lon, want.GetSegCoor(2)[2 * want.GetSegment(2)->pointCount - 2], 1e-9);
  EXPECT_EQ(Tbt()->WayPointCount(), 1);
  int passCount = 0;
  EXPECT_NE(m_engine->GetPassPoints(passCount), nullptr);
  EXPECT_EQ(passCount, 1);
}

// The road grade reads the class of a segment's last link; the navigation
// route's end points serve the ETA report.
TEST_F(RouteRoad, RoadGradeAndNavigationRouteEnds) {
  // Preset to -1 so that the zeros checked below can only come from the getter, which clears its
  // outputs even when it reports failure.
  double lon = -1, lat = -1;
  EXPECT_EQ(Tbt()->GetNaviRouteEndPos(lon, lat), 0);  // no navigation route yet
  EXPECT_EQ(lon, 0);
  EXPECT_EQ(lat, 0);

  const RouteDecl route = RouteDecl{}
                              .from(116.30, 39.90)
                              .segment(SegmentDecl{}  // ends on a motorway link
                                           .action(raz::MainAction_TurnRight)
                                           .link(LinkDecl{}.east(300).road_class(4))
                                           .link(LinkDecl{}.east(300).road_class(0)))
                              .segment(SegmentDecl{}  // ends on a city expressway, starts on a motorway
                                           .action(raz::MainAction_TurnRight)
                                           .link(LinkDecl{}.north(300).road_class(0))
                                           .link(LinkDecl{}.north(300).road_class(6)))
                              .segment(SegmentDecl{}  // one link only: never graded as a motorway
                                           .link(LinkDecl{}.east(300).road_class(0)));
  m_host.SetDefaultReply(Reply{Reply::When::Later, RoadReplyOf(route), 1});
  ASSERT_EQ(RequestAndWait(), 1);
  ASSERT_EQ(m_engine->SelectRoute(RouteIds().at(0)), RouteIds().at(0));

  // One row per segment index; -1 and 3 lie outside the route.
  const std::pair<int, int> rows[] = {{0, 0}, {1, 1}, {2, 2}, {-1, 2}, {3, 2}};
  // Segment 0 starts on class 4 but ends on class 0 and gets grade 0; segment 1 starts on class 0
  // but ends on class 6 and gets grade 1. Segment 2 also ends on class 0, yet as a single link it
  // gets 2, the same answer as an index outside the route.
  for (const auto& [segment, grade] : rows) EXPECT_EQ(Tbt()->getRoadGrade(segment), grade) << segment;

  // Navigation control would set the navigation route; set it in the store.
  ASSERT_EQ(raz::CRouteMgrFactory::GetInstance()->SetNaviRoute(RouteIds().at(0)), 1);
  double endLon = 0, endLat = 0;
  // The selected route and the navigation route are the same one here, so both pairs of getters
  // must give exactly equal coordinates.
  ASSERT_EQ(m_engine->GetRouteEndPos(endLon, endLat), 1);
  ASSERT_EQ(Tbt()->GetNaviRouteEndPos(lon, lat), 1);
  EXPECT_DOUBLE_EQ(lon, endLon);
  EXPECT_DOUBLE_EQ(lat, endLat);
  double startLon = 0, startLat = 0;
  ASSERT_EQ(m_engine->GetRouteStartPos(startLon, startLat), 1);
  ASSERT_EQ(Tbt()->GetNaviRouteStartPos(lon, lat), 1);
  EXPECT_DOUBLE_EQ(lon, startLon);
  EXPECT_DOUBLE_EQ(lat, startLat);
}

// The old shortcut getters copy from the status record and the route store.
TEST_F(RouteRoad, ShortcutGettersCopyFromTheStatusRecordAndTheStore) {
  // The values go straight into the status record while no route exists, which shows that these
  // getters need neither a route nor a selection. Each value is different, so a getter that read
  // the wrong field would fail.
  CNaviStatus* status = Tbt()->Status();
  ASSERT_NE(status, nullptr);
  status->SetGPSGeoX(418680000u);
  status->SetGPSGeoY(143640000u);
  status->SetSegmentNo(2);
  status->SetSegmentRemainDist(350u);
  status->SetTotalRemainDist(4200u);
  unsigned int x = 0, y = 0, toManeuver = 0, toDest = 0;
  int segment = -1;
  EXPECT_EQ(Tbt()->GetGpsInfo(x, y), 1);
  EXPECT_EQ(x, 418680000u);
  EXPECT_EQ(y, 143640000u);
  EXPECT_EQ(Tbt()->GetCurSegmentID(segment), 1);
  EXPECT_EQ(segment, 2);
  EXPECT_EQ(Tbt()->GetDistanceToManeuver(toManeuver), 1);
  EXPECT_EQ(toManeuver, 350u);
  EXPECT_EQ(Tbt()->GetDistanceToDest(toDest), 1);
  EXPECT_EQ(toDest, 4200u);
  EXPECT_EQ(Tbt()->getNaviIcon(raz::MainAction_TurnRight, 0), 3);  // right turn

  EXPECT_EQ(Tbt()->getCurRoute(), nullptr);  // nothing selected yet
  EXPECT_EQ(Tbt()->getRouteByID(12345), nullptr);
  m_host.SetDefaultReply(Reply{Reply::When::Later, RoadReplyOf(CityRoute()), 1});
  ASSERT_EQ(RequestAndWait(), 1);
  const int id = RouteIds().at(0);
  raz::IRoute* byId = Tbt()->getRouteByID(id);
  ASSERT_NE(byId, nullptr);
  EXPECT_EQ(byId->GetUniqueID(), id);
  // Gives back the reference that came with getRouteByID. A caller that leaves this out keeps the
  // route's count one too high.
  byId->DecreaseRefNum();
}

// When::Held keeps the first request open for as long as the test wants. The second call must then
// return 0 without a second RequestHTTP, and once the failure has been reported a new request must
// be accepted.
TEST_F(RouteRoad, OneRequestAtATimeUntilTheOutcomeArrives) {
  m_host.SetDefaultReply(Reply{Reply::When::Held, std::nullopt, 1});
  double end[2] = {116.32, 39.91};
  ASSERT_EQ(m_engine->RequestRoute(0, 0, 1, end, 0, nullptr), 1);
  EXPECT_EQ(m_engine->RequestRoute(0, 0, 1, end, 0, nullptr), 0);
  EXPECT_EQ(m_host.Count("RequestHTTP"), 1u);
  const auto held = m_host.CallsOf("RequestHTTP")[0];
  // ints[1] of the recorded RequestHTTP call identifies the connection to answer. When::Inline
  // completes the delivery inside this call, so the notification is checked next without waiting.
  m_host.Deliver(held.ints[1], Reply{Reply::When::Inline, std::nullopt, 2});  // network failed
  ASSERT_EQ(m_host.Count("SetRouteRequestState"), 1u);
  EXPECT_EQ(m_host.CallsOf("SetRouteRequestState")[0].ints[0], 2);
  m_host.SetDefaultReply(Reply{Reply::When::Later, RoadReplyOf(CityRoute()), 1});
  EXPECT_EQ(RequestAndWait(), 1);
  EXPECT_EQ(RouteIds().size(), 1u);
}

// Replies that must not replace good routes.
struct BadReply {
  const char* name;
  // A function and not a finished Reply, so the bytes are encoded when the test runs and not while
  // the suite is being registered.
  std::function<Reply()> make;
  int wantState;  // 0: the host is not told
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of BadReply.
// Failures then show the row's name in place of a dump of the struct.
void PrintTo(const BadReply& reply, std::ostream* os) { *os << reply.name; }

// Adds the parameter in a class of its own, because a fixture that carries a parameter is used
// with TEST_P while RouteRoad itself serves plain TEST_F tests.
class RouteRoadBadReplies : public RouteRoad, public ::testing::WithParamInterface<BadReply> {};

// Works in three steps: load a good route, send the bad reply, then load another good route. The
// middle step must leave the first route's id and length as they were, and the last step shows
// that the failure did not block the engine.
TEST_P(RouteRoadBadReplies, HostToldFailureEarlierRoutesStayNextRequestWorks) {
  m_host.SetDefaultReply(Reply{Reply::When::Later, RoadReplyOf(CityRoute()), 1});
  ASSERT_EQ(RequestAndWait(), 1);
  const std::vector<int> before = RouteIds();
  ASSERT_EQ(before.size(), 1u);
  const int lengthBefore = m_engine->GetRouteLength(before[0]);

  m_host.SetDefaultReply(GetParam().make());
  double end[2] = {116.33, 39.92};
  ASSERT_EQ(m_engine->RequestRoute(0, 0, 1, end, 0, nullptr), 1);
  // Waits for the second delivery and not for a notification, because a cancelled request sends
  // the host none and such a wait would run out.
  ASSERT_TRUE(test_support::wait_until([&] { return m_host.Delivered() == 2; }));
  if (GetParam().wantState != 0) {
    ASSERT_EQ(m_host.Count("SetRouteRequestState"), 2u);
    EXPECT_EQ(m_host.CallsOf("SetRouteRequestState")[1].ints[0], GetParam().wantState);
  } else {
    EXPECT_EQ(m_host.Count("SetRouteRequestState"), 1u);
  }
  EXPECT_EQ(RouteIds(), before);
  EXPECT_EQ(m_engine->GetRouteLength(before[0]), lengthBefore);

  m_host.SetDefaultReply(Reply{Reply::When::Later, RoadReplyOf(CityRoute(116.35, u"学院路")), 1});
  EXPECT_EQ(RequestAndWait(), 1);
  const std::vector<int> after = RouteIds();
  ASSERT_EQ(after.size(), 1u);
  // A replacement gets a new id, so an id kept from the old route cannot be mistaken for the new
  // one.
  EXPECT_NE(after[0], before[0]);
  int length = 0;
  const char16_t* name = m_engine->GetLinkRoadName(0, 0, length, after[0]);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::u16string(name, length), u"学院路");
}

// Encodes a good CityRoute with one kind of damage. The connection still ends in state 1,
// finished, so the failure has to be found in the bytes and not in the transport state.
Reply Broken(Break b) {
  ReplyDecl reply;
  reply.route(CityRoute());
  const std::vector<uint8_t> bytes = encode_reply(reply, b);
  return Reply{Reply::When::Later, std::string(bytes.begin(), bytes.end()), 1};
}

// The last number in each Reply is the connection's final state: 1 finished, 3 timed out, 4
// cancelled. Damaged bodies give 9, or 13 for a wrong block length; finishing without data gives
// 2, as a timeout does. The names become part of the gtest test names, so they may hold only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Replies, RouteRoadBadReplies,
    ::testing::Values(
        BadReply{"Truncated", [] { return Broken(Break{ReplyField::Truncate, 0, 40}); }, 9},
        BadReply{"CorruptChecksum", [] { return Broken(Break{ReplyField::Checksum, 0, 0x1234}); }, 9},
        BadReply{"CorruptBlockLength", [] { return Broken(Break{ReplyField::BlockLength, 0, 3}); }, 13},
        BadReply{"FewBytes", [] { return Reply{Reply::When::Later, std::string("\x01\x02\x03", 3), 1}; }, 9},
        BadReply{"NoDataButFinished", [] { return Reply{Reply::When::Later, std::nullopt, 1}; }, 2},
        BadReply{"Cancelled", [] { return Reply{Reply::When::Later, std::nullopt, 4}; }, 0},
        BadReply{"TimedOut", [] { return Reply{Reply::When::Later, std::nullopt, 3}; }, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RouteRoad, ReplyAfterCancelIsIgnored) {
  m_host.SetDefaultReply(Reply{Reply::When::Later, RoadReplyOf(CityRoute()), 1});
  ASSERT_EQ(RequestAndWait(), 1);
  const std::vector<int> before = RouteIds();

  m_host.SetDefaultReply(Reply{Reply::When::Held, std::nullopt, 1});
  double end[2] = {116.33, 39.92};
  ASSERT_EQ(m_engine->RequestRoute(0, 0, 1, end, 0, nullptr), 1);
  // The first request is recorded as well, so back() is needed to get the held one.
  const auto held = m_host.CallsOf("RequestHTTP").back();
  // State 4 cancels the held request. The host is not told, so the notification count stays at the
  // 1 that came from the first route.
  m_host.Deliver(held.ints[1], Reply{Reply::When::Inline, std::nullopt, 4});
  // The service's answer arrives after the cancel: the connection is gone.
  const std::string late = RoadReplyOf(CityRoute(116.40));
  // Calls the engine directly with the identifiers of the cancelled request, first the body and
  // then the finished state, the order of a normal reply. The route starts at 116.40, so adopting
  // it would change the list of ids checked below.
  m_engine->ReceiveNetData(held.ints[0], held.ints[1], reinterpret_cast<const unsigned char*>(late.data()),
                           static_cast<int>(late.size()));
  m_engine->SetNetRequestState(held.ints[0], held.ints[1], 1);
  EXPECT_EQ(m_host.Count("SetRouteRequestState"), 1u);
  EXPECT_EQ(RouteIds(), before);
  m_host.SetDefaultReply(Reply{Reply::When::Later, RoadReplyOf(CityRoute()), 1});
  EXPECT_EQ(RequestAndWait(), 1);
}

TEST_F(RouteRoad, RefusesBadCoordinatesCountsAndArraysSendingNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double lon, lat;
  };
  // The rows cover a value that is not a number, an infinity, a huge finite number, and values
  // just outside the limits: longitude 181 against 180 and latitude -90.5 against -90.
  for (const Case c : {Case{nan, 39.9}, Case{116.3, inf}, Case{1e300, 39.9}, Case{181, 39.9}, Case{116.3, -90.5}}) {
    double end[2] = {c.lon, c.lat};
    double good[2] = {116.3, 39.9};
    EXPECT_EQ(m_engine->RequestRoute(0, 0, 1, end, 0, nullptr), 0) << c.lon << "," << c.lat;
    // The end is good here and only the way point is bad, so way points must be checked too. The
    // calls that follow put the bad point into the other point lists.
    EXPECT_EQ(m_engine->RequestRoute(0, 0, 1, good, 1, end), 0) << c.lon << "," << c.lat;
    EXPECT_EQ(m_engine->RequestRouteWithStart(0, 0, 1, end, 1, good, 0, nullptr), 0);
    tag_PointOfInterest poi;
    poi.lon = c.lon;
    poi.lat = c.lat;
    tag_PointOfInterest goodPoi;
    goodPoi.lon = 116.3;
    goodPoi.lat = 39.9;
    EXPECT_EQ(m_engine->RequestRouteWithPOI(0, 0, 3, 1, &goodPoi, 1, &poi, 0, nullptr, -1), 0);
  }
  double good[2] = {116.3, 39.9};
  // Now the coordinates are good and only the counts or arrays are wrong: a negative end count, a
  // negative way point count, no end array, two way points without an array, and zero ends.
  EXPECT_EQ(m_engine->RequestRoute(0, 0, -1, good, 0, nullptr), 0);
  EXPECT_EQ(m_engine->RequestRoute(0, 0, 1, good, -2, good), 0);
  EXPECT_EQ(m_engine->RequestRoute(0, 0, 1, nullptr, 0, nullptr), 0);
  EXPECT_EQ(m_engine->RequestRoute(0, 0, 1, good, 2, nullptr), 0);
  EXPECT_EQ(m_engine->RequestRoute(0, 0, 0, good, 0, nullptr), 0);
  EXPECT_EQ(m_engine->RequestRouteWithStart(0, 0, -1, good, 1, good, 0, nullptr), 0);
  EXPECT_EQ(m_host.Count("RequestHTTP"), 0u);
  // A refused request must not leave the engine busy, since the next request would then be refused
  // as well.
  EXPECT_EQ(Tbt()->RoutingState(), CTBT::kRoutingIdle);
  // And a good request still goes out.
  m_host.SetDefaultReply(Reply{Reply::When::Later, RoadReplyOf(CityRoute()), 1});
  EXPECT_EQ(RequestAndWait(), 1);
}

// Too many points are cut down, not refused: four ends and five way points still return 1. The
// reply is held because only the outgoing body matters here.
TEST_F(RouteRoad, ClampsEndsToThreeAndViasToFour) {
  m_host.SetDefaultReply(Reply{Reply::When::Held, std::nullopt, 1});
  double ends[8] = {116.31, 39.91, 116.32, 39.92, 116.33, 39.93, 116.34, 39.94};
  double vias[10] = {116.301, 39.9, 116.302, 39.9, 116.303, 39.9, 116.304, 39.9, 116.305, 39.9};
  ASSERT_EQ(m_engine->RequestRoute(0, 0, 4, ends, 5, vias), 1);
  const std::string body = [&] {
    const auto b = m_host.CallsOf("RequestHTTP").at(0).bytes;
    return std::string(b.begin(), b.end());
  }();
  // Each point has its own digits, so a text search shows which ones were sent. The fourth way
  // point, 116.304, is in the body and the fifth, 116.305, is not; the third end, 116.33, is in
  // and the fourth, 116.34, is not.
  EXPECT_NE(body.find("116.304"), std::string::npos) << body;
  EXPECT_EQ(body.find("116.305"), std::string::npos);
  EXPECT_NE(body.find("116.33"), std::string::npos);
  EXPECT_EQ(body.find("116.34"), std::string::npos);
}

TEST_F(RouteRoad, QueriesAnswerFailureValuesOnBadIndexesAndMissingRoutes) {
  // Starts at 7 so that the zero below proves the engine writes the count even when it returns
  // null.
  int count = 7;
  EXPECT_EQ(m_engine->GetAllRouteID(count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(m_engine->SelectRoute(5), -1);
  EXPECT_EQ(m_engine->GetRouteLength(-1), -1);
  EXPECT_EQ(m_engine->GetLinkLength(0, 0, -1), -1);
  double lon = 5, lat = 5;
  EXPECT_EQ(m_engine->GetRouteStartPos(lon, lat), 0);
  EXPECT_EQ(lon, 0.0);

  m_host.SetDefaultReply(Reply{Reply::When::Later, RoadReplyOf(CityRoute()), 1});
  ASSERT_EQ(RequestAndWait(), 1);
  const int id = RouteIds().at(0);
  EXPECT_EQ(m_engine->SelectRoute(id + 100), id);  // falls back to the first valid route
  // The failure value depends on the getter. With a route selected, a bad segment index gives 1
  // from GetSegTime and GetLinkLength but -1 from GetSegLength, and callers that test for -1 alone
  // will miss the first two.
  EXPECT_EQ(m_engine->GetSegTime(99, -1), 1);
  EXPECT_EQ(m_engine->GetSegTime(-1, -1), 1);
  EXPECT_EQ(m_engine->GetLinkLength(99, 0, -1), 1);
  EXPECT_EQ(m_engine->GetSegLength(-1, -1), -1);
  EXPECT_EQ(m_engine->GetSegLength(3, -1), -1);
  EXPECT_EQ(m_engine->GetRouteLength(id + 100), -1);
  // Segment 0 has links 0 and 1, so these are the indexes just before the first and just after the
  // last.
  for (int link : {-1, 2}) {
    int n = 9;
    EXPECT_EQ(m_engine->GetLinkRoadName(0, link, n, -1), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(m_engine->GetLinkCoor(0, link, n, -1), nullptr);
    EXPECT_EQ(m_engine->GetLinkTime(0, link, -1), -1);
    EXPECT_EQ(m_engine->GetLinkFormWay(0, link, -1), -1);
    EXPECT_EQ(m_engine->GetLinkType(0, link, -1), -1);
    EXPECT_EQ(m_engine->HaveTrafficLights(0, link, -1), -1);
    EXPECT_EQ(m_engine->GetLinkIsBranched(0, link, -1), 0);
    // Preset to 1 so that a sum of 0 shows the outputs were cleared although the call failed.
    int s = 1, st = 1, t = 1, l = 1;
    EXPECT_EQ(m_engine->GetLinkTrafficStatus(0, link, s, st, t, l, -1), 0);
    EXPECT_EQ(s + st + t + l, 0);
  }
  int main = -1, assistant = -1;
  EXPECT_EQ(m_engine->GetSegNaviAction(1, main, assistant), 1);
  // Segment 1 is the one that ends at CityRoute's way point, hence the arrival action.
  EXPECT_EQ(assistant, raz::AssistantAction_ArriveWay);
  EXPECT_EQ(m_engine->GetSegNaviAction(-1, main, assistant), 0);
}

// The links are encoded with times of 30 and 90, which add up to the segment's 120. The first
// link's answer is nevertheless about 12 and not 30, because it is worked out from length: 100 of
// 1000 metres is a tenth of 120.
TEST_F(RouteRoad, LinkTimeIsTheLinksShareOfTheSegmentTime) {
  m_host.SetDefaultReply(Reply{Reply::When::Later,
                               RoadReplyOf(RouteDecl{}.segment(SegmentDecl{}
                                                               .link(LinkDecl{}.east(100).time(30))
                                                               .link(LinkDecl{}.east(900).time(90)))),
                               1});
  ASSERT_EQ(RequestAndWait(), 1);
  ASSERT_EQ(m_engine->GetSegTime(0, -1), 120);
  const int segLength = m_engine->GetSegLength(0, -1);
  const int linkLength = m_engine->GetLinkLength(0, 0, -1);
  // Integer arithmetic, so the multiplication has to come before the division; linkLength /
  // segLength on its own would be 0. The check against 12 below allows 1 for rounding.
  EXPECT_EQ(m_engine->GetLinkTime(0, 0, -1), linkLength * 120 / segLength);
  EXPECT_NEAR(m_engine->GetLinkTime(0, 0, -1), 12, 1);
}

// The second argument is the assistant action, and it decides when it has an icon: (2, 35) gives
// 10 whatever the main action is. With 0 there, the main action decides, and both 13 and 0 end at
// icon 9.
TEST(TurnIcon, AssistantActionFirstThenMainAction) {
  EXPECT_EQ(raz::TurnIconCode(9, 0), 4);
  EXPECT_EQ(raz::TurnIconCode(2, 35), 10);
  EXPECT_EQ(raz::TurnIconCode(0, 5), 16);
  EXPECT_EQ(raz::TurnIconCode(12, 0), 12);
  EXPECT_EQ(raz::TurnIconCode(13, 0), 9);
  EXPECT_EQ(raz::TurnIconCode(0, 0), 9);
}

// Pointers from GetLinkRoadName and GetSegCoor must outlive the route they came from. Neither
// getter is called again before the checks, so this covers replacing the route and not a repeated
// call to the same getter.
TEST_F(RouteRoad, HandedOutDataStaysReadableAfterTheRouteIsReplaced) {
  m_host.SetDefaultReply(Reply{Reply::When::Later, RoadReplyOf(CityRoute()), 1});
  ASSERT_EQ(RequestAndWait(), 1);
  int length = 0, count = 0;
  const char16_t* name = m_engine->GetLinkRoadName(0, 0, length, -1);
  double* coor = m_engine->GetSegCoor(0, count, -1);
  ASSERT_NE(name, nullptr);
  ASSERT_NE(coor, nullptr);
  // A copy of the points made while the old route is still there, to compare with what the old
  // pointer shows later.
  const std::vector<double> shape(coor, coor + 2 * count);
  // A new route arrives on the networking thread and the old one is gone.
  m_host.SetDefaultReply(Reply{Reply::When::Later, RoadReplyOf(CityRoute(116.5, u"学院路")), 1});
  ASSERT_EQ(RequestAndWait(), 1);
  ASSERT_EQ(RouteIds().size(), 1u);
  // Reads through the old pointer with the old length and must still find the first route's name,
  // not the new one.
  EXPECT_EQ(std::u16string(name, length), u"长安街");
  EXPECT_EQ(std::vector<double>(coor, coor + 2 * count), shape);
}

// PushRouteData gives the engine a reply without any request. The result is its return value
// alone: 1 when adopted, 2 for arguments it will not take, and the host gets no
// SetRouteRequestState call.
TEST_F(RouteRoad, PushedRoutesAdoptedRefusedPushKeepsEarlierRoutes) {
  const std::string good = RoadReplyOf(CityRoute());
  std::vector<unsigned char> bytes(good.begin(), good.end());
  // The same bytes are accepted below with 0 as the second argument, so it is the 0x20 that causes
  // this refusal and not the data.
  EXPECT_EQ(m_engine->PushRouteData(0, 0x20, bytes.data(), static_cast<int>(bytes.size())), 2);
  EXPECT_EQ(m_engine->PushRouteData(0, 0, nullptr, 10), 2);
  EXPECT_EQ(m_engine->PushRouteData(0, 0, bytes.data(), 0), 2);
  EXPECT_EQ(m_engine->PushRouteData(-1, 0, bytes.data(), 10), 2);
  ASSERT_EQ(m_engine->PushRouteData(3, 0, bytes.data(), static_cast<int>(bytes.size())), 1);
  const std::vector<int> before = RouteIds();
  ASSERT_EQ(before.size(), 1u);
  // The first argument of the accepted push, 3, is kept as the calculation type. The refused calls
  // before it passed 0 and -1.
  EXPECT_EQ(Tbt()->StoredCalcType(), 3);
  EXPECT_EQ(Tbt()->WayPointCount(), 1);

  ReplyDecl reply;
  reply.route(CityRoute(116.4));
  const std::vector<uint8_t> broken = encode_reply(reply, Break{ReplyField::Truncate, 0, 30});
  std::vector<unsigned char> bad(broken.begin(), broken.end());
  // Only checks that the result is not 1, so the exact failure code may differ; what counts is
  // that the earlier route's id is still listed afterwards.
  EXPECT_NE(m_engine->PushRouteData(0, 0, bad.data(), static_cast<int>(bad.size())), 1);
  EXPECT_EQ(RouteIds(), before);
  EXPECT_EQ(m_host.Count("SetRouteRequestState"), 0u);
}

// The data is good, so the 100 comes only from the open request. It differs from the 2 used for
// bad arguments, and nothing may be stored.
TEST_F(RouteRoad, PushRouteDataWhileARequestIsOutstandingIsRefusedWith100) {
  m_host.SetDefaultReply(Reply{Reply::When::Held, std::nullopt, 1});
  double end[2] = {116.32, 39.91};
  ASSERT_EQ(m_engine->RequestRoute(0, 0, 1, end, 0, nullptr), 1);
  const std::string good = RoadReplyOf(CityRoute());
  std::vector<unsigned char> bytes(good.begin(), good.end());
  EXPECT_EQ(m_engine->PushRouteData(0, 0, bytes.data(), static_cast<int>(bytes.size())), 100);
  EXPECT_TRUE(RouteIds().empty());
}

// Names for the way points, from the host's "destnames" setting.
struct NamesCase {
  const char* text;
  int want;
  const char* way0;
  const char* way1;
  const char* dest;
};

TEST_F(RouteRoad, DestinationNamesApplyAllOrNothing) {
  // Two way points.
  RouteDecl twoWays = RouteDecl{}
                          .segment(SegmentDecl{}.via().link(LinkDecl{}.east(200)))
                          .segment(SegmentDecl{}.via().link(LinkDecl{}.north(200)))
                          .segment(SegmentDecl{}.link(LinkDecl{}.east(200)));
  m_host.SetDefaultReply(Reply{Reply::When::Later, RoadReplyOf(twoWays), 1});
  ASSERT_EQ(RequestAndWait(), 1);
  // A reference to the engine's own list and not a copy, so the loop sees the effect of each
  // SetParam through it.
  raz::WayPoints& ways = Tbt()->WayPointList();
  ASSERT_EQ(ways.Count(), 2);
  const NamesCase cases[] = {
      {"甲;乙;丙", 1, "甲", "乙", "丙"},
      {"A;B", 0, "甲", "乙", "丙"},        // no destination part: nothing changes
      {"A;B;C;D", 0, "甲", "乙", "丙"},    // one too many
      {"X;;Z", 1, "X", "乙", "Z"},         // an empty part keeps its name
      {"", 0, "X", "乙", "Z"},
      {"only", 0, "X", "乙", "Z"},         // a single name with way points
  };
  for (const NamesCase& c : cases) {
    EXPECT_EQ(m_engine->SetParam("destnames", c.text), c.want) << c.text;
    // Runs before the names are read, also after a refused text, which shows that nothing from
    // that text was kept to be applied later.
    ways.updateRouteTargetName();
    EXPECT_STREQ(ways.At(0).name, c.way0) << c.text;
    EXPECT_STREQ(ways.At(1).name, c.way1) << c.text;
    EXPECT_STREQ(ways.TargetDestination().name, c.dest) << c.text;
  }
  // SetParam still returns 1 for a way point name of 64 characters, but the second way point keeps
  // its old name. The return value alone therefore does not prove that each name was taken.
  const std::string tooLong(64, 'n');
  EXPECT_EQ(m_engine->SetParam("destnames", ("a;" + tooLong + ";c").c_str()), 1);
  ways.updateRouteTargetName();
  EXPECT_STREQ(ways.At(1).name, "乙");
}

// Without way points a text with no separator is a complete list and names the destination. The
// same kind of text is refused in the test above, where the route has two way points.
TEST_F(RouteRoad, SingleNameNamesTheDestinationOfARouteWithoutWayPoints) {
  m_host.SetDefaultReply(
      Reply{Reply::When::Later, RoadReplyOf(RouteDecl{}.segment(SegmentDecl{}.link(LinkDecl{}.east(300)))), 1});
  ASSERT_EQ(RequestAndWait(), 1);
  EXPECT_EQ(Tbt()->WayPointCount(), 0);
  EXPECT_EQ(m_engine->SetParam("destnames", "天安门"), 1);
  EXPECT_STREQ(Tbt()->WayPointList().TargetDestination().name, "天安门");
}

// A single point has no direction, so the heading is -1 and the credibility 0; both start at other
// values to show they are written. With two points the nearer pair is trusted more: 20 m gives
// about 0.78 and 1 km gives 0.1.
TEST(CarDirection, HeadingAndCredibilityFromStartPoints) {
  float heading = 0, credibility = 1;
  tag_PointOfInterest one[1];
  CTBT::calcCarDir(1, one, heading, credibility);
  EXPECT_EQ(heading, -1.0f);
  EXPECT_EQ(credibility, 0.0f);
  // Two points 1 km apart: credibility 0.1.
  tag_PointOfInterest two[2];
  two[0].lon = 116.30;
  two[0].lat = 39.90;
  two[1].lon = 116.30;
  two[1].lat = 39.909;
  CTBT::calcCarDir(2, two, heading, credibility);
  // The second point is due north of the first, and north comes out as 360 here, not as 0.
  EXPECT_NEAR(heading, 360.0f, 0.5f);
  EXPECT_FLOAT_EQ(credibility, 0.1f);
  // 20 m apart northwards: e = 0, a = 70/90.
  two[1].lat = 39.90 + 20.0 / 30.818 / 3600.0;
  CTBT::calcCarDir(2, two, heading, credibility);
  EXPECT_NEAR(credibility, 70.0 / 90.0, 1e-3);
}

}  // namespace

namespace {

// Adds nothing to the fixture; the separate name lets the threading test be picked or left out
// with a gtest filter.
class RouteRoadThreads : public RouteRoad {};

// The host reads the selected route while replies replace it on the host's
// delivery thread, and asks again as soon as it is told the outcome, before
// the delivery thread has handed over the old connection's final state:
// every outcome is a success (the old final state is not taken for the new
// request's), every answer belongs to a whole route or is a failure value.
TEST_F(RouteRoadThreads, HostReadsWhileRepliesReplaceTheRoute) {
  const std::u16string names[2] = {u"长安街", u"学院路"};
  constexpr int kRounds = 6;
  int asked = 0;
  int told = 0;
  while (told < kRounds) {
    // The next request waits until the last outcome has been counted and the engine is no longer
    // busy, so the assertion that it returns 1 must hold. In all other passes the loop only reads.
    if (Tbt()->RoutingState() != CTBT::kRoutingBusy && asked == told) {
      m_host.SetDefaultReply(
          Reply{Reply::When::Later, RoadReplyOf(CityRoute(116.30 + 0.01 * asked, names[asked % 2])), 1});
      double end[2] = {116.4, 39.95};
      ASSERT_EQ(m_engine->RequestRoute(0, 0, 1, end, 0, nullptr), 1);
      ++asked;
    }
    int length = 0;
    const char16_t* name = m_engine->GetLinkRoadName(0, 0, length, -1);
    if (name != nullptr) {
      const std::u16string seen(name, length);
      // A reply may land between any two reads, so either name is right, but a mixture of the two
      // is not. Before the first route arrives the pointer is null and the check is passed over.
      EXPECT_TRUE(seen == names[0] || seen == names[1]);
    }
    int count = 0;
    double* shape = m_engine->GetSegCoor(0, count, -1);
    if (shape != nullptr) {
      EXPECT_GE(count, 2);
    }
    const int segments = m_engine->GetSegNum(-1);
    // -1 is the answer while no route is there yet, and 3 is the segment count of each CityRoute.
    // Any other number would mean a route seen half replaced.
    EXPECT_TRUE(segments == -1 || segments == 3);
    EXPECT_GE(Tbt()->WayPointCount(), 0);
    told = static_cast<int>(m_host.Count("SetRouteRequestState"));
  }
  for (const auto& call : m_host.CallsOf("SetRouteRequestState")) EXPECT_EQ(call.ints[0], 1);
  // Six rounds still leave one route, because each reply replaces the route before it and does not
  // add to it.
  EXPECT_EQ(RouteIds().size(), 1u);
}

}  // namespace

namespace {

// The same call is made twice with the same skip information, and only the navigation state
// changes in between. The host must hear nothing the first time and get exactly one OffRoute the
// second time.
TEST_F(RouteRoad, SkippedWayPointTellsTheHostOffRouteOnlyWhileNavigating) {
  Tbt()->SetSkipInfo(1, 2);
  EXPECT_EQ(Tbt()->WayPointList().SkipWayID(), 2);
  Tbt()->ReRouteForSkipWay();
  EXPECT_EQ(m_host.Count("OffRoute"), 0u);
  m_modules->SetNaviState(1);
  Tbt()->ReRouteForSkipWay();
  ASSERT_EQ(m_host.Count("OffRoute"), 1u);
  EXPECT_EQ(m_host.CallsOf("OffRoute")[0].ints.at(0), 1);
  const auto notify = facade_test::LogTexts(m_work, "notify");
  ASSERT_GE(notify.size(), 2u);
  // The entry is looked for second from the end because one more notify line follows it in the
  // log, hence also the check for at least two lines.
  EXPECT_EQ(notify[notify.size() - 2], "I OffRoute SkipWay");
  // A first argument of 0 clears the skip: the 5 is ignored, the id goes back to -1 and nothing
  // stays pending.
  Tbt()->SetSkipInfo(0, 5);
  EXPECT_EQ(Tbt()->WayPointList().SkipWayID(), -1);
  EXPECT_EQ(Tbt()->WayPointList().SkipPending(), 0);
}

}  // namespace
