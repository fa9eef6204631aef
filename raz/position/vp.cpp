/*
 * Turns incoming location fixes into car positions on the navigated route and hands them to the
 * frame. SetNmea keeps just the newest fix and wakes the worker thread, whose Cycle checks it,
 * matches it or steps m_dr when fixes stop, and leaves the outcome in m_current and m_state.
 * pushToFrame then reads these two, calls the frame and sets m_state back. This state is shared
 * under m_mutex, while frame calls run after its release. Attach or Init supplies the frame and
 * the route manager; SetNaviRoute builds the matchers, with the navigated route at index 0.
 */
#include "raz/position/vp.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>

#include "raz/baselib/clock.hpp"
#include "raz/baselib/geo_point.hpp"
#include "raz/baselib/lock.hpp"
#include "raz/baselib/tool_kit.hpp"
#include "raz/core/route/i_route_manager.hpp"
#include "raz/position/probe_information.hpp"

namespace raz {

using RAZ_BaseLib::ToolKit;

namespace {

constexpr double kUnitsPerDegree = 3600000.0;
constexpr char kDriftLog[] = "inhibit reroute for drift during 5 seconds.";

bool finite(double v) { return std::isfinite(v); }

}  // namespace

CVP::CVP() {
  m_dr.SetVPObject(this);
  resetLocations();
}

// The quit flag is set under the mutex and the mutex released before the join, since the worker
// needs it to leave Cycle. The matchers and the route reference go only after the join, because
// the worker uses them until then.
CVP::~CVP() {
  {
    RAZ_BaseLib::Lock lock(&m_mutex);
    m_quit = true;
    m_mutex.notifyAll();
  }
  if (m_thread) {
    m_thread->join();
    m_thread.reset();
  }
  m_offRouteReport.reset();
  deleteMatchers();
  if (m_route != nullptr) m_route->DecreaseRefNum();
  m_route = nullptr;
}

uint32_t CVP::tickSeconds() const { return ToolKit::OS_GetTickCount() / 1000; }

// Dates the reroute heading. mapMatchProcess stores it and GetCarDirInfo compares it, so both must
// read this same clock.
int64_t CVP::wallSeconds() const {
  return std::chrono::duration_cast<std::chrono::seconds>(RAZ_BaseLib::GetClock().WallNow().time_since_epoch())
      .count();
}

void CVP::resetLocations() {
  m_current = m_backRoute = m_lastPushed = m_lastOnRoute = VPLocation{};
}

void CVP::deleteMatchers() {
  m_matchers.clear();
  m_evidenceCounters.clear();
}

// Starts no thread, so after Attach alone the caller has to drive Cycle itself. A later call
// replaces the frame and the route manager.
int CVP::Attach(IFrameForVP* frame, IRouteManager* routes) {
  if (frame == nullptr || routes == nullptr) return 0;
  RAZ_BaseLib::Lock lock(&m_mutex);
  m_frame = frame;
  m_routes = routes;
  // The off-route reporter reports through the first frame it was given.
  if (!m_offRouteReport) m_offRouteReport = std::make_unique<COffRouteReport>(frame->GetDeviceID(), frame);
  return 1;
}

// Attach takes and releases the mutex by itself before it is taken again here. With the thread
// already running, a second call just swaps the frame and route manager and returns 1.
int CVP::Init(IFrameForVP* frame, IRouteManager* routes) {
  if (Attach(frame, routes) == 0) return 0;
  RAZ_BaseLib::Lock lock(&m_mutex);
  if (m_thread) return 1;
  m_quit = false;
  m_thread = std::make_unique<RAZ_BaseLib::Thread>(this);
  if (m_thread->start() != 0) {
    // Without a started thread the pointer must be empty: the destructor would join it, and a
    // later Init would take it for a running one.
    m_thread.reset();
    return 0;
  }
  return 1;
}

void CVP::run() {
  while (Cycle(true)) {
  }
}

void CVP::SetNmea(tag_NmeaData& in) {
  // Host numbers are checked before they become unsigned engine units:
  // anything not finite, off the northern half of the globe or within 0.01
  // degree of the prime meridian is dropped. West longitudes (negative, as a
  // receiver reports them) become the engine's 180-360 degrees.
  if (!finite(in.longitude) || !finite(in.latitude) || !finite(in.speed) || !finite(in.course) ||
      !finite(in.accuracy)) {
    return;
  }
  if (std::fabs(in.longitude) < 0.01 || std::fabs(in.longitude) > 180 || in.latitude < 0 || in.latitude > 90) return;
  RAZ_BaseLib::Lock lock(&m_mutex);
  double lon = in.longitude, lat = in.latitude;
  if (in.wgs84 == 1) m_offset.WG2China(in.longitude, in.latitude, &lon, &lat);
  // 116.5 degrees become 419,400,000 units. Even 360 degrees, 1,296,000,000 units, fit in 32 bits.
  const uint32_t x = static_cast<uint32_t>(EngineLongitude(lon) * kUnitsPerDegree);
  const uint32_t y = static_cast<uint32_t>(lat * kUnitsPerDegree);
  // The lower bound of -1 lets the "unknown" mark of speed and course through; the upper bounds
  // keep absurd numbers out of the later integer conversions.
  const float speed = static_cast<float>(std::clamp(in.speed, -1.0, 1000.0));
  const float course = static_cast<float>(std::clamp(in.course, -1.0, 360.0));
  const float accuracy = static_cast<float>(std::clamp(in.accuracy, 0.0, 100000.0));
  m_fix.SetData(x, y, speed, course, accuracy, in.year, in.month, in.day, in.hour, in.minute, in.second, in.kind);
  m_newestReceived = m_fix.time;
  if (m_fix.kind == 3) m_driftTime = m_fix.time;
  m_intakeTick = tickSeconds();
  // A wake-up count, not a queue: m_fix holds one fix, so a newer one overwrites it before or
  // after it was processed. The cap stops a fast host from piling up cycles.
  m_pendingFixes = std::min(m_pendingFixes + 1, 2);
  m_mutex.notify();
}

// Describes a car that is on no known road: 255 stands in for form and class, and the position is
// the fix itself.
void CVP::fillFromRawFix(VPLocation& l) const {
  l.dir = static_cast<int32_t>(m_fix.course);
  l.speed = static_cast<int32_t>(m_fix.speed);
  l.onRoute = 0;
  l.routeUID = l.segIndex = l.pointIndex = 0;
  l.formway = l.roadClass = 255;
  l.daySeconds = m_fix.GetSecondsInDay();
  l.pos = fixPos(m_fix);
}

// One step of the worker. The first locked block decides everything and leaves its results in
// members and in newFix, noFix and code; the later blocks take the mutex briefly to fetch what
// they need and call out without it. Returns false once the module is quitting.
bool CVP::Cycle(bool wait) {
  bool newFix = false, noFix = false;
  int code = 0;
  GPSInfo fix;
  {
    RAZ_BaseLib::Lock lock(&m_mutex);
    if (m_quit) return false;
    // A timeout falls through like a wake-up, which is what lets the silence check below run when
    // no fix comes at all.
    if (wait && (m_pendingFixes == 0 || m_newestReceived == m_newestProcessed)) {
      m_mutex.wait(kWaitMs);
      if (m_quit) return false;
    }
    if (m_pendingFixes == 0) {
      const uint32_t s = tickSeconds() - m_intakeTick;
      if (s >= 2) {
        // Climbs by at most one per cycle and stays within the measured silence. At 2 seconds of
        // silence the first cycle gives 1 and does nothing; the next gives 2 and starts the no-fix
        // step. After a 10-second stall it still counts 1, 2, 3 instead of jumping to 10.
        m_noFixSeconds = static_cast<uint16_t>(std::min<uint32_t>(s & 0xFFFFu, m_noFixSeconds + 1u));
        if (m_noFixSeconds >= 2) {
          processForNoGPS();
          noFix = true;
        }
      }
    } else if (m_rematchNow) {
      mapMatchProcess();
    } else {
      fix = m_fix;
      m_newestProcessed = m_newestReceived;
      m_gps.SetGPS(fix);
      code = m_gps.CheckGPS();
      newFix = true;
      if (code == GPSCheck_OK) {
        m_noFixSeconds = 0;
        // The first good fix after m_dr was active may match behind the place already shown, so
        // m_catchUp makes mapMatchProcess hold the car there until the match has passed it.
        if (m_dr.IsActive()) {
          m_dr.Reset();
          m_catchUp = true;
        }
        if (m_route != nullptr) {
          mapMatchProcess();
          m_lastGoodTime = fix.time;
        } else {
          fillFromRawFix(m_current);
          m_state = MatchNoRoute;
        }
      } else if (fix.time - m_lastGoodTime >= 5) {
        if (code == GPSCheck_Still) {
          m_state = m_prevState;
        } else {
          fillFromRawFix(m_current);
          m_state = m_route != nullptr ? MatchOffRoute : MatchNoRoute;
        }
        m_lastGoodTime = fix.time;
      }
      if (code != GPSCheck_OK || m_route == nullptr) {
        // The raw fix as the off-route sample; its on-route flag stays.
        m_offRouteSample.time = uint32_t(fix.time);
        m_offRouteSample.lon = fix.longitude;
        m_offRouteSample.lat = fix.latitude;
        // Speed goes out in hundredths, rounded: 12.34 becomes 1234.
        m_offRouteSample.speed = uint16_t(int(fix.speed * 100 + 0.5f));
        m_offRouteSample.course = uint16_t(int(fix.course + 0.5f));
        m_offRouteSample.threshold = 0;
        m_offRouteSample.matched = 0;
      }
    }
    if (m_pendingFixes > 0) --m_pendingFixes;
  }

  // Frame calls decided under the lock.
  bool exception = false, driftLog = false;
  IFrameForVP* frame = nullptr;
  {
    RAZ_BaseLib::Lock lock(&m_mutex);
    // Each swap takes the flag and clears it in one locked step, so a request is delivered once.
    std::swap(exception, m_deferGPSException);
    std::swap(driftLog, m_deferDriftLog);
    frame = m_frame;
  }
  // The mutex is free during these calls, so a slow frame does not block SetNmea, and the frame
  // can call back into the module.
  if (frame != nullptr) {
    if (exception) frame->GPSException();
    if (driftLog) frame->AppendLogInfo(kDriftLog, static_cast<int>(sizeof kDriftLog - 1), 0, 1, 1, 0);
  }
  if (noFix && wait) {
    // The pause after a no-fix step; a new fix or the module's end cuts it
    // short.
    RAZ_BaseLib::Lock lock(&m_mutex);
    if (!m_quit && m_pendingFixes == 0) m_mutex.wait(50);
  }

  if (newFix) {
    bool probe = false;
    {
      RAZ_BaseLib::Lock lock(&m_mutex);
      // Good and still fixes go to the probe each time, other fixes at most once per
      // kProbeSeconds.
      probe = (code == GPSCheck_OK || code == GPSCheck_Still || fix.time - m_lastProbeTime >= kProbeSeconds) &&
              m_gps.GetAllCount() >= 2;
      if (probe) m_lastProbeTime = fix.time;
    }
    // Must come before pushToFrame, which overwrites m_prevState and may change m_current; the
    // probe reads both.
    if (probe) setProbeInfo(fix);
  }
  pushToFrame();

  // The off-route reporter: an accepted reroute, then the fix's sample.
  bool event = false;
  VPLocation at;
  tag_OffRtRptData sample;
  {
    RAZ_BaseLib::Lock lock(&m_mutex);
    std::swap(event, m_offRouteEvent);
    at = m_offRouteAt;
    sample = m_offRouteSample;
  }
  if (m_offRouteReport) {
    if (event) m_offRouteReport->NewOffRoute(at);
    // Rejected and still fixes are kept from the reporter, as is a cycle without a new fix.
    if (newFix && code != GPSCheck_Rejected && code != GPSCheck_Still) m_offRouteReport->SetData(sample);
  }
  RAZ_BaseLib::Lock lock(&m_mutex);
  m_rematchNow = false;
  ++m_cycles;
  return !m_quit;
}

// Follows the navigated route with matcher 0 and turns to the other matchers when that one is off
// route. A reroute it asks for has to pass three gates: the evidence for an alternative route, the
// judge, and the drift pause. If the matcher returns 0, the earlier state stays as it was. The
// caller holds the mutex.
void CVP::mapMatchProcess() {
  if (m_matchers.empty()) return;
  CLMM& main = *m_matchers[0];
  if (main.MatchProcess() == 0) return;
  m_probeSeg = main.GetCurrSegInfo();
  m_current = main.GetMatchResult();
  // updateLocation returns 1 as long as the match is off route or still behind the last pushed
  // place, and puts it back to that place in the second case. The first 0 ends the catch-up.
  if (m_catchUp && updateLocation(m_lastPushed, m_current) == 0) m_catchUp = false;
  const float travel = main.GetTravelDistance();
  m_offRouteSample.time = uint32_t(m_fix.time);
  m_offRouteSample.lon = m_fix.longitude;
  m_offRouteSample.lat = m_fix.latitude;
  m_offRouteSample.speed = uint16_t(int(m_fix.speed * 100 + 0.5f));
  m_offRouteSample.course = uint16_t(int(m_fix.course + 0.5f));
  m_offRouteSample.threshold = uint16_t(int(main.GetThreshold() + 0.5f));
  m_offRouteSample.onRoute = main.GetIsMatchOnRoute() ? 1 : 0;
  m_offRouteSample.matched = 1;
  if (main.GetIsMatchOnRoute()) {
    m_state = MatchOnRoute;
    m_lastOnRoute = main.GetLastMatchOnRoute();
    if (m_multiRouteMatch) resetEvidence();
  } else {
    m_state = MatchOffRoute;
    multiRouteStep();
  }
  m_rerouteRequest = main.GetIsNeedReroute();
  // While an alternative route fits, the reroute is held back for four steps. From the fifth on,
  // when the match history is full, the best alternative is looked up; its match becomes the
  // current location and is kept in m_backRoute for GetLocationInBackRoute. With no alternative
  // chosen, the request goes on to the judge unchanged.
  if (m_rerouteRequest && m_evidenceCount > 0) {
    if (m_evidenceCount <= 4) {
      m_rerouteRequest = false;
    } else if (findSwitchRoute() && m_chosenIndex >= 1) {
      m_current = m_matchers[m_chosenIndex]->GetMatchResult();
      m_backRoute = m_current;
    }
  }
  if (m_rerouteRequest) {
    // The judge may refuse a request that follows too soon on others, going by the route, the
    // distance travelled and the fix time.
    if (m_judge.JudgeRerouteForConsecutive(m_routeId, travel, m_newestReceived)) {
      m_rerouteCarDir = main.GetRerouteCarDir();
      m_rerouteCarDir.takenAt = wallSeconds();
      m_offRouteEvent = true;
      m_offRouteAt = m_lastOnRoute;
    } else {
      m_rerouteRequest = false;
    }
    // A fix of kind 3 at time 100 holds reroutes back through 105; one at 106 goes out. The log
    // line is only marked here because the frame must not be called under the mutex.
    if (m_rerouteRequest && m_fix.time - m_driftTime <= 5) {
      m_rerouteRequest = false;
      m_deferDriftLog = true;
    }
  }
}

// Keeps l from falling behind ref on the same route. Returns 1 when l was set to ref or is off
// route, 0 when l stands. With ref at segment 3 point 7, an l at segment 3 point 5 is replaced at
// once; otherwise the distances below decide.
int CVP::updateLocation(const VPLocation& ref, VPLocation& l) {
  if (l.onRoute == 0) return 1;
  if (ref.routeUID != l.routeUID) return 0;
  if (ref.segIndex > l.segIndex || (ref.segIndex == l.segIndex && ref.pointIndex > l.pointIndex)) {
    l = ref;
    return 1;
  }
  CRouteSegment* seg = GetSegment(ref.routeUID, static_cast<unsigned int>(ref.segIndex));
  if (seg == nullptr || seg->shapePoints == nullptr || ref.pointIndex < 0 || ref.pointIndex >= seg->pointCount)
    return 0;
  // The start of ref's piece serves as the measuring point: if ref lies farther from it than l
  // does, l is taken to be behind. The distances are straight lines, not lengths along the route.
  const tag_GeoPoint p = seg->shapePoints[ref.pointIndex];
  if (ToolKit::GetMapDistance(ref.pos, p) > ToolKit::GetMapDistance(l.pos, p)) {
    l = ref;
    return 1;
  }
  return 0;
}

// Ends a run of off-route steps. The history is filled with -1, which matches no route id, and the
// loop starts at 1 so that the navigated route's matcher keeps its own state.
void CVP::resetEvidence() {
  m_chosenIndex = -1;
  m_evidenceCount = 0;
  m_chosenId = 0;
  std::fill(std::begin(m_matchHistory), std::end(m_matchHistory), -1);
  std::fill(m_evidenceCounters.begin(), m_evidenceCounters.end(), 0);
  for (size_t i = 1; i < m_matchers.size(); ++i) m_matchers[i]->CleanLastMatchedStatus();
}

// Tries the alternative routes on a fix the navigated route did not match. It works only within
// kMultiRouteStartMetres of the start point, where (0, 0) means none is set, and not in strict
// mode. Any step that cannot run or finds no match clears the evidence, so the counts describe an
// unbroken run.
void CVP::multiRouteStep() {
  bool run = m_multiRouteMatch && m_matchers.size() >= 2 && !m_matchers[0]->GetIsFirstNaviStrictMode();
  if (run) {
    run = !(m_naviStartPoint.x == 0 && m_naviStartPoint.y == 0) &&
          ToolKit::GetMapDistance(m_naviStartPoint, fixPos(m_fix)) <= kMultiRouteStartMetres;
  }
  if (!run) {
    resetEvidence();
    return;
  }
  int winner = -1;
  int best = 100000;
  for (size_t i = 1; i < m_matchers.size(); ++i) {
    CLMM& m = *m_matchers[i];
    m.MatchProcess();
    if (!m.GetIsMatchOnRoute()) continue;
    ++m_evidenceCounters[i];
    const int w = m.GetBestLinkWeight();
    // The lower weight is the better match; on a tie the earlier matcher stays.
    if (w < best) {
      best = w;
      winner = static_cast<int>(i);
    }
  }
  if (winner < 0) {
    resetEvidence();
    return;
  }
  // A ring of the last five winners: the sixth step, with count 5, overwrites slot 0.
  m_matchHistory[m_evidenceCount % 5] = m_matchers[winner]->GetRouteID();
  ++m_evidenceCount;
}

// Picks the alternative with the most recent wins among those that matched at every step of the
// run. After five steps won by A, A, B, A, B, where B matched in only four, B's counter 4 differs
// from 5 and drops it, and A leads with three votes. The winner must also have a mean weight
// within kAlternativeMeanWeight; 0 means no choice.
int CVP::getBestRouteID() {
  if (m_matchers.size() < 2) return m_chosenId > 0 ? m_chosenId : 0;
  int winner = -1, votes = -1;
  for (size_t i = 1; i < m_matchers.size(); ++i) {
    if (m_evidenceCounters[i] != m_evidenceCount) continue;
    const int id = m_matchers[i]->GetRouteID();
    const int v = static_cast<int>(std::count(std::begin(m_matchHistory), std::end(m_matchHistory), id));
    if (v > votes) {
      votes = v;
      winner = static_cast<int>(i);
    }
  }
  if (winner >= 1 && m_matchers[winner]->GetWeightMean() <= kAlternativeMeanWeight) {
    m_chosenIndex = winner;
    m_chosenId = m_matchers[winner]->GetRouteID();
    return m_chosenId;
  }
  return 0;
}

bool CVP::findSwitchRoute() {
  const int id = getBestRouteID();
  if (id == m_routeId) {
    m_chosenId = 0;
    return false;
  }
  return id > 0;
}

// Called with the mutex held, hence the deferred exception. m_dr may go on without conditions
// while the count is below 5; after that it needs a last on-route match that belongs to the
// present route.
void CVP::processForNoGPS() {
  if (m_noFixSeconds >= 3) m_deferGPSException = true;
  if (m_route == nullptr) return;
  if (m_noFixSeconds < 5 || (m_lastOnRoute.onRoute == 1 && m_lastOnRoute.routeUID == m_routeId)) m_dr.DRProcess();
}

// Takes no lock, so the caller must hold the mutex. m_lastPushed is the mark that later matches
// are held to until they have caught up.
void CVP::PushDRLocation(const VPLocation& l) {
  m_current = l;
  m_lastPushed = l;
  m_state = MatchDR;
}

CRouteSegment* CVP::GetSegment(int routeUID, unsigned int index) {
  // m_route already holds a reference to this route, so no trip through the manager is needed.
  if (m_route != nullptr && routeUID == m_routeId) return m_route->GetSegment(index);
  if (m_routes == nullptr) return nullptr;
  IRoute* r = m_routes->GetRouteByUID(routeUID);
  if (r == nullptr) return nullptr;
  CRouteSegment* seg = r->GetSegment(index);
  r->DecreaseRefNum();
  return seg;
}

// Chooses the calls under the mutex, copies the location and makes the calls after release.
// Setting m_state back to MatchNone means each outcome is handed over once; a cycle that set no
// state calls neither position method.
void CVP::pushToFrame() {
  enum { None, Change, Invalid } call = None;
  bool reroute = false;
  VPLocation loc;
  IFrameForVP* frame = nullptr;
  {
    RAZ_BaseLib::Lock lock(&m_mutex);
    frame = m_frame;
    if (frame == nullptr || m_current.pos.x == 0) return;
    reroute = m_rerouteRequest;
    m_rerouteRequest = false;
    // A match on an alternative route must not reach the frame as on route, since the frame would
    // relate its indices to the navigated one.
    if (m_current.onRoute == 1 && m_current.routeUID != m_routeId) m_current.onRoute = 0;
    switch (m_state) {
      case MatchOnRoute:
      case MatchDR:
        m_unmatchedPushes = 0;
        call = Change;
        break;
      case MatchNoRoute:
        m_unmatchedPushes = 0;
        call = Invalid;
        break;
      case MatchOffRoute: {
        ++m_unmatchedPushes;
        // Damps sharp swings of the raw course while off route. From 0 to 80 the average 40 is
        // used; from 0 to 100 the average 50 is still more than 45 away, so averaging again gives
        // 25. A stored direction of -1 means there is nothing to compare with.
        if (m_prevUnmatchedDir >= 0 &&
            ToolKit::AngleDiff(float(m_current.dir), float(m_prevUnmatchedDir)) > 45) {
          float mean = ToolKit::AngleAvg(float(m_current.dir), float(m_prevUnmatchedDir));
          if (ToolKit::AngleDiff(mean, float(m_prevUnmatchedDir)) > 45)
            mean = ToolKit::AngleAvg(mean, float(m_prevUnmatchedDir));
          m_current.dir = static_cast<int32_t>(mean + 0.5f) % 360;
        }
        // A fix that fails the basic check is held back, but from the fifth off-route step in a
        // row the position goes out regardless, so the display does not freeze.
        if (m_gps.BaseCheckOK() || m_unmatchedPushes >= 5) {
          call = Change;
          m_prevUnmatchedDir = m_current.dir;
        }
        break;
      }
      default:
        break;
    }
    loc = m_current;
    if (m_state != MatchNone) {
      m_prevState = m_state;
      m_lastHandedState = m_state;
    }
    m_state = MatchNone;
  }
  if (reroute) frame->Reroute();
  if (call == Change) frame->VehiclePositionChange(loc);
  if (call == Invalid) frame->InvalidGPSUpdate(loc);
}

void CVP::setProbeInfo(const GPSInfo& fix) {
  tag_ProbeInformation p;
  IFrameForVP* frame = nullptr;
  {
    RAZ_BaseLib::Lock lock(&m_mutex);
    frame = m_frame;
    if (frame == nullptr || fix.longitude == 0 || m_quit) return;
    fix.GetTime(p.year, p.month, p.day, p.hour, p.minute, p.second);
    p.latitude = fix.latitude / kUnitsPerDegree;
    p.longitude = fix.longitude / kUnitsPerDegree;
    p.speed = fix.speed;
    p.course = fix.course;
    // m_prevState is still the state of the last hand-over at this point. Match data is passed on
    // only if that was on route and the match is within 100 m of the fix; otherwise the fix stands
    // in as the matched point.
    if (ToolKit::GetMapDistance(fixPos(fix), m_current.pos) < 100 && m_prevState == MatchOnRoute) {
      p.lastPiece = static_cast<uint8_t>(m_probeSeg.lastPiece);
      p.mainAction = m_probeSeg.mainAction;
      p.onRoute = m_current.onRoute;
      p.matchedX = m_current.pos.x;
      p.matchedY = m_current.pos.y;
    } else {
      p.matchedX = fix.longitude;
      p.matchedY = fix.latitude;
    }
  }
  frame->SetProbeInfo(p);
}

void CVP::SetNaviRoute(IRoute* route) {
  // The reroute judge is reset under the module's mutex like every other
  // writer of it: a route change (host thread) and the end of a reroute
  // request (request worker) can come at once.
  RAZ_BaseLib::Lock lock(&m_mutex);
  m_judge.ResetWaitingState(m_newestReceived);
  deleteMatchers();
  // The old reference is dropped before the new one is taken, so the caller must hold its own
  // reference to route, above all when it passes the present route again.
  if (m_route != nullptr) m_route->DecreaseRefNum();
  m_route = nullptr;
  m_routeId = -1;
  m_current = VPLocation{};
  m_state = m_prevState = MatchNone;
  m_rerouteRequest = false;
  m_prevUnmatchedDir = -1;
  m_dr.Reset();
  m_catchUp = false;
  if (m_offRouteReport) m_offRouteReport->SetNaviRoute(route);
  if (route == nullptr) return;
  m_route = route;
  m_route->IncreaseRefNum();
  m_routeId = route->GetUniqueID();
  std::vector<IRoute*> routes{route};
  if (m_multiRouteMatch && m_routes != nullptr) {
    int count = 0;
    const int* ids = m_routes->GetAllRouteIDInSameTeam(route, count);
    std::vector<int> others;
    // The ids are copied out before the manager is called again, and the navigated route is left
    // out because it already has index 0.
    for (int i = 0; ids != nullptr && i < count; ++i)
      if (ids[i] != m_routeId) others.push_back(ids[i]);
    for (int id : others) {
      IRoute* r = m_routes->GetRouteByUID(id);
      if (r == nullptr) continue;
      // Each GetRouteByUID reference ends in one of two ways: released here when the strategy
      // differs, or after Init below.
      if (r->GetRouteStrategy() == route->GetRouteStrategy()) routes.push_back(r);
      else r->DecreaseRefNum();
    }
  }
  for (size_t i = 0; i < routes.size(); ++i) {
    auto m = std::make_unique<CLMM>();
    m->Init(routes[i], &m_gps);
    if (i > 0) routes[i]->DecreaseRefNum();  // the matcher keeps its own reference
    m_matchers.push_back(std::move(m));
  }
  // The matcher's StartGpsNavi also switches on strict mode, under which multiRouteStep does not
  // run.
  if (!m_multiRouteMatch && m_navigating) m_matchers[0]->StartGpsNavi();
  // Sized like m_matchers so that both share one index; slot 0 stays unused.
  if (m_matchers.size() >= 2) m_evidenceCounters.assign(m_matchers.size(), 0);
  resetEvidence();
  // A fix received up to 9 seconds ago is matched on the new route right away, so the car does not
  // wait for the next one.
  if (m_newestReceived != 0 && tickSeconds() - m_intakeTick <= 9) {
    m_rematchNow = true;
    m_pendingFixes = std::min(m_pendingFixes + 1, 2);
    m_mutex.notify();
  }
}

// Returns the recent track, oldest point first, cut at the first gap above 100 m. Index 0 of the
// manager is the newest fix, hence the reversal: with n = 3, points[0] is list[2] and points[2] is
// list[0].
int CVP::GetGPSList(tag_GeoPoint* points, int max) {
  if (points == nullptr || max <= 0) return 0;
  RAZ_BaseLib::Lock lock(&m_mutex);
  std::vector<tag_GeoPoint> list;
  for (int i = 0; i < max; ++i) {
    GPSInfo f;
    tag_GPSAttr a;
    if (!m_gps.GetLastGpsByIndex(i, f, a)) break;
    list.push_back(fixPos(f));
  }
  if (list.empty()) return 0;
  // The accepted fixes lag too far behind the latest raw one to make a track with it, so that one
  // point is returned alone.
  if (ToolKit::GetMapDistance(list[0], fixPos(m_fix)) > 100) {
    points[0] = fixPos(m_fix);
    return 1;
  }
  size_t n = 1;
  while (n < list.size() && ToolKit::GetMapDistance(list[n - 1], list[n]) <= 100) ++n;
  for (size_t i = 0; i < n; ++i) points[i] = list[n - 1 - i];
  return static_cast<int>(n);
}

void CVP::GetLocationInBackRoute(VPLocation& location) {
  RAZ_BaseLib::Lock lock(&m_mutex);
  location = m_backRoute;
}

// Gives m_dr a place to start from: the latest match if on route, else the last on-route one if at
// most 14 seconds old. Returns 1 only for a place on the present route, though location is written
// either way. seconds is written only in the second case, so the caller must set it beforehand.
int CVP::GetLocationForDR(VPLocation& location, uint32_t& seconds) {
  RAZ_BaseLib::Lock lock(&m_mutex);
  bool found = false;
  VPLocation l;
  if (!m_matchers.empty()) {
    l = m_matchers[0]->GetMatchResult();
    found = true;
  }
  if (!found || l.onRoute != 1) {
    int s = m_fix.GetSecondsInDay() - m_lastOnRoute.daySeconds;
    // Both times count from midnight: 5 minus 86398 is -86393, which becomes 7 seconds.
    if (s < 0) s += 86400;
    seconds = static_cast<uint32_t>(s);
    found = false;
    if (s <= 14 && m_lastOnRoute.onRoute == 1) {
      l = m_lastOnRoute;
      found = true;
    }
  }
  const bool ok = found && l.onRoute == 1 && l.routeUID == m_routeId && m_routeId >= 0;
  updateLocation(m_lastPushed, l);
  location = l;
  return ok ? 1 : 0;
}

void CVP::GetLastSucLocation(VPLocation& location) {
  RAZ_BaseLib::Lock lock(&m_mutex);
  location = m_lastOnRoute;
}

void CVP::OffCoord(uint32_t& lon, uint32_t& lat) {
  if (lon == 0 || lat == 0) return;
  RAZ_BaseLib::Lock lock(&m_mutex);
  double x = lon / kUnitsPerDegree, y = lat / kUnitsPerDegree;
  // Outside the shifted region (west longitudes included: 180-360 degrees)
  // the units stay exactly as they were.
  if (m_offset.WG2China(lon / kUnitsPerDegree, lat / kUnitsPerDegree, &x, &y) != 1) return;
  lon = static_cast<uint32_t>(x * kUnitsPerDegree);
  lat = static_cast<uint32_t>(y * kUnitsPerDegree);
}

// Matchers for alternatives are built in SetNaviRoute, so switching this on takes effect with the
// next route.
void CVP::SetIsMutipleRouteMatch(int on) {
  RAZ_BaseLib::Lock lock(&m_mutex);
  m_multiRouteMatch = on != 0;
}

void CVP::RerouteRequireFinished() {
  RAZ_BaseLib::Lock lock(&m_mutex);
  m_judge.ResetWaitingState(m_newestReceived);
}

void CVP::ResetLimitRerouteState() {
  RAZ_BaseLib::Lock lock(&m_mutex);
  m_judge.Reset();
}

void CVP::StartGPSNavi() {
  RAZ_BaseLib::Lock lock(&m_mutex);
  m_gps.StartGpsNavi();
  if (!m_matchers.empty()) m_matchers[0]->StartGpsNavi();
  // Set by the first start that finds a usable route shape and then kept, so multiRouteStep goes
  // on measuring from that place after a route change.
  if (m_naviStartPoint.x == 0 && m_naviStartPoint.y == 0 && m_route != nullptr) {
    CRouteSegment* seg = m_route->GetSegment(0);
    if (seg != nullptr && seg->shapePoints != nullptr && seg->pointCount > 0) m_naviStartPoint = seg->shapePoints[0];
  }
  // Remembered so that SetNaviRoute can start the matcher of a later route too.
  m_navigating = true;
  if (m_offRouteReport) m_offRouteReport->StartGpsNavi();
}

void CVP::StopNavi() {
  RAZ_BaseLib::Lock lock(&m_mutex);
  m_navigating = false;
  if (!m_matchers.empty()) m_matchers[0]->StopNavi();
  if (m_offRouteReport) m_offRouteReport->StopNavi();
}

// The off-route report is the module's only request (id 100); its answers
// go to the reporter, which only logs them (it takes no lock of this module).
void CVP::SetNetRequestState(int requestId, int state) {
  if (requestId >= COffRouteReport::kRequestId && m_offRouteReport) m_offRouteReport->OnSetNetRequestState(state);
}
void CVP::ReceiveNetData(int requestId, const unsigned char* data, int length) {
  if (requestId >= COffRouteReport::kRequestId && m_offRouteReport) m_offRouteReport->OnReceiveNetData(data, length);
}

// Tries four sources in falling order of trust and stops at the first that answers: the heading
// saved with a fresh reroute, the strict check, the newest accepted fix, and the line between two
// older fixes. A heading of -1 with confidence 0 means none did.
void CVP::GetCarDirInfo(float& heading, float& confidence) {
  RAZ_BaseLib::Lock lock(&m_mutex);
  heading = -1;
  confidence = 0;
  const int64_t now = wallSeconds();
  if (m_rerouteCarDir.heading >= 0 && std::llabs(now - m_rerouteCarDir.takenAt) <= 1) {
    heading = m_rerouteCarDir.heading;
    confidence = m_rerouteCarDir.confidence;
    return;
  }
  CarMovingDir dir;
  if (m_gps.StrictCheck(4, true, &dir, nullptr, 0) < 2.5f && dir.heading >= 0) {
    heading = dir.heading;
    confidence = dir.confidence;
    return;
  }
  GPSInfo newest;
  tag_GPSAttr na;
  if (!m_gps.GetLastGpsByIndex(0, newest, na)) return;
  // The course counts only at speed, and only if the newest accepted fix is also the last one
  // received. Reliability 0.8 gives 0.792 at 50 km/h and 0.72 at 30.
  if (newest.speed > 20 && na.reliability > 0.75f && newest.time == m_fix.time) {
    heading = newest.course;
    confidence = na.reliability * (newest.speed > 40 ? 0.99f : 0.9f);
    return;
  }
  GPSInfo anchor;
  tag_GPSAttr aa;
  bool haveAnchor = false;
  float w = 0;
  // Walks from the newest fix back. The first reliable one becomes the anchor, and the next
  // reliable one more than 10 m away gives the direction of travel; anything closer is too short a
  // base for a bearing.
  for (int i = 0; i < m_gps.GetAcceptedCount(); ++i) {
    GPSInfo f;
    tag_GPSAttr a;
    m_gps.GetLastGpsByIndex(i, f, a);
    if (a.reliability <= 0.5f) continue;
    if (!haveAnchor) {
      anchor = f;
      aa = a;
      haveAnchor = true;
      w = 1 - (1 - a.reliability) * 0.5f;
      continue;
    }
    const double d = ToolKit::GetMapDistance(fixPos(f), fixPos(anchor));
    if (d <= 10) continue;
    if (d > 100) {
      if (m_fix.longitude != 0) {
        heading = m_fix.course;
        confidence = 0.1f;
      }
      return;
    }
    const float b = static_cast<float>(ToolKit::CalcAngle_Deg(fixPos(f), fixPos(anchor)));
    // Each fix takes off half of what it lacks in reliability: 0.8 and 0.6 give 0.9 * 0.8 = 0.72.
    // An anchor 6 seconds old or more halves that again.
    w *= 1 - (1 - a.reliability) * 0.5f;
    if (m_fix.time - aa.time >= 6) w *= 0.5f;
    const float diff = ToolKit::AngleDiff(b, anchor.course);
    if (diff > 20) {
      // On an even curve the line between the fixes lies midway between their courses. With
      // courses 0 and then 60 and a bearing of 30, both turns are 30 and differ by 0, below the
      // limit of 15, so the anchor's own course is right and the bearing would lag.
      const float turn = std::fabs(ToolKit::AngleDir(anchor.course, b) - ToolKit::AngleDir(b, f.course));
      if (turn < std::min(diff / 2, 20.f)) {
        heading = anchor.course;
        confidence = w;
        return;
      }
      w *= 0.5f;
      if (std::min(f.speed, anchor.speed) < 6) w *= 0.5f;
    }
    heading = std::fmod(ToolKit::AngleAvg(b, anchor.course) + 360.f, 360.f);
    confidence = w;
    return;
  }
}

tag_GeoPoint CVP::GetCurrGpsCoor() {
  RAZ_BaseLib::Lock lock(&m_mutex);
  return fixPos(m_fix);
}

// Unlike m_prevState, this survives a change of route.
int CVP::LastPushedState() {
  RAZ_BaseLib::Lock lock(&m_mutex);
  return m_lastHandedState;
}

int64_t CVP::NewestProcessedTime() {
  RAZ_BaseLib::Lock lock(&m_mutex);
  return m_newestProcessed;
}

// Counted at the very end of Cycle, after the frame calls, so a higher value means a whole step
// has been delivered.
uint64_t CVP::CyclesDone() {
  RAZ_BaseLib::Lock lock(&m_mutex);
  return m_cycles;
}

int CVP::MatcherCount() {
  RAZ_BaseLib::Lock lock(&m_mutex);
  return static_cast<int>(m_matchers.size());
}

}  // namespace raz

// The one instance of the process.
namespace {
std::mutex g_factoryMutex;
raz::CVP* g_instance = nullptr;
}  // namespace

IVP* CVPFactory::GetInstance() {
  std::lock_guard<std::mutex> lock(g_factoryMutex);
  if (g_instance == nullptr) g_instance = new raz::CVP();
  return g_instance;
}

// Holds the factory mutex while the destructor joins the worker, so a GetInstance from another
// thread waits and then creates a new object. Pointers handed out earlier are no longer valid.
void CVPFactory::Release() {
  std::lock_guard<std::mutex> lock(g_factoryMutex);
  delete g_instance;
  g_instance = nullptr;
}
