#pragma once
// The walking engine as the host sees it: the facade behind `IWTBT`. It owns
// the status record, the three module frames and the connection table, takes
// guidance, the route manager, the route planner and the position module
// from their factories, runs the navigation state machine (GPS guidance,
// emulation, pause, reroute), turns host requests into route requests,
// switches the navigated route when a reply arrives and answers queries of
// the selected route.
//
// Threads: commands and queries on the host's threads; ReceiveNetData and
// SetNetRequestState on its request workers; guidance and position events
// on the engine's own threads. No lock is held while the host or the route
// planner is called, so the host may call back from inside RequestHTTP.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "raz/core/request_states.hpp"
#include "vudo/baselib/mutex.hpp"
#include "vudo/core/facade/connection_table.hpp"
#include "vudo/core/facade/iframe_for_vudo.hpp"
#include "vudo/core/facade/iwtbt.hpp"
#include "vudo/core/facade/navi_status.hpp"
#include "vudo/core/planning/irp.hpp"

namespace vudo {

class CFrameForDG;
class IFrameForDG;
class IFrameForVP;
class CFrameForRP;
class CFrameForVP;
class CDG;
class CVP;

class CWTBT : public IWTBT {
 public:
  // Request model of a host-performed request (`ConnectModle`): the walking
  // engine issues route planning only.
  static constexpr int kModuleRoutePlanning = 1;
  static constexpr int kMaxDestinations = 10;
  enum RouteRequestProgress : int { kRequestIdle = 1, kRequestOutstanding = 2 };

  CWTBT();
  ~CWTBT() override;
  CWTBT(const CWTBT&) = delete;
  CWTBT& operator=(const CWTBT&) = delete;

  int Init(IFrameForVUDO* frame, const char* workPath, const char* userCode, const char* unused,
           const char* deviceId) override;
  void Destroy() override;
  const char* GetVersion() override { return "BASE_1.1.5_15-6-24"; }
  int ReceiveNetData(int module, int connectionId, const uint8_t* bytes, int length) override;
  void SetNetRequestState(int module, int connectionId, int state) override;
  int StartEmulatorNavi() override;
  int StartGPSNavi() override;
  void StopEmulatorNavi() override;
  void PauseNavi() override;
  void ResumeNavi() override;
  void StopNavi() override;
  int PlayNaviManual() override;
  int SetCarLocation(int flag, double lon, double lat) override;
  void SetNaviEnd(int flag, double lon, double lat) override;
  void SetGPSInfo(int valid, double accuracy, double heading, double lon, double lat, double speed, double course,
                  int year, int month, int day, int hour, int minute, int second) override;
  int RequestRoute(int calcType, int flags, int endCount, const double* ends, int wayCount,
                   const double* ways) override;
  int RequestRouteWithStart(int calcType, int flags, int startCount, const double* starts, int endCount,
                            const double* ends, int wayCount, const double* ways) override;
  int Reroute(int calcType, int flags) override;
  int PushRouteData(int calcType, int flags, const uint8_t* bytes, int length) override;
  const int* GetAllRouteID(int& count) override;
  int SelectRoute(int routeId) override;
  const double* GetRecentGPS(int, int, int&) override { return nullptr; }
  int GetRouteLength() override;
  int GetRouteTime() override;
  int GetRouteStrategy() override;
  int GetStartDirection() override;
  const char16_t* GetStartPoiName(int& length) override;
  const char16_t* GetStartPoiID(int& length) override;
  int GetStartCoor(double& lon, double& lat) override;
  const char16_t* GetEndPoiName(int& length) override;
  const char16_t* GetEndPoiID(int& length) override;
  int GetEndCoor(double& lon, double& lat) override;
  int GetSegIndoor(int segment) override;
  int GetSegNum() override;
  int GetSegLength(int segment) override;
  int GetSegTime(int segment) override;
  int GetSegTurnIcon(int segment) override;
  int GetSegLinkNum(int segment) override;
  int GetSegChargeLength(int segment) override;
  int GetSegTollCost(int segment) override;
  const double* GetSegCoor(int segment, int& count) override;
  const char16_t* GetLinkRoadName(int segment, int link, int& length) override;
  const double* GetLinkCoor(int segment, int link, int& count) override;
  int GetLinkLength(int segment, int link) override;
  int GetLinkTime(int segment, int link) override;
  int GetLinkFormWay(int segment, int link) override;
  int GetLinkRoadClass(int segment, int link) override;
  int GetLinkType(int segment, int link) override;
  int HaveTrafficLights(int segment, int link) override;
  int GetLinkIsBranched(int segment, int link) override;
  int GetLinkIOFlag(int segment, int link) override;
  tag_WNaviGuide* GetNaviGuideList(int& count) override;
  tag_WNaviGuide* GetNaviGuideSplitList(int& count) override;
  tag_WNaviStaticInfo* GetNaviStaticInfo() override;
  int GetConfirmReroute() override;
  void SetEmulatorSpeed(int kmh) override;
  void SetEmulatorJump() override;
  void SetTimeForOneWord(int ms) override;
  int SetParam(const char* key, const char* value) override;

