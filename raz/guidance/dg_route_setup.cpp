// Guidance: route set-up, start positioning, way points and arrival, and
// the announcement rules that guidance keeps until the voice scheduler
// takes them over.

#include <chrono>
#include <cstring>

#include "raz/baselib/clock.hpp"
#include "raz/baselib/lock.hpp"
#include "raz/baselib/tool_kit.hpp"
#include "raz/core/route/i_route.hpp"
#include "raz/core/route/route_for_dg.hpp"
#include "raz/guidance/dest_point.hpp"
#include "raz/guidance/dg.hpp"

using RAZ_BaseLib::Lock;

namespace {

// Binds guidance to a route, chooses where on it guidance starts and follows the way points along
// it. SetNaviRoute builds the route view and calls initForRouteSuccess, which collects the way
// points and resets the plug-ins. For a start, initForStartNavi picks the place from the last
// matched location and initParaForStartNavi fills the step state from it. SetDestList can name the
// way points only after a route has been set up, and judgeArrive later marks them passed or
// arrived. Where both mutexes are held, the guidance mutex is taken before the location mutex.
int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(RAZ_BaseLib::GetClock().Now().time_since_epoch())
      .count();
}

// Copies 63 bytes whatever the text length and sets the last one to 0, so even a source without a
// terminator ends up as a valid string.
void copyName(char (&to)[64], const char (&from)[64]) {
  std::memcpy(to, from, 63);
  to[63] = 0;
}

}  // namespace

// A null route detaches guidance and returns 0; otherwise the result is 1, whatever
// initForRouteSuccess returned.
int CDG::SetNaviRoute(raz::IRoute* route, int fromStart, int segment, int point, tag_GeoPoint position) {
  // The frame is asked before the guidance mutex is taken.
  IFrameForDG* frame = m_frame;
  const int calcType = frame != nullptr ? frame->GetRouteCalcType() : 2;
  const int speed = m_emulatorOn.load() != 0 ? m_emulatorSpeed.load() : (frame != nullptr ? frame->GetCarSpeed() : 0);
  Sound sound;
  bool play = false;
  {
    Lock guidance(&m_guidanceMutex);
    {
      Lock location(&m_locationMutex);
      // A location still waiting belongs to the old route, so it is discarded before the view of
      // that route is deleted.
      m_pendingFlag = 0;
      m_pending.onRoute = 0;
      m_acceptedSeg = -1;
    }
    // The view is owned here and replaced with each route. The route itself is only referenced and
    // is not deleted.
    delete m_routeView;
    m_routeView = nullptr;
    m_route = nullptr;
    m_routeUID.store(-1);
    m_segCount = 0;
    if (route == nullptr) return 0;
    m_routeView = new CRouteForDG(route);
    m_route = route;
    m_routeUID.store(route->GetUniqueID());
    m_routeView->GetSegmentSum(m_segCount);
    auto seg = static_cast<unsigned int>(segment);
    auto pt = static_cast<unsigned int>(point);
    // A start from the beginning ignores the place passed in and uses the first shape point.
    if (fromStart == 1) {
      seg = 0;
      pt = 0;
      m_routeView->GetSegPoint(0, 0, position);
    }
    // The answers fetched before the lock are stored now, since initForRouteSuccess and
    // getCurrentCarSpeed read them.
    m_askedCalcType = calcType;
    m_askedSpeed = speed;
    initForRouteSuccess(fromStart, seg, pt, position);
    bool ready = false;
    // The ready prompt is for a car at or below 5 km/h at the start of a route, before the opening
    // phrase has been spoken.
    if (fromStart == 1 && m_startSummaryState == 0 && getCurrentCarSpeed() <= 5) ready = playRouteReady() != 0;
    m_exitControl.Reset();
    m_statisticsStarted = 0;
    if (ready) play = takeSound(kSceneRouteReady, sound);
  }
  // The text was taken under the mutex, so the lock need not be held during the playback call.
  if (play) playSound(sound);
  return 1;
}

