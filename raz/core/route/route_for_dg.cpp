/*
 * Answers queries about one route for guidance: lengths, shape points, directions, link
 * attributes, junctions, signposts, forks, congestion, traffic lights, curves and slopes. The
 * object takes a reference on the route when it is built and gives it back when destroyed; in
 * between it reads segments and links without changing them. Queries go through segmentAt and
 * linkAt, which turn indexes into pointers or null, and larger queries such as GetSegVecCrossInfo
 * and GetFrontTrafficLight are built from the small ones. Many queries return 1 for an answer and
 * 0 for none. On failure some clear their out values and others leave them as the caller set them,
 * so the return value has to be checked first.
 */
#include "raz/core/route/route_for_dg.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "raz/baselib/tool_kit.hpp"

using RAZ_BaseLib::ToolKit;

namespace {

constexpr double kPi = 3.14159265358979323846;

double Distance(const tag_GeoPoint& a, const tag_GeoPoint& b) { return ToolKit::GetMapDistance(a, b); }

// Rounded metres, as every walk below adds edge lengths.
unsigned int RoundedDistance(const tag_GeoPoint& a, const tag_GeoPoint& b) {
  // Adding 0.5 before the truncating cast rounds to the nearest metre: 12.4 gives 12 and 12.5
  // gives 13.
  return static_cast<unsigned int>(Distance(a, b) + 0.5);
}

// The point `part / whole` of the way from `from` to `to`, each coordinate
// truncated toward zero.
tag_GeoPoint Between(const tag_GeoPoint& from, const tag_GeoPoint& to, double part, double whole) {
  tag_GeoPoint p;
  // The differences are taken in double, so a step toward a smaller coordinate is negative instead
  // of wrapping. From 100 to 90 with part 1 of 4 gives 97.5, stored as 97. `whole` must not be
  // zero; the callers test for edges of no length first.
  p.x = static_cast<uint32_t>(static_cast<int64_t>(from.x + (double(to.x) - double(from.x)) * part / whole));
  p.y = static_cast<uint32_t>(static_cast<int64_t>(from.y + (double(to.y) - double(from.y)) * part / whole));
  return p;
}

// Both the pointer and the count are tested, so code behind this check may read point 0 and use
// `pointCount - 1`.
bool HasShape(const raz::CRouteSegment& seg) { return seg.shapePoints != nullptr && seg.pointCount > 0; }

// Code behind this check may use `linkCount - 1` without wrapping below zero.
bool HasLinks(const raz::CRouteSegment& seg) { return seg.links != nullptr && seg.linkCount > 0; }

// Walks the links ahead of a position `remaining` metres before the end of
// `segment`: the links behind the car are skipped, the link holding the car
// gives only its part ahead, later links their whole length. `visit(link,
// part)` returns true to stop. Returns true when the walk reached the route's
// end. The caller has checked that the segment exists and `remaining` is
// within its length.
template <class Visit>
bool WalkAhead(raz::IRoute& route, unsigned int segment, unsigned int remaining, Visit visit) {
  const unsigned int count = route.GetSegmentNum();
  for (unsigned int s = segment; s < count; ++s) {
    raz::CRouteSegment* seg = route.GetSegment(s);
    // A missing segment is taken as the end of the route, so the walk reports true here as it does
    // after the last segment.
    if (seg == nullptr) return true;
    if (!HasLinks(*seg)) continue;
    // `remaining` above the length would wrap this subtraction, hence the precondition. With
    // length 500 and remaining 120, `behind` is 380. Links of 300, 100 and 100 metres then give
    // nothing for the first, 20 for the second (400 - 380) and the full 100 for the third. For
    // later segments `behind` is 0, so their links count whole.
    const uint64_t behind = s == segment ? uint64_t(seg->length) - remaining : 0;
    uint64_t cumulative = 0;
    for (unsigned int i = 0; i < seg->linkCount; ++i) {
      const raz::CLinkSeg& link = seg->links[i];
      cumulative += link.length;
      // A link that ends exactly at the car counts as behind it.
      if (cumulative <= behind) continue;
      const unsigned int part = static_cast<unsigned int>(std::min<uint64_t>(link.length, cumulative - behind));
      if (visit(link, part)) return false;
    }
  }
  return true;
}

// The kind is the first character of a signpost item; GetTarget leaves out items whose kind is not
// in this list.
bool IsSpokenSignpostKind(char16_t kind) {
  return kind == u'#' || kind == u'3' || kind == u'1' || kind == u'2' || kind == u'4';
}

}  // namespace

double transToDouble(unsigned int value) { return value / raz::kEngineUnitsPerDegree; }

namespace raz {

// Clears `point` before checking, so a failed call leaves a default point. The member GetSegPoint
// differs: it leaves its out value alone on failure.
int getSegPoint(const CRouteSegment* segment, unsigned int index, tag_GeoPoint& point) {
  point = tag_GeoPoint{};
  if (segment == nullptr || segment->shapePoints == nullptr || index >= segment->pointCount) return 0;
  point = segment->shapePoints[index];
  return 1;
}

}  // namespace raz

// A null route is accepted: segmentAt then yields null and the queries report no answer.
CRouteForDG::CRouteForDG(raz::IRoute* route) : m_route(route) {
  if (m_route != nullptr) m_route->IncreaseRefNum();
}

// Gives back the one reference taken in the constructor, so segment, link and name pointers handed
// out by this object should not be kept beyond it unless the caller holds its own reference.
CRouteForDG::~CRouteForDG() {
  if (m_route != nullptr) m_route->DecreaseRefNum();
}

// The index is passed on without a range check, so callers test the result for null before using
// it. A non-null result also proves that `m_route` is set, which several methods rely on when they
// use it directly afterwards.
raz::CRouteSegment* CRouteForDG::segmentAt(unsigned int segment) {
  return m_route != nullptr ? m_route->GetSegment(segment) : nullptr;
}

// Checks both indexes in one place. `owner` is written only on success, and the result points into
// the segment's own link array, so it lives no longer than that array.
const raz::CLinkSeg* CRouteForDG::linkAt(unsigned int segment, unsigned int link, raz::CRouteSegment** owner) {
  raz::CRouteSegment* seg = segmentAt(segment);
  if (seg == nullptr || seg->links == nullptr || link >= seg->linkCount) return nullptr;
  if (owner != nullptr) *owner = seg;
  return &seg->links[link];
}

// First and last shape point of a link; 0 when the segment lacks the arrays
// or the link's points lie outside its shape.
int CRouteForDG::linkPointRange(const raz::CRouteSegment& seg, unsigned int link, unsigned int& first,
                                unsigned int& last) {
  if (link >= seg.linkCount || seg.linkFirstPoints == nullptr || !HasShape(seg)) return 0;
  first = seg.linkFirstPoints[link];
  last = seg.LinkEndPoint(link);
  // Both indexes are written before this check, so after a 0 they may lie outside the shape and
  // must not be used.
  return first < seg.pointCount && last < seg.pointCount ? 1 : 0;
}

// --- Route and segments -------------------------------------------------------

int CRouteForDG::GetRouteLength(unsigned int& length) {
  length = 0;
  if (m_route == nullptr) return 0;
  const unsigned int count = m_route->GetSegmentNum();
  unsigned int sum = 0;
  for (unsigned int s = 0; s < count; ++s) {
    raz::CRouteSegment* seg = m_route->GetSegment(s);
    // The sum is handed over only when the whole route was read; a missing segment leaves the
    // length at 0, not at a partial total.
    if (seg == nullptr) return 0;
    sum += seg->length;
  }
  length = sum;
  return 1;
}

