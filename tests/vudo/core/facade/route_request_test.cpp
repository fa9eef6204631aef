// The walking route road over the frames: a request written and handed to
// the host, its reply decoded into the route manager and reported as a route
// request state.

#include <tinyxml.h>

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/vudo/test_host.hpp"
#include "tests/support/vudo/walk_reply_encoder.hpp"
#include "vudo/core/facade/wtbt.hpp"
#include "vudo/core/planning/rp.hpp"
#include "vudo/core/route/route_manager.hpp"

namespace {

using vudo::CRP;
using vudo::CWTBT;
using vudo::tag_ChildPoiInfo;
using vudo::tag_RouteSetting;
using vudo_test::VudoTestHost;

tag_ChildPoiInfo At(float lon, float lat) {
  tag_ChildPoiInfo p;
  p.lon = lon;
  p.lat = lat;
  return p;
}

// The type byte holds 0x40 plus the id type, for example 0x43 for id type 3, and the body then
// carries indoor 1 and id_ty 3. The copies are not checked against the size of the point's arrays,
// so both texts must fit.
tag_ChildPoiInfo Indoor(float lon, float lat, int idType, const std::u16string& id, const std::u16string& parent) {
  tag_ChildPoiInfo p = At(lon, lat);
  p.type = static_cast<uint8_t>(0x40 | idType);
  std::copy(id.begin(), id.end(), p.id);
  p.idLength = static_cast<uint8_t>(id.size());
  std::copy(parent.begin(), parent.end(), p.parentId);
  p.parentIdLength = static_cast<uint8_t>(parent.size());
  return p;
}

// Parsing the whole body finds unescaped characters and unbalanced elements that a search for
// substrings would pass over.
bool WellFormed(const std::string& xml) {
  TiXmlDocument doc;
  doc.Parse(xml.c_str());
  return !doc.Error();
}

// The planner gets two settings and no Init, because RequestBody needs neither a frame nor a route
// manager. Short fixed values allow the full text to be compared.
class WalkingRequestBody : public ::testing::Test {
 protected:
  CRP rp;
  void SetUp() override {
    rp.SetDeviceID("D");
    rp.SetClientDiv("V");
  }
};

TEST_F(WalkingRequestBody, WritesThePlainWalkingRequest) {
  // Coordinates are floats printed with six decimals, so the expected text shows the nearest
  // float: 116.397f becomes 116.397003 and 39.92f becomes 39.919998.
  const tag_ChildPoiInfo s = At(116.397f, 39.909f), e = At(116.41f, 39.92f);
  const auto body = rp.RequestBody(tag_RouteSetting{}, &s, 1, &e, 1, nullptr, 0);
  ASSERT_TRUE(body);
  // Spacing is part of the comparison. Five attributes can follow the coordinates (pointtype,
  // indoor, p_id, id, id_ty), and each one left out still leaves its separating space: five spaces
  // before the closing slash here, four in the next test where pointtype is written.
  EXPECT_EQ(*body,
            "<?xml version=\"1.0\" encoding=\"utf8\" ?>"
            "<request uuid=\"D\" div=\"V\" vers=\"2.6\" restype=\"0\"  Source=\"VUDO-sdk\"  charset=\"utf-8\" "
            "reRoute=\"0\">"
            "<route type=\"0\" flag=\"0\" >"
            "<start x=\"116.397003\" y=\"39.909000\"     />"
            "<end x=\"116.410004\" y=\"39.919998\"     />"
            "</route></request>");
  EXPECT_TRUE(WellFormed(*body));
}

TEST_F(WalkingRequestBody, BusAndWalkPointTypesIndoorIdsAndWayPoints) {
  tag_RouteSetting setting;
  setting.flags = vudo::kFlagBusAndWalk;
  // With the bus-and-walk flag and this value the starts get pointtype 3 and the end gets 0; the
  // plain request above writes no pointtype.
  setting.calcType = 0x35;
  setting.reroute = 1;
  // The second start has ids with angle brackets and an ampersand, which must be escaped or the
  // body would not parse.
  const tag_ChildPoiInfo starts[] = {At(116.1f, 39.1f), Indoor(116.2f, 39.2f, 3, u"S<1>", u"P&Q")};
  const tag_ChildPoiInfo ends[] = {Indoor(116.3f, 39.3f, 7, u"北京市朝阳区门", u"B0")};
  const tag_ChildPoiInfo way = At(116.25f, 39.25f);
  const auto body = rp.RequestBody(setting, starts, 2, ends, 1, &way, 1);
  ASSERT_TRUE(body);
  EXPECT_NE(body->find("reqsrc=\"routeservice\" Source=\"VUDO-bus\"  charset=\"utf-8\" reRoute=\"1\">"),
            std::string::npos);
  EXPECT_NE(body->find("<start x=\"116.099998\" y=\"39.099998\" pointtype=\"3\"    />"), std::string::npos);
  EXPECT_NE(body->find("pointtype=\"3\" indoor=\"1\" p_id=\"P&amp;Q\" id=\"S&lt;1&gt;\" id_ty=\"3\"/>"),
            std::string::npos);
  // An id is cut after the character that reaches 11 bytes (four of three).
  EXPECT_NE(body->find("<end x=\"116.300003\" y=\"39.299999\" pointtype=\"0\" indoor=\"1\" p_id=\"B0\" "
                       "id=\"北京市朝\" id_ty=\"7\"/>"),
            std::string::npos);
  // 116.25 and 39.25 are exact in a float, so no rounding digits appear. Way points are child
  // elements, not attributes.
  EXPECT_NE(body->find("<viapoint><x>116.250000</x><y>39.250000</y></viapoint>"), std::string::npos);
  EXPECT_TRUE(WellFormed(*body));
}

TEST_F(WalkingRequestBody, RefusesWhatCannotGoIntoTheBody) {
  const tag_ChildPoiInfo s = At(116.1f, 39.1f);
  // One coordinate without a decimal form refuses the whole body, not just its point.
  tag_ChildPoiInfo bad = At(NAN, 39.1f);
  EXPECT_FALSE(rp.RequestBody(tag_RouteSetting{}, &s, 1, &bad, 1, nullptr, 0));
  EXPECT_FALSE(rp.RequestBody(tag_RouteSetting{}, &s, 0, &s, 1, nullptr, 0));
  // The setter stores the line break and the refusal comes when the body is built. Had the setter
  // dropped the text, the earlier id D would still be in place and a body would be returned.
  rp.SetDeviceID("a\nb");
  EXPECT_FALSE(rp.RequestBody(tag_RouteSetting{}, &s, 1, &s, 1, nullptr, 0));
  // Settings keep at most 127 bytes and ignore empty texts.
  rp.SetDeviceID(std::string(300, 'x').c_str());
  rp.SetDeviceID("");
  const auto body = rp.RequestBody(tag_RouteSetting{}, &s, 1, &s, 1, nullptr, 0);
  ASSERT_TRUE(body);
  // The closing quote right after 127 letters shows that the text of 300 was cut there and that
  // the empty text did not replace it.
  EXPECT_NE(body->find("uuid=\"" + std::string(127, 'x') + "\""), std::string::npos);
}

TEST(WalkingPlanner, RouteTypeFlagAndErrorStates) {
  EXPECT_EQ(CRP::RouteTypeOf(3), 5);
  EXPECT_EQ(CRP::RouteTypeOf(12), 12);
  EXPECT_EQ(CRP::RouteTypeOf(13), 4);
  tag_RouteSetting s;
  s.flags = 0x400;
  // Fixed bits are added to the caller's flags, so 0x400 becomes 0x400214B8. Below, clearFlag10
  // takes out 0x10, which is part of 0x210B8, and silent leaves out 0x40000000, giving 0x214A8.
  EXPECT_EQ(CRP::RouteFlagOf(s), 0x400 | 0x210B8 | 0x40000000);
  s.clearFlag10 = 1;
  s.silent = 1;
  EXPECT_EQ(CRP::RouteFlagOf(s), (0x400 | 0x210B8) & ~0x10);
  // Pairs of decoder error and reported state; 0, 5 and 14 have no state of their own and give 20.
  // The road tests below see the same mapping at the host: error 128 as 9 and error 15 as 13.
  const int table[][2] = {{1, 7}, {2, 7}, {3, 3}, {13, 13}, {15, 13}, {128, 9}, {129, 8}, {0, 20}, {5, 20}, {14, 20}};
  for (const auto& c : table) EXPECT_EQ(CRP::StateOfError(c[0]), c[1]) << c[0];
}

// The facade with its route manager, planner and frames, and a host.
class WalkingRouteRoad : public ::testing::Test {
 protected:
  // The engine is given a pointer to the host, so the host is declared first and destroyed last.
  VudoTestHost host;
  CWTBT engine;
  const double start[2] = {116.397, 39.909};
  const double end[2] = {116.41, 39.92};

