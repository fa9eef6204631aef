#pragma once
// What the navigation manager asks of the navigation view and the head-up
// display: the update calls it makes as guidance goes on. The navigation UI
// declares and implements them (the manager uses the UI, never the other way
// round); every method has an empty default body, so a view shows what it
// chooses to. The manager holds the views weakly and calls them on the main
// thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "navi/api/vexa_navi_info.hpp"
#include "navi/api/vexa_navi_point.hpp"
#include "navi/api/vexa_navi_values.hpp"
#include "navi/ui/vexa_navi_view_internal_delegate.hpp"
#include "platform/graphics/image.hpp"

class VexaNaviViewUpdates {
 public:
  virtual ~VexaNaviViewUpdates() = default;

  // 0 none, 1 real-position guidance, 2 simulation.
  virtual void setNaviMode(std::int64_t) {}
  // 1 drive, 2 walk.
  virtual void setNaviType(std::int64_t) {}
  // Who hears the user's actions (held weakly; null for nobody).
  virtual void setInternalDelegate(const std::shared_ptr<VexaNaviViewInternalDelegate>&) {}
  // Browsing the route (the top panel and bottom bar at status 0), or back
  // to following the car.
  virtual void changedToBrowseStatus(bool /*browsing*/) {}
  // The map turned north up and flat, fitted to the region around `centre`.
  virtual void setMapViewRegionWithBounds(const VexaNaviPointBounds&, const VexaNaviPoint& /*centre*/) {}
  // The view's own switches.
  virtual bool showTrafficLayer() const { return true; }
  virtual bool showCamera() const { return true; }
  virtual bool showTurnArrow() const { return true; }

  // Follow the car from `point` (nothing for no point).
  virtual void updateInternalMapViewToNaviModeWithPoint(const std::optional<VexaNaviPoint>&) {}
  virtual void showRouteWithCoordinateArray(const std::vector<VexaNaviPoint>&) {}
  virtual void showRouteWithCoordinateArray(const std::vector<VexaNaviPoint>&,
                                            const std::vector<VexaNaviTrafficStatus>& /*statuses*/) {}
  virtual void showRouteStartPoint(const VexaNaviPoint& /*start*/, const VexaNaviPoint& /*end*/,
                                   const std::optional<std::vector<VexaNaviPoint>>& /*wayPoints*/) {}
  virtual void hideAllRoutePolylines() {}
  virtual void hideAllRoutePointAnnotations() {}
  virtual void updateTurnArrowPolyline(const std::vector<VexaNaviPoint>& /*currentSegment*/,
                                       const std::vector<VexaNaviPoint>& /*nextSegment*/) {}
  virtual void hideTurnArrowPolyline() {}
  virtual void showCameraWithCameraArray(const std::vector<VexaNaviCameraInfo>&) {}
  virtual void hideCamera() {}
  virtual void updateUIWithNaviInfo(const VexaNaviInfo&) {}
  virtual void updateTopIndicatorViewWithNaviInfo(const std::optional<VexaNaviInfo>&) {}
  virtual void updateUIWithCarLocation(const VexaNaviCarLocation&) {}
  virtual void showLaneInfoView(const std::vector<std::string>& /*back*/, const std::vector<std::string>& /*select*/) {}
  virtual void hideLaneInfoView() {}
  virtual void showCrossImageView(const platform::graphics::image&) {}
  virtual void hideCrossImageView() {}
  virtual void updateTrafficBarViewWithTrafficStatuses(const std::optional<std::vector<VexaNaviTrafficStatus>>&) {}
  // The driven fraction of the route, 0 to 1.
  virtual void updateTrafficBarViewWithPositionPercent(double) {}
};

class VexaNaviHUDViewUpdates {
 public:
  virtual ~VexaNaviHUDViewUpdates() = default;
  virtual void updateHUDViewWithNaviInfo(const VexaNaviInfo&) {}
  virtual void updateHUDWithRoadName(const std::string&) {}
  virtual void updateHUDViewWithIconType(std::int32_t /*iconType*/, std::int32_t /*remainDistance*/) {}
  virtual void updateHUDViewWithRemainDistance(std::int32_t /*metres*/, std::int32_t /*seconds*/) {}
};
