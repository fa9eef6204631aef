#pragma once
// Map animations: value objects that describe how one camera property
// (centre, pivot, zoom, rotation or tilt) moves over time. They do not run
// themselves: the GL base view (qv_base_map_view.hpp) keeps the running
// ones, grows their elapsed time once a frame, takes the value at the
// current progress and applies it to the camera; it runs an animation's
// completion exactly once, when the animation leaves it (after its expiring
// frame, when a new animation of the same key path replaces it, or when it
// is removed by key path).
//
// Values are numbers (zoom, rotation, tilt) or map points (centre, pivot):
// QVAnimationValue holds either.
//
// QVMediaTimingFunction eases a slice of progress by one of 22 curves
// (QVMediaTimingFunctionType 0-21; any other type is linear). The slice is
// clamped to [0, 1] first (NaN becomes 0).
//
// Main thread, except QVKeyFrameAnimation's three arrays, which are read and
// written atomically.
//
// Ownership: values shared by the caller and the base view that runs them; a completion is held until it runs.

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "mapkit/mapview/qv_geometry.hpp"

// The camera properties an animation moves (each text is its own name).
extern const char* const kQVAnimationKeyPathCenterMapPoint;
extern const char* const kQVAnimationKeyPathMapPivot;
extern const char* const kQVAnimationKeyPathZoomer;
extern const char* const kQVAnimationKeyPathRotation;
extern const char* const kQVAnimationKeyPathCamera;

// None, a number or a map point.
using QVAnimationValue = std::variant<std::monostate, double, QVMapPoint>;

enum QVMediaTimingFunctionType : std::int64_t {
  QVMediaTimingFunctionLinear = 0,
  QVMediaTimingFunctionEaseInQuadratic = 1,
  QVMediaTimingFunctionEaseOutQuadratic = 2,
  QVMediaTimingFunctionEaseInEaseOutQuadratic = 3,
  QVMediaTimingFunctionEaseInCubic = 4,
  QVMediaTimingFunctionEaseOutCubic = 5,
  QVMediaTimingFunctionEaseInEaseOutCubic = 6,
  QVMediaTimingFunctionEaseInQuartic = 7,
  QVMediaTimingFunctionEaseOutQuartic = 8,
  QVMediaTimingFunctionEaseInEaseOutQuartic = 9,
  QVMediaTimingFunctionEaseInQuintic = 10,
  QVMediaTimingFunctionEaseOutQuintic = 11,
  QVMediaTimingFunctionEaseInEaseOutQuintic = 12,
  QVMediaTimingFunctionEaseInSin = 13,
  QVMediaTimingFunctionEaseOutSin = 14,
  QVMediaTimingFunctionEaseInEaseOutSin = 15,
  QVMediaTimingFunctionEaseInExp = 16,
  QVMediaTimingFunctionEaseOutExp = 17,
  QVMediaTimingFunctionEaseInEaseOutExp = 18,
  QVMediaTimingFunctionEaseInCircular = 19,
  QVMediaTimingFunctionEaseOutCircular = 20,
  QVMediaTimingFunctionEaseInEaseOutCircular = 21,
};

class QVMediaTimingFunction {
 public:
  using ptr = std::shared_ptr<QVMediaTimingFunction>;
  static ptr functionWithType(std::int64_t type) { return std::make_shared<QVMediaTimingFunction>(type); }
  explicit QVMediaTimingFunction(std::int64_t type = 0) : m_type(type) {}

  std::int64_t type() const { return m_type; }
  void setType(std::int64_t t) { m_type = t; }

  // [0, 1]; NaN gives 0.
  static double normalizeValue(double slice);
  // The value between start and end at the clamped slice, by this curve.
  double interpolateBySlice(double slice, double start, double end) const;

