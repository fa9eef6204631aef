// Guidance announcements: how a prompt is worded. The maneuver sentence of
// each announcement grade with its ordinals, the traffic-light tag, the
// then-announcement of the following maneuver and the direction target; the
// action words; fork and roundabout counting; the ramp wording; the continue
// sentence; the destination reminder; the route-ready and end summaries;
// the start direction. Runs with the guidance mutex held.

#include <chrono>
#include <cmath>
#include <cstring>
#include <string_view>

#include "raz/baselib/clock.hpp"
#include "raz/baselib/gb_code.hpp"
#include "raz/baselib/lock.hpp"
#include "raz/baselib/tool_kit.hpp"
#include "raz/core/route/i_route.hpp"
#include "raz/core/route/route_for_dg.hpp"
#include "raz/guidance/dg.hpp"

namespace {

using Text = std::u16string_view;

// Returns a view straight onto the characters the route view hands out, without copying them, so a
// caller that keeps a name has to make its own string. A null view, a failed lookup, a null
// pointer and a length of zero or less all come back as an empty view, so callers test empty()
// alone.
Text roadName(CRouteForDG* view, unsigned int segment, unsigned int link) {
  const char16_t* name = nullptr;
  int length = 0;
  if (view == nullptr || view->GetRoadName(segment, link, name, length) == 0 || name == nullptr || length <= 0) {
    return {};
  }
  return Text(name, static_cast<size_t>(length));
}

// Seconds since local midnight of the engine's wall clock.
int localSecondOfDay() {
  const auto now = std::chrono::system_clock::to_time_t(RAZ_BaseLib::GetClock().WallNow());
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

}  // namespace

// The length is shared, not copied: several wrappers can be alive at once and each goes on where
// another stopped. That is how playFixedDistance sees the words playAction added through its own
// wrapper.
CVoiceText CDG::voice() { return CVoiceText(m_sound, m_soundLength, m_roadGrade); }

// ---------------------------------------------------------------------------
// Action words

void CDG::playMainAction(int main, bool withName) {
  CVoiceText v = voice();
  if (main == 0) return;
  if (main == 11) {
    // The name comes from the first link of the next segment, the ring itself, and is spoken only
    // if it contains 环岛; otherwise the fixed phrase serves. m_ringNameMark then stops playTarget
    // from saying the same road name again.
    const Text ring = withName ? roadName(m_routeView, m_curSeg + 1, 0) : Text{};
    if (!ring.empty() && ring.find(u"环岛") != Text::npos) {
      v.addPhrase(181);  // 进入
      v.addSound(ring);
      m_ringNameMark = 1;
    } else {
      v.addPhrase(43);  // 进入环岛
    }
    if (withName) playEnterRing();
    return;
  }
  // Phrases follow the action number: 1 gives 29, 8 gives 36 (直行) and 14 gives 42. A number
  // outside the range adds nothing, which playFixedDistance notices by the unchanged length.
  if (main >= 1 && main <= 14) v.addPhrase(28 + main);
}

// Appends the assistant action after whatever the sentence holds already. The separator depends on
// the main action before it, so playAction passes the main action even where its words are spoken
// later or not at all.
void CDG::playAssitAction(int main, int assistant) {
  if (assistant == 0) return;
  CVoiceText v = voice();
  // The slope words already close the main action, so no separator follows them.
  const bool slope = v.endsWith(u"上坡") || v.endsWith(u"下坡");
  const bool direct = main == 1 || main == 2 || main == 7 || main == 8;
  const bool oblique = (main >= 3 && main <= 6) || main == 9 || main == 10;
  // An announcement never starts with the separator.
  const bool comma = v.length() > 0 && !slope && (direct || (oblique && assistant != 24 && assistant != 25));
  // With a ramp wording chosen, assistant action 4 is worded by playRampWording, which may name
  // the road or stay silent; the phrase table is used for the other cases.
  if (assistant == 4 && m_rampWording != kRampNone) {
    playRampWording(comma);
    return;
  }
  int phrases[2] = {0, 0};
  const int count = CVoiceText::getAssiActionVoiceID(assistant, m_rampWording != kRampNone, phrases);
  if (count == 0) return;
  if (comma) v.addPhrase(222);
  for (int i = 0; i < count; ++i) v.addPhrase(phrases[i]);
}

void CDG::playAction(int main, int assistant, bool extras) {
  CVoiceText v = voice();
  // A roundabout takes no assistant words. Its ring name and exit hint come from playMainAction,
  // and only when extras are wanted.
  if (main == 11) {
    playMainAction(main, extras);
    if (extras) playSlope();
    return;
  }
  if (main == 13 && assistant == 0) {
    v.addPhrase(68);  // 到达收费站
    return;
  }
  // The pair 8 and 5 drops 直行, so the assistant action alone is spoken. Clearing main also removes
  // the separator in playAssitAction.
  if (main == 8 && assistant == 5) main = 0;
  // The toll gate is spoken before the main action, the reverse of the usual order. Main action 13
  // is left out while the maneuver is still at or beyond midStart + window.
  if (assistant == 34) {
    playAssitAction(main, assistant);
    const VoiceGradeTable& t = gradeTable();
    if (main != 13 || maneuverDistance() < t.midStart + t.window) playMainAction(main, false);
    return;
  }
  if (assistant == 24 || assistant == 25) {
    // Short forms, indexed by main action, that join directly to assistant 24 or 25: main 3 gives
    // phrase 189 and main 9 gives 187. Entries 7 and 8 are zero, so those actions fall back to
    // their full phrase.
    static constexpr int kShort[11] = {0, 0, 0, 189, 190, 191, 192, 0, 0, 187, 188};
    if (main >= 3 && main <= 10 && kShort[main] != 0) {
      v.addPhrase(kShort[main]);
    } else {
      playMainAction(main, false);
    }
    playAssitAction(main, assistant);
    return;
  }
  playMainAction(main, false);
  if (extras) playSlope();
  playAssitAction(main, assistant);
}

// "，上坡" or "，下坡" for a maneuver on a slope, at the near and confirmation
// distances, unless the sentence has named a fork by its number. (A decoded
// route has no slopes: the route view answers none.)
void CDG::playSlope() {
  if (m_ordinalInSentence != 0 || m_routeView == nullptr) return;
  const int grade = getPlayGrade();
  if (grade != PlayGrade_Near && grade != PlayGrade_Confirm) return;
  const int slope = m_routeView->GetSegSlope(m_curSeg);
  if (slope != raz::kSlopeUp && slope != raz::kSlopeDown) return;
  CVoiceText v = voice();
  v.addPhrase(222);                              // ，
  v.addPhrase(slope == raz::kSlopeUp ? 251 : 252);  // 上 / 下
  v.addPhrase(253);                              // 坡
}

// ---------------------------------------------------------------------------
// The maneuver sentence

int CDG::playFixedDistance(int grade) {
  // Composes in spoken order: distance, fork ordinal or road hint, action words, then the
  // following maneuver or else the target. Returns 1 when a sentence was composed and 0 when this
  // grade is skipped or no action could be named.
  const int m = m_mainAction, a = m_assistantAction;
  const int d = maneuverDistance();
  const bool forced = m_forced != 0;
  // A forced announcement passes all these filters. Otherwise some maneuvers are silent at certain
  // grades; for main 8 with assistant 5, for instance, grades 1 to 3, 8 and 9 get through while 0,
  // 4 to 7 and 10 upward do not.
  if (!forced) {
    if (m_roadGrade == 0 && m == 8 && a == 25) {
      if (grade == PlayGrade_Far || grade == PlayGrade_Mid || grade == PlayGrade_Confirm) return 0;
    } else if (grade == PlayGrade_Far && (m_formWay == 3 || m_formWay == 6 || m_formWay == 8)) {
      return 0;
    }
    if (m == 8 && a == 5 && (grade == 0 || (grade >= 4 && grade <= 7) || grade > 9)) return 0;
  }
  CVoiceText v = voice();
  const int start = v.length();
  if (grade != PlayGrade_Confirm && d >= 100) {
    v.addPhrase(122);  // 前方
    v.playDistance(grade, d);
  }
  // The special junction supplies complete wording, so nothing more than the distance already
  // appended goes with it.
  if (isSpecialGuidePlace() != 0) return 1;
  const VoiceGradeTable& t = gradeTable();
  // A negative count means the forks have not been counted yet. Counting waits until the maneuver
  // is nearer than midStart + window, and a result of zero or more is not computed again here.
  if (m_forkCount < 0 && d < t.midStart + t.window) countForkNum();
  m_ordinalInSentence = 0;
  // The ordinal is spoken once: m_forkOrdinalSaid blocks it in later prompts, while
  // m_ordinalInSentence is cleared for each sentence and keeps playSlope quiet in this one.
  if (m_forkCount > 0 && m_forkOrdinalSaid == 0) {
    const bool exits = m == 12 || (m_roadGrade == 0 && (m_formWay == 1 || m_formWay == 6));
    // Exits and plain forks have separate runs of ordinals. A count of 2 gives phrase 85 for an
    // exit and 106 for a fork.
    v.addPhrase((exits ? 83 : 104) + m_forkCount);
    m_forkOrdinalSaid = 1;
    m_ordinalInSentence = 1;
  } else if (grade != PlayGrade_Confirm) {
    // At most one hint is added, in this priority: end of road, three-way fork, traffic light. An
    // ordinal already spoken or the confirmation grade leaves out all three.
    if (isEndOfRoad()) {
      if (!v.endsWithComma()) v.addPhrase(222);
      v.addSound(u"在道路尽头");
    } else if (a == 6 || a == 7 || a == 8) {
      v.addPhrase(179);  // 有
      v.addSound(u"三岔路");
      v.addPhrase(222);
      v.addPhrase(127);  // 请
    } else {
      tryPlayTrafficLight();
    }
  }
  const bool target = isNeedPlayTarget(grade);
  const int beforeAction = v.length();
  playAction(m, a, true);
  if (v.length() == beforeAction) {
    // Without a maneuver to name ("前方五百米" alone) there is nothing to
    // announce: the sentence is withdrawn.
    m_soundLength = start;
    m_sound[start] = 0;
    return 0;
  }
  if (grade == PlayGrade_Confirm && a == 5 && m_routeView != nullptr && !isLastSegment()) {
    const int second = localSecondOfDay();
    // The bounds are seconds of the day: 28800 is 08:00 and 61200 is 17:00, so the headlight
    // reminder is given from 08:00:01 to 16:59:59, when the next segment is a long tunnel.
    if (second >= 28801 && second <= 61199 && m_routeView->IsLongTunnel(m_curSeg + 1) != 0) {
      v.addSound(u"，请打开车灯");
    }
  }
  if (grade == PlayGrade_Far || (grade == PlayGrade_Mid && m_roadGrade == 2)) setLockScreenTip();
  // An assistant action normally keeps playTarget from falling back to the next road's name. The
  // exception below lifts that for play type 2 when the ramp really leaves the freeway.
  bool extras = a != 0;
  if (a != 0 && grade == PlayGrade_Confirm && m_playType.load() == 2 && m_rampWording == kRampLeaveFreeway &&
      isLeaveFreeway()) {
    extras = false;
  }
  // The then-announcement takes precedence; the target is spoken only if playProximity added
  // nothing. Both come after playAction, because playTarget reads m_rampNameSaid and
  // m_ringNameMark, which the action words may have just set.
  if (isNeedPlayProximity(grade) && playProximity(grade) != 0) return 1;
  if (target) playTarget(grade, extras);
  return 1;
}

// The tip a locked screen shows for the maneuver ahead.
void CDG::setLockScreenTip() {
  const int m = m_mainAction, a = m_assistantAction;
  std::u16string text;
  switch (a) {
    case 33: text = u"进入服务区"; break;
    case 34: text = u"到达收费站"; break;
    case 35: text = u"到达途经点"; break;
    case 36: text = u"到达目的地"; break;
    default: {
      if (m >= 1 && m <= 14) {
        // A scratch buffer of its own lets the phrase table produce the action words without
        // touching the sentence being built in m_sound.
        char16_t units[32] = {};
        int length = 0;
        CVoiceText words(units, length, m_roadGrade);
        words.addPhrase(28 + m);
        text.assign(units, static_cast<size_t>(length));
      }
      text += u"，进入";
      text.append(m_outRoadName, static_cast<size_t>(m_outRoadNameLength));
      break;
    }
  }
  if (text.size() > 256) text.resize(256);
  m_lockTip = true;
  m_lockTipText = std::move(text);
  m_lockTipIcon = getNaviIcon(m_mainAction, m_assistantAction);
  m_lockTipDistance = maneuverDistance();
}

void CDG::tryPlayTrafficLight() {
  const int d = maneuverDistance();
  const int m = m_mainAction, a = m_assistantAction;
  // The light's own distance is capped at 1000: with m_lightDist at 1500 a maneuver 900 away gets
  // the tag and one 1000 away does not. Road classes 0 and 6, roundabouts, waypoints and the
  // destination never get it.
  if (m_hasLight == 0 || d >= std::min(static_cast<int>(m_lightDist), 1000) || m_roadClass == 0 || m_roadClass == 6 ||
      m == 11 || a == 35 || a == 36) {
    return;
  }
  CVoiceText v = voice();
  // An empty sentence needs its own 前方, given beyond 100; otherwise the tag joins the text so far
  // with a single separator, whether or not one is already there.
  if (v.length() == 0) {
    if (d > 100) v.addPhrase(122);
  } else if (!v.endsWithComma()) {
    v.addPhrase(222);
  }
  v.addPhrase(340);  // 红绿灯路口
}

// Holds only for main actions 1 and 2, where the route turns off a road flagged as ending. A
// preceding assistant action of 9 or 10, or form way 7, rules it out despite the flag.
bool CDG::isEndOfRoad() {
  if (m_routeView == nullptr || m_routeView->GetSegmentEndOfRoadFlag(m_curSeg) == 0) return false;
  if (m_prevAssistant == 9 || m_prevAssistant == 10) return false;
  return m_formWay != 7 && (m_mainAction == 1 || m_mainAction == 2);
}

// ---------------------------------------------------------------------------
// Then-announcement and direction target

bool CDG::isNeedPlayProximity(int grade) {
  if (m_thenToken == 0 || m_mainAction == 11) return false;
  const VoiceGradeTable& t = gradeTable();
  const int d = maneuverDistance();
  // On road grade 2 the limit is a fixed 500 instead of the table's farStart. The table's own
  // bounds are still checked afterwards, so the smaller of them decides.
  const int limit = m_roadGrade == 2 ? 500 : t.farStart;
  if (d >= limit || d > t.farStart + t.window) return false;
  if (grade == PlayGrade_Continue && d > t.farStart) return false;
  // After assistant 9 a following main action 2 is not announced, nor a 1 after assistant 10. At a
  // toll gate the following maneuver is mentioned for grades 6 to 9 alone.
  switch (static_cast<int>(m_assistantAction)) {
    case 9: return m_nextMain != 2;
    case 10: return m_nextMain != 1;
    case 34: return grade >= 6 && grade <= 9;
    default: return true;
  }
}

int CDG::playProximity(int grade) {
  // With nothing to follow, 0 tells the caller that the sentence is unchanged and the target may
  // still be spoken.
  if (m_nextMain == 0 && m_nextAssistant == 0) return 0;
  CVoiceText v = voice();
  v.addPhrase(222);
  v.addPhrase(121);  // 然后
  // At the maneuver itself the listener also hears how far the next one is, which is the length of
  // the following segment. A toll gate is announced without that distance.
  if (grade == PlayGrade_Confirm && m_nextAssistant != 34 && m_routeView != nullptr) {
    unsigned int length = 0;
    m_routeView->GetSegLength(m_curSeg + 1, length);
    if (v.playDistance(PlayGrade_Continue, static_cast<int>(length)) != 0) v.addPhrase(222);
  }
  if (m_nextAssistant == 34) {
    v.addPhrase(68);
  } else if (m_nextMain == 11) {
    v.addPhrase(39);  // 经过环岛
    int exits = 0;
    if (grade != PlayGrade_Far && m_routeView != nullptr) m_routeView->CalcMixForkNum(m_curSeg + 1, 0, exits);
    // Ordinals exist for the first to the seventh exit only.
    if (exits > 0 && exits <= 7) v.addPhrase(90 + exits);
  } else {
    // One action is named: the assistant counts only when there is no main action. Passing false
    // for extras keeps out slopes and ring details, which would describe the current maneuver.
    playAction(m_nextMain, m_nextMain == 0 ? m_nextAssistant : raz::AssistantAction_None, false);
  }
  // Keeps the last two segments covered by a then-announcement, the newest in m_thenSeg1; the
  // older value has to move first.
  m_thenSeg2 = m_thenSeg1;
  m_thenSeg1 = static_cast<int>(m_curSeg + 1);
  return 1;
}

bool CDG::isNeedPlayTarget(int grade) {
  if (m_targetToken == 0) return false;
  // Once spoken, the target is not repeated, except at the confirmation grade or when forced.
  if (m_targetSaid != 0 && grade != PlayGrade_Confirm && m_forced == 0) return false;
  const int a = m_assistantAction, m = m_mainAction;
  if (grade == PlayGrade_Confirm && a != 0 && a != 4) return false;
  if (m == 11 || m == 12) return false;
  const bool novice = m_playType.load() == 2;
  const int d = maneuverDistance();
  // Outside play type 2 the target is dropped closer than nearStart, leaving the action words
  // alone near the maneuver.
  if (!novice && d < gradeTable().nearStart) return false;
  return (grade >= 4 && grade <= 8) || (grade == PlayGrade_Continue && m_roadGrade == 2 && d < 700) ||
         (grade == PlayGrade_Confirm && novice && m_roadGrade <= 1);
}

void CDG::playTarget(int grade, bool extras) {
  // A ramp wording that has already named the road makes the target redundant, and the last
  // segment has no following road to ask about.
  if (m_rampNameSaid != 0 || m_routeView == nullptr || isLastSegment()) return;
  CVoiceText v = voice();
  const VoiceGradeTable& t = gradeTable();
  const int d = maneuverDistance();
  bool said = false;
  if (m_nextRoadClass == 0 || m_nextRoadClass == 6) {
    char16_t target[64] = {};
    // Goes in as the capacity of target and comes back as the length used. At the confirmation
    // grade a target longer than 6 units is skipped to keep the sentence short.
    int length = 64;
    const int items = m_routeView->GetTarget(m_curSeg + 1, 2, target, length);
    if (items > 0 && length > 0 && (grade != PlayGrade_Confirm || length <= 6)) {
      v.addPhrase(222);
      v.addPhrase(123);  // 往
      v.addSound(target, length);
      v.addPhrase(124);  // 方向
      said = true;
    }
  }
  // Falls back to entering the next road by name, provided no target was spoken and no ring name
  // either. A name equal to the current road's is skipped, as nothing would change for the driver.
  if (!said && !extras && m_ringNameMark == 0) {
    const Text current = roadName(m_routeView, m_curSeg, 0);
    const Text next = roadName(m_routeView, m_curSeg + 1, 0);
    if (!next.empty() && next != current && (grade != PlayGrade_Confirm || next.size() <= 8)) {
      v.addPhrase(222);
      v.addPhrase(181);
      v.addSound(next);
    }
  }
  // A prompt given from farther out leaves the mark unset, so a nearer one can say the target
  // again. On road grade 2 that bound is 250.
  const int bound = m_roadGrade == 2 ? 250 : t.farStart + t.window;
  if (d < bound) m_targetSaid = 1;
}

// ---------------------------------------------------------------------------
// Forks and roundabouts

void CDG::playCountCommon(int n) {
  CVoiceText v = voice();
  const int d = maneuverDistance();
  // Below 1 no fork is left to pass, so this is the maneuver itself and gets a full sentence. The
  // distance is spoken only if the traffic-light tag added nothing, since either one can open it.
  if (n < 1) {
    const int before = v.length();
    if (getPlayGrade() != PlayGrade_Confirm) tryPlayTrafficLight();
    if (v.length() == before && d > 100) {
      v.addPhrase(122);
      if (v.playDistance(PlayGrade_Continue, d) != 0) v.addPhrase(222);
    }
    playAction(m_mainAction, m_assistantAction, true);
    setPlayState(d);
    if (!(isNeedPlayProximity(PlayGrade_General) && playProximity(PlayGrade_General) != 0)) {
      if (isNeedPlayTarget(PlayGrade_General)) playTarget(PlayGrade_General, m_assistantAction != 0);
    }
    return;
  }
  const bool exits = m_mainAction == 12 || (m_roadGrade == 0 && (m_formWay == 1 || m_formWay == 6));
  // Names the fork being passed now. With three forks counted and n at 2, an exit gives 3 + 83 - 2
  // = 84, the first; n at 1 gives 85, the second.
  const int index = m_forkCount + (exits ? 83 : 104) - n;
  v.addPhrase(36);   // 直行
  v.addPhrase(126);  // 经过
  v.addPhrase(index);
}

void CDG::playCountRound(int n) {
  CVoiceText v = voice();
  if (n < 1) {
    if (maneuverDistance() > 100 || m_forkCount > 1) v.addPhrase(73);  // 前方路口
    playAction(m_mainAction, m_assistantAction, true);
    if (!(isNeedPlayProximity(PlayGrade_General) && playProximity(PlayGrade_General) != 0)) {
      if (isNeedPlayTarget(PlayGrade_General)) playTarget(PlayGrade_General, false);
    }
    return;
  }
  v.addPhrase(126);
  // The exit being passed, counted from the entry: four counted with n at 1 gives k = 3 and phrase
  // 86.
  const int k = m_forkCount - n;
  if (k >= 1 && k <= 7) v.addPhrase(83 + k);
}

// Adds which exit to leave by, directly after the words for entering the ring. It stays silent at
// midStart + window or beyond, and when the next segment yields no exit from 1 to 7.
void CDG::playEnterRing() {
  const VoiceGradeTable& t = gradeTable();
  if (maneuverDistance() >= t.midStart + t.window || m_routeView == nullptr || isLastSegment()) return;
  int exits = 0;
  m_routeView->CalcMixForkNum(m_curSeg + 1, 0, exits);
  // Ordinals exist for the first to the seventh exit only.
  if (exits <= 0 || exits > 7) return;
  CVoiceText v = voice();
  v.addPhrase(222);
  v.addPhrase(127);  // 请
  v.addSound(u"从");
  v.addPhrase(83 + exits);
  v.addSound(u"驶出");
}

// ---------------------------------------------------------------------------
// Ramps

void CDG::chooseRampWording() {
  // Decides from the class of the current segment's last link (c) and the next form way (e). With
  // c = 2 and e = 6 the road entered may be named; with c = 0 and e = 8 the wording is leaving the
  // freeway; c = 6 or c = 0 with e = 1 gives none. A segment without links counts as class 7.
  m_rampWording = kRampNone;
  if (m_routeView == nullptr) return;
  const int e = m_nextFormWay;
  unsigned int links = 0;
  m_routeView->GetLinkSum(m_curSeg, links);
  raz::RoadClass lastClass = static_cast<raz::RoadClass>(7);
  if (links > 0) m_routeView->GetLinkRoadClass(m_curSeg, links - 1, lastClass);
  const int c = lastClass;
  if (e == 6 || c == 0) {
    if (c != 0 && c != 6) {
      m_rampWording = kRampEnterNamed;
    } else if (c == 0 && (e == 3 || e == 6 || e == 8 || e == 9)) {
      m_rampWording = kRampLeaveFreeway;
    }
  }
}

// Follows the route past the ramp links, and the first link that isFormWay368 does not match
// decides: class 0 means the ramp leads onto another freeway, anything else that the freeway is
// left. A toll gate or waypoint on the way, or the route ending first, gives false.
bool CDG::isLeaveFreeway() {
  if (m_routeView == nullptr) return false;
  for (unsigned int s = m_curSeg + 1; s < m_segCount; ++s) {
    raz::MainAction main = raz::MainAction_None;
    raz::AssistantAction assistant = raz::AssistantAction_None;
    m_routeView->GetSegAction(s, main, assistant);
    if (assistant == 34 || assistant == 35) return false;
    unsigned int links = 0;
    m_routeView->GetLinkSum(s, links);
    for (unsigned int l = 0; l < links; ++l) {
      raz::Formway f = static_cast<raz::Formway>(1);
      m_routeView->GetLinkFormWay(s, l, f);
      if (isFormWay368(f)) continue;
      raz::RoadClass c = static_cast<raz::RoadClass>(7);
      m_routeView->GetLinkRoadClass(s, l, c);
      return c != 0;
    }
  }
  return false;
}

bool CDG::isNeedPlayRoadName() {
  const VoiceGradeTable& t = gradeTable();
  const int d = maneuverDistance();
  // Play type 2 has an extra window from 100 to 140 until m_slowDone is set. Otherwise it holds
  // within confirmBound until the confirmation is done, except in the last 150 of the route on its
  // final segment.
  const bool slowDown = m_playType.load() == 2 && m_slowDone == 0 && d >= 100 && d <= 140;
  return slowDown || ((m_routeRemainDist > 150 || !isLastSegment()) && d <= t.confirmBound && m_confirmDone == 0);
}

// Takes the first link of the next segment with a name fit to announce, so an unnamed ramp can
// still be described by the road it reaches. Names of 64 units or more are passed over.
std::u16string CDG::getSegNonSlipOutRoadName() {
  if (m_routeView == nullptr || isLastSegment()) return {};
  const unsigned int next = m_curSeg + 1;
  unsigned int links = 0;
  m_routeView->GetLinkSum(next, links);
  for (unsigned int l = 0; l < links; ++l) {
    raz::Formway f = static_cast<raz::Formway>(1);
    raz::RoadClass c = static_cast<raz::RoadClass>(7);
    m_routeView->GetLinkFormWay(next, l, f);
    m_routeView->GetLinkRoadClass(next, l, c);
    const Text name = roadName(m_routeView, next, l);
    if (name.empty() || name.size() >= 64) continue;
    if (f == 9 || f == 10) {
      // On form ways 9 and 10 a name with 出口 or 入口 labels the exit or entrance rather than a road,
      // so the search goes on to later links.
      if (name.find(u"出口") == Text::npos && name.find(u"入口") == Text::npos) return std::u16string(name);
    } else if (f != 6 && f != 8 && (c == 0 || c == 6)) {
      return std::u16string(name);
    }
  }
  return {};
}

void CDG::playRampWording(bool comma) {
  CVoiceText v = voice();
  if (m_rampWording == kRampLeaveFreeway) {
    if (isLeaveFreeway()) {
      // Nothing is added here, not even the separator. If the main action gave no words either,
      // playFixedDistance withdraws the whole sentence.
      if (isNeedPlayRoadName()) return;
      if (comma) v.addPhrase(222);
      v.addPhrase(256);  // 驶出高速
    } else {
      if (comma) v.addPhrase(222);
      v.addPhrase(53);
    }
    return;
  }
  // In this window the road is not named: the general phrase 53 is used, or nothing if an earlier
  // prompt has already given the name.
  if (isNeedPlayRoadName()) {
    if (m_rampNameSaid != 0) return;
    if (comma) v.addPhrase(222);
    v.addPhrase(53);
    return;
  }
  if (comma) v.addPhrase(222);
  const std::u16string name = getSegNonSlipOutRoadName();
  if (!name.empty()) {
    v.addPhrase(181);
    v.addSound(name);
    // Remembered so that playTarget does not repeat the road and a later prompt in the window
    // above stays silent.
    m_rampNameSaid = 1;
  } else {
    v.addPhrase(53);
  }
}

// ---------------------------------------------------------------------------
// Continue sentence, reminders, summaries

std::u16string CDG::filterLoopRoadName(int formWay, std::u16string_view name) {
  if (name.empty()) return {};
  // A side road whose name lacks the 辅路 ending is kept as it is, because shortening it would lose
  // the rest of the name.
  if (formWay == 7 && (name.size() < 3 || name.substr(name.size() - 2) != u"辅路")) return std::u16string(name);
  const Text head = name.substr(0, 6);
  // Ring roads shrink to their short name when it appears in the first six units: 北四环中路 on form
  // way 1 becomes 四环主路, and 北四环中路辅路 on form way 7 becomes 四环辅路.
  for (Text ring : {Text(u"二环"), Text(u"三环"), Text(u"四环"), Text(u"五环"), Text(u"六环")}) {
    if (head.find(ring) == Text::npos) continue;
    std::u16string out(ring);
    if (formWay == 7) out += u"辅路";
    if (formWay == 1) out += u"主路";
    return out;
  }
  return std::u16string(name);
}

void CDG::playLongDist() {
  CVoiceText v = voice();
  const Text name(m_inRoadName, static_cast<size_t>(m_inRoadNameLength));
  // These two names are placeholders for roads without a proper name, so the sentence speaks of
  // the current road instead.
  const bool usable = !name.empty() && name != u"无名道路" && name != u"非机动车道";
  const int c = m_roadClass;
  const bool byName = usable && ((c >= 0 && c <= 3) || c == 6 || (c == 7 && m_formWay == 7));
  v.addPhrase(127);  // 请
  v.addPhrase(180);  // 沿
  if (byName) {
    v.addSound(filterLoopRoadName(m_formWay, name));
  } else {
    v.addPhrase(24);  // 当前
    v.addPhrase(25);  // 道路
  }
  v.addPhrase(222);
  v.addPhrase(26);   // 继续
  v.addPhrase(183);  // 行驶
  v.playDistance(PlayGrade_Continue, maneuverDistance());
}

void CDG::playDestDistTime(unsigned int remain, unsigned int seconds) {
  CVoiceText v = voice();
  v.addPhrase(334);  // 距离
  v.addPhrase(250);  // 目的地
  v.addPhrase(335);  // 还有
  v.playDistance(PlayGrade_General, static_cast<int>(remain));
  v.addPhrase(222);
  v.addPhrase(177);  // 大约
  v.addPhrase(178);  // 需要
  v.playRouteTime(static_cast<int>(seconds));
}

void CDG::playEndSummaryWords(int side) {
  CVoiceText v = voice();
  char16_t units[64] = {};
  // Passed in as the room available, one unit short of the buffer, and used afterwards as the
  // converted length.
  int count = 63;
  RAZ_BaseLib::mcGBCodeT<RAZ_BaseLib::mcCode>::UTF8ToUnicode(reinterpret_cast<unsigned short*>(units), count,
                                                             m_dest.name, static_cast<int>(std::strlen(m_dest.name)));
  const Text name(units, static_cast<size_t>(count));
  const bool usable = isNeedPlayDestName(name);
  // For home and company the side of the road is dropped, so the wording becomes 您已到达家附近 instead
  // of placing 家 on the left or right.
  if (isSpecialPlace(name)) side = 0;
  if (side == 1 || side == 2) {
    if (usable) {
      v.addSound(name);
    } else {
      v.addPhrase(250);
    }
    v.addPhrase(125);  // 在
    v.addPhrase(248);  // 您
    v.addPhrase(side == 2 ? 244 : 243);
    v.addPhrase(245);  // 侧
  } else {
    v.addPhrase(248);
    v.addPhrase(261);  // 已
    if (usable) {
      v.addPhrase(254);  // 到达
      v.addSound(name);
      v.addPhrase(260);  // 附近
    } else {
      v.addPhrase(70);  // 到达目的地附近
    }
  }
  v.addPhrase(222);
  v.addPhrase(139);  // 本次导航结束
}

bool CDG::isSpecialPlace(std::u16string_view name) { return name == u"家" || name == u"公司"; }

// Counts UTF-16 units, so a name of up to twelve common Chinese characters is spoken; a longer or
// empty one gives way to the general destination phrases.
bool CDG::isNeedPlayDestName(std::u16string_view name) { return !name.empty() && name.size() <= 12; }

// The one junction with a sentence of its own; 1 when it applies and the
// sentence was composed.
int CDG::isSpecialGuidePlace() {
  if (m_routeView == nullptr || isLastSegment()) return 0;
  if (roadName(m_routeView, m_curSeg, 0) != u"北皋桥") return 0;
  // Matches within 20 coordinate units on each axis. Widening to long long first lets the
  // difference go negative instead of wrapping around.
  auto near = [](const tag_GeoPoint& p, unsigned int x, unsigned int y) {
    return std::abs(static_cast<long long>(p.x) - x) <= 20 && std::abs(static_cast<long long>(p.y) - y) <= 20;
  };
  unsigned int points = 0;
  tag_GeoPoint last;
  if (m_routeView->GetSegPointSum(m_curSeg, points) == 0 || points == 0 ||
      m_routeView->GetSegPoint(m_curSeg, points - 1, last) == 0 || !near(last, 419471434u, 144064562u)) {
    return 0;
  }
  // Both branches start at the same junction point, so the second point of the next segment tells
  // which one the route takes. A route matching neither gets the ordinary sentence.
  tag_GeoPoint second;
  if (m_routeView->GetSegPoint(m_curSeg + 1, 1, second) == 0) return 0;
  CVoiceText v = voice();
  if (near(second, 419472562u, 144063593u)) {
    v.addSound(u"靠左行驶，只有最左侧入口，是首都机场方向。");
    return 1;
  }
  if (near(second, 419472749u, 144062843u)) {
    v.addSound(u"走右侧入口，是北京城区方向。");
    return 1;
  }
  return 0;
}

// Splits the circle into eight sectors of π/4, numbered from 1, with sector 1 centred on zero and
// spanning the wrap. An angle of π/2 lies between 3π/8 and 5π/8, so k = 1 and the result is 3. An
// angle exactly on a boundary gives 0, no direction. Expects radians from 0 to 2π.
int CDG::Angle2Direction(double angle) {
  constexpr double kPi = 3.14159265358979323846;
  if (angle > 5.890486225480862 || angle < 0.39269908169872414) return 1;
  for (int k = 0; k < 7; ++k) {
    const double low = kPi / 8 + k * kPi / 4;
    const double high = low + kPi / 4;
    if (angle > low && angle < high) return k + 2;
  }
  return 0;
}

int CDG::calcRouteStarDirection() {
  if (m_routeView == nullptr) return 0;
  unsigned int points = 0, length = 0;
  if (m_routeView->GetSegPointSum(0, points) == 0 || points < 2) return 0;
  m_routeView->GetSegLength(0, length);
  tag_GeoPoint first, to;
  m_routeView->GetSegPoint(0, 0, first);
  m_routeView->GetSegPoint(0, points - 1, to);
  // A first segment longer than 300 is judged by the first shape point more than 300 along it, so
  // the direction reflects how the drive begins and not where the segment finally ends. Shorter
  // ones use their last point.
  if (length > 300) {
    double sum = 0;
    tag_GeoPoint previous = first;
    for (unsigned int i = 1; i < points; ++i) {
      tag_GeoPoint p;
      m_routeView->GetSegPoint(0, i, p);
      sum += RAZ_BaseLib::ToolKit::GetMapDistance(previous, p);
      previous = p;
      if (sum > 300) {
        to = p;
        break;
      }
    }
  }
  return Angle2Direction(RAZ_BaseLib::ToolKit::CalcAngle_Rad(first, to));
}

int CDG::playRouteReady_greenHand(int routeSeconds) {
  // Takes the guidance mutex itself, unlike playRouteReady below, which leaves locking to its
  // caller.
  RAZ_BaseLib::Lock guidance(&m_guidanceMutex);
  CVoiceText v = voice();
  v.addPhrase(218);  // 准备出发
  v.addPhrase(222);
  v.addPhrase(255);  // 预计
  v.playRouteTime(routeSeconds);
  v.addPhrase(242);  // 后
  v.addPhrase(222);
  v.addPhrase(254);  // 到达
  v.addPhrase(250);  // 目的地
  return 1;
}

int CDG::playRouteReady() {
  if (m_routeView == nullptr || m_routeLengthAtSetUp == 0) return 0;
  unsigned int length = 0, routeTime = 0, segTime = 0;
  m_routeView->GetSegLength(0, length);
  // Passing the full length of segment 0 as the distance left asks for the time from the very
  // start of the route.
  m_routeView->GetRemainTime(0, length, routeTime, segTime);
  CVoiceText v = voice();
  v.addPhrase(218);  // 准备出发
  v.addPhrase(222);
  v.addPhrase(201);  // 全程
  v.playDistance(PlayGrade_RouteReady, static_cast<int>(m_routeLengthAtSetUp));
  v.addPhrase(177);
  v.addPhrase(178);
  v.playRouteTime(static_cast<int>(routeTime));
  const Text name = roadName(m_routeView, 0, 0);
  // The total distance and time already form a complete announcement, so a missing road name or
  // direction shortens the sentence and still returns 1.
  if (name.empty() || name == u"无名道路" || name == u"非机动车道") return 1;
  v.addPhrase(222);
  v.addPhrase(221);  // 请行驶到
  v.addSound(name);
  const int direction = calcRouteStarDirection();
  if (direction == 0) return 1;
  v.addPhrase(222);
  v.addPhrase(121);
  // Directions 1 to 8 map to phrases 193 to 200; the zero case has to return above, or it would
  // pick 192, a short action form.
  v.addPhrase(192 + direction);
  v.addPhrase(183);
  return 1;
}
