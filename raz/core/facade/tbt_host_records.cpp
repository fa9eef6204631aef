// Route queries that hand the host lists of records: segment groups,
// incidents, the avoided jam area, the restriction notice, jam points and
// rest areas, drive statistics and events, recent fixes and the maneuver
// icon. Every list belongs to the facade and stays valid until the
// next call of the same query or Destroy.

#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <ctime>
#include <vector>

#include "raz/baselib/clock.hpp"
#include "raz/baselib/tool_kit.hpp"
#include "raz/core/facade/host_route_records.hpp"
#include "raz/core/facade/module_factories.hpp"
#include "raz/core/facade/route_hold.hpp"
#include "raz/core/facade/tbt.hpp"
#include "raz/core/facade/turn_icon.hpp"
#include "raz/core/route/i_route.hpp"
#include "raz/core/route/i_route_manager.hpp"
#include "raz/core/route/link_attribute.hpp"
#include "raz/core/route/route_segment.hpp"
#include "raz/guidance/idg.hpp"
#include "raz/maneuver/imaneuver_render.hpp"
#include "raz/traffic/itmc.hpp"
#include "raz/traffic/itraffic_radar.hpp"

using raz::RouteHold;

// Reads the groups while the route is held and copies them into an array the facade keeps. The
// route reports the number in a uint8_t, so one call hands over at most 255 groups. A missing
// route or an empty list returns null with count 0.
tag_GroupSegment* CTBT::GetGroupSegmentList(int& count, int routeId) {
  count = 0;
  RouteHold route(ResolveRoute(routeId));
  if (!route) return nullptr;
  uint8_t n = 0;
  const raz::PolymerizationSegment* groups = route->GetPolySegments(n);
  if (groups == nullptr || n == 0) return nullptr;
  // Taken after the route has been read, so it covers just the release and refill of the group
  // array. Every exit after this point drops it.
  std::lock_guard<std::recursive_mutex> lock(m_routeNotifyMutex);
  // The array from the previous call ends here. The failure returns above come earlier, so they
  // leave that array in place.
  m_route.ReleaseGroups();
  m_route.groups = new tag_GroupSegment[n];
  m_route.groupCount = n;
  for (int i = 0; i < n; ++i) {
    tag_GroupSegment& out = m_route.groups[i];
    const raz::PolymerizationSegment& g = groups[i];
    SetName_GroupSegment(&out, g.name, g.nameLength);
    out.segmentCount = g.segmentCount;
    out.status = g.status;
    out.speed = g.speed;
    out.crucial = g.crucial;
    out.arrivePass = g.arrivePass;
    out.startSegment = g.firstSegment;
    out.distance = static_cast<int32_t>(g.distance);
    out.toll = g.toll;
  }
  count = n;
  return m_route.groups;
}

// Works like GetGroupSegmentList, but always asks ResolveRoute for -1 and swaps its array without
// taking the notify mutex.
tag_RouteIncident* CTBT::GetRouteIncident(int& count) {
  count = 0;
  RouteHold route(ResolveRoute(-1));
  if (!route) return nullptr;
  uint8_t n = 0;
  const raz::RouteIncident_t* incidents = route->GetRouteIncident(n);
  if (incidents == nullptr || n == 0) return nullptr;
  // Reached once there is something to copy; a call that finds no incidents keeps the previous
  // array alive although it returns null.
  m_route.ReleaseIncidents();
  m_route.incidents = new tag_RouteIncident[n];
  m_route.incidentCount = n;
  for (int i = 0; i < n; ++i) {
    tag_RouteIncident& out = m_route.incidents[i];
    const raz::RouteIncident_t& in = incidents[i];
    SetName_RouteIncident(&out, in.title, in.titleLength, in.text, in.textLength);
    out.kind = in.kind;
    out.reserved = in.reserved;
    out.lon = in.lon;
    out.lat = in.lat;
  }
  count = n;
  return m_route.incidents;
}

