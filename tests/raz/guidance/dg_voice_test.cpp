// Announcements of guidance as the host hears them: what is said at which
// distance before a maneuver, driven by matched positions on small routes.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "examples/sample_route.hpp"

#include "raz/baselib/clock.hpp"
#include "raz/baselib/tool_kit.hpp"
#include "raz/guidance/dest_point.hpp"
#include "raz/guidance/dg.hpp"
#include "raz/guidance/dg_lane.hpp"
#include "tests/raz/guidance/dg_fixture.hpp"
#include "tests/support/common/png_golden.hpp"

namespace {

using namespace dg_test;
using namespace raz_test;

struct VoiceSaid {
  int distance;  // to the maneuver when spoken; -1 for the turning point
  std::u16string text;
  bool operator==(const VoiceSaid&) const = default;
};

std::string ShowSaid(const std::vector<VoiceSaid>& said) {
  std::string out;
  for (const VoiceSaid& s : said) {
    out += std::to_string(s.distance) + " ";
    out += Utf8(s.text);
    out += "\n";
  }
  return out;
}

// Engine time moves 10 s per position, longer than any prompt takes to
// speak (280 ms per unit); each fix has the time of day and the car's speed,
// which the drive statistics take in.
class VoiceTest : public RouteDriveTest {
 protected:
  // Steps from `from` to `to` metres into `segment` every `step` metres and
  // returns what was said, with the distance to the maneuver of each step.
  std::vector<VoiceSaid> Drive(unsigned int segment, double from, double to, double step = 10) {
    m_frame.Clear();
    for (double at = from; at <= to + 0.01; at += step) {
      m_clock.Advance(std::chrono::seconds(10));
      m_fixSecond += 10;
      m_dg.SetGPSTime(m_fixSecond, 2026, 12, 17);
      VPLocation location = OnRoute(*m_route, segment, at);
      location.pointIndex = pointAt(segment, at);
      location.speed = m_frame.CarSpeed();
      m_dg.VPLocationChange(location);
      m_dg.RunGPSCycle();
    }
    std::vector<VoiceSaid> said;
    int distance = 0;
    for (const FrameCall& c : m_frame.Calls()) {
      if (c.op == "UpdateNaviInfor") distance = c.info.segmentRemainDistance;
      if (c.op == "PlayNaviSound") said.push_back({distance, c.text});
      if (c.op == "PassTurningPoint") said.push_back({-1, u"(turning point)"});
    }
    return said;
  }

