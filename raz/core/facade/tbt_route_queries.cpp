// Route queries of the facade: route ids and selection, route, segment and
// link figures, shapes, names, actions, turn icons, start, end and via
// points. Every pointer handed out points into a facade-owned copy kept
// until the next call of the same query (see FacadeRouteState).

#include <algorithm>
#include <cstdint>

#include "raz/core/facade/route_hold.hpp"
#include "raz/core/facade/tbt.hpp"
#include "raz/core/facade/turn_icon.hpp"
#include "raz/core/route/i_route.hpp"
#include "raz/core/route/i_route_manager.hpp"
#include "raz/core/route/link_attribute.hpp"
#include "raz/core/route/navi_status.hpp"
#include "raz/core/route/route_segment.hpp"

namespace {

using raz::RouteHold;


// The segment, or null for a negative or too large index.
raz::CRouteSegment* SegmentAt(raz::IRoute* route, int segment) {
  // The sign is tested before the cast, since -1 would turn into 4294967295 as an unsigned index.
  if (route == nullptr || segment < 0) return nullptr;
  return route->GetSegment(static_cast<unsigned int>(segment));
}

// The segment when `link` is one of its links, else null.
raz::CRouteSegment* LinkSegment(raz::IRoute* route, int segment, int link) {
  raz::CRouteSegment* seg = SegmentAt(route, segment);
  // Callers index seg->links directly after this check, so both the range and the array itself
  // have to be verified here.
  if (seg == nullptr || link < 0 || link >= seg->linkCount || seg->links == nullptr) return nullptr;
  return seg;
}

// Engine coordinates are integers; dividing them by this gives degrees.
constexpr double kUnits = raz::kEngineUnitsPerDegree;

}  // namespace

// An id of -1 stands for the selected route, anything else is looked up by unique id. The result
// carries a reference that somebody must give back: the queries wrap it in a RouteHold, while
// getCurRoute and getRouteByID pass it on to their caller.
raz::IRoute* CTBT::ResolveRoute(int routeId) {
  if (!IsReady() || m_pRouteMgr == nullptr) return nullptr;
  return routeId == -1 ? m_pRouteMgr->GetSelectedRoute() : m_pRouteMgr->GetRouteByUID(routeId);
}

int* CTBT::GetAllRouteID(int& count) {
  if (!IsReady() || m_pRouteMgr == nullptr) return nullptr;
  int n = 0;
  const int* ids = m_pRouteMgr->GetAllRouteID(n);
  if (ids == nullptr || n <= 0) {
    count = 0;
    return nullptr;
  }
  // The ids are copied because the route store reuses its list buffer. The pointer returned stays
  // good until the next call of this method, which refills the vector.
  m_route.routeIds.assign(ids, ids + n);
  count = n;
  return m_route.routeIds.data();
}

// Returns the id of the route that is selected afterwards, which need not be the one asked for.
// The result is -1 when no route is selected and 0 when the facade is not ready.
int CTBT::SelectRoute(int routeId) {
  if (!IsReady() || m_pRouteMgr == nullptr) return 0;
  m_pRouteMgr->SelectRoute(routeId);
  RouteHold route(m_pRouteMgr->GetSelectedRoute());
  if (!route) return -1;
  // A stored type of 12 is kept whatever route is chosen. Otherwise the route's own strategy is
  // taken over if it is 0 to 3 or 12, and 4 replaces any other value, so a strategy of 7 is stored
  // as 4. Reroute uses this value when the host passes a negative type.
  if (m_route.calcType.load() != 12) {
    const int strategy = route->GetRouteStrategy();
    const bool known = strategy == 0 || strategy == 1 || strategy == 2 || strategy == 3 || strategy == 12;
    m_route.calcType.store(known ? strategy : 4);
  }
  return route->GetUniqueID();
}

