// Changing the navigation route: every change stops guidance on the old
// route (`beforeNaviRouteChanged`), hands the new one to the store, vehicle
// position and guidance (`setNaviRoute`), and restarts guidance's GPS
// navigation. `updateNaviRoute` adopts the route that a reroute, a
// parallel-road request or a new request with flag 0x20 brought back during
// GPS navigation; it runs on the host's networking thread under the
// route-notification mutex.
//
//   navigating on A ──beforeNaviRouteChanged──> stopped, no route
//        ──setNaviRoute(B)──> B in store, VP, DG ──StartGPSNavi──> navigating on B

#include <cstdio>
#include <mutex>
#include <vector>

#include "raz/core/facade/route_hold.hpp"
#include "raz/core/facade/tbt.hpp"
#include "raz/core/route/geo_types.hpp"
#include "raz/core/route/i_route.hpp"
#include "raz/core/route/i_route_manager.hpp"
#include "raz/core/route/navi_status.hpp"
#include "raz/core/route/route_segment.hpp"
#include "raz/cross/icross_mgr.hpp"
#include "raz/guidance/dest_point.hpp"
#include "raz/guidance/idg.hpp"
#include "raz/position/ivp.hpp"
#include "raz/report/eta_report.hpp"

// The lock makes hour, minute and second come from the same fix; m_mutex is not recursive, so a
// caller must not already hold it. A fix at 08:15:30 gives 8 * 3600 + 15 * 60 + 30 = 29730.
int CTBT::SecondOfDayOfLastFix() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lastFix.hour * 3600 + m_lastFix.minute * 60 + m_lastFix.second;
}

