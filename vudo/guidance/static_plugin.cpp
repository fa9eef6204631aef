/*
 * Builds the statistics of a walk from timed speed and distance samples. OnNaviStart arms the
 * counter, UpdateStaticInfo puts each sample into five-slot rings and derives standing time,
 * brakes and top speed from them, and GetStaticInfo combines the totals with the second it is
 * given. Totals carry over a stop and a new start, because OnNaviStart resets just the sample
 * count and the wait for a confirmed start.
 */
#include "vudo/guidance/static_plugin.hpp"

#include <algorithm>

namespace vudo {

// From 86390 to 5 gives 15; from 100 back to 90 gives 0, so a slightly late sample is not taken
// for almost a full day.
int CWTBTStaticPlugin::Interval(int a, int b) {
  if (b >= a) return b - a;
  if (a - b < 3600) return 0;
  return b - a + 86400;
}

void CWTBTStaticPlugin::Init(int, int estimateDistance, int estimateTime, int keep) {
  if (keep != 0 && m_estimateDistance > 0) return;
  m_estimateDistance = estimateDistance;
  m_estimateTime = estimateTime;
}

void CWTBTStaticPlugin::OnNaviStart(int second, int routeRemain) {
  if (m_naviStartSecond < 0) m_naviStartSecond = second;
  m_startRemain = routeRemain;
  m_samples = 0;
  m_waitingStart = true;
  m_running = true;
}

void CWTBTStaticPlugin::OnNaviStop(int second) {
  if (!m_running) return;
  if (!m_waitingStart) {
    m_stopDistance = static_cast<int>(m_driven);
    m_stopTime = Interval(m_naviStartSecond < 0 ? second : m_naviStartSecond, second);
    const int h = Interval(m_hourRef, second);
    if (h < 3600) m_hours += h;
  }
  m_running = false;
}

int CWTBTStaticPlugin::UpdateStaticInfo(int speed, double moved, int t) {
  const int v = speed > 1000 ? 0 : std::clamp(speed, 0, 255);
  m_speeds[m_ring] = static_cast<uint8_t>(v);
  m_seconds[m_ring] = t;
  ++m_samples;
  if (moved > 0 && moved < 1e9) m_driven += moved;
  const int prev = m_seconds[(m_ring + 4) % 5];
  const int prev2 = m_seconds[(m_ring + 3) % 5];
  bool counting = true;
  if (m_waitingStart) {
    auto gap = [](int a, int b) { return Interval(a, b); };
    // Three samples at most 29 seconds apart confirm the start, which is then dated back to the
    // first of them. Second 0 also marks an empty slot, so it cannot confirm a start.
    if (t != 0 && m_samples >= 3 && prev != 0 && prev2 != 0 && gap(prev, t) <= 29 && gap(prev2, prev) <= 29) {
      m_waitingStart = false;
      if (!m_startSet) {
        m_startSecond = prev2;
        m_startSet = true;
      }
      m_standRef = prev2;
      m_hourRef = prev2;
    } else {
      counting = false;
    }
  }
  if (counting) {
    bool ended = false;
    // Standing begins at speed 0 and ends above 1, so a reading of 1 leaves the state as it was.
    if (m_standing && v > 1) {
      m_standing = false;
      ended = true;
    }
    const int l = Interval(m_standRef, t);
    if (l > 9 || ended) {
      if (l <= 29 && m_running) m_standingTime += l;
      m_standRef = t <= 1 ? 1 : t;
    }
    if (!m_standing && v == 0 && !ended) {
      m_standing = true;
      m_standRef = t;
    }
    if (m_running && !(t < m_hourRef && m_hourRef - t < 3600)) {
      // m_hours holds seconds. Moving the reference on after each hour lets the total grow past
      // one day, which a single Interval cannot express.
      const int h = Interval(m_hourRef, t);
      if (h > 3599) {
        m_hours += h;
        m_hourRef = t;
      }
    }
  }
  // Speeds 25, 14, 5 at seconds 100, 101, 102 count as one brake; the next can count from second
  // 133.
  const int back2 = (m_ring + 3) % 5;
  if (m_speeds[back2] >= v + 20 && Interval(m_seconds[back2], t) == 2 && m_seconds[back2] != 0 &&
      (!m_braked || Interval(m_lastBrakeSecond, t) > 30)) {
    ++m_brakeCount;
    m_braked = true;
    m_lastBrakeSecond = t;
  }
  m_ring = (m_ring + 1) % 5;
  int sum = 0, mx = 0;
  for (uint8_t s : m_speeds) {
    sum += s;
    mx = std::max<int>(mx, s);
  }
  // The highest of the five is left out, so one spike has no effect: 4, 5, 30, 5, 6 gives 20 / 4 =
  // 5.
  const int smooth = (sum - mx) / 4;
  m_highest = std::max(m_highest, smooth);
  return smooth;
}

tag_WNaviStaticInfo CWTBTStaticPlugin::GetStaticInfo(int t) const {
  tag_WNaviStaticInfo info;
  info.startSecond = m_startSecond;
  info.estimateTime = m_estimateTime;
  info.estimateDistance = m_estimateDistance;
  info.highestSpeed = m_highest;
  info.overspeedCount = m_overspeedCount;
  info.rerouteCount = m_rerouteCount;
  info.brakesCount = m_brakeCount;
  info.slowTime = m_standingTime;
  info.drivenDistance = static_cast<int>(m_driven);
  int driven = Interval(m_naviStartSecond < 0 ? t : m_naviStartSecond, t);
  const int h = Interval(m_hourRef, t);
  if (h <= 3600) {
    const int alt = m_hours + h;
    if (alt > driven && alt > 86400) driven = alt;
  }
  info.drivenTime = driven;
  info.averageSpeed = info.drivenDistance * 60 / (driven > 0 ? driven : 1);
  return info;
}

}  // namespace vudo