int CRouteForDG::GetSegmentSum(unsigned int& count) {
  if (m_route == nullptr) return 0;
  count = m_route->GetSegmentNum();
  return 1;
}

raz::CRouteSegment* CRouteForDG::GetSegment(unsigned int segment) { return segmentAt(segment); }

// Compares the pointers, not the contents: two routes with equal data but separate objects differ,
// and null matches an object built without a route.
int CRouteForDG::IsSameRoute(raz::IRoute* route) { return route == m_route ? 1 : 0; }

int CRouteForDG::HaveCross(const raz::CRouteSegment* segment) {
  if (segment == nullptr) return 0;
  // Each kind of junction needs both of its bits: 0x01 with 0x04 gives 1, 0x02 with 0x08 gives 2.
  // Flags 0x06 hold one bit of each pair and give 0. With 0x0F both pairs are complete and the
  // first test wins, giving 1.
  const uint8_t f = segment->junctionFlags;
  if ((f & 0x05) == 0x05) return 1;
  if ((f & 0x0A) == 0x0A) return 2;
  return 0;
}

int CRouteForDG::GetSegAction(unsigned int segment, raz::MainAction& main, raz::AssistantAction& assistant) {
  raz::CRouteSegment* seg = segmentAt(segment);
  if (seg == nullptr) return 0;
  // The casts keep codes that have no name in the enums, so callers must expect values outside the
  // named ones.
  main = static_cast<raz::MainAction>(seg->mainAction);
  assistant = static_cast<raz::AssistantAction>(seg->assistantAction);
  return 1;
}

int CRouteForDG::GetSegLength(unsigned int segment, unsigned int& length) {
  raz::CRouteSegment* seg = segmentAt(segment);
  if (seg == nullptr) return 0;
  length = seg->length;
  return 1;
}

int CRouteForDG::GetSegTime(unsigned int segment, unsigned int& seconds) {
  raz::CRouteSegment* seg = segmentAt(segment);
  if (seg == nullptr) return 0;
  seconds = seg->freeFlowTime;
  return 1;
}

int CRouteForDG::GetSegPointSum(unsigned int segment, unsigned int& count) {
  raz::CRouteSegment* seg = segmentAt(segment);
  if (seg == nullptr) return 0;
  count = seg->pointCount;
  return 1;
}

int CRouteForDG::GetSegPoint(unsigned int segment, unsigned int point, tag_GeoPoint& out) {
  raz::CRouteSegment* seg = segmentAt(segment);
  if (seg == nullptr || seg->shapePoints == nullptr || point >= seg->pointCount) return 0;
  out = seg->shapePoints[point];
  return 1;
}

// A missing segment reads the same as a segment whose flag is 0.
int CRouteForDG::GetSegmentEndOfRoadFlag(unsigned int segment) {
  raz::CRouteSegment* seg = segmentAt(segment);
  return seg != nullptr ? seg->endOfRoadFlag : 0;
}

const char16_t* CRouteForDG::GetTollGateName(int segment, int& length) {
  length = 0;
  // A negative index is refused before the cast, which would turn it into a very large unsigned
  // one.
  if (segment < 0) return nullptr;
  raz::CRouteSegment* seg = segmentAt(static_cast<unsigned int>(segment));
  if (seg == nullptr || seg->tollGateName == nullptr) return nullptr;
  length = seg->tollGateNameLength;
  // The text stays in the segment's buffer and is not copied; use `length` for its extent, which
  // is 0 whenever null is returned.
  return seg->tollGateName;
}

// --- Links --------------------------------------------------------------------

int CRouteForDG::GetLinkSum(unsigned int segment, unsigned int& count) {
  raz::CRouteSegment* seg = segmentAt(segment);
  if (seg == nullptr) return 0;
  count = seg->linkCount;
  return 1;
}

// This and the next four getters read fields of the link's packed 64-bit attribute word. linkAt
// serves only to check the indexes and find the segment, since the word is fetched from the
// segment and not from the link. On failure the out value is left untouched.
int CRouteForDG::GetLinkRoadClass(unsigned int segment, unsigned int link, raz::RoadClass& roadClass) {
  raz::CRouteSegment* seg = nullptr;
  if (linkAt(segment, link, &seg) == nullptr) return 0;
  roadClass = static_cast<raz::RoadClass>(raz::link_attr::RoadClassOf(seg->LinkAttribute(link)));
  return 1;
}

int CRouteForDG::GetLinkFormWay(unsigned int segment, unsigned int link, raz::Formway& formWay) {
  raz::CRouteSegment* seg = nullptr;
  if (linkAt(segment, link, &seg) == nullptr) return 0;
  formWay = static_cast<raz::Formway>(raz::link_attr::FormWay(seg->LinkAttribute(link)));
  return 1;
}

int CRouteForDG::GetLinkType(unsigned int segment, unsigned int link, raz::LinkType& type) {
  raz::CRouteSegment* seg = nullptr;
  if (linkAt(segment, link, &seg) == nullptr) return 0;
  type = static_cast<raz::LinkType>(raz::link_attr::Type(seg->LinkAttribute(link)));
  return 1;
}

int CRouteForDG::GetLinkOwnerShip(unsigned int segment, unsigned int link, int& ownership) {
  raz::CRouteSegment* seg = nullptr;
  if (linkAt(segment, link, &seg) == nullptr) return 0;
  ownership = static_cast<int>(raz::link_attr::Ownership(seg->LinkAttribute(link)));
  return 1;
}

int CRouteForDG::GetLinkAdCode(unsigned int segment, unsigned int link, unsigned int& code) {
  raz::CRouteSegment* seg = nullptr;
  if (linkAt(segment, link, &seg) == nullptr) return 0;
  code = raz::link_attr::CityCode(seg->LinkAttribute(link));
  return 1;
}

int CRouteForDG::GetLinkLength(unsigned int segment, unsigned int link, unsigned int& length) {
  length = 0;
  const raz::CLinkSeg* l = linkAt(segment, link);
  if (l == nullptr) return 0;
  length = l->length;
  return 1;
}

int CRouteForDG::GetLinkTailAction(unsigned int segment, unsigned int link, raz::MainAction& main,
                                   raz::AssistantAction& assistant) {
  // Both actions are reset first, so a link that cannot be found reads as having no action.
  // GetSegAction does not do this.
  main = raz::MainAction_None;
  assistant = raz::AssistantAction_None;
  const raz::CLinkSeg* l = linkAt(segment, link);
  if (l == nullptr) return 0;
  main = static_cast<raz::MainAction>(l->tailMainAction);
  assistant = static_cast<raz::AssistantAction>(l->tailAssistantAction);
  return 1;
}

int CRouteForDG::GetLinkLaneInfo(unsigned int segment, unsigned int link, unsigned int& laneInfo,
                                 unsigned int& laneSelect) {
  // Guidance shows lanes only for words that are set; "none" on every failure
  // keeps a stale picture from being shown.
  laneInfo = 0xFFFFFFFFu;
  laneSelect = 0xFFFFFFFFu;
  const raz::CLinkSeg* l = linkAt(segment, link);
  if (l == nullptr) return 0;
  laneInfo = l->laneInfo;
  laneSelect = l->laneSelect;
  return 1;
}

