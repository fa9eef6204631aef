// Guidance: the content of one guidance step (remaining distances and
// times, position bookkeeping, the navigation information for the host and
// the announcement decision) and the guide list of a route.

#include <chrono>
#include <cstring>
#include <string_view>

#include "raz/baselib/clock.hpp"
#include "raz/baselib/gb_code.hpp"
#include "raz/baselib/lock.hpp"
#include "raz/core/route/i_route.hpp"
#include "raz/core/route/route_for_dg.hpp"
#include "raz/guidance/dg.hpp"

using RAZ_BaseLib::Lock;

namespace {

// Turns a matched car position into one guidance step: remaining distance and time are worked out
// first, then link and segment state is brought up to the position, then the host's record is
// filled, and last the announcement decision runs. Each stage reads members that an earlier one
// wrote, so the order of calls in vpLocationUpdateProc matters. A step holds the guidance mutex
// from start to end. The guide list takes the same mutex but reads the route it is given through a
// view of its own, so the state of the running step is left alone.
constexpr std::u16string_view kNoName = u"无名道路";
constexpr std::u16string_view kNonMotor = u"非机动车道";
constexpr std::u16string_view kDestination = u"目的地";

// The exit or entrance word may stand anywhere in the name. A null or empty name gives false, so
// callers test for a missing name separately.
bool isRampName(const char16_t* name, int length) {
  if (name == nullptr || length <= 0) return false;
  const std::u16string_view text(name, static_cast<size_t>(length));
  return text.find(u"出口") != std::u16string_view::npos || text.find(u"入口") != std::u16string_view::npos;
}

bool isRamp(int formWay) { return formWay == 9 || formWay == 10; }

// Copies at most 64 code units and writes no terminator, so the buffer is meaningful only together
// with its length. A 70-unit name is cut to 64; a negative length leaves the buffer as it was and
// sets the length to 0.
void setName(char16_t* buffer, int& length, const char16_t* name, int nameLength) {
  if (nameLength > 64) nameLength = 64;
  for (int i = 0; i < nameLength; ++i) buffer[i] = name[i];
  length = nameLength < 0 ? 0 : nameLength;
}

void setName(char16_t* buffer, int& length, std::u16string_view name) {
  setName(buffer, length, name.data(), static_cast<int>(name.size()));
}

// Truncates to whole seconds of the engine clock. This is the same scale as the millisecond
// readings divided by 1000 that also go into m_motorwayClockSecond, so the values can be
// subtracted from one another.
int64_t nowSecond() {
  return std::chrono::duration_cast<std::chrono::seconds>(RAZ_BaseLib::GetClock().Now().time_since_epoch()).count();
}

}  // namespace

// The assistant action is looked at first, so 35 gives icon 10 whatever the main action is.
// Otherwise the main action indexes the table from 1: main 9 reads entry 8 and gives icon 4, the
// same as main 3. A main action outside 1 to 12 gives 9.
int CDG::getNaviIcon(raz::MainAction main, raz::AssistantAction assistant) {
  switch (assistant) {
    case 5: return 16;
    case 33: return 13;
    case 34: return 14;
    case 35: return 10;
    case 36: return 15;
    default: break;
  }
  static constexpr int kMain[12] = {2, 3, 4, 5, 6, 7, 8, 9, 4, 5, 11, 12};
  if (main >= 1 && main <= 12) return kMain[main - 1];
  return 9;
}

// Default speed in km/h by road class, with a higher table for form of way 1: class 6 gives 100
// there and 60 elsewhere. The range check guards the table index, and -1 means that no limit is
// known.
int CDG::getLimitedSpeed(int formWay, int roadClass) {
  if (roadClass < 0 || roadClass > 7) return -1;
  static constexpr int kMain[8] = {120, 110, 90, -1, -1, -1, 100, 80};
  static constexpr int kOther[8] = {80, 70, 50, -1, -1, -1, 60, 50};
  return formWay == 1 ? kMain[roadClass] : kOther[roadClass];
}

// The grade comes from the last link of the segment, the one that leads into the maneuver, not
// from the link the car is on. Class 0 gives grade 0, class 6 gives grade 1, and other classes or
// a missing link give 2.
int CDG::getRoadGrade(unsigned int segment) {
  if (m_routeView == nullptr) return 2;
  unsigned int links = 0;
  if (m_routeView->GetLinkSum(segment, links) == 0 || links == 0) return 2;
  // Preset to a class that maps to grade 2, so a lookup that writes nothing still ends in a valid
  // grade.
  raz::RoadClass roadClass = static_cast<raz::RoadClass>(7);
  m_routeView->GetLinkRoadClass(segment, links - 1, roadClass);
  if (roadClass == 0) return 0;
  if (roadClass == 6) return 1;
  return 2;
}

