/*
 * Answers guidance's questions about a route by segment, link and point index, while holding a
 * reference that keeps the route counted as in use. Lookups go through Seg, so a null route or a
 * missing segment ends in a failure value, not a dereference. Most getters return 1 and fill their
 * output, or return 0; those that return the value directly use 0 or -1 for failure. The fork,
 * light and tunnel methods combine link data into the distances and codes that decide the spoken
 * prompts.
 */
#include "vudo/guidance/route_for_dg.hpp"

#include <algorithm>
#include <cmath>

#include "vudo/baselib/tool_kit.hpp"
#include "vudo/core/route/route_segment.hpp"

namespace vudo {
namespace {

using VUDO_BaseLib::ToolKit;

double PointDistance(const tag_GeoPoint& a, const tag_GeoPoint& b) {
  return ToolKit::GetMapDistance(a.x, a.y, b.x, b.y);
}


}  // namespace

CRouteForDG::CRouteForDG(IRoute* route) : m_route(route) {
  // This reference is paired with the release in the destructor, so the segments stay reachable
  // for as long as the view exists.
  if (m_route != nullptr) m_route->IncreaseRefNum();
}

CRouteForDG::~CRouteForDG() {
  if (m_route != nullptr) m_route->DecreaseRefNum();
}

const CRouteSegment* CRouteForDG::Seg(int index) const {
  // Only a null route and a negative index are stopped here; an index past the end is passed on to
  // the route.
  if (m_route == nullptr || index < 0) return nullptr;
  return m_route->GetSegment(index);
}

CRouteSegment* CRouteForDG::GetSegment(int index) const {
  if (m_route == nullptr || index < 0) return nullptr;
  return m_route->GetSegment(index);
}

int CRouteForDG::GetSegmentSum(int& count) const {
  if (m_route == nullptr) return 0;
  count = m_route->GetSegmentNum();
  return 1;
}

int CRouteForDG::GetRouteLength(int& length) const {
  if (m_route == nullptr) return 0;
  long long sum = 0;
  for (int i = 0; i < m_route->GetSegmentNum(); ++i) {
    if (const CRouteSegment* s = Seg(i)) sum += s->length;
  }
  // The sum is kept in 64 bits and capped, so a very long route cannot overflow the int result.
  length = static_cast<int>(std::min<long long>(sum, 0x7FFFFFFF));
  return 1;
}

int CRouteForDG::GetSegPointSum(int segment, int& count) const {
  const CRouteSegment* s = Seg(segment);
  if (s == nullptr) return 0;
  count = s->PointCount();
  return 1;
}

int CRouteForDG::GetSegPoint(int segment, int point, tag_GeoPoint& out) const {
  const CRouteSegment* s = Seg(segment);
  if (s == nullptr || point < 0 || point >= s->PointCount()) return 0;
  out = s->shapePoints[static_cast<size_t>(point)];
  return 1;
}

int CRouteForDG::GetSegLength(int segment, int& out) const {
  const CRouteSegment* s = Seg(segment);
  if (s == nullptr) return 0;
  out = s->length;
  return 1;
}

int CRouteForDG::GetSegTime(int segment, int& out) const {
  const CRouteSegment* s = Seg(segment);
  if (s == nullptr) return 0;
  out = s->time;
  return 1;
}

int CRouteForDG::GetSegAction(int segment, int& mainAction, int& assistantAction) const {
  const CRouteSegment* s = Seg(segment);
  if (s == nullptr) return 0;
  mainAction = s->mainAction;
  assistantAction = s->assistantAction;
  return 1;
}

int CRouteForDG::GetLinkSum(int segment, int& out) const {
  const CRouteSegment* s = Seg(segment);
  if (s == nullptr) return 0;
  out = s->LinkCount();
  return 1;
}

int CRouteForDG::GetLinkIndex(int segment, int point, int& link) const {
  const CRouteSegment* s = Seg(segment);
  if (s == nullptr || s->links.empty()) return 0;
  const int n = s->LinkCount();
  // Each link owns the points from its first up to, but not including, the next link's first. With
  // links starting at 0, 4 and 9, point 4 belongs to link 1. The last link has no upper bound, so
  // it takes all points after its start.
  for (int l = 0; l < n; ++l) {
    const int first = static_cast<size_t>(l) < s->linkFirstPoints.size() ? s->linkFirstPoints[l] : 0;
    const int next = static_cast<size_t>(l + 1) < s->linkFirstPoints.size() && l + 1 < n
                         ? s->linkFirstPoints[static_cast<size_t>(l + 1)]
                         : 0x7FFFFFFF;
    if (first <= point && next > point) {
      link = l;
      return 1;
    }
  }
  // Reached when no range fits, for example with a negative point; the last link is then reported
  // as a success.
  link = n - 1;
  return 1;
}

// Generates getters that differ only in the field they extract from the link's attribute word, so
// the range check stays the same in all of them.
#define VUDO_LINK_FIELD(Name, Field)                                      \
  int CRouteForDG::Name(int segment, int link, int& out) const {          \
    const CRouteSegment* s = Seg(segment);                                \
    if (s == nullptr || link < 0 || link >= s->LinkCount()) return 0;     \
    out = LinkAttribute::Field(s->LinkAttributeWord(static_cast<uint32_t>(link))); \
    return 1;                                                             \
  }
VUDO_LINK_FIELD(GetLinkRoadClass, RoadClass)
VUDO_LINK_FIELD(GetLinkFormWay, FormWay)
VUDO_LINK_FIELD(GetLinkType, LinkType)
#undef VUDO_LINK_FIELD

int CRouteForDG::GetRoadName(int segment, int link, const char16_t*& name, int& length) const {
  const CRouteSegment* s = Seg(segment);
  // The link index is only checked for range, as the name belongs to the segment. An unnamed road
  // still returns 1, with a null name and length 0. The pointer refers to the segment's own string
  // and is valid only while that is unchanged.
  if (s == nullptr || link < 0 || link >= s->LinkCount()) return 0;
  name = s->roadName.empty() ? nullptr : s->roadName.data();
  length = static_cast<int>(s->roadName.size());
  return 1;
}

int CRouteForDG::GetWalkType(int segment) const {
  const CRouteSegment* s = Seg(segment);
  return s == nullptr ? -1 : s->walkType;
}

int CRouteForDG::IsIndoor(int segment) const {
  const CRouteSegment* s = Seg(segment);
  return s == nullptr ? 0 : s->indoor;
}

int CRouteForDG::GetFloor(int segment) const {
  const CRouteSegment* s = Seg(segment);
  // Outdoor segments report floor 0 whatever their floor field holds.
  return s == nullptr || s->indoor == 0 ? 0 : s->floor;
}

int CRouteForDG::GetRemainLength(int segment, int point, const tag_GeoPoint& position, int& routeRemain,
                                 int& segmentRemain) const {
  if (Seg(segment) == nullptr) return 0;
  return m_route->GetRemainLength(segment, point, position, routeRemain, segmentRemain);
}

int CRouteForDG::GetRemainTime(int segment, int segmentRemainDistance, int& routeTime, int& segmentTime) const {
  if (Seg(segment) == nullptr) return 0;
  return m_route->GetRemainTime(segment, segmentRemainDistance, routeTime, segmentTime, 1);
}

int CRouteForDG::CalcPointAngle(int segment, int point, double& angle) const {
  const CRouteSegment* s = Seg(segment);
  if (s == nullptr || point < 0 || point >= s->PointCount()) return 0;
  const int count = s->PointCount();
  const int segments = m_route->GetSegmentNum();
  const tag_GeoPoint& p = s->shapePoints[static_cast<size_t>(point)];
  if (point == count - 1) {
    // At the last point the direction leads into the next segment. On the route's final segment
    // there is none, so the direction of the last edge is used, which needs at least two points.
    const CRouteSegment* next = segment + 1 < segments ? Seg(segment + 1) : nullptr;
    if (next == nullptr || next->shapePoints.empty()) {
      if (count < 2) return 0;
      const tag_GeoPoint& q = s->shapePoints[static_cast<size_t>(point - 1)];
      angle = ToolKit::CalcAngle(q.x, q.y, p.x, p.y);
      return 1;
    }
    tag_GeoPoint n = next->shapePoints[0];
    // Adjoining segments usually meet in the same spot, and an angle between two nearly equal
    // points would be meaningless. Within 2.5 m the next segment's second point is taken instead.
    if (PointDistance(p, n) <= 2.0 + 0.5 && next->shapePoints.size() > 1) n = next->shapePoints[1];
    angle = ToolKit::CalcAngle(p.x, p.y, n.x, n.y);
    return 1;
  }
  const tag_GeoPoint& n = s->shapePoints[static_cast<size_t>(point + 1)];
  angle = ToolKit::CalcAngle(p.x, p.y, n.x, n.y);
  return 1;
}

int CRouteForDG::CalcMixForkNum(int segment, int link, int& count) const {
  const CRouteSegment* s = Seg(segment);
  if (s == nullptr || link < 0 || link >= s->LinkCount()) return 0;
  count = s->links[static_cast<size_t>(link)].ioFlag;
  return 1;
}

int CRouteForDG::GetSegmentLastFork(int segment) const {
  const CRouteSegment* s = Seg(segment);
  if (s == nullptr || s->links.empty()) return 0;
  return s->links.back().ioFlag;
}

// Counts the links with a nonzero ioFlag from the current one to the segment's end, and gives the
// distances from the position to the ends of the first two. The outputs are zeroed first, so they
// are defined even on failure. Finding no such link is still a success, with all three at 0.
int CRouteForDG::CalcForkInfo(int segment, int point, const tag_GeoPoint& position, int& count, int& first,
                              int& second) const {
  count = first = second = 0;
  const CRouteSegment* s = Seg(segment);
  if (s == nullptr || point < 0 || point >= s->PointCount() - 1) return 0;
  int k = 0;
  if (GetLinkIndex(segment, point, k) == 0) return 0;
  const int n = s->LinkCount();
  int e = -1, d = -1;
  for (int l = k; l < n; ++l) {
    if (s->links[static_cast<size_t>(l)].ioFlag == 0) continue;
    ++count;
    if (e < 0) {
      e = l;
    } else if (d < 0) {
      d = l;
    }
  }
  if (e < 0) return 1;
  // With a single fork, second equals first.
  if (d < 0) d = e;
  const uint32_t end = s->LinkEndPoint(static_cast<uint32_t>(k));
  // The rest of the current link is measured along its shape points from the walker's position, as
  // its stored length would include the part already walked.
  double along = 0;
  tag_GeoPoint from = position;
  for (uint32_t i = static_cast<uint32_t>(point) + 1; i <= end && i < s->shapePoints.size(); ++i) {
    along += PointDistance(from, s->shapePoints[i]);
    from = s->shapePoints[i];
  }
  long long a = static_cast<long long>(along), b = a;
  // Starts after the current link, whose rest is already in along. With 12 m left on it and forks
  // at the ends of the next two links, 30 m and 50 m long, first is 42 and second is 92.
  for (int l = k + 1; l <= d; ++l) {
    const int len = s->links[static_cast<size_t>(l)].length;
    if (l <= e) a += len;
    b += len;
  }
  first = static_cast<int>(std::min<long long>(a, 0x7FFFFFFF));
  second = static_cast<int>(std::min<long long>(b, 0x7FFFFFFF));
  return 1;
}

int CRouteForDG::HasTrafficLight(int segment, int link) const {
  const CRouteSegment* s = Seg(segment);
  // The segment's last link is excluded here; IsNotifyTrafficLight covers a light at that place.
  // Links shorter than 20 m do not count either.
  if (s == nullptr || link < 0 || link >= s->LinkCount() - 1) return 0;
  const CLinkSeg& l = s->links[static_cast<size_t>(link)];
  return l.trafficLight != 0 && l.length >= 20 ? 1 : 0;
}

int CRouteForDG::IsNotifyTrafficLight(int segment) const {
  const CRouteSegment* s = Seg(segment);
  if (s == nullptr) return -1;
  const int n = s->LinkCount();
  // Searches backwards from the turn: 1 means the last link has the light, 2 an earlier one. The
  // search passes only over links of form way 2, so a light beyond any other kind of link gives
  // -1.
  for (int l = n - 1; l >= 0; --l) {
    if (s->links[static_cast<size_t>(l)].trafficLight != 0) return l == n - 1 ? 1 : 2;
    if (LinkAttribute::FormWay(s->LinkAttributeWord(static_cast<uint32_t>(l))) != 2) return -1;
  }
  return -1;
}

int CRouteForDG::IsLongTunnel(int segment) const {
  const CRouteSegment* s = Seg(segment);
  if (s == nullptr) return 0;
  long long sum = 0;
  for (uint32_t l = 0; l < s->links.size(); ++l) {
    // Only the unbroken run of type 2 links at the segment's start is added up. A later one does
    // not count, and a sum of exactly 1000 is not yet long.
    if (LinkAttribute::LinkType(s->LinkAttributeWord(l)) != 2) break;
    sum += s->links[l].length;
  }
  return sum > 1000 ? 1 : 0;
}

// Measures to the straight line from the start of the last link to the segment's end, not to the
// link's actual shape. The result is cut to whole metres, and -1 means there was nothing to
// measure against.
int CRouteForDG::GetPt2SegLinkDistance(int segment, const tag_GeoPoint& point) const {
  const CRouteSegment* s = Seg(segment);
  if (s == nullptr || s->shapePoints.empty()) return -1;
  const double* deg = m_route->GetSegCoor(segment);
  if (deg == nullptr) return -1;
  const size_t count = s->shapePoints.size();
  // The smaller of the two sizes guards against lists of unequal length, and the cap at count - 1
  // keeps the coordinate index in range. With starts 0, 4 and 7 on 10 points, the line runs from
  // point 7 to point 9.
  const size_t firstOfLast = s->links.empty() || s->linkFirstPoints.empty()
                                 ? 0
                                 : std::min<size_t>(s->linkFirstPoints[std::min(s->linkFirstPoints.size(),
                                                                                 s->links.size()) - 1],
                                                    count - 1);
  auto unit = [](double d) {
    const double v = std::trunc(d * ToolKit::kUnitsPerDegree);
    return static_cast<uint32_t>(v < 0 ? 0 : v > 4294967295.0 ? 4294967295.0 : v);
  };
  tag_GeoLine line;
  // Coordinates lie in pairs, so point i is found at 2 * i and 2 * i + 1, and they are scaled from
  // degrees to the units used by the point passed in.
  line.start = {unit(deg[2 * firstOfLast]), unit(deg[2 * firstOfLast + 1])};
  line.end = {unit(deg[2 * (count - 1)]), unit(deg[2 * (count - 1) + 1])};
  tag_GeoPoint foot;
  ToolKit::Pt2Line(line, point, foot);
  return static_cast<int>(PointDistance(point, foot));
}

}  // namespace vudo
