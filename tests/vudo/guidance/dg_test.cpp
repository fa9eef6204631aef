/*
 * Runs walking guidance over built routes and checks the prompts, navigation records and arrivals
 * it reports. The fixture owns a manual clock, a recording frame and the route; guidance gets the
 * frame through Init and the route through SetNaviRoute. From there a test either steps the
 * emulator itself or feeds matched and unmatched positions after StartGPSNavi. The results come
 * back through the frame's callbacks, which store them, or straight from the guidance object. No
 * real time passes, since cycles are manual and the clock moves only when told to.
 */
#include "vudo/guidance/dg.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "raz/baselib/clock.hpp"
#include "vudo/baselib/gb_code.hpp"
#include "vudo/baselib/tool_kit.hpp"
#include "vudo/core/route/route.hpp"
#include "tests/support/vudo/walk_route_builder.hpp"

namespace {

using namespace std::chrono_literals;
using vudo::CDG;
using vudo::VPLocation;
using vudo_test::kWalkStart;
using vudo_test::walk_offset;
using vudo_test::WalkSeg;

std::string Utf8(const char16_t* text, int length) {
  // Four bytes per UTF-16 unit are more than UTF-8 needs. count goes in as the buffer's capacity
  // and comes back as the bytes written, to which the string is then cut.
  std::string out(size_t(length) * 4 + 4, '\0');
  int count = int(out.size());
  VUDO_BaseLib::mcGBCodeT<VUDO_BaseLib::mcCode>::UnicodeToUTF8(
      out.data(), count, reinterpret_cast<const unsigned short*>(text), length);
  out.resize(size_t(count));
  return out;
}

// Records what guidance tells its frame.
struct GuidanceFrame : vudo::IFrameForDG {
  int NetRequestHTTP(int, const char*, const char*, const char*, int, int) override { return 0; }
  void UpdateNaviInfor(vudo::tag_WDGNaviInfo& info) override {
    ++records;
    last = info;
    // The names are turned into strings during the callback, so tests can compare them later
    // without the UTF-16 text.
    lastCur = Utf8(info.curRoadName, info.curRoadNameLength);
    lastNext = Utf8(info.nextRoadName, info.nextRoadNameLength);
  }
  void PlayNaviSound(int type, const char16_t* text, int length) override {
    sounds.push_back(Utf8(text, length));
    types.push_back(type);
  }
  void PlaySoundList(int, const int*, int) override {}
  void EndEmulatorNavi() override { ++ended; }
  void ArriveWay(int index) override { arrivals.push_back(index); }
  int GetIsEmulator() override { return 0; }
  int GetCarSpeed() override { return 4; }
  int GetNaviType() override { return 2; }
  int GetRouteCalcType() override { return calcType; }
  int GetPlayOneWordUseTime() override { return 280; }
  int GetIsGPSValid() override { return 1; }
  int IsSpareTime() override { return 1; }
  void LockScreenNaviTips(const char16_t* text, int length, int icon, int distance) override {
    tips.push_back(Utf8(text, length) + "|" + std::to_string(icon) + "|" + std::to_string(distance));
  }
  void VibratePhoneTips(int, int) override { ++vibrations; }
  int GetDialect() override { return dialect; }

