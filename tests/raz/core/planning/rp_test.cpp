/*
 * Drives a CRP planner from both sides. Tests build settings and points, let the planner write its
 * XML request, and read back the url, header and body that Frame recorded. Replies travel the
 * other way, as encoded bytes handed to ReceiveNetData and followed by SetNetRequestState; the
 * outcome shows up in Frame::states and in the routes held by the CRouteManager. The Planner
 * fixture ties clock, store, frame and planner together. Tests of route points first store a
 * navigation route and place the car on it, because the request takes those points from there.
 */
#include "raz/core/planning/rp.hpp"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <chrono>
#include <string>
#include <vector>

#include "raz/baselib/clock.hpp"
#include "raz/baselib/tool_kit.hpp"
#include "raz/core/planning/route_request_state.hpp"
#include "raz/core/route/route_manager.hpp"
#include "tests/support/raz/planning/route_reply_encoder.hpp"
#include "tests/support/raz/route/route_builder.hpp"

namespace {

using namespace raz_test;
using std::chrono::milliseconds;

// The facade's side of the planner, recording what it is asked.
struct Frame final : IFrameForRP {
  struct Request {
    int type;
    std::string url, header, body;
  };
  std::vector<Request> requests;
  std::vector<std::pair<int, int>> states;  // (state, request type)
  // Goes up once for each push of route data, even a refused one, and stays 0 after a silent
  // request; tests below rely on both.
  int finished = 0;
  // What the planner is told about the car. PlaceCar fills both values, and a test may change
  // `remain` afterwards to move the car along its segment without a new route.
  VPLocation location;
  int remain = 0;

  // The kind of request arrives in `requestId`, while `type` is expected to be 0. Request::type
  // therefore holds the former, and that is the number a reply must be handed back under.
  int NetRequestHTTP(int requestId, const char* url, const char* header, const char* body, int length,
                     int type) override {
    EXPECT_EQ(type, 0);
    // Copies are taken so that a test can look at a request after later ones were written. The
    // body is cut by its length; url and header are read up to their terminating zero, so the
    // planner has to pass an empty text, not null, when it has no header.
    requests.push_back({requestId, url, header, std::string(body, size_t(length))});
    return 1;
  }
  void SetRouteRequestState(int state, int requestId) override { states.push_back({state, requestId}); }
  int GetCanUTurn() override { return 0; }
  void GetLastMatchLocation(VPLocation& l, int& r) override {
    l = location;
    r = remain;
  }
  void NotifyNewPlanFinished() override { ++finished; }
};

// Longitude comes first. A null id or type code clears the matching has-flag, and the point is
// then written without it: of the two way points in FreshRequestWithPoisIsWrittenExactly, the one
// without an id gets no POIID element.
tag_PointOfInterest Poi(double lon, double lat, const char* id = nullptr, const char* type = nullptr, int flag = 0) {
  tag_PointOfInterest p;
  p.lon = lon;
  p.lat = lat;
  p.poiId = id;
  p.hasPoiId = id != nullptr;
  p.typeCode = type;
  p.hasTypeCode = type != nullptr;
  p.poiFlag = flag;
  return p;
}

// Stores `route` as the navigation route (through a planned request and its
// reply) and places the car at `point` of `segment` with `remain` metres left.
int PlaceCar(CRP& rp, CRouteManager& store, Frame& frame, RouteDecl route, uint32_t segment, uint32_t point,
             int remain) {
  ReplyDecl reply;
  reply.route(std::move(route));
  std::vector<uint8_t> bytes = encode_reply(reply);
  tag_RouteSetting s;
  tag_PointOfInterest start = Poi(116.3, 39.9), end = Poi(116.4, 39.95);
  rp.HttpRequestRouteWithPOI(s, &start, 1, &end, 1, nullptr, 0);
  rp.ReceiveNetData(CRP::kRequestPlan, bytes.data(), int(bytes.size()));
  // The data must be in before state 1 is reported: a state 1 that finds no data counts as a
  // failed request (state 2), and no route would be stored.
  rp.SetNetRequestState(CRP::kRequestPlan, 1);
  EXPECT_EQ(frame.states.back().first, raz::RouteRequest_Success);
  // The reply carries a single route, so the newest UID in the store is the one just planned.
  int uid = int(store.GetNewestRouteUID());
  store.SetNaviRoute(uid);
  frame.location.routeUID = uid;
  frame.location.segIndex = int(segment);
  frame.location.pointIndex = int(point);
  raz::IRoute* r = store.GetRoute(uid);
  // The car sits exactly on a shape point. Nothing checks the indexes here, so `segment` and
  // `point` must exist in the declared route.
  frame.location.pos = r->GetSegment(segment)->shapePoints[point];
  frame.remain = remain;
  return uid;
}

struct Planner : ::testing::Test {
  RAZ_BaseLib::ManualClock clock;
  CRouteManager store;
  Frame frame;
  // Declared last and so destroyed first, while the store and frame whose addresses it got in Init
  // still exist.
  CRP rp;