// Keeps a single record that is created on the first success and refilled afterwards, so later
// successes return the same address with new contents. Null means the route is missing or has no
// such area.
tag_AvoidJamArea* CTBT::GetAvoidJamArea() {
  RouteHold route(ResolveRoute(-1));
  if (!route) return nullptr;
  const raz::AvoidJamArea_t* area = route->GetAvoidJamArea();
  if (area == nullptr) return nullptr;
  if (m_route.avoidArea == nullptr) m_route.avoidArea = new tag_AvoidJamArea;
  // Must run before the name is set again, because SetName_AvoidJamArea writes to the pointers
  // that this call releases.
  Release_PtrMember_AvoidJamArea(m_route.avoidArea);
  SetName_AvoidJamArea(m_route.avoidArea, area->name, area->nameLength);
  m_route.avoidArea->value = area->value;
  m_route.avoidArea->valueByte = area->valueByte;
  m_route.avoidArea->reserved = area->reserved;
  m_route.avoidArea->lon = area->lon;
  m_route.avoidArea->lat = area->lat;
  return m_route.avoidArea;
}

tag_RouteRestrictionInfo* CTBT::GetRestrictionInfo() {
  RouteHold route(ResolveRoute(-1));
  if (!route) return nullptr;
  const raz::RouteRestrictionInfo_t* notice = route->GetRestrictionInfo();
  // A notice counts as absent when both texts are empty. One with a title alone or a text alone is
  // still handed over.
  if (notice == nullptr || (notice->titleLength == 0 && notice->textLength == 0)) return nullptr;
  if (m_route.restriction == nullptr) m_route.restriction = new tag_RouteRestrictionInfo;
  Release_PtrMember_RouteRestrictionInfo(m_route.restriction);
  SetName_RouteRestrictionInfo(m_route.restriction, notice->title, notice->titleLength, notice->text,
                               notice->textLength);
  m_route.restriction->type = notice->type;
  return m_route.restriction;
}

tag_JamInfo* CTBT::GetJamInfoList(int& count) {
  count = 0;
  // Emptied before any check, so unlike the group and incident lists the previous result ends even
  // when this call fails.
  m_route.jams = {};
  RouteHold route(ResolveRoute(-1));
  if (!route) return nullptr;
  int n = 0;
  const tag_JamInfo* jams = route->GetJamInfo(n);
  if (jams == nullptr || n <= 0) return nullptr;
  // Copied so that the result does not depend on the route, whose hold ends with this method.
  m_route.jams.assign(jams, jams + n);
  count = n;
  return m_route.jams.data();
}

