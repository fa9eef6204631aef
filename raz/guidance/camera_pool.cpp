// Camera pool: loading ahead along the route, recycling behind the car and
// the queries of the navigation information and the announcements.

#include "raz/guidance/camera_pool.hpp"

#include <cstdlib>

#include "raz/baselib/tool_kit.hpp"
#include "raz/core/route/route_for_dg.hpp"

using RAZ_BaseLib::ToolKit;

// Puts loading, play state and sequence numbers back to the start. The -1 in m_loadedSeg makes the
// next UpdateCamera begin at the car's own segment.
void CCameraPool::Clear() {
  for (Item& item : m_items) item = Item{};
  m_sequence = m_count = m_head = m_nearest = 0;
  m_lastPlayed = m_prevPlayed = -1;
  m_loadedSeg = m_loadedLink = m_loadedDist = -1;
  m_allLoaded = 0;
  m_resumeSeg = -1;
  m_resumeLink = m_resumeCamera = 0;
  m_resumeStart = 0;
}

// ---------------------------------------------------------------------------
// Loading

namespace {

// Where a camera lies on its link: the shape point that starts the edge
// nearest to it, and the foot on that edge.
void projectOnLink(const raz::CRouteSegment& seg, unsigned int link, const tag_GeoPoint& camera, unsigned int& edge,
                   tag_GeoPoint& foot) {
  const unsigned int first = seg.linkFirstPoints[link];
  const unsigned int last = seg.LinkEndPoint(link);
  double nearest = 100000;
  bool found = false;
  for (unsigned int p = first; p < last && p + 1 < seg.pointCount; ++p) {
    tag_GeoPoint f;
    ToolKit::Pt2Line(tag_GeoLine{seg.shapePoints[p], seg.shapePoints[p + 1]}, camera, f);
    const double d = ToolKit::GetMapDistance(f, camera);
    if (d < nearest) {
      nearest = d;
      edge = p;
      foot = f;
      found = true;
    }
  }
  // A link with no usable edge takes the camera's own position as the foot and the point before
  // the link's end as the edge, with 0 guarding the unsigned subtraction.
  if (!found) {
    foot = camera;
    edge = last > 0 ? last - 1 : 0;
  }
}

}  // namespace

