// Guidance announcements beside the maneuver itself: cameras (limits,
// over-speed, groups, section ends), traffic lights on ordinary roads (the
// first light and the last two), service areas with the fatigue reminder,
// warning signs along the road, tunnels, the night reminder and the
// personalised remarks. Runs on the stepping thread with the guidance mutex
// held; frame calls (the section-end notice) go with the step's notices.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "raz/baselib/clock.hpp"
#include "raz/baselib/tool_kit.hpp"
#include "raz/core/route/route_for_dg.hpp"
#include "raz/guidance/dg.hpp"

namespace {

// Whole seconds of the engine's clock. playSAPA uses them only as differences, so the clock's
// starting point doesn't matter.
int64_t tickSecond() {
  return std::chrono::duration_cast<std::chrono::seconds>(RAZ_BaseLib::GetClock().Now().time_since_epoch()).count();
}

// Camera look-ahead in metres, indexed by road grade 0 to 2; playCamera maps any other grade to
// index 2.
constexpr int kCameraRange[3] = {700, 700, 300};

}  // namespace

// The car's speed for the camera rules: the emulator's, the instant mean
// speed of the drive while GPS guidance runs, else the host's.
int CDG::cameraSpeed() {
  if (m_emulatorOn.load() != 0) return m_emulatorSpeed.load();
  if (m_gpsOn.load() != 0) {
    const int mean = m_static.GetInstantMeanSpeed();
    // A mean of 0 or less is not used, and the speed given by the host stands in.
    if (mean > 0) return mean;
  }
  return m_askedSpeed;
}

