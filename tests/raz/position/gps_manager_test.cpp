// Fix grading: check codes, reliability, dynamic quality and the track tests.

#include <gtest/gtest.h>

#include <cmath>

#include "raz/position/gps_manager.hpp"
#include "raz/baselib/tool_kit.hpp"
#include "tests/support/raz/route/route_builder.hpp"

namespace {

using raz::GPSInfo;
using raz::GPSManager;

// A car moving over the ground from a start point, one fix per call.
struct Drive {
  // Position and clock carry over from call to call. Speed and course are passed separately from
  // the movement, so a test can make a fix that contradicts its own motion.
  tag_GeoPoint at = raz_test::degrees_point(116.30, 39.90);
  int64_t time = 1700000000;

  // Moves by metres east and north over `dt` seconds and reports a fix.
  GPSInfo step(double east_m, double north_m, float speed, float course, int64_t dt = 1) {
    // Offsets add up: after a jump of 80 m north the car stays there until a later step brings it
    // back.
    at = raz_test::offset_point(at, east_m, north_m);
    time += dt;
    return here(speed, course);
  }
  // Neither moves nor advances the clock, so a call right after step() repeats the newest time.
  GPSInfo here(float speed, float course) const {
    GPSInfo f;
    f.SetData(at.x, at.y, speed, course, 5, time);
    return f;
  }
};

// 10 m/s (36 km/h) due east, one fix a second.
void driveEast(GPSManager& m, Drive& d, int fixes) {
  // Ten metres in a second is 36 km/h and course 90 is east, so these fixes agree with themselves
  // and give a good history to test against.
  for (int i = 0; i < fixes; ++i) m.SetGPS(d.step(10, 0, 36, 90));
}

TEST(GPSManager, FirstFixIsAcceptedWithFullReliability) {
  GPSManager m;
  Drive d;
  m.SetGPS(d.here(36, 90));
  EXPECT_EQ(m.CheckGPS(), raz::GPSCheck_OK);
  raz::tag_GPSAttr a;
  ASSERT_TRUE(m.GetLastGpsAttr(a));
  EXPECT_FLOAT_EQ(a.reliability, 1);
  EXPECT_EQ(m.GetAcceptedCount(), 1);
}

TEST(GPSManager, PerfectFixLowersQualityByFourPercent) {
  GPSManager m;
  Drive d;
  m.SetGPS(d.here(36, 90));
  m.StartGpsNavi();
  m.SetGPS(d.step(10, 0, 36, 90));
  EXPECT_EQ(m.CheckGPS(), raz::GPSCheck_OK);
  EXPECT_FLOAT_EQ(m.GetCurrDQ(), 0);
  // The quality starts at 200 and lower is better. A fix that adds 0 leaves 200 * 0.96 = 192.
  EXPECT_FLOAT_EQ(m.GetDQ(), 192);
}

TEST(GPSManager, TimeNotLaterIsRejectedAndFarBackEmptiesTheRings) {
  GPSManager m;
  Drive d;
  driveEast(m, d, 3);
  m.SetGPS(d.here(36, 90));  // same time as the newest
  EXPECT_EQ(m.CheckGPS(), raz::GPSCheck_Rejected);
  EXPECT_FLOAT_EQ(m.GetCurrDQ(), -1);
  // The rejected fix is not stored. Its quality of -1 means that none was computed.
  EXPECT_EQ(m.GetAllCount(), 3);
  // Going back 31 seconds is treated as a clock that has changed: both rings are emptied and the
  // quality returns to its start value. The fix itself is still rejected and not stored.
  d.time -= 31;
  m.SetGPS(d.here(36, 90));
  EXPECT_EQ(m.CheckGPS(), raz::GPSCheck_Rejected);
  EXPECT_EQ(m.GetAllCount(), 0);
  EXPECT_EQ(m.GetAcceptedCount(), 0);
  EXPECT_FLOAT_EQ(m.GetDQ(), 200);
}

TEST(GPSManager, TenMinuteGapStartsAfresh) {
  GPSManager m;
  Drive d;
  driveEast(m, d, 3);
  // 6000 m in 601 s is again about 10 m/s, so it is the length of the gap and not the speed that
  // clears the history.
  m.SetGPS(d.step(6000, 0, 36, 90, 601));
  EXPECT_EQ(m.CheckGPS(), raz::GPSCheck_OK);
  EXPECT_EQ(m.GetAllCount(), 1);
}

TEST(GPSManager, EachBadFixGetsItsCode) {
  struct Case {
    const char* what;
    double east, north;
    float speed, course;
    int64_t dt;
    int code;
  };
  const Case cases[] = {
      {"still", 0.3, 0, 36, 90, 1, raz::GPSCheck_Still},
      {"no speed", 10, 0, -1, 90, 1, raz::GPSCheck_NoSpeed},
      {"course swing", 10, 0, 36, 200, 1, raz::GPSCheck_Turn},
      {"position jump", 10, 80, 36, 90, 1, raz::GPSCheck_Position},
      {"moving against the course", -3, 0, 36, 90, 1, raz::GPSCheck_Direction},
      {"coordinate near zero", 0, 0, 36, 90, 1, raz::GPSCheck_Rejected},
  };
  // Each case gets its own manager with three good fixes, because one bad fix affects how the next
  // is judged.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GPSManager m;
    Drive d;
    driveEast(m, d, 3);
    GPSInfo f = d.step(c.east, c.north, c.speed, c.course, c.dt);
    // The step for this case has no movement, so without this line it would be a standing car.
    // Overwriting the latitude puts the fix near zero.
    if (c.code == raz::GPSCheck_Rejected) f.latitude = 3;
    m.SetGPS(f);
    EXPECT_EQ(m.CheckGPS(), c.code);
    raz::tag_GPSAttr a;
    GPSInfo stored;
    // Faulty fixes are stored with their code and almost no reliability, but a rejected one is not
    // stored, so index 0 would be an older fix.
    if (c.code != raz::GPSCheck_Rejected) {
      ASSERT_TRUE(m.GetLastAllGpsByIndex(0, stored, a));
      EXPECT_EQ(a.code, c.code);
      EXPECT_LT(a.reliability, 0.00001f);
    }
    // Of all these fixes, the three from driveEast remain the accepted ones.
    EXPECT_EQ(m.GetAcceptedCount(), 3);
    EXPECT_TRUE(std::isfinite(m.GetDQ()));
  }
}

