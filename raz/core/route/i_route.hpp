#pragma once

#include <cstdint>

#include "raz/core/route/geo_types.hpp"
#include "raz/core/route/route_guidance_extras.hpp"
#include "raz/core/route/route_segment.hpp"
#include "raz/core/route/route_side_records.hpp"

namespace raz {

// One decoded car route as every module sees it. The route manager creates,
// hands out (as counted references) and destroys routes; the reply decoder
// fills them; guidance, vehicle position, traffic update and the facade read
// them, and traffic update writes link traffic (SetLinkStatus).
//
// Positions: a segment index plus either the last shape point passed
// (GetRemainLength) or the metres from the position to the segment's end
// (every other operation). Lengths are metres, times seconds. A bad index or
// an unfinished route gives 0, absent or -1 as each operation says.
//
// Threads: the route has no lock. The reference count and the link and
// segment traffic fields are atomics; every other field is written only while
// the route is being decoded, before the manager hands it out.
class IRoute {
 public:
  virtual CRouteSegment* CreateSegment(unsigned int& index) = 0;
  virtual void Clear() = 0;
  virtual void SetIsRouteOK(int flag) = 0;
  virtual int IsRouteOK() = 0;
  virtual unsigned int GetSegmentNum() = 0;
  virtual CRouteSegment* GetSegment(unsigned int index) = 0;
  // The segment's shape in degrees: pointCount pairs (longitude, latitude).
  virtual const double* GetSegCoor(unsigned int index) = 0;
  virtual unsigned int GetWholeRouteDistance() = 0;
  virtual int GetInitRouteTime() = 0;
  virtual void SetInitRouteTime(int seconds) = 0;
  virtual int GetRemainLength(unsigned int segment, unsigned int pointIndex, const tag_GeoPoint& car,
                              unsigned int& totalRemain, unsigned int& segmentRemain) = 0;
  virtual int GetRemainTime(unsigned int segment, unsigned int remainInSegment, unsigned int& totalTime,
                            unsigned int& segmentTime) = 0;
  virtual unsigned int GetSegTime(unsigned int index) = 0;
  virtual unsigned int GetLinkLength(unsigned int segment, unsigned int link) = 0;
  virtual int IsNearRoadBlocked(unsigned int segment, unsigned int remainInSegment, int mode) = 0;
  virtual void SetStrategyInfo(uint8_t strategy, uint8_t group, int bestPath) = 0;
  virtual void SetHasBetterETARoute(int flag, int minutes) = 0;
  virtual int GetHasBetterETARoute(int& minutes) = 0;
  virtual void SetBypassLimitedRoad(int flag) = 0;
  virtual int GetBypassLimitedRoad() = 0;
  virtual void SetDividedSegInfo(int divided, uint16_t detailSegCount) = 0;
  virtual void SetOverlapedSegCnt(uint16_t count) = 0;
  virtual uint8_t GetRouteStrategy() = 0;
  virtual uint8_t GetGroup() = 0;
  virtual int GetIsBestPath() = 0;
  virtual int GetIsDivided() = 0;
  virtual uint16_t GetDetailSegCount() = 0;
  virtual uint16_t GetOverlapedSegCnt() = 0;
  // Completes a decoded route (link times, speeds and lengths, segment totals,
  // the first ETA record, group totals). 0 without segments, else 1.
  virtual int Init() = 0;
  virtual void SetUniqueID(int id) = 0;
  virtual int GetUniqueID() = 0;
  virtual void SetTeamID(int id) = 0;
  virtual int GetTeamID() = 0;
  // Atomic; each returns the new count.
  virtual int IncreaseRefNum() = 0;
  virtual int DecreaseRefNum() = 0;
  virtual void Discard() = 0;
  // 1 when discarded and no counted reference is left.
  virtual int IsFree() = 0;
  // 1 when decoding completed and the route was not discarded.
  virtual int IsValid() = 0;
  virtual void SetDestDirection(int value) = 0;
  virtual int GetDestDirection() = 0;
  virtual int GetLinkStatus(int segment, int link, unsigned int& speed, unsigned int& status,
                            unsigned int& time, unsigned int& length) = 0;
  // Topology ids of the links from (segment, link) on, covering `metresAhead`.
  // The buffer belongs to the route and is overwritten by the next call.
  virtual const uint32_t* GetTopoIDList(int segment, int link, unsigned int metresAhead,
                                        unsigned int remainInSegment, int& count) = 0;
  // Applies a traffic update to `count` links from (segment, link) on.
  virtual int SetLinkStatus(int segment, int link, const uint32_t* times, const uint8_t* statuses,
                            int count) = 0;
  virtual int GetDataVersionNum() = 0;
  virtual void SetDataVersionNum(int version) = 0;
  virtual int GetSegAction(unsigned int index, MainAction& main, AssistantAction& assistant) = 0;
  virtual void UpdataETAInfo(unsigned int etaSeconds, unsigned int segment, unsigned int remainInSegment,
                             uint8_t status) = 0;
  virtual int IsAdviceCheck() = 0;
  virtual uint8_t GetETAStatus() = 0;
  // Via points as (longitude, latitude) pairs in degrees; computed once.
  virtual const double* GetPassCoor(int& count) = 0;
  virtual void SetNormalRouteTime(int seconds) = 0;
  virtual int GetNormalRouteTime() = 0;
  virtual void SetNaviID(const char* id) = 0;
  virtual const char* GetNaviID() = 0;
  virtual int GetInitTimeFromAToB(unsigned int segA, unsigned int remainA, unsigned int segB,
                                  unsigned int remainB) = 0;
  virtual int GetTimeFromAToB(unsigned int segA, unsigned int remainA, unsigned int segB,
                              unsigned int remainB) = 0;
  virtual void SetRouteIdxInTeam(int index) = 0;
  virtual int GetRouteIdxInTeam() = 0;
  // The Set operations below take ownership of an array allocation (a single
  // allocation for the area and the notice) and release the value they replace.
  virtual void SetPolySegments(PolymerizationSegment* groups, uint8_t count) = 0;
  virtual PolymerizationSegment* GetPolySegments(uint8_t& count) = 0;
  virtual void SetRouteIncidents(RouteIncident_t* incidents, uint8_t count) = 0;
  virtual RouteIncident_t* GetRouteIncident(uint8_t& count) = 0;
  virtual void SetJamInfo(tag_JamInfo* jams, int count) = 0;
  virtual tag_JamInfo* GetJamInfo(int& count) = 0;
  virtual void SetAvoidJamArea(AvoidJamArea_t* area) = 0;
  virtual AvoidJamArea_t* GetAvoidJamArea() = 0;
  virtual void SetRestrictionInfo(RouteRestrictionInfo_t* notice) = 0;
  virtual RouteRestrictionInfo_t* GetRestrictionInfo() = 0;
  // Curve points and segment slopes for guidance; null when the route has
  // none, as every decoded route (the reply carries neither).
  virtual const RouteGuidanceExtras* GetGuidanceExtras() = 0;
  virtual ~IRoute() = default;
};

}  // namespace raz