int CDG::initForRouteSuccess(int fromStart, unsigned int segment, unsigned int point, const tag_GeoPoint& position) {
  if (m_routeView == nullptr) return 0;
  m_arrivals.clear();
  m_viaPassed = 0;
  m_viaIndex = -1;
  // Both values mean that there is no usable segment count; way points and destination are then
  // left as they were.
  if (m_segCount == 0 || m_segCount == 0xFFFFFFFFu) return 0;
  m_hasDest = true;
  m_dest = tag_ViaPoint{};
  m_vias.clear();
  // Way points are the segments that end in an arrival at one. Collected in route order, they are
  // sorted by segment, which judgeArrive relies on.
  for (unsigned int s = 0; s < m_segCount; ++s) {
    raz::MainAction main = raz::MainAction_None;
    raz::AssistantAction assistant = raz::AssistantAction_None;
    if (m_routeView->GetSegAction(s, main, assistant) != 0 && assistant == raz::AssistantAction_ArriveWay) {
      tag_ViaPoint via;
      via.segIndex = static_cast<int32_t>(s);
      m_vias.push_back(via);
    }
  }
  {
    Lock location(&m_locationMutex);
    m_pendingFlag = 0;
    m_pending.onRoute = 0;
  }
  m_frontTraffic = 0;
  if (fromStart == 1) {
    calcRemainDistAndTime(segment, point, position);
  } else {
    // Even when guidance joins the route further on, the length is measured from its first point,
    // so m_routeLengthAtSetUp covers the whole route.
    tag_GeoPoint first;
    m_routeView->GetSegPoint(0, 0, first);
    calcRemainDistAndTime(0, 0, first);
  }
  m_routeLengthAtSetUp = m_routeRemainDist;
  const int type = m_askedCalcType;
  m_calcType = type;
  if (type == 1) m_static.IncreaseRerouteCount(position);
  // The opening phrase is due again for a type 2 route unless m_continueOnce is set. That flag
  // serves one set-up and is cleared further down.
  if ((type == 2 && m_continueOnce == 0) || m_startSummaryState == 0) {
    m_startSummaryState = 0;
    m_carStartSent = 0;
    m_scenePlay.ResetPlayState(m_scenePlay.VoiceType());
  }
  m_startSummaryPlayed = 0;
  if (m_cross != nullptr) m_cross->AdaptRoute(m_routeView, m_segCount);
  m_jamPlay.Reset();
  m_cityCode.ResetState();
  m_tollGate.Reset();
  m_parallel.ResetParalleState();
  m_nonGuide.Reset();
  m_continueOnce = 0;
  m_thenSeg1 = -1;
  m_thenSeg2 = -1;
  m_nameRefresh = 3;
  m_turningNotice = 0;
  m_confirmDone = 0;
  m_simpleGps.ClearGpsList();
  m_laneNotice = 0;
  m_lanesShown = 0;
  m_laneBack.clear();
  m_laneSelect.clear();
  // Starts the hour of the destination reminder afresh with each route.
  m_destReminderSecond = nowMs() / 1000;
  m_destReminderOnce = 0;
  m_phrase = -1;
  return 1;
}

// The matched location is copied under the location mutex and examined afterwards, so the lock is
// not held during the route queries. Without a usable match, guidance starts at the beginning of
// the route.
int CDG::initForStartNavi() {
  if (m_routeView == nullptr) return 0;
  VPLocation latest;
  bool matched = false;
  {
    Lock location(&m_locationMutex);
    if (m_pending.onRoute == 1) {
      if (m_pendingFlag != 0) {
        m_working = m_pending;
        m_pendingFlag = 0;
      }
      latest = m_pending;
      matched = true;
    }
    m_acceptedSeg = -1;
  }
  int atStart = 1;
  unsigned int segment = 0, point = 0;
  tag_GeoPoint position;
  if (matched && m_route != nullptr && latest.routeUID == m_route->GetUniqueID()) {
    const auto seg = static_cast<unsigned int>(latest.segIndex);
    const auto pt = static_cast<unsigned int>(latest.pointIndex);
    unsigned int points = 0;
    m_routeView->GetSegPointSum(seg, points);
    // A matched place outside this route starts at the beginning.
    if (seg < m_segCount && pt < points) {
      tag_GeoPoint first;
      m_routeView->GetSegPoint(0, 0, first);
      // Up to 50 m from the first point, while still on segment 0 and point 0, counts as the
      // start: 30 m away starts at the beginning, 80 m away keeps the matched position.
      const bool nearStart =
          seg == 0 && pt == 0 && RAZ_BaseLib::ToolKit::GetMapDistance(latest.pos, first) <= 50.0;
      if (!nearStart) {
        atStart = 0;
        segment = seg;
        point = pt;
        position = latest.pos;
      }
    }
  }
  return initParaForStartNavi(atStart, segment, point, position);
}