// Reads a stored speed instead of asking the frame, so it can be called with the guidance mutex
// held.
int CDG::getCurrentCarSpeed() { return m_emulatorOn.load() != 0 ? m_emulatorSpeed.load() : m_askedSpeed; }

// ---------------------------------------------------------------------------
// The step

int CDG::vpLocationUpdateProc(const VPLocation& location) {
  Lock guidance(&m_guidanceMutex);
  if (m_routeView == nullptr || m_route == nullptr) return kStepNoRoute;
  if (location.onRoute != 1) return kStepNotOnRoute;
  // Segment and point numbers mean something only on the route they were matched against; a
  // location matched before a route change is dropped here.
  if (location.routeUID != m_route->GetUniqueID()) return kStepOtherRoute;
  const auto segment = static_cast<unsigned int>(location.segIndex);
  const auto point = static_cast<unsigned int>(location.pointIndex);
  // A negative index becomes a very large unsigned value in the cast above, so this one comparison
  // rejects both ends of the range.
  if (segment >= m_segCount) return kStepBadSegment;
  unsigned int points = 0;
  m_routeView->GetSegPointSum(segment, points);
  // The point sum starts at 0, so a lookup that writes nothing refuses the location as well.
  if (point >= points) return kStepBadPoint;
  // Must come before carLocationChange, whose plug-ins and announcement stages work from the
  // remaining distances stored here.
  if (calcRemainDistAndTime(segment, point, location.pos) == 0) return kStepNoRemain;
  carLocationChange(segment, point, location.pos);
  updateDGNaviInfo(location.pos, location.dir);
  updateNavigation();
  return kStepDone;
}

// The distance query comes first because its segment remainder is an input of the time query. If
// it fails, the four members keep their former values; if only the time query fails, they are
// still written and the result of 0 tells the caller.
int CDG::calcRemainDistAndTime(unsigned int segment, unsigned int point, const tag_GeoPoint& car) {
  if (m_routeView == nullptr) return 0;
  unsigned int routeRemain = 0, segRemain = 0, routeTime = 0, segTime = 0;
  if (m_routeView->GetRemainLength(segment, point, car, routeRemain, segRemain) == 0) return 0;
  const int result = m_routeView->GetRemainTime(segment, segRemain, routeTime, segTime);
  m_routeRemainDist = routeRemain;
  m_segRemainDist = segRemain;
  m_routeRemainTime = routeTime;
  m_segRemainTime = segTime;
  return result;
}

