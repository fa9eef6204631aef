#pragma once
// The walking engine bridge: built like the car bridge around the walking
// engine and its callback object. It takes the engine from its factory,
// initialises it, runs its HTTP requests on its own networking (the engine
// hands paths; the bridge puts the walking route service host in front),
// answers the manager's commands and queries with value objects and moves
// the engine's events to the main queue for its delegate.
//
// Threads: as the car bridge. The voice play state is answered at once on
// the engine's thread; the dialect question is answered 0 without asking the
// delegate. Only one walking bridge may live at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "navi/api/vexa_navi_info.hpp"
#include "navi/api/vexa_navi_location.hpp"
#include "navi/api/vexa_navi_values.hpp"
#include "navi/bridge/vexa_navi_bridge_settings.hpp"
#include "navi/bridge/vexa_navi_bridge_support.hpp"
#include "navi/bridge/vexa_navi_delegate.hpp"
#include "navi/bridge/vexa_navi_engine_bridge_base.hpp"

class VexaNaviWalk final : public VexaNaviEngineBridgeBase<VexaNaviWalkEngineKind>,
                           public VexaNaviBridge,
                           public std::enable_shared_from_this<VexaNaviWalk> {
 public:
  static std::shared_ptr<VexaNaviWalk> create(VexaNaviWalkSettings settings = {});
  ~VexaNaviWalk() override;
  VexaNaviWalk(const VexaNaviWalk&) = delete;
  VexaNaviWalk& operator=(const VexaNaviWalk&) = delete;

  std::shared_ptr<VexaNaviWalkingDelegate> delegate() const { return m_delegate.get(); }
  void setDelegate(const std::shared_ptr<VexaNaviWalkingDelegate>& delegate) { m_delegate.set(delegate); }
  vudo::IWTBT* iwtbt() const { return m_iwtbt; }
  const std::string& getDeviceUDID() const { return deviceID(); }

  // The URL of an engine path: the service host, a slash and the path.
  static std::string ServiceURLPrefix(const std::string& host);

  bool calculateWalkRouteWithEndPoints(const std::vector<VexaNaviPoint>& endPoints);
  bool calculateWalkRouteWithStartPoints(const std::vector<VexaNaviPoint>& startPoints,
                                         const std::vector<VexaNaviPoint>& endPoints);
  bool reCalculateWalkRoute();

  void cancelAllRequest();
  std::string getVersion();
  std::optional<std::vector<std::int64_t>> getAllRouteID();
  bool selectRouteWithRouteID(int routeID);
  int getCurrentRouteLength();
  int getCurrentRouteTime();
  int getCurrentRouteStrategy();
  int getSegmentNumber();
  int getSegmentLengthWithSegmentIndex(int segment);
  int getSegmentTimeWithSegmentIndex(int segment);
  int getSegmentTurnIconWithSegmentIndex(int segment);
  int getSegmentLinkNumberWithSegmentIndex(int segment);
  int gGetSegmentChargeLengthWithSegmentIndex(int segment);
  int getSegmentTollCostWithSegmentIndex(int segment);
  std::optional<std::vector<VexaNaviPoint>> getSegmentCoordinateArrayWithSegmentIndex(int segment);
  // Always 0; the out-values are left as they are.
  int getSegNaviActionWithSegmentIndex(int segment, int* mainAction, int* assitAction);
  std::optional<std::vector<VexaNaviPoint>> getLinkCoordinateArrayWithSegmentIndex(int segment, int link);
  std::optional<std::string> getLinkRoadNameWithSegmentIndex(int segment, int link);
  int getLinkLengthWithSegmentIndex(int segment, int link);
  int getLinkTimeWithSegmentIndex(int segment, int link);
  std::int64_t getLinkFormWayWithSegmentIndex(int segment, int link);
  std::int64_t getLinkRoadClassWithSegmentIndex(int segment, int link);
  std::int64_t getLinkTypeWithSegmentIndex(int segment, int link);
  // Only a light at the asked link itself counts.
  bool getLinkIsHadTrafficLightsWithSegmentIndex(int segment, int link);
  int getLinkIOFlagWithSegmentIndex(int segment, int link);
  std::optional<std::vector<VexaNaviGuide>> getNaviGuideList();
  void setEmulatorJump();
  void setEmulatorNaviSpeed(int speed);
  bool startEmulatorNavi();
  void stopEmulatorNavi();
  bool startGPSNavi();
  void stopNavi();
  void pauseNavi();
  void resumeNavi();
  void setTimeForOneWord(int milliseconds);
  bool readNaviInfoManual();
  void setCarLocationWithCoordinate(const std::optional<VexaNaviPoint>& coordinate, int offset);
  void setGPSInfoWithLocation(const std::optional<VexaNaviGPSInfo>& info);
  std::optional<VexaNaviStaticInfo> getNaviStaticInfo();

  int getStartDirection();
  bool getConfirmReroute();
  std::optional<std::vector<VexaNaviGuide>> GetNaviGuideSplitList();

  // The engine's events (on its threads).
  void FrameForVUDO_RequestHTTPWithModuleID(int moduleID, int connectID, int type, const char* url, const char* head,
                                            const uint8_t* data, int dataLength) override;
  void FrameForVUDO_UpdateNaviInfo(const vudo::tag_WDGNaviInfo& info) override;
  void FrameForVUDO_PlayNaviSoundWithSoundType(int soundType, const char16_t* soundStr, int length) override;
  void FrameForVUDO_EndEmulatorNavi() override;
  void FrameForVUDO_ArriveWayID(int wayID) override;
  void FrameForVUDO_OffRoute() override;
  void FrameForVUDO_RouteDestory() override;
  void FrameForVUDO_CarLocationChange(vudo::tag_WCarLocation location) override;
  void FrameForVUDO_CarProjectionChange(vudo::tag_WCarLocation location) override;
  void FrameForVUDO_SetRouteRequestState(int state) override;
  int FrameForVUDO_GetPlayState() override;
  void FrameForVUDO_LockScreenNaviTipsWithSoundStr(const char16_t* soundStr, int strLength, int turnIcon,
                                                   int segRemainLength) override;
  void FrameForVUDO_VibratePhoneTipsWithStrength(int strength, int time) override;
  int FrameForVUDO_GetDialect() override;

 private:
  explicit VexaNaviWalk(const VexaNaviWalkSettings& settings);
  std::shared_ptr<VexaNaviWalkingDelegate> listener(VexaNaviDelegateMethod method) const;
  template <class Deliver>
  void post(VexaNaviDelegateMethod method, Deliver deliver);

  navi::VexaNaviDelegateHolder<VexaNaviWalkingDelegate> m_delegate;
  platform::dispatch::main_queue* m_mainQueue;
  // The started engine, from creation until release.
  vudo::IWTBT* m_iwtbt = nullptr;
};

namespace navi {
VexaNaviInfo NaviInfoFrom(const vudo::tag_WDGNaviInfo& info);
std::optional<std::vector<VexaNaviGuide>> GuidesFrom(const vudo::tag_WNaviGuide* list, int count);
// Metres cut to a whole number (fraction dropped), held inside int; -1 for
// a value that is not a number.
int WholeMetres(double metres);
}  // namespace navi
