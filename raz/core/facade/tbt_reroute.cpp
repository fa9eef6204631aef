// The host's route changes while the car is navigated: a reroute after an
// off-route notice, a better route proposed after a silent request (around
// a jam or a restriction, with a spoken notice), another of the alternative
// routes, and a request for the parallel road. Host control thread.

#include <cstdio>
#include <string>
#include <vector>

#include "raz/baselib/gb_code.hpp"
#include "raz/core/facade/host_route_records.hpp"
#include "raz/core/facade/route_hold.hpp"
#include "raz/core/facade/tbt.hpp"
#include "raz/core/planning/irp.hpp"
#include "raz/core/planning/route_setting.hpp"
#include "raz/core/route/geo_types.hpp"
#include "raz/core/route/i_route.hpp"
#include "raz/core/route/i_route_manager.hpp"
#include "raz/core/route/link_attribute.hpp"
#include "raz/core/route/navi_status.hpp"
#include "raz/core/route/route_segment.hpp"
#include "raz/guidance/idg.hpp"
#include "raz/position/ivp.hpp"
#include "raz/traffic/avoid_restriction_area.hpp"
#include "raz/report/eta_report.hpp"
#include "raz/traffic/itmc.hpp"

namespace {

const std::u16string kViaRemoved = u"已为您删除途经地";
const std::u16string kJamAhead = u"发现前方拥堵，已为您避开";
const std::u16string kRestrictionAhead = u"前方有限行路段，已为您避开";

// The buffer allows three bytes per UTF-16 unit, which is the most one unit can need in UTF-8: 12
// units get 36 bytes. The count goes in as the capacity and is read back as the length written;
// zero or less gives an empty string.
std::string Utf8(const std::u16string& text) {
  std::string out(text.size() * 3, '\0');
  int count = static_cast<int>(out.size());
  RAZ_BaseLib::mcGBCodeT<RAZ_BaseLib::mcCode>::UnicodeToUTF8(
      out.data(), count, reinterpret_cast<const unsigned short*>(text.data()), static_cast<int>(text.size()));
  out.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
  return out;
}

tag_PointOfInterest PointOf(uint32_t x, uint32_t y) {
  tag_PointOfInterest p;
  p.lon = raz::ToDegrees(x);
  p.lat = raz::ToDegrees(y);
  return p;
}

// The way points not yet passed, as request points.
std::vector<tag_PointOfInterest> ViaPoints(CTBT& tbt) {
  tag_GeoPoint ways[raz::WayPoints::kMaxWayPoints];
  const int n = tbt.GetRemainViaPoint(ways, raz::WayPoints::kMaxWayPoints);
  std::vector<tag_PointOfInterest> vias;
  for (int i = 0; i < n; ++i) vias.push_back(PointOf(ways[i].x, ways[i].y));
  return vias;
}

}  // namespace

// The lambda captures the text by reference, so CallHost has to run it before it returns;
// addJamPlayContent passes a string that lives only in its own frame. The length is in UTF-16
// units.
void CTBT::Speak(const std::u16string& text) {
  CallHost("PlayNaviSound", [&](IFrameForRAZ* host) {
    host->PlayNaviSound(1, text.c_str(), static_cast<int>(text.size()), -1);
  });
}

