/*
 * Owns the segments of one route and answers questions about distance, time, traffic and via
 * points along it. Segments come in through CreateSegment, Init measures the links and corrects
 * their times, and SetIsRouteOK then builds the tables of what follows each segment and sets the
 * flag that the remaining-distance and remaining-time queries test. A position is usually a
 * segment index plus the metres left to that segment's end, which FindLink turns into a link.
 * SetLinkStatus rewrites link times and refreshes the sums built on them, while UpdataETAInfo
 * stores the snapshot from which GetRemainTime counts down.
 */
#include "raz/core/route/route.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "raz/baselib/tool_kit.hpp"
#include "raz/core/route/owned_copy.hpp"

namespace raz {
namespace {

// round(x) of the engine: x + 0.5 truncated toward zero (x >= 0 here).
uint64_t RoundUp(double x) { return x <= 0 ? 0 : uint64_t(x + 0.5); }

// time * part / length, rounded; 64-bit safe (times and lengths are 32-bit,
// their product is not).
uint64_t Prorate(uint64_t time, uint64_t part, uint64_t length) {
  // A link of length 0 has no part to share, and the division below needs a divisor. Example: 30 s
  // over 200 m with 50 m ahead gives 7.5, rounded to 8 s.
  if (length == 0) return 0;
  return RoundUp(double(time) * double(part) / double(length));
}

// km/h from metres and seconds, rounded, kept in 1..255 (an 8-bit field).
uint8_t SpeedOf(uint32_t length, uint32_t time) {
  // Without a time there is no speed to derive, so the lowest allowed value stands in. Example for
  // the normal case: 100 m in 7 s is 51.4, stored as 51 km/h.
  if (time == 0) return 1;
  uint64_t v = RoundUp(length * 3.6 / time);
  return uint8_t(std::clamp<uint64_t>(v, 1, 255));
}

// Saturates instead of wrapping: a negative value becomes 0 and one beyond 32 bits becomes the
// largest uint32_t.
uint32_t ToU32(int64_t v) { return v < 0 ? 0u : v > 0xFFFFFFFFll ? 0xFFFFFFFFu : uint32_t(v); }

// Sums the edges between points `from` and `to` along the shape. `to` is cut to the last point,
// and a `from` at or past `to` gives 0.
double ShapeDistance(const CRouteSegment& seg, uint32_t from, uint32_t to) {
  if (seg.shapePoints == nullptr || seg.pointCount == 0) return 0;
  to = std::min<uint32_t>(to, seg.pointCount - 1u);
  double d = 0;
  for (uint32_t j = from; j < to; ++j) {
    d += RAZ_BaseLib::ToolKit::GetMapDistance(seg.shapePoints[j], seg.shapePoints[j + 1]);
  }
  return d;
}

// Where a position with `remain` metres to the segment's end lies: the first
// link j at which remain + (lengths of links 0..j) reaches the segment
// length, and the part of j still ahead.
struct LinkPlace {
  bool found = false;
  uint32_t link = 0;
  uint64_t ahead = 0;
};

// Example with links of 100, 200 and 300 m in a segment of 600 m and 350 m remaining: 350 + 100 is
// short of 600, 350 + 300 reaches it, so link 1 is found with 50 m ahead. A position exactly on a
// border belongs to the earlier link with 0 m ahead. A `remain` larger than the segment gives link
// 0, with `ahead` cut to that link's length. Nothing is found when the link lengths add up to too
// little.
LinkPlace FindLink(const CRouteSegment& seg, uint64_t remain) {
  LinkPlace place;
  if (seg.links == nullptr) return place;
  uint64_t cum = 0;
  for (uint32_t j = 0; j < seg.linkCount; ++j) {
    cum += seg.links[j].length;
    if (remain + cum >= seg.length) {
      place.found = true;
      place.link = j;
      place.ahead = std::min<uint64_t>(remain + cum - seg.length, seg.links[j].length);
      return place;
    }
  }
  return place;
}

uint64_t LinkTimesAfter(const CRouteSegment& seg, uint32_t link, bool replyTimes) {
  uint64_t t = 0;
  for (uint32_t j = link + 1; j < seg.linkCount; ++j) t += replyTimes ? seg.links[j].replyTime : seg.links[j].time.load();
  return t;
}

}  // namespace

CRoute::CRoute() = default;

CRoute::~CRoute() { Clear(); }

// The 64-bit index lets both int and unsigned callers pass their values unchanged: a negative int
// is refused rather than turned into a large index.
CRouteSegment* CRoute::segmentAt(int64_t index) const {
  if (index < 0 || index >= int64_t(m_segmentCount) || m_segments == nullptr) return nullptr;
  return m_segments[index];
}

bool CRoute::hasDetails(const CRouteSegment& seg) {
  return seg.links != nullptr && seg.linkFirstPoints != nullptr && seg.shapePoints != nullptr &&
         seg.linkCount != 0;
}

// The array holds pointers, so growing it moves only those, and segments handed out earlier keep
// their addresses. The route owns the new segment, and Clear deletes it.
CRouteSegment* CRoute::CreateSegment(unsigned int& index) {
  if (m_segments == nullptr) {
    m_segmentCapacity = kInitialSegmentCapacity;
    m_segments = new CRouteSegment*[m_segmentCapacity]();
  } else if (m_segmentCount >= m_segmentCapacity) {
    uint32_t capacity = m_segmentCapacity * 2;
    auto** grown = new CRouteSegment*[capacity]();
    std::copy(m_segments, m_segments + m_segmentCount, grown);
    delete[] m_segments;
    m_segments = grown;
    m_segmentCapacity = capacity;
  }
  auto* seg = new CRouteSegment;
  index = m_segmentCount;
  m_segments[m_segmentCount++] = seg;
  return seg;
}

void CRoute::releaseInitDegrees() {
  owned::Release(m_initDegrees);
  m_initDegreesCount = 0;
}

// A via point count of -1 means "not computed yet" and makes GetPassCoor build its list again; 0
// would mean that the route has none.
void CRoute::releaseCaches() {
  releaseInitDegrees();
  owned::Release(m_segmentDegrees);
  owned::Release(m_lengthAfter);
  owned::Release(m_timeAfter);
  owned::Release(m_viaPointDegrees);
  owned::Release(m_topoIds);
  m_viaPointCount = -1;
  m_wholeDistance = 0;
}

// The curves are sorted by segment, then link, before the extras are frozen as const. The sort is
// stable, so curves on the same link keep the order in which they were given.
void CRoute::SetGuidanceExtras(RouteGuidanceExtras extras) {
  std::stable_sort(extras.curves.begin(), extras.curves.end(), [](const RouteCurvePoint& a, const RouteCurvePoint& b) {
    return a.segment != b.segment ? a.segment < b.segment : a.link < b.link;
  });
  m_guidanceExtras = std::make_unique<const RouteGuidanceExtras>(std::move(extras));
}

// The segment count is set to zero only after the loop that deletes the segments, since the loop
// runs by it. Resetting the route flag lets SetIsRouteOK work again once the route is refilled.
void CRoute::Clear() {
  releaseCaches();
  if (m_segments != nullptr) {
    for (uint32_t i = 0; i < m_segmentCount; ++i) delete m_segments[i];
  }
  owned::Release(m_segments);
  m_segmentCapacity = kInitialSegmentCapacity;
  owned::Release(m_groups);
  m_groupCount = 0;
  owned::Release(m_incidents);
  m_incidentCount = 0;
  owned::Release(m_jams);
  m_jamCount = 0;
  delete m_avoidJamArea;
  m_avoidJamArea = nullptr;
  delete m_restriction;
  m_restriction = nullptr;
  m_guidanceExtras.reset();
  m_routeOK = 0;
  m_segmentCount = 0;
  m_totalLinkCount = 0;
  m_initRouteTime = 0;
  m_etaAtStart = 0;
  m_etaTime = 0;
  m_etaSegment = 0;
  m_etaDistance = 0;
  m_etaSegmentTime = 0;
  m_etaStatus = 0;
  m_dataVersion = -1;
}

// Works once per filling: a zero flag or a route already marked OK returns at once. It must come
// after Init, because the length table is built from the segment lengths that Init measures.
void CRoute::SetIsRouteOK(int flag) {
  if (flag == 0 || m_routeOK != 0) return;
  InitDegrees* initDegrees = m_initDegrees;  // survives the release below
  const uint32_t initDegreesCount = m_initDegreesCount;
  // The degrees left by Init are detached first, because releaseCaches would delete them along
  // with the old tables.
  m_initDegrees = nullptr;
  m_initDegreesCount = 0;
  releaseCaches();
  m_initDegrees = initDegrees;
  m_initDegreesCount = initDegreesCount;
  if (m_segmentCount != 0) {
    m_segmentDegrees = new std::shared_ptr<const double[]>[m_segmentCount];
    m_lengthAfter = new uint64_t[m_segmentCount]();
    m_timeAfter = new RelaxedAtomic<uint64_t>[m_segmentCount]();
    uint64_t after = 0;
    // Walking from the last segment to the first, `after` is the length of all segments behind i.
    // Lengths of 500, 300 and 200 m give the entries 500, 200 and 0, and `after` ends as the whole
    // 1000 m.
    for (uint32_t i = m_segmentCount; i-- > 0;) {
      const CRouteSegment& seg = *m_segments[i];
      m_lengthAfter[i] = after;
      after += seg.length;
      // The kept degrees are taken over only if the segment still has the same shape array and
      // point count as when Init converted it; otherwise they are computed again below.
      InitDegrees* kept = i < m_initDegreesCount && m_initDegrees != nullptr ? &m_initDegrees[i] : nullptr;
      if (kept != nullptr && kept->degrees != nullptr && kept->shape == seg.shapePoints &&
          kept->points == seg.pointCount) {
        m_segmentDegrees[i] = std::move(kept->degrees);  // made by Init for this very shape
      } else if (seg.shapePoints != nullptr && seg.pointCount != 0) {
        // Two doubles per point, x at the even index and y at the odd one. The storage starts
        // uninitialised, which is fine because the loop writes every element.
        std::shared_ptr<double[]> deg = std::make_shared_for_overwrite<double[]>(size_t(seg.pointCount) * 2);
        for (uint32_t p = 0; p < seg.pointCount; ++p) {
          deg[2 * p] = ToDegrees(seg.shapePoints[p].x);
          deg[2 * p + 1] = ToDegrees(seg.shapePoints[p].y);
        }
        m_segmentDegrees[i] = std::move(deg);
      }
    }
    m_wholeDistance = ToU32(int64_t(std::min<uint64_t>(after, 0xFFFFFFFFu)));
    // Starting at the last segment fills the whole time table.
    refreshTimeAfter(m_segmentCount - 1u);
  }
  releaseInitDegrees();
  // The flag is set last, as GetWholeRouteDistance, GetRemainLength and others test it before they
  // use the values prepared above.
  m_routeOK.store(1);
}

CRouteSegment* CRoute::GetSegment(unsigned int index) { return segmentAt(index); }

// The pointer belongs to the route's table and is good only while the table holds that array. A
// caller that needs it longer takes SharedSegCoor, whose shared pointer keeps the array alive by
// itself.
const double* CRoute::GetSegCoor(unsigned int index) {
  if (m_segmentDegrees == nullptr || index >= m_segmentCount) return nullptr;
  return m_segmentDegrees[index].get();
}

std::shared_ptr<const double[]> CRoute::SharedSegCoor(unsigned int index) const {
  if (m_segmentDegrees == nullptr || index >= m_segmentCount) return nullptr;
  return m_segmentDegrees[index];
}

unsigned int CRoute::GetWholeRouteDistance() { return m_routeOK ? m_wholeDistance : 0; }

// A stored time of 0 means "not set": the free-flow times of all segments are then summed, capped
// at the largest int and kept for the next call.
int CRoute::GetInitRouteTime() {
  int32_t t = m_initRouteTime;
  if (t == 0) {
    int64_t sum = 0;
    for (uint32_t i = 0; i < m_segmentCount; ++i) sum += m_segments[i]->freeFlowTime;
    t = int32_t(std::min<int64_t>(sum, 0x7FFFFFFF));
    m_initRouteTime = t;
  }
  return t;
}

// Metres in the segments behind `segment`, not counting the segment itself. The table is read
// without a range check, so callers pass an index that is known to exist. Without a table the
// lengths are summed here.
int64_t CRoute::lengthAfter(unsigned int segment) const {
  if (m_lengthAfter != nullptr) return int64_t(m_lengthAfter[segment]);
  int64_t sum = 0;
  for (uint32_t i = segment + 1; i < m_segmentCount; ++i) sum += m_segments[i]->length;
  return sum;
}

int64_t CRoute::timeAfter(unsigned int segment) const {
  if (m_timeAfter != nullptr) return int64_t(m_timeAfter[segment].load());
  int64_t sum = 0;
  for (uint32_t i = segment + 1; i < m_segmentCount; ++i) sum += m_segments[i]->time.load();
  return sum;
}

// Recomputes entries 0 to `last`, relying on the entry after `last` being right already. With
// segment times 60, 40, 30 and 20 and `last` = 1, it starts from 20 + 30 = 50 for entry 1, then 50
// + 40 = 90 for entry 0.
void CRoute::refreshTimeAfter(uint32_t last) {
  if (m_timeAfter == nullptr || m_segmentCount == 0) return;
  last = std::min<uint32_t>(last, m_segmentCount - 1u);
  uint64_t after = last + 1u < m_segmentCount ? m_timeAfter[last + 1u].load() + m_segments[last + 1u]->time.load() : 0;
  for (uint32_t i = last + 1u; i-- > 0;) {
    m_timeAfter[i] = after;
    after += m_segments[i]->time.load();
  }
}

// The car is taken to be between shape points p and p + 1 of segment s. The distance left is put
// together from the links after p's link, the rest of that link from p + 1, and the straight leg
// from the car to p + 1. On a 0 result the two outputs are left untouched.
int CRoute::GetRemainLength(unsigned int s, unsigned int p, const tag_GeoPoint& car, unsigned int& totalRemain,
                            unsigned int& segmentRemain) {
  if (!m_routeOK) return 0;
  const CRouteSegment* seg = segmentAt(s);
  if (seg == nullptr || !hasDetails(*seg) || seg->pointCount < 2 || p >= seg->pointCount) return 0;

  // Links wholly ahead of point p, scanned from the end; k is p's link.
  uint64_t ahead = 0;
  uint32_t k = seg->linkCount - 1u;
  // A link whose first point lies beyond p is wholly ahead. The scan stops at link 0 at the
  // latest, so k stays a usable index.
  while (k > 0 && seg->linkFirstPoints[k] > p) {
    ahead += seg->links[k].length;
    --k;
  }
  uint32_t h = std::min<uint32_t>(seg->linkFirstPoints[k], seg->pointCount - 1u);
  uint32_t g = std::min<uint32_t>(seg->LinkEndPoint(k), seg->pointCount - 1u);
  // Measure only the shorter part of p's link along its shape.
  if (h + g < 2 * p) {
    // With a link from point 10 to 30 and p = 25, 40 < 50 holds, so points 26 to 30 are measured
    // directly. With p = 12 the test fails, and points 10 to 13 are measured and taken off the
    // link length.
    ahead += RoundUp(ShapeDistance(*seg, p + 1, g));
  } else {
    double behind = ShapeDistance(*seg, h, p + 1);
    double rest = double(seg->links[k].length) - behind;
    // The stored length is rounded, so the measured part behind can exceed it slightly; a negative
    // rest adds nothing.
    if (rest >= 0) ahead += RoundUp(rest);
  }
  // At the last shape point there is no next point to measure to.
  if (p + 1 < seg->pointCount) {
    ahead += RoundUp(RAZ_BaseLib::ToolKit::GetMapDistance(car, seg->shapePoints[p + 1]));
  }
  segmentRemain = ToU32(int64_t(ahead));
  // lengthAfter leaves out segment s, so the part of s still ahead is added once.
  totalRemain = ToU32(lengthAfter(s) + int64_t(ahead));
  return 1;
}

// `a` is the metres left in segment s. The segment time comes from the current link times; the
// total prefers the last ETA snapshot, reduced by the time driven since, and falls back to the sum
// of the segment times.
int CRoute::GetRemainTime(unsigned int s, unsigned int a, unsigned int& totalTime, unsigned int& segmentTime) {
  if (!m_routeOK) return 0;
  const CRouteSegment* seg = segmentAt(s);
  if (seg == nullptr || !hasDetails(*seg)) return 0;

  // At the very start of the route no proration is needed: the initial route time and the full
  // time of segment 0 are the answer.
  if (s == 0 && a == seg->length) {
    totalTime = ToU32(GetInitRouteTime());
    segmentTime = seg->time;
    return 1;
  }

  LinkPlace place = FindLink(*seg, a);
  const CLinkSeg& link = seg->links[place.link];
  // The share of the current link still ahead, plus the full times of the links behind it in this
  // segment.
  uint64_t segOut = Prorate(link.time, place.ahead, link.length) + LinkTimesAfter(*seg, place.link, false);

  int64_t restLength = lengthAfter(s);
  uint32_t etaSeg = m_etaSegment, etaTime = m_etaTime, etaDist = m_etaDistance, etaSegTime = m_etaSegmentTime;
  int64_t total;
  // The snapshot was taken in an earlier segment and at least 10000 m remain. Under that distance
  // the plain sum at the end of this chain is used.
  if (etaSeg < s && int64_t(a) + restLength >= 10000) {
    // The times of segments etaSeg + 1 .. s.
    const int64_t driven = int64_t(etaSegTime) + timeAfter(etaSeg) - timeAfter(s);
    // `driven` includes the whole of segment s, so its remaining part is added back. Example: an
    // ETA of 3600 s, 100 s left in the snapshot's segment, 500 s for the segments up to and
    // including s, and 200 s left in s give 200 + 3600 - 600 = 3200 s.
    total = int64_t(segOut) + etaTime - driven;
  } else if (etaSeg == s && etaSegTime >= segOut && int64_t(a) + restLength >= 10000 && etaDist >= a) {
    // Snapshot and car are in the same segment, and the car has not moved back. The ETA drops by
    // what the segment time dropped: 3600 s, with 300 s then and 120 s now, gives 3420 s.
    total = int64_t(segOut) + etaTime - etaSegTime;
  } else {
    total = int64_t(segOut) + timeAfter(s);
  }
  // An ETA older than the time driven since would give less than the
  // segment's own remaining time (or a negative one): never report that.
  totalTime = ToU32(std::max<int64_t>(total, int64_t(segOut)));
  segmentTime = ToU32(int64_t(segOut));
  return 1;
}

unsigned int CRoute::GetSegTime(unsigned int index) {
  const CRouteSegment* seg = segmentAt(index);
  return seg ? seg->time.load() : 0;
}

unsigned int CRoute::GetLinkLength(unsigned int segment, unsigned int link) {
  const CRouteSegment* seg = segmentAt(segment);
  if (seg == nullptr || seg->links == nullptr || link >= seg->linkCount) return 0;
  return seg->links[link].length;
}

// Looks at the links ahead of the position with r metres left in segment s and returns 1 when the
// jammed share of them, by count or by length, exceeds a threshold set by `mode`. Mode 0 turns the
// check off.
int CRoute::IsNearRoadBlocked(unsigned int s, unsigned int r, int mode) {
  if (mode == 0 || !m_routeOK) return 0;
  const CRouteSegment* seg = segmentAt(s);
  if (seg == nullptr || r > seg->length) return 0;

  uint64_t sumTime = 0, sumLength = 0, lenJam2 = 0, lenJam3 = 0, lenAny = 0;
  uint32_t n = 0, n2 = 0, n3 = 0;
  bool stop = false;
  auto take = [&](uint64_t len, uint64_t time, uint8_t status) {
    ++n;
    sumTime += time;
    sumLength += len;
    if (status == 2) ++n2, lenJam2 += len;
    if (status == 3) ++n3, lenJam3 += len;
    if (status != 0) lenAny += len;
    // Tested after the link is added, so the link that crosses 240 s or 4000 m still counts.
    stop = sumTime > 240 || sumLength > 4000;
  };

  LinkPlace place = FindLink(*seg, r);
  if (place.found) {
    const CLinkSeg& first = seg->links[place.link];
    // Only the part of the current link still ahead goes into the sums, with its time prorated to
    // match, though it counts as one full link in n.
    take(place.ahead, Prorate(first.time, place.ahead, first.length), first.trafficStatus);
    for (uint32_t j = place.link + 1; !stop && j < seg->linkCount; ++j) {
      take(seg->links[j].length, seg->links[j].time, seg->links[j].trafficStatus);
    }
  }
  // The scan runs on into later segments until the limit or the end of the route; segments without
  // links are passed over.
  for (uint32_t i = s + 1; !stop && i < m_segmentCount; ++i) {
    const CRouteSegment& next = *m_segments[i];
    if (next.links == nullptr) continue;
    for (uint32_t j = 0; !stop && j < next.linkCount; ++j) {
      take(next.links[j].length, next.links[j].time, next.links[j].trafficStatus);
    }
  }
  // No link seen, or none with a traffic status, means not blocked. This also keeps both divisions
  // below away from zero.
  if (n == 0 || lenAny == 0) return 0;
  double threshold = mode == 1 ? 0.6 : mode == 3 ? 0.2 : 0.4;
  double byCount = double(n2 + n3) / n;
  // Status 3 weighs double, and links with status 0 are left out of the divisor. For 1000 m of
  // status 1, 300 m of status 2 and 100 m of status 3, this is 500 / 1400 = 0.36, while the count
  // share is 2 / 3 = 0.67. That exceeds even the 0.6 of mode 1, so the result is 1.
  double byLength = double(lenJam2 + 2 * lenJam3) / double(lenAny);
  return byCount > threshold || byLength > threshold ? 1 : 0;
}

void CRoute::SetStrategyInfo(uint8_t strategy, uint8_t group, int bestPath) {
  m_strategy = strategy;
  m_group = group;
  m_bestPath = bestPath;
}

void CRoute::SetHasBetterETARoute(int flag, int minutes) {
  m_betterRoute = flag;
  m_betterRouteMinutes = minutes;
}

int CRoute::GetHasBetterETARoute(int& minutes) {
  minutes = m_betterRouteMinutes;
  return m_betterRoute;
}

void CRoute::SetDividedSegInfo(int divided, uint16_t detailSegCount) {
  m_divided = divided;
  m_detailSegCount = detailSegCount;
}

namespace {

// True when `donor` carries link lengths measured from the same shape and
// link first points as `seg` has.
bool SameShape(const CRouteSegment& seg, const CRouteSegment* donor) {
  // Equal counts must be established before the comparisons below, which read both arrays with the
  // sizes of `seg`. The pointers of `seg` itself are not tested here; the caller does that first.
  if (donor == nullptr || donor == &seg || donor->links == nullptr || donor->linkFirstPoints == nullptr ||
      donor->shapePoints == nullptr || donor->linkCount != seg.linkCount || donor->pointCount != seg.pointCount) {
    return false;
  }
  // Points are two 32-bit words without padding, so equal bytes are equal points.
  static_assert(sizeof(tag_GeoPoint) == 2 * sizeof(uint32_t));
  // An empty array may have no storage; memcmp is not given a null pointer.
  const auto same = [](const void* a, const void* b, size_t n) { return n == 0 || std::memcmp(a, b, n) == 0; };
  return same(donor->shapePoints, seg.shapePoints, size_t(seg.pointCount) * sizeof(tag_GeoPoint)) &&
         same(donor->linkFirstPoints, seg.linkFirstPoints, size_t(seg.linkCount) * sizeof(uint16_t));
}

}  // namespace

int CRoute::Init() { return InitWithMeasured(nullptr); }

// Brings links, segments and group totals into agreement with the measured shape. `measured`,
// `measuredDegrees` and `sharedDegrees` may be null; when given, they are indexed like this
// route's segments. A donor with the same shape saves the measuring and the conversion to degrees.
// Returns 0 only for a route without segments.
int CRoute::InitWithMeasured(const CRouteSegment* const* measured, const double* const* measuredDegrees,
                             uint32_t copiesFrom, const std::shared_ptr<const double[]>* sharedDegrees) {
  if (m_segmentCount == 0) return 0;

  bool noAccess = false;
  releaseInitDegrees();
  m_initDegrees = new InitDegrees[m_segmentCount];
  m_initDegreesCount = m_segmentCount;
  int64_t totalTime = 0;
  int64_t totalLinks = 0;
  std::vector<double> edges;  // a segment's edge lengths, metres
  for (uint32_t i = 0; i < m_segmentCount; ++i) {
    CRouteSegment& seg = *m_segments[i];
    // From `copiesFrom` on, a segment is first replaced by its measured counterpart; the steps
    // below then run on the copy as on any other segment.
    if (i >= copiesFrom && measured != nullptr && measured[i] != nullptr && measured[i] != &seg) seg = *measured[i];
    // The flag stays set once raised, so this segment and all later ones lose their access type.
    if (seg.specialSectionKind == 11) noAccess = true;
    if (noAccess) seg.accessType = 0;
    if (seg.links == nullptr || seg.linkCount == 0) continue;  // no details: keep the reply's figures

    const bool shaped = seg.linkFirstPoints != nullptr && seg.shapePoints != nullptr && seg.pointCount != 0;
    // A donor counts only if its shape equals this one byte for byte; otherwise the segment is
    // measured afresh.
    const CRouteSegment* donor = shaped && measured != nullptr && SameShape(seg, measured[i]) ? measured[i] : nullptr;
    const double* degrees = nullptr;
    if (shaped) {
      const double* same = donor != nullptr && measuredDegrees != nullptr ? measuredDegrees[i] : nullptr;
      std::shared_ptr<const double[]> kept;
      // The array is shared only when the shared pointer given for this index really holds the
      // donor's degrees. Otherwise a private array is made, by copying the donor's values or by
      // converting the points.
      if (same != nullptr && sharedDegrees != nullptr && sharedDegrees[i].get() == same) {
        // The donor's points are these points, so their degrees are these.
        kept = sharedDegrees[i];
      } else {
        std::shared_ptr<double[]> made = std::make_shared_for_overwrite<double[]>(size_t(seg.pointCount) * 2);
        if (same != nullptr) {
          std::copy(same, same + size_t(seg.pointCount) * 2, made.get());
        } else {
          for (uint32_t p = 0; p < seg.pointCount; ++p) {
            made[2 * p] = ToDegrees(seg.shapePoints[p].x);
            made[2 * p + 1] = ToDegrees(seg.shapePoints[p].y);
          }
        }
        kept = std::move(made);
      }
      degrees = kept.get();
      // Shape pointer and point count are stored with the degrees so that SetIsRouteOK can tell
      // whether they still fit the segment.
      m_initDegrees[i] = InitDegrees{std::move(kept), seg.shapePoints, seg.pointCount};
    }
    // Every edge of the shape measured at once; each link sums its own edges
    // in order, as measuring them one link at a time does.
    const double* edgeLengths = nullptr;
    // A shape of one point has no edge, so edgeLengths stays null. The link loop never reads it
    // then, because its end index is cut to 0.
    if (shaped && donor == nullptr && seg.pointCount >= 2) {
      edges.resize(seg.pointCount - 1u);
      RAZ_BaseLib::ToolKit::MapDistances(degrees, seg.pointCount - 1u, edges.data());
      edgeLengths = edges.data();
    }
    uint64_t segTime = 0, segLength = 0;
    for (uint32_t j = 0; j < seg.linkCount; ++j) {
      CLinkSeg& link = seg.links[j];
      uint32_t t = link.time;
      if (t == 0) {
        // A time above 2000 s is replaced when it means less than 1 km/h. A link of 100 m with
        // 5000 s exceeds 360 s and gets 100 * 3 = 300 s. The length used here is the one held
        // before measuring, as the new length is stored further down.
        t = 1;
      } else if (t > 2000 && t > link.length * 3.6) {
        t = uint32_t(std::min<uint64_t>(uint64_t(link.length) * 3, 0xFFFFFFFFu));
      }
      link.time = t;
      if (link.speed == 0) link.speed = 1;
      uint64_t len = 0;
      if (donor != nullptr) {
        len = donor->links[j].length;
      } else if (shaped) {
        // The edges from the link's first point to its end point (or the
        // shape's last point).
        const uint32_t to = std::min<uint32_t>(seg.LinkEndPoint(j), seg.pointCount - 1u);
        double d = 0;
        // Edge e joins points e and e + 1, so stopping before `to` covers exactly the edges up to
        // that point.
        for (uint32_t e = seg.linkFirstPoints[j]; e < to; ++e) d += edgeLengths[e];
        len = RoundUp(d);
      }
      // A length of 0 becomes 1 m, so speeds and prorated times always have a length to work with.
      link.length = len == 0 ? 1u : ToU32(int64_t(len));
      segTime += link.time;
      segLength += link.length;
    }
    // The segment's figures are now the sums of its links. FindLink depends on this: the cumulated
    // link lengths reach the segment length, so a position in the segment is found. initialTime
    // keeps the value that later traffic updates to `time` would overwrite.
    seg.time = ToU32(int64_t(segTime));
    seg.initialTime = seg.time;
    seg.length = ToU32(int64_t(segLength));
    totalTime += int64_t(segTime);
    totalLinks += seg.linkCount;
  }
  m_totalLinkCount = int32_t(totalLinks);

  int64_t init = m_initRouteTime;
  int64_t diff = std::llabs(totalTime - init);
  // The route time given with the route is replaced only when it is off by more than 200 s and by
  // more than 30 % of the summed time. For a sum of 1000 s, a given 650 s is replaced, while 800 s
  // is kept. The sum covers only segments with links.
  if (totalTime > 0 && diff > 200 && double(diff) / double(totalTime) > 0.3) {
    m_initRouteTime = int32_t(std::min<int64_t>(totalTime, 0x7FFFFFFF));
  }
  // Does nothing while the time table is absent, as it is before SetIsRouteOK.
  refreshTimeAfter(m_segmentCount - 1u);
  // Seeds the ETA snapshot at the start of the route, so GetRemainTime has something to count down
  // from before the first ETA report.
  UpdataETAInfo(uint32_t(m_initRouteTime.load()), 0, m_segments[0]->length, 0);

  for (uint32_t g = 0; g < m_groupCount && m_groups != nullptr; ++g) {
    PolymerizationSegment& group = m_groups[g];
    // A group reaching past the last segment is cut there. Distance and toll are added to what the
    // group already holds.
    uint32_t end = std::min<uint32_t>(uint32_t(group.firstSegment) + group.segmentCount, m_segmentCount);
    for (uint32_t i = group.firstSegment; i < end; ++i) {
      const CRouteSegment& seg = *m_segments[i];
      group.distance += seg.length;
      group.toll = uint16_t(group.toll + seg.tollCost);
      if (seg.assistantAction == AssistantAction_ArriveWay) group.arrivePass = 1;
    }
  }
  return 1;
}

int CRoute::IncreaseRefNum() { return m_refCount.fetch_add(1) + 1; }

int CRoute::DecreaseRefNum() { return m_refCount.fetch_sub(1) - 1; }

// Both conditions are needed: a discarded route may still be in use by a holder of a reference,
// and an unreferenced one may still be wanted.
int CRoute::IsFree() { return m_discarded.load() != 0 && m_refCount.load() == 0 ? 1 : 0; }

int CRoute::IsValid() { return m_routeOK.load() != 0 && m_discarded.load() == 0 ? 1 : 0; }

int CRoute::GetLinkStatus(int segment, int link, unsigned int& speed, unsigned int& status, unsigned int& time,
                          unsigned int& length) {
  const CRouteSegment* seg = segmentAt(segment);
  if (seg == nullptr || seg->links == nullptr || link < 0 || link >= seg->linkCount) {
    // On a bad index all four outputs are zeroed, so the caller never reads stale values.
    speed = status = time = length = 0;
    return 0;
  }
  const CLinkSeg& l = seg->links[link];
  speed = l.speed;
  status = l.trafficStatus;
  time = l.time;
  length = l.length;
  return 1;
}

// Lists the topology ids of the links from link l of segment s onward until they cover
// `metresAhead`. The result lies in a buffer of the route that the next call fills again.
const uint32_t* CRoute::GetTopoIDList(int s, int l, unsigned int metresAhead, unsigned int remainInSegment,
                                      int& count) {
  count = 0;
  const CRouteSegment* seg = segmentAt(s);
  if (seg == nullptr || seg->links == nullptr || l < 0 || l >= seg->linkCount || m_totalLinkCount <= 0) {
    return nullptr;
  }
  int64_t before = 0;
  for (int j = 0; j < l; ++j) before += seg->links[j].length;
  // The part of link l still ahead. In a 600 m segment with links of 100, 200 and 300 m, l = 1 and
  // 350 m remaining, it is 200 + 350 + 100 - 600 = 50 m. A negative value means the position is
  // already past that link.
  int64_t firstAhead = int64_t(seg->links[l].length) + remainInSegment + before - int64_t(seg->length);
  if (firstAhead < 0) return nullptr;

  std::lock_guard<std::mutex> guard(m_cacheMutex);
  // Allocated once for all links of the route; the loops below also stop at that number, so the
  // buffer cannot overflow.
  if (m_topoIds == nullptr) m_topoIds = new uint32_t[size_t(m_totalLinkCount)];
  int n = 0;
  int64_t counted = 0;
  bool first = true;
  for (uint32_t i = uint32_t(s); i < m_segmentCount && n < m_totalLinkCount; ++i) {
    const CRouteSegment& cur = *m_segments[i];
    if (cur.links == nullptr) continue;
    // Only the first segment starts at link l; later ones start at link 0.
    for (uint32_t j = first ? uint32_t(l) : 0u; j < cur.linkCount && n < m_totalLinkCount; ++j) {
      counted += first ? firstAhead : int64_t(cur.links[j].length);
      first = false;
      m_topoIds[n++] = cur.links[j].topologyId;
      // The link that reaches the distance is included: with 50 m of the first link and 300 m of
      // the next, a request for 300 m returns two ids.
      if (counted >= int64_t(metresAhead)) {
        count = n;
        return m_topoIds;
      }
    }
    first = false;
  }
  // The route ended before the distance was covered, so the list holds every link up to the end.
  count = n;
  return m_topoIds;
}

// Writes new times and traffic statuses to n consecutive links starting at link l of segment s,
// running on into later segments, then renews the sums that depend on them.
int CRoute::SetLinkStatus(int s, int l, const uint32_t* times, const uint8_t* statuses, int n) {
  if (m_segmentCount == 0 || n <= 0 || times == nullptr || statuses == nullptr) return 0;
  CRouteSegment* seg = segmentAt(s);
  if (seg == nullptr || seg->links == nullptr || l < 0 || l >= seg->linkCount) return 0;
  auto linksOf = [](const CRouteSegment& sg) -> uint32_t { return sg.links ? sg.linkCount : 0u; };
  // The links are counted before anything is written, so an update that is too long for the route
  // is refused whole. The count also keeps the walk below from running past the last segment.
  int64_t available = int64_t(seg->linkCount) - l;
  for (uint32_t i = uint32_t(s) + 1; i < m_segmentCount && available < n; ++i) available += linksOf(*m_segments[i]);
  if (available < n) return 0;

  uint32_t cs = uint32_t(s), cl = uint32_t(l);
  CLinkSeg* prev = nullptr;
  for (int k = 0; k < n; ++k) {
    // Moves on to the next segment that has links, skipping empty ones.
    while (cl >= linksOf(*m_segments[cs])) {
      ++cs;
      cl = 0;
    }
    CLinkSeg& link = m_segments[cs]->links[cl];
    if (prev != nullptr && link.topologyId == prev->topologyId && link.time == 1) {
      // One map link that the reply split in two: share the previous piece's
      // new time between both pieces by length.
      uint32_t prevTime = prev->time;
      // Example: a previous piece of 100 m with 40 s and this one of 300 m give 40 * 100 / 400 =
      // 10 s and 30 s. times[k] is not used for the second piece, but its status is.
      uint64_t both = uint64_t(prev->length) + link.length;
      uint32_t share = both ? uint32_t(Prorate(prevTime, prev->length, both)) : prevTime;
      if (share == 0) share = 1;
      prev->time = share;
      link.time = prevTime > share ? prevTime - share : 1u;
      // The previous link had its speed set from the unshared time, so it is computed again; this
      // link's speed follows below.
      prev->speed = SpeedOf(prev->length, prev->time);
    } else {
      // A time of 2000 s or more that would mean under 1 km/h is refused.
      uint32_t newTime = times[k];
      // When the new time is refused, the link keeps its old one: 3000 s for 100 m exceeds 360 s
      // and is dropped. An accepted 0 is stored as 1.
      uint32_t t = (newTime < 2000 || link.length * 3.6 >= newTime) ? newTime : link.time.load();
      link.time = t == 0 ? 1u : t;
    }
    link.speed = SpeedOf(link.length, link.time);
    link.trafficStatus = statuses[k];
    prev = &link;
    ++cl;
  }
  // cs is the segment of the last link written, so exactly the segments from s to cs are summed
  // again.
  for (uint32_t i = uint32_t(s); i <= cs; ++i) {
    CRouteSegment& touched = *m_segments[i];
    uint64_t sum = 0;
    for (uint32_t j = 0; j < linksOf(touched); ++j) sum += touched.links[j].time;
    touched.time = ToU32(int64_t(sum));
  }
  // A time table entry leaves out its own segment, so a change in segment cs reaches only the
  // entries before it.
  if (cs > 0) refreshTimeAfter(cs - 1u);
  return 1;
}

int CRoute::GetSegAction(unsigned int index, MainAction& main, AssistantAction& assistant) {
  const CRouteSegment* seg = segmentAt(index);
  if (seg == nullptr) return 0;
  main = MainAction(seg->mainAction);
  assistant = AssistantAction(seg->assistantAction);
  return 1;
}

// Stores an ETA of `etaSeconds` together with the position it holds for: segment s with b metres
// left. An unknown segment changes nothing.
void CRoute::UpdataETAInfo(unsigned int etaSeconds, unsigned int s, unsigned int b, uint8_t status) {
  const CRouteSegment* seg = segmentAt(s);
  if (seg == nullptr) return;
  m_etaStatus = status;
  // These two statuses are recorded, but the previous ETA figures stay in force.
  if (status == 4 || status == 5) return;
  uint64_t segTime = 0;
  if (seg->links != nullptr && seg->linkCount != 0) {
    LinkPlace place = FindLink(*seg, b);
    if (place.found) {
      const CLinkSeg& link = seg->links[place.link];
      // The segment's remaining time is taken with the link times of this moment, so that
      // GetRemainTime can later subtract what has been driven since.
      segTime = Prorate(link.time, place.ahead, link.length) + LinkTimesAfter(*seg, place.link, false);
    }
  }
  m_etaAtStart = (s == 0 && b == seg->length) ? 1 : 0;
  m_etaTime = etaSeconds;
  m_etaSegment = s;
  m_etaDistance = b;
  m_etaSegmentTime = ToU32(int64_t(segTime));
}

int CRoute::IsAdviceCheck() {
  uint8_t st = m_etaStatus;
  return st >= 1 && st <= 3 ? 1 : 0;
}

// Returns the last shape point of each segment that ends at a via point, as pairs of degrees. The
// list is built on the first call and kept; with no via points the count is 0 and the pointer
// null.
const double* CRoute::GetPassCoor(int& count) {
  std::lock_guard<std::mutex> guard(m_cacheMutex);
  if (m_viaPointCount < 0) {
    // A segment without shape points has no last point to report; it is left
    // out rather than read at index -1.
    int n = 0;
    for (uint32_t i = 0; i < m_segmentCount; ++i) {
      const CRouteSegment& seg = *m_segments[i];
      if (seg.assistantAction == AssistantAction_ArriveWay && seg.shapePoints != nullptr && seg.pointCount != 0) ++n;
    }
    m_viaPointCount = n;
    if (n > 0) {
      m_viaPointDegrees = new double[size_t(n) * 2];
      int k = 0;
      for (uint32_t i = 0; i < m_segmentCount; ++i) {
        const CRouteSegment& seg = *m_segments[i];
        // This condition must mirror the counting loop above, as the array is sized by that count.
        if (seg.assistantAction != AssistantAction_ArriveWay || seg.shapePoints == nullptr || seg.pointCount == 0) {
          continue;
        }
        const tag_GeoPoint& last = seg.shapePoints[seg.pointCount - 1];
        m_viaPointDegrees[2 * k] = ToDegrees(last.x);
        m_viaPointDegrees[2 * k + 1] = ToDegrees(last.y);
        ++k;
      }
    }
  }
  count = m_viaPointCount;
  return m_viaPointDegrees;
}

// A positive stored time is returned as it is; otherwise the initial route time is taken over and
// remembered.
int CRoute::GetNormalRouteTime() {
  int32_t t = m_normalRouteTime;
  if (t > 0) return t;
  t = GetInitRouteTime();
  m_normalRouteTime = t;
  return t;
}

void CRoute::SetNaviID(const char* id) {
  if (id == nullptr) return;
  size_t len = strnlen(id, kNaviIdSize);
  // An id that does not fit with its terminating zero is ignored rather than cut, and the old id
  // stays.
  if (len >= kNaviIdSize) return;
  std::memcpy(m_naviId, id, len);
  m_naviId[len] = 0;
}

// Travel time from A to B, each given as a segment and the metres left to its end, with A's
// segment not after B's. It adds the rest of segment A, the whole segments between, and segment B
// up to the position. `initial` picks the times from the reply instead of the current ones. Bad
// positions or segments without links give -1.
int CRoute::timeFromAToB(unsigned int sa, unsigned int da, unsigned int sb, unsigned int db, bool initial) {
  const CRouteSegment* segA = segmentAt(sa);
  const CRouteSegment* segB = segmentAt(sb);
  if (segA == nullptr || segB == nullptr || da > segA->length || db > segB->length) return -1;
  if (segA->links == nullptr || segA->linkCount == 0 || segB->links == nullptr || segB->linkCount == 0) return -1;
  auto linkTime = [initial](const CLinkSeg& l) -> uint64_t { return initial ? l.replyTime : l.time.load(); };
  auto segTime = [initial](const CRouteSegment& sg) -> int64_t { return initial ? sg.initialTime : sg.time.load(); };
  // No match: the last link, nothing of it ahead.
  auto place = [](const CRouteSegment& sg, unsigned int remain) {
    LinkPlace p = FindLink(sg, remain);
    if (!p.found) p = LinkPlace{true, sg.linkCount - 1u, 0};
    return p;
  };

  int64_t t = 0;
  for (uint32_t i = sa + 1; i < sb; ++i) t += segTime(*m_segments[i]);

  LinkPlace a = place(*segA, da);
  const CLinkSeg& la = segA->links[a.link];
  t += int64_t(Prorate(linkTime(la), a.ahead, la.length));
  for (uint32_t j = a.link + 1; j < segA->linkCount; ++j) t += int64_t(linkTime(segA->links[j]));

  LinkPlace b = place(*segB, db);
  for (uint32_t j = 0; j < b.link; ++j) t += int64_t(linkTime(segB->links[j]));
  const CLinkSeg& lb = segB->links[b.link];
  // For B the part already passed counts: with 50 m ahead on a 200 m link of 40 s, 150 / 200 of it
  // is 30 s.
  t += int64_t(Prorate(linkTime(lb), lb.length - std::min<uint64_t>(b.ahead, lb.length), lb.length));

  // Within one segment the two parts overlap and together exceed what lies between by one whole
  // segment. With 70 s after A, 60 s before B and 100 s in all, 30 s remain; a B behind A gives a
  // negative time.
  if (sa == sb) t -= segTime(*segA);
  return int(std::clamp<int64_t>(t, -0x7FFFFFFFll, 0x7FFFFFFFll));
}

int CRoute::GetInitTimeFromAToB(unsigned int sa, unsigned int da, unsigned int sb, unsigned int db) {
  return timeFromAToB(sa, da, sb, db, true);
}

int CRoute::GetTimeFromAToB(unsigned int sa, unsigned int da, unsigned int sb, unsigned int db) {
  return timeFromAToB(sa, da, sb, db, false);
}

// The route takes over the array, which must come from new[], and deletes it on replacement or in
// Clear. Passing the array already held only updates the count.
void CRoute::SetPolySegments(PolymerizationSegment* groups, uint8_t count) {
  if (groups != m_groups) delete[] m_groups;
  m_groups = groups;
  m_groupCount = groups ? count : 0;
}

PolymerizationSegment* CRoute::GetPolySegments(uint8_t& count) {
  count = m_groupCount;
  return m_groups;
}

void CRoute::SetRouteIncidents(RouteIncident_t* incidents, uint8_t count) {
  if (incidents != m_incidents) delete[] m_incidents;
  m_incidents = incidents;
  m_incidentCount = incidents ? count : 0;
}

RouteIncident_t* CRoute::GetRouteIncident(uint8_t& count) {
  count = m_incidentCount;
  return m_incidents;
}

void CRoute::SetJamInfo(tag_JamInfo* jams, int count) {
  if (jams != m_jams) delete[] m_jams;
  m_jams = jams;
  // A null array or a count of 0 or less is stored as no jams, and GetJamInfo then returns null.
  m_jamCount = jams && count > 0 ? count : 0;
}

tag_JamInfo* CRoute::GetJamInfo(int& count) {
  count = m_jamCount;
  return m_jamCount > 0 ? m_jams : nullptr;
}

void CRoute::SetAvoidJamArea(AvoidJamArea_t* area) {
  // A single object here, so plain delete; setting the same pointer again must not free it.
  if (area != m_avoidJamArea) delete m_avoidJamArea;
  m_avoidJamArea = area;
}

void CRoute::SetRestrictionInfo(RouteRestrictionInfo_t* notice) {
  if (notice != m_restriction) delete m_restriction;
  m_restriction = notice;
}

}  // namespace raz
