/*
 * Turns a raised suggestion into a silent route request. SetSuggestion arms it, and
 * LocationChanged consumes it at a position update, checks the spacing since the last request and
 * asks the facade whether a reroute is needed. silentReRoute then claims the routing state,
 * collects start points, destination and remaining via points and sends the request through the
 * planner. The suggestion and the time of the last request are the state that links these steps,
 * and Init must supply the facade first.
 */
#include "raz/guidance/avoid_jam_plugin.hpp"

#include <chrono>
#include <cmath>
#include <vector>

#include "raz/baselib/clock.hpp"
#include "raz/baselib/tool_kit.hpp"
#include "raz/core/facade/route_hold.hpp"
#include "raz/core/facade/tbt.hpp"
#include "raz/core/planning/irp.hpp"
#include "raz/core/planning/route_setting.hpp"
#include "raz/core/route/geo_types.hpp"
#include "raz/core/route/i_route_manager.hpp"
#include "raz/core/route/navi_status.hpp"
#include "raz/position/ivp.hpp"

using RAZ_BaseLib::ToolKit;

namespace {

tag_PointOfInterest PoiOf(const tag_GeoPoint& p) {
  tag_PointOfInterest poi;
  poi.lon = raz::ToDegrees(p.x);
  poi.lat = raz::ToDegrees(p.y);
  return poi;
}

}  // namespace

void CAvoidJamPlugin::Init(CTBT* facade) { m_facade = facade; }

void CAvoidJamPlugin::SetSuggestion(int state) { m_suggest.store(state); }

// Lifts only the spacing, so the next suggestion may pass at once; a pending suggestion stays as
// it is.
void CAvoidJamPlugin::ResetState() { m_hasLast.store(false); }

int64_t CAvoidJamPlugin::nowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(RAZ_BaseLib::GetClock().Now().time_since_epoch())
      .count();
}

void CAvoidJamPlugin::LocationChanged() {
  // The exchange reads and clears in one step, so one suggestion cannot start two requests.
  // Without a facade it is left pending.
  if (m_facade == nullptr || m_suggest.exchange(0) == 0) return;
  // The engine's monotonic clock: a wall-clock change or a tick wrap cannot
  // hold requests back for long or let them through early.
  if (m_hasLast.load() && nowMs() - m_lastMs.load() < kSpacingMs) return;
  if (m_facade->IsNeedSilenceReroute() != 0) {
    silentReRoute();
  } else {
    m_suggest.store(1);  // asked again at the next update
  }
}

// Fills two or three points in travel order, from which the caller takes the start angle; the
// array needs room for three. Returns 0 when there is no route, no matched position or no valid
// shape point.
int CAvoidJamPlugin::getNearPt(tag_GeoPoint* points, int& count) {
  CNaviStatus* status = m_facade->Status();
  if (m_facade->RouteManager() == nullptr || status == nullptr) return 0;
  raz::RouteHold route(m_facade->RouteManager()->GetNaviRoute());
  if (!route) return 0;
  const tag_CarLocation car = m_facade->CarLocationNow();
  if (car.matchStatus != 1) return 0;
  const int segIndex = status->GetSegmentNo(), pointIndex = status->GetPointNo();
  if (segIndex < 0 || pointIndex < 0) return 0;
  const raz::CRouteSegment* seg = route->GetSegment(static_cast<unsigned int>(segIndex));
  if (seg == nullptr || static_cast<uint32_t>(pointIndex) >= seg->pointCount) return 0;
  const tag_GeoPoint shape = seg->shapePoints[pointIndex];
  const tag_GeoPoint here{static_cast<uint32_t>(std::lround(car.longitude * raz::kEngineUnitsPerDegree)),
                          static_cast<uint32_t>(std::lround(car.latitude * raz::kEngineUnitsPerDegree))};
  points[0] = shape;
  points[1] = here;
  count = 2;
  // Car and shape point nearly coincide, so the line between them says little about direction. A
  // third point is added: the previous shape point, or at the start of a segment one further on.
  if (ToolKit::GetMapDistance(shape, here) < 2) {
    if (pointIndex > 0) {
      points[0] = seg->shapePoints[pointIndex - 1];
      points[1] = shape;
      points[2] = here;
      count = 3;
    } else if (seg->pointCount > 1) {
      const tag_GeoPoint next = seg->shapePoints[1];
      const double d = ToolKit::GetMapDistance(shape, next);
      tag_GeoPoint ahead = next;
      if (d > 10) {
        const double f = 10 / d;
        // Puts the point 10 along the way to the next one: at distance 40, f is 0.25 and a
        // difference of 400 becomes 100. The coordinates are unsigned, so the conversion to double
        // comes before the subtraction, which may be negative.
        ahead.x = static_cast<uint32_t>(std::lround(shape.x + (static_cast<double>(next.x) - shape.x) * f));
        ahead.y = static_cast<uint32_t>(std::lround(shape.y + (static_cast<double>(next.y) - shape.y) * f));
      }
      points[0] = shape;
      points[1] = here;
      points[2] = ahead;
      count = 3;
    }
  }
  return 1;
}