int CRouteForDG::GetLinkParalleRoadFlag(unsigned int segment, unsigned int link) {
  const raz::CLinkSeg* l = linkAt(segment, link);
  // Folds any non-zero flag to 1; a missing link gives 0 as well.
  return l != nullptr && l->inOutFlag != 0 ? 1 : 0;
}

int CRouteForDG::GetLinkFlag(unsigned int segment, unsigned int link) {
  const raz::CLinkSeg* l = linkAt(segment, link);
  return l != nullptr ? l->linkFlag : 0;
}

int CRouteForDG::GetTrafficState(unsigned int segment, unsigned int link) {
  const raz::CLinkSeg* l = linkAt(segment, link);
  // A missing link reads the same as a stored status of 0. The status is loaded afresh on each
  // call, so two calls may differ if it is updated in between.
  return l != nullptr ? l->trafficStatus.load() : 0;
}

int CRouteForDG::IsAtService(unsigned int segment, unsigned int link) {
  const raz::CLinkSeg* l = linkAt(segment, link);
  return l != nullptr ? l->serviceArea : 0;
}

int CRouteForDG::IsHaveTrafficLight(unsigned int segment, unsigned int link) {
  const raz::CLinkSeg* l = linkAt(segment, link);
  return l != nullptr && l->trafficLight != 0 ? 1 : 0;
}

int CRouteForDG::GetRoadName(unsigned int segment, unsigned int link, const char16_t*& name, int& length) {
  name = nullptr;
  length = 0;
  raz::CRouteSegment* seg = nullptr;
  if (linkAt(segment, link, &seg) == nullptr) return 0;
  const uint64_t word = seg->LinkAttribute(link);
  const unsigned int offset = raz::link_attr::NameOffset(word);
  unsigned int n = raz::link_attr::NameLength(word);
  // An empty name is a success with length 0 and a non-null pointer. An offset equal to the pool's
  // length is accepted here because no character is read, so the caller must go by `length` and
  // not look at the first character.
  if (n == 0) {
    name = seg->roadNamePool != nullptr && offset <= seg->roadNamePoolLength ? seg->roadNamePool + offset : u"";
    return 1;
  }
  // Offsets come from the route reply: a name outside the pool is refused.
  if (seg->roadNamePool == nullptr || offset + n > seg->roadNamePoolLength) return 0;
  name = seg->roadNamePool + offset;
  while (n > 0 && name[n - 1] == 0) --n;
  // Zero characters at the end of the stored name are not part of it: a stored length of 6 ending
  // in two zeros is reported as 4. The name is a slice of the pool, so nothing guarantees a
  // terminator after it.
  length = static_cast<int>(n);
  return 1;
}

int CRouteForDG::GetLinkToExitDistance(unsigned int segment, unsigned int link, unsigned int& distance) {
  distance = 0;
  raz::CRouteSegment* seg = nullptr;
  if (linkAt(segment, link, &seg) == nullptr) return 0;
  unsigned int sum = 0;
  // Starts after `link`, so the result is measured from that link's end. With lengths 100, 50 and
  // 30, link 0 gives 80 and the last link gives 0, which is still a success.
  for (unsigned int i = link + 1; i < seg->linkCount; ++i) sum += seg->links[i].length;
  distance = sum;
  return 1;
}

namespace {

// The value of one attribute field on a segment's first link and how many
// leading links share it.
template <uint32_t (*Field)(uint64_t)>
uint32_t LeadingRun(const raz::CRouteSegment& seg, unsigned int& linkCount) {
  // Reads link 0 without a check; both callers have already confirmed through linkAt that it
  // exists, so the count is at least 1. Values 1, 1, 2, 1 give a count of 2, because the run ends
  // at the first different link.
  const uint32_t first = Field(seg.LinkAttribute(0));
  unsigned int n = 0;
  while (n < seg.linkCount && Field(seg.LinkAttribute(n)) == first) ++n;
  linkCount = n;
  return first;
}

}  // namespace

// The count is also the index of the first link with another form way, or the segment's link count
// when all links share it. Check that index before using it.
int CRouteForDG::GetFirstLinkEndWithFormWay(unsigned int segment, raz::Formway& formWay, unsigned int& linkCount) {
  linkCount = 0;
  raz::CRouteSegment* seg = nullptr;
  if (linkAt(segment, 0, &seg) == nullptr) return 0;
  formWay = static_cast<raz::Formway>(LeadingRun<raz::link_attr::FormWay>(*seg, linkCount));
  return 1;
}

int CRouteForDG::GetFirstLinkEndWithLinkType(unsigned int segment, raz::LinkType& type, unsigned int& linkCount) {
  linkCount = 0;
  raz::CRouteSegment* seg = nullptr;
  if (linkAt(segment, 0, &seg) == nullptr) return 0;
  type = static_cast<raz::LinkType>(LeadingRun<raz::link_attr::Type>(*seg, linkCount));
  return 1;
}

// --- Shape walking and directions ----------------------------------------------

int CRouteForDG::GetLinkPointSum(unsigned int segment, unsigned int link, unsigned int& count) {
  raz::CRouteSegment* seg = nullptr;
  if (linkAt(segment, link, &seg) == nullptr) return 0;
  unsigned int first = 0, last = 0;
  // Both end points are counted: first 4 and last 7 give 4 points. Without a usable range, or with
  // a single point, `count` keeps the caller's value although the call returns 1, so set it to 0
  // beforehand as GetSegVecCrossInfo does.
  if (linkPointRange(*seg, link, first, last) && first < last) count = last - first + 1;
  return 1;
}

int CRouteForDG::GetLinkPoint(unsigned int segment, unsigned int link, unsigned int k, tag_GeoPoint& point) {
  raz::CRouteSegment* seg = nullptr;
  if (linkAt(segment, link, &seg) == nullptr) return 0;
  unsigned int first = 0, last = 0;
  if (!linkPointRange(*seg, link, first, last)) return 0;
  // A `k` beyond the link is held at its last point: with first 4 and last 7, k = 10 gives point
  // 7. The sum is made in 64 bits so that a very large `k` cannot wrap to a small index.
  const uint64_t at = std::min<uint64_t>(uint64_t(first) + k, last);
  point = seg->shapePoints[at];
  return 1;
}

int CRouteForDG::GetLinkIndex(unsigned int segment, unsigned int point, unsigned int& link) {
  raz::CRouteSegment* seg = segmentAt(segment);
  if (seg == nullptr || !HasLinks(*seg) || seg->linkFirstPoints == nullptr) return 0;
  // A link owns the points from its first one up to, but not including, the next link's first.
  // With first points 0, 3 and 7, point 3 belongs to link 1. The last link has no successor to
  // compare with, so it is the answer whenever no earlier link matches, as for point 9; `point` is
  // not checked against the shape.
  for (unsigned int i = 0; i + 1 < seg->linkCount; ++i) {
    if (seg->linkFirstPoints[i] <= point && seg->linkFirstPoints[i + 1] > point) {
      link = i;
      return 1;
    }
  }
  link = seg->linkCount - 1u;
  return 1;
}

