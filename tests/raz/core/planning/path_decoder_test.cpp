/*
 * Feeds encoded route replies to CPathDecoder and checks the routes that arrive in CRouteManager.
 * RouteDecl and ReplyDecl values go through encode_reply into bytes, Decode turns them into routes
 * in the store, and field checks, route_differences or a digest of the dumped route judge the
 * result. Refused messages are made by overwriting one field of a good reply, and must leave the
 * store as it was. The decoder carries its state from a preview to the details that follow, so
 * Reset must not come between the two.
 */
#include "raz/core/planning/path_decoder.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <type_traits>
#include <string>
#include <vector>

#include "raz/baselib/checksum.hpp"
#include "raz/core/route/link_attribute.hpp"
#include "raz/core/route/route_manager.hpp"
#include "tests/support/raz/planning/route_compare.hpp"
#include "tests/support/raz/planning/route_reply_encoder.hpp"
#include "tests/support/raz/route/route_builder.hpp"

namespace {

using namespace raz_test;

// A city route with every record the reply can carry.
RouteDecl CityRoute() {
  // The text, number and flag fields hold differing values where possible, so that two fields
  // mixed up in decoding show as a difference.
  RouteDecl d;
  d.from(116.30, 39.90).strategy(3).id("nav-0123456789").normal_time(1200).better(4);
  d.route_group = 2;
  d.best_path = 1;
  d.dest_direction = 2;
  d.data_version = 77;
  // The groups cover the three segments: the first starts at 0 and spans two, the second starts at
  // 2 and spans one.
  d.group(0, 2, u"长安街").group(2, 1, u"三环");
  d.groups[0].crucial = 1;
  d.groups[0].status = 2;
  d.groups[1].speed = 40;
  d.incident({116.301, 39.901, u"施工", u"占道", 3});
  // One incident has a title and this one has none, so both forms of the text are decoded.
  d.incident({116.302, 39.902, u"", u"前方拥堵", 1});
  d.jam(116.31, 39.91, 9).jam(116.32, 39.92, 200);
  raz::AvoidJamArea_t area;
  area.lon = 116.33f;
  area.lat = 39.93f;
  // 513 is 0x0201: it does not fit one byte, and swapping its two bytes would give 258.
  area.value = 513;
  area.valueByte = 7;
  d.avoid_area = area;
  d.restriction(u"限行", u"尾号限行", 2);
  d.segment(SegmentDecl{}
                .action(raz::MainAction_TurnRight)
                .preview_name(u"长安街")
                .toll(15, 800, u"机场高速")
                .toll_gate(u"北收费站")
                .signpost(u"往机场")
                .junction(5)
                .special(3, u"隧道段")
                .incident({116.303, 39.903, u"事故", u"一车道", 2})
                .icon_road({1, 2, 3, 4}, 5, 17)
                .icon_road({9, 250}, 1, 31)
                .link(LinkDecl{}.east(500).name(u"长安街").road_class(0).form_way(1).light().lanes(0x11F, 0x10F))
                .link(LinkDecl{}.east(200).north(100).road_class(0).form_way(1).name(u"长安街").camera(1, 60).fork())
                .link(LinkDecl{}.north(300).road_class(2).city(0x5A123).ownership(3).service_area(u"服务区").speed(50)
                          .status(2).tail(3, 4).branched()))
      .segment(SegmentDecl{}
                   .via()
                   .road_end()
                   .link(LinkDecl{}.east(40).east(40).road_class(5).tunnel().time(17).parallel())
                   .link(LinkDecl{}.north(2000).road_class(1).camera(2, 80, 1).camera(3, 100))
                   .link(LinkDecl{}.to(116.40, 39.95).road_class(1)))
      .segment(SegmentDecl{}.action(raz::MainAction_TurnLeft).link(LinkDecl{}.north(120).east(80).road_class(11)));
  return d;
}

// An alternative to CityRoute sharing its last segment.
RouteDecl Alternative() {
  RouteDecl base = CityRoute();
  RouteDecl d = base;
  // Removes the first two of the three segments, so only the last one is left to be shared.
  d.segments.erase(d.segments.begin(), d.segments.begin() + 2);
  // Reach the start of the shared last segment another way.
  tag_GeoPoint end = segment_shape(base, 1).back();
  // The new head must end exactly where the shared segment begins, which is the last point of the
  // base route's segment 1. Its second link is therefore drawn to that coordinate and not by
  // distance.
  SegmentDecl head;
  head.action(raz::MainAction_TurnLeft).link(LinkDecl{}.north(900).road_class(4)).link(
      LinkDecl{}.to(raz::ToDegrees(end.x), raz::ToDegrees(end.y)).road_class(4));
  d.segments.insert(d.segments.begin(), head);
  // The groups count the segments of CityRoute and would not fit this route, which has two
  // segments instead of three.
  d.incidents.clear();
  d.groups.clear();
  return d;
}

// Decodes one message on construction and owns both store and decoder, so routes fetched from it
// can be used for as long as the object lives. Tests rely on the ids standing in the order in
// which the reply declared its routes.
struct Decoded {
  CRouteManager store;
  CPathDecoder decoder;
  int result = 0;
  std::vector<int> uids;