// Lists service areas from the first link that reaches startDistance, measured from the start of
// the route. On entry maximum is the most records wanted, and on return it is the number written,
// 0 on failure.
tag_RestAreaInfo* CTBT::GetRestAreas(int startDistance, int& maximum, int routeId) {
  m_route.ReleaseRestAreas();
  // Has to be read before maximum is zeroed below. Zero or a negative value asks for up to 100
  // records.
  const int limit = maximum > 0 ? maximum : 100;
  maximum = 0;
  RouteHold route(ResolveRoute(routeId));
  if (!route) return nullptr;
  const int64_t whole = route->GetWholeRouteDistance();

  // A link's name and points are reached through its segment, so both are kept together. The
  // segment pointers hold good while the route is held.
  struct LinkAt {
    const raz::CRouteSegment* segment;
    uint32_t link;
  };
  // Flattening the segments into one list lets the loops below run along the route without caring
  // about segment borders.
  std::vector<LinkAt> links;
  for (unsigned int s = 0; s < route->GetSegmentNum(); ++s) {
    const raz::CRouteSegment* seg = route->GetSegment(s);
    if (seg == nullptr || seg->links == nullptr) continue;
    for (uint32_t l = 0; l < seg->linkCount; ++l) links.push_back({seg, l});
  }
  auto length = [](const LinkAt& at) { return int64_t(at.segment->links[at.link].length); };
  auto isService = [](const LinkAt& at) { return at.segment->links[at.link].serviceArea != 0; };

  // The first link that reaches the start distance.
  int64_t sum = 0;
  // A link that ends exactly at the start distance still counts as reaching it. With a first link
  // of 3000 and a start of 3000 the search stays on link 0; with 3001 it moves to link 1.
  std::size_t first = 0;
  while (first < links.size() && sum + length(links[first]) < startDistance) sum += length(links[first++]);
  // Up to and including the first service area from there.
  std::size_t service = first;
  while (service < links.size() && !isService(links[service])) sum += length(links[service++]);
  // No service area lies ahead, or the start distance is beyond the last link. The old list is
  // already released and maximum is 0.
  if (service >= links.size()) return nullptr;
  // From here sum runs to the end of the first service link, which is why the fill loop adds
  // lengths just for later links.
  sum += length(links[service]);
  int found = 0;
  // The first pass counts so that the array can be allocated at its exact size. It finds at least
  // one, since the link at service is itself a service area and limit is at least 1.
  for (std::size_t i = service; i < links.size() && found < limit; ++i) {
    if (isService(links[i])) ++found;
  }

  m_route.restAreas = new tag_RestAreaInfo[found];
  int written = 0;
  for (std::size_t i = service; i < links.size() && written < found; ++i) {
    if (i > service) sum += length(links[i]);
    if (!isService(links[i])) continue;
    const raz::CRouteSegment& seg = *links[i].segment;
    const raz::CLinkSeg& link = seg.links[links[i].link];
    tag_RestAreaInfo& out = m_route.restAreas[written++];
    // What remains from the end of this link to the end of the route. For links of 3000, 2000
    // (service), 4000 and 1000 (service) on a route of 10000, the two records get 10000 - 5000 =
    // 5000 and 10000 - 10000 = 0.
    out.distance = static_cast<int32_t>(whole - sum);
    if (link.serviceAreaName != nullptr && link.serviceAreaNameLength > 0) {
      // The name is copied with one extra unit for the terminator, while nameLength leaves the
      // terminator out.
      out.name = new char16_t[static_cast<std::size_t>(link.serviceAreaNameLength) + 1];
      std::memcpy(out.name, link.serviceAreaName, sizeof(char16_t) * std::size_t(link.serviceAreaNameLength));
      out.name[link.serviceAreaNameLength] = u'\0';
      out.nameLength = link.serviceAreaNameLength;
    }
    const uint32_t end = seg.LinkEndPoint(links[i].link);
    // If the end point is outside the shape points, the record is still listed, but its position
    // is not filled in.
    if (seg.shapePoints != nullptr && end < seg.pointCount) {
      out.lon = raz::ToDegrees(seg.shapePoints[end].x);
      out.lat = raz::ToDegrees(seg.shapePoints[end].y);
    }
  }
  m_route.restAreaCount = written;
  maximum = written;
  return m_route.restAreas;
}

// Returns the fixes by value, so callers share no buffer. The result is empty when the engine is
// not ready, there is no radar, maximum is not positive or the last fix is too old.
std::vector<tag_GPSDataInfo> CTBT::RecentFixes(int minDistance, int minSpeed, int maximum) {
  std::vector<tag_GPSDataInfo> fixes;
  if (!IsReady() || m_pTrafficRadar == nullptr || maximum <= 0) return fixes;
  const std::time_t now = std::chrono::system_clock::to_time_t(RAZ_BaseLib::GetClock().WallNow());
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Zero means no fix time has been recorded. A fix 20 seconds old is still accepted and one of
    // 21 seconds is not. The lock ends with this block, so the radar is called without it.
    if (m_lastFixWallTime == 0 || now - m_lastFixWallTime > 20) return fixes;
  }
  int count = maximum;
  tag_GPSDataInfo* list = m_pTrafficRadar->GetRecentGPS(minDistance, minSpeed, count);
  // The radar hands over its array; a count beyond what was asked for is
  // not trusted further than the maximum.
  if (list != nullptr && count > 0) fixes.assign(list, list + (count < maximum ? count : maximum));
  // The array passes to this method, which frees it after copying; deleting null does nothing.
  delete[] list;
  return fixes;
}

