/*
 * Asks the delegate first on each add and remove; a false answer sends the call to the matching
 * did-callback and returns, so the base layer is not told of it.
 */
#include "mapkit/mapview/qv_map_layer.hpp"

void QVMapLayer::add_animation(const std::shared_ptr<platform::ui::animation>& a, const std::string& key) {
  if (m_delegate != nullptr && !m_delegate->mapLayerCanHandleAnimation(*this, a, key)) {
    m_delegate->mapLayerDidAddAnimation(*this, a, key);
    return;
  }
  platform::ui::layer::add_animation(a, key);
}

void QVMapLayer::remove_animation(const std::string& key) {
  if (m_delegate != nullptr && !m_delegate->mapLayerCanHandleAnimationForKey(*this, key)) {
    m_delegate->mapLayerDidRemoveAnimationForKey(*this, key);
    return;
  }
  platform::ui::layer::remove_animation(key);
}