// With segmentChanged set, link 0 is taken and the data of the whole segment is read too.
// Otherwise the link of m_curPoint is looked up, and nothing more happens while the car stays on
// the same link.
void CDG::updateLinkInfo(bool segmentChanged) {
  if (m_routeView == nullptr) return;
  unsigned int link = 0;
  if (segmentChanged || m_routeView->GetLinkIndex(m_curSeg, m_curPoint, link) == 0) link = 0;
  if (segmentChanged || link != m_curLink) {
    m_curLink = link;
    // These presets stand when a lookup writes nothing, so a failed query does not leave the
    // previous link's values in the members.
    raz::Formway formWay = static_cast<raz::Formway>(1);
    raz::RoadClass roadClass = static_cast<raz::RoadClass>(7);
    raz::LinkType type = static_cast<raz::LinkType>(0);
    int ownership = 0;
    m_routeView->GetLinkFormWay(m_curSeg, link, formWay);
    m_routeView->GetLinkRoadClass(m_curSeg, link, roadClass);
    m_routeView->GetLinkType(m_curSeg, link, type);
    m_routeView->GetLinkOwnerShip(m_curSeg, link, ownership);
    unsigned int adCode = 0;
    // A code of 0 is not passed on, so a link without an area code does not disturb the city
    // state.
    if (m_routeView->GetLinkAdCode(m_curSeg, link, adCode) != 0 && adCode != 0) m_cityCode.UpdateCityCode(adCode);
    m_formWay = formWay;
    m_roadClass = roadClass;
    m_linkType = type;
    m_ownership = ownership;
    // The road beside the car, told to the host when it changes: a parallel
    // link of the main road (form of way 1) or of the auxiliary road (7).
    int parallel = 0;
    if (m_routeView->GetLinkParalleRoadFlag(m_curSeg, link) == 1) parallel = formWay == 1 ? 1 : formWay == 7 ? 2 : 0;
    m_parallel.UpdateParalleState(parallel);
    // Not called for a new segment: segmentChange, which follows, resets lights and lanes itself.
    if (!segmentChanged) linkChanged(link);
    if (segmentChanged) m_nonGuide.Reset();
    m_nonGuide.Update(m_routeView, m_curSeg, link, m_segRemainDist);
  }
  if (!segmentChanged) return;
  m_routeView->GetSegAction(m_curSeg, m_mainAction, m_assistantAction);
  {
    unsigned int tollLength = 0, tollCost = 0;
    m_routeView->GetChargeInfo(m_curSeg, tollLength, tollCost);
    m_tollGate.OnSegmentChange(static_cast<int>(m_assistantAction), static_cast<int>(tollCost));
    int nameLength = 0;
    const char16_t* tollName = m_routeView->GetTollGateName(static_cast<int>(m_curSeg), nameLength);
    if (m_assistantAction == raz::AssistantAction_TollGate) m_tollGate.SetTollGateName(tollName, nameLength);
  }
  // Set before segmentChange runs, because the stage distances there are taken from the table of
  // this grade.
  m_roadGrade = getRoadGrade(m_curSeg);
  // Values for a segment without a successor. Without them the last segment would keep describing
  // the road after the previous one.
  m_nextRoadClass = 11;
  m_nextFormWay = 17;
  m_nextLinkType = 4;
  m_nextOwnership = 0;
  if (m_curSeg + 1 < m_segCount) {
    raz::Formway formWay = static_cast<raz::Formway>(17);
    raz::RoadClass roadClass = static_cast<raz::RoadClass>(11);
    raz::LinkType type = static_cast<raz::LinkType>(4);
    int ownership = 0;
    m_routeView->GetLinkFormWay(m_curSeg + 1, 0, formWay);
    m_routeView->GetLinkRoadClass(m_curSeg + 1, 0, roadClass);
    m_routeView->GetLinkType(m_curSeg + 1, 0, type);
    m_routeView->GetLinkOwnerShip(m_curSeg + 1, 0, ownership);
    m_nextFormWay = formWay;
    m_nextRoadClass = roadClass;
    m_nextLinkType = type;
    m_nextOwnership = ownership;
  }
}

// The shape-point hook: the link of the point, and the link hook when the
// car has moved onto another link of the segment.
void CDG::shapePointChange(unsigned int point) {
  m_curPoint = point;
  updateLinkInfo(false);
}

void CDG::carLocationChange(unsigned int segment, unsigned int point, const tag_GeoPoint& car) {
  // Results of a single step, cleared before the hooks below run, since segmentChange, linkChanged
  // and voiceLocationStep may set the lane notice again.
  m_laneNotice = 0;
  m_scene = kSceneOrdinary;
  m_phrase = -1;
  m_frontTraffic = 0;
  m_carPoint = car;
  // m_positionSeen is 0 after a start, so the first location takes the segment path even when
  // m_curSeg already holds its segment.
  if (segment != m_curSeg || m_positionSeen.load() == 0) {
    m_curSeg = segment;
    m_curPoint = point;
    // Saved before updateLinkInfo overwrites the action; playAfterPass needs the action just
    // completed to decide how far the car must have moved on.
    m_prevAssistant = m_assistantAction;
    // The link hook for link 0 and the segment's actions and grade first:
    // the announcement state of the segment is built on them.
    updateLinkInfo(true);
    segmentChange(segment, point);
    // updateLinkInfo(true) settled on link 0. A car that enters the segment at a later point still
    // needs its real link looked up.
    if (point != 0) shapePointChange(point);
    m_positionSeen.store(1);
    // A bit mask read by updateDGNaviInfo: 1 asks for the current road name, 2 for the next one, 3
    // for both.
    m_nameRefresh = 3;
  } else if (point != m_curPoint) {
    m_curPoint = point;
    shapePointChange(point);
  }
  // Uses m_curLink, so it has to follow the link update above.
  if (m_routeView != nullptr) m_trafficState = m_routeView->GetTrafficState(segment, m_curLink);
  m_cameraPool.UpdateCamera(m_routeView, m_curSeg, m_routeRemainDist);
  m_saPool.UpdateSAPA(m_routeView, m_curSeg, m_routeRemainDist);
  m_turnInfo.UpdateTurnInfo(m_routeView, m_curSeg, m_routeRemainDist);
  m_nonGuide.Update(m_segRemainDist, m_routeRemainDist);
  // Metres covered in three seconds, from km/h: at 100 km/h, 300 / 3.6 gives 83.
  m_dist3s = static_cast<int>(getCurrentCarSpeed() * 3 / 3.6);
  trafficPlayJudge();
  voiceLocationStep();
  updateLocaleInfo();
  m_playCross.Update(m_routeView, m_segRemainDist);
  if (m_cross != nullptr) m_cross->UpdateCross(m_routeView, m_curSeg, m_segRemainDist);
}

