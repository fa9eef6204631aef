#pragma once
// What the navigation manager asks of the head-up display: the update calls
// it makes as guidance goes on (the navigation view's are its own methods,
// vexa_navi_view.hpp). The navigation UI declares and implements them (the
// manager uses the UI, never the other way round); every method has an empty
// default body. The manager holds the view weakly and calls it on the main
// thread only.
//
// Ownership: an interface the manager calls; the manager holds its implementer weakly.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "navi/api/vexa_navi_info.hpp"
#include "navi/api/vexa_navi_point.hpp"
#include "navi/api/vexa_navi_values.hpp"
#include "platform/graphics/image.hpp"

class VexaNaviHUDViewUpdates {
 public:
  virtual ~VexaNaviHUDViewUpdates() = default;
  virtual void updateHUDViewWithNaviInfo(const VexaNaviInfo&) {}
  virtual void updateHUDWithRoadName(const std::string&) {}
  virtual void updateHUDViewWithIconType(std::int32_t /*iconType*/, std::int32_t /*remainDistance*/) {}
  virtual void updateHUDViewWithRemainDistance(std::int32_t /*metres*/, std::int32_t /*seconds*/) {}
  // Back to the empty display of a drive not begun: no manoeuvre, road,
  // remaining distance or time, no speed limit (the drive has ended).
  virtual void resetHUDView() {}
  // No speed limit badge (a new route starts without the old one's camera).
  virtual void HUDViewHideSpeedView() {}
};
