#pragma once
// What the engine bridges tell the navigation manager. Every method has an
// empty default body (an optional method); respondsTo() says which ones a
// delegate really implements, so a bridge builds no values for an event
// nobody listens to. Methods that answer the engine return std::optional:
// no answer counts as NO.
//
// Threads: the posted events arrive on the main queue; the answered ones
// (the voice play state, the matched-route change) on the engine's thread,
// while the engine waits.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "navi/api/vexa_navi_error.hpp"
#include "navi/api/vexa_navi_info.hpp"
#include "navi/api/vexa_navi_values.hpp"
#include "platform/graphics/image.hpp"

// What both engine bridges are to their delegate: the first argument of
// every event, so a delegate serving two bridges can tell them apart.
class VexaNaviBridge {
 public:
  virtual ~VexaNaviBridge() = default;
};

enum class VexaNaviDelegateMethod {
  onCalculateRouteFailure,
  onCalculateRouteSuccess,
  onOffRoute,
  onRouteDestory,
  onEndEmulatorNavi,
  onUpdateNaviInfo,
  onCarLocationChange,
  getSoundPlayState,
  onGetNaviSoundString,
  lockScreenNaviTips,
  onArrivedDestination,
  onArrivedWayPoint,
  // Driving additions.
  onJamToReroute,
  onMatchRouteChanged,
  onShowCrossImage,
  onHideCrossImage,
  onShowLane,
  onHideLane,
  onUpdateTrafficStatusesBar,
  onShowTrafficPanelImage,
  onHideTrafficPanelImage,
  onNotifyMessage,
  // Walking additions.
  onCarProjectionChange,
  onVibratePhoneTips,
  getDialect,
};

class VexaNaviDelegate {
 public:
  virtual ~VexaNaviDelegate() = default;
  // Whether the delegate implements `method`; every method by default.
  virtual bool respondsTo(VexaNaviDelegateMethod) const { return true; }

  virtual void onCalculateRouteFailure(VexaNaviBridge&, const navi::Error&) {}
  virtual void onCalculateRouteSuccess(VexaNaviBridge&) {}
  virtual void onOffRoute(VexaNaviBridge&, int /*status*/) {}
  virtual void onRouteDestory(VexaNaviBridge&) {}
  virtual void onEndEmulatorNavi(VexaNaviBridge&) {}
  virtual void onUpdateNaviInfo(VexaNaviBridge&, const VexaNaviInfo&) {}
  // The only event without the bridge.
  virtual void onCarLocationChangeToLocation(const VexaNaviCarLocation&) {}
  virtual std::optional<bool> getSoundPlayState(VexaNaviBridge&) { return std::nullopt; }
  virtual void onGetNaviSoundString(VexaNaviBridge&, const std::string& /*text*/, int /*type*/) {}
  virtual void lockScreenNaviTipsWithSoundString(VexaNaviBridge&, const std::string& /*text*/, int /*turnIconType*/,
                                                 int /*segmentRemainLength*/) {}
  virtual void onArrivedDestination(VexaNaviBridge&) {}
  virtual void onArrivedWayPoint(VexaNaviBridge&, int /*index*/) {}
};

class VexaNaviDrivingDelegate : public VexaNaviDelegate {
 public:
  virtual void onJamToRerouteWithRouteID(VexaNaviBridge&, int /*routeID*/, int /*savedTime*/, int /*preserveParam*/) {}
  virtual std::optional<bool> onMatchRouteChangedToRouteID(VexaNaviBridge&, int /*routeID*/) { return std::nullopt; }
  virtual void onShowCrossImage(VexaNaviBridge&, const platform::graphics::image&, int /*imageType*/) {}
  virtual void onHideCrossImage(VexaNaviBridge&) {}
  // Exactly 8 texts each, in lane order.
  virtual void onShowLaneWithLaneBackInfo(VexaNaviBridge&, const std::vector<std::string>& /*back*/,
                                          const std::vector<std::string>& /*select*/) {}
  virtual void onHideLane(VexaNaviBridge&) {}
  virtual void onUpdateTrafficStatusesBarWithHour(VexaNaviBridge&, int /*hour*/, int /*minute*/, int /*second*/) {}
  // No picture is handed on.
  virtual void onShowTrafficPanelImage(VexaNaviBridge&, const std::optional<platform::graphics::image>&) {}
  virtual void onHideTrafficPanelImage(VexaNaviBridge&) {}
  // No message text is handed on.
  virtual void onNotifyMessage(VexaNaviBridge&, const std::optional<std::string>& /*message*/, int /*notifyType*/) {}
};

class VexaNaviWalkingDelegate : public VexaNaviDelegate {
 public:
  virtual void onCarProjectionChangeToLocation(const VexaNaviCarLocation&) {}
  virtual void onVibratePhoneTipsWithStrength(VexaNaviBridge&, int /*strength*/, int /*time*/) {}
  // Never asked: the walking bridge answers the engine's dialect question
  // with 0 itself.
  virtual std::optional<int> getDialect(VexaNaviBridge&) { return std::nullopt; }
};