// On a middle segment with several links, looks from the car's link onwards for a name that is not
// merely a ramp's. A ramp link whose name is empty or an exit or entrance name is passed over, so
// a car on such a ramp gets the name of the road it leads to. The first and last segments, and a
// search without a hit, use the current link's name.
void CDG::getInRoadName() {
  const char16_t* name = nullptr;
  int length = 0;
  bool found = false;
  unsigned int links = 0;
  m_routeView->GetLinkSum(m_curSeg, links);
  if (m_curSeg != 0 && m_curSeg + 1 < m_segCount && links > 1 && m_curLink < links) {
    for (unsigned int l = m_curLink; l < links && !found; ++l) {
      raz::Formway formWay = static_cast<raz::Formway>(1);
      m_routeView->GetLinkFormWay(m_curSeg, l, formWay);
      const char16_t* n = nullptr;
      int nl = 0;
      m_routeView->GetRoadName(m_curSeg, l, n, nl);
      // A link that is not a ramp ends the search even without a name; the result is then the text
      // for a nameless road.
      if (!isRamp(formWay) || (nl > 0 && !isRampName(n, nl))) {
        name = n;
        length = nl;
        found = true;
      }
    }
  }
  if (!found) m_routeView->GetRoadName(m_curSeg, m_curLink, name, length);
  // Form of way 7 with class 10 overrides whatever name was found.
  if (m_formWay == 7 && m_roadClass == 10) {
    setName(m_inRoadName, m_inRoadNameLength, kNonMotor);
  } else if (name == nullptr || length <= 0) {
    setName(m_inRoadName, m_inRoadNameLength, kNoName);
  } else {
    setName(m_inRoadName, m_inRoadNameLength, name, length);
  }
}

// Starts with the name of the next segment's first link and replaces it when a better one is
// found. Unlike the search for the current road, a short nameless link does not end this one.
void CDG::getOutRoadName() {
  if (m_curSeg + 1 >= m_segCount) {
    setName(m_outRoadName, m_outRoadNameLength, kDestination);
    return;
  }
  const unsigned int next = m_curSeg + 1;
  unsigned int links = 0;
  m_routeView->GetLinkSum(next, links);
  const char16_t* first = nullptr;
  int firstLength = 0;
  m_routeView->GetRoadName(next, 0, first, firstLength);
  const char16_t* name = first;
  int length = firstLength;
  if (links >= 2) {
    bool found = false;
    for (unsigned int l = 0; l < links && !found; ++l) {
      raz::Formway formWay = static_cast<raz::Formway>(1);
      m_routeView->GetLinkFormWay(next, l, formWay);
      const char16_t* n = nullptr;
      int nl = 0;
      m_routeView->GetRoadName(next, l, n, nl);
      if (!isRamp(formWay)) {
        if (nl > 0) {
          name = n;
          length = nl;
          found = true;
        } else {
          // A nameless link of 300 m is passed over and the road after it can supply the name; one
          // of 600 m ends the search.
          unsigned int linkLength = 0;
          m_routeView->GetLinkLength(next, l, linkLength);
          if (linkLength > 500) found = true;  // the first link's name stands
        }
      } else if (nl > 0 && !isRampName(n, nl)) {
        name = n;
        length = nl;
        found = true;
      }
    }
  }
  if (m_nextFormWay == 7 && m_nextRoadClass == 10) {
    setName(m_outRoadName, m_outRoadNameLength, kNonMotor);
  } else if (name == nullptr || length <= 0) {
    setName(m_outRoadName, m_outRoadNameLength, kNoName);
  } else {
    setName(m_outRoadName, m_outRoadNameLength, name, length);
  }
}

