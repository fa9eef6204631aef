// Guidance announcements: when to speak. The per-segment announcement
// state, the distance stages before each maneuver by road grade, the
// confirmation at the maneuver, fork counting, the reminders, the start and
// end summaries, the estimate of how far the car travels while a prompt is
// spoken and the conflict rule built on it. Everything runs on the stepping
// thread with the guidance mutex held; the words are composed in
// dg_voice_sentence.cpp.

#include <algorithm>
#include <chrono>
#include <cstring>

#include "raz/baselib/clock.hpp"
#include "raz/baselib/lock.hpp"
#include "raz/baselib/tool_kit.hpp"
#include "raz/core/route/i_route.hpp"
#include "raz/core/route/route_for_dg.hpp"
#include "raz/guidance/dg.hpp"

namespace {

// Decides at each step whether something is said and which prompt wins. The position hooks keep
// the marks of the segment and the fork count. playOnRoute then estimates the distance to the next
// maneuver prompt, tries the maneuver through playRouteInfo and, while nothing has been made, goes
// on to the less urgent prompts. Text collects in m_sound, and m_soundLength above 0 shows that
// there is some. A nonzero stage mark means that the stage is done for this segment; m_forced lets
// a manual request repeat it.
int64_t tickMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(RAZ_BaseLib::GetClock().Now().time_since_epoch())
      .count();
}

}  // namespace

const VoiceGradeTable& CDG::gradeTable() const { return voiceGradeTable(m_roadGrade); }

// The maneuver lies at the end of the segment, so what remains of the segment is the distance to
// it.
int CDG::maneuverDistance() const { return static_cast<int>(m_segRemainDist); }

bool CDG::isLastSegment() const { return m_curSeg + 1 >= m_segCount; }

// ---------------------------------------------------------------------------
// Hooks of the position bookkeeping

void CDG::segmentChange(unsigned int segment, unsigned int) {
  // Lanes still on display belong to the segment just left; notice 1 withdraws them, as notice 2
  // shows them.
  if (m_lanesShown != 0) {
    m_laneNotice = 1;
    m_lanesShown = 0;
  }
  m_lanePlayed = 0;
  m_curLaneState = 0;
  m_turningNotice = 0;
  m_farDone = m_midDone = m_fiveDone = m_nearDone = m_slowDone = m_confirmDone = 0;
  m_spoken = 0;
  m_trafficAsked = 0;
  m_parked = 0;
  m_parkReplayed = 0;
  m_rampWording = kRampNone;
  m_rampNameSaid = 0;
  m_segLength = 0;
  if (m_routeView != nullptr) m_routeView->GetSegLength(segment, m_segLength);
  m_nextMain = raz::MainAction_None;
  m_nextAssistant = raz::AssistantAction_None;
  if (m_routeView != nullptr && segment + 1 < m_segCount) {
    m_routeView->GetSegAction(segment + 1, m_nextMain, m_nextAssistant);
  }
  m_simpleGps.ClearGpsList();
  if (m_assistantAction == 4) chooseRampWording();
  // The cached value described the segment after the old one; -1 makes nextSegmentDistance work it
  // out again.
  m_nextSegDistCache = -1;
  // The clock runs on across successive grade 0 segments and stops on any other grade, so it
  // measures unbroken motorway driving.
  if (m_roadGrade == 0) {
    if (m_motorwayClockSecond < 0) m_motorwayClockSecond = tickMs() / 1000;
  } else {
    m_motorwayClockSecond = -1;
  }
  m_lightDist = 0;
  m_hasLight = m_routeView != nullptr ? m_routeView->HaveTrafficLight(segment, m_lightDist) : 0;
  m_playCross.Init(m_routeView, segment);
  resetLocale();
  resetTrafficLights(segment);
  resetLanes();
  updateLaneInfo();
  m_pendingPrompt = 0;
  updatePlayToken();
  m_targetSaid = 0;
  // On grade 2 the far stage counts as done from the outset, so only a forced replay can speak it.
  if (m_roadGrade == 2) m_farDone = 2;
  if (m_startSummaryPlayed == 0) {
    // Guidance starting inside a segment: the stages the car is already in
    // are not made up afterwards.
    const int d = maneuverDistance();
    const bool motorway = m_roadGrade == 0;
    // With 2500 m to go on grade 0 the far stage is marked done; at exactly 3000 m it stays open.
    if (motorway ? (d > 2000 && d < 3000) : (d > 1000 && d < 2000)) m_farDone = 2;
    if (motorway ? (d > 1000 && d < 1500) : (d > 500 && d < 700)) m_midDone = 2;
    if (d > 200 && d < 400) m_nearDone = 2;
    if (d <= gradeTable().forkThreshold) m_confirmDone = 2;
  }
  // -1 means not counted yet. Main action 12 and form of way 4 are counted at once, other segments
  // later in voiceLocationStep.
  m_forkCount = -1;
  m_lastForkSaid = -1;
  if (m_mainAction == 12 || m_formWay == 4) countForkNum();
}