  void SetUp() override { ASSERT_EQ(engine.Init(&host, "/tmp", "code", nullptr, "device-1"), 1); }
  void TearDown() override { engine.Destroy(); }

  int Request() { return engine.RequestRouteWithStart(0, 0, 1, start, 1, end, 0, nullptr); }
  // Needs at least one request at the host, since back() on an empty list is undefined.
  int LastId() { return host.requests().back().connectionId; }
  // Answers the latest request but sends no final network state; a test that needs one calls
  // SetNetRequestState itself. A preview alone gives 0, just as a refused reply does.
  int Reply(const vudo_test::WalkReply& r) {
    const auto bytes = vudo_test::encode_walk_reply(r);
    return engine.ReceiveNetData(1, LastId(), bytes.data(), int(bytes.size()));
  }
};

TEST_F(WalkingRouteRoad, ARequestIsWrittenDecodedAndReportedAsSuccess) {
  ASSERT_EQ(Request(), 1);
  EXPECT_EQ(engine.GetRouteRequestState(), CWTBT::kRequestOutstanding);
  EXPECT_EQ(Request(), 0);  // one request at a time
  const auto requests = host.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].module, 1);
  EXPECT_EQ(requests[0].type, 0);
  EXPECT_EQ(requests[0].path, "ws/transfer/navigation/foot/");
  EXPECT_FALSE(requests[0].hasHeader);
  EXPECT_NE(requests[0].body.find("uuid=\"device-1\""), std::string::npos);
  EXPECT_TRUE(WellFormed(requests[0].body));

  // The reply has five segments of four links with two points each, and one further path, hence
  // the two routes below.
  EXPECT_EQ(Reply(vudo_test::make_walk_reply(5, 4, 2, 1)), 1);
  // Success is reported from the decoded reply, before any final network state. The state sent
  // below must add no second report and leave no connection behind.
  EXPECT_EQ(host.states(), std::vector<int>{1});
  EXPECT_EQ(engine.GetRouteRequestState(), CWTBT::kRequestIdle);
  engine.SetNetRequestState(1, LastId(), 1);
  EXPECT_EQ(host.states(), std::vector<int>{1});  // nothing more
  EXPECT_EQ(engine.Connections().Count(), 0);
  vudo::IRouteManager* routes = engine.RouteManager();
  EXPECT_EQ(routes->GetRouteNum(), 2);
  // The route comes with a reference that is given back below; a route removed while referenced
  // would be kept instead of freed when the next reply replaces it.
  vudo::IRoute* selected = routes->GetSelectedRoute();
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->GetSegmentNum(), 5);
  EXPECT_EQ(routes->GetActiveTeamID(), selected->GetTeamID());
  selected->DecreaseRefNum();

  // The next reply replaces the routes of the earlier team.
  ASSERT_EQ(Request(), 1);
  EXPECT_EQ(Reply(vudo_test::make_walk_reply(3, 2, 1)), 1);
  // The host is told once, although the earlier team had two routes.
  EXPECT_EQ(host.routeDestroyed(), 1);
  EXPECT_EQ(routes->GetRouteNum(), 1);
  EXPECT_EQ(host.states(), (std::vector<int>{1, 1}));
}

