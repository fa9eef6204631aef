/*
 * Checks the builder that other tests use to turn a declared route into a real one. The
 * declarations give links in metres and directions; build_route makes shape points, lengths, times
 * and packed link attributes of them, and add_team puts several routes into a manager. The
 * expected values are worked out by hand from the declarations, so an error in the builder shows
 * up here and not as a puzzling failure elsewhere.
 */
#include "tests/support/raz/route/route_builder.hpp"

#include <gtest/gtest.h>

#include "raz/baselib/tool_kit.hpp"
#include "raz/core/route/route_manager.hpp"

namespace {

using namespace raz_test;

TEST(RouteBuilder, DeclaredMetresBecomeLinkLengthsAfterInit) {
  RouteDecl decl = RouteDecl{}.segment(SegmentDecl{}
                                           .link(LinkDecl{}.east(500))
                                           .link(LinkDecl{}.north(200).north(100))
                                           .link(LinkDecl{}.west(250).time(99)));
  auto route = build_route(decl);
  ASSERT_EQ(route->IsValid(), 1);
  raz::CRouteSegment* seg = route->GetSegment(0);
  ASSERT_NE(seg, nullptr);
  ASSERT_EQ(seg->linkCount, 3);
  // Four steps make five points, as neighbouring links share one. Link 1 has two steps (200 + 100
  // m), so the links start at points 0, 1 and 3.
  EXPECT_EQ(seg->pointCount, 5);
  EXPECT_EQ(seg->links[0].length, 500u);
  EXPECT_EQ(seg->links[1].length, 300u);
  EXPECT_EQ(seg->links[2].length, 250u);
  EXPECT_EQ(seg->length, 1050u);
  EXPECT_EQ(seg->linkFirstPoints[1], 1);
  EXPECT_EQ(seg->linkFirstPoints[2], 3);
  // Default times at 10 m/s; a declared time wins.
  EXPECT_EQ(seg->links[0].time.load(), 50u);
  EXPECT_EQ(seg->links[2].time.load(), 99u);
  // 500 m and 300 m at 10 m/s give 50 and 30 s; the declared 99 replaces the 25 s that 250 m would
  // take.
  EXPECT_EQ(seg->time.load(), 50u + 30u + 99u);
  EXPECT_EQ(route->GetWholeRouteDistance(), 1050u);
}

TEST(RouteBuilder, SegmentsJoinAndNamesSitInThePool) {
  RouteDecl decl = RouteDecl{}
                       .segment(SegmentDecl{}.preview_name(u"预览").link(LinkDecl{}.east(100).name(u"长安街")).link(
                           LinkDecl{}.east(100).name(u"长安街").city(0xFFFFF)))
                       .segment(SegmentDecl{}.via().link(LinkDecl{}.north(100).name(u"二环")));
  auto route = build_route(decl);
  raz::CRouteSegment* a = route->GetSegment(0);
  raz::CRouteSegment* b = route->GetSegment(1);
  EXPECT_EQ(a->shapePoints[a->pointCount - 1].x, b->shapePoints[0].x);
  EXPECT_EQ(a->shapePoints[a->pointCount - 1].y, b->shapePoints[0].y);
  // The street name is stored once although two links use it, and the preview name follows it: 3 +
  // 2 characters.
  EXPECT_EQ(std::u16string(a->roadNamePool, a->roadNamePoolLength), u"长安街预览");
  uint64_t w1 = a->LinkAttribute(1);
  EXPECT_EQ(raz::link_attr::NameOffset(w1), 0u);
  EXPECT_EQ(raz::link_attr::NameLength(w1), 3u);
  // All 20 bits of the city code are set, so a code cut short while packing would show.
  EXPECT_EQ(raz::link_attr::CityCode(w1), 1048575u);
  EXPECT_EQ(a->attributeWordCount, 2);  // the two links differ in city code
  EXPECT_EQ(b->assistantAction, raz::AssistantAction_ArriveWay);
}

TEST(RouteBuilder, AddTeamPutsRoutesInOneNewTeam) {
  CRouteManager manager;
  RouteDecl decl = RouteDecl{}.segment(SegmentDecl{}.link(LinkDecl{}.east(100)));
  std::vector<int> uids = add_team(manager, {decl, decl, decl});
  ASSERT_EQ(uids.size(), 3u);
  int team = manager.GetLastTeamID();
  for (size_t i = 0; i < uids.size(); ++i) {
    raz::IRoute* r = manager.GetRouteByUID(uids[i]);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetTeamID(), team);
    EXPECT_EQ(r->GetRouteIdxInTeam(), int(i));
    // Gives back the reference that GetRouteByUID added.
    r->DecreaseRefNum();
  }
}

TEST(RouteBuilder, HeaderExampleBuildsWhatItDeclares) {
  RouteDecl decl = RouteDecl{}
                       .from(116.30, 39.90)
                       .strategy(1)
                       .segment(SegmentDecl{}
                                    .action(raz::MainAction_TurnRight)
                                    .link(LinkDecl{}.east(500).name(u"长安街").road_class(0).light())
                                    .link(LinkDecl{}.east(200).north(100).camera(1, 60).lanes(0x11F, 0x10F)))
                       .segment(SegmentDecl{}
                                    .via()
                                    .toll(15, 800, u"机场高速")
                                    .toll_gate(u"北收费站")
                                    .link(LinkDecl{}.north(800).time(40).status(3)));
  auto route = build_route(decl);
  ASSERT_EQ(route->IsValid(), 1);
  EXPECT_EQ(route->GetRouteStrategy(), 1);
  raz::CRouteSegment* a = route->GetSegment(0);
  raz::CRouteSegment* b = route->GetSegment(1);
  EXPECT_EQ(a->mainAction, raz::MainAction_TurnRight);
  EXPECT_EQ(a->links[0].trafficLight, 1);
  ASSERT_EQ(a->links[1].cameraCount, 1);
  // A camera is placed at the first point of the link it was declared on.
  EXPECT_EQ(uint32_t(a->links[1].cameras[0].x), a->shapePoints[a->linkFirstPoints[1]].x);
  EXPECT_EQ(a->links[1].laneSelect, 0x10Fu);
  EXPECT_EQ(a->links[1].length, 300u);
  EXPECT_EQ(b->assistantAction, raz::AssistantAction_ArriveWay);  // via() wins over the toll gate's action
  EXPECT_EQ(b->tollCost, 15);
  EXPECT_EQ(std::u16string(b->tollGateName), u"北收费站");
  EXPECT_EQ(b->links[0].trafficStatus.load(), 3);
  int n = 0;
  EXPECT_NE(route->GetPassCoor(n), nullptr);
  // The one pass point comes from the segment declared with via().
  EXPECT_EQ(n, 1);
}

}  // namespace
