/*
 * Turns a stream of position updates into the totals, breakdown and events of one drive. A drive
 * consists of legs: `OnNaviStart` opens one, `UpdateStaticInfo` feeds it, and `OnNaviStop` folds
 * its distance and time into `m_info`. While a leg runs, the readers add its share to a copy, so
 * reading changes nothing. `Init` clears everything and therefore belongs before the first start,
 * not between legs. Public operations on the state take the mutex, and the private helpers rely on
 * it being held, because it is not recursive.
 */
#include "raz/guidance/navi_static_plugin.hpp"

#include <algorithm>
#include <chrono>

#include "raz/baselib/clock.hpp"
#include "raz/baselib/tool_kit.hpp"
#include "raz/core/route/geo_types.hpp"

using RAZ_BaseLib::ToolKit;

namespace {

// Speeds in km/h below which driving counts as slow, indexed by the road grade clamped to 0-2.
constexpr int kSlowThreshold[3] = {25, 20, 10};

// Keeps a stored mark off 0, the value that the start of timing treats as a missing time; at
// midnight this costs one second.
unsigned int AtLeastOne(unsigned int t) { return t == 0 ? 1 : t; }

}  // namespace

// From 86390 to 10 gives 20 s across midnight, and from 1000 back to 990 gives 0. A step back of
// exactly 3600 s already counts as a wrap.
unsigned int CNaviStaticPlugin::Gap(unsigned int now, unsigned int then) {
  if (now >= then) return now - then;
  if (then < now + 3600) return 0;
  return now + 86400 - then;
}

CNaviStaticPlugin::CNaviStaticPlugin() { m_events.reserve(64); }

int64_t CNaviStaticPlugin::tickSeconds() const {
  return std::chrono::duration_cast<std::chrono::seconds>(RAZ_BaseLib::GetClock().Now().time_since_epoch()).count();
}

// The caller must hold the mutex. The reserved capacity of the event list normally survives the
// clearing.
void CNaviStaticPlugin::resetLocked() {
  m_info = tag_NaviStaticInfo{};
  m_detail = DriveDetail{};
  m_events.clear();
  m_running = false;
  m_timingNotStarted = true;
  m_startedOnce = false;
  m_ringIndex = 0;
  m_updates = 0;
  m_odometer = 0;
  m_hourMark = m_hourTime = 0;
  m_slow = false;
  m_slowMark = 0;
  m_nightRemind = 0;
  m_hasStartTick = false;
  m_startTick = 0;
  m_hasPrev = false;
  m_prevPos = tag_GeoPoint{};
  m_hasBrake = false;
  m_lastBrake = 0;
}

void CNaviStaticPlugin::Reset() {
  std::lock_guard<std::mutex> hold(m_mutex);
  resetLocked();
}

void CNaviStaticPlugin::Init(int wholeRouteDistance, int initialRouteTime, int normalRouteTime) {
  std::lock_guard<std::mutex> hold(m_mutex);
  resetLocked();
  // Set after the reset, which would otherwise wipe these three values.
  m_info.wholeRouteDistance = wholeRouteDistance;
  m_info.initialRouteTime = initialRouteTime;
  m_info.normalRouteTime = normalRouteTime;
}

void CNaviStaticPlugin::OnNaviStart(unsigned int t, unsigned int r) {
  std::lock_guard<std::mutex> hold(m_mutex);
  // Forgets the last position, so that the way covered between two legs is not counted as driven.
  m_hasPrev = false;
  m_prevPos = tag_GeoPoint{};
  m_odometer = 0;
  m_legStart = t;
  m_legStartRemain = r;
  m_updates = 0;
  m_timingNotStarted = true;
  m_running = true;
  // Taken once per drive: the clock time measured from here spans all legs and the breaks between
  // them.
  if (!m_hasStartTick) {
    m_hasStartTick = true;
    m_startTick = tickSeconds();
  }
}