int CCameraPool::UpdateCamera(CRouteForDG* view, unsigned int segment, unsigned int routeRemainU) {
  const int R = static_cast<int>(routeRemainU);
  // Runs before the early returns, so passed cameras can leave the ring even when nothing more is
  // loaded, and their slots are free for this load.
  recycleItems(R);
  if (view == nullptr || m_allLoaded != 0) return 1;
  // Nothing to do while the loader is on a later segment than the car or already far enough ahead:
  // with R 20000 and m_loadedDist 14900 the lead is 5100, over 5000.
  if (m_loadedSeg >= 0 && (m_loadedSeg > static_cast<int>(segment) || R - m_loadedDist > kHorizon)) return 1;
  unsigned int segments = 0, routeLength = 0;
  view->GetSegmentSum(segments);
  view->GetRouteLength(routeLength);

  unsigned int s = 0, firstLink = 0, firstCamera = 0;
  int64_t D = 0;
  if (m_resumeSeg >= 0) {
    s = static_cast<unsigned int>(m_resumeSeg);
    firstLink = static_cast<unsigned int>(m_resumeLink);
    firstCamera = static_cast<unsigned int>(m_resumeCamera);
    D = m_resumeStart;
  } else {
    if (m_loadedSeg < 0) {
      // A first load starts at link 0 of the car's segment, so it can also take in cameras the car
      // has passed; autoChange marks those on the next update.
      m_loadedDist = R;
      m_loadedSeg = static_cast<int>(segment);
      s = segment;
      firstLink = 0;
    } else {
      s = static_cast<unsigned int>(m_loadedSeg);
      unsigned int links = 0;
      view->GetLinkSum(s, links);
      firstLink = static_cast<unsigned int>(m_loadedLink + 1);
      if (firstLink >= links) {
        ++s;
        firstLink = 0;
      }
    }
    // D is the route remaining distance at the start of segment s: a route of 12000 with segments
    // of 3000 and 4000 before s gives 5000. A resumed load has it stored in m_resumeStart.
    D = routeLength;
    for (unsigned int i = 0; i < s && i < segments; ++i) {
      unsigned int length = 0;
      view->GetSegLength(i, length);
      D -= length;
    }
  }
  m_resumeSeg = -1;

  // Stops the load at (s, link, camera) so the next one starts there.
  auto suspend = [&](unsigned int link, unsigned int camera) {
    m_resumeSeg = static_cast<int>(s);
    m_resumeLink = static_cast<int>(link);
    m_resumeCamera = static_cast<int>(camera);
    m_resumeStart = D;
  };

  for (; s < segments; ++s, firstLink = 0, firstCamera = 0) {
    raz::CRouteSegment* seg = view->GetSegment(s);
    if (seg == nullptr || seg->links == nullptr || seg->linkFirstPoints == nullptr || seg->shapePoints == nullptr) {
      if (seg == nullptr) {
        // Not there now: taken as the end of the route for this step.
        suspend(firstLink, firstCamera);
        return 1;
      }
      // A segment without shape holds no camera.
    } else {
      for (unsigned int l = firstLink; l < seg->linkCount; ++l, firstCamera = 0) {
        const raz::CLinkSeg& link = seg->links[l];
        for (unsigned int c = firstCamera; link.cameras != nullptr && c < link.cameraCount; ++c) {
          // Tested before the camera is taken, so the resumed load begins with this very camera
          // and none is skipped or loaded twice.
          if (m_count >= kRing) {
            suspend(l, c);
            return 1;
          }
          const raz::LinkCamera_t& record = link.cameras[c];
          const tag_GeoPoint at{static_cast<unsigned int>(record.x), static_cast<unsigned int>(record.y)};
          unsigned int edge = 0;
          tag_GeoPoint foot;
          projectOnLink(*seg, l, at, edge, foot);
          unsigned int remain = 0, segRemain = 0;
          view->GetRemainLength(s, edge, foot, remain, segRemain);
          const int distance = static_cast<int>(remain);
          const int slot = getEndID();
          // The empty test comes first because m_nearest then names no loaded item. With R 10000,
          // a nearest at 10100 (100 passed) gives way to a new camera at 9950 (50 ahead).
          if (m_count == 0 || std::abs(R - distance) < std::abs(R - m_items[m_nearest].distance)) m_nearest = slot;
          Item& item = m_items[slot];
          item.segment = static_cast<int32_t>(s);
          item.distance = distance;
          item.speedLimit = record.speedLimit;
          // Grows until Clear, so the number identifies a camera even after its slot is reused.
          item.sequence = m_sequence++;
          item.type = record.type;
          item.playState = 0;
          item.passAnnounced = 0;
          item.flag = record.flag;
          ++m_count;
          m_loadedDist = distance;
        }
        m_loadedSeg = static_cast<int>(s);
        m_loadedLink = static_cast<int>(l);
        if (R - m_loadedDist > kHorizon) {
          if (s + 1 == segments && l + 1 == seg->linkCount) m_allLoaded = 1;
          return 1;
        }
      }
    }
    unsigned int length = 0;
    view->GetSegLength(s, length);
    D -= length;
    m_loadedSeg = static_cast<int>(s);
    unsigned int links = 0;
    view->GetLinkSum(s, links);
    m_loadedLink = static_cast<int>(links) - 1;
    m_loadedDist = static_cast<int>(D);
    if (R - D > kHorizon) {
      if (s + 1 == segments) m_allLoaded = 1;
      return 1;
    }
  }
  // The route has ended; later updates only recycle until Clear.
  m_allLoaded = 1;
  return 1;
}

// ---------------------------------------------------------------------------
// Recycling

void CCameraPool::autoChange(int R) {
  // Marks the cameras the car has passed unannounced as done, so they are not announced late. The
  // walk stops at the first one still ahead because the items are in route order.
  for (int i = afterLastPlayed(); i >= 0; i = after(i)) {
    Item& item = m_items[i];
    if (ahead(item, R)) break;
    item.playState = 2;
    m_lastPlayed = i;
    m_prevPlayed = -1;
  }
}

void CCameraPool::recycleItems(int R) {
  // Comes first so that m_lastPlayed moves over the passed items before they leave the ring.
  autoChange(R);
  if (m_count == 0) return;
  m_nearest = m_head;
  if (m_count == 1) return;
  // Passed items before the first one ahead leave the ring.
  int dropped = 0;
  // With R 10000 and items at 10300, 10100 and 9800, the first two leave and 9800 becomes head and
  // nearest. When none is ahead nothing leaves and the head stays nearest. Slots that leave are
  // not cleared, and IsPlayPassCamera relies on that.
  for (int i = m_head; i >= 0; i = after(i)) {
    if (ahead(m_items[i], R)) {
      if (dropped > 0) {
        m_head = i;
        m_count -= dropped;
      }
      m_nearest = i;
      return;
    }
    ++dropped;
  }
}

