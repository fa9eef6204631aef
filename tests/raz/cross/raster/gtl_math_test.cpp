/*
 * Checks the integer geometry and angle functions of the rasteriser against fixed values and the
 * floating-point library. Angles count 65536 units per half turn, and sines and cosines are scaled
 * by 32768. The tolerances bound the table error, while the special angles and segment results
 * must match exactly.
 */
#include "raz/cross/raster/gtl_math.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using GTL::Geo;

constexpr double kUnit = 65536.0 / 3.14159265358979323846;  // angle units per radian

TEST(RasterMath, IntegerLengthCoversEveryBranch) {
  struct Row {
    long dx, dy, want;
  };
  // In the notes a is the longer side and m the shorter. For 48,64 that gives 4m = 192 and 3a =
  // 192, so the first row sits right on its branch limit.
  const Row rows[] = {
      {48, 64, 79},     // 4m >= 3a
      {16, 0, 16},      // 4m < a
      {960, 0, 957},    // 4m < a, long
      {-100, 30, 106},  // 2m < a
      {100, -60, 116},  // 4m < 3a
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Geo::IntegerLength(r.dx, r.dy), r.want) << r.dx << "," << r.dy;
    EXPECT_EQ(Geo::IntegerLength(r.dy, r.dx), r.want) << "symmetric";
    const double exact = std::hypot(double(r.dx), double(r.dy));
    EXPECT_NEAR(double(r.want), exact, exact * 0.02);
  }
}

TEST(RasterMath, TrigTablesFollowTheLibrary) {
  // Runs from one full turn below zero to two above, so wrapping of negative and large angles is
  // covered.
  for (long a = -0x20000; a <= 0x40000; a += 97) {
    const double rad = a / kUnit;
    EXPECT_NEAR(GTL::intcos(a), std::cos(rad) * 32768.0, 8.0) << a;
    EXPECT_NEAR(GTL::intsin(a), std::sin(rad) * 32768.0, 8.0) << a;
  }
  for (int k = 0; k < 360; k += 7) {
    const double rad = k * 3.14159265358979323846 / 180.0;
    const long x = std::lround(std::cos(rad) * 10000), y = std::lround(std::sin(rad) * 10000);
    double want = std::atan2(double(y), double(x)) * kUnit;
    // atan2 is negative in the lower half plane, while arctan counts from 0 up to a full turn of
    // 0x20000.
    if (want < 0) want += 0x20000;
    long got = GTL::arctan(x, y);
    double diff = std::fabs(got - want);
    // Near angle 0 the two values may lie on either side of the wrap, so the shorter way round is
    // compared.
    diff = std::min(diff, 0x20000 - diff);
    EXPECT_LE(diff, 8.0) << k;
  }
  for (long v = 1; v < 32768; v += 37) {
    EXPECT_NEAR(GTL::arccos(v), std::acos(v / 32768.0) * kUnit, 30.0) << v;
  }
}

TEST(RasterMath, SpecialAngles) {
  EXPECT_EQ(GTL::arctan(5, 0), 0);
  EXPECT_EQ(GTL::arctan(0, 0), 0);
  EXPECT_EQ(GTL::arctan(-5, 0), 0x10000);
  EXPECT_EQ(GTL::arctan(0, 5), 0x8000);
  EXPECT_EQ(GTL::arctan(0, -5), 0x18000);
  EXPECT_EQ(GTL::arctan(7, 7), 0x4000);
  EXPECT_EQ(GTL::arccos(0), 0x8000);
  EXPECT_EQ(GTL::arccos(-3), 0x8000);
  EXPECT_EQ(GTL::arccos(32768), 0);
  EXPECT_EQ(GTL::intcos(0), 32768);
  EXPECT_EQ(GTL::intsin(0x8000), 32768);
  EXPECT_EQ(GTL::intcos(0x10000), -32768);
}

TEST(RasterMath, ArcStepNeverZero) {
  // Half widths with bit 1 set (hw | 2 == hw) and huge radii whose ratio
  // rounds to 1 must still give a step that ends an arc.
  for (long r : {2L, 6L, 10L, 24L, 1000L, 65534L, 65535L, 1L << 20, 1L << 28}) {
    EXPECT_GE(GTL::ArcStep(r), 1) << r;
  }
  EXPECT_EQ(GTL::ArcStep(0), 0);
  EXPECT_EQ(GTL::ArcStep(-2), 0);
  // Chords of radius r keep within about two subpixels of the arc.
  for (long r : {16L, 80L, 160L, 800L}) {
    // The middle of a chord lies r(1 - cos(half step)) inside the arc.
    const double half = GTL::ArcStep(r) / kUnit / 2.0;
    EXPECT_LT(r * (1.0 - std::cos(half)), 2.1) << r;
  }
}

TEST(RasterMath, OffsetsAndCrossings) {
  const long seg[4] = {0, 0, 160, 0};
  long s1[4], s2[4];
  ASSERT_EQ(Geo::LineTranslate(seg, s1, s2, 16), 1);
  EXPECT_EQ(s1[1], 16);  // +y side
  EXPECT_EQ(s2[1], -16);
  EXPECT_EQ(s1[2], 160);
  const long zero[4] = {5, 5, 5, 5};
  EXPECT_EQ(Geo::LineTranslate(zero, s1, s2, 16), 0);

  const long a[4] = {0, 0, 100, 100}, b[4] = {0, 100, 100, 0}, c[4] = {0, 10, 100, 110};
  const long touching[4] = {100, 100, 200, 0};
  long out[2];
  ASSERT_EQ(Geo::LineIntersect(a, b, out), 0);
  EXPECT_EQ(out[0], 50);
  EXPECT_EQ(out[1], 50);
  EXPECT_EQ(Geo::LineIntersect(a, c, out), -1);  // parallel
  ASSERT_EQ(Geo::LineIntersect(a, touching, out), 0);  // ends count
  EXPECT_EQ(out[0], 100);
  // The lines through both segments meet at (100,100), the end of a, but far only starts at x =
  // 300.
  const long far[4] = {300, 0, 400, -50};
  EXPECT_EQ(Geo::LineIntersect(a, far, out), -1);
}

}  // namespace