  void SetUp() override {
    // Installed before Init, so that the planner's tick readings come from the manual clock from
    // the start.
    RAZ_BaseLib::SetClock(&clock);
    ASSERT_EQ(rp.Init(&frame, &store, "src-1", "dev-1"), 1);
  }
  // The clock setting is global and points into this fixture; left in place, it would dangle as
  // soon as the test object is gone.
  void TearDown() override { RAZ_BaseLib::SetClock(nullptr); }

  // Returns the planner's own answer, 1 for a request that went out and 0 for a refused one. An
  // empty list of way points is passed as null with count 0.
  int Request(tag_RouteSetting s, std::vector<tag_PointOfInterest> starts, std::vector<tag_PointOfInterest> ends,
              std::vector<tag_PointOfInterest> vias = {}) {
    return rp.HttpRequestRouteWithPOI(s, starts.data(), int(starts.size()), ends.data(), int(ends.size()),
                                      vias.empty() ? nullptr : vias.data(), int(vias.size()));
  }
  int Plain(tag_RouteSetting s = {}) { return Request(s, {Poi(116.3, 39.9)}, {Poi(116.4, 39.95)}); }
  // Refers into the last element of `requests`, so a further request may leave the reference
  // dangling. After a refused request it still shows the body of the one before.
  const std::string& Body() { return frame.requests.back().body; }
  // `type` has to match the type the request was sent with; a silent request needs 3 here.
  void Reply(const std::vector<uint8_t>& bytes, int type = CRP::kRequestPlan) {
    rp.ReceiveNetData(type, bytes.data(), int(bytes.size()));
    rp.SetNetRequestState(type, 1);
  }
  // A navigation route in the store, with the car placed on it and `remain`
  // metres left on its segment.
  int NaviRoute(uint32_t segment, uint32_t point, RouteDecl route = long_route(4, 3, 400, 2), int remain = 300) {
    // The default route has 4 segments, each of 3 links of 400 m, which makes 1200 m a segment.
    return PlaceCar(rp, store, frame, std::move(route), segment, point, remain);
  }
  // The <pt> elements of the last request, or -1 without <routepoints>.
  int RoutePoints(const TiXmlDocument& doc) {
    const TiXmlElement* pts = doc.RootElement()->FirstChildElement("routepoints");
    // -1 keeps a missing block apart from an empty one, which is a valid result (0) when the car's
    // segment has more than 30 km left.
    if (pts == nullptr) return -1;
    int n = 0;
    for (const TiXmlElement* p = pts->FirstChildElement("pt"); p; p = p->NextSiblingElement("pt")) ++n;
    return n;
  }
};

TEST_F(Planner, FreshRequestWithPoisIsWrittenExactly) {
  rp.SetVehicleID("京A12345");
  tag_RouteSetting s;
  s.calcType = 3;
  s.startType = 2;
  s.locationType = 1;
  s.etaRestriction = 1;
  ASSERT_EQ(Request(s, {Poi(116.397, 39.908, "B000A", "110100", 1)}, {Poi(116.5, 40.0, "B000B", "120000")},
                    {Poi(116.45, 39.95, "V1"), Poi(116.46, 39.96)}),
            1);
  // The whole text is compared, so order of attributes and elements counts too. Coordinates are
  // printed with six decimals after passing through single precision: 116.397 becomes 116.397003
  // and 116.45 becomes 116.449997, while 40.0 stays exact.
  EXPECT_EQ(Body(),
            "<route SdkVer=\"BASE_3.5.4.r1_15-10-24_local\" ContentOptions=\"52\" Type=\"5\" Flag=\"135352\" "
            "Uuid=\"dev-1\" Vers=\"2.5.2\" Source=\"src-1\" Invoker=\"navi\" Reroute=\"0\" Silence=\"0\" "
            "Plate=\"京A12345\">"
            "<location Type=\"1\" POIID=\"B000A\" PoiFlag=\"1\" Mode=\"1\" Typecode=\"110100\"/>"
            "<destination POIID=\"B000B\" PoiFlag=\"0\" Typecode=\"120000\"/>"
            "<startpoint Type=\"2\"><x>116.397003</x><y>39.908001</y></startpoint>"
            "<viapoint Type=\"0\"><x>116.449997</x><y>39.950001</y><POIID>V1</POIID></viapoint>"
            "<viapoint Type=\"0\"><x>116.459999</x><y>39.959999</y></viapoint>"
            "<endpoint Type=\"2\"><x>116.500000</x><y>40.000000</y></endpoint>"
            "</route>");
  EXPECT_EQ(frame.requests.back().type, CRP::kRequestPlan);
  EXPECT_EQ(frame.requests.back().url, std::string(CRP::kDefaultServiceHost) +
                                           "/RouteStatusService/forward/CloudRouteCalc.do?Vers=2.5.2");
  EXPECT_EQ(frame.requests.back().header, "");
}

// Calculation type 3 is sent as 5, 14 and -1 as 4, and the other values tried go through
// unchanged. The base flag 135352 is 0x210B8; clearFlag10 takes out bit 0x10, giving 135336, and
// routeFlag bits are added, so 0x40000000 gives 0x400210B8.
TEST_F(Planner, RouteTypeAndFlagFollowTheSetting) {
  struct Row {
    int calcType, routeFlag;
    bool clear10;
    int routeType;
    uint32_t flag;
  } rows[] = {{0, 0, false, 0, 135352},  {3, 0, false, 5, 135352}, {13, 0, false, 13, 135352},
              {14, 0, false, 4, 135352}, {-1, 0, false, 4, 135352}, {9, 0, true, 9, 135336},
              {12, 0x40000000, false, 12, 0x400210B8u}};
  for (const Row& row : rows) {
    tag_RouteSetting s;
    s.calcType = row.calcType;
    s.routeFlag = row.routeFlag;
    s.clearFlag10 = row.clear10;
    ASSERT_EQ(Plain(s), 1);
    EXPECT_EQ(rp.GetRouteType(), row.routeType) << row.calcType;
    EXPECT_EQ(uint32_t(rp.GetRouteFlag()), row.flag) << row.calcType;
    EXPECT_NE(Body().find("Flag=\"" + std::to_string(row.flag) + "\""), std::string::npos);
  }
}

TEST_F(Planner, RerouteTimeCountsSecondsSinceTheLastRequest) {
  tag_RouteSetting reroute;
  reroute.reroute = 1;
  ASSERT_EQ(Plain(), 1);
  ASSERT_EQ(Plain(reroute), 1);
  // The first reroute after a fresh request carries this fixed value instead of a count. The
  // request itself becomes the new reference, so the next one, 65 s later, reads 65.
  EXPECT_NE(Body().find(" Time=\"2147483648\""), std::string::npos);
  clock.Advance(milliseconds(65000));
  ASSERT_EQ(Plain(reroute), 1);
  EXPECT_NE(Body().find(" Time=\"65\""), std::string::npos);
  clock.Advance(milliseconds(400));
  ASSERT_EQ(Plain(reroute), 1);
  // 400 ms make no whole second, and the attribute is left out instead of being written as 0.
  EXPECT_EQ(Body().find(" Time="), std::string::npos);
  // A silently planned route adopted counts as the last request.
  clock.Advance(milliseconds(30000));
  // Moves the reference time to now. Without it the next reroute would report 40 s (30 + 10)
  // instead of 10.
  rp.NotifyUseSilenceRoute();
  clock.Advance(milliseconds(10000));
  ASSERT_EQ(Plain(reroute), 1);
  EXPECT_NE(Body().find(" Time=\"10\""), std::string::npos);
}

TEST_F(Planner, RerouteTimeSurvivesTheTickWrap) {
  // The engine tick wraps every 2,147,481 s; move to 20 s before a wrap.
  const uint32_t tick = RAZ_BaseLib::ToolKit::OS_GetTickCount();
  const uint64_t toWrap = uint64_t(2147481u) * 1000u - tick;
  // The tick now stands at 2147461000 ms. 45 s later it has wrapped to 25000, and a plain 32-bit
  // subtraction would give about 2147531 s instead of 45.
  clock.Advance(milliseconds(toWrap - 20000));
  tag_RouteSetting reroute;
  reroute.reroute = 1;
  Plain();
  // Uses up the fixed value of the first reroute, so that the next one reports a real count.
  Plain(reroute);
  clock.Advance(milliseconds(45000));
  ASSERT_EQ(Plain(reroute), 1);
  EXPECT_NE(Body().find(" Time=\"45\""), std::string::npos);
}

// A refusal returns 0 and sends nothing. A longitude or latitude of 0 marks a point as unusable,
// and one usable point is needed at both ends.
TEST_F(Planner, RefusesRequestsItCannotWriteWhole) {
  tag_RouteSetting s;
  EXPECT_EQ(Request(s, {Poi(116.3, 0)}, {Poi(116.4, 39.9)}), 0);  // only start with latitude 0
  EXPECT_EQ(Request(s, {Poi(116.3, 39.9)}, {Poi(0, 39.9)}), 0);   // first end point unusable
  EXPECT_EQ(Request(s, {Poi(116.3, 39.9)}, {}), 0);
  // Two destinations with different POI ids and type codes.
  EXPECT_EQ(Request(s, {Poi(116.3, 39.9)}, {Poi(116.4, 39.9, "A", "1"), Poi(116.5, 39.9, "B", "2")}), 0);
  // Same POI id, or a missing type code: accepted.
  EXPECT_EQ(Request(s, {Poi(116.3, 39.9)}, {Poi(116.4, 39.9, "A", "1"), Poi(116.5, 39.9, "B")}), 1);
  // More way points than the document holds: refused, never sent without some of them.
  std::vector<tag_PointOfInterest> vias(80, Poi(116.35, 39.92));
  EXPECT_EQ(Request(s, {Poi(116.3, 39.9)}, {Poi(116.4, 39.9)}, vias), 0);
  // Of all the calls above, the one accepted pair of destinations is the single request that
  // reached the host.
  EXPECT_EQ(frame.requests.size(), 1u);
  IRP& base = rp;
  // A count of 1 with a null pointer must be refused before the points are read.
  EXPECT_EQ(base.HttpRequestRouteWithPOI(s, nullptr, 1, nullptr, 1, nullptr, 0), 0);
}

TEST_F(Planner, InsertedTextsAreEscapedAndControlCharactersRefused) {
  // An id that would add attributes and an end point if copied as it is.
  const char* hostile = "x\" Type=\"9\"/><endpoint Type=\"2\"><x>1</x><y>1</y></endpoint><a b=\"&'";
  tag_RouteSetting s;
  s.startType = 2;
  ASSERT_EQ(Request(s, {Poi(116.3, 39.9, hostile, hostile)}, {Poi(116.4, 39.95, hostile)}), 1);
  TiXmlDocument doc;
  doc.Parse(Body().c_str());
  ASSERT_FALSE(doc.Error()) << doc.ErrorDesc();
  TiXmlElement* route = doc.RootElement();
  ASSERT_NE(route, nullptr);
  // Reading the attribute back through a parser shows that escaping loses nothing: quotes, angle
  // brackets and the ampersand come out as they went in.
  EXPECT_STREQ(route->FirstChildElement("location")->Attribute("POIID"), hostile);
  EXPECT_STREQ(route->FirstChildElement("location")->Attribute("Typecode"), hostile);
  // The id holds a complete end point element; copied unescaped, it would show up here as a
  // further one.
  int endpoints = 0;
  for (TiXmlElement* e = route->FirstChildElement("endpoint"); e; e = e->NextSiblingElement("endpoint")) ++endpoints;
  EXPECT_EQ(endpoints, 1);
  // Control characters never reach the document.
  EXPECT_EQ(Request(s, {Poi(116.3, 39.9, "a\nb")}, {Poi(116.4, 39.95)}), 0);
  // A bad vehicle id is dropped by its setter and the request still goes out, without a plate. A
  // bad POI id, as above, refuses the whole request.
  rp.SetVehicleID("A\r\n1");
  rp.SetUserCode("<code>&");
  ASSERT_EQ(Plain(), 1);
  EXPECT_EQ(Body().find("Plate="), std::string::npos);
  // The user code takes the place of the source given to Init, and is escaped like the other
  // texts.
  EXPECT_NE(Body().find("Source=\"&lt;code&gt;&amp;\""), std::string::npos);
}

TEST_F(Planner, CredentialsGoInOneHeaderAndLineBreaksAreRefused) {
  rp.SetUserID("user");
  ASSERT_EQ(Plain(), 1);
  EXPECT_EQ(frame.requests.back().header, "");  // both are needed
  // A colon inside the key is allowed, since just line breaks could split the header. The two bad
  // values that follow are ignored, and the earlier user and key stay in force.
  rp.SetUserKey("pa:ss");
  rp.SetUserID("evil\r\nX-Injected:1");
  rp.SetUserKey("k\nx");
  ASSERT_EQ(Plain(), 1);
  EXPECT_EQ(frame.requests.back().header, "userid:user\r\nuserpwd:pa:ss");
  // A set address replaces the default url as a whole, including its path and version query.
  rp.SetURLAddress("https://route.example.test/calc");
  ASSERT_EQ(Plain(), 1);
  EXPECT_EQ(frame.requests.back().url, "https://route.example.test/calc");
  rp.SetUserCode(std::string(128, 'a').c_str());  // too long: kept as it was
  ASSERT_EQ(Plain(), 1);
  EXPECT_NE(Body().find("Source=\"src-1\""), std::string::npos);
}

// Checks the full way from reply bytes to the state the host sees. Service errors go through the
// mapping tested in DecoderErrorsMapToStates: error 5 has no state of its own and becomes 13.
// Service error 128 ends in the same state 9 as a checksum that does not match.
TEST_F(Planner, OutcomeOfEachReplyBecomesItsRouteRequestState) {
  ReplyDecl good;
  good.route(long_route(2, 2));
  ReplyDecl previewOnly = good;
  previewOnly.detail = false;
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    int state;
  } rows[] = {
      {"complete", encode_reply(good), 1},
      {"service error 1", error_reply(1), 7},
      {"service error 2", error_reply(2), 7},
      {"service error 4", error_reply(4), 4},
      {"service error 5", error_reply(5), 13},
      {"service error 13", error_reply(13), 13},
      {"service error 128", error_reply(128), 9},
      {"checksum mismatch", encode_reply(good, Break{ReplyField::Checksum, 0, 1}), 9},
      {"details without preview", encode_reply(good, Break{ReplyField::Flags, 0, 2}), 8},
      {"no complete route", encode_reply(previewOnly), 13},
      {"block beyond its size", encode_reply(good, Break{ReplyField::BlockLength, 0, 5}), 13},
  };
  for (const Row& row : rows) {
    // Cleared for each row, so the size check below proves that one reply gives exactly one state.
    frame.states.clear();
    ASSERT_EQ(Plain(), 1);
    Reply(row.bytes);
    ASSERT_EQ(frame.states.size(), 1u) << row.name;
    EXPECT_EQ(frame.states[0].first, row.state) << row.name << ": " << raz::RouteRequestStateName(frame.states[0].first);
    EXPECT_EQ(frame.states[0].second, CRP::kRequestPlan);
  }
}

