// Guidance lane advice: the lane pictures a route carries for its links,
// placing the lanes to take among the lanes of the road, and the spoken
// advice before a turning maneuver and at a straight-on junction before it.

#include "raz/guidance/dg_lane.hpp"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

#include "raz/core/route/route_for_dg.hpp"
#include "raz/guidance/dg.hpp"

namespace lane {

namespace {

// Which lanes to take each lane accepts (bit per code 0, 1, 3, 5, 8).
bool accepts(int back, int take) {
  // A combined lane code accepts each of its single directions, so back code 7 takes 0, 1 or 3. A
  // code without a row fits nothing; 13 and 14 need none because decode() has already replaced
  // them.
  switch (back) {
    case 0: return take == 0;
    case 1: return take == 1;
    case 2: return take == 0 || take == 1;
    case 3: return take == 3;
    case 4: return take == 0 || take == 3;
    case 5: return take == 5;
    case 6: return take == 1 || take == 3;
    case 7: return take == 0 || take == 1 || take == 3;
    case 8: return take == 8;
    case 9: return take == 0 || take == 5;
    case 10: return take == 0 || take == 8;
    case 11: return take == 1 || take == 5;
    case 12: return take == 3 || take == 8;
    default: return false;
  }
}

// Lane i sits in bits 4i to 4i+3, and the first 15 ends the list. 0xFFFFFF10 gives lanes 0, 1 and
// returns 2; the unused slots keep kNoLane.
int decode(unsigned int word, unsigned char out[8]) {
  std::memset(out, kNoLane, 8);
  int n = 0;
  for (; n < 8; ++n) {
    int code = static_cast<int>((word >> (4 * n)) & 0xF);
    if (code == kNoLane) break;
    if (code == 13) code = 0;
    if (code == 14) code = 11;
    out[n] = static_cast<unsigned char>(code);
  }
  return n;
}

}  // namespace

// These are exactly the codes for which accepts(code, 0) is true, so a change to one table must be
// made in the other.
bool isAheadCapable(int code) { return code == 0 || code == 2 || code == 4 || code == 7 || code == 9 || code == 10; }

bool parseLaneInfo(unsigned int backWord, unsigned int takeWord, unsigned char back[8], unsigned char take[8],
                   int main) {
  // The outputs are wiped before any test, so a failed parse also destroys the picture the caller
  // held. rereadLastLinkLanes() copies its old lanes first for this reason.
  std::memset(back, kNoLane, 8);
  std::memset(take, kNoLane, 8);
  // A zero word must stop here, since decode() would read it as eight lanes of code 0.
  if (takeWord == 0 || backWord == 0 || backWord == 0xFFFFFFFFu) return false;
  unsigned char backs[8], takes[8];
  const int nb = decode(backWord, backs);
  const int nt = decode(takeWord, takes);
  if (nb == 0 || nt == 0 || nt > nb) return false;
  // The lanes to take must all share one single-direction code; a mixed or combined set is
  // rejected.
  const int code = takes[0];
  if (code != 0 && code != 1 && code != 3 && code != 5 && code != 8) return false;
  for (int i = 1; i < nt; ++i) {
    if (takes[i] != code) return false;
  }
  auto fits = [&](int at) {
    for (int i = 0; i < nt; ++i) {
      if (!accepts(backs[at + i], code)) return false;
    }
    return true;
  };
  // The side matters when the block fits in several places. With back 0, 0, 0, 3 and one lane of
  // code 0 to take, main 2 places it on lane 2, while main 0 places it on lane 0.
  const bool right = main == 2 || main == 4 || main == 6 || main == 10;
  int position = -1;
  if (right) {
    for (int at = nb - nt; at >= 0 && position < 0; --at) {
      if (fits(at)) position = at;
    }
  } else {
    for (int at = 0; at + nt <= nb && position < 0; ++at) {
      if (fits(at)) position = at;
    }
  }
  if (position < 0) return false;
  std::memcpy(back, backs, 8);
  for (int i = 0; i < nt; ++i) take[position + i] = static_cast<unsigned char>(code);
  return true;
}

// Lane 0 is not tested, so an empty picture gives 0, the same as a one-lane road. playLane() and
// playCurLane() both treat 0 as nothing to advise.
int lastLaneIndex(const unsigned char back[8]) {
  for (int i = 1; i < 8; ++i) {
    if (back[i] == kNoLane) return i - 1;
  }
  return 7;
}

BestLane calcBestLane(const unsigned char back[8], const unsigned char take[8], int main, int assistant) {
  BestLane r;
  r.last = lastLaneIndex(back);
  int first = -1, lastTaken = -1;
  for (int i = 0; i <= r.last; ++i) {
    if (take[i] <= 14) {
      if (first < 0) first = i;
      lastTaken = i;
      ++r.count;
    }
  }
  r.code = first >= 0 ? take[first] : kNoLane;
  // With no lane to take, best stays -1; with one, that lane is the only choice and the maneuver
  // side is irrelevant.
  if (r.count < 2) {
    r.best = first;
    return r;
  }
  const int side = (main == 1 || main == 3 || main == 5 || main == 7 || main == 9)    ? -1
                   : (main == 2 || main == 4 || main == 6 || main == 10) ? 1
                                                                          : 0;
  // For main 3 and 4 the best lane may move from the outer edge of the turning block towards the
  // road's middle, but no further than half of the last index. Back 1, 1, 1, 0 with three lanes to
  // take has limit 1, so best moves from 0 to 1.
  const bool shift = (main == 3 || main == 4) && !((assistant == 9 || assistant == 10) && first == 0);
  const int limit = r.last / 2;
  switch (r.code) {
    // Straight lanes lean to the side of the coming maneuver; without a side the middle one is
    // used, rounded to the left, so lanes 1 and 2 give 1.
    case 0: r.best = side < 0 ? first : side > 0 ? lastTaken : (first + lastTaken) / 2; break;
    case 8: r.best = lastTaken; break;
    case 1:
      r.best = first;
      while (shift && r.best < lastTaken && back[r.best + 1] == 1 && r.best < limit) ++r.best;
      break;
    case 3:
      r.best = lastTaken;
      while (shift && r.best > first && back[r.best - 1] == 3 && r.last - r.best < limit) --r.best;
      break;
    case 5: r.best = first; break;
    default: r.best = first; break;
  }
  return r;
}

bool isAllAheadLane(const unsigned char back[8]) {
  const int last = lastLaneIndex(back);
  for (int i = 0; i <= last; ++i) {
    if (back[i] != kNoLane && !isAheadCapable(back[i])) return false;
  }
  return true;
}

// Only the leftmost lane of each picture is compared, for example 2 before and 1 now. A previous
// picture of kNoLane, as updateLaneInfo() leaves it, never counts as confused.
bool isConfusedLane(const unsigned char previous[8], const unsigned char current[8]) {
  if (previous[0] > 14 || current[0] > 14) return false;
  const int p = previous[0], c = current[0];
  return ((p == 2 || p == 7 || p == 9 || p == 11) && c == 1) || ((p == 4 || p == 7 || p == 10 || p == 12) && c == 3);
}

std::u16string describeLaneInfo(int best, int last) {
  std::u16string out = u"请向";
  if (best == 0) {
    out += u"左侧车道";
  } else if (best == last) {
    out += u"右侧车道";
  } else if (last == 2) {
    // The lane is counted from the nearer edge, and a tie counts from the left: best 3 of last 4
    // is second from the right, best 2 of last 4 is third from the left.
    out += u"中间车道";
  } else if (last - best < best) {
    static constexpr const char16_t* kRight[] = {u"右侧第一车道", u"右侧第二车道", u"右侧第三车道", u"右侧第四车道"};
    out += kRight[std::min(last - best, 3)];
  } else {
    static constexpr const char16_t* kLeft[] = {u"左侧第一车道", u"左侧第二车道", u"左侧第三车道", u"左侧第四车道"};
    out += kLeft[std::min(best, 3)];
  }
  out += u"并线";
  return out;
}

// The tests run from general to particular and the first match wins, so their order matters. The
// edge lanes are settled first, which lets the later tests assume that best lies strictly inside
// the road.
Special descSpecialLaneInfo(const unsigned char back[8], const unsigned char take[8], const BestLane& r) {
  const int t = r.code, n = r.count, b = r.best, P = r.last;
  Special s;
  auto say = [&](const char16_t* text) {
    s.applies = true;
    s.text = text;
    return s;
  };
  if (t > 14) return s;
  if (n == P + 1) {
    if (t == 1 || t == 3) {
      s.applies = true;  // every lane turns: nothing to say
      return s;
    }
  } else if (P < 2) {
    return s;
  }
  if (b == 0) return t == 3 ? say(u"请注意，最左侧是右转车道") : s;
  if (b == P) {
    if (t == 5) return say(u"请注意，最右侧是掉头车道");
    if (t == 1) return say(u"请注意，最右侧是左转车道");
    return s;
  }
  // Here best is the first lane of a right-turn block that reaches the right edge. Back 0, 0, 3, 3
  // with main 4 gives best 2, so 3 - 2 + 1 equals the count of 2.
  if (t == 3 && P - b + 1 == n) return say(u"请向右侧车道并线");
  if (t != 0 && b == 1 && P == 2 && back[1] != back[0] && back[1] != back[2]) {
    if (t == 1) return say(u"请注意，中间车道是左转车道");
    if (t == 3) return say(u"请注意，中间车道是右转车道");
    if (t == 5 || t == 8) return say(u"请注意，中间车道是掉头车道");
    return s;
  }
  if (t == 1 && b > 0 && b < P && P == 3 && back[1] == 1 && back[2] == 1 && back[0] != 1) {
    return say(u"请注意，中间两车道是左转车道");
  }
  if (n == 1 && b == 1 && P >= 3) {
    if (t == 1) return say(u"请注意，左侧第二车道是左转车道");
    if (t == 3) return say(u"请注意，左侧第二车道是右转车道");
    return s;
  }
  if (P >= 3 && n == 1 && b == P - 1) return t == 1 ? say(u"请注意，右侧第二车道是左转车道") : s;
  if (t == 1 && n == 2 && P >= 3 && take[P] == 1 && take[P - 1] == 1) return say(u"请注意，右侧两车道是左转车道");
  if (t == 3 && n == 2 && P >= 3 && take[0] == 3 && take[1] == 3) return say(u"请注意，左侧两车道是右转车道");
  if (t == 5 && n == 2 && P >= 3 && take[P] == 5 && take[P - 1] == 5) return say(u"请注意，右侧两车道是掉头车道");
  return s;
}

std::u16string straightAdvice(const unsigned char back[8], int best, int e, int bound, int main, int ahead) {
  // Close to the junction the sentence names no lane, whatever the picture shows.
  if (ahead <= 149) return u"请保持直行";
  const int P = lastLaneIndex(back);
  std::string pattern;
  // The pattern runs from left to right, so back 1, 0, 0, 3 becomes "xSSx".
  for (int i = 0; i <= P; ++i) pattern += isAheadCapable(back[i]) ? 'S' : 'x';
  const bool near = e <= bound;
  auto mainIn = [&](std::initializer_list<int> set) {
    for (int m : set) {
      if (m == main) return true;
    }
    return false;
  };
  if (pattern.size() == 2) {
    // When the maneuver follows within bound, the left lane is not recommended ahead of a
    // right-hand action; the next line mirrors this for the right lane.
    if (pattern == "Sx") return near && (e == bound || mainIn({2, 4, 6, 10})) ? u"" : u"请保持直行，走左侧车道";
    if (pattern == "xS") return near && (e == bound || mainIn({1, 3, 5, 9})) ? u"" : u"请保持直行，走右侧车道";
    return u"";
  }
  if (pattern.size() == 3) {
    if (pattern == "xSx") return u"请保持直行，走中间车道";
    if (pattern == "SSx") return u"请保持直行，走左侧两车道";
    if (pattern == "Sxx") return u"请保持直行，走最左侧车道";
    if (pattern == "xSS") return u"请保持直行，走右侧两车道";
    if (pattern == "xxS") return u"请保持直行，走最右侧车道";
    return u"";
  }
  if (pattern == "xSSx") return u"请保持直行，走中间两车道";
  if (pattern == "xSSSx") return u"请保持直行，走中间三车道";
  if (pattern.size() < 4) return u"";
  if (pattern[0] == 'S' || (near && (e == bound || mainIn({1, 3, 5, 7, 9})))) return u"";
  std::u16string out = u"请保持直行";
  if (pattern.find('S') == pattern.size() - 1) return out + u"，走最右侧车道";
  int k = 0;
  while (k < static_cast<int>(pattern.size()) && pattern[static_cast<size_t>(k)] == 'x') ++k;
  // The count of lanes to avoid is spoken only if best is reached from the first straight lane
  // without a gap. "xxSS" with best 3 names two lanes; "xxSxS" with best 4 falls back to the
  // general wording.
  bool between = best >= k;
  for (int i = k; between && i < best; ++i) between = pattern[static_cast<size_t>(i)] == 'S';
  if ((k == 2 || k == 3) && between) return out + (k == 2 ? u"，不要走左侧两车道" : u"，不要走左侧三车道");
  return out + u"，不要走左侧车道";
}

}  // namespace lane

