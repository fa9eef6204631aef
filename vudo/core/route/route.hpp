#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "raz/baselib/mc_mutex.hpp"
#include "vudo/core/route/child_poi.hpp"
#include "vudo/core/route/i_route.hpp"

namespace vudo {

// The walking route. Filled only while invalid (under the route manager's
// lock); once SetIsRouteOK has made it valid it is read-only, so readers on
// other threads need no lock beyond the reference they hold.
class CRoute : public IRoute {
 public:
  static constexpr int kMaxChildPoints = 8;

  CRoute() = default;
  ~CRoute() override = default;
  CRoute(const CRoute&) = delete;
  CRoute& operator=(const CRoute&) = delete;

  CRouteSegment* CreateSegment(int& index) override;
  void Clear() override;
  void SetIsRouteOK(int flag) override;
  int IsRouteOK() override { return m_valid ? 1 : 0; }
  int GetSegmentNum() override { return static_cast<int>(m_segments.size()); }
  CRouteSegment* GetSegment(int index) override;
  const double* GetSegCoor(int index) override;
  int GetWholeRouteDistance() override;
  int GetWholeRouteTime() override;
  int GetRemainLength(int segment, int point, const tag_GeoPoint& position, int& total,
                      int& segmentRemain) override;
  int GetRemainTime(int segment, int distance, int& total, int& segmentTime, int unused) override;
  int GetSegTime(int index) override;
  int InitialRouteTrafficLoc() override;
  int GetLinkLength(int segment, int link) override;
  void SetStrategyInfo(uint8_t strategy, uint8_t group, int bestPath) override;
  void SetDividedSegInfo(int divided, uint16_t detailSegCount) override;
  void SetOverlapedSegCnt(uint16_t count) override { m_overlapCount = count; }
  int GetRouteStrategy() override { return m_strategy; }
  int GetGroup() override { return m_group; }
  int GetIsBestPath() override { return m_bestPath; }
  int GetIsDivided() override { return m_divided; }
  int GetDetailSegCount() override { return m_detailSegCount; }
  int GetOverlapedSegCnt() override { return m_overlapCount; }
  int DataUpdate() override;
  void SetUniqueID(int id) override { m_uniqueId = id; }
  int GetUniqueID() override { return m_uniqueId; }
  void SetTeamID(int id) override { m_teamId = id; }
  int GetTeamID() override { return m_teamId; }
  void IncreaseRefNum() override;
  void DecreaseRefNum() override;
  void Discard() override { m_discarded = true; }
  bool IsFree() override;
  bool IsDiscarded() const { return m_discarded; }
  bool IsValid() override { return m_valid && !m_discarded; }
  void SetDestDirection(int direction) override { m_destDirection = direction; }
  int GetDestDirection() override { return m_destDirection & 3; }
  int GetSegAction(int index, int& mainAction, int& assistantAction) override;
  int GetRouteTMCTime() override;

  int RefCount();
  // The sum of the shape distances (each rounded to whole metres) from shape
  // point `from` to shape point `to` of a segment, the indexes clamped to it.
  static int ShapeDistance(const CRouteSegment& seg, uint32_t from, uint32_t to);

  // Start and end of the request, in degrees, and their names and ids
  // (UTF-16; ids up to 128 units, names up to 255).
  int startDirection = 0;
  double startLon = 0, startLat = 0, endLon = 0, endLat = 0;
  std::u16string startPoiId, endPoiId, startPoiName, endPoiName;
  std::vector<tag_ChildPoiInfo> startChildPoints, endChildPoints;  // up to 8 each
  std::vector<uint8_t> trafficLocations;

 private:
  int ComputeLength(const CRouteSegment& seg, int link) const;

  std::vector<std::unique_ptr<CRouteSegment>> m_segments;
  std::vector<std::vector<double>> m_degrees;
  OS_LIB::mcMutex m_refMutex;
  int m_refCount = 0;
  std::atomic<bool> m_discarded{false};
  std::atomic<bool> m_valid{false};
  int m_teamId = 0;
  int m_uniqueId = 0;
  uint8_t m_strategy = 0;
  uint8_t m_group = 0;
  int m_bestPath = 0;
  int m_divided = 0;
  uint16_t m_detailSegCount = 0;
  uint16_t m_overlapCount = 0;
  int m_wholeDistance = -1;
  int m_wholeTime = -1;
  int m_destDirection = 0;
};

}  // namespace vudo
