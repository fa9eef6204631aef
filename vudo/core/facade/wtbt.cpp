#include "vudo/core/facade/wtbt.hpp"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "vudo/baselib/lock.hpp"
#include "vudo/core/facade/frames/frame_for_dg.hpp"
#include "vudo/core/facade/frames/frame_for_rp.hpp"
#include "vudo/core/facade/frames/frame_for_vp.hpp"
#include "vudo/core/planning/rp.hpp"
#include "vudo/core/route/route_manager.hpp"

namespace vudo {
namespace {

using Guard = VUDO_BaseLib::Lock;

constexpr int kFlagContinueStatistics = 0x20;
constexpr int kFlagAllStarts = 0x2;
constexpr int kFlagClear10 = 0x10;
constexpr int kMaxStarts = 8;

std::vector<tag_ChildPoiInfo> Records(const double* pairs, int count) {
  std::vector<tag_ChildPoiInfo> out(static_cast<size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    out[static_cast<size_t>(i)].lon = static_cast<float>(pairs[2 * i]);
    out[static_cast<size_t>(i)].lat = static_cast<float>(pairs[2 * i + 1]);
  }
  return out;
}

// Counts a host call that is inside the facade, so Destroy can wait for it.
class InFlight {
 public:
  explicit InFlight(std::atomic<int>& n) : m_n(n) { ++m_n; }
  ~InFlight() { --m_n; }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;

