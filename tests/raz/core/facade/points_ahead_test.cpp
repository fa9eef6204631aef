// Points ahead of the car on the navigation route, and the traffic radio
// requests that carry them to the traffic radar.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "raz/core/facade/tbt.hpp"
#include "raz/core/route/geo_types.hpp"
#include "raz/core/route/i_route_manager.hpp"
#include "raz/core/route/navi_status.hpp"
#include "tests/raz/core/facade/facade_fixture.hpp"
#include "tests/support/raz/route/route_builder.hpp"

namespace {

using namespace raz_test;
using test_support::ModuleEvent;

// Segment 0: a 200 m link of three points, then 300 m and 200 m links;
// segment 1: two 400 m links; segment 2: 1000 m and 500 m links. 3000 m.
RouteDecl Ahead() {
  return RouteDecl{}
      .from(116.30, 39.90)
      .segment(SegmentDecl{}
                   .link(LinkDecl{}.east(100).east(100))
                   .link(LinkDecl{}.east(300))
                   .link(LinkDecl{}.east(200)))
      .segment(SegmentDecl{}.link(LinkDecl{}.north(400)).link(LinkDecl{}.north(400)))
      .segment(SegmentDecl{}.link(LinkDecl{}.east(1000)).link(LinkDecl{}.east(500)));
}

using Degrees = std::pair<double, double>;

Degrees Deg(const tag_GeoPoint& p) { return {raz::ToDegrees(p.x), raz::ToDegrees(p.y)}; }
// Shape point `index` of segment `segment`, in degrees.
Degrees P(std::size_t segment, std::size_t index) { return Deg(segment_shape(Ahead(), segment).at(index)); }
Degrees Mix(const Degrees& a, const Degrees& b, double share) {
  return {a.first + share * (b.first - a.first), a.second + share * (b.second - a.second)};
}
Degrees Mid(const Degrees& a, const Degrees& b) { return Mix(a, b, 0.5); }

class PointsAhead : public facade_test::FacadeTest {
 protected:
  void SetUp() override {
    FacadeTest::SetUp();
    MakeEngine();
    ASSERT_EQ(InitEngine(), 1);
    m_uid = add_route(*Tbt()->RouteManager(), Ahead());
    ASSERT_EQ(Tbt()->RouteManager()->SetNaviRoute(m_uid), 1);
    // The car at the route's start.
    Place(0, 0, 0, 700, 3000);
  }

  void Place(int segment, int link, int point, unsigned segRemain, unsigned totalRemain) {
    CNaviStatus* s = Tbt()->Status();
    s->SetSegmentNo(segment);
    s->SetLinkNo(link);
    s->SetPointNo(point);
    s->SetSegmentRemainDist(segRemain);
    s->SetTotalRemainDist(totalRemain);
  }

  std::vector<Degrees> Points(int maximum) {
    int count = -1;
    double* points = Tbt()->GetRoutePointEx(count, maximum);
    std::vector<Degrees> out;
    for (int i = 0; i < count; ++i) out.emplace_back(points[2 * i], points[2 * i + 1]);
    if (points == nullptr) {
      EXPECT_EQ(count, 0);
    }
    delete[] points;
    return out;
  }

  int m_uid = -1;
};

void ExpectPoints(const std::vector<Degrees>& got,
                  const std::vector<Degrees>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].first, want[i].first, 2e-7) << what << " point " << i;
    EXPECT_NEAR(got[i].second, want[i].second, 2e-7) << what << " point " << i;
  }
}

TEST_F(PointsAhead, PointsThinOutAlongTheRouteUpToTheMaximum) {
  struct Case {
    const char* what;
    int maximum;
    std::vector<Degrees> want;
  };
  // Every list opens with the point a tenth of the way from the car to the
  // next shape point (10 m east).
  const Degrees first = Mix(P(0, 0), P(0, 1), 0.1);
  const Case cases[] = {
      // Within the car's own link: the middle of its last stretch (150 m).
      {"inside the car's link", 50, {first, Mid(P(0, 1), P(0, 2))}},
      // Within the car's segment: the middle of the link that passes 300 m.
      {"inside the car's segment", 300, {first, Mid(P(0, 2), P(0, 3))}},
      // Beyond the segment: the first link of the next segment, then the
      // link that passes 1000 m.
      {"into the next segment", 1000, {first, Mid(P(1, 0), P(1, 1)), Mid(P(1, 1), P(1, 2))}},
      // 0 means 10 km: every following segment's first link, and the end of
      // the route, which is nearer than that.
      {"ten kilometres", 0, {first, Mid(P(1, 0), P(1, 1)), Mid(P(2, 0), P(2, 1)), P(2, 2)}},
  };
  for (const Case& c : cases) ExpectPoints(Points(c.maximum), c.want, c.what);
}

TEST_F(PointsAhead, CarLocationMatchedOnTheRouteIsTheStartOfTheFirstPoint) {
  VPLocation vp;
  vp.onRoute = 1;
  vp.pos = offset_point(degrees_point(116.30, 39.90), 50, 0);
  m_modules->VPFrame()->VehiclePositionChange(vp);
  // From 50 m towards the next shape point at 100 m.
  ExpectPoints(Points(50), {Mix(Deg(vp.pos), P(0, 1), 0.1), Mid(P(0, 1), P(0, 2))}, "matched location");

  // Emulation ignores the matched location.
  Tbt()->Status()->SetIsStartEmulator(1);
  ExpectPoints(Points(50), {Mix(P(0, 0), P(0, 1), 0.1), Mid(P(0, 1), P(0, 2))}, "emulating");
}

