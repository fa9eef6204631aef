#pragma once
// Decides whether a parsed front-traffic answer is worth saying: the last
// broadcast and its time are remembered, and a new answer goes through when
// it is of another kind, old enough for its kind, road grade and time of day,
// or materially changed. Manual requests always go through.

#include <atomic>
#include <cstdint>

#include "raz/traffic/traffic_info.hpp"

class IFrameForTrafficRadio;

class CTrafficInfoFilter {
 public:
  // Request modes of the traffic radio.
  static constexpr int kModeNormal = 1, kModeManual = 2, kModeAfterTurn = 3, kModeAfterBreak = 4;

  CTrafficInfoFilter();

  void SetFrame(IFrameForTrafficRadio* frame) { m_frame = frame; }
  // 1 to speak `info`, 0 to withhold it; `t` is the time of day in seconds,
  // `speed` km/h.
  int IsPlay(int mode, const TrafficInfo& info, int t, int speed);
  // With `played` 1: the last candidate becomes the last broadcast at `t`
  // and the turn make-up flag is cleared.
  void UpdatePlayState(int played, int t);
  void SetTurnMakeUp() { m_turnMakeUp = 1; }
  int TurnMakeUp() const { return m_turnMakeUp; }
  int LastTime() const { return m_lastTime; }

  static int RoadGrade(int roadClass);
  static bool IsDay(int t) { return t >= kDayStart && t < kDayEnd; }

 private:
  static constexpr int kDayStart = 18000;
  static constexpr int kDayEnd = 79200;

  int m_lastTime = -1;
  TrafficInfo m_last;
  TrafficInfo m_candidate;
  int m_interval[2][4][3];
  int m_speedLimit[3] = {50, 40, 25};
  std::atomic<int> m_turnMakeUp{0};
  IFrameForTrafficRadio* m_frame = nullptr;
};
