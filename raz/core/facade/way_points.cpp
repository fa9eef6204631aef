/*
 * Keeps two lists under one mutex: the ways, read from a route's segments, and the targets, which
 * hold the names supplied as text. Obtain without carryNames fills both with bare positions,
 * setTargetListName then names the targets, and updateRouteTargetName copies those names to ways
 * at nearly the same position. When a later route arrives, Obtain with carryNames replaces the
 * ways but keeps the targets, so the names survive. Passed marks and the pending skip refer to
 * ways by a number that starts at 1.
 */
#include "raz/core/facade/way_points.hpp"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "raz/core/route/i_route.hpp"
#include "raz/core/route/route_actions.hpp"
#include "raz/core/route/route_segment.hpp"

namespace raz {

namespace {

// The length must be below 64: the zeroed rest of the field is what terminates the name.
void StoreName(char (&field)[64], const char* text, std::size_t length) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text, length);
}

// On false the output is left untouched.
bool LastPoint(const CRouteSegment* segment, WayPointEntry& out) {
  if (segment == nullptr || segment->shapePoints == nullptr || segment->pointCount == 0) return false;
  const tag_GeoPoint& p = segment->shapePoints[segment->pointCount - 1];
  out.x = static_cast<int32_t>(p.x);
  out.y = static_cast<int32_t>(p.y);
  return true;
}

}  // namespace

void WayPoints::Obtain(IRoute* route, bool carryNames) {
  if (route == nullptr) return;
  WayPointEntry ways[kMaxWayPoints];
  int count = 0;
  WayPointEntry dest;
  const unsigned int segments = route->GetSegmentNum();
  // The last segment is left out because its end is the destination. Writing i + 1 keeps the test
  // right for 0 segments, where segments - 1 would wrap.
  for (unsigned int i = 0; i + 1 < segments && count < kMaxWayPoints; ++i) {
    const CRouteSegment* segment = route->GetSegment(i);
    if (segment == nullptr || segment->assistantAction != AssistantAction_ArriveWay) continue;
    // A segment without shape does not advance the count, so the next way reuses the slot.
    if (LastPoint(segment, ways[count])) ++count;
  }
  if (segments > 0) LastPoint(route->GetSegment(segments - 1), dest);

  std::lock_guard<std::mutex> lock(m_mutex);
  // Replaces every slot, so passed marks from the previous route are gone.
  for (int i = 0; i < kMaxWayPoints; ++i) m_ways[i] = i < count ? ways[i] : WayPointEntry{};
  m_count = count;
  m_dest = dest;
  if (!carryNames) {
    m_targetCount = 0;
    for (int i = 0; i < kMaxWayPoints; ++i) m_targets[i] = WayPointEntry{};
    for (int i = 0; i < m_count; ++i) {
      m_targets[i].x = m_ways[i].x;
      m_targets[i].y = m_ways[i].y;
    }
    m_targetCount = m_count;
    m_targetDest = WayPointEntry{};
    m_targetDest.x = m_dest.x;
    m_targetDest.y = m_dest.y;
    return;
  }
  for (int t = 0; t < m_targetCount; ++t) {
    for (int w = 0; w < m_count; ++w) {
      // Both axes may differ by up to 9: a target at x 1000 matches a way at 1009 but not at 1010.
      // Each target names only the first way that fits.
      if (std::abs(m_ways[w].x - m_targets[t].x) <= 9 && std::abs(m_ways[w].y - m_targets[t].y) <= 9) {
        std::memcpy(m_ways[w].name, m_targets[t].name, sizeof m_ways[w].name);
        break;
      }
    }
  }
}

// Rebuilds the targets from the ways and drops their names, so setTargetListName has to come after
// it.
void WayPoints::setTargetListData() {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto& t : m_targets) t = WayPointEntry{};
  for (int i = 0; i < m_count; ++i) {
    m_targets[i].x = m_ways[i].x;
    m_targets[i].y = m_ways[i].y;
  }
  m_targetCount = m_count;
  m_targetDest = WayPointEntry{};
  m_targetDest.x = m_dest.x;
  m_targetDest.y = m_dest.y;
}