void CDG::linkChanged(unsigned int link) {
  updateTrafficLight();
  // The lane data applies up to m_laneLink; once the car is beyond it, the display is withdrawn
  // and the next lanes are read.
  if (m_laneValid != 0 && static_cast<int>(link) > m_laneLink) {
    if (m_lanesShown != 0) {
      m_laneNotice = 1;
      m_lanesShown = 0;
    }
    updateLaneInfo();
  }
}

// m_thenToken survives only when the next segment is shorter than the bound. A next segment of 120
// m keeps it under the bound of 150, but loses it under the bound of 50 used on grade 2 for
// classes 4 and 5. The last segment has no successor and gets neither token.
void CDG::updatePlayToken() {
  m_thenToken = 1;
  m_targetToken = 1;
  if (isLastSegment()) {
    m_thenToken = m_targetToken = 0;
    return;
  }
  if (m_assistantAction == 5 || m_assistantAction == 19) m_thenToken = 0;
  if (m_assistantAction == 35) m_thenToken = m_targetToken = 0;
  unsigned int nextLength = 0;
  if (m_routeView != nullptr) m_routeView->GetSegLength(m_curSeg + 1, nextLength);
  int bound = gradeTable().thenBound;
  if (isFormWay368(m_nextFormWay)) {
    bound = 150;
  } else if (m_roadGrade == 2 && (m_nextRoadClass == 4 || m_nextRoadClass == 5 || m_nextOwnership == 1)) {
    bound = 50;
  }
  if (nextLength >= static_cast<unsigned int>(bound)) m_thenToken = 0;
}

// Front-traffic requests are open while the car is far enough before the
// maneuver; once per segment, after the far stage, the host is asked for the
// traffic ahead. The frame hears of both with the step's notices.
void CDG::trafficPlayJudge() {
  const VoiceGradeTable& t = gradeTable();
  const int d = maneuverDistance();
  // Opening needs a margin beyond the closing distance, so a car near the limit does not switch
  // the request on and off. Nothing opens before the segment has had its first announcement.
  if (m_trafficOpen == 0 && m_spoken != 0 && d > t.trafficClose + t.trafficOpenMargin) {
    m_trafficOpen = 1;
    m_trafficChange = 1;
  } else if (m_trafficOpen != 0 && d < t.trafficClose) {
    m_trafficOpen = 0;
    m_trafficChange = 2;
    return;
  }
  if (m_trafficOpen != 0 && m_trafficAsked == 0 && m_farDone != 0 && d >= t.trafficClose) {
    m_frontTraffic = 1;
    m_trafficAsked = 1;
  }
}

// What the position bookkeeping does for the announcements after the
// plug-ins: fork counting, the pending prompt and the lanes at the maneuver.
void CDG::voiceLocationStep() {
  const VoiceGradeTable& t = gradeTable();
  const int d = maneuverDistance();
  // The count waits until the mid stage is done and the car is close enough. A result of 0 or more
  // ends the waiting, so this runs once per segment.
  if (m_forkCount < 0 && d < t.midStart + t.window && m_midDone != 0) countForkNum();
  // Nothing has been said on this segment and the near stage is still to come, so playRouteInfo is
  // asked for one general prompt.
  if (m_forkCount <= 0 && m_spoken == 0 && d > 110 && d < t.nearStart) m_pendingPrompt = 1;
  if (d <= 199 && m_lanePointDist != 0) rereadLastLinkLanes();
  // Measured to the lane point, not to the maneuver: with the point 50 m before the end, lanes
  // appear once 249 m of the segment remain.
  if (m_laneValid != 0 && m_lanesShown == 0 && d - m_lanePointDist <= 199) {
    m_laneNotice = 2;
    m_lanesShown = 1;
    // Copies for the display, which stay unchanged when the working arrays are read again.
    m_laneBack.assign(m_backLane, m_backLane + 8);
    m_laneSelect.assign(m_takeLane, m_takeLane + 8);
  }
}

// ---------------------------------------------------------------------------
// Time and distance of speech

int CDG::isSpareTime() {
  // The monotonic clock never goes back, so a wall-clock change cannot
  // silence announcements.
  if (tickMs() - m_flushTickMs < m_speechMs) return 0;
  // Two conditions must hold: the estimated speaking time has run out, and the stored answer
  // m_askedSpare is nonzero.
  return m_askedSpare != 0 ? 1 : 0;
}

