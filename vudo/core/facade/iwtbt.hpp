/*
 * Declares what a host can ask of the walking engine, from start-up through routing and navigation
 * to queries of the result. Routing is asynchronous: the engine hands the host HTTP work, the
 * reply comes back through ReceiveNetData and SetNetRequestState, and the outcome is reported by
 * IFrameForVUDO::SetRouteRequestState. Routes can be requested only after Init, and Destroy ends
 * the object's use for good.
 */
#pragma once
// The walking engine's interface to its host (59 operations). Coordinates
// are longitude, latitude pairs in degrees. The selected route is the route
// manager's selected route; queries of it answer -1, 0 or null without one.

#include <cstdint>

#include "vudo/core/facade/iframe_for_vudo.hpp"
#include "vudo/guidance/dg.hpp"
#include "vudo/guidance/static_plugin.hpp"

namespace vudo {

class IWTBT {
 public:
  // Returns 1 when every module has started. Only the first call has an effect; later ones return
  // 0, whatever the first one returned.
  virtual int Init(IFrameForVUDO* frame, const char* workPath, const char* userCode, const char* unused,
                   const char* deviceId) = 0;
  // The same object cannot be initialised again afterwards; CWTBTFactory makes a new one after
  // Release.
  virtual void Destroy() = 0;
  virtual const char* GetVersion() = 0;
  // CWTBT goes by the connection id alone and ignores `module`.
  virtual int ReceiveNetData(int module, int connectionId, const uint8_t* bytes, int length) = 0;
  virtual void SetNetRequestState(int module, int connectionId, int state) = 0;
  virtual int StartEmulatorNavi() = 0;
  virtual int StartGPSNavi() = 0;
  virtual void StopEmulatorNavi() = 0;
  virtual void PauseNavi() = 0;
  virtual void ResumeNavi() = 0;
  virtual void StopNavi() = 0;
  virtual int PlayNaviManual() = 0;
  virtual int SetCarLocation(int flag, double lon, double lat) = 0;
  virtual void SetNaviEnd(int flag, double lon, double lat) = 0;
  virtual void SetGPSInfo(int valid, double accuracy, double heading, double lon, double lat, double speed,
                          double course, int year, int month, int day, int hour, int minute, int second) = 0;
  // `ends` and `ways` hold two doubles for each point, so an endCount of 2 reads four values. A
  // result of 1 means the request was accepted, not that a route exists; 0 is also the answer
  // while another request is outstanding.
  virtual int RequestRoute(int calcType, int flags, int endCount, const double* ends, int wayCount,
                           const double* ways) = 0;
  virtual int RequestRouteWithStart(int calcType, int flags, int startCount, const double* starts, int endCount,
                                    const double* ends, int wayCount, const double* ways) = 0;
  // A negative calcType or a flags value of 0 or less keeps the one last used, so Reroute(-1, 0)
  // repeats the previous settings.
  virtual int Reroute(int calcType, int flags) = 0;
  virtual int PushRouteData(int calcType, int flags, const uint8_t* bytes, int length) = 0;
  virtual const int* GetAllRouteID(int& count) = 0;
  virtual int SelectRoute(int routeId) = 0;
  virtual const double* GetRecentGPS(int a, int b, int& count) = 0;
  virtual int GetRouteLength() = 0;
  virtual int GetRouteTime() = 0;
  virtual int GetRouteStrategy() = 0;
  virtual int GetStartDirection() = 0;
  virtual const char16_t* GetStartPoiName(int& length) = 0;
  virtual const char16_t* GetStartPoiID(int& length) = 0;
  virtual int GetStartCoor(double& lon, double& lat) = 0;
  virtual const char16_t* GetEndPoiName(int& length) = 0;
  virtual const char16_t* GetEndPoiID(int& length) = 0;
  virtual int GetEndCoor(double& lon, double& lat) = 0;
  virtual int GetSegIndoor(int segment) = 0;
  virtual int GetSegNum() = 0;
  virtual int GetSegLength(int segment) = 0;
  virtual int GetSegTime(int segment) = 0;
  virtual int GetSegTurnIcon(int segment) = 0;
  virtual int GetSegLinkNum(int segment) = 0;
  virtual int GetSegChargeLength(int segment) = 0;
  virtual int GetSegTollCost(int segment) = 0;
  virtual const double* GetSegCoor(int segment, int& count) = 0;
  virtual const char16_t* GetLinkRoadName(int segment, int link, int& length) = 0;
  virtual const double* GetLinkCoor(int segment, int link, int& count) = 0;
  virtual int GetLinkLength(int segment, int link) = 0;
  virtual int GetLinkTime(int segment, int link) = 0;
  virtual int GetLinkFormWay(int segment, int link) = 0;
  virtual int GetLinkRoadClass(int segment, int link) = 0;
  virtual int GetLinkType(int segment, int link) = 0;
  virtual int HaveTrafficLights(int segment, int link) = 0;
  virtual int GetLinkIsBranched(int segment, int link) = 0;
  virtual int GetLinkIOFlag(int segment, int link) = 0;
  virtual tag_WNaviGuide* GetNaviGuideList(int& count) = 0;
  virtual tag_WNaviGuide* GetNaviGuideSplitList(int& count) = 0;
  virtual tag_WNaviStaticInfo* GetNaviStaticInfo() = 0;
  virtual int GetConfirmReroute() = 0;
  virtual void SetEmulatorSpeed(int kmh) = 0;
  virtual void SetEmulatorJump() = 0;
  virtual void SetTimeForOneWord(int ms) = 0;
  virtual int SetParam(const char* key, const char* value) = 0;
  virtual ~IWTBT() = default;
};

}  // namespace vudo
