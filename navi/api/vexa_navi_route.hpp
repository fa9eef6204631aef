#pragma once
// The route summary the manager hands the host. Copies as a value, all of it.
//
// Ownership: a plain value, copied.

#include <cstdint>
#include <optional>
#include <vector>

#include "navi/api/vexa_navi_point.hpp"
#include "navi/api/vexa_navi_property.hpp"

class VexaNaviRoute {
  VEXA_NAVI_PROPERTY(std::int32_t, routeLength, setRouteLength, 0)  // metres
  VEXA_NAVI_PROPERTY(std::int32_t, routeTime, setRouteTime, 0)      // seconds
  VEXA_NAVI_PROPERTY(std::optional<VexaNaviPointBounds>, routeBounds, setRouteBounds, std::nullopt)
  VEXA_NAVI_PROPERTY(std::optional<VexaNaviPoint>, routeCenterPoint, setRouteCenterPoint, std::nullopt)
  VEXA_NAVI_PROPERTY(std::optional<std::vector<VexaNaviPoint>>, routeCoordinates, setRouteCoordinates, std::nullopt)
  VEXA_NAVI_PROPERTY(std::optional<VexaNaviPoint>, routeStartPoint, setRouteStartPoint, std::nullopt)
  VEXA_NAVI_PROPERTY(std::optional<VexaNaviPoint>, routeEndPoint, setRouteEndPoint, std::nullopt)
  VEXA_NAVI_PROPERTY(std::int32_t, routeSegmentCount, setRouteSegmentCount, 0)
  VEXA_NAVI_PROPERTY(std::int32_t, routeTrafficLightCount, setRouteTrafficLightCount, 0)
  VEXA_NAVI_PROPERTY(std::int64_t, routeStrategy, setRouteStrategy, 0)
  VEXA_NAVI_PROPERTY(std::int32_t, routeTollCost, setRouteTollCost, 0)
  VEXA_NAVI_PROPERTY(std::optional<std::vector<VexaNaviPoint>>, wayPoints, setWayPoints, std::nullopt)
  // Segment indexes of the way points, in order.
  VEXA_NAVI_PROPERTY(std::optional<std::vector<std::int64_t>>, wayPointsIndexes, setWayPointsIndexes, std::nullopt)

 public:
  VexaNaviRoute() = default;
};
