/*
 * Weighs a new traffic answer against the last one broadcast. IsPlay stores the answer as the
 * candidate and runs ordered checks where the first match decides; UpdatePlayState must follow
 * with 1 once it is spoken, or the next answer is still compared with the older broadcast.
 */
#include "raz/traffic/traffic_info_filter.hpp"

#include <climits>
#include <cstdlib>

#include "raz/baselib/tool_kit.hpp"

CTrafficInfoFilter::CTrafficInfoFilter() {
  static constexpr int kDay[4] = {300, 240, 180, 180};
  static constexpr int kNight[4] = {36000, 240, 180, 180};
  for (int c = 0; c < 4; ++c) {
    for (int g = 0; g < 3; ++g) {
      m_interval[0][c][g] = kDay[c];
      m_interval[1][c][g] = kNight[c];
    }
  }
}

int CTrafficInfoFilter::RoadGrade(int roadClass) {
  if (roadClass == 41000) return 0;
  if (roadClass == 43000) return 1;
  return 2;
}

int CTrafficInfoFilter::IsPlay(int mode, const TrafficInfo& info, int t, int speed) {
  m_candidate = info;
  const TrafficInfo& c = m_candidate;
  if (mode == kModeManual) return 1;
  const int grade = RoadGrade(c.roadClass);
  if ((c.cls == 3 || c.cls == 4) && speed > m_speedLimit[grade] && c.longitude < 0) return 0;
  if (c.nearby != 0 && c.distance >= 0 && c.distance <= 99) return 0;
  if (m_lastTime < 0) return 1;
  const int d = std::abs(t - m_lastTime);
  const bool day = IsDay(t);
  // Within 120 s of the last broadcast the answer is withheld but the make-up flag is set, so a
  // later call past 120 s passes at the next check.
  if (mode == kModeAfterTurn && (day || c.cls != 1)) {
    if (d >= 120) return 1;
    m_turnMakeUp = 1;
    return 0;
  }
  if (d >= 120 && m_turnMakeUp != 0) return 1;
  if (c.cls != m_last.cls) {
    if (c.cls == 5 || c.cls == 6 || d > 120 || m_last.cls == 5 || m_last.cls == 6) return 1;
    return 0;
  }
  if (c.cls == 0) return d > 240 ? 1 : 0;
  // Classes outside 1 to 4 never pass by age, leaving them to the change checks below.
  const int interval = (c.cls >= 1 && c.cls <= 4) ? m_interval[day ? 0 : 1][c.cls - 1][grade] : INT_MAX;
  if (d > interval) return 1;
  if (c.cls >= 2 && c.cls <= 4) {
    if (c.longitude < 0 && d >= 121 && m_last.longitude > 0) return 1;
    if (c.longitude > 0 && c.latitude > 0 && m_last.longitude > 0 && m_last.latitude > 0 &&
        RAZ_BaseLib::ToolKit::GetMapDistance_Meter(c.longitude, c.latitude, m_last.longitude, m_last.latitude) >
            1000.0) {
      return 1;
    }
  }
  if (c.id != m_last.id || c.roadClass != m_last.roadClass) return 1;
  // Integer division: a fall from 1200 to 400 gives 2 and passes, from 1100 to 400 gives 1 and
  // does not.
  if (c.eta >= 301 && std::abs(m_last.eta - c.eta) / c.eta > 1) return 1;
  if (c.cls == 5) {
    for (int i = 0; i < 3; ++i) {
      if (c.boardStates[i] != m_last.boardStates[i]) return 1;
    }
  }
  return 0;
}

void CTrafficInfoFilter::UpdatePlayState(int played, int t) {
  if (played != 1) return;
  m_last = m_candidate;
  m_lastTime = t;
  m_turnMakeUp = 0;
}