int CDG::calcVoiceContinueDist(int ms) {
  int speed = m_emulatorOn.load() != 0 ? m_emulatorSpeed.load() : m_askedSpeed;
  // A standing car is treated as moving at 5 km/h, so a 5600 ms prompt still needs 7 m instead of
  // 0.
  if (speed < 5) speed = 5;
  // The metres covered while the text is spoken: km/h × ms / 3600 (1 km/h
  // is 1/3600 m per ms). The conflict rule of lane, camera and facility
  // prompts compares this with the distance to the next maneuver prompt, so
  // at 60, 80 and 100 km/h a 20-unit prompt (5.6 s) needs 93, 124 and 155 m.
  return static_cast<int>(static_cast<long long>(speed) * ms / 3600);
}

// Gives the index, 0 to 6, into the three tables of getIdealConfirmDist. Ownership 1 takes index 6
// before the class is looked at, and so does a class not listed.
int CDG::confirmClass() const {
  if (m_ownership == 1) return 6;
  const int c = m_roadClass;
  if (c == 0) return 0;
  if (c >= 1 && c <= 3) return 3;
  if (c == 4 || c == 5 || c == 9) return 5;
  if (c == 6) return 1;
  if (c == 7) return 2;
  if (c == 8) return 4;
  return 6;
}

// The greatest distance at which the confirmation may be spoken: the way covered during the speech
// and two more seconds, plus a lead by class. With 20 characters at 280 ms, 20 km/h and class 7,
// that is 42 + 40 = 82 m, within the limits of 60 and 90. It needs the text already composed, as
// m_soundLength is part of the sum.
int CDG::getIdealConfirmDist() {
  static constexpr int kLead[7] = {90, 50, 40, 35, 30, 25, 20};
  static constexpr int kMin[7] = {120, 80, 60, 50, 40, 30, 20};
  static constexpr int kMax[7] = {160, 110, 90, 80, 60, 45, 30};
  const int k = confirmClass();
  // The emulator's speed while emulating; in GPS guidance the drive
  // statistics' instant mean speed, which smooths out single fixes.
  double speed = m_askedSpeed;
  if (m_emulatorOn.load() != 0) {
    speed = m_emulatorSpeed.load();
  } else if (m_gpsOn.load() != 0) {
    speed = m_static.GetInstantMeanSpeed();
  }
  const double t = static_cast<double>(m_msPerCharacter.load()) * m_soundLength / 1000.0 + 2.0;
  const int distance = static_cast<int>(speed * t / 3.6 + kLead[k]);
  return std::clamp(distance, kMin[k], kMax[k]);
}

// Each stage covers a half-open range from its start to start plus window. Outside them, a car
// beyond the confirmation bound or with less than 151 m of route left gets the general grade.
int CDG::getPlayGrade() {
  const VoiceGradeTable& t = gradeTable();
  const int d = maneuverDistance();
  if (d >= t.farStart && d < t.farStart + t.window) return PlayGrade_Far;
  if (d >= t.midStart && d < t.midStart + t.window) return PlayGrade_Mid;
  if (d >= t.nearStart && d < t.nearStart + t.window) return PlayGrade_Near;
  if (m_routeRemainDist < 151 || d > t.confirmBound) return PlayGrade_General;
  return PlayGrade_Confirm;
}

int CDG::IsSoundConflict() {
  RAZ_BaseLib::Lock guidance(&m_guidanceMutex);
  // Compares the distance stored by the latest playOnRoute, so the answer is as old as that step.
  return m_distToNextVoice < 300 ? 1 : 0;
}

// Discards what was just composed when its speech would still run when the
// next maneuver announcement is due. 1 when the announcement stands.
int CDG::conflictProcess() {
  // At 80 km/h a prompt of 5600 ms needs 124 m: with 100 m to the next maneuver prompt the text is
  // dropped, with 124 m it stands.
  if (m_distToNextVoice < calcVoiceContinueDist(m_msPerCharacter.load() * m_soundLength)) {
    discardSound();
    return 0;
  }
  return 1;
}

void CDG::discardSound() {
  m_soundLength = 0;
  m_sound[0] = 0;
  m_phrase = -1;
}