void CAvoidJamPlugin::silentReRoute() {
  CNaviStatus* status = m_facade->Status();
  IRP* planner = m_facade->RP();
  if (m_facade->RouteManager() == nullptr || status == nullptr || planner == nullptr) return;
  int uid = 0, team = 0;
  {
    raz::RouteHold route(m_facade->RouteManager()->GetNaviRoute());
    if (!route) return;
    // The ids are copied so that the hold on the route ends before routes are removed below.
    uid = route->GetUniqueID();
    team = route->GetTeamID();
  }
  status->SetOldTmcRouteIndex(uid);
  // One request at a time, also against the host's own requests.
  if (!m_facade->TryBeginRouting()) return;
  const int fresh = status->GetNewTmcRouteIndex();
  if (fresh >= 0 && fresh != uid) {
    // The index is reset before the removal, so the status never names a route that is already
    // gone.
    status->SetNewTmcRouteIndex(-1);
    m_facade->RouteManager()->RemoveRouteExceptTeam(team);
  }

  tag_RouteSetting setting;
  const int current = m_facade->StoredCalcType();
  // Types 1 and 12 are requested as 12, any other as 4.
  setting.calcType = current == 1 || current == 12 ? 12 : 4;
  setting.silence = 1;
  const int flags = m_facade->StoredFlags();
  if (flags & 0x1) setting.routeFlag = 0x200000;
  if (flags & 0x10) setting.clearFlag10 = 1;
  if (status->GetEtaRestrictionFlag() != 0) setting.etaRestriction = 1;

  tag_GeoPoint near[3];
  int nearCount = 0;
  std::vector<tag_PointOfInterest> starts;
  if (getNearPt(near, nearCount) != 0 && (nearCount == 2 || nearCount == 3)) {
    for (int i = 0; i < nearCount; ++i) starts.push_back(PoiOf(near[i]));
    // Measured from the first to the last point, which spans the longest stretch available.
    setting.startAngle = static_cast<float>(ToolKit::CalcAngle_Deg(near[0], near[nearCount - 1]));
    setting.angleCredibility = 0.99f;
  } else {
    IVP* vp = m_facade->VP();
    tag_GeoPoint gps = vp != nullptr ? vp->GetCurrGpsCoor() : tag_GeoPoint{};
    // A zero in either coordinate counts as no position, and the status values are used instead.
    if (gps.x == 0 || gps.y == 0) gps = tag_GeoPoint{status->GetGPSGeoX(), status->GetGPSGeoY()};
    starts.push_back(PoiOf(gps));
    // These values stand when there is no position object to ask: heading -1 with credibility 0.
    float heading = -1, credibility = 0;
    if (vp != nullptr) vp->GetCarDirInfo(heading, credibility);
    setting.startAngle = heading;
    setting.angleCredibility = credibility;
  }
  const raz::WayPointEntry dest = m_facade->WayPointList().Destination();
  tag_PointOfInterest end = PoiOf(tag_GeoPoint{static_cast<uint32_t>(dest.x), static_cast<uint32_t>(dest.y)});
  tag_GeoPoint ways[10];
  // The limit passed here matches the size of the array.
  const int wayCount = m_facade->GetRemainViaPoint(ways, 10);
  std::vector<tag_PointOfInterest> vias;
  for (int i = 0; i < wayCount; ++i) vias.push_back(PoiOf(ways[i]));

  // Recorded before sending, so it is in place when a reply comes.
  status->SetRequestRouteType(setting.calcType);
  const int sent = planner->HttpRequestRouteWithPOI(setting, starts.data(), static_cast<int>(starts.size()), &end, 1,
                                                    vias.empty() ? nullptr : vias.data(),
                                                    static_cast<int>(vias.size()));
  // Nothing was sent, so the claim from TryBeginRouting is given back; otherwise later requests
  // would stay blocked.
  if (sent == 0) m_facade->SetRoutingState(CTBT::kRoutingIdle);
  // The spacing also starts after a failed send, which keeps failures from being repeated at each
  // update. The time is stored before the flag, so whoever sees the flag finds a valid time.
  m_lastMs.store(nowMs());
  m_hasLast.store(true);
}