// Plans again from the car to the stored destination through the remaining way points. Returns 1
// when the planner took the request and 0 otherwise; the new route itself is taken over later, in
// AdoptRequestedRoute.
int CTBT::Reroute(int calcType, int flags) {
  if (!IsReady()) return 0;
  const raz::WayPointEntry dest = m_route.wayPoints.Destination();
  if (dest.x == 0 || dest.y == 0) return 0;
  // A negative type and flags of zero or less mean "keep what is stored". The request below reads
  // both values back from m_route, so they have to be stored first. Zero is a real type but cannot
  // be used to clear the flags.
  if (calcType >= 0) m_route.calcType.store(calcType);
  if (flags > 0) m_route.flags.store(flags);
  m_log.Printf(raz::kLogDG, "RAZ Reroute-iCalcType[%d]-iFlag[%d], Used[%d, %d]", calcType, flags,
               m_route.calcType.load(), m_route.flags.load());

  raz::WayPoints& ways = m_route.wayPoints;
  // This has to run before the way points are collected below, because a way point marked as
  // passed here must no longer be among them. The count grows in AdoptRequestedRoute, once per
  // adopted reroute while a skip is pending, so a value of 2 here means that this is the third
  // attempt.
  if (ways.SkipPending() != 0) {
    if (ways.SkipRerouteCount() > 1) {
      // The third reroute without reaching the skipped way point gives it up.
      const int wayId = ways.SkipWayID();
      m_log.Printf(raz::kLogDG, "ArriveWay for 3rd Reroute-m_iSkipWayID=[%d]", wayId);
      CallHost("ArriveWay", [&](IFrameForRAZ* host) { host->ArriveWay(wayId); });
      ways.MarkPassed(wayId);
      // Resetting the skip clears the stored id, which is why wayId was read beforehand for the
      // host call and the mark.
      ways.SetSkipInfo(0, -1);
      Speak(kViaRemoved);
      m_log.Printf(raz::kLogDG, "play-already remove via-m_iSkipReRouteCount=[%d]", ways.SkipRerouteCount());
    } else {
      ways.updateSkipWayID();
    }
  }

  std::vector<tag_PointOfInterest> vias = ViaPoints(*this);
  m_log.Printf(raz::kLogDG, " Reroute ViaPtNum %d, Dest %f, %f", static_cast<int>(vias.size()),
               raz::ToDegrees(static_cast<uint32_t>(dest.x)), raz::ToDegrees(static_cast<uint32_t>(dest.y)));
  // The positioning module's coordinate is preferred. A zero in either axis counts as no position,
  // and the status record's last GPS point takes its place.
  tag_GeoPoint car = m_pVP != nullptr ? m_pVP->GetCurrGpsCoor() : tag_GeoPoint{};
  if ((car.x == 0 || car.y == 0) && m_pStatus != nullptr) car = tag_GeoPoint{m_pStatus->GetGPSGeoX(), m_pStatus->GetGPSGeoY()};
  tag_PointOfInterest start = PointOf(car.x, car.y);
  tag_PointOfInterest end = PointOf(static_cast<uint32_t>(dest.x), static_cast<uint32_t>(dest.y));
  // Mode 2 makes requestRouteWithPOI work out the car's heading itself, and it may replace this
  // single start by recent fixes. The heading of -1 says that the caller has none. The final 1
  // marks the request as a reroute for getRouteSetting and AdoptRequestedRoute.
  return requestRouteWithPOI(m_route.calcType.load(), m_route.flags.load(), 2, 1, &start, 1, &end,
                             static_cast<int>(vias.size()), vias.empty() ? nullptr : vias.data(), -1, 1);
}

// Sends the same kind of request as Reroute, but with route calculation type 4, which makes
// getRouteSetting ask for links to avoid. The stored type and flags are used unchanged and skipped
// way points are not handled. The outcome shows up only in AdoptRequestedRoute.
void CTBT::SwitchParallelRoad() {
  if (!IsReady()) return;
  if (!isNaving()) {
    m_log.AppendLogInfo(raz::kLogDG, "No_naving undo SwitchParallelRoad ");
    return;
  }
  if (m_routingState.load() == kRoutingBusy) {
    m_log.AppendLogInfo(raz::kLogDG, "eNaviState_Routing undo SwitchParallelRoad ");
    return;
  }
  m_log.AppendLogInfo(raz::kLogDG, "RAZ::SwitchParallelRoad Start");
  std::vector<tag_PointOfInterest> vias = ViaPoints(*this);
  const tag_GeoPoint car = m_pVP != nullptr ? m_pVP->GetCurrGpsCoor() : tag_GeoPoint{};
  if (car.x == 0 || car.y == 0) return;
  const raz::WayPointEntry dest = m_route.wayPoints.Destination();
  tag_PointOfInterest start = PointOf(car.x, car.y);
  tag_PointOfInterest end = PointOf(static_cast<uint32_t>(dest.x), static_cast<uint32_t>(dest.y));
  requestRouteWithPOI(m_route.calcType.load(), m_route.flags.load(), 2, 1, &start, 1, &end,
                      static_cast<int>(vias.size()), vias.empty() ? nullptr : vias.data(), -1, 4);
}