int CNaviStaticPlugin::OnNaviStop(unsigned int t, unsigned int r) {
  std::lock_guard<std::mutex> hold(m_mutex);
  if (!m_running) return 16;
  int code = 0;
  // Besides choosing the code, this keeps the unsigned subtraction below from wrapping and the
  // ratio from dividing by zero.
  if (m_legStartRemain <= r) {
    code = 2;
  } else {
    const float fell = static_cast<float>(m_legStartRemain - r);
    // The leg adds no more than the route shrank. With a fall of 1000 m, 250 m on the odometer
    // adds 250 and gives code 1, while 2500 m adds 1000 and gives code 8.
    m_info.drivenDistance += static_cast<int32_t>(std::min(m_odometer, fell));
    const float ratio = m_odometer / fell;
    code = ratio < 0.3f ? 1 : ratio > 2.0f ? 8 : 0;
  }
  if (m_timingNotStarted) {
    code |= 4;
  } else {
    m_info.drivenTime += static_cast<int32_t>(Gap(t, m_legStart));
    const unsigned int h = Gap(t, m_hourMark);
    if (h <= 3599) m_hourTime += h;
  }
  // The clock wins when it is more than 10 % above the time from the fixes: for 600 s, 700
  // replaces it and 650 does not.
  if (m_hasStartTick) {
    const int64_t ticks = tickSeconds() - m_startTick;
    if (static_cast<double>(ticks) > 1.1 * m_info.drivenTime) m_info.drivenTime = static_cast<int32_t>(ticks);
  }
  // Counts as arrival with under 100 m left. It follows the clock correction so that the gain is
  // taken from the final time.
  if (r <= 99 && m_info.normalRouteTime > m_info.drivenTime) {
    m_detail.secondsGained = m_info.normalRouteTime - m_info.drivenTime;
  }
  m_timingNotStarted = true;
  m_running = false;
  return code;
}

void CNaviStaticPlugin::UpdateStaticInfo(const tag_GeoPoint& pos, int speed, int grade, unsigned int t, int roadClass,
                                         int trafficState, unsigned int r) {
  std::lock_guard<std::mutex> hold(m_mutex);
  // 1. The speed ring.
  int h = speed <= 1000 ? speed : 0;
  // 300 becomes 255 and a negative speed 0; values above 1000 were already turned to 0.
  h = std::clamp(h, 0, 255);
  m_speeds[m_ringIndex] = h;
  m_times[m_ringIndex] = t;
  ++m_updates;
  // Slots of the previous fix and the one before it, relative to the slot just written; with index
  // 0 these are 4 and 3. They hold fixes of this leg only once `m_updates` reaches 3.
  const int one = (m_ringIndex + 4) % 5, two = (m_ringIndex + 3) % 5;

  // 2. Timing starts with three fixes in a row at most 29 s apart.
  if (m_timingNotStarted) {
    const unsigned int t1 = m_times[one], t2 = m_times[two];
    if (t != 0 && m_updates >= 3 && t1 != 0 && t2 != 0 && Gap(t, t1) <= 29 && Gap(t1, t2) <= 29) {
      // Later legs keep the start time and date of the first.
      if (!m_startedOnce) {
        m_startedOnce = true;
        m_info.startSecond = static_cast<int32_t>(t2);
        tag_LocTime now{};
        ToolKit::OS_GetCurrentTime(now);
        m_detail.startDateTime = ToolKit::EncodeTime(now.year, now.month, now.day, now.hour, now.minute, now.second);
      }
      // Timing counts from the oldest of the three fixes, so the seconds spent waiting for them
      // are not lost.
      m_legStart = m_hourMark = m_slowMark = t2;
      m_timingNotStarted = false;
    }
  }
  if (!m_timingNotStarted) {
    // 3. Slow driving.
    const int threshold = kSlowThreshold[std::clamp(grade, 0, 2)];
    // Slow driving starts below the threshold and ends above it; a speed equal to it changes
    // nothing.
    if (m_slow) {
      if (h > threshold) m_slow = false;
      const unsigned int x = Gap(t, m_slowMark);
      // Time is booked in pieces of 10 s or more, or when slow driving ends. From mark 100, a fix
      // at 110 adds 10 s, and speeding up at 113 adds 3 s. A piece over 29 s is dropped, but the
      // mark still moves.
      if (!(m_slow && x <= 9)) {
        if (x <= 29 && m_running) m_info.slowTime += static_cast<int32_t>(x);
        m_slowMark = AtLeastOne(t);
      }
    } else if (h < threshold) {
      m_slow = true;
      m_slowMark = AtLeastOne(t);
    }
    // 4. Whole hours.
    if (m_running) {
      // Differences of day seconds never reach past one day, so whole hours are collected
      // separately to measure longer drives.
      const unsigned int x = Gap(t, m_hourMark);
      if (x >= 3600) {
        m_hourTime += x;
        m_hourMark = AtLeastOne(t);
      }
    }
  }
  // 5. Sudden braking: 20 km/h less than two fixes (exactly 2 s) ago.
  if (m_updates >= 3 && m_speeds[two] >= h + 20 && Gap(t, m_times[two]) == 2 &&
      (!m_hasBrake || Gap(t, m_lastBrake) >= 31)) {
    // The 31 s pause keeps one long braking from being counted at fix after fix.
    m_hasBrake = true;
    m_lastBrake = t;
    ++m_info.brakeCount;
    addEvent(pos, kEventSuddenBrake);
  }
  // 6. Speed band.
  ++m_detail.speedBand[h >= 150 ? 15 : h / 10];
  // 7. Distance: how much the remaining distance fell, at most the straight
  // line from the previous position when it fell by more than 50 m.
  if (m_running) {
    if (m_hasPrev) {
      // Subtracted as doubles because the unsigned difference would wrap when the remaining
      // distance grows, as after a new route.
      float x = static_cast<float>(static_cast<double>(m_prevRemain) - static_cast<double>(r));
      // A fall of 400 m between positions 60 m apart counts as 60 m, so a route change does not
      // pass for driving.
      if (x > 50) x = std::min(x, static_cast<float>(ToolKit::GetMapDistance(m_prevPos, pos)));
      m_odometer += x;
      m_detail.roadClassDistance[std::clamp(roadClass, 0, 11)] += x;
      m_detail.trafficDistance[trafficState >= 0 && trafficState <= 4 ? trafficState : 0] += x;
    }
    m_hasPrev = true;
    m_prevPos = pos;
    m_prevRemain = r;
  }
  // 8. Top speed.
  m_ringIndex = (m_ringIndex + 1) % 5;
  const int mean = meanSpeedLocked();
  if (mean > m_info.highestSpeed) {
    m_info.highestSpeed = mean;
    setTopSpeedEvent(pos);
  }
}

