/*
 * Raises the selected view both when it is chosen and when it is added, so either order works.
 */
#include "mapkit/overlay/qv_annotation_floor.hpp"

void QVAnnotationFloor::setSelectedAnnotationView(std::shared_ptr<platform::ui::view> v) {
  m_selected = std::move(v);
  if (m_selected && m_selected->superview() == this) bring_subview_to_front(m_selected.get());
}

void QVAnnotationFloor::did_add_subview(platform::ui::view& v) {
  if (m_selected.get() == &v) bring_subview_to_front(&v);
}
