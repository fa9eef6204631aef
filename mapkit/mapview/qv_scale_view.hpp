#pragma once
// The scale bar of the map view: its origin and the scale it shows (screen
// points per metre).
//
// Minimal module: it keeps its origin and the last scale it was given; the
// segment search, the legend and the drawing are not built yet.
//
// Main thread only.

#include <memory>

#include "platform/ui/view.hpp"

class QVScaleView : public platform::ui::view {
 public:
  static std::shared_ptr<QVScaleView> make() {
    return std::make_shared<QVScaleView>(platform::ui::rect(0, 0, 150, 30));
  }
  using platform::ui::view::view;

  void updateOrigin(platform::ui::point origin);
  // Points per metre; non-finite or non-positive values are ignored.
  void updateWithDistanceInMeters(double pointsPerMeter, bool animated, double duration);
  double distanceInMeters() const { return m_distanceInMeters; }
  int updates() const { return m_updates; }
  // The regular style over the standard map, the light one over the others.
  bool useRegularStyle() const { return m_useRegularStyle; }
  void setUseRegularStyle(bool regular) { m_useRegularStyle = regular; }

 private:
  double m_distanceInMeters = 0;
  int m_updates = 0;
  bool m_useRegularStyle = true;
};
