#pragma once
// `CTBT`: the car navigation engine behind `ITBT`. It owns the modules
// (guidance, vehicle position, route planning, traffic update and radar,
// junction pictures), the frames through which they talk back, the shared
// status record, the connection list of host-performed requests and the
// engine log.
//
// Life cycle (the initialisation state):
//
//   0 constructed ──Init──> 1 initialising ──modules made──> 2 ready
//                               │ a module failed                │ Destroy
//                               └────────> Destroy <─────────────┘
//   Destroy: 1 tearing down ──> 0, and the destroyed flag stays set: an
//   instance serves one Init/Destroy cycle.
//
// Threads: the host drives control operations and queries from one thread
// and reports request outcomes from its networking threads; the engine's own
// threads enter through the frames. The state flags are atomic; the stored
// car location, the last fix and the counters the relays share are guarded
// by one facade mutex (`m_mutex`), which is never held across a call into a
// module or the host. `Destroy` waits until host threads already inside
// `ReceiveNetData` or `SetNetRequestState` have returned before it releases
// any module, then pauses 100 ms on the engine clock so that an Init under
// way on another thread sees the teardown (with a manual clock installed,
// advance it or restore the system clock before destroying).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "raz/core/facade/connection_list.hpp"
#include "raz/core/facade/engine_log.hpp"
#include "raz/core/facade/facade_route_state.hpp"
#include "raz/core/facade/host_call_gate.hpp"
#include "raz/core/facade/itbt.hpp"
#include "raz/core/planning/route_setting.hpp"
#include "raz/guidance/avoid_jam_plugin.hpp"
#include "raz/guidance/navi_static_info.hpp"
#include "raz/traffic/gps_data_info.hpp"
#include "raz/guidance/service_notice.hpp"
#include "raz/position/vp_location.hpp"

namespace raz {
class IRoute;
class IRouteManager;
}
class CNaviStatus;
class CETAReport;
class IDG;
class IVP;
class IRP;
class ITMC;
class ITrafficRadar;
class ICrossMgr;
class IVectorCrossMgr;
class CFrameForDG;
class CFrameForRP;
class CFrameForVP;
class CFrameForTMC;
class CFrameForTrafficRadar;
class CFrameForCrossMgr;
class CFrameForVectorCrossMgr;

class CTBT final : public ITBT {
 public:
  // Initialisation states.
  enum : int { kStateNone = 0, kStateBusy = 1, kStateReady = 2 };
  // Routing states: 1 no route request outstanding, 2 one is outstanding.
  enum : int { kRoutingStopped = 0, kRoutingIdle = 1, kRoutingBusy = 2, kRoutingSwitched = 3 };

  static constexpr const char* kVersion = "BASE_3.5.4.r1_15-10-24_local";
  static constexpr const char* kRouteVersion = "2.5.2";
  // Default service addresses of the junction managers; only the paths are
  // fixed, the host part is a setting of the deployment.
  static constexpr const char* kDefaultCrossURL = "http://localhost/GridCross?";
  static constexpr const char* kDefaultVectorCrossURL = "http://localhost/cross/";

  CTBT();
  ~CTBT() override;
  CTBT(const CTBT&) = delete;
  CTBT& operator=(const CTBT&) = delete;

