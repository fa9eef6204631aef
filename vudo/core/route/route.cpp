/*
 * Holds one walking route while it is built, then answers distance, time and shape queries on it.
 * Segments are created and filled, DataUpdate derives link and segment lengths from the shape, and
 * SetIsRouteOK computes the totals, the degree copies and the destination side before it raises
 * the valid flag. DataUpdate has to run before SetIsRouteOK, because the totals add up the segment
 * lengths as they stand at that moment. The reference count has a mutex of its own, apart from the
 * manager's lock.
 */
#include "vudo/core/route/route.hpp"

#include <algorithm>
#include <climits>

#include "vudo/baselib/tool_kit.hpp"

namespace vudo {
namespace {

using VUDO_BaseLib::ToolKit;

// Sums are kept in long long and saturate here, so a huge total ends at INT_MAX instead of
// wrapping to a negative value.
int Clamp(long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

// Each step is a whole number before it is summed, so the distances a to b and b to c add up
// exactly to a to c. GetRemainLength relies on this when it subtracts the part already walked.
int WholeMetres(const tag_GeoPoint& a, const tag_GeoPoint& b) {
  return static_cast<int>(ToolKit::GetMapDistance(a.x, a.y, b.x, b.y));
}

}  // namespace

// The route owns the segment. The pointer survives later calls, since a growing vector moves only
// the unique_ptr, and dies with Clear.
CRouteSegment* CRoute::CreateSegment(int& index) {
  m_segments.push_back(std::make_unique<CRouteSegment>());
  index = static_cast<int>(m_segments.size()) - 1;
  return m_segments.back().get();
}

// Drops the shape data and totals but keeps the ids, strategy, end points and reference count.
void CRoute::Clear() {
  m_valid = false;
  m_segments.clear();
  m_degrees.clear();
  trafficLocations.clear();
  m_wholeDistance = -1;
  m_wholeTime = -1;
}

// Does not ask for a valid route, so segments can be reached while the route is still being built.
CRouteSegment* CRoute::GetSegment(int index) {
  if (index < 0 || index >= static_cast<int>(m_segments.size())) return nullptr;
  return m_segments[static_cast<size_t>(index)].get();
}

const double* CRoute::GetSegCoor(int index) {
  if (!m_valid || index < 0 || index >= static_cast<int>(m_degrees.size())) return nullptr;
  const std::vector<double>& d = m_degrees[static_cast<size_t>(index)];
  return d.empty() ? nullptr : d.data();
}

// Zero does not invalidate a route, and a call on a valid one changes nothing; Clear has to come
// first. The end point must be set before this call, as the destination side is worked out here.
void CRoute::SetIsRouteOK(int flag) {
  if (flag == 0 || m_valid) return;
  m_degrees.clear();
  m_degrees.reserve(m_segments.size());
  long long distance = 0, time = 0;
  for (const auto& seg : m_segments) {
    std::vector<double> d;
    d.reserve(seg->shapePoints.size() * 2);
    for (const tag_GeoPoint& p : seg->shapePoints) {
      d.push_back(p.x / ToolKit::kUnitsPerDegree);
      d.push_back(p.y / ToolKit::kUnitsPerDegree);
    }
    m_degrees.push_back(std::move(d));
    distance += seg->length;
    time += seg->time;
  }
  m_wholeDistance = Clamp(distance);
  m_wholeTime = Clamp(time);
  // Which side of the last stretch the destination lies on.
  m_destDirection = 0;
  if (!m_segments.empty() && m_segments.back()->shapePoints.size() >= 2) {
    const auto& pts = m_segments.back()->shapePoints;
    const double x1 = pts[pts.size() - 2].x / ToolKit::kUnitsPerDegree;
    const double y1 = pts[pts.size() - 2].y / ToolKit::kUnitsPerDegree;
    const double x2 = pts.back().x / ToolKit::kUnitsPerDegree;
    const double y2 = pts.back().y / ToolKit::kUnitsPerDegree;
    // The sign tells the side: heading north from (0,0) to (0,1) with the end at (1,1) gives 0 * 0
    // - 1 * 1 = -1, so 2, right.
    const double cross = (endLat - y2) * (x2 - x1) - (endLon - x2) * (y2 - y1);
    m_destDirection = cross > 0 ? 1 : cross < 0 ? 2 : 0;
  }
  // Raised last, so a reader that sees the flag also sees the finished totals and degree arrays.
  m_valid = true;
}

int CRoute::GetWholeRouteDistance() { return m_valid ? m_wholeDistance : 0; }
int CRoute::GetRouteTMCTime() { return m_valid ? m_wholeTime : 0; }

// Asks for the time left with the whole first segment ahead, so both answers come from the same
// formula.
int CRoute::GetWholeRouteTime() {
  if (!m_valid || m_segments.empty()) return 0;
  int total = 0, segTime = 0;
  GetRemainTime(0, m_segments[0]->length, total, segTime, 0);
  return total;
}

int CRoute::ShapeDistance(const CRouteSegment& seg, uint32_t from, uint32_t to) {
  if (seg.shapePoints.empty()) return 0;
  const uint32_t last = static_cast<uint32_t>(seg.shapePoints.size() - 1);
  from = std::min(from, last);
  to = std::min(to, last);
  long long sum = 0;
  for (uint32_t i = from; i < to; ++i) sum += WholeMetres(seg.shapePoints[i], seg.shapePoints[i + 1]);
  return Clamp(sum);
}

// A link without a first point starts at shape point 0. The minimum of 1 metre keeps computed
// lengths apart from 0, which GetLinkLength takes as not computed yet.
int CRoute::ComputeLength(const CRouteSegment& seg, int link) const {
  const uint32_t from = static_cast<uint32_t>(link) < seg.linkFirstPoints.size() ? seg.linkFirstPoints[link] : 0;
  return std::max(1, ShapeDistance(seg, from, seg.LinkEndPoint(static_cast<uint32_t>(link))));
}

int CRoute::DataUpdate() {
  if (m_segments.empty()) return 0;
  for (auto& seg : m_segments) {
    // A segment without links keeps the length it already has.
    if (seg->links.empty()) continue;
    long long sum = 0;
    for (size_t l = 0; l < seg->links.size(); ++l) {
      seg->links[l].length = ComputeLength(*seg, static_cast<int>(l));
      sum += seg->links[l].length;
    }
    seg->length = std::max(0, Clamp(sum));
  }
  return 1;
}

int CRoute::GetLinkLength(int segment, int link) {
  CRouteSegment* seg = m_valid ? GetSegment(segment) : nullptr;
  if (seg == nullptr || link < 0 || link >= static_cast<int>(seg->links.size())) return 0;
  const int stored = seg->links[static_cast<size_t>(link)].length;
  return stored > 0 ? stored : ComputeLength(*seg, link);
}

// Adds up the rest of the current link, the links after it and the later segments. On failure it
// returns 0 and leaves both outputs untouched.
int CRoute::GetRemainLength(int segment, int point, const tag_GeoPoint& position, int& total, int& segmentRemain) {
  CRouteSegment* seg = m_valid ? GetSegment(segment) : nullptr;
  if (seg == nullptr) return 0;
  long long after = 0;
  for (size_t s = static_cast<size_t>(segment) + 1; s < m_segments.size(); ++s) after += m_segments[s]->length;
  const int count = seg->PointCount();
  if (count <= 1) {
    segmentRemain = 0;
    total = Clamp(after);
    return 1;
  }
  const uint32_t i = static_cast<uint32_t>(std::clamp(point, 0, count - 1));
  const uint32_t next = i + 1;
  long long remain = 0;
  bool found = false;
  // Going backwards, links that start beyond the point count in full, and the first one starting
  // at or before it is the current link.
  for (int l = static_cast<int>(seg->links.size()) - 1; l >= 0; --l) {
    const uint32_t a = static_cast<size_t>(l) < seg->linkFirstPoints.size() ? seg->linkFirstPoints[l] : 0;
    const uint32_t b = seg->LinkEndPoint(static_cast<uint32_t>(l));
    if (a > i) {
      remain += GetLinkLength(segment, l);
      continue;
    }
    // Sums the shorter side of the link. With a = 4 and b = 10, point 5 gives 14 >= 10, so the
    // stretch 4 to 6 is taken off the link length; point 8 gives 14 < 16, so 9 to 10 is added.
    if (a + b >= 2 * i) {
      remain += GetLinkLength(segment, l) - ShapeDistance(*seg, a, next);
    } else {
      remain += ShapeDistance(*seg, next, b);
    }
    found = true;
    break;
  }
  if (!found) remain += ShapeDistance(*seg, next, static_cast<uint32_t>(count - 1));
  // The stretch under way is measured from the position itself; at the last shape point there is
  // none.
  if (next < static_cast<uint32_t>(count)) remain += WholeMetres(position, seg->shapePoints[next]);
  segmentRemain = Clamp(remain);
  total = Clamp(remain + after);
  return 1;
}

int CRoute::GetRemainTime(int segment, int distance, int& total, int& segmentTime, int) {
  CRouteSegment* seg = m_valid ? GetSegment(segment) : nullptr;
  if (seg == nullptr) return 0;
  // The segment's time is shared out by distance: 50 of 200 metres in a 180 second segment leave
  // 45 seconds. The product is formed in long long before the division, and a zero length must not
  // reach it.
  const long long t = seg->length == 0 ? 0 : static_cast<long long>(distance) * seg->time / seg->length;
  long long sum = t;
  for (size_t s = static_cast<size_t>(segment) + 1; s < m_segments.size(); ++s) sum += m_segments[s]->time;
  segmentTime = Clamp(t);
  total = Clamp(sum);
  return 1;
}

int CRoute::GetSegTime(int index) {
  CRouteSegment* seg = m_valid ? GetSegment(index) : nullptr;
  return seg == nullptr ? 0 : seg->time;
}

int CRoute::InitialRouteTrafficLoc() {
  if (!m_valid) return 0;
  size_t n = 0;
  for (const auto& seg : m_segments) n += seg->trafficLocCount;
  trafficLocations.assign(n, 0);
  return 1;
}

void CRoute::SetStrategyInfo(uint8_t strategy, uint8_t group, int bestPath) {
  m_strategy = strategy;
  m_group = group;
  m_bestPath = bestPath;
}

void CRoute::SetDividedSegInfo(int divided, uint16_t detailSegCount) {
  m_divided = divided;
  m_detailSegCount = detailSegCount;
}

void CRoute::IncreaseRefNum() {
  m_refMutex.lock();
  ++m_refCount;
  m_refMutex.unlock();
}

// The count stops at 0, so a surplus release cannot make it negative and keep IsFree from ever
// being true.
void CRoute::DecreaseRefNum() {
  m_refMutex.lock();
  if (m_refCount > 0) --m_refCount;
  m_refMutex.unlock();
}

int CRoute::RefCount() {
  m_refMutex.lock();
  const int n = m_refCount;
  m_refMutex.unlock();
  return n;
}

bool CRoute::IsFree() { return m_discarded && RefCount() == 0; }

int CRoute::GetSegAction(int index, int& mainAction, int& assistantAction) {
  CRouteSegment* seg = GetSegment(index);
  if (seg == nullptr) return 0;
  mainAction = seg->mainAction;
  assistantAction = seg->assistantAction;
  return 1;
}

}  // namespace vudo
