// The avoid-jam plug-in on the facade: a suggestion becomes one silent
// request from the car's place on the route, at most one every four minutes
// and never while a request is out.
#include "raz/guidance/avoid_jam_plugin.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "raz/baselib/clock.hpp"
#include "raz/baselib/tool_kit.hpp"
#include "raz/core/facade/tbt.hpp"
#include "raz/core/route/i_route.hpp"
#include "raz/core/route/i_route_manager.hpp"
#include "raz/core/route/navi_status.hpp"
#include "tests/raz/core/facade/facade_fixture.hpp"
#include "tests/support/raz/route/route_builder.hpp"

namespace facade_test {
namespace {

using namespace raz_test;
using namespace std::chrono_literals;

class FacadeAvoidJam : public FacadeTest {
 protected:
  void SetUp() override {
    FacadeTest::SetUp();
    MakeEngine();
    ASSERT_EQ(InitEngine(), 1);
    // A fork 340 m ahead of the car, 5 km left: a silent request is allowed.
    RouteDecl decl = RouteDecl{}.segment(SegmentDecl{}
                                             .link(LinkDecl{}.east(100).road_class(0))
                                             .link(LinkDecl{}.east(300).road_class(0).branched().light())
                                             .link(LinkDecl{}.east(5000).road_class(0)));
    m_uid = add_route(*Tbt()->RouteManager(), decl);
    ASSERT_EQ(Tbt()->RouteManager()->SetNaviRoute(m_uid), 1);
    CNaviStatus* status = Tbt()->Status();
    status->SetIsStartNavi(1);
    status->SetSegmentNo(0);
    status->SetLinkNo(0);
    status->SetSegmentRemainDist(5000 + 300 + 40);
    status->SetTotalRemainDist(5000);
    ASSERT_EQ(Tbt()->IsNeedSilenceReroute(), 1);
    m_plugin.Init(Tbt());
    RAZ_BaseLib::SetClock(&m_clock);
  }
  void TearDown() override {
    RAZ_BaseLib::SetClock(nullptr);
    FacadeTest::TearDown();
  }
  size_t Requests() { return m_modules->EventsOf("rp", "HttpRequestRouteWithPOI").size(); }
  void Suggest() {
    m_plugin.SetSuggestion(1);
    m_plugin.LocationChanged();
  }

  RAZ_BaseLib::ManualClock m_clock;
  CAvoidJamPlugin m_plugin;
  int m_uid = -1;
};

TEST_F(FacadeAvoidJam, OneSilentRequestEveryFourMinutes) {
  Suggest();
  ASSERT_EQ(Requests(), 1u);
  const auto first = m_modules->EventsOf("rp", "HttpRequestRouteWithPOI").back();
  EXPECT_EQ(first.a, 4);  // calculation type
  EXPECT_EQ(first.b, 1);  // the car is not matched: one start point from the GPS position
  EXPECT_NE(first.data.find("silence=1"), std::string::npos);
  EXPECT_EQ(Tbt()->RoutingState(), CTBT::kRoutingIdle);  // nothing was sent
  m_plugin.LocationChanged();  // the suggestion was used up
  EXPECT_EQ(Requests(), 1u);

  m_clock.Advance(180s);
  Suggest();  // three minutes later: dropped
  m_plugin.LocationChanged();
  EXPECT_EQ(Requests(), 1u);
  m_clock.Advance(60s);
  Suggest();
  EXPECT_EQ(Requests(), 2u);
  m_plugin.ResetState();  // GPS guidance started again: at once
  Suggest();
  EXPECT_EQ(Requests(), 3u);
}

TEST_F(FacadeAvoidJam, NoSecondRequestWhileOneIsOutAndTheSuggestionWaitsForPermission) {
  Tbt()->SetRoutingState(CTBT::kRoutingBusy);
  Suggest();
  EXPECT_EQ(Requests(), 0u);
  EXPECT_EQ(Tbt()->RoutingState(), CTBT::kRoutingBusy);
  Tbt()->SetRoutingState(CTBT::kRoutingIdle);
  m_plugin.ResetState();

  // Not allowed now (under 2 km left): kept, and asked again at the next update.
  Tbt()->Status()->SetTotalRemainDist(1500);
  Suggest();
  EXPECT_EQ(Requests(), 0u);
  Tbt()->Status()->SetTotalRemainDist(5000);
  m_plugin.LocationChanged();
  EXPECT_EQ(Requests(), 1u);
}

TEST_F(FacadeAvoidJam, StartPointsOnTheRouteNearTheCar) {
  // Shape points every 10 m along one segment.
  LinkDecl link;
  for (int i = 0; i < 8; ++i) link.east(10);
  const int uid = add_route(*Tbt()->RouteManager(), RouteDecl{}.segment(SegmentDecl{}.link(link)));
  ASSERT_EQ(Tbt()->RouteManager()->SetNaviRoute(uid), 1);
  raz::IRoute* route = Tbt()->RouteManager()->GetNaviRoute();
  const raz::CRouteSegment* seg = route->GetSegment(0);
  ASSERT_GE(seg->pointCount, 7u);
  const tag_GeoPoint p4 = seg->shapePoints[4], p5 = seg->shapePoints[5], p0 = seg->shapePoints[0],
                     p1 = seg->shapePoints[1];
  route->DecreaseRefNum();
  CNaviStatus* status = Tbt()->Status();
  // The car's location as vehicle position hands it over.
  auto carAt = [&](const tag_GeoPoint& p, double metresNorth, int matched) {
    VPLocation l;
    l.valid = 1;
    l.onRoute = matched;
    l.routeUID = uid;
    l.pos = offset_point(p, 0, metresNorth);
    Tbt()->OnVehiclePositionChange(l);
  };
  tag_GeoPoint pts[3];
  int count = 0;

  status->SetSegmentNo(0);
  status->SetPointNo(5);
  carAt(p5, 1, 1);  // 1 m from shape point 5
  ASSERT_EQ(m_plugin.getNearPt(pts, count), 1);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(pts[0].x, p4.x);
  EXPECT_EQ(pts[1].x, p5.x);
  EXPECT_NEAR(RAZ_BaseLib::ToolKit::GetMapDistance(pts[2], p5), 1, 0.2);

  carAt(p5, 5, 1);  // 5 m away: the shape point and the car
  ASSERT_EQ(m_plugin.getNearPt(pts, count), 1);
  EXPECT_EQ(count, 2);

  status->SetPointNo(0);
  carAt(p0, 1, 1);  // at the first point: a third point 10 m on (the next point itself)
  ASSERT_EQ(m_plugin.getNearPt(pts, count), 1);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(pts[0].x, p0.x);
  EXPECT_NEAR(RAZ_BaseLib::ToolKit::GetMapDistance(pts[2], p1), 0, 0.5);

  count = 7;
  carAt(p5, 1, 0);  // not matched: nothing, count unchanged
  EXPECT_EQ(m_plugin.getNearPt(pts, count), 0);
  EXPECT_EQ(count, 7);
  status->SetPointNo(99);
  carAt(p5, 1, 1);
  EXPECT_EQ(m_plugin.getNearPt(pts, count), 0);
}

}  // namespace
}  // namespace facade_test
