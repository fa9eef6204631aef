#pragma once
// The walking facade's shared status record: run flags, what guidance last
// reported, the last GPS position and a few settings. The facade and the
// module frames read and write it from several threads, so every field is a
// relaxed atomic (the values are independent; no order between them is
// relied on).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace vudo {

enum CalcRouteType : int32_t { kCalcRouteNone = 0, kCalcRouteReroute = 1, kCalcRouteNew = 2 };

class CNaviStatus {
 public:
  CNaviStatus() { ResetAllMapStatus(); }
  virtual ~CNaviStatus() = default;

#define VUDO_STATUS_FIELD(Name)                                                   \
  int32_t Get##Name() const { return m_##Name.load(std::memory_order_relaxed); } \
  void Set##Name(int32_t v) { m_##Name.store(v, std::memory_order_relaxed); }
  VUDO_STATUS_FIELD(GPSGeoX)
  VUDO_STATUS_FIELD(GPSGeoY)
  VUDO_STATUS_FIELD(TotalDist)
  VUDO_STATUS_FIELD(TotalRemainDist)
  VUDO_STATUS_FIELD(TotalRemainTime)
  VUDO_STATUS_FIELD(SegmentNo)
  VUDO_STATUS_FIELD(LinkNo)
  VUDO_STATUS_FIELD(PointNo)
  VUDO_STATUS_FIELD(SegmentRemainDist)
  VUDO_STATUS_FIELD(SegmentRemainTime)
  VUDO_STATUS_FIELD(PlayOneWordUseTime)
  VUDO_STATUS_FIELD(IsStartEmulator)
  VUDO_STATUS_FIELD(IsStartNavi)
  VUDO_STATUS_FIELD(IsDgPause)
  VUDO_STATUS_FIELD(IsSimPause)
  VUDO_STATUS_FIELD(RerouteState)
  VUDO_STATUS_FIELD(ValidGPS)
  VUDO_STATUS_FIELD(VoicePrompt)
  VUDO_STATUS_FIELD(NetStatus)
  VUDO_STATUS_FIELD(RouteCalcType)
#undef VUDO_STATUS_FIELD

  int32_t GetSimNaviSpeed() const { return m_SimNaviSpeed.load(std::memory_order_relaxed); }
  // Stored at most 200 km/h.
  void SetSimNaviSpeed(int32_t v) { m_SimNaviSpeed.store(v > 200 ? 200 : v, std::memory_order_relaxed); }

  // Up to 63 bytes; null empties.
  void SetNearRoad(const char* text) { SetText(m_nearRoad, text); }
  void SetNextRoad(const char* text) { SetText(m_nextRoad, text); }
  std::string GetNearRoad() const { return GetText(m_nearRoad); }
  std::string GetNextRoad() const { return GetText(m_nextRoad); }

  void ResetAllMapStatus();

 private:
  void SetText(std::string& field, const char* text);
  std::string GetText(const std::string& field) const;

  std::atomic<int32_t> m_GPSGeoX, m_GPSGeoY, m_TotalDist, m_TotalRemainDist, m_TotalRemainTime, m_SegmentNo,
      m_LinkNo, m_PointNo, m_SegmentRemainDist, m_SegmentRemainTime, m_SimNaviSpeed, m_PlayOneWordUseTime,
      m_IsStartEmulator, m_IsStartNavi, m_IsDgPause, m_IsSimPause, m_RerouteState, m_ValidGPS, m_VoicePrompt,
      m_NetStatus, m_RouteCalcType;
  mutable std::mutex m_textMutex;
  std::string m_nearRoad, m_nextRoad;
};

}  // namespace vudo
