#pragma once

#include <cstdint>

#include "raz/core/route/relaxed_atomic.hpp"

// The engine's shared status record: where the car is on the navigation
// route, what is left of it, which modes are on, the last route request and a
// few host settings. The facade owns it; modules read it through their frames.
//
// Threads: no lock. Every number is a single 32-bit value written whole by one
// thread and read by others (relaxed atomics), and readers accept values from
// different moments. The two road texts and the "cifa" text are set before
// navigation starts and are not meant to change while other threads read them.
class CNaviStatus {
 public:
  CNaviStatus();
  virtual ~CNaviStatus();
  CNaviStatus(const CNaviStatus&) = delete;
  CNaviStatus& operator=(const CNaviStatus&) = delete;

  // Sets every field to its initial value (a fresh 512-byte cifa buffer).
  void ResetAllMapStatus();

  static constexpr int kRoadTextSize = 64;
  static constexpr int kInitialCifaCapacity = 512;

  void SetGPSGeoX(unsigned int v) { m_gpsX = v; }
  unsigned int GetGPSGeoX() const { return m_gpsX; }
  void SetGPSGeoY(unsigned int v) { m_gpsY = v; }
  unsigned int GetGPSGeoY() const { return m_gpsY; }
  void SetTotalDist(unsigned int v) { m_totalDist = v; }
  unsigned int GetTotalDist() const { return m_totalDist; }
  void SetTotalRemainDist(unsigned int v) { m_totalRemainDist = v; }
  unsigned int GetTotalRemainDist() const { return m_totalRemainDist; }
  void SetTotalRemainTime(unsigned int v) { m_totalRemainTime = v; }
  unsigned int GetTotalRemainTime() const { return m_totalRemainTime; }
  void SetSegmentNo(int v) { m_segmentNo = v; }
  int GetSegmentNo() const { return m_segmentNo; }
  void SetLinkNo(int v) { m_linkNo = v; }
  int GetLinkNo() const { return m_linkNo; }
  void SetPointNo(int v) { m_pointNo = v; }
  int GetPointNo() const { return m_pointNo; }
  void SetSegmentRemainDist(unsigned int v) { m_segmentRemainDist = v; }
  unsigned int GetSegmentRemainDist() const { return m_segmentRemainDist; }
  void SetSegmentRemainTime(unsigned int v) { m_segmentRemainTime = v; }
  unsigned int GetSegmentRemainTime() const { return m_segmentRemainTime; }
  // Stores min(v, 200) km/h and returns the stored value.
  unsigned int SetSimNaviSpeed(unsigned int v);
  unsigned int GetSimNaviSpeed() const { return m_simNaviSpeed; }
  void SetPlayOneWordUseTime(unsigned int v) { m_playOneWordUseTime = v; }
  unsigned int GetPlayOneWordUseTime() const { return m_playOneWordUseTime; }
  // Route UIDs (not indexes) kept by the silent reroute.
  void SetOldTmcRouteIndex(int v) { m_oldTmcRouteIndex = v; }
  int GetOldTmcRouteIndex() const { return m_oldTmcRouteIndex; }
  void SetNewTmcRouteIndex(int v) { m_newTmcRouteIndex = v; }
  int GetNewTmcRouteIndex() const { return m_newTmcRouteIndex; }
  void SetIsStartEmulator(int v) { m_isStartEmulator = v; }
  int GetIsStartEmulator() const { return m_isStartEmulator; }
  void SetIsStartNavi(int v) { m_isStartNavi = v; }
  int GetIsStartNavi() const { return m_isStartNavi; }
  void SetRerouteState(int v) { m_rerouteState = v; }
  int GetRerouteState() const { return m_rerouteState; }
  void SetValidGPS(int v) { m_validGPS = v; }
  int GetValidGPS() const { return m_validGPS; }
  void SetPlayTrafficRadio(int v) { m_playTrafficRadio = v; }
  int GetPlayTrafficRadio() const { return m_playTrafficRadio; }
  void SetVoicePrompt(int v) { m_voicePrompt = v; }
  int GetVoicePrompt() const { return m_voicePrompt; }
  void SetEleyePrompt(int v) { m_eleyePrompt = v; }
  int GetEleyePrompt() const { return m_eleyePrompt; }
  void SetNetStatus(int v) { m_netStatus = v; }
  int GetNetStatus() const { return m_netStatus; }
  void SetRouteCalcType(int v) { m_routeCalcType = v; }
  int GetRouteCalcType() const { return m_routeCalcType; }
  // An absent text empties the field; a longer one keeps its first 63 chars.
  void SetNearRoad(const char* text);
  const char* GetNearRoad() const { return m_nearRoad; }
  void SetNextRoad(const char* text);
  const char* GetNextRoad() const { return m_nextRoad; }
  // Only 0, 1 and 2 are stored; any other value leaves the field unchanged.
  void SetCrossDisplayMode(int v);
  int GetCrossDisplayMode() const { return m_crossDisplayMode; }
  void SetTMCRerouteStrategy(int v);
  int GetTMCRerouteStrategy() const { return m_tmcRerouteStrategy; }
  void SetRouteUID(int v) { m_routeUID = v; }
  int GetRouteUID() const { return m_routeUID; }
  void SetRequestRouteType(int v) { m_requestRouteType = v; }
  int GetRequestRouteType() const { return m_requestRouteType; }
  void SetRequestRouteFlag(int v) { m_requestRouteFlag = v; }
  int GetRequestRouteFlag() const { return m_requestRouteFlag; }
  // An absent text empties the buffer; a text that does not fit grows it to
  // length + 1 bytes.
  void SetCifa(const char* text);
  const char* GetCifa() const { return m_cifa; }
  int GetCifaCapacity() const { return m_cifaCapacity; }
  void SetEtaRestrictionFlag(int v) { m_etaRestrictionFlag = v; }
  int GetEtaRestrictionFlag() const { return m_etaRestrictionFlag; }