  // The curves themselves (they do not clamp).
  static double linearInterpolateBySlice(double s, double a, double b);
  static double easeInQuadraticInterpolateBySlice(double s, double a, double b);
  static double easeOutQuadraticInterpolateBySlice(double s, double a, double b);
  static double easeInEaseOutQuadraticInterpolateBySlice(double s, double a, double b);
  static double easeInCubicInterpolateBySlice(double s, double a, double b);
  static double easeOutCubicInterpolateBySlice(double s, double a, double b);
  static double easeInEaseOutCubicInterpolateBySlice(double s, double a, double b);
  static double easeInQuarticInterpolateBySlice(double s, double a, double b);
  static double easeOutQuarticInterpolateBySlice(double s, double a, double b);
  static double easeInEaseOutQuarticInterpolateBySlice(double s, double a, double b);
  static double easeInQuinticInterpolateBySlice(double s, double a, double b);
  static double easeOutQuinticInterpolateBySlice(double s, double a, double b);
  static double easeInEaseOutQuinticInterpolateBySlice(double s, double a, double b);
  static double easeInSinInterpolateBySlice(double s, double a, double b);
  static double easeOutSinInterpolateBySlice(double s, double a, double b);
  static double easeInEaseOutSinInterpolateBySlice(double s, double a, double b);
  static double easeInExpInterpolateBySlice(double s, double a, double b);
  static double easeOutExpInterpolateBySlice(double s, double a, double b);
  static double easeInEaseOutExpInterpolateBySlice(double s, double a, double b);
  static double easeInCircularInterpolateBySlice(double s, double a, double b);
  static double easeOutCircularInterpolateBySlice(double s, double a, double b);
  static double easeInEaseOutCircularInterpolateBySlice(double s, double a, double b);

 private:
  std::int64_t m_type;
};

// QVMediaTiming: duration and elapse, seconds.
class QVAnimation {
 public:
  using ptr = std::shared_ptr<QVAnimation>;
  virtual ~QVAnimation() = default;

  // A new animation of class T (duration 0, elapse 0, linear, no
  // completion).
  template <class T = QVAnimation>
  static std::shared_ptr<T> animation() {
    return std::make_shared<T>();
  }

  double duration() const { return m_duration; }
  void setDuration(double d) { m_duration = d; }
  double elapse() const { return m_elapse; }
  void setElapse(double e) { m_elapse = e; }
  const QVMediaTimingFunction::ptr& timingFunction() const { return m_timing; }
  void setTimingFunction(QVMediaTimingFunction::ptr f) { m_timing = std::move(f); }
  const std::function<void()>& completion() const { return m_completion; }
  void setCompletion(std::function<void()> c) { m_completion = std::move(c); }
  // Carried for the creator; never read by the animation system.
  const std::any& userData() const { return m_userData; }
  void setUserData(std::any d) { m_userData = std::move(d); }

 private:
  double m_duration = 0;
  double m_elapse = 0;
  QVMediaTimingFunction::ptr m_timing = QVMediaTimingFunction::functionWithType(0);
  std::function<void()> m_completion;
  std::any m_userData;
};

class QVPropertyAnimation : public QVAnimation {
 public:
  using ptr = std::shared_ptr<QVPropertyAnimation>;
  template <class T>
  static std::shared_ptr<T> animationWithKeyPath(std::string keyPath) {
    std::shared_ptr<T> a = QVAnimation::animation<T>();
    a->setKeyPath(std::move(keyPath));
    return a;
  }
  const std::string& keyPath() const { return m_keyPath; }
  void setKeyPath(std::string k) { m_keyPath = std::move(k); }

 private:
  std::string m_keyPath;
};

class QVBasicAnimation : public QVPropertyAnimation {
 public:
  using ptr = std::shared_ptr<QVBasicAnimation>;
  static ptr animationWithKeyPath(std::string keyPath) {
    return QVPropertyAnimation::animationWithKeyPath<QVBasicAnimation>(std::move(keyPath));
  }
  QVAnimationValue fromValue;
  QVAnimationValue toValue;
  QVAnimationValue byValue;  // nothing sets or reads it
};

class QVKeyFrameAnimation : public QVPropertyAnimation {
 public:
  using ptr = std::shared_ptr<QVKeyFrameAnimation>;
  static ptr animationWithKeyPath(std::string keyPath) {
    return QVPropertyAnimation::animationWithKeyPath<QVKeyFrameAnimation>(std::move(keyPath));
  }
  // Copies, read and written under the animation's lock.
  std::vector<QVAnimationValue> values() const;
  void setValues(std::vector<QVAnimationValue> v);
  // Progress fractions rising from 0 to 1, one per value.
  std::vector<double> keyTimes() const;
  void setKeyTimes(std::vector<double> k);
  // One per segment: entry k-1 eases the segment from value k-1 to value k.
  std::vector<QVMediaTimingFunction::ptr> timingFunctions() const;
  void setTimingFunctions(std::vector<QVMediaTimingFunction::ptr> f);

 private:
  mutable std::mutex m_mutex;
  std::vector<QVAnimationValue> m_values;
  std::vector<double> m_keyTimes;
  std::vector<QVMediaTimingFunction::ptr> m_timingFunctions;
};