TEST_F(WalkingRouteRoad, APreviewAloneWaitsAndABrokenReplyKeepsTheRoutes) {
  ASSERT_EQ(Request(), 1);
  ASSERT_EQ(Reply(vudo_test::make_walk_reply(3, 2, 1)), 1);
  ASSERT_EQ(Request(), 1);
  vudo_test::WalkReply preview = vudo_test::make_walk_reply(3, 2, 1);
  preview.detail = false;
  // The request stays outstanding after a preview, so the broken reply below still arrives on the
  // same connection.
  EXPECT_EQ(Reply(preview), 0);
  EXPECT_EQ(host.states(), std::vector<int>{1});  // nothing reported yet
  vudo_test::WalkReply broken = vudo_test::make_walk_reply(3, 2, 1);
  broken.version = 21;
  EXPECT_EQ(Reply(broken), 0);
  EXPECT_EQ(host.states(), (std::vector<int>{1, 9}));
  int count = 0;
  const int* ids = engine.RouteManager()->GetAllRouteID(count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(ids[0], 1);
  // ListedCount also counts routes that are not valid yet, so it would show a route left over from
  // the preview, which GetAllRouteID would not.
  EXPECT_EQ(static_cast<vudo::CRouteManager*>(engine.RouteManager())->ListedCount(), 1);
  vudo_test::WalkReply service = vudo_test::make_walk_reply(3, 2, 1);
  service.error = 15;
  ASSERT_EQ(Request(), 1);
  EXPECT_EQ(Reply(service), 0);
  EXPECT_EQ(host.states().back(), 13);
}

TEST_F(WalkingRouteRoad, FinalStatesWithoutAReply) {
  struct Case {
    int state;
    std::vector<int> reported;
  } cases[] = {{3, {2}}, {2, {2}}, {4, {}}, {1, {2}}};  // finished without data is a failure
  for (const Case& c : cases) {
    // The host collects states over all cases, so each case compares only what was added after
    // this point.
    const size_t before = host.states().size();
    ASSERT_EQ(Request(), 1) << c.state;
    engine.SetNetRequestState(1, LastId(), c.state);
    const auto states = host.states();
    EXPECT_EQ(std::vector<int>(states.begin() + long(before), states.end()), c.reported) << c.state;
    // State 4 reports nothing but still ends the request; otherwise the next case could not start
    // one.
    EXPECT_EQ(engine.GetRouteRequestState(), CWTBT::kRequestIdle) << c.state;
    // A reply after the final state finds no connection.
    const auto bytes = vudo_test::encode_walk_reply(vudo_test::make_walk_reply(2, 2, 1));
    EXPECT_EQ(engine.ReceiveNetData(1, LastId(), bytes.data(), int(bytes.size())), 0);
  }
}

TEST_F(WalkingRouteRoad, AFullConnectionTableRefusesTheRequestInsteadOfWaitingForever) {
  // The table is filled directly, without any request. The refused request must fall back to idle,
  // because an outstanding state would block all later ones.
  for (int i = 0; i < vudo::CConnectionTable::kCapacity; ++i) ASSERT_TRUE(engine.Connections().Add(1, 2));
  EXPECT_EQ(Request(), 0);
  EXPECT_EQ(engine.GetRouteRequestState(), CWTBT::kRequestIdle);
  EXPECT_TRUE(host.requests().empty());
}

TEST_F(WalkingRouteRoad, TheHostMayAnswerFromInsideItsRequest) {
  const auto bytes = vudo_test::encode_walk_reply(vudo_test::make_walk_reply(4, 3, 1));
  // The reply arrives while RequestRouteWithStart is still running. The connection must therefore
  // be registered before the host is called, and no lock that cannot be taken again may be held
  // across that call.
  host.onRequest = [&](const vudo_test::HostRequest& r) {
    engine.ReceiveNetData(r.module, r.connectionId, bytes.data(), int(bytes.size()));
    engine.SetNetRequestState(r.module, r.connectionId, 1);
  };
  ASSERT_EQ(Request(), 1);
  EXPECT_EQ(host.states(), std::vector<int>{1});
  EXPECT_EQ(engine.RouteManager()->GetRouteNum(), 1);
}

TEST_F(WalkingRouteRoad, PushedRoutesAreReported) {
  // An empty push is refused and also reported: it is the first 9 in the list below.
  EXPECT_EQ(engine.PushRouteData(0, 0, nullptr, 0), 0);
  const auto bytes = vudo_test::encode_walk_reply(vudo_test::make_walk_reply(2, 2, 1));
  EXPECT_EQ(engine.PushRouteData(0, 0x20, bytes.data(), int(bytes.size())), 1);
  auto bad = bytes;
  // State 9 belongs to decoder error 128, while a wrong check value has error 0 and would be
  // reported as 20. The route of the good push stays.
  bad[3] = 21;
  EXPECT_EQ(engine.PushRouteData(0, 0, bad.data(), int(bad.size())), 0);
  EXPECT_EQ(host.states(), (std::vector<int>{9, 1, 9}));
  EXPECT_EQ(engine.RouteManager()->GetRouteNum(), 1);
}

}  // namespace

