#include "tools/mvt_convert/mvt_to_vmp4.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>

#include "tools/vmp4/tile_encoder.hpp"

namespace mvt_convert {
namespace {

constexpr int kCoordBits = 12;
constexpr double kSide = 1 << kCoordBits;  // 4096

struct P {
  double x, y;
};

// A source tile placed in its grid: grid units per source unit and offset.
struct Placement {
  double scale, ox, oy;
  P map(const mvt::Point& p) const { return {ox + p.x * scale, oy + p.y * scale}; }
};

vmp4_test::Point ToGrid(P p) {
  // Grid square 0..4096 with y down here; the tile's coordinates grow north.
  // The largest coordinate, 4095, is read as the far edge 4096: a point on
  // (or rounding onto) the far edge is written so, and the area that reaches
  // it meets the next grid's without a gap.
  const double x = std::clamp(p.x, 0.0, kSide), y = std::clamp(kSide - p.y, 0.0, kSide);
  vmp4_test::Point out;
  out.x = std::min<std::int32_t>(static_cast<std::int32_t>(std::lround(x)), (1 << kCoordBits) - 1);
  out.y = std::min<std::int32_t>(static_cast<std::int32_t>(std::lround(y)), (1 << kCoordBits) - 1);
  return out;
}

// Liang-Barsky: the part of segment a-b inside the square, if any.
bool ClipSegment(P& a, P& b) {
  double t0 = 0, t1 = 1;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double p[4] = {-dx, dx, -dy, dy}, q[4] = {a.x, kSide - a.x, a.y, kSide - a.y};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  const P a0 = a;
  a = {a0.x + t0 * dx, a0.y + t0 * dy};
  b = {a0.x + t1 * dx, a0.y + t1 * dy};
  return true;
}

std::vector<std::vector<P>> ClipLine(const std::vector<P>& line) {
  std::vector<std::vector<P>> out;
  std::vector<P> current;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    P a = line[i], b = line[i + 1];
    const bool bInside = b.x >= 0 && b.x <= kSide && b.y >= 0 && b.y <= kSide;
    if (!ClipSegment(a, b)) {
      if (current.size() >= 2) out.push_back(current);
      current.clear();
      continue;
    }
    if (current.empty()) current.push_back(a);
    current.push_back(b);
    if (!bInside) {
      if (current.size() >= 2) out.push_back(current);
      current.clear();
    }
  }
  if (current.size() >= 2) out.push_back(current);
  return out;
}

// Sutherland-Hodgman against the four edges of the square.
std::vector<P> ClipRing(std::vector<P> ring) {
  auto clip = [&](auto inside, auto cross) {
    std::vector<P> out;
    for (std::size_t i = 0; i < ring.size(); ++i) {
      const P a = ring[i], b = ring[(i + 1) % ring.size()];
      const bool ia = inside(a), ib = inside(b);
      if (ia) out.push_back(a);
      if (ia != ib) out.push_back(cross(a, b));
    }
    ring = std::move(out);
  };
  auto atX = [](P a, P b, double x) { return P{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)}; };
  auto atY = [](P a, P b, double y) { return P{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y}; };
  clip([](P p) { return p.x >= 0; }, [&](P a, P b) { return atX(a, b, 0); });
  clip([](P p) { return p.x <= kSide; }, [&](P a, P b) { return atX(a, b, kSide); });
  clip([](P p) { return p.y >= 0; }, [&](P a, P b) { return atY(a, b, 0); });
  clip([](P p) { return p.y <= kSide; }, [&](P a, P b) { return atY(a, b, kSide); });
  return ring;
}

double SignedArea(const mvt::Line& ring) {
  double a = 0;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const mvt::Point& p = ring[i];
    const mvt::Point& q = ring[(i + 1) % ring.size()];
    a += static_cast<double>(p.x) * static_cast<double>(q.y) - static_cast<double>(q.x) * static_cast<double>(p.y);
  }
  return a / 2;
}