// Makes another route of the store the navigated one without asking the planner. Returns 1 after a
// switch, and 0 when the id is unknown, nothing is navigated or the route is already the navigated
// one.
int CTBT::MoveToRoute(int routeId) {
  if (!IsReady() || routeId < 0 || m_pRouteMgr == nullptr || m_pETAReport == nullptr || m_pDG == nullptr) return 0;
  int oldUid = -1;
  {
    // Only the id of the old route is needed, so the hold ends with this block, before the
    // navigated route changes.
    raz::RouteHold navi(m_pRouteMgr->GetNaviRoute());
    if (!navi) return 0;
    oldUid = navi->GetUniqueID();
  }
  m_log.Printf(raz::kLogVP, "MoveToRoute : %d, old %d", routeId, oldUid);
  if (routeId == oldUid) return 0;
  raz::RouteHold route(m_pRouteMgr->GetRouteByUID(routeId));
  if (!route) {
    m_log.AppendLogInfo(raz::kLogVP, "ERROR: move to null route");
    return 0;
  }
  // The report is made while the old route is still the navigated one; after setNaviRoute it would
  // be about the new one.
  m_pETAReport->dealETAReport_OffRoute(kETAMovedToRoute);
  beforeNaviRouteChanged();
  setNaviRoute(route.get(), 1);
  m_pDG->StartGPSNavi();
  m_log.AppendLogInfo(raz::kLogDG, "RAZ MoveToRoute");
  if (m_pStatus != nullptr) m_pStatus->SetIsStartNavi(1);
  m_log.AppendLogInfo(raz::kLogDG, "GPSNaviState Change to 1");
  m_pETAReport->delayResetRecord();
  if (m_pTMC != nullptr) m_pTMC->UpdateRealTime();
  return 1;
}

// Takes over the silently requested route: kind 1 avoids a jam, kind 3 a restriction. The status
// type, the spoken notice and the way points are brought up to date around the change of route.
int CTBT::SwitchNaviRoute(int routeId, int kind) {
  if (!IsReady() || routeId < 0 || m_pStatus == nullptr || m_pRouteMgr == nullptr) return 0;
  raz::RouteHold route(m_pRouteMgr->GetRouteByUID(routeId));
  if (!route) return 0;
  int oldUid = -1;
  int oldTeam = -1;
  {
    raz::RouteHold navi(m_pRouteMgr->GetNaviRoute());
    if (!navi) return 0;
    oldUid = navi->GetUniqueID();
    oldTeam = navi->GetTeamID();
  }
  if (oldUid < 0 || oldUid == routeId) return 0;
  // Another kind is answered with 1 although nothing changes, provided that the route exists and
  // differs from the navigated one.
  if (kind != 1 && kind != 3) return 1;

  // Both figures describe the old route and must be read before the switch; they are used in the
  // log line at the end.
  const unsigned int oldDistance = m_pStatus->GetTotalRemainDist();
  const unsigned int oldTime = m_pStatus->GetTotalRemainTime();
  if (kind == 1 && m_pETAReport != nullptr) m_pETAReport->dealETAReport_OffRoute(kETAAvoidJamSwitch);
  beforeNaviRouteChanged();
  // The silent route came as a team of its own: the old team goes.
  const int team = route->GetTeamID();
  // With old team 3 and new team 5, everything outside team 5 is removed and the index is reset to
  // -1. A route from the same team removes nothing, so its alternatives stay available.
  if (m_pStatus->GetOldTmcRouteIndex() >= 0 && team >= 0 && team != oldTeam) {
    m_pRouteMgr->RemoveRouteExceptTeam(team);
    m_pStatus->SetOldTmcRouteIndex(-1);
  }
  if (kind == 3) {
    m_pStatus->SetRouteCalcType(6);
    if (m_pTMC != nullptr) {
      if (tag_AvoidRestrictionArea* area = m_pTMC->GetAvoidRestrictRouteArea()) addRestrictPlayContent(area);
    }
  } else {
    // The type is set before NotifyObtainRoute runs, because obtainDestination reads it to decide
    // how the way points are taken from the route.
    m_pStatus->SetRouteCalcType(3);
    const int calcType = m_route.calcType.load();
    // The stored type becomes one that later reroutes will use: 1 turns into 12, 4 and 12 stay,
    // and the rest become 4. For example, 0 gives 4.
    m_route.calcType.store(calcType == 1 ? 12 : (calcType == 4 || calcType == 12) ? calcType : 4);
    if (m_pTMC != nullptr) {
      tag_AvoidJamArea* area = m_pTMC->GetAvoidRouteArea();
      // The road is named in the notice only if the new route really keeps clear of it; otherwise
      // the general sentence is spoken.
      const bool matched = area != nullptr && checkJamMatchRoute(area, routeId) == 1;
      addJamPlayContent(matched ? 1 : 0, area);
    }
  }
  setNaviRoute(route.get(), 0);
  NotifyObtainRoute();
  m_routeChangeTime.store(SecondOfDayOfLastFix());
  if (m_pDG != nullptr) m_pDG->StartGPSNavi();
  m_log.AppendLogInfo(raz::kLogDG, kind == 3 ? "RAZ SwitchNaviRoute-avoid restrict" : "RAZ SwitchNaviRoute-avoid jam");
  m_pStatus->SetIsStartNavi(1);
  m_log.AppendLogInfo(raz::kLogDG, "GPSNaviState Change to 1");
  if (m_pRP != nullptr) m_pRP->NotifyUseSilenceRoute();
  if (kind == 1) {
    if (m_pETAReport != nullptr) m_pETAReport->initETAReportRecord(0);
    const unsigned int newDistance = route->GetWholeRouteDistance();
    const raz::CRouteSegment* first = route->GetSegment(0);
    unsigned int newTime = 0, segTime = 0;
    // Starting at segment 0 with its full length still ahead asks for the time of the whole route.
    route->GetRemainTime(0, first != nullptr ? first->length : 0, newTime, segTime);
    m_log.Printf(raz::kLogDG, "Silence Change Route, Dist & Time, old: %ld, %ld, new: %ld, %ld", long(oldDistance),
                 long(oldTime), long(newDistance), long(newTime));
  }
  return 1;
}

