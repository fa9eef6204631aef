#pragma once
// The walking engine as the walking bridge drives it: the operations of the
// walking facade the bridge calls, with the facade's names and arguments
// (degrees, longitude first; queries of the selected route; -1, 0 or null
// without one), and the process-wide instance with GetInstance / Release.
//
// The instance sits on the walking facade's route road (vudo::CWTBT): Init
// and Destroy, the route request with start points, pushed route data, the
// host's replies and final states, stopping guidance, and the service user
// and password handed to the route planner. Every other operation answers as
// an engine without a route does (0, -1 or null) until the facade offers it.

#include <cstdint>

#include "vudo/core/facade/iframe_for_vudo.hpp"

// The leading fields of a walking guide entry, which the bridge reads.
struct VexaNaviWalkGuide {
  int32_t length = 0;
  int32_t time = 0;
  int32_t icon = 0;
  const char16_t* name = nullptr;
  int32_t nameLength = 0;
  double lon = 0, lat = 0;
};

// The walking trip statistics: eleven consecutive integers.
struct VexaNaviWalkStaticInfo {
  int32_t startSecond = 0;
  int32_t estimateTime = 0;
  int32_t estimateDistance = 0;
  int32_t drivenTime = 0;
  int32_t drivenDistance = 0;
  int32_t averageSpeed = 0;
  int32_t highestSpeed = 0;
  int32_t overspeedCount = 0;
  int32_t rerouteCount = 0;
  int32_t brakesCount = 0;
  int32_t slowTime = 0;
};

class VexaNaviWalkEngine {
 public:
  virtual ~VexaNaviWalkEngine() = default;
  virtual int Init(vudo::IFrameForVUDO* frame, const char* workPath, const char* userCode, const char* unused,
                   const char* deviceId) = 0;
  virtual void Destroy() = 0;
  virtual const char* GetVersion() = 0;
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
  virtual void SetGPSInfo(int valid, double accuracy, double heading, double lon, double lat, double speed,
                          double course, int year, int month, int day, int hour, int minute, int second) = 0;
  virtual int RequestRoute(int calcType, int flags, int endCount, const double* ends, int wayCount,
                           const double* ways) = 0;
  virtual int RequestRouteWithStart(int calcType, int flags, int startCount, const double* starts, int endCount,
                                    const double* ends, int wayCount, const double* ways) = 0;
  virtual int Reroute(int calcType, int flags) = 0;
  virtual const int* GetAllRouteID(int& count) = 0;
  virtual int SelectRoute(int routeId) = 0;
  virtual int GetRouteLength() = 0;
  virtual int GetRouteTime() = 0;
  virtual int GetRouteStrategy() = 0;
  virtual int GetStartDirection() = 0;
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
  virtual const VexaNaviWalkGuide* GetNaviGuideList(int& count) = 0;
  virtual const VexaNaviWalkGuide* GetNaviGuideSplitList(int& count) = 0;
  virtual const VexaNaviWalkStaticInfo* GetNaviStaticInfo() = 0;
  virtual int GetConfirmReroute() = 0;
  virtual void SetEmulatorSpeed(int kmh) = 0;
  virtual void SetEmulatorJump() = 0;
  virtual void SetTimeForOneWord(int ms) = 0;
  virtual int SetParam(const char* key, const char* value) = 0;
};

// The process-wide walking engine; the host creates and releases it from
// one thread.
class VexaNaviWalkEngineFactory {
 public:
  static VexaNaviWalkEngine* GetInstance();
  // Deletes the instance; the next GetInstance makes a fresh one.
  static void Release();
};