 private:
  static void copyRoadText(char* field, const char* text);

  raz::RelaxedAtomic<unsigned int> m_gpsX;
  raz::RelaxedAtomic<unsigned int> m_gpsY;
  raz::RelaxedAtomic<unsigned int> m_totalDist;
  raz::RelaxedAtomic<unsigned int> m_totalRemainDist;
  raz::RelaxedAtomic<unsigned int> m_totalRemainTime;
  raz::RelaxedAtomic<int> m_segmentNo;
  raz::RelaxedAtomic<int> m_linkNo;
  raz::RelaxedAtomic<int> m_pointNo;
  raz::RelaxedAtomic<unsigned int> m_segmentRemainDist;
  raz::RelaxedAtomic<unsigned int> m_segmentRemainTime;
  raz::RelaxedAtomic<unsigned int> m_simNaviSpeed;
  raz::RelaxedAtomic<unsigned int> m_playOneWordUseTime;
  raz::RelaxedAtomic<int> m_oldTmcRouteIndex;
  raz::RelaxedAtomic<int> m_newTmcRouteIndex;
  raz::RelaxedAtomic<int> m_isStartEmulator;
  raz::RelaxedAtomic<int> m_isStartNavi;
  raz::RelaxedAtomic<int> m_rerouteState;
  raz::RelaxedAtomic<int> m_validGPS;
  raz::RelaxedAtomic<int> m_playTrafficRadio;
  raz::RelaxedAtomic<int> m_voicePrompt;
  raz::RelaxedAtomic<int> m_eleyePrompt;
  raz::RelaxedAtomic<int> m_netStatus;
  raz::RelaxedAtomic<int> m_routeCalcType;
  char m_nearRoad[kRoadTextSize] = {};
  char m_nextRoad[kRoadTextSize] = {};
  raz::RelaxedAtomic<int> m_crossDisplayMode;
  raz::RelaxedAtomic<int> m_tmcRerouteStrategy;
  raz::RelaxedAtomic<int> m_routeUID;
  raz::RelaxedAtomic<int> m_requestRouteType;
  raz::RelaxedAtomic<int> m_requestRouteFlag;
  char* m_cifa = nullptr;
  int m_cifaCapacity = 0;
  raz::RelaxedAtomic<int> m_etaRestrictionFlag;
};
