/*
 * Turns short segment descriptions into a complete route by walking from the start point and
 * laying each segment where the last one ended. Shape points, links and link attributes are filled
 * first, then the route's own update runs, and times, end points and the valid flag follow. A team
 * is several such routes from one start, built while the manager is locked.
 */
#include "walk_route_builder.hpp"

#include <cmath>

#include "vudo/baselib/tool_kit.hpp"

namespace vudo_test {

using VUDO_BaseLib::ToolKit;

tag_GeoPoint walk_offset(const tag_GeoPoint& from, double heading, double metres) {
  const double lat = from.y / ToolKit::kUnitsPerDegree;
  const double rad = heading * 3.14159265358979323846 / 180;
  // About 110,946 m per degree of latitude, so 100 m north moves y by some 3,245 units. The
  // longitude scale is taken at the starting latitude only, which suits short distances.
  const double mPerDegLat = 3600 * 0.03081841820987654 * 1000;
  const double mPerDegLon = ToolKit::DIST_LATI_PER_DEGREE(lat) * 1000;
  const double dx = metres * std::sin(rad) / mPerDegLon * ToolKit::kUnitsPerDegree;
  const double dy = metres * std::cos(rad) / mPerDegLat * ToolKit::kUnitsPerDegree;
  return {static_cast<uint32_t>(std::llround(from.x + dx)), static_cast<uint32_t>(std::llround(from.y + dy))};
}

static uint8_t At(const std::vector<uint8_t>& v, size_t i) { return i < v.size() ? v[i] : 0; }

void build_walk_route(vudo::CRoute& route, const tag_GeoPoint& start, const std::vector<WalkSeg>& segs,
                      int firstTableIndex) {
  tag_GeoPoint at = start;
  for (const WalkSeg& decl : segs) {
    int index = 0;
    vudo::CRouteSegment& seg = *route.CreateSegment(index);
    // Rounds up: 50 m in steps of 20 gives 3 stretches, with points at 20, 40 and 50. At least one
    // stretch keeps two points in a segment of 0 m.
    const int stretches = std::max(1, (decl.metres + decl.step - 1) / decl.step);
    seg.shapePoints.push_back(at);
    for (int i = 1; i <= stretches; ++i) {
      const double d = std::min<double>(decl.metres, double(i) * decl.step);
      // Measured from the segment's start each time, so rounding to whole units does not add up.
      seg.shapePoints.push_back(walk_offset(at, decl.heading, d));
    }
    size_t link = 0;
    // With 5 stretches and perLink 2, links start at points 0, 2 and 4, the last covering one
    // stretch. The lower bound of 1 keeps the loop advancing.
    for (int p = 0; p < stretches; p += std::max(1, decl.perLink), ++link) {
      seg.linkFirstPoints.push_back(static_cast<uint16_t>(p));
      vudo::CLinkSeg l;
      l.ioFlag = At(decl.forks, link);
      l.trafficLight = At(decl.lights, link);
      l.attributeIndex = static_cast<uint16_t>(link);
      seg.links.push_back(l);
      seg.attributeWords.push_back(
          vudo::LinkAttribute::Make(At(decl.linkTypes, link), At(decl.formWays, link), 0, 0, 0, 0));
    }
    seg.tableIndex = static_cast<uint16_t>(firstTableIndex + index);
    seg.mainAction = decl.main;
    seg.assistantAction = decl.assist;
    seg.walkType = decl.walkType;
    seg.indoor = decl.indoor;
    seg.floor = decl.floor;
    seg.roadName.assign(decl.name.begin(), decl.name.end());
    at = seg.shapePoints.back();
  }
  route.DataUpdate();
  for (int i = 0; i < route.GetSegmentNum(); ++i) {
    vudo::CRouteSegment* seg = route.GetSegment(i);
    // Lengths are not set in this function, so they are read only after DataUpdate; a length of
    // 200 gives 160.
    seg->time = seg->length * 4 / 5;
  }
  route.endLon = at.x / ToolKit::kUnitsPerDegree;
  route.endLat = at.y / ToolKit::kUnitsPerDegree;
  route.startLon = start.x / ToolKit::kUnitsPerDegree;
  route.startLat = start.y / ToolKit::kUnitsPerDegree;
  route.SetIsRouteOK(1);
}

std::vector<int> add_walk_team(vudo::IRouteManager& manager, const tag_GeoPoint& start,
                               const std::vector<std::vector<WalkSeg>>& routes) {
  std::vector<int> ids;
  manager.Lock();
  const int team = manager.CreateNewTeam();
  int table = 0;
  for (const auto& segs : routes) {
    const int index = manager.CreateRoute();
    // Leaves the loop rather than the function so that Unlock still runs; the returned list is
    // then shorter than the input.
    if (index < 0) break;
    auto* route = static_cast<vudo::CRoute*>(manager.GetRoute(index));
    route->SetTeamID(team);
    build_walk_route(*route, start, segs, table);
    // Numbering runs on across the team: after a route of 3 segments the next starts at 3.
    table += static_cast<int>(segs.size());
    ids.push_back(route->GetUniqueID());
  }
  manager.Unlock();
  return ids;
}

}  // namespace vudo_test
