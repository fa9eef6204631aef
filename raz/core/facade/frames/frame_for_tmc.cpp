/*
 * Answers the traffic update's questions about the route and the car from the facade's live state,
 * and carries its requests, log lines and refresh notices the other way. Nothing is kept here
 * beyond the facade pointer. Where the status or route planner is absent, the queries that fill
 * reference arguments leave them untouched, so the caller's own initial values then stand.
 */
#include "raz/core/facade/frames/frame_for_tmc.hpp"

#include <chrono>
#include <ctime>

#include "raz/baselib/clock.hpp"
#include "raz/core/facade/tbt.hpp"
#include "raz/core/planning/irp.hpp"
#include "raz/core/route/i_route.hpp"
#include "raz/core/route/i_route_manager.hpp"
#include "raz/core/route/navi_status.hpp"
#include "raz/core/route/route_segment.hpp"

int CFrameForTMC::GetIsNaving() { return m_facade->isNaving(); }

void CFrameForTMC::GetCarXY(uint32_t& x, uint32_t& y) {
  CNaviStatus* status = m_facade->Status();
  if (status == nullptr) return;
  x = status->GetGPSGeoX();
  y = status->GetGPSGeoY();
}

int CFrameForTMC::NetRequestHTTP(int requestId, const char* url, const char* header, const char* body, int length,
                                 int type) {
  if (m_facade->IsDestroyed()) return 0;
  if (m_facade->NetRequestHTTP(raz::kModelTrafficUpdate, requestId, url, header, body, length, type) == 0) {
    // The traffic update waits for an outcome: a refused request fails now.
    if (ITMC* tmc = m_facade->TMC()) tmc->SetNetRequestState(requestId, raz::kNetFailed);
    return 0;
  }
  return 1;
}

void CFrameForTMC::TMCUpdate(unsigned int) {
  if (m_facade->IsDestroyed()) return;
  const std::time_t secs = std::chrono::system_clock::to_time_t(RAZ_BaseLib::GetClock().WallNow());
  std::tm now{};
  ::localtime_r(&secs, &now);
  // The host hears of the refresh before the route checks below, so it is told even when there is
  // no route. The time is local, such as 14, 5 and 9 for 14:05:09.
  m_facade->CallHost("TMCUpdate",
                     [&](IFrameForRAZ* host) { host->TMCUpdate(now.tm_hour, now.tm_min, now.tm_sec); });
  raz::IRouteManager* routes = m_facade->RouteManager();
  if (routes == nullptr) return;
  raz::IRoute* route = routes->GetNaviRoute();
  if (route == nullptr) return;
  // Read before the reference is given back, because the route may be gone once DecreaseRefNum has
  // run.
  const bool better = route->IsAdviceCheck() != 0;
  route->DecreaseRefNum();
  if (better) {
    m_facade->AvoidJamPlugin().SetSuggestion(1);
    m_facade->AvoidJamPlugin().LocationChanged();
  }
}

// Returns 1 with all four outputs set, or 0 with none touched. The route being driven answers from
// the car's live status. Another known route answers as if the car stood at its start, so one of
// length 12000 with a first segment of 300 gives 0, 0, 12000 and 300.
int CFrameForTMC::GetCurMatchLocation(int routeId, int& segment, int& link, int& totalRemain, int& segmentRemain) {
  if (m_facade->IsDestroyed()) return 0;
  CNaviStatus* status = m_facade->Status();
  raz::IRouteManager* routes = m_facade->RouteManager();
  if (status == nullptr || routes == nullptr) return 0;
  if (routeId == status->GetRouteUID()) {
    segment = status->GetSegmentNo();
    link = status->GetLinkNo();
    totalRemain = static_cast<int>(status->GetTotalRemainDist());
    segmentRemain = static_cast<int>(status->GetSegmentRemainDist());
    return 1;
  }
  raz::IRoute* route = routes->GetRouteByUID(routeId);
  if (route == nullptr) return 0;
  segment = 0;
  link = 0;
  totalRemain = static_cast<int>(route->GetWholeRouteDistance());
  raz::CRouteSegment* first = route->GetSegment(0);
  segmentRemain = first != nullptr ? static_cast<int>(first->length) : 0;
  route->DecreaseRefNum();
  return 1;
}

void CFrameForTMC::GetRouteTypeAndFlag(int& type, int& flag) {
  if (m_facade->IsDestroyed()) return;
  if (IRP* rp = m_facade->RP()) {
    type = rp->GetRouteType();
    flag = rp->GetRouteFlag();
  }
}

int CFrameForTMC::GetRemainViaPoint(tag_GeoPoint* points, int capacity) {
  return m_facade->GetRemainViaPoint(points, capacity);
}

void CFrameForTMC::AppendLogInfo(const char* data, int length, int, int timeStamp, int lineEnd) {
  m_facade->AppendLogInfo(raz::kLogTMC, data, length, timeStamp, lineEnd);
}

void CFrameForTMC::GetRouteOption(int& option) {
  if (m_facade->IsDestroyed()) return;
  CNaviStatus* status = m_facade->Status();
  if (status == nullptr) return;
  // Any non-zero restriction flag collapses to 1.
  option = status->GetEtaRestrictionFlag() != 0 ? 1 : 0;
}
