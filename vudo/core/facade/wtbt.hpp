#pragma once
// The walking engine as the host sees it, so far its route road: Init and
// Destroy of the route manager, route planner, frames, status record and
// connection table, the route request with explicit start points, pushed
// route data, the host's replies and final states of its requests, and the
// facade operations the three module frames use. Guidance, position and the
// queries come with their modules.
//
// Threads: requests on the caller's thread; ReceiveNetData and
// SetNetRequestState on the host's worker threads. No lock is held while the
// host or the route planner is called, so the host may call back from
// inside RequestHTTP.

#include <atomic>
#include <cstdint>
#include <memory>

#include "raz/core/request_states.hpp"
#include "vudo/baselib/mutex.hpp"
#include "vudo/core/facade/connection_table.hpp"
#include "vudo/core/facade/iframe_for_vudo.hpp"
#include "vudo/core/facade/navi_status.hpp"
#include "vudo/core/planning/irp.hpp"

namespace vudo {

class CFrameForDG;
class IFrameForDG;
class IFrameForVP;
class CFrameForRP;
class CFrameForVP;

class CWTBT {
 public:
  // Request model of a host-performed request (`ConnectModle`): the walking
  // engine issues route planning only.
  static constexpr int kModuleRoutePlanning = 1;
  enum RouteRequestProgress : int { kRequestIdle = 1, kRequestOutstanding = 2 };

  CWTBT();
  ~CWTBT();
  CWTBT(const CWTBT&) = delete;
  CWTBT& operator=(const CWTBT&) = delete;

  // 1 on success; 0 without a host object or when already initialised.
  int Init(IFrameForVUDO* frame, const char* userCode, const char* deviceId);
  void Destroy();

  // Pairs of longitude, latitude in degrees. 1 when the request went out.
  int RequestRouteWithStart(int calcType, int flags, int startCount, const double* starts, int endCount,
                            const double* ends, int wayCount, const double* ways);
  int ReceiveNetData(int module, int connectionId, const uint8_t* bytes, int length);
  void SetNetRequestState(int module, int connectionId, int state);
  int PushRouteData(int calcType, int flags, const uint8_t* bytes, int length);

  // Facade operations that serve the frames.
  int NetRequestHTTP(int module, int requestKind, const char* path, const char* header, const char* body,
                     int length, int type);
  void NotifyRouteRequestState(int state);
  int updateNaviRoute(int routeId);
  void OnOffRoute();
  int IsSpareTime();
  void StopEmulatorNavi();
  void StopNavi();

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
  CConnectionTable& Connections() { return m_connections; }
  int GetRouteRequestState() const { return m_requestState; }
  int GetDestinationCount() const { return m_destinationCount; }

 private:
  // Guidance and emulation stop and the navigated route is cleared.
  void StopBeforeRouteChange();
  int RequestCommon(int calcType, int flags, const tag_ChildPoiInfo* starts, int startCount,
                    const tag_ChildPoiInfo* ends, int endCount, const tag_ChildPoiInfo* ways, int wayCount);

  VUDO_BaseLib::Mutex m_initMutex;
  VUDO_BaseLib::Mutex m_switchMutex;
  IFrameForVUDO* m_frame = nullptr;
  IRouteManager* m_routes = nullptr;
  IRP* m_planner = nullptr;
  std::unique_ptr<CFrameForRP> m_frameForRP;
  std::unique_ptr<CFrameForDG> m_frameForDG;
  std::unique_ptr<CFrameForVP> m_frameForVP;
  CNaviStatus m_status;
  std::atomic<int> m_lastGpsSpeed{0};
  CConnectionTable m_connections;
  std::atomic<bool> m_destroyed{false};
  std::atomic<int> m_requestState{kRequestIdle};
  int m_destinationCount = 0;
  int m_lastCalcType = 0;
  int m_lastFlags = 0;
};

}  // namespace vudo
