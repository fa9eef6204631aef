// Route requests of the facade: the host's three request operations, the
// pushed route, the one-request-at-a-time rule, and the adoption of a new
// route when the planner reports the outcome.
//
// Host input is checked before anything is copied or sent: counts must not
// be negative, a positive count needs an array, and every coordinate must be
// finite and on the globe (|longitude| <= 180, west negative, |latitude| <=
// 90; the engine's own points, as in a reroute, have longitudes east from 0
// to 360). Refused requests return 0 and leave the routing state as it was;
// the points go on in engine longitudes.

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

#include "raz/baselib/clock.hpp"
#include "raz/baselib/geo_point.hpp"
#include "raz/baselib/tool_kit.hpp"
#include "raz/core/facade/tbt.hpp"
#include "raz/core/planning/irp.hpp"
#include "raz/core/planning/route_setting.hpp"
#include "raz/core/route/i_route.hpp"
#include "raz/core/route/i_route_manager.hpp"
#include "raz/core/route/navi_status.hpp"
#include "raz/core/route/route_segment.hpp"
#include "raz/guidance/idg.hpp"
#include "raz/position/ivp.hpp"
#include "raz/traffic/gps_data_info.hpp"
#include "raz/traffic/itmc.hpp"

namespace {

// These are limits on what is used, not on what is accepted: points beyond them are neither
// checked nor sent. A host that passes five ends gets a request with the first three.
constexpr int kMaxEnds = 3;
constexpr int kMaxStarts = 3;
constexpr int kMaxVias = 4;

// A host's point.
bool ValidCoordinate(double lon, double lat) {
  // NaN and infinity are refused along with values off the globe.
  return std::isfinite(lon) && std::isfinite(lat) && std::fabs(lon) <= 180.0 && std::fabs(lat) <= 90.0;
}

// A host's point or one of the engine's own.
bool ValidHostOrEngineCoordinate(double lon, double lat) {
  // The range covers both conventions, a host's -180 to 180 and the engine's 0 up to but not
  // including 360. It is for the shared request path; what a host passes in is held to the
  // narrower check first.
  return std::isfinite(lon) && std::isfinite(lat) && lon >= -180.0 && lon < 360.0 && std::fabs(lat) <= 90.0;
}

// Degree pairs of the host: `count` must not be negative and a positive
// count needs an array whose first min(count, cap) pairs are valid.
bool ValidPairs(int count, const double* pairs, int cap) {
  if (count < 0) return false;
  if (count == 0) return true;
  if (pairs == nullptr) return false;
  const int n = count < cap ? count : cap;
  for (int i = 0; i < n; ++i) {
    if (!ValidCoordinate(pairs[2 * i], pairs[2 * i + 1])) return false;
  }
  return true;
}

// Applies the rules of ValidPairs to point records. The caller chooses the coordinate check:
// RequestRouteWithPOI passes the one for hosts, and requestRouteWithPOI the wider one that also
// admits the engine's own points.
bool ValidPoints(int count, const tag_PointOfInterest* points, int cap, bool (*valid)(double, double)) {
  if (count < 0) return false;
  if (count == 0) return true;
  if (points == nullptr) return false;
  const int n = count < cap ? count : cap;
  for (int i = 0; i < n; ++i) {
    if (!valid(points[i].lon, points[i].lat)) return false;
  }
  return true;
}

// The count must already be checked and cut to its limit, as the array is read without further
// tests. A count of 0 gives an empty list.
std::vector<tag_PointOfInterest> ToPoints(int count, const double* pairs) {
  std::vector<tag_PointOfInterest> points(count > 0 ? std::size_t(count) : 0);
  for (int i = 0; i < count; ++i) {
    points[i].lon = pairs[2 * i];
    points[i].lat = pairs[2 * i + 1];
  }
  return points;
}

// Route start points from recent fixes, oldest first; fixes off the globe
// are left out.
std::vector<tag_PointOfInterest> StartsOf(const std::vector<tag_GPSDataInfo>& fixes) {
  std::vector<tag_PointOfInterest> starts;
  for (const tag_GPSDataInfo& fix : fixes) {
    if (!ValidHostOrEngineCoordinate(fix.lon, fix.lat)) continue;
    tag_PointOfInterest p;
    p.lon = fix.lon;
    p.lat = fix.lat;
    starts.push_back(p);
  }
  return starts;
}

// Whole seconds of the library's clock, to be compared with the wall time kept for the last fix.
std::time_t WallNow() {
  return std::chrono::system_clock::to_time_t(RAZ_BaseLib::GetClock().WallNow());
}

}  // namespace