  explicit Decoded(const std::vector<uint8_t>& bytes) {
    decoder.Reset();
    store.Lock();
    result = decoder.Decode(bytes.data(), int(bytes.size()), &store);
    store.Unlock();
    int n = 0;
    const int* ids = store.GetAllRouteID(n);
    uids.assign(ids, ids + n);
  }
};

// The name becomes the suffix of the test name; the function changes the complete reply just
// before it is encoded.
struct Variant {
  const char* name;
  std::function<void(ReplyDecl&)> set;
};

// A preview, then its details in a second message, give the same routes as
// one message with both; details alone, with no preview before them, are
// refused.
TEST(PathDecoder, DetailsInASecondMessageCompleteTheRoutesOfThePreview) {
  for (bool compressed : {false, true}) {
    ReplyDecl reply;
    reply.route(CityRoute()).route(Alternative(), 1).route(CityRoute());
    reply.compressed = compressed;
    // Both messages are cut from the same reply, one without details and one without preview, so
    // that together they carry what a single message would.
    ReplyDecl preview = reply;
    preview.detail = false;
    ReplyDecl details = reply;
    details.preview = false;
    const std::vector<uint8_t> first = encode_reply(preview);
    const std::vector<uint8_t> second = encode_reply(details);

    // One store and one decoder take both messages, with no Reset in between. The decoder goes
    // from state 1 after the preview to state 3 once the details are in.
    CRouteManager store;
    CPathDecoder decoder;
    decoder.Reset();
    store.Lock();
    ASSERT_EQ(decoder.Decode(first.data(), int(first.size()), &store), 1) << compressed;
    EXPECT_EQ(decoder.GetState(), 1);
    ASSERT_EQ(decoder.Decode(second.data(), int(second.size()), &store), 1) << compressed;
    store.Unlock();
    EXPECT_EQ(decoder.GetState(), 3);
    int n = 0;
    const int* ids = store.GetAllRouteID(n);
    // The expected routes are built from the undivided reply, which makes this a comparison with
    // the one-message form.
    const auto want = expected_built(reply);
    ASSERT_EQ(n, int(want.size()));
    for (int k = 0; k < n; ++k) {
      EXPECT_EQ(route_differences(*store.GetRoute(ids[k]), *want[k]), "") << "route " << k << " compressed " << compressed;
    }

    // Decodes the second message with a fresh decoder that has seen no preview.
    Decoded alone(second);
    EXPECT_EQ(alone.result, 0);
    EXPECT_EQ(alone.decoder.GetErrorCode(), CPathDecoder::kErrorNoPreview);
    EXPECT_TRUE(alone.uids.empty());
  }
}

class ReplyRoundTrip : public ::testing::TestWithParam<Variant> {};

TEST_P(ReplyRoundTrip, DecodesTheDeclaredRoutesFieldForField) {
  ReplyDecl reply;
  // The 1 says that the alternative sends one segment of its own before the shared part begins.
  // The third route repeats the first completely.
  reply.route(CityRoute()).route(Alternative(), 1).route(CityRoute());
  reply.end_poi = EndPoiDecl{418700000, 143700000, u"天安门"};
  GetParam().set(reply);
  std::vector<uint8_t> bytes = encode_reply(reply);
  Decoded d(bytes);
  ASSERT_EQ(d.result, 1);
  EXPECT_EQ(d.decoder.GetState(), 3);
  EXPECT_EQ(d.decoder.GetErrorCode(), 0);
  ASSERT_EQ(d.uids.size(), reply.routes.size());
  auto want = expected_built(reply);
  for (size_t k = 0; k < want.size(); ++k) {
    raz::IRoute* got = d.store.GetRoute(d.uids[k]);
    EXPECT_EQ(route_differences(*got, *want[k]), "") << "route " << k;
    // Routes from one answer belong to one team, the newest in the store.
    EXPECT_EQ(got->GetTeamID(), d.store.GetLastTeamID());
    EXPECT_EQ(got->IsValid(), 1);
  }
  // The alternative has two segments, one of its own and one shared, hence an overlap of 1.
  EXPECT_EQ(d.store.GetRoute(d.uids[1])->GetOverlapedSegCnt(), 1);
  unsigned x = 0, y = 0;
  EXPECT_EQ(d.store.GetEndPOIDisplayCoor(x, y), 1);
  EXPECT_EQ(x, 418700000u);
  EXPECT_EQ(y, 143700000u);
  EXPECT_EQ(std::u16string(d.decoder.GetEndPointName()), u"天安门");
  char id[64] = {};
  d.store.GetNaviID(id, sizeof id);
  EXPECT_STREQ(id, "nav-0123456789");
  EXPECT_EQ(d.decoder.GetPathCount(), 3);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ReplyRoundTrip,
    ::testing::Values(Variant{"Plain", [](ReplyDecl&) {}},
                      Variant{"Compressed", [](ReplyDecl& r) { r.compressed = true; }},
                      Variant{"Extended", [](ReplyDecl& r) { r.extended = true; }},
                      // Every summary and link data sent again: no copies.
                      Variant{"Unshared", [](ReplyDecl& r) { r.share = false; }},
                      Variant{"NoPreviewShapes", [](ReplyDecl& r) { r.shapes = false; }}),
    [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

TEST(PathDecoder, SharedSummariesAndLinkDataAreSentOnceAndCopied) {
  ReplyDecl shared, unshared;
  shared.route(CityRoute()).route(CityRoute());
  unshared = shared;
  // Without sharing, the second route's summaries and link data are sent again in full.
  unshared.share = false;
  // The identical second route costs only its path record and block heads.
  EXPECT_LT(encode_reply(shared).size() * 4, encode_reply(unshared).size() * 3);
  // Route 1 is the one to compare, because its data comes from copies of route 0 and not from
  // bytes of its own.
  Decoded d(encode_reply(shared));
  ASSERT_EQ(d.result, 1);
  EXPECT_EQ(route_differences(*d.store.GetRoute(d.uids[1]), *expected_built(shared)[1]), "");
}

TEST(PathDecoder, LaterPathGetsItsOwnSegmentsThenCopiesOfTheFirstPathsTail) {
  RouteDecl five = long_route(5, 2);
  ReplyDecl reply;
  reply.route(five);
  // Three own segments, then path 0's segments 2, 3 and 4.
  RouteDecl six = long_route(6, 2);
  six.segments.erase(six.segments.begin() + 3, six.segments.end());
  tag_GeoPoint at = segment_shape(five, 1).back();
  // Adds a last step to the third own segment that leads to the end of the first path's segment 1,
  // so that the shared part joins on without a gap.
  six.segments[2].links.back().steps.push_back({0, 0, at});
  for (int s = 2; s < 5; ++s) six.segments.push_back(five.segments[size_t(s)]);
  // The route has 3 own and 3 shared segments, 6 in all, and the 3 tells the encoder where the
  // shared ones begin.
  reply.route(six, 3);
  Decoded d(encode_reply(reply));
  ASSERT_EQ(d.result, 1);
  raz::IRoute* second = d.store.GetRoute(d.uids[1]);
  ASSERT_EQ(second->GetSegmentNum(), 6u);
  EXPECT_EQ(second->GetOverlapedSegCnt(), 3);
  raz::IRoute* first = d.store.GetRoute(d.uids[0]);
  // Shared segments move up by one: segments 3, 4 and 5 of this route are segments 2, 3 and 4 of
  // the first.
  for (unsigned s = 3; s < 6; ++s) {
    EXPECT_EQ(second->GetSegment(s)->pointCount, first->GetSegment(s - 1)->pointCount);
    EXPECT_EQ(second->GetSegment(s)->shapePoints[0].x, first->GetSegment(s - 1)->shapePoints[0].x);
  }
}

TEST(PathDecoder, DividedRouteKeepsSummariesBeyondItsDetailSegments) {
  ReplyDecl reply;
  reply.extended = true;
  reply.route(long_route(4, 2));
  reply.routes[0].divided = true;
  // Details are sent for two of the four segments. Segment 2 is the first without them, so it has
  // no links but still a length.
  reply.routes[0].detail_segments = 2;
  Decoded d(encode_reply(reply));
  ASSERT_EQ(d.result, 1);
  EXPECT_EQ(d.decoder.GetState(), 3);
  raz::IRoute* r = d.store.GetRoute(d.uids[0]);
  EXPECT_EQ(r->GetIsDivided(), 1);
  EXPECT_EQ(r->GetDetailSegCount(), 2);
  EXPECT_EQ(r->GetSegment(1)->linkCount, 2);
  EXPECT_EQ(r->GetSegment(2)->linkCount, 0);
  EXPECT_GT(r->GetSegment(2)->length, 0u);  // from its summary
}

TEST(PathDecoder, PreviewOnlyReplyEndsInStateOneWithItsRoutes) {
  ReplyDecl reply;
  reply.detail = false;
  reply.route(RouteDecl{}.segment(SegmentDecl{}.link(LinkDecl{}.east(100))));
  Decoded d(encode_reply(reply));
  EXPECT_EQ(d.result, 1);
  EXPECT_EQ(d.decoder.GetState(), 1);
  ASSERT_EQ(d.store.GetRouteNum(), 0u);  // not finished, so not valid
  // Unfinished routes stay in the store until details arrive. None will here, so they are taken
  // out explicitly.
  d.decoder.RemoveNewRoutes(&d.store);
}

TEST(PathDecoder, SummaryLengthWithBitFifteenCountsInUnitsOf32Metres) {
  // A link-less segment keeps its summary's length; 0x8004 means 128 m.
  ReplyDecl reply;
  reply.detail = false;
  reply.route(RouteDecl{}.segment(SegmentDecl{}));
  std::vector<uint8_t> bytes = encode_reply(reply);
  // The only summary starts right after the road-name table and its count.
  Decoded plain(bytes);
  // The untouched message must decode first, so that a failure further down can only come from the
  // two patched bytes.
  ASSERT_EQ(plain.result, 1);
  // Counts through the message to the first summary: 50 bytes of header, then 4, 1, 1, 12, 2 and
  // 2, which puts it at byte 72.
  size_t preview = 50;
  size_t at = preview + 4 /*head*/;
  at += 1;                   // no groups for the one path
  at += 1;                   // no incidents
  at += 1 + 8 + 1 + 2;       // one skipped record
  at += 2;                   // empty road-name table
  at += 2;                   // summary count
  // Low byte first, 04 80 reads as 0x8004. Bit 15 selects the larger unit and the rest is 4, so
  // the length is 4 * 32 = 128 m.
  bytes[at] = 0x04;
  bytes[at + 1] = 0x80;
  // The patched bytes no longer match the checksum, and an unsealed message would be refused
  // before its summary is read.
  seal_reply(bytes);
  CRouteManager store;
  CPathDecoder decoder;
  ASSERT_EQ(decoder.Decode(bytes.data(), int(bytes.size()), &store), 1);
  // The route is not finished and so is not counted among the valid ones; it is found through the
  // newest id instead.
  raz::IRoute* r = store.GetRoute(int(store.GetNewestRouteUID()));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->GetSegment(0)->length, 128u);
}

TEST(PathDecoder, FreeFlowTimeFollowsTheFastestRoadClass) {
  struct Row {
    uint32_t road_class;
    // Speeds are cut to whole metres per second before dividing: 60 km/h is 16.7 and counts as 16,
    // and 1000 / 16 = 62.5 becomes 63. For 40 km/h it is 1000 / 11 = 90.9, which becomes 91. A
    // class without a speed gives 0xFFFF.
    uint16_t want_for_1000m;  // 1000 m at the class speed, rounded up
    // km/h 90 -> 25 m/s, 60 -> 16, 40 -> 11, 20 -> 5; class 11 has no speed.
  } rows[] = {{0, 40}, {1, 63}, {3, 91}, {10, 200}, {11, 0xFFFF}};
  for (const Row& row : rows) {
    ReplyDecl reply;
    // 1000 m due north lands on the grid exactly enough for these classes.
    reply.route(RouteDecl{}.segment(SegmentDecl{}.link(LinkDecl{}.north(1000).road_class(row.road_class))));
    Decoded d(encode_reply(reply));
    ASSERT_EQ(d.result, 1);
    const raz::CRouteSegment* seg = d.store.GetRoute(d.uids[0])->GetSegment(0);
    // The link's length is not exactly 1000 m once its points lie on the grid, so about 2 percent
    // plus one second is allowed: 1 s around 40, 5 s around 200.
    EXPECT_NEAR(seg->freeFlowTime, row.want_for_1000m, row.want_for_1000m / 50 + 1) << "class " << row.road_class;
  }
}

TEST(PathDecoder, IncidentTextSplitsAtTheFirstFullwidthColon) {
  // A colon splits the text only if something stands before it. A leading one stays in the text
  // and leaves the title empty, while a trailing one leaves the text empty.
  struct Row {
    std::u16string sent, title, text;
  } rows[] = {{u"A\uFF1AB", u"A", u"B"}, {u"\uFF1AB", u"", u"\uFF1AB"}, {u"AB", u"", u"AB"}, {u"A\uFF1A", u"A", u""}};
  for (const Row& row : rows) {
    ReplyDecl reply;
    RouteDecl d = RouteDecl{}.segment(SegmentDecl{}.link(LinkDecl{}.east(100)));
    // The title is left empty so that the row's string is sent as it stands, with its own colon or
    // without one.
    d.incident({116.3, 39.9, u"", row.sent, 1});
    reply.route(d);
    Decoded dec(encode_reply(reply));
    ASSERT_EQ(dec.result, 1);
    uint8_t n = 0;
    raz::RouteIncident_t* inc = dec.store.GetRoute(dec.uids[0])->GetRouteIncident(n);
    ASSERT_EQ(n, 1);
    // A missing part may be a null pointer, which is read as an empty string here, because
    // building a string from null is undefined.
    EXPECT_EQ(inc->title ? std::u16string(inc->title, inc->titleLength) : u"", row.title);
    EXPECT_EQ(inc->text ? std::u16string(inc->text, inc->textLength) : u"", row.text);
  }
}

TEST(PathDecoder, CameraOffsetIsSignAndMagnitudeInShapeUnits) {
  // dx bytes 10 00 80: 16 shape units west, 250 engine units.
  RouteDecl d = RouteDecl{}.segment(SegmentDecl{}.link(LinkDecl{}.east(100)));
  // Camera offsets are relative to the start point as it is encoded, so that point is taken from
  // the expected route and not from the declared degrees.
  tag_GeoPoint first = expected_routes(ReplyDecl{}.route(d))[0].start;
  // One shape unit is 250 / 16 = 15.625 engine units, so 250 west is 16 units and 125 north is 8.
  d.segments[0].links[0].camera_at(1, 60, tag_GeoPoint{first.x - 250, first.y + 125});
  ReplyDecl reply;
  reply.route(d);
  std::vector<uint8_t> bytes = encode_reply(reply);
  // Each offset takes three bytes, low byte first, with the sign in the top bit of the third: 10
  // 00 80 is minus 16 and 08 00 00 is plus 8. Two's complement would need F0 FF FF for minus 16.
  const uint8_t pattern[] = {0x10, 0x00, 0x80, 0x08, 0x00, 0x00};
  // Looking for the bytes themselves guards against encoder and decoder sharing the same mistake,
  // which a round trip alone would not show.
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), std::begin(pattern), std::end(pattern)), bytes.end());
  Decoded dec(bytes);
  ASSERT_EQ(dec.result, 1);
  const raz::CLinkSeg& link = dec.store.GetRoute(dec.uids[0])->GetSegment(0)->links[0];
  ASSERT_EQ(link.cameraCount, 1);
  EXPECT_EQ(uint32_t(link.cameras[0].x), first.x - 250);
  EXPECT_EQ(uint32_t(link.cameras[0].y), first.y + 125);
}

