#pragma once
// The car navigation engine as its host sees it. Obtained from
// `CTBTFactory`, initialised with a host callback object (`IFrameForRAZ`),
// then driven through these operations.
//
// Threads: control operations and queries come from one host thread;
// `ReceiveNetData` and `SetNetRequestState` from host networking threads.
// Operations return 1 for success and 0 for failure unless noted; nearly all
// do nothing (or return their failure value) until `Init` succeeded and
// after `Destroy`.
//
// Coordinates are degrees. Longitudes going in (positions, route points) are
// the host's, west negative; those coming out (route shapes, records, the
// callbacks' positions) are the engine's, east from 0 to 360 degrees, which
// `HostLongitude` (raz/baselib/geo_point.hpp) turns back.

#include <cstdint>

#include "raz/core/facade/iframe_for_raz.hpp"

struct tag_PointOfInterest;
struct tag_GroupSegment;
struct tag_GPSDataInfo;
struct tag_NaviGuide;
struct tag_CameraInfo;
struct tag_RestAreaInfo;
struct TMCBarItem;
struct tag_NaviStaticInfo;
struct tag_JamInfo;
struct tag_RouteIncident;
struct tag_AvoidJamArea;
struct tag_RouteRestrictionInfo;
struct tag_AvoidRestrictionArea;
struct tag_EventTip;

// Motion sensor vector; the engine ignores motion data.
struct tag_MotionVector3D {
  double x = 0;
  double y = 0;
  double z = 0;
};