// Estimates the car's heading from the first two or three points and says how far it can be relied
// on, from 0 to 1. The points must run from oldest to newest, or the heading comes out reversed.
// With fewer than two points the heading is -1 and the credibility 0.
void CTBT::calcCarDir(int count, const tag_PointOfInterest* points, float& heading, float& credibility) {
  using RAZ_BaseLib::ToolKit;
  heading = -1;
  credibility = 0;
  if (count < 2 || points == nullptr) return;
  double change = 0;
  double d = 0;
  if (count == 2) {
    heading = static_cast<float>(ToolKit::CalcAngle_Deg(points[0].lon, points[0].lat, points[1].lon, points[1].lat));
    // Two points cannot show a turn, so a change of 20 degrees is assumed. That limits the
    // credibility to 70 / 90, about 0.78, even at a good distance.
    change = 20;
    d = ToolKit::GetMapDistance(points[0].lon, points[0].lat, points[1].lon, points[1].lat);
  } else {
    heading = static_cast<float>(ToolKit::CalcAngle_Deg(points[0].lon, points[0].lat, points[2].lon, points[2].lat));
    const float a = static_cast<float>(ToolKit::CalcAngle_Deg(points[0].lon, points[0].lat, points[1].lon, points[1].lat));
    const float b = static_cast<float>(ToolKit::CalcAngle_Deg(points[1].lon, points[1].lat, points[2].lon, points[2].lat));
    // The heading runs from the first to the third point, and the angle between the two legs
    // measures how much the car turned on the way.
    change = ToolKit::AngleDiff(a, b);
    const double d1 = ToolKit::GetMapDistance(points[0].lon, points[0].lat, points[1].lon, points[1].lat);
    const double d2 = ToolKit::GetMapDistance(points[1].lon, points[1].lat, points[2].lon, points[2].lat);
    // The shorter leg decides, since points close together give the least certain angle.
    d = d1 < d2 ? d1 : d2;
  }
  // Points this far apart say little about the present heading, so it is still given but with a
  // low fixed credibility.
  if (d > 100) {
    credibility = 0.1f;
    return;
  }
  // Short distances are penalised by the square of the shortfall below 16.667. Two points 10 apart
  // give e = 0.4, so 1 - 0.16 = 0.84, and with the assumed turn 0.84 * 0.78 makes about 0.65. A
  // turn of 90 degrees or more brings the result to 0.
  const double e = d <= 16.667 ? (16.667 - d) / 16.667 : 0;
  const double a = change <= 90 ? (90 - change) / 90 : 0;
  credibility = static_cast<float>((1 - e * e) * a);
}

// Answers 0 only for a reroute during which the navigated route's current segment has main action
// 7; in all other cases it is 1. getRouteSetting turns the 0 into a bit of the request.
int CTBT::GetCanUTurn() {
  if (m_pStatus == nullptr || m_pStatus->GetRouteCalcType() != 1 || m_pRouteMgr == nullptr) return 1;
  raz::IRoute* navi = m_pRouteMgr->GetNaviRoute();
  if (navi == nullptr) return 1;
  int result = 1;
  const unsigned int n = navi->GetSegmentNum();
  const int current = m_pStatus->GetSegmentNo();
  // A segment number that does not fit the route falls back to segment 0.
  unsigned int index = current >= 0 && static_cast<unsigned int>(current) < n ? static_cast<unsigned int>(current) : 0;
  if (const raz::CRouteSegment* seg = navi->GetSegment(index)) {
    if (seg->mainAction == 7) result = 0;
  }
  // The early returns above hold no reference, so this single release is enough; a new return
  // after GetNaviRoute would need its own.
  navi->DecreaseRefNum();
  return result;
}

