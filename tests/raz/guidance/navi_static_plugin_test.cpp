/*
 * Checks the drive statistics of CNaviStaticPlugin by feeding it made-up position fixes. The
 * fixture keeps the second of the day, the route length and the metres driven; Drive and Fix turn
 * these into UpdateStaticInfo calls, and Info reads the result for the same moment. Tests that
 * send fixes call OnNaviStart first, since that opens the drive being measured.
 */
#include "raz/guidance/navi_static_plugin.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "raz/baselib/clock.hpp"
#include "raz/core/route/geo_types.hpp"

namespace {

using namespace std::chrono_literals;

// Installs a manual engine clock so tick durations stay 0 unless advanced.
struct ManualClockScope {
  RAZ_BaseLib::ManualClock clock;
  ManualClockScope() { RAZ_BaseLib::SetClock(&clock); }
  // The body runs before the member clock is destroyed, so the installed pointer does not outlive
  // it.
  ~ManualClockScope() { RAZ_BaseLib::SetClock(nullptr); }
};

tag_GeoPoint At(double metresEast) {
  // About 1 m per 32.4 units of longitude near 39.9° north.
  return tag_GeoPoint{static_cast<uint32_t>(116.3 * raz::kEngineUnitsPerDegree + metresEast * 42.0),
                      static_cast<uint32_t>(39.9 * raz::kEngineUnitsPerDegree)};
}

class NaviStatic : public ::testing::Test {
 protected:
  // One fix a second at `speed`, the remaining distance falling by
  // speed / 3.6 m each time.
  void Drive(int seconds, int speed, int grade = 0) {
    for (int i = 0; i < seconds; ++i) {
      // The car moves before the fix and the second passes after it, so m_t ends one second past
      // the last fix and a following Drive continues without a gap.
      m_driven += speed / 3.6;
      Fix(speed, grade);
      m_t += 1;
    }
  }
  void Fix(int speed, int grade = 0) {
    // m_driven must not exceed m_route, because a negative value has no defined conversion to
    // unsigned.
    m_p.UpdateStaticInfo(At(m_driven), speed, grade, m_t, 2, 1, static_cast<unsigned>(m_route - m_driven));
  }
  tag_NaviStaticInfo Info() {
    tag_NaviStaticInfo info;
    m_p.GetStaticInfo(info, m_t, static_cast<unsigned>(m_route - m_driven));
    return info;
  }