// Metres into the next segment before its first prompt is due; 0 means due on entry. The length
// decides which stage window the car meets first. The result is cached until the segment changes,
// since it does not depend on the car's position.
int CDG::nextSegmentDistance() {
  if (m_nextSegDistCache >= 0) return m_nextSegDistCache;
  int result = 0;
  const unsigned int next = m_curSeg + 1;
  unsigned int length = 0;
  m_routeView->GetSegLength(next, length);
  const auto L = static_cast<int>(length);
  const VoiceGradeTable& n = voiceGradeTable(getRoadGrade(next));
  int forks = 0;
  m_routeView->CalcMixForkNum(next, 0, forks);
  const bool forked = (m_nextMain == 12 || L <= n.midStart + n.window) && forks > 0;
  if (forked && m_nextMain == 12) {
    unsigned int first = 0;
    m_routeView->GetFirstMixForkDist(next, first);
    result = std::max(0, static_cast<int>(first) - n.forkThreshold);
  } else if (forked && forks > 1) {
    result = 0;
  } else if (L <= n.nearStart + n.window) {
    result = 0;
  } else if (L <= n.midStart) {
    // The segment begins between the mid and near stages, so the first prompt comes at the upper
    // edge of the near window. If that edge lay at 300 m, a segment of 500 m would give 200.
    result = L - n.nearStart - n.window;
  } else if (L <= n.midStart + n.window) {
    result = 0;
  } else if (getRoadGrade(next) == 2) {
    // Grade 2 has no far stage to wait for. Beyond the reach of the after-pass prompt, that prompt
    // is expected 100 m into the segment.
    result = L < n.afterPassReach ? L - n.midStart - n.window : 100;
  } else if (L <= n.farStart) {
    result = L - n.midStart - n.window;
  } else if (L > n.farStart + n.window) {
    result = L > n.afterPassReach ? 100 : L - n.farStart - n.window;
  }
  m_nextSegDistCache = result;
  return result;
}

// Metres until the next maneuver prompt is due, 0 when it is due now. The distance is compared
// with the stage windows from the outside in: an open stage whose window the car is in gives 0, a
// finished one gives the way to the next window.
int CDG::calcDistToNextVoice() {
  if (m_forced != 0 || m_routeView == nullptr) return 0;
  if (m_forkCount > 0) return calcDistToNextVoiceFork();
  const VoiceGradeTable& t = gradeTable();
  const int d = maneuverDistance();
  const int F = t.forkThreshold, T = t.window;
  const int segLength = static_cast<int>(m_segLength);
  // While nothing has been said on a long segment, the after-pass prompt is expected 100 m in.
  // With a length of 5000 m and 4950 m to go, 50 m have been driven and 50 remain.
  auto afterPass = [&](int x) {
    if (m_spoken == 0 && d >= t.afterPassReach) return segLength < d + 100 ? d - segLength + 100 : 0;
    return x;
  };
  if (d > F) {
    if (d > t.nearStart + T) {
      if (d <= t.midStart) return d - (t.nearStart + T);
      if (d <= t.midStart + T) return m_midDone != 0 ? d - (t.nearStart + T) : 0;
      const int x = d - t.midStart - T;
      if (m_roadGrade == 2) return afterPass(x);
      if (d > t.farStart) {
        if (d <= t.farStart + T) return m_farDone != 0 ? x : 0;
        return afterPass(d - t.farStart - T);
      }
      return x;
    }
    // Below 111 m, or once the near stage is done, only the confirmation is left to wait for.
    return (d < 111 || m_nearDone != 0) ? d - F : 0;
  }
  // The maneuver has been confirmed, so the next prompt belongs to the following segment.
  if (m_confirmDone != 0 && !isLastSegment()) return d + nextSegmentDistance();
  return 0;
}

int CDG::calcDistToNextVoiceFork() {
  const int F = gradeTable().forkThreshold;
  // The opening prompt of the fork count has not been given yet, so it is due now.
  if (m_forkCount >= 2 && m_forkOrdinalSaid == 0) return 0;
  int n = 0;
  unsigned int f = 0, f2 = 0;
  m_routeView->CalcForkInfo(m_curSeg, m_curPoint, m_carPoint, n, f, f2);
  const int fi = static_cast<int>(f), f2i = static_cast<int>(f2);
  if (n != 1 && fi >= F) return fi - F;
  const int d = maneuverDistance();
  // The same number that playCountFork would say, so both agree on whether it has been said
  // already.
  const int due = (d < 10 || n < 2) ? 0 : n - 1;
  if (m_forced != 0 || due != m_lastForkSaid) return 0;
  if (n == 2) return fi;
  return std::max(fi, f2i - F);
}

// ---------------------------------------------------------------------------
// Stages

