// The curve list of guidance: scanning the route view's curve points ahead,
// recycling those passed, and the announcement state.

#include "raz/guidance/turn_info_plugin.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "raz/baselib/tool_kit.hpp"
#include "raz/core/route/geo_types.hpp"
#include "raz/core/route/route_for_dg.hpp"

using RAZ_BaseLib::ToolKit;

namespace {

// Degrees to engine units; false for a point the engine cannot hold
// (engine latitudes are unsigned, so the south is out too).
bool enginePoint(double lon, double lat, tag_GeoPoint& point) {
  if (!std::isfinite(lon) || !std::isfinite(lat) || lon < -180 || lon >= 360 || lat < 0 || lat > 90) return false;
  // The cast cuts off the fraction, so adding 0.5 rounds to the nearest unit. The range test above
  // must come first, as a negative or non-finite value cannot be cast.
  point.x = static_cast<uint32_t>(EngineLongitude(lon) * raz::kEngineUnitsPerDegree + 0.5);
  point.y = static_cast<uint32_t>(lat * raz::kEngineUnitsPerDegree + 0.5);
  return true;
}

// Larger values would turn negative as int and upset the comparisons of remaining distances.
int clampRemain(unsigned int metres) { return static_cast<int>(std::min<unsigned int>(metres, 0x7FFFFFFF)); }

}  // namespace

CTurnInfoPlugin::CTurnInfoPlugin() : m_ring(new Item[kCapacity]) {}

void CTurnInfoPlugin::Reset() {
  std::fill(m_ring.get(), m_ring.get() + kCapacity, Item{});
  m_serial = 0;
  m_count = 0;
  m_head = -1;
  m_nearest = -1;
  m_lastPlayed = -1;
  m_scanSeg = -1;
  m_scanLink = -1;
  m_scanDist = -1;
  m_allScanned = 0;
}

// The index counts from the oldest curve, not from slot 0; an index out of range gives an empty
// item.
CTurnInfoPlugin::Item CTurnInfoPlugin::At(int index) const {
  if (index < 0 || index >= m_count) return Item{};
  return m_ring[static_cast<size_t>((m_head + index) % kCapacity)];
}

bool CTurnInfoPlugin::live(int slot) const {
  // The slot's offset from the head, taken round the ring, must lie below the count. This rejects
  // -1 as well as slots that recycle has freed.
  return slot >= 0 && m_count > 0 && (slot - m_head + kCapacity) % kCapacity < m_count;
}

// The slot after the last announced curve (the oldest when none was).
int CTurnInfoPlugin::nextSlot() const { return m_lastPlayed < 0 ? m_head : (m_lastPlayed + 1) % kCapacity; }

int CTurnInfoPlugin::newestSlot() const { return m_count > 0 ? (m_head + m_count - 1) % kCapacity : -1; }

void CTurnInfoPlugin::recycle(int routeRemain) {
  if (m_count == 0) return;
  // Curves reached or passed count as announced.
  for (int slot = nextSlot(); live(slot) && m_ring[static_cast<size_t>(slot)].remain >= routeRemain;
       slot = (slot + 1) % kCapacity) {
    // Marking comes before the removal below, while the slots are still live. So m_lastPlayed is
    // never further back than the slot before the new head, and nextSlot stays right after the
    // removal.
    m_ring[static_cast<size_t>(slot)].state = kStatePlayed;
    m_lastPlayed = slot;
  }
  // Those behind the car leave the ring; the first ahead is the nearest.
  if (m_ring[static_cast<size_t>(m_head)].remain < routeRemain) return;
  // Works because remaining distances fall from the oldest curve to the newest: the first one
  // below routeRemain ends the removal.
  while (m_count > 0 && m_ring[static_cast<size_t>(m_head)].remain >= routeRemain) {
    m_ring[static_cast<size_t>(m_head)] = Item{};
    m_head = (m_head + 1) % kCapacity;
    --m_count;
  }
  // m_nearest is an offset from the head, as At expects, not a slot number.
  m_nearest = m_count > 0 ? 0 : -1;
}

