#include "raz/core/planning/path_decoder.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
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
  RouteDecl d;
  d.from(116.30, 39.90).strategy(3).id("nav-0123456789").normal_time(1200).better(4);
  d.route_group = 2;
  d.best_path = 1;
  d.dest_direction = 2;
  d.data_version = 77;
  d.group(0, 2, u"长安街").group(2, 1, u"三环");
  d.groups[0].crucial = 1;
  d.groups[0].status = 2;
  d.groups[1].speed = 40;
  d.incident({116.301, 39.901, u"施工", u"占道", 3});
  d.incident({116.302, 39.902, u"", u"前方拥堵", 1});
  d.jam(116.31, 39.91, 9).jam(116.32, 39.92, 200);
  raz::AvoidJamArea_t area;
  area.lon = 116.33f;
  area.lat = 39.93f;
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
  d.segments.erase(d.segments.begin(), d.segments.begin() + 2);
  // Reach the start of the shared last segment another way.
  tag_GeoPoint end = segment_shape(base, 1).back();
  SegmentDecl head;
  head.action(raz::MainAction_TurnLeft).link(LinkDecl{}.north(900).road_class(4)).link(
      LinkDecl{}.to(raz::ToDegrees(end.x), raz::ToDegrees(end.y)).road_class(4));
  d.segments.insert(d.segments.begin(), head);
  d.incidents.clear();
  d.groups.clear();
  return d;
}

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

struct Variant {
  const char* name;
  std::function<void(ReplyDecl&)> set;
};

class ReplyRoundTrip : public ::testing::TestWithParam<Variant> {};

TEST_P(ReplyRoundTrip, DecodesTheDeclaredRoutesFieldForField) {
  ReplyDecl reply;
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
    EXPECT_EQ(got->GetTeamID(), d.store.GetLastTeamID());
    EXPECT_EQ(got->IsValid(), 1);
  }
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
  unshared.share = false;
  // The identical second route costs only its path record and block heads.
  EXPECT_LT(encode_reply(shared).size() * 4, encode_reply(unshared).size() * 3);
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
  six.segments[2].links.back().steps.push_back({0, 0, at});
  for (int s = 2; s < 5; ++s) six.segments.push_back(five.segments[size_t(s)]);
  reply.route(six, 3);
  Decoded d(encode_reply(reply));
  ASSERT_EQ(d.result, 1);
  raz::IRoute* second = d.store.GetRoute(d.uids[1]);
  ASSERT_EQ(second->GetSegmentNum(), 6u);
  EXPECT_EQ(second->GetOverlapedSegCnt(), 3);
  raz::IRoute* first = d.store.GetRoute(d.uids[0]);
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
  ASSERT_EQ(plain.result, 1);
  size_t preview = 50;
  size_t at = preview + 4 /*head*/;
  at += 1;                   // no groups for the one path
  at += 1;                   // no incidents
  at += 1 + 8 + 1 + 2;       // one skipped record
  at += 2;                   // empty road-name table
  at += 2;                   // summary count
  bytes[at] = 0x04;
  bytes[at + 1] = 0x80;
  seal_reply(bytes);
  CRouteManager store;
  CPathDecoder decoder;
  ASSERT_EQ(decoder.Decode(bytes.data(), int(bytes.size()), &store), 1);
  raz::IRoute* r = store.GetRoute(int(store.GetNewestRouteUID()));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->GetSegment(0)->length, 128u);
}

TEST(PathDecoder, FreeFlowTimeFollowsTheFastestRoadClass) {
  struct Row {
    uint32_t road_class;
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
    EXPECT_NEAR(seg->freeFlowTime, row.want_for_1000m, row.want_for_1000m / 50 + 1) << "class " << row.road_class;
  }
}

