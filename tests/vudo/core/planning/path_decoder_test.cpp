/*
 * Checks what the walking route decoder puts into the route manager and what it leaves there when
 * a reply is refused. Replies are described as WalkReply values, encoded to bytes and given to
 * Decode. A preview creates the routes from paths and a shared segment table, and the details then
 * fill in links and shape points, after which the routes count as valid. The decoder keeps its
 * state between calls, so a test that decodes an unrelated reply with the same decoder calls Reset
 * first.
 */
#include "vudo/core/planning/path_decoder.hpp"

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/vudo/walk_reply_encoder.hpp"
#include "vudo/core/route/route_manager.hpp"

namespace {

using namespace vudo_test;
using vudo::CPathDecoder;
using vudo::CRoute;
using vudo::CRouteManager;

// Reply units are 230400 to a degree: 116.3 x 230400 = 26795520.
constexpr uint32_t kStartX = 26795520, kStartY = 9192960;  // 116.3, 39.9 in reply units

// Converts reply units to the engine's 3600000 to a degree, a factor of 15.625 or 125/8. The
// product is 64 bits wide because 32 bits would overflow from about 149 degrees on.
uint32_t Engine(uint32_t reply) { return uint32_t(uint64_t(reply) * 125 / 8); }

// Gives the reference back at once, so the pointer is only borrowed and holds as long as the
// manager keeps the route. An unknown id gives null.
CRoute* RouteById(CRouteManager& mgr, int id) {
  auto* r = static_cast<CRoute*>(mgr.GetRouteByUID(id));
  if (r != nullptr) r->DecreaseRefNum();
  return r;
}

// A reply of five segments on path 0 and a second path with f = 2, g = 3.
WalkReply TwoPaths() {
  WalkReply r;
  r.endName = u"天安门";
  for (int s = 0; s < 5; ++s) {
    TableEntry e;
    e.length = static_cast<uint16_t>(100 + s);
    e.name = r.name(s == 0 ? u"长安街" : u"王府井大街");
    // Each entry starts 1000 units after the one before. The single step of 250 with shift 2 is
    // 250 x 4 = 1000, so the preview line ends where the next segment begins.
    e.first = {kStartX + uint32_t(s) * 1000, kStartY};
    e.steps = {{250, 0}};
    e.shift = 2;
    r.table.push_back(e);
  }
  WalkPath p0;
  p0.start = {kStartX, kStartY};
  p0.end = {kStartX + 5000, kStartY + 100};
  for (int s = 0; s < 5; ++s) p0.ref({.main = uint8_t(s == 4 ? 0 : 2), .table = uint16_t(s)});
  WalkPath p1;
  // After its own two segments the path continues with path 0 from segment 3, so segments 3 and 4
  // are shared and the route has four in all.
  p1.rejoin = 3;
  // The upper half becomes the route strategy, 2, and the lower half the group, 5.
  p1.strategy = 0x25;
  p1.ref({.main = 1, .table = 0}).ref({.main = 2, .table = 1});
  r.paths = {p0, p1};
  for (int s = 0; s < 5; ++s) {
    WalkDetail d;
    d.segment = uint16_t(s);
    // Two links, the first with two steps and the second with one, give four shape points with the
    // segment's first point. A step of 160 becomes 160 x 15.625 = 2500 engine units.
    d.group(WalkGroup{WalkGroup::Attribute(3, 1, 0, 0, 0, 0), {}}.link(WalkLink{}.step(160, 0).step(160, 0)).link(
        WalkLink{}.step(160, 0)));
    r.details.push_back(d);
  }
  for (int s = 0; s < 2; ++s) {
    WalkDetail d;
    d.segment = uint16_t(s);
    d.path = 1;
    // Such a block carries no links of its own; the decoder takes them from path 0's segment with
    // the same table entry.
    d.full = false;
    r.details.push_back(d);
  }
  return r;
}

TEST(WalkingPathDecoder, TwoPathsShareSegmentsAndRejoinPathZero) {
  CRouteManager mgr;
  CPathDecoder dec;
  const auto bytes = encode_walk_reply(TwoPaths());
  ASSERT_EQ(dec.Decode(bytes.data(), int(bytes.size()), &mgr), 1);
  EXPECT_EQ(dec.GetState(), CPathDecoder::kComplete);
  EXPECT_EQ(dec.GetPathCount(), 2);
  EXPECT_EQ(std::u16string(dec.GetEndPointName()), u"天安门");
  ASSERT_EQ(mgr.GetRouteNum(), 2);
  CRoute* a = RouteById(mgr, 1);
  CRoute* b = RouteById(mgr, 2);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->GetTeamID(), b->GetTeamID());
  ASSERT_EQ(a->GetSegmentNum(), 5);
  ASSERT_EQ(b->GetSegmentNum(), 4);
  EXPECT_EQ(b->GetOverlapedSegCnt(), 2);
  EXPECT_EQ(b->GetDetailSegCount(), 4);
  EXPECT_EQ(b->GetRouteStrategy(), 2);
  EXPECT_EQ(b->GetGroup(), 5);
  // Segments 2 and 3 of the second route are path 0's segments 3 and 4, hence the offset of one.
  for (int s = 2; s < 4; ++s) {
    EXPECT_EQ(b->GetSegment(s)->tableIndex, a->GetSegment(s + 1)->tableIndex);
    EXPECT_EQ(b->GetSegment(s)->shapePoints.size(), a->GetSegment(s + 1)->shapePoints.size());
  }
  // Path 1's own segments copied their detail from path 0's segments of the
  // same table entry.
  EXPECT_EQ(b->GetSegment(1)->LinkCount(), 2);
  EXPECT_EQ(b->GetSegment(1)->shapePoints.back().x, a->GetSegment(1)->shapePoints.back().x);
  // Shapes: first point, then deltas x 15.625.
  const auto& shape = a->GetSegment(0)->shapePoints;
  ASSERT_EQ(shape.size(), 4u);
  EXPECT_EQ(shape[0].x, Engine(kStartX));
  EXPECT_EQ(shape[3].x, Engine(kStartX) + 3 * 2500);
  // The second link starts at point 2, the point where the first link ends; neighbouring links
  // share it.
  EXPECT_EQ(a->GetSegment(0)->linkFirstPoints, (std::vector<uint16_t>{0, 2}));
  EXPECT_EQ(a->GetSegment(0)->previewPoints.size(), 2u);
  EXPECT_EQ(a->GetSegment(0)->previewPoints[1].x, Engine(kStartX + 1000));
  // Actions: a middle segment without actions goes straight on.
  int main = 0, assist = 0;
  ASSERT_EQ(a->GetSegAction(4, main, assist), 1);
  EXPECT_EQ(main, 0);
  EXPECT_GT(a->GetWholeRouteDistance(), 0);
  // Walking minutes at 5 km/h from the reply's length (83 m a minute).
  EXPECT_EQ(a->GetSegment(0)->walkMinutes, (100 + 82) / 83);
}