int CTBT::GetRouteLength(int routeId) {
  // A missing route gives an empty hold, and -1 then tells the host so. The other route figures
  // below follow the same pattern, and the reference lasts until the method returns.
  RouteHold route(ResolveRoute(routeId));
  return route ? static_cast<int>(route->GetWholeRouteDistance()) : -1;
}

int CTBT::GetRouteTime(int routeId) {
  RouteHold route(ResolveRoute(routeId));
  return route ? route->GetInitRouteTime() : -1;
}

int CTBT::GetRouteStrategy(int routeId) {
  RouteHold route(ResolveRoute(routeId));
  return route ? route->GetRouteStrategy() : -1;
}

int CTBT::GetSegNum(int routeId) {
  RouteHold route(ResolveRoute(routeId));
  return route ? static_cast<int>(route->GetSegmentNum()) : -1;
}

int CTBT::GetSegLength(int segment, int routeId) {
  RouteHold route(ResolveRoute(routeId));
  const raz::CRouteSegment* seg = SegmentAt(route.get(), segment);
  if (seg == nullptr) return -1;
  // An existing segment never reports 0: an empty one reads as 1, while -1 is left for a segment
  // that does not exist.
  return seg->length == 0 ? 1 : static_cast<int>(seg->length);
}

int CTBT::GetSegTime(int segment, int routeId) {
  RouteHold route(ResolveRoute(routeId));
  if (!route) return -1;
  // A negative index is turned into time 0 before it can reach the unsigned parameter, and 0 is
  // reported as 1. So segment -1 of an existing route gives 1, and -1 is returned only when there
  // is no route.
  const unsigned int t = segment < 0 ? 0 : route->GetSegTime(static_cast<unsigned int>(segment));
  return t == 0 ? 1 : static_cast<int>(t);
}

int CTBT::GetSegTurnIcon(int segment, int routeId) {
  RouteHold route(ResolveRoute(routeId));
  const raz::CRouteSegment* seg = SegmentAt(route.get(), segment);
  // The icon depends on both actions of the segment; getNaviIcon does the same mapping for actions
  // that the host already has.
  return seg != nullptr ? raz::TurnIconCode(seg->mainAction, seg->assistantAction) : -1;
}

int CTBT::GetSegLinkNum(int segment, int routeId) {
  RouteHold route(ResolveRoute(routeId));
  const raz::CRouteSegment* seg = SegmentAt(route.get(), segment);
  return seg != nullptr ? seg->linkCount : -1;
}

int CTBT::GetSegChargeLength(int segment, int routeId) {
  RouteHold route(ResolveRoute(routeId));
  const raz::CRouteSegment* seg = SegmentAt(route.get(), segment);
  // The length comes straight from the segment, so 0 is a real answer here and is not raised to 1
  // as in GetSegLength.
  return seg != nullptr ? static_cast<int>(seg->tollLength) : -1;
}

int CTBT::GetSegTollCost(int segment, int routeId) {
  RouteHold route(ResolveRoute(routeId));
  const raz::CRouteSegment* seg = SegmentAt(route.get(), segment);
  return seg != nullptr ? seg->tollCost : -1;
}

int CTBT::GetSegAccessType(int segment, int routeId) {
  RouteHold route(ResolveRoute(routeId));
  const raz::CRouteSegment* seg = SegmentAt(route.get(), segment);
  return seg != nullptr ? seg->accessType : -1;
}

double* CTBT::GetSegCoor(int segment, int& count, int routeId) {
  count = 0;
  RouteHold route(ResolveRoute(routeId));
  const raz::CRouteSegment* seg = SegmentAt(route.get(), segment);
  if (seg == nullptr || seg->pointCount == 0) return nullptr;
  const double* degrees = route->GetSegCoor(static_cast<unsigned int>(segment));
  if (degrees == nullptr) return nullptr;
  // Each point takes two doubles, while count is in points: 5 points copy 10 values. The copy is
  // needed because the hold on the route ends when the method returns.
  m_route.segCoor.assign(degrees, degrees + 2 * std::size_t(seg->pointCount));
  count = seg->pointCount;
  return m_route.segCoor.data();
}