  std::vector<std::string> sounds, tips;
  std::vector<int> types, arrivals;
  int records = 0, ended = 0, vibrations = 0, calcType = 2, dialect = 0;
  vudo::tag_WDGNaviInfo last;
  std::string lastCur, lastNext;
};

struct Guidance : ::testing::Test {
  void SetUp() override {
    RAZ_BaseLib::SetClock(&clock);
    // With manual cycles the test decides when the emulator steps, by calling EmulatorCycle. The
    // switch is set before the instance is obtained, and TearDown resets it for tests that follow.
    vudo::CDGFactory::SetManualCycles(true);
    dg = vudo::CDGFactory::GetInstance();
    ASSERT_EQ(dg->Init(&frame, "/tmp"), 1);
  }
  void TearDown() override {
    // Guidance goes first: it was given the frame and runs on the clock, and both are members that
    // end with the fixture.
    vudo::CDGFactory::Release();
    vudo::CDGFactory::SetManualCycles(false);
    RAZ_BaseLib::SetClock(nullptr);
  }
  void Route(const std::vector<WalkSeg>& segs) {
    vudo_test::build_walk_route(route, kWalkStart, segs);
    // The id must equal the routeId that At writes into its locations, so that positions refer to
    // this route.
    route.SetUniqueID(7);
    dg->SetNaviRoute(&route, 1, 0, 0, {});
  }
  // Emulates until the walk ends (bounded), one second per step.
  void Walk(int steps = 2000) {
    // The step limit keeps a walk that fails to end from hanging the test; callers then see it in
    // EmulatorRunning or in the ended count.
    for (int i = 0; i < steps && dg->EmulatorRunning(); ++i) {
      dg->EmulatorCycle();
      clock.Advance(1000ms);
    }
  }
  // A matched location `metres` along a route of east-going segments.
  VPLocation At(int segment, int metresIn, int state = 1) {
    const vudo::CRouteSegment& s = *route.GetSegment(segment);
    VPLocation l;
    l.valid = 1;
    l.matchState = state;
    l.routeId = 7;
    l.segment = segment;
    // The position is laid out due east of the segment's first point, so it is on the route only
    // for straight east-going segments.
    const tag_GeoPoint p = walk_offset(s.shapePoints[0], 90, metresIn);
    l.lon = p.x;
    l.lat = p.y;
    int point = 0;
    for (size_t i = 0; i + 1 < s.shapePoints.size(); ++i) {
      // Keeps the last shape point not beyond metresIn. With points every 100 m, 210 gives point
      // 2. The loop leaves out the final point, which starts no stretch.
      if (vudo::CRoute::ShapeDistance(s, 0, uint32_t(i)) <= metresIn) point = int(i);
    }
    l.point = point;
    l.speed = 4;
    l.direction = 90;
    l.heading = 400;
    return l;
  }
  std::string Transcript() const {
    std::string all;
    for (const auto& s : frame.sounds) all += s + "\n";
    return all;
  }

