#pragma once
// The geometry of the route on the navigation map: conversions between route
// points (degrees) and map points, distances, points between two others, the
// route cut into traffic-coloured pieces and the points of the turn arrow.
// Plain functions, no state.
//
// Cutting: the traffic statuses describe the route from its start, one after
// the other, each covering its length in metres. The route is walked segment
// by segment with a running length in whole metres; a cut point is placed
// where each status ends (interpolated in the map plane inside a segment, or
// on the route point where a status ends exactly), as many in one segment as
// statuses end there, and each stretch between two cuts is one piece typed
// with its status. The last status reached runs on to the end of the route:
// a total shorter than the route gives the last status the rest of it; a
// longer one leaves the remaining statuses out. Neighbouring pieces share
// their cut point.
//
// Turn arrow: at most the last 50 m of the current segment and the first
// 50 m of the next, measured along their points.
//
// Bad input: points that are no position (NaN, infinite, latitude beyond
// ±90, longitude beyond ±180) are left out before anything is measured; zero
// or negative status lengths end their status at once; unknown status kinds
// are kept as the pieces' type (the view draws them as "no data").
//
// Ownership: plain functions and values; nothing is held.

#include <cstdint>
#include <optional>
#include <vector>

#include "mapkit/mapview/qv_geometry.hpp"
#include "navi/api/vexa_navi_point.hpp"
#include "navi/api/vexa_navi_values.hpp"

namespace navi::ui {

QVMapPoint convertNaviPointToMapPoint(const VexaNaviPoint& p);
VexaNaviPoint convertMapPointToNaviPoint(QVMapPoint p);
// Metres between two points.
double calcDistanceBetweenPoint(const VexaNaviPoint& a, const VexaNaviPoint& b);
// The point at start + rate x (end - start) in the map plane; none for a rate
// below 0 or above 1 (or NaN).
std::optional<VexaNaviPoint> calcPointWithStartPoint(const VexaNaviPoint& start, const VexaNaviPoint& end,
                                                     double rate);
bool IsValidNaviPoint(const VexaNaviPoint& p);
// The points that are positions, in order.
std::vector<VexaNaviPoint> ValidNaviPoints(const std::vector<VexaNaviPoint>& points);

struct VexaNaviRoutePiece {
  std::int64_t polylineType = 0;
  std::vector<VexaNaviPoint> points;
};

// The route cut by the statuses; nothing for fewer than 2 valid points or no
// status.
std::vector<VexaNaviRoutePiece> CutRouteByTrafficStatuses(const std::vector<VexaNaviPoint>& route,
                                                          const std::vector<VexaNaviTrafficStatus>& statuses);

inline constexpr double kTurnArrowReach = 50;  // metres on each side
// The arrow's points; nothing when either segment has no valid point.
std::vector<VexaNaviPoint> TurnArrowPoints(const std::vector<VexaNaviPoint>& currentSegment,
                                           const std::vector<VexaNaviPoint>& nextSegment);

}  // namespace navi::ui
