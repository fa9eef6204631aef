/*
 * Pins the numeric conventions of the geometry helpers: the direction and range of bearings, the
 * sign of turns, the distance formula and the integer coordinate scale. Engine coordinates are
 * 3600000 units per degree, so 419040000 is 116.4 degrees, and several helpers accept either form.
 * Small hand-made inputs make each expected value easy to work out.
 */
#include "vudo/baselib/tool_kit.hpp"
#include "vudo/baselib/navi_util.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace {

using VUDO_BaseLib::ToolKit;
constexpr double kPi = 3.14159265358979323846;

// Due north comes out as 2 pi, not 0, so callers comparing bearings must expect the upper end of
// the range.
TEST(WalkingToolKit, BearingIsClockwiseFromNorthWithNorthAsTwoPi) {
  struct Case {
    double x2, y2, bearing;
  } cases[] = {{0, 1, 2 * kPi}, {1, 0, kPi / 2}, {0, -1, kPi}, {-1, 0, 3 * kPi / 2}};
  for (const Case& c : cases) EXPECT_NEAR(ToolKit::CalcAngle(0.0, 0.0, c.x2, c.y2), c.bearing, 1e-9) << c.x2 << "," << c.y2;
}

// Identical points are 0.5 apart, so a result of zero cannot be used to detect equality.
TEST(WalkingToolKit, DistanceAddsHalfAMetreAndScalesLongitudeByLatitude) {
  EXPECT_DOUBLE_EQ(ToolKit::GetMapDistance(116.4, 39.9, 116.4, 39.9), 0.5);
  // One arc second of latitude is 30.818 m.
  EXPECT_NEAR(ToolKit::GetMapDistance_Meter(116.4, 39.9, 116.4, 39.9 + 1 / 3600.0), 30.818, 0.001);
  // Engine units give the same as degrees.
  EXPECT_DOUBLE_EQ(ToolKit::GetMapDistance(419040000u, 143640000u, 419043600u, 143640000u),
                   ToolKit::GetMapDistance(116.4, 39.9, 116.401, 39.9));
  EXPECT_NEAR(ToolKit::DIST_LATI_PER_DEGREE(0), 111.32, 0.01);
  EXPECT_NEAR(ToolKit::DIST_LATI_PER_SEC(60) * 3600, ToolKit::DIST_LATI_PER_DEGREE(60), 1e-9);
}

// The segment runs along latitude 1 degree from longitude 1 to 2. A point above its middle
// projects to longitude 1.5; points past either end give that end.
TEST(WalkingToolKit, NearestPointIsClampedToTheSegment) {
  const tag_GeoLine line{{3600000, 3600000}, {7200000, 3600000}};
  tag_GeoPoint foot;
  ToolKit::Pt2Line(line, {5400000, 7200000}, foot);
  EXPECT_EQ(foot.x, 5400000u);
  EXPECT_EQ(foot.y, 3600000u);
  ToolKit::Pt2Line(line, {100, 100}, foot);
  EXPECT_EQ(foot.x, line.start.x);
  ToolKit::Pt2Line(line, {9000000, 0}, foot);
  EXPECT_EQ(foot.x, line.end.x);
}

TEST(WalkingToolKit, TurnSignIsPositiveToTheLeft) {
  EXPECT_GT(ToolKit::TurningOfLine(0, 0, 1, 0, 2, 1), 0);
  EXPECT_LT(ToolKit::TurningOfLine(0, 0, 1, 0, 2, -1), 0);
  EXPECT_EQ(ToolKit::TurningOfLine(0, 0, 1, 0, 2, 0), 0);
}

TEST(WalkingNaviUtil, SwapsByteOrderAndScalesMetres) {
  EXPECT_EQ(vudo::CNaviUtil::ReserveDWORD(0x11223344u), 0x44332211u);
  EXPECT_EQ(vudo::CNaviUtil::ReserveWORD(0x1122), 0x2211);
  // A degree of 3600000 units spans about 111.32 km, hence about 32.34 units per metre.
  EXPECT_EQ(vudo::CNaviUtil::CalcMapDistWithRealDist(100), 3234);
}

}  // namespace
