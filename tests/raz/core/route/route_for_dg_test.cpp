#include "raz/core/route/route_for_dg.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "raz/baselib/tool_kit.hpp"
#include "tests/support/raz/route/route_builder.hpp"

namespace {

using namespace raz_test;
using RAZ_BaseLib::ToolKit;

double Metres(const tag_GeoPoint& a, const tag_GeoPoint& b) { return ToolKit::GetMapDistance(a, b); }

TEST(RouteForDG, HoldsOneCountedReferenceForItsLife) {
  auto route = build_route(RouteDecl{}.segment(SegmentDecl{}.link(LinkDecl{}.east(100))));
  {
    CRouteForDG view(route.get());
    route->Discard();
    EXPECT_EQ(route->IsFree(), 0);  // the view still holds the route
    EXPECT_EQ(view.IsSameRoute(route.get()), 1);
    EXPECT_EQ(view.IsSameRoute(nullptr), 0);
  }
  EXPECT_EQ(route->IsFree(), 1);
}

TEST(RouteForDG, AccessorsReadTheRecordFields) {
  RouteDecl decl = RouteDecl{}
                       .segment(SegmentDecl{}
                                    .action(raz::MainAction_TurnLeft, raz::AssistantAction_TollGate)
                                    .free_flow(77)
                                    .road_end()
                                    .toll_gate(u"北收费站")
                                    .link(LinkDecl{}.east(300))
                                    .link(LinkDecl{}
                                              .east(200)
                                              .north(100)
                                              .road_class(5)
                                              .form_way(3)
                                              .type(1)
                                              .ownership(2)
                                              .city(0x5ABCD)
                                              .tail(raz::MainAction_TurnRight, raz::AssistantAction_SpecialTurn5)
                                              .lanes(0x11F, 0x10F)
                                              .parallel()
                                              .flags(0x20, 0x42)
                                              .status(3)
                                              .service_area(u"服务区")
                                              .light()))
                       .segment(SegmentDecl{}.link(LinkDecl{}.north(400)));
  auto route = build_route(decl);
  CRouteForDG view(route.get());

  unsigned int u = 0;
  EXPECT_EQ(view.GetSegmentSum(u), 1);
  EXPECT_EQ(u, 2u);
  EXPECT_EQ(view.GetRouteLength(u), 1);
  EXPECT_EQ(u, 300u + 300u + 400u);
  EXPECT_EQ(view.GetSegLength(0, u), 1);
  EXPECT_EQ(u, 600u);
  EXPECT_EQ(view.GetSegTime(0, u), 1);
  EXPECT_EQ(u, 77u);  // free-flow time, not the sum of link times
  EXPECT_EQ(view.GetSegPointSum(0, u), 1);
  EXPECT_EQ(u, 4u);
  EXPECT_EQ(view.GetLinkSum(0, u), 1);
  EXPECT_EQ(u, 2u);
  raz::MainAction main{};
  raz::AssistantAction assistant{};
  EXPECT_EQ(view.GetSegAction(0, main, assistant), 1);
  EXPECT_EQ(main, raz::MainAction_TurnLeft);
  EXPECT_EQ(assistant, raz::AssistantAction_TollGate);
  EXPECT_EQ(view.GetSegmentEndOfRoadFlag(0), 1);
  EXPECT_EQ(view.GetSegmentEndOfRoadFlag(1), 0);
  int len = 0;
  const char16_t* gate = view.GetTollGateName(0, len);
  ASSERT_NE(gate, nullptr);
  EXPECT_EQ(std::u16string(gate, len), u"北收费站");

  raz::RoadClass rc{};
  raz::Formway fw{};
  raz::LinkType type{};
  int owner = -1;
  EXPECT_EQ(view.GetLinkRoadClass(0, 1, rc), 1);
  EXPECT_EQ(view.GetLinkFormWay(0, 1, fw), 1);
  EXPECT_EQ(view.GetLinkType(0, 1, type), 1);
  EXPECT_EQ(view.GetLinkOwnerShip(0, 1, owner), 1);
  EXPECT_EQ(rc, 5);
  EXPECT_EQ(fw, 3);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(owner, 2);
  EXPECT_EQ(view.GetLinkAdCode(0, 1, u), 1);
  EXPECT_EQ(u, 0x5ABCDu);  // high nibble from bits 52-55
  EXPECT_EQ(view.GetLinkLength(0, 1, u), 1);
  EXPECT_EQ(u, 300u);
  EXPECT_EQ(view.GetLinkTailAction(0, 1, main, assistant), 1);
  EXPECT_EQ(main, raz::MainAction_TurnRight);
  EXPECT_EQ(assistant, raz::AssistantAction_SpecialTurn5);
  unsigned int back = 0, select = 0;
  EXPECT_EQ(view.GetLinkLaneInfo(0, 1, back, select), 1);
  EXPECT_EQ(back, 0x11Fu);
  EXPECT_EQ(select, 0x10Fu);
  EXPECT_EQ(view.GetLinkParalleRoadFlag(0, 1), 1);
  EXPECT_EQ(view.GetLinkParalleRoadFlag(0, 0), 0);
  EXPECT_EQ(view.GetLinkFlag(0, 1), 0x42);  // the second flag byte, not the first
  EXPECT_EQ(view.GetTrafficState(0, 1), 3);
  EXPECT_EQ(view.IsAtService(0, 1), 1);
  EXPECT_EQ(view.IsHaveTrafficLight(0, 1), 1);
  EXPECT_EQ(view.IsHaveTrafficLight(0, 0), 0);
}

// Every accessor refuses a link index at the count, a segment past the end and
// a view without route, and clears the outputs it promises to clear.
TEST(RouteForDG, AccessorsRefuseMissingSegmentsLinksAndRoute) {
  auto route = build_route(RouteDecl{}.segment(SegmentDecl{}.link(LinkDecl{}.east(100).light().status(2))));
  CRouteForDG view(route.get());
  CRouteForDG none(nullptr);
  struct Case {
    CRouteForDG* view;
    unsigned int segment, link;
  };
  for (Case c : {Case{&view, 0, 1}, Case{&view, 1, 0}, Case{&none, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << "segment " << c.segment << " link " << c.link);
    unsigned int u = 99, lanes = 0, select = 0;
    EXPECT_EQ(c.view->GetLinkLength(c.segment, c.link, u), 0);
    EXPECT_EQ(u, 0u);
    raz::MainAction main = raz::MainAction_UTurn;
    raz::AssistantAction assistant = raz::AssistantAction_TollGate;
    EXPECT_EQ(c.view->GetLinkTailAction(c.segment, c.link, main, assistant), 0);
    EXPECT_EQ(main, raz::MainAction_None);
    EXPECT_EQ(assistant, raz::AssistantAction_None);
    // Catches a lane read that answers success with the caller's stale words.
    EXPECT_EQ(c.view->GetLinkLaneInfo(c.segment, c.link, lanes, select), 0);
    EXPECT_EQ(lanes, 0xFFFFFFFFu);
    EXPECT_EQ(select, 0xFFFFFFFFu);
    raz::RoadClass rc{};
    EXPECT_EQ(c.view->GetLinkRoadClass(c.segment, c.link, rc), 0);
    EXPECT_EQ(c.view->GetTrafficState(c.segment, c.link), 0);
    EXPECT_EQ(c.view->IsHaveTrafficLight(c.segment, c.link), 0);
    EXPECT_EQ(c.view->GetLinkFlag(c.segment, c.link), 0);
    tag_GeoPoint p;
    EXPECT_EQ(c.view->GetSegPoint(c.segment, 5, p), 0);
  }
  int len = 7;
  EXPECT_EQ(none.GetTollGateName(0, len), nullptr);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(view.GetTollGateName(0, len), nullptr);  // segment without toll gate
  unsigned int sum = 1;
  EXPECT_EQ(none.GetRouteLength(sum), 0);
}

TEST(RouteForDG, RouteWithoutSegmentsHasLengthZeroAndNoSegments) {
  auto route = build_route(RouteDecl{}, {.run_init = false, .finish = true});
  CRouteForDG view(route.get());
  unsigned int length = 9, n = 9;
  EXPECT_EQ(view.GetRouteLength(length), 1);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(view.GetSegmentSum(n), 1);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(view.GetSegment(0), nullptr);
  EXPECT_EQ(view.GetSegLength(0, length), 0);
}

TEST(RouteForDG, HaveCrossReadsJunctionFlagPairs) {
  auto route = build_route(RouteDecl{}.segment(SegmentDecl{}.link(LinkDecl{}.east(100))));
  CRouteForDG view(route.get());
  raz::CRouteSegment* seg = route->GetSegment(0);
  struct Row {
    uint8_t flags;
    int expected;
  } rows[] = {
      {0x05, 1},  // bits 0 and 2
      {0x0A, 2},  // bits 1 and 3
      {0x0F, 1},  // both pairs: the first kind wins
      {0x01, 0},  // half a pair is no junction (catches a test of bit 0 alone)
      {0x04, 0},
      {0x03, 0},  // bits 0 and 1 belong to different pairs
  };
  for (const Row& r : rows) {
    seg->junctionFlags = r.flags;
    EXPECT_EQ(view.HaveCross(seg), r.expected) << int(r.flags);
  }
  EXPECT_EQ(view.HaveCross(nullptr), 0);
}

TEST(RouteForDG, GetSegPointFreeFunctionZeroesFirst) {
  auto route = build_route(RouteDecl{}.segment(SegmentDecl{}.link(LinkDecl{}.east(100))));
  tag_GeoPoint p{5, 6};
  EXPECT_EQ(raz::getSegPoint(route->GetSegment(0), 1, p), 1);
  EXPECT_EQ(p.x, route->GetSegment(0)->shapePoints[1].x);
  p = {5, 6};
  EXPECT_EQ(raz::getSegPoint(route->GetSegment(0), 2, p), 0);
  EXPECT_EQ(p.x, 0u);
  EXPECT_EQ(p.y, 0u);
  p = {5, 6};
  EXPECT_EQ(raz::getSegPoint(nullptr, 0, p), 0);
  EXPECT_EQ(p.x, 0u);
  EXPECT_DOUBLE_EQ(transToDouble(418680000u), 116.3);
}

TEST(RouteForDG, GetRoadNameDropsTrailingZerosAndRefusesNamesOutsideThePool) {
  auto route = build_route(RouteDecl{}.segment(SegmentDecl{}
                                                   .link(LinkDecl{}.east(100).name(std::u16string(u"abc\0\0", 5)))
                                                   .link(LinkDecl{}.east(100).name(std::u16string(u"\0\0", 2)))
                                                   .link(LinkDecl{}.east(100))));
  CRouteForDG view(route.get());
  const char16_t* name = nullptr;
  int length = -1;
  ASSERT_EQ(view.GetRoadName(0, 0, name, length), 1);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(std::u16string(name, length), u"abc");
  ASSERT_EQ(view.GetRoadName(0, 1, name, length), 1);
  EXPECT_EQ(length, 0);  // an all-zero name
  ASSERT_EQ(view.GetRoadName(0, 2, name, length), 1);
  EXPECT_EQ(length, 0);  // no name

  // A name whose offset and length run past the pool (a bad reply) is refused
  // instead of read out of bounds.
  raz::CRouteSegment* seg = route->GetSegment(0);
  raz::link_attr::Fields f;
  f.nameOffset = seg->roadNamePoolLength - 1u;
  f.nameLength = 5;
  seg->attributeWords[seg->links[2].attributeIndex] = raz::link_attr::Make(f);
  EXPECT_EQ(view.GetRoadName(0, 2, name, length), 0);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(view.GetRoadName(0, 3, name, length), 0);
}

// Segment 0: links of 2, 1 and 3 shape steps (points 0..6); segment 1: one link.
RouteDecl ShapeRoute() {
  return RouteDecl{}
      .segment(SegmentDecl{}
                   .link(LinkDecl{}.east(100).east(100))
                   .link(LinkDecl{}.east(100))
                   .link(LinkDecl{}.north(100).north(100).north(100)))
      .segment(SegmentDecl{}.link(LinkDecl{}.east(50).east(50)));
}

TEST(RouteForDG, LinkPointsFollowTheLinkFirstPoints) {
  auto route = build_route(ShapeRoute());
  CRouteForDG view(route.get());
  const raz::CRouteSegment* seg = route->GetSegment(0);
  struct Row {
    unsigned int link, count;
  } rows[] = {{0, 3}, {1, 2}, {2, 4}};  // catches a last link counted one short
  for (const Row& r : rows) {
    unsigned int count = 0;
    EXPECT_EQ(view.GetLinkPointSum(0, r.link, count), 1);
    EXPECT_EQ(count, r.count) << r.link;
  }
  unsigned int untouched = 42;
  EXPECT_EQ(view.GetLinkPointSum(0, 3, untouched), 0);
  tag_GeoPoint p;
  ASSERT_EQ(view.GetLinkPoint(0, 1, 0, p), 1);
  EXPECT_EQ(p.x, seg->shapePoints[2].x);
  ASSERT_EQ(view.GetLinkPoint(0, 1, 7, p), 1);  // clamped to the link's last point
  EXPECT_EQ(p.x, seg->shapePoints[3].x);

  struct IndexRow {
    unsigned int point, link;
  } index_rows[] = {
      {0, 0}, {1, 0},  // inside link 0
      {2, 1},          // a link's first point belongs to it, not to the link before
      {3, 2}, {6, 2},  // the last link runs to the last point
      {40, 2},         // beyond the shape: the last link, not a failure
  };
  for (const IndexRow& r : index_rows) {
    unsigned int link = 9;
    EXPECT_EQ(view.GetLinkIndex(0, r.point, link), 1);
    EXPECT_EQ(link, r.link) << r.point;
  }
  unsigned int dist = 1;
  EXPECT_EQ(view.GetLinkToExitDistance(0, 0, dist), 1);
  EXPECT_EQ(dist, 400u);
  EXPECT_EQ(view.GetLinkToExitDistance(0, 2, dist), 1);
  EXPECT_EQ(dist, 0u);
  EXPECT_EQ(view.GetLinkToExitDistance(0, 3, dist), 0);
}

TEST(RouteForDG, NextShapePointCrossesSegmentEndsOnly) {
  auto route = build_route(ShapeRoute());
  CRouteForDG view(route.get());
  struct Row {
    unsigned int segment, point;
    int result;
    unsigned int outSegment, outPoint;
  } rows[] = {
      {0, 0, 1, 0, 1},  // the plain step
      {0, 6, 1, 1, 0},  // last point of a segment: point 0 of the next
      {1, 2, 0, 1, 2},  // last point of the route: no next point
      {0, 7, 0, 0, 7},  // beyond the point count
      {2, 0, 0, 2, 0},  // no such segment
  };
  for (const Row& r : rows) {
    unsigned int s = 0, p = 0;
    EXPECT_EQ(view.GetNextShapePointID(r.segment, r.point, s, p), r.result) << r.segment << "/" << r.point;
    EXPECT_EQ(s, r.outSegment);
    EXPECT_EQ(p, r.outPoint);
  }
  // A next segment without shape points (no details) offers no point 0.
  route->GetSegment(1)->pointCount = 0;
  unsigned int s = 0, p = 0;
  EXPECT_EQ(view.GetNextShapePointID(0, 6, s, p), 0);
}

TEST(RouteForDG, GetNextLocationWalksAheadAlongTheShape) {
  auto route = build_route(ShapeRoute());
  CRouteForDG view(route.get());
  const raz::CRouteSegment* s0 = route->GetSegment(0);
  const raz::CRouteSegment* s1 = route->GetSegment(1);
  const tag_GeoPoint car = offset_point(s0->shapePoints[0], 30, 0);  // 30 m into edge 0
  struct Row {
    const char* what;
    unsigned int distance;
    int result;
    unsigned int segment, point;
    tag_GeoPoint expected;
  } rows[] = {
      // Catches a cut measured from the car instead of the edge start.
      {"on the car's edge", 50, 1, 0, 0, offset_point(s0->shapePoints[0], 80, 0)},
      // Catches the car-to-next distance left out of the walk.
      {"two edges on", 200, 1, 0, 2, offset_point(s0->shapePoints[2], 30, 0)},
      // Catches interpolation toward the wrong end of the edge.
      {"round the corner", 320, 1, 0, 3, offset_point(s0->shapePoints[3], 0, 50)},
      // Catches a walk that stops at the segment end.
      {"into the next segment", 600, 1, 1, 0, offset_point(s1->shapePoints[0], 30, 0)},
      // Catches a failure (or a read past the shape) when the route ends first.
      {"past the route's end", 5000, 1, 1, 2, s1->shapePoints[2]},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    unsigned int s = 9, p = 9;
    tag_GeoPoint out;
    EXPECT_EQ(view.GetNextLocation(0, 0, car, r.distance, s, p, out), r.result);
    EXPECT_EQ(s, r.segment);
    EXPECT_EQ(p, r.point);
    EXPECT_LT(Metres(out, r.expected), 0.5);
  }
  unsigned int s = 0, p = 0;
  tag_GeoPoint out;
  EXPECT_EQ(view.GetNextLocation(1, 2, s1->shapePoints[2], 10, s, p, out), 0);  // no next point
}

TEST(RouteForDG, PointAngleUsesTheNextSegmentsSecondPointWithin2Metres) {
  RouteDecl decl = RouteDecl{}
                       .segment(SegmentDecl{}.link(LinkDecl{}.east(100)))
                       .segment(SegmentDecl{}.link(LinkDecl{}.north(100)));
  struct Row {
    double start_east_m;  // where segment 1's point 0 lies from segment 0's end
    int expected;         // north (point 1) or east (point 0)
  } rows[] = {{0, 360}, {2, 360}, {3, 90}};  // catches a "below 2 m" comparison
  for (const Row& r : rows) {
    auto route = build_route(decl);
    raz::CRouteSegment* s0 = route->GetSegment(0);
    raz::CRouteSegment* s1 = route->GetSegment(1);
    const tag_GeoPoint end = s0->shapePoints[1];
    s1->shapePoints[0] = offset_point(end, r.start_east_m, 0);
    s1->shapePoints[1] = offset_point(end, 0, 100);
    CRouteForDG view(route.get());
    int degrees = -1;
    EXPECT_EQ(view.CalcPointAngle_Degree(0, 1, degrees), 1);
    EXPECT_NEAR(degrees, r.expected, 1) << r.start_east_m;
  }
  auto route = build_route(decl);
  CRouteForDG view(route.get());
  int degrees = -1;
  EXPECT_EQ(view.CalcPointAngle_Degree(0, 0, degrees), 1);
  EXPECT_NEAR(degrees, 90, 1);
  EXPECT_EQ(view.CalcPointAngle_Degree(1, 1, degrees), 1);  // route end: the arriving edge
  EXPECT_NEAR(degrees, 360, 1);
  EXPECT_EQ(view.CalcPointAngle_Degree(1, 2, degrees), 0);
  EXPECT_EQ(degrees, 0);
}

TEST(RouteForDG, SegmentDirectionMeasuresFromEitherEnd) {
  // East 3 m, then east 10 m, then north 20 m.
  auto route = build_route(RouteDecl{}.segment(SegmentDecl{}.link(LinkDecl{}.east(3).east(10).north(20))));
  CRouteForDG view(route.get());
  const tag_GeoPoint* p = route->GetSegment(0)->shapePoints;
  tag_GeoPoint at;
  float a = view.calcSegDirection(0, at, -1, 5);  // from the start: 5 m east
  EXPECT_LT(Metres(at, offset_point(p[0], 5, 0)), 0.5);
  EXPECT_NEAR(a, M_PI / 2, 0.01);
  a = view.calcSegDirection(0, at, 0, 5);  // from the end: 5 m south of it
  EXPECT_LT(Metres(at, offset_point(p[3], 0, -5)), 0.5);
  EXPECT_NEAR(a, 2 * M_PI, 0.01);  // north
  a = view.calcSegDirection(0, at, -1, 3);  // ends exactly on a shape point
  EXPECT_EQ(at.x, p[1].x);
  a = view.calcSegDirection(0, at, -1, 500);  // runs out of points
  EXPECT_EQ(at.x, p[3].x);
  EXPECT_EQ(view.calcSegDirection(1, at, 0, 5), -1.0f);

  route->GetSegment(0)->pointCount = 1;  // too few points for a direction
  EXPECT_EQ(view.calcSegDirection(0, at, 0, 5), -1.0f);
}

RouteDecl JunctionRoute() {
  return RouteDecl{}
      .segment(SegmentDecl{}
                   .action(raz::MainAction_TurnLeft)
                   .junction(0x05)
                   .link(LinkDecl{}.east(100).form_way(1).road_class(2))
                   .link(LinkDecl{}.east(50).east(50).form_way(3).road_class(4)))
      .segment(SegmentDecl{}
                   .link(LinkDecl{}.north(30).form_way(2).road_class(6))
                   .link(LinkDecl{}.north(40).north(40).form_way(5).road_class(1)))
      .segment(SegmentDecl{}.link(LinkDecl{}.east(100)));
}

TEST(RouteForDG, JunctionKeyTakesBothRoadsAt5Metres) {
  auto route = build_route(JunctionRoute());
  CRouteForDG view(route.get());
  tag_CrossSearchKey key;
  ASSERT_EQ(view.GetSegCrossInfo(0, key), 1);
  const tag_GeoPoint end = route->GetSegment(0)->shapePoints[3];
  EXPECT_LT(Metres({key.inRoad.x, key.inRoad.y}, offset_point(end, -5, 0)), 0.5);
  EXPECT_NEAR(key.inRoad.angle, M_PI / 2, 0.01);
  EXPECT_EQ(key.inRoad.formWay, 3);  // the segment's last attribute word
  EXPECT_EQ(key.inRoad.roadClass, 4);
  EXPECT_LT(Metres({key.outRoad.x, key.outRoad.y}, offset_point(end, 0, 5)), 0.5);
  EXPECT_NEAR(key.outRoad.angle, 2 * M_PI, 0.01);
  EXPECT_EQ(key.outRoad.formWay, 2);  // the next segment's first word
  EXPECT_EQ(key.outRoad.roadClass, 6);

  EXPECT_EQ(view.GetSegCrossInfo(1, key), 0);  // no junction flags
  route->GetSegment(2)->junctionFlags = 0x0A;
  EXPECT_EQ(view.GetSegCrossInfo(2, key), 0);  // no next segment
}

TEST(RouteForDG, VectorJunctionRequestTakesTheLeavingRoadNotOfFormWay2) {
  auto route = build_route(JunctionRoute());
  CRouteForDG view(route.get());
  tag_VectCrossReqInfo req;
  ASSERT_EQ(view.GetSegVecCrossInfo(0, req), 1);
  const tag_GeoPoint* p0 = route->GetSegment(0)->shapePoints;
  const tag_GeoPoint* p1 = route->GetSegment(1)->shapePoints;
  EXPECT_EQ(req.inX1, p0[2].x);  // last two points of the last link
  EXPECT_EQ(req.inX2, p0[3].x);
  EXPECT_EQ(req.inY2, p0[3].y);
  EXPECT_EQ(req.outY1, p1[1].y);  // link 1: link 0 has form of way 2
  EXPECT_EQ(req.outY2, p1[2].y);
  EXPECT_EQ(req.inRF, 0x34);
  EXPECT_EQ(req.outRF, 0x51);
  EXPECT_EQ(req.key, 0u);
}

TEST(RouteForDG, VectorJunctionRequestRefusals) {
  struct Row {
    const char* what;
    void (*change)(RouteDecl&);
    unsigned int segment;
  } rows[] = {
      {"offline route", [](RouteDecl& d) { d.id("OfflineNavi"); }, 0},
      {"last segment", [](RouteDecl&) {}, 2},
      {"beyond the end", [](RouteDecl&) {}, 7},
      {"main action 11", [](RouteDecl& d) { d.segments[0].action(11); }, 0},
      {"main action 12", [](RouteDecl& d) { d.segments[0].action(12); }, 0},
      {"assistant 5", [](RouteDecl& d) { d.segments[0].action(1, 5); }, 0},
      {"assistant 34", [](RouteDecl& d) { d.segments[0].action(1, 34); }, 0},
      {"assistant 35", [](RouteDecl& d) { d.segments[0].action(1, 35); }, 0},
      {"assistant 36", [](RouteDecl& d) { d.segments[0].action(1, 36); }, 0},
      {"owned entering link", [](RouteDecl& d) { d.segments[0].links[1].ownership(1); }, 0},
      {"owned leaving link", [](RouteDecl& d) { d.segments[1].links[0].ownership(3); }, 0},
  };
  for (const Row& r : rows) {
    RouteDecl decl = JunctionRoute();
    r.change(decl);
    auto route = build_route(decl);
    CRouteForDG view(route.get());
    tag_VectCrossReqInfo req;
    EXPECT_EQ(view.GetSegVecCrossInfo(r.segment, req), 0) << r.what;
  }
  // Ownership of a link in the middle does not matter (catches a scan of every link).
  RouteDecl decl = JunctionRoute();
  decl.segments[0].links[0].ownership(1);
  auto route = build_route(decl);
  CRouteForDG view(route.get());
  tag_VectCrossReqInfo req;
  EXPECT_EQ(view.GetSegVecCrossInfo(0, req), 1);
  EXPECT_EQ(view.GetSegVecCrossInfo(1, req), 1);
  EXPECT_EQ(req.key, 1u);
}

// A divided route's segment keeps its links but has no shape points: every
// question about its first or last point is a failure, never a read at -1.
TEST(RouteForDG, SegmentWithoutShapePointsAnswersShapeQuestionsWithFailure) {
  RouteDecl decl = JunctionRoute();
  decl.segments[1].junction(0x05);
  auto route = build_route(decl);
  raz::CRouteSegment* bare = route->GetSegment(1);
  delete[] bare->shapePoints;
  bare->shapePoints = nullptr;
  bare->pointCount = 0;
  CRouteForDG view(route.get());
  tag_GeoPoint p;
  unsigned int count = 42, s = 0, pt = 0;
  int degrees = 5, forks = 0;
  unsigned int a = 0, b = 0;
  EXPECT_EQ(view.GetLinkPointSum(1, 0, count), 1);
  EXPECT_EQ(count, 42u);
  EXPECT_EQ(view.GetLinkPoint(1, 0, 0, p), 0);
  EXPECT_EQ(view.CalcPointAngle_Degree(1, 0, degrees), 0);
  EXPECT_EQ(view.CalcPointAngle_Degree(0, 3, degrees), 0);  // the next segment's point 0 is missing
  EXPECT_EQ(view.CalcForkInfo(1, 0, p, forks, a, b), 0);
  EXPECT_EQ(view.GetNextShapePointID(0, 3, s, pt), 0);
  EXPECT_EQ(view.GetNextLocation(1, 0, p, 10, s, pt, p), 0);
  EXPECT_EQ(view.CalcSegPoint(1, 10, p), 0);
  EXPECT_EQ(view.calcSegDirection(1, p, -1, 5), -1.0f);
  tag_CrossSearchKey key;
  EXPECT_EQ(view.GetSegCrossInfo(0, key), 0);  // the leaving road has no direction
  EXPECT_EQ(view.GetSegCrossInfo(1, key), 0);
  tag_VectCrossReqInfo req;
  EXPECT_EQ(view.GetSegVecCrossInfo(0, req), 0);
  EXPECT_EQ(view.GetSegVecCrossInfo(1, req), 0);
}

TEST(RouteForDG, SignpostTargetsKeepSpokenKindsJoinedByFullWidthComma) {
  const std::u16string text = u"1北京:X不说::2天津:#机场";
  auto route = build_route(RouteDecl{}.segment(SegmentDecl{}.signpost(text).link(LinkDecl{}.east(100))));
  CRouteForDG view(route.get());
  struct Row {
    int maxItems, capacity, items;
    std::u16string written;
  } rows[] = {
      {8, 64, 3, u"北京，天津，机场"},  // catches unspoken kinds written or "::" read as an empty item
      {2, 64, 2, u"北京，天津"},   // the item limit
      {1, 64, 1, u"北京"},          // no separator after the only item
      {8, 6, 2, u"北京，天津"},    // 5 used + 2 + 1 reaches 6: the third stops
      {8, 3, 0, u""},             // 0 + 2 + 1 reaches the capacity
      {0, 64, 0, u""},             // no items asked for
  };
  for (const Row& r : rows) {
    std::vector<char16_t> buffer(r.capacity + 1, u'?');
    int length = r.capacity;
    EXPECT_EQ(view.GetTarget(0, r.maxItems, buffer.data(), length), r.items) << r.maxItems << "/" << r.capacity;
    EXPECT_EQ(std::u16string(buffer.data(), length), r.written);
    EXPECT_EQ(buffer[r.capacity], u'?');  // nothing written past the capacity
  }
  int length = 10;
  char16_t buffer[10];
  EXPECT_EQ(view.GetTarget(1, 4, buffer, length), 0);  // no segment
  EXPECT_EQ(length, 0);
}

RouteDecl ForkRoute() {
  return RouteDecl{}
      .segment(SegmentDecl{}
                   .link(LinkDecl{}.east(100).east(100))
                   .link(LinkDecl{}.east(300).fork())
                   .link(LinkDecl{}.east(400))
                   .link(LinkDecl{}.east(500).fork())
                   .link(LinkDecl{}.east(600).fork()))
      .segment(SegmentDecl{}.link(LinkDecl{}.north(100)));
}

TEST(RouteForDG, MixForkCountsStopAtALinkWithFlagBit1) {
  RouteDecl decl = ForkRoute();
  auto route = build_route(decl);
  CRouteForDG view(route.get());
  struct Row {
    unsigned int link;
    int result, count;
  } rows[] = {
      {0, 1, 3},  // every fork from the first link
      {2, 1, 2},  // forks behind the link are not counted
      {4, 1, 1},  // the link itself counts
      {5, 1, 0},  // past the links: success with 0, not a failure
  };
  for (const Row& r : rows) {
    int count = -1;
    EXPECT_EQ(view.CalcMixForkNum(0, r.link, count), r.result) << r.link;
    EXPECT_EQ(count, r.count) << r.link;
  }
  route->GetSegment(0)->links[3].linkFlags |= 0x02;  // stops the count
  int count = -1;
  EXPECT_EQ(view.CalcMixForkNum(0, 0, count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(view.CalcMixForkNum(0, 4, count), 1);  // the flagged link lies behind
  EXPECT_EQ(count, 1);

  unsigned int dist = 7;
  EXPECT_EQ(view.GetFirstMixForkDist(0, dist), 1);
  EXPECT_EQ(dist, 500u);  // up to and including the first fork link
  EXPECT_EQ(view.GetFirstMixForkDist(1, dist), 0);
  EXPECT_EQ(dist, 0u);
}

TEST(RouteForDG, ForkInfoMeasuresToTheFirstTwoForksAhead) {
  auto route = build_route(ForkRoute());
  CRouteForDG view(route.get());
  const tag_GeoPoint* p = route->GetSegment(0)->shapePoints;
  struct Row {
    const char* what;
    unsigned int point;
    tag_GeoPoint position;
    int count;
    unsigned int toFirst, toSecond;
  } rows[] = {
      // Catches the distance to the end of the car's link measured from the edge start.
      {"30 m into link 0", 0, offset_point(p[0], 30, 0), 3, 170 + 300, 170 + 300 + 400 + 500},
      // The car's own link is the first fork: its end, no further links.
      {"inside fork link 1", 2, offset_point(p[2], 100, 0), 3, 200, 200 + 400 + 500},
      // One fork: both distances to it (catches an unset second distance).
      {"on the last fork only", 5, offset_point(p[5], 10, 0), 1, 590, 590},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    int count = -1;
    unsigned int a = 1, b = 1;
    EXPECT_EQ(view.CalcForkInfo(0, r.point, r.position, count, a, b), 1);
    EXPECT_EQ(count, r.count);
    EXPECT_NEAR(a, r.toFirst, 1);
    EXPECT_NEAR(b, r.toSecond, 1);
  }
  int count = -1;
  unsigned int a = 1, b = 1;
  EXPECT_EQ(view.CalcForkInfo(0, 6, p[6], count, a, b), 0);  // the last point has no edge ahead
  EXPECT_EQ(count, 0);
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(view.CalcForkInfo(1, 0, p[6], count, a, b), 1);  // no forks: success with zeros
  EXPECT_EQ(count, 0);
}

TEST(RouteForDG, CamerasComeInRouteOrderInDegrees) {
  RouteDecl decl = RouteDecl{}
                       .segment(SegmentDecl{}.link(LinkDecl{}.east(100).camera(2, 60)).link(LinkDecl{}.east(100)))
                       .segment(SegmentDecl{}.link(LinkDecl{}.north(100).camera(5, 80).camera(1, 0)));
  auto route = build_route(decl);
  CRouteForDG view(route.get());
  int count = 0;
  std::unique_ptr<tag_DGCameraInfo[]> cams(view.GetAllCamera(count));
  ASSERT_EQ(count, 3);
  ASSERT_NE(cams, nullptr);
  EXPECT_EQ(cams[0].type, 2);
  EXPECT_EQ(cams[0].speedLimit, 60);
  EXPECT_EQ(cams[1].type, 5);
  EXPECT_EQ(cams[2].type, 1);
  const raz::LinkCamera_t& c = route->GetSegment(1)->links[0].cameras[0];
  EXPECT_DOUBLE_EQ(cams[1].lon, c.x / 3600000.0);
  EXPECT_DOUBLE_EQ(cams[1].lat, c.y / 3600000.0);

  CRouteForDG none(nullptr);
  count = 4;
  EXPECT_EQ(none.GetAllCamera(count), nullptr);
  EXPECT_EQ(count, 0);
}

TEST(RouteForDG, ChargeAddsTollSegmentsUpToTheFirstWithoutTollLength) {
  RouteDecl decl;
  struct Toll {
    uint16_t cost;
    uint32_t length;
  } tolls[] = {{10, 500}, {5, 300}, {2, 0}, {7, 100}};
  for (const Toll& t : tolls) decl.segment(SegmentDecl{}.toll(t.cost, t.length).link(LinkDecl{}.east(100)));
  auto route = build_route(decl);
  CRouteForDG view(route.get());
  struct Row {
    unsigned int segment, length, cost;
  } rows[] = {
      {0, 800, 17},  // the stopping segment's cost still counts
      {2, 0, 2},
      {3, 100, 7},  // runs to the route's end
      {4, 0, 0},  // past the end: nothing added
  };
  for (const Row& r : rows) {
    unsigned int length = 1, cost = 1;
    EXPECT_EQ(view.GetChargeInfo(r.segment, length, cost), 1);
    EXPECT_EQ(length, r.length) << r.segment;
    EXPECT_EQ(cost, r.cost) << r.segment;
  }
}

TEST(RouteForDG, LongTunnelSumsLeadingTunnelLinks) {
  struct Row {
    std::vector<std::pair<uint32_t, bool>> links;  // length, tunnel
    int expected;
  } rows[] = {
      {{{600, true}, {500, true}}, 1},  // catches a test of the first link alone
      {{{600, true}, {400, true}}, 0},  // exactly 1000 is not long
      {{{600, true}, {100, false}, {500, true}}, 0},  // only the leading run counts
      {{{100, false}, {1500, true}}, 0},  // the tunnel must lead
  };
  for (const Row& r : rows) {
    SegmentDecl seg;
    for (auto [m, tunnel] : r.links) {
      LinkDecl l = LinkDecl{}.east(m);
      if (tunnel) l.tunnel();
      seg.link(l);
    }
    auto route = build_route(RouteDecl{}.segment(seg));
    CRouteForDG view(route.get());
    EXPECT_EQ(view.IsLongTunnel(0), r.expected);
  }
}

TEST(RouteForDG, LeadingLinksSharingFormWayAndType) {
  auto route = build_route(RouteDecl{}.segment(SegmentDecl{}
                                                   .link(LinkDecl{}.east(100).form_way(4).tunnel())
                                                   .link(LinkDecl{}.east(100).form_way(4))
                                                   .link(LinkDecl{}.east(100).form_way(1))));
  CRouteForDG view(route.get());
  raz::Formway fw{};
  raz::LinkType type{};
  unsigned int n = 0;
  EXPECT_EQ(view.GetFirstLinkEndWithFormWay(0, fw, n), 1);
  EXPECT_EQ(fw, 4);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(view.GetFirstLinkEndWithLinkType(0, type, n), 1);
  EXPECT_EQ(type, raz::LinkType_Tunnel);
  EXPECT_EQ(n, 1u);
  tag_GeoPoint p;
  EXPECT_EQ(view.CalcSegPoint(0, 150, p), 1);
  EXPECT_LT(Metres(p, offset_point(route->GetSegment(0)->shapePoints[0], 150, 0)), 0.5);
}

// A decoded route has no curve points and no slopes; given them (a tool or
// test), the view hands out each link's curves in route order and the
// segment slopes it knows.
TEST(RouteForDG, CurvePointsAndSlopes) {
  const RouteDecl decl = RouteDecl{}
                             .segment(SegmentDecl{}.link(LinkDecl{}.east(300)).link(LinkDecl{}.east(300)))
                             .segment(SegmentDecl{}.link(LinkDecl{}.north(400)));
  auto route = build_route(decl);
  CRouteForDG view(route.get());
  unsigned int count = 5;
  raz::RouteCurvePoint curve;
  for (unsigned int s = 0; s < 2; ++s) {
    EXPECT_EQ(view.GetLinkCurveSum(s, 0, count), 1);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(view.GetLinkCurve(s, 0, 0, curve), 0);
    EXPECT_EQ(view.GetSegSlope(s), raz::kSlopeNone);
  }

  raz::RouteGuidanceExtras extras;
  extras.curves = {{1, 0, 116.31, 39.91, 4}, {0, 1, 116.302, 39.90, 2}, {0, 0, 116.301, 39.90, 1},
                   {0, 1, 116.303, 39.90, 3}, {0, 7, 116.30, 39.90, 9}};
  extras.slopes = {raz::kSlopeDown, 5};
  route->SetGuidanceExtras(std::move(extras));
  struct Row {
    unsigned int segment, link;
    std::vector<uint8_t> kinds;  // of the link's curves, in order
  };
  for (const Row& row : {Row{0, 0, {1}}, Row{0, 1, {2, 3}}, Row{1, 0, {4}}}) {
    ASSERT_EQ(view.GetLinkCurveSum(row.segment, row.link, count), 1);
    ASSERT_EQ(count, row.kinds.size());
    for (unsigned int i = 0; i < count; ++i) {
      ASSERT_EQ(view.GetLinkCurve(row.segment, row.link, i, curve), 1);
      EXPECT_EQ(curve.kind, row.kinds[i]);
      EXPECT_EQ(curve.segment, row.segment);
      EXPECT_EQ(curve.link, row.link);
    }
    EXPECT_EQ(view.GetLinkCurve(row.segment, row.link, count, curve), 0);
  }
  ASSERT_EQ(view.GetLinkCurve(0, 1, 1, curve), 1);
  EXPECT_DOUBLE_EQ(curve.lon, 116.303);
  // A curve of a link the route does not have is not handed out.
  EXPECT_EQ(view.GetLinkCurveSum(0, 7, count), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(view.GetLinkCurveSum(2, 0, count), 0);
  EXPECT_EQ(view.GetSegSlope(0), raz::kSlopeDown);
  EXPECT_EQ(view.GetSegSlope(1), raz::kSlopeNone) << "5 is no slope";
  EXPECT_EQ(view.GetSegSlope(2), raz::kSlopeNone);
  CRouteForDG none(nullptr);
  EXPECT_EQ(none.GetSegSlope(0), raz::kSlopeNone);
  EXPECT_EQ(none.GetLinkCurveSum(0, 0, count), 0);

  route->Clear();
  EXPECT_EQ(route->GetGuidanceExtras(), nullptr);
}

TEST(RouteForDG, RemainLengthAndTimePassTheRoutesAnswerThrough) {
  auto route = build_route(ShapeRoute());
  CRouteForDG view(route.get());
  const tag_GeoPoint car = offset_point(route->GetSegment(0)->shapePoints[0], 30, 0);
  unsigned int total = 0, seg = 0, ownTotal = 0, ownSeg = 0;
  EXPECT_EQ(view.GetRemainLength(0, 0, car, total, seg), 1);
  route->GetRemainLength(0, 0, car, ownTotal, ownSeg);
  EXPECT_EQ(total, ownTotal);
  EXPECT_EQ(seg, ownSeg);
  EXPECT_EQ(view.GetRemainTime(0, seg, total, seg), 1);

  // A refused question is a failure with cleared outputs, not success with the
  // caller's stale values.
  total = seg = 777;
  EXPECT_EQ(view.GetRemainLength(5, 0, car, total, seg), 0);
  EXPECT_EQ(total, 0u);
  EXPECT_EQ(seg, 0u);
  total = seg = 777;
  EXPECT_EQ(view.GetRemainTime(5, 10, total, seg), 0);
  EXPECT_EQ(total, 0u);
  EXPECT_EQ(seg, 0u);
  CRouteForDG none(nullptr);
  EXPECT_EQ(none.GetRemainLength(0, 0, car, total, seg), 0);
  EXPECT_EQ(none.GetRemainTime(0, 0, total, seg), 0);
}

}  // namespace
