// Service-area pool: loading ahead, recycling and the queries of the
// navigation information and the service-area announcement.

#include "raz/guidance/sapa_pool.hpp"

#include <cstdlib>

#include "raz/core/route/route_for_dg.hpp"

void CSAPAPool::Clear() {
  for (Item& item : m_items) item = Item{};
  m_count = m_head = m_nearest = 0;
  m_lastPlayed = m_loadedSeg = m_loadedDist = -1;
  m_allLoaded = 0;
}

int CSAPAPool::UpdateSAPA(CRouteForDG* view, unsigned int segment, unsigned int routeRemainU) {
  const int R = static_cast<int>(routeRemainU);
  // Recycling runs before the early returns, so passed areas leave the ring even when there is no
  // view or nothing more to load.
  recycleItems(R);
  if (view == nullptr || m_allLoaded != 0) return 1;
  if (m_loadedSeg > static_cast<int>(segment) && R - m_loadedDist > 300000) return 1;
  // Before the first area is stored, the loaded range is measured from the car itself.
  if (m_loadedDist == -1) m_loadedDist = R;
  unsigned int segments = 0;
  view->GetSegmentSum(segments);
  // The remaining distance at the end of a link: the next link's first point,
  // or point 0 of the next segment.
  auto endOf = [&](unsigned int s, unsigned int l, const raz::CRouteSegment& seg) -> int {
    // The remaining distance stays 0 for the last link of the last segment, which ends at the
    // destination.
    unsigned int remain = 0, segRemain = 0;
    tag_GeoPoint p;
    if (l + 1 < seg.linkCount) {
      const unsigned int point = seg.linkFirstPoints[l + 1];
      if (point >= seg.pointCount) return 0;
      p = seg.shapePoints[point];
      view->GetRemainLength(s, point, p, remain, segRemain);
    } else if (s + 1 < segments) {
      raz::CRouteSegment* next = view->GetSegment(s + 1);
      if (next == nullptr || next->shapePoints == nullptr || next->pointCount == 0) return 0;
      p = next->shapePoints[0];
      view->GetRemainLength(s + 1, 0, p, remain, segRemain);
    }
    return static_cast<int>(remain);
  };
  for (unsigned int s = static_cast<unsigned int>(m_loadedSeg + 1 < 0 ? 0 : m_loadedSeg + 1); s < segments; ++s) {
    raz::CRouteSegment* seg = view->GetSegment(s);
    // A segment the view cannot supply: tried again at the next step.
    if (seg == nullptr) return 1;
    for (unsigned int l = 0; seg->links != nullptr && seg->linkFirstPoints != nullptr && l < seg->linkCount; ++l) {
      if (seg->links[l].serviceArea == 0) continue;
      if (m_count >= kRing) break;
      raz::RoadClass roadClass = static_cast<raz::RoadClass>(7);
      view->GetLinkRoadClass(s, l, roadClass);
      const int distance = endOf(s, l, *seg);
      // Distances fall along the route, so with the last stored area at 50000 one at 49200 is
      // merged into it and one at 48900 is stored. The same test drops areas already held when a
      // segment is scanned a second time.
      if (m_count > 0 && distance + 1000 >= m_items[getLastID()].distance) continue;
      const int slot = getEndID();
      // Nearest means the smallest gap on either side of the car, so m_nearest can name an area
      // already passed; the queries test for that.
      if (m_count == 0 || std::abs(R - distance) < std::abs(R - m_items[m_nearest].distance)) m_nearest = slot;
      m_items[slot] = Item{static_cast<int32_t>(s), distance, roadClass == 0 ? 0 : 1, 0};
      ++m_count;
      m_loadedDist = distance;
    }
    // With a full ring this segment is scanned again later.
    if (m_count < kRing) m_loadedSeg = static_cast<int>(s);
    if (m_loadedSeg + 1 >= static_cast<int>(segments)) m_allLoaded = 1;
    // Tested only between segments, so one segment can load beyond either limit. m_loadedDist
    // moves only when an area is stored, so a long stretch without areas does not end the loading.
    if (R - m_loadedDist > 300000 || m_count >= 33) break;
  }
  if (m_loadedSeg + 1 >= static_cast<int>(segments)) m_allLoaded = 1;
  return 1;
}

void CSAPAPool::autoChange(int R) {
  for (int i = afterLastPlayed(); i >= 0; i = after(i)) {
    // Areas passed without an announcement are marked as played, which lets m_lastPlayed move on
    // and IsNeedPlay offer the first area still ahead.
    if (ahead(m_items[i], R)) break;
    m_items[i].playState = 2;
    m_lastPlayed = i;
  }
}

void CSAPAPool::recycleItems(int R) {
  autoChange(R);
  // The last item is kept even when passed, so m_nearest still names a filled slot.
  if (m_count <= 1) {
    m_nearest = m_head;
    return;
  }
  m_nearest = m_head;
  for (int i = after(m_head); i >= 0; i = after(i)) {
    const Item& item = m_items[i];
    if (std::abs(R - item.distance) < std::abs(R - m_items[m_nearest].distance)) {
      // Drops the items before i, counted round the ring: with the head at 62 and i at 1 this is
      // (1 - 62 + 64) % 64 = 3.
      m_count -= (i - m_head + kRing) % kRing;
      m_head = i;
      m_nearest = i;
    } else if (!ahead(item, R) || item.playState == 2) {
      // A passed or played area that is not nearer does not end the walk, since a nearer one may
      // follow it.
      continue;
    } else {
      break;
    }
  }
}

int CSAPAPool::GetNextArriveDist(unsigned int routeRemainU, int& type) {
  type = 0;
  if (m_count == 0) return -1;
  const int R = static_cast<int>(routeRemainU);
  const Item& n = m_items[m_nearest];
  if (ahead(n, R)) {
    type = n.type;
    return R - n.distance;
  }
  // The nearest area is behind the car, so the one after it is reported: with R 10000 and areas at
  // 10200 and 4000 the result is 6000.
  const int m = after(m_nearest);
  if (m < 0) return -1;
  type = m_items[m].type;
  return R - m_items[m].distance;
}

int CSAPAPool::GetSecondArriveDist(int R) {
  if (m_count < 2) return -1;
  int c = after(m_nearest);
  if (c < 0) return -1;
  if (!ahead(m_items[m_nearest], R)) {
    // With the nearest area behind the car, the one after it is the first ahead, so the second is
    // one further on.
    c = after(c);
    if (c < 0) return -1;
  }
  return R - m_items[c].distance;
}

int CSAPAPool::IsNeedPlay(int R, int L) {
  if (m_count == 0) return 0;
  int result = 0;
  if (live(m_lastPlayed)) {
    const Item& last = m_items[m_lastPlayed];
    if (ahead(last, R) && R - last.distance < L) result = 1;
  }
  const int i = afterLastPlayed();
  // Tested after the last announced area so that a new area in range overrides result 1.
  if (i >= 0 && ahead(m_items[i], R) && R - m_items[i].distance < L) return 2;
  return result;
}

void CSAPAPool::UpdatePlayState() {
  const int i = afterLastPlayed();
  if (i < 0) return;
  m_items[i].playState = 2;
  m_lastPlayed = i;
}