int CRouteForDG::GetNextShapePointID(unsigned int segment, unsigned int point, unsigned int& outSegment,
                                     unsigned int& outPoint) {
  // The outputs start as the input position, so a failed step leaves the caller where it was.
  outSegment = segment;
  outPoint = point;
  raz::CRouteSegment* seg = segmentAt(segment);
  if (seg == nullptr || !HasShape(*seg) || point >= seg->pointCount) return 0;
  if (point + 1u < seg->pointCount) {
    outPoint = point + 1u;
    return 1;
  }
  // A segment without shape points (a divided route's segment without
  // details) has no point 0 to step onto.
  raz::CRouteSegment* next = segment + 1u < m_route->GetSegmentNum() ? m_route->GetSegment(segment + 1u) : nullptr;
  if (next == nullptr || !HasShape(*next)) return 0;
  // Stepping into the next segment lands on its point 0 even when that repeats the point just
  // left. The edge between them then has no length, which GetNextLocation copes with.
  outSegment = segment + 1u;
  outPoint = 0;
  return 1;
}

int CRouteForDG::GetNextLocation(unsigned int segment, unsigned int point, const tag_GeoPoint& position,
                                 unsigned int distance, unsigned int& outSegment, unsigned int& outPoint,
                                 tag_GeoPoint& outPosition) {
  // On failure the caller gets its own position back. Otherwise `outSegment` and `outPoint` name
  // the shape point at the start of the edge holding the result, or the route's last point when
  // the route ends first.
  outSegment = segment;
  outPoint = point;
  outPosition = position;
  unsigned int ns = 0, np = 0;
  if (!GetNextShapePointID(segment, point, ns, np)) return 0;
  tag_GeoPoint a, n;
  if (!GetSegPoint(segment, point, a) || !GetSegPoint(ns, np, n)) return 0;

  const double d0 = Distance(position, n);
  if (d0 >= distance) {
    // The target lies on this edge.
    const double f = Distance(a, n);
    // `f - d0` is how far the position already is along the edge, so `g` is the target's distance
    // from `a`. On an edge of 100 with 60 still ahead, moving 25 gives g = 65. This takes the
    // position to lie on the edge; a value past the end is held at `n`.
    const double g = f - d0 + distance;
    outPosition = f == 0 || g >= f ? n : Between(a, n, g, f);
    return 1;
  }

  // `walked` is the length from the start position to the end of the last edge measured, and
  // `current` is that edge's start. Both must move together, as the result is worked out backwards
  // from `walked` after the loop.
  double walked = d0;
  double e = 0;
  unsigned int cs = ns, cp = np;
  tag_GeoPoint current = n, next = n;
  bool routeEnded = false;
  for (;;) {
    // Set before the step is tried, so that the outputs name the right edge start whichever way
    // the loop ends.
    outSegment = cs;
    outPoint = cp;
    unsigned int xs = 0, xp = 0;
    if (!GetNextShapePointID(cs, cp, xs, xp) || !GetSegPoint(xs, xp, next)) {
      routeEnded = true;
      break;
    }
    e = Distance(current, next);
    walked += e;
    if (walked >= distance) break;
    current = next;
    cs = xs;
    cp = xp;
  }
  // A route shorter than `distance` gives its last point, and still counts as a success if any
  // ground was covered.
  if (routeEnded) {
    outPosition = current;
    return walked > 0 ? 1 : 0;
  }
  if (distance >= walked) {  // ended exactly on a shape point
    outPosition = next;
    return 1;
  }
  // Takes the overshoot off the last edge. With 60 to the first point, edges of 30 and 50 and a
  // distance of 100, `walked` ends at 140, so g = 100 + 50 - 140 = 10 metres into the second edge.
  const double g = std::max(0.0, distance + e - walked);
  outPosition = e == 0 || g >= e ? next : Between(current, next, g, e);
  return 1;
}

int CRouteForDG::CalcSegPoint(unsigned int segment, unsigned int distance, tag_GeoPoint& point) {
  raz::CRouteSegment* seg = segmentAt(segment);
  if (seg == nullptr || !HasShape(*seg)) return 0;
  const tag_GeoPoint* p = seg->shapePoints;
  double walked = 0;
  for (unsigned int i = 0; i + 1u < seg->pointCount; ++i) {
    const double e = Distance(p[i], p[i + 1]);
    // With edges of 40 and 60, a distance of 70 falls on the second edge, 30 of 60 along it. An
    // edge of no length can pass this test, for example at distance 0 with a repeated first point,
    // and must not reach the division in Between.
    if (walked + e >= distance) {
      point = e == 0 ? p[i + 1] : Between(p[i], p[i + 1], distance - walked, e);
      return 1;
    }
    walked += e;
  }
  // A distance beyond the segment gives its last point and still returns 1, so the caller cannot
  // tell the two cases apart by the result.
  point = p[seg->pointCount - 1u];
  return 1;
}

int CRouteForDG::CalcPointAngle_Degree(unsigned int segment, unsigned int point, int& degrees) {
  degrees = 0;
  raz::CRouteSegment* seg = segmentAt(segment);
  if (seg == nullptr || !HasShape(*seg) || point >= seg->pointCount) return 0;
  const tag_GeoPoint& here = seg->shapePoints[point];
  tag_GeoPoint from = here, to = here;
  const bool lastSegment = segment + 1u >= m_route->GetSegmentNum();
  // The angle is that of the edge leaving the point. At a segment's last point that edge leads
  // into the next segment, and only at the end of the route is the arriving edge used instead.
  if (point + 1u < seg->pointCount) {
    to = seg->shapePoints[point + 1u];
  } else if (lastSegment) {
    // The route's last point: the direction of the edge arriving at it.
    if (point == 0) return 0;
    from = seg->shapePoints[point - 1u];
  } else {
    raz::CRouteSegment* next = m_route->GetSegment(segment + 1u);
    if (next == nullptr || !HasShape(*next)) return 0;
    // The next segment usually starts on this point again; step past a start
    // that lies within 2 m so that the edge has a direction.
    to = next->shapePoints[0];
    if (RoundedDistance(here, to) <= 2 && next->pointCount > 1) to = next->shapePoints[1];
  }
  // The cast drops the fraction and does not round: 89.9 degrees becomes 89.
  degrees = static_cast<int>(ToolKit::CalcAngle_Rad(from, to) * 180.0 / kPi);
  return 1;
}

float CRouteForDG::calcSegDirection(unsigned int segment, tag_GeoPoint& point, int mode, unsigned int metres) {
  raz::CRouteSegment* seg = segmentAt(segment);
  // -1 marks a segment with no direction, and `point` is then left untouched. GetSegCrossInfo
  // tests for a negative angle.
  if (seg == nullptr || seg->shapePoints == nullptr || seg->pointCount < 2) return -1.0f;
  const tag_GeoPoint* p = seg->shapePoints;
  const unsigned int n = seg->pointCount;
  const bool fromStart = mode == -1;
  // Edge i runs from p[at(i)] to p[at(i + 1)], walking away from the chosen end.
  auto at = [&](unsigned int i) { return fromStart ? i : n - 1u - i; };
  // If the segment is shorter than `metres`, the loop finds nothing and the far end stands, so the
  // direction spans the whole segment.
  tag_GeoPoint found = p[at(n - 1u)];
  unsigned int sum = 0;
  for (unsigned int i = 0; i + 1u < n; ++i) {
    const tag_GeoPoint& a = p[at(i)];
    const tag_GeoPoint& b = p[at(i + 1u)];
    const unsigned int e = RoundedDistance(a, b);
    // With metres = 5 and edges of 3 and 4, the second edge brings the sum to 7, so the point lies
    // 2 of 4 along it. Since the sum is not above `metres` before the edge is added, an edge that
    // passes it has a length of at least 1 and can be divided by.
    if (sum + e > metres) {
      found = Between(a, b, metres - sum, e);
      break;
    }
    if (sum + e == metres) {
      found = b;
      break;
    }
    sum += e;
  }
  point = found;
  // Both forms point in the direction of travel: from the start to the found point, or from the
  // found point to the end. The result is in radians, unlike CalcPointAngle_Degree.
  const double angle = fromStart ? ToolKit::CalcAngle_Rad(p[0], found) : ToolKit::CalcAngle_Rad(found, p[n - 1u]);
  return static_cast<float>(angle);
}