TEST_F(Planner, NetworkOutcomesWithoutReplyAreReported) {
  struct Row {
    int netState, want;
  } rows[] = {{4, 15}, {2, 2}, {3, 2}, {9, 2}, {1, 2}};  // state 1 without any data: failed
  for (const Row& row : rows) {
    frame.states.clear();
    ASSERT_EQ(Plain(), 1);
    rp.SetNetRequestState(CRP::kRequestPlan, row.netState);
    ASSERT_EQ(frame.states.size(), 1u);
    EXPECT_EQ(frame.states[0].first, row.want) << row.netState;
  }
  // An empty reply body is no reply.
  frame.states.clear();
  Plain();
  // Null data of length 0 must end as a failed request (2), not as a malformed reply (9).
  rp.ReceiveNetData(CRP::kRequestPlan, nullptr, 0);
  rp.SetNetRequestState(CRP::kRequestPlan, 1);
  ASSERT_EQ(frame.states.size(), 1u);
  EXPECT_EQ(frame.states[0].first, 2);
}

// The type links the three steps: the request goes out as 3, its reply must come in under 3, and
// the state is reported with 3, which lets the host tell it from a plan the user asked for.
TEST_F(Planner, SilentRequestTravelsAsTypeThreeAndComesBackSo) {
  ReplyDecl good;
  good.route(long_route(2, 2));
  tag_RouteSetting s;
  s.silence = 1;
  ASSERT_EQ(Plain(s), 1);
  EXPECT_EQ(frame.requests.back().type, 3);
  EXPECT_NE(Body().find("Silence=\"1\""), std::string::npos);
  EXPECT_EQ(frame.finished, 0);  // not a fresh request
  Reply(encode_reply(good), 3);
  ASSERT_EQ(frame.states.size(), 1u);
  EXPECT_EQ(frame.states[0], std::make_pair(1, 3));
}

