/*
 * Checks the walking statistics by feeding made-up samples. OnNaviStart opens a walk,
 * UpdateStaticInfo takes a speed, the distance since the last sample and a second of the day, and
 * GetStaticInfo sums up to a given second. The samples have to arrive in time order, because
 * starting, standing and braking are judged from the gaps between them.
 */
#include "vudo/guidance/static_plugin.hpp"

#include <gtest/gtest.h>

#include "vudo/core/facade/navi_status.hpp"

namespace {

using vudo::CWTBTStaticPlugin;

TEST(WalkingStatistics, StatusDefaultsAndTheSpeedCap) {
  vudo::CNaviStatus s;
  EXPECT_EQ(s.GetGPSGeoX(), 418640212);
  EXPECT_EQ(s.GetPlayOneWordUseTime(), 280);
  s.SetSimNaviSpeed(250);
  EXPECT_EQ(s.GetSimNaviSpeed(), 200);
}

TEST(WalkingStatistics, IntervalsWrapAtMidnight) {
  EXPECT_EQ(CWTBTStaticPlugin::Interval(100, 160), 60);
  // A step back from 160 to 100 counts as no time, while 86340 to 60 is taken as midnight: 60 s
  // before it and 60 s after.
  EXPECT_EQ(CWTBTStaticPlugin::Interval(160, 100), 0);
  EXPECT_EQ(CWTBTStaticPlugin::Interval(86340, 60), 120);
}

// Three fixes with gaps of at most 29 s start the walk two samples back; a
// 30 s gap holds it back.
TEST(WalkingStatistics, StartNeedsThreeCloseFixes) {
  CWTBTStaticPlugin a;
  a.OnNaviStart(1000, 500);
  a.UpdateStaticInfo(5, 0, 1000);
  a.UpdateStaticInfo(5, 0, 1010);
  EXPECT_FALSE(a.Started());
  a.UpdateStaticInfo(5, 0, 1020);
  EXPECT_TRUE(a.Started());
  EXPECT_EQ(a.GetStaticInfo(1020).startSecond, 1000);

  CWTBTStaticPlugin b;
  b.OnNaviStart(1000, 500);
  b.UpdateStaticInfo(5, 0, 1000);
  // The 30 s gap discards the sample at 1000, so the three close ones are 1030, 1040 and 1050, and
  // the start is 1030.
  b.UpdateStaticInfo(5, 0, 1030);
  b.UpdateStaticInfo(5, 0, 1040);
  EXPECT_FALSE(b.Started());
  b.UpdateStaticInfo(5, 0, 1050);
  EXPECT_TRUE(b.Started());
  EXPECT_EQ(b.GetStaticInfo(1050).startSecond, 1030);
}

TEST(WalkingStatistics, StandingTimeGrowsInTenSecondSteps) {
  CWTBTStaticPlugin p;
  p.OnNaviStart(100, 500);
  // Three moving samples start the walk first; the standing samples follow.
  for (int t = 100; t < 103; ++t) p.UpdateStaticInfo(4, 1, t);
  std::vector<int> seen;
  for (int t = 103; t <= 163; ++t) {
    p.UpdateStaticInfo(0, 0, t);
    const int slow = p.GetStaticInfo(t).slowTime;
    // Keeps each new value once, so neighbouring entries show the size of a step.
    if (seen.empty() || seen.back() != slow) seen.push_back(slow);
  }
  ASSERT_GE(seen.size(), 4u);
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i] - seen[i - 1], 10) << i;
}

TEST(WalkingStatistics, DrivenTimeAcrossMidnightAndAverageSpeed) {
  CWTBTStaticPlugin p;
  p.OnNaviStart(86340, 500);
  p.UpdateStaticInfo(5, 100, 86340);
  p.UpdateStaticInfo(5, 100, 86350);
  p.UpdateStaticInfo(5, 40, 86360);
  const auto info = p.GetStaticInfo(60);
  EXPECT_EQ(info.drivenTime, 120);
  EXPECT_EQ(info.drivenDistance, 240);
  EXPECT_EQ(info.averageSpeed, 240 * 60 / 120);
}

TEST(WalkingStatistics, OneBrakingEventPerThirtySeconds) {
  CWTBTStaticPlugin p;
  p.OnNaviStart(100, 500);
  int t = 100;
  for (; t < 105; ++t) p.UpdateStaticInfo(25, 5, t);
  p.UpdateStaticInfo(4, 1, t);  // 25 km/h two samples and 2 s back
  EXPECT_EQ(p.GetStaticInfo(t).brakesCount, 1);
  for (int i = 1; i < 5; ++i) p.UpdateStaticInfo(25, 5, t + i);
  // This second drop comes 6 s after the first, inside the thirty seconds, so the count stays at
  // 1.
  p.UpdateStaticInfo(4, 1, t + 6);
  EXPECT_EQ(p.GetStaticInfo(t + 6).brakesCount, 1);
}

TEST(WalkingStatistics, SmoothedSpeedDropsTheHighest) {
  CWTBTStaticPlugin p;
  p.OnNaviStart(10, 0);
  int last = 0;
  const int speeds[] = {4, 8, 6, 5, 40};
  for (int i = 0; i < 5; ++i) last = p.UpdateStaticInfo(speeds[i], 1, 10 + i);
  EXPECT_EQ(last, (4 + 8 + 6 + 5 + 40 - 40) / 4);
  // The 2000 enters the window as 0 and pushes out the 4, which leaves 19 / 4 = 4 in whole
  // numbers.
  EXPECT_EQ(p.UpdateStaticInfo(2000, 1, 16), (8 + 6 + 5 + 40 + 0 - 40) / 4);
}

}  // namespace