// Expects one name per target and then the destination's, split by semicolons: two targets take
// "A;B;C". Text without a semicolon names the destination and is refused if there are targets.
int WayPoints::setTargetListName(const char* names) {
  if (names == nullptr || names[0] == '\0') return 0;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (std::strchr(names, ';') == nullptr) {
    if (m_targetCount != 0) return 0;
    const std::size_t length = std::strlen(names);
    // A name that is too long leaves the old one in place, yet the call still returns 1.
    if (length < sizeof m_targetDest.name) StoreName(m_targetDest.name, names, length);
    return 1;
  }
  struct Part {
    const char* text;
    std::size_t length;
  };
  std::vector<Part> parts;
  const char* start = names;
  for (const char* p = names;; ++p) {
    if (*p == ';' || *p == '\0') {
      parts.push_back({start, static_cast<std::size_t>(p - start)});
      if (*p == '\0') break;
      start = p + 1;
    }
  }
  // Checked before anything is stored, so a wrong number of names changes nothing.
  if (parts.size() != static_cast<std::size_t>(m_targetCount) + 1) return 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    // An empty or overlong part keeps that entry's old name: "A;;C" leaves the second target as it
    // was.
    if (part.length == 0 || part.length >= 64) continue;
    if (i < static_cast<std::size_t>(m_targetCount)) {
      StoreName(m_targets[i].name, part.text, part.length);
    } else {
      StoreName(m_targetDest.name, part.text, part.length);
    }
  }
  return 1;
}

int WayPoints::updateRouteTargetName() {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (int t = 0; t < m_targetCount; ++t) {
    for (int w = 0; w < m_count; ++w) {
      if (std::abs(m_ways[w].x - m_targets[t].x) <= 9 && std::abs(m_ways[w].y - m_targets[t].y) <= 9) {
        // Copies the whole field, so a target without a name also blanks the way's name.
        std::memcpy(m_ways[w].name, m_targets[t].name, sizeof m_ways[w].name);
        break;
      }
    }
  }
  return 1;
}

void WayPoints::ClearTargetList() {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto& t : m_targets) t = WayPointEntry{};
  m_targetCount = 0;
  m_targetDest = WayPointEntry{};
}

// Writes the ways not yet passed without gaps, in route order, and returns how many were written,
// at most capacity.
int WayPoints::GetRemainViaPoint(tag_GeoPoint* points, int capacity) const {
  if (points == nullptr || capacity <= 0) return 0;
  std::lock_guard<std::mutex> lock(m_mutex);
  int n = 0;
  for (int i = 0; i < m_count && n < capacity; ++i) {
    if (m_ways[i].passed != 0) continue;
    points[n].x = static_cast<uint32_t>(m_ways[i].x);
    points[n].y = static_cast<uint32_t>(m_ways[i].y);
    ++n;
  }
  return n;
}

// Ids start at 1, so id 1 marks m_ways[0]; ids outside the list are ignored.
void WayPoints::MarkPassed(int wayId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (wayId >= 1 && wayId <= m_count) m_ways[wayId - 1].passed = 1;
}

int WayPoints::Count() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_count;
}

WayPointEntry WayPoints::At(int index) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return index >= 0 && index < m_count ? m_ways[index] : WayPointEntry{};
}

WayPointEntry WayPoints::Destination() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_dest;
}

WayPointEntry WayPoints::TargetDestination() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_targetDest;
}

int WayPoints::TargetCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_targetCount;
}

void WayPoints::SetSkipInfo(int pending, int wayId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Recording a skip leaves the reroute count as it is; any value other than 1 clears all three
  // fields.
  if (pending == 1) {
    m_skipPending = 1;
    m_skipWayID = wayId;
  } else {
    m_skipPending = 0;
    m_skipRerouteCount = 0;
    m_skipWayID = -1;
  }
}

int WayPoints::SkipPending() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_skipPending;
}

int WayPoints::SkipWayID() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_skipWayID;
}

int WayPoints::SkipRerouteCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_skipRerouteCount;
}

void WayPoints::AddSkipReroute() {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_skipRerouteCount;
}

// Renumbers the skipped way among the ways not yet passed: with way 1 passed, id 3 becomes 2.
// Every call counts afresh from the stored id, so repeating it with the same marks would shift the
// id again.
int WayPoints::updateSkipWayID() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_skipPending == 0 || m_skipWayID < 1 || m_skipWayID > m_count) return 0;
  int remaining = 0;
  for (int i = 0; i < m_skipWayID; ++i) {
    if (m_ways[i].passed == 0) ++remaining;
  }
  m_skipWayID = remaining;
  return 1;
}

}  // namespace raz