int CDG::initParaForStartNavi(int atStart, unsigned int segment, unsigned int point, const tag_GeoPoint& position) {
  if (atStart == 1) {
    segment = 0;
    point = 0;
    m_routeView->GetSegPoint(0, 0, m_carPoint);
  } else {
    m_carPoint = position;
  }
  m_curSeg = segment;
  m_curPoint = point;
  m_endSummaryPlayed = 0;
  m_endStaticSent = 0;
  m_nameRefresh = 3;
  m_cameraPool.Clear();
  m_saPool.Clear();
  m_playCross.reset();
  m_sectionSpeed = -1;
  m_passCamera = 0;
  m_cityCode.ResetState();
  m_turnInfo.Reset();
  m_nonGuide.Reset();
  m_phrase = -1;
  // Makes the first location run the segment change hooks, although m_curSeg is already set here.
  m_positionSeen.store(0);
  m_jumpRequest.store(0);
  m_scene = kSceneOrdinary;
  m_formWay = 1;
  m_roadClass = 7;
  m_ownership = 0;
  // Comes before the steps below because it sets the road grade and link data. The remaining
  // distances follow, as the pools need them, and the host's record is filled last.
  updateLinkInfo(true);
  calcRemainDistAndTime(m_curSeg, m_curPoint, m_carPoint);
  m_saPool.UpdateSAPA(m_routeView, m_curSeg, m_routeRemainDist);
  m_cameraPool.UpdateCamera(m_routeView, m_curSeg, m_routeRemainDist);
  m_turnInfo.UpdateTurnInfo(m_routeView, m_curSeg, m_routeRemainDist);
  // A negative value means that the motorway clock is not running; one that already runs is not
  // restarted.
  if (m_roadGrade == 0 && m_motorwayClockSecond < 0) m_motorwayClockSecond = nowMs() / 1000;
  updateDGNaviInfo(m_carPoint, -1);
  return 1;
}

// The last entry names the destination and those before it the way points in route order. With two
// way points the count must be 3, and points[2] goes to the destination; any other count changes
// nothing and returns 0.
int CDG::SetDestList(tag_DestPoint* points, int count) {
  Lock guidance(&m_guidanceMutex);
  if (points == nullptr || !m_hasDest || count < 0 || count - 1 != static_cast<int>(m_vias.size())) return 0;
  copyName(m_dest.name, points[count - 1].name);
  if (count >= 2) {
    for (size_t i = 0; i < m_vias.size(); ++i) copyName(m_vias[i].name, points[i].name);
  }
  return 1;
}

// Walks the way points in order and stops at the first one still ahead that is not behind the car.
// With way points on segments 3 and 7 and the car on 5, the first becomes passed and the second
// stops the loop. On segment 7, with 49 m or less to go, the second becomes arrived.
void CDG::judgeArrive() {
  if (m_vias.empty()) return;
  size_t i = 0;
  bool stopped = false;
  for (; i < m_vias.size(); ++i) {
    if (m_vias[i].state != kViaAhead || m_working.onRoute != 1) continue;
    if ((i > 0 && m_vias[i - 1].state < 2) || static_cast<unsigned int>(m_vias[i].segIndex) >= m_curSeg) {
      stopped = true;
      break;
    }
    m_vias[i].state = kViaPassed;
    m_viaPassed = 1;
    m_viaIndex = static_cast<int>(i);
  }
  if (stopped && static_cast<unsigned int>(m_vias[i].segIndex) == m_curSeg && m_segRemainDist <= 49) {
    // Arrivals are numbered from 1, so the second way point is recorded as 2.
    m_arrivals.push_back(static_cast<int>(i) + 1);
    m_vias[i].state = kViaArrived;
  }
}

// The city announcement: "您已进入" and the name of the city or district the
// car has just entered, once per change (the city code plug-in keeps it).
int CDG::playCityEntry() {
  if (m_cityCode.IsNeedPlay() == 0) return 0;
  static constexpr char16_t kEntered[] = u"您已进入";
  char16_t name[64];
  int length = 64;
  const int named = m_cityCode.GetPlayName(name, length);
  // Reported before the name is checked, so a change without a usable name is finished as well.
  m_cityCode.OnPlayFinished();
  if (named == 0 || length <= 0) return 0;
  // The element count includes the terminator, which must not enter the prompt.
  appendText(kEntered, static_cast<int>(sizeof kEntered / sizeof kEntered[0]) - 1);
  appendText(name, length);
  return 1;
}