const char16_t* CTBT::GetLinkRoadName(int segment, int link, int& length, int routeId) {
  length = 0;
  RouteHold route(ResolveRoute(routeId));
  const raz::CRouteSegment* seg = LinkSegment(route.get(), segment, link);
  if (seg == nullptr || seg->roadNamePool == nullptr) return nullptr;
  // The attribute word packs the name's place in the segment's shared name pool, as an offset and
  // a length in UTF-16 units.
  const uint64_t word = seg->LinkAttribute(static_cast<uint32_t>(link));
  const uint32_t offset = raz::link_attr::NameOffset(word);
  const uint32_t n = raz::link_attr::NameLength(word);
  // The offset and length come from the reply: a name outside the pool is
  // no name.
  if (n == 0 || offset > seg->roadNamePoolLength || n > seg->roadNamePoolLength - offset) return nullptr;
  // The pool holds names by offset and length; the string copy adds the terminator that c_str
  // promises.
  m_route.linkName.assign(seg->roadNamePool + offset, n);
  length = static_cast<int>(n);
  return m_route.linkName.c_str();
}

double* CTBT::GetLinkCoor(int segment, int link, int& count, int routeId) {
  count = 0;
  RouteHold route(ResolveRoute(routeId));
  const raz::CRouteSegment* seg = LinkSegment(route.get(), segment, link);
  if (seg == nullptr || !route->IsRouteOK() || seg->linkFirstPoints == nullptr || seg->pointCount == 0) {
    return nullptr;
  }
  // Both indexes are inclusive and refer to the segment's points. With first 3 and last 6, values
  // 6 to 13 of the degree array are copied and count becomes 4.
  const uint32_t first = seg->linkFirstPoints[link];
  const uint32_t last = seg->LinkEndPoint(static_cast<uint32_t>(link));
  // The indexes are route data, so they are checked against the point count before they are used
  // as copy bounds.
  if (first > last || last >= seg->pointCount) return nullptr;
  const double* degrees = route->GetSegCoor(static_cast<unsigned int>(segment));
  if (degrees == nullptr) return nullptr;
  m_route.linkCoor.assign(degrees + 2 * std::size_t(first), degrees + 2 * (std::size_t(last) + 1));
  count = static_cast<int>(last - first + 1);
  return m_route.linkCoor.data();
}

int CTBT::GetLinkLength(int segment, int link, int routeId) {
  RouteHold route(ResolveRoute(routeId));
  if (!route) return -1;
  // A link that does not exist reads as length 1, the same as a link of length 0; only a missing
  // route gives -1.
  if (LinkSegment(route.get(), segment, link) == nullptr) return 1;
  const unsigned int n = route->GetLinkLength(static_cast<unsigned int>(segment), static_cast<unsigned int>(link));
  return n == 0 ? 1 : static_cast<int>(n);
}

int CTBT::GetLinkTime(int segment, int link, int routeId) {
  RouteHold route(ResolveRoute(routeId));
  const raz::CRouteSegment* seg = LinkSegment(route.get(), segment, link);
  if (seg == nullptr || seg->length == 0) return -1;
  const uint64_t linkLength = seg->links[link].length;
  if (linkLength == 0) return -1;
  // The link gets the part of the segment's time that matches its part of the length. A link of
  // 300 in a segment of 1200 with time 90 gives 27000 / 1200 = 22. Multiplying first keeps the
  // fraction from being cut to 0, and the 64-bit type keeps the product from overflowing.
  const uint64_t t = linkLength * route->GetSegTime(static_cast<unsigned int>(segment)) / seg->length;
  // A short link may round down to 0; it is raised to 1 so that a link with a length always has a
  // time.
  return static_cast<int>(std::clamp<uint64_t>(t, 1, 0x7FFFFFFF));
}

