/*
 * Matches the newest accepted fix to the route and decides whether the car has left it.
 * MatchProcess sets a threshold, collects route pieces near the fix, weighs them by distance,
 * angle and progress since the last match, and compares the best smoothed weight with the
 * threshold. On a match, fillResultData stores the new anchor in m_lastMatched and refreshes the
 * scene floors, so both act on the next fix. Init must succeed first.
 */
#include "raz/position/lmm.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "raz/baselib/tool_kit.hpp"
#include "raz/core/route/i_route.hpp"
#include "raz/core/route/link_attribute.hpp"
#include "raz/core/route/route_actions.hpp"
#include "raz/position/gps_manager.hpp"

namespace raz {

using RAZ_BaseLib::ToolKit;

namespace {

bool isZero(const tag_GeoPoint& p) { return p.x == 0 && p.y == 0; }

// The polynomial dips below zero at 1 or 2 degrees, hence the clamp. A difference of 90 degrees
// gives about 1003, close to the 1000 built into the threshold.
float angleWeight(float a) {
  const double w = 6.272401986e-6 * a * a * a * a - 0.002672279855025 * a * a * a + 0.322342635508382 * a * a -
                   0.794920341057211 * a;
  return static_cast<float>(std::max(w, 0.0));
}

float heading(const tag_GeoPoint& a, const tag_GeoPoint& b) {
  return static_cast<float>(ToolKit::CalcAngle_Deg(a, b));
}

}  // namespace

CLMM::~CLMM() {
  if (m_route != nullptr) m_route->DecreaseRefNum();
}

// Keeps one reference on the route until the next Init or the destructor. The last match is seeded
// with the route's first point, unless that is (0, 0), which counts as no position.
int CLMM::Init(IRoute* route, GPSManager* gps) {
  if (route == nullptr || gps == nullptr) return 0;
  if (m_route != nullptr) m_route->DecreaseRefNum();
  m_route = route;
  m_route->IncreaseRefNum();
  m_routeId = route->GetUniqueID();
  m_gps = gps;
  const char* id = route->GetNaviID();
  m_offlineNavi = id != nullptr && std::strstr(id, "OfflineNavi") != nullptr;
  m_pieces.Build(route);
  m_lastMatched = LinkMatchInfo{};
  m_haveLast = false;
  if (m_pieces.Count() > 0) {
    const RoutePiece& p = m_pieces.Piece(0);
    m_lastMatched.start = p.start;
    m_lastMatched.end = p.end;
    m_lastMatched.foot = p.start;
    m_lastMatched.routeUID = m_routeId;
    m_haveLast = !isZero(p.start);
  }
  m_entrances.clear();
  const unsigned int segments = m_pieces.SegmentCount();
  for (unsigned int s = 0; s < segments && m_entrances.size() < kMaxEntrances; ++s) {
    CRouteSegment* seg = route->GetSegment(s);
    if (seg == nullptr || seg->links == nullptr || seg->linkFirstPoints == nullptr || seg->shapePoints == nullptr)
      continue;
    for (uint32_t k = 0; k < seg->linkCount && m_entrances.size() < kMaxEntrances; ++k) {
      if (!seg->links[k].serviceArea) continue;
      const uint32_t end = std::min<uint32_t>(seg->LinkEndPoint(k), seg->pointCount - 1u);
      m_entrances.push_back(seg->shapePoints[end]);
    }
  }
  m_init = true;
  return 1;
}

// Rises at once with worse accuracy but fades by 3 percent per fix. From zero, accuracy 50 gives
// 970; if accuracy 10 follows, its 200 loses to 970 and the result is 940.9.
float CLMM::CalcRadiusWeight(float accuracy) const {
  const float term = std::clamp(20 * accuracy, 0.f, 2000.f);
  return 0.97f * std::max(term, m_accTerm);
}

void CLMM::calcOffRouteWeight() {
  float acc = m_fix.accuracy;
  // A NaN would pass through clamp and max into m_threshold, and no weight compares greater than
  // NaN, so the off-route test could not fire.
  if (!std::isfinite(acc)) acc = 0;
  m_accTerm = CalcRadiusWeight(acc);
  const float floors = std::max({m_destFloor, m_tollFloor, m_speedFloor, m_ownerFloor});
  // A floor counts only when it exceeds the sum: quality 200 and accuracy term 970 give 2170, but
  // a toll floor of 2000 gives 3000. The floors date from the last matched fix.
  m_threshold = std::max(m_gps->GetDQ() + m_accTerm, floors) + 1000;
}

int CLMM::MatchProcess() {
  if (!m_init) return 0;
  if (!m_gps->GetLastGpsByIndex(0, m_fix, m_attr)) return 0;
  calcOffRouteWeight();
  doRouteMatch();
  m_weights[m_weightIndex] = m_candCount > 0 ? m_bestSmoothed : 10000;
  m_weightIndex = (m_weightIndex + 1) % kWeightRing;
  return 1;
}

int CLMM::GetWeightMean() const {
  float sum = 0;
  for (float w : m_weights) sum += w;
  return round(sum / kWeightRing);
}

float CLMM::GetTravelDistance() const {
  if (!m_haveOrigin || !m_haveLast) return 0;
  return static_cast<float>(ToolKit::GetMapDistance(m_origin, m_lastMatched.foot));
}

int CLMM::GetLastMatchInfo(tag_GeoPoint& foot, int& w1, int& w2, int& w3, int& w4, float& reliability,
                           int& threshold) const {
  threshold = round(m_threshold);
  if (m_candCount == 0) {
    foot = tag_GeoPoint{};
    w1 = w2 = w3 = w4 = -1;
    reliability = -1;
    return 0;
  }
  foot = m_best.foot;
  w1 = round(m_bestSmoothed);
  w2 = round(m_best.distanceWeight);
  w3 = round(m_best.angleWeight);
  w4 = round(m_best.continueWeight);
  reliability = m_attr.reliability;
  return 1;
}

void CLMM::CleanLastMatchedStatus() {
  m_lastMatched = LinkMatchInfo{};
  m_haveLast = false;
}

void CLMM::markFixMatched() {
  tag_GPSAttr a;
  if (m_gps->GetLastGpsAttr(a)) {
    a.matched = 1;
    m_gps->SetAttrForLastGps(a);
  }
}

// Runs before matching, so m_result.pos is still the previous position. The scan starts at the
// current index, so m_entrancePassed cannot fall back to an earlier entrance.
void CLMM::updateServiceArea() {
  if (m_entrances.empty() || isZero(m_result.pos)) return;
  for (int i = std::max(m_entrancePassed, 0); i < static_cast<int>(m_entrances.size()); ++i) {
    if (ToolKit::GetMapDistance(m_entrances[i], m_result.pos) < 100) {
      m_entrancePassed = i;
      return;
    }
  }
}

bool CLMM::atServiceArea() const {
  if (m_entrancePassed < 0 || isZero(m_result.pos)) return false;
  const double limit = m_result.roadClass == 0 ? 1000 : 200;
  return ToolKit::GetMapDistance(m_entrances[m_entrancePassed], m_result.pos) < limit;
}

void CLMM::doRouteMatch() {
  const bool wasUnmatched = m_unmatched;
  updateServiceArea();
  getCandidateLinks(false);
  if (m_candCount == 0) {
    m_unmatched = true;
    if (atServiceArea()) {
      m_needReroute = false;
      fillResultData();
      return;
    }
    m_needReroute = true;
  } else {
    // smoothCheckOK runs only when StrictCheck does not pass, so its anchors and counter advance
    // on those fixes alone. Leaving strict mode before calcWeights lets this same fix use the
    // continue weight.
    if (m_strict && !wasUnmatched &&
        (m_gps->StrictCheck(4, false, nullptr, nullptr, 0) < 2.0f || smoothCheckOK())) {
      m_strict = false;
    }
    calcWeights(false);
    getBestMatchLink();
    judgeIsOffRoute();
    if (!m_needReroute) {
      fillResultData();
      return;
    }
  }
  // Near the last match, within 128 m at quality 200, the reroute is withdrawn if the track is
  // ragged without a clean turn, the car is slow and close, or the whole route offers a fit.
  // m_unmatched is untouched, so the result can still be off route.
  if (m_navigating) {
    const float r = m_gps->GetDQ() / 2000 * 80 + 120;
    const double d = m_haveLast ? ToolKit::GetMapDistance(m_lastMatched.foot, fixPos(m_fix)) : 1e9;
    if (d < r) {
      const float s = m_gps->StrictCheck(6, true, &m_rerouteDir, nullptr, 0);
      if (s > 3.0f && !m_gps->StrictCheckTurningOK(6, 4, 3.0f, 1.8f, &m_rerouteDir)) {
        m_needReroute = false;
      } else if (d < 50 && m_fix.speed < 6) {
        m_needReroute = false;
      } else if (s > 1.0f && wholeRouteMatchOK()) {
        m_needReroute = false;
      }
    }
  }
  fillResultData();
}

// Unless whole is set, the search begins at the last matched piece, so pieces already passed are
// not considered.
void CLMM::getCandidateLinks(bool whole) {
  m_candCount = 0;
  const int half = CNaviUtil::CalcMapDistWithRealDist(200);
  const double lat = m_fix.latitude / 3600000.0;
  const double c = std::cos(lat * std::numbers::pi / 180);
  // A degree of longitude shrinks with the cosine of latitude, so the half width doubles at 60
  // degrees. Beside a pole a fixed wide span avoids dividing by almost zero.
  const int64_t halfX = c > 1e-6 ? static_cast<int64_t>(half / c) : int64_t(1) << 32;
  SearchRect rect{int64_t(m_fix.longitude) - halfX, int64_t(m_fix.latitude) - half, int64_t(m_fix.longitude) + halfX,
                  int64_t(m_fix.latitude) + half};
  uint32_t first = 0;
  if (!whole && m_haveLast) {
    first = m_pieces.Find(m_lastMatched.segIndex, m_lastMatched.pointIndex);
    if (first >= m_pieces.Count()) return;
  }
  auto visit = [&](uint32_t k) {
    const RoutePiece& p = m_pieces.Piece(k);
    tag_GeoPoint start = p.start;
    // Cutting the first piece at the last foot keeps the match from sliding back. The rest may
    // have no length, and so no heading, or may lie outside the rectangle; both cases are skipped
    // below.
    if (!whole && m_haveLast && k == first && !isZero(m_lastMatched.foot)) start = m_lastMatched.foot;
    if (start.x == p.end.x && start.y == p.end.y) return true;
    if (k == first && rect.Outside(start, p.end)) return true;
    LinkMatchInfo& m = m_cands[m_candCount++];
    m = LinkMatchInfo{};
    m.start = start;
    m.end = p.end;
    m.segIndex = static_cast<int32_t>(p.segIndex);
    m.pointIndex = static_cast<int32_t>(p.pointIndex);
    m.routeUID = m_routeId;
    m.piece = k;
    return m_candCount < kMaxCandidates;
  };
  if (m_blockedSearch) {
    m_pieces.Search(first, rect, visit);
  } else {
    m_pieces.SearchPlain(first, rect, visit);
  }
}

// Estimates the metres driven since the last matched fix by walking back through the accepted ring
// and adding mean speed times time: 36 and 72 km/h one second apart give 15 m.
bool CLMM::getIdealDistInfo(float& confidence, float& ideal) const {
  GPSInfo newer;
  tag_GPSAttr newerAttr;
  const int count = m_gps->GetAcceptedCount();
  if (count >= 2 && m_gps->GetLastGpsByIndex(0, newer, newerAttr)) {
    double dist = 0, penalty = 0;
    int64_t tNewer = newer.time;
    for (int i = 1; i < count; ++i) {
      GPSInfo older;
      tag_GPSAttr olderAttr;
      if (!m_gps->GetLastGpsByIndex(i, older, olderAttr)) break;
      const int64_t tOlder = olderAttr.matched ? olderAttr.time : older.time;
      const double dt = double(tNewer - tOlder);
      dist += (newer.speed + older.speed) * dt * 0.5 / 3.6;
      // One-second steps cost nothing. A single 3-second step leaves confidence 0.8, and an
      // 11-second step leaves 0, which is refused.
      penalty += 10 * dt - 10;
      if (olderAttr.matched) {
        confidence = static_cast<float>(std::max((100 - penalty) / 100, 0.0));
        if (confidence < 0.0001f) return false;
        ideal = static_cast<float>(std::max(dist, 0.01));
        return true;
      }
      newer = older;
      tNewer = older.time;
    }
  }
  confidence = 1;
  // Floored: a standing car would otherwise divide by zero below.
  ideal = std::max(m_fix.speed / 3.6f, 0.1f);
  return true;
}

// Off the piece, the distance can run at a slant, so only its part across the piece counts: 20 m
// at 30 degrees gives 10 m.
float CLMM::lateral(const LinkMatchInfo& m) const {
  if (m.onPiece) return m.distance;
  const float piece = heading(m.start, m.end);
  const float toFix = heading(m.foot, fixPos(m_fix));
  const float angle = ToolKit::AngleDiff(toFix, piece);
  return static_cast<float>(std::cos(std::fabs(angle - 90.0) * std::numbers::pi / 180) * m.distance);
}

// Compares the distance along the route since the last foot with the ideal one. A negative return
// means no comparison is possible and makes calcWeights drop continuity for the whole candidate
// list.
float CLMM::calcContinueWeight(const LinkMatchInfo& c, float confidence, float ideal) const {
  if (m_strict || !m_haveLast || isZero(m_lastMatched.foot)) return -2;
  double travel;
  double corner = 0;
  float t = 0;
  if (c.segIndex == m_lastMatched.segIndex && c.pointIndex == m_lastMatched.pointIndex) {
    const double oldAlong = ToolKit::GetMapDistance(m_lastMatched.start, m_lastMatched.foot);
    const double newAlong = ToolKit::GetMapDistance(m_lastMatched.start, c.foot);
    travel = ToolKit::GetMapDistance(m_lastMatched.foot, c.foot);
    if (newAlong < oldAlong) travel = -travel;
  } else {
    const uint32_t last = m_pieces.Find(m_lastMatched.segIndex, m_lastMatched.pointIndex);
    if (last >= m_pieces.Count() || c.piece < last) return -1;
    const RoutePiece& lp = m_pieces.Piece(last);
    const RoutePiece& cp = m_pieces.Piece(c.piece);
    travel = (m_pieces.LengthBefore(c.piece) + ToolKit::GetMapDistance(cp.start, c.foot)) -
             (m_pieces.LengthBefore(last) + ToolKit::GetMapDistance(lp.start, m_lastMatched.foot));
    const float turn = ToolKit::AngleDir(heading(c.start, c.end), heading(m_lastMatched.start, m_lastMatched.end));
    t = std::fabs(turn);
    const int sigma = turn > 0 ? 1 : (turn < 0 ? -1 : 0);
    double sum = 0;
    if (m_lastMatched.side + sigma != 0) sum += lateral(m_lastMatched);
    if (c.side + sigma != 0) sum += lateral(c);
    // At a 90 degree turn cot is 1, so two counted laterals of 5 m take 10 m off the travel. Near
    // a full reversal cot grows without bound, hence the cap.
    const double half = (180.0 - t) / 2 * std::numbers::pi / 180;
    const double cot = std::tan(half) > 1e-9 ? 1 / std::tan(half) : 2.5;
    corner = std::min(2.5, cot) * sum;
    if (travel > 0.1) travel -= corner;
  }
  const double I = std::max(double(ideal), 0.1);
  // Small deviations are free. On a straight, ideal 20 and travel 40 leave h = 14, so 280 before
  // confidence. Above an ideal of 50 the relative term is the smaller one and limits the weight.
  const double h =
      std::max(std::fabs(I - travel) - I / 10 - corner / 6 - (t > 136 ? 5 : 0) - 4, 0.0);
  return static_cast<float>(std::min(20 * h, 1000 * h / I) * confidence);
}

// Continuity can fail at a late candidate, so a second pass clears it for all of them; otherwise
// they would be compared on unequal terms. Smoothing reads the previous m_bestSmoothed, so
// getBestMatchLink must run afterwards.
void CLMM::calcWeights(bool whole) {
  const tag_GeoPoint fix = fixPos(m_fix);
  float confidence = 0, ideal = 0;
  const bool haveIdeal = !whole && getIdealDistInfo(confidence, ideal);
  bool continuity = haveIdeal;
  for (int i = 0; i < m_candCount; ++i) {
    LinkMatchInfo& c = m_cands[i];
    c.onPiece = static_cast<uint8_t>(ToolKit::Pt2Line(tag_GeoLine{c.start, c.end}, fix, c.foot));
    c.distance = static_cast<float>(ToolKit::GetMapDistance(fix, c.foot));
    const double dx = double(fix.x) - c.foot.x, dy = double(fix.y) - c.foot.y;
    c.distanceWeight = static_cast<float>(std::sqrt(dx * dx + dy * dy) * 0.025 * 20);
    const float pieceHeading = heading(c.start, c.end);
    if (fix.x == c.foot.x && fix.y == c.foot.y) {
      c.side = 0;
    } else {
      c.side = ToolKit::AngleDir(heading(c.foot, fix), pieceHeading) > 0 ? 1 : -1;
    }
    c.angleDiff = ToolKit::AngleDiff(pieceHeading, m_fix.course);
    c.angleWeight = angleWeight(c.angleDiff);
    // GPS course is unsteady at low speed, so the angle counts half.
    if (m_attr.smoothSpeed < 6) c.angleWeight *= 0.5f;
    c.continueWeight = 0;
    if (continuity) {
      const float w = calcContinueWeight(c, confidence, ideal);
      if (w < 0) {
        continuity = false;
      } else {
        c.continueWeight = w;
      }
    }
  }
  for (int i = 0; i < m_candCount; ++i) {
    LinkMatchInfo& c = m_cands[i];
    if (!continuity) c.continueWeight = 0;
    // One point per segment ahead favours the nearer segment between otherwise equal candidates.
    if (!whole) c.continueWeight += static_cast<float>(c.segIndex - m_lastMatched.segIndex);
    c.baseWeight = c.angleWeight + c.distanceWeight;
    c.totalWeight = c.baseWeight + c.continueWeight;
    // Reliability sets the step: from 400 towards 1000 at 0.5 gives 700.
    c.smoothedWeight = m_bestSmoothed + (c.totalWeight - m_bestSmoothed) * m_attr.reliability;
  }
}

// Needs at least one candidate; ties keep the lower index. m_alt leaves out progress along the
// route, so it can point to a place that continuity would penalise.
void CLMM::getBestMatchLink() {
  int best = 0, alt = 0;
  for (int i = 1; i < m_candCount; ++i) {
    if (m_cands[i].totalWeight < m_cands[best].totalWeight) best = i;
    if (m_cands[i].baseWeight < m_cands[alt].baseWeight) alt = i;
  }
  m_best = m_cands[best];
  m_alt = m_cands[alt];
  m_bestSmoothed = m_best.smoothedWeight;
}

// The third fix over the threshold, with no match in between, asks for a reroute. Before that, two
// fixes with a light m_alt and a clean track move the match there. They need not be consecutive,
// since m_recoverCount is cleared only by a match.
void CLMM::judgeIsOffRoute() {
  m_unmatched = false;
  if (m_bestSmoothed > m_threshold) {
    m_unmatched = true;
    ++m_offCount;
    if (m_alt.baseWeight < 500 && m_gps->StrictCheck(4, true, nullptr, nullptr, 0) < 2.5f) {
      if (++m_recoverCount >= 2) {
        m_best = m_alt;
        m_bestSmoothed = m_alt.smoothedWeight;
        m_unmatched = false;
        m_offCount = m_recoverCount = 0;
        markFixMatched();
      }
    }
  } else {
    m_offCount = m_recoverCount = 0;
    markFixMatched();
  }
  m_needReroute = m_offCount >= 3 && !atServiceArea();
}

// A trial only: candidates, choices and m_bestSmoothed are restored, because fillResultData and
// the next fix's smoothing still depend on them.
bool CLMM::wholeRouteMatchOK() {
  const LinkMatchInfo best = m_best, alt = m_alt;
  const float bestSmoothed = m_bestSmoothed;
  const int count = m_candCount;
  LinkMatchInfo saved[kMaxCandidates];
  std::copy(m_cands, m_cands + count, saved);
  getCandidateLinks(true);
  bool ok = false;
  if (m_candCount > 0) {
    calcWeights(true);
    getBestMatchLink();
    ok = m_best.totalWeight <= 1000;
  }
  std::copy(saved, saved + count, m_cands);
  m_candCount = count;
  m_best = best;
  m_alt = alt;
  m_bestSmoothed = bestSmoothed;
  return ok;
}

// Passes when the smoothed movement agrees with both courses: within 30 degrees on five calls in a
// row, or within 45 degrees once more than 30 m from m_anchorA. The first calls only set the
// anchors.
bool CLMM::smoothCheckOK() {
  GPSInfo p;
  const bool enough = m_gps->GetSmoothGps(p);
  if (!enough) return false;
  if (!m_haveA) {
    m_anchorA = p;
    m_haveA = true;
    return false;
  }
  bool pass = false;
  if (m_haveB) {
    const float b = heading(fixPos(m_anchorB), fixPos(p));
    const float d1 = ToolKit::AngleDiff(b, p.course), d2 = ToolKit::AngleDiff(b, m_fix.course);
    if (d1 < 45 && d2 < 45) {
      m_smoothCounter = (d1 < 30 && d2 < 30) ? m_smoothCounter + 1 : 0;
      pass = m_smoothCounter > 4 || ToolKit::GetMapDistance(fixPos(m_anchorA), fixPos(p)) > 30;
    } else {
      m_smoothCounter = 0;
    }
  }
  if (!m_haveB || ToolKit::GetMapDistance(fixPos(m_anchorB), fixPos(p)) > 3) {
    m_anchorB = p;
    m_haveB = true;
  }
  return pass;
}

void CLMM::getBestLinkInfo(VPLocation& loc) const {
  loc.formway = loc.roadClass = loc.linkSpeed = loc.ownership = 255;
  CRouteSegment* seg = m_route->GetSegment(static_cast<unsigned int>(m_best.segIndex));
  if (seg == nullptr || seg->linkCount == 0 || seg->linkFirstPoints == nullptr || seg->links == nullptr) return;
  uint32_t k = 0;
  while (k + 1u < seg->linkCount && seg->linkFirstPoints[k + 1] <= static_cast<uint32_t>(m_best.pointIndex)) ++k;
  const uint64_t w = seg->LinkAttribute(k);
  loc.formway = static_cast<uint8_t>(link_attr::FormWay(w));
  loc.roadClass = static_cast<uint8_t>(link_attr::RoadClassOf(w));
  loc.ownership = static_cast<uint8_t>(link_attr::Ownership(w));
  const CLinkSeg& link = seg->links[k];
  if (!m_offlineNavi && link.time.load() != link.replyTime) loc.linkSpeed = link.speed.load();
}

void CLMM::checkScene(const VPLocation& loc) {
  unsigned int total = 0, segRemain = 0;
  const bool haveRemain =
      m_route->GetRemainLength(static_cast<unsigned int>(loc.segIndex), static_cast<unsigned int>(loc.pointIndex),
                               loc.pos, total, segRemain) != 0;
  // With 300 left the floor is 600. If the remaining length is unavailable, the earlier floor
  // stays.
  if (haveRemain) m_destFloor = total < 500 ? std::min((500.f - float(total)) * 3, 1000.f) : 0.f;
  // -1 asks for a search. -2 records that no gate was found, so later fixes do not scan again.
  // Other values hold the route length after the toll segment.
  if (m_tollState == -1) {
    const unsigned int segments = m_pieces.SegmentCount();
    m_tollState = -2;
    for (unsigned int s = static_cast<unsigned int>(loc.segIndex); s < segments; ++s) {
      CRouteSegment* seg = m_route->GetSegment(s);
      if (seg != nullptr && seg->assistantAction == AssistantAction_TollGate) {
        int64_t after = 0;
        for (unsigned int t = s + 1; t < segments; ++t) {
          if (CRouteSegment* n = m_route->GetSegment(t)) after += n->length;
        }
        m_tollState = after;
        break;
      }
    }
  }
  m_tollFloor = 0;
  if (m_tollState >= 0 && haveRemain) {
    const int64_t R = total, L = m_tollState;
    // R - L is the way left to the end of the toll segment. At 51 or more past it, the state
    // returns to -1 and the next matched fix looks for another gate.
    if (R - L <= 149 && L - R <= 49) m_tollFloor = 2000;
    if (L - R >= 51) m_tollState = -1;
  }
  m_speedFloor = loc.roadClass == 0 ? std::min(1000.f + 20 * std::max(m_fix.speed - 70, 0.f), 2000.f) : 0.f;
  m_ownerFloor = (loc.ownership != 0 && loc.ownership != 255) ? 800.f : 0.f;
}

// Off route, the raw fix is reported with the route indices of the last on-route result.
// m_lastMatched is left alone, so the next search resumes from the last good foot.
void CLMM::fillResultData() {
  VPLocation r = m_result;
  r.valid = 1;
  r.speed = static_cast<int32_t>(std::max(m_fix.speed, 0.f) + 0.5f);
  r.daySeconds = m_fix.GetSecondsInDay();
  if (m_unmatched || m_candCount == 0) {
    r.onRoute = 0;
    r.pos = fixPos(m_fix);
    r.dir = static_cast<int32_t>(std::max(m_fix.course, 0.f) + 0.5f);
    r.routeUID = m_lastOnRoute.routeUID;
    r.segIndex = m_lastOnRoute.segIndex;
    r.pointIndex = m_lastOnRoute.pointIndex;
    r.formway = m_lastOnRoute.formway;
    r.roadClass = m_lastOnRoute.roadClass;
    m_probe = RouteSegmentInfoForProbe{};
    m_result = r;
    return;
  }
  // In strict mode the position is snapped to the route but still reported as off route.
  r.onRoute = m_strict ? 0 : 1;
  r.pos = m_best.foot;
  r.dir = static_cast<int32_t>(heading(m_best.start, m_best.end) + 0.5f) % 360;
  r.routeUID = m_best.routeUID;
  r.segIndex = m_best.segIndex;
  r.pointIndex = m_best.pointIndex;
  // Must precede checkScene, which reads the road class and ownership filled in here.
  getBestLinkInfo(r);
  checkScene(r);
  CRouteSegment* seg = m_route->GetSegment(static_cast<unsigned int>(m_best.segIndex));
  m_probe.lastPiece = seg != nullptr && m_best.pointIndex >= int(seg->pointCount) - 2 ? 1u : 0u;
  m_probe.mainAction = seg != nullptr ? seg->mainAction : 0;
  m_result = r;
  m_lastOnRoute = r;
  m_lastOnRouteFix = m_fix;
  m_lastMatched = m_best;
  m_haveLast = true;
  if (!m_haveOrigin) {
    m_origin = m_best.foot;
    m_haveOrigin = true;
  }
}

}  // namespace raz
