// Records of the drive the facade hands the host: guidance's statistics
// (checked against the wall clock), its events, recent fixes of the traffic
// radar, service-area names, and the maneuver icon drawn by the renderer.

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <string>
#include <vector>

#include "raz/baselib/clock.hpp"
#include "raz/core/facade/host_route_records.hpp"
#include "raz/core/facade/tbt.hpp"
#include "raz/core/route/i_route_manager.hpp"
#include "raz/core/route/navi_status.hpp"
#include "raz/core/route/route_actions.hpp"
#include "tests/raz/core/facade/facade_fixture.hpp"
#include "tests/support/raz/route/route_builder.hpp"

namespace {

using namespace raz_test;
using facade_test::LogTexts;
using test_support::ModuleEvent;

class NaviRecords : public facade_test::FacadeTest {
 protected:
  void SetUp() override {
    FacadeTest::SetUp();
    RAZ_BaseLib::SetClock(&m_clock);
    MakeEngine();
    ASSERT_EQ(InitEngine(), 1);
  }
  void TearDown() override {
    RAZ_BaseLib::SetClock(nullptr);
    FacadeTest::TearDown();
  }

  // A route in the store, selected.
  int AddSelected(const RouteDecl& decl) {
    const int uid = add_route(*Tbt()->RouteManager(), decl);
    EXPECT_EQ(m_engine->SelectRoute(uid), uid);
    return uid;
  }
  void Fix(double lon = 116.3, double lat = 39.9) {
    m_engine->SetGPSInfo(0, lon, lat, 40, 90, 2016, 5, 6, 7, 8, 9, 0, 5, 0);
  }

  RAZ_BaseLib::ManualClock m_clock;
};

RouteDecl SimpleRoute() {
  return RouteDecl{}
      .from(116.30, 39.90)
      .segment(SegmentDecl{}.action(raz::MainAction_TurnRight).link(LinkDecl{}.east(500)))
      .segment(SegmentDecl{}.link(LinkDecl{}.north(300)));
}

tag_NaviStaticInfo Stats(int driven, int distance, int highest, int slow) {
  tag_NaviStaticInfo s;
  s.startSecond = 100;
  s.normalRouteTime = 150;
  s.initialRouteTime = 200;
  s.wholeRouteDistance = 300;
  s.drivenTime = driven;
  s.drivenDistance = distance;
  s.averageSpeed = 45;
  s.highestSpeed = highest;
  s.overSpeedCount = 1;
  s.rerouteCount = 2;
  s.brakeCount = 3;
  s.slowTime = slow;
  return s;
}

TEST_F(NaviRecords, StatisticsAreGuidancesLoggedInFieldOrder) {
  m_modules->SetDriveStats(Stats(40, 500, 90, 6));
  tag_NaviStaticInfo* info = m_engine->GetNaviStaticInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->drivenTime, 40);
  EXPECT_EQ(info->normalRouteTime, 150);
  EXPECT_EQ(LogTexts(m_work, "notify").back(), "GetNaviStaticInfo,0, 100, 200, 300, 40, 500,45, 90, 1, 2, 3, 6");
  // The record is the facade's: the same one every time.
  EXPECT_EQ(m_engine->GetNaviStaticInfo(), info);
}

// Driven time longer than the wall clock has run since navigation started
// is cut to the wall-clock time when the implied speed is well below the
// top speed.
TEST_F(NaviRecords, DrivenTimeBeyondTheWallClockIsCut) {
  struct Case {
    const char* what;
    int elapsed, driven, distance, highest, slow;
    int wantDriven, wantAverage, wantSlow;
  };
  const Case cases[] = {
      // 1000 m in 100 s is 36 km/h, below 0.8 x 90: cut, slow time scaled.
      {"cut", 100, 200, 1000, 90, 50, 100, 36, 25},
      // 0.8 x 40 = 32 is not above 36: guidance's figures stand.
      {"fast enough", 100, 200, 1000, 40, 50, 200, 45, 50},
      // The wall clock ran as long as guidance counted.
      {"clock not behind", 200, 200, 1000, 90, 50, 200, 45, 50},
      {"no slow time", 100, 200, 1000, 90, 0, 100, 36, 0},
  };
  AddSelected(SimpleRoute());
  Fix();
  ASSERT_EQ(m_engine->StartGPSNavi(), 1);
  int advanced = 0;
  for (const Case& c : cases) {
    m_clock.Advance(std::chrono::seconds(c.elapsed - advanced));
    advanced = c.elapsed;
    m_modules->SetDriveStats(Stats(c.driven, c.distance, c.highest, c.slow));
    const tag_NaviStaticInfo* info = m_engine->GetNaviStaticInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->drivenTime, c.wantDriven) << c.what;
    EXPECT_EQ(info->averageSpeed, c.wantAverage) << c.what;
    EXPECT_EQ(info->slowTime, c.wantSlow) << c.what;
    EXPECT_EQ(LogTexts(m_work, "notify").back().rfind("GetNaviStaticInfo,1, ", 0), 0u) << "navigating";
  }
}