// Translates the host's type and flags into the planner's settings. It also reads the route
// calculation type from the status record, so requestRouteWithPOI has to store that first. The
// call is not a pure conversion: it can set the reroute state and the avoided links.
tag_RouteSetting CTBT::getRouteSetting(int calcType, int flags, int requestMode) {
  tag_RouteSetting setting;
  setting.startAngle = 0;
  setting.angleCredibility = 0;
  const int routeCalcType = m_pStatus != nullptr ? m_pStatus->GetRouteCalcType() : 0;
  setting.calcType = calcType;
  int routeFlag = GetCanUTurn() == 0 ? 0x400 : 0;
  // The host's bits are mapped one by one to the planner's. Flags of 5 give 0x200000 | 0x800000 |
  // 0x40000 = 0xA40000, while flags of 12 give only 0x800000, because bit 8 suppresses the extra
  // one that comes with bit 4.
  if (flags & 1) routeFlag |= 0x200000;
  if (flags & 4) {
    routeFlag |= 0x800000;
    if ((flags & 8) == 0) routeFlag |= 0x40000;
  }
  if (flags & 64) routeFlag |= 2;
  setting.routeFlag = routeFlag;
  // Mode 3, used when the host names its own start points, becomes 1; mode 1 becomes 2 and the
  // car's position, mode 2, becomes 0.
  setting.startType = requestMode == 1 ? 2 : requestMode == 3 ? 1 : 0;
  if (routeCalcType == 1) {
    setting.reroute = 1;
    // While this state is set, ReRouteForSkipWay stays quiet. requestRouteWithPOI clears it again
    // if the planner refuses.
    if (m_pStatus != nullptr) m_pStatus->SetRerouteState(1);
  }
  if (routeCalcType == 3) {
    const int kind = getCurLinkRouteType();
    if (kind == 3 || kind == 4) setting.locationType = static_cast<uint8_t>(kind);
  }
  setting.clearFlag10 = (flags & 16) ? 1 : 0;
  // Type 4 is the request for the parallel road sent by SwitchParallelRoad.
  if (routeCalcType == 4) {
    setting.avoidLinks = 1;
    setAvoidLinkerPoints(1);
  }
  setting.etaRestriction = m_pStatus != nullptr && m_pStatus->GetEtaRestrictionFlag() != 0 ? 1 : 0;
  return setting;
}

int CTBT::RequestRoute(int calcType, int flags, int endCount, double* ends, int viaCount, double* vias) {
  if (!IsReady()) return 0;
  m_log.AppendLogInfo(raz::kLogRP, "RAZ RequestRoute");
  // An end count of 0 passes this test and is refused in requestRouteWithPOI, which requires at
  // least one end.
  if (!ValidPairs(endCount, ends, kMaxEnds) || !ValidPairs(viaCount, vias, kMaxVias)) return 0;
  if (endCount > kMaxEnds) endCount = kMaxEnds;
  if (viaCount > kMaxVias) viaCount = kMaxVias;
  // The start: the car's recent fixes, else the status record's GPS
  // position (degrees).
  std::vector<tag_PointOfInterest> starts = StartsOf(RecentFixes(10, 6, kMaxStarts));
  // Without usable recent fixes the request still needs one start point, since requestRouteWithPOI
  // refuses an empty list.
  if (starts.empty()) {
    tag_PointOfInterest start;
    if (m_pStatus != nullptr) {
      start.lon = raz::ToDegrees(m_pStatus->GetGPSGeoX());
      start.lat = raz::ToDegrees(m_pStatus->GetGPSGeoY());
    }
    starts.push_back(start);
  }
  std::vector<tag_PointOfInterest> endPoints = ToPoints(endCount, ends);
  std::vector<tag_PointOfInterest> viaPoints = ToPoints(viaCount, vias);
  // The last argument, 2, marks a new plan as opposed to a reroute (1) or a parallel road (4).
  // AdoptRequestedRoute uses it to decide what happens to the way points and to running
  // navigation.
  return requestRouteWithPOI(calcType, flags, 2, static_cast<int>(starts.size()), starts.data(), endCount,
                             endPoints.data(), viaCount, viaPoints.data(), -1, 2);
}