// --- Junctions ------------------------------------------------------------------

int CRouteForDG::GetSegCrossInfo(unsigned int segment, tag_CrossSearchKey& key) {
  raz::CRouteSegment* seg = segmentAt(segment);
  raz::CRouteSegment* next = segmentAt(segment + 1u);
  if (seg == nullptr || next == nullptr || HaveCross(seg) == 0) return 0;
  if (seg->attributeWords == nullptr || seg->attributeWordCount == 0 || next->attributeWords == nullptr ||
      next->attributeWordCount == 0)
    return 0;
  // The junction lies between the arriving segment's last link and the leaving segment's first, so
  // those two attribute words describe its roads.
  const uint64_t in = seg->attributeWords[seg->attributeWordCount - 1u];
  const uint64_t out = next->attributeWords[0];
  tag_GeoPoint inPoint, outPoint;
  // Samples the arriving road 5 m before the junction and the leaving road 5 m after it. The key
  // is filled only once both directions are known, so a failed call leaves it unchanged.
  const float inAngle = calcSegDirection(segment, inPoint, 0, 5);
  const float outAngle = calcSegDirection(segment + 1u, outPoint, -1, 5);
  // A road without two shape points has no direction to match a picture by.
  if (inAngle < 0 || outAngle < 0) return 0;
  key.inRoad.x = inPoint.x;
  key.inRoad.y = inPoint.y;
  key.inRoad.angle = inAngle;
  key.inRoad.formWay = static_cast<uint8_t>(raz::link_attr::FormWay(in));
  key.inRoad.roadClass = static_cast<uint8_t>(raz::link_attr::RoadClassOf(in));
  key.outRoad.x = outPoint.x;
  key.outRoad.y = outPoint.y;
  key.outRoad.angle = outAngle;
  key.outRoad.formWay = static_cast<uint8_t>(raz::link_attr::FormWay(out));
  key.outRoad.roadClass = static_cast<uint8_t>(raz::link_attr::RoadClassOf(out));
  return 1;
}

int CRouteForDG::GetSegVecCrossInfo(unsigned int segment, tag_VectCrossReqInfo& request) {
  if (m_route == nullptr) return 0;
  const char* id = m_route->GetNaviID();
  // Routes with this id get no request; a route without an id goes on.
  if (id != nullptr && std::strcmp(id, "OfflineNavi") == 0) return 0;
  const unsigned int count = m_route->GetSegmentNum();
  // `count == 0` has to be tested first, or `count - 1` would wrap. The last segment is refused
  // because there is no road leaving it.
  if (count == 0 || segment >= count - 1u) return 0;
  raz::CRouteSegment* seg = segmentAt(segment);
  raz::CRouteSegment* next = segmentAt(segment + 1u);
  if (seg == nullptr || next == nullptr || !HasLinks(*seg) || !HasLinks(*next)) return 0;
  const uint8_t main = seg->mainAction, assistant = seg->assistantAction;
  if (main == raz::MainAction_EntryRing || main == raz::MainAction_LeaveRing) return 0;
  // These are the special turns 5 and 36, the toll gate (34) and the via point (35). Special turn
  // 33 is not in the list and goes on.
  if (assistant == 5 || assistant == 34 || assistant == 35 || assistant == 36) return 0;

  const unsigned int inLink = seg->linkCount - 1u;
  int inOwner = 0, outOwner = 0;
  if (!GetLinkOwnerShip(segment, inLink, inOwner) || !GetLinkOwnerShip(segment + 1u, 0, outOwner)) return 0;
  if (inOwner != 0 || outOwner != 0) return 0;

  unsigned int points = 0;
  tag_GeoPoint in1, in2;
  raz::RoadClass inClass = static_cast<raz::RoadClass>(7);
  raz::Formway inForm = static_cast<raz::Formway>(1);
  // `points` must start at 0, because GetLinkPointSum can succeed without writing it. Two points
  // are needed, as the last edge before the junction is what goes into the request.
  if (!GetLinkPointSum(segment, inLink, points) || points < 2) return 0;
  if (!GetLinkPoint(segment, inLink, points - 2u, in1) || !GetLinkPoint(segment, inLink, points - 1u, in2)) return 0;
  if (!GetLinkRoadClass(segment, inLink, inClass) || !GetLinkFormWay(segment, inLink, inForm)) return 0;

  unsigned int outLink = 0;
  for (unsigned int i = 0; i < next->linkCount; ++i) {
    // Takes the first link of the leaving segment whose form way is not 2: form ways 2, 2, 1 give
    // link 2. If every link has form way 2, `outLink` stays at 0.
    if (raz::link_attr::FormWay(next->LinkAttribute(i)) != 2) {
      outLink = i;
      break;
    }
  }
  tag_GeoPoint out1, out2;
  raz::RoadClass outClass = static_cast<raz::RoadClass>(7);
  raz::Formway outForm = static_cast<raz::Formway>(1);
  if (!GetLinkPoint(segment + 1u, outLink, 0, out1) || !GetLinkPoint(segment + 1u, outLink, 1, out2)) return 0;
  if (!GetLinkRoadClass(segment + 1u, outLink, outClass) || !GetLinkFormWay(segment + 1u, outLink, outForm)) return 0;

  request.inX1 = in1.x;
  request.inY1 = in1.y;
  request.inX2 = in2.x;
  request.inY2 = in2.y;
  request.outX1 = out1.x;
  request.outY1 = out1.y;
  request.outX2 = out2.x;
  request.outY2 = out2.y;
  // Packs the form way into the high four bits and the road class into the low four: form way 1
  // with class 7 gives 0x17. Anything above 15 loses its upper bits.
  request.inRF = static_cast<uint8_t>((inForm & 0xF) << 4 | (inClass & 0xF));
  request.outRF = static_cast<uint8_t>((outForm & 0xF) << 4 | (outClass & 0xF));
  request.key = segment;
  return 1;
}

// --- Signposts ------------------------------------------------------------------