vmp4_test::Ring Grided(const std::vector<P>& points) {
  vmp4_test::Ring out;
  for (const P& p : points) {
    const vmp4_test::Point g = ToGrid(p);
    if (out.empty() || out.back().x != g.x || out.back().y != g.y) out.push_back(g);
  }
  return out;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> RoadStyle(const mvt::Feature& f) {
  const std::string* c = f.tag("class");
  if (c == nullptr) return std::nullopt;
  static const std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> kClasses = {
      {"motorway", {20001, 1}},     {"motorway_link", {20001, 1}}, {"trunk", {20001, 1}},
      {"trunk_link", {20001, 1}},   {"primary", {20001, 2}},       {"primary_link", {20001, 2}},
      {"secondary", {20001, 3}},    {"secondary_link", {20001, 3}}, {"tertiary", {20001, 3}},
      {"tertiary_link", {20001, 3}}, {"street", {20001, 4}},       {"street_limited", {20001, 4}},
      {"service", {20001, 4}},      {"link", {20001, 4}},          {"path", {20001, 5}},
      {"pedestrian", {20001, 5}},   {"track", {20001, 6}},         {"major_rail", {20010, 1}},
      {"minor_rail", {20010, 1}},
  };
  auto it = kClasses.find(*c);
  if (it == kClasses.end()) return std::nullopt;
  return it->second;
}

std::optional<std::uint32_t> AreaStyle(const std::string& layer, const mvt::Feature& f) {
  if (layer == "water") return 2;
  if (layer != "landuse") return std::nullopt;
  const std::string* c = f.tag("class");
  if (c == nullptr) return std::nullopt;
  static const std::map<std::string, std::uint32_t> kClasses = {
      {"park", 1}, {"grass", 1}, {"pitch", 1}, {"cemetery", 1}, {"golf_course", 1}, {"wood", 3}, {"scrub", 3},
      {"sand", 6}, {"industrial", 5}, {"parking", 5}, {"hospital", 4}, {"school", 4}, {"agriculture", 3}};
  auto it = kClasses.find(*c);
  if (it == kClasses.end()) return std::nullopt;
  return it->second;
}

// Road attributes: the first says which ways the road runs (1 both, 2 one
// way along its points), the second its grade (the style's sub class).
constexpr std::uint32_t kBothWays = 1, kOneWay = 2;

bool IsOneWay(const mvt::Feature& f) {
  const std::string* v = f.tag("oneway");
  return v != nullptr && (*v == "true" || *v == "1" || *v == "yes");
}

// The distance from a point (px, py), given relative to `a`, to segment a-b.
double SegmentDistance(double px, double py, const mvt::Point& a, const mvt::Point& b) {
  const double dx = static_cast<double>(b.x - a.x), dy = static_cast<double>(b.y - a.y);
  const double len = dx * dx + dy * dy;
  const double t = len > 0 ? std::clamp((px * dx + py * dy) / len, 0.0, 1.0) : 0.0;
  return std::hypot(px - t * dx, py - t * dy);
}

double SegmentDistance(const mvt::Point& p, const mvt::Point& a, const mvt::Point& b) {
  return SegmentDistance(static_cast<double>(p.x - a.x), static_cast<double>(p.y - a.y), a, b);
}

// The farthest any point of `road` lies from the lines of `label`.
double Farthest(const mvt::Feature& road, const mvt::Feature& label) {
  double worst = 0;
  for (const mvt::Line& part : road.parts)
    for (const mvt::Point& p : part) {
      double best = std::numeric_limits<double>::infinity();
      for (const mvt::Line& line : label.parts)
        for (std::size_t i = 0; i + 1 < line.size(); ++i) best = std::min(best, SegmentDistance(p, line[i], line[i + 1]));
      worst = std::max(worst, best);
      if (worst == std::numeric_limits<double>::infinity()) return worst;
    }
  return worst;
}

// The name of the street a road line runs along: the named line of the
// "road_label" layer of the same class that holds every point of the road
// within a few metres (16 units of a 4096 extent); none when no line does.
const std::string* StreetName(const mvt::Tile& tile, const mvt::Feature& road, std::uint32_t extent) {
  const mvt::Layer* labels = tile.layer("road_label");
  if (labels == nullptr || labels->extent == 0 || extent == 0) return nullptr;
  const std::string* cls = road.tag("class");
  const double limit = 16.0 * extent / 4096.0;
  const std::string* best = nullptr;
  double bestDistance = limit;
  for (const mvt::Feature& f : labels->features) {
    const std::string* name = f.tag("name");
    const std::string* c = f.tag("class");
    if (f.type != mvt::GeomType::linestring || name == nullptr || name->empty() || labels->extent != extent) continue;
    if (cls == nullptr || c == nullptr || *c != *cls) continue;
    const double d = Farthest(road, f);
    if (d <= bestDistance) {
      bestDistance = d;
      best = name;
    }
  }
  return best;
}

// Whether every point of `road` lies within `limit` of the lines of
// `label`: its points and the points along its segments at most `limit`
// apart (at most 8192 a segment), so a label line that leaves the road
// between two of its points does not cover it.
bool Covers(const mvt::Feature& label, const mvt::Feature& road, double limit) {
  double lx0 = std::numeric_limits<double>::infinity(), ly0 = lx0, lx1 = -lx0, ly1 = -lx0;
  std::vector<std::pair<const mvt::Point*, const mvt::Point*>> segments;
  for (const mvt::Line& line : label.parts)
    for (std::size_t i = 0; i < line.size(); ++i) {
      const double x = static_cast<double>(line[i].x), y = static_cast<double>(line[i].y);
      lx0 = std::min(lx0, x), ly0 = std::min(ly0, y), lx1 = std::max(lx1, x), ly1 = std::max(ly1, y);
      if (i + 1 < line.size()) segments.emplace_back(&line[i], &line[i + 1]);
    }
  if (segments.empty()) return false;
  bool any = false;
  for (const mvt::Line& part : road.parts)
    for (const mvt::Point& p : part) {
      const double x = static_cast<double>(p.x), y = static_cast<double>(p.y);
      if (x < lx0 - limit || x > lx1 + limit || y < ly0 - limit || y > ly1 + limit) return false;
      any = true;
    }
  if (!any) return false;
  // The segment that held the last point is tried first: along a street the
  // next point mostly lies by the same one.
  // The points are taken along the road unrounded: point `t` of the way
  // from `a` (0) to `b` (1).
  std::size_t last = 0;
  auto near = [&](const mvt::Point& a, const mvt::Point& b, double t) {
    auto distance = [&](std::size_t i) {
      const mvt::Point& s = *segments[i].first;
      const double px = static_cast<double>(a.x - s.x) + t * static_cast<double>(b.x - a.x);
      const double py = static_cast<double>(a.y - s.y) + t * static_cast<double>(b.y - a.y);
      return SegmentDistance(px, py, s, *segments[i].second);
    };
    if (distance(last) <= limit) return true;
    for (std::size_t i = 0; i < segments.size(); ++i)
      if (distance(i) <= limit) {
        last = i;
        return true;
      }
    return false;
  };
  for (const mvt::Line& part : road.parts) {
    if (part.size() == 1 && !near(part[0], part[0], 0)) return false;
    for (std::size_t i = 0; i + 1 < part.size(); ++i) {
      const mvt::Point& a = part[i];
      const mvt::Point& b = part[i + 1];
      const double dx = static_cast<double>(b.x - a.x), dy = static_cast<double>(b.y - a.y);
      const double steps = std::clamp(std::ceil(std::hypot(dx, dy) / limit), 1.0, 8192.0);
      const int n = static_cast<int>(steps);
      for (int k = 0; k <= n; ++k)
        if (!near(a, b, k / steps)) return false;
    }
  }
  return true;
}

// Whether a named "road_label" line of the road's class covers the whole
// road line within about a tile unit: that street is drawn from its label
// line (see AddRoadLabels), and drawing the road line too would stroke the
// same street twice.
bool DrawnByItsLabel(const mvt::Tile& tile, const mvt::Feature& road, std::uint32_t extent) {
  const mvt::Layer* labels = tile.layer("road_label");
  const std::string* cls = road.tag("class");
  if (labels == nullptr || cls == nullptr || labels->extent != extent || extent == 0) return false;
  const double limit = 1.0 * extent / 4096.0;
  for (const mvt::Feature& f : labels->features) {
    const std::string* name = f.tag("name");
    const std::string* c = f.tag("class");
    if (f.type != mvt::GeomType::linestring || name == nullptr || name->empty() || c == nullptr || *c != *cls) continue;
    if (Covers(f, road, limit)) return true;
  }
  return false;
}

void AddRoads(const mvt::Tile& tile, const Placement& at, vmp4_test::TileContent& out) {
  const mvt::Layer* layer = tile.layer("road");
  if (layer == nullptr) return;
  for (const mvt::Feature& f : layer->features) {
    if (f.type != mvt::GeomType::linestring) continue;
    const auto style = RoadStyle(f);
    if (!style) continue;
    // A two-way street its label line covers is drawn once, from that line.
    // One-way lines stay whatever covers them: they carry the direction.
    if (style->first == 20001 && !IsOneWay(f) && DrawnByItsLabel(tile, f, layer->extent)) continue;
    vmp4_test::Road road;
    road.id = f.id;
    road.style = {{style->first, style->second}};
    const bool oneWay = IsOneWay(f);
    road.attrs = std::array<std::uint32_t, 3>{oneWay ? kOneWay : kBothWays, style->second & 0xf, 0};
    // A one-way street is named like the street it belongs to, so it shows
    // its direction arrows (only named roads do). Its name label ranks
    // below the street's own (a negative fraction of its lowest level, which
    // still draws it at every zoom), so the names stand where they stood.
    const std::string* name = oneWay && style->first == 20001 ? StreetName(tile, f, layer->extent) : nullptr;
    if (name != nullptr) road.min_level = -0.5f;
    const Placement scaled{at.scale * kSide / layer->extent, at.ox, at.oy};
    for (const mvt::Line& part : f.parts) {
      std::vector<P> line;
      for (const mvt::Point& p : part) line.push_back(scaled.map(p));
      for (const std::vector<P>& piece : ClipLine(line)) {
        vmp4_test::Ring r = Grided(piece);
        if (r.size() < 2) continue;
        road.sections.push_back(std::move(r));
        if (name != nullptr) road.labels.push_back({*name, "en"});
      }
    }
    if (road.sections.size() > 15) road.labels.clear();  // a road takes at most 15 labels
    if (!road.sections.empty()) out.roads.push_back(std::move(road));
  }
}

// Street names: the "road_label" layer holds each named street once as a
// line of its own (the "road" layer's lines carry no names). Every clipped
// piece becomes a road of the street's class with the name as its label, one
// road a piece because the engine pairs a road's labels with its sections.
void AddRoadLabels(const mvt::Tile& tile, const Placement& at, vmp4_test::TileContent& out) {
  const mvt::Layer* layer = tile.layer("road_label");
  if (layer == nullptr) return;
  const Placement scaled{at.scale * kSide / layer->extent, at.ox, at.oy};
  for (const mvt::Feature& f : layer->features) {
    const std::string* name = f.tag("name");
    if (f.type != mvt::GeomType::linestring || name == nullptr || name->empty()) continue;
    const auto style = RoadStyle(f);
    if (!style || style->first != 20001) continue;
    for (const mvt::Line& part : f.parts) {
      std::vector<P> line;
      for (const mvt::Point& p : part) line.push_back(scaled.map(p));
      for (const std::vector<P>& piece : ClipLine(line)) {
        vmp4_test::Ring r = Grided(piece);
        if (r.size() < 2) continue;
        vmp4_test::Road road;
        road.id = f.id;
        road.style = {{style->first, style->second}};
        road.attrs = std::array<std::uint32_t, 3>{kBothWays, style->second & 0xf, 0};
        road.labels = {{*name, "en"}};
        road.sections.push_back(std::move(r));
        out.roads.push_back(std::move(road));
      }
    }
  }
}

// POI names from the "poi_label" layer's points, styled by their icon name:
// eating and drinking places, stations, parks, schools, hospitals, sights,
// shops, sports grounds, and the general POI style.
std::pair<std::uint32_t, std::uint32_t> PoiStyle(const mvt::Feature& f) {
  const std::string* maki = f.tag("maki");
  if (maki == nullptr) return {10007, 1};
  static const std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> kIcons = {
      {"restaurant", {10002, 1}}, {"cafe", {10002, 1}},         {"fast-food", {10002, 1}},
      {"bar", {10002, 1}},        {"beer", {10002, 1}},         {"bakery", {10002, 1}},
      {"rail", {10005, 63}},      {"rail-metro", {10005, 63}},  {"rail-light", {10005, 63}},
      {"park", {10007, 2}},       {"dog-park", {10007, 2}},     {"garden", {10007, 2}},
      {"school", {10007, 3}},     {"college", {10007, 3}},      {"library", {10007, 3}},
      {"hospital", {10007, 4}},   {"doctor", {10007, 4}},       {"pharmacy", {10007, 4}},
      {"museum", {10007, 5}},     {"art-gallery", {10007, 5}},  {"monument", {10007, 5}},
      {"attraction", {10007, 5}}, {"shop", {10007, 6}},         {"grocery", {10007, 6}},
      {"stadium", {10007, 7}},    {"pitch", {10007, 7}}};
  auto it = kIcons.find(*maki);
  return it == kIcons.end() ? std::pair<std::uint32_t, std::uint32_t>{10007, 1} : it->second;
}

void AddPois(const mvt::Tile& tile, const Placement& at, vmp4_test::TileContent& out) {
  const mvt::Layer* layer = tile.layer("poi_label");
  if (layer == nullptr) return;
  const Placement scaled{at.scale * kSide / layer->extent, at.ox, at.oy};
  for (const mvt::Feature& f : layer->features) {
    const std::string* name = f.tag("name");
    if (f.type != mvt::GeomType::point || name == nullptr || name->empty()) continue;
    for (const mvt::Line& part : f.parts)
      for (const mvt::Point& p : part) {
        const P g = scaled.map(p);
        if (g.x < 0 || g.x >= kSide || g.y < 0 || g.y >= kSide) continue;  // another grid's
        vmp4_test::Poi poi;
        poi.id = f.id;
        poi.poi_id = f.id;
        poi.location = ToGrid(g);
        const auto style = PoiStyle(f);
        poi.style = {{style.first, style.second}};
        poi.labels = {{*name, "en", 8}};
        // The label's standing is the fraction of the POI's min level (a
        // whole part of 0 keeps it shown at every zoom): the source's rank 1
        // (most important) gives 0.9, each rank below 0.1 less.
        const std::string* rank = f.tag("scalerank");
        const int r = rank != nullptr ? std::clamp(std::atoi(rank->c_str()), 1, 9) : 5;
        poi.min_level = 0.9f - 0.1f * static_cast<float>(r - 1);
        out.pois.push_back(std::move(poi));
      }
  }
}

void AddAreas(const mvt::Tile& tile, const Placement& at, bool buildings, vmp4_test::TileContent& out,
              const IndoorFootprint* indoor = nullptr) {
  for (const char* name : buildings ? std::vector<const char*>{"building"} : std::vector<const char*>{"landuse", "water"}) {
    const mvt::Layer* layer = tile.layer(name);
    if (layer == nullptr) continue;
    const Placement scaled{at.scale * kSide / layer->extent, at.ox, at.oy};
    for (const mvt::Feature& f : layer->features) {
      if (f.type != mvt::GeomType::polygon) continue;
      vmp4_test::Area area;
      area.id = f.id;
      if (buildings) {
        area.style = {{50001, 1}};
        if (indoor != nullptr && f.id == indoor->feature_id) area.name = indoor->indoor_name;
      } else {
        const auto sub = AreaStyle(name, f);
        if (!sub) continue;
        area.style = {{30002, *sub}};
      }
      std::uint32_t height = 10;
      if (const std::string* h = f.tag("height")) height = static_cast<std::uint32_t>(std::clamp(std::atof(h->c_str()), 1.0, 500.0));
      for (const mvt::Line& ring : f.parts) {
        // Outer rings only (positive area with y down): the engine fills
        // every ring it gets, so a hole would come out filled.
        if (ring.size() < 3 || SignedArea(ring) <= 0) continue;
        std::vector<P> points;
        for (const mvt::Point& p : ring) points.push_back(scaled.map(p));
        vmp4_test::Ring r = Grided(ClipRing(std::move(points)));
        if (r.size() >= 3) {
          area.rings.push_back(std::move(r));
          if (buildings) area.ring_values.push_back(height);
        }
      }
      if (area.rings.empty()) continue;
      if (buildings) {
        area.building_flag = true;
        out.buildings.push_back(std::move(area));
      } else {
        out.areas.push_back(std::move(area));
      }
    }
  }
}

}  // namespace