  unsigned int m_fixSecond = 10 * 3600;
};

// A left turn 3 km ahead on a road of class `roadClass`, into 乙路.
RouteDecl TurnAhead(int roadClass, double length = 3000) {
  return RouteDecl{}
      .segment(SegmentDecl{}
                   .action(raz::MainAction_TurnLeft)
                   .link(LinkDecl{}.east(length).name(u"甲路").road_class(static_cast<uint32_t>(roadClass))))
      .segment(SegmentDecl{}.link(LinkDecl{}.east(1500).name(u"乙路").road_class(static_cast<uint32_t>(roadClass))));
}

TEST_F(VoiceTest, StagesBeforeOneManeuverPerRoadGrade) {
  struct Row {
    int roadClass;
    const char* said;
  };
  const Row rows[] = {
      // Motorway: far 2000-2149, mid 1000-1149, the 500 m stage 500-649,
      // near 200-349, then the turning point and the confirmation once the
      // car is within its confirmation distance (120 m at 60 km/h).
      {0,
       "3000 开始导航，前方三公里左转\n"
       "2140 前方两公里左转，进入乙路\n"
       "1140 前方一公里左转\n"
       "640 前方五百米左转\n"
       "340 前方两百米左转\n"
       "-1 (turning point)\n"
       "120 左转\n"},
      // City expressway: far 1000-1099, mid 500-599, near 200-299; a
      // 3 km road first gets the continue sentence.
      {6,
       "3000 开始导航，请沿甲路，继续行驶三公里\n"
       "1090 前方一公里左转，进入乙路\n"
       "590 前方五百米左转\n"
       "290 前方两百米左转\n"
       "-1 (turning point)\n"
       "80 左转\n"},
      // Other roads: no far stage; the long-road reminder 2 km after the
      // first prompt, mid 500-549, near 200-249.
      {4,
       "3000 开始导航，请沿当前道路，继续行驶三公里\n"
       "1080 请沿当前道路，继续行驶一点一公里\n"
       "540 前方五百米左转，进入乙路\n"
       "240 前方两百米左转，进入乙路\n"
       "-1 (turning point)\n"
       "30 左转\n"},
  };
  for (const Row& row : rows) {
    Use(TurnAhead(row.roadClass));
    EXPECT_EQ(ShowSaid(Drive(0, 0, 3000)), row.said) << row.roadClass;
  }
}

TEST_F(VoiceTest, GuidanceStartingInsideAStageDoesNotMakeItUp) {
  // 2500 m before a motorway turn: the start summary speaks, the far stage
  // it stands in is done.
  Use(TurnAhead(0, 2500));
  EXPECT_EQ(ShowSaid(Drive(0, 0, 1500, 50)),
            "2500 开始导航，前方二点五公里左转\n"
            "1100 前方一公里左转，进入乙路\n");
}

TEST_F(VoiceTest, NoStageWithin15MetresOfEnteringASegment) {
  // The next segment is 540 m: it starts inside its mid stage window.
  Use(RouteDecl{}
          .segment(SegmentDecl{}.action(raz::MainAction_TurnLeft).link(LinkDecl{}.east(300).name(u"甲路").road_class(4)))
          .segment(SegmentDecl{}
                       .action(raz::MainAction_TurnRight)
                       .link(LinkDecl{}.east(540).name(u"乙路").road_class(4)))
          .segment(SegmentDecl{}.link(LinkDecl{}.east(800).name(u"丙路").road_class(4))));
  Drive(0, 0, 290);
  EXPECT_EQ(ShowSaid(Drive(1, 5, 5)), "");  // 535 m before the turn, 5 m in
  EXPECT_EQ(ShowSaid(Drive(1, 20, 20)), "520 前方五百米右转，进入丙路\n");
}

TEST_F(VoiceTest, RoundaboutExitOrdinalsUpToTheSeventh) {
  for (int exits = 1; exits <= 8; ++exits) {
    SegmentDecl ring;
    ring.action(raz::MainAction_LeaveRing);
    for (int i = 0; i < exits; ++i) ring.link(LinkDecl{}.east(30).form_way(4).road_class(4).name(u"复兴门环岛").fork());
    Use(RouteDecl{}
            .segment(SegmentDecl{}
                         .action(raz::MainAction_EntryRing)
                         .link(LinkDecl{}.east(1000).name(u"西单北大街").road_class(4)))
            .segment(ring)
            .segment(SegmentDecl{}.link(LinkDecl{}.east(500).name(u"复兴门外大街").road_class(4))));
    // Exits are named up to the seventh; a roundabout with more gets no
    // ordinal rather than a wrong one.
    static const char* const kOrdinal[] = {"", "第一", "第二", "第三", "第四", "第五", "第六", "第七", ""};
    const std::string advice = exits <= 7 ? std::string("，请从") + kOrdinal[exits] + "出口驶出" : "";
    EXPECT_EQ(ShowSaid(Drive(0, 0, 1000)), "1000 开始导航，前方一公里进入复兴门环岛\n"
                                       "540 前方五百米进入复兴门环岛" + advice + "\n"
                                       "240 前方两百米进入复兴门环岛" + advice + "\n"
                                       "-1 (turning point)\n"
                                       "30 进入复兴门环岛" + advice + "\n")
        << exits;
  }
}

TEST_F(VoiceTest, ForkOrdinalOnACityExpressway) {
  Use(RouteDecl{}
          .segment(SegmentDecl{}
                       .action(raz::MainAction_TurnLeft)
                       .link(LinkDecl{}.east(600).name(u"甲路").road_class(6))
                       .link(LinkDecl{}.east(200).name(u"甲路").road_class(6).fork())
                       .link(LinkDecl{}.east(200).name(u"甲路").road_class(6).fork())
                       .link(LinkDecl{}.east(200).name(u"甲路").road_class(6).fork()))
          .segment(SegmentDecl{}.link(LinkDecl{}.east(1500).name(u"乙路").road_class(6))));
  // The first sentence names the junction among the three ahead; then each
  // junction passed is counted until the turn.
  EXPECT_EQ(ShowSaid(Drive(0, 0, 1200)),
            "1200 开始导航，前方一点二公里左转\n"
            "590 前方五百米第三路口左转，进入乙路\n"
            "470 直行经过第一路口\n"
            "270 直行经过第二路口\n"
            "200 前方两百米，左转\n"
            "-1 (turning point)\n"
            "80 左转\n");
}

TEST_F(VoiceTest, ActionWordsAtTheNearStage) {
  struct Row {
    int main, assistant;
    const char* near;
  };
  const Row rows[] = {
      {1, 0, "前方两百米左转，进入乙路"},
      {7, 0, "前方两百米掉头，进入乙路"},
      {8, 5, "前方两百米进入隧道"},  // straight into a tunnel: the tunnel only
      {1, 34, "前方两百米，到达收费站左转"},  // the toll gate first
      {13, 0, "前方两百米到达收费站，进入乙路"},
      {2, 1, "前方两百米右转，进入主路"},
      {4, 24, "前方两百米向右前方沿辅路行驶"},
      {9, 25, "前方两百米靠左沿主路行驶"},
      {3, 18, "前方两百米向左前方行驶，进入右侧道路沿右转专用道行驶"},
      {0, 36, "前方两百米到达目的地附近"},
      {10, 50, "前方两百米靠右行驶，直行"},
  };
  for (const Row& row : rows) {
    Use(RouteDecl{}
            .segment(SegmentDecl{}
                         .action(static_cast<uint8_t>(row.main), static_cast<uint8_t>(row.assistant))
                         .link(LinkDecl{}.east(600).name(u"甲路").road_class(4)))
            .segment(SegmentDecl{}.link(LinkDecl{}.east(1500).name(u"乙路").road_class(4))));
    std::string near;
    for (const VoiceSaid& s : Drive(0, 0, 600)) {
      if (s.distance >= 200 && s.distance < 250) near = ShowSaid({s}).substr(4);
    }
    EXPECT_EQ(near, std::string(row.near) + "\n") << row.main << "/" << row.assistant;
  }
}

// A maneuver on a slope: "，上坡" or "，下坡" after the action at the near and
// confirmation stages only (not at the mid stage), and no separator before
// the assistant words that follow them.
TEST_F(VoiceTest, SlopeWordsAtTheNearAndConfirmationStages) {
  struct Row {
    int main, assistant;
    uint8_t slope;
    const char* said;
  };
  const Row rows[] = {
      {1, 0, raz::kSlopeUp,
       "540 前方五百米左转，进入乙路\n"
       "240 前方两百米左转，上坡，进入乙路\n"
       "-1 (turning point)\n"
       "30 左转，上坡\n"},
      {2, 1, raz::kSlopeDown,
       "540 前方五百米右转，进入主路\n"
       "240 前方两百米右转，下坡进入主路\n"
       "-1 (turning point)\n"
       "30 右转，下坡进入主路\n"},
      {1, 0, raz::kSlopeNone,
       "540 前方五百米左转，进入乙路\n"
       "240 前方两百米左转，进入乙路\n"
       "-1 (turning point)\n"
       "30 左转\n"},
      {1, 0, 7,  // not a slope the route view knows
       "540 前方五百米左转，进入乙路\n"
       "240 前方两百米左转，进入乙路\n"
       "-1 (turning point)\n"
       "30 左转\n"},
  };
  for (const Row& row : rows) {
    const RouteDecl decl =
        RouteDecl{}
            .segment(SegmentDecl{}
                         .action(static_cast<uint8_t>(row.main), static_cast<uint8_t>(row.assistant))
                         .link(LinkDecl{}.east(1000).name(u"甲路").road_class(4)))
            .segment(SegmentDecl{}.link(LinkDecl{}.east(1500).name(u"乙路").road_class(4)));
    raz::RouteGuidanceExtras extras;
    extras.slopes = {row.slope, raz::kSlopeUp};
    Use(decl, std::move(extras));
    std::vector<VoiceSaid> said;
    for (const VoiceSaid& s : Drive(0, 0, 1000)) {
      if (s.distance < 590) said.push_back(s);  // after the start summary
    }
    EXPECT_EQ(ShowSaid(said), row.said) << row.main << "/" << row.assistant << "/" << int(row.slope);
  }
}

// A sentence that names the fork by its number leaves the slope words out;
// a later sentence of the segment, without the ordinal, says them.
TEST_F(VoiceTest, NoSlopeWordsInTheSentenceThatNamesTheFork) {
  const RouteDecl decl =
      RouteDecl{}
          .segment(SegmentDecl{}
                       .action(raz::MainAction_TurnLeft)
                       .link(LinkDecl{}.east(600).name(u"甲路").road_class(6))
                       .link(LinkDecl{}.east(200).name(u"甲路").road_class(6).fork())
                       .link(LinkDecl{}.east(200).name(u"甲路").road_class(6).fork()))
          .segment(SegmentDecl{}.link(LinkDecl{}.east(1500).name(u"乙路").road_class(6)));
  raz::RouteGuidanceExtras extras;
  extras.slopes = {raz::kSlopeUp, raz::kSlopeNone};
  Use(decl, std::move(extras));
  // Starting inside the near stage: the first sentence names the second
  // junction ahead, and says no slope; the confirmation names no junction
  // and says it.
  EXPECT_EQ(ShowSaid(Drive(0, 780, 1000)),
            "220 开始导航，前方两百米第二路口左转\n"
            "210 直行经过第一路口\n"
            "200 前方两百米，左转\n"
            "-1 (turning point)\n"
            "90 左转，上坡\n");
}

// The route reply carries no slope: a decoded route never has slope words.
TEST_F(VoiceTest, NoSlopeWordsWithoutSlopeData) {
  Use(TurnAhead(4, 1000));
  for (const VoiceSaid& s : Drive(0, 0, 1000)) EXPECT_EQ(Utf8(s.text).find("坡"), std::string::npos) << Utf8(s.text);
}

TEST_F(VoiceTest, NoviceRouteReadySentence) {
  struct Row {
    int seconds;
    const char* said;
  };
  for (const Row& row : {Row{1500, "准备出发，预计二十五分钟后，到达目的地"},
                         Row{3570, "准备出发，预计一小时后，到达目的地"},
                         Row{0, "准备出发，预计一分钟后，到达目的地"}}) {
    CDG dg;
    EXPECT_EQ(dg.playRouteReady_greenHand(row.seconds), 1);
    EXPECT_EQ(Utf8(dg.SoundText()), row.said);
  }
  // Appended after what the buffer holds; pieces that would pass 255 units
  // are left out whole.
  CDG dg;
  const std::u16string filler(240, u'字');
  ASSERT_EQ(dg.AppendSound(filler.data(), static_cast<int>(filler.size())), 1);
  dg.playRouteReady_greenHand(1500);
  EXPECT_EQ(dg.SoundText(), filler + u"准备出发，预计二十五分钟后，");
}

TEST_F(VoiceTest, DestinationReminderAtMostHourlyAndNotBelow20Km) {
  Use(RouteDecl{}
          .segment(SegmentDecl{}
                       .action(raz::MainAction_TurnRight)
                       .link(LinkDecl{}.east(60000).name(u"京沪高速").road_class(0).time(2400)))
          .segment(SegmentDecl{}.link(LinkDecl{}.east(1000).name(u"乙路").road_class(0).time(60))));
  auto reminders = [](const std::vector<VoiceSaid>& said) {
    std::string out;
    for (const VoiceSaid& s : said) {
      if (s.text.rfind(u"距离", 0) == 0) out += ShowSaid({s});
    }
    return out;
  };
  // 100 m every 10 s: the first reminder an hour after the route was set.
  EXPECT_EQ(reminders(Drive(0, 0, 42000, 100)), "24100 距离目的地还有二十五点一公里，大约需要十七分钟\n");
  // More than another hour, but less than 20 km left.
  EXPECT_EQ(reminders(Drive(0, 42100, 60000, 40)), "");
}

TEST(VoiceWords, StartDirectionSectors) {
  constexpr double kPi = 3.14159265358979323846;
  struct Row {
    double angle;
    int direction;
  };
  const Row rows[] = {
      {0.1, 1},          {2 * kPi, 1},      {kPi / 8, 0},       {kPi / 4, 2},      {kPi / 2, 3},
      {3 * kPi / 4, 4},  {kPi, 5},          {5 * kPi / 4, 6},   {3 * kPi / 2, 7},  {7 * kPi / 4, 8},
      {15 * kPi / 8 + 0.001, 1},
  };
  for (const Row& row : rows) EXPECT_EQ(CDG::Angle2Direction(row.angle), row.direction) << row.angle;
}

TEST(VoiceWords, RingRoadNamesInTheContinueSentence) {
  struct Row {
    int formWay;
    std::u16string name, said;
  };
  const Row rows[] = {
      {1, u"北京市三环路", u"三环主路"},
      {7, u"东三环辅路", u"三环辅路"},
      {7, u"东三环", u"东三环"},  // a side road must be named as one
      {2, u"西二环路", u"二环"},
      {1, u"长安街", u"长安街"},
      {1, u"", u""},
      {1, u"通往北京的五环路", u"通往北京的五环路"},  // the ring past the first six units
  };
  for (const Row& row : rows) EXPECT_EQ(CDG::filterLoopRoadName(row.formWay, row.name), row.said);
}

TEST_F(VoiceTest, LockScreenTipsAndTrafficRequestsGoWithTheStep) {
  Use(TurnAhead(4, 3000));
  Drive(0, 0, 3000);
  std::vector<std::string> ops;
  std::u16string tip;
  int icon = 0, distance = 0;
  for (const FrameCall& c : m_frame.Calls()) {
    if (c.op == "LockScreenNaviTips") {
      tip = c.text;
      icon = c.a;
      distance = c.b;
    }
  }
  // The mid announcement of an ordinary road leaves its tip.
  EXPECT_EQ(tip, u"左转，进入乙路");
  EXPECT_EQ(icon, 2);
  EXPECT_EQ(distance, 540);
  // Drive again and watch the traffic requests: open after the first prompt
  // while more than 850 m are left, asked once the far stage is done (at
  // once on ordinary roads), closed below 500 m.
  Use(TurnAhead(4, 3000));
  m_frame.Clear();
  for (double at = 0; at <= 3000; at += 10) {
    m_clock.Advance(std::chrono::seconds(10));
    m_dg.VPLocationChange(OnRoute(*m_route, 0, at));
    m_dg.RunGPSCycle();
    for (const FrameCall& c : m_frame.Calls()) {
      if (c.op == "OpenTrafficRequest" || c.op == "CloseTrafficRequest" || c.op == "RequestFrontTraffic") {
        ops.push_back(c.op + " " + std::to_string(static_cast<int>(3000 - at)));
      }
    }
    m_frame.Clear();
  }
  EXPECT_EQ(ops, (std::vector<std::string>{"OpenTrafficRequest 2990", "RequestFrontTraffic 2990",
                                           "CloseTrafficRequest 490"}));
  EXPECT_EQ(m_frame.HeldCalls(), 0);
}

TEST_F(VoiceTest, EndSummaryNamesTheSideOfTheDestination) {
  struct Row {
    int side;  // 1 left, 2 right
    const char* name;
    int roadClass;
    double length;
    const char* said;
  };
  const Row rows[] = {
      {2, "", 4, 300, "目的地在您右侧，本次导航结束"},
      {1, "天安门", 4, 300, "天安门在您左侧，本次导航结束"},
      {2, "家", 4, 300, "您已到达家附近，本次导航结束"},  // home and work never get a side
      {1, "公司", 4, 300, "您已到达公司附近，本次导航结束"},
      {0, "天安门", 4, 300, "您已到达天安门附近，本次导航结束"},
      {2, "", 9, 300, "您已到达目的地附近，本次导航结束"},  // not on such roads
      {2, "天安门", 4, 90, "您已到达天安门附近，本次导航结束"},  // nor on a short last segment
      {2, "一个名字长过十二个字的目的地名称", 4, 300, "目的地在您右侧，本次导航结束"},
  };
  for (const Row& row : rows) {
    RouteDecl decl =
        RouteDecl{}.segment(SegmentDecl{}.link(LinkDecl{}.east(row.length).name(u"甲路").road_class(row.roadClass)));
    decl.dest_direction = row.side;
    Use(decl);
    tag_DestPoint dest;
    std::snprintf(dest.name, sizeof dest.name, "%s", row.name);
    ASSERT_EQ(m_dg.SetDestList(&dest, 1), 1);
    const auto said = Drive(0, 0, row.length - 5, 5);
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(ShowSaid({said.back()}).substr(ShowSaid({said.back()}).find(' ') + 1), std::string(row.said) + "\n")
        << row.name << " " << row.side;
  }
}

TEST(EndSummaryNames, SpecialPlacesAndSayableNames) {
  struct Row {
    std::u16string_view name;
    bool special, said;
  };
  const Row rows[] = {
      {u"家", true, true},
      {u"公司", true, true},
      {u"家具城", false, true},   // only the whole name is special
      {u"", false, false},
      {u"十二个字的目的地名称两字", false, true},    // 12 units
      {u"十三个字的目的地名称三个字", false, false},  // 13 units
  };
  for (const Row& row : rows) {
    EXPECT_EQ(CDG::isSpecialPlace(row.name), row.special) << row.name.size();
    EXPECT_EQ(CDG::isNeedPlayDestName(row.name), row.said) << row.name.size();
  }
}

// --- Lanes ---------------------------------------------------------------------------

// Lane words: one nibble per lane from the left, 15 after the last.
constexpr unsigned int kLLSR = 0xFFFF3011;  // left, left, straight, right
constexpr unsigned int kLSSR = 0xFFFF3001;  // left, straight, straight, right
constexpr unsigned int kTwoLeft = 0xFFFFFF11;
constexpr unsigned int kTwoStraight = 0xFFFFFF00;

TEST(Lanes, DecodingAndPlacement) {
  unsigned char back[8], take[8];
  EXPECT_TRUE(lane::parseLaneInfo(0xFFFFFFF1, 0xFFFFFFF1, back, take, 1));  // one left-turn lane
  EXPECT_EQ(lane::lastLaneIndex(back), 0);
  EXPECT_FALSE(lane::parseLaneInfo(0xFFFFFFF1, 0, back, take, 1));
  EXPECT_FALSE(lane::parseLaneInfo(0xFFFFFFFF, 0xFFFFFFF1, back, take, 1));
  EXPECT_FALSE(lane::parseLaneInfo(0xFFFFFF00, 0xFFFFFFF3, back, take, 2));  // no lane turns right
  // 13 reads as straight, 14 as left or U-turn.
  ASSERT_TRUE(lane::parseLaneInfo(0xFFFFFFED, 0xFFFFFFF0, back, take, 8));
  EXPECT_EQ(back[0], 0);
  EXPECT_EQ(back[1], 11);

  struct Row {
    unsigned int backWord, takeWord;
    int main;
    int best;
    std::u16string advice;
  };
  const Row rows[] = {
      {kLLSR, kTwoLeft, 1, 0, u"请向左侧车道并线"},
      {kLSSR, kTwoStraight, 1, 1, u"请向左侧第二车道并线"},
      {kLSSR, kTwoStraight, 2, 2, u"请向右侧第二车道并线"},
      {0x33000011, kTwoStraight, 8, 2, u"请向左侧第三车道并线"},  // eight lanes: the last index is 7
  };
  for (const Row& row : rows) {
    ASSERT_TRUE(lane::parseLaneInfo(row.backWord, row.takeWord, back, take, row.main)) << std::hex << row.backWord;
    const lane::BestLane best = lane::calcBestLane(back, take, row.main, 0);
    EXPECT_EQ(best.best, row.best) << std::hex << row.backWord;
    EXPECT_EQ(lane::describeLaneInfo(best.best, best.last), row.advice) << std::hex << row.backWord;
  }
  ASSERT_TRUE(lane::parseLaneInfo(0x33000011, kTwoStraight, back, take, 8));
  EXPECT_EQ(lane::lastLaneIndex(back), 7);
}

TEST(Lanes, SpecialSentences) {
  struct Row {
    unsigned int backWord, takeWord;
    int main;
    const char16_t* text;  // null: the general sentence
  };
  const Row rows[] = {
      {0xFFFFF003, 0xFFFFFFF3, 2, u"请注意，最左侧是右转车道"},
      {0xFFFFF100, 0xFFFFFFF1, 1, u"请注意，最右侧是左转车道"},
      {0xFFFFF500, 0xFFFFFFF5, 7, u"请注意，最右侧是掉头车道"},
      {0xFFFFF010, 0xFFFFFFF1, 1, u"请注意，中间车道是左转车道"},
      {0xFFFF0110, 0xFFFFFF11, 1, u"请注意，中间两车道是左转车道"},
      {0xFFFF0010, 0xFFFFFFF1, 1, u"请注意，左侧第二车道是左转车道"},
      {0xFFFF0100, 0xFFFFFFF1, 1, u"请注意，右侧第二车道是左转车道"},
      {0xFFFF1100, 0xFFFFFF11, 1, u"请注意，右侧两车道是左转车道"},
      {0xFFFF0033, 0xFFFFFF33, 2, u"请注意，左侧两车道是右转车道"},
      {0xFFFF5500, 0xFFFFFF55, 7, u"请注意，右侧两车道是掉头车道"},
      {0xFFFF3300, 0xFFFFFF33, 4, u"请向右侧车道并线"},  // shifted off the edge
      {0xFFFFFF11, 0xFFFFFF11, 1, u""},  // every lane turns: nothing to say
      {0xFFFFFF01, 0xFFFFFFF1, 1, nullptr},  // two lanes
  };
  for (const Row& row : rows) {
    unsigned char back[8], take[8];
    ASSERT_TRUE(lane::parseLaneInfo(row.backWord, row.takeWord, back, take, row.main)) << std::hex << row.backWord;
    const lane::Special s =
        lane::descSpecialLaneInfo(back, take, lane::calcBestLane(back, take, row.main, 0));
    EXPECT_EQ(s.applies, row.text != nullptr) << std::hex << row.backWord;
    if (row.text != nullptr) {
      EXPECT_EQ(s.text, row.text) << std::hex << row.backWord;
    }
  }
}

TEST(Lanes, StraightOnAdvice) {
  struct Row {
    unsigned int backWord;
    int e, bound, main, ahead;
    std::u16string advice;
  };
  const Row rows[] = {
      {0xFFFFF301, 300, 230, 1, 180, u"请保持直行，走中间车道"},  // left, straight, right
      {0xFFFFF301, 300, 230, 1, 149, u"请保持直行"},
      {0xFFFFF001, 300, 230, 2, 180, u"请保持直行，走右侧两车道"},
      {0xFFFFFF10, 300, 230, 2, 180, u"请保持直行，走左侧车道"},
      {0xFFFFFF10, 230, 230, 2, 180, u""},  // the lane point at the bound
      {0xFFFF3003, 300, 230, 1, 180, u"请保持直行，走中间两车道"},
      {0xFFF30001, 300, 230, 1, 180, u"请保持直行，走中间三车道"},
      {0xFFFF0101, 300, 230, 2, 180, u"请保持直行，不要走左侧车道"},
      {0xFFFF0101, 300, 230, 1, 180, u"请保持直行，不要走左侧车道"},
      {0xFFFF0101, 200, 230, 1, 180, u""},  // near the bound with a left-hand maneuver
      {0xFF000331, 300, 230, 2, 180, u"请保持直行，不要走左侧三车道"},
  };
  for (const Row& row : rows) {
    unsigned char back[8], take[8];
    ASSERT_TRUE(lane::parseLaneInfo(row.backWord, 0xFFFFFFF0, back, take, 8)) << std::hex << row.backWord;
    const lane::BestLane best = lane::calcBestLane(back, take, row.main, 0);
    EXPECT_EQ(lane::straightAdvice(back, best.best, row.e, row.bound, row.main, row.ahead), row.advice)
        << std::hex << row.backWord << " " << row.ahead;
  }
}

TEST(Lanes, ConfusionBetweenTwoReadings) {
  unsigned char previous[8] = {2, 0, 3, 15, 15, 15, 15, 15};
  unsigned char left[8] = {1, 0, 3, 15, 15, 15, 15, 15};
  unsigned char none[8] = {15, 15, 15, 15, 15, 15, 15, 15};
  EXPECT_TRUE(lane::isConfusedLane(previous, left));
  EXPECT_FALSE(lane::isConfusedLane(left, left));
  EXPECT_FALSE(lane::isConfusedLane(none, left));
}

// Lane advice before the turn is dropped when it would still be spoken when
// the next prompt is due, and tried again. The speech distance is the car's
// speed times the speaking time: 8 units at 280 ms take 2.24 s, 37 m at
// 60 km/h and 50 m at 80 km/h; 120 m before the turn the next prompt (the
// confirmation) is due in 45 m.
TEST_F(VoiceTest, LaneAdviceYieldsToTheNextPromptAndIsTriedAgain) {
  for (int kmh : {60, 80}) {
    m_frame.SetCarSpeed(kmh);
    Use(RouteDecl{}
            .segment(SegmentDecl{}
                         .action(raz::MainAction_TurnLeft)
                         .link(LinkDecl{}.east(1000).name(u"甲路").road_class(4).lanes(kLLSR, kTwoLeft)))
            .segment(SegmentDecl{}.link(LinkDecl{}.east(800).name(u"乙路").road_class(4))));
    Drive(0, 0, 760);  // the near stage
    const auto said = Drive(0, 880, 880);
    EXPECT_EQ(ShowSaid(said), kmh == 60 ? "120 请向左侧车道并线\n" : "") << kmh;
    EXPECT_EQ(m_dg.IsSoundConflict(), 1);  // 45 m to the next prompt
    if (kmh == 80) {
      EXPECT_EQ(ShowSaid(Drive(0, 885, 885)), "") << "tried again, still in conflict";
    }
  }
}

// In GPS guidance the confirmation distance takes the drive statistics'
// instant mean speed (the speed of the fixes), not the host's car speed:
// "左转" (2 units at 280 ms, 2.56 s) at 100 km/h is 71 m + 90 m, at most
// 160 m on a motorway, so it is composed at the motorway's bound of 140 m;
// the turning point that step takes it back and it is said 10 m on. At the
// host's speed of 0 it would be 120 m, said at 110 m.
TEST_F(VoiceTest, ConfirmationDistanceFollowsTheSpeedOfTheFixes) {
  m_frame.SetCarSpeed(0);
  Use(TurnAhead(0, 1000));
  std::vector<VoiceSaid> said;
  int distance = 0;
  for (double at = 600; at <= 900; at += 10) {
    m_clock.Advance(std::chrono::seconds(10));
    m_dg.SetGPSTime(static_cast<unsigned int>(36000 + at), 2026, 12, 17);
    VPLocation location = OnRoute(*m_route, 0, at);
    location.speed = 100;
    m_dg.VPLocationChange(location);
    m_dg.RunGPSCycle();
  }
  for (const FrameCall& c : m_frame.Calls()) {
    if (c.op == "UpdateNaviInfor") distance = c.info.segmentRemainDistance;
    if (c.op == "PlayNaviSound") said.push_back({distance, c.text});
  }
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.back(), (VoiceSaid{130, u"左转"})) << ShowSaid(said);
}