TEST(GPSManager, UnknownCourseTakesThePreviousAtThreeQuarters) {
  GPSManager m;
  Drive d;
  m.SetGPS(d.here(36, -1));  // nothing to take the course from
  EXPECT_EQ(m.CheckGPS(), raz::GPSCheck_NoCourse);
  // The fix was not stored, so the drive below starts from an empty history.
  EXPECT_EQ(m.GetAllCount(), 0);
  driveEast(m, d, 2);
  m.SetGPS(d.step(10, 0, 36, -1));
  EXPECT_EQ(m.CheckGPS(), raz::GPSCheck_OK);
  GPSInfo f;
  raz::tag_GPSAttr a;
  ASSERT_TRUE(m.GetLastGpsByIndex(0, f, a));
  // Course 90 comes from the fix before, and the full reliability of 1 is multiplied by 0.75.
  EXPECT_FLOAT_EQ(f.course, 90);
  EXPECT_FLOAT_EQ(a.reliability, 0.75f);
}

TEST(GPSManager, GapAfterAPositionFaultHalvesTwice) {
  GPSManager m;
  Drive d;
  driveEast(m, d, 3);
  m.SetGPS(d.step(10, 80, 36, 90));
  ASSERT_EQ(m.CheckGPS(), raz::GPSCheck_Position);
  // Returns to the line: seen from the last accepted fix the car has gone 40 m east in 4 s, which
  // fits its speed. The reliability is halved twice, 1 to 0.5 to 0.25.
  m.SetGPS(d.step(30, -80, 36, 90, 3));
  EXPECT_EQ(m.CheckGPS(), raz::GPSCheck_OK);
  raz::tag_GPSAttr a;
  ASSERT_TRUE(m.GetLastGpsAttr(a));
  EXPECT_FLOAT_EQ(a.reliability, 0.25f);
}

TEST(GPSManager, StandingStillKeepsTheAcceptedFixCurrent) {
  GPSManager m;
  Drive d;
  driveEast(m, d, 3);
  for (int i = 0; i < 4; ++i) m.SetGPS(d.step(0, 0, 0, 90));
  EXPECT_EQ(m.CheckGPS(), raz::GPSCheck_Still);
  raz::tag_GPSAttr a;
  ASSERT_TRUE(m.GetLastGpsAttr(a));
  // Standing fixes are not accepted, yet the attribute of the last accepted one takes their time,
  // so it does not grow old while the car waits.
  EXPECT_EQ(a.time, d.time);
  EXPECT_TRUE(std::isfinite(m.GetDQ()));
  EXPECT_GE(m.GetDQ(), 0);
}