TEST(PathDecoder, RoadNamesStayInsideTheSegmentsPool) {
  // Bytes 2-3 of a group carry the name length's bits 2-5 and the offset; the
  // length's low two bits travel in byte 1 (here 2, from the name "ab").
  auto nameBits = [](uint32_t offset, uint32_t lengthHigh) { return (lengthHigh >> 2) | offset << 4; };
  ReplyDecl reply;
  // The pool holds the link name followed by the preview name, "ab" + "xyz", 5 units in all.
  reply.route(RouteDecl{}.segment(SegmentDecl{}.preview_name(u"xyz").link(LinkDecl{}.east(100).name(u"ab"))));
  struct Row {
    const char* what;
    // The second number is the name length without its low two bits. With offset 3 and 0 the
    // helper gives 0x30; with offset 4095 and 4 it gives 0xFFF1.
    uint32_t offset, lengthHigh;
    uint32_t wantLength;  // the pool "abxyz" holds 5 units
  } rows[] = {
      {"inside", 3, 0, 2},
      {"offset past the pool", 4000, 0, 0},
      {"name ends past the pool", 4, 0, 0},
      {"name longer than the pool", 0, 4, 0},
      {"4095 with another length than the preview name's", 4095, 0, 0},
  };
  for (const Row& row : rows) {
    Decoded d(encode_reply(reply, Break{ReplyField::NameBits, 0, nameBits(row.offset, row.lengthHigh)}));
    // A bad name reference does not refuse the message: the route is decoded and the link is left
    // without a name.
    ASSERT_EQ(d.result, 1) << row.what;
    const raz::CRouteSegment* seg = d.store.GetRoute(d.uids[0])->GetSegment(0);
    ASSERT_EQ(seg->roadNamePoolLength, 5);
    EXPECT_EQ(raz::link_attr::NameLength(seg->attributeWords[0]), row.wantLength) << row.what;
  }
  // 4095 with the preview name's length names the preview name, after the own names.
  RouteDecl four = RouteDecl{}.segment(SegmentDecl{}.preview_name(u"wxyz").link(LinkDecl{}.east(100).name(u"abcd")));
  // "abcd" has length 4, whose low two bits are 0, so the high part 4 gives a length of 4, that of
  // "wxyz". The special offset is resolved to 4, where the preview name starts in the pool.
  Decoded d(encode_reply(ReplyDecl{}.route(four), Break{ReplyField::NameBits, 0, nameBits(4095, 4)}));
  ASSERT_EQ(d.result, 1);
  uint64_t w = d.store.GetRoute(d.uids[0])->GetSegment(0)->attributeWords[0];
  EXPECT_EQ(raz::link_attr::NameOffset(w), 4u);
  EXPECT_EQ(raz::link_attr::NameLength(w), 4u);
}

