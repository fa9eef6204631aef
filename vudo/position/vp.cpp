/*
 * Turns host fixes into positions on the navigated route and decides when to ask for a new one.
 * SetNaviRoute builds one matcher per route of the team; without them fixes are passed on raw.
 * SetNmea leaves a converted fix in a single slot, and RunOnce takes it through the parser and
 * MatchRound, then calls the frame with the data mutex released. A wanted reroute first tries a
 * switch to another route of the team, then has to pass JudgeReroute, which keeps waiting until
 * SetNaviRoute or RerouteRequireFinished resets it. Init has to come first, because SetNmea drops
 * fixes until then.
 */
#include "vudo/position/vp.hpp"

#include <algorithm>
#include <cmath>

#include "vudo/baselib/lock.hpp"
#include "vudo/baselib/tool_kit.hpp"
#include "vudo/core/datum/coor.hpp"

namespace vudo {
namespace {

using Guard = VUDO_BaseLib::Lock;
using VUDO_BaseLib::ToolKit;

// Truncates towards zero. NaN, infinity, negative results and values past 32 bits give false and
// leave out as it was.
bool ToUnits(double degrees, uint32_t& out) {
  if (!std::isfinite(degrees)) return false;
  const double v = std::trunc(degrees * ToolKit::kUnitsPerDegree);
  if (v < 0 || v > 4294967295.0) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

// NaN, infinity and magnitudes from 1e30 up become 0, which keeps the narrowing to float in range.
float Finite(double v) { return std::isfinite(v) && std::fabs(v) < 1e30 ? static_cast<float>(v) : 0.0f; }

double Metres(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2) {
  return ToolKit::GetMapDistance_Meter(x1 / ToolKit::kUnitsPerDegree, y1 / ToolKit::kUnitsPerDegree,
                                       x2 / ToolKit::kUnitsPerDegree, y2 / ToolKit::kUnitsPerDegree);
}

// A host number as a whole int: truncated, held inside int range, 0 when
// not finite (a fix's course or speed may be anything the host sends).
int WholeNumber(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int>(std::clamp(v, -2147483647.0, 2147483647.0));
}

VPLocation RawLocation(const GPSINFO& fix) {
  VPLocation l;
  l.valid = 1;
  l.matchState = 0;
  l.lon = fix.lon;
  l.lat = fix.lat;
  l.direction = WholeNumber(fix.course);
  l.speed = WholeNumber(fix.speed);
  l.routeId = 0;
  l.time = fix.time;
  // 400 lies outside the degrees of a circle and is also VPLocation's default, so it marks a
  // heading that cannot be used.
  l.heading = std::isfinite(fix.heading) && std::fabs(fix.heading) < 1e9 ? static_cast<int>(fix.heading) : 400;
  return l;
}

CVP* g_vp = nullptr;
bool g_vpManual = false;

}  // namespace

// Consecutive reroutes.

int JudgeReroute::JudgeRerouteForConsecutive(int routeId, int travel, int t) {
  if (m_waiting) {
    m_verdict = kWaiting;
    return 0;
  }
  const uint32_t now = ToolKit::OS_GetTickCount();
  if (m_any) {
    if (t < m_rerouteSecond) m_rerouteSecond = t;
    // The unsigned tick difference survives a wrap of the counter. The larger of tick time and fix
    // time counts; when the fix clock runs back, its base has just been moved down to t, so its
    // share is 0 and not negative.
    const int e = std::max(static_cast<int>((now - m_rerouteTick) / 1000), t - m_rerouteSecond);
    if (e <= 4) {
      m_verdict = kTooSoon;
      return 0;
    }
    if (routeId == m_lastRoute) {
      if (t < m_changeSecond) m_changeSecond = t;
      const int s = std::max(static_cast<int>((now - m_changeTick) / 1000), t - m_rerouteSecond);
      if (s < 60) {
        m_verdict = kSameRouteTooSoon;
        return 0;
      }
      // With travel at 0 the spacing test below fails, so a repeat on the same route counts as
      // quick however far the walker went.
      travel = 0;
    }
    bool reroute = false;
    if (m_limit) {
      // The 120 seconds run from the last reroute let through, since a refusal leaves
      // m_rerouteTick alone.
      if (e <= 120) {
        m_verdict = kLimited;
        m_lastRoute = routeId;
        return 0;
      }
      m_limit = false;
      m_lastRoute = -1;
      m_quick = 1;
      reroute = true;
    }
    if (!reroute) {
      // At least 15 seconds and a travel of 100 restart the count at 1; anything closer adds to
      // it. With requests 10 seconds apart on changing routes, the first passes uncounted, the
      // next five bring the count to 5, and the seventh reaches 6 and is held back.
      if (e >= 15 && travel >= 100) {
        m_quick = 1;
      } else if (++m_quick >= 6) {
        m_limit = true;
        if (e <= 120) {
          m_verdict = kLimited;
          m_lastRoute = routeId;
          return 0;
        }
      }
    }
  }
  m_verdict = kReroute;
  m_rerouteTick = now;
  m_rerouteSecond = t;
  m_lastRoute = routeId;
  m_waiting = true;
  m_any = true;
  return 1;
}

// Ends the waiting that a passed reroute starts; until this runs, further requests are refused.
void JudgeReroute::ResetWaitingState(int t) {
  m_waiting = false;
  m_changeTick = ToolKit::OS_GetTickCount();
  m_changeSecond = t;
}

// Module.

CVP::CVP() = default;

CVP::~CVP() {
  {
    // Flag and notification under one lock end a wait early. The join comes before the data mutex
    // is taken, because RunOnce needs that mutex to finish and holding it here would block both
    // threads.
    Guard lock(m_threadMutex);
    m_stop = true;
    m_threadMutex.notifyAll();
  }
  if (m_thread) m_thread->join();
  m_thread.reset();
  Guard lock(m_dataMutex);
  ReleaseMatchers();
  if (m_route != nullptr) m_route->DecreaseRefNum();
  m_route = nullptr;
}

int CVP::Init(IFrameForVP* frame, IRouteManager* routes, const char*) {
  if (frame == nullptr || routes == nullptr) return 0;
  Guard lock(m_threadMutex);
  if (m_thread || m_initialised) return -1;
  m_frame = frame;
  m_routes = routes;
  m_initialised = true;
  // Copied once, so a later SetManualCycles does not change this instance. In manual mode the
  // caller has to drive RunOnce.
  m_manual = g_vpManual;
  if (m_manual) return 1;
  m_thread = std::make_unique<VUDO_BaseLib::Thread>(this);
  return m_thread->start() == 0 ? 1 : 0;
}

void CVP::ReleaseMatchers() {
  m_matchers.clear();
  m_segmentFlags.clear();
  m_success.clear();
}

// Throws away the evidence gathered for a switch, so that a switch needs a fresh run of rounds.
// The caller holds the data mutex.
void CVP::ResetMultiMatch() {
  m_chosen = -1;
  m_rounds = 0;
  m_switchRoute = 0;
  std::fill(std::begin(m_bestRing), std::end(m_bestRing), -1);
  std::fill(m_success.begin(), m_success.end(), 0);
}

void CVP::SetNaviRoute(IRoute* route) {
  Guard lock(m_dataMutex);
  m_judge.ResetWaitingState(m_gpsSecond);
  if (m_route != nullptr) m_route->DecreaseRefNum();
  m_route = nullptr;
  m_routeId = -1;
  ReleaseMatchers();
  if (route == nullptr) return;
  m_route = route;
  m_route->IncreaseRefNum();
  m_routeId = route->GetUniqueID();
  // The navigated route goes in first and its id is skipped in the team list, so m_matchers[0]
  // belongs to it. MatchRound, RunOnce and GetVPLocation depend on that position.
  std::vector<IRoute*> team{route};
  int count = 0;
  const int* ids = m_routes != nullptr ? m_routes->GetAllRouteIDInSameTeam(route, count) : nullptr;
  std::vector<int> others;
  for (int i = 0; ids != nullptr && i < count; ++i) {
    if (ids[i] != m_routeId) others.push_back(ids[i]);
  }
  std::vector<IRoute*> held;
  for (int id : others) {
    if (IRoute* r = m_routes->GetRouteByUID(id)) {
      team.push_back(r);
      held.push_back(r);
    }
  }
  // Sized by the largest table index as well as the segment count: indices 2, 7 and 5 need 8 flags
  // although there are three segments.
  size_t segments = 0;
  for (IRoute* r : team) {
    for (int s = 0; s < r->GetSegmentNum(); ++s) {
      if (const CRouteSegment* seg = r->GetSegment(s)) segments = std::max<size_t>(segments, seg->tableIndex + 1u);
    }
    segments = std::max<size_t>(segments, static_cast<size_t>(r->GetSegmentNum()));
  }
  m_segmentFlags.assign(segments, 0);
  for (IRoute* r : team) {
    auto m = std::make_unique<CLMM>();
    m->Init(r, &m_segmentFlags, &m_parser);
    m_matchers.push_back(std::move(m));
  }
  // The looked-up routes are released after their matchers have been initialised from them.
  for (IRoute* r : held) r->DecreaseRefNum();
  if (m_matchers.size() > 1) m_success.assign(m_matchers.size(), 0);
  ResetMultiMatch();
}

void CVP::SetNmea(const tag_NmeaData& fix) {
  {
    Guard lock(m_threadMutex);
    if (m_stop || !m_initialised) return;
  }
  GPSINFO g;
  double lon = fix.lon, lat = fix.lat;
  if (fix.datumFlag == 1 && lon != 0 && lat != 0) {
    vudo_coor::COffSet shift;
    // The shift writes to copies, so when it fails the fix keeps the position it came with.
    double sx = lon, sy = lat;
    if (shift.WG2China(lon, lat, &sx, &sy) == 1) {
      lon = sx;
      lat = sy;
    }
  }
  // Positions that are no engine coordinate are not fixes.
  if (!ToUnits(lon, g.lon) || !ToUnits(lat, g.lat)) return;
  g.speed = Finite(fix.speed);
  g.course = Finite(fix.course);
  g.quality = Finite(fix.quality);
  g.heading = Finite(fix.heading);
  g.date = GPSINFO::PackDate(fix.year, fix.month, fix.day);
  g.time = GPSINFO::PackTime(std::clamp(fix.hour, 0, 23), std::clamp(fix.minute, 0, 59), std::clamp(fix.second, 0, 59));
  Guard lock(m_dataMutex);
  // A second fix arriving before RunOnce looks replaces the first. Nothing wakes the thread here,
  // so a fix may wait until the 200 ms pause ends.
  m_incoming = g;
  m_gpsSecond = g.Seconds();
  m_newFix = true;
  ++m_fixSequence;
}

void CVP::run() {
  for (;;) {
    {
      Guard lock(m_threadMutex);
      if (m_stop) return;
    }
    if (!RunOnce()) {
      Guard lock(m_threadMutex);
      // Checked again under the lock that the wait uses; a stop set since the loop's first check
      // would otherwise have sent its notification too early to be noticed.
      if (m_stop) return;
      m_threadMutex.wait(200);
    }
  }
}

int CVP::MatcherCount() {
  Guard lock(m_dataMutex);
  return static_cast<int>(m_matchers.size());
}

void CVP::MatchRound() {
  m_push = kPushUnmatched;
  // Marks left from the previous fix would keep shared segments from being examined for this one.
  std::fill(m_segmentFlags.begin(), m_segmentFlags.end(), 0);
  CLMM& first = *m_matchers[0];
  first.MapMatchProcess(&m_lastProcessed);
  first.GetEndLinkInfo(m_probe);
  first.GetMatchResult(m_current);
  if (first.GetIsMatchSuc() != 0) {
    first.GetLastSucMatch(m_lastSuccess);
    m_push = kPushMatched;
    if (m_multiple) ResetMultiMatch();
  } else if (m_multiple && m_matchers.size() > 1) {
    uint32_t bestWeight = 100000;
    int best = -1;
    bool any = false;
    for (size_t i = 1; i < m_matchers.size(); ++i) {
      CLMM& m = *m_matchers[i];
      m.MapMatchProcess(&m_lastProcessed);
      if (m.GetIsMatchSuc() == 0) continue;
      any = true;
      ++m_success[i];
      if (m.GetBestLinkWeight() < bestWeight) {
        bestWeight = m.GetBestLinkWeight();
        best = static_cast<int>(i);
      }
    }
    if (!any) {
      ResetMultiMatch();
    } else {
      // The ring holds the winners of the last five rounds, the sixth overwriting the first.
      // FindSwitchRoute counts the ids in it.
      m_bestRing[m_rounds % 5] = m_matchers[static_cast<size_t>(best)]->GetRouteID();
      ++m_rounds;
    }
  }
  m_reroute = first.GetIsNeedReroute() != 0;
  m_switchRequested = false;
  // While other routes match, a reroute is dropped for the first four rounds. From the fifth on it
  // goes ahead, as a switch if FindSwitchRoute finds a route and as a plain reroute if not.
  if (m_reroute && m_rounds > 0) {
    if (m_rounds > 4) {
      m_switchRequested = FindSwitchRoute();
    } else {
      m_reroute = false;
    }
  }
}

bool CVP::FindSwitchRoute() {
  if (m_matchers.size() < 2) return m_switchRoute != 0;
  int best = -1, bestCount = 0;
  for (size_t i = 1; i < m_matchers.size(); ++i) {
    // A candidate must have matched in every round since the reset. After 7 rounds a matcher with
    // 7 successes stays in and one with 6 is out, even if it won more of the last five. On equal
    // wins the earlier matcher is kept.
    if (m_success[i] != m_rounds) continue;
    const int id = m_matchers[i]->GetRouteID();
    const int n = static_cast<int>(std::count(std::begin(m_bestRing), std::end(m_bestRing), id));
    if (n > bestCount) {
      bestCount = n;
      best = static_cast<int>(i);
    }
  }
  if (best < 1 || m_matchers[static_cast<size_t>(best)]->GetWeightMean() > 999) return false;
  const int id = m_matchers[static_cast<size_t>(best)]->GetRouteID();
  if (id == m_routeId) return false;
  m_chosen = best;
  m_switchRoute = id;
  return true;
}

bool CVP::RunOnce() {
  int sameFixes = 0;
  uint64_t handled = 0;
  {
    Guard lock(m_dataMutex);
    if (!m_newFix) return false;
    handled = m_fixSequence;
    if (m_incoming.lon != 0) {
      // Position alone decides what a repeat is; time and course may differ. A repeat skips the
      // parser and the match round, and the count stops at 65535 so that it cannot wrap to 0 and
      // end the exception.
      if (m_incoming.lon == m_lastProcessed.lon && m_incoming.lat == m_lastProcessed.lat) {
        if (m_sameCount < 0xFFFF) ++m_sameCount;
        sameFixes = m_sameCount;
      } else {
        m_sameCount = 0;
        GPSINFO fix = m_incoming;
        const int state = m_parser.ReceiveGPS(&fix);
        m_lastProcessed = fix;
        if (m_route == nullptr || m_matchers.empty()) {
          m_current = RawLocation(fix);
          m_push = kPushRaw;
        } else if (state > 0) {
          MatchRound();
        }
      }
    }
  }
  // The third identical fix in a row and every one after.
  if (sameFixes >= 2 && m_frame != nullptr) m_frame->GPSException();

  Guard lock(m_dataMutex);
  if (m_frame == nullptr) {
    m_push = kPushNothing;
    return true;
  }
  if (m_reroute && !m_matchers.empty()) {
    const int travel = m_matchers[0]->GetTravelDistance();
    bool judged = true;
    if (m_switchRequested && m_chosen > 0 && static_cast<size_t>(m_chosen) < m_matchers.size()) {
      // Copied before the lock is released, because the frame's callback may set a new route and
      // so destroy this matcher.
      m_matchers[static_cast<size_t>(m_chosen)]->GetMatchResult(m_alternative);
      m_switchRequested = false;
      const int id = m_switchRoute;
      lock.unlock();
      const int changed = m_frame->MatchRouteChanged(id);
      lock.relock();
      // A nonzero answer means the switch was taken: the judge is not asked, and the alternative's
      // position is pushed if it was matched.
      if (changed != 0) {
        judged = false;
        m_reroute = false;
        if (m_alternative.matchState == 1) m_current = m_alternative;
      }
    }
    if (judged) {
      if (m_judge.JudgeRerouteForConsecutive(m_routeId, travel, m_gpsSecond) == 1) {
        // The same fix is handled once more at once, as a repeat, and that
        // pass finds the judgement waiting.
        lock.unlock();
        m_frame->Reroute();
        return true;
      }
      m_reroute = false;
    }
  }
  const int push = m_push;
  VPLocation current = m_current;
  VPLocation projected;
  // Worked out on every pass, so the projection is pushed for a repeated fix too, when m_push says
  // there is nothing else to send.
  const bool unmatched = m_route != nullptr && current.matchState == 0 && !m_matchers.empty();
  if (unmatched) m_matchers[0]->GetMatchProjectResult(projected);
  // If fix 8 arrived while fix 7 was being handled with the lock released, the flag stays set and
  // the next cycle takes fix 8.
  if (m_fixSequence == handled) m_newFix = false;
  m_push = kPushNothing;
  lock.unlock();
  if (push == kPushRaw) {
    m_frame->InvalidGPSUpdate(current);
  } else if (push == kPushMatched || push == kPushUnmatched) {
    m_frame->VehiclePositionChange(current);
  }
  if (unmatched) m_frame->VehicleDGChangeUnmatch(projected);
  return true;
}

int CVP::GetGPSList(tag_LocPoint* out, int capacity) {
  if (out == nullptr || capacity <= 0) return 0;
  Guard lock(m_dataMutex);
  std::vector<tag_LocPoint> stored(static_cast<size_t>(capacity));
  const int n = m_parser.GetGPSInfo(stored.data(), capacity);
  if (n == 0) return 0;
  // A history that starts over 100 m from the newest fix is dropped in favour of that fix alone.
  // Otherwise points are copied up to the first gap over 100 m: gaps of 20, 40 and 130 m return
  // three points.
  if (Metres(stored[0].x, stored[0].y, m_incoming.lon, m_incoming.lat) > 100) {
    out[0] = {m_incoming.lon, m_incoming.lat};
    return 1;
  }
  int count = 1;
  out[0] = stored[0];
  while (count < n && Metres(stored[static_cast<size_t>(count - 1)].x, stored[static_cast<size_t>(count - 1)].y,
                             stored[static_cast<size_t>(count)].x, stored[static_cast<size_t>(count)].y) <= 100) {
    out[count] = stored[static_cast<size_t>(count)];
    ++count;
  }
  return count;
}

void CVP::GetVPLocation(VPLocation& out, int which) {
  Guard lock(m_dataMutex);
  // -1 asks for the alternative route and a positive value for the route with that id; an unknown
  // id leaves out unchanged. Other values give the navigated route, or the last position when
  // there are no matchers.
  if (which == -1) {
    out = m_alternative;
  } else if (which > 0) {
    for (const auto& m : m_matchers) {
      if (m->GetRouteID() == which) {
        m->GetMatchResult(out);
        return;
      }
    }
  } else if (!m_matchers.empty()) {
    m_matchers[0]->GetMatchResult(out);
  } else {
    out = m_current;
  }
}

void CVP::GetLastSucLocation(VPLocation& out) {
  Guard lock(m_dataMutex);
  out = m_lastSuccess;
}

void CVP::OffCoord(uint32_t& lon, uint32_t& lat) {
  if (lon == 0 || lat == 0) return;
  vudo_coor::COffSet shift;
  double x = lon / ToolKit::kUnitsPerDegree, y = lat / ToolKit::kUnitsPerDegree;
  if (shift.WG2China(x, y, &x, &y) != 1) return;
  uint32_t ox = 0, oy = 0;
  // Both values are written together or not at all, so the caller never gets one shifted and one
  // unshifted coordinate.
  if (ToUnits(x, ox) && ToUnits(y, oy)) {
    lon = ox;
    lat = oy;
  }
}

void CVP::SetIsMutipleRouteMatch(int on) {
  Guard lock(m_dataMutex);
  m_multiple = on != 0;
}

void CVP::RerouteRequireFinished() {
  Guard lock(m_dataMutex);
  m_judge.ResetWaitingState(m_gpsSecond);
}

int CVP::GetConfirmReroute() {
  Guard lock(m_dataMutex);
  GPSINFO fixes[10];
  int n = 0;
  while (n < 10 && m_parser.Ring().GetLastestGpsByIndex(n, fixes[n])) ++n;
  // Without fixes, a route or a candidate edge there is nothing to argue against the reroute, so
  // it is confirmed.
  if (n == 0 || m_route == nullptr || m_matchers.empty()) return 1;
  const LinkMatchInfo* best = m_matchers[0]->Best();
  if (best == nullptr) return 1;
  tag_GeoPoint foot;
  ToolKit::Pt2Line(best->edge, {m_incoming.lon, m_incoming.lat}, foot);
  if (Metres(m_incoming.lon, m_incoming.lat, foot.x, foot.y) > 100) return 1;
  // Both distances run to the same foot point, that of the incoming fix on the best edge. 40 m
  // then 25 m means approaching and gives 0; equal distances give 1.
  const double oldest = Metres(fixes[n - 1].lon, fixes[n - 1].lat, foot.x, foot.y);
  const double newest = Metres(fixes[0].lon, fixes[0].lat, foot.x, foot.y);
  // Fixes that come closer to the route do not confirm it.
  return oldest > newest ? 0 : 1;
}

CVP* CVPFactory::GetInstance() {
  if (g_vp == nullptr) g_vp = new CVP();
  return g_vp;
}

void CVPFactory::Release() {
  // Deletion joins the module's thread, so this must not be called from one of its frame
  // callbacks.
  delete g_vp;
  g_vp = nullptr;
}

void CVPFactory::SetManualCycles(bool manual) { g_vpManual = manual; }

}  // namespace vudo