// ---------------------------------------------------------------------------
// The lane state of guidance

void CDG::resetLanes() {
  std::memset(m_backLane, lane::kNoLane, 8);
  std::memset(m_takeLane, lane::kNoLane, 8);
  m_laneValid = 0;
  m_laneLink = -1;
  m_lanePointDist = 0;
  m_laneReadDist = 0;
}

// Searches from the current link to the segment's end and keeps the first picture that parses, so
// a nearer junction is handled before the maneuver itself.
void CDG::updateLaneInfo() {
  m_laneValid = 0;
  std::memset(m_prevBackLane, lane::kNoLane, 8);
  if (m_routeView == nullptr) return;
  unsigned int links = 0;
  m_routeView->GetLinkSum(m_curSeg, links);
  for (unsigned int l = m_curLink; l < links; ++l) {
    unsigned int back = 0, take = 0;
    if (m_routeView->GetLinkLaneInfo(m_curSeg, l, back, take) == 0 || (back == 0 && take == 0)) continue;
    unsigned int x = 0;
    m_routeView->GetLinkToExitDistance(m_curSeg, l, x);
    // At 200 or more before the segment's exit the maneuver's side is withheld, and the lanes are
    // placed from the left.
    if (lane::parseLaneInfo(back, take, m_backLane, m_takeLane, x < 200 ? m_mainAction : 0)) {
      m_laneValid = 1;
      m_laneLink = static_cast<int>(l);
      // Baseline for playCurLane(), which waits until the car is at least 15 nearer to the
      // maneuver than at this reading.
      m_laneReadDist = maneuverDistance();
      m_lanePointDist = static_cast<int>(x);
      m_curLaneState = 0;
      return;
    }
  }
  m_lanePointDist = 0;
  m_laneLink = links > 0 ? static_cast<int>(links - 1) : 0;
}