void CTurnInfoPlugin::add(int segment, int remain, int kind, int routeRemain) {
  // Set before the test for a full ring, so the scan range moves on even when the curve finds no
  // place.
  m_scanDist = remain;
  if (m_count >= kCapacity) return;
  // The head is -1 after a reset; the first curve goes into slot 0.
  if (m_head < 0) m_head = 0;
  const int slot = (m_head + m_count) % kCapacity;
  m_ring[static_cast<size_t>(slot)] = Item{segment, remain, m_serial++, kind & 0xFF, kStateNew};
  ++m_count;
  const int offset = m_count - 1;
  // On equal gaps the curve found earlier stays the nearest.
  if (m_nearest < 0 || std::abs(remain - routeRemain) < std::abs(At(m_nearest).remain - routeRemain)) {
    m_nearest = offset;
  }
}

// Places every curve point of one link on the link's shape (the nearest
// foot point over its pieces) and adds it by its remaining distance there.
void CTurnInfoPlugin::scanLink(CRouteForDG& route, unsigned int segment, unsigned int link, int routeRemain) {
  unsigned int curves = 0;
  if (route.GetLinkCurveSum(segment, link, curves) == 0 || curves == 0) return;
  const raz::CRouteSegment* seg = route.GetSegment(segment);
  if (seg == nullptr || seg->linkFirstPoints == nullptr || seg->shapePoints == nullptr) return;
  const unsigned int first = seg->linkFirstPoints[link];
  const unsigned int last = std::min<unsigned int>(seg->LinkEndPoint(link), seg->pointCount - 1u);
  // Also catches a segment without points, so the first shape point read below exists.
  if (first >= seg->pointCount) return;
  // Remaining distances of this link's curves, put in route order.
  struct Found {
    int remain;
    int kind;
  };
  Found found[kCapacity];
  int n = 0;
  for (unsigned int i = 0; i < curves && n < kCapacity; ++i) {
    raz::RouteCurvePoint curve;
    tag_GeoPoint point;
    if (route.GetLinkCurve(segment, link, i, curve) == 0 || !enginePoint(curve.lon, curve.lat, point)) continue;
    // Starting from the link's first point gives a foot point even when the link has no piece to
    // project on.
    tag_GeoPoint foot = seg->shapePoints[first];
    unsigned int piece = first;
    double best = ToolKit::GetMapDistance(point, foot);
    for (unsigned int p = first; p < last; ++p) {
      tag_GeoPoint f;
      ToolKit::Pt2Line(tag_GeoLine{seg->shapePoints[p], seg->shapePoints[p + 1]}, point, f);
      const double d = ToolKit::GetMapDistance(point, f);
      if (d < best) {
        best = d;
        foot = f;
        // The piece is kept with the foot point because GetRemainLength needs the index of the
        // shape point that the foot follows.
        piece = p;
      }
    }
    unsigned int remain = 0, segRemain = 0;
    if (route.GetRemainLength(segment, piece, foot, remain, segRemain) == 0) continue;
    found[n++] = Found{clampRemain(remain), curve.kind};
  }
  // The larger remaining distance comes first on the route: curves at 5200 and 5350 are added as
  // 5350, 5200. recycle and UpdatePlayState rely on this falling order; curves at the same
  // distance keep the order of the view.
  std::stable_sort(found, found + n, [](const Found& a, const Found& b) { return a.remain > b.remain; });
  for (int i = 0; i < n; ++i) add(static_cast<int>(segment), found[i].remain, found[i].kind, routeRemain);
}

