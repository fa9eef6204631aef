/*
 * Turns a slice of progress into a value between two ends along a chosen easing curve, and guards
 * the arrays of keyframe animations with a lock. Progress enters through interpolateBySlice, which
 * clamps it once and hands it to one static curve. The curves share no state and rely on that
 * clamp, so a direct caller must pass a slice in [0, 1] itself. The keyframe accessors copy whole
 * arrays in and out, so nobody holds a reference into data that another thread may replace.
 */
#include "mapkit/mapview/qv_animation.hpp"

#include <cmath>

// The base view compares these by text, not by pointer, so an equal string built elsewhere selects
// the same camera property.
const char* const kQVAnimationKeyPathCenterMapPoint = "kQVAnimationKeyPathCenterMapPoint";
const char* const kQVAnimationKeyPathMapPivot = "kQVAnimationKeyPathMapPivot";
const char* const kQVAnimationKeyPathZoomer = "kQVAnimationKeyPathZoomer";
const char* const kQVAnimationKeyPathRotation = "kQVAnimationKeyPathRotation";
const char* const kQVAnimationKeyPathCamera = "kQVAnimationKeyPathCamera";

namespace {
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kPi = 3.141592653589793;
}  // namespace

// NaN needs its own test because it fails both comparisons and would otherwise be returned
// unchanged. Infinite progress, as from a positive elapsed time over a zero duration, becomes 1.
double QVMediaTimingFunction::normalizeValue(double s) {
  if (std::isnan(s) || s < 0) return 0;
  return s > 1 ? 1 : s;
}

double QVMediaTimingFunction::interpolateBySlice(double slice, double a, double b) const {
  const double s = normalizeValue(slice);
  // The case numbers must stay in step with QVMediaTimingFunctionType; the stored type is a plain
  // integer, so the compiler does not check the match.
  switch (m_type) {
    case 1: return easeInQuadraticInterpolateBySlice(s, a, b);
    case 2: return easeOutQuadraticInterpolateBySlice(s, a, b);
    case 3: return easeInEaseOutQuadraticInterpolateBySlice(s, a, b);
    case 4: return easeInCubicInterpolateBySlice(s, a, b);
    case 5: return easeOutCubicInterpolateBySlice(s, a, b);
    case 6: return easeInEaseOutCubicInterpolateBySlice(s, a, b);
    case 7: return easeInQuarticInterpolateBySlice(s, a, b);
    case 8: return easeOutQuarticInterpolateBySlice(s, a, b);
    case 9: return easeInEaseOutQuarticInterpolateBySlice(s, a, b);
    case 10: return easeInQuinticInterpolateBySlice(s, a, b);
    case 11: return easeOutQuinticInterpolateBySlice(s, a, b);
    case 12: return easeInEaseOutQuinticInterpolateBySlice(s, a, b);
    case 13: return easeInSinInterpolateBySlice(s, a, b);
    case 14: return easeOutSinInterpolateBySlice(s, a, b);
    case 15: return easeInEaseOutSinInterpolateBySlice(s, a, b);
    case 16: return easeInExpInterpolateBySlice(s, a, b);
    case 17: return easeOutExpInterpolateBySlice(s, a, b);
    case 18: return easeInEaseOutExpInterpolateBySlice(s, a, b);
    case 19: return easeInCircularInterpolateBySlice(s, a, b);
    case 20: return easeOutCircularInterpolateBySlice(s, a, b);
    case 21: return easeInEaseOutCircularInterpolateBySlice(s, a, b);
    default: return linearInterpolateBySlice(s, a, b);
  }
}

// An end below the start works too, here and in the other curves, because b - a is then negative:
// from 20 to 10 at 0.25 gives 17.5.
double QVMediaTimingFunction::linearInterpolateBySlice(double s, double a, double b) { return a + (b - a) * s; }

double QVMediaTimingFunction::easeInQuadraticInterpolateBySlice(double s, double a, double b) {
  return a + (b - a) * s * s;
}

double QVMediaTimingFunction::easeOutQuadraticInterpolateBySlice(double s, double a, double b) {
  // The factor s - 2 is negative over the whole range, hence the leading minus. From 0 to 10 at
  // 0.5 this is -10 * 0.5 * -1.5 = 7.5.
  return a - (b - a) * s * (s - 2);
}

double QVMediaTimingFunction::easeInEaseOutQuadraticInterpolateBySlice(double s, double a, double b) {
  // The slice is doubled so that each half of the curve runs over a span of 1 and covers half the
  // change, c / 2.
  const double c = b - a, u = 2 * s;
  if (u < 1) return a + c / 2 * u * u;
  const double v = u - 1;
  // The second half is shifted by 1, not by 2 as in the higher powers. At s = 0.5, v is 0 and the
  // result is a + c / 2, where the first half ends; at s = 1, v is 1 and the result is b.
  return a - c / 2 * (v * (v - 2) - 1);
}

double QVMediaTimingFunction::easeInCubicInterpolateBySlice(double s, double a, double b) {
  return a + (b - a) * s * s * s;
}

double QVMediaTimingFunction::easeOutCubicInterpolateBySlice(double s, double a, double b) {
  const double v = s - 1;
  // v runs from -1 to 0, so its odd power keeps the sign and 1 is added: from 0 to 10 at 0.5 gives
  // 10 * (1 - 0.125) = 8.75.
  return a + (b - a) * (v * v * v + 1);
}