void CDG::rereadLastLinkLanes() {
  unsigned int links = 0;
  m_routeView->GetLinkSum(m_curSeg, links);
  // Without this test links - 1 would wrap around, as the count is unsigned.
  if (links == 0) return;
  unsigned int back = 0, take = 0;
  m_routeView->GetLinkLaneInfo(m_curSeg, links - 1, back, take);
  if (back == 0 || take == 0) return;
  unsigned char previous[8];
  std::memcpy(previous, m_backLane, 8);
  if (lane::parseLaneInfo(back, take, m_backLane, m_takeLane, m_mainAction)) {
    std::memcpy(m_prevBackLane, previous, 8);
    m_laneValid = 1;
    m_lanesShown = 0;
    m_laneLink = static_cast<int>(links - 1);
    // Zero marks the picture as belonging to the maneuver, which isNeedPlayLane() requires.
    m_lanePointDist = 0;
  }
}

// Lane advice gives way to forks and to a due proximity announcement. The distance window is open
// at both ends, and its upper limit is 200 for road grade 2.
int CDG::isNeedPlayLane() {
  const int d = maneuverDistance();
  const int m = m_mainAction;
  if (m_laneValid == 0 || m_lanePointDist != 0 || m_lanePlayed != 0 || m == 8 || m == 11 || m == 12 ||
      m_assistantAction == 5 || m_forkCount > 0) {
    return 0;
  }
  if (isNeedPlayProximity(PlayGrade_General)) return 0;
  if (lane::isConfusedLane(m_prevBackLane, m_backLane)) return 0;
  const int upper = m_roadGrade == 2 ? 200 : gradeTable().midStart;
  return d > gradeTable().forkThreshold && d < upper ? 1 : 0;
}

