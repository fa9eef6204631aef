/*
 * Checks the filter that GPS fixes pass before they are used. ReceiveGPS answers 0 for a rejected
 * fix, 1 for a stored one and 2 for a standing fix that is accepted without being stored. Stored
 * fixes go into a ring, read newest first, and later fixes are judged against earlier ones, so
 * each test sends its fixes in time order to a fresh parser.
 */
#include "vudo/position/gps_parser.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "tests/support/vudo/walk_route_builder.hpp"

namespace {

using vudo::CGPSParser;
using vudo::GPSINFO;
using vudo_test::kWalkStart;
using vudo_test::walk_offset;

GPSINFO Fix(const tag_GeoPoint& at, int second, float speed, float course) {
  GPSINFO f;
  f.lon = at.x;
  f.lat = at.y;
  f.speed = speed;
  f.course = course;
  f.date = GPSINFO::PackDate(2026, 12, 17);
  // The seconds count from ten o'clock, so 250 becomes 10:04:10.
  f.time = GPSINFO::PackTime(10, second / 60, second % 60);
  return f;
}

TEST(WalkingGpsFilter, ASecondFixWithTheSameStampIsRejectedAndSoIsItsPosition) {
  CGPSParser p;
  GPSINFO a = Fix(kWalkStart, 0, 4, 90);
  ASSERT_EQ(p.ReceiveGPS(&a), 1);
  GPSINFO b = Fix(walk_offset(kWalkStart, 90, 5), 0, 4, 90);
  EXPECT_EQ(p.ReceiveGPS(&b), 0);
  // The stamp is new, but the position is that of the rejected `b`, so a rejected fix is still
  // remembered for the comparison. One metre further on, `d` passes.
  GPSINFO c = Fix(walk_offset(kWalkStart, 90, 5), 1, 4, 90);
  EXPECT_EQ(p.ReceiveGPS(&c), 0);
  GPSINFO d = Fix(walk_offset(kWalkStart, 90, 6), 2, 4, 90);
  EXPECT_EQ(p.ReceiveGPS(&d), 1);
  GPSINFO none = Fix({0, 5}, 3, 4, 90);
  EXPECT_EQ(p.ReceiveGPS(&none), 0);
  EXPECT_EQ(p.ReceiveGPS(nullptr), 0);
}

TEST(WalkingGpsFilter, StandingStillIsNotStoredAndALongGapRestartsTheRing) {
  CGPSParser p;
  GPSINFO a = Fix(kWalkStart, 0, 0, 90);
  ASSERT_EQ(p.ReceiveGPS(&a), 1);
  GPSINFO same = Fix(kWalkStart, 4, 0, 90);
  EXPECT_EQ(p.ReceiveGPS(&same), 2);
  EXPECT_EQ(p.GetGPSNodeCnt(), 1);
  GPSINFO b = Fix(walk_offset(kWalkStart, 90, 10), 10, 4, 90);
  ASSERT_EQ(p.ReceiveGPS(&b), 1);
  EXPECT_EQ(p.GetGPSNodeCnt(), 2);
  // This comes 240 s after the last stored fix, so the old ones are dropped and the count falls to
  // 1.
  GPSINFO later = Fix(walk_offset(kWalkStart, 90, 300), 250, 4, 90);
  ASSERT_EQ(p.ReceiveGPS(&later), 1);
  EXPECT_EQ(p.GetGPSNodeCnt(), 1);
}

// A zigzag track (no course correction) whose fixes all report course 90;
// a fix 60 m away 2 s later at 20 km/h implies 108 km/h and must follow
// the course trend.
TEST(WalkingGpsFilter, AnImplausibleJumpMustFollowTheTrend) {
  struct Case {
    float course;
    int expect;
  } cases[] = {{180, 0}, {90, 1}, {110, 1}, {122, 0}, {60, 1}};
  // Against the trend of 90, courses 110 and 60 are 20 and 30 degrees off and pass, while 122 is
  // 32 off and fails.
  for (const Case& c : cases) {
    CGPSParser p;
    tag_GeoPoint at = kWalkStart;
    for (int k = 0; k < 5; ++k) {
      GPSINFO f = Fix(at, k, 18, 90);
      ASSERT_EQ(p.ReceiveGPS(&f), 1);
      at = walk_offset(at, k % 2 == 0 ? 0 : 90, 5);
    }
    GPSINFO prev;
    p.Ring().GetLastestGpsByIndex(0, prev);
    // The jump is measured from the stored fix, because `at` has already moved one step beyond it.
    GPSINFO jump = Fix(walk_offset({prev.lon, prev.lat}, 90, 60), 6, 20, c.course);
    EXPECT_EQ(p.ReceiveGPS(&jump), c.expect) << c.course;
  }
}

TEST(WalkingGpsFilter, CourseCorrectionAveragesHeadingsAcrossNorth) {
  // 350 and 10 must average to north, not 180. The mean may come out as 360, so fmod folds it to
  // 0.
  EXPECT_NEAR(std::fmod(vudo::AngleAvg(std::array<double, 2>{350, 10}.data(), 2), 360), 0, 1e-6);
  const double b[3] = {350, 355, 5};
  EXPECT_NEAR(vudo::AngleAvg(b, 3), 356.67, 0.01);
  // A straight track north; a slow fix reporting east gets the track's mean.
  CGPSParser p;
  tag_GeoPoint at = kWalkStart;
  for (int k = 0; k < 3; ++k) {
    GPSINFO f = Fix(at, k * 2, 4, 0);
    ASSERT_EQ(p.ReceiveGPS(&f), 1);
    at = walk_offset(at, 0, 6);
  }
  GPSINFO f = Fix(at, 6, 4, 90);
  ASSERT_EQ(p.ReceiveGPS(&f), 1);
  // ReceiveGPS writes the corrected course back into the fix it was given.
  EXPECT_LT(vudo::AngleDiff(f.course, 0), 1);
}

TEST(WalkingGpsFilter, TheRingKeepsTheNewestTwentyOne) {
  CGPSParser p;
  for (int k = 0; k < 30; ++k) {
    GPSINFO f = Fix(walk_offset(kWalkStart, 90, 5.0 * k), k, 4, 90);
    ASSERT_EQ(p.ReceiveGPS(&f), 1);
  }
  EXPECT_EQ(p.GetGPSNodeCnt(), 21);
  vudo::tag_LocPoint pts[25];
  ASSERT_EQ(p.GetGPSInfo(pts, 25), 21);
  // Index 0 is the newest fix, the thirtieth, at 29 * 5 = 145 m.
  EXPECT_EQ(pts[0].x, walk_offset(kWalkStart, 90, 145).x);
  EXPECT_EQ(p.GetGPSInfo(nullptr, 5), 0);
  GPSINFO g;
  EXPECT_FALSE(p.Ring().GetLastestGpsByIndex(21, g));
}

}  // namespace