// ---- Refused replies -------------------------------------------------------

struct Refusal {
  const char* name;
  // A function and not the bytes themselves, so a message is encoded when its test runs and not
  // while the table is registered.
  std::function<std::vector<uint8_t>()> bytes;
  int state;  // -1, or 2 for a detail block that does not fit
  int error;  // GetErrorCode
};

ReplyDecl Good(bool compressed = false) {
  ReplyDecl r;
  r.route(CityRoute()).route(Alternative(), 1);
  r.compressed = compressed;
  return r;
}

// Changes one field of the good reply and leaves the rest as it was. Mind the order: the value
// comes before the index here but after it in Break.
std::vector<uint8_t> Broken(ReplyField f, uint32_t value, int index = 0, bool compressed = false) {
  return encode_reply(Good(compressed), Break{f, index, value});
}

// Seals a message edited by hand, so that it gets past the checksum and is refused for the fault
// it was made for.
std::vector<uint8_t> Raw(std::vector<uint8_t> m) {
  seal_reply(m);
  return m;
}

class ReplyRefusal : public ::testing::TestWithParam<Refusal> {};

// Fills the store with a good answer, records what it holds, then decodes the refused message with
// the same store. The route ids, the navigation id and the end point coordinates must come out
// unchanged.
TEST_P(ReplyRefusal, IsRefusedWithItsCodeAndLeavesTheStoreAsItWas) {
  CRouteManager store;
  // A good earlier answer that must survive.
  Decoded earlier(encode_reply(Good()));
  std::vector<uint8_t> good = encode_reply(Good());
  CPathDecoder decoder;
  decoder.Reset();
  ASSERT_EQ(decoder.Decode(good.data(), int(good.size()), &store), 1);
  int before = 0;
  const int* ids = store.GetAllRouteID(before);
  // The ids are copied, so the later list is compared with this one even if the store returns the
  // same array both times.
  std::vector<int> kept(ids, ids + before);
  char naviBefore[64] = {};
  store.GetNaviID(naviBefore, sizeof naviBefore);
  // Marker values that a decoder writing the end point too early would overwrite.
  store.SetEndPOIDisplayCoor(11, 22);

  std::vector<uint8_t> bytes = GetParam().bytes();
  decoder.Reset();
  EXPECT_EQ(decoder.Decode(bytes.data(), int(bytes.size()), &store), 0);
  EXPECT_EQ(decoder.GetState(), GetParam().state);
  EXPECT_EQ(decoder.GetErrorCode(), GetParam().error);

  int after = 0;
  ids = store.GetAllRouteID(after);
  EXPECT_EQ(std::vector<int>(ids, ids + after), kept);
  char naviAfter[64] = {};
  store.GetNaviID(naviAfter, sizeof naviAfter);
  EXPECT_STREQ(naviAfter, naviBefore);
  unsigned x = 0, y = 0;
  store.GetEndPOIDisplayCoor(x, y);
  EXPECT_EQ(x, 11u);
  EXPECT_EQ(y, 22u);
  // The store still takes a full answer: the refused routes left no slots behind.
  for (int i = 0; i < 20; ++i) {
    // Twenty further refusals follow, enough that routes left behind by each one would pile up in
    // the store before the good answer is tried again.
    decoder.Reset();
    decoder.Decode(bytes.data(), int(bytes.size()), &store);
  }
  decoder.Reset();
  EXPECT_EQ(decoder.Decode(good.data(), int(good.size()), &store), 1);
}

