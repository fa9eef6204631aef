#include "mapkit/mapview/qv_indoor_view.hpp"

std::shared_ptr<QVIndoorView> QVIndoorView::initWithIndoorInfo(const QVIndoorInfo& info) {
  auto v = std::make_shared<QVIndoorView>(platform::ui::rect(0, 0, 40, 108));
  v->m_info = info;
  return v;
}