TEST(WalkingPathDecoder, EveryOptionalFieldReachesTheRoute) {
  // Four segments of eight links with two steps each. The fields set below are added to those the
  // builder already fills in.
  WalkReply r = make_walk_reply(4, 8, 2);
  r.paths[0].refs[1].walkType = 3;
  r.paths[0].refs[1].floor = -3;
  r.paths[0].refs[1].indoor = true;
  r.table[2].length = 0x8003;
  r.table[2].length2 = 0x8003;
  // Ten children exceed the eight that are kept, and the id of 14 characters exceeds the 11 that
  // are kept.
  r.paths[0].endChildren.assign(10, ChildPoint{{kStartX, kStartY}, r.name(u"ID0123456789AB"), r.name(u"门"), {}, 0x1E, 4});
  CRouteManager mgr;
  CPathDecoder dec;
  const auto bytes = encode_walk_reply(r);
  ASSERT_EQ(dec.Decode(bytes.data(), int(bytes.size()), &mgr), 1);
  CRoute* route = RouteById(mgr, 1);
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(route->GetRouteStrategy(), 1);
  EXPECT_EQ(route->GetGroup(), 1);
  EXPECT_EQ(route->GetIsBestPath(), 1);
  EXPECT_EQ(route->startPoiId, u"B000A1");
  EXPECT_EQ(route->endPoiName, u"终点");
  EXPECT_FLOAT_EQ(float(route->startLon), 116.3f);
  ASSERT_EQ(route->startChildPoints.size(), 1u);
  // The two lowest bits move to the top of the byte and the others move down: 0x740 | 0x07 cut to
  // eight bits is 0x47, an indoor point with id type 7.
  EXPECT_EQ(route->startChildPoints[0].type, uint8_t((0x1D << 6) | (0x1D >> 2)));
  EXPECT_EQ(std::u16string(route->startChildPoints[0].name), u"入口");
  ASSERT_EQ(route->endChildPoints.size(), 8u);  // ten read, eight kept
  EXPECT_EQ(route->endChildPoints[0].idLength, 11);
  EXPECT_EQ(std::u16string(route->endChildPoints[0].id), u"ID012345678");
  EXPECT_TRUE(route->endChildPoints[0].IsIndoor());
  // Walk type 3 turns the segment before it into assistant action 92.
  EXPECT_EQ(route->GetSegment(0)->assistantAction, 92);
  EXPECT_EQ(route->GetSegment(1)->walkType, 3);
  // Floors below ground must keep their sign.
  EXPECT_EQ(route->GetSegment(1)->floor, -3);
  EXPECT_EQ(route->GetSegment(1)->indoor, 1);
  // 0x8003 is 96 metres; the time follows from 1.25 m/s (before the shape
  // decides the length).
  EXPECT_EQ(route->GetSegment(2)->length2, 96);
  // In whole numbers 384 / 5 gives 76 seconds.
  EXPECT_EQ(route->GetSegTime(2), 96 * 4 / 5);
  const vudo::CRouteSegment& seg = *route->GetSegment(0);
  EXPECT_EQ(std::u16string(seg.roadName.begin(), seg.roadName.end()), u"知春路");
  ASSERT_EQ(seg.LinkCount(), 8);
  EXPECT_EQ(seg.links[1].laneA, 0x11223344u);
  EXPECT_EQ(vudo::LinkAttribute::FormWay(seg.attributeWords[0]), 2);  // a lane sets form of way 2
  EXPECT_EQ(seg.links[2].laneB, 0x55667788u);
  EXPECT_TRUE(seg.links[4].hasMarkedPoint);
  EXPECT_EQ(seg.links[4].markedPoint.x, seg.shapePoints[seg.linkFirstPoints[4]].x + 46);
  EXPECT_EQ(seg.links[7].pois.size(), 1u);
  EXPECT_EQ(seg.links[7].pois[0].value8b, 10u);
  EXPECT_EQ(seg.links[0].serviceFlag, 1);
  EXPECT_EQ(seg.links[0].ioFlag, 1);
  EXPECT_EQ(seg.links[0].trafficLight, 1);
  int len = 0;
  const char16_t* name = seg.AttributeName(seg.attributeWords[0], len);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::u16string(name, size_t(len)), u"辅路");
  // The segment's first point and two more for each of the eight links make 17.
  EXPECT_EQ(seg.PointCount(), 1 + 8 * 2);
}