void CDG::setPlayState(int d) {
  // Closes the stages the car is already past, so they are not made up after a prompt outside the
  // windows. On grade 1 at 600 m, far and mid are marked done and near stays open.
  if (d < 100) m_midDone = m_nearDone = m_confirmDone = 2;
  if (m_roadGrade == 1 || m_roadGrade == 0) {
    const int far = m_roadGrade == 1 ? 2000 : 3000;
    const int mid = m_roadGrade == 1 ? 700 : 1000;
    if (d < far) m_farDone = 2;
    if (d < mid) m_midDone = 2;
    if (d < 400) m_nearDone = 2;
  } else {
    if (d < 700) m_midDone = 2;
    if (d < 400) m_nearDone = 2;
  }
}

// Tries the stages from far to near, then the confirmation. A stage is marked done only when
// playFixedDistance made something; otherwise later steps try again while the car is inside the
// window.
int CDG::playCommonNavi() {
  const VoiceGradeTable& t = gradeTable();
  const int d = maneuverDistance();
  const bool forced = m_forced != 0;
  // Silent for the first 15 m of a segment: with a length of 800 m and 790 m to go, nothing is
  // said.
  if (static_cast<int>(m_segLength) < d + 15) return 0;
  auto in = [&](int start) { return d >= start && d < start + t.window; };
  if (in(t.farStart) && (forced || m_farDone == 0)) {
    if (playFixedDistance(PlayGrade_Far) != 0) {
      m_farDone = 2;
      return 1;
    }
  }
  if (in(t.midStart) && (forced || m_midDone == 0)) {
    if (playFixedDistance(PlayGrade_Mid) != 0) {
      m_midDone = 2;
      return 1;
    }
  }
  // An extra stage between mid and near that only grade 0 has.
  if (m_roadGrade == 0 && d >= 500 && d <= 649 && (forced || m_fiveDone == 0)) {
    if (playFixedDistance(PlayGrade_FiveHundred) != 0) {
      m_fiveDone = 2;
      return 1;
    }
  }
  if (in(t.nearStart) && (forced || m_nearDone == 0)) {
    if (playFixedDistance(PlayGrade_Near) != 0) {
      m_nearDone = 2;
      return 1;
    }
  }
  // An added slow-down prompt for play type 2, kept off short segments, the end of the route and
  // segments with two or more forks left.
  if (m_playType.load() == 2 && (forced || m_slowDone == 0) && d >= 100 && d <= 140 && m_segLength >= 200 &&
      m_routeRemainDist >= 150 && !isLastSegment() && m_mainAction != 5 && m_mainAction != 8 &&
      m_mainAction != 11 && m_mainAction != 12 && m_assistantAction != 34 && m_assistantAction != 35) {
    int forks = 0;
    m_routeView->CalcMixForkNum(m_curSeg, m_curLink, forks);
    if (forks < 2) {
      voice().addSound(u"请减速，即将");
      playAction(m_mainAction, m_assistantAction, true);
      m_slowDone = 2;
      return 1;
    }
  }
  // Confirmation at the maneuver.
  if ((isLastSegment() && m_routeRemainDist <= 150) || d > t.confirmBound) return 0;
  // After a long stop close to the maneuver the confirmation is repeated once, when the car has
  // moved more than 5 m from where it stood. m_parkReplayed prevents a second repeat on the same
  // segment.
  if (m_mainAction != 0 && m_mainAction != 8 && m_mainAction != 13 && m_mainAction != 14 && m_turningNotice.load() == 2 &&
      m_confirmDone != 0 && m_parkReplayed == 0) {
    if (m_simpleGps.IsParkLong(m_secondOfDay.load()) != 0) {
      m_parked = 1;
      m_parkPos = m_carPoint;
    } else if (m_parked != 0 && RAZ_BaseLib::ToolKit::GetMapDistance(m_parkPos, m_carPoint) > 5.0) {
      if (playFixedDistance(PlayGrade_Confirm) != 0) m_parkReplayed = 1;
    }
  }
  // The confirmation has been given; text can be present here only from the replay above.
  if (!forced && m_confirmDone != 0) return m_soundLength > 0 ? 1 : 0;
  if (playFixedDistance(PlayGrade_Confirm) == 0) return 0;
  // The text has to exist before its ideal distance can be worked out. If the car is still too far
  // away, the text is dropped and the stage stays open for a later step.
  if (getIdealConfirmDist() < d) {
    discardSound();
    return 0;
  }
  if (m_turningNotice.load() == 0) m_turningNotice = 1;
  m_confirmDone = 2;
  return 1;
}

// ---------------------------------------------------------------------------
// Forks

