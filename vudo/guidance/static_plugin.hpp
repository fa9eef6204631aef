#pragma once
// Walking statistics owned by guidance: distance, time, standing time,
// braking events and the top speed of a walk. Every second is a second of
// the day (0 to 86,399); intervals wrap at midnight.

#include <cstdint>

namespace vudo {

struct tag_WNaviStaticInfo {
  int32_t startSecond = 0;
  int32_t estimateTime = 0;
  int32_t estimateDistance = 0;
  int32_t drivenTime = 0;
  int32_t drivenDistance = 0;
  int32_t averageSpeed = 0;
  int32_t highestSpeed = 0;
  int32_t overspeedCount = 0;
  int32_t rerouteCount = 0;
  int32_t brakesCount = 0;
  int32_t slowTime = 0;
};

class CWTBTStaticPlugin {
 public:
  // b - a; 0 when b is behind a by less than an hour; else across midnight.
  static int Interval(int a, int b);

  void Init(int unused, int estimateDistance, int estimateTime, int keep);
  void OnNaviStart(int second, int routeRemain);
  void OnNaviStop(int second);
  // The smoothed speed (km/h).
  int UpdateStaticInfo(int speed, double moved, int second);
  void IncreaseRerouteCount() { ++m_rerouteCount; }
  void IncreaseOverSpeedCount() { ++m_overspeedCount; }
  tag_WNaviStaticInfo GetStaticInfo(int second) const;
  bool Started() const { return m_running && !m_waitingStart; }
  // Once a walk has started the record has values, also after it stopped.
  bool HasStarted() const { return m_startSet; }
  bool Running() const { return m_running; }

 private:
  int m_naviStartSecond = -1;
  int m_startRemain = 0;
  int m_lastBrakeSecond = 0;
  bool m_braked = false;
  uint8_t m_speeds[5] = {};
  int m_seconds[5] = {};
  int m_ring = 0;
  bool m_running = false;
  bool m_waitingStart = true;
  int m_samples = 0;
  int m_hourRef = 0;
  int m_hours = 0;
  bool m_standing = false;
  int m_standRef = 0;
  double m_driven = 0;
  int m_startSecond = 0;
  bool m_startSet = false;
  int m_estimateTime = 0;
  int m_estimateDistance = 0;
  int m_stopTime = 0;
  int m_stopDistance = 0;
  int m_highest = 0;
  int m_overspeedCount = 0;
  int m_rerouteCount = 0;
  int m_brakeCount = 0;
  int m_standingTime = 0;
};

}  // namespace vudo
