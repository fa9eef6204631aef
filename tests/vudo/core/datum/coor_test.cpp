/*
 * Exercises the coordinate shift at two levels: the raw function on integer units, which reports
 * failure and zeroes its outputs, and the wrapper, which returns 0 and hands the input position
 * back. The raw function draws from a generator whose state lasts between calls; flag 0 seeds it
 * and flag 1 shifts. Tests that compare exact results must therefore seed first. The day and week
 * arithmetic is checked separately.
 */
#include "vudo/core/datum/coor.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "raz/core/datum/datum_shift.hpp"
#include "vudo/baselib/tool_kit.hpp"

namespace {

using vudo_coor::COffSet;
// Units per degree: 3600 arc seconds of 1024 units each, a different scale from the engine's
// 3600000.
constexpr double kUnits = 3686400.0;

// The first case is outside by longitude, the second by latitude. The outputs start at 1 so that
// the zeros are seen to be written.
TEST(WalkingDatum, OutsideTheAreaTheShiftGivesZeroAndTheWrapperKeepsThePosition) {
  struct Case {
    double lon, lat;
  } cases[] = {{10, 35}, {116, 60}};
  for (const Case& c : cases) {
    unsigned x = 1, y = 1;
    EXPECT_NE(vudo_coor::wgtochina_lb(1, unsigned(c.lon * kUnits), unsigned(c.lat * kUnits), 50, 0, 0, &x, &y), 0);
    EXPECT_EQ(x, 0u);
    EXPECT_EQ(y, 0u);
    COffSet off;
    unsigned ux = 0, uy = 0;
    EXPECT_EQ(off.WG2China(unsigned(c.lon * kUnits), unsigned(c.lat * kUnits), &ux, &uy), 0);
    EXPECT_EQ(ux, unsigned(c.lon * kUnits));
    double dl = 0, dt = 0;
    EXPECT_EQ(off.WG2China(c.lon, c.lat, &dl, &dt), 0);
    EXPECT_EQ(dl, c.lon);
    EXPECT_EQ(dt, c.lat);
  }
  COffSet off;
  double dl = 0, dt = 0;
  // NaN and negative degrees have no valid conversion to the unsigned units, yet the wrapper must
  // still return the position as given.
  EXPECT_EQ(off.WG2China(NAN, 39.9, &dl, &dt), 0);
  EXPECT_EQ(off.WG2China(-116.4, 39.9, &dl, &dt), 0);
  EXPECT_EQ(dl, -116.4);
}

// The two calls are not seeded in between, so they may differ by the random part; the test bounds
// that difference at 1.5 m instead of asking for equality.
TEST(WalkingDatum, CentralBeijingMovesAFewHundredMetresAndRepeatsWithinJitter) {
  COffSet off;
  double a_lon = 0, a_lat = 0, b_lon = 0, b_lat = 0;
  ASSERT_EQ(off.WG2China(116.397, 39.909, &a_lon, &a_lat), 1);
  ASSERT_EQ(off.WG2China(116.397, 39.909, &b_lon, &b_lat), 1);
  const double moved = VUDO_BaseLib::ToolKit::GetMapDistance_Meter(116.397, 39.909, a_lon, a_lat);
  EXPECT_GT(moved, 400);
  EXPECT_LT(moved, 700);
  EXPECT_LT(VUDO_BaseLib::ToolKit::GetMapDistance_Meter(a_lon, a_lat, b_lon, b_lat), 1.5);
}

// Seeding returns the position unshifted, and only the following flag 1 call moves it. Each
// compared shift is the first after a seeding with 4321; an extra call in between would use up
// draws and change the result.
TEST(WalkingDatum, FlagZeroSeedsTheGeneratorAgainThroughTheSharedShift) {
  const unsigned x0 = unsigned(116.397 * kUnits), y0 = unsigned(39.909 * kUnits);
  unsigned x = 1, y = 1;
  ASSERT_EQ(vudo_coor::wgtochina_lb(0, x0, y0, 50, 0, 4321, &x, &y), 0);
  EXPECT_EQ(x, x0);  // unchanged
  EXPECT_EQ(y, y0);
  unsigned ax = 0, ay = 0;
  ASSERT_EQ(vudo_coor::wgtochina_lb(1, x0, y0, 50, 0, 4321, &ax, &ay), 0);
  // The same seed again gives the same draws, so the same shifted position,
  // as the shared shift seeded the same way.
  ASSERT_EQ(vudo_coor::wgtochina_lb(0, x0, y0, 50, 0, 4321, &x, &y), 0);
  unsigned bx = 0, by = 0;
  ASSERT_EQ(vudo_coor::wgtochina_lb(1, x0, y0, 50, 0, 4321, &bx, &by), 0);
  EXPECT_EQ(ax, bx);
  EXPECT_EQ(ay, by);
  raz::datum_shift shared(1.0);
  unsigned cx = 0, cy = 0;
  ASSERT_EQ(shared.wgtochina_lb(0, x0, y0, 50, 0, 4321, &x, &y), raz::datum_shift::kOk);
  ASSERT_EQ(shared.wgtochina_lb(1, x0, y0, 50, 0, 4321, &cx, &cy), raz::datum_shift::kOk);
  EXPECT_EQ(ax, cx);
  EXPECT_EQ(ay, cy);
  EXPECT_NE(ax, x0);
  // Outside the area flag 0 gives zeros and a failure, as flag 1 does; an
  // unknown flag is refused.
  EXPECT_NE(vudo_coor::wgtochina_lb(0, unsigned(10 * kUnits), y0, 50, 0, 4321, &x, &y), 0);
  EXPECT_EQ(x, 0u);
  EXPECT_EQ(y, 0u);
  x = y = 1;
  EXPECT_NE(vudo_coor::wgtochina_lb(2, x0, y0, 50, 0, 4321, &x, &y), 0);
  EXPECT_EQ(x, 0u);
  EXPECT_EQ(y, 0u);
}

TEST(WalkingDatum, DayNumbersAndGpsTime) {
  // Day 0 is 1 January of year 1, and month 13 is refused with -1. 6 January 1980 is where GPS
  // weeks begin.
  EXPECT_EQ(COffSet::GetDays(1980, 1, 6), 722819);
  EXPECT_EQ(COffSet::GetDays(2000, 3, 1), 730179);
  EXPECT_EQ(COffSet::GetDays(2000, 13, 1), -1);
  int week = 0, ms = 0;
  // Seven days after the start gives week 1, day 0; 01:00:02 is 3602 s, so 3602000 ms into the
  // week.
  COffSet::TimeParamsOf(1980, 1, 13, 1, 0, 2, &week, &ms);
  EXPECT_EQ(week, 1);
  EXPECT_EQ(ms, 3602000);
}

}  // namespace