int CTBT::RequestRouteWithStart(int calcType, int flags, int startCount, double* starts, int endCount,
                                double* ends, int viaCount, double* vias) {
  if (!IsReady()) return 0;
  m_log.AppendLogInfo(raz::kLogRP, "RAZ RequestRouteWithStart");
  if (startCount < 0) return 0;
  // Without start points of its own the host gets a plan from the car's position. A negative count
  // is refused before this, so it does not end up here.
  if (startCount == 0 || starts == nullptr) return RequestRoute(calcType, flags, endCount, ends, viaCount, vias);
  if (!ValidPairs(startCount, starts, kMaxStarts) || !ValidPairs(endCount, ends, kMaxEnds) ||
      !ValidPairs(viaCount, vias, kMaxVias)) {
    return 0;
  }
  if (startCount > kMaxStarts) startCount = kMaxStarts;
  if (endCount > kMaxEnds) endCount = kMaxEnds;
  if (viaCount > kMaxVias) viaCount = kMaxVias;
  std::vector<tag_PointOfInterest> startPoints = ToPoints(startCount, starts);
  std::vector<tag_PointOfInterest> endPoints = ToPoints(endCount, ends);
  std::vector<tag_PointOfInterest> viaPoints = ToPoints(viaCount, vias);
  return requestRouteWithPOI(calcType, flags, 3, startCount, startPoints.data(), endCount, endPoints.data(),
                             viaCount, viaPoints.data(), -1, 2);
}

int CTBT::RequestRouteWithPOI(int calcType, int flags, int requestMode, int startCount, tag_PointOfInterest* starts,
                              int endCount, tag_PointOfInterest* ends, int viaCount, tag_PointOfInterest* vias,
                              double heading) {
  if (!IsReady()) return 0;
  m_log.Printf(raz::kLogRP, "RAZ RequestRouteWithPOI-iCalcType[%d]-iFlag[%d]-Dir[%lf]", calcType, flags, heading);
  // The host range is checked here because the shared path below also accepts engine longitudes up
  // to 360 and would let a host's 200 through.
  if (!ValidPoints(startCount, starts, kMaxStarts, &ValidCoordinate) ||
      !ValidPoints(endCount, ends, kMaxEnds, &ValidCoordinate) || !ValidPoints(viaCount, vias, kMaxVias, &ValidCoordinate)) {
    m_log.AppendLogInfo(raz::kLogDG, "BigBug:2");
    return 0;
  }
  return requestRouteWithPOI(calcType, flags, requestMode, startCount, starts, endCount, ends, viaCount, vias,
                             heading, 2);
}

