/*
 * Connects the host with the route planner, the route manager, guidance and the position module.
 * RequestCommon turns a route request into planner records, the planner sends through
 * NetRequestHTTP, the host answers by connection id, and the planner's verdict arrives in
 * NotifyRouteRequestState, which replaces the navigated route. m_requestState holds back a second
 * request while one is outstanding, and the calculation type in the status record tells a reroute
 * from a new request. Init fetches the modules that the other operations work on, and Destroy
 * releases them in a fixed order.
 */
#include "vudo/core/facade/wtbt.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "vudo/baselib/lock.hpp"
#include "vudo/baselib/tool_kit.hpp"
#include "vudo/core/facade/frames/frame_for_dg.hpp"
#include "vudo/core/facade/frames/frame_for_rp.hpp"
#include "vudo/core/facade/frames/frame_for_vp.hpp"
#include "vudo/core/planning/rp.hpp"
#include "vudo/core/route/route.hpp"
#include "vudo/core/route/route_manager.hpp"
#include "vudo/guidance/dg.hpp"
#include "vudo/position/vp.hpp"

namespace vudo {
namespace {

using Guard = VUDO_BaseLib::Lock;

constexpr int kFlagContinueStatistics = 0x20;
constexpr int kFlagAllStarts = 0x2;
constexpr int kFlagClear10 = 0x10;
constexpr int kMaxStarts = 8;

// Reads longitude, latitude pairs, so `pairs` must hold 2 * count doubles; a negative count gives
// an empty list. The values are narrowed to float, the precision the planner's records have.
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
CWTBT* g_facade = nullptr;

// At most `size - 1` bytes of a text.
std::string Bounded(const char* text, size_t size) { return text == nullptr ? std::string() : std::string(text, strnlen(text, size - 1)); }

}  // namespace

CWTBT::CWTBT() = default;

CWTBT::~CWTBT() { Destroy(); }

int CWTBT::Init(IFrameForVUDO* frame, const char* workPath, const char* userCode, const char*,
                const char* deviceId) {
  Guard lock(m_initMutex);
  if (m_initialised) return 0;
  // Set before the arguments are checked, so a call that fails also uses up the one attempt.
  m_initialised = true;
  if (frame == nullptr || workPath == nullptr || m_destroyed) return 0;
  if (deviceId != nullptr) m_deviceId = Bounded(deviceId, 128);
  m_workPath = Bounded(workPath, 256);
  m_frame = frame;
  m_connections.Allocate();
  // The frames come before the modules, because each module's Init is given a raw pointer to its
  // frame.
  m_frameForRP = std::make_unique<CFrameForRP>(this);
  m_frameForDG = std::make_unique<CFrameForDG>(this);
  m_frameForVP = std::make_unique<CFrameForVP>(this);
  m_status.ResetAllMapStatus();
  m_dg = CDGFactory::GetInstance();
  // A failure here or below leaves the modules fetched so far in place; Destroy releases whichever
  // pointers are not null.
  if (m_dg->Init(m_frameForDG.get(), m_workPath.c_str()) == 0) return 0;
  m_routes = CRouteMgrFactory::GetInstance();
  m_planner = CRPFactory::GetInstance();
  if (m_planner->Init(m_frameForRP.get(), m_routes, userCode, m_deviceId.c_str()) == 0) return 0;
  if (!m_userId.empty()) m_planner->SetUserID(m_userId.c_str());
  if (!m_userPassword.empty()) m_planner->SetUserKey(m_userPassword.c_str());
  m_vp = CVPFactory::GetInstance();
  m_requestState = kRequestIdle;
  return m_vp->Init(m_frameForVP.get(), m_routes, m_workPath.c_str()) == 1 ? 1 : 0;
}

void CWTBT::Destroy() {
  {
    Guard lock(m_initMutex);
    // The destructor calls Destroy again, and this makes the second run do nothing.
    if (m_destroyed) return;
    m_destroyed = true;
    if (!m_initialised) return;
  }
  if (m_routes != nullptr && m_dg != nullptr) StopNavi();
  // Host calls already inside ReceiveNetData or SetNetRequestState finish
  // before the modules go.
  while (g_inFlight.load() > 0) std::this_thread::yield();
  Guard lock(m_initMutex);
  // The position thread and the emulator go first: they call the frames.
  if (m_vp != nullptr) CVPFactory::Release();
  m_vp = nullptr;
  if (m_dg != nullptr) CDGFactory::Release();
  m_dg = nullptr;
  if (m_planner != nullptr) CRPFactory::Release();
  m_planner = nullptr;
  if (m_routes != nullptr) CRouteMgrFactory::Release();
  m_routes = nullptr;
  // Reset only after the modules are released, since those were given raw pointers to the frames.
  m_frameForRP.reset();
  m_frameForDG.reset();
  m_frameForVP.reset();
  m_connections.Free();
  m_requestState = 0;
}

// Route requests.

int CWTBT::RequestRoute(int calcType, int flags, int endCount, const double* ends, int wayCount,
                        const double* ways) {
  if (m_destroyed || endCount < 1 || ends == nullptr || wayCount < 0) return 0;
  if (flags & kFlagContinueStatistics) m_continueStatistics = true;
  // The bit is remembered in m_continueStatistics and removed here, so it does not end up in
  // m_lastFlags and a later Reroute does not repeat it: 0x21 goes on as 0x1.
  flags &= ~kFlagContinueStatistics;
  const auto e = Records(ends, endCount);
  const auto w = ways != nullptr && wayCount > 0 ? Records(ways, wayCount) : std::vector<tag_ChildPoiInfo>{};
  // Must be set before RequestCommon, which derives setting.reroute from it.
  // NotifyRouteRequestState reads it again when the reply arrives, to choose how the route is
  // replaced.
  m_status.SetRouteCalcType(kCalcRouteNew);
  return RequestCommon(calcType, flags, nullptr, 0, e.data(), endCount, w.data(), static_cast<int>(w.size()));
}

int CWTBT::RequestRouteWithStart(int calcType, int flags, int startCount, const double* starts, int endCount,
                                 const double* ends, int wayCount, const double* ways) {
  if (m_destroyed || starts == nullptr || ends == nullptr || startCount < 1 || endCount < 1 || wayCount < 0) return 0;
  if (flags & kFlagContinueStatistics) m_continueStatistics = true;
  flags &= ~kFlagContinueStatistics;
  const auto s = Records(starts, startCount);
  const auto e = Records(ends, endCount);
  const auto w = ways != nullptr && wayCount > 0 ? Records(ways, wayCount) : std::vector<tag_ChildPoiInfo>{};
  m_status.SetRouteCalcType(kCalcRouteNew);
  return RequestCommon(calcType, flags, s.data(), startCount, e.data(), endCount, w.data(), static_cast<int>(w.size()));
}

// Plans again from the current position to the selected route's end. No way points are passed on,
// and without a selected route the result is 0.
int CWTBT::Reroute(int calcType, int flags) {
  if (m_destroyed) return 0;
  if (calcType >= 0) m_lastCalcType = calcType;
  if (flags > 0) m_lastFlags = flags;
  IRoute* route = Selected();
  if (route == nullptr) return 0;
  m_status.SetRouteCalcType(kCalcRouteReroute);
  std::vector<tag_ChildPoiInfo> ends;
  // All the end points stored with the route are used if there are some; otherwise its single end
  // coordinate serves.
  if (auto* r = dynamic_cast<CRoute*>(route); r != nullptr && !r->endChildPoints.empty()) {
    ends = r->endChildPoints;
  } else {
    tag_ChildPoiInfo end;
    if (auto* rr = dynamic_cast<CRoute*>(route)) {
      end.lon = static_cast<float>(rr->endLon);
      end.lat = static_cast<float>(rr->endLat);
    }
    ends.push_back(end);
  }
  // Gives back the reference that Selected took; `ends` is a copy and does not depend on the route
  // any more.
  route->DecreaseRefNum();
  return RequestCommon(m_lastCalcType, m_lastFlags, nullptr, 0, ends.data(), static_cast<int>(ends.size()), nullptr,
                       0);
}

int CWTBT::RequestCommon(int calcType, int flags, const tag_ChildPoiInfo* starts, int startCount,
                         const tag_ChildPoiInfo* ends, int endCount, const tag_ChildPoiInfo* ways, int wayCount) {
  // One request at a time: a second one is refused until the reply, the end of the connection or a
  // pushed route sets the state back to idle.
  if (m_planner == nullptr || m_requestState == kRequestOutstanding) return 0;
  std::vector<tag_ChildPoiInfo> own;
  int used = 0;
  if (starts != nullptr && startCount > 0) {
    // Five starts are cut to three without the 0x2 flag and all used with it; ten starts with it
    // are cut to eight. The surplus at the end of the list is dropped.
    const int limit = (flags & kFlagAllStarts) && startCount >= 2 ? kMaxStarts : 3;
    used = std::min(startCount, limit);
  } else {
    if (m_status.GetValidGPS() != 0 && m_vp != nullptr) {
      tag_LocPoint recent[3];
      const int n = m_vp->GetGPSList(recent, 3);
      // The recent positions are handed on in reverse: with three of them, index 2 goes first and
      // index 0 last.
      for (int i = n - 1; i >= 0; --i) {
        tag_ChildPoiInfo p;
        p.lon = static_cast<float>(recent[i].x / 3600000.0);
        p.lat = static_cast<float>(recent[i].y / 3600000.0);
        own.push_back(p);
      }
    }
    // Without a valid GPS state or any recent position, the status record's last position becomes
    // the single start, so the planner always gets at least one.
    if (own.empty()) {
      tag_ChildPoiInfo p;
      p.lon = static_cast<float>(static_cast<uint32_t>(m_status.GetGPSGeoX()) / 3600000.0);
      p.lat = static_cast<float>(static_cast<uint32_t>(m_status.GetGPSGeoY()) / 3600000.0);
      own.push_back(p);
    }
    starts = own.data();
    used = static_cast<int>(own.size());
  }
  tag_RouteSetting setting;
  setting.calcType = calcType;
  // Only these two bits reach the planner as flags; 0x10 travels separately as clearFlag10.
  setting.flags = (flags & kFlagBusAndWalk) | (flags & kFlagAutoSource);
  setting.reroute = m_status.GetRouteCalcType() == kCalcRouteReroute ? 1 : 0;
  setting.clearFlag10 = (flags & kFlagClear10) ? 1 : 0;
  if (m_dg != nullptr) m_dg->SetBusWalkNavi((flags & kFlagBusAndWalk) ? 1 : 0);
  m_destinationCount = endCount;
  // Set before the planner is called, because the host may answer from inside RequestHTTP. Setting
  // it afterwards would overwrite the idle state stored by that answer and block all further
  // requests.
  m_requestState = kRequestOutstanding;
  if (m_planner->RequestRoute(setting, starts, used, ends, endCount, ways, wayCount) == 0) {
    m_requestState = kRequestIdle;
    return 0;
  }
  // Kept only once the planner has accepted, so a refused new request does not change what a later
  // Reroute repeats.
  m_lastCalcType = calcType;
  m_lastFlags = flags;
  m_settingFlags = setting.flags;
  if (m_dg != nullptr && endCount > 0) {
    tag_DestPoint dest;
    uint32_t x = 0, y = 0;
    // Guidance gets the first end only. Both coordinates must convert, otherwise `dest` keeps its
    // default values; a longitude of 116.5 becomes 419400000.
    if (DegreesToEngine(ends[0].lon, x) && DegreesToEngine(ends[0].lat, y)) {
      dest.lon = x;
      dest.lat = y;
    }
    m_dg->SetDestList(&dest, 1);
  }
  return 1;
}

int CWTBT::NetRequestHTTP(int module, int requestKind, const char* path, const char* header, const char* body,
                          int length, int type) {
  // The table remembers request kind and module under the new id, which is all the host has to
  // give back with its answer.
  const std::optional<int32_t> id = m_connections.Add(requestKind, module);
  if (!id || m_frame == nullptr) return 0;
  // A module outside 1 to 5 is reported to the host as 0.
  const int passed = module >= 1 && module <= 5 ? module : 0;
  m_frame->RequestHTTP(passed, *id, type, path, header, reinterpret_cast<const uint8_t*>(body), length);
  return 1;
}

int CWTBT::ReceiveNetData(int, int connectionId, const uint8_t* bytes, int length) {
  // Counted before m_destroyed is read. Destroy sets the flag first and then waits for the count,
  // so a call either sees the flag or is waited for; the other order would let the planner be
  // released under a running call.
  InFlight call(g_inFlight);
  if (m_destroyed || m_planner == nullptr) return 0;
  const std::optional<CConnectionTable::Entry> entry = m_connections.MarkReceived(connectionId);
  // The module recorded when the connection was opened decides, not the argument. An id the table
  // does not accept ends here with 0.
  if (!entry || entry->module != kModuleRoutePlanning) return 0;
  const int result = m_planner->ReceiveNetData(entry->requestKind, bytes, length);
  m_requestState = kRequestIdle;
  if (result == 1) RebuildDestinations();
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
  // Whatever the outcome, the end of a reroute clears its state so that OnOffRoute can report
  // again, and tells the position module that the wait is over.
  if (m_status.GetRouteCalcType() == kCalcRouteReroute) {
    m_status.SetRerouteState(0);
    if (m_vp != nullptr) m_vp->RerouteRequireFinished();
  }
}

// Takes route data straight from the host instead of from a connection. It returns 1 if the
// planner accepted the bytes, and reports a missing planner or empty data to the host as a failed
// request.
int CWTBT::PushRouteData(int calcType, int flags, const uint8_t* bytes, int length) {
  if (m_frame == nullptr || m_destroyed) return 0;
  if (m_planner == nullptr) {
    m_frame->SetRouteRequestState(0);
    return 0;
  }
  if (bytes == nullptr || length <= 0) {
    m_frame->SetRouteRequestState(raz::RouteRequest_Malformed);
    return 0;
  }
  if (flags & kFlagContinueStatistics) m_continueStatistics = true;
  flags &= ~kFlagContinueStatistics;
  const int before = m_routes->GetRouteNum();
  if (m_requestState == kRequestOutstanding) m_requestState = kRequestIdle;
  const int ok = m_planner->PushRouteData(bytes, length);
  if (ok != 0) {
    m_lastCalcType = calcType;
    m_lastFlags = flags;
    // Replaces routes only if some existed and the push added to them: going from 2 to 3 switches
    // to the newest, while a first route, 0 to 1, has nothing to replace.
    if (before > 0 && m_routes->GetRouteNum() > before) {
      StopBeforeRouteChange();
      const int newest = m_routes->GetNewestRouteUID();
      IRoute* route = m_routes->GetRouteByUID(newest);
      if (route != nullptr) {
        const int team = route->GetTeamID();
        const bool removed = m_routes->RemoveRouteExceptTeam(team) != 0;
        m_routes->SelectRoute(newest);
        if (m_vp != nullptr) m_vp->SetNaviRoute(route);
        m_routes->SetActiveTeamID(team);
        // Last use of the reference from GetRouteByUID; the team and the position module's route
        // are settled before it is given back.
        route->DecreaseRefNum();
        if (removed) m_frame->RouteDestroy();
      }
    }
  }
  RebuildDestinations();
  return ok != 0 ? 1 : 0;
}

// Collects the end points of the way point segments and of the final segment from the newest
// route, in travel order.
void CWTBT::RebuildDestinations() {
  if (m_routes == nullptr) return;
  IRoute* route = m_routes->GetRouteByUID(m_routes->GetNewestRouteUID());
  if (route == nullptr) return;
  std::vector<tag_GeoPoint> list;
  const int n = route->GetSegmentNum();
  for (int s = 0; s < n; ++s) {
    const CRouteSegment* seg = route->GetSegment(s);
    if (seg == nullptr || seg->shapePoints.empty()) continue;
    // At most ten: way points beyond the ninth are not kept.
    if (s + 1 < n && seg->assistantAction == 35 && list.size() + 1 < kMaxDestinations) {
      list.push_back(seg->shapePoints.back());
    }
    // The destination takes the place that the test above keeps free: a ninth way point is still
    // added when the list holds eight (8 + 1 < 10), a tenth is not.
    if (s + 1 == n) list.push_back(seg->shapePoints.back());
  }
  route->DecreaseRefNum();
  // Held only for the exchange; the list is built beforehand without the lock.
  Guard lock(m_switchMutex);
  m_destinations = list;
  m_destinationCount = static_cast<int>(list.size());
}

void CWTBT::NotifyRouteRequestState(int state) {
  bool destroyed = false;
  {
    Guard lock(m_switchMutex);
    m_requestState = kRequestIdle;
    if (state == raz::RouteRequest_Success && m_routes != nullptr) {
      const int id = m_routes->GetFirstRouteIDInLastTeam();
      // A reroute moves running guidance to the new route and starts it again. A new request only
      // installs the route and leaves guidance stopped.
      if (m_status.GetRouteCalcType() == kCalcRouteReroute) {
        updateNaviRoute(id);
      } else if (IRoute* route = m_routes->GetRouteByUID(id)) {
        StopBeforeRouteChange();
        const int team = route->GetTeamID();
        destroyed = m_routes->RemoveRouteExceptTeam(team) != 0;
        if (m_vp != nullptr) m_vp->SetNaviRoute(route);
        m_routes->SetActiveTeamID(team);
        route->DecreaseRefNum();
      }
    }
  }
  // Cleared after a failure too, otherwise OnOffRoute would stay silent for the rest of the walk.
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
  // Switches only when a different route is being navigated already. Without one, or with the same
  // id, nothing changes and the result is 0.
  if (route != nullptr && navi != nullptr && navi->GetUniqueID() >= 0 && navi->GetUniqueID() != routeId) {
    // Guidance and position let go of the old route before the manager removes it.
    StopBeforeRouteChange();
    if (m_routes->RemoveRouteExceptTeam(route->GetTeamID()) != 0 && m_frame != nullptr) m_frame->RouteDestroy();
    SetNaviRouteAll(route);
    if (m_dg != nullptr) m_dg->StartGPSNavi();
    // StopBeforeRouteChange has cleared this flag, so it is set again now that guidance runs on
    // the new route.
    m_status.SetIsStartNavi(1);
    result = 1;
  }
  // Both lookups took a reference, which is given back on either outcome.
  if (route != nullptr) route->DecreaseRefNum();
  if (navi != nullptr) navi->DecreaseRefNum();
  return result;
}

IFrameForDG* CWTBT::FrameForDG() const { return m_frameForDG.get(); }
IFrameForVP* CWTBT::FrameForVP() const { return m_frameForVP.get(); }

bool CWTBT::DegreesToEngine(double degrees, uint32_t& out) {
  // Not-a-number would pass both range comparisons below, and converting it to an integer is
  // undefined.
  if (!std::isfinite(degrees)) return false;
  // Truncation comes before the range test, so -0.0000001 degrees gives -0.36 units, becomes zero
  // and is accepted. The upper bound is what 32 bits can hold, about 1193 degrees, not a
  // geographic limit. `out` is untouched when the result is false.
  const double units = std::trunc(degrees * 3600000.0);
  if (units < 0 || units > 4294967295.0) return false;
  out = static_cast<uint32_t>(units);
  return true;
}

void CWTBT::SetNaviRouteAll(IRoute* route) {
  if (m_routes == nullptr) return;
  if (route != nullptr) {
    m_routes->SetNaviRoute(route->GetUniqueID());
    m_routes->SetActiveTeamID(route->GetTeamID());
  } else {
    // An id of -1 clears the manager's navigated route; the active team stays as it was.
    m_routes->SetNaviRoute(-1);
  }
  if (m_vp != nullptr) m_vp->SetNaviRoute(route);
  if (m_dg != nullptr) m_dg->SetNaviRoute(route, 1, 0, 0, tag_GeoPoint{});
}

void CWTBT::StopBeforeRouteChange() {
  if (m_status.GetIsStartNavi() != 0 || m_status.GetIsStartEmulator() != 0) {
    if (m_dg != nullptr) {
      m_dg->StopGPSNavi();
      m_dg->StopEmulatorNavi();
    }
    m_status.SetIsStartNavi(0);
    m_status.SetIsStartEmulator(0);
  }
  // Done even when nothing was running, so the modules do not keep a route that is about to be
  // removed.
  SetNaviRouteAll(nullptr);
}

void CWTBT::OnOffRoute() {
  if (m_status.GetIsStartEmulator() != 0 || m_status.GetIsStartNavi() == 0 || m_status.GetIsDgPause() != 0 ||
      m_status.GetRerouteState() != 0) {
    return;
  }
  // Set before the host is told, so repeated off-route events during one reroute cause a single
  // OffRoute. The end of the request clears it.
  m_status.SetRerouteState(1);
  if (m_frame == nullptr) return;
  m_frame->OffRoute();
  m_frame->VibratePhoneTips(0, 0);
}

// Without a host there is nothing playing, so the answer is 1.
int CWTBT::IsSpareTime() { return m_frame != nullptr && m_frame->GetPlayState() == 1 ? 0 : 1; }

void CWTBT::NotifyCarLocationChange(const VPLocation& location) {
  if (m_dg != nullptr) m_dg->VPLocationChange(location);
}

IWTBT* CWTBTFactory::GetInstance() {
  if (g_facade == nullptr) g_facade = new CWTBT();
  return g_facade;
}

void CWTBTFactory::Release() {
  // The destructor runs Destroy, which waits for host calls still in progress; with no facade the
  // delete does nothing.
  delete g_facade;
  g_facade = nullptr;
}

}  // namespace vudo
