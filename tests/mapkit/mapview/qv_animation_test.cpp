/*
 * Checks the easing curves by type number and the defaults of the animation objects. The curve
 * tests go through EaseCurve, which builds a timing function for a type and asks it for the value
 * at slice s between a and b. Types 1 to 21 run in threes (in, out, in-out), and the numbers tried
 * outside them are linear. Types 16 to 18 have an end test of their own because they miss an end
 * value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mapkit/mapview/qv_animation.hpp"

namespace {

constexpr double kCurveNaN = std::numeric_limits<double>::quiet_NaN();

double EaseCurve(std::int64_t type, double s, double a, double b) {
  return QVMediaTimingFunction(type).interpolateBySlice(s, a, b);
}

TEST(QVAnimationCurves, EveryTypeClampsItsSlice) {
  for (std::int64_t t = -1; t <= 22; ++t) {
    // These three do not reach both a and b exactly, so the end checks below would fail for them;
    // ExponentialEnds covers them.
    if (t == 16 || t == 17 || t == 18) continue;
    EXPECT_NEAR(EaseCurve(t, -0.5, 10, 4), 10, 1e-12) << t;
    EXPECT_NEAR(EaseCurve(t, 1.7, 10, 4), 4, 1e-12) << t;
    EXPECT_NEAR(EaseCurve(t, kCurveNaN, 10, 4), 10, 1e-12) << t;
    EXPECT_NEAR(EaseCurve(t, 0, 2, 6), 2, 1e-12) << t;
    EXPECT_NEAR(EaseCurve(t, 1, 2, 6), 6, 1e-12) << t;
    for (double s : {0.0, 0.3, 0.5, 0.9}) EXPECT_DOUBLE_EQ(EaseCurve(t, s, 7, 7), 7) << t;
  }
}

TEST(QVAnimationCurves, OutOfRangeTypesAreLinear) {
  for (std::int64_t t : {0, 22, -1, 100})
    for (double s : {0.1, 0.25, 0.8}) EXPECT_DOUBLE_EQ(EaseCurve(t, s, 2, 12), 2 + 10 * s);
  EXPECT_DOUBLE_EQ(EaseCurve(9, 0.5, 2, 12), 7);
}

TEST(QVAnimationCurves, ExponentialEnds) {
  // A range of 1024 makes the gap at an end a whole or half unit: type 16 starts at 3 + 1 = 4,
  // type 17 stops at 1026, and type 18 runs from 3.5 to 1026.5.
  const double a = 3, c = 1024;
  EXPECT_DOUBLE_EQ(EaseCurve(16, 0, a, a + c), a + c / 1024);
  EXPECT_DOUBLE_EQ(EaseCurve(16, 1, a, a + c), a + c);
  EXPECT_DOUBLE_EQ(EaseCurve(17, 0, a, a + c), a);
  EXPECT_DOUBLE_EQ(EaseCurve(17, 1, a, a + c), a + c * (1 - 1.0 / 1024));
  EXPECT_DOUBLE_EQ(EaseCurve(18, 0, a, a + c), a + c / 2048);
  EXPECT_DOUBLE_EQ(EaseCurve(18, 0.5, a, a + c), a + c / 2);
  EXPECT_DOUBLE_EQ(EaseCurve(18, 1, a, a + c), a + c * (1 - 1.0 / 2048));
}

TEST(QVAnimationCurves, ShapesOfTheCurves) {
  // EaseCurve-in is below the line, ease-out above it, in-out symmetric.
  for (std::int64_t in : {1, 4, 7, 10, 13, 16, 19}) {
    EXPECT_LT(EaseCurve(in, 0.3, 0, 1), 0.3) << in;
    EXPECT_GT(EaseCurve(in + 1, 0.3, 0, 1), 0.3) << in + 1;
    EXPECT_NEAR(EaseCurve(in + 2, 0.25, 0, 1) + EaseCurve(in + 2, 0.75, 0, 1), 1, 1e-12) << in + 2;
  }
  // A decreasing range is eased the same way the other way round.
  for (std::int64_t t = 0; t < 22; ++t)
    EXPECT_NEAR(EaseCurve(t, 0.3, 10, 4), 10 - 6 * (EaseCurve(t, 0.3, 0, 1)), 1e-12) << t;
  // 1 - 0.5^4 is 15/16, so 15 of 16; the cubic below gives 0.5^3 = 1/8, so 1 of 8.
  EXPECT_DOUBLE_EQ(QVMediaTimingFunction::easeOutQuarticInterpolateBySlice(0.5, 0, 16), 15);
  EXPECT_DOUBLE_EQ(QVMediaTimingFunction::easeInCubicInterpolateBySlice(0.5, 0, 8), 1);
}

TEST(QVAnimationObjects, DefaultsAndFactories) {
  auto a = QVBasicAnimation::animationWithKeyPath(kQVAnimationKeyPathZoomer);
  EXPECT_EQ(a->keyPath(), "kQVAnimationKeyPathZoomer");
  EXPECT_EQ(a->duration(), 0);
  EXPECT_EQ(a->elapse(), 0);
  ASSERT_TRUE(a->timingFunction());
  EXPECT_EQ(a->timingFunction()->type(), 0);
  EXPECT_FALSE(a->completion());
  EXPECT_FALSE(a->userData().has_value());
  // An unset end value is monostate, not zero.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(a->fromValue));
  auto k = QVKeyFrameAnimation::animationWithKeyPath(kQVAnimationKeyPathCenterMapPoint);
  k->setValues({QVMapPoint{1, 2}, QVMapPoint{3, 4}});
  k->setKeyTimes({0, 1});
  EXPECT_EQ(k->values().size(), 2u);
  EXPECT_EQ(std::get<QVMapPoint>(k->values()[1]), (QVMapPoint{3, 4}));
  EXPECT_STREQ(kQVAnimationKeyPathCamera, "kQVAnimationKeyPathCamera");
  EXPECT_STREQ(kQVAnimationKeyPathRotation, "kQVAnimationKeyPathRotation");
  EXPECT_STREQ(kQVAnimationKeyPathMapPivot, "kQVAnimationKeyPathMapPivot");
}

}  // namespace