void CDG::countForkNum() {
  // Sets m_forkCount, where 0 means that the maneuver is announced by distance and not by
  // counting. On grade 2 counting needs a next road accepted by isFormWay368, main action 12 or
  // form of way 4, and a traffic light recorded nearer than the maneuver rules it out.
  m_forkOrdinalSaid = 0;
  if (m_routeView == nullptr) return;
  const int d = maneuverDistance();
  if (m_roadGrade == 2) {
    if (!isFormWay368(m_nextFormWay) && m_mainAction != 12 && m_formWay != 4) {
      m_forkCount = 0;
      return;
    }
    if (m_hasLight != 0 && static_cast<int>(m_lightDist) < d) {
      m_forkCount = 0;
      return;
    }
  }
  unsigned int gap = 0;
  if (m_roadGrade == 2 && m_formWay != 4 && m_routeView->GetLastTwoTrafficLight(m_curSeg, m_curLink, gap) != 0 &&
      gap >= 400) {
    m_forkCount = 0;
    return;
  }
  int count = 0;
  m_routeView->CalcMixForkNum(m_curSeg, m_curLink, count);
  // Limited to 7, so a result of 9 is counted as 7. A single fork is counted only on form of way
  // 4.
  count = std::clamp(count, 0, 7);
  if (count == 1 && m_formWay != 4) count = 0;
  m_forkCount = count;
}

int CDG::playCountFork() {
  const int F = gradeTable().forkThreshold;
  const int d = maneuverDistance();
  const bool ring = m_formWay == 4;
  int n = 0;
  unsigned int f = 0, f2 = 0;
  m_routeView->CalcForkInfo(m_curSeg, m_curPoint, m_carPoint, n, f, f2);
  const int fi = static_cast<int>(f);
  // The count is introduced once before numbers are said. Outside form of way 4 the general prompt
  // does this and the step ends here.
  if (m_forkCount >= 2 && m_forkOrdinalSaid == 0) {
    if (!ring) return playFixedDistance(PlayGrade_General);
    m_forkOrdinalSaid = 1;
  }
  if (n != 1 && fi >= F) return 0;
  // With three forks reported the number is 2; within 10 m of the maneuver, or with fewer than two
  // forks, it is 0.
  int number = (d < 10 || n < 2) ? 0 : n - 1;
  if (m_forced == 0 && number == m_lastForkSaid) return 0;
  // Remembered before the range check, so a number too high for the count is not considered again
  // at the next step.
  m_lastForkSaid = number;
  if (number >= m_forkCount) return 0;
  if (ring) {
    playCountRound(number);
  } else {
    playCountCommon(number);
    // The fork and the maneuver are too close for two prompts: with the maneuver at 150 m and the
    // fork at 80 m, the 70 m between them and the action are added at once. Setting the number to
    // 0 then ends the counting.
    if (d - fi < 100 && number == 1) {
      CVoiceText v = voice();
      v.addPhrase(222);
      v.addPhrase(121);
      v.playDistance(PlayGrade_Confirm, d - fi);
      playAction(m_mainAction, m_assistantAction, true);
      number = 0;
    }
  }
  if (d <= F) m_confirmDone = 2;
  if (number == 0) m_forkCount = 0;
  return 1;
}

// ---------------------------------------------------------------------------
// The maneuver announcement and the reminders

int CDG::playAfterPass() {
  // The first prompt after a maneuver, so the first segment and any segment already spoken on are
  // left out.
  if (m_spoken != 0 || m_mainAction == 12 || m_curSeg == 0) return 0;
  const int d = maneuverDistance();
  if (d > 1000 && isFormWay368(m_formWay)) return 0;
  if (m_linkType == raz::LinkType_Tunnel && playTunnelAfterPass() != 0) return 1;
  // Metres the car must have driven into the segment. On forms of way 9 and 10 it is 100, or 10
  // after assistant action 34 or 35; with 20 m driven, an ordinary road qualifies and such a ramp
  // does not.
  int x = 15;
  if (m_formWay == 9 || m_formWay == 10) x = (m_prevAssistant == 34 || m_prevAssistant == 35) ? 10 : 100;
  if (static_cast<int>(m_segLength) - d <= x) return 0;
  const int made = playRandomDistance(PlayGrade_Continue);
  if (m_trafficOpen != 0 && m_trafficAsked == 0) {
    m_frontTraffic = 1;
    m_trafficAsked = 1;
  }
  return made;
}

// A long way to the maneuver gets the long-road phrase and restarts the idle timer. Otherwise the
// stages already behind are closed first, so the distance spoken now is not repeated by one of
// them.
int CDG::playRandomDistance(int grade) {
  const int d = maneuverDistance();
  if (d > gradeTable().longRoad) {
    playLongDist();
    restartIdleTimer();
    return m_soundLength > 0 ? 1 : 0;
  }
  setPlayState(d);
  return playFixedDistance(grade);
}

