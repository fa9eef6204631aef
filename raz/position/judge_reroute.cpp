/*
 * Each call measures the seconds since the last accepted request, then tests the minimum gap, an
 * outstanding reroute, and finally the same-route or burst rules. Refused calls leave m_lastTick
 * and m_lastTime alone, so they do not restart the interval. Acceptance sets m_waiting, which
 * blocks requests until ResetWaitingState runs or 60 seconds pass.
 */
#include "raz/position/judge_reroute.hpp"

#include <algorithm>

#include "raz/baselib/tool_kit.hpp"

namespace raz {

int64_t JudgeReroute::getTimeDiff(uint32_t oldTick, int64_t& oldTime, uint32_t newTick, int64_t newTime) {
  // Unsigned subtraction survives a tick wrap: from 4294967000 to 704 is 1000, one second.
  int64_t d = static_cast<int64_t>((newTick - oldTick) / 1000u);
  if (oldTime > newTime) {
    oldTime = newTime;
  } else {
    d = std::max(d, newTime - oldTime);
  }
  return d;
}

void JudgeReroute::ResetWaitingState(int64_t gpsTime) {
  m_waiting = 0;
  m_waitTick = RAZ_BaseLib::ToolKit::OS_GetTickCount();
  m_waitTime = gpsTime;
}

int JudgeReroute::JudgeRerouteForConsecutive(int routeId, float travelDistance, int64_t gpsTime) {
  const uint32_t now = RAZ_BaseLib::ToolKit::OS_GetTickCount();
  const int64_t d = getTimeDiff(m_lastTick, m_lastTime, now, gpsTime);
  auto refuse = [&](int32_t reason) {
    m_reason = reason;
    return 0;
  };
  if (d <= 4) return refuse(Reason_TooSoon);
  if (m_waiting) {
    if (d <= 59) return refuse(Reason_Waiting);
    m_waiting = 0;
  }
  if (routeId == m_lastRoute) {
    const int64_t w = getTimeDiff(m_waitTick, m_waitTime, now, gpsTime);
    if (d >= 30 && w >= 60) {
      m_burstMode = 0;
      m_burstCount = 1;
    } else {
      return refuse(Reason_SameRoute);
    }
  } else if (m_burstMode) {
    if (travelDistance > 200 || d >= 301) {
      m_burstMode = 0;
      m_burstCount = 1;
    } else if (d <= 30) {
      return refuse(Reason_Burst);
    }
  } else if (d > 14) {
    m_burstCount = 1;
  } else {
    // Four requests spaced 5 to 14 seconds apart pass; the fifth starts burst mode.
    ++m_burstCount;
    if (m_burstCount >= 5) {
      m_burstMode = 1;
      return refuse(Reason_Burst);
    }
  }
  m_lastRoute = routeId;
  m_reason = Reason_None;
  m_lastTick = now;
  m_lastTime = gpsTime;
  m_waiting = 1;
  return 1;
}

}  // namespace raz