// A null route clears the current one. With keepPosition nonzero, guidance goes on from the point
// the vehicle position reports, provided that point lies on this route; otherwise guidance and
// status begin at segment 0. Without a host or a route manager nothing changes at all.
void CTBT::setNaviRoute(raz::IRoute* route, int keepPosition) {
  if (HostFrame() == nullptr || m_pRouteMgr == nullptr) return;
  const int uid = route != nullptr ? route->GetUniqueID() : -1;
  if (route != nullptr) {
    m_serviceNotice.Reset();
    m_pRouteMgr->SetNaviRoute(uid);
    m_pRouteMgr->SetActiveTeamID(route->GetTeamID());
    if (m_pCrossMgr != nullptr) m_pCrossMgr->DataUpdate();
  } else {
    CallHost("UpdateServiceFacility", [](IFrameForRAZ* host) { host->UpdateServiceFacility(nullptr, 0); });
    m_pRouteMgr->SetNaviRoute(-1);
  }
  if (m_pVP != nullptr) m_pVP->SetNaviRoute(route);
  // A route without guidance still goes on, because the status further down has to be filled for
  // it.
  if (m_pDG == nullptr && route == nullptr) return;

  bool continued = false;
  if (m_pDG != nullptr) {
    if (keepPosition != 0) {
      VPLocation location;
      // Asked only after the vehicle position has received the new route above, so the answer can
      // refer to it.
      if (m_pVP != nullptr) m_pVP->GetLocationInBackRoute(location);
      m_log.Printf(raz::kLogDG, " ChangeRoute To %u, %6f, %6f, %ld, %ld, %ld", static_cast<unsigned>(uid),
                   raz::ToDegrees(location.pos.x), raz::ToDegrees(location.pos.y), long(location.routeUID),
                   long(location.segIndex), long(location.pointIndex));
      m_pDG->SetContinueStateOnce();
      // The location counts only if it names this very route. The sign checks come first because a
      // negative index would turn into a huge unsigned one in the casts.
      const raz::CRouteSegment* seg =
          route != nullptr && location.routeUID == uid && location.segIndex >= 0 && location.pointIndex >= 0
              ? route->GetSegment(static_cast<unsigned int>(location.segIndex))
              : nullptr;
      if (seg != nullptr && static_cast<uint32_t>(location.pointIndex) < seg->pointCount) {
        // The car's link: the last one starting at or before its point.
        int link = 0;
        // With links starting at points 0, 4 and 9, a car at point 6 ends up on link 1: links 0
        // and 1 both pass the test and the later one wins.
        for (uint32_t l = 0; l < seg->linkCount && seg->linkFirstPoints != nullptr; ++l) {
          if (seg->linkFirstPoints[l] <= static_cast<uint32_t>(location.pointIndex)) link = static_cast<int>(l);
        }
        m_pDG->SetNaviRoute(route, 0, location.segIndex, location.pointIndex, location.pos);
        if (m_pStatus != nullptr) {
          m_pStatus->SetGPSGeoX(location.pos.x);
          m_pStatus->SetGPSGeoY(location.pos.y);
          m_pStatus->SetPointNo(location.pointIndex);
          m_pStatus->SetLinkNo(link);
          m_pStatus->SetSegmentNo(location.segIndex);
          unsigned int totalRemain = 0, segRemain = 0;
          // Lengths come before times, since GetRemainTime needs the segRemain computed here.
          route->GetRemainLength(static_cast<unsigned int>(location.segIndex),
                                 static_cast<unsigned int>(location.pointIndex), location.pos, totalRemain, segRemain);
          m_pStatus->SetSegmentRemainDist(segRemain);
          m_pStatus->SetTotalRemainDist(totalRemain);
          unsigned int totalTime = 0, segTime = 0;
          route->GetRemainTime(static_cast<unsigned int>(location.segIndex), segRemain, totalTime, segTime);
          m_pStatus->SetSegmentRemainTime(segTime);
          m_pStatus->SetTotalRemainTime(totalTime);
          m_pStatus->SetTotalDist(route->GetWholeRouteDistance());
          m_pStatus->SetRouteUID(uid);
        }
        // Keeps the block below from overwriting this position with the start of the route.
        continued = true;
      } else {
        // The location did not fit the route, so guidance starts at segment 0, point 0. The flag
        // stays false and the status is set to the route's start as well.
        m_pDG->SetNaviRoute(route, 1, 0, 0, location.pos);
      }
    } else {
      m_pDG->SetNaviRoute(route, 1, 0, 0, tag_GeoPoint{});
    }
  }

  if (route != nullptr && !continued) {
    m_log.Printf(raz::kLogDG, "RAZ SetNaviRoute-iCalcType[%d]-iFlag[%d]-Strategy[%d]", m_route.calcType.load(),
                 m_route.flags.load(), int(route->GetRouteStrategy()));
    if (m_pStatus != nullptr) {
      const raz::CRouteSegment* first = route->GetSegment(0);
      // A segment without shape (a divided route's) leaves the position.
      if (first != nullptr && first->shapePoints != nullptr && first->pointCount > 0) {
        m_pStatus->SetGPSGeoX(first->shapePoints[0].x);
        m_pStatus->SetGPSGeoY(first->shapePoints[0].y);
      }
      m_pStatus->SetPointNo(0);
      m_pStatus->SetLinkNo(0);
      m_pStatus->SetSegmentNo(0);
      // At the start the whole first segment is still ahead, so its length serves as the remaining
      // distance; a missing segment counts as 0.
      const unsigned int firstLength = first != nullptr ? first->length : 0;
      m_pStatus->SetSegmentRemainDist(firstLength);
      unsigned int totalTime = 0, segTime = 0;
      route->GetRemainTime(0, firstLength, totalTime, segTime);
      m_pStatus->SetSegmentRemainTime(segTime);
      m_pStatus->SetTotalRemainTime(totalTime);
      m_pStatus->SetTotalRemainDist(route->GetWholeRouteDistance());
      m_pStatus->SetTotalDist(route->GetWholeRouteDistance());
      m_pStatus->SetRouteUID(uid);
    }
  }
  // After a reroute or a parallel road guidance hears the names again.
  if (m_pStatus != nullptr && (m_pStatus->GetRouteCalcType() == 1 || m_pStatus->GetRouteCalcType() == 4)) {
    notifyUpdatedName();
  }
}