TEST_F(Planner, RefusedRepliesNeverFillTheStore) {
  ReplyDecl three;
  three.route(long_route(3, 2)).route(long_route(3, 2)).route(long_route(3, 2));
  std::vector<uint8_t> good = encode_reply(three);
  ASSERT_EQ(Plain(), 1);
  Reply(good);
  ASSERT_EQ(store.GetRouteNum(), 3u);
  std::vector<uint8_t> bad = encode_reply(three, Break{ReplyField::BlockPath, 4, 9});
  ReplyDecl previewOnly = three;
  previewOnly.detail = false;
  std::vector<uint8_t> partial = encode_reply(previewOnly);
  // With room for 32 routes in the store, 40 refused replies of three routes would fill it if any
  // of them left routes behind. The good reply at the end proves that there is still room.
  for (int i = 0; i < 40; ++i) {
    Plain();
    Reply(i % 2 ? bad : partial);
    ASSERT_EQ(frame.states.back().first, 13);
  }
  EXPECT_EQ(store.GetRouteNum(), 3u);
  Plain();
  Reply(good);
  EXPECT_EQ(frame.states.back().first, 1);
  EXPECT_EQ(store.GetRouteNum(), 6u);
}

// PushRouteData returns its outcome directly and reports no state to the host. The broken block
// gives 0 here, while the same bytes as a reply end in state 13, because error 0 maps to 13. The
// store grows by one route on result 1 and stays as it was otherwise.
TEST_F(Planner, PushedRouteDataGivesTheDecodingResult) {
  ReplyDecl good;
  good.route(long_route(2, 2));
  struct Row {
    std::vector<uint8_t> bytes;
    int result;
  } rows[] = {{encode_reply(good), 1},
              {error_reply(1), 7},
              {error_reply(4), 4},
              {encode_reply(good, Break{ReplyField::Version, 0, 4}), 9},
              {encode_reply(good, Break{ReplyField::Flags, 0, 2}), 8},
              {encode_reply(good, Break{ReplyField::BlockLength, 0, 5}), 0}};
  for (const Row& row : rows) {
    const unsigned before = store.GetRouteNum();
    EXPECT_EQ(rp.PushRouteData(row.bytes.data(), int(row.bytes.size())), row.result);
    EXPECT_EQ(store.GetRouteNum(), before + (row.result == 1 ? 1u : 0u));
  }
  EXPECT_TRUE(frame.states.empty());
  EXPECT_EQ(frame.finished, int(std::size(rows)));
  // Pushed data starts a new reroute sequence.
  tag_RouteSetting reroute;
  reroute.reroute = 1;
  ASSERT_EQ(Plain(reroute), 1);
  EXPECT_NE(Body().find(" Time=\"2147483648\""), std::string::npos);
}

