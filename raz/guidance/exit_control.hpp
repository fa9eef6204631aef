#pragma once
// Watches the match near the end of the route: active once the remaining
// distance falls below 50 m, it counts unmatched positions and tells when
// the car has come as close as it will.

#include <cstdint>

class CExitControl {
 public:
  void UpdateMatchState(int matched) { m_unmatched = matched != 0 ? 0 : m_unmatched + 1; }
  void ActiveCloseState() { m_active = 1; }
  int IsClose() const { return m_active; }
  // `distance` to the end; `nowSecond` of the engine's monotonic clock.
  int IsReady(int distance, int64_t nowSecond) {
    if (distance > 50 || m_active == 0) return 0;
    if (distance <= 10 || m_unmatched > 4) return 1;
    if (distance >= m_lowest) return nowSecond - m_lowestSecond > 10 ? 1 : 0;
    m_lowest = distance;
    m_lowestSecond = nowSecond;
    return 0;
  }
  void Reset() {
    m_lowest = 65535;
    m_active = 0;
    m_unmatched = 0;
    m_lowestSecond = 0;
  }

 private:
  int m_lowest = 65535;
  int m_active = 0;
  int m_unmatched = 0;
  int64_t m_lowestSecond = 0;
};