// `count` comes in as the most fixes wanted (the radar keeps to 1 to 3).
tag_GPSDataInfo* CTBT::GetRecentGPS(int minDistance, int minSpeed, int& count) {
  m_recentGPS = {};
  // Saved first because count is the input as well as the result, and it must read 0 on failure.
  const int maximum = count;
  count = 0;
  m_recentGPS = RecentFixes(minDistance, minSpeed, maximum);
  if (m_recentGPS.empty()) return nullptr;
  count = static_cast<int>(m_recentGPS.size());
  return m_recentGPS.data();
}

// Refreshes the member record from guidance, corrects its times where needed and returns its
// address. Without guidance the record is returned as it last stood.
tag_NaviStaticInfo* CTBT::GetNaviStaticInfo() {
  if (!IsReady()) return nullptr;
  std::lock_guard<std::mutex> lock(m_statsMutex);
  tag_NaviStaticInfo& info = m_naviStatic;
  if (m_pDG != nullptr) {
    m_pDG->GetDriveStatInfo(&info);
    // Guidance counts driven time by fix times; when the fixes ran ahead of
    // the wall clock (a replayed or jumping track) and the implied speed is
    // well below the top speed, the wall-clock time is the truer figure.
    const int64_t elapsed =
        static_cast<int64_t>(RAZ_BaseLib::ToolKit::OS_GetTickCount() / 1000) - m_naviStartTick.load();
    // This also guarantees that drivenTime is above zero before it is used as a divisor below.
    if (elapsed > 0 && elapsed < info.drivenTime) {
      // Metres per second times 3.6 gives km/h. With 6000 m driven, 600 s elapsed and a drivenTime
      // of 1200, speed is 36; a top speed of 80 gives 64, which is above 36, so the correction
      // applies.
      const int speed = static_cast<int>(info.drivenDistance * 3.6 / static_cast<double>(elapsed));
      if (info.highestSpeed * 0.8 > speed) {
        if (info.slowTime > 0) {
          // Scaled by the same ratio as the driven time, so it must come before drivenTime is
          // overwritten. In that example a slowTime of 200 becomes 200 * 600 / 1200 = 100.
          info.slowTime = static_cast<int32_t>(int64_t(info.slowTime) * elapsed / info.drivenTime);
        }
        info.drivenTime = static_cast<int32_t>(elapsed);
        info.averageSpeed = speed;
      }
    }
  }
  m_log.Printf(raz::kLogNotify, "GetNaviStaticInfo,%d, %d, %d, %d, %d, %d,%d, %d, %d, %d, %d, %d", isNaving(),
               info.startSecond, info.initialRouteTime, info.wholeRouteDistance, info.drivenTime,
               info.drivenDistance, info.averageSpeed, info.highestSpeed, info.overSpeedCount, info.rerouteCount,
               info.brakeCount, info.slowTime);
  return &info;
}

tag_EventTip* CTBT::GetNaviEvents(int& count) {
  count = 0;
  m_events = {};
  if (!IsReady() || m_pDG == nullptr) return nullptr;
  const int n = m_pDG->GetEventCount();
  if (n <= 0) return nullptr;
  // Guidance writes straight into this buffer, so it must have room for n events before the call.
  m_events.resize(static_cast<std::size_t>(n));
  int filled = n;
  m_pDG->GetEvents(m_events.data(), filled);
  // Guidance copies at most n events; anything else is not believed.
  if (filled <= 0 || filled > n) filled = filled > n ? n : 0;
  // Cuts off the unfilled tail. With n at 5, a reported 3 keeps 3 events, 7 keeps 5 and a negative
  // number keeps none.
  m_events.resize(static_cast<std::size_t>(filled));
  count = filled;
  return filled > 0 ? m_events.data() : nullptr;
}