int CRouteForDG::GetTarget(unsigned int segment, int maxItems, char16_t* buffer, int& length) {
  // `length` works both ways: it brings in the buffer's capacity in characters and takes out the
  // number written, without the terminator. It must therefore be set again before each call.
  const int capacity = length;
  length = 0;
  if (maxItems <= 0 || buffer == nullptr || capacity <= 0) return 0;
  raz::CRouteSegment* seg = segmentAt(segment);
  if (seg == nullptr || seg->signpostText == nullptr || seg->signpostTextLength == 0) return 0;
  const char16_t* text = seg->signpostText;
  const int n = seg->signpostTextLength;
  int used = 0, items = 0;
  int i = 0;
  // Items are parted by ':' and begin with their kind character, which is not copied. The text
  // ":#ABC:9X:3DE" gives "ABC", the separator and "DE", so 2 items and length 6. Skipped kinds do
  // not use up `maxItems`.
  while (i < n && items < maxItems) {
    while (i < n && text[i] == u':') ++i;
    if (i >= n) break;
    const int start = i;
    while (i < n && text[i] != u':') ++i;
    if (!IsSpokenSignpostKind(text[start])) continue;
    // A capacity of 5 takes a first item of 3 characters (3 + 1 < 5), a capacity of 4 does not.
    // The first item that does not fit ends the list, even if a later one is shorter.
    const int content = i - start - 1;
    // Keeps room for the separator before the next item or the terminator.
    if (used + content + 1 >= capacity) break;
    if (items > 0) buffer[used++] = u'\uFF0C';
    std::copy(text + start + 1, text + i, buffer + used);
    used += content;
    ++items;
  }
  if (used < capacity) buffer[used] = 0;
  length = used;
  return items;
}

// --- Forks ----------------------------------------------------------------------

int CRouteForDG::CalcMixForkNum(unsigned int segment, unsigned int link, int& count) {
  count = 0;
  raz::CRouteSegment* seg = segmentAt(segment);
  if (seg == nullptr) return 0;
  // A link index past the end is a success with no forks, unlike a missing segment.
  if (seg->links == nullptr || link >= seg->linkCount) return 1;
  int n = 0;
  for (unsigned int i = link; i < seg->linkCount; ++i) {
    // One link with this flag, anywhere from `link` to the end, voids the whole count: the call
    // returns 0 and `count` stays 0 even if forks were already met.
    if (seg->links[i].linkFlags & 0x02) return 0;
    if (seg->links[i].fork) ++n;
  }
  count = n;
  return 1;
}

int CRouteForDG::GetFirstMixForkDist(unsigned int segment, unsigned int& distance) {
  distance = 0;
  raz::CRouteSegment* seg = segmentAt(segment);
  if (seg == nullptr || !HasLinks(*seg)) return 0;
  unsigned int sum = 0;
  for (unsigned int i = 0; i < seg->linkCount; ++i) {
    // The link's own length is added before its fork is tested, so the distance runs from the
    // segment's start to the end of the forking link: 100 followed by a forking 50 gives 150.
    sum += seg->links[i].length;
    if (seg->links[i].fork) {
      distance = sum;
      return 1;
    }
  }
  return 0;
}

int CRouteForDG::CalcForkInfo(unsigned int segment, unsigned int point, const tag_GeoPoint& position, int& count,
                              unsigned int& toFirst, unsigned int& toSecond) {
  count = 0;
  toFirst = 0;
  toSecond = 0;
  raz::CRouteSegment* seg = segmentAt(segment);
  // The last shape point is refused too, as it has no edge ahead within this segment.
  if (seg == nullptr || !HasShape(*seg) || point >= seg->pointCount || point + 1u >= seg->pointCount) return 0;
  unsigned int k = 0;
  if (!GetLinkIndex(segment, point, k)) return 0;
  const raz::CLinkSeg* links = seg->links;
  int forks = 0;
  unsigned int c = 0, d = 0;
  for (unsigned int i = k; i < seg->linkCount; ++i) {
    if (!links[i].fork) continue;
    // `c` and `d` are the first and second forking links from the car's link on. With a single
    // fork `d` stays equal to `c`, so both distances come out the same. Further forks only raise
    // the count.
    if (forks == 0) c = d = i;
    if (forks == 1) d = i;
    ++forks;
  }
  if (forks == 0) return 1;

  unsigned int first = 0, end = 0;
  if (!linkPointRange(*seg, k, first, end)) return 0;
  const tag_GeoPoint* p = seg->shapePoints;
  double e = 0;
  tag_GeoPoint from = position;
  // Measures from the car through the shape points to the end of its link, rounding once at the
  // end so that the errors of short edges do not add up.
  for (unsigned int j = point + 1u; j <= end; ++j) {
    e += Distance(from, p[j]);
    from = p[j];
  }
  const unsigned int toLinkEnd = static_cast<unsigned int>(e + 0.5);
  unsigned int sum = toLinkEnd;
  // Adds whole links up to the second fork. With 40 metres left on the car's link and forking
  // links of 100 and 50 after it, `toFirst` is 140 and `toSecond` is 190. A fork on the car's own
  // link is not seen by this loop and is set separately below.
  for (unsigned int i = k + 1u; i <= d; ++i) {
    sum += links[i].length;
    if (i == c) toFirst = sum;
  }
  if (c == k) toFirst = toLinkEnd;
  toSecond = sum;
  count = forks;
  return 1;
}

// --- Cameras, tolls, tunnels ------------------------------------------------------

tag_DGCameraInfo* CRouteForDG::GetAllCamera(int& count) {
  count = 0;
  if (m_route == nullptr) return nullptr;
  const unsigned int segments = m_route->GetSegmentNum();
  // The first pass counts and the second fills. Both must skip the same segments and links, or the
  // second would write past the array or leave entries unfilled.
  int total = 0;
  for (unsigned int s = 0; s < segments; ++s) {
    raz::CRouteSegment* seg = m_route->GetSegment(s);
    if (seg == nullptr || seg->links == nullptr) continue;
    for (unsigned int i = 0; i < seg->linkCount; ++i) {
      if (seg->links[i].cameras != nullptr) total += seg->links[i].cameraCount;
    }
  }
  if (total == 0) return nullptr;
  // The caller owns the array and releases it with delete[]. Without cameras the result is null
  // and there is nothing to release.
  auto* out = new tag_DGCameraInfo[total];
  int at = 0;
  for (unsigned int s = 0; s < segments; ++s) {
    raz::CRouteSegment* seg = m_route->GetSegment(s);
    if (seg == nullptr || seg->links == nullptr) continue;
    for (unsigned int i = 0; i < seg->linkCount; ++i) {
      const raz::CLinkSeg& link = seg->links[i];
      if (link.cameras == nullptr) continue;
      for (unsigned int c = 0; c < link.cameraCount; ++c, ++at) {
        out[at].type = link.cameras[c].type;
        out[at].speedLimit = link.cameras[c].speedLimit;
        out[at].lon = transToDouble(static_cast<unsigned int>(link.cameras[c].x));
        out[at].lat = transToDouble(static_cast<unsigned int>(link.cameras[c].y));
      }
    }
  }
  count = total;
  return out;
}

int CRouteForDG::GetChargeInfo(unsigned int segment, unsigned int& tollLength, unsigned int& tollCost) {
  tollLength = 0;
  tollCost = 0;
  if (m_route == nullptr) return 0;
  const unsigned int count = m_route->GetSegmentNum();
  for (unsigned int s = segment; s < count; ++s) {
    raz::CRouteSegment* seg = m_route->GetSegment(s);
    if (seg == nullptr) break;
    tollLength += seg->tollLength;
    tollCost += seg->tollCost;
    // The test comes after the sums, so the cost of the segment that ends the toll stretch is
    // still included. Toll lengths 800, 500 and 0 with costs 10, 5 and 2 give 1300 and 17.
    if (seg->tollLength == 0) break;
  }
  return 1;
}