TEST(WalkingPathDecoder, CheckValueIsTheLowHalfOfTheStandardCrc) {
  const uint8_t text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  // The standard CRC-32 of these nine digits is 0xCBF43926. The next line compares with the
  // encoder's own calculation, so that the two cannot drift apart.
  EXPECT_EQ(CPathDecoder::CRC32(text, 9), 0x3926);
  EXPECT_EQ(CPathDecoder::CRC32(text, 9), walk_check_value(text, 9));
  // With the top bit set the rest counts in steps of 32 m, so 3 gives 96. Without it the value is
  // the length itself, up to 32767.
  EXPECT_EQ(CPathDecoder::LengthOfCode(0x8003), 96);
  EXPECT_EQ(CPathDecoder::LengthOfCode(0x7FFF), 32767);
}

TEST(WalkingPathDecoder, OlderVersionsDecodeWithTheirOwnFields) {
  // Versions 21 and 24 are left out because the decoder refuses them, as the next test shows.
  for (uint8_t version : {1, 20, 22, 23, 25}) {
    WalkReply r = make_walk_reply(3, 4, 2, 1);
    r.version = version;
    CRouteManager mgr;
    CPathDecoder dec;
    const auto bytes = encode_walk_reply(r);
    EXPECT_EQ(dec.Decode(bytes.data(), int(bytes.size()), &mgr), 1) << int(version);
    EXPECT_EQ(mgr.GetRouteNum(), 2) << int(version);
    EXPECT_EQ(dec.GetVersion(), version);
  }
}