TEST_F(NaviRecords, EventsAreCopiedIntoTheFacadesOwnList) {
  m_modules->SetEvents({{116.1, 39.1, kEventTopSpeed}, {116.2, 39.2, kEventReroute}, {116.3, 39.3, kEventOverSpeed}});
  int count = -1;
  tag_EventTip* events = m_engine->GetNaviEvents(count);
  ASSERT_EQ(count, 3);
  ASSERT_NE(events, nullptr);
  EXPECT_EQ(events[0].type, kEventTopSpeed);
  EXPECT_DOUBLE_EQ(events[2].lon, 116.3);

  // Guidance claiming more than it was given room for is not believed.
  m_modules->SetEvents({{1, 2, kEventSuddenBrake}, {3, 4, kEventReroute}}, 7);
  events = m_engine->GetNaviEvents(count);
  EXPECT_EQ(count, 2);
  ASSERT_NE(events, nullptr);
  EXPECT_EQ(events[1].type, kEventReroute);

  m_modules->SetEvents({});
  EXPECT_EQ(m_engine->GetNaviEvents(count), nullptr);
  EXPECT_EQ(count, 0);
}

TEST_F(NaviRecords, RecentFixesOnlyWhileTheLastFixIsFresh) {
  tag_GPSDataInfo a, b;
  a.lon = 116.301;
  a.lat = 39.901;
  b.lon = 116.302;
  b.lat = 39.902;
  m_modules->SetRecentFixes({a, b});
  int count = 3;
  // No fix yet: the radar is not asked.
  EXPECT_EQ(m_engine->GetRecentGPS(10, 6, count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(m_modules->EventsOf("radar", "GetRecentGPS").empty());

  Fix();
  m_clock.SetWall(m_clock.WallNow() + std::chrono::seconds(20));
  count = 3;
  tag_GPSDataInfo* fixes = m_engine->GetRecentGPS(10, 6, count);
  ASSERT_EQ(count, 2);
  ASSERT_NE(fixes, nullptr);
  EXPECT_DOUBLE_EQ(fixes[1].lat, 39.902);
  const ModuleEvent asked = m_modules->EventsOf("radar", "GetRecentGPS").back();
  EXPECT_EQ(asked.a, 10);
  EXPECT_EQ(asked.b, 6);
  EXPECT_EQ(asked.points.at(0), 3) << "the host's count is the most it wants";

  // More than asked for is cut to the count asked for.
  count = 1;
  ASSERT_NE(m_engine->GetRecentGPS(10, 6, count), nullptr);
  EXPECT_EQ(count, 1);

  m_clock.SetWall(m_clock.WallNow() + std::chrono::seconds(1));  // 21 s after the fix
  count = 3;
  EXPECT_EQ(m_engine->GetRecentGPS(10, 6, count), nullptr);
  EXPECT_EQ(count, 0);
}

TEST(ServiceFacilityNames, KeepOnlyTheLeadingRunOfAcceptedCharacters) {
  struct Case {
    std::u16string text;
    int n;
    std::u16string want;  // empty: no name
  };
  const Case cases[] = {
      {u"清河服务区", 5, u"清河服务区"},
      {u"ABCD EFG", 8, u"ABCD"},   // the space ends the name
      {u"清河服务区", 2, u"清河"},  // never beyond n
      {u" 清河", 3, u""},          // nothing accepted before the space
      {u"清河", 0, u""},
  };
  for (const Case& c : cases) {
    tag_ServiceFacilityInfo info;
    SetName_ServiceFacilityInfo(&info, c.text.data(), c.n);
    if (c.want.empty()) {
      EXPECT_EQ(info.name, nullptr);
      EXPECT_EQ(info.nameLength, 0);
    } else {
      ASSERT_NE(info.name, nullptr);
      EXPECT_EQ(std::u16string(info.name), c.want);
      EXPECT_EQ(info.nameLength, static_cast<int>(c.want.size()));
    }
    Release_PtrMember_ServiceFacilityInfo(&info);
    EXPECT_EQ(info.name, nullptr);
    EXPECT_EQ(info.nameLength, 0);
  }
  tag_ServiceFacilityInfo info;
  SetName_ServiceFacilityInfo(&info, nullptr, 4);
  EXPECT_EQ(info.name, nullptr);
  Release_PtrMember_ServiceFacilityInfo(nullptr);  // nothing for no record
}

RouteDecl IconRoute() {
  return RouteDecl{}
      .from(116.30, 39.90)
      .segment(SegmentDecl{}
                   .action(raz::MainAction_TurnRight)
                   .icon_road({10, 200, 128, 128}, 1)
                   .icon_road({128, 128, 250, 128}, 2)
                   .link(LinkDecl{}.east(300).city(310000))
                   .link(LinkDecl{}.east(300).city(110105)))
      .segment(SegmentDecl{}.link(LinkDecl{}.north(300)));
}

TEST_F(NaviRecords, ManeuverIconIsDrawnByTheRendererForTheSelectedRoute) {
  AddSelected(IconRoute());
  const std::string picture(54 + 4 * 4 * 3, '\x7f');
  m_modules->SetManeuverPicture(picture);
  int size = -1;
  unsigned char* icon = m_engine->GetManeuverIcon(0, 0, 4, 3, 0x102030, 0x405060, 0x708090, size);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(size, static_cast<int>(picture.size()));
  EXPECT_EQ(icon[60], 0x7f);
  const ModuleEvent config = m_modules->EventsOf("render", "SetManeuverConfig").at(0);
  EXPECT_EQ(config.points, (std::vector<double>{4, 3, 0x102030, 0x405060, 0x708090}));
  const ModuleEvent draw = m_modules->EventsOf("render", "GetManeuverIcon").at(0);
  EXPECT_EQ(draw.a, 3) << "the turn icon code of a right turn";
  EXPECT_EQ(draw.b, raz::MainAction_TurnRight);
  EXPECT_EQ(draw.points, (std::vector<double>{1101, 2})) << "city group of the last link, and the icon's roads";

  // Nothing to draw: the renderer answers with no picture.
  m_modules->SetManeuverPicture("");
  EXPECT_EQ(m_engine->GetManeuverIcon(0, 5, 4, 3, 0, 0, 0, size), nullptr);
  EXPECT_EQ(size, 0);
}

TEST_F(NaviRecords, ManeuverIconRefusesBadArgumentsWithoutDrawing) {
  AddSelected(IconRoute());
  m_modules->SetManeuverPicture(std::string(100, 'x'));
  struct Case {
    const char* what;
    int segment, index, width, height;
  };
  const Case cases[] = {
      {"negative index", 0, -1, 4, 4},
      {"negative segment", -1, 0, 4, 4},
      {"no width", 0, 0, 0, 4},
      {"no height", 0, 0, 4, 0},
      {"picture size beyond an int", 0, 0, INT_MAX, 2},
      {"segment without an icon", 1, 0, 4, 4},
      {"no such segment", 2, 0, 4, 4},
  };
  for (const Case& c : cases) {
    int size = -1;
    EXPECT_EQ(m_engine->GetManeuverIcon(c.segment, c.index, c.width, c.height, 0, 0, 0, size), nullptr) << c.what;
    EXPECT_EQ(size, 0) << c.what;
  }
  EXPECT_TRUE(m_modules->EventsOf("render", "GetManeuverIcon").empty());

  // Closed after Destroy, which has released the renderer.
  RAZ_BaseLib::SetClock(nullptr);
  m_engine->Destroy();
  EXPECT_EQ(m_modules->Releases().back(), "render");
  int size = -1;
  EXPECT_EQ(m_engine->GetManeuverIcon(0, 0, 4, 4, 0, 0, 0, size), nullptr);
  EXPECT_EQ(size, 0);
}

}  // namespace