namespace {

// Shared body of the attribute queries: checks the link, fetches its packed word and lets the
// given function pick one field. It works on a plain pointer, so the caller's RouteHold must still
// be alive. A missing link gives -1.
template <class F>
int AttributeOf(raz::IRoute* route, int segment, int link, F field) {
  const raz::CRouteSegment* seg = LinkSegment(route, segment, link);
  if (seg == nullptr) return -1;
  return static_cast<int>(field(seg->LinkAttribute(static_cast<uint32_t>(link))));
}

}  // namespace

int CTBT::GetLinkFormWay(int segment, int link, int routeId) {
  RouteHold route(ResolveRoute(routeId));
  return AttributeOf(route.get(), segment, link, raz::link_attr::FormWay);
}

int CTBT::GetLinkRoadClass(int segment, int link, int routeId) {
  RouteHold route(ResolveRoute(routeId));
  return AttributeOf(route.get(), segment, link, raz::link_attr::RoadClassOf);
}

int CTBT::GetLinkType(int segment, int link, int routeId) {
  RouteHold route(ResolveRoute(routeId));
  return AttributeOf(route.get(), segment, link, raz::link_attr::Type);
}

int CTBT::GetLinkCityCode(int segment, int link, int routeId) {
  RouteHold route(ResolveRoute(routeId));
  return AttributeOf(route.get(), segment, link, raz::link_attr::CityCode);
}

int CTBT::GetLinkOwnership(int segment, int link, int routeId) {
  RouteHold route(ResolveRoute(routeId));
  return AttributeOf(route.get(), segment, link, raz::link_attr::Ownership);
}

int CTBT::HaveTrafficLights(int segment, int link, int routeId) {
  RouteHold route(ResolveRoute(routeId));
  const raz::CRouteSegment* seg = LinkSegment(route.get(), segment, link);
  // The link record carries this flag itself, so no attribute word is involved.
  return seg != nullptr ? seg->links[link].trafficLight : -1;
}

int CTBT::GetLinkIsBranched(int segment, int link, int routeId) {
  RouteHold route(ResolveRoute(routeId));
  const raz::CRouteSegment* seg = LinkSegment(route.get(), segment, link);
  // A link that does not exist reads as not branched, since this query and GetLinkIOFlag answer 0
  // where HaveTrafficLights answers -1.
  return seg != nullptr ? seg->links[link].branched : 0;
}

int CTBT::GetLinkIOFlag(int segment, int link, int routeId) {
  RouteHold route(ResolveRoute(routeId));
  const raz::CRouteSegment* seg = LinkSegment(route.get(), segment, link);
  return seg != nullptr ? seg->links[link].inOutFlag : 0;
}

int CTBT::GetLinkTrafficStatus(int segment, int link, int& speed, int& status, int& time, int& length,
                               int routeId) {
  // The outputs are cleared first, so each return of 0 leaves zeros behind. The route fills
  // unsigned locals, and the host's values are written only when it has a status.
  speed = status = time = length = 0;
  RouteHold route(ResolveRoute(routeId));
  if (LinkSegment(route.get(), segment, link) == nullptr) return 0;
  unsigned int s = 0, st = 0, t = 0, l = 0;
  if (route->GetLinkStatus(segment, link, s, st, t, l) == 0) return 0;
  speed = static_cast<int>(s);
  status = static_cast<int>(st);
  time = static_cast<int>(t);
  length = static_cast<int>(l);
  return 1;
}

int CTBT::GetDiffToTMCRoute(int& minutes) {
  minutes = 0;
  RouteHold route(ResolveRoute(-1));
  if (!route) return 0;
  // A result other than 0 says that minutes holds a usable difference; GetTMCRouteTime relies on
  // that.
  return route->GetHasBetterETARoute(minutes);
}

int CTBT::GetBypassLimitedRoad() {
  RouteHold route(ResolveRoute(-1));
  return route ? route->GetBypassLimitedRoad() : 0;
}