  // --- ITBT ---
  int Init(IFrameForRAZ* frame, const char* workPath, const char* userCode, const char* userBatch,
           const char* deviceId) override;
  void Destroy() override;
  const char* GetVersion() override;
  const char* GetRouteVersion() override;
  void ReceiveNetData(int model, int connectionId, const unsigned char* data, int length) override;
  void SetNetRequestState(int model, int connectionId, int state) override;
  int StartEmulatorNavi() override;
  int StartGPSNavi() override;
  void StopEmulatorNavi() override;
  void PauseNavi() override;
  void ResumeNavi() override;
  void StopNavi() override;
  int PlayNaviManual() override;
  int PlayTrafficRadioManual(int frontDistance) override;
  void ManualRefreshTMC() override;
  void SetCarLocation(int coordinateType, double longitude, double latitude) override;
  void SetGPSInfo(int coordinateType, double longitude, double latitude, double speedKmh, double course, int year,
                  int month, int day, int hour, int minute, int second, int extra, double accuracy,
                  int fixKind) override;
  void SetMotionData(tag_MotionVector3D a, tag_MotionVector3D b, tag_MotionVector3D c, double t) override;
  int RequestRoute(int calcType, int flags, int endCount, double* ends, int viaCount, double* vias) override;
  int RequestRouteWithStart(int calcType, int flags, int startCount, double* starts, int endCount, double* ends,
                            int viaCount, double* vias) override;
  int RequestRouteWithPOI(int calcType, int flags, int requestMode, int startCount, tag_PointOfInterest* starts,
                          int endCount, tag_PointOfInterest* ends, int viaCount, tag_PointOfInterest* vias,
                          double heading) override;
  int Reroute(int calcType, int flags) override;
  int SwitchNaviRoute(int routeId, int kind) override;
  int MoveToRoute(int routeId) override;
  void SwitchParallelRoad() override;
  int PushRouteData(int calcType, int flags, unsigned char* data, int length) override;
  int* GetAllRouteID(int& count) override;
  int SelectRoute(int routeId) override;
  tag_GroupSegment* GetGroupSegmentList(int& count, int routeId) override;
  tag_GPSDataInfo* GetRecentGPS(int minDistance, int minSpeed, int& count) override;
  int GetRouteLength(int routeId) override;
  int GetRouteTime(int routeId) override;
  int GetRouteStrategy(int routeId) override;
  int GetSegNum(int routeId) override;
  int GetSegLength(int segment, int routeId) override;
  int GetSegTime(int segment, int routeId) override;
  int GetSegTurnIcon(int segment, int routeId) override;
  int GetSegLinkNum(int segment, int routeId) override;
  int GetSegChargeLength(int segment, int routeId) override;
  int GetSegTollCost(int segment, int routeId) override;
  int GetSegAccessType(int segment, int routeId) override;
  double* GetSegCoor(int segment, int& count, int routeId) override;
  const char16_t* GetLinkRoadName(int segment, int link, int& length, int routeId) override;
  double* GetLinkCoor(int segment, int link, int& count, int routeId) override;
  int GetLinkLength(int segment, int link, int routeId) override;
  int GetLinkTime(int segment, int link, int routeId) override;
  int GetLinkFormWay(int segment, int link, int routeId) override;
  int GetLinkRoadClass(int segment, int link, int routeId) override;
  int GetLinkType(int segment, int link, int routeId) override;
  int GetLinkCityCode(int segment, int link, int routeId) override;
  int HaveTrafficLights(int segment, int link, int routeId) override;
  int GetLinkIsBranched(int segment, int link, int routeId) override;
  int GetLinkIOFlag(int segment, int link, int routeId) override;
  int GetLinkTrafficStatus(int segment, int link, int& speed, int& status, int& time, int& length,
                           int routeId) override;
  int GetLinkOwnership(int segment, int link, int routeId) override;
  tag_NaviGuide* GetNaviGuideList(int& count, int routeId) override;
  tag_CameraInfo* GetAllCamera(int& count, int routeId) override;
  tag_RestAreaInfo* GetRestAreas(int startDistance, int& maximum, int routeId) override;
  TMCBarItem* CreateTMCBar(int start, int length, int& count) override;
  tag_NaviStaticInfo* GetNaviStaticInfo() override;
  void OpenTMC() override;
  void CloseTMC() override;
  void OpenTrafficRadio() override;
  void CloseTrafficRadio() override;
  void SetDetectedMode(int flag) override;
  void OpenTrafficPanel() override;
  void CloseTrafficPanel() override;
  void OpenCamera() override;
  void CloseCamera() override;
  void SetEmulatorSpeed(int speed) override;
  void SetEmulatorJump() override;
  void SetTimeForOneWord(int milliseconds) override;
  void SetTMCRerouteStrategy(int strategy) override;
  void SetCrossDisplayMode(int mode) override;
  int SetParam(const char* key, const char* value) override;
  int GetDiffToTMCRoute(int& minutes) override;
  int GetBypassLimitedRoad() override;
  const char16_t* GetSegTollPathName(int segment, int& length) override;
  int GetDestDirection() override;
  int GetRouteStartPos(double& longitude, double& latitude) override;
  int GetRouteEndPos(double& longitude, double& latitude) override;