int CDG::playLane() {
  const lane::BestLane r = lane::calcBestLane(m_backLane, m_takeLane, m_mainAction, m_assistantAction);
  // A one-lane road or a picture without lanes to take is marked as played, so isNeedPlayLane()
  // does not ask for it again.
  if (r.last == 0 || r.count == 0) {
    m_lanePlayed = 1;
    return 0;
  }
  const bool allAhead = r.count != r.last + 1 && lane::isAllAheadLane(m_backLane);
  // Nothing is spoken for straight lanes when all lanes are to be taken or every lane can go
  // straight on.
  if ((r.count != r.last + 1 && !allAhead) || r.code != 0) {
    const lane::Special special = lane::descSpecialLaneInfo(m_backLane, m_takeLane, r);
    voice().addSound(special.applies ? special.text : lane::describeLaneInfo(r.best, r.last));
    // On a conflict m_lanePlayed stays 0, so the advice can be tried again on a later call.
    if (conflictProcess() == 0) return 0;
    m_lanePlayed = 1;
    return m_soundLength > 0 ? 1 : 0;
  }
  m_lanePlayed = 1;
  return 0;
}

int CDG::playCurLane() {
  const int d = maneuverDistance();
  const int e = m_lanePointDist;
  // d - e is the distance to the junction that carries the picture. It must be at least 100 from
  // the car, and the maneuver at least 100 beyond it.
  if (d - e < 100 || e < 100 || m_curLaneState == 3 || m_laneValid == 0 || m_laneReadDist - d < 15) return 0;
  const lane::BestLane r = lane::calcBestLane(m_backLane, m_takeLane, m_mainAction, m_assistantAction);
  // State 3 ends the advice for this picture; updateLaneInfo() sets it back to 0 when it reads a
  // new one.
  if (r.last == 0 || r.count == 0 || r.code != 0) {
    m_curLaneState = 3;
    return 0;
  }
  const int bound = (m_roadClass == 0 || m_roadClass == 6) && m_formWay == 1 ? 200 : 230;
  // With e 300 and bound 230, speech becomes possible once d is down to 530.
  if (m_playType.load() != 2 || d - e > bound) return 0;
  const std::u16string advice = lane::straightAdvice(m_backLane, r.best, e, bound, m_mainAction, d - e);
  // An empty advice leaves the state unchanged, so a later call at a shorter distance may still
  // speak.
  if (advice.empty()) return 0;
  voice().addSound(advice);
  m_curLaneState = 3;
  return 1;
}
