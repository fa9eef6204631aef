#pragma once
// A walking route as the engine's modules see it: a list of segments, built
// by the reply decoder under the route manager's lock and read by every
// module once it is valid.
//
// Reference counting: whoever holds a route across a call raises its count
// (the route manager's look-ups do) and gives it back with DecreaseRefNum.
// The manager deletes a route only when it is discarded and its count is 0.
//
// Queries answer 0 (or null) for a route that is not valid and for indexes
// out of range.

#include <cstdint>

#include "raz/baselib/geo_point.hpp"
#include "vudo/core/route/route_segment.hpp"

namespace vudo {

class IRoute {
 public:
  virtual CRouteSegment* CreateSegment(int& index) = 0;
  virtual void Clear() = 0;
  virtual void SetIsRouteOK(int flag) = 0;
  virtual int IsRouteOK() = 0;
  virtual int GetSegmentNum() = 0;
  virtual CRouteSegment* GetSegment(int index) = 0;
  // Longitude/latitude pairs in degrees, one per detailed shape point.
  virtual const double* GetSegCoor(int index) = 0;
  virtual int GetWholeRouteDistance() = 0;
  virtual int GetWholeRouteTime() = 0;
  // Remaining length from `position`, just past shape point `point` of
  // segment `segment`: to the route's end and to the segment's end.
  virtual int GetRemainLength(int segment, int point, const tag_GeoPoint& position, int& total,
                              int& segmentRemain) = 0;
  // Remaining time with `distance` metres left in `segment`.
  virtual int GetRemainTime(int segment, int distance, int& total, int& segmentTime, int unused) = 0;
  virtual int GetSegTime(int index) = 0;
  virtual int InitialRouteTrafficLoc() = 0;
  virtual int GetLinkLength(int segment, int link) = 0;
  virtual void SetStrategyInfo(uint8_t strategy, uint8_t group, int bestPath) = 0;
  virtual void SetDividedSegInfo(int divided, uint16_t detailSegCount) = 0;
  virtual void SetOverlapedSegCnt(uint16_t count) = 0;
  virtual int GetRouteStrategy() = 0;
  virtual int GetGroup() = 0;
  virtual int GetIsBestPath() = 0;
  virtual int GetIsDivided() = 0;
  virtual int GetDetailSegCount() = 0;
  virtual int GetOverlapedSegCnt() = 0;
  // Link lengths from the shape; the segment length their sum.
  virtual int DataUpdate() = 0;
  virtual void SetUniqueID(int id) = 0;
  virtual int GetUniqueID() = 0;
  virtual void SetTeamID(int id) = 0;
  virtual int GetTeamID() = 0;
  virtual void IncreaseRefNum() = 0;
  virtual void DecreaseRefNum() = 0;
  virtual void Discard() = 0;
  virtual bool IsFree() = 0;
  virtual bool IsValid() = 0;
  virtual void SetDestDirection(int direction) = 0;
  // 0 straight or not known, 1 the destination lies left, 2 right.
  virtual int GetDestDirection() = 0;
  virtual int GetSegAction(int index, int& mainAction, int& assistantAction) = 0;
  virtual int GetRouteTMCTime() = 0;
  virtual ~IRoute() = default;
};

}  // namespace vudo