  // Start and end of the navigation route, for the ETA report; both outputs
  // are 0 and the result 0 without a navigation route.
  int GetNaviRouteStartPos(double& longitude, double& latitude);
  int GetNaviRouteEndPos(double& longitude, double& latitude);
  // Road grade of a segment of the selected route, from the road class of its
  // last link: 0 motorway (class 0), 1 city expressway (class 6), 2 any other
  // road, and 2 for fewer than 2 links or any failure.
  int getRoadGrade(int segment);
  // Shortcuts kept for hosts that used them; nothing in the engine calls them.
  // The two route getters hand out a counted reference (release it with
  // DecreaseRefNum); the status getters return 0 with zero outputs when there
  // is no status record.
  raz::IRoute* getCurRoute();
  raz::IRoute* getRouteByID(int uid);
  int getNaviIcon(int mainAction, int assistantAction);
  int GetGpsInfo(unsigned int& x, unsigned int& y);
  int GetCurSegmentID(int& segment);
  int GetDistanceToManeuver(unsigned int& metres);
  int GetDistanceToDest(unsigned int& metres);
  double* GetPassPoints(int& count) override;
  int GetSegNaviAction(int segment, int& mainAction, int& assistantAction) override;
  tag_JamInfo* GetJamInfoList(int& count) override;
  int GetTMCRouteTime() override;
  void SetClientNetType(int type) override;
  tag_RouteIncident* GetRouteIncident(int& count) override;
  tag_AvoidJamArea* GetAvoidJamArea() override;
  int IOParam(int a, int b, int* p) override;
  tag_RouteRestrictionInfo* GetRestrictionInfo() override;
  tag_AvoidJamArea* GetAvoidInfo() override;
  tag_AvoidRestrictionArea* GetEtaRestrictInfo() override;
  tag_EventTip* GetNaviEvents(int& count) override;
  unsigned char* GetManeuverIcon(int segment, int index, int width, int height, int c1, int c2, int c3,
                                 int& size) override;

  // --- for the frames and the facade's own reporters ---

  bool IsDestroyed() const { return m_destroyed.load() != 0; }
  bool IsReady() const { return m_state.load() == kStateReady && !IsDestroyed(); }
  int InitState() const { return m_state.load(); }
  IFrameForRAZ* HostFrame() const { return m_frame.load(); }
  CNaviStatus* Status() const { return m_pStatus; }
  IDG* DG() const { return m_pDG; }
  IVP* VP() const { return m_pVP; }
  IRP* RP() const { return m_pRP; }
  ITMC* TMC() const { return m_pTMC; }
  ITrafficRadar* TrafficRadar() const { return m_pTrafficRadar; }
  ICrossMgr* CrossMgr() const { return m_pCrossMgr; }
  IVectorCrossMgr* VectorCrossMgr() const { return m_pVectorCrossMgr; }
  raz::IRouteManager* RouteManager() const { return m_pRouteMgr; }
  CETAReport* ETAReport() const { return m_pETAReport; }
  CAvoidJamPlugin& AvoidJamPlugin() { return m_avoidJam; }
  // Stays valid until Destroy, also after "deviceID" is set again.
  const char* GetDeviceID() const { return m_deviceId.load()->c_str(); }
  const raz::EngineLog& Log() const { return m_log; }
  // The route-status service's "scheme://host:port" ("routeStatusAddress").
  static constexpr const char* kDefaultRouteStatusAddress = "https://localhost";
  std::string RouteStatusAddress() const;
  int RoutingState() const { return m_routingState.load(); }
  void SetRoutingState(int state) { m_routingState.store(state); }
  int TrafficAllowState() const { return m_trafficAllow.load(); }
  void SetTrafficAllowState(int state) { m_trafficAllow.store(state); }
  int LastPlayState() const { return m_lastPlayState.load(); }
  int OffRouteCounter() const;

