// The curve list on routes given curve points: the scan ahead and its pause
// some 5 km beyond the car, the ring of 64, recycling what the car passed,
// and which curve is due for the prompt.
#include <gtest/gtest.h>

#include <vector>

#include "raz/core/route/route.hpp"
#include "raz/core/route/route_for_dg.hpp"
#include "raz/guidance/turn_info_plugin.hpp"
#include "tests/raz/guidance/dg_fixture.hpp"

namespace {

using namespace raz_test;

struct CurveAt {
  unsigned int segment;
  double metresIn;  // along the segment (all go east)
  uint8_t kind = 1;
};

// A curve point 5 m off the road beside `metresIn` along the segment.
raz::RouteCurvePoint CurvePoint(const RouteDecl& decl, const CurveAt& at) {
  const tag_GeoPoint p = offset_point(segment_shape(decl, at.segment).front(), at.metresIn, 5);
  return raz::RouteCurvePoint{at.segment, 0, raz::ToDegrees(p.x), raz::ToDegrees(p.y), at.kind};
}

class TurnInfo : public ::testing::Test {
 protected:
  void Make(const std::vector<double>& lengths, const std::vector<CurveAt>& curves) {
    const RouteDecl decl = dg_test::EastRoute(lengths);
    m_route = build_route(decl);
    raz::RouteGuidanceExtras extras;
    for (const CurveAt& c : curves) extras.curves.push_back(CurvePoint(decl, c));
    m_route->SetGuidanceExtras(std::move(extras));
    m_view = std::make_unique<CRouteForDG>(m_route.get());
    m_route->GetRemainLength(0, 0, m_route->GetSegment(0)->shapePoints[0], m_total, m_first);
  }
  // Route remaining distance of the car `metresIn` along `segment`.
  unsigned int At(unsigned int segment, double metresIn) {
    const raz::CRouteSegment* seg = m_route->GetSegment(segment);
    unsigned int total = 0, rest = 0;
    m_route->GetRemainLength(segment, 0, offset_point(seg->shapePoints[0], metresIn, 0), total, rest);
    return total;
  }
  void Drive(unsigned int segment, double metresIn) { m_plugin.UpdateTurnInfo(m_view.get(), segment, At(segment, metresIn)); }
  std::vector<int> Remains() {
    std::vector<int> out;
    for (int i = 0; i < m_plugin.Count(); ++i) out.push_back(m_plugin.At(i).remain);
    return out;
  }