// Works on the selected route only. The name is copied into the facade's own string, so it
// outlives the hold and stays until the next call.
const char16_t* CTBT::GetSegTollPathName(int segment, int& length) {
  length = 0;
  RouteHold route(ResolveRoute(-1));
  const raz::CRouteSegment* seg = SegmentAt(route.get(), segment);
  if (seg == nullptr || seg->tollPathName == nullptr || seg->tollPathNameLength == 0) return nullptr;
  m_route.tollPathName.assign(seg->tollPathName, seg->tollPathNameLength);
  length = seg->tollPathNameLength;
  return m_route.tollPathName.c_str();
}

int CTBT::GetDestDirection() {
  RouteHold route(ResolveRoute(-1));
  return route ? route->GetDestDirection() : -1;
}

namespace {

// The first shape point of segment 0, or the last one of the last segment;
// false for a route without segments or a segment without shape points.
bool EndPoint(raz::IRoute* route, bool last, double& longitude, double& latitude) {
  // The two outputs are written only on success; each false return leaves them as the caller set
  // them.
  if (route == nullptr) return false;
  const unsigned int n = route->GetSegmentNum();
  if (n == 0) return false;
  const raz::CRouteSegment* seg = route->GetSegment(last ? n - 1 : 0);
  if (seg == nullptr || seg->shapePoints == nullptr || seg->pointCount == 0) return false;
  const tag_GeoPoint& p = seg->shapePoints[last ? seg->pointCount - 1 : 0];
  longitude = p.x / kUnits;
  latitude = p.y / kUnits;
  return true;
}

}  // namespace

int CTBT::GetRouteStartPos(double& longitude, double& latitude) {
  RouteHold route(ResolveRoute(-1));
  if (!route) {
    longitude = latitude = 0;
    return 0;
  }
  return EndPoint(route.get(), false, longitude, latitude) ? 1 : 0;
}

int CTBT::GetRouteEndPos(double& longitude, double& latitude) {
  RouteHold route(ResolveRoute(-1));
  if (!route) {
    longitude = latitude = 0;
    return 0;
  }
  return EndPoint(route.get(), true, longitude, latitude) ? 1 : 0;
}

// Asks for the navigated route, whereas GetRouteStartPos uses the selected one; the two can differ
// while alternatives are shown.
int CTBT::GetNaviRouteStartPos(double& longitude, double& latitude) {
  longitude = latitude = 0;
  if (!IsReady() || m_pRouteMgr == nullptr) return 0;
  RouteHold route(m_pRouteMgr->GetNaviRoute());
  return EndPoint(route.get(), false, longitude, latitude) ? 1 : 0;
}

int CTBT::GetNaviRouteEndPos(double& longitude, double& latitude) {
  longitude = latitude = 0;
  if (!IsReady() || m_pRouteMgr == nullptr) return 0;
  RouteHold route(m_pRouteMgr->GetNaviRoute());
  return EndPoint(route.get(), true, longitude, latitude) ? 1 : 0;
}

// Grades a segment of the selected route by the road class of its last link: class 0 gives 0,
// class 6 gives 1 and everything else 2. A segment with fewer than two links is not judged and
// gives 2 as well.
int CTBT::getRoadGrade(int segment) {
  RouteHold route(ResolveRoute(-1));
  const raz::CRouteSegment* seg = SegmentAt(route.get(), segment);
  if (seg == nullptr || seg->links == nullptr || seg->linkCount < 2) return 2;
  // A link whose attribute word is missing reads as an ordinary road, never
  // as a motorway (the word's 0 would mean class 0).
  const unsigned int last = seg->linkCount - 1u;
  if (seg->attributeWords == nullptr || seg->links[last].attributeIndex >= seg->attributeWordCount) return 2;
  const uint32_t roadClass = raz::link_attr::RoadClassOf(seg->LinkAttribute(last));
  if (roadClass == 0) return 0;
  if (roadClass == 6) return 1;
  return 2;
}

// The caller receives the reference and has to release it with DecreaseRefNum.
raz::IRoute* CTBT::getCurRoute() { return ResolveRoute(-1); }