// Builds a zeroed header of 50 bytes followed by the given number of zero bytes. This is long
// enough for the header checks: with flags 0 it is refused with 129 for having no preview, while
// 49 bytes are refused with 128.
std::vector<uint8_t> Header(uint8_t flags, size_t payload = 0) {
  std::vector<uint8_t> m(50 + payload, 0);
  m[3] = 5;
  m[9] = flags;
  return Raw(m);
}

// Malformed messages end in state -1 with error 128, a missing preview gives 129, and an error
// sent by the service comes through with its own number. A detail block whose size or index does
// not fit leaves state 2 and error 0, but a detail record that runs past the end of the message
// counts as malformed again.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplyRefusal,
    ::testing::Values(
        // Header.
        Refusal{"ShorterThanHeader", [] { return std::vector<uint8_t>(49, 0); }, -1, 128},
        Refusal{"LengthBeyondData", [] { return Broken(ReplyField::Length, 0xFFFFFF); }, -1, 128},
        Refusal{"TruncatedMessage", [] { return Broken(ReplyField::Truncate, 7); }, -1, 128},
        Refusal{"LengthBelowHeader", [] { return Broken(ReplyField::Length, 49); }, -1, 128},
        Refusal{"VersionFour", [] { return Broken(ReplyField::Version, 4); }, -1, 128},
        Refusal{"ChecksumMismatch", [] { return Broken(ReplyField::Checksum, 0x1234); }, -1, 128},
        Refusal{"ServiceErrorSix", [] { return error_reply(6); }, -1, 6},
        Refusal{"ServiceErrorTwo", [] { return Broken(ReplyField::ServiceError, 2); }, -1, 2},
        Refusal{"HeaderOnlyHasNoPreview", [] { return Header(0); }, -1, 129},
        Refusal{"DetailWithoutPreview", [] { return Broken(ReplyField::Flags, 0x02); }, -1, 129},
        // Compressed payload.
        Refusal{"CompressedTooShort", [] { return Header(0x08, 3); }, -1, 128},
        Refusal{"InflatedSizeWrong", [] { return Broken(ReplyField::InflatedSize, 100, 0, true); }, -1, 128},
        Refusal{"InflatedSizeBelow42", [] { return Broken(ReplyField::InflatedSize, 41, 0, true); }, -1, 128},
        Refusal{"InflatedSizeHuge", [] { return Broken(ReplyField::InflatedSize, 0xFFFFFFFF, 0, true); }, -1, 128},
        Refusal{"CompressedByteDamaged", [] { return Broken(ReplyField::CompressedByte, 0x55, 3, true); }, -1, 128},
        // Preview.
        Refusal{"PreviewLongerThanPayload", [] { return Broken(ReplyField::PreviewLength, 0xFFFF); }, -1, 128},
        Refusal{"PreviewLengthMismatch", [] { return Broken(ReplyField::PreviewLength, 40); }, -1, 128},
        Refusal{"NoPath", [] { return Broken(ReplyField::PathCount, 0); }, -1, 128},
        Refusal{"SeventeenPaths", [] { return Broken(ReplyField::PathCount, 17); }, -1, 128},
        Refusal{"NoSummary", [] { return Broken(ReplyField::SummaryCount, 0); }, -1, 128},
        Refusal{"SummaryNumberOutOfRange", [] { return Broken(ReplyField::SummaryNumber, 999); }, -1, 128},
        Refusal{"FirstSharedBeyondFirstPath", [] { return Broken(ReplyField::FirstShared, 9, 1); }, -1, 128},
        Refusal{"OwnSegmentCountBeyondData", [] { return Broken(ReplyField::OwnSegments, 0xFFFF); }, -1, 128},
        // Detail blocks that do not fit their size or indices: state stays 2.
        Refusal{"BlockShorterThanItsHead", [] { return Broken(ReplyField::BlockLength, 5); }, 2, 0},
        Refusal{"BlockLongerThanPayload", [] { return Broken(ReplyField::BlockLength, 0xFFFF, 1); }, 2, 0},
        Refusal{"BlockEndMismatch", [] { return Broken(ReplyField::BlockLength, 3000, 0); }, 2, 0},
        Refusal{"BlockPathUnknown", [] { return Broken(ReplyField::BlockPath, 2); }, 2, 0},
        Refusal{"BlockSegmentOutOfRange", [] { return Broken(ReplyField::BlockSegment, 3); }, 2, 0},
        Refusal{"IconSizeWrong", [] { return Broken(ReplyField::IconSize, 4); }, 2, 0},
        // A bad block after the one that completed the last route.
        Refusal{"BlockAfterTheLastOne",
                [] {
                  std::vector<uint8_t> m = encode_reply(Good());
                  // Adds a further six-byte block behind complete details. The decoder must go on
                  // checking up to the end of the message and not stop when the last route is
                  // complete.
                  m.insert(m.end(), {6, 0, 9, 0, 0, 0});
                  return Raw(m);
                },
                2, 0},
        // Detail records that reach beyond the message.
        Refusal{"AttributeGroupsBeyondMessage", [] { return Broken(ReplyField::GroupCount, 0xFFFF); }, -1, 128},
        Refusal{"ShapeStepsBeyondMessage", [] { return Broken(ReplyField::ShapeWord, 0x3FFF); }, -1, 128}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST(PathDecoder, DiagnosticMessagesOnlyWithTheSwitchOn) {
  std::vector<uint8_t> bytes = Broken(ReplyField::Version, 4);
  CRouteManager store;
  CPathDecoder decoder;
  // The same bad message is decoded twice, first with the switch off, so the expected output holds
  // its line only once, followed by the line for the service error.
  testing::internal::CaptureStdout();
  decoder.Decode(bytes.data(), int(bytes.size()), &store);
  decoder.SetDiagnostics(true);
  decoder.Decode(bytes.data(), int(bytes.size()), &store);
  std::vector<uint8_t> err = error_reply(6);
  decoder.Decode(err.data(), int(err.size()), &store);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Protocol version doesn`t support!\nEncode error 6!\n");
}

TEST(PathDecoderFactory, HandsOutOneDecoderUntilReleased) {
  CPathDecoder* a = CPathDecoderFactory::GetInstance();
  EXPECT_EQ(CPathDecoderFactory::GetInstance(), a);
  CPathDecoderFactory::Release();
  CPathDecoder* b = CPathDecoderFactory::GetInstance();
  // Not compared with the old pointer: that decoder is gone, and a new one may be placed at the
  // same address.
  EXPECT_NE(b, nullptr);
  CPathDecoderFactory::Release();
}

// Everything a decoded route holds, written out as text: the route's records,
// every segment and link field, the cached degrees and the remaining lengths
// the route derives once it is complete. Digests of these dumps are pinned
// below so that speed work on the decoder and the route's Init cannot change
// a single decoded value. (Link lengths come from the C library's sine: a
// different C library may round one differently and move a pin.)
class RouteDump {
 public:
  // Writes one value followed by a space, so that 1 and 23 do not read the same as 12 and 3.
  template <typename T>
  RouteDump& operator<<(const T& v) {
    // Floating-point values are written as the number formed by their bits, so the smallest change
    // shows and no rounding to decimal text hides it. Widening a float to double loses nothing.
    if constexpr (std::is_floating_point_v<T>) {
      uint64_t bits = 0;
      double d = double(v);
      std::memcpy(&bits, &d, sizeof bits);
      m_text += std::to_string(bits);
    } else if constexpr (std::is_arithmetic_v<T>) {
      // The plus sign promotes small types such as uint8_t and bool to int, so they are written as
      // numbers.
      m_text += std::to_string(+v);
    } else {
      m_text += v;
    }
    m_text += ' ';
    return *this;
  }
  // Writes first whether the pointer is set, so that a null text and an empty one give different
  // dumps.
  void text(const char16_t* t, size_t n) {
    *this << (t != nullptr);
    for (size_t i = 0; t != nullptr && i < n; ++i) *this << uint32_t(t[i]);
  }
  // 64-bit FNV-1a of the dump.
  uint64_t digest() const {
    uint64_t h = 14695981039346656037ull;
    // Bytes are taken as unsigned char, since a signed char would be sign-extended and change the
    // result on some platforms. The product wraps modulo 2^64, as unsigned arithmetic does.
    for (unsigned char c : m_text) h = (h ^ c) * 1099511628211ull;
    return h;
  }

 private:
  std::string m_text;
};

void DumpIncidents(RouteDump& o, const raz::RouteIncident_t* x, size_t n) {
  o << "incidents" << n;
  for (size_t i = 0; i < n; ++i) {
    o << x[i].lon << x[i].lat << x[i].kind;
    o.text(x[i].title, x[i].titleLength);
    o.text(x[i].text, x[i].textLength);
  }
}

// The order of the fields here and in the other dump functions is part of each digest, so adding,
// removing or moving one changes the pinned values.
void DumpLink(RouteDump& o, const raz::CLinkSeg& l) {
  o << "link" << l.flag0 << l.serviceArea << l.fork << l.trafficLight << l.flag5 << l.flag6 << l.flag7
    << l.linkFlags << l.linkFlag << l.extraByte << l.inOutFlag << l.branched << l.hasExtraPoint << l.speed.load()
    << l.trafficStatus.load() << l.attributeIndex << l.extraPointLon << l.extraPointLat << l.laneInfo
    << l.laneSelect << l.topologyId << l.length << l.time.load() << l.replyTime << l.tailMainAction
    << l.tailAssistantAction;
  // A negative length is raised to 0 first, because converting it to size_t directly would give a
  // huge count.
  o.text(l.serviceAreaName, size_t(std::max(0, l.serviceAreaNameLength)));
  o << l.cameraCount;
  for (uint32_t k = 0; k < l.cameraCount; ++k) {
    const raz::LinkCamera_t& c = l.cameras[k];
    o << c.type << c.speedLimit << c.flag << c.x << c.y;
  }
  o << l.extraItemCount;
  for (uint32_t k = 0; k < l.extraItemCount; ++k) o << l.extraItems[k].lon << l.extraItems[k].lat << l.extraItems[k].kind;
}

void DumpSegment(RouteDump& o, const raz::CRouteSegment& s) {
  o << "segment" << s.length << s.tollLength << s.tollCost << s.freeFlowTime << s.summaryIndex << s.time.load()
    << s.initialTime << s.junctionFlags << s.mainAction << s.assistantAction << s.specialSectionKind << s.accessType
    << s.summaryByte << s.endOfRoadFlag;
  o.text(s.roadNamePool, s.roadNamePoolLength);
  o.text(s.previewRoadName, s.previewRoadNameLength);
  o.text(s.tollPathName, s.tollPathNameLength);
  o.text(s.signpostText, s.signpostTextLength);
  o.text(s.tollGateName, s.tollGateNameLength);
  o.text(s.specialSectionName, s.specialSectionNameLength);
  // Each list is preceded by its count, so that an element moving from one list to the next cannot
  // go unnoticed.
  o << "preview" << s.previewPointCount;
  for (uint32_t i = 0; i < s.previewPointCount; ++i) o << s.previewPoints[i].x << s.previewPoints[i].y;
  o << "shape" << s.pointCount;
  for (uint32_t i = 0; i < s.pointCount; ++i) o << s.shapePoints[i].x << s.shapePoints[i].y;
  o << "words" << s.attributeWordCount;
  for (uint32_t i = 0; i < s.attributeWordCount; ++i) o << s.attributeWords[i];
  o << "links" << s.linkCount;
  for (uint32_t j = 0; j < s.linkCount; ++j) {
    o << s.linkFirstPoints[j];
    DumpLink(o, s.links[j]);
  }
  DumpIncidents(o, s.incidents, s.incidentCount);
  // The icon may be absent, so its presence is written before its roads are read.
  o << "icon" << (s.maneuverIcon != nullptr);
  if (s.maneuverIcon != nullptr) {
    o << s.maneuverIcon->roadCount;
    for (uint32_t r = 0; r < s.maneuverIcon->roadCount; ++r) {
      const raz::ManeuverIconRoad& road = *s.maneuverIcon->roads[r];
      o << road.pointCount << road.attribute1 << road.attribute2;
      // The array holds two values for each point, hence twice the point count.
      for (uint32_t i = 0; i < 2u * road.pointCount; ++i) o << road.points[i];
    }
  }
}

void DumpRoute(RouteDump& o, raz::IRoute& r) {
  int minutes = 0;
  // The call to GetHasBetterETARoute fills in minutes, which is written right after it. This works
  // because C++17 evaluates the operands of << from left to right; the lengths and times further
  // down rely on the same rule.
  o << "route" << r.IsRouteOK() << r.IsValid() << r.GetSegmentNum() << r.GetWholeRouteDistance()
    << r.GetInitRouteTime() << r.GetNormalRouteTime() << r.GetRouteStrategy() << r.GetGroup() << r.GetIsBestPath()
    << r.GetDestDirection() << r.GetHasBetterETARoute(minutes) << minutes << r.GetBypassLimitedRoad()
    << r.GetDataVersionNum() << r.GetRouteIdxInTeam() << r.GetIsDivided() << r.GetDetailSegCount()
    << r.GetOverlapedSegCnt() << r.GetETAStatus() << std::string(r.GetNaviID());
  uint8_t groups = 0;
  const raz::PolymerizationSegment* g = r.GetPolySegments(groups);
  o << "groups" << groups;
  for (uint32_t i = 0; i < groups; ++i) {
    o << g[i].firstSegment << g[i].segmentCount << g[i].distance << g[i].toll << g[i].arrivePass << g[i].crucial
      << g[i].status << g[i].speed;
    o.text(g[i].name, g[i].nameLength);
  }
  uint8_t incidents = 0;
  const raz::RouteIncident_t* x = r.GetRouteIncident(incidents);
  DumpIncidents(o, x, incidents);
  int jams = 0;
  const tag_JamInfo* q = r.GetJamInfo(jams);
  o << "jams" << jams;
  for (int i = 0; i < jams; ++i) o << q[i].lon << q[i].lat << q[i].value;
  // Optional records are written with a leading word and only if present, so a missing one changes
  // the dump as well.
  if (const raz::AvoidJamArea_t* a = r.GetAvoidJamArea()) {
    o << "avoid" << a->lon << a->lat << a->value << a->valueByte;
    o.text(a->name, a->nameLength);
  }
  if (const raz::RouteRestrictionInfo_t* t = r.GetRestrictionInfo()) {
    o << "restriction" << t->type;
    o.text(t->title, t->titleLength);
    o.text(t->text, t->textLength);
  }
  int via = 0;
  const double* pass = r.GetPassCoor(via);
  o << "via" << via;
  for (int i = 0; pass != nullptr && i < 2 * via; ++i) o << pass[i];
  for (unsigned s = 0; s < r.GetSegmentNum(); ++s) {
    const raz::CRouteSegment& seg = *r.GetSegment(s);
    DumpSegment(o, seg);
    o << "derived" << r.GetSegTime(s);
    const double* deg = r.GetSegCoor(s);
    o << (deg != nullptr);
    for (uint32_t i = 0; deg != nullptr && i < 2u * seg.pointCount; ++i) o << deg[i];
    unsigned total = 0, part = 0;
    // A segment without details has no points, and reading its middle point would go out of
    // bounds.
    if (seg.pointCount != 0) {
      const uint32_t mid = seg.pointCount / 2u;
      o << r.GetRemainLength(s, mid, seg.shapePoints[mid], total, part) << total << part;
    }
    // Half the segment's length tests a position inside the segment, where the route has to work
    // out a share of the time.
    o << r.GetRemainTime(s, seg.length / 2u, total, part) << total << part;
    o << r.IsNearRoadBlocked(s, seg.length / 2u, 1) << r.IsNearRoadBlocked(s, seg.length, 2);
  }
  // Totals the route keeps from Init: every topology id from the start, the
  // link count behind them and the times from start to end.
  const unsigned n = r.GetSegmentNum();
  if (n != 0) {
    // Positions are given as a segment and the distance left in it. The whole length of segment 0
    // therefore means the start of the route, and 0 left in the last segment means its end.
    const unsigned firstLength = r.GetSegment(0)->length;
    int count = 0;
    const uint32_t* ids = r.GetTopoIDList(0, 0, 0xFFFFFFFFu, firstLength, count);
    o << "topology" << count;
    for (int i = 0; ids != nullptr && i < count; ++i) o << ids[i];
    o << "a to b" << r.GetInitTimeFromAToB(0, firstLength, n - 1, 0) << r.GetTimeFromAToB(0, firstLength, n - 1, 0)
      << r.GetInitTimeFromAToB(0, firstLength / 2, n / 2, r.GetSegment(n / 2)->length / 3);
  }
}

uint64_t ReplyDigest(const ReplyDecl& reply) {
  Decoded d(encode_reply(reply));
  // These are EXPECT checks because ASSERT can only be used in functions that return void.
  EXPECT_EQ(d.result, 1);
  EXPECT_EQ(d.decoder.GetState(), 3);
  RouteDump o;
  o << d.result << d.decoder.GetState() << d.decoder.GetErrorCode() << d.uids.size() << d.decoder.GetPathCount();
  const char16_t* endName = d.decoder.GetEndPointName();
  // The end point name may be null, in which case its length must not be asked for.
  o.text(endName, endName != nullptr ? std::char_traits<char16_t>::length(endName) : 0);
  char id[64] = {};
  d.store.GetNaviID(id, sizeof id);
  unsigned x = 0, y = 0;
  o << std::string(id) << d.store.GetEndPOIDisplayCoor(x, y) << x << y;
  for (int uid : d.uids) DumpRoute(o, *d.store.GetRoute(uid));
  return o.digest();
}

// A long route of random turns and link lengths, from a fixed seed (only the
// generator's raw output is used, which the standard fixes). Values that go
// into one call are drawn in statements of their own, in the order the
// pinned digests were made with, so every compiler builds the same routes.
RouteDecl SeededRoute(uint32_t seed, int segments) {
  std::mt19937 gen(seed);
  RouteDecl d;
  // Start points lie between 20.00 and 44.99 degrees north and between 100.00 and 119.99 degrees
  // east, in steps of a hundredth.
  const auto lat = 20.0 + gen() % 2500 / 100.0;
  const auto lon = 100.0 + gen() % 2000 / 100.0;
  d.from(lon, lat);
  for (int s = 0; s < segments; ++s) {
    SegmentDecl seg;
    seg.action(raz::MainAction(1 + gen() % 8));
    const int links = 1 + int(gen() % 40);
    for (int l = 0; l < links; ++l) {
      LinkDecl link;
      const int points = 1 + int(gen() % 6);
      for (int p = 0; p < points; ++p) {
        // Each offset lies between -200.0 and 199.9 m. The remainder is turned into an int before
        // subtracting, since the generator's unsigned values would wrap round below 2000.
        double e = double(int(gen() % 4000) - 2000) / 10.0, n = double(int(gen() % 4000) - 2000) / 10.0;
        if (gen() % 4 == 0) n = 0;  // runs along one parallel happen on real roads
        link.east(e).north(n);
      }
      // Classes 0 to 10 are drawn, which leaves out class 11 that has no speed. About one link in
      // three gets a time of 0. In a chain like this C++17 evaluates the arguments from left to
      // right, so the draws keep their order.
      link.road_class(gen() % 11).time(gen() % 3 == 0 ? 0 : gen() % 400);
      if (gen() % 7 == 0) link.light();
      if (gen() % 11 == 0) {
        // Despite its name this is handed over as the camera's second argument, 10 to 120 in steps
        // of ten. It has to be drawn before the kind, or the routes behind the pinned digests
        // would change.
        const auto metres = 10 * (1 + gen() % 12);
        const auto kind = 1 + gen() % 3;
        link.camera(kind, metres);
      }
      if (gen() % 13 == 0) link.status(uint8_t(1 + gen() % 3)).speed(uint8_t(gen() % 120));
      seg.link(std::move(link));
    }
    d.segment(std::move(seg));
  }
  return d;
}

// Three routes, the alternatives sharing `tail` last segments of the first
// and differing in their middle, as the long-route benchmark sends them.
ReplyDecl SeededReply(uint32_t seed, int segments, int tail, bool compressed) {
  // The 2 is the length of the head that each alternative has to itself.
  return reply_with_alternatives(SeededRoute(seed, segments), 2, tail, compressed);
}

// The long-route benchmark's replies: a first route as declared and two
// alternatives with their own head, another middle and the first's tail.
ReplyDecl BenchReply(int segments, int links, double link_m, int head, int tail) {
  RouteDecl base = long_route(segments, links, link_m, 2);
  base.from(116.0, 39.0);
  return reply_with_alternatives(base, head, tail, true);
}

struct DigestCase {
  const char* name;
  std::function<ReplyDecl()> reply;
  uint64_t digest;
};

// GoogleTest calls this to print a parameter; without it the struct would be shown as raw bytes.
void PrintTo(const DigestCase& c, std::ostream* os) { *os << c.name; }

class ReplyDigestPinned : public ::testing::TestWithParam<DigestCase> {};

TEST_P(ReplyDigestPinned, EveryDecodedFieldStaysAsItWas) {
  const uint64_t got = ReplyDigest(GetParam().reply());
  // On a mismatch the new digest is printed in hexadecimal, the form used in the table below.
  EXPECT_EQ(got, GetParam().digest) << std::hex << "0x" << got;
}

// Builds the same three routes and end point as ReplyRoundTrip, so a moved digest can be looked
// into there field by field.
ReplyDecl CityReply(const std::function<void(ReplyDecl&)>& set) {
  ReplyDecl reply;
  reply.route(CityRoute()).route(Alternative(), 1).route(CityRoute());
  reply.end_poi = EndPoiDecl{418700000, 143700000, u"天安门"};
  set(reply);
  return reply;
}

// The plain, compressed and extended city replies share one digest, since these forms change only
// how a message is sent and not what is decoded. Resending shared data and leaving out preview
// shapes do change the dump, so those cases have digests of their own.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyDigestPinned,
    ::testing::Values(
        DigestCase{"CityPlain", [] { return CityReply([](ReplyDecl&) {}); }, 0xfa1cfb222716613dull},
        DigestCase{"CityCompressed", [] { return CityReply([](ReplyDecl& r) { r.compressed = true; }); }, 0xfa1cfb222716613dull},
        DigestCase{"CityExtended", [] { return CityReply([](ReplyDecl& r) { r.extended = true; }); }, 0xfa1cfb222716613dull},
        DigestCase{"CityUnshared", [] { return CityReply([](ReplyDecl& r) { r.share = false; }); }, 0xe3b2bf595ed08ce1ull},
        DigestCase{"CityNoPreviewShapes", [] { return CityReply([](ReplyDecl& r) { r.shapes = false; }); }, 0xcb04889e97cac034ull},
        DigestCase{"CityLinkExtras", [] { return CityReply([](ReplyDecl& r) { r.link_extras = true; }); }, 0x19cabc70dd06d9eeull},
        DigestCase{"Staircase",
                   [] {
                     ReplyDecl r;
                     RouteDecl base = long_route(40, 20, 50, 2);
                     base.from(116.0, 39.0);
                     // The second route sends 30 segments of its own and shares the last 10, the
                     // third sends 10 and shares the last 30, so the routes share tails of
                     // different length.
                     r.route(base).route(base, 30).route(base, 10);
                     return r;
                   },
                   0x599f4b1dd039c4f3ull},
        DigestCase{"Seeded1", [] { return SeededReply(1, 60, 40, true); }, 0xb09e465b6dc20e8dull},
        DigestCase{"Seeded2", [] { return SeededReply(2, 120, 20, false); }, 0x722718430c2d0224ull},
        DigestCase{"Seeded3", [] { return SeededReply(3, 150, 100, true); }, 0x07a0e6dcf66b0f55ull},
        DigestCase{"SeededLinkExtras",
                   [] {
                     ReplyDecl r = SeededReply(4, 80, 30, true);
                     // Set on the finished reply, so the routes are the same as without the extras
                     // and only the encoding of their links is extended.
                     r.link_extras = true;
                     return r;
                   },
                   0x444242b35a6f00c6ull},
        DigestCase{"SeededUnshared",
                   [] {
                     ReplyDecl r = SeededReply(5, 80, 50, false);
                     // The routes still have a common tail of 50 segments, but its data is sent
                     // again for each route and not copied.
                     r.share = false;
                     return r;
                   },
                   0xbae6bcade09065daull},
        DigestCase{"BenchLong", [] { return BenchReply(200, 100, 50, 20, 150); }, 0xdb858d2f528cdef4ull},
        DigestCase{"BenchCity", [] { return BenchReply(30, 8, 60, 5, 15); }, 0x12d87ffa170578b7ull}),
    [](const ::testing::TestParamInfo<DigestCase>& info) { return std::string(info.param.name); });

}  // namespace