// Stops whichever of GPS navigation and emulation is running and resets its status flag, then
// clears the route. updateNaviRoute relies on this before it installs another one.
void CTBT::beforeNaviRouteChanged() {
  if (isNaving()) {
    if (m_pStatus->GetIsStartNavi() != 0) {
      m_avoidJam.SetSuggestion(0);
      if (m_pDG != nullptr) m_pDG->StopGPSNavi(0);
      // Guidance's statistics of the drive that ends here.
      GetNaviStaticInfo();
      m_log.AppendLogInfo(raz::kLogDG, "RAZ beforeNaviRouteChanged");
      m_pStatus->SetIsStartNavi(0);
      m_log.AppendLogInfo(raz::kLogDG, "GPSNaviState Change to 0");
    }
    if (m_pStatus->GetIsStartEmulator() != 0) {
      if (m_pDG != nullptr) m_pDG->StopEmulatorNavi();
      m_pStatus->SetIsStartEmulator(0);
    }
  }
  // Runs even when nothing was navigating, so store, vehicle position and guidance drop the old
  // route in every case.
  setNaviRoute(nullptr, 0);
}

// Returns 1 after a switch. It returns 0 and leaves guidance alone when the id is negative or
// unknown, when there is no current route to replace, or when the route is already the current
// one.
int CTBT::updateNaviRoute(int routeId) {
  if (routeId < 0 || m_pRouteMgr == nullptr) return 0;
  raz::RouteHold route(m_pRouteMgr->GetRouteByUID(routeId));
  if (!route) return 0;
  int oldUid = -1;
  {
    raz::RouteHold navi(m_pRouteMgr->GetNaviRoute());
    if (!navi) return 0;
    oldUid = navi->GetUniqueID();
  }
  if (oldUid < 0 || oldUid == routeId) return 0;
  // Reported while the old route is still in the store; the next call removes it.
  if (m_pETAReport != nullptr) m_pETAReport->dealETAReport_OffRoute(kETAReroute);
  beforeNaviRouteChanged();
  const int team = route->GetTeamID();
  // Runs while no route is set and before the new one goes in. A negative team skips the removal,
  // so the other routes stay.
  if (team >= 0) m_pRouteMgr->RemoveRouteExceptTeam(team);
  // Position is not kept: guidance and status begin at the start of the new route.
  setNaviRoute(route.get(), 0);
  m_routeChangeTime.store(SecondOfDayOfLastFix());
  // Guidance must have the new route before it starts, and the status flag that
  // beforeNaviRouteChanged cleared is set again only afterwards.
  if (m_pDG != nullptr) m_pDG->StartGPSNavi();
  m_log.AppendLogInfo(raz::kLogDG, "RAZ updateNaviRoute");
  if (m_pStatus != nullptr) m_pStatus->SetIsStartNavi(1);
  m_log.AppendLogInfo(raz::kLogDG, "GPSNaviState Change to 1");
  m_routingState.store(kRoutingSwitched);
  if (m_pETAReport != nullptr) m_pETAReport->initETAReportRecord(0);
  return 1;
}

// Sends the way points in order with the destination last: two way points make three entries, none
// makes one. Returns 0 if guidance is absent or the count exceeds the limit.
int CTBT::notifyUpdatedName() {
  const int count = m_route.wayPoints.Count();
  if (count > raz::WayPoints::kMaxWayPoints || m_pDG == nullptr) return 0;
  std::vector<tag_DestPoint> points(static_cast<std::size_t>(count) + 1);
  for (int i = 0; i < count; ++i) {
    // Count and At lock separately, so if the list shrinks in between, At yields an empty entry
    // instead of reading past the end.
    const raz::WayPointEntry way = m_route.wayPoints.At(i);
    points[i].point = tag_GeoPoint{static_cast<uint32_t>(way.x), static_cast<uint32_t>(way.y)};
    // Cuts a name that is too long for the field and still terminates it.
    std::snprintf(points[i].name, sizeof points[i].name, "%s", way.name);
  }
  // Taken from the target list because setTargetListName stores the destination's name there; the
  // destination read from the route has only a position.
  const raz::WayPointEntry dest = m_route.wayPoints.TargetDestination();
  tag_DestPoint& last = points[static_cast<std::size_t>(count)];
  last.point = tag_GeoPoint{static_cast<uint32_t>(dest.x), static_cast<uint32_t>(dest.y)};
  std::snprintf(last.name, sizeof last.name, "%s", dest.name);
  m_pDG->SetDestList(points.data(), count + 1);
  return 1;
}