// Seconds of the local day: from the fixes when the host gave a time, else
// from the engine's wall clock.
int CDG::timeOfDay() {
  const unsigned int t = m_secondOfDay.load();
  // 0 means that no time was given, so it falls through to the wall clock. The modulo keeps the
  // result within one day.
  if (t != 0) return static_cast<int>(t % 86400);
  const auto now = std::chrono::system_clock::to_time_t(RAZ_BaseLib::GetClock().WallNow());
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

// ---------------------------------------------------------------------------
// Cameras

const char16_t* CDG::makeCameraTypeText(int type) {
  // An unknown type gives an empty string rather than null, so the result can go straight to
  // addSound.
  switch (type) {
    case 0: return u"测速";
    case 1: return u"监控";
    case 2: return u"闯红灯";
    case 3: return u"违章";
    case 4: return u"公交专用道";
    default: return u"";
  }
}

// Returns 1 when an announcement was made or a section end was handled, else 0. The order is
// section end first, then the nearest camera, then the rules that silence it, then the text. The
// camera pool is told of the play last, so an early return leaves the camera due for a later step.
int CDG::playCamera() {
  const int R = static_cast<int>(m_routeRemainDist);
  const int c = m_roadClass;
  const int speed = cameraSpeed();
  const bool on = m_playEleye.load() != 0;
  CVoiceText v = voice();
  // The end of a checked section: the speed the car passed it with.
  if (on && c == 0) {
    int index = -1, limit = 0;
    if (m_cameraPool.IsPlayPassCamera(R, index, limit, m_sectionSpeed, speed) != 0) {
      m_passCamera = 1;
      // Words are spoken only when the section was passed above its limit: limit 80 and section
      // speed 95 give "时速 95". With no limit or a lower speed the end still counts as handled, and
      // 1 is returned without text.
      if (limit > 0 && limit < m_sectionSpeed) {
        v.addSound(u"超速通过");
        v.addPhrase(222);
        v.addSound(u"时速");
        v.playNumber(m_sectionSpeed);
      }
      m_sectionSpeed = -1;
      return 1;
    }
  }
  const int grade = m_roadGrade >= 0 && m_roadGrade <= 2 ? m_roadGrade : 2;
  const int range = kCameraRange[grade];
  int x = 0;
  // The range is widened by m_dist3s. Cameras closer than 100 m are no longer announced.
  if (m_cameraPool.IsNeedPlay(static_cast<int>(m_curSeg), R, range + m_dist3s, x) != 2 || x < 100) return 0;
  const int group = m_cameraPool.IsConsequent(0, static_cast<int>(m_curSeg));
  const int illegal = m_cameraPool.GetIllegalHighFlag(group);
  int single = 1;
  const int L = m_cameraPool.GetLimitSpeed(single, group);
  int T2 = -1;
  const int T = m_cameraPool.GetActiveCameraType(0, group, &T2);
  // At 29 or less, a camera of type 1 is skipped, and a speed camera is announced only if its
  // limit is within 19 of the speed: at 25 a limit of 40 is spoken and a limit of 60 is not.
  if (speed <= 29) {
    if (T == 1) return 0;
    if (T == 0 && std::abs(L - speed) > 19) return 0;
  }
  // The limit belongs to the first camera (single = 1) or to the second of
  // a group; it applies to a speed camera only.
  const bool limitApplies = single != 0 ? T == 0 : (group != 0 && T2 == 0);
  const bool over = L > 0 && speed > L && limitApplies;
  const int d = maneuverDistance();
  // A lone camera of these types gives way to a maneuver less than 350 m ahead; groups are not
  // held back by this. Bus lane cameras are announced only from 07:00 (25200) to 21:00 (75600).
  if (group == 0) {
    if ((T == 1 || T == 3 || T == 4) && d <= 349) return 0;
    if (T == 4) {
      const int t = timeOfDay();
      if (t < 25200 || t > 75600) return 0;
    }
  }
  const int start = v.length();
  // With camera announcements off only the text is skipped. The over-speed count and the pool
  // update below still run.
  if (on) {
    v.addPhrase(122);  // 前方
    // Beyond the range the range itself is spoken, so 730 becomes 700. Under 200 m the distance is
    // exact, and between them it is rounded to the nearest hundred: 460 gives 500, 449 gives 400.
    const int said = x > range ? range : x < 200 ? x : (x + 50) / 100 * 100;
    v.playDistance(PlayGrade_General, said);
    if (group != 0) {
      v.addPhrase(179);  // 有
      if (T == 1 || T2 == 1) {
        v.addSound(u"连续");
      } else if (T != T2) {
        v.addSound(makeCameraTypeText(T));
        v.addSound(u"和");
        v.addSound(makeCameraTypeText(T2));
      } else {
        v.addSound(u"连续");
        v.addSound(makeCameraTypeText(T));
      }
    } else {
      v.addPhrase(179);
      v.addSound(makeCameraTypeText(T));
    }
    v.addSound(u"拍照");
    const bool sayLimit = L > 0 && (group != 0 ? (T == 0 || T2 == 0) : T == 0);
    if (sayLimit) {
      v.addPhrase(222);
      v.addSound(u"限速");
      v.playNumber(L);
      if (over) {
        v.addPhrase(222);
        v.addSound(u"您已超速");
      }
      // The current speed is added from just under the limit: with a limit of 60, a speed of 51 is
      // spoken and 50 is not.
      if (speed > L - 10) {
        v.addPhrase(222);
        v.addSound(u"当前车速");
        v.playNumber(speed);
      }
      if (over && (c == 0 || c == 6)) personalizedVoice(m_voiceType.load(), 10);
    }
    if (illegal == 1 && !over) {
      v.addPhrase(222);
      v.addSound(u"此处违章人数较多");
    }
  }
  (void)start;
  // A zero here leaves before the statistics and the pool change, so the camera is neither counted
  // nor marked as played.
  if (conflictProcess() == 0) return 0;
  // Emulated drives are kept out of the over-speed statistics.
  if (over && m_gpsOn.load() != 0 && m_emulatorOn.load() == 0) m_static.IncreaseOverSpeedCount(m_carPoint, c == 0 ? 1 : 0);
  m_cameraPool.UpdatePlayState();
  m_sectionSpeed = -1;
  return m_soundLength > 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Traffic lights

void CDG::resetTrafficLights(unsigned int segment) {
  // m_lightState: 0 is nothing said yet, 1 the "straight on" notice given, 2 its follow-up or a
  // plain distance given, 3 to 6 the steps of the last two lights. m_twoLightState: -1 is not
  // found yet, 2 found, 1 first light passed; 0 blocks the pair announcements.
  m_lightState = 0;
  m_lightNoticeLink = -1;
  m_lightNoticeDist = -1;
  m_twoLightState = -1;
  m_twoLightGap = 0;
  m_lightCount = 0;
  if (m_routeView == nullptr) return;
  int count = 0, firstLink = 0, hasLight = 0;
  unsigned int distance = 0;
  m_routeView->GetAllTrafficLight(segment, 0xFFFFFFFFu, count, distance, firstLink, hasLight);
  // One less than the lights found, so a segment with a single light ends at 0 and
  // playTrafficLight stays silent on it.
  m_lightCount = count > 1 ? count - 1 : 0;
}

// A link change past the link of the last light notice starts the light
// announcements afresh from here.
void CDG::updateTrafficLight() {
  if (static_cast<int>(m_curLink) <= m_lightNoticeLink) return;
  if (m_curSeg == 0 && m_lightNoticeLink == 0) return;
  // Starts the quiet stretch that withinLightNotice measures.
  m_lightNoticeDist = maneuverDistance();
  // States 3 to 6 are kept, because the sequence for the last two lights runs on across link
  // changes.
  if (m_lightState <= 2) m_lightState = 0;
  if (m_twoLightState == 0) m_twoLightState = -1;
}

// True for the first 15 m after the mark set by updateTrafficLight: mark 600 and maneuver distance
// 590 give 10, so it holds. A negative mark means there is none, and the start summary is never
// held back.
bool CDG::withinLightNotice(int grade) {
  return grade != PlayGrade_StartSummary && m_lightNoticeDist >= 0 && m_lightNoticeDist - maneuverDistance() < 15;
}

// Below 650 m the last two lights are tried first, then the next light ahead. Returns 1 when the
// step is taken, which includes the quiet stretch where nothing is added to the text.
int CDG::playTrafficLight(int grade) {
  if (m_roadGrade != 2 || m_routeView == nullptr) return 0;
  const int d = maneuverDistance();
  if (m_lightCount < 1 || d < 110 || (d <= 499 && m_mainAction == 11)) return 0;
  if (d <= 649 && !isEndOfRoad() && m_twoLightState != 0) {
    const int before = m_soundLength;
    playCountTrafficLight(grade);
    if (m_soundLength > before) return 1;
    // Once the pair is found it owns the rest of the approach, so a step in which it has nothing
    // to say must not fall back to single lights.
    if (m_twoLightState > 0) return 0;
  }
  int K = 0, lightLink = 0, named = 0;
  unsigned int yU = 0;
  if (m_routeView->GetFrontTrafficLight(m_curSeg, static_cast<int>(m_curLink), 1000, K, yU, lightLink, named) == 0 ||
      K == 0) {
    return 0;
  }
  const int y = static_cast<int>(yU);
  // d is the car's distance to the maneuver and y the light's, so g is the distance from the car
  // to the light: d = 800 and y = 200 give g = 600.
  const int g = d - y;
  if (g > 1000) return 0;
  if (withinLightNotice(grade)) return 1;
  m_lightNoticeLink = lightLink;
  // Marks the distance stages the car has already reached: at 350 m the mid and near marks become
  // 2 and the slow mark is left alone.
  auto stages = [&] {
    if (d <= 699) m_midDone = 2;
    if (d <= 399) m_nearDone = 2;
    if (d <= 139) m_slowDone = 2;
  };
  CVoiceText v = voice();
  const int before = v.length();
  // Here the plain distance to the maneuver is spoken in place of a light notice, and only while
  // nothing has been said (state 0).
  if (K == 1 || (isEndOfRoad() && d <= 649)) {
    if (m_lightState != 0) return 0;
    const int made = playRandomDistance(PlayGrade_Continue);
    m_lightState = 2;
    m_spoken = 2;
    stages();
    return made;
  }
  bool said = false;
  if (m_lightState == 0) {
    // A light more than 214 m ahead gets the "straight on" notice; a named one gets it at any
    // distance still ahead of the car.
    if (g > 214 || (g > 0 && named != 0)) {
      m_lightState = 1;
      v.addPhrase(122);
      v.playDistance(PlayGrade_Continue, g > 900 ? 1000 : std::min(g, 1000));
      if (named != 0) v.addSound(u"红绿灯");
      v.addSound(u"路口直行");
      // When the maneuver follows within 250 m of the light, both go into one sentence, since
      // little road is left for a separate one.
      if (y <= 250) {
        v.addPhrase(222);
        v.addSound(u"然后");
        v.playDistance(PlayGrade_General, y);
        playAction(m_mainAction, m_assistantAction, true);
      }
      m_spoken = 2;
      if (g <= 149 && named != 0) m_curLaneState = 3;
      said = true;
    } else if (d >= 101) {
      const int made = playRandomDistance(PlayGrade_Continue);
      m_lightState = 2;
      stages();
      return made;
    } else {
      return 0;
    }
  } else if (m_lightState == 1 && g <= 49 && y <= 250) {
    m_lightState = 2;
    v.addPhrase(127);  // 请
    v.addSound(u"保持直行");
    v.addPhrase(222);
    v.addSound(u"然后");
    v.playDistance(PlayGrade_General, y);
    playAction(m_mainAction, m_assistantAction, true);
    said = true;
  } else {
    return 0;
  }
  if (said && v.length() > before) {
    // The marks go by y because the text has already led the driver past the light: y = 250
    // settles the mid and near stages, y = 350 with d = 900 only the mid one.
    if (y <= 549) m_midDone = 2;
    if ((y >= 201 && y <= 299) || d <= 300) m_nearDone = 2;
    return 1;
  }
  return 0;
}

// Steps through the last two lights before the maneuver, at most one sentence per call. Usual
// path: state 4 names the second light, 5 confirms the first is passed, 6 repeats the maneuver. A
// late start goes to state 3 instead and from there to 6.
int CDG::playCountTrafficLight(int grade) {
  const int d = maneuverDistance();
  const int S = static_cast<int>(m_segLength);
  if (S < 100 || m_mainAction == 11 || m_mainAction == 12 || m_twoLightState == 0 || withinLightNotice(grade)) return 0;
  if (m_twoLightState == -1) {
    unsigned int gap = 0;
    // Lights more than 400 m apart are not treated as a pair. m_twoLightState then stays -1, so
    // the lookup is repeated on the next call and playTrafficLight can still use the single light.
    if (m_routeView->GetLastTwoTrafficLight(m_curSeg, m_curLink, gap) == 0 || gap > 400) return 0;
    m_twoLightState = 2;
    m_twoLightGap = static_cast<int>(gap);
  }
  const int a = m_twoLightGap;
  const int c = m_lightState;
  CVoiceText v = voice();
  // Adds the maneuver behind the first light, but only when the gap is 214 m or less.
  auto then = [&] {
    if (a <= 214) {
      v.addPhrase(222);
      v.addSound(u"然后");
      v.playDistance(PlayGrade_General, a);
      playAction(m_mainAction, m_assistantAction, true);
    }
  };
  // d - a is what remains to the first light: d = 280 and a = 200 leave 80 m, too little for the
  // "second light" sentence, so the driver is told to keep straight.
  if (c <= 2 && d - a < 100) {
    m_lightState = 3;
    v.addPhrase(127);
    v.addSound(u"保持直行");
    then();
    return 1;
  }
  // On a segment of 650 m or more this waits until the car is below 550 m: at 600 it is silent, at
  // 540 it speaks. Segments of 501 to 649 m speak at once. Otherwise the first light must be more
  // than 100 m ahead.
  if (c <= 2 && ((S >= 650 && d > 500 && d < 550) || (S > 500 && S < 650) || (d - a > 100 && (d <= 500 || S < 500)))) {
    m_lightState = 4;
    v.addPhrase(122);
    v.playDistance(PlayGrade_Continue, d);
    v.addPhrase(222);
    v.addSound(u"第二个");
    v.addPhrase(340);
    playAction(m_mainAction, m_assistantAction, true);
    m_midDone = 2;
    if (a < 300) m_nearDone = 2;
    if (a < 140) m_slowDone = 2;
    return 1;
  }
  if (c == 4 && d - a >= 1 && d - a <= 49) {
    m_lightState = 5;
    v.addSound(u"经过");
    v.addSound(u"第一个");
    v.addPhrase(340);
    then();
    m_twoLightState = 1;
    return 1;
  }
  // The car is at least 16 m past the first light: a = 200 and d = 180 qualify. As the gap is at
  // most 400, d is below 385 here and the mid and near marks are always set.
  if (c >= 3 && c <= 5 && d + 15 < a) {
    m_lightState = 6;
    v.addPhrase(122);
    v.playDistance(PlayGrade_Continue, d);
    v.addPhrase(222);
    v.addPhrase(340);
    playAction(m_mainAction, m_assistantAction, true);
    if (d < 700) m_midDone = 2;
    if (d < 400) m_nearDone = 2;
    if (d < 140) m_slowDone = 2;
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Service areas and fatigue

int CDG::isNeedPlaySAPA() {
  // The maneuver must be at least as far as the announcement reaches, 5000 m on motorways and 1000
  // m elsewhere, so that the two don't compete.
  const int reach = m_roadClass != 0 ? 1000 : 5000;
  if (maneuverDistance() < reach) return 0;
  return m_saPool.IsNeedPlay(static_cast<int>(m_routeRemainDist), m_dist3s + reach) == 2 ? 1 : 0;
}

int CDG::playSAPA() {
  const bool motorway = m_roadClass == 0;
  const int reach = motorway ? 5000 : 1000;
  const int R = static_cast<int>(m_routeRemainDist);
  int type = 0;
  const int b = m_saPool.GetNextArriveDist(m_routeRemainDist, type);
  if (b < 0) return 0;
  CVoiceText v = voice();
  v.addPhrase(122);
  // The m_dist3s margin of isNeedPlaySAPA can put the area slightly beyond the reach; 5060 m is
  // then spoken as the fixed "五公里".
  if (b > reach) {
    v.addSound(motorway ? u"五公里" : u"一公里");
  } else {
    v.playDistance(PlayGrade_General, b);
  }
  v.addPhrase(179);
  v.addSound(u"服务区");
  if (motorway) {
    const int second = m_saPool.GetSecondArriveDist(R);
    // A second area within 1000 m of the first is left out. Kilometres are cut, not rounded: 38700
    // m is spoken as 38.
    if (second > b + 1000) {
      v.addPhrase(222);
      v.addSound(u"距离下个服务区还有");
      v.playNumber(second / 1000);
      v.addSound(u"公里");
    }
  }
  bool fatigue = false;
  // A negative clock means no motorway drive is being timed. Over two hours gives the fatigue
  // reminder, over one hour only the personalised remark.
  if (m_roadGrade == 0 && m_motorwayClockSecond >= 0) {
    const int64_t driven = tickSecond() - m_motorwayClockSecond;
    if (driven > 7200) {
      v.addPhrase(222);
      v.addSound(u"您已疲劳驾驶，请注意休息");
      fatigue = true;
    } else if (driven > 3600) {
      personalizedVoice(m_voiceType.load(), 11);
    }
  }
  if (conflictProcess() == 0) return 0;
  // Restarted only once the announcement has gone through, so a refused one keeps the driven time.
  // The next reminder then needs another two hours.
  if (fatigue) m_motorwayClockSecond = tickSecond();
  m_saPool.UpdatePlayState();
  return 1;
}

// ---------------------------------------------------------------------------
// Warning signs

void CDG::resetLocale() {
  // Called to start the sign search from link 0. m_villageDist of -1 means no village has been
  // announced, so the next one is spoken.
  m_localeValid = 0;
  m_localeFrom = 0;
  m_localeLink = -1;
  m_localeDist = 0;
  m_localeKind = 0;
  m_localePlayed = 0;
  m_villageDist = -1;
  m_villageAnnounce = 1;
}

// Holds one sign at a time, with its distance to the segment's end. It is kept while the car is
// more than 100 m before it; then the search goes on from the following link, so no link is taken
// twice. The play windows of isNeedPlayLocale all end at or before those 100 m.
void CDG::updateLocaleInfo() {
  if (m_routeView == nullptr) return;
  const int d = maneuverDistance();
  if (m_localeValid != 0 && d - m_localeDist > 100) return;
  unsigned int links = 0;
  m_routeView->GetLinkSum(m_curSeg, links);
  for (int l = m_localeFrom; l < static_cast<int>(links); ++l) {
    const int kind = m_routeView->GetLinkFlag(m_curSeg, static_cast<unsigned int>(l));
    if (kind == 0) continue;
    unsigned int toEnd = 0;
    m_routeView->GetLinkToExitDistance(m_curSeg, static_cast<unsigned int>(l), toEnd);
    m_localeValid = 1;
    m_localeLink = l;
    m_localeFrom = l + 1;
    m_localeKind = kind;
    m_localeDist = static_cast<int>(toEnd);
    m_localePlayed = 0;
    // Villages within 1000 m of the last one announced are muted. Distances run down to the
    // segment's end: after one at 2500, a village at 1800 is silent and one at 1200 is spoken.
    if (kind == 12) m_villageAnnounce = m_villageDist < 0 || m_villageDist - m_localeDist > 1000 ? 1 : 0;
    return;
  }
  m_localeValid = 0;
  // Puts the start past the last link, so later calls find nothing until the search is reset.
  m_localeFrom = static_cast<int>(links);
}

int CDG::isNeedPlayLocale() {
  if (m_localeValid == 0 || m_localePlayed != 0) return 0;
  if (m_localeKind == 12 && m_villageAnnounce == 0) {
    // A muted village is marked as played, so it is not checked again.
    m_localePlayed = 1;
    return 0;
  }
  const int d = maneuverDistance();
  if (d < 500) return 0;
  const int w = m_localeDist;
  if (m_localeKind == 1 || m_localeKind == 2) {
    if (m_localeKind == 2 && m_atServiceArea != 0) return 0;
    static constexpr int kLead[3] = {250, 200, 300};
    int lead = kLead[m_roadGrade >= 0 && m_roadGrade <= 2 ? m_roadGrade : 2];
    const int speed = getCurrentCarSpeed();
    // Above 40 km/h the lead grows to ten seconds of driving if that is longer: 120 km/h gives 333
    // m, and the sign is due between 233 and 333 m ahead.
    if (speed > 40) lead = std::max(lead, static_cast<int>(speed / 3.6 * 10));
    return w + lead - 100 < d && d < w + lead ? 1 : 0;
  }
  return w + 150 < d && d < w + 300 ? 1 : 0;
}

// remark is the kind handed to personalizedVoice; signs without one keep 0, which that method
// ignores.
int CDG::playLocale(int kind) {
  const char16_t* words = nullptr;
  int remark = 0;
  switch (kind) {
    case 1: words = u"前方左侧有车辆汇入"; remark = 1; break;
    case 2: words = u"前方右侧有车辆汇入"; remark = 2; break;
    case 3: words = u"前方有急转弯"; remark = 3; break;
    case 5: words = u"前方有连续转弯"; break;
    case 6: words = u"前方为事故多发地"; remark = 4; break;
    case 7: words = u"前方注意落石"; remark = 5; break;
    case 8: words = u"前方经过铁路道口"; remark = 6; break;
    case 9: words = u"前方地面易滑"; break;
    case 12: words = u"前方经过村庄"; remark = 7; break;
    case 21: words = u"前方两侧变窄"; break;
    case 36: words = u"前方右侧变窄"; break;
    case 37: words = u"前方左侧变窄"; break;
    case 38: words = u"前方经过窄桥"; break;
    case 47: words = u"前方上陡坡"; break;
    case 48: words = u"前方下陡坡"; break;
    default: break;
  }
  // Set before the text is looked up, so a kind without words is also done with and not tried at
  // each step.
  m_localePlayed = 1;
  if (words == nullptr) return 0;
  CVoiceText v = voice();
  if (v.addSound(words) == 0) return 0;
  if (kind == 6) m_static.IncreaseAccidentArea();
  // The reference point for muting the next village in updateLocaleInfo.
  if (kind == 12) m_villageDist = m_localeDist;
  const int voiceType = m_voiceType.load();
  if ((m_userGuideFlag.load() & 2) != 0 && voiceType == 0) {
    // With the customised flag and voice type 0, the remark is passed on as a number in m_phrase
    // instead of being added to the text.
    if (remark != 0) m_phrase = remark;
  } else {
    greenHandVoice(kind, m_playType.load());
    personalizedVoice(voiceType, remark);
  }
  return m_soundLength > 0 ? 1 : 0;
}

// The safety phrase of a warning in novice mode without a personalised
// voice.
void CDG::greenHandVoice(int kind, int mode) {
  if (mode != 2 || m_voiceType.load() != 0) return;
  const char16_t* words = nullptr;
  switch (kind) {
    case 3: words = u"请慢一点"; break;
    case 6: words = u"请谨慎驾驶"; break;
    case 7: words = u"请观察山体情况"; break;
    case 8: words = u"请注意行车安全"; break;
    case 12: words = u"请注意行人和车辆"; break;
    default: return;
  }
  CVoiceText v = voice();
  v.addPhrase(222);
  v.addSound(words);
}

// ---------------------------------------------------------------------------
// Curves

// On ordinary roads, between 51 and 999 m before the maneuver: a curve of
// the car's segment, not yet announced, 100 to 200 m ahead.
int CDG::isNeedPlayTurninfo() {
  const int d = maneuverDistance();
  if (m_roadGrade != 2 || d < 51 || d > 999) return 0;
  unsigned int distance = 0;
  return m_turnInfo.IsNeedPlay(m_curSeg, m_routeRemainDist, 200, distance) == 2 && distance >= 100 ? 1 : 0;
}

int CDG::playTurninfo() {
  CVoiceText v = voice();
  if (v.addSound(u"请注意弯道") == 0) return 0;
  // Reached only if the text was accepted; otherwise the curve stays due.
  m_turnInfo.UpdatePlayState();
  return 1;
}

// ---------------------------------------------------------------------------
// Tunnels

int CDG::playTunnelAfterPass() {
  // Strings together up to two maneuvers in or just after a tunnel, walking the links from the
  // car's position. The second is added only if its segment starts inside a tunnel.
  if (m_routeView == nullptr) return 0;
  CVoiceText v = voice();
  int n = 0;
  unsigned int s = m_curSeg;
  unsigned int from = m_curLink;
  while (s < m_segCount) {
    unsigned int links = 0;
    m_routeView->GetLinkSum(s, links);
    // run is the open road since the last tunnel link, and open tells whether the segment has left
    // a tunnel at all. A tunnel of 300 m followed by 120 m of open road gives run = 120 and the
    // "出隧道" wording.
    unsigned int run = 0;
    bool open = false;
    for (unsigned int l = from; l < links; ++l) {
      raz::LinkType type = static_cast<raz::LinkType>(0);
      m_routeView->GetLinkType(s, l, type);
      if (type == raz::LinkType_Tunnel) {
        run = 0;
        continue;
      }
      unsigned int length = 0;
      m_routeView->GetLinkLength(s, l, length);
      run += length;
      open = true;
      // More than 200 m of open road cuts the link to the tunnel. A first maneuver already in the
      // text stays and still counts.
      if (run > 200) return n > 0 ? 1 : 0;
    }
    if (n == 0) {
      v.addPhrase(122);
    } else {
      v.addPhrase(222);
      v.addSound(u"然后");
    }
    if (open) {
      v.addSound(u"出隧道");
    } else {
      v.addSound(u"隧道内");
      v.addPhrase(105 + n);
    }
    raz::MainAction main = raz::MainAction_None;
    raz::AssistantAction assistant = raz::AssistantAction_None;
    m_routeView->GetSegAction(s, main, assistant);
    // The assistant action is spoken only when there is no main action.
    playAction(main, main == 0 ? assistant : 0, false);
    ++n;
    if (n >= 2 || s + 1 >= m_segCount) break;
    raz::LinkType first = static_cast<raz::LinkType>(0);
    m_routeView->GetLinkType(s + 1, 0, first);
    if (first != raz::LinkType_Tunnel) break;
    ++s;
    from = 0;
  }
  return n > 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Night reminder

int CDG::playNightRemind() {
  // The cheap checks come first and the sun is computed last. A date part, time or position of
  // zero counts as not known and stops the reminder.
  const int year = m_year.load(), month = m_month.load(), day = m_day.load();
  const auto t = static_cast<int>(m_secondOfDay.load());
  if (year == 0 || month == 0 || day == 0 || t == 0 || (m_carPoint.x == 0 && m_carPoint.y == 0)) return 0;
  // Between 08:00 and 17:00 the sun times are not even looked at.
  if (t >= 28800 && t <= 61200) return 0;
  if (m_static.GetNightRemindState() != 0) return 0;
  if (maneuverDistance() <= gradeTable().midStart) return 0;
  if (m_static.GetNaviTime(static_cast<unsigned int>(t)) <= 3600) return 0;
  const double lon = transToDouble(m_carPoint.x), lat = transToDouble(m_carPoint.y);
  const double rise = RAZ_BaseLib::ToolKit::ComputeSunUpAndDown(year, month, day, lon, lat, 1);
  const double set = RAZ_BaseLib::ToolKit::ComputeSunUpAndDown(year, month, day, lon, lat, 0);
  const double hour = t / 3600.0;
  // It must be more than an hour before sunrise or after sunset: with sunset at 18.2, 19.0 is too
  // early and 19.5 qualifies.
  if (!(rise > hour + 1 || hour > set + 1)) return 0;
  if (voice().addSound(u"夜间行驶，请注意驾驶安全") == 0) return 0;
  // Set only after the text was accepted; it stops further reminders while it stays set.
  m_static.SetNightRemindState(1);
  return 1;
}

// ---------------------------------------------------------------------------
// Personalised remarks

int CDG::personalizedVoice(int voiceType, int kind) {
  // Returns 1 if a remark was added to the text or handed over in m_phrase. Kind 9, the start of
  // guidance, is exempt from the distance rule; other remarks need a maneuver at least 1000 m
  // away.
  if (kind == 0) return 0;
  if (kind != 9 && maneuverDistance() <= 999) return 0;
  const int customised = (m_userGuideFlag.load() & 2) != 0 ? 1 : 0;
  const int variant = m_scenePlay.ChooseModeID(kind, customised);
  CVoiceText v = voice();
  bool added = false;
  if (variant != 0) {
    const char16_t* marker = variant == 2 ? u"》" : variant == 3 ? u"“" : variant == 4 ? u"”" : u"《";
    const std::u16string start = u"开始为您导航";
    if (voiceType == 1 || voiceType == 3 || voiceType == 5) {
      if (kind == 9 && voiceType != 1) {
        // The start remark replaces the text composed so far instead of following it.
        v.clear();
        v.addSound(start);
      }
      added = v.addSound(std::u16string(u"，") + marker + u"。") != 0;
    } else if (voiceType == 4) {
      if (kind == 9) {
        v.clear();
        v.addSound(start);
        added = v.addSound(std::u16string(u"，") + marker + u"。") != 0;
      } else {
        added = v.addSound(std::u16string(u"，＋＋") + marker + u"。") != 0;
      }
    } else if (voiceType == 2) {
      // Each kind owns a run of phrase numbers from base, and cap keeps the variant inside it.
      // Kind 3 has seven: variant 8 is cut to 7 and gives 285, just before kind 4 starts at 286.
      int base = 0, cap = 8;
      switch (kind) {
        case 3: base = 279; cap = 7; break;
        case 4: base = 286; break;
        case 5: base = 294; break;
        case 6: base = 302; break;
        case 7: base = 310; break;
        case 10: base = 318; break;
        case 11: base = 326; break;
        case 9: {
          const int t = timeOfDay();
          if (t >= 14401 && t <= 71999) base = 263;
          if (t < 14400 || t > 72000) base = 271;
          break;
        }
        default: break;
      }
      if (base != 0) {
        const int pick = std::min(variant, cap);
        const int before = v.length();
        v.addPhrase(222);
        if (v.addPhrase(base + pick - 1) != 0) {
          added = true;
        } else if (v.length() > before) {
          // The joining phrase went in before the remark was refused, so the text is cut back to
          // where it stood.
          m_soundLength = before;
          m_sound[before] = 0;
        }
      }
    }
  }
  // Also reached when no variant was chosen: the kind goes out in m_phrase, and 1 is returned
  // although the text is unchanged.
  if (!added && customised != 0) {
    m_phrase = kind;
    return 1;
  }
  return added ? 1 : 0;
}
