#pragma once
// The guidance module's read-only view of one route: segments and their
// maneuvers, links and their attributes, shape points, names, signposts,
// lanes, cameras, traffic lights, forks, congestion ahead and the records
// needed to look up or request junction pictures.
//
// Ownership: the view holds one counted reference on the route from its
// constructor to its destructor, so the route outlives every guidance step
// that reads it. The view never changes the route.
//
// Addressing: a segment by its index, a link and a shape point by their index
// inside the segment. Results are 1 for success and 0 for failure unless an
// operation says otherwise; outputs that an operation clears first are named
// with it. Coordinates are engine units (tag_GeoPoint), lengths metres, times
// seconds.
//
// Threads: a view is used under the guidance mutex only. The route fields it
// reads are fixed once the route is handed out, except link traffic (status,
// speed, time), which traffic updates rewrite as relaxed atomics.

#include <cstdint>
#include <utility>

#include "raz/core/route/geo_types.hpp"
#include "raz/core/route/i_route.hpp"
#include "raz/core/route/link_attribute.hpp"
#include "raz/core/route/route_actions.hpp"
#include "raz/core/route/route_segment.hpp"
#include "raz/cross/cross_search_key.hpp"
#include "raz/cross/vect_cross_req_info.hpp"

// One camera of the whole-route camera list (GetAllCamera).
struct tag_DGCameraInfo {
  int32_t type = 0;
  int32_t speedLimit = 0;  // km/h
  double lon = 0;          // degrees
  double lat = 0;
};

// Engine coordinate to degrees.
double transToDouble(unsigned int value);

namespace raz {
// Shape point `index` of a segment record. The point is zeroed first and stays
// zero (result 0) when the segment is null or has no such point.
int getSegPoint(const CRouteSegment* segment, unsigned int index, tag_GeoPoint& point);
}  // namespace raz

class CRouteForDG {
 public:
  // Takes a counted reference on `route` (which may be null: every operation
  // then fails).
  explicit CRouteForDG(raz::IRoute* route);
  ~CRouteForDG();
  CRouteForDG(const CRouteForDG&) = delete;
  CRouteForDG& operator=(const CRouteForDG&) = delete;

  // --- Route and segments ---
  // Sum of the segment lengths; 0 segments give 0 and success.
  int GetRouteLength(unsigned int& length);
  int GetSegmentSum(unsigned int& count);
  raz::CRouteSegment* GetSegment(unsigned int segment);
  int IsSameRoute(raz::IRoute* route);
  // 1 when junction flag bits 0 and 2 are set, 2 when bits 1 and 3, else 0.
  int HaveCross(const raz::CRouteSegment* segment);
  int GetSegAction(unsigned int segment, raz::MainAction& main, raz::AssistantAction& assistant);
  int GetSegLength(unsigned int segment, unsigned int& length);
  // The segment's free-flow time (seconds), not its current time.
  int GetSegTime(unsigned int segment, unsigned int& seconds);
  int GetSegPointSum(unsigned int segment, unsigned int& count);
  int GetSegPoint(unsigned int segment, unsigned int point, tag_GeoPoint& out);
  int GetSegmentEndOfRoadFlag(unsigned int segment);
  // Points into the segment (not copied); null with length 0 on failure.
  const char16_t* GetTollGateName(int segment, int& length);

  // --- Links ---
  int GetLinkSum(unsigned int segment, unsigned int& count);
  int GetLinkRoadClass(unsigned int segment, unsigned int link, raz::RoadClass& roadClass);
  int GetLinkFormWay(unsigned int segment, unsigned int link, raz::Formway& formWay);
  int GetLinkType(unsigned int segment, unsigned int link, raz::LinkType& type);
  int GetLinkOwnerShip(unsigned int segment, unsigned int link, int& ownership);
  // City code: (attribute bits 52-55) << 16 | bits 32-47.
  int GetLinkAdCode(unsigned int segment, unsigned int link, unsigned int& code);
  int GetLinkLength(unsigned int segment, unsigned int link, unsigned int& length);
  int GetLinkTailAction(unsigned int segment, unsigned int link, raz::MainAction& main,
                        raz::AssistantAction& assistant);
  // Back lanes and lanes to take; both 0xFFFFFFFF (no lanes) on failure.
  int GetLinkLaneInfo(unsigned int segment, unsigned int link, unsigned int& laneInfo, unsigned int& laneSelect);
  int GetLinkParalleRoadFlag(unsigned int segment, unsigned int link);
  // The link's second flag byte, 0 on any failure.
  int GetLinkFlag(unsigned int segment, unsigned int link);
  int GetTrafficState(unsigned int segment, unsigned int link);
  int IsAtService(unsigned int segment, unsigned int link);
  int IsHaveTrafficLight(unsigned int segment, unsigned int link);
  // Name of the link in the segment's road-name pool (not copied), without
  // trailing zero units.
  int GetRoadName(unsigned int segment, unsigned int link, const char16_t*& name, int& length);
  // Sum of the lengths of the links after `link`.
  int GetLinkToExitDistance(unsigned int segment, unsigned int link, unsigned int& distance);
  // Form of way (link type) of the segment's first link, and the number of
  // leading links that share it.
  int GetFirstLinkEndWithFormWay(unsigned int segment, raz::Formway& formWay, unsigned int& linkCount);
  int GetFirstLinkEndWithLinkType(unsigned int segment, raz::LinkType& type, unsigned int& linkCount);

