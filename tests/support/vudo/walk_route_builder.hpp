#pragma once
// Builds walking routes straight into the route model, for tests that need
// a route of a known shape without a reply: a polyline of segments, each
// going `metres` in a compass direction with shape points `step` metres
// apart and one link per `perLink` stretches.
//
//   std::vector<WalkSeg> segs{WalkSeg(200).act(1), WalkSeg(120).act(0, 36)};
//   vudo::CRoute route;
//   build_walk_route(route, kStart, segs);
//
// Or into a route manager as a team (`add_walk_team`), valid and listed.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "raz/baselib/geo_point.hpp"
#include "vudo/core/route/i_route_manager.hpp"
#include "vudo/core/route/route.hpp"

namespace vudo_test {

struct WalkSeg {
  explicit WalkSeg(int m = 100) : metres(m) {}
  WalkSeg& dir(double h) { heading = h; return *this; }
  WalkSeg& every(int metresPerPoint) { step = metresPerPoint; return *this; }
  WalkSeg& links(int stretches) { perLink = stretches; return *this; }
  WalkSeg& act(uint8_t m, uint8_t a = 0) { main = m; assist = a; return *this; }
  WalkSeg& walk(uint8_t type) { walkType = type; return *this; }
  WalkSeg& inside(int f = 0) { indoor = 1; floor = f; return *this; }
  WalkSeg& named(std::u16string n) { name = std::move(n); return *this; }
  WalkSeg& forksAt(std::vector<uint8_t> v) { forks = std::move(v); return *this; }
  WalkSeg& lightsAt(std::vector<uint8_t> v) { lights = std::move(v); return *this; }
  WalkSeg& formWaysAt(std::vector<uint8_t> v) { formWays = std::move(v); return *this; }
  WalkSeg& typesAt(std::vector<uint8_t> v) { linkTypes = std::move(v); return *this; }

  int metres;
  double heading = 90;  // degrees clockwise from north
  int step = 20;        // metres between shape points
  int perLink = 1;      // stretches per link
  uint8_t main = 0, assist = 0, walkType = 0, indoor = 0;
  int floor = 0;
  std::u16string name;
  // Per link (missing entries 0): fork count, traffic light, form of way,
  // link type.
  std::vector<uint8_t> forks, lights, formWays, linkTypes;
};

// About 116.4 E, 39.9 N in engine units.
constexpr tag_GeoPoint kWalkStart{419040000, 143640000};

// The point `metres` from `from` in direction `heading` (flat earth, the
// engine's own scales).
tag_GeoPoint walk_offset(const tag_GeoPoint& from, double heading, double metres);

// Fills an empty route and makes it valid. Segment times are metres x 0.8;
// team-wide segment numbers start at `firstTableIndex`.
void build_walk_route(vudo::CRoute& route, const tag_GeoPoint& start, const std::vector<WalkSeg>& segs,
                      int firstTableIndex = 0);

// Adds one team of routes (each a list of segments) to a manager; returns
// their ids in order.
std::vector<int> add_walk_team(vudo::IRouteManager& manager, const tag_GeoPoint& start,
                               const std::vector<std::vector<WalkSeg>>& routes);

}  // namespace vudo_test