// m_restRemain is the route distance left at the service area: with 50,000 m to go and the area
// 400 m ahead it is 49,600. The car counts as at the area while 49,600 to 48,600 m remain, and the
// approach ends once less than 48,600 m remain.
void CDG::restBookkeeping(int distance) {
  const unsigned int remain = m_routeRemainDist;
  const int64_t now = nowSecond();
  // No service area ahead (-1) starts no approach.
  if ((distance >= 0 && distance < 500) || m_restApproach != 0) {
    if (m_restApproach == 0) {
      m_restApproach = 1;
      m_restRemain = remain - static_cast<unsigned int>(distance);
      m_restStartSecond = now;
      m_destReminderOnce = 0;
    } else if (remain + 1000 < m_restRemain) {
      m_restApproach = 0;
      // Ten minutes or more between the start of the approach and leaving the area count as a
      // rest. The motorway clock restarts, and the destination reminder may come without its usual
      // hour of waiting.
      if (now - m_restStartSecond >= 600) {
        m_motorwayClockSecond = now;
        m_destReminderOnce = 1;
      }
    }
  }
  if (m_restApproach != 0 && remain + 1000 >= m_restRemain && remain <= m_restRemain) {
    m_atServiceArea = 1;
  } else if (remain + 1000 < m_restRemain) {
    m_atServiceArea = 0;
  }
}

void CDG::updateDGNaviInfo(const tag_GeoPoint& car, int direction) {
  tag_DGNaviInfo& info = m_naviInfo;
  info.longitude = transToDouble(car.x);
  info.latitude = transToDouble(car.y);
  info.routeRemainDistance = static_cast<int32_t>(m_routeRemainDist);
  info.routeRemainTime = static_cast<int32_t>(m_routeRemainTime);
  info.segmentRemainDistance = static_cast<int32_t>(m_segRemainDist);
  info.segmentRemainTime = static_cast<int32_t>(m_segRemainTime);
  info.iconType = getNaviIcon(m_mainAction, m_assistantAction);
  info.currentSegmentIndex = static_cast<int32_t>(m_curSeg);
  info.currentPointNumber = static_cast<int32_t>(m_curPoint);
  info.currentLinkNumber = static_cast<int32_t>(m_curLink);
  if (m_routeView != nullptr) {
    // Names are rebuilt only on request, because the search may walk many links; between requests
    // the buffers keep the last result.
    if ((m_nameRefresh & 1) != 0) getInRoadName();
    if ((m_nameRefresh & 2) != 0) getOutRoadName();
  }
  m_nameRefresh = 0;
  info.currentRoadName = m_inRoadName;
  info.currentRoadNameLength = m_inRoadNameLength;
  info.nextRoadName = m_outRoadName;
  info.nextRoadNameLength = m_outRoadNameLength;
  info.limitedSpeed = getLimitedSpeed(m_formWay, m_roadClass);
  int type = 0;
  const int areaDistance = m_saPool.GetNextArriveDist(m_routeRemainDist, type);
  info.serviceAreaDistance = areaDistance;
  info.restAreaType = type;
  restBookkeeping(areaDistance);
  static constexpr int kLookAhead[4] = {700, 700, 300, 0};
  // A grade outside 0 to 2 is treated as 2, which keeps the table index valid.
  const int grade = m_roadGrade >= 0 && m_roadGrade <= 2 ? m_roadGrade : 2;
  // The look-ahead grows with speed: at 100 km/h it is 83 + 700 = 783 m on grade 0 and 83 + 300 =
  // 383 m on grade 2.
  const unsigned int lookAhead = static_cast<unsigned int>(m_dist3s + kLookAhead[grade]);
  m_cameraPool.GetNextArriveInfo(m_routeRemainDist, lookAhead, info.cameraDistance, info.cameraType,
                                 info.cameraLimitSpeed, info.cameraIndex);
  m_cameraCount = 0;
  // Cleared first, so entries of the previous step do not remain when fewer cameras are found.
  for (auto& camera : m_cameras) camera = tag_RouteCameraInfo{};
  m_cameraPool.GetApproachCamerasInfo(m_curSeg, m_routeRemainDist, lookAhead, 4, m_cameraCount, m_cameras);
  if (m_cameraCount > 4) m_cameraCount = 4;
  // A direction of -1 means the caller has no heading, as at the start of guidance; the angle of
  // the route at the current shape point takes its place.
  if (direction == -1) {
    int degrees = 0;
    if (m_routeView != nullptr) m_routeView->CalcPointAngle_Degree(m_curSeg, m_curPoint, degrees);
    info.carDirection = degrees;
  } else {
    info.carDirection = direction;
  }
  info.naviMode = m_gpsOn.load() != 0 && m_emulatorOn.load() == 0 ? 1 : 2;
}