raz::IRoute* CTBT::getRouteByID(int uid) {
  raz::IRoute* route = ResolveRoute(uid);
  // The caller gets null for an invalid route and could not release it, so the reference is given
  // back here. A valid route is returned with its reference still held.
  if (route != nullptr && !route->IsValid()) {
    route->DecreaseRefNum();
    return nullptr;
  }
  return route;
}

int CTBT::getNaviIcon(int mainAction, int assistantAction) { return raz::TurnIconCode(mainAction, assistantAction); }

// The values are engine units, not degrees; Reroute converts the same ones with ToDegrees. Without
// a status record both are 0.
int CTBT::GetGpsInfo(unsigned int& x, unsigned int& y) {
  x = y = 0;
  if (m_pStatus == nullptr) return 0;
  x = m_pStatus->GetGPSGeoX();
  y = m_pStatus->GetGPSGeoY();
  return 1;
}

int CTBT::GetCurSegmentID(int& segment) {
  segment = 0;
  if (m_pStatus == nullptr) return 0;
  segment = m_pStatus->GetSegmentNo();
  return 1;
}

int CTBT::GetDistanceToManeuver(unsigned int& metres) {
  metres = 0;
  if (m_pStatus == nullptr) return 0;
  // What is left of the current segment serves as the distance to the maneuver.
  metres = m_pStatus->GetSegmentRemainDist();
  return 1;
}

int CTBT::GetDistanceToDest(unsigned int& metres) {
  metres = 0;
  if (m_pStatus == nullptr) return 0;
  metres = m_pStatus->GetTotalRemainDist();
  return 1;
}

double* CTBT::GetPassPoints(int& count) {
  count = 0;
  RouteHold route(ResolveRoute(-1));
  if (!route) return nullptr;
  int n = 0;
  const double* points = route->GetPassCoor(n);
  if (points == nullptr || n <= 0) return nullptr;
  // The count is in points with two doubles each, so 3 points copy 6 values.
  m_route.passPoints.assign(points, points + 2 * std::size_t(n));
  count = n;
  return m_route.passPoints.data();
}

// The two actions are written only when the segment exists; on 0 the caller's values are
// untouched.
int CTBT::GetSegNaviAction(int segment, int& mainAction, int& assistantAction) {
  RouteHold route(ResolveRoute(-1));
  const raz::CRouteSegment* seg = SegmentAt(route.get(), segment);
  if (seg == nullptr) return 0;
  mainAction = seg->mainAction;
  assistantAction = seg->assistantAction;
  return 1;
}

// Gives the time of the best route known for the current traffic. A reported better route is
// preferred, then the quickest member of the selected route's team, and 0 means that neither was
// found.
int CTBT::GetTMCRouteTime() {
  RouteHold route(ResolveRoute(-1));
  if (!route) return 0;
  int minutes = 0;
  // The difference is in minutes and the route time in seconds: 3600 with a gain of 5 minutes
  // gives 3300.
  if (GetDiffToTMCRoute(minutes) != 0) return route->GetInitRouteTime() - minutes * 60;
  int n = 0;
  // The route manager needs no null test here, because ResolveRoute returned a route and does so
  // only when there is a manager.
  const int* ids = m_pRouteMgr->GetAllRouteIDInSameTeam(route.get(), n);
  if (ids == nullptr || n <= 0) return 0;
  // The store's id buffer is overwritten by the next list call; copy first.
  const std::vector<int> team(ids, ids + n);
  int best = 0;
  bool found = false;
  for (int id : team) {
    RouteHold other(m_pRouteMgr->GetRouteByUID(id));
    if (!other) continue;
    const int t = other->GetInitRouteTime();
    // The flag lets the first route found set the value; comparing with the initial 0 would keep 0
    // for good. Times of 1500, 1320 and 1410 give 1320.
    if (!found || t < best) best = t;
    found = true;
  }
  return found ? best : 0;
}