// A steady rise such as 50, 52, 55, 57, 60 gives the newest speed, 60. Otherwise the largest is
// left out of the mean, so that one spike cannot set the top speed: 50, 52, 90, 53, 54 gives 209 /
// 4 = 52.
int CNaviStaticPlugin::meanSpeedLocked() const {
  const int n = std::min(m_updates, 5);
  if (n < 2) return m_speeds[0];
  const int newest = (m_ringIndex + 4) % 5;
  bool uneven = false;
  for (int k = 0; k < n - 1 && !uneven; ++k) {
    const int newer = m_speeds[(newest - k + 5) % 5], older = m_speeds[(newest - k + 4) % 5];
    // Any drop, or a rise of 6 km/h or more.
    if (static_cast<unsigned int>(newer - older) >= 6) uneven = true;
  }
  if (!uneven) return m_speeds[newest];
  int sum = 0, largest = 0;
  for (int i = 0; i < n; ++i) {
    sum += m_speeds[i];
    largest = std::max(largest, m_speeds[i]);
  }
  return (sum - largest) / (n - 1);
}

int CNaviStaticPlugin::GetInstantMeanSpeed() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  return meanSpeedLocked();
}

void CNaviStaticPlugin::addEvent(const tag_GeoPoint& pos, int type) {
  tag_EventTip e;
  e.lon = raz::ToDegrees(pos.x);
  e.lat = raz::ToDegrees(pos.y);
  e.type = type;
  m_events.push_back(e);
}

// Keeps at most one top speed event, at the front. The first one shifts the events already stored,
// so an index into the list does not stay valid.
void CNaviStaticPlugin::setTopSpeedEvent(const tag_GeoPoint& pos) {
  tag_EventTip e;
  e.lon = raz::ToDegrees(pos.x);
  e.lat = raz::ToDegrees(pos.y);
  e.type = kEventTopSpeed;
  if (!m_events.empty() && m_events.front().type == kEventTopSpeed) {
    m_events.front() = e;
  } else {
    m_events.insert(m_events.begin(), e);
  }
}

void CNaviStaticPlugin::IncreaseRerouteCount(const tag_GeoPoint& pos) {
  std::lock_guard<std::mutex> hold(m_mutex);
  ++m_info.rerouteCount;
  addEvent(pos, kEventReroute);
}

void CNaviStaticPlugin::IncreaseOverSpeedCount(const tag_GeoPoint& pos, int motorway) {
  std::lock_guard<std::mutex> hold(m_mutex);
  ++m_info.overSpeedCount;
  if (motorway != 0) ++m_detail.motorwayOverSpeedCount;
  addEvent(pos, kEventOverSpeed);
}

void CNaviStaticPlugin::IncreaseAccidentArea() {
  std::lock_guard<std::mutex> hold(m_mutex);
  ++m_detail.accidentAreaCount;
}

