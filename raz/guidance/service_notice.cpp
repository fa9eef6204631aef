// The facility notice: a forward search along the route for service areas
// and toll gates while the car is on a motorway.

#include "raz/guidance/service_notice.hpp"

#include <chrono>

#include "raz/baselib/clock.hpp"
#include "raz/baselib/lock.hpp"
#include "raz/core/facade/host_route_records.hpp"
#include "raz/core/route/i_route.hpp"
#include "raz/core/route/link_attribute.hpp"
#include "raz/core/route/route_for_dg.hpp"

using RAZ_BaseLib::Lock;

ServiceNotice::ServiceNotice() { init(); }

ServiceNotice::~ServiceNotice() {
  Reset();
  // Reset leaves the handed-out copies alone, so their names are released here.
  for (tag_ServiceFacilityInfo& entry : m_handed) Release_PtrMember_ServiceFacilityInfo(&entry);
}

// Overwrites the entries without releasing their names, so a caller that may hold names must
// release them first, as Reset and UpdateSearch do. It takes no lock itself.
void ServiceNotice::init() {
  for (tag_ServiceFacilityInfo& entry : m_entries) entry = tag_ServiceFacilityInfo{};
  m_remain[0] = m_remain[1] = 0;
  m_count = 0;
  m_routeUID = -1;
  m_searchSeg = m_searchLink = 0;
  m_searched = 0;
  m_endReached = 0;
  m_showing = 0;
  m_handedOut = 0;
  m_handedOnce = false;
}

void ServiceNotice::Reset() {
  Lock hold(&m_mutex);
  for (tag_ServiceFacilityInfo& entry : m_entries) Release_PtrMember_ServiceFacilityInfo(&entry);
  init();
}

int64_t ServiceNotice::nowSecond() const {
  return std::chrono::duration_cast<std::chrono::seconds>(RAZ_BaseLib::GetClock().Now().time_since_epoch()).count();
}

void ServiceNotice::UpdateShowingState(int showing) {
  Lock hold(&m_mutex);
  m_showing = showing;
}

tag_ServiceFacilityInfo* ServiceNotice::GetInfo(int& count) {
  Lock hold(&m_mutex);
  count = m_count;
  if (m_count == 0) return nullptr;
  // The time is noted only when a list is really returned; UpdateSearch holds back the next
  // refresh from here.
  m_handedOut = nowSecond();
  m_handedOnce = true;
  for (int i = 0; i < 2; ++i) {
    Release_PtrMember_ServiceFacilityInfo(&m_handed[i]);
    m_handed[i] = tag_ServiceFacilityInfo{};
    if (i >= m_count) continue;
    m_handed[i] = m_entries[i];
    // The struct copy also copied the name pointer. It is cleared before the name is set, or two
    // records would own one name and releasing one would leave the other dangling.
    m_handed[i].name = nullptr;
    m_handed[i].nameLength = 0;
    SetName_ServiceFacilityInfo(&m_handed[i], m_entries[i].name, m_entries[i].nameLength);
  }
  return m_handed;
}

int ServiceNotice::UpdateSearch(raz::IRoute* route, int segment, int link, int, int routeRemain) {
  if (route == nullptr) return 0;
  Lock hold(&m_mutex);
  if (route->GetUniqueID() != m_routeUID) {
    // Read before init clears it: a list shown for the old route must be hidden by the host, which
    // result 2 asks for.
    const int shown = m_showing;
    for (tag_ServiceFacilityInfo& entry : m_entries) Release_PtrMember_ServiceFacilityInfo(&entry);
    init();
    m_routeUID = route->GetUniqueID();
    if (shown != 0) return 2;
  }
  if (segment < 0 || link < 0) return 0;
  const raz::CRouteSegment* seg = route->GetSegment(static_cast<unsigned int>(segment));
  if (seg == nullptr || link >= seg->linkCount || seg->links == nullptr || seg->attributeWords == nullptr) return 0;
  const uint64_t word = seg->LinkAttribute(static_cast<uint32_t>(link));
  const auto roadClass = static_cast<int>((word >> 6) & 0xF);
  // The search runs only on class 0 links. On other links the entries stay as they are, and a
  // shown list is reported as 2 at the end.
  if (roadClass == 0) {
    // The steady engine clock: a wall-clock change neither holds back nor
    // hurries the next refresh.
    if (m_handedOnce && nowSecond() - m_handedOut < 5) return 0;
    refresh(route, segment, link, routeRemain);
    // An empty list falls through to the last line, which hides what is still shown.
    if (m_count > 0) return 1;
  }
  return m_showing != 0 ? 2 : 0;
}

void ServiceNotice::refreshRecord(int R) {
  int kept = 0;
  for (int i = 0; i < m_count; ++i) {
    // m_remain holds the route's remaining distance at the facility, so a value equal to R or
    // above means the car has reached or passed it.
    if (m_remain[i] >= R) {
      Release_PtrMember_ServiceFacilityInfo(&m_entries[i]);
      m_entries[i] = tag_ServiceFacilityInfo{};
      continue;
    }
    if (kept != i) {
      // The struct copy hands the name over to the new place. The old place is then blanked
      // without a release, which leaves the name with one owner.
      m_entries[kept] = m_entries[i];
      m_remain[kept] = m_remain[i];
      m_entries[i] = tag_ServiceFacilityInfo{};
    }
    // With 12000 m of route left and a facility at 9500 the distance shown is 2500.
    m_entries[kept].distance = R - m_remain[kept];
    ++kept;
  }
  m_count = kept;
}