void CDG::restartIdleTimer() {
  // Rounded down to whole kilometres plus 90 m: at 12,340 m this is 12,090. isNeedPlayIdle
  // measures its repeat distance from here.
  m_idleDueDist = static_cast<unsigned int>(maneuverDistance() / 1000 * 1000 + 90);
  m_idleTickMs = tickMs();
}

int CDG::isNeedPlayIdle() {
  const VoiceGradeTable& t = gradeTable();
  const int d = maneuverDistance();
  if (m_spoken == 0 || d <= t.longRoad) return 0;
  const auto due = static_cast<long long>(m_idleDueDist);
  if (d > t.idleFarAway) {
    // Far from the maneuver both the distance and the time since the last idle prompt must have
    // passed, and grade 0 doubles the distance. Nearer in, the distance alone decides.
    const long long repeat = static_cast<long long>(t.idleRepeatDistance) * (m_roadGrade == 0 ? 2 : 1);
    return d + repeat < due && tickMs() - m_idleTickMs > static_cast<int64_t>(t.idleRepeatSeconds) * 1000 ? 1 : 0;
  }
  return d + t.idleRepeatDistance < due ? 1 : 0;
}

int CDG::isNeedPlayDestDistTime() {
  if (m_emulatorOn.load() != 0 || m_gpsOn.load() == 0) return 0;
  for (const tag_ViaPoint& via : m_vias) {
    // A way point in any state but arrived holds the reminder back.
    if (via.state != kViaArrived) return 0;
  }
  // The request left by a rest serves one check and is used up even if a condition below refuses
  // the reminder.
  const bool rest = m_destReminderOnce != 0;
  m_destReminderOnce = 0;
  if (m_routeRemainDist < 20000 || maneuverDistance() < gradeTable().longRoad || m_atServiceArea != 0) return 0;
  // Seconds of the monotonic engine clock: a wall-clock change neither
  // repeats nor blocks the reminder.
  const int64_t now = tickMs() / 1000;
  return rest || now - m_destReminderSecond >= 3600 ? 1 : 0;
}

// While forks are being counted nothing else is tried. Otherwise traffic light, stage, pending,
// lane and after-pass prompts follow in that order, and the first that speaks ends the step.
int CDG::playRouteInfo() {
  if (m_forkCount > 0) return playCountFork();
  if (playTrafficLight(PlayGrade_General) != 0) return 1;
  if (playCommonNavi() != 0) {
    m_spoken = 2;
    m_pendingPrompt = 0;
    return 1;
  }
  if (m_pendingPrompt != 0) {
    // The segment has been spoken on since the prompt was requested, so the request lapses.
    if (m_spoken == 2) {
      m_pendingPrompt = 0;
    } else if (m_mainAction != 12) {
      m_pendingPrompt = 0;
      if (playFixedDistance(PlayGrade_General) != 0) {
        m_spoken = 2;
        // The prompt just made is so close to the maneuver that a nonzero mark closes the
        // confirmation too.
        if (m_assistantAction == 34 && maneuverDistance() < 150) m_confirmDone = 3;
        return 1;
      }
    }
  }
  if (playCurLane() != 0 || playAfterPass() != 0) {
    m_spoken = 2;
    return 1;
  }
  // A point inside the segment with an action of its own (a fork the route
  // takes without a maneuver of its own): its action words, once, without a
  // distance.
  if (m_nonGuide.IsNeedPlay() != 0) {
    raz::MainAction main{};
    raz::AssistantAction assistant{};
    m_nonGuide.GetActions(main, assistant);
    m_nonGuide.Played();
    playAction(static_cast<int>(main), static_cast<int>(assistant), false);
    return m_soundLength > 0 ? 1 : 0;
  }
  return 0;
}