TEST_F(Planner, RerouteCarriesNaviIdRoutePointsAndLinkPoint) {
  NaviRoute(1, 3);  // segment 1, on its second link
  tag_RouteSetting reroute;
  reroute.reroute = 1;
  ASSERT_EQ(Plain(reroute), 1);
  const std::string& body = Body();
  EXPECT_NE(body.find(" NaviID=\"navi-id\""), std::string::npos);
  TiXmlDocument doc;
  doc.Parse(body.c_str());
  ASSERT_FALSE(doc.Error()) << doc.ErrorDesc();
  TiXmlElement* pts = doc.RootElement()->FirstChildElement("routepoints");
  ASSERT_NE(pts, nullptr);
  int n = 0;
  for (TiXmlElement* p = pts->FirstChildElement("pt"); p; p = p->NextSiblingElement("pt")) ++n;
  // Segments of 1200 m: the car's segment and the two after it, plus one.
  EXPECT_EQ(n, 4);
  // Present because the car has left the first link of its segment;
  // RerouteOnTheFirstLinkWritesNoLinkPoint covers the other case.
  EXPECT_NE(doc.RootElement()->FirstChildElement("linkPoint"), nullptr);
  // Route points come after the end point, so they can be cut short without touching anything the
  // request needs.
  EXPECT_LT(body.find("</endpoint>"), body.find("<routepoints>"));
}