// A point inside the segment with an action of its own is said once, by its
// action words alone, as the car comes within 200-100 m of it.
TEST_F(VoiceTest, ANonGuidePointIsSaidOnceByItsActionWords) {
  Use(RouteDecl{}
          .segment(SegmentDecl{}
                       .action(raz::MainAction_TurnLeft)
                       .link(LinkDecl{}.east(600).name(u"甲路").road_class(4).tail(4))
                       .link(LinkDecl{}.east(600).name(u"甲路").road_class(4)))
          .segment(SegmentDecl{}.link(LinkDecl{}.east(800).name(u"乙路").road_class(4))));
  const std::vector<VoiceSaid> said = Drive(0, 0, 1190, 10);
  int points = 0;
  for (const VoiceSaid& s : said) {
    if (s.text != u"向右前方行驶") continue;
    ++points;
    EXPECT_GE(s.distance, 700) << ShowSaid(said);
    EXPECT_LE(s.distance, 800) << ShowSaid(said);
  }
  EXPECT_EQ(points, 1) << ShowSaid(said);
}

// The host hears the road beside the car at every change of link: a
// parallel main road (1), a parallel auxiliary road (2), none again (0), and
// nothing while it stays the same.
TEST_F(VoiceTest, ParallelRoadStateReachesTheHostAtLinkChanges) {
  Use(RouteDecl{}
          .segment(SegmentDecl{}
                       .action(raz::MainAction_TurnLeft)
                       .link(LinkDecl{}.east(300).name(u"甲路").road_class(4))
                       .link(LinkDecl{}.east(300).name(u"甲路").road_class(4).form_way(1).parallel())
                       .link(LinkDecl{}.east(300).name(u"甲路辅路").road_class(4).form_way(7).parallel())
                       .link(LinkDecl{}.east(300).name(u"甲路").road_class(4).form_way(1)))
          .segment(SegmentDecl{}.link(LinkDecl{}.east(800).name(u"乙路").road_class(4))));
  Drive(0, 0, 1150, 25);
  std::vector<int> states;
  for (const FrameCall& c : m_frame.Calls()) {
    if (c.op == "ChangeParalleRoadState") states.push_back(c.a);
  }
  EXPECT_EQ(states, (std::vector<int>{1, 2, 0}));
}