int CRouteForDG::IsLongTunnel(unsigned int segment) {
  raz::CRouteSegment* seg = segmentAt(segment);
  if (seg == nullptr || !HasLinks(*seg)) return 0;
  unsigned int sum = 0;
  for (unsigned int i = 0; i < seg->linkCount; ++i) {
    // Only the unbroken run of tunnel links at the segment's start counts; a tunnel that begins
    // after another link is not seen. Links of 600 and 400 make exactly 1000 and give 0, while 600
    // and 401 give 1.
    if (raz::link_attr::Type(seg->LinkAttribute(i)) != raz::LinkType_Tunnel) break;
    sum += seg->links[i].length;
  }
  return sum > 1000 ? 1 : 0;
}

// --- Congestion ahead -------------------------------------------------------------

int CRouteForDG::GetDistToNextCongestion(unsigned int segment, unsigned int remaining, unsigned int& distance,
                                         int& reachedEnd) {
  distance = 0;
  reachedEnd = 0;
  if (m_route == nullptr) return 0;
  // A segment index past the route is answered as the route's end, not as an error.
  if (segment >= m_route->GetSegmentNum()) {
    reachedEnd = 1;
    return 1;
  }
  raz::CRouteSegment* seg = m_route->GetSegment(segment);
  if (seg == nullptr || remaining > seg->length) return 0;
  if (remaining == 0) {
    reachedEnd = 1;
    return 1;
  }
  unsigned int sum = 0;
  const bool ended = WalkAhead(*m_route, segment, remaining, [&](const raz::CLinkSeg& link, unsigned int part) {
    const uint8_t status = link.trafficStatus.load();
    // Stops before adding the part, so the distance reaches to the start of the congested link, or
    // is 0 when the car is already on one.
    if (status == 2 || status == 3) return true;
    sum += part;
    // Ends the search at 2000 metres. Parts of 1500 and 700 give 2200 with `reachedEnd` 0, so a
    // distance of 2000 or more means that no congestion was met within it.
    return sum > 1999;
  });
  distance = sum;
  reachedEnd = ended ? 1 : 0;
  return 1;
}

// Takes one part of the walk and returns 1 when the congestion is over. Parts of 200 (status 3),
// 60 (status 0), 100 (status 3), 50 (status 2) and 80 (status 3), then status 1, give a length of
// 430 and a jam length of 300: gaps are not added, and status 3 stops counting as jam once status
// 2 has been met.
int CRouteForDG::isSumQuit(unsigned int status, unsigned int part, unsigned int& length, unsigned int& jamLength,
                           unsigned int& gap, int& slowMet) {
  switch (status) {
    case 2:
      length += part;
      gap = 0;
      slowMet = 1;
      return 0;
    case 3:
      length += part;
      if (!slowMet) jamLength += part;
      gap = 0;
      return 0;
    case 1:
      return 1;
    default:
      // The gap is reset by each congested part, so only 100 metres or more in one stretch end the
      // congestion. Two gaps of 60 with a jam between them do not.
      gap += part;
      return gap > 99 ? 1 : 0;
  }
}

int CRouteForDG::GetCongestionDist(unsigned int segment, unsigned int remaining, unsigned int& length,
                                   unsigned int& jamLength, int& reachedEnd) {
  length = 0;
  jamLength = 0;
  reachedEnd = 0;
  if (m_route == nullptr) return 0;
  if (segment >= m_route->GetSegmentNum()) {
    reachedEnd = 1;
    return 1;
  }
  raz::CRouteSegment* seg = m_route->GetSegment(segment);
  if (seg == nullptr || remaining > seg->length) return 0;
  if (remaining == 0) {
    reachedEnd = 1;
    return 1;
  }
  // Kept outside the visitor so that the gap and the slow mark carry over from link to link and
  // across segments. The count starts at the car, so a first link with status 1 gives a length of
  // 0 even if there is congestion further on.
  unsigned int gap = 0;
  int slowMet = 0;
  const bool ended = WalkAhead(*m_route, segment, remaining, [&](const raz::CLinkSeg& link, unsigned int part) {
    return isSumQuit(link.trafficStatus.load(), part, length, jamLength, gap, slowMet) != 0;
  });
  reachedEnd = ended ? 1 : 0;
  return 1;
}

// --- Traffic lights ------------------------------------------------------------------

int CRouteForDG::HaveTrafficLight(unsigned int segment, unsigned int& distance) {
  distance = 0;
  raz::CRouteSegment* seg = segmentAt(segment);
  if (seg == nullptr || !HasLinks(*seg)) return 0;
  const raz::CLinkSeg* links = seg->links;
  const unsigned int last = seg->linkCount - 1u;
  if (!links[last].trafficLight) return 0;
  unsigned int sum = links[last].length;
  // Walks back from the link before the last; the form `i-- > 0` lets an unsigned index reach 0
  // without wrapping. Only a link that is both branched and has a light ends the walk, and it is
  // not added. Lengths 100 (both), 80 and 60 (light) give 140.
  for (unsigned int i = last; i-- > 0;) {
    if (links[i].branched && links[i].trafficLight) break;
    sum += links[i].length;
  }
  distance = sum;
  return 1;
}

int CRouteForDG::GetLastTwoTrafficLight(unsigned int segment, unsigned int fromLink, unsigned int& distance) {
  distance = 0;
  raz::CRouteSegment* seg = segmentAt(segment);
  if (seg == nullptr || !HasLinks(*seg)) return 0;
  const raz::CLinkSeg* links = seg->links;
  const unsigned int n = seg->linkCount;
  if (!links[n - 1u].trafficLight) return 0;
  unsigned int sum = links[n - 1u].length;
  distance = sum;
  // No link lies between `fromLink` and the last one. The call returns 0, but the last link's
  // length has already been put in `distance`.
  if (n < 2 || n - 2u < fromLink) return 0;
  int lights = 1;
  for (unsigned int i = n - 1u; i-- > fromLink;) {
    if (links[i].trafficLight) ++lights;
    // Adds lengths only until the second light is met, so the distance runs from that light's link
    // end to the segment's end. Lengths 50 (light), 70 and 30 (light) give 100. The loop goes on
    // only to count, as a third light makes the result 0.
    if (lights == 1) sum += links[i].length;
  }
  distance = sum;
  return lights == 2 ? 1 : 0;
}