// Route points are hints: on a long reroute they stop where the document is
// full, and the request still goes out whole. The table fills the document
// from the front (plate, way points) and from the back (segments ahead).
TEST_F(Planner, RoutePointsNeverBreakTheRequest) {
  struct Row {
    int segments;
    double segment_m;
    int vias;
    int plate;
  };
  std::vector<Row> rows;
  for (int segments : {2, 30, 80, 100, 150})
    for (double segment_m : {150.0, 200.0})
      for (int vias : {0, 3})
        for (int plate : {0, 17, 59, 127}) rows.push_back({segments, segment_m, vias, plate});
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.segments) + " segments of " + std::to_string(int(row.segment_m)) + " m, " +
                 std::to_string(row.vias) + " way points, plate of " + std::to_string(row.plate));
    // A planner and store of its own for each row (a store holds 32 routes).
    CRouteManager routes;
    Frame host;
    CRP planner;
    ASSERT_EQ(planner.Init(&host, &routes, "src-1", "dev-1"), 1);
    planner.SetVehicleID(std::string(size_t(row.plate), 'P').c_str());
    // The car stands at the start of segment 1 with the whole segment still ahead, so segment 0
    // adds no points.
    PlaceCar(planner, routes, host, long_route(row.segments, 1, row.segment_m, 2), 1, 0, int(row.segment_m));
    tag_RouteSetting reroute;
    reroute.reroute = 1;
    std::vector<tag_PointOfInterest> vias(size_t(row.vias), Poi(116.35, 39.92));
    tag_PointOfInterest start = Poi(116.3, 39.9), end = Poi(116.4, 39.95);
    ASSERT_EQ(planner.HttpRequestRouteWithPOI(reroute, &start, 1, &end, 1, vias.empty() ? nullptr : vias.data(),
                                              int(vias.size())),
              1);
    const std::string& body = host.requests.back().body;
    EXPECT_LT(body.size(), CRP::kDocumentSize);
    TiXmlDocument doc;
    doc.Parse(body.c_str());
    ASSERT_FALSE(doc.Error()) << doc.ErrorDesc() << "\n" << body;
    EXPECT_EQ(std::string(doc.RootElement()->Value()), "route");
    EXPECT_EQ(body.substr(body.size() - 8), "</route>");
    int vias_sent = 0;
    for (const TiXmlElement* v = doc.RootElement()->FirstChildElement("viapoint"); v; v = v->NextSiblingElement("viapoint"))
      ++vias_sent;
    EXPECT_EQ(vias_sent, row.vias);
    // From segment 1 on, every segment lies within 30 km here.
    const int ahead = row.segments - 1;
    // One point for each segment from the car's on, plus one more if there are at least two: 2
    // segments leave 1 ahead and give 1 point, 30 leave 29 and give 30.
    const int expected = ahead + (ahead > 1 ? 1 : 0);
    const int n = RoutePoints(doc);
    ASSERT_GE(n, 0) << "the points always fit when the front of the document does";
    EXPECT_LE(n, expected);
    // Fewer points than the route has only when the next one would not fit.
    if (n < expected) {
      // 14 and 8 are the lengths of the closing routepoints and route tags, and 60 is the
      // allowance for one more point. A list that stops early with more room than that left fails
      // the test.
      EXPECT_GT(body.size() + 60 + 14 + 8, CRP::kDocumentSize) << n << " of " << expected;
    }
  }
}