// Renders the icon of one segment of the current route. size stays 0 on every failure and is set
// just before a picture is returned.
unsigned char* CTBT::GetManeuverIcon(int segment, int index, int width, int height, int c1, int c2, int c3,
                                     int& size) {
  size = 0;
  if (index < 0 || segment < 0 || width < 1 || height < 1 || !IsReady()) return nullptr;
  // The picture's size (header and 32-bit pixels) must fit the int the host
  // receives it in.
  if (static_cast<int64_t>(width) * height > (int64_t(INT32_MAX) - 54) / 4) return nullptr;
  // Destroy cannot release the renderer or the route store meanwhile.
  std::lock_guard<std::recursive_mutex> lifecycle(m_lifecycleMutex);
  // Asked again because the engine may have been destroyed while this call waited for the lock.
  if (!IsReady()) return nullptr;
  RouteHold route(ResolveRoute(-1));
  if (!route) return nullptr;
  const raz::CRouteSegment* seg = route->GetSegment(static_cast<unsigned int>(segment));
  if (seg == nullptr || seg->maneuverIcon == nullptr) return nullptr;
  const int iconCode = raz::TurnIconCode(seg->mainAction, seg->assistantAction);
  int city = 0;
  if (seg->linkCount > 0 && seg->links != nullptr) {
    // Taken from the segment's last link. The integer division drops the last two digits, so 1234
    // becomes 12; a segment without links keeps 0.
    city = static_cast<int>(raz::link_attr::CityCode(seg->LinkAttribute(seg->linkCount - 1u))) / 100;
  }
  IManeuverRender* render = raz::ActiveModuleFactories().getManeuverRender();
  if (render == nullptr) return nullptr;
  // Must precede GetManeuverIcon, which is not given the width and height itself.
  render->SetManeuverConfig(width, height, c1, c2, c3);
  int out = 0;
  unsigned char* picture = render->GetManeuverIcon(seg->maneuverIcon, iconCode, seg->mainAction, city, out);
  if (picture == nullptr || out <= 0) return nullptr;
  size = out;
  return picture;
}

// Lists owned by the module that produced them.

tag_NaviGuide* CTBT::GetNaviGuideList(int& count, int routeId) {
  // Set before the checks, so the host reads 0 when guidance or the route is missing; otherwise
  // guidance sets it.
  count = 0;
  if (m_pDG == nullptr) return nullptr;
  RouteHold route(ResolveRoute(routeId));
  if (!route) return nullptr;
  return m_pDG->GetNaviGuideList(count, route.get());
}

tag_CameraInfo* CTBT::GetAllCamera(int& count, int routeId) {
  count = 0;
  if (m_pDG == nullptr) return nullptr;
  RouteHold route(ResolveRoute(routeId));
  if (!route) return nullptr;
  return m_pDG->GetAllCamera(count, route.get());
}

TMCBarItem* CTBT::CreateTMCBar(int start, int length, int& count) {
  count = 0;
  // The host frame and the route manager are tested but not passed on; the bar is not requested
  // without them.
  if (!IsReady() || HostFrame() == nullptr || m_pTMC == nullptr || m_pRouteMgr == nullptr) return nullptr;
  if (m_pTMC->GetEnableState() == 0) return nullptr;
  return m_pTMC->CreateTMCBar(start, length, count);
}

// Hands out the traffic module's own record, whereas GetAvoidJamArea fills a facade record from
// the route.
tag_AvoidJamArea* CTBT::GetAvoidInfo() {
  return IsReady() && m_pTMC != nullptr ? m_pTMC->GetAvoidRouteArea() : nullptr;
}

tag_AvoidRestrictionArea* CTBT::GetEtaRestrictInfo() {
  return IsReady() && m_pTMC != nullptr ? m_pTMC->GetAvoidRestrictRouteArea() : nullptr;
}