std::string quadkey(int z, int x, int y) {
  std::string key;
  for (int i = z; i > 0; --i) {
    const int bit = 1 << (i - 1);
    key += static_cast<char>('0' + ((x & bit) ? 1 : 0) + ((y & bit) ? 2 : 0));
  }
  return key;
}

bool parse_tile_name(const std::string& file_name, int* z, int* x, int* y) {
  int a = 0, b = 0, c = 0, used = 0;
  if (std::sscanf(file_name.c_str(), "%d-%d-%d.mvt%n", &a, &b, &c, &used) != 3 ||
      used != static_cast<int>(file_name.size()) || a < 0 || a > 20 || b < 0 || c < 0 || b >= (1 << a) ||
      c >= (1 << a))
    return false;
  *z = a;
  *x = b;
  *y = c;
  return true;
}

std::optional<IndoorFootprint> pick_indoor_building(const std::vector<SourceTile>& sources) {
  int minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1;
  for (const SourceTile& s : sources) {
    if (s.z != 15) continue;
    minX = std::min(minX, s.x), maxX = std::max(maxX, s.x), minY = std::min(minY, s.y), maxY = std::max(maxY, s.y);
  }
  const SourceTile* middle = nullptr;
  for (const SourceTile& s : sources)
    if (s.z == 15 && s.x == (minX + maxX) / 2 && s.y == (minY + maxY) / 2) middle = &s;
  if (middle == nullptr) return std::nullopt;
  const mvt::Layer* layer = middle->tile.layer("building");
  if (layer == nullptr) return std::nullopt;
  const mvt::Feature* best = nullptr;
  const mvt::Line* bestRing = nullptr;
  double bestArea = 0;
  for (const mvt::Feature& f : layer->features) {
    if (f.type != mvt::GeomType::polygon || f.id == 0) continue;
    for (const mvt::Line& ring : f.parts) {
      const double a = SignedArea(ring);
      if (ring.size() >= 4 && a > bestArea) bestArea = a, best = &f, bestRing = &ring;
    }
  }
  if (best == nullptr) return std::nullopt;
  IndoorFootprint out;
  out.feature_id = best->id;
  out.indoor_id = kIndoorBuildingId;
  for (std::uint64_t v = out.indoor_id; v != 0; v /= 36) {
    const int d = static_cast<int>(v % 36);
    out.indoor_name.insert(out.indoor_name.begin(), static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10));
  }
  const double n = 1 << middle->z;
  for (const mvt::Point& p : *bestRing) {
    const double px = (middle->x + p.x / double(layer->extent)) / n;
    const double py = (middle->y + p.y / double(layer->extent)) / n;
    const double lat = std::atan(std::sinh(M_PI * (1 - 2 * py))) * 180 / M_PI;
    out.ring.emplace_back(lat, px * 360 - 180);
  }
  if (out.ring.size() > 1 && out.ring.front() == out.ring.back()) out.ring.pop_back();
  return out;
}

