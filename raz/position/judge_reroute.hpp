#pragma once
// Decides whether an off-route event may become a reroute request. Holds
// back requests too close to the previous one, requests while a reroute is
// outstanding, bursts of reroutes onto new routes and repeated requests
// against a route that did not change. Every interval is measured with the
// engine tick and with GPS fix times, and the larger counts, so neither a
// GPS clock going back nor a stalled tick stops the judgement.

#include <cstdint>

namespace raz {

class JudgeReroute {
 public:
  enum Reason : int32_t {
    Reason_None = 0,
    Reason_TooSoon = 1,
    Reason_Waiting = 2,
    Reason_Burst = 3,
    Reason_SameRoute = 4,
  };

  // 1 accepted, 0 refused (Reason() says why).
  int JudgeRerouteForConsecutive(int routeId, float travelDistance, int64_t gpsTime);
  void ResetWaitingState(int64_t gpsTime);
  void Reset() { *this = JudgeReroute{}; }
  // Seconds elapsed since (old tick, old time); a later old time is pulled
  // back to the new one.
  static int64_t getTimeDiff(uint32_t oldTick, int64_t& oldTime, uint32_t newTick, int64_t newTime);

  int32_t Reason() const { return m_reason; }
  bool Waiting() const { return m_waiting != 0; }
  bool BurstMode() const { return m_burstMode != 0; }

 private:
  uint16_t m_burstCount = 0;
  uint32_t m_lastTick = 0;
  int64_t m_lastTime = 0;
  uint32_t m_burstMode = 0;
  int32_t m_reason = 0;
  int32_t m_lastRoute = -1;
  uint32_t m_waiting = 0;
  uint32_t m_waitTick = 0;
  int64_t m_waitTime = 0;
};

}  // namespace raz
