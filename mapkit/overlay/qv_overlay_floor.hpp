#pragma once
// QVOverlayFloor: another keeper of overlay views, in which the views are
// the floor's own subviews, drawn in their order (the first lowest). The
// floor lies on a map view, its superview, and draws inside that map
// view's frame like the overlay container: ground overlay views in one pass,
// all other overlay views in another, each only when its overlay's bounding
// rect meets the visible map rect grown to twice its width and height.
// The map view itself does not use a floor: it draws its overlays through
// its overlay container.
//
// Main thread only.
//
// Ownership: a view the host owns on a map view; its overlay views are its own subviews; the map view is not held.

#include "mapkit/mapview/qv_geometry.hpp"
#include "platform/ui/view.hpp"

class QVMapView;

class QVOverlayFloor : public platform::ui::view {
 public:
  using platform::ui::view::view;

  // Its superview, when that is a map view; else none.
  QVMapView* mapView() const;
  // The map view's visible map rect grown to twice its width and height
  // about its centre; a zero rect without a map view.
  QVMapRect visibleMapRect() const;
  // Nothing without subviews; else each subview in order that is an
  // overlay view (a ground overlay view when `groundOverlays` is set, any
  // other overlay view when not) and whose overlay meets visibleMapRect()
  // draws (glRender). Views added or removed by a drawing view take effect
  // from the next call.
  void drawOverlaysWithIsGroundOverlayFlag(bool groundOverlays);
  // Every overlay subview drops its GL points.
  void referenceDidChange();
  // A new overlay subview computes its GL points at once.
  void did_add_subview(platform::ui::view& subview) override;
};