int CDG::playOnRoute() {
  if (m_routeView == nullptr) return 0;
  // Taken before anything is composed, because playRouteInfo changes marks such as m_spoken that
  // these checks depend on.
  const int laneNeeded = isNeedPlayLane();
  const int idleNeeded = isNeedPlayIdle();
  m_distToNextVoice = calcDistToNextVoice();
  // Service area and camera prompts need at least 71 m before the next maneuver prompt.
  const bool roomForMore = m_distToNextVoice >= 71;
  const int saNeeded = roomForMore ? isNeedPlaySAPA() : 0;
  const int localeNeeded = isNeedPlayLocale();
  const int curveNeeded = isNeedPlayTurninfo();
  // A manual replay has just been given, so one step passes without an automatic prompt.
  if (m_manualGiven != 0) {
    m_manualGiven = 0;
    return 0;
  }
  const int d = maneuverDistance();
  bool made = playRouteInfo() != 0 && m_soundLength > 0;
  if (made) {
    if (d <= 100) m_confirmDone = 2;
  } else if (m_viaPassed != 0) {
    // A way point passed without arriving: nothing is said, the frame is
    // told to skip it with the step's notices.
    if (m_viaIndex >= 0 && m_viaIndex < static_cast<int>(m_vias.size()) &&
        m_vias[static_cast<size_t>(m_viaIndex)].state == kViaPassed) {
      // Numbered from 1. No text is made, but made is set, so no later prompt takes this step.
      m_skipWay = m_viaIndex + 1;
      made = true;
    }
    m_viaPassed = 0;
    m_viaIndex = -1;
  }
  if (!made && laneNeeded != 0) made = playLane() != 0;
  if (!made && roomForMore) made = playCamera() != 0 && m_soundLength > 0;
  if (!made && localeNeeded != 0) made = playLocale(m_localeKind) != 0;
  if (!made && curveNeeded != 0) made = playTurninfo() != 0;
  if (!made && isNeedPlayDestDistTime() != 0) {
    playDestDistTime(m_routeRemainDist, m_routeRemainTime);
    m_destReminderSecond = tickMs() / 1000;
    made = true;
  }
  // Asked a second time because playRouteInfo may have restarted the idle timer in the meantime.
  if (!made && idleNeeded != 0 && isNeedPlayIdle() != 0) {
    playLongDist();
    restartIdleTimer();
    made = m_soundLength > 0;
  }
  if (!made && saNeeded != 0) made = playSAPA() != 0;
  // The city name gives way near the maneuver: the car must be beyond the start of the mid stage,
  // or beyond 1000 m if that is less.
  if (!made && d > std::min(gradeTable().midStart, 1000)) made = playCityEntry() != 0;
  if (!made) made = playNightRemind() != 0;
  if (m_soundLength > 0) {
    m_forced = 0;
    return 1;
  }
  return 0;
}

int CDG::playCurrent() {
  if (m_routeView == nullptr) return 0;
  m_ringNameMark = 0;
  // Lets finished stages speak again. The fork count, the stages and a plain distance prompt are
  // tried in turn until there is text, and the flag is cleared before the method returns.
  m_forced = 1;
  int made = 0;
  if (m_forkCount > 0) made = playCountFork();
  if (made == 0 || m_soundLength == 0) made = playCommonNavi();
  if (made == 0 || m_soundLength == 0) playRandomDistance(PlayGrade_General);
  m_forced = 0;
  m_manualRequest.store(0);
  // Tells the next playOnRoute to stay silent once.
  m_manualGiven = 1;
  return 1;
}

// ---------------------------------------------------------------------------
// Summaries

int CDG::playStartSummary() {
  // Before the first announcement the opening phrase is spoken. Later, a type 4 route says which
  // parallel road is now used, provided the maneuver is far enough off and the road name differs
  // from m_stopRoadName. In every case a traffic light prompt or the distance to the maneuver
  // follows.
  CVoiceText v = voice();
  if (m_startSummaryState == 0) {
    v.addPhrase(141);  // 开始导航
    v.addPhrase(222);
    m_startSummaryState = 2;
  } else if (m_calcType == 4 && maneuverDistance() > gradeTable().parallelBound &&
             std::u16string_view(m_inRoadName, static_cast<size_t>(m_inRoadNameLength)) != std::u16string_view(m_stopRoadName)) {
    v.addSound(u"已切换至");
    v.addSound(m_formWay == 7 ? u"辅路" : m_formWay == 1 ? u"主路" : u"平行道路");
    v.addPhrase(222);
  }
  if (playTrafficLight(PlayGrade_StartSummary) == 0) {
    playRandomDistance(PlayGrade_StartSummary);
    m_lightState = 2;
    m_twoLightState = 0;
  }
  m_scene = kSceneStartSummary;
  m_phrase = -1;
  // Ends the rule in segmentChange that skips stages already entered at a start; m_spoken then
  // keeps the after-pass prompt from following on the same segment.
  m_startSummaryPlayed = 1;
  m_spoken = 2;
  m_curLaneState = 1;
  return 1;
}

int CDG::playEndSummary() {
  // Stays 0, without a side, unless the last segment is at least 100 m long and its road class is
  // neither 9 nor 10.
  int side = 0;
  if (isLastSegment() && m_segLength >= 100 && m_roadClass != 9 && m_roadClass != 10 && m_route != nullptr) {
    side = m_route->GetDestDirection();
  }
  playEndSummaryWords(side);
  // Keeps updateNavigation from repeating the summary while the car stays near the destination;
  // the next start clears it.
  m_endSummaryPlayed = 1;
  m_scene = kSceneEndSummary;
  m_phrase = -1;
  return 1;
}