  void AppendLogInfo(int kind, const char* text, int timeStamp = 1, int lineEnd = raz::kLineEndOne) const;
  // The traffic log's record of every link's time and traffic status on the
  // navigated route (the selected one when none is navigated). `type`: 0
  // a pushed route, 1 a traffic update, 2 a route request state.
  void RecordLinkTrafficData(int type);
  void AppendLogInfo(int kind, const char* data, int length, int timeStamp, int lineEnd) const;

  // Host-performed requests: files the request under `model` and hands it to
  // the host. 1 when the host was called, 0 when refused (not ready, or 512
  // connections live).
  int NetRequestHTTP(int model, int requestId, const char* url, const char* header, const char* body, int length,
                     int type);
  int ConnectionCount() const { return m_connections.Count(); }
  // Destroy is waiting for host threads still inside the engine (for tests).
  bool TeardownWaitsForHostCalls() const { return m_hostCalls.Waiting(); }
  // Test seam: the id the next request counts up from.
  void SetLastConnectionIdForTest(int32_t last) { m_connections.SetLastConnectionId(last); }

  // Relays between the modules and the host.
  void OnUpdateNaviInfo(tag_DGNaviInfo& info);
  void NotifyCarLocationChange(tag_CarLocation& location);
  void OnVehiclePositionChange(const VPLocation& location);
  void OnInvalidGPSUpdate(const VPLocation& location);
  void OnUpdateCameraInfo(int count, const tag_RouteCameraInfo* cameras);
  void OnOffRoute();
  int OnMatchRouteChanged(int routeId);
  int IsSpareTime();
  // The outcome of a route request of the planner (not a silent one).
  void NotifyRouteRequestState(int state);
  int isNaving() const;
  // Speed for guidance: the last fix's speed when it is at most 20 s old.
  int RecentCarSpeed();
  int WayPointCount() const;
  void MarkWayPointPassed(int wayId);

  // Operations of navigation control, traffic broadcasts, route requests and
  // way points that the frames reach. IsTempCloseTrafficPlay: 1 while
  // traffic broadcasts are held back during navigation.
  void CarStartMoving();
  int IsTempCloseTrafficPlay();
  void OnTrafficPlayed();
  void OnNavigateTrafficRequest(int flag);
  void NoticeRequestTrafficInfo();
  int GetCanUTurn();
  void SetSkipInfo(int pending, int wayId);
  void ReRouteForSkipWay();
  int GetRemainViaPoint(tag_GeoPoint* points, int capacity);
  // Hands guidance the way points and the destination with the host's names
  // (no list, 0, with more than 10 way points).
  int notifyUpdatedName();

  // Points ahead of the car on the navigation route, up to `maxDistance`
  // metres (below 1: 10000 m): pairs of degrees (longitude, latitude) in a
  // new array the caller frees with delete[]; null with count 0 when fewer
  // than two points are found or there is no navigation route.
  double* GetRoutePointEx(int& count, int maxDistance);

  // Makes route `routeId` the navigation route after a reroute, a parallel
  // road or a new request with flag 0x20 came back during GPS navigation:
  // guidance stops on the old route and starts on the new one. 1 when
  // switched; 0 for a bad or unknown id or when it is already navigated.
  int updateNaviRoute(int routeId);
  // Kept for hosts and tools; nothing in the engine calls them.
  // OnSetGPSNaviState: the status record's GPS-navigation flag (any non-zero
  // state is 1), logged when it changes. recordRouteChangeTime: the route
  // change time becomes the second of the day of the last fix.
  // isNeedRequestData: 1 when at least 2000 m of the route remain.
  // clearTargetListData: empties the target list (names and positions).
  // removeSkippedWay: marks way point `wayId` (1-based) passed.
  void OnSetGPSNaviState(int state);
  void recordRouteChangeTime();
  int isNeedRequestData() const;
  void clearTargetListData();
  void removeSkippedWay(int wayId);
  // Seconds of the day of the last fix at the last route change.
  int RouteChangeTime() const { return m_routeChangeTime.load(); }
  int ClientNetType() const { return m_clientNetType.load(); }
  // The last fix's position (offset datum, engine units) and its corrected
  // year.
  tag_GeoPoint LastFixPosition() const;
  int LastFixYear() const;
  // Local date and time of the last fix (all 0 before the first).
  void LastFixDateTime(int& year, int& month, int& day, int& hour, int& minute, int& second) const;