// The points cover what lies within 30 km: the current segment counts with
// what is left of it, and one that has more than 30 km left counts none.
TEST_F(Planner, RoutePointsCoverThirtyKilometresAhead) {
  const int uid = NaviRoute(0, 0, long_route(5, 1, 10000, 2), 0);
  raz::IRoute* route = store.GetRoute(uid);
  // Read back from the built route, because the rows below test the limit to the metre.
  const int next = int(route->GetSegment(1)->length);  // about 10 km
  struct Row {
    int remain;
    int points;
  };
  // With a next segment of 10000 m, 20000 m left puts its end at exactly 30000, which still
  // counts. At 20001 m it would end at 30001, and just the car's own segment remains, without the
  // extra point.
  const Row rows[] = {
      {30000 - next, 3},      // two segments within 30 km, plus one
      {30000 - next + 1, 1},  // the next segment would pass 30 km
      {30000, 1},
      {30001, 0},  // the tags alone
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("remain " + std::to_string(row.remain));
    frame.remain = row.remain;
    tag_RouteSetting reroute;
    reroute.reroute = 1;
    ASSERT_EQ(Plain(reroute), 1);
    TiXmlDocument doc;
    doc.Parse(Body().c_str());
    ASSERT_FALSE(doc.Error()) << doc.ErrorDesc();
    EXPECT_EQ(RoutePoints(doc), row.points);
    if (row.points == 0) {
      EXPECT_NE(Body().find("<routepoints></routepoints>"), std::string::npos);
    }
  }
}

TEST_F(Planner, RerouteOnTheFirstLinkWritesNoLinkPoint) {
  NaviRoute(0, 0);
  tag_RouteSetting reroute;
  reroute.reroute = 1;
  ASSERT_EQ(Plain(reroute), 1);
  EXPECT_EQ(Body().find("<linkPoint>"), std::string::npos);
  EXPECT_NE(Body().find("<routepoints>"), std::string::npos);
}

// The id comes from the store and goes out with reroutes, unless it is the text that marks an
// offline route. No navigation route is stored here, and the reroute is still sent.
TEST_F(Planner, OfflineNaviIdIsNotSent) {
  store.SetNaviID("OfflineNavi");
  tag_RouteSetting reroute;
  reroute.reroute = 1;
  ASSERT_EQ(Plain(reroute), 1);
  EXPECT_EQ(Body().find("NaviID"), std::string::npos);
  store.SetNaviID("abc");
  ASSERT_EQ(Plain(reroute), 1);
  EXPECT_NE(Body().find(" NaviID=\"abc\""), std::string::npos);
  ASSERT_EQ(Plain(), 1);  // a fresh request carries none
  EXPECT_EQ(Body().find("NaviID"), std::string::npos);
}

