#pragma once
// The read-only view through which walking guidance and the marked-POI pool
// read a walking route. It holds one reference on the route for its whole
// life and caches nothing, so every answer is the route's current state.
//
// Operations answer 1 on success and 0 when the route or the segment is
// missing or an index is out of range, with results through out-parameters,
// unless stated otherwise.

#include <cstdint>

#include "raz/baselib/geo_point.hpp"
#include "vudo/core/route/i_route.hpp"

namespace vudo {

// Engine units to degrees.
inline double transToDouble(uint32_t units) { return units / 3600000.0; }

class CRouteForDG {
 public:
  explicit CRouteForDG(IRoute* route);
  ~CRouteForDG();
  CRouteForDG(const CRouteForDG&) = delete;
  CRouteForDG& operator=(const CRouteForDG&) = delete;

  IRoute* Route() const { return m_route; }

  int GetSegmentSum(int& count) const;
  CRouteSegment* GetSegment(int index) const;
  int GetRouteLength(int& length) const;
  int GetSegPointSum(int segment, int& count) const;
  int GetSegPoint(int segment, int point, tag_GeoPoint& out) const;
  int GetSegLength(int segment, int& out) const;
  int GetSegTime(int segment, int& out) const;
  int GetSegAction(int segment, int& mainAction, int& assistantAction) const;
  int GetLinkSum(int segment, int& out) const;
  // The link whose first point is at or before `point` and whose successor
  // starts after it, else the last link.
  int GetLinkIndex(int segment, int point, int& link) const;
  int GetLinkRoadClass(int segment, int link, int& out) const;
  int GetLinkFormWay(int segment, int link, int& out) const;
  int GetLinkType(int segment, int link, int& out) const;
  int GetRoadName(int segment, int link, const char16_t*& name, int& length) const;
  // -1 for a missing segment.
  int GetWalkType(int segment) const;
  int IsIndoor(int segment) const;
  int GetFloor(int segment) const;
  int GetRemainLength(int segment, int point, const tag_GeoPoint& position, int& routeRemain,
                      int& segmentRemain) const;
  int GetRemainTime(int segment, int segmentRemainDistance, int& routeTime, int& segmentTime) const;
  // Direction of the route at a shape point, radians clockwise from north.
  int CalcPointAngle(int segment, int point, double& angle) const;
  int CalcMixForkNum(int segment, int link, int& count) const;
  int GetSegmentLastFork(int segment) const;
  // Distances from `position` (after `point`) to the end of the first and
  // second link with forks from the point's link on; all 0 without forks.
  int CalcForkInfo(int segment, int point, const tag_GeoPoint& position, int& count, int& first,
                   int& second) const;
  int HasTrafficLight(int segment, int link) const;
  // 1 light at the manoeuvre, 2 light to pass on the way, -1 none.
  int IsNotifyTrafficLight(int segment) const;
  int IsLongTunnel(int segment) const;
  // Metres from a point to the segment's last link, or -1.
  int GetPt2SegLinkDistance(int segment, const tag_GeoPoint& point) const;

 private:
  const CRouteSegment* Seg(int index) const;
  IRoute* m_route;
};

}  // namespace vudo