// ---------------------------------------------------------------------------
// Queries

int CCameraPool::GetNextArriveInfo(unsigned int routeRemainU, unsigned int lookAheadU, int& distance, int& type,
                                   int& limit, int& index) {
  // Cleared first so every return leaves defined values; index may still be filled when the result
  // is 0.
  distance = -1;
  type = -1;
  limit = 0;
  index = -1;
  if (m_count == 0) return 0;
  const int R = static_cast<int>(routeRemainU), L = static_cast<int>(lookAheadU);
  const Item& n = m_items[m_nearest];
  const int mi = after(m_nearest);
  const Item* m = mi >= 0 ? &m_items[mi] : nullptr;
  if (ahead(n, R)) {
    distance = R - n.distance;
    index = n.sequence;
    if (distance > L) {
      distance = -1;
      return 0;
    }
    type = n.type;
    limit = n.speedLimit;
    if (limit > 0 && type == 0) return 1;
    if (m == nullptr) return 1;
    if (!ahead(*m, R)) return 0;
    // The nearest keeps its type and borrows only the limit of a speed camera that follows
    // closely. With R 10000 and the nearest at 9950, a follower at 9850 is 100 from it and 150
    // from the car, so its limit is taken; one at 9780 is 220 from the car, so it is not.
    if (n.distance - m->distance > kGroupGap || R - m->distance > kGroupGap) return 1;
    if (m->type == 0) limit = m->speedLimit;
    return 1;
  }
  if (m != nullptr && !ahead(*m, R)) return 0;
  if (m != nullptr) {
    distance = R - m->distance;
    index = m->sequence;
    if (distance <= L) {
      type = m->type;
      if (type == 0) limit = m->speedLimit;
      return 1;
    }
    distance = -1;
  }
  const Item& last = m_items[getLastID()];
  // The number the next camera to be loaded will get.
  if (!ahead(last, R)) index = last.sequence + 1;
  return 0;
}

