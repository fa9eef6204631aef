#include "mapkit/mapview/qv_compass_view.hpp"

std::shared_ptr<QVCompassView> QVCompassView::initWithDegree(double degree) {
  auto v = std::make_shared<QVCompassView>(platform::ui::rect(0, 0, kSide, kSide));
  v->m_degree = degree;
  return v;
}

void QVCompassView::updateDegree(double degree, bool, double) { m_degree = degree; }