std::vector<Grid> convert(const std::vector<SourceTile>& sources, int kind, int level, const IndoorFootprint* indoor) {
  std::map<std::pair<int, int>, std::vector<const SourceTile*>> byGrid;
  for (const SourceTile& s : sources) {
    if (s.z < level) continue;
    const int shift = s.z - level;
    byGrid[{s.x >> shift, s.y >> shift}].push_back(&s);
  }
  std::vector<Grid> out;
  for (const auto& [xy, tiles] : byGrid) {
    vmp4_test::TileContent content;
    content.x = static_cast<std::uint32_t>(xy.first);
    content.y = static_cast<std::uint32_t>(xy.second);
    content.level = static_cast<std::uint32_t>(level);
    content.coord_bits = kCoordBits;
    for (const SourceTile* s : tiles) {
      const int shift = s->z - level;
      const double span = kSide / (1 << shift);
      const Placement at{span / kSide, (s->x - (xy.first << shift)) * span, (s->y - (xy.second << shift)) * span};
      if (kind == 0) {
        AddRoads(s->tile, at, content);
        AddRoadLabels(s->tile, at, content);
      }
      if (kind == 1) AddAreas(s->tile, at, true, content, indoor);
      if (kind == 7) AddAreas(s->tile, at, false, content);
      if (kind == 8) AddPois(s->tile, at, content);
    }
    Grid g;
    g.name = quadkey(level, xy.first, xy.second);
    g.kind = kind;
    g.level = level;
    g.features = static_cast<int>(content.roads.size() + content.areas.size() + content.buildings.size() +
                                  content.pois.size());
    g.vmp4 = vmp4_test::encodeTile(content);
    out.push_back(std::move(g));
  }
  return out;
}

}  // namespace mvt_convert