void ServiceNotice::getLinkEndPoint(raz::IRoute* route, unsigned int segment, unsigned int link, double& lon,
                                    double& lat) {
  lon = lat = 0;
  const raz::CRouteSegment* seg = route->GetSegment(segment);
  if (seg == nullptr || seg->shapePoints == nullptr || seg->pointCount == 0) return;
  // The segment's last point serves for the last link, and also when the first point of the next
  // link is out of range.
  unsigned int point = seg->pointCount - 1u;
  if (seg->linkFirstPoints != nullptr && link + 1 < seg->linkCount && seg->linkFirstPoints[link + 1] < seg->pointCount) {
    point = seg->linkFirstPoints[link + 1];
  }
  lon = transToDouble(seg->shapePoints[point].x);
  lat = transToDouble(seg->shapePoints[point].y);
}

void ServiceNotice::refresh(raz::IRoute* route, int segment, int link, int R) {
  refreshRecord(R);
  const int64_t whole = route->GetWholeRouteDistance();
  // With both places filled or the route searched to its end, only the distances needed an update.
  if (m_count >= 2 || m_endReached != 0 || R > whole) return;
  const unsigned int segments = route->GetSegmentNum();
  // Bring the search up to the car.
  while (m_searchSeg < segment || (m_searchSeg == segment && m_searchLink < link)) {
    const raz::CRouteSegment* seg = route->GetSegment(static_cast<unsigned int>(m_searchSeg));
    if (seg == nullptr || m_searchLink >= seg->linkCount || seg->links == nullptr) {
      ++m_searchSeg;
      m_searchLink = 0;
      continue;
    }
    // Links the car has left behind are not searched for facilities, but their length must still
    // be counted, because the distances below are taken from m_searched.
    m_searched += seg->links[m_searchLink].length;
    if (++m_searchLink >= seg->linkCount) {
      ++m_searchSeg;
      m_searchLink = 0;
    }
  }
  auto add = [&](int type, const char16_t* name, int nameLength, int64_t h, unsigned int s, unsigned int l) {
    // Needs m_count below 2. The early return of refresh, the stop at two entries and the test
    // before the toll gate keep to this.
    tag_ServiceFacilityInfo& entry = m_entries[m_count];
    Release_PtrMember_ServiceFacilityInfo(&entry);
    entry = tag_ServiceFacilityInfo{};
    entry.type = type;
    entry.distance = static_cast<int32_t>(R - h);
    SetName_ServiceFacilityInfo(&entry, name, nameLength);
    getLinkEndPoint(route, s, l, entry.lon, entry.lat);
    m_remain[m_count] = static_cast<int32_t>(h);
    ++m_count;
  };
  unsigned int s = static_cast<unsigned int>(m_searchSeg);
  unsigned int l = static_cast<unsigned int>(m_searchLink);
  bool stopped = false;
  for (; s < segments && !stopped; ++s, l = 0) {
    const raz::CRouteSegment* seg = route->GetSegment(s);
    if (seg == nullptr || seg->links == nullptr) continue;
    for (; l < seg->linkCount; ++l) {
      const raz::CLinkSeg& ln = seg->links[l];
      m_searched += ln.length;
      // Remaining distance at the end of this link: a route of 100000 m with 40500 searched gives
      // 59500, and a car at 62000 is told 2500.
      const int64_t h = whole - m_searched;
      bool skip = false;
      if (ln.serviceArea != 0) {
        // Only an entry that is itself a service area absorbs the next one; a toll gate just
        // before does not.
        const bool closeToLast = m_count > 0 && m_entries[m_count - 1].type == 0 && m_remain[m_count - 1] - h <= 1000;
        if (closeToLast) {
          skip = true;
        } else {
          add(0, ln.serviceAreaName, ln.serviceAreaNameLength, h, s, l);
        }
      }
      // The toll gate belongs to the whole segment, so it is placed at the end of the last link.
      // The count is tested again because a service area on the same link may have filled the
      // second place.
      if (!skip && m_count < 2 && l + 1 == seg->linkCount &&
          seg->assistantAction == raz::AssistantAction_TollGate) {
        add(1, seg->tollGateName, seg->tollGateNameLength, h, s, l);
      }
      if (m_count >= 2) {
        stopped = true;
        break;
      }
    }
    // Leaves before the loop header moves s on and clears l, so both still name the link where the
    // walk stopped.
    if (stopped) break;
  }
  if (stopped) {
    // Go on after the link where the walk stopped.
    const raz::CRouteSegment* seg = route->GetSegment(s);
    // The length of that link is already in m_searched; starting with it again would count it
    // twice and shift the later distances.
    ++l;
    if (seg == nullptr || l >= seg->linkCount) {
      ++s;
      l = 0;
    }
  }
  m_searchSeg = static_cast<int32_t>(s);
  m_searchLink = static_cast<int32_t>(l);
  // From now on refresh only updates and drops entries, until a reset or a new route.
  if (s >= segments) m_endReached = 1;
}