  std::unique_ptr<raz::CRoute> m_route;
  std::unique_ptr<CRouteForDG> m_view;
  unsigned int m_total = 0, m_first = 0;
  CTurnInfoPlugin m_plugin;
};

TEST_F(TurnInfo, ScansAboutFiveKilometresAheadAndResumesInTheScanSegment) {
  Make({1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000},
       {{1, 200}, {0, 600, 7}, {0, 300}, {6, 500}});
  Drive(0, 0);
  // The curves of a link are in route order whatever order the route gave.
  ASSERT_EQ(Remains().size(), 3u);
  EXPECT_NEAR(Remains()[0], At(0, 300), 1);
  EXPECT_NEAR(Remains()[1], At(0, 600), 1);
  EXPECT_NEAR(Remains()[2], At(1, 200), 1);
  EXPECT_EQ(m_plugin.At(1).kind, 7);
  EXPECT_EQ(m_plugin.At(2).serial, 2);
  EXPECT_EQ(m_plugin.At(2).segment, 1);
  EXPECT_EQ(m_plugin.Nearest(), 0);
  EXPECT_FALSE(m_plugin.AllScanned());

  // The curve of segment 6 lies beyond the scanned part until the car is in
  // the segment the scan stopped in.
  Drive(5, 900);
  EXPECT_EQ(m_plugin.Count(), 0) << "every curve scanned so far is behind the car";
  Drive(6, 0);
  ASSERT_EQ(m_plugin.Count(), 1);
  EXPECT_NEAR(m_plugin.At(0).remain, At(6, 500), 1);
  EXPECT_EQ(m_plugin.At(0).serial, 3);
  EXPECT_TRUE(m_plugin.AllScanned());

  m_plugin.Reset();
  EXPECT_EQ(m_plugin.Count(), 0);
  EXPECT_FALSE(m_plugin.AllScanned());
  Drive(6, 100);
  EXPECT_EQ(m_plugin.Count(), 1) << "scanned again from the car's segment";
  EXPECT_EQ(m_plugin.At(0).serial, 0);
}

TEST_F(TurnInfo, TheNextCurveIsDueOnItsSegmentWithinRange) {
  Make({1000, 1000}, {{0, 500}, {0, 650}, {0, 900}, {1, 300}});
  Drive(0, 0);
  unsigned int distance = 0;
  struct Case {
    double metresIn;
    unsigned int range;
    unsigned int segment;
    int want;
  };
  for (const Case& c : {Case{250, 200, 0, 0}, Case{300, 200, 0, 2}, Case{350, 200, 1, 0}, Case{350, 100, 0, 0},
                        Case{400, 100, 0, 2}}) {
    distance = 0;
    EXPECT_EQ(m_plugin.IsNeedPlay(c.segment, At(0, c.metresIn), c.range, distance), c.want) << c.metresIn;
    if (c.want != 0) EXPECT_NEAR(distance, 500 - c.metresIn, 1.5) << c.metresIn;
  }
  // Announcing it takes the curve 150 m after it along; 250 m after is not.
  m_plugin.UpdatePlayState();
  EXPECT_EQ(m_plugin.At(0).state, CTurnInfoPlugin::kStatePlayed);
  EXPECT_EQ(m_plugin.At(1).state, CTurnInfoPlugin::kStatePlayed);
  EXPECT_EQ(m_plugin.At(2).state, CTurnInfoPlugin::kStateNew);
  // The last announced curve still ahead within range: 1.
  EXPECT_EQ(m_plugin.IsNeedPlay(0, At(0, 400), 300, distance), 1);
  EXPECT_NEAR(distance, 250, 1.5);
  // Past the first two: the car passes them, the third is next.
  Drive(0, 700);
  ASSERT_EQ(m_plugin.Count(), 2);
  EXPECT_EQ(m_plugin.IsNeedPlay(0, At(0, 700), 200, distance), 2);
  EXPECT_NEAR(distance, 200, 1.5);
  m_plugin.UpdatePlayState();
  // The curve of segment 1 is next, but not while the car is on segment 0.
  EXPECT_EQ(m_plugin.IsNeedPlay(0, At(0, 850), 400, distance), 1) << "the third still ahead";
  Drive(0, 950);
  EXPECT_EQ(m_plugin.IsNeedPlay(0, At(0, 950), 400, distance), 0);
  Drive(1, 150);
  EXPECT_EQ(m_plugin.IsNeedPlay(1, At(1, 150), 200, distance), 2);
  m_plugin.UpdatePlayState();
  EXPECT_EQ(m_plugin.IsNeedPlay(1, At(1, 350), 200, distance), 0) << "the newest was announced and passed";
  Drive(1, 350);
  EXPECT_EQ(m_plugin.Count(), 0);
}

TEST_F(TurnInfo, HoldsAtMost64CurvesAndRecyclesTheRing) {
  std::vector<CurveAt> curves;
  for (int i = 0; i < 80; ++i) curves.push_back({0, 50.0 + 50.0 * i});
  Make({4500, 1000}, curves);
  Drive(0, 0);
  ASSERT_EQ(m_plugin.Count(), 64) << "the 65th curve of the stretch is not stored";
  EXPECT_NEAR(m_plugin.At(63).remain, At(0, 3200), 1);
  EXPECT_TRUE(m_plugin.AllScanned());
  // Driving on empties the ring from its oldest end.
  for (double at = 100; at <= 3300; at += 100) {
    Drive(0, at);
    if (m_plugin.Count() > 0) EXPECT_LT(m_plugin.At(0).remain, static_cast<int>(At(0, at)));
  }
  EXPECT_EQ(m_plugin.Count(), 0);
}

TEST_F(TurnInfo, StopsAddingAt64WithCurvesOnSeveralLinks) {
  // 20 curves on each of four links within the scanned stretch: 80 found in
  // one scan, none of the links alone past the ring's size.
  std::vector<CurveAt> curves;
  for (unsigned int s = 0; s < 4; ++s) {
    for (int i = 0; i < 20; ++i) curves.push_back({s, 25.0 + 50.0 * i});
  }
  Make({1000, 1000, 1000, 1000, 1000}, curves);
  Drive(0, 0);
  ASSERT_EQ(m_plugin.Count(), 64) << "adding stops once 64 are held";
  EXPECT_TRUE(m_plugin.AllScanned());
  for (int i = 0; i < 64; ++i) {
    const CTurnInfoPlugin::Item item = m_plugin.At(i);
    EXPECT_EQ(item.serial, i);
    EXPECT_EQ(item.segment, i / 20) << i;
    EXPECT_NEAR(item.remain, At(static_cast<unsigned int>(i / 20), 25.0 + 50.0 * (i % 20)), 1) << i;
  }
  // The 16 left out of the last link are not added later: once the car has
  // passed the first link, the ring holds the other 44.
  Drive(1, 10);
  ASSERT_EQ(m_plugin.Count(), 44);
  EXPECT_EQ(m_plugin.At(0).serial, 20);
  EXPECT_EQ(m_plugin.At(43).serial, 63);
  EXPECT_EQ(m_plugin.At(43).segment, 3);
}

TEST_F(TurnInfo, TheRingGoesRoundAsTheScanMovesOn) {
  std::vector<CurveAt> curves;
  for (unsigned int s = 0; s < 10; ++s) {
    for (int i = 0; i < 10; ++i) curves.push_back({s, 50.0 + 100.0 * i});
  }
  Make(std::vector<double>(10, 1000), curves);
  Drive(0, 0);
  EXPECT_EQ(m_plugin.Count(), 60) << "up to a little beyond 5 km ahead";
  int serial = 0;
  for (unsigned int s = 0; s < 10; ++s) {
    for (double at = 0; at < 1000; at += 100) {
      Drive(s, at);
      ASSERT_LE(m_plugin.Count(), 64);
      for (int i = 0; i < m_plugin.Count(); ++i) {
        const CTurnInfoPlugin::Item item = m_plugin.At(i);
        EXPECT_LT(item.remain, static_cast<int>(At(s, at))) << "only curves ahead are held";
        if (i > 0) {
          EXPECT_LT(item.remain, m_plugin.At(i - 1).remain);
          EXPECT_EQ(item.serial, m_plugin.At(i - 1).serial + 1);
        }
      }
      if (m_plugin.Count() > 0) {
        EXPECT_GE(m_plugin.At(0).serial, serial);
        serial = m_plugin.At(0).serial;
      }
    }
  }
  EXPECT_EQ(serial, 99) << "every curve was held once, the last at the end";
  EXPECT_TRUE(m_plugin.AllScanned());
}

TEST_F(TurnInfo, ARouteWithoutCurvePointsHasNone) {
  const RouteDecl decl = dg_test::EastRoute({1000, 1000});
  auto route = build_route(decl);
  CRouteForDG view(route.get());
  unsigned int count = 9;
  EXPECT_EQ(view.GetLinkCurveSum(0, 0, count), 1);
  EXPECT_EQ(count, 0u);
  CTurnInfoPlugin plugin;
  plugin.UpdateTurnInfo(&view, 0, 2000);
  plugin.UpdateTurnInfo(nullptr, 0, 2000);
  EXPECT_EQ(plugin.Count(), 0);
  EXPECT_TRUE(plugin.AllScanned());
  unsigned int distance = 0;
  EXPECT_EQ(plugin.IsNeedPlay(0, 2000, 5000, distance), 0);
  plugin.UpdatePlayState();
  EXPECT_EQ(plugin.Count(), 0);
}

}  // namespace