// The conflict rule at 60, 80 and 100 km/h: lane advice (8 units, 2240 ms)
// is dropped while the next maneuver prompt is due sooner than the car
// covers while speaking it, speed × ms / 3600: 37, 49 and 62 m. Before a
// turn on an ordinary road whose near stage was said, the next prompt is the
// confirmation, due 75 m before the turn.
TEST_F(VoiceTest, LaneAdviceConflictDistancesAtThreeSpeeds) {
  struct Row {
    int kmh, d;
    bool said;
  };
  const Row rows[] = {{60, 111, false}, {60, 112, true},  {80, 123, false},
                      {80, 124, true},  {100, 136, false}, {100, 137, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.kmh) + " km/h, " + std::to_string(row.d) + " m before the turn");
    m_frame.SetCarSpeed(row.kmh);
    Use(RouteDecl{}
            .segment(SegmentDecl{}
                         .action(raz::MainAction_TurnLeft)
                         .link(LinkDecl{}.east(1000).name(u"甲路").road_class(4).lanes(kLLSR, kTwoLeft)))
            .segment(SegmentDecl{}.link(LinkDecl{}.east(800).name(u"乙路").road_class(4))));
    Drive(0, 0, 760);  // the near stage
    const auto said = Drive(0, 1000 - row.d, 1000 - row.d);
    EXPECT_EQ(m_dg.DistanceToNextVoice(), row.d - 75);
    EXPECT_EQ(ShowSaid(said), row.said ? std::to_string(row.d) + " 请向左侧车道并线\n" : "");
  }
}

}  // namespace

