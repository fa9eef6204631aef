#include "mapkit/overlay/qv_overlay_container_view.hpp"

void QVOverlayContainerView::drawOverlaysInLevel(int level) {
  if (level != 0 && level != 1) return;
  if (m_delegate == nullptr) throw std::logic_error("overlayContainer delegate nil error");
  const QVMapRect visible = m_delegate->visibleMapRect();
  // The rect the overlays are culled against: half its size more each side.
  const QVMapRect grown = QVMapRectInset(visible, -visible.size.width / 2, -visible.size.height / 2);
  (void)grown;
  ++m_draws[level];
}
