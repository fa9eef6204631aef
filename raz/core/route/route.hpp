#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "raz/core/route/i_route.hpp"
#include "raz/core/route/relaxed_atomic.hpp"

namespace raz {

// The car engine's one implementation of IRoute. It owns its segments and
// side records. Totals that do not change after decoding (whole distance,
// segment degree arrays, the lengths after each segment) are built once by
// SetIsRouteOK; the via-point cache and the topology id buffer are built on
// first use under a small internal lock, so readers on several threads never
// build them twice.
class CRoute final : public IRoute {
 public:
  CRoute();
  ~CRoute() override;
  CRoute(const CRoute&) = delete;
  CRoute& operator=(const CRoute&) = delete;

  CRouteSegment* CreateSegment(unsigned int& index) override;
  void Clear() override;
  void SetIsRouteOK(int flag) override;
  int IsRouteOK() override { return m_routeOK; }
  unsigned int GetSegmentNum() override { return m_segmentCount; }
  CRouteSegment* GetSegment(unsigned int index) override;
  const double* GetSegCoor(unsigned int index) override;
  unsigned int GetWholeRouteDistance() override;
  int GetInitRouteTime() override;
  void SetInitRouteTime(int seconds) override { m_initRouteTime = seconds; }
  int GetRemainLength(unsigned int segment, unsigned int pointIndex, const tag_GeoPoint& car,
                      unsigned int& totalRemain, unsigned int& segmentRemain) override;
  int GetRemainTime(unsigned int segment, unsigned int remainInSegment, unsigned int& totalTime,
                    unsigned int& segmentTime) override;
  unsigned int GetSegTime(unsigned int index) override;
  unsigned int GetLinkLength(unsigned int segment, unsigned int link) override;
  int IsNearRoadBlocked(unsigned int segment, unsigned int remainInSegment, int mode) override;
  void SetStrategyInfo(uint8_t strategy, uint8_t group, int bestPath) override;
  void SetHasBetterETARoute(int flag, int minutes) override;
  int GetHasBetterETARoute(int& minutes) override;
  void SetBypassLimitedRoad(int flag) override { m_bypassLimitedRoad = flag; }
  int GetBypassLimitedRoad() override { return m_bypassLimitedRoad; }
  void SetDividedSegInfo(int divided, uint16_t detailSegCount) override;
  void SetOverlapedSegCnt(uint16_t count) override { m_overlappedSegCount = count; }
  uint8_t GetRouteStrategy() override { return m_strategy; }
  uint8_t GetGroup() override { return m_group; }
  int GetIsBestPath() override { return m_bestPath; }
  int GetIsDivided() override { return m_divided; }
  uint16_t GetDetailSegCount() override { return m_detailSegCount; }
  uint16_t GetOverlapedSegCnt() override { return m_overlappedSegCount; }
  int Init() override;
  // Init, except that segment i takes its link lengths from measured[i] when
  // that segment, of a route already through Init, has the same shape points
  // and link first points: its lengths were measured from that very shape,
  // so the result is the one Init computes. `measured` holds one entry per
  // segment, any of them null; a null array is plain Init. `measuredDegrees`
  // (optional, entries may be null) gives measured[i]'s shape in degrees as
  // its route's GetSegCoor holds it; a segment that takes measured[i]'s
  // lengths copies those degrees instead of converting the same points again.
  // Segments from `copiesFrom` on first become deep copies of measured[i]
  // (where that is not null), as by assignment, each just before it is
  // measured, so that its links are measured while the copy is fresh in the
  // cache; the result is that of assigning them all first and then running
  // InitWithMeasured.
  // `sharedDegrees` (optional, entries may be null) holds the owners of the
  // measuredDegrees arrays (SharedSegCoor of their routes); a segment whose
  // degrees would be copied from such an array shares it instead.
  int InitWithMeasured(const CRouteSegment* const* measured, const double* const* measuredDegrees = nullptr,
                       uint32_t copiesFrom = 0xFFFFFFFFu,
                       const std::shared_ptr<const double[]>* sharedDegrees = nullptr);
  // GetSegCoor's array with its shared owner (empty where GetSegCoor is null).
  std::shared_ptr<const double[]> SharedSegCoor(unsigned int index) const;
  void SetUniqueID(int id) override { m_uniqueId = id; }
  int GetUniqueID() override { return m_uniqueId; }
  void SetTeamID(int id) override { m_teamId = id; }
  int GetTeamID() override { return m_teamId; }
  int IncreaseRefNum() override;
  int DecreaseRefNum() override;
  void Discard() override { m_discarded.store(1); }
  int IsFree() override;
  int IsValid() override;
  void SetDestDirection(int value) override { m_destDirection = value; }
  int GetDestDirection() override { return m_destDirection & 3; }
  int GetLinkStatus(int segment, int link, unsigned int& speed, unsigned int& status, unsigned int& time,
                    unsigned int& length) override;
  const uint32_t* GetTopoIDList(int segment, int link, unsigned int metresAhead, unsigned int remainInSegment,
                                int& count) override;
  int SetLinkStatus(int segment, int link, const uint32_t* times, const uint8_t* statuses, int count) override;
  int GetDataVersionNum() override { return m_dataVersion; }
  void SetDataVersionNum(int version) override { m_dataVersion = version; }
  int GetSegAction(unsigned int index, MainAction& main, AssistantAction& assistant) override;
  void UpdataETAInfo(unsigned int etaSeconds, unsigned int segment, unsigned int remainInSegment,
                     uint8_t status) override;
  int IsAdviceCheck() override;
  uint8_t GetETAStatus() override { return m_etaStatus; }
  const double* GetPassCoor(int& count) override;
  void SetNormalRouteTime(int seconds) override { m_normalRouteTime = seconds; }
  int GetNormalRouteTime() override;
  void SetNaviID(const char* id) override;
  const char* GetNaviID() override { return m_naviId; }
  int GetInitTimeFromAToB(unsigned int segA, unsigned int remainA, unsigned int segB,
                          unsigned int remainB) override;
  int GetTimeFromAToB(unsigned int segA, unsigned int remainA, unsigned int segB, unsigned int remainB) override;
  void SetRouteIdxInTeam(int index) override { m_indexInTeam = index; }
  int GetRouteIdxInTeam() override { return m_indexInTeam; }
  void SetPolySegments(PolymerizationSegment* groups, uint8_t count) override;
  PolymerizationSegment* GetPolySegments(uint8_t& count) override;
  void SetRouteIncidents(RouteIncident_t* incidents, uint8_t count) override;
  RouteIncident_t* GetRouteIncident(uint8_t& count) override;
  void SetJamInfo(tag_JamInfo* jams, int count) override;
  tag_JamInfo* GetJamInfo(int& count) override;
  void SetAvoidJamArea(AvoidJamArea_t* area) override;
  AvoidJamArea_t* GetAvoidJamArea() override { return m_avoidJamArea; }
  void SetRestrictionInfo(RouteRestrictionInfo_t* notice) override;
  RouteRestrictionInfo_t* GetRestrictionInfo() override { return m_restriction; }
  const RouteGuidanceExtras* GetGuidanceExtras() override { return m_guidanceExtras.get(); }
  // Gives the route curve points and slopes that came from elsewhere than
  // the reply (curves sorted by segment and link); set before the route is
  // handed out. Clear drops them.
  void SetGuidanceExtras(RouteGuidanceExtras extras);