// Returns 1 whenever there was time to speak, even if nothing was composed. Priority runs from the
// start summary through a manual request to the on-route prompts; the end summary comes last.
int CDG::updateNavigation() {
  if (isSpareTime() == 0) return 0;
  m_ringNameMark = 0;
  // Text is still waiting in the buffer, and composing now would mix a second prompt into it.
  if (m_soundLength > 0) return 1;
  if (m_startSummaryPlayed == 0) {
    playStartSummary();
    return 1;
  }
  // Evaluated from left to right: a manual replay that succeeds keeps playOnRoute from running.
  // The closing part below is reached only when neither spoke and less than 50 m remain.
  if ((m_manualRequest.load() != 0 && playCurrent() != 0) || playOnRoute() != 0 || m_routeRemainDist >= 50) return 1;
  if (m_exitControl.IsClose() == 0) m_exitControl.ActiveCloseState();
  if (m_endSummaryPlayed == 0) {
    m_showStaticDue = 1;
    playEndSummary();
    m_exitControl.Reset();
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Guide list

tag_NaviGuide* CDG::GetNaviGuideList(int& count, raz::IRoute* route) {
  count = 0;
  if (route == nullptr) return nullptr;
  Lock guidance(&m_guidanceMutex);
  m_guideList.clear();
  m_guideNames.clear();
  CRouteForDG view(route);
  unsigned int segments = 0;
  view.GetSegmentSum(segments);
  if (segments == 0) return nullptr;
  // Both vectors get their full size before the loop. The entries store pointers from c_str(), and
  // growing m_guideNames later would move the strings they point to.
  m_guideList.resize(segments);
  m_guideNames.resize(segments);
  for (unsigned int i = 0; i < segments; ++i) {
    tag_NaviGuide& entry = m_guideList[i];
    unsigned int length = 0, seconds = 0, links = 0;
    if (view.GetSegLength(i, length) != 0) entry.length = static_cast<int32_t>(length);
    if (view.GetSegTime(i, seconds) != 0) entry.time = static_cast<int32_t>(seconds);
    view.GetLinkSum(i, links);
    raz::MainAction main = raz::MainAction_None;
    raz::AssistantAction assistant = raz::AssistantAction_None;
    if (view.GetSegAction(i, main, assistant) != 0) entry.iconType = getNaviIcon(main, assistant);
    const char16_t* name = nullptr;
    int nameLength = 0;
    view.GetRoadName(i, 0, name, nameLength);
    // An empty or ramp name on the first link gives way to the second link's name.
    if (links > 1 && (name == nullptr || nameLength <= 0 || isRampName(name, nameLength))) {
      view.GetRoadName(i, 1, name, nameLength);
    }
    // The list keeps its own copy of each name, so the host may read it
    // after the route is gone.
    if (name != nullptr && nameLength > 0) m_guideNames[i].assign(name, static_cast<size_t>(nameLength));
    entry.name = m_guideNames[i].c_str();
    entry.nameLength = static_cast<int32_t>(m_guideNames[i].size());
    unsigned int points = 0;
    tag_GeoPoint last;
    // The entry's position is the last shape point of the segment, where its maneuver takes place.
    if (view.GetSegPointSum(i, points) != 0 && points > 0 && view.GetSegPoint(i, points - 1, last) != 0) {
      entry.longitude = transToDouble(last.x);
      entry.latitude = transToDouble(last.y);
    }
  }
  count = static_cast<int>(segments);
  return m_guideList.data();
}

int UnicodeToChar(char* out, int& count, unsigned short* in, int inLength) {
  return RAZ_BaseLib::mcGBCodeT<RAZ_BaseLib::mcCode>::UnicodeToUTF8(out, count, in, inLength);
}

int CharToUnicode(unsigned short* out, int& count, const char* in, int inLength) {
  return RAZ_BaseLib::mcGBCodeT<RAZ_BaseLib::mcCode>::UTF8ToUnicode(out, count, in, inLength);
}
