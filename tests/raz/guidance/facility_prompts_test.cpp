// Announcements beside the maneuver, as the host hears them: cameras,
// traffic lights, service areas with the fatigue reminder and the night
// reminder, driven by matched positions on small routes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "raz/baselib/clock.hpp"
#include "raz/baselib/tool_kit.hpp"
#include "raz/guidance/dg.hpp"
#include "tests/raz/guidance/dg_fixture.hpp"

namespace {

using namespace dg_test;
using namespace raz_test;

struct Said {
  int distance;  // to the maneuver when spoken
  std::string text;
};

// Local time for the rules that read the time of day: the engine's sun
// times are those of UTC+8.
class ShanghaiTime {
 public:
  ShanghaiTime() {
    const char* old = std::getenv("TZ");
    if (old != nullptr) m_old = old;
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
  }
  ~ShanghaiTime() {
    if (m_old) {
      setenv("TZ", m_old->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> m_old;
};

class FacilityPromptTest : public RouteDriveTest {
 protected:
  // One position `metresIn` along `segment`, ten seconds after the last;
  // with a time of day the host's GPS time moves along with it.
  void Step(unsigned int segment, double metresIn) {
    m_clock.Advance(std::chrono::seconds(10));
    if (m_second != 0) {
      m_second += 10;
      m_dg.SetGPSTime(m_second, m_year, m_month, m_day);
    }
    VPLocation location = OnRoute(*m_route, segment, metresIn);
    location.pointIndex = pointAt(segment, metresIn);
    location.speed = m_speed;
    m_dg.VPLocationChange(location);
    m_dg.RunGPSCycle();
  }
  std::vector<Said> Drive(unsigned int segment, double from, double to, double step = 10) {
    m_frame.Clear();
    for (double at = from; at <= to + 0.01; at += step) Step(segment, at);
    std::vector<Said> said;
    int distance = 0;
    for (const FrameCall& c : m_frame.Calls()) {
      if (c.op == "UpdateNaviInfor") distance = c.info.segmentRemainDistance;
      if (c.op == "PlayNaviSound") said.push_back({distance, Utf8(c.text)});
    }
    return said;
  }
  void SetSpeed(int kmh) {
    m_speed = kmh;
    m_frame.SetCarSpeed(kmh);
  }
  void SetTime(unsigned int second, int year, int month, int day) {
    m_second = second;
    m_year = year;
    m_month = month;
    m_day = day;
    m_dg.SetGPSTime(second, year, month, day);
  }

  int m_speed = 60;
  unsigned int m_second = 0;
  int m_year = 0, m_month = 0, m_day = 0;
};

std::string Show(const std::vector<Said>& said) {
  std::string out;
  for (const Said& s : said) out += std::to_string(s.distance) + " " + s.text + "\n";
  return out;
}

// A left turn at the end of a straight segment of `length` metres on road
// class `roadClass`; links break at each camera, which stands at its link's
// start.
struct FacilityCam {
  int at;
  uint8_t type, limit;
};
RouteDecl FacilityCameraRoute(int length, const std::vector<FacilityCam>& cams, uint32_t roadClass) {
  SegmentDecl seg;
  seg.action(raz::MainAction_TurnLeft);
  if (!cams.empty() && cams[0].at > 0) seg.link(LinkDecl{}.east(cams[0].at).road_class(roadClass));
  for (size_t i = 0; i < cams.size(); ++i) {
    const int end = i + 1 < cams.size() ? cams[i + 1].at : length;
    if (i > 0 && cams[i].at == cams[i - 1].at) continue;
    LinkDecl link = LinkDecl{}.east(end - cams[i].at).road_class(roadClass);
    for (const FacilityCam& c : cams) {
      if (c.at == cams[i].at) link.camera(c.type, c.limit);
    }
    seg.link(link);
  }
  return RouteDecl{}.segment(seg).segment(SegmentDecl{}.link(LinkDecl{}.east(800).road_class(roadClass)));
}

std::vector<std::string> CameraPrompts(const std::vector<Said>& said) {
  std::vector<std::string> out;
  for (const Said& s : said) {
    if (s.text.find("拍照") != std::string::npos) out.push_back(s.text);
  }
  return out;
}

TEST_F(FacilityPromptTest, CameraAnnouncements) {
  ShanghaiTime tz;
  struct Row {
    const char* what;
    std::vector<FacilityCam> cams;
    int speed;
    unsigned int second;  // time of day, 0 none
    int car;              // metres in at the second position (the first, 30 m before, starts guidance)
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {"surveillance, 350 m before the turn", {{2950, 1, 0}}, 60, 0, 2650, {"前方三百米有监控拍照"}},
      {"surveillance, 349 m before the turn", {{2950, 1, 0}}, 60, 0, 2651, {}},
      {"speed camera, 349 m before the turn",
       {{2950, 0, 60}},
       60,
       0,
       2651,
       {"前方三百米有测速拍照，限速六十，当前车速六十"}},
      {"over the limit",
       {{2950, 0, 60}},
       75,
       0,
       2650,
       {"前方三百米有测速拍照，限速六十，您已超速，当前车速七十五"}},
      {"speed and surveillance camera in a group",
       {{2800, 0, 60}, {2950, 1, 0}},
       60,
       0,
       2650,
       {"前方一百五十米有连续拍照，限速六十，当前车速六十"}},
      {"two speed cameras in a group, the lower limit",
       {{2800, 0, 80}, {2950, 0, 60}},
       70,
       0,
       2650,
       {"前方一百五十米有连续测速拍照，限速六十，您已超速，当前车速七十"}},
      {"bus lane within its hours", {{2950, 4, 0}}, 60, 10 * 3600, 2650, {"前方三百米有公交专用道拍照"}},
      {"bus lane at 22:00", {{2950, 4, 0}}, 60, 22 * 3600, 2650, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SetSpeed(row.speed);
    m_second = 0;
    if (row.second != 0) SetTime(row.second, 2026, 12, 17);
    // A motorway: cameras within 700 m are due. Guidance starts in the near
    // window, so the near stage is not due when the camera is.
    Use(FacilityCameraRoute(3000, row.cams, 0));
    const auto said = Drive(0, row.car - 30, row.car, 30);
    EXPECT_EQ(CameraPrompts(said), row.expected) << Show(said);
  }
}

// The conflict rule at 60, 80 and 100 km/h: a camera or service-area prompt
// is dropped while the next maneuver prompt is due sooner than the car
// covers while speaking it, speed × 280 ms per unit / 3600, and neither is
// tried with less than 71 m to go. "前方三百米有监控拍照" (10 units) needs
// 46, 62 and 77 m; "前方九百五十米有服务区" (11 units) 51, 68 and 85 m.
TEST_F(FacilityPromptTest, CameraAndServiceAreaConflictDistancesAtThreeSpeeds) {
  struct Row {
    const char* what;
    bool camera;  // else the service area
    int kmh, gap;  // gap: the distance to the next maneuver prompt
    std::string said;
  };
  const Row rows[] = {
      {"camera", true, 60, 71, "前方三百米有监控拍照"},
      {"camera", true, 80, 71, "前方三百米有监控拍照"},
      {"camera", true, 100, 76, ""},
      {"camera", true, 100, 77, "前方三百米有监控拍照"},
      {"service area", false, 60, 71, "前方九百五十米有服务区"},
      {"service area", false, 80, 71, "前方九百五十米有服务区"},
      {"service area", false, 100, 84, ""},
      {"service area", false, 100, 85, "前方九百五十米有服务区"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.what) + " at " + std::to_string(row.kmh) + " km/h, " + std::to_string(row.gap) +
                 " m to the next prompt");
    SetSpeed(row.kmh);
    int car = 0;
    if (row.camera) {
      // A motorway turn: with the near stage at 200-349 m the next prompt
      // is due at 350 m; the camera stands 300 m ahead of the car.
      car = 3000 - 350 - row.gap;
      Use(FacilityCameraRoute(3000, {{car + 300, 1, 0}}, 0));
    } else {
      // A city expressway turn: the far stage starts at 1000 m and lasts
      // 100 m; the service area lies 950 m ahead of the car.
      car = 3000 - 1100 - row.gap;
      Use(RouteDecl{}
              .segment(SegmentDecl{}
                           .action(raz::MainAction_TurnLeft)
                           .link(LinkDecl{}.east(car + 950).road_class(6).service_area(u"甲服务区"))
                           .link(LinkDecl{}.east(3000 - car - 950).road_class(6)))
              .segment(SegmentDecl{}.link(LinkDecl{}.east(800).road_class(6))));
    }
    Drive(0, car - 30, car - 30);  // the start summary
    const auto said = Drive(0, car, car);
    EXPECT_EQ(m_dg.DistanceToNextVoice(), row.gap);
    std::string texts;
    for (const Said& s : said) texts += s.text;
    EXPECT_EQ(texts, row.said) << Show(said);
  }
}

TEST_F(FacilityPromptTest, ACameraIsAnnouncedOnceAndTheHostSeesItUntilPassed) {
  Use(FacilityCameraRoute(3000, {{1500, 0, 80}}, 2));
  const auto said = Drive(0, 0, 1600, 20);
  const auto prompts = CameraPrompts(said);
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0], "前方三百米有测速拍照，限速八十");
  int shown = 0;
  for (const FrameCall& c : m_frame.Calls()) {
    if (c.op == "UpdateViewCameraInfo" && c.a == 1) ++shown;
  }
  EXPECT_GT(shown, 0);
  // The last notice withdraws the list.
  std::vector<int> counts;
  for (const FrameCall& c : m_frame.Calls()) {
    if (c.op == "UpdateViewCameraInfo") counts.push_back(c.a);
  }
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(counts.back(), 0);
  int count = 0;
  tag_CameraInfo* all = m_dg.GetAllCamera(count, m_route.get());
  ASSERT_EQ(count, 1);
  EXPECT_EQ(all[0].cameraSpeed, 80);
  EXPECT_EQ(m_dg.GetAllCamera(count, nullptr), nullptr);
  EXPECT_EQ(count, 0);
}

// The segment after a short lead-in: a left turn at `length` metres with
// lights at the given link ends.
RouteDecl LightRoute(const std::vector<std::pair<int, bool>>& links) {
  SegmentDecl seg;
  seg.action(raz::MainAction_TurnLeft);
  for (const auto& [length, light] : links) {
    LinkDecl link = LinkDecl{}.east(length).road_class(4).name(u"甲路");
    if (light) link.light();
    seg.link(link);
  }
  return RouteDecl{}
      .segment(SegmentDecl{}.action(raz::MainAction_TurnRight).link(LinkDecl{}.east(300).road_class(4)))
      .segment(seg)
      .segment(SegmentDecl{}.link(LinkDecl{}.east(800).road_class(4).name(u"乙路")));
}


TEST_F(FacilityPromptTest, TrafficLightsOnOrdinaryRoads) {
  struct Row {
    const char* what;
    std::vector<std::pair<int, bool>> links;
    std::string expected;
  };
  const Row rows[] = {
      {"a light before the one at the turn",
       {{400, true}, {800, true}},
       "1200 前方四百米红绿灯路口直行\n"
       "780 前方八百米，红绿灯路口左转\n"
       "540 前方五百米，红绿灯路口左转，进入乙路\n"
       "240 前方两百米，红绿灯路口左转，进入乙路\n"},
      {"the last two lights",
       {{900, false}, {500, true}, {300, true}},
       "1680 请沿当前道路，继续行驶一点七公里\n"
       "1300 前方一公里红绿灯路口直行\n"
       "540 前方五百五十米，第二个红绿灯路口左转\n"
       "340 经过第一个红绿灯路口\n"
       "280 前方三百米，红绿灯路口左转\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Use(LightRoute(row.links));
    int length = 0;
    for (const auto& l : row.links) length += l.first;
    // Guidance starts on the lead-in, so the segment is entered afresh.
    Drive(0, 0, 290, 10);
    const auto said = Drive(1, 0, length - 150, 10);
    std::vector<Said> before;
    for (const Said& s : said) {
      if (s.distance > 150) before.push_back(s);
    }
    EXPECT_EQ(Show(before), row.expected);
  }
}

// Warning signs: a flagged link 800 m before the turn; the warning is due
// 150 to 300 m before its end.
TEST_F(FacilityPromptTest, WarningSignsAlongTheRoad) {
  struct Row {
    const char* what;
    std::vector<uint8_t> kinds;  // warning kinds of links 1, 3, ... (0 none)
    NaviPlayType mode;
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {"sharp bend", {3}, kNaviPlayNormal, {"前方有急转弯"}},
      {"sharp bend, novice", {3}, kNaviPlayNovice, {"前方有急转弯，请慢一点"}},
      {"falling rocks, novice", {7}, kNaviPlayNovice, {"前方注意落石，请观察山体情况"}},
      {"two villages 700 m apart: the second is not said", {12, 12}, kNaviPlayNormal, {"前方经过村庄"}},
      {"an unknown kind says nothing", {40}, kNaviPlayNormal, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    m_dg.SetNaviPlayType(row.mode);
    SegmentDecl seg;
    seg.action(raz::MainAction_TurnLeft);
    seg.link(LinkDecl{}.east(1000).road_class(4).name(u"甲路"));
    for (uint8_t kind : row.kinds) {
      seg.link(LinkDecl{}.east(300).road_class(4).name(u"甲路").flags(0, kind));
      seg.link(LinkDecl{}.east(400).road_class(4).name(u"甲路"));
    }
    seg.link(LinkDecl{}.east(1500).road_class(4).name(u"甲路"));
    Use(RouteDecl{}.segment(seg).segment(SegmentDecl{}.link(LinkDecl{}.east(500).road_class(4))));
    std::vector<std::string> warnings;
    for (const Said& s : Drive(0, 0, 2500, 10)) {
      if (s.text.rfind("前方", 0) == 0 && s.text.find("米") == std::string::npos &&
          s.text.find("公里") == std::string::npos) {
        warnings.push_back(s.text);
      }
    }
    EXPECT_EQ(warnings, row.expected);
  }
  m_dg.SetNaviPlayType(kNaviPlayNormal);
}

// A motorway of 20 km with a service area 12 km in.
RouteDecl MotorwayWithServiceArea() {
  return RouteDecl{}
      .segment(SegmentDecl{}
                   .action(raz::MainAction_SlightRight)
                   .link(LinkDecl{}.east(12000).road_class(0).service_area(u"东服务区"))
                   .link(LinkDecl{}.east(8000).road_class(0)))
      .segment(SegmentDecl{}.link(LinkDecl{}.east(1000).road_class(0)));
}

std::vector<std::string> AreaPrompts(const std::vector<Said>& said) {
  std::vector<std::string> out;
  for (const Said& s : said) {
    if (s.text.find("服务区") != std::string::npos) out.push_back(s.text);
  }
  return out;
}

TEST_F(FacilityPromptTest, FatigueIsSaidWithTheServiceAreaAfterTwoHoursOfMotorway) {
  for (const bool tired : {false, true}) {
    SCOPED_TRACE(tired ? "after two hours" : "fresh");
    Use(MotorwayWithServiceArea());
    Drive(0, 0, 3000, 100);
    if (tired) m_clock.Advance(std::chrono::seconds(7200));
    const auto said = AreaPrompts(Drive(0, 3100, 11000, 100));
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], tired ? "前方五公里有服务区，您已疲劳驾驶，请注意休息" : "前方五公里有服务区");
  }
  // Said once: the clock started again with the reminder.
  Use(MotorwayWithServiceArea());
  m_clock.Advance(std::chrono::seconds(7300));
  EXPECT_EQ(AreaPrompts(Drive(0, 6000, 7500, 100)), std::vector<std::string>{"前方五公里有服务区，您已疲劳驾驶，请注意休息"});
}

TEST_F(FacilityPromptTest, NightReminderAfterAnHourOfDrivingPastSunset) {
  ShanghaiTime tz;
  // 17:00:30, an hour of driving: in December the sun set before 17:00, in
  // June it sets after 19:30.
  for (const int month : {12, 6}) {
    SCOPED_TRACE(month);
    SetTime(61230, 2026, month, 17);
    Use(RouteDecl{}
            .segment(SegmentDecl{}
                         .action(raz::MainAction_TurnLeft)
                         .link(LinkDecl{}.east(12000).road_class(4).name(u"甲路")))
            .segment(SegmentDecl{}.link(LinkDecl{}.east(500).road_class(4))));
    const auto said = Drive(0, 0, 4200, 10);
    int night = 0, at = -1;
    for (const Said& s : said) {
      if (s.text == "夜间行驶，请注意驾驶安全") {
        ++night;
        at = s.distance;
      }
    }
    EXPECT_EQ(night, month == 12 ? 1 : 0);
    // Not before an hour of driving (about 3600 m at 10 m per 10 s).
    if (month == 12) {
      EXPECT_LT(at, 12000 - 3600);
    }
    m_second = 0;
  }
}

// A curve 100 to 200 m ahead on the car's segment of an ordinary road is
// announced once, between 51 and 999 m before the maneuver; the curves
// within 200 m after it go with it.
TEST_F(FacilityPromptTest, CurvesAheadOnOrdinaryRoads) {
  struct Row {
    const char* what;
    int length;                      // of the first segment
    uint32_t roadClass;
    std::vector<double> curves;      // metres along the first segment
    std::vector<double> positions;   // of the car along the first segment
    std::vector<int> said;           // maneuver distances of "请注意弯道"
  };
  const Row rows[] = {
      {"150 m ahead, 650 m before the turn", 1500, 4, {1000}, {0, 700, 850, 900, 950}, {650}},
      {"99 m ahead is too close", 1500, 4, {1000}, {0, 700, 901, 950}, {}},
      {"a second curve 150 m after the first goes with it", 1500, 4, {1000, 1150}, {0, 850, 960, 1050}, {650}},
      {"a curve 250 m after the first has its own prompt", 1500, 4, {900, 1150}, {0, 750, 960, 1050}, {750, 450}},
      {"1350 m before the turn is too early", 2500, 4, {1300}, {0, 1150, 1250}, {}},
      {"not on motorways", 1500, 0, {1000}, {0, 850, 900}, {}},
      {"not on city expressways", 1500, 6, {1000}, {0, 850, 900}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const RouteDecl decl =
        RouteDecl{}
            .segment(SegmentDecl{}
                         .action(raz::MainAction_TurnLeft)
                         .link(LinkDecl{}.east(row.length).road_class(row.roadClass).name(u"甲路")))
            .segment(SegmentDecl{}.link(LinkDecl{}.east(500).road_class(row.roadClass)));
    raz::RouteGuidanceExtras extras;
    const tag_GeoPoint start = segment_shape(decl, 0).front();
    for (double at : row.curves) {
      const tag_GeoPoint p = offset_point(start, at, 8);
      extras.curves.push_back({0, 0, raz::ToDegrees(p.x), raz::ToDegrees(p.y), 1});
    }
    Use(decl, std::move(extras));
    m_frame.Clear();
    for (double at : row.positions) Step(0, at);
    std::vector<int> said;
    int distance = 0;
    for (const FrameCall& c : m_frame.Calls()) {
      if (c.op == "UpdateNaviInfor") distance = c.info.segmentRemainDistance;
      if (c.op == "PlayNaviSound" && Utf8(c.text) == "请注意弯道") said.push_back(distance);
    }
    ASSERT_EQ(said.size(), row.said.size());
    for (size_t i = 0; i < said.size(); ++i) EXPECT_NEAR(said[i], row.said[i], 2) << i;
  }
}

// The route reply carries no curve points: the same drive says nothing of
// curves.
TEST_F(FacilityPromptTest, NoCurvePromptOnARouteWithoutCurvePoints) {
  Use(RouteDecl{}
          .segment(SegmentDecl{}.action(raz::MainAction_TurnLeft).link(LinkDecl{}.east(1500).road_class(4)))
          .segment(SegmentDecl{}.link(LinkDecl{}.east(500).road_class(4))));
  for (const Said& s : Drive(0, 0, 1400, 10)) EXPECT_EQ(s.text.find("弯道"), std::string::npos) << s.text;
}

}  // namespace
