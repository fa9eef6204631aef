// Walking guidance: when to speak and what to say. Everything here runs with
// the route mutex held and only queues text; the notify step flushes it.

#include <algorithm>
#include <string>

#include "vudo/baselib/tool_kit.hpp"
#include "vudo/guidance/dg.hpp"
#include "vudo/guidance/voice_table.hpp"

namespace vudo {
namespace {

using VUDO_BaseLib::ToolKit;

constexpr int kFar = kFarDistance, kMiddle = kMiddleDistance, kNear = kNearDistance, kTol = kWindowTolerance;

// The range is half open, from centre - kTol up to but not including centre + kTol + widen.
// Widening moves just the far edge, so StartAnnouncement also catches a window the walker is about
// to enter.
bool InWindow(int d, int centre, int widen = 0) { return d >= centre - kTol && d < centre + kTol + widen; }

}  // namespace

// One round tries the pending start first, then the on-route prompts, then the arrival, and stops
// at the first that speaks. Without spare time it returns before any flag changes, so a later
// round decides afresh.
void CDG::PromptScheduler() {
  if (!SpareTime()) return;
  if (m_startPending) {
    StartAnnouncement();
    return;
  }
  if (OnRoutePrompts()) return;
  // Arrival is measured without the trailing indoor stretch: with 65 m of route left and 50 m of
  // that indoors, 15 is below 20 and the end is announced. m_endSaid keeps later rounds from
  // repeating it.
  if (m_routeRemain - TrailingIndoorLength() < 20 && !m_endSaid) {
    Vibrate();
    EndAnnouncement();
  }
}

void CDG::StartAnnouncement() {
  m_startPending = false;
  m_afterPass = 1;
  const int d = m_segRemain;
  // The start sentence already gives the distance, so the window it falls in is marked as spoken.
  // Otherwise WindowPrompts would say nearly the same thing a moment later.
  if (InWindow(d, kFar, 10)) {
    m_farSaid = true;
  } else if (InWindow(d, kMiddle, 10)) {
    m_middleSaid = true;
  } else if (InWindow(d, kNear, 10)) {
    m_nearSaid = true;
  } else if (d <= 30) {
    m_realSaid = true;
  }
  DistancePrompt(2, false);
  m_soundType = 2;
}

void CDG::MarkWindowsWhilePending() {
  const int d = m_segRemain;
  // Both bounds are exclusive and the ranges leave gaps: at 130 m no flag is set, so a later
  // window can still speak.
  if (d > 150 && d < 250) {
    m_farSaid = true;
  } else if (d > 50 && d < 120) {
    m_middleSaid = true;
  } else if (d > 20 && d < 50) {
    m_nearSaid = true;
  } else if (d <= 20) {
    m_realSaid = true;
  }
}

bool CDG::OnRoutePrompts() {
  const int d = m_segRemain;
  bool idleDue = false;
  if (m_afterPass != 0 && d > 300) {
    // The mark is set to the hundred of the last spoken distance plus 90. Spoken at 2340 m it is
    // 2390, so the next idle prompt is due below 2090 m. Beyond 1000 m more than 180000 ticks must
    // also have passed.
    idleDue = d + 300 < m_idleMark;
    if (d > 1000) idleDue = idleDue && ToolKit::OS_GetTickCount() - m_idleTick > 180000u;
  }
  // ManualPrompt sets this flag, so the round after a manual answer adds no automatic prompt to
  // it.
  if (m_skipOnce) {
    m_skipOnce = false;
  } else if (!RouteInformationPrompts() && idleDue) {
    IdlePrompt();
  }
  // The test is on the queued text, not on which prompt ran, so text left in the queue by an
  // earlier call also counts as spoken and holds back the arrival.
  if (m_voiceLength > 0) {
    m_manual = false;
    return true;
  }
  return false;
}

bool CDG::RouteInformationPrompts() {
  if (WindowPrompts(false)) {
    m_afterPass = 1;
    return true;
  }
  // m_afterPass at 0 means the segment has had no opening prompt yet. With 150 m or less left it
  // becomes 2 and the along-road sentence is dropped, as the distance windows take over. Otherwise
  // the sentence waits until the walker is more than 5 m into the segment.
  if (m_afterPass == 0 && m_seg > 0) {
    if (m_segRemain <= 150) {
      m_afterPass = 2;
    } else if (m_segLength - m_segRemain > 5) {
      AlongRoadPrompt();
      m_afterPass = 1;
      return m_voiceLength > 0;
    }
  }
  if (CrossingPrompt()) return true;
  if (!m_wrongDone && m_reversed >= 6) {
    Say("行进方向有误，请确认！");
    m_wrongDone = true;
    return true;
  }
  return false;
}

// A manual request repeats a window that was already spoken; an automatic one speaks once per
// flag. The far, middle and near flags are set before the sentence is built, so they stay set even
// if it turns out empty.
bool CDG::WindowPrompts(bool manual) {
  const int d = m_segRemain;
  if (InWindow(d, kFar)) {
    if (m_farSaid && !manual) return false;
    m_farSaid = true;
    return FixedDistancePrompt(4, manual);
  }
  if (InWindow(d, kMiddle)) {
    if (m_middleSaid && !manual) return false;
    m_middleSaid = true;
    // This sentence is fixed and bypasses FixedDistancePrompt, so it is spoken even on a segment
    // without any action.
    Say("前方直行一百米，");
    return true;
  }
  if (InWindow(d, kNear)) {
    if (m_nearSaid && !manual) return false;
    m_nearSaid = true;
    return FixedDistancePrompt(6, manual);
  }
  // The last 20 m of the last segment are left to EndAnnouncement; without this exclusion the turn
  // prompt would compete with the arrival.
  if (d <= kRealDistance && (!m_realSaid || manual) && !(m_seg + 1 >= m_segCount && m_routeRemain <= 20)) {
    if (!FixedDistancePrompt(7, manual)) return false;
    Vibrate();
    // The tip shows the voice buffer, so it has to follow the call that queues the sentence.
    if (m_frame != nullptr) m_frame->LockScreenNaviTips(m_voice, m_voiceLength, SegmentIcon(m_main, m_assist), 20);
    // Unlike the other windows, this flag is set only after something was queued, so a failed
    // attempt is tried again in the next round.
    m_realSaid = true;
    return true;
  }
  return false;
}

// The grade selects the wording: 2 for the start, 4 far, 6 near, 7 at the turn and 0 for a manual
// request. The result compares the queue length before and after, so it is false when no part had
// anything to say.
bool CDG::FixedDistancePrompt(int grade, bool manual) {
  if (m_main == 0 && m_assist == 0) return false;
  const int d = m_segRemain;
  const int before = m_voiceLength;
  if (grade == 2 && m_main == 0 && m_assist == 36) {
    SayPhrase(122);
    Say("直行");
    Say(ReadDistance(d, 2).c_str());
    Say("，到达目的地。");
    return m_voiceLength > before;
  }
  // At the turn itself, or within 10 m, the distance is left out and the action is spoken alone.
  if (grade != 7 && d > 10) {
    SayPhrase(122);
    Say(ReadDistance(d, grade).c_str());
  }
  if (grade == 6 && d < 100) {
    if (m_lightNotice == 1) {
      Say("，红绿灯路口");
    } else if (m_lightNotice == 2) {
      Say("，通过红绿灯路口");
      // The light has now been mentioned, so CrossingPrompt must not announce it again.
      m_crossingSaid = true;
    } else if (m_lightNotice <= 0 && m_lastFork != 0) {
      Say("，通过路口");
    }
  }
  const bool target = m_targetAllowed && (!m_targetSaid || manual) && d >= 50 && grade != 7 && grade != 8;
  ActionSentence(grade);
  if (grade == 7) {
    // The road name is read only if at least two segments follow. With 5 segments, index 2 gives 5
    // - 2 - 1 = 2 and reads it, while index 3 gives 1 and does not.
    if (m_segCount - m_seg - 1 >= 2 && NameUsable(m_seg + 1)) {
      const char16_t* name = nullptr;
      int length = 0;
      m_view->GetRoadName(m_seg + 1, 0, name, length);
      Say("，进入");
      SayName(name, length);
    }
    if (m_assist == 5 && m_gpsTime >= 28801 && m_gpsTime <= 61199 && m_view->IsLongTunnel(m_seg + 1) != 0) {
      Say("，路黑，请注意安全");
    }
  }
  if (target) TargetPrompt();
  return m_voiceLength > before;
}

void CDG::MainPart() {
  const int m = m_main;
  if (m == 0 || m == 11 || (m >= 65 && m <= 69)) return;
  // Phrase numbers follow the action codes at a fixed offset, so action 3 plays phrase 31. The
  // codes excluded above queue nothing.
  SayPhrase(m + 28);
}

void CDG::ActionSentence(int grade) {
  const int m = m_main, a = m_assist;
  if (m == 11 || (m == 13 && a == 0)) return;
  if (a == 34) {
    if (m == 13 && m_segRemain >= kTol + kMiddle) return;
    MainPart();
    return;
  }
  // For these two codes the turns listed have one combined phrase in place of the plain one.
  // AssistantPart then adds phrase 63 for code 24 and nothing for code 25.
  if (a == 24 || a == 25) {
    switch (m) {
      case 3: SayPhrase(189); break;
      case 4: SayPhrase(190); break;
      case 5: SayPhrase(191); break;
      case 6: SayPhrase(192); break;
      case 9: SayPhrase(187); break;
      case 10: SayPhrase(188); break;
      default: MainPart(); break;
    }
    AssistantPart(grade);
    return;
  }
  if (a == 36 && grade == 6) {
    Say("到达目的地。");
    return;
  }
  MainPart();
  AssistantPart(grade);
}

void CDG::AssistantPart(int grade) {
  const int m = m_main, a = m_assist;
  if (a == 0) return;
  static const struct {
    int action;
    const char* text;
  } kFacilities[] = {{90, "，然后通过人行横道"}, {91, "，然后上过街天桥"}, {92, "，然后进入地下通道"},
                     {93, "，然后穿过广场"},     {94, "，然后穿过公园"},   {95, "，然后乘扶梯"},
                     {96, "，然后乘电梯"},       {97, "，然后乘索道"},     {98, "，然后进入空中通道"},
                     {99, "，然后进入通道"},     {100, "，然后通过行人道路"}, {101, "，然后乘游船"},
                     {102, "，然后乘观光车"},    {103, "，然后乘滑道"},    {105, "，然后通过阶梯"},
                     {106, "，然后通过斜坡"},    {107, "，然后过桥"},      {108, "，然后乘轮渡"},
                     {109, "，然后进入地铁通道"}};
  // The facility table is searched first and ends the method on a match, so a code listed here
  // never reaches the phrase numbers below.
  for (const auto& f : kFacilities) {
    if (f.action != a) continue;
    if ((a == 93 || a == 94) && grade != 7 && Dialect() == 5) {
      DialectText(a == 93 ? "通过广场" : "通过公园", 2, 2);
    } else {
      Say(f.text);
    }
    return;
  }
  int phrase = -1;
  switch (a) {
    case 5: phrase = 54; break;
    case 19: phrase = 71; break;
    case 24: phrase = 63; break;
    case 48: phrase = 29; break;
    case 49: phrase = 30; break;
    case 50: phrase = 36; break;
    case 51: phrase = 35; break;
    default:
      // Codes 64 to 73 map onto phrases 79 to 88. Any other unlisted code leaves -1 and stays
      // silent.
      if (a >= 64 && a <= 73) phrase = a + 15;
      break;
  }
  if (phrase < 0) return;
  bool comma = false;
  if (m == 1 || m == 2 || m == 7 || m == 8 ||
      ((m == 3 || m == 4 || m == 5 || m == 6 || m == 9 || m == 10) && a != 24 && a != 25)) {
    SayPhrase(222);
    comma = true;
  }
  if (!comma && phrase == 121) SayPhrase(222);
  SayPhrase(phrase);
}

void CDG::TargetPrompt() {
  if (m_assist == 0 && m_seg + 1 < m_segCount && m_view->IsIndoor(m_seg + 1) == 0 && NameUsable(m_seg + 1)) {
    const char16_t *next = nullptr, *cur = nullptr;
    int nextLength = 0, curLength = 0;
    m_view->GetRoadName(m_seg + 1, 0, next, nextLength);
    m_view->GetRoadName(m_seg, 0, cur, curLength);
    // A missing current name is compared as an empty string, so turning from an unnamed road onto
    // a named one is announced, while staying on the same road is not.
    if (std::u16string(next, next + nextLength) != std::u16string(cur ? cur : next, cur ? cur + curLength : next)) {
      SayPhrase(222);
      SayPhrase(181);
      SayName(next, nextLength);
    }
  }
  // The flag is set even when no name was queued, so below 1005 m the target is considered once
  // unless the request is manual.
  if (m_segRemain < 1005) m_targetSaid = true;
}

void CDG::AlongRoadPrompt() {
  SayPhrase(122);
  const char16_t* name = nullptr;
  int length = 0;
  m_view->GetRoadName(m_seg, 0, name, length);
  const std::u16string n = name != nullptr && length > 0 ? std::u16string(name, name + length) : std::u16string();
  // A name with a brace or the unnamed marker cannot be read out, so it gets the generic sentence,
  // as does an indoor segment.
  if (n.empty() || n.find(u'{') != std::u16string::npos || n.find(m_unnamed) != std::u16string::npos ||
      m_view->IsIndoor(m_seg) != 0) {
    Say("沿当前路段顺行");
  } else {
    Say("沿");
    SayName(n.data(), static_cast<int>(n.size()));
    Say("顺行");
  }
  SayPhrase(177);
  Say(ReadDistance(m_segRemain, 3).c_str());
}

void CDG::DistancePrompt(int grade, bool manual) {
  const int d = m_segRemain;
  if (d <= 1000) {
    FixedDistancePrompt(grade, manual);
  } else {
    LongDistancePrompt();
  }
  if (d > 300) {
    // Restarting the idle mark here keeps an idle prompt from following closely: after speaking at
    // 850 m it becomes 890, and the next is due below 590 m.
    m_idleMark = d - d % 100 + 90;
    m_idleTick = ToolKit::OS_GetTickCount();
  }
}

void CDG::LongDistancePrompt() {
  SayPhrase(122);
  SayPhrase(177);
  SayPhrase(179);
  Say(ReadDistance(m_segRemain, 3).c_str());
  SayPhrase(204);
}

void CDG::IdlePrompt() {
  int ahead = 0;
  const int due = m_pool.IsNeedPlay(m_seg, m_routeRemain, 300, ahead);
  // A point 21 to 299 m ahead is worth waiting for. Returning without moving the idle mark keeps
  // the prompt due, so each round asks again until the point is within 20 m.
  if (due == 2 && ahead >= 21 && ahead <= 299) return;
  if (due == 2 && ahead >= 1 && ahead <= 20) {
    const CMarkPOIPool::Item* item = m_pool.getActiveItem(false);
    SayPhrase(122);
    Say("经过");
    if (item != nullptr && item->name != nullptr) {
      int n = std::min(item->nameLength, 127);
      // The name is cut at 127 characters and at the first opening parenthesis, so a bracketed
      // addition is not read out.
      const char16_t* paren = std::find(item->name, item->name + n, u'(');
      n = static_cast<int>(paren - item->name);
      SayName(item->name, n);
    }
    Say("，继续直行");
    Say(ReadDistance(m_segRemain, 3).c_str());
    // Marking the point as played, with others close behind it, makes the next idle prompt look
    // further along the route.
    m_pool.UpdatePlayState();
  } else {
    LongDistancePrompt();
  }
  const int d = m_segRemain;
  m_idleMark = d - d % 100 + 90;
  m_idleTick = ToolKit::OS_GetTickCount();
}

bool CDG::CrossingPrompt() {
  if (m_crossingSaid || m_forkCount < 1) return false;
  int count = 0, first = 0, second = 0;
  m_view->CalcForkInfo(m_seg, m_point, m_pos, count, first, second);
  // The crossing is spoken only from 21 to 30 m before it. If CalcForkInfo fails or finds no fork,
  // first stays 0 and fails this test too.
  if (first < 21 || first > 30) return false;
  if (Dialect() == 5) {
    DialectText("通过人行横道、红绿灯路口", 3, 3);
  } else {
    Say(m_linkLight != 0 ? "前方通过红绿灯路口，" : "前方过马路，");
    SayPhrase(235 + std::uniform_int_distribution<int>(0, 2)(m_random));
  }
  m_crossingSaid = true;
  return true;
}

void CDG::ManualPrompt() {
  const bool spoke = (m_forkCount >= 1 && CrossingPrompt()) || WindowPrompts(true);
  // Grade 0 gives the plain distance and action when neither a crossing nor a window applies, so a
  // manual request is answered in between as well.
  if (!spoke) DistancePrompt(0, true);
  m_manual = false;
  m_skipOnce = true;
}

void CDG::EndAnnouncement() {
  const int direction = m_view->Route() != nullptr ? m_view->Route()->GetDestDirection() : 0;
  // The side is named only on the last segment, with the destination more than 19 m from the
  // route's end and a direction of 1 or 2. Otherwise, or without a route, phrase 70 is used.
  if (m_seg + 1 >= m_segCount && m_destToEnd > 19 && (direction == 1 || direction == 2)) {
    Say(direction == 2 ? "目的地在您右侧" : "目的地在您左侧");
  } else {
    SayPhrase(70);
  }
  SayPhrase(222);
  SayPhrase(139);
  m_endSaid = true;
  m_soundType = 4;
  if (m_frame != nullptr) m_frame->LockScreenNaviTips(m_voice, m_voiceLength, 15, 20);
  if (Dialect() == 5) DialectText("步行导航结束", 1, 2);
}

}  // namespace vudo
