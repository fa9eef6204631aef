/*
 * Builds a small indoor map inside a given footprint and packs each floor as its own payload.
 * lay_out first fits a rectangle into the ring with Inside, then places a corridor, rooms, a lift
 * and stairs for every plan in Plans, with label styles from LabelStyleOf. Positions are worked
 * out in degrees and turned into integer offsets from the reference point as they are stored. Each
 * floor ends up twice in the result under its number, as a Building and as the payload made from
 * it.
 */
#include "tools/indoor/sample_indoor_building.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <utility>

namespace indoor_sample {
namespace {

// The layout takes the first three rooms as the north row and the next three as the south row,
// both west to east. A seventh would fall on top of the fourth.
struct Floorplan {
  int number;
  const char* shortName;
  const char* longName;
  uint16_t roomStyle;  // 31001/n
  std::vector<const char*> rooms;
};

const std::vector<Floorplan>& Plans() {
  static const std::vector<Floorplan> plans = {
      {-1, "B1", "Basement parking", 4, {"Bay A", "Bay B", "Bay C", "Bikes", "Bay D", "Bay E"}},
      {1, "F1", "Ground floor", 1, {"Bakery", "Books", "Flowers", "Coffee", "Shoes", "Pharmacy"}},
      {2, "F2", "First floor", 2, {"Noodles", "Tacos", "Sushi", "Pizza", "Salads", "Dumplings"}},
      {3, "F3", "Second floor", 4, {"Cinema", "Gym", "Clinic", "Bank", "Library", "Offices"}},
  };
  return plans;
}

// The label style of a room or facility by its kind, so each gets the icon
// of its kind: food 10002/1, the others 10003/n (lift 1, stairs 2, parking bays
// 3, health 4, shops 5, books 6, leisure 7, sports 8, services 9).
std::pair<uint16_t, uint16_t> LabelStyleOf(const std::string& name) {
  static const std::vector<std::pair<const char*, std::pair<uint16_t, uint16_t>>> kinds = {
      {"Lift", {10003, 1}},      {"Stairs", {10003, 2}},  {"Bay ", {10003, 3}},     {"Bikes", {10003, 3}},
      {"Pharmacy", {10003, 4}},  {"Clinic", {10003, 4}},  {"Flowers", {10003, 5}}, {"Shoes", {10003, 5}},
      {"Books", {10003, 6}},     {"Library", {10003, 6}}, {"Cinema", {10003, 7}},  {"Gym", {10003, 8}},
      {"Bank", {10003, 9}},      {"Offices", {10003, 9}},
  };
  for (const auto& [prefix, style] : kinds) {
    // Matches only at the start of the name, and the first hit wins: "Bay A" matches "Bay " and
    // gets 10003/3.
    if (name.rfind(prefix, 0) == 0) return style;
  }
  return {10002, 1};  // bakeries, coffee and the food court
}

// Even-odd test: counts the ring's edges that cross the point's latitude to the east of it, and an
// odd count means inside. Points are (lat, lon). An empty ring gives false, and a repeated closing
// point adds an edge that never counts.
bool Inside(const std::vector<std::pair<double, double>>& ring, double lat, double lon) {
  bool in = false;
  for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    const double yi = ring[i].first, xi = ring[i].second, yj = ring[j].first, xj = ring[j].second;
    // The first condition also keeps out edges of constant latitude, for which yj - yi would be
    // zero.
    if ((yi > lat) != (yj > lat) && lon < (xj - xi) * (lat - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

}  // namespace

IndoorBuilding lay_out(const mvt_convert::IndoorFootprint& footprint, uint64_t key) {
  IndoorBuilding out;
  out.id = footprint.indoor_name;
  const auto& ring = footprint.ring;
  // The limits start reversed, so the first point of the ring replaces all four.
  double s = 90, n = -90, w = 180, e = -180;
  for (const auto& [lat, lon] : ring) s = std::min(s, lat), n = std::max(n, lat), w = std::min(w, lon), e = std::max(e, lon);
  const double lat0 = (s + n) / 2, lon0 = (w + e) / 2;
  // The largest rectangle about the box centre, shrunk until its corners,
  // edge middles and centre lie in the footprint.
  double hs = (n - s) / 2, hw = (e - w) / 2;
  // Tries 0.9, 0.85 and so on, and stops at the first size whose nine test points all lie inside.
  // If none does, t runs down to about 0.2 and that size is used.
  double t = 0.9;
  for (; t > 0.2; t -= 0.05) {
    bool all = true;
    for (int i = -1; i <= 1 && all; ++i)
      for (int j = -1; j <= 1 && all; ++j) all = Inside(ring, lat0 + i * t * hs, lon0 + j * t * hw);
    if (all) break;
  }
  hs *= t;
  hw *= t;
  out.centreLat = lat0;
  out.centreLon = lon0;
  const double gap = hw * 0.03;
  // This is the distance from the centre line to one side, so the whole corridor takes 22% of the
  // rectangle's height.
  const double corridor = hs * 0.22;
  // Runs on across floors to keep ids distinct. A floor uses nine (corridor, six rooms, two
  // facilities), so B1 has 1000 to 1008 and F1 starts at 1009.
  int64_t nextId = 1000;
  for (const Floorplan& plan : Plans()) {
    indoor_writer::Building b;
    b.dataVersion = 1;
    b.formatVersion = 2;
    b.id = footprint.indoor_id;
    b.nameCn = "市场大厦";
    b.nameEn = "Market Hall";
    b.type = "mall";
    b.defaultFloor = 1;
    // The building's own name: a plain centred text, no icon of a kind.
    std::tie(b.labelClass, b.labelSubclass) = std::pair<uint16_t, uint16_t>{10003, 10};
    b.refLat = static_cast<float>(lat0);
    b.refLon = static_cast<float>(lon0);
    b.south = static_cast<float>(s);
    b.west = static_cast<float>(w);
    b.latSpan = static_cast<float>(n - s);
    b.lonSpan = static_cast<float>(e - w);
    // Each payload lists all the floors though it carries only one. The three lists are matched by
    // position and must grow together.
    for (const Floorplan& p : Plans()) {
      b.floorNumbers.push_back(p.number);
      b.shortNames.push_back(p.shortName);
      b.longNames.push_back(p.longName);
    }
    b.parkFloors = {-1};
    // The reference point above is a float: offsets are taken from it.
    const double rlat = b.refLat, rlon = b.refLon;
    // Near longitude 122 a float moves in steps of about 7.6e-6 degree, so measuring from lon0
    // instead could shift every point by up to some 3,800 units. An int32 holds about 2.1 degrees
    // either way. The arguments are lat, lon, while Pt stores lon first.
    auto offr = [&](double lat, double lon) {
      return indoor_writer::Pt{static_cast<int32_t>(std::lround((lon - rlon) * 1e9)),
                               static_cast<int32_t>(std::lround((lat - rlat) * 1e9))};
    };
    auto rectr = [&](double la0, double lo0, double la1, double lo1) {
      return std::vector<indoor_writer::Pt>{offr(la0, lo0), offr(la0, lo1), offr(la1, lo1), offr(la1, lo0),
                                            offr(la0, lo0)};
    };
    for (const auto& [lat, lon] : ring) b.outline.push_back(offr(lat, lon));
    indoor_writer::Floor f;
    f.name = plan.shortName;
    f.number = static_cast<int8_t>(plan.number);
    f.fill[0] = 31001, f.fill[1] = 3;
    f.line[0] = 31002, f.line[1] = 2;
    f.activeLine[0] = 31002, f.activeLine[1] = 1;
    std::vector<indoor_writer::Pt> outline;
    for (const auto& [lat, lon] : ring) outline.push_back(offr(lat, lon));
    f.outlines.push_back(outline);
    // The corridor across the middle, three rooms on each side of it.
    indoor_writer::Region hall;
    hall.name = "Corridor";
    hall.id = nextId++;
    hall.areaClass = 31001;
    hall.areaSubclass = 3;
    hall.points = rectr(lat0 - corridor, lon0 - hw, lat0 + corridor, lon0 + hw);
    f.regions.push_back(hall);
    for (size_t k = 0; k < plan.rooms.size(); ++k) {
      const bool north = k < 3;
      const int column = static_cast<int>(k % 3);
      // Each column is a third of the width, less a gap on both sides. With hw = 3 the gap is
      // 0.09, and column 1 runs from -0.91 to 0.91 about lon0.
      const double lo0 = lon0 - hw + column * (2 * hw / 3) + gap, lo1 = lon0 - hw + (column + 1) * (2 * hw / 3) - gap;
      const double la0 = north ? lat0 + corridor + gap : lat0 - hs, la1 = north ? lat0 + hs : lat0 - corridor - gap;
      indoor_writer::Region g;
      g.name = plan.rooms[k];
      g.id = nextId++;
      // Falls from 0.50 for the first room to 0.45 for the sixth, below the 1.5 of the lift and
      // stairs.
      g.priority = 0.5f - 0.01f * static_cast<float>(k);
      g.height = 1;
      std::tie(g.labelClass, g.labelSubclass) = LabelStyleOf(g.name);
      g.areaClass = 31001;
      g.areaSubclass = plan.roomStyle;
      g.label = offr((la0 + la1) / 2, (lo0 + lo1) / 2);
      g.points = rectr(la0, lo0, la1, lo1);
      g.minZoom = 18;
      g.maxZoom = 20;
      f.regions.push_back(g);
    }
    for (int side : {-1, 1}) {
      indoor_writer::Entry lift;
      lift.id = static_cast<uint64_t>(nextId++);
      lift.name = side < 0 ? "Lift" : "Stairs";
      // The way between floors is named before the building's own name,
      // which a narrow corridor may not hold beside them.
      lift.priority = 1.5f;
      // The style hangs on the name: one that LabelStyleOf does not list would get the food style
      // 10002/1.
      std::tie(lift.labelClass, lift.labelSubclass) = LabelStyleOf(lift.name);
      lift.at = offr(lat0, lon0 + side * hw * 0.8);
      lift.minZoom = 19;
      lift.maxZoom = 20;
      f.facilities.push_back(lift);
    }
    b.floors.push_back(f);
    // The payload has to be made first, because the next line moves b away.
    out.payloads[plan.number] = indoor_writer::Payload(b, key);
    out.layouts[plan.number] = std::move(b);
  }
  return out;
}

}  // namespace indoor_sample
