#pragma once
// Statistics of one guided drive: driving time, distance, average and top
// speed, over-speed, reroute and sudden-braking counts, slow driving, the
// distance by road class and traffic state, a speed histogram and the
// events of the drive with their places.
//
// Times are seconds of the local day from the fixes; a difference of two of
// them wraps at midnight (gap below). Guidance feeds the plug-in from its step
// and the facade reads it from its own thread, so every operation takes the
// plug-in's own lock.

#include <cstdint>
#include <mutex>
#include <vector>

#include "raz/baselib/geo_point.hpp"
#include "raz/guidance/navi_static_info.hpp"

class CNaviStaticPlugin {
 public:
  // now - then in seconds of the day: a clock that went back by less than an
  // hour counts 0, more than that is taken as a midnight wrap.
  static unsigned int Gap(unsigned int now, unsigned int then);

  CNaviStaticPlugin();

  void Init(int wholeRouteDistance, int initialRouteTime, int normalRouteTime);
  void Reset();
  void OnNaviStart(unsigned int secondOfDay, unsigned int routeRemain);
  // A code: 16 not running; else 0 driven as expected, 1 far less than the
  // remaining distance fell, 8 far more, 2 the remaining distance did not
  // fall; with 4 added when timing never started.
  int OnNaviStop(unsigned int secondOfDay, unsigned int routeRemain);
  void UpdateStaticInfo(const tag_GeoPoint& pos, int speedKmh, int roadGrade, unsigned int secondOfDay, int roadClass,
                        int trafficState, unsigned int routeRemain);
  void IncreaseRerouteCount(const tag_GeoPoint& pos);
  void IncreaseOverSpeedCount(const tag_GeoPoint& pos, int motorway);
  void IncreaseAccidentArea();

  int GetInstantMeanSpeed() const;
  void GetStaticInfo(tag_NaviStaticInfo& info, unsigned int secondOfDay, unsigned int routeRemain) const;
  void GetDriveDetail(DriveDetail& detail) const;
  int GetEventCount() const;
  // Copies at most `count` events; `count` becomes the number copied.
  int GetEvents(tag_EventTip* events, int& count) const;
  int GetNaviTime(unsigned int secondOfDay) const;
  int IsNeedShow(unsigned int secondOfDay, unsigned int routeRemain) const;
  int GetNightRemindState() const;
  void SetNightRemindState(int state);

 private:
  void resetLocked();
  int meanSpeedLocked() const;
  void statsLocked(tag_NaviStaticInfo& info, unsigned int t, unsigned int r) const;
  void setTopSpeedEvent(const tag_GeoPoint& pos);
  void addEvent(const tag_GeoPoint& pos, int type);
  int64_t tickSeconds() const;

  mutable std::mutex m_mutex;
  bool m_running = false;
  unsigned int m_legStart = 0;
  bool m_hasStartTick = false;
  int64_t m_startTick = 0;
  unsigned int m_legStartRemain = 0;
  bool m_hasBrake = false;
  unsigned int m_lastBrake = 0;
  unsigned int m_prevRemain = 0;
  bool m_hasPrev = false;
  tag_GeoPoint m_prevPos{};
  int m_speeds[5] = {};
  unsigned int m_times[5] = {};
  int m_ringIndex = 0;
  int m_updates = 0;
  float m_odometer = 0;
  bool m_timingNotStarted = true;
  bool m_startedOnce = false;
  unsigned int m_hourMark = 0;
  unsigned int m_hourTime = 0;
  bool m_slow = false;
  unsigned int m_slowMark = 0;
  int m_nightRemind = 0;
  std::vector<tag_EventTip> m_events;
  tag_NaviStaticInfo m_info;
  DriveDetail m_detail;
};