  // 1 when a silent request of a better route is allowed now: GPS
  // navigation on the navigated route with 2 to 100 km left, not in a
  // tunnel, and the next fork far enough ahead for the speed.
  int IsNeedSilenceReroute();
  // The car location last handed to the host (with its match status).
  tag_CarLocation CarLocationNow();
  // Takes the routing state to busy unless a request is already out: false
  // when it was busy. One atomic step, so two threads cannot both start one.
  bool TryBeginRouting() {
    int state = m_routingState.load();
    while (state != kRoutingBusy) {
      if (m_routingState.compare_exchange_weak(state, kRoutingBusy)) return true;
    }
    return false;
  }
  // The road kind of the car's link for calculation types 3 and 4: 3 main
  // road, 4 side road, else 0.
  int getCurLinkRouteType();
  // Hands route planning the two points of the next link ahead (with shape)
  // as the link to avoid.
  void setAvoidLinkerPoints(int linkCount);

  // Route requests and their outcome. The start heading and its credibility
  // from up to three start points (degrees): -1 and 0 for fewer than two.
  static void calcCarDir(int count, const tag_PointOfInterest* points, float& heading, float& credibility);
  // The way points and target names of the adopted route.
  raz::WayPoints& WayPointList() { return m_route.wayPoints; }
  // The stored calculation type and flags of the adopted route.
  int StoredCalcType() const { return m_route.calcType.load(); }
  int StoredFlags() const { return m_route.flags.load(); }

  // Logs "I <name>", calls `call(host)`, logs "O <name>" (kind 14). Nothing
  // without a host frame. No facade lock is held during the call.
  template <class F>
  void CallHost(const char* name, F&& call) {
    IFrameForRAZ* host = HostFrame();
    if (host == nullptr) return;
    std::string line = std::string("I ") + name;
    m_log.AppendLogInfo(raz::kLogNotify, line.c_str());
    call(host);
    line[0] = 'O';
    m_log.AppendLogInfo(raz::kLogNotify, line.c_str());
  }

 private:
  int InitObj(const char* workPath, const char* userCode, const char* userBatch, const char* deviceId);
  int ReloadWorkPath(const char* path);
  void vStopNavi();
  void ReleaseModules();
  // The lines that open a route request's log record: the last fix's time
  // and, for a reroute, the last matched position against the current one.
  std::string RouteRequestRecordHead();

  // Route requests (the request itself, its setting, adoption of its routes).
  int requestRouteWithPOI(int calcType, int flags, int requestMode, int startCount, tag_PointOfInterest* starts,
                          int endCount, tag_PointOfInterest* ends, int viaCount, tag_PointOfInterest* vias,
                          double heading, int routeCalcType);
  tag_RouteSetting getRouteSetting(int calcType, int flags, int requestMode);
  void AdoptRequestedRoute();
  void beforeNaviRouteChanged();
  // Makes `route` (or none) the navigation route of the store, vehicle
  // position and guidance; with `keepPosition` guidance continues where
  // vehicle position last matched the car when that was on this route.
  void setNaviRoute(raz::IRoute* route, int keepPosition);
  // Fixes of the traffic radar for a route start: at least `minDistance`
  // metres apart, at least `minSpeed` km/h, at most `maximum`; none when the
  // last fix is more than 20 s old. Leaves the host's list alone.
  std::vector<tag_GPSDataInfo> RecentFixes(int minDistance, int minSpeed, int maximum);
  // Spoken notices of route changes (sound type 1, no scene).
  void Speak(const std::u16string& text);
  // 1 when route `routeId` keeps clear of the jammed road named in `area`
  // within its first 10 km (whole segments); 0 when it uses it or the name
  // is not 1 to 12 code units.
  int checkJamMatchRoute(const tag_AvoidJamArea* area, int routeId);
  int addJamPlayContent(int matched, const tag_AvoidJamArea* area);
  int addRestrictPlayContent(const tag_AvoidRestrictionArea* area);
  int SecondOfDayOfLastFix();
  void NotifyObtainRoute();
  void obtainDestination(raz::IRoute* route);
  // The route a query names: -1 the selected route, else the valid route
  // with that UID; a counted reference, or null (also when not ready).
  raz::IRoute* ResolveRoute(int routeId);
  raz::FacadeRouteState m_route;

