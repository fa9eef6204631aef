#pragma once
// The car engine bridge: it takes the car engine from its factory,
// initialises it with the bridge's callback object and service user, runs
// its HTTP requests on the bridge's networking, answers the manager's
// commands and queries with value objects, and moves the engine's events to
// the main queue for its delegate.
//
// Threads: create(), the commands and queries and the release of the last
// owner on the main thread. Events are built on the engine's threads (every
// engine buffer copied during the call) and delivered on the main queue,
// where the delegate is read again; the voice play state and the matched
// route change are answered at once on the engine's thread. A posted event
// holds the bridge until it has run, so the events posted before the host
// let the bridge go still reach the delegate; releasing the last handle
// create() gave gives the engine back at once (requests in flight are
// cancelled, nothing more is posted), and the bridge object goes when the
// last posted event has run. Only one car bridge may live at a time (one car
// engine per process).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "navi/api/vexa_navi_info.hpp"
#include "navi/api/vexa_navi_location.hpp"
#include "navi/api/vexa_navi_values.hpp"
#include "navi/bridge/vexa_navi_bridge_support.hpp"
#include "navi/bridge/vexa_navi_car_bridge_base.hpp"
#include "navi/bridge/vexa_navi_delegate.hpp"

class VexaNavi final : public VexaNaviCarBridgeBase,
                       public VexaNaviBridge,
                       public std::enable_shared_from_this<VexaNavi> {
 public:
  // The bridge with an initialised engine, or null when the factory gives no
  // engine, Init fails or the service user or password is refused.
  static std::shared_ptr<VexaNavi> create(navi::VexaNaviBridgeSettings settings = {});
  // Stops the networking, empties the callback object, destroys the engine
  // and gives it back to the factory.
  ~VexaNavi() override;

  std::shared_ptr<VexaNaviDrivingDelegate> delegate() const { return m_delegate.get(); }
  void setDelegate(const std::shared_ptr<VexaNaviDrivingDelegate>& delegate) { m_delegate.set(delegate); }
  ITBT* itbt() const { return m_itbt; }
  const std::string& getDeviceUDID() const { return deviceID(); }

  // Route requests: true when the engine took the request; the outcome
  // comes later as onCalculateRouteSuccess / onCalculateRouteFailure.
  bool calculateDriveRouteWithEndPoints(const std::vector<VexaNaviPoint>& endPoints,
                                        const std::vector<VexaNaviPoint>& wayPoints, std::int64_t drivingStrategy);
  bool calculateDriveRouteWithStartPoints(const std::vector<VexaNaviPoint>& startPoints,
                                          const std::vector<VexaNaviPoint>& endPoints,
                                          const std::vector<VexaNaviPoint>& wayPoints, std::int64_t drivingStrategy);
  bool reCalculateDriveRouteWithDrivingStrategy(int drivingStrategy);
  std::optional<VexaNaviCameraInfo> getCameraAtIndex(int index);
  void setDetectedMode(int mode);

  // Shared with the walking bridge. Queries on a route ask the guided route,
  // or before guidance the selected one.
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
  // The out-values are written only when the engine answers non-zero.
  int getSegNaviActionWithSegmentIndex(int segment, int* mainAction, int* assitAction);
  std::optional<std::vector<VexaNaviPoint>> getLinkCoordinateArrayWithSegmentIndex(int segment, int link);
  std::optional<std::string> getLinkRoadNameWithSegmentIndex(int segment, int link);
  int getLinkLengthWithSegmentIndex(int segment, int link);
  int getLinkTimeWithSegmentIndex(int segment, int link);
  std::int64_t getLinkFormWayWithSegmentIndex(int segment, int link);
  std::int64_t getLinkRoadClassWithSegmentIndex(int segment, int link);
  std::int64_t getLinkTypeWithSegmentIndex(int segment, int link);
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

  // Driving only.
  bool switchNaviRouteWithRouteID(int routeID, int type);
  bool moveToRouteWithRouteID(int routeID);
  void switchParallelRoad();
  void setSilentRerouteStrategy(int strategy);
  std::optional<std::vector<VexaNaviGroupSegment>> getGroupSegmentList();
  int getLinkCityCodeWithSegmentIndex(int segment, int link);
  bool getLinkIsBranchedWithSegmentIndex(int segment, int link);
  std::optional<VexaNaviRoadStatus> getLinkTrafficStatusWithSegmentIndex(int segment, int link);
  bool readTrafficInfoManualWithFrontDistance(int distance);
  void refreshTrafficStatusesManual();
  std::optional<std::vector<VexaNaviTrafficStatus>> getTrafficStatusesWithStartPoint(int start, int distance);
  void openCamera();
  void closeCamera();
  std::optional<std::vector<VexaNaviCameraInfo>> getAllCamera();
  // Asks the engine and answers no list.
  std::optional<std::vector<VexaNaviRestAreaInfo>> getRestAreasWithMaxCount(int maxCount);
  void openTMC();
  void closeTMC();
  void openTrafficRadio();
  void closeTrafficRadio();
  void openTrafficPanel();
  void closeTrafficPanel();
  void setCrossDisplayMode(int mode);
  void setClientNetType(int type);

  // The engine's events (on its threads).
  void FrameForRAZ_UpdateNaviInfo(tag_DGNaviInfo* info) override;
  void FrameForRAZ_ShowCrossWithPicFormat(int picFormat, const unsigned char* picBuf1, const unsigned char* picBuf2,
                                          int picSize1, int picSize2) override;
  void FrameForRAZ_HideCross() override;
  void FrameForRAZ_ShowLaneInfoWithLaneBackInfo(const unsigned char* laneBackInfo,
                                                const unsigned char* laneSelectInfo) override;
  void FrameForRAZ_HideLaneInfo() override;
  void FrameForRAZ_PlayNaviSoundWithSoundType(int soundType, const char16_t* soundStr, int length,
                                              int sceneType) override;
  void FrameForRAZ_EndEmulatorNavi() override;
  void FrameForRAZ_ArriveWayID(int wayID) override;
  void FrameForRAZ_OffRouteWithStatus(int status) override;
  void FrameForRAZ_RouteDestory() override;
  void FrameForRAZ_CarLocationChange(tag_CarLocation location) override;
  void FrameForRAZ_SetRouteRequestState(int state) override;
  void FrameForRAZ_TMCUpdateWithHour(int hour, int minute, int second) override;
  void FrameForRAZ_ShowTrafficPanelWithPanelBuf(const unsigned char* panelBuf, int bufSize) override;
  void FrameForRAZ_HideTrafficPanel() override;
  int FrameForRAZ_GetPlayState() override;
  void FrameForRAZ_LockScreenNaviTipsWithSoundStr(const char16_t* soundStr, int strLength, int turnIcon,
                                                  int segRemainLength) override;
  void FrameForRAZ_NotifyMessageWithType(int type, int param1, int panram2, const char16_t* message) override;
  int FrameForRAZ_MatchRouteChangedToRouteID(int routeID) override;

 private:
  explicit VexaNavi(const navi::VexaNaviBridgeSettings& settings);

  // The delegate when it implements `method`, else null (nothing is built).
  std::shared_ptr<VexaNaviDrivingDelegate> listener(VexaNaviDelegateMethod method) const;
  // Posts `deliver(delegate, bridge)` to the main queue; it runs only while
  // the bridge and a delegate implementing `method` are still there.
  template <class Deliver>
  void post(VexaNaviDelegateMethod method, Deliver deliver);

  navi::VexaNaviDelegateHolder<VexaNaviDrivingDelegate> m_delegate;
  platform::dispatch::main_queue* m_mainQueue;
  // The started engine, from creation until release.
  ITBT* m_itbt = nullptr;
};

namespace navi {
VexaNaviInfo NaviInfoFrom(const tag_DGNaviInfo& info);
}
