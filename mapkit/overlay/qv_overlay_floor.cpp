/*
 * Draws the overlay views that are its subviews, one kind per pass. A drawing call takes the
 * culling rect from the map view above it, then filters a copy of the subviews by kind and by
 * bounding rect. Subviews that are not overlay views are passed over, and a view gets its
 * referenceDidChange on being added as well as when the floor gets one.
 */
#include "mapkit/overlay/qv_overlay_floor.hpp"

#include <memory>
#include <vector>

#include "mapkit/mapview/qv_map_view.hpp"
#include "mapkit/overlay/qv_overlay_container_view.hpp"
#include "mapkit/overlay/qv_overlay_view.hpp"

QVMapView* QVOverlayFloor::mapView() const { return dynamic_cast<QVMapView*>(superview()); }

QVMapRect QVOverlayFloor::visibleMapRect() const {
  QVMapView* map = mapView();
  return QVOverlayCullingRect(map != nullptr ? map->visibleMapRect() : QVMapRect{});
}

void QVOverlayFloor::drawOverlaysWithIsGroundOverlayFlag(bool groundOverlays) {
  if (subviews().empty()) return;
  const QVMapRect culling = visibleMapRect();
  // A view may change the floor while it draws: draw from a copy, which
  // also keeps every view alive until it has drawn.
  const std::vector<platform::ui::view::ptr> views = subviews();
  for (const platform::ui::view::ptr& v : views) {
    auto* overlayView = dynamic_cast<QVOverlayView*>(v.get());
    if (overlayView == nullptr) continue;
    // Both sides are bools, so the ground pass and the other pass never draw the same view.
    if ((dynamic_cast<QVGroundOverlayView*>(overlayView) != nullptr) != groundOverlays) continue;
    const QVOverlay* o = overlayView->overlay().get();
    if (o != nullptr && QVOverlayReachesInto(o->boundingMapRect(), culling)) overlayView->glRender();
  }
}

void QVOverlayFloor::referenceDidChange() {
  const std::vector<platform::ui::view::ptr> views = subviews();
  for (const platform::ui::view::ptr& v : views)
    if (auto* overlayView = dynamic_cast<QVOverlayView*>(v.get())) overlayView->referenceDidChange();
}

void QVOverlayFloor::did_add_subview(platform::ui::view& subview) {
  if (auto* overlayView = dynamic_cast<QVOverlayView*>(&subview)) overlayView->referenceDidChange();
}