TEST_F(PointsAhead, AbsentWithoutTwoPointsOrARouteOrAValidPlace) {
  // At the segment's last point: no first point, and a single point within
  // the segment is not enough.
  Place(0, 2, 4, 100, 2400);
  EXPECT_TRUE(Points(50).empty());
  // A place outside the segment.
  Place(0, 7, 0, 700, 3000);
  EXPECT_TRUE(Points(0).empty());
  Place(-1, 0, 0, 700, 3000);
  EXPECT_TRUE(Points(0).empty());
  Place(0, 0, 0, 700, 3000);
  Tbt()->RouteManager()->SetNaviRoute(-1);
  EXPECT_TRUE(Points(0).empty());
}

TEST_F(PointsAhead, ManualTrafficReadingSendsPointsOnlyWhileNavigating) {
  EXPECT_EQ(m_engine->PlayTrafficRadioManual(300), 1);
  ModuleEvent played = m_modules->EventsOf("radar", "PlayTrafficRadarManual").back();
  EXPECT_EQ(played.a, 0);
  EXPECT_TRUE(played.points.empty());

  Tbt()->Status()->SetIsStartNavi(1);
  EXPECT_EQ(m_engine->PlayTrafficRadioManual(300), 1);
  played = m_modules->EventsOf("radar", "PlayTrafficRadarManual").back();
  ASSERT_EQ(played.a, 2);
  EXPECT_NEAR(played.points[2], Mid(P(0, 2), P(0, 3)).first, 2e-7);

  // A negative distance counts as 0, that is 10 km.
  EXPECT_EQ(m_engine->PlayTrafficRadioManual(-5), 1);
  EXPECT_EQ(m_modules->EventsOf("radar", "PlayTrafficRadarManual").back().a, 4);
}

TEST_F(PointsAhead, TrafficRequestsWhileNavigatingCarryThePlayFlagAndThePointsAhead) {
  Tbt()->Status()->SetIsStartNavi(1);
  struct Case {
    const char* what;
    int flag, allow;
    unsigned totalRemain;
    int wantPlay;
  };
  const Case cases[] = {
      {"forced", 0, 0, 3000, 1},
      {"allowed by guidance", 1, 1, 3000, 1},
      {"held back by guidance", 1, 0, 3000, 0},
      {"last kilometre", 0, 1, 999, -1},
  };
  for (const Case& c : cases) {
    Tbt()->SetTrafficAllowState(c.allow);
    Place(0, 0, 0, 700, c.totalRemain);
    Tbt()->OnNavigateTrafficRequest(c.flag);
    EXPECT_EQ(m_modules->EventsOf("radar", "SetPlayTrafficFlag").back().a, c.wantPlay) << c.what;
    const ModuleEvent request = m_modules->EventsOf("radar", "RequestTrafficInfo").back();
    EXPECT_GE(request.a, 3) << c.what;
    EXPECT_EQ(request.points.size(), 2u * request.a) << c.what;
  }
  // The radar's own request goes the same way while navigating.
  m_modules->RadarFrame()->NoticeRequestTrafficInfor();
  EXPECT_GE(m_modules->EventsOf("radar", "RequestTrafficInfo").back().a, 3);

  // Not navigating: a request without points, to be played.
  Tbt()->Status()->SetIsStartNavi(0);
  m_modules->RadarFrame()->NoticeRequestTrafficInfor();
  EXPECT_EQ(m_modules->EventsOf("radar", "SetPlayTrafficFlag").back().a, 1);
  EXPECT_EQ(m_modules->EventsOf("radar", "RequestTrafficInfo").back().a, 0);
}

// Broadcasts are held back for the first minute after the route changed,
// also across midnight, and whenever guidance has closed traffic requests.
TEST_F(PointsAhead, TrafficBroadcastsWaitAMinuteAfterTheRouteChanged) {
  auto fixAt = [&](int hour, int minute, int second) {
    m_engine->SetGPSInfo(0, 116.3, 39.9, 30, 90, 2016, 5, 6, hour, minute, second, 0, 5, 0);
  };
  EXPECT_EQ(Tbt()->IsTempCloseTrafficPlay(), 0) << "not navigating";
  fixAt(23, 59, 10);
  ASSERT_EQ(m_engine->SelectRoute(m_uid), m_uid);
  ASSERT_EQ(m_engine->StartGPSNavi(), 1);
  EXPECT_EQ(Tbt()->IsTempCloseTrafficPlay(), 1) << "guidance has not opened traffic requests";
  m_modules->DGFrame()->OpenTrafficRequest();
  EXPECT_EQ(Tbt()->IsTempCloseTrafficPlay(), 1) << "the first minute";
  fixAt(0, 0, 9);
  EXPECT_EQ(Tbt()->IsTempCloseTrafficPlay(), 1) << "next day, 59 s later";
  fixAt(0, 0, 10);
  EXPECT_EQ(Tbt()->IsTempCloseTrafficPlay(), 0) << "a minute has passed";
  // A broadcast of kind 2 is played now; guidance closing requests holds it.
  EXPECT_EQ(m_modules->RadarFrame()->PlayNaviSound(2, u"前方拥堵", 4), 1);
  m_modules->DGFrame()->CloseTrafficRequest();
  EXPECT_EQ(m_modules->RadarFrame()->PlayNaviSound(2, u"前方拥堵", 4), 0);
  EXPECT_EQ(m_host.Count("PlayNaviSound"), 1u);
}

}  // namespace