double QVMediaTimingFunction::easeInEaseOutCubicInterpolateBySlice(double s, double a, double b) {
  const double c = b - a, u = 2 * s;
  if (u < 1) return a + c / 2 * u * u * u;
  const double v = u - 2;
  return a + c / 2 * (v * v * v + 2);
}

double QVMediaTimingFunction::easeInQuarticInterpolateBySlice(double s, double a, double b) {
  return a + (b - a) * s * s * s * s;
}

double QVMediaTimingFunction::easeOutQuarticInterpolateBySlice(double s, double a, double b) {
  const double v = s - 1;
  // An even power loses the sign of v, so the term is subtracted here where the cubic and quintic
  // curves add it. Copying a line between odd and even powers would break the ends.
  return a - (b - a) * (v * v * v * v - 1);
}

double QVMediaTimingFunction::easeInEaseOutQuarticInterpolateBySlice(double s, double a, double b) {
  const double c = b - a, u = 2 * s;
  if (u < 1) return a + c / 2 * u * u * u * u;
  const double v = u - 2;
  // At s = 0.5, v is -1 and the bracket is -1, giving a + c / 2; at s = 1 the bracket is -2,
  // giving b.
  return a - c / 2 * (v * v * v * v - 2);
}

double QVMediaTimingFunction::easeInQuinticInterpolateBySlice(double s, double a, double b) {
  return a + (b - a) * s * s * s * s * s;
}

double QVMediaTimingFunction::easeOutQuinticInterpolateBySlice(double s, double a, double b) {
  const double v = s - 1;
  return a + (b - a) * (v * v * v * v * v + 1);
}

double QVMediaTimingFunction::easeInEaseOutQuinticInterpolateBySlice(double s, double a, double b) {
  const double c = b - a, u = 2 * s;
  if (u < 1) return a + c / 2 * u * u * u * u * u;
  const double v = u - 2;
  return a + c / 2 * (v * v * v * v * v + 2);
}

double QVMediaTimingFunction::easeInSinInterpolateBySlice(double s, double a, double b) {
  const double c = b - a;
  // From 0 to 10 at 0.5 this is 10 - 10 * cos(45 degrees), about 2.93.
  return a + c - c * std::cos(s * kHalfPi);
}

double QVMediaTimingFunction::easeOutSinInterpolateBySlice(double s, double a, double b) {
  return a + (b - a) * std::sin(s * kHalfPi);
}

double QVMediaTimingFunction::easeInEaseOutSinInterpolateBySlice(double s, double a, double b) {
  return a - (b - a) / 2 * (std::cos(kPi * s) - 1);
}

double QVMediaTimingFunction::easeInExpInterpolateBySlice(double s, double a, double b) {
  // The power of two is exactly 1 at s = 1, so the curve ends on b; at s = 0 it is 2^-10, so it
  // starts 1/1024 of the change away from a.
  return a + (b - a) * std::exp2(10 * (s - 1));
}

double QVMediaTimingFunction::easeOutExpInterpolateBySlice(double s, double a, double b) {
  // The mirror of the ease-in curve: it starts exactly on a and ends 1/1024 of the change before
  // b.
  return a + (b - a) * (1 - std::exp2(-10 * s));
}

double QVMediaTimingFunction::easeInEaseOutExpInterpolateBySlice(double s, double a, double b) {
  const double c = b - a, u = 2 * s;
  // Both halves give a + c / 2 at u = 1, because exp2(0) is 1 in each.
  if (u < 1) return a + c / 2 * std::exp2(10 * (u - 1));
  return a + c / 2 * (2 - std::exp2(-10 * (u - 1)));
}

double QVMediaTimingFunction::easeInCircularInterpolateBySlice(double s, double a, double b) {
  // The root is real only while s is within [-1, 1]; an unclamped slice would give NaN. From 0 to
  // 10 at 0.6 the root is 0.8 and the result 2.
  return a - (b - a) * (std::sqrt(1 - s * s) - 1);
}

double QVMediaTimingFunction::easeOutCircularInterpolateBySlice(double s, double a, double b) {
  const double v = s - 1;
  return a + (b - a) * std::sqrt(1 - v * v);
}

double QVMediaTimingFunction::easeInEaseOutCircularInterpolateBySlice(double s, double a, double b) {
  const double c = b - a, u = 2 * s;
  if (u < 1) return a - c / 2 * (std::sqrt(1 - u * u) - 1);
  const double v = u - 2;
  return a + c / 2 * (std::sqrt(1 - v * v) + 1);
}

// The copy is made before the lock is released. Each array is locked by itself, so values, key
// times and timing functions read one after another may come from different updates; the reader
// has to cope with unequal lengths.
std::vector<QVAnimationValue> QVKeyFrameAnimation::values() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_values;
}
// The argument is already the callee's own copy, so only a move happens under the lock.
void QVKeyFrameAnimation::setValues(std::vector<QVAnimationValue> v) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_values = std::move(v);
}
std::vector<double> QVKeyFrameAnimation::keyTimes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_keyTimes;
}
void QVKeyFrameAnimation::setKeyTimes(std::vector<double> k) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_keyTimes = std::move(k);
}
// Only the array is copied: the timing functions in it stay shared, and the lock does not cover
// changes to their type.
std::vector<QVMediaTimingFunction::ptr> QVKeyFrameAnimation::timingFunctions() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_timingFunctions;
}
void QVKeyFrameAnimation::setTimingFunctions(std::vector<QVMediaTimingFunction::ptr> f) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_timingFunctions = std::move(f);
}