  static constexpr unsigned int kInitialSegmentCapacity = 16;
  static constexpr size_t kNaviIdSize = 36;  // 35 characters and a terminator

 private:
  // Segment at a signed or unsigned index that is valid, else null.
  CRouteSegment* segmentAt(int64_t index) const;
  // The segment has links, link first points and shape points.
  static bool hasDetails(const CRouteSegment& seg);
  int64_t lengthAfter(unsigned int segment) const;
  int64_t timeAfter(unsigned int segment) const;
  // Refills m_timeAfter for segments 0..last (the sums that include the
  // times of segments up to last + 1); does nothing before SetIsRouteOK.
  void refreshTimeAfter(uint32_t last);
  int timeFromAToB(unsigned int segA, unsigned int remainA, unsigned int segB, unsigned int remainB,
                   bool initialTimes);
  void releaseCaches();

  std::atomic<int> m_refCount{0};
  std::atomic<int> m_discarded{0};
  int32_t m_viaPointCount = -1;
  int32_t m_teamId = 0;
  int32_t m_uniqueId = 0;
  std::atomic<int> m_routeOK{0};
  uint32_t m_segmentCount = 0;
  uint8_t m_strategy = 0;
  uint8_t m_group = 0;
  int32_t m_bestPath = 0;
  int32_t m_divided = 0;
  uint16_t m_detailSegCount = 0;
  uint16_t m_overlappedSegCount = 0;
  RelaxedAtomic<int32_t> m_normalRouteTime{0};
  CRouteSegment** m_segments = nullptr;
  // Per segment its shape in degrees. The arrays are never written once made,
  // so routes of one reply whose segments have the same shape share them.
  std::shared_ptr<const double[]>* m_segmentDegrees = nullptr;
  // Shapes in degrees that Init converted or shared, kept for SetIsRouteOK so
  // that each point is converted once; with the shape buffer and count they
  // came from, so a shape changed in between is converted again.
  struct InitDegrees {
    std::shared_ptr<const double[]> degrees;
    const tag_GeoPoint* shape = nullptr;
    uint32_t points = 0;
  };
  InitDegrees* m_initDegrees = nullptr;
  uint32_t m_initDegreesCount = 0;
  void releaseInitDegrees();
  uint32_t m_segmentCapacity = kInitialSegmentCapacity;
  double* m_viaPointDegrees = nullptr;
  int32_t m_totalLinkCount = 0;
  uint32_t* m_topoIds = nullptr;
  int32_t m_destDirection = 0;
  uint32_t m_wholeDistance = 0;
  RelaxedAtomic<int32_t> m_initRouteTime{0};
  RouteIncident_t* m_incidents = nullptr;
  uint8_t m_incidentCount = 0;
  uint8_t m_groupCount = 0;
  PolymerizationSegment* m_groups = nullptr;
  int32_t m_betterRoute = 0;
  int32_t m_betterRouteMinutes = 0;
  int32_t m_bypassLimitedRoad = 0;
  char m_naviId[kNaviIdSize] = {};
  int32_t m_indexInTeam = -1;
  tag_JamInfo* m_jams = nullptr;
  int32_t m_jamCount = 0;
  AvoidJamArea_t* m_avoidJamArea = nullptr;
  RouteRestrictionInfo_t* m_restriction = nullptr;
  std::unique_ptr<const RouteGuidanceExtras> m_guidanceExtras;
  // The last ETA record; written by the ETA answer's thread, read by guidance.
  RelaxedAtomic<int32_t> m_etaAtStart{0};
  RelaxedAtomic<uint32_t> m_etaTime{0};
  RelaxedAtomic<uint32_t> m_etaSegment{0};
  RelaxedAtomic<uint32_t> m_etaDistance{0};
  RelaxedAtomic<uint32_t> m_etaSegmentTime{0};
  int32_t m_dataVersion = -1;
  RelaxedAtomic<uint8_t> m_etaStatus{0};

  // Lengths of the segments after segment i (built by SetIsRouteOK).
  uint64_t* m_lengthAfter = nullptr;
  // Current times of the segments after segment i: built by SetIsRouteOK,
  // kept by Init and by every traffic update (SetLinkStatus), so remaining
  // times are answered without summing the rest of the route. Read by
  // guidance while a traffic update may write them, as the times themselves.
  RelaxedAtomic<uint64_t>* m_timeAfter = nullptr;
  std::mutex m_cacheMutex;  // guards the lazy via-point cache and topology buffer
};

}  // namespace raz