int CRouteForDG::GetFrontTrafficLight(unsigned int segment, int link, unsigned int maxDistance, int& count,
                                      unsigned int& distance, int& lightLink, int& isLight) {
  count = 0;
  distance = 0;
  isLight = 0;
  lightLink = link;
  raz::CRouteSegment* seg = segmentAt(segment);
  if (seg == nullptr || !HasLinks(*seg) || link < 0 || static_cast<unsigned int>(link) >= seg->linkCount) return 0;
  const raz::CLinkSeg* links = seg->links;
  const unsigned int n = seg->linkCount;
  const unsigned int last = n - 1u;
  const unsigned int from = static_cast<unsigned int>(link);
  const bool lastHasLight = links[last].trafficLight != 0;
  // Falls back to the last link, so a walk that finds nothing names the segment's end.
  lightLink = static_cast<int>(last);

  // Walk to the first link that counts as a stop, within the maximum distance.
  bool found = false, ranPast = false;
  unsigned int foundAt = last;
  uint64_t sum = 0;
  for (unsigned int i = from;; ++i) {
    if (i >= n) {
      ranPast = true;
      break;
    }
    if (links[i].trafficLight) {
      isLight = 1;
      found = true;
      foundAt = i;
      break;
    }
    // Without a light on the last link, a fork on the link before it counts as a stop as well,
    // though `isLight` stays 0.
    if (!lastHasLight && n >= 2 && i == n - 2u && links[i].fork) {
      found = true;
      foundAt = i;
      break;
    }
    sum += links[i].length;
    // Tested after adding, so a link is examined if it begins within `maxDistance`, even when it
    // ends beyond it. With a limit of 300 and links of 200, 150 and 100, the second is examined
    // and the third is not.
    if (sum > maxDistance) break;
  }
  if (found) {
    count = 1;
    lightLink = static_cast<int>(foundAt);
  }
  // A fork or lane junction at the car's own link, just behind the car.
  if (!lastHasLight && !found && from != last && sum != 0 && sum - links[from].length <= 199 &&
      (links[from].fork || (links[from].branched && links[from].laneInfo != 0))) {
    isLight = 0;
    count = 1;
    lightLink = link;
  }
  // The segment's end is one more stop, unless the stop found is the last link itself. A light on
  // link 2 of five links gives a count of 2, a light on the last link gives 1.
  if (ranPast || (found && foundAt < last)) ++count;
  if (count == 0) return 0;
  // The distance runs from the end of the chosen link to the segment's end, not from the car.
  const int result = GetLinkToExitDistance(segment, static_cast<unsigned int>(lightLink), distance);
  if (ranPast) return count == 1 ? result : 0;
  return result;
}

int CRouteForDG::GetAllTrafficLight(unsigned int segment, unsigned int maxDistance, int& count, unsigned int& distance,
                                    int& firstLink, int& hasLight) {
  count = 0;
  distance = 0;
  hasLight = 0;
  firstLink = 0;
  raz::CRouteSegment* seg = segmentAt(segment);
  if (seg == nullptr || !HasLinks(*seg)) return 0;
  const raz::CLinkSeg* links = seg->links;
  const unsigned int n = seg->linkCount;
  const unsigned int last = n - 1u;
  const bool lastHasLight = links[last].trafficLight != 0;
  firstLink = static_cast<int>(last);
  uint64_t total = 0;
  for (unsigned int i = 0; i < n; ++i) {
    const raz::CLinkSeg& l = links[i];
    // Counts up until the first stop, where it is set back to 0, so it ends as the length walked
    // after that stop. Lengths 100, 80 (light), 60 and 40 within the limit give distance 100,
    // count 2 and first link 1.
    distance += l.length;
    total += l.length;
    // The last link counts as a stop with or without a light, which is why `hasLight` is reported
    // separately.
    const bool counts = i == last || l.trafficLight ||
                        (!lastHasLight && n >= 2 && i == n - 2u && (l.fork || (l.branched && l.laneInfo != 0)));
    if (counts) {
      if (l.trafficLight) hasLight = 1;
      if (count == 0) {
        firstLink = static_cast<int>(i);
        distance = 0;
      }
      ++count;
    }
    // Checked after the link was counted, so a stop on the link that crosses the limit is still
    // included.
    if (total > maxDistance) break;
  }
  return count > 0 ? 1 : 0;
}

// --- Curves and slopes ---------------------------------------------------------------

std::pair<const raz::RouteCurvePoint*, const raz::RouteCurvePoint*> CRouteForDG::linkCurves(unsigned int segment,
                                                                                           unsigned int link) {
  const raz::RouteGuidanceExtras* extras = m_route != nullptr ? m_route->GetGuidanceExtras() : nullptr;
  if (extras == nullptr || extras->curves.empty()) return {nullptr, nullptr};
  const raz::RouteCurvePoint* begin = extras->curves.data();
  const raz::RouteCurvePoint* end = begin + extras->curves.size();
  // The searches need the curves sorted by segment and then by link; in any other order they would
  // miss entries. Two comparators are needed because lower_bound passes the element first and
  // upper_bound passes the key first. A link without curves gives an empty range.
  const auto before = [](const raz::RouteCurvePoint& c, std::pair<unsigned int, unsigned int> key) {
    return c.segment != key.first ? c.segment < key.first : c.link < key.second;
  };
  const auto after = [](std::pair<unsigned int, unsigned int> key, const raz::RouteCurvePoint& c) {
    return key.first != c.segment ? key.first < c.segment : key.second < c.link;
  };
  const std::pair<unsigned int, unsigned int> key{segment, link};
  return {std::lower_bound(begin, end, key, before), std::upper_bound(begin, end, key, after)};
}

int CRouteForDG::GetLinkCurveSum(unsigned int segment, unsigned int link, unsigned int& count) {
  count = 0;
  if (linkAt(segment, link) == nullptr) return 0;
  const auto [first, last] = linkCurves(segment, link);
  // An existing link without curves is a success with count 0; 0 is returned only when the link
  // itself is missing.
  count = static_cast<unsigned int>(last - first);
  return 1;
}

int CRouteForDG::GetLinkCurve(unsigned int segment, unsigned int link, unsigned int index, raz::RouteCurvePoint& curve) {
  curve = raz::RouteCurvePoint{};
  if (linkAt(segment, link) == nullptr) return 0;
  const auto [first, last] = linkCurves(segment, link);
  // This also covers a route without curve data: both pointers are then null, their difference is
  // 0, and every index is refused before `first` is read.
  if (index >= static_cast<unsigned int>(last - first)) return 0;
  curve = first[index];
  return 1;
}

int CRouteForDG::GetSegSlope(unsigned int segment) {
  if (segmentAt(segment) == nullptr) return raz::kSlopeNone;
  const raz::RouteGuidanceExtras* extras = m_route->GetGuidanceExtras();
  // The slope list is indexed by segment and may be shorter than the route; segments beyond it
  // have no slope.
  if (extras == nullptr || segment >= extras->slopes.size()) return raz::kSlopeNone;
  const uint8_t slope = extras->slopes[segment];
  // Any stored value other than up or down is reported as none, so callers see only the three
  // known constants.
  return slope == raz::kSlopeUp || slope == raz::kSlopeDown ? int{slope} : int{raz::kSlopeNone};
}

// --- Remaining distance and time ---------------------------------------------------

int CRouteForDG::GetRemainLength(unsigned int segment, unsigned int point, const tag_GeoPoint& car,
                                 unsigned int& routeRemain, unsigned int& segmentRemain) {
  // Cleared before the route is asked, so that both distances read 0 when there is no route.
  routeRemain = 0;
  segmentRemain = 0;
  if (m_route == nullptr) return 0;
  return m_route->GetRemainLength(segment, point, car, routeRemain, segmentRemain);
}

// `segmentRemain` is an input here, the metres left in the segment, which GetRemainLength
// supplies; call that one first.
int CRouteForDG::GetRemainTime(unsigned int segment, unsigned int segmentRemain, unsigned int& routeTime,
                               unsigned int& segmentTime) {
  routeTime = 0;
  segmentTime = 0;
  if (m_route == nullptr) return 0;
  return m_route->GetRemainTime(segment, segmentRemain, routeTime, segmentTime);
}