int CCameraPool::GetApproachCamerasInfo(unsigned int segment, unsigned int routeRemainU, unsigned int lookAheadU,
                                        int capacity, int& count, tag_RouteCameraInfo* entries) {
  // count keeps the caller's value on this return.
  if (entries == nullptr || m_count == 0) return 0;
  count = 0;
  const int R = static_cast<int>(routeRemainU), L = static_cast<int>(lookAheadU);
  const auto seg = static_cast<int32_t>(segment);
  // Strictly greater, so a camera exactly at the car still counts, with distance 0.
  auto behind = [&](const Item& item) { return item.distance > R; };
  auto fill = [&](tag_RouteCameraInfo& e, const Item& item) {
    e.type = item.type;
    e.speedLimit = item.type == 0 ? item.speedLimit : 0;
    e.distance = R - item.distance;
    e.index = item.sequence;
  };
  const Item& n = m_items[m_nearest];
  if (behind(n) || R - n.distance > L) return 0;
  bool taken = false;
  if (n.segment == seg && capacity > 0) {
    fill(entries[0], n);
    count = 1;
    taken = true;
  }
  const int mi = after(m_nearest);
  if (m_count < 2 || mi < 0) return taken ? 1 : 0;
  const Item& m = m_items[mi];
  if (behind(m)) {
    count = 0;
    return 0;
  }
  if (!taken) {
    if (R - m.distance <= L && m.segment == seg && capacity > 0) {
      fill(entries[0], m);
      count = 1;
      return 1;
    }
    return 0;
  }
  if (n.distance - m.distance <= kGroupGap && m.segment == seg && count + 1 < capacity &&
      ((n.playState == 0 && m.playState == 0) || (n.playState == 2 && m.playState == 2))) {
    fill(entries[count], m);
    ++count;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Play state

void CCameraPool::UpdatePlayState() {
  int i = afterLastPlayed();
  if (i < 0) return;
  m_items[i].playState = 2;
  m_lastPlayed = i;
  m_prevPlayed = -1;
  // The gap is measured from the first camera of the group, not from the one before: 9000, 8900
  // and 8790 mark the first two only, since 9000 - 8790 is 210. m_lastPlayed ends on the group's
  // last camera and m_prevPlayed on the one before it.
  for (int j = after(i); j >= 0; j = after(j)) {
    if (m_items[i].distance - m_items[j].distance > kGroupGap) break;
    m_items[j].playState = 2;
    m_prevPlayed = m_lastPlayed;
    m_lastPlayed = j;
  }
}

int CCameraPool::IsNeedPlay(int segment, int R, int L, int& distance) {
  if (m_count == 0) return 0;
  // Recycling does not reset m_lastPlayed, so it may name a camera that has left the ring.
  if (live(m_lastPlayed)) {
    const Item& last = m_items[m_lastPlayed];
    if (ahead(last, R) && R - last.distance <= L) {
      distance = R - last.distance;
      return 1;
    }
  }
  const int i = afterLastPlayed();
  if (i >= 0) {
    const Item& next = m_items[i];
    if (ahead(next, R) && R - next.distance <= L && next.segment == segment) {
      distance = R - next.distance;
      return 2;
    }
  }
  return 0;
}

int CCameraPool::IsConsequent(int next, int segment) {
  // next 0 tests the upcoming camera and its follower, any other value the last announced one and
  // its follower.
  const int i = next == 0 ? afterLastPlayed() : (live(m_lastPlayed) ? m_lastPlayed : -1);
  const int j = after(i);
  if (i < 0 || j < 0) return 0;
  const Item &a = m_items[i], &b = m_items[j];
  return a.distance - b.distance <= kGroupGap && a.segment == segment && b.segment == segment ? 1 : 0;
}

int CCameraPool::GetLimitSpeed(int& single, int both) {
  single = 1;
  const int i = afterLastPlayed();
  if (i < 0) return -1;
  const Item& first = m_items[i];
  int limit = first.speedLimit > 0 && first.type == 0 ? first.speedLimit : -1;
  if (both != 0) {
    const int j = after(i);
    if (j >= 0) {
      const Item& second = m_items[j];
      // The lower limit wins: 80 then 60 gives 60 with single 0, while 60 then 80 gives 60 with
      // single 1. A first camera without a limit leaves it to the second.
      if (second.speedLimit > 0 && second.type == 0 && (limit <= 0 || second.speedLimit < limit)) {
        single = 0;
        limit = second.speedLimit;
      }
    }
  }
  return limit;
}

const CCameraPool::Item* CCameraPool::getActiveItem(int current) const {
  if (m_count == 0) return nullptr;
  if (current != 0) return live(m_lastPlayed) ? &m_items[m_lastPlayed] : nullptr;
  const int i = afterLastPlayed();
  return i >= 0 ? &m_items[i] : nullptr;
}

// Gives the route remaining distance at the camera, not the distance from the car; for that it has
// to be subtracted from R.
int CCameraPool::GetActiveCameraDist(int current) {
  const Item* item = getActiveItem(current);
  return item != nullptr ? item->distance : -1;
}

int CCameraPool::GetActiveCameraType(int current, int withNext, int* nextType) {
  const Item* item = getActiveItem(current);
  if (item == nullptr) return -1;
  if (withNext != 0 && nextType != nullptr) {
    const int j = after(static_cast<int>(item - m_items));
    if (j >= 0) *nextType = m_items[j].type;
  }
  return item->type;
}

int CCameraPool::GetIllegalHighFlag(int both) {
  const int i = afterLastPlayed();
  if (i < 0) return 0;
  if (both == 0) return m_items[i].flag;
  const int j = after(i);
  return m_items[i].flag != 0 || (j >= 0 && m_items[j].flag != 0) ? 1 : 0;
}

int CCameraPool::IsPlayPassCamera(int R, int& index, int& limit, int& passingSpeed, int currentSpeed) {
  int i = m_prevPlayed >= 1 ? m_prevPlayed : m_lastPlayed;
  if (i < 0 || m_count == 0) return 0;
  // The walk may start at an item that already left the ring (the slots
  // are not reused before the ring is full again).
  for (int steps = 0; steps < kRing; ++steps, i = getNextID(i)) {
    Item& item = m_items[i];
    if (item.playState == 2 && item.type == 0 && item.speedLimit > 0 && item.passAnnounced == 0) {
      const int ahead = R - item.distance;  // negative behind the car
      // From 50 before the camera to 10 past it the highest speed is gathered; passingSpeed is
      // read as well as written, so the caller must keep it between calls.
      if ((ahead >= 0 && ahead <= 50) || (ahead < 0 && ahead >= -10)) {
        if (passingSpeed < currentSpeed) passingSpeed = currentSpeed;
      }
      if (ahead <= 0 && ahead >= -100) {
        // index is the ring slot here, not the sequence number as in GetNextArriveInfo.
        // passAnnounced keeps the same camera from being reported again.
        index = i;
        limit = item.speedLimit;
        item.passAnnounced = 1;
        return 1;
      }
    }
    if (i == m_nearest) break;
  }
  return 0;
}
