#pragma once
// The compass of the map view: a 36 x 36-point control that shows the map's
// rotation and tells its delegate when it is tapped.
//
// Minimal module: it keeps its degree and its delegate; the disc, the ticks,
// the arrow, the custom image and the tap are not built yet.
//
// Main thread only.

#include <memory>

#include "platform/ui/view.hpp"

class QVCompassView;

class QVCompassViewDelegate {
 public:
  virtual ~QVCompassViewDelegate() = default;
  virtual void compassViewDidTapped(QVCompassView&) {}
};

class QVCompassView : public platform::ui::view {
 public:
  static constexpr double kSide = 36;
  static std::shared_ptr<QVCompassView> initWithDegree(double degree);
  using platform::ui::view::view;

  double degree() const { return m_degree; }
  void updateDegree(double degree, bool animated, double duration);
  QVCompassViewDelegate* delegate() const { return m_delegate; }
  void setDelegate(QVCompassViewDelegate* d) { m_delegate = d; }  // not owned

 private:
  double m_degree = 0;
  QVCompassViewDelegate* m_delegate = nullptr;
};
