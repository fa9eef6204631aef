#include "mapkit/mapview/qv_scale_view.hpp"

#include <cmath>

void QVScaleView::updateOrigin(platform::ui::point origin) {
  platform::ui::rect f = frame();
  f.origin = origin;
  set_frame(f);
}

void QVScaleView::updateWithDistanceInMeters(double pointsPerMeter, bool, double) {
  if (!std::isfinite(pointsPerMeter) || pointsPerMeter <= 0) return;
  m_distanceInMeters = pointsPerMeter;
  ++m_updates;
}
