/*
 * Matches each fix to an edge of the walking route and decides when a new route is needed.
 * MapMatchProcess collects nearby edges, weighs them by distance, sorts them so that the best is
 * first, judges whether the walker has left the route, and organises the result. If no edge
 * remains, JudgeMissingCandidates decides how long to wait. State from earlier fixes steers these
 * steps: the previous and the last successful match, the off-route and corner counters, and the
 * entrance found so far.
 */
#include "vudo/position/lmm.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "vudo/baselib/navi_util.hpp"
#include "vudo/baselib/tool_kit.hpp"
#include "vudo/core/route/route_segment.hpp"
#include "vudo/position/gps_parser.hpp"

namespace vudo {
namespace {

using VUDO_BaseLib::Metres;
using VUDO_BaseLib::ToolKit;

// 400 lies outside the range of headings and stands for no usable value. The device heading counts
// when it is less than 30 degrees from the course.
int HeadingOf(const GPSINFO& fix) {
  if (!std::isfinite(fix.heading) || !std::isfinite(fix.course)) return 400;
  if (AngleDiff(fix.heading, fix.course) >= 30) return 400;
  // A host heading beyond one turn is taken modulo 360 before it becomes an
  // integer (a huge value would not fit an int).
  double heading = std::fmod(fix.heading, 360.0);
  // fmod keeps the sign, so -30 becomes 330 here.
  if (heading < 0) heading += 360.0;
  return static_cast<int>(heading);
}

// Converting a double that does not fit an int is undefined, so it is clamped first; NaN and
// infinities give 0.
int Truncated(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int>(std::clamp(v, -2147483647.0, 2147483647.0));
}

}  // namespace

CLMM::~CLMM() {
  if (m_route != nullptr) m_route->DecreaseRefNum();
}

// A null argument keeps what is already held. The route is held by reference count, while the
// flags and the parser are plain pointers that must stay alive as long as fixes are matched.
int CLMM::Init(IRoute* route, std::vector<uint8_t>* segmentFlags, CGPSParser* parser) {
  if (route != nullptr) {
    if (m_route != nullptr) m_route->DecreaseRefNum();
    m_route = route;
    m_route->IncreaseRefNum();
    m_routeId = m_route->GetUniqueID();
  }
  if (segmentFlags != nullptr) m_flags = segmentFlags;
  if (parser != nullptr) m_parser = parser;
  return 1;
}

double CLMM::DistanceTo(uint32_t x, uint32_t y, const tag_GeoPoint& p) const { return Metres({x, y}, p); }

int CLMM::GetWeightMean() const {
  // Five 32-bit weights can exceed 32 bits when added, hence the wider sum.
  uint64_t sum = 0;
  for (uint32_t w : m_weights) sum += w;
  return static_cast<int>(sum / 5);
}

// The straight line from the first successful match to the last, not the length along the route; 0
// until five matches have been made.
int CLMM::GetTravelDistance() const {
  if (!m_matchedFive || !m_haveOrigin) return 0;
  return Truncated(Metres(m_origin, {m_lastSuccess.lon, m_lastSuccess.lat}));
}

void CLMM::GetMatchProjectResult(VPLocation& out) const {
  out = m_result;
  const LinkMatchInfo* best = Best();
  if (best == nullptr) {
    out.matchState = 3;
    return;
  }
  tag_GeoPoint foot;
  ToolKit::Pt2Line(best->edge, {m_fix.lon, m_fix.lat}, foot);
  // A foot 100 m or more away is not used: the position stays as reported and state 3 says there
  // is no projection.
  if (DistanceTo(m_fix.lon, m_fix.lat, foot) < 100) {
    out.lon = foot.x;
    out.lat = foot.y;
  } else {
    out.matchState = 3;
  }
}

int CLMM::MapMatchProcess(const GPSINFO* fix) {
  if (fix == nullptr) return 0;
  m_fix = *fix;
  // The result starts as the plain fix with state 0. Later steps overwrite it when a match holds,
  // so an early exit still reports the received position.
  m_result = VPLocation{};
  m_result.valid = 1;
  m_result.matchState = 0;
  m_result.lon = m_fix.lon;
  m_result.lat = m_fix.lat;
  m_result.direction = Truncated(m_fix.course);
  m_result.speed = Truncated(m_fix.speed);
  m_result.routeId = m_routeId;
  m_result.time = m_fix.time;
  m_result.heading = Truncated(std::isfinite(m_fix.heading) ? m_fix.heading : 400);
  m_probe = RouteSegMentInfoForProbe{};
  m_nearEntrance = false;
  Collect();
  AdvanceEntranceSearch();
  if (!m_candidates.empty()) {
    Weight();
    // Weight can drop every candidate, so the list is tested again before its first element is
    // read.
    if (!m_candidates.empty()) {
      m_noCandidates = 0;
      Sort(0, static_cast<int>(m_candidates.size()) - 1);
      JudgeOffRoute();
      Organise();
    }
  }
  // The last judgement is skipped while a reroute is already requested; Organise withdraws the
  // request once a fix matches again.
  if (m_candidates.empty() && !m_reroute) JudgeMissingCandidates();
  // 10000 records a fix without candidates. Kept candidates weigh at most 3000, so misses stand
  // out in the mean: four weights of 300 and one miss average 2240.
  m_weights[m_weightIndex] = m_candidates.empty() ? 10000u : m_candidates[0].weight;
  m_weightIndex = (m_weightIndex + 1) % 5;
  return 1;
}

void CLMM::Collect() {
  m_candidates.clear();
  if (m_route == nullptr) return;
  const int h = CNaviUtil::CalcMapDistWithRealDist(100);
  const double lat = m_fix.lat / ToolKit::kUnitsPerDegree;
  const int w = static_cast<int>(h * std::cos(lat * std::numbers::pi / 180));
  // Both helpers stop at the ends of the unsigned range, as a wrapped bound would turn the window
  // inside out.
  auto lo = [](uint32_t v, int d) { return v > uint32_t(std::abs(d)) ? v - uint32_t(std::abs(d)) : 0u; };
  auto hi = [](uint32_t v, int d) {
    const uint64_t r = uint64_t(v) + uint64_t(std::abs(d));
    return r > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(r);
  };
  m_minX = lo(m_fix.lon, w);
  m_maxX = hi(m_fix.lon, w);
  m_minY = lo(m_fix.lat, h);
  m_maxY = hi(m_fix.lat, h);
  const int segments = m_route->GetSegmentNum();
  // Normally the search starts at the previous match's segment, so passed segments are not matched
  // again. Once off-route fixes are being counted, it covers the whole route.
  const int from = m_offCount != 0 ? 0 : std::clamp(m_previous.valid ? m_previous.segment : 0, 0, segments);
  for (int s = from; s < segments; ++s) {
    const CRouteSegment* seg = m_route->GetSegment(s);
    if (seg == nullptr) continue;
    if (m_flags != nullptr && seg->tableIndex < m_flags->size()) {
      // A flagged segment is skipped, and one looked at here is flagged. Collect does not clear
      // the flags, so they must be reset between fixes for a segment to be found again.
      if ((*m_flags)[seg->tableIndex] != 0) continue;
      (*m_flags)[seg->tableIndex] = 1;
    }
    if (seg->indoor != 0 || seg->shapePoints.size() < 2) continue;
    for (size_t j = 0; j + 1 < seg->shapePoints.size(); ++j) {
      const tag_GeoPoint& a = seg->shapePoints[j];
      const tag_GeoPoint& b = seg->shapePoints[j + 1];
      // An edge is dropped when both ends lie beyond the same side of the window. A diagonal edge
      // may pass without touching it; Weight then removes it by its real distance.
      if ((a.x < m_minX && b.x < m_minX) || (a.y < m_minY && b.y < m_minY) || (a.x > m_maxX && b.x > m_maxX) ||
          (a.y > m_maxY && b.y > m_maxY)) {
        continue;
      }
      LinkMatchInfo c;
      c.routeId = m_routeId;
      c.segment = s;
      c.point = static_cast<int>(j);
      c.edge = {a, b};
      m_candidates.push_back(c);
      if (static_cast<int>(m_candidates.size()) >= kMaxCandidates) return;
    }
  }
}

// Judged by the last successful match, not by the current fix.
bool CLMM::PassedEntrance() const {
  return m_entranceSegment < m_lastSuccess.segment ||
         (m_entranceSegment == m_lastSuccess.segment && m_lastSuccess.point >= m_entrancePoint);
}

// Looks ahead for the next link with a service flag, one segment per fix at most. A found entrance
// is kept until five matches were made, the walker's last match is beyond its segment and more
// than 2000 m away from it.
void CLMM::AdvanceEntranceSearch() {
  if (m_route == nullptr) return;
  if (m_entranceActive) {
    const bool keep = !m_matchedFive || !(m_lastSearched < m_lastSuccess.segment) ||
                      DistanceTo(m_lastSuccess.lon, m_lastSuccess.lat, m_entrance) <= 2000;
    if (keep) return;
    m_entranceActive = false;
  }
  const int segments = m_route->GetSegmentNum();
  if (m_lastSearched >= segments - 1) return;
  const int s = ++m_lastSearched;
  const CRouteSegment* seg = m_route->GetSegment(s);
  if (seg == nullptr) return;
  for (size_t l = 0; l < seg->links.size(); ++l) {
    if (seg->links[l].serviceFlag == 0) continue;
    const uint32_t p = seg->LinkEndPoint(static_cast<uint32_t>(l));
    if (p >= seg->shapePoints.size()) return;
    m_entranceSegment = s;
    m_entrancePoint = static_cast<int>(p);
    m_entrance = seg->shapePoints[p];
    m_entranceActive = true;
    return;
  }
}

// The weight is 30 per metre, and 3001 or more is dropped: 100 m gives 3000 and stays, 101 m gives
// 3030 and goes.
void CLMM::Weight() {
  for (size_t i = 0; i < m_candidates.size();) {
    LinkMatchInfo& c = m_candidates[i];
    ToolKit::Pt2Line(c.edge, {m_fix.lon, m_fix.lat}, c.projection);
    c.distance = DistanceTo(m_fix.lon, m_fix.lat, c.projection);
    const double w = 30 * c.distance;
    c.weight = w >= 4294967295.0 || !std::isfinite(w) ? 0xFFFFFFFFu : static_cast<uint32_t>(w);
    if (c.weight >= 3001) {
      // The last candidate fills the gap, and i stays put because that candidate has not been
      // weighed yet. The order lost here is restored by Sort.
      c = m_candidates.back();
      m_candidates.pop_back();
      continue;
    }
    ++i;
  }
}

// Ascending weight; the first element of each range is the pivot and
// elements move into the hole, so ties come out in this sort's own order.
void CLMM::Sort(int lo, int hi) {
  // Weights 5, 3, 9, 5 become 3, 5, 9, 5 in the first pass: the 3 moves into the hole at the front
  // and the pivot lands in slot 1.
  while (lo < hi) {
    const LinkMatchInfo pivot = m_candidates[static_cast<size_t>(lo)];
    int i = lo, j = hi;
    while (i < j) {
      while (i < j && m_candidates[static_cast<size_t>(j)].weight >= pivot.weight) --j;
      m_candidates[static_cast<size_t>(i)] = m_candidates[static_cast<size_t>(j)];
      while (i < j && m_candidates[static_cast<size_t>(i)].weight <= pivot.weight) ++i;
      m_candidates[static_cast<size_t>(j)] = m_candidates[static_cast<size_t>(i)];
    }
    m_candidates[static_cast<size_t>(i)] = pivot;
    // The smaller side recursively, the larger in the loop: bounded depth.
    if (i - lo < hi - i) {
      Sort(lo, i - 1);
      lo = i + 1;
    } else {
      Sort(i + 1, hi);
      hi = i - 1;
    }
  }
}

// Finds the first segment after the last successful match whose assistant action is 35. It reads
// m_route unchecked, which holds because its caller runs with candidates, and those need a route.
int CLMM::NextWayPointSegment() const {
  const int segments = m_route->GetSegmentNum();
  for (int s = std::max(0, m_lastSuccess.segment + 1); s < segments; ++s) {
    const CRouteSegment* seg = m_route->GetSegment(s);
    if (seg != nullptr && seg->assistantAction == 35) return s;
  }
  return -1;
}

// A fix counts as off the route when its best edge lies past the next segment with action 35, or
// when it is more than 80 m away (2401 / 30) and farther than the fix before. The third in a row
// sets m_offRoute; one good fix clears it. This must run before CrossTurn, which overwrites the
// distance compared here.
void CLMM::JudgeOffRoute() {
  const LinkMatchInfo& best = m_candidates[0];
  m_useRaw = false;
  const int way = NextWayPointSegment();
  const bool beyond = way >= 0 && best.segment > way;
  if (!beyond && !(best.weight >= 2401 && best.distance > m_prevBestDistance)) {
    m_offRoute = false;
    m_offCount = 0;
    return;
  }
  if (m_offCount < 0xFFFF) ++m_offCount;
  if (m_offCount >= 3) m_offRoute = true;
  if (beyond || best.distance > 80) {
    // From here on m_fix is the foot on the route, so later steps that report or measure from the
    // fix use that point. m_useRaw keeps this fix from being recorded as a success.
    m_fix.lon = best.projection.x;
    m_fix.lat = best.projection.y;
    m_useRaw = true;
  }
}

// Recognises a walker who goes straight on where the route turns: the foot stays fixed on the same
// edge while the distance grows beyond 50 m (weight 1501). The first such fix arms the check if
// the next segment turns away, and the following ones count. At a count of 2 the fix is moved to
// the foot; at 4 Organise may ask for a new route.
void CLMM::CrossTurn() {
  const LinkMatchInfo& best = m_candidates[0];
  const bool applies = !m_offRoute && m_fix.speed > 0 && m_previous.valid != 0 &&
                       best.segment == m_previous.segment && best.point == m_previous.point &&
                       m_previous.lon == best.projection.x && m_previous.lat == best.projection.y &&
                       best.distance > 15 && best.distance > m_prevBestDistance && best.weight >= 1501 &&
                       best.weight > m_prevBestWeight;
  if (!applies) {
    m_crossArmed = false;
    m_crossCount = 0;
  } else if (m_crossArmed) {
    if (m_crossCount < 0xFF) ++m_crossCount;
    if (m_crossCount >= 2) {
      m_fix.lon = best.projection.x;
      m_fix.lat = best.projection.y;
    }
  } else {
    const CRouteSegment* seg = m_route->GetSegment(m_previous.segment);
    const CRouteSegment* next = m_route->GetSegment(m_previous.segment + 1);
    // An edge is named by its first point, so with 5 shape points the last edge is point 3, and 3
    // + 2 equals the size.
    if (seg != nullptr && next != nullptr && next->shapePoints.size() >= 2 &&
        best.point + 2 == static_cast<int>(seg->shapePoints.size())) {
      const double a = ToolKit::CalcAngle(best.edge) * 180 / std::numbers::pi;
      const double b = ToolKit::CalcAngle(next->shapePoints[0].x, next->shapePoints[0].y, next->shapePoints[1].x,
                                          next->shapePoints[1].y) *
                       180 / std::numbers::pi;
      if (std::fabs(a - b) > 80) m_crossArmed = true;
    }
  }
  // Stored last, because the test above and JudgeOffRoute both need the values of the previous
  // fix.
  m_prevBestDistance = best.distance;
  m_prevBestWeight = best.weight;
}

void CLMM::LinkCodes() {
  const LinkMatchInfo& best = m_candidates[0];
  const CRouteSegment* seg = m_route->GetSegment(best.segment);
  if (seg != nullptr && !seg->links.empty()) {
    // The last link is assumed unless a later link starts after the matched point. With first
    // points 0, 4, 9 and point 5, the search stops at link 1, as link 2 starts at 9.
    size_t link = seg->links.size() - 1;
    for (size_t l = 0; l + 1 < seg->links.size() && l + 1 < seg->linkFirstPoints.size(); ++l) {
      if (seg->linkFirstPoints[l + 1] > best.point) {
        link = l;
        break;
      }
    }
    const uint32_t word = seg->LinkAttributeWord(static_cast<uint32_t>(link));
    m_result.formWay = static_cast<uint8_t>(LinkAttribute::FormWay(word));
    m_result.roadClass = static_cast<uint8_t>(LinkAttribute::RoadClass(word));
  }
  // A walker who strays within 1000 m of an entrance already passed may be using it, so Organise
  // does not request a reroute for this fix.
  if ((m_offRoute || best.distance > 50) && m_entranceActive && m_matchedFive && PassedEntrance() &&
      DistanceTo(m_fix.lon, m_fix.lat, m_entrance) <= 1000) {
    m_nearEntrance = true;
  }
}

void CLMM::Organise() {
  CrossTurn();
  LinkCodes();
  const LinkMatchInfo best = m_candidates[0];
  // Leaves before any match is written, so the result remains the position as received, without a
  // segment.
  if (m_offRoute || (m_crossCount >= 4 && best.distance > 50)) {
    m_consecutive = 0;
    if (!m_reroute && !m_nearEntrance) m_reroute = true;
    return;
  }
  m_reroute = false;
  const int stored = m_parser != nullptr ? m_parser->GetGPSNodeCnt() : 0;
  // A doubtful match is shown at the fix instead of on the route, but just when the parser holds
  // at least 11 fixes. With a shorter track the foot on the route is still reported.
  if ((m_offCount != 0 || m_crossCount != 0 || best.distance > 50) && stored >= 11) {
    m_result.matchState = 0;
    m_result.lon = m_fix.lon;
    m_result.lat = m_fix.lat;
  } else {
    m_result.matchState = m_useRaw ? 0 : 1;
    m_result.lon = best.projection.x;
    m_result.lat = best.projection.y;
  }
  m_result.routeId = best.routeId;
  m_result.segment = best.segment;
  m_result.point = best.point;
  m_result.direction = Truncated(ToolKit::CalcAngle(best.edge) * 180 / std::numbers::pi);
  m_result.speed = Truncated(m_fix.speed);
  m_result.heading = HeadingOf(m_fix);
  const CRouteSegment* seg = m_route->GetSegment(best.segment);
  if (seg != nullptr && best.point + 2 == static_cast<int>(seg->shapePoints.size())) {
    m_probe.onLastEdge = 1;
    m_probe.linkCode = seg->mainAction;
  }
  // Must come before the m_useRaw test, since BackwardCheck can set that flag.
  if (m_result.matchState == 1) BackwardCheck();
  if (m_useRaw) return;
  if (m_matchedFive) {
    // m_matchedFive stays set once reached. Until then the off-route exit above puts the count
    // back to 0, while a fix without candidates leaves it alone.
    m_consecutive = 0;
  } else if (++m_consecutive >= 5) {
    m_matchedFive = true;
  }
  m_lastSuccess = m_result;
  // The origin is set by the first success and then kept as the start point for GetTravelDistance.
  if (!m_haveOrigin) {
    m_haveOrigin = true;
    m_origin = {m_result.lon, m_result.lat};
  }
}

// Keeps the matched position from sliding back along the route. An earlier segment or an earlier
// point is backwards; on the same edge the distances from its start decide, so 30 m followed by 22
// m is backwards. A forward match becomes the new m_previous, a backward one leaves it unchanged.
bool CLMM::BackwardCheck() {
  const tag_GeoPoint prev{m_previous.lon, m_previous.lat};
  const bool differs = m_previous.lon != m_result.lon || m_previous.lat != m_result.lat;
  bool backwards = false;
  if (m_previous.valid != 0 && differs) {
    if (m_result.segment < m_previous.segment) {
      backwards = true;
    } else if (m_result.segment == m_previous.segment && m_result.point < m_previous.point) {
      backwards = true;
    } else if (m_result.segment == m_previous.segment && m_result.point == m_previous.point &&
               m_previous.matchState == 1) {
      const tag_GeoPoint start = m_candidates[0].edge.start;
      backwards = Metres(start, prev) > Metres(start, {m_result.lon, m_result.lat});
    }
  }
  if (!backwards) {
    m_previous = m_result;
    return false;
  }
  // A step back of more than 50 m is taken as real movement and shown at the fix, unmatched. A
  // smaller one is treated as jitter, and the whole previous result is repeated, including its
  // time and speed.
  if (DistanceTo(m_fix.lon, m_fix.lat, prev) > 50 || DistanceTo(m_result.lon, m_result.lat, prev) > 50) {
    m_result.matchState = 0;
    m_result.lon = m_fix.lon;
    m_result.lat = m_fix.lat;
    m_result.direction = Truncated(m_fix.course);
    m_result.heading = Truncated(std::isfinite(m_fix.heading) ? m_fix.heading : 400);
    m_useRaw = true;
  } else {
    m_result = m_previous;
  }
  return true;
}

void CLMM::JudgeMissingCandidates() {
  if (m_noCandidates < 0xFFFF) ++m_noCandidates;
  const int n = m_noCandidates;
  const double d = DistanceTo(m_fix.lon, m_fix.lat, {m_lastSuccess.lon, m_lastSuccess.lat});
  // Before five matches the walker may still be on the way to the start, so a reroute waits for
  // more than 10 misses or a distance over 600 m from the route's first point.
  if (!m_matchedFive) {
    const CRouteSegment* first = m_route != nullptr ? m_route->GetSegment(0) : nullptr;
    const bool far = first != nullptr && !first->shapePoints.empty() &&
                     DistanceTo(m_fix.lon, m_fix.lat, first->shapePoints[0]) > 600;
    if (n > 10 || far) m_reroute = true;
    return;
  }
  // Up to 10 misses are tolerated while the fix is within 50 m of the last success or fewer than 5
  // were missed. Off-route fixes shorten the wait: with m_offCount at 2, the third miss still
  // waits (2 + 3 = 5) and the fourth does not.
  if (n <= 10) {
    const bool close = d <= 50 || n < 5;
    if (m_offCount < 2 && close) return;
    if (m_offCount >= 2 && m_offCount + n <= 5 && close) return;
  }
  // Near an entrance already passed no reroute is requested, however many fixes are missed. The
  // limit here is 2000 m, twice that of LinkCodes.
  if (m_entranceActive && PassedEntrance() && DistanceTo(m_fix.lon, m_fix.lat, m_entrance) <= 2000) return;
  m_reroute = true;
}

}  // namespace vudo
