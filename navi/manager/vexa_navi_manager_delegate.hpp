#pragma once
// What the navigation manager tells its host. Every method has an empty
// default body (an optional method): a delegate that lacks one misses that
// event, and the manager's own reaction happens regardless. The answered
// question returns std::optional: no answer counts as NO.
//
// Threads: every call on the main queue, except getSoundPlayState, which the
// engine asks on its own guidance thread while it waits (answer at once,
// without waiting for the main thread).
//
// Ownership: the manager does not own its delegate: a plain pointer the host clears, or a shared one held weakly.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "navi/api/vexa_navi_error.hpp"
#include "navi/api/vexa_navi_info.hpp"
#include "navi/api/vexa_navi_location.hpp"

class VexaNaviManager;
namespace platform::ui {
class view_controller;
}  // namespace platform::ui

class VexaNaviManagerDelegate {
 public:
  virtual ~VexaNaviManagerDelegate() = default;

  // No GPS permission (-2), a view controller already shown (-3).
  virtual void error(VexaNaviManager&, const navi::Error&) {}
  virtual void onCalculateRouteSuccess(VexaNaviManager&) {}
  // The bridge's error: the engine's route request state as code.
  virtual void onCalculateRouteFailure(VexaNaviManager&, const navi::Error&) {}
  // Guidance started: 1 on real positions, 2 simulated.
  virtual void didStartNavi(VexaNaviManager&, int /*naviMode*/) {}
  // The user left the route.
  virtual void needRecalculateRouteForYaw(VexaNaviManager&) {}
  virtual void playNaviSoundString(VexaNaviManager&, const std::string& /*text*/, std::int32_t /*soundType*/) {}
  // A copy of the guidance snapshot, the host's to keep or change.
  virtual void didUpdateNaviInfo(VexaNaviManager&, VexaNaviInfo /*info*/) {}
  // Always the manager's one location object, updated in place.
  virtual void didUpdateNaviLocation(VexaNaviManager&, const VexaNaviLocation&) {}
  virtual void didUpdateTrafficStatuses(VexaNaviManager&) {}
  // Whether a text is being spoken now (engine thread).
  virtual std::optional<bool> getSoundPlayState(VexaNaviManager&) { return std::nullopt; }
  virtual void onArrivedWayPoint(VexaNaviManager&, std::int32_t /*index*/) {}
  virtual void onArrivedDestination(VexaNaviManager&) {}
  virtual void didEndEmulatorNavi(VexaNaviManager&) {}
  // The navigation or head-up view controller is on screen, or gone.
  virtual void didPresentNaviViewController(VexaNaviManager&, const std::shared_ptr<platform::ui::view_controller>&) {}
  virtual void didDismissNaviViewController(VexaNaviManager&, const std::shared_ptr<platform::ui::view_controller>&) {}
};