  // Modules, each behind its interface (owned through their factories).
  IDG* m_pDG = nullptr;
  IRP* m_pRP = nullptr;
  IVP* m_pVP = nullptr;
  ITMC* m_pTMC = nullptr;
  raz::IRouteManager* m_pRouteMgr = nullptr;
  ITrafficRadar* m_pTrafficRadar = nullptr;
  ICrossMgr* m_pCrossMgr = nullptr;
  IVectorCrossMgr* m_pVectorCrossMgr = nullptr;

  std::atomic<IFrameForRAZ*> m_frame{nullptr};
  CNaviStatus* m_pStatus = nullptr;
  CAvoidJamPlugin m_avoidJam;

  // Guarded by m_mutex.
  mutable std::mutex m_mutex;
  int m_carLocationPending = 0;
  tag_CarLocation m_carLocation;
  // Local date and time of the last GPS fix, and the wall-clock second it
  // arrived at.
  struct GPSFixTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  };
  GPSFixTime m_lastFix;
  int m_lastSpeed = 0;
  std::time_t m_lastFixWallTime = 0;
  // The last fix's position, shifted to the offset datum (engine units).
  uint32_t m_gpsX = 0;
  uint32_t m_gpsY = 0;
  int m_offRouteCounter = 0;
  std::string m_routeStatusAddress = kDefaultRouteStatusAddress;

  std::atomic<int> m_routingState{kRoutingIdle};
  std::atomic<int> m_trafficAllow{0};
  std::atomic<int> m_lastPlayState{0};

  CFrameForDG* m_pFrameForDG = nullptr;
  CFrameForRP* m_pFrameForRP = nullptr;
  CFrameForVP* m_pFrameForVP = nullptr;
  CFrameForTMC* m_pFrameForTMC = nullptr;
  CFrameForTrafficRadar* m_pFrameForTrafficRadar = nullptr;
  CFrameForCrossMgr* m_pFrameForCrossMgr = nullptr;
  CFrameForVectorCrossMgr* m_pFrameForVectorCrossMgr = nullptr;

  // Held while a route reply rebuilds the navigated route.
  std::recursive_mutex m_routeNotifyMutex;
  raz::ConnectionList m_connections;
  raz::HostCallGate m_hostCalls;

  std::atomic<int> m_destroyed{0};
  std::atomic<int> m_state{kStateNone};

  // Set by Init and SetParam on the host's control thread.
  std::string m_userId;
  std::string m_userKey;
  // The device id is also read by engine threads (vehicle position's
  // reports): each value set is kept, and readers load the current one.
  void StoreDeviceId(const char* value, std::size_t length);
  std::vector<std::unique_ptr<std::string>> m_deviceIds;  // guarded by m_mutex
  std::atomic<const std::string*> m_deviceId{nullptr};

  ServiceNotice m_serviceNotice;

  // Drive statistics handed out by GetNaviStaticInfo, and the tick (seconds)
  // at which GPS navigation started. Filled on the host control thread, and
  // on the networking thread when a route change collects the statistics.
  std::mutex m_statsMutex;  // held while the record is filled
  tag_NaviStaticInfo m_naviStatic;
  std::atomic<int> m_naviStartTick{0};
  std::atomic<int> m_routeChangeTime{0};
  std::atomic<int> m_lastTrafficBroadcast{0};  // tick seconds
  std::atomic<int> m_clientNetType{0};
  // Owned lists of GetNaviEvents and GetRecentGPS, kept until the next call
  // of the same query or Destroy.
  std::vector<tag_EventTip> m_events;
  std::vector<tag_GPSDataInfo> m_recentGPS;
  CETAReport* m_pETAReport = nullptr;
  raz::EngineLog m_log;

  // Held through Init; Destroy takes it for its pause.
  std::recursive_mutex m_lifecycleMutex;
  std::condition_variable_any m_lifecycleCond;
};