namespace {

// The whole sample route driven by the emulator at 60 km/h, one tick per
// second of engine time: every prompt with the time, the segment and the
// distance to its maneuver, compared with the committed transcript (any
// change fails; VEXA_UPDATE_GOLDEN=1 rewrites it for review).
TEST(VoiceDrive, SampleRouteTranscript) {
  RAZ_BaseLib::ManualClock clock;
  RAZ_BaseLib::SetClock(&clock);
  std::string transcript;
  {
    RecordingDGFrame frame;
    auto route = Build(vexa_example::SampleCityRoute());
    CDG dg;
    dg.SetFrame(&frame);
    ASSERT_EQ(dg.SetNaviRoute(route.get(), 1, 0, 0, tag_GeoPoint{}), 1);
    ASSERT_EQ(dg.StartEmulatorNavi(), 1);
    int seconds = 0;
    size_t seen = 0;
    int segment = 0, distance = 0;
    auto line = [&](const std::string& what) {
      char head[64];
      std::snprintf(head, sizeof head, "%2d:%02d  seg %d  %4d m  ", seconds / 60, seconds % 60, segment + 1, distance);
      transcript += head + what + "\n";
    };
    while (frame.Count("EndEmulatorNavi") == 0 && seconds < 3600) {
      const auto calls = frame.Calls();
      for (; seen < calls.size(); ++seen) {
        const FrameCall& c = calls[seen];
        if (c.op == "UpdateNaviInfor") {
          segment = c.info.currentSegmentIndex;
          distance = c.info.segmentRemainDistance;
        } else if (c.op == "PlayNaviSound") {
          line(ShowSaid({{0, c.text}}).substr(2, std::string::npos));
        } else if (c.op == "PassTurningPoint") {
          line("(turning point)\n");
        } else if (c.op == "ArriveWay") {
          line("(way point " + std::to_string(c.a) + ")\n");
        }
      }
      clock.Advance(std::chrono::seconds(1));
      dg.RunEmulatorCycle();
      ++seconds;
    }
    ASSERT_EQ(frame.Count("EndEmulatorNavi"), 1);
  }
  RAZ_BaseLib::SetClock(nullptr);
  // ShowSaid() ends each entry with its own line end.
  std::string clean;
  for (size_t i = 0; i < transcript.size(); ++i) {
    if (transcript[i] == '\n' && i > 0 && transcript[i - 1] == '\n') continue;
    clean += transcript[i];
  }
  const std::filesystem::path golden = test_support::source_path("tests/raz/guidance/sample_drive_transcript.txt");
  const char* update = std::getenv("VEXA_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    std::ofstream(golden, std::ios::binary) << clean;
  }
  std::ifstream in(golden, std::ios::binary);
  ASSERT_TRUE(in.good()) << golden;
  const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(clean, expected);
}

}  // namespace