// Each breakage fails with its error code and leaves the route that was
// there before, and nothing else, in the manager.
TEST(WalkingPathDecoder, BrokenRepliesLeaveTheRoutesAsTheyWere) {
  // breakIt changes the reply before encoding, so the encoder can still write a matching check
  // value; cut damages the finished bytes. Either may be empty.
  struct Case {
    const char* what;
    std::function<void(WalkReply&)> breakIt;
    std::function<void(std::vector<uint8_t>&)> cut;
    int error;
    int state = CPathDecoder::kFailed;
  } cases[] = {
      {"version 21", [](WalkReply& r) { r.version = 21; }, nullptr, 128},
      {"version 24", [](WalkReply& r) { r.version = 24; }, nullptr, 128},
      {"check value", [](WalkReply& r) { r.badCheck = true; }, nullptr, 0},
      {"service error", [](WalkReply& r) { r.error = 15; }, nullptr, 15},
      {"compressed", [](WalkReply& r) { r.compressed = true; }, nullptr, 128},
      {"no paths", [](WalkReply& r) { r.pathCountOverride = 0; }, nullptr, 128},
      {"seventeen paths", [](WalkReply& r) { r.pathCountOverride = 17; }, nullptr, 128},
      {"no table", [](WalkReply& r) { r.tableCountOverride = 0; }, nullptr, 128},
      {"table index", [](WalkReply& r) { r.paths[0].refs[1].table = 99; }, nullptr, 128},
      {"rejoin past path 0", [](WalkReply& r) { r.paths[1].rejoin = 9; }, nullptr, 128},
      {"preview length", [](WalkReply& r) { r.previewLengthDelta = 3; }, nullptr, 128},
      {"preview length short", [](WalkReply& r) { r.previewLengthDelta = -1; }, nullptr, 128},
      {"envelope length", [](WalkReply& r) { r.lengthFieldDelta = 1; }, nullptr, 128},
      {"truncated", nullptr, [](std::vector<uint8_t>& b) { b.resize(b.size() - 7); }, 128},
      {"only the header", nullptr, [](std::vector<uint8_t>& b) { b.resize(9); }, 128},
      {"foreign bytes", nullptr, [](std::vector<uint8_t>& b) { b.assign(64, 0x47); }, 128},
      {"far away point", [](WalkReply& r) { r.table[0].first.x = 0xFFFFFF00u; }, nullptr, 128},
      {"lost link point", [](WalkReply& r) { r.details[0].groups[0].links[0].steps.clear();
                                             // This link announces a new point but has no step to
                                             // make one. The preview was already decoded by then,
                                             // so the state stays at kDetail and the error at 0.
                                             r.details[0].groups[0].links[0].newPoint = true; }, nullptr, 0, CPathDecoder::kDetail},
  };
  for (const Case& c : cases) {
    CRouteManager mgr;
    CPathDecoder dec;
    // Puts route 1 into the manager first, so that each refusal can be checked against a route
    // that must survive.
    const auto good = encode_walk_reply(make_walk_reply(2, 2, 1));
    ASSERT_EQ(dec.Decode(good.data(), int(good.size()), &mgr), 1);
    WalkReply r = make_walk_reply(4, 3, 2, 1);
    if (c.breakIt) c.breakIt(r);
    auto bytes = encode_walk_reply(r);
    if (c.cut) c.cut(bytes);
    // Forgets the good reply's state and path map, so the result below comes from the broken bytes
    // alone.
    dec.Reset();
    EXPECT_EQ(dec.Decode(bytes.data(), int(bytes.size()), &mgr), 0) << c.what;
    EXPECT_EQ(dec.GetState(), c.state) << c.what;
    EXPECT_EQ(dec.GetErrorCode(), c.error) << c.what;
    // Routes that are listed but not valid count here too, so a half-built route of the broken
    // reply would show.
    EXPECT_EQ(mgr.ListedCount(), 1) << c.what;
    int count = 0;
    const int* ids = mgr.GetAllRouteID(count);
    ASSERT_EQ(count, 1) << c.what;
    EXPECT_EQ(ids[0], 1) << c.what;
  }
}

TEST(WalkingPathDecoder, BrokenDetailBlocksKeepTheDetailStateAndTakeTheirRoutes) {
  WalkReply r = make_walk_reply(3, 2, 1);
  // Only the second block's length is wrong, so the failure comes after the preview and the first
  // block were taken. The route they had begun is removed again.
  r.details[1].lengthDelta = 2;
  CRouteManager mgr;
  CPathDecoder dec;
  const auto bytes = encode_walk_reply(r);
  EXPECT_EQ(dec.Decode(bytes.data(), int(bytes.size()), &mgr), 0);
  EXPECT_EQ(dec.GetState(), CPathDecoder::kDetail);
  EXPECT_EQ(dec.GetErrorCode(), 0);
  EXPECT_EQ(mgr.ListedCount(), 0);
}