// Sequences that would take a root of a negative number or divide zero by
// zero: the quality and the reliability stay finite and in range.
TEST(GPSManager, QualityStaysFiniteOnDegenerateFixes) {
  {
    GPSManager m;
    Drive d;
    m.SetGPS(d.here(-1, 90));  // code 8: stored, not accepted
    ASSERT_EQ(m.CheckGPS(), raz::GPSCheck_NoSpeed);
    // The course can be filled in from a fix that was stored but not accepted, so the first
    // accepted fix has no accepted one before it.
    m.SetGPS(d.step(10, 0, 36, -1));  // first accepted fix with a filled course
    EXPECT_EQ(m.CheckGPS(), raz::GPSCheck_OK);
    EXPECT_TRUE(std::isfinite(m.GetDQ()));
    EXPECT_TRUE(std::isfinite(m.GetCurrDQ()));
  }
  {
    GPSManager m;
    Drive d;
    m.SetGPS(d.here(0, 90));
    m.SetGPS(d.step(2, 0, 0, 90));  // moved 2 m while reporting speed 0
    EXPECT_TRUE(std::isfinite(m.GetDQ()));
    raz::tag_GPSAttr a;
    GPSInfo f;
    ASSERT_TRUE(m.GetLastAllGpsByIndex(0, f, a));
    EXPECT_TRUE(std::isfinite(a.reliability));
    EXPECT_GE(a.reliability, 0);
    EXPECT_LE(a.reliability, 1);
  }
}

TEST(GPSManager, StraightTrackScoresLowAndZigzagHigh) {
  GPSManager straight;
  Drive d;
  driveEast(straight, d, 8);
  raz::CarMovingDir dir;
  EXPECT_LT(straight.StrictCheck(4, false, &dir, nullptr, 0), 1.0f);
  EXPECT_NEAR(dir.heading, 90, 1);
  EXPECT_FLOAT_EQ(dir.confidence, 0.99f);
  EXPECT_TRUE(straight.BaseCheckOK());

  GPSManager zig;
  Drive z;
  // Moving 10 m east and 6 m north or south gives bearings near 59 and 121 degrees, close to the
  // reported 60 and 120. Each fix agrees with its own motion; it is the track as a whole that
  // bends.
  for (int i = 0; i < 8; ++i) zig.SetGPS(z.step(10, i % 2 ? 6 : -6, 36, i % 2 ? 60 : 120));
  EXPECT_GT(zig.StrictCheck(4, false, nullptr, nullptr, 0), 2.5f);
  // Too few fixes.
  GPSManager few;
  Drive f;
  driveEast(few, f, 2);
  EXPECT_GE(few.StrictCheck(4, false, nullptr, nullptr, 0), 30);
  // Two fixes are too few even when two are asked for. dir held 90 from the straight track, so -1
  // shows that the call overwrites it with an unknown heading.
  EXPECT_EQ(few.StrictCheck(2, false, &dir, nullptr, 0), 30);
  EXPECT_EQ(dir.heading, -1);
}

TEST(GPSManager, BaseCheckFailsAfterABadFix) {
  GPSManager m;
  Drive d;
  driveEast(m, d, 4);
  // Four good fixes are not enough to pass when the newest one jumps 80 m sideways.
  m.SetGPS(d.step(10, 80, 36, 90));
  EXPECT_FALSE(m.BaseCheckOK());
}

TEST(GPSManager, SmoothedPositionFollowsTheTrack) {
  GPSManager m;
  Drive d;
  driveEast(m, d, 10);
  GPSInfo s;
  EXPECT_TRUE(m.GetSmoothGps(s));
  // The smoothed position may differ from the newest fix by a bounded distance, while its time
  // must be exactly that of the newest.
  EXPECT_LT(RAZ_BaseLib::ToolKit::GetMapDistance(s.longitude, s.latitude, d.at.x, d.at.y), 30);
  EXPECT_EQ(s.time, d.time);
}

TEST(LinefitDir, HeadingOfTheRegressionLine) {
  tag_GeoPoint p[4];
  // The points run south from p[0]. A line alone could mean 0 or 180; the order of the points
  // decides. It is also the vertical case, where a slope of north over east would divide by zero.
  for (int i = 0; i < 4; ++i) p[i] = raz_test::offset_point(raz_test::degrees_point(116.3, 39.9), 0, -10.0 * i);
  EXPECT_NEAR(raz::track::LinefitDir(p, 4), 180, 0.5);
  for (int i = 0; i < 4; ++i) p[i] = raz_test::offset_point(raz_test::degrees_point(116.3, 39.9), 10.0 * i, 10.0 * i);
  EXPECT_NEAR(raz::track::LinefitDir(p, 4), 45, 0.5);
}

}  // namespace