// All requests end up here. A result of 1 means that the planner took the request, and the routing
// state then stays busy; on 0 no request is running on behalf of this call. The caller's arrays
// are copied and not changed.
int CTBT::requestRouteWithPOI(int calcType, int flags, int requestMode, int startCount, tag_PointOfInterest* starts,
                              int endCount, tag_PointOfInterest* ends, int viaCount, tag_PointOfInterest* vias,
                              double heading, int routeCalcType) {
  if (m_pRP == nullptr) {
    m_log.AppendLogInfo(raz::kLogDG, "BigBug:1");
    return 0;
  }
  if (ends == nullptr || starts == nullptr || startCount <= 0 || endCount <= 0) {
    m_log.AppendLogInfo(raz::kLogDG, "BigBug:2");
    return 0;
  }
  constexpr auto valid = &ValidHostOrEngineCoordinate;
  if (!ValidPoints(startCount, starts, kMaxStarts, valid) || !ValidPoints(endCount, ends, kMaxEnds, valid) ||
      !ValidPoints(viaCount, vias, kMaxVias, valid) || !std::isfinite(heading)) {
    m_log.AppendLogInfo(raz::kLogDG, "BigBug:2");
    return 0;
  }
  // Only one request may run at a time. The second is refused instead of queued, and the status
  // values of the first stay intact because they are written further down.
  if (m_routingState.load() == kRoutingBusy) {
    m_log.AppendLogInfo(raz::kLogRP, "RequestRoute return 0 while routing");
    return 0;
  }
  if (startCount > kMaxStarts) startCount = kMaxStarts;
  if (endCount > kMaxEnds) endCount = kMaxEnds;
  if (viaCount > kMaxVias) viaCount = kMaxVias;
  // The planner is given a null array along with a count of 0, whatever the caller passed.
  if (viaCount == 0) vias = nullptr;
  // Copies in engine longitudes (a host's west is negative).
  auto engineCopy = [](const tag_PointOfInterest* points, int count) {
    // A null array is copied as an empty list, which is the case of no way points.
    std::vector<tag_PointOfInterest> out(points, points + (points != nullptr ? count : 0));
    for (tag_PointOfInterest& p : out) p.lon = EngineLongitude(p.lon);
    return out;
  };
  std::vector<tag_PointOfInterest> startPoints = engineCopy(starts, startCount);
  std::vector<tag_PointOfInterest> endPoints = engineCopy(ends, endCount);
  std::vector<tag_PointOfInterest> viaPoints = engineCopy(vias, viaCount);
  starts = startPoints.data();
  ends = endPoints.data();
  if (vias != nullptr) vias = viaPoints.data();
  // A heading above 360 is treated like a negative one, as not known.
  if (heading > 360) heading = -1;
  // The state turns busy only after all checks have passed, so no refusal above needs to undo it.
  m_routingState.store(kRoutingBusy);

  // Start points that were not given are logged as zeros.
  double shown[6] = {};
  for (int i = 0; i < startCount && i < 3; ++i) {
    shown[2 * i] = starts[i].lon;
    shown[2 * i + 1] = starts[i].lat;
  }
  m_log.Printf(raz::kLogRP, "requestRouteWithPOI: [%lf,%lf] [%lf,%lf] [%lf,%lf], %lf, [%d, %d, %d, %d]", shown[0],
               shown[1], shown[2], shown[3], shown[4], shown[5], heading, routeCalcType, flags, calcType,
               requestMode);

  // These values must be in place before getRouteSetting and GetCanUTurn read the type.
  // AdoptRequestedRoute reads all three again when the outcome arrives.
  if (m_pStatus != nullptr) {
    m_pStatus->SetRouteCalcType(routeCalcType);
    m_pStatus->SetRequestRouteFlag(flags);
    m_pStatus->SetRequestRouteType(calcType);
  }
  tag_RouteSetting setting = getRouteSetting(calcType, flags, requestMode);
  // It is declared out here because starts may point into it until the planner call below.
  std::vector<tag_PointOfInterest> recent;  // replaces the start points while the fixes are fresh
  // Only requests from the car's position get a heading. In the other modes the angle and
  // credibility stay 0 and the caller's heading is not used.
  if (requestMode == 2) {
    float dir = -1;
    float credibility = 0;
    std::time_t lastFix = 0;
    {
      // The lock covers just the copy of the shared time, not the work that follows.
      std::lock_guard<std::mutex> lock(m_mutex);
      lastFix = m_lastFixWallTime;
    }
    // With a last fix 2 seconds old the positioning module supplies the heading. At 4 seconds, or
    // without that module, it is estimated from the given start points.
    if (WallNow() - lastFix > 3 || m_pVP == nullptr) {
      calcCarDir(startCount, starts, dir, credibility);
    } else {
      m_pVP->GetCarDirInfo(dir, credibility);
      recent = StartsOf(RecentFixes(10, 6, kMaxStarts));
      if (!recent.empty()) {
        starts = recent.data();
        startCount = static_cast<int>(recent.size());
      }
    }
    // A caller's heading replaces only a weak measurement: 90 degrees against a measured
    // credibility of 0.3 is used with 0.5, while a measurement of 0.65 is kept.
    if (heading >= 0 && credibility < 0.5f) {
      dir = static_cast<float>(heading);
      credibility = 0.5f;
    }
    setting.startAngle = dir;
    setting.angleCredibility = credibility;
  }
  // On success the state is left busy on purpose, which blocks further requests while this one is
  // under way.
  if (m_pRP->HttpRequestRouteWithPOI(setting, starts, startCount, ends, endCount, vias, viaCount) != 0) return 1;
  // A refused reroute takes back the reroute state set in getRouteSetting and tells the
  // positioning module that the reroute is over, so that neither goes on waiting for it.
  if (routeCalcType == 1) {
    if (m_pStatus != nullptr) m_pStatus->SetRerouteState(0);
    if (m_pVP != nullptr) m_pVP->RerouteRequireFinished();
  }
  m_routingState.store(kRoutingIdle);
  return 0;
}