namespace {

// A frame that records what the planner hands it.
struct RecordingFrame : vudo::IFrameForRP {
  // Returned to the planner as the frame's answer; setting it to 0 plays a frame that refuses the
  // request.
  int accept = 1;
  std::vector<int> kinds;
  std::vector<int> states;
  int NetRequestHTTP(int kind, const char*, const char*, const char*, int, int) override {
    kinds.push_back(kind);
    return accept;
  }
  void SetRouteRequestState(int state) override { states.push_back(state); }
  int UpdateNaviRoute(int) override { return 0; }
  int GetLastMatchLocation(vudo::VPLocation&, int&) override { return 0; }
};

TEST(WalkingPlannerIntake, SilentRequestsAreNeverReported) {
  vudo::CRouteManager routes;
  RecordingFrame frame;
  CRP rp;
  // A refused Init without a frame does not use up the planner; the next one succeeds.
  EXPECT_EQ(rp.Init(nullptr, &routes, "c", "d"), 0);
  ASSERT_EQ(rp.Init(&frame, &routes, "c", "d"), 1);
  tag_RouteSetting silent;
  silent.silent = 1;
  const tag_ChildPoiInfo p = At(116.3f, 39.9f);
  ASSERT_EQ(rp.RequestRoute(silent, &p, 1, &p, 1, nullptr, 0), 1);
  EXPECT_EQ(frame.kinds, std::vector<int>{CRP::kKindSilent});
  const auto good = vudo_test::encode_walk_reply(vudo_test::make_walk_reply(2, 2, 1));
  // Here 0 does not mean failure: the route is stored, as the count of 1 below shows, but there is
  // nothing to report.
  EXPECT_EQ(rp.ReceiveNetData(CRP::kKindSilent, good.data(), int(good.size())), 0);
  auto bad = good;
  bad[3] = 2;
  EXPECT_EQ(rp.ReceiveNetData(CRP::kKindSilent, bad.data(), int(bad.size())), 0);
  EXPECT_TRUE(frame.states.empty());
  EXPECT_EQ(routes.GetRouteNum(), 1);
  // A refused hand-over is passed on.
  frame.accept = 0;
  EXPECT_EQ(rp.RequestRoute(tag_RouteSetting{}, &p, 1, &p, 1, nullptr, 0), 0);
  // Of the two final states only 3 is reported, as 2; state 4 ends without a report, as in the
  // facade's table above.
  rp.SetNetRequestState(CRP::kKindOrdinary, 3);
  rp.SetNetRequestState(CRP::kKindOrdinary, 4);
  EXPECT_EQ(frame.states, std::vector<int>{2});
}

}  // namespace