// Works on a copy of the totals, so repeated reads do not add the running leg twice.
void CNaviStaticPlugin::statsLocked(tag_NaviStaticInfo& info, unsigned int t, unsigned int r) const {
  info = m_info;
  if (m_running) {
    const float fell = static_cast<float>(static_cast<double>(m_legStartRemain) - static_cast<double>(r));
    const float extra = std::min(m_odometer, fell);
    // A leg on which the remaining distance grew adds nothing.
    if (extra > 0) info.drivenDistance += static_cast<int32_t>(extra);
    if (!m_timingNotStarted) {
      int64_t time = info.drivenTime + static_cast<int64_t>(Gap(t, m_legStart));
      const unsigned int h = Gap(t, m_hourMark);
      const int64_t hours = static_cast<int64_t>(m_hourTime) + (h <= 3600 ? h : 0);
      // The hourly sum takes over only beyond a day, where the difference from the leg start has
      // wrapped.
      if (hours > time && hours > 86400) time = hours;
      if (m_hasStartTick) {
        const int64_t ticks = tickSeconds() - m_startTick;
        if (static_cast<double>(ticks) > 1.1 * static_cast<double>(time)) time = ticks;
      }
      info.drivenTime = static_cast<int32_t>(std::min<int64_t>(time, INT32_MAX));
    }
  }
  // The distance can be no more than the top speed allows in the time.
  const int64_t T = info.drivenTime;
  int64_t D = info.drivenDistance;
  // At a top speed of 36 km/h, 200 s allow 2000 m. A distance of 3000 m is cut to that and, as the
  // time is over two minutes, to 80 % of it: 1600 m.
  const double most = static_cast<double>(T) * info.highestSpeed / 3.6;
  if (static_cast<double>(D) > most) {
    D = static_cast<int64_t>(most);
    if (T >= 121) D = static_cast<int64_t>(static_cast<double>(D) * 0.8);
  }
  info.drivenDistance = static_cast<int32_t>(D);
  // Divides by at least 1, so a drive without time yields a number.
  info.averageSpeed = static_cast<int32_t>(static_cast<double>(D) * 3.6 / static_cast<double>(T <= 0 ? 1 : T));
}

void CNaviStaticPlugin::GetStaticInfo(tag_NaviStaticInfo& info, unsigned int t, unsigned int r) const {
  std::lock_guard<std::mutex> hold(m_mutex);
  statsLocked(info, t, r);
}

void CNaviStaticPlugin::GetDriveDetail(DriveDetail& detail) const {
  std::lock_guard<std::mutex> hold(m_mutex);
  detail = m_detail;
}

int CNaviStaticPlugin::GetEventCount() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  return static_cast<int>(m_events.size());
}

int CNaviStaticPlugin::GetEvents(tag_EventTip* events, int& count) const {
  // A refused call leaves `count` unchanged.
  if (events == nullptr || count < 0) return 0;
  std::lock_guard<std::mutex> hold(m_mutex);
  const int n = std::min(count, static_cast<int>(m_events.size()));
  std::copy(m_events.begin(), m_events.begin() + n, events);
  count = n;
  return 1;
}

// Does without the clock correction of `statsLocked`, so it can be lower than the driven time
// there.
int CNaviStaticPlugin::GetNaviTime(unsigned int t) const {
  std::lock_guard<std::mutex> hold(m_mutex);
  if (m_timingNotStarted) return m_info.drivenTime;
  const int64_t time = m_info.drivenTime + static_cast<int64_t>(Gap(t, m_legStart));
  const unsigned int h = Gap(t, m_hourMark);
  const int64_t hours = static_cast<int64_t>(m_hourTime) + (h <= 3600 ? h : 0);
  return static_cast<int>(std::min<int64_t>(hours > time && hours > 86400 ? hours : time, INT32_MAX));
}

int CNaviStaticPlugin::IsNeedShow(unsigned int t, unsigned int r) const {
  std::lock_guard<std::mutex> hold(m_mutex);
  tag_NaviStaticInfo info;
  statsLocked(info, t, r);
  const int R = info.wholeRouteDistance, D = info.drivenDistance;
  // On a 5000 m route 1000 m is enough, on a 1500 m route 751 m.
  if (R > 1000) return D >= 1000 || D > R / 2 ? 1 : 0;
  return D > 500 ? 1 : 0;
}

int CNaviStaticPlugin::GetNightRemindState() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_nightRemind;
}

void CNaviStaticPlugin::SetNightRemindState(int state) {
  std::lock_guard<std::mutex> hold(m_mutex);
  m_nightRemind = state;
}