// Runs under the route-notification mutex for a successful outcome.
void CTBT::AdoptRequestedRoute() {
  if (m_pStatus == nullptr || m_pRouteMgr == nullptr) return;
  int routeCalcType = m_pStatus->GetRouteCalcType();
  const int flags = m_pStatus->GetRequestRouteFlag();
  if (routeCalcType == 2) {
    // Flag 0x20 turns a new plan into type 5, which can replace the route during navigation and
    // keeps the skip state and the target list. Without it both belong to the old trip and are
    // cleared.
    if (flags & 0x20) {
      routeCalcType = 5;
      m_pStatus->SetRouteCalcType(5);
    } else {
      m_route.wayPoints.SetSkipInfo(0, -1);
      m_route.wayPoints.ClearTargetList();
    }
  }
  // It runs after the type may have become 5, because obtainDestination reads the type from the
  // status record.
  NotifyObtainRoute();
  m_route.calcType.store(m_pStatus->GetRequestRouteType());
  // The mask drops bits 0x10 and 0x20, so a later Reroute, which reuses the stored flags, does not
  // repeat them: 0x35 is kept as 0x05.
  m_route.flags.store(flags & 0x4F);
  const int uid = m_pRouteMgr->GetFirstRouteIDInLastTeam();
  const bool navigating = m_pStatus->GetIsStartNavi() != 0;
  // During navigation these types exchange the route under the running guidance. Everything else,
  // including the same types when the car is not being navigated, prepares the route in the other
  // branch without starting navigation.
  if ((routeCalcType == 1 || routeCalcType == 4 || routeCalcType == 5) && navigating) {
    updateNaviRoute(uid);
    if (routeCalcType == 4) m_log.AppendLogInfo(raz::kLogDG, "RAZ::SwitchParallelRoad success");
    if (routeCalcType == 1 && m_route.wayPoints.SkipPending() != 0) {
      // Reroute reads this count and gives the skipped way point up once two reroutes have been
      // adopted without reaching it.
      m_route.wayPoints.AddSkipReroute();
      m_log.Printf(raz::kLogDG, "ReRoute Calc succ-m_iSkipReRouteCount=[%d]", m_route.wayPoints.SkipRerouteCount());
    }
  } else {
    beforeNaviRouteChanged();
    // The reference from the lookup keeps the route usable through the removal and the hand-over,
    // and is released last.
    if (raz::IRoute* route = m_pRouteMgr->GetRouteByUID(uid)) {
      m_pRouteMgr->RemoveRouteExceptTeam(route->GetTeamID());
      if (m_pVP != nullptr) m_pVP->SetNaviRoute(route);
      m_pRouteMgr->SetActiveTeamID(route->GetTeamID());
      route->DecreaseRefNum();
    }
    // The drive statistics start afresh only with a new plan, not with a reroute.
    if (routeCalcType == 2 && m_pDG != nullptr) m_pDG->ResetDriveStatInfo();
  }
  if (m_pTMC != nullptr) m_pTMC->OnRouteUpdated();
}

void CTBT::NotifyObtainRoute() {
  if (m_pRouteMgr == nullptr) return;
  // The newest route is taken to supply the destination and way points of the latest reply.
  const int uid = static_cast<int>(m_pRouteMgr->GetNewestRouteUID());
  raz::IRoute* route = m_pRouteMgr->GetRouteByUID(uid);
  obtainDestination(route);
  if (route != nullptr) route->DecreaseRefNum();
}