// 1 when the route keeps clear of the jammed road (by its name) within the
// segments that start in its first 10 km.
int CTBT::checkJamMatchRoute(const tag_AvoidJamArea* area, int routeId) {
  // These limits match addJamPlayContent: a name that is empty or longer than 12 units is not
  // spoken, so there is nothing to check.
  if (area == nullptr || m_pRouteMgr == nullptr || area->name == nullptr || area->nameLength < 1 ||
      area->nameLength > 12) {
    return 0;
  }
  raz::RouteHold route(m_pRouteMgr->GetRouteByUID(routeId));
  if (!route) return 0;
  const unsigned int segments = route->GetSegmentNum();
  int64_t sum = 0;
  for (unsigned int s = 0; s < segments; ++s) {
    const raz::CRouteSegment* seg = route->GetSegment(s);
    // A route with a gap in its data cannot be shown to avoid the road, so it counts as not
    // matched.
    if (seg == nullptr || seg->links == nullptr) return 0;
    for (uint32_t l = 0; l < seg->linkCount; ++l) {
      const uint64_t word = seg->LinkAttribute(l);
      const uint32_t offset = raz::link_attr::NameOffset(word);
      const uint32_t n = raz::link_attr::NameLength(word);
      // A name that lies outside the pool is no name.
      if (n != area->nameLength || seg->roadNamePool == nullptr || offset > seg->roadNamePoolLength ||
          n > seg->roadNamePoolLength - offset) {
        continue;
      }
      const std::u16string name(seg->roadNamePool + offset, n);
      if (name != std::u16string(area->name, area->nameLength)) continue;
      m_log.Printf(raz::kLogDG, "checkJamMatchRoute-Find same name road-roadName:%s", Utf8(name).c_str());
      return 0;
    }
    sum += seg->length;
    // The distance is tested after a segment's links, so a segment that starts inside the limit is
    // checked in full. With lengths 6000, 5000 and 800 the first two are searched, the sum reaches
    // 11000 and the third is not looked at.
    if (sum > 10000) return 1;
  }
  return 1;
}

int CTBT::addJamPlayContent(int matched, const tag_AvoidJamArea* area) {
  std::u16string text = kJamAhead;
  // The name is built from pointer and length, so it needs no terminator. Without a match or a
  // usable name the general sentence stands.
  if (matched != 0 && area != nullptr && area->name != nullptr && area->nameLength >= 1 && area->nameLength <= 12) {
    text = u"发现" + std::u16string(area->name, area->nameLength) + u"拥堵，已为您避开";
  }
  Speak(text);
  m_log.Printf(raz::kLogDG, "play avoid route reason:%s", Utf8(text).c_str());
  return 1;
}

int CTBT::addRestrictPlayContent(const tag_AvoidRestrictionArea* area) {
  // The log line claims that the notice was played, so without a host or an area nothing is spoken
  // or logged.
  if (area == nullptr || HostFrame() == nullptr) return 0;
  Speak(kRestrictionAhead);
  m_log.Printf(raz::kLogDG, "play avoid Restrict route reason:%s", Utf8(kRestrictionAhead).c_str());
  return 1;
}