void CTurnInfoPlugin::scan(CRouteForDG& route, int routeRemain) {
  unsigned int segments = 0;
  route.GetSegmentSum(segments);
  while (static_cast<unsigned int>(m_scanSeg) < segments) {
    const unsigned int s = static_cast<unsigned int>(m_scanSeg);
    unsigned int links = 0;
    route.GetLinkSum(s, links);
    while (static_cast<unsigned int>(m_scanLink) < links) {
      scanLink(route, s, static_cast<unsigned int>(m_scanLink), routeRemain);
      // Moved on before the range test, so the next call resumes after this link and does not add
      // its curves twice.
      ++m_scanLink;
      if (routeRemain - m_scanDist > kScanAhead) return;
    }
    // The segment is done: the scan has reached its end.
    const raz::CRouteSegment* seg = route.GetSegment(s);
    if (seg != nullptr && seg->shapePoints != nullptr && seg->pointCount > 0) {
      unsigned int remain = 0, segRemain = 0;
      const unsigned int lastPoint = seg->pointCount - 1u;
      if (route.GetRemainLength(s, lastPoint, seg->shapePoints[lastPoint], remain, segRemain) != 0) {
        // Inside a segment m_scanDist moves only with a curve; taking the segment's end here makes
        // stretches without curves count towards the range.
        m_scanDist = clampRemain(remain);
      }
    }
    ++m_scanSeg;
    m_scanLink = 0;
    // After the last segment the range is not tested, so the loop ends and m_allScanned is set.
    if (static_cast<unsigned int>(m_scanSeg) < segments && routeRemain - m_scanDist > kScanAhead) return;
  }
  m_allScanned = 1;
}

void CTurnInfoPlugin::UpdateTurnInfo(CRouteForDG* route, unsigned int segment, unsigned int routeRemain) {
  const int remain = clampRemain(routeRemain);
  // Runs before the early returns, so passed curves leave the ring even when the whole route has
  // been scanned.
  recycle(remain);
  if (route == nullptr || m_allScanned != 0) return;
  if (m_scanSeg < 0) {
    m_scanSeg = static_cast<int>(segment);
    // The first scan takes the car's segment from its first link. Curves already behind the car
    // are added too, and leave at the next recycle.
    m_scanLink = 0;
    m_scanDist = remain;
  }
  // Scanning resumes only when the car has come to the segment where the last scan stopped.
  if (static_cast<int>(segment) < m_scanSeg) return;
  if (remain - m_scanDist > kScanAhead) return;
  // A car that has left the scanned part behind (a jump ahead) needs none
  // of the curves in between.
  if (static_cast<int>(segment) > m_scanSeg) {
    m_scanSeg = static_cast<int>(segment);
    m_scanLink = 0;
  }
  scan(*route, remain);
}

int CTurnInfoPlugin::IsNeedPlay(unsigned int segment, unsigned int routeRemain, unsigned int range,
                                unsigned int& distance) const {
  if (m_count == 0) return 0;
  const int remain = clampRemain(routeRemain);
  const int reach = clampRemain(range);
  if (live(m_lastPlayed)) {
    const Item& played = m_ring[static_cast<size_t>(m_lastPlayed)];
    // An announced curve still ahead and in range gives 1, whatever segment it lies in; `distance`
    // is written only with a result of 1 or 2.
    if (played.remain < remain && remain - played.remain <= reach) {
      distance = static_cast<unsigned int>(remain - played.remain);
      return 1;
    }
  }
  // In a full ring the slot after the newest is the head, which is live; without this test the
  // oldest curve would be offered again.
  if (m_lastPlayed >= 0 && m_lastPlayed == newestSlot()) return 0;
  const int slot = nextSlot();
  if (!live(slot)) return 0;
  const Item& next = m_ring[static_cast<size_t>(slot)];
  // A curve not announced yet must also lie in the car's own segment. With 8000 m left, a curve at
  // 7800 and a range of 300, the distance is 200 and the result 2.
  if (next.remain < remain && remain - next.remain <= reach && next.segment == static_cast<int>(segment)) {
    distance = static_cast<unsigned int>(remain - next.remain);
    return 2;
  }
  return 0;
}

void CTurnInfoPlugin::UpdatePlayState() {
  int slot = nextSlot();
  if (!live(slot)) return;
  // The gap is measured from the first curve marked, not from one to the next, so a long chain of
  // close curves is not swallowed by one announcement.
  const int base = m_ring[static_cast<size_t>(slot)].remain;
  do {
    m_ring[static_cast<size_t>(slot)].state = kStatePlayed;
    m_lastPlayed = slot;
    slot = (slot + 1) % kCapacity;
  } while (live(slot) && base - m_ring[static_cast<size_t>(slot)].remain <= kPlayedTogether);
}
