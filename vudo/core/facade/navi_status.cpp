/*
 * Gives the status record its starting values and guards the two road names, which need a mutex
 * because a string cannot be a plain atomic like the numeric fields.
 */
#include "vudo/core/facade/navi_status.hpp"

#include <cstring>

namespace vudo {

void CNaviStatus::ResetAllMapStatus() {
  // Until something overwrites this pair, RequestCommon can fall back on it as a start, about
  // 116.289, 39.984 degrees.
  SetGPSGeoX(418640212);
  SetGPSGeoY(143941276);
  SetTotalDist(0);
  SetTotalRemainDist(0);
  SetTotalRemainTime(0);
  SetSegmentNo(-1);
  SetLinkNo(-1);
  SetPointNo(-1);
  SetSegmentRemainDist(0);
  SetSegmentRemainTime(0);
  SetSimNaviSpeed(60);
  SetPlayOneWordUseTime(280);
  SetIsStartEmulator(0);
  SetIsStartNavi(0);
  SetIsDgPause(0);
  SetIsSimPause(0);
  SetRerouteState(0);
  SetValidGPS(0);
  SetVoicePrompt(1);
  SetNetStatus(0);
  SetRouteCalcType(kCalcRouteNone);
  SetNearRoad(nullptr);
  SetNextRoad(nullptr);
}

void CNaviStatus::SetText(std::string& field, const char* text) {
  std::lock_guard<std::mutex> lock(m_textMutex);
  // A 70-byte name keeps its first 63 bytes.
  field.assign(text != nullptr ? text : "", text != nullptr ? strnlen(text, 63) : 0);
}

std::string CNaviStatus::GetText(const std::string& field) const {
  std::lock_guard<std::mutex> lock(m_textMutex);
  return field;
}

}  // namespace vudo
