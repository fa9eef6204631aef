/*
 * Puts the navigation status record into its starting state and filters some of the values and
 * texts written to it. The constructor only calls the reset, so a new record and a reset one are
 * equal. Texts are copied into storage of the record, so a caller may drop its string after the
 * call.
 */
#include "raz/core/route/navi_status.hpp"

#include <algorithm>
#include <cstring>

CNaviStatus::CNaviStatus() { ResetAllMapStatus(); }

CNaviStatus::~CNaviStatus() { delete[] m_cifa; }

void CNaviStatus::ResetAllMapStatus() {
  m_gpsX = 418640212u;  // 116.2889 E
  m_gpsY = 143941276u;  // 39.9837 N
  m_totalDist = 0;
  m_totalRemainDist = 0;
  m_totalRemainTime = 0;
  m_segmentNo = -1;
  m_linkNo = -1;
  m_pointNo = -1;
  m_segmentRemainDist = 0;
  m_segmentRemainTime = 0;
  m_simNaviSpeed = 60;
  m_playOneWordUseTime = 280;
  m_oldTmcRouteIndex = -1;
  m_newTmcRouteIndex = -1;
  m_isStartEmulator = 0;
  m_isStartNavi = 0;
  m_rerouteState = 0;
  m_validGPS = 0;
  m_playTrafficRadio = 1;
  m_voicePrompt = 1;
  m_eleyePrompt = 1;
  m_netStatus = 0;
  m_routeCalcType = 0;
  std::memset(m_nearRoad, 0, sizeof m_nearRoad);
  std::memset(m_nextRoad, 0, sizeof m_nextRoad);
  m_crossDisplayMode = 1;
  m_tmcRerouteStrategy = 1;
  m_routeUID = -1;
  m_requestRouteType = 0;
  m_requestRouteFlag = 0;
  // The pointer starts as null, so this delete does nothing on the first call. On a later reset, a
  // pointer obtained earlier from GetCifa ends here.
  delete[] m_cifa;
  m_cifa = new char[kInitialCifaCapacity]();
  m_cifaCapacity = kInitialCifaCapacity;
  m_etaRestrictionFlag = -1;
}

unsigned int CNaviStatus::SetSimNaviSpeed(unsigned int v) {
  m_simNaviSpeed = std::min(v, 200u);
  return m_simNaviSpeed;
}

void CNaviStatus::copyRoadText(char* field, const char* text) {
  std::memset(field, 0, kRoadTextSize);
  if (text == nullptr) return;
  // At most 63 bytes go into a field already zeroed, so a terminating zero remains even when the
  // text is cut.
  std::memcpy(field, text, strnlen(text, kRoadTextSize - 1));
}

void CNaviStatus::SetNearRoad(const char* text) { copyRoadText(m_nearRoad, text); }

void CNaviStatus::SetNextRoad(const char* text) { copyRoadText(m_nextRoad, text); }

void CNaviStatus::SetCrossDisplayMode(int v) {
  if (v >= 0 && v <= 2) m_crossDisplayMode = v;
}

void CNaviStatus::SetTMCRerouteStrategy(int v) {
  if (v >= 0 && v <= 2) m_tmcRerouteStrategy = v;
}

void CNaviStatus::SetCifa(const char* text) {
  if (text == nullptr) {
    std::memset(m_cifa, 0, size_t(m_cifaCapacity));
    return;
  }
  size_t len = std::strlen(text);
  if (len <= size_t(m_cifaCapacity) - 1) {
    std::memset(m_cifa, 0, size_t(m_cifaCapacity));
    std::memcpy(m_cifa, text, len);
    return;
  }
  // A text of 512 bytes no longer fits the initial buffer, because its zero needs one byte more;
  // the capacity then becomes 513.
  char* grown = new char[len + 1];
  std::memcpy(grown, text, len + 1);
  delete[] m_cifa;
  m_cifa = grown;
  m_cifaCapacity = int(len + 1);
}