// The display point is sent as a second end point if it is neither almost on the end point (3 m)
// nor far away from it (6000 m).
TEST_F(Planner, RerouteSendsTheEndPoiDisplayPointWhenItLiesApart) {
  tag_RouteSetting reroute;
  reroute.reroute = 1;
  tag_GeoPoint end = degrees_point(116.4, 39.95);
  struct Row {
    double east_m;
    int endpoints;
  } rows[] = {{3, 1}, {300, 2}, {6000, 1}};
  for (const Row& row : rows) {
    tag_GeoPoint shown = offset_point(end, row.east_m, 0);
    store.SetEndPOIDisplayCoor(shown.x, shown.y);
    ASSERT_EQ(Plain(reroute), 1);
    size_t count = 0;
    // Closing tags have a slash after the bracket and do not match, so this counts elements.
    for (size_t at = Body().find("<endpoint"); at != std::string::npos; at = Body().find("<endpoint", at + 1)) ++count;
    EXPECT_EQ(int(count), row.endpoints) << row.east_m;
  }
}

TEST_F(Planner, AvoidedLinksGoWithRequestsThatAskForThem) {
  std::vector<tag_GeoPoint> pts = {degrees_point(116.1, 39.1), degrees_point(116.2, 39.2)};
  // The count is in links, and each link takes two points: `pts` holds 2 points for a count of 1,
  // and `many` 200 for 100.
  rp.SetAvoidLinkerPointsToXml(pts.data(), 1);
  tag_RouteSetting s;
  s.avoidLinks = 1;
  ASSERT_EQ(Plain(s), 1);
  EXPECT_NE(Body().find("<startAvoidLink><linkPoint><x1>116.099998</x1><y1>39.099998</y1><x2>116.199997</x2>"
                        "<y2>39.200001</y2></linkPoint></startAvoidLink><startpoint"),
            std::string::npos);
  // The list stays stored between requests; the setting decides for each request whether it is
  // written.
  ASSERT_EQ(Plain(), 1);
  EXPECT_EQ(Body().find("startAvoidLink"), std::string::npos);
  // A long list stops at the block's size.
  std::vector<tag_GeoPoint> many(200, degrees_point(116.1, 39.1));
  rp.SetAvoidLinkerPointsToXml(many.data(), 100);
  ASSERT_EQ(Plain(s), 1);
  size_t begin = Body().find("<startAvoidLink>"), end = Body().find("</startAvoidLink>");
  ASSERT_NE(end, std::string::npos);
  EXPECT_LT(end - begin, CRP::kAvoidBlockSize);
  // A null list clears the stored one, whatever the count says.
  rp.SetAvoidLinkerPointsToXml(nullptr, 3);
  ASSERT_EQ(Plain(s), 1);
  EXPECT_EQ(Body().find("startAvoidLink"), std::string::npos);
}

TEST_F(Planner, StartHeadingIsSentFromTheCarPositionOnly) {
  tag_RouteSetting s;
  s.startAngle = 90;
  s.angleCredibility = 0.5f;
  ASSERT_EQ(Plain(s), 1);
  EXPECT_NE(Body().find("<StartAngle><Angle>90.000000</Angle><Credibility>0.500000</Credibility></StartAngle>"),
            std::string::npos);
  // The same angle is set, but another start type keeps the heading out of the request.
  s.startType = 1;
  ASSERT_EQ(Plain(s), 1);
  EXPECT_EQ(Body().find("StartAngle"), std::string::npos);
}

TEST(PlannerWithoutInit, RefusesEverythingAndReportsNoSuccess) {
  CRP rp;
  Frame frame;
  // A failed Init leaves the planner without host and store. The reply below is well formed, so
  // its refusal does not come from decoding.
  EXPECT_EQ(rp.Init(nullptr, nullptr, "u", "d"), 0);
  ReplyDecl good;
  good.route(long_route(1, 1));
  std::vector<uint8_t> bytes = encode_reply(good);
  EXPECT_EQ(rp.PushRouteData(bytes.data(), int(bytes.size())), 0);
  tag_RouteSetting s;
  tag_PointOfInterest p = Poi(116.3, 39.9);
  EXPECT_EQ(rp.HttpRequestRouteWithPOI(s, &p, 1, &p, 1, nullptr, 0), 0);
}

// 128 and 129 are the codes with states of a different number, 9 and 8, and 1 and 2 share 7. 3, 4,
// 6, 10 and 13 keep their number; the other codes tried, 0 among them, fall back to 13.
TEST(RouteRequestState, DecoderErrorsMapToStates) {
  struct Row {
    int error, state;
  } rows[] = {{128, 9}, {129, 8}, {1, 7}, {2, 7}, {3, 3}, {4, 4}, {6, 6}, {10, 10}, {13, 13},
              {0, 13},  {5, 13},  {7, 13}, {14, 13}, {127, 13}, {130, 13}, {255, 13}};
  for (const Row& row : rows) EXPECT_EQ(raz::RouteRequestStateOfError(row.error), row.state) << row.error;
  EXPECT_STREQ(raz::RouteRequestStateName(9), "Malformed");
}

}  // namespace