void CTBT::obtainDestination(raz::IRoute* route) {
  const int routeCalcType = m_pStatus != nullptr ? m_pStatus->GetRouteCalcType() : 0;
  m_log.Printf(raz::kLogDG, "RAZ obtainDestination-CalcType[%d]", routeCalcType);
  if (route == nullptr) return;
  // A reroute and a parallel road pass true here, since they continue the same trip; other types
  // pass false and have their target count logged.
  m_route.wayPoints.Obtain(route, routeCalcType == 1 || routeCalcType == 4);
  if (routeCalcType != 1 && routeCalcType != 4) {
    m_log.Printf(raz::kLogDG, "setTargetListData-success-m_nTargetPointCount[%d]", m_route.wayPoints.TargetCount());
  }
}

// Takes a route reply supplied by the host in place of one requested from the planner. It answers
// 100 while navigation, emulation or a request is running, 2 for unusable arguments, 0 when the
// facade or a module is not ready, and otherwise the planner's own result, where 1 is success.
int CTBT::PushRouteData(int calcType, int flags, unsigned char* data, int length) {
  if (!IsReady()) return 0;
  if ((m_pStatus != nullptr && (m_pStatus->GetIsStartNavi() != 0 || m_pStatus->GetIsStartEmulator() != 0)) ||
      m_routingState.load() == kRoutingBusy) {
    return 100;
  }
  if (m_pRP == nullptr || m_pRouteMgr == nullptr || m_pVP == nullptr || m_pDG == nullptr || m_pTMC == nullptr) {
    return 0;
  }
  if ((flags & 0x20) != 0 || data == nullptr || length <= 0 || calcType < 0 || flags < 0) return 2;
  // The count from before the push shows afterwards whether routes were added to older ones.
  const unsigned int before = m_pRouteMgr->GetRouteNum();
  const int result = m_pRP->PushRouteData(data, length);
  // A refused reply has already had its own new routes removed by the
  // planner; the routes the host had before stay.
  if (result != 1) return result;
  m_log.Printf(raz::kLogDG, "TBTBT PushRouteData-iCalcType[%d]-iFlag[%d]", calcType, flags);
  m_route.calcType.store(calcType);
  m_route.flags.store(flags);
  const int uid = static_cast<int>(m_pRouteMgr->GetNewestRouteUID());
  raz::IRoute* route = m_pRouteMgr->GetRouteByUID(uid);
  if (route == nullptr) return 1;
  const int team = route->GetTeamID();
  // Older teams are removed only when there were routes before and the push added some: 3 before
  // and 5 after leaves just the new team. With an empty store there is nothing to clear.
  if (before > 0 && m_pRouteMgr->GetRouteNum() > before) {
    beforeNaviRouteChanged();
    m_pRouteMgr->RemoveRouteExceptTeam(team);
  }
  obtainDestination(route);
  m_pRouteMgr->SelectRoute(uid);
  m_pVP->SetNaviRoute(route);
  m_pRouteMgr->SetActiveTeamID(team);
  m_pDG->ResetDriveStatInfo();
  m_pTMC->OnRouteUpdated();
  RecordLinkTrafficData(0);
  if (m_pStatus != nullptr) m_pStatus->SetRouteCalcType(2);
  // The route is used up to this point, so the reference from the lookup is released only now.
  route->DecreaseRefNum();
  return 1;
}

// Way points as the frames and the host see them.
int CTBT::GetRemainViaPoint(tag_GeoPoint* points, int capacity) {
  return m_route.wayPoints.GetRemainViaPoint(points, capacity);
}

void CTBT::SetSkipInfo(int pending, int wayId) { m_route.wayPoints.SetSkipInfo(pending, wayId); }

// Guidance gave up a way point the car passed by: while GPS navigation runs
// and no reroute is under way, the host is told the car is off the route;
// its Reroute then plans without that way point.
void CTBT::ReRouteForSkipWay() {
  m_log.AppendLogInfo(raz::kLogDG, "ReRouteForSkipWay");
  if (m_pDG == nullptr || m_pDG->GetNaviState() != 1) return;
  if (m_pStatus != nullptr && m_pStatus->GetRerouteState() != 0) return;
  CallHost("OffRoute SkipWay", [](IFrameForRAZ* host) { host->OffRoute(1); });
  // The mutex is taken only after the host call. A host that answers OffRoute by calling Reroute
  // at once reaches requestRouteWithPOI, which locks the same mutex, and would block if it were
  // already held here.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_offRouteCounter = 0;
}