  RAZ_BaseLib::ManualClock clock;
  GuidanceFrame frame;
  vudo::CRoute route;
  CDG* dg = nullptr;
};

TEST_F(Guidance, AnEmulatedWalkSpeaksItsPromptsAndArrives) {
  Route({WalkSeg(300).act(1, 90).named(u"中关村大街"), WalkSeg(240).act(2).named(u"知春路"),
         WalkSeg(160).act(0, 36).named(u"科学院南路")});
  dg->SetEmulatorSpeed(18);  // 5 m a step: no distance window is stepped over
  ASSERT_EQ(dg->StartEmulatorNavi(), 1);
  Walk();
  const std::string t = Transcript();
  EXPECT_EQ(frame.ended, 1);
  EXPECT_NE(t.find("前方直行一百米，"), std::string::npos);
  EXPECT_NE(t.find("前方五十米左转，然后通过人行横道"), std::string::npos);
  EXPECT_NE(t.find("到达目的地附近，步行导航结束"), std::string::npos);
  // The destination is reported as index 0, while way points count from 1.
  EXPECT_EQ(frame.arrivals.back(), 0);
  EXPECT_FALSE(dg->EmulatorRunning());
}

TEST_F(Guidance, EmulationStepsSixteenMetresAndAJumpLeavesOneHundredTenMetres) {
  Route({WalkSeg(300).act(1), WalkSeg(200).act(0, 36)});
  ASSERT_EQ(dg->StartEmulatorNavi(), 1);
  const int before = dg->SegmentRemain();
  dg->EmulatorCycle();
  // The tolerance of a metre absorbs the rounding of positions and lengths to whole numbers.
  EXPECT_NEAR(before - dg->SegmentRemain(), 16, 1);
  dg->SetEmulatorJump();
  // The jump is read after one more cycle: whatever was left of the 300 m segment, 110 m remain.
  dg->EmulatorCycle();
  EXPECT_NEAR(dg->SegmentRemain(), 110, 1);
}

TEST_F(Guidance, EmulationEndsWhenLessThanTwentyOutdoorMetresRemain) {
  // Outdoor length is 100 + 60 = 160 m, so the walk ends once more than 140 m are done, although
  // the indoor segment has not been walked.
  Route({WalkSeg(100).act(1), WalkSeg(60).act(0, 36), WalkSeg(80).inside(2)});
  dg->SetEmulatorSpeed(36);
  ASSERT_EQ(dg->StartEmulatorNavi(), 1);
  Walk();
  EXPECT_EQ(frame.ended, 1);
  ASSERT_FALSE(frame.sounds.empty());
  EXPECT_EQ(frame.sounds.back(), "到达目的地附近，步行导航结束");  // with 80 indoor metres left
}

TEST_F(Guidance, AWayPointIsReportedAtFortyNineMetresAndAPassedOneAtOnce) {
  Route({WalkSeg(200).act(1, 35), WalkSeg(200).act(2, 35), WalkSeg(200).act(0, 36)});
  ASSERT_EQ(dg->StartGPSNavi(), 1);
  EXPECT_EQ(frame.sounds.front(), "从当前位置出发");
  // The computed length is used rather than the nominal 200, as a metre of rounding would blur the
  // limit between 50 and 49.
  const int len = route.GetSegment(0)->length;
  dg->VPLocationChange(At(0, len - 50));
  EXPECT_TRUE(frame.arrivals.empty());
  dg->VPLocationChange(At(0, len - 49));
  EXPECT_EQ(frame.arrivals, std::vector<int>{1});
  // The position lands on segment 2 without having come near the end of segment 1, so way point 2
  // is made up for at once and only once.
  dg->VPLocationChange(At(2, 10));  // way point 2 skipped over
  EXPECT_EQ(frame.arrivals, (std::vector<int>{1, 2}));
  dg->VPLocationChange(At(1, 10));  // a lower segment is ignored
  EXPECT_EQ(dg->CursorSegment(), 2);
}

TEST_F(Guidance, TheOffRouteReminderComesAfterFiveUnmatchedPositions) {
  Route({WalkSeg(2000).every(100).act(0, 36)});
  ASSERT_EQ(dg->StartGPSNavi(), 1);
  const std::string reminder = "您可能已偏离路线，请留意。";
  auto count = [&] { return std::count(frame.sounds.begin(), frame.sounds.end(), reminder); };
  int t = 1000;
  dg->SetGPSTime(unsigned(t));
  dg->VPLocationChange(At(0, 100));
  // Five unmatched positions, at times 1030 to 1150, stay silent. The sixth, at 1180, brings the
  // reminder.
  for (int i = 0; i < 5; ++i) {
    dg->SetGPSTime(unsigned(t += 30));
    dg->VPLocationChange(At(0, 120 + i, 0));
  }
  EXPECT_EQ(count(), 0);
  dg->SetGPSTime(unsigned(t += 30));
  dg->VPLocationChange(At(0, 130, 0));
  EXPECT_EQ(count(), 1);
  // A matched position in between cancels the watch.
  dg->VPLocationChange(At(0, 200));
  // Again five unmatched positions, one short of a reminder. The matched one after them starts the
  // count afresh; without that, the single unmatched position at the end would be the sixth and
  // the count would rise to 2.
  for (int i = 0; i < 5; ++i) {
    dg->SetGPSTime(unsigned(t += 100));
    dg->VPLocationChange(At(0, 210 + i, 0));
  }
  dg->SetGPSTime(unsigned(t += 100));
  dg->VPLocationChange(At(0, 300));
  dg->VPLocationChange(At(0, 301, 0));
  EXPECT_EQ(count(), 1);
}

TEST_F(Guidance, TheStartIsTheRouteStartWithinFiftyMetresOfIt) {
  Route({WalkSeg(300).every(60).act(1), WalkSeg(200).act(0, 36)});
  // Both positions lie due north of the start. At 50 m the car is put on the route's first point,
  // at 51 m it keeps its own position, so comparing latitudes is enough to tell them apart.
  for (const int metres : {50, 51}) {
    VPLocation l = At(0, 0);
    const tag_GeoPoint p = walk_offset(route.GetSegment(0)->shapePoints[0], 0, metres);
    l.lon = p.x;
    l.lat = p.y;
    dg->VPLocationChange(l);  // guidance not started: only remembered
    ASSERT_EQ(dg->StartGPSNavi(), 1);
    const auto r = dg->Record();
    // The record holds degrees as a double; scaling by 3,600,000 and rounding gets back the whole
    // units of p.y.
    EXPECT_EQ(std::llround(r.carLat * 3600000) == p.y, metres == 51) << metres;
    // Guidance is stopped so that the second distance goes through a new start.
    dg->StopGPSNavi();
  }
}

TEST_F(Guidance, RecordNamesIconsAndSplits) {
  Route({WalkSeg(51).act(1).named(u"西{1}路"), WalkSeg(50).act(2).inside(), WalkSeg(70).walk(4).act(1),
         WalkSeg(60).act(0, 36).named(u"科学院南路")});
  ASSERT_EQ(dg->StartGPSNavi(), 1);
  // The name with braces in it is not shown; the placeholder for an unnamed road takes its place.
  EXPECT_EQ(frame.lastCur, "无名道路");
  EXPECT_EQ(frame.last.iconType, 9);
  EXPECT_EQ(frame.last.splitPart, 1);
  EXPECT_EQ(frame.last.restAreaType, 2);
  dg->VPLocationChange(At(1, 10));
  // The length counts UTF-16 units, not bytes: the split list below names this segment 室内道路, four
  // characters.
  EXPECT_EQ(dg->Record().curRoadNameLength, 4);
  dg->VPLocationChange(At(3, 10));
  EXPECT_EQ(frame.lastCur, "科学院南路");
  EXPECT_EQ(frame.lastNext, "目的地");
  EXPECT_EQ(frame.last.restAreaType, 15);
  int n = 0;
  const vudo::tag_WNaviGuide* list = dg->GetNaviGuideSplitList(n, &route);
  // Four segments plus one split make five entries. Entries 0 and 1 are the two pieces of segment
  // 0, with 50 m in the second, so entry 2 is segment 1 and entry 3 is segment 2.
  ASSERT_EQ(n, 5);  // only segment 0 splits: 2 has a walk type, 3 is the last
  EXPECT_EQ(list[0].splitKind, 1);
  EXPECT_EQ(list[0].icon, 9);
  EXPECT_EQ(list[1].length, 50);
  EXPECT_EQ(list[1].icon, 2);
  EXPECT_EQ(Utf8(list[2].name, list[2].nameLength), "室内道路");
  EXPECT_EQ(Utf8(list[3].name, list[3].nameLength), "过街天桥");
}

TEST_F(Guidance, PauseWithBothRunningPausesOnlyGps) {
  Route({WalkSeg(300).act(1), WalkSeg(200).act(0, 36)});
  ASSERT_EQ(dg->StartEmulatorNavi(), 1);
  ASSERT_EQ(dg->StartGPSNavi(), 1);
  dg->Pause(0);
  const int before = dg->SegmentRemain();
  dg->EmulatorCycle();
  EXPECT_LT(dg->SegmentRemain(), before);  // emulation still steps
  EXPECT_EQ(dg->ManualPlay(), 1);
  // The repeated request is refused; neither a cycle nor any clock time lies between the two
  // calls.
  EXPECT_EQ(dg->ManualPlay(), 0);
  dg->EmulatorCycle();
  EXPECT_GE(frame.types.size(), 1u);
  // The sound heard last, after the manual request and a cycle, carries type 3.
  EXPECT_EQ(frame.types.back(), 3);
}

}  // namespace