  // Facade operations that serve the frames.
  int NetRequestHTTP(int module, int requestKind, const char* path, const char* header, const char* body,
                     int length, int type);
  void NotifyRouteRequestState(int state);
  int updateNaviRoute(int routeId);
  void OnOffRoute();
  void NotifyCarLocationChange(const VPLocation& location);
  int IsSpareTime();

  // Degrees to engine units (x 3,600,000, truncated); false for values that
  // are no engine coordinate (negative, too large, not a number).
  static bool DegreesToEngine(double degrees, uint32_t& out);

  IFrameForVUDO* Host() const { return m_frame; }
  CNaviStatus& Status() { return m_status; }
  IFrameForDG* FrameForDG() const;
  IFrameForVP* FrameForVP() const;
  int LastGpsSpeed() const { return m_lastGpsSpeed; }
  void SetLastGpsSpeed(int kmh) { m_lastGpsSpeed = kmh; }

  IRouteManager* RouteManager() const { return m_routes; }
  IRP* RoutePlanner() const { return m_planner; }
  CDG* Guidance() const { return m_dg; }
  CVP* Position() const { return m_vp; }
  CConnectionTable& Connections() { return m_connections; }
  int GetRouteRequestState() const { return m_requestState; }
  int GetDestinationCount() const { return m_destinationCount; }

 private:
  // Guidance and emulation stop and the navigated route is cleared.
  void StopBeforeRouteChange();
  // The navigated route (or none) for the manager, position and guidance.
  void SetNaviRouteAll(IRoute* route);
  void RebuildDestinations();
  int RequestCommon(int calcType, int flags, const tag_ChildPoiInfo* starts, int startCount,
                    const tag_ChildPoiInfo* ends, int endCount, const tag_ChildPoiInfo* ways, int wayCount);
  // The selected route with a reference, or null; Release gives it back.
  IRoute* Selected();
  CRouteSegment* SelectedSegment(IRoute*& route, int index);

  VUDO_BaseLib::Mutex m_initMutex;
  VUDO_BaseLib::Mutex m_switchMutex;
  IFrameForVUDO* m_frame = nullptr;
  IRouteManager* m_routes = nullptr;
  IRP* m_planner = nullptr;
  CDG* m_dg = nullptr;
  CVP* m_vp = nullptr;
  std::unique_ptr<CFrameForRP> m_frameForRP;
  std::unique_ptr<CFrameForDG> m_frameForDG;
  std::unique_ptr<CFrameForVP> m_frameForVP;
  CNaviStatus m_status;
  std::atomic<int> m_lastGpsSpeed{0};
  double m_lastCourse = 0;
  int m_gpsDate[3] = {0, 0, 0};
  int m_gpsTime[3] = {0, 0, 0};
  CConnectionTable m_connections;
  std::atomic<bool> m_destroyed{false};
  bool m_initialised = false;
  std::atomic<int> m_requestState{kRequestIdle};
  std::atomic<int> m_destinationCount{0};
  std::vector<tag_GeoPoint> m_destinations;
  int m_lastCalcType = 0;
  int m_lastFlags = 0;
  int m_settingFlags = 0;
  bool m_continueStatistics = false;
  uint32_t m_gpsStartTick = 0;
  bool m_gpsStartTickSet = false;
  tag_WNaviStaticInfo m_staticInfo;
  std::string m_workPath, m_userId, m_userPassword, m_deviceId;
  std::vector<double> m_linkCoor;
};

class CWTBTFactory {
 public:
  // The process-wide facade: made on the first call.
  static IWTBT* GetInstance();
  // Deletes it; the next GetInstance makes a fresh one.
  static void Release();
};

}  // namespace vudo