  // Declared before m_p so that the manual clock is installed before the plugin is built and
  // removed after it is gone.
  ManualClockScope m_clock;
  CNaviStaticPlugin m_p;
  unsigned int m_t = 36000;  // 10:00:00
  double m_route = 5000;
  double m_driven = 0;
};

TEST(NaviStaticGap, WrapsAtMidnightAndTreatsAShortStepBackAsNothing) {
  struct Case {
    unsigned now, then, gap;
  };
  // A small step back gives 0, a large one counts as a new day: 3500 s back is 0, but 3700 s back
  // gives 36000 + 86400 - 39700 = 82700.
  const std::vector<Case> cases = {
      {100, 40, 60}, {1, 86399, 2}, {36000, 36600, 0}, {36000, 39500, 0}, {36000, 39700, 82700}, {5, 5, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CNaviStaticPlugin::Gap(c.now, c.then), c.gap) << c.now << " " << c.then;
}

TEST_F(NaviStatic, TimingStartsAtTheOldestOfThreeFixesAtMost29SecondsApart) {
  m_p.Init(5000, 600, 700);
  m_p.OnNaviStart(m_t, 5000);
  Fix(40);
  m_t += 30;  // too far apart
  Fix(40);
  m_t += 1;
  Fix(40);
  EXPECT_EQ(Info().startSecond, 0);
  const unsigned int oldest = m_t - 1;
  m_t += 1;
  Fix(40);
  EXPECT_EQ(Info().startSecond, static_cast<int>(oldest));
  EXPECT_EQ(Info().drivenTime, 2);
}

TEST_F(NaviStatic, SpeedsAreClampedAndBanded) {
  m_p.OnNaviStart(m_t, 5000);
  // Bands are 10 wide and the last one is open: 149 / 10 is 14, while 255 / 10 would be 25 and is
  // held to 15.
  const int speeds[] = {1001, 300, 149, 150, 9, 10};
  for (int v : speeds) {
    m_p.UpdateStaticInfo(At(0), v, 0, m_t++, 2, 1, 5000);
  }
  DriveDetail d;
  m_p.GetDriveDetail(d);
  EXPECT_EQ(d.speedBand[0], 2);   // 1001 → 0, and 9
  EXPECT_EQ(d.speedBand[1], 1);   // 10
  EXPECT_EQ(d.speedBand[14], 1);  // 149
  EXPECT_EQ(d.speedBand[15], 2);  // 300 → 255, and 150
}

TEST_F(NaviStatic, SuddenBrakingOncePer31Seconds) {
  m_p.OnNaviStart(m_t, 5000);
  auto brake = [&] {
    for (int v : {80, 70, 59}) Drive(1, v);
  };
  brake();
  EXPECT_EQ(Info().brakeCount, 1);
  Drive(10, 80);
  brake();  // 13 s after the first
  EXPECT_EQ(Info().brakeCount, 1);
  // With the 3 s of braking before it, this puts the next brake 33 s after the second and 46 s
  // after the first.
  Drive(30, 80);
  brake();
  EXPECT_EQ(Info().brakeCount, 2);
  // A drop of 19 is none.
  Drive(40, 80);
  // These come 43 s after the last counted brake, so the pause cannot be what keeps the count at
  // 2.
  for (int v : {80, 70, 61}) Drive(1, v);
  EXPECT_EQ(Info().brakeCount, 2);
  tag_EventTip events[8];
  // n is the room in the array on entry and the number of events written on return.
  int n = 8;
  ASSERT_EQ(m_p.GetEvents(events, n), 1);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(events[0].type, kEventTopSpeed);  // always first
  EXPECT_EQ(events[1].type, kEventSuddenBrake);
  EXPECT_EQ(events[2].type, kEventSuddenBrake);
  n = -1;
  EXPECT_EQ(m_p.GetEvents(events, n), 0);
  n = 1;
  EXPECT_EQ(m_p.GetEvents(nullptr, n), 0);
  EXPECT_EQ(m_p.GetEvents(events, n), 1);
  EXPECT_EQ(n, 1);
}

TEST_F(NaviStatic, InstantMeanSpeedDropsTheLargestOfAnUnevenRun) {
  m_p.OnNaviStart(m_t, 5000);
  for (int v : {50, 51, 52, 53, 54}) Drive(1, v);
  EXPECT_EQ(m_p.GetInstantMeanSpeed(), 54);  // even: the newest
  Drive(1, 80);                                // ring now 80 51 52 53 54
  // The sum 290 less 80 leaves 210, and 210 / 4 is 52 in whole numbers, so the jump hardly shows.
  EXPECT_EQ(m_p.GetInstantMeanSpeed(), (80 + 51 + 52 + 53 + 54 - 80) / 4);
}

TEST_F(NaviStatic, StopCodesAndDrivenDistance) {
  EXPECT_EQ(m_p.OnNaviStop(m_t, 5000), 16);  // never started

  m_p.Init(5000, 600, 700);
  m_p.OnNaviStart(m_t, 5000);
  Drive(100, 36);  // 1000 m, remaining falls by as much
  EXPECT_EQ(m_p.OnNaviStop(m_t, static_cast<unsigned>(m_route - m_driven)), 0);
  EXPECT_NEAR(Info().drivenDistance, 990, 2);  // counted from the first fix on

  m_p.OnNaviStart(m_t, 4000);
  EXPECT_EQ(m_p.OnNaviStop(m_t, 4000), 2 | 4);  // nothing fell, timing never started

  m_p.OnNaviStart(m_t, 4000);
  Drive(100, 36);
  EXPECT_EQ(m_p.OnNaviStop(m_t, 0), 1);  // 1 km driven while 4 km fell

  // m_driven runs on across the starts, so these fixes report about 2990 down to 2000 m; the 200 m
  // is 4000 - 3800, from the start and stop calls.
  m_p.OnNaviStart(m_t, 4000);
  Drive(100, 36);
  EXPECT_EQ(m_p.OnNaviStop(m_t, 3800), 8);  // 1 km driven while 200 m fell
}

TEST_F(NaviStatic, StatisticsOfADriveToTheDestination) {
  m_p.Init(5000, 600, 700);
  m_p.OnNaviStart(m_t, 5000);
  Drive(60, 10, 0);   // slow below 25 km/h for a minute
  Drive(400, 40, 0);  // then 40 km/h
  m_p.IncreaseRerouteCount(At(10));
  m_p.IncreaseOverSpeedCount(At(20), 1);
  m_p.IncreaseAccidentArea();
  // Drive covered about 167 + 4444 = 4611 m; this makes Info use the same 50 m remaining as the
  // stop call.
  m_driven = m_route - 50;
  ASSERT_EQ(m_p.OnNaviStop(m_t, 50), 0);
  const tag_NaviStaticInfo info = Info();
  EXPECT_EQ(info.drivenTime, 460);  // timing starts at the first fix: 460 fixes a second apart
  EXPECT_EQ(info.highestSpeed, 40);
  EXPECT_EQ(info.rerouteCount, 1);
  EXPECT_EQ(info.overSpeedCount, 1);
  EXPECT_NEAR(info.slowTime, 58, 2);
  EXPECT_GT(info.averageSpeed, 30);
  EXPECT_LE(info.averageSpeed, 40);
  DriveDetail d;
  m_p.GetDriveDetail(d);
  EXPECT_EQ(d.secondsGained, 700 - 460);
  EXPECT_EQ(d.accidentAreaCount, 1);
  EXPECT_EQ(d.motorwayOverSpeedCount, 1);
  // Fix passes 2 and 1 with every position, which are the indices read here.
  EXPECT_GT(d.roadClassDistance[2], 4000);
  EXPECT_GT(d.trafficDistance[1], 4000);
  EXPECT_EQ(m_p.GetEventCount(), 3);
  EXPECT_EQ(m_p.IsNeedShow(m_t, 50), 1);
}

TEST_F(NaviStatic, ShowNeedsEnoughDistanceForTheRoute) {
  struct Case {
    int route;
    int seconds;  // at 36 km/h, 10 m a second
    int show;
  };
  // Distance counts from the first fix, so 101 fixes give 1000 m and 52 give 510 m. About 790 m is
  // enough for the 1500 m route, yet 890 m is too little for 5000 m.
  const std::vector<Case> cases = {{900, 49, 0}, {900, 52, 1}, {5000, 90, 0}, {5000, 101, 1}, {1500, 80, 1}};
  for (const Case& c : cases) {
    CNaviStaticPlugin p;
    p.Init(c.route, 100, 100);
    p.OnNaviStart(m_t, static_cast<unsigned>(c.route));
    unsigned int t = m_t;
    double driven = 0;
    for (int i = 0; i < c.seconds; ++i) {
      driven += 10;
      p.UpdateStaticInfo(At(driven), 36, 0, t++, 2, 1, static_cast<unsigned>(c.route - driven));
    }
    EXPECT_EQ(p.IsNeedShow(t, static_cast<unsigned>(c.route - driven)), c.show) << c.route << " " << c.seconds;
  }
}

}  // namespace