 private:
  std::atomic<int>& m_n;
};

std::atomic<int> g_inFlight{0};

}  // namespace

CWTBT::CWTBT() = default;

CWTBT::~CWTBT() { Destroy(); }

int CWTBT::Init(IFrameForVUDO* frame, const char* userCode, const char* deviceId) {
  Guard lock(m_initMutex);
  if (frame == nullptr || m_planner != nullptr) return 0;
  m_destroyed = false;
  m_frame = frame;
  m_routes = CRouteMgrFactory::GetInstance();
  m_frameForRP = std::make_unique<CFrameForRP>(this);
  m_frameForDG = std::make_unique<CFrameForDG>(this);
  m_frameForVP = std::make_unique<CFrameForVP>(this);
  m_status.ResetAllMapStatus();
  m_planner = CRPFactory::GetInstance();
  m_connections.Allocate();
  if (m_planner->Init(m_frameForRP.get(), m_routes, userCode, deviceId) == 0) {
    lock.unlock();
    Destroy();
    return 0;
  }
  m_requestState = kRequestIdle;
  return 1;
}

void CWTBT::Destroy() {
  {
    Guard lock(m_initMutex);
    if (m_destroyed || m_planner == nullptr) return;
    m_destroyed = true;
  }
  StopNavi();
  // Host calls already inside ReceiveNetData or SetNetRequestState finish
  // before the modules go.
  while (g_inFlight.load() > 0) std::this_thread::yield();
  Guard lock(m_initMutex);
  CRPFactory::Release();
  m_planner = nullptr;
  CRouteMgrFactory::Release();
  m_routes = nullptr;
  m_frameForRP.reset();
  m_frameForDG.reset();
  m_frameForVP.reset();
  m_connections.Free();
  m_requestState = 0;
}

int CWTBT::RequestRouteWithStart(int calcType, int flags, int startCount, const double* starts, int endCount,
                                 const double* ends, int wayCount, const double* ways) {
  if (m_destroyed || starts == nullptr || ends == nullptr || startCount < 1 || endCount < 1 || wayCount < 0) return 0;
  flags &= ~kFlagContinueStatistics;
  const auto s = Records(starts, startCount);
  const auto e = Records(ends, endCount);
  const auto w = ways != nullptr && wayCount > 0 ? Records(ways, wayCount) : std::vector<tag_ChildPoiInfo>{};
  m_status.SetRouteCalcType(kCalcRouteNew);
  return RequestCommon(calcType, flags, s.data(), startCount, e.data(), endCount, w.data(), static_cast<int>(w.size()));
}

int CWTBT::RequestCommon(int calcType, int flags, const tag_ChildPoiInfo* starts, int startCount,
                         const tag_ChildPoiInfo* ends, int endCount, const tag_ChildPoiInfo* ways, int wayCount) {
  if (m_planner == nullptr || m_requestState == kRequestOutstanding) return 0;
  const int limit = (flags & kFlagAllStarts) && startCount >= 2 ? kMaxStarts : 3;
  const int used = std::min(startCount, limit);
  tag_RouteSetting setting;
  setting.calcType = calcType;
  setting.flags = (flags & kFlagBusAndWalk) | (flags & kFlagAutoSource);
  setting.reroute = m_status.GetRouteCalcType() == kCalcRouteReroute ? 1 : 0;
  setting.clearFlag10 = (flags & kFlagClear10) ? 1 : 0;
  m_destinationCount = endCount;
  m_requestState = kRequestOutstanding;
  if (m_planner->RequestRoute(setting, starts, used, ends, endCount, ways, wayCount) == 0) {
    m_requestState = kRequestIdle;
    return 0;
  }
  m_lastCalcType = calcType;
  m_lastFlags = flags;
  return 1;
}

int CWTBT::NetRequestHTTP(int module, int requestKind, const char* path, const char* header, const char* body,
                          int length, int type) {
  const std::optional<int32_t> id = m_connections.Add(requestKind, module);
  if (!id || m_frame == nullptr) return 0;
  const int passed = module >= 1 && module <= 5 ? module : 0;
  m_frame->RequestHTTP(passed, *id, type, path, header, reinterpret_cast<const uint8_t*>(body), length);
  return 1;
}

int CWTBT::ReceiveNetData(int, int connectionId, const uint8_t* bytes, int length) {
  InFlight call(g_inFlight);
  if (m_destroyed || m_planner == nullptr) return 0;
  const std::optional<CConnectionTable::Entry> entry = m_connections.MarkReceived(connectionId);
  if (!entry || entry->module != kModuleRoutePlanning) return 0;
  const int result = m_planner->ReceiveNetData(entry->requestKind, bytes, length);
  m_requestState = kRequestIdle;
  return result;
}

void CWTBT::SetNetRequestState(int, int connectionId, int state) {
  InFlight call(g_inFlight);
  if (m_destroyed || !m_connections.Allocated()) return;
  const std::optional<CConnectionTable::Entry> entry = m_connections.Finish(connectionId, state);
  if (!entry || entry->module != kModuleRoutePlanning || m_planner == nullptr) return;
  m_requestState = kRequestIdle;
  // A connection that finished without any reply data failed: otherwise the
  // request would never be reported and route requesting would stop.
  const int effective = state == raz::kNetFinished && entry->state == 1 ? raz::kNetFailed : state;
  m_planner->SetNetRequestState(entry->requestKind, effective);
  if (m_status.GetRouteCalcType() == kCalcRouteReroute) m_status.SetRerouteState(0);
}

int CWTBT::PushRouteData(int calcType, int flags, const uint8_t* bytes, int length) {
  if (m_frame == nullptr) return 0;
  if (m_planner == nullptr) {
    m_frame->SetRouteRequestState(0);
    return 0;
  }
  if (bytes == nullptr || length <= 0) {
    m_frame->SetRouteRequestState(raz::RouteRequest_Malformed);
    return 0;
  }
  flags &= ~kFlagContinueStatistics;
  const int before = m_routes->GetRouteNum();
  if (m_requestState == kRequestOutstanding) m_requestState = kRequestIdle;
  if (m_planner->PushRouteData(bytes, length) == 0) return 0;
  m_lastCalcType = calcType;
  m_lastFlags = flags;
  if (before > 0 && m_routes->GetRouteNum() > before) {
    const int newest = m_routes->GetNewestRouteUID();
    IRoute* route = m_routes->GetRouteByUID(newest);
    if (route != nullptr) {
      const int team = route->GetTeamID();
      const bool removed = m_routes->RemoveRouteExceptTeam(team) != 0;
      m_routes->SelectRoute(newest);
      m_routes->SetActiveTeamID(team);
      route->DecreaseRefNum();
      if (removed) m_frame->RouteDestroy();
    }
  }
  return 1;
}

void CWTBT::NotifyRouteRequestState(int state) {
  bool destroyed = false;
  {
    Guard lock(m_switchMutex);
    m_requestState = kRequestIdle;
    if (state == raz::RouteRequest_Success && m_routes != nullptr) {
      const int id = m_routes->GetFirstRouteIDInLastTeam();
      if (m_status.GetRouteCalcType() == kCalcRouteReroute) {
        updateNaviRoute(id);
      } else if (IRoute* route = m_routes->GetRouteByUID(id)) {
        StopBeforeRouteChange();
        const int team = route->GetTeamID();
        destroyed = m_routes->RemoveRouteExceptTeam(team) != 0;
        m_routes->SetActiveTeamID(team);
        route->DecreaseRefNum();
      }
    }
  }
  m_status.SetRerouteState(0);
  // The host hears of the change with the lock released.
  if (m_frame == nullptr) return;
  if (destroyed) m_frame->RouteDestroy();
  m_frame->SetRouteRequestState(state);
}

int CWTBT::updateNaviRoute(int routeId) {
  if (m_routes == nullptr) return 0;
  IRoute* route = m_routes->GetRouteByUID(routeId);
  IRoute* navi = m_routes->GetNaviRoute();
  int result = 0;
  if (route != nullptr && navi != nullptr && navi->GetUniqueID() >= 0 && navi->GetUniqueID() != routeId) {
    StopBeforeRouteChange();
    if (m_routes->RemoveRouteExceptTeam(route->GetTeamID()) != 0 && m_frame != nullptr) m_frame->RouteDestroy();
    m_routes->SetNaviRoute(routeId);
    m_routes->SetActiveTeamID(route->GetTeamID());
    m_status.SetIsStartNavi(1);
    result = 1;
  }
  if (route != nullptr) route->DecreaseRefNum();
  if (navi != nullptr) navi->DecreaseRefNum();
  return result;
}

}  // namespace vudo