TEST(WalkingPathDecoder, DetailsComeWithTheirPreviewOrNotAtAll) {
  CRouteManager mgr;
  CPathDecoder dec;
  WalkReply r = make_walk_reply(3, 2, 1);
  r.detail = false;
  const auto preview = encode_walk_reply(r);
  // The decoder counts a lone preview as a success, while the facade answers 0 for it because no
  // route is complete.
  ASSERT_EQ(dec.Decode(preview.data(), int(preview.size()), &mgr), 1);
  EXPECT_EQ(dec.GetState(), CPathDecoder::kPreview);
  EXPECT_EQ(mgr.GetRouteNum(), 0);  // not valid yet
  EXPECT_EQ(mgr.ListedCount(), 1);
  r.detail = true;
  r.preview = false;
  const auto details = encode_walk_reply(r);
  EXPECT_EQ(dec.Decode(details.data(), int(details.size()), &mgr), 0);
  EXPECT_EQ(dec.GetErrorCode(), 0);  // the path map was cleared: a detail error
  EXPECT_EQ(mgr.ListedCount(), 0);
  // After Reset the decoder knows of no preview at all, which is error 129 instead of the detail
  // error above.
  dec.Reset();
  EXPECT_EQ(dec.Decode(details.data(), int(details.size()), &mgr), 0);
  EXPECT_EQ(dec.GetErrorCode(), 129);
}

TEST(WalkingPathDecoder, APreviewNeedsRoomForAllItsPaths) {
  CRouteManager mgr;
  const int team = mgr.CreateNewTeam();
  // Fifteen routes leave too little room for the two paths of the reply. This must be found before
  // a team or a route is created, so that nothing has to be undone.
  for (int i = 0; i < 15; ++i) {
    mgr.GetRoute(mgr.CreateRoute())->SetTeamID(team);
    mgr.GetRoute(i)->SetIsRouteOK(1);
  }
  CPathDecoder dec;
  const auto bytes = encode_walk_reply(make_walk_reply(2, 2, 1, 1));
  EXPECT_EQ(dec.Decode(bytes.data(), int(bytes.size()), &mgr), 0);
  EXPECT_EQ(dec.GetErrorCode(), 128);
  EXPECT_EQ(mgr.GetLastTeamID(), team);  // no team was made
  EXPECT_EQ(mgr.ListedCount(), 15);
}

// Routes that were removed while referenced and given back since are still
// listed; their slots count as free for the next reply.
TEST(WalkingPathDecoder, RoutesGivenBackLeaveRoomForAReply) {
  CRouteManager mgr;
  const int team = mgr.CreateNewTeam();
  std::vector<int> ids;
  for (int i = 0; i < 15; ++i) {
    mgr.GetRoute(mgr.CreateRoute())->SetTeamID(team);
    mgr.GetRoute(i)->SetIsRouteOK(1);
    ids.push_back(mgr.GetRoute(i)->GetUniqueID());
  }
  for (int i = 1; i < 15; ++i) {
    // The reference taken here makes RemoveRoute discard the route without freeing it. Releasing
    // it afterwards produces the state under test: a free slot that is still in the list.
    vudo::IRoute* held = mgr.GetRouteByUID(ids[size_t(i)]);
    ASSERT_NE(held, nullptr);
    mgr.RemoveRoute(ids[size_t(i)]);  // discarded, kept while referenced
    held->DecreaseRefNum();           // given back: free, still listed
  }
  ASSERT_EQ(mgr.ListedCount(), 15);
  CPathDecoder dec;
  const auto bytes = encode_walk_reply(TwoPaths());
  EXPECT_EQ(dec.Decode(bytes.data(), int(bytes.size()), &mgr), 1) << dec.GetErrorCode();
  // The fourteen returned routes are gone from the list; the one that was kept and the two new
  // paths make three.
  EXPECT_EQ(mgr.ListedCount(), 3);
  EXPECT_EQ(mgr.GetRouteNum(), 3);
}

}  // namespace