class ITBT {
 public:
  virtual int Init(IFrameForRAZ* frame, const char* workPath, const char* userCode, const char* userBatch,
                   const char* deviceId) = 0;
  virtual void Destroy() = 0;
  virtual const char* GetVersion() = 0;
  virtual const char* GetRouteVersion() = 0;
  virtual void ReceiveNetData(int model, int connectionId, const unsigned char* data, int length) = 0;
  virtual void SetNetRequestState(int model, int connectionId, int state) = 0;
  virtual int StartEmulatorNavi() = 0;
  virtual int StartGPSNavi() = 0;
  virtual void StopEmulatorNavi() = 0;
  virtual void PauseNavi() = 0;
  virtual void ResumeNavi() = 0;
  virtual void StopNavi() = 0;
  virtual int PlayNaviManual() = 0;
  // Reads out the traffic up to `frontDistance` metres ahead (below 1:
  // 10 km) while navigating, else around the car.
  virtual int PlayTrafficRadioManual(int frontDistance) = 0;
  virtual void ManualRefreshTMC() = 0;
  virtual void SetCarLocation(int coordinateType, double longitude, double latitude) = 0;
  virtual void SetGPSInfo(int coordinateType, double longitude, double latitude, double speedKmh, double course,
                          int year, int month, int day, int hour, int minute, int second, int extra,
                          double accuracy, int fixKind) = 0;
  virtual void SetMotionData(tag_MotionVector3D a, tag_MotionVector3D b, tag_MotionVector3D c, double t) = 0;
  virtual int RequestRoute(int calcType, int flags, int endCount, double* ends, int viaCount, double* vias) = 0;
  virtual int RequestRouteWithStart(int calcType, int flags, int startCount, double* starts, int endCount,
                                    double* ends, int viaCount, double* vias) = 0;
  virtual int RequestRouteWithPOI(int calcType, int flags, int requestMode, int startCount,
                                  tag_PointOfInterest* starts, int endCount, tag_PointOfInterest* ends,
                                  int viaCount, tag_PointOfInterest* vias, double heading) = 0;
  virtual int Reroute(int calcType, int flags) = 0;
  virtual int SwitchNaviRoute(int routeId, int kind) = 0;
  virtual int MoveToRoute(int routeId) = 0;
  virtual void SwitchParallelRoad() = 0;
  virtual int PushRouteData(int calcType, int flags, unsigned char* data, int length) = 0;
  virtual int* GetAllRouteID(int& count) = 0;
  virtual int SelectRoute(int routeId) = 0;
  virtual tag_GroupSegment* GetGroupSegmentList(int& count, int routeId) = 0;
  virtual tag_GPSDataInfo* GetRecentGPS(int minDistance, int minSpeed, int& count) = 0;
  virtual int GetRouteLength(int routeId) = 0;
  virtual int GetRouteTime(int routeId) = 0;
  virtual int GetRouteStrategy(int routeId) = 0;
  virtual int GetSegNum(int routeId) = 0;
  virtual int GetSegLength(int segment, int routeId) = 0;
  virtual int GetSegTime(int segment, int routeId) = 0;
  virtual int GetSegTurnIcon(int segment, int routeId) = 0;
  virtual int GetSegLinkNum(int segment, int routeId) = 0;
  virtual int GetSegChargeLength(int segment, int routeId) = 0;
  virtual int GetSegTollCost(int segment, int routeId) = 0;
  virtual int GetSegAccessType(int segment, int routeId) = 0;
  virtual double* GetSegCoor(int segment, int& count, int routeId) = 0;
  virtual const char16_t* GetLinkRoadName(int segment, int link, int& length, int routeId) = 0;
  virtual double* GetLinkCoor(int segment, int link, int& count, int routeId) = 0;
  virtual int GetLinkLength(int segment, int link, int routeId) = 0;
  virtual int GetLinkTime(int segment, int link, int routeId) = 0;
  virtual int GetLinkFormWay(int segment, int link, int routeId) = 0;
  virtual int GetLinkRoadClass(int segment, int link, int routeId) = 0;
  virtual int GetLinkType(int segment, int link, int routeId) = 0;
  virtual int GetLinkCityCode(int segment, int link, int routeId) = 0;
  virtual int HaveTrafficLights(int segment, int link, int routeId) = 0;
  virtual int GetLinkIsBranched(int segment, int link, int routeId) = 0;
  virtual int GetLinkIOFlag(int segment, int link, int routeId) = 0;
  virtual int GetLinkTrafficStatus(int segment, int link, int& speed, int& status, int& time, int& length,
                                   int routeId) = 0;
  virtual int GetLinkOwnership(int segment, int link, int routeId) = 0;
  virtual tag_NaviGuide* GetNaviGuideList(int& count, int routeId) = 0;
  virtual tag_CameraInfo* GetAllCamera(int& count, int routeId) = 0;
  virtual tag_RestAreaInfo* GetRestAreas(int startDistance, int& maximum, int routeId) = 0;
  virtual TMCBarItem* CreateTMCBar(int start, int length, int& count) = 0;
  virtual tag_NaviStaticInfo* GetNaviStaticInfo() = 0;
  virtual void OpenTMC() = 0;
  virtual void CloseTMC() = 0;
  virtual void OpenTrafficRadio() = 0;
  virtual void CloseTrafficRadio() = 0;
  virtual void SetDetectedMode(int flag) = 0;
  virtual void OpenTrafficPanel() = 0;
  virtual void CloseTrafficPanel() = 0;
  virtual void OpenCamera() = 0;
  virtual void CloseCamera() = 0;
  virtual void SetEmulatorSpeed(int speed) = 0;
  virtual void SetEmulatorJump() = 0;
  virtual void SetTimeForOneWord(int milliseconds) = 0;
  virtual void SetTMCRerouteStrategy(int strategy) = 0;
  virtual void SetCrossDisplayMode(int mode) = 0;
  virtual int SetParam(const char* key, const char* value) = 0;
  virtual int GetDiffToTMCRoute(int& minutes) = 0;
  virtual int GetBypassLimitedRoad() = 0;
  virtual const char16_t* GetSegTollPathName(int segment, int& length) = 0;
  virtual int GetDestDirection() = 0;
  virtual int GetRouteStartPos(double& longitude, double& latitude) = 0;
  virtual int GetRouteEndPos(double& longitude, double& latitude) = 0;
  virtual double* GetPassPoints(int& count) = 0;
  virtual int GetSegNaviAction(int segment, int& mainAction, int& assistantAction) = 0;
  virtual tag_JamInfo* GetJamInfoList(int& count) = 0;
  virtual int GetTMCRouteTime() = 0;
  virtual void SetClientNetType(int type) = 0;
  virtual tag_RouteIncident* GetRouteIncident(int& count) = 0;
  virtual tag_AvoidJamArea* GetAvoidJamArea() = 0;
  // -1 for a null pointer or an engine that is not ready, else 0.
  virtual int IOParam(int a, int b, int* p) = 0;
  virtual tag_RouteRestrictionInfo* GetRestrictionInfo() = 0;
  virtual tag_AvoidJamArea* GetAvoidInfo() = 0;
  virtual tag_AvoidRestrictionArea* GetEtaRestrictInfo() = 0;
  virtual tag_EventTip* GetNaviEvents(int& count) = 0;
  virtual unsigned char* GetManeuverIcon(int segment, int index, int width, int height, int c1, int c2, int c3,
                                         int& size) = 0;
  virtual ~ITBT() = default;
};

// The process-wide engine instance. The host creates and releases it from
// one thread.
class CTBTFactory {
 public:
  static ITBT* GetInstance();
  // Deletes the instance; the next GetInstance makes a fresh one.
  static void Release();
};