  // --- Shape walking and directions ---
  // Shape points of a link, its own first point to the next link's first.
  int GetLinkPointSum(unsigned int segment, unsigned int link, unsigned int& count);
  int GetLinkPoint(unsigned int segment, unsigned int link, unsigned int k, tag_GeoPoint& point);
  // The link that holds shape point `point`.
  int GetLinkIndex(unsigned int segment, unsigned int point, unsigned int& link);
  // The shape point after (segment, point), crossing into the next segment.
  int GetNextShapePointID(unsigned int segment, unsigned int point, unsigned int& outSegment,
                          unsigned int& outPoint);
  // The place `distance` metres ahead of `position` along the shape; the
  // position lies on the edge that starts at (segment, point).
  int GetNextLocation(unsigned int segment, unsigned int point, const tag_GeoPoint& position, unsigned int distance,
                      unsigned int& outSegment, unsigned int& outPoint, tag_GeoPoint& outPosition);
  // The point `distance` metres into the segment along its shape (its last
  // point when the segment is shorter). 0 for a segment without points.
  int CalcSegPoint(unsigned int segment, unsigned int distance, tag_GeoPoint& point);
  // Heading in whole degrees of the shape edge leaving the point.
  int CalcPointAngle_Degree(unsigned int segment, unsigned int point, int& degrees);
  // Direction in radians of the segment's first (mode -1) or last (any other
  // mode) `metres`; `point` receives the far end of that stretch. -1.0 when
  // the segment is missing or has fewer than 2 shape points.
  float calcSegDirection(unsigned int segment, tag_GeoPoint& point, int mode, unsigned int metres);

  // --- Junctions ---
  int GetSegCrossInfo(unsigned int segment, tag_CrossSearchKey& key);
  int GetSegVecCrossInfo(unsigned int segment, tag_VectCrossReqInfo& request);

  // --- Signposts ---
  // Writes the signpost items of the kinds guidance speaks, joined by U+FF0C;
  // `length` is the capacity in code units on entry, the used length on
  // return. Returns the number of items written.
  int GetTarget(unsigned int segment, int maxItems, char16_t* buffer, int& length);

  // --- Forks ---
  int CalcMixForkNum(unsigned int segment, unsigned int link, int& count);
  int GetFirstMixForkDist(unsigned int segment, unsigned int& distance);
  int CalcForkInfo(unsigned int segment, unsigned int point, const tag_GeoPoint& position, int& count,
                   unsigned int& toFirst, unsigned int& toSecond);

  // --- Cameras, tolls, tunnels ---
  // Every camera of the route in route order; an array allocation owned by
  // the caller (delete[]), null when there is no route or no camera.
  tag_DGCameraInfo* GetAllCamera(int& count);
  int GetChargeInfo(unsigned int segment, unsigned int& tollLength, unsigned int& tollCost);
  // 1 when the segment's leading tunnel links add up to more than 1000 m.
  int IsLongTunnel(unsigned int segment);

  // --- Congestion ahead (from `remaining` metres before the segment's end) ---
  int GetDistToNextCongestion(unsigned int segment, unsigned int remaining, unsigned int& distance,
                              int& reachedEnd);
  int GetCongestionDist(unsigned int segment, unsigned int remaining, unsigned int& length,
                        unsigned int& jamLength, int& reachedEnd);
  // One link of GetCongestionDist: adds the link part ahead (`part` metres,
  // traffic status `status`) to the running totals; 1 when the walk ends here.
  static int isSumQuit(unsigned int status, unsigned int part, unsigned int& length, unsigned int& jamLength,
                       unsigned int& gap, int& slowMet);

  // --- Traffic lights at the maneuver at the segment's end ---
  int HaveTrafficLight(unsigned int segment, unsigned int& distance);
  int GetLastTwoTrafficLight(unsigned int segment, unsigned int fromLink, unsigned int& distance);
  int GetFrontTrafficLight(unsigned int segment, int link, unsigned int maxDistance, int& count,
                           unsigned int& distance, int& lightLink, int& isLight);
  int GetAllTrafficLight(unsigned int segment, unsigned int maxDistance, int& count, unsigned int& distance,
                         int& firstLink, int& hasLight);

  // --- Curves and slopes (the reply carries none: a decoded route answers
  // no curve and no slope; see RouteGuidanceExtras) ---
  // The number of curve points of a link (0 without any). Fails for a
  // missing link.
  int GetLinkCurveSum(unsigned int segment, unsigned int link, unsigned int& count);
  // Curve point `index` of a link, in the order the route holds them.
  int GetLinkCurve(unsigned int segment, unsigned int link, unsigned int index, raz::RouteCurvePoint& curve);
  // The segment's slope: raz::kSlopeUp (2), raz::kSlopeDown (3), or
  // raz::kSlopeNone (0) for a level segment, one without slope data or a
  // missing segment.
  int GetSegSlope(unsigned int segment);

  // --- Remaining distance and time (the route's own computations) ---
  // Outputs 0 first; the route's result is passed through (0 without a route).
  int GetRemainLength(unsigned int segment, unsigned int point, const tag_GeoPoint& car, unsigned int& routeRemain,
                      unsigned int& segmentRemain);
  int GetRemainTime(unsigned int segment, unsigned int segmentRemain, unsigned int& routeTime,
                    unsigned int& segmentTime);

 private:
  // The segment, or null; with links: also null when it has no link array.
  raz::CRouteSegment* segmentAt(unsigned int segment);
  const raz::CLinkSeg* linkAt(unsigned int segment, unsigned int link, raz::CRouteSegment** owner = nullptr);
  int linkPointRange(const raz::CRouteSegment& seg, unsigned int link, unsigned int& first, unsigned int& last);
  // The route's curve points of one link (an empty range without any).
  std::pair<const raz::RouteCurvePoint*, const raz::RouteCurvePoint*> linkCurves(unsigned int segment,
                                                                                unsigned int link);

  raz::IRoute* m_route;
};