namespace vudo {

IFrameForDG* CWTBT::FrameForDG() const { return m_frameForDG.get(); }
IFrameForVP* CWTBT::FrameForVP() const { return m_frameForVP.get(); }

bool CWTBT::DegreesToEngine(double degrees, uint32_t& out) {
  if (!std::isfinite(degrees)) return false;
  const double units = std::trunc(degrees * 3600000.0);
  if (units < 0 || units > 4294967295.0) return false;
  out = static_cast<uint32_t>(units);
  return true;
}

void CWTBT::StopBeforeRouteChange() {
  m_status.SetIsStartNavi(0);
  m_status.SetIsStartEmulator(0);
  if (m_routes != nullptr) m_routes->SetNaviRoute(-1);
}

void CWTBT::OnOffRoute() {
  if (m_status.GetIsStartEmulator() != 0 || m_status.GetIsStartNavi() == 0 || m_status.GetIsDgPause() != 0 ||
      m_status.GetRerouteState() != 0) {
    return;
  }
  m_status.SetRerouteState(1);
  if (m_frame == nullptr) return;
  m_frame->OffRoute();
  m_frame->VibratePhoneTips(0, 0);
}

int CWTBT::IsSpareTime() { return m_frame != nullptr && m_frame->GetPlayState() == 1 ? 0 : 1; }

void CWTBT::StopEmulatorNavi() {
  m_status.SetIsSimPause(0);
  m_status.SetIsStartEmulator(0);
}

void CWTBT::StopNavi() {
  m_status.SetIsDgPause(0);
  StopEmulatorNavi();
  m_status.SetIsStartNavi(0);
  if (m_routes != nullptr) m_routes->SetNaviRoute(-1);
  m_requestState = 0;
}

}  // namespace vudo