TEST(PathDecoder, IncidentTextSplitsAtTheFirstFullwidthColon) {
  struct Row {
    std::u16string sent, title, text;
  } rows[] = {{u"A\uFF1AB", u"A", u"B"}, {u"\uFF1AB", u"", u"\uFF1AB"}, {u"AB", u"", u"AB"}, {u"A\uFF1A", u"A", u""}};
  for (const Row& row : rows) {
    ReplyDecl reply;
    RouteDecl d = RouteDecl{}.segment(SegmentDecl{}.link(LinkDecl{}.east(100)));
    d.incident({116.3, 39.9, u"", row.sent, 1});
    reply.route(d);
    Decoded dec(encode_reply(reply));
    ASSERT_EQ(dec.result, 1);
    uint8_t n = 0;
    raz::RouteIncident_t* inc = dec.store.GetRoute(dec.uids[0])->GetRouteIncident(n);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(inc->title ? std::u16string(inc->title, inc->titleLength) : u"", row.title);
    EXPECT_EQ(inc->text ? std::u16string(inc->text, inc->textLength) : u"", row.text);
  }
}

TEST(PathDecoder, CameraOffsetIsSignAndMagnitudeInShapeUnits) {
  // dx bytes 10 00 80: 16 shape units west, 250 engine units.
  RouteDecl d = RouteDecl{}.segment(SegmentDecl{}.link(LinkDecl{}.east(100)));
  tag_GeoPoint first = expected_routes(ReplyDecl{}.route(d))[0].start;
  d.segments[0].links[0].camera_at(1, 60, tag_GeoPoint{first.x - 250, first.y + 125});
  ReplyDecl reply;
  reply.route(d);
  std::vector<uint8_t> bytes = encode_reply(reply);
  const uint8_t pattern[] = {0x10, 0x00, 0x80, 0x08, 0x00, 0x00};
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
  reply.route(RouteDecl{}.segment(SegmentDecl{}.preview_name(u"xyz").link(LinkDecl{}.east(100).name(u"ab"))));
  struct Row {
    const char* what;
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
    ASSERT_EQ(d.result, 1) << row.what;
    const raz::CRouteSegment* seg = d.store.GetRoute(d.uids[0])->GetSegment(0);
    ASSERT_EQ(seg->roadNamePoolLength, 5);
    EXPECT_EQ(raz::link_attr::NameLength(seg->attributeWords[0]), row.wantLength) << row.what;
  }
  // 4095 with the preview name's length names the preview name, after the own names.
  RouteDecl four = RouteDecl{}.segment(SegmentDecl{}.preview_name(u"wxyz").link(LinkDecl{}.east(100).name(u"abcd")));
  Decoded d(encode_reply(ReplyDecl{}.route(four), Break{ReplyField::NameBits, 0, nameBits(4095, 4)}));
  ASSERT_EQ(d.result, 1);
  uint64_t w = d.store.GetRoute(d.uids[0])->GetSegment(0)->attributeWords[0];
  EXPECT_EQ(raz::link_attr::NameOffset(w), 4u);
  EXPECT_EQ(raz::link_attr::NameLength(w), 4u);
}

// ---- Refused replies -------------------------------------------------------

struct Refusal {
  const char* name;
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

std::vector<uint8_t> Broken(ReplyField f, uint32_t value, int index = 0, bool compressed = false) {
  return encode_reply(Good(compressed), Break{f, index, value});
}

std::vector<uint8_t> Raw(std::vector<uint8_t> m) {
  seal_reply(m);
  return m;
}

class ReplyRefusal : public ::testing::TestWithParam<Refusal> {};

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
  std::vector<int> kept(ids, ids + before);
  char naviBefore[64] = {};
  store.GetNaviID(naviBefore, sizeof naviBefore);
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
    decoder.Reset();
    decoder.Decode(bytes.data(), int(bytes.size()), &store);
  }
  decoder.Reset();
  EXPECT_EQ(decoder.Decode(good.data(), int(good.size()), &store), 1);
}

std::vector<uint8_t> Header(uint8_t flags, size_t payload = 0) {
  std::vector<uint8_t> m(50 + payload, 0);
  m[3] = 5;
  m[9] = flags;
  return Raw(m);
}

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
  EXPECT_NE(b, nullptr);
  CPathDecoderFactory::Release();
}

}  // namespace
