// The San Francisco drive of the navigation example: the tiles served as
// the map's data, the route made from their street lines, and the same
// route as the route service's reply for the car engine.

#include "examples/san_francisco_drive.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "mapkit/services/qv_map_services.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "navi/ui/vexa_navi_route_geometry.hpp"
#include "platform/graphics/context.hpp"
#include "platform/net/reachability.hpp"
#include "tools/mvt_convert/grid_set.hpp"
#include "tools/raz_replies/route_reply_encoder.hpp"
#include "tools/tile_service/city_view.hpp"
#include "tools/tile_service/sample_tile_service.hpp"

namespace vexa_example {

namespace {

namespace fs = std::filesystem;

struct LonLat {
  double lon = 0, lat = 0;
};

// Every named street line of the tiles ("road_label" lines), in degrees.
using StreetLines = std::map<std::string, std::vector<std::vector<LonLat>>>;

StreetLines ReadStreetLines(const std::vector<mvt_convert::SourceTile>& sources) {
  StreetLines streets;
  for (const mvt_convert::SourceTile& s : sources) {
    const mvt::Layer* layer = s.tile.layer("road_label");
    if (layer == nullptr || layer->extent == 0) continue;
    const double n = std::exp2(s.z);
    for (const mvt::Feature& f : layer->features) {
      const std::string* name = f.tag("name");
      if (name == nullptr || f.type != mvt::GeomType::linestring) continue;
      for (const mvt::Line& part : f.parts) {
        std::vector<LonLat> line;
        for (const mvt::Point& p : part) {
          const double x = (s.x + double(p.x) / layer->extent) / n;
          const double y = (s.y + double(p.y) / layer->extent) / n;
          line.push_back({x * 360 - 180, std::atan(std::sinh(M_PI * (1 - 2 * y))) * 180 / M_PI});
        }
        if (line.size() >= 2) streets[*name].push_back(std::move(line));
      }
    }
  }
  return streets;
}

// Metres east and north of `o` (flat: the route spans a few kilometres).
struct Metres {
  double e = 0, n = 0;
};
Metres Local(LonLat o, LonLat p) {
  const double k = 111320.0;
  return {(p.lon - o.lon) * k * std::cos(o.lat * M_PI / 180), (p.lat - o.lat) * 111320.0};
}
LonLat FromLocal(LonLat o, Metres m) {
  const double k = 111320.0;
  return {o.lon + m.e / (k * std::cos(o.lat * M_PI / 180)), o.lat + m.n / k};
}

// Where two streets cross: the mean of the crossings of their lines (the
// tiles repeat lines near their edges).
std::optional<LonLat> Corner(const StreetLines& streets, const std::string& a, const std::string& b) {
  const auto ia = streets.find(a), ib = streets.find(b);
  if (ia == streets.end() || ib == streets.end()) return std::nullopt;
  const LonLat o = ia->second.front().front();
  double sumE = 0, sumN = 0;
  int found = 0;
  for (const auto& la : ia->second) {
    for (const auto& lb : ib->second) {
      for (std::size_t i = 1; i < la.size(); ++i) {
        for (std::size_t j = 1; j < lb.size(); ++j) {
          const Metres p = Local(o, la[i - 1]), r = Local(o, la[i]);
          const Metres q = Local(o, lb[j - 1]), s = Local(o, lb[j]);
          const double dx1 = r.e - p.e, dy1 = r.n - p.n, dx2 = s.e - q.e, dy2 = s.n - q.n;
          const double den = dx1 * dy2 - dy1 * dx2;
          if (std::fabs(den) < 1e-9) continue;
          const double t = ((q.e - p.e) * dy2 - (q.n - p.n) * dx2) / den;
          const double u = ((q.e - p.e) * dy1 - (q.n - p.n) * dx1) / den;
          if (t < 0 || t > 1 || u < 0 || u > 1) continue;
          sumE += p.e + t * dx1;
          sumN += p.n + t * dy1;
          ++found;
        }
      }
    }
  }
  if (found == 0) return std::nullopt;
  return FromLocal(o, {sumE / found, sumN / found});
}

// The street's points between two of its corners, in order, ending at `to`.
std::vector<LonLat> Along(const StreetLines& streets, const std::string& name, LonLat from, LonLat to) {
  std::vector<std::pair<double, LonLat>> inside;
  const Metres d = Local(from, to);
  const double length = std::hypot(d.e, d.n);
  for (const auto& line : streets.at(name)) {
    for (const LonLat& p : line) {
      const Metres m = Local(from, p);
      const double t = (m.e * d.e + m.n * d.n) / (length * length);
      const double off = std::fabs(m.e * d.n - m.n * d.e) / length;
      if (t > 0.02 && t < 0.98 && off < 12) inside.push_back({t, p});
    }
  }
  std::sort(inside.begin(), inside.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<LonLat> out;
  for (const auto& [t, p] : inside) {
    if (out.empty() || std::hypot(Local(out.back(), p).e, Local(out.back(), p).n) > 5) out.push_back(p);
  }
  out.push_back(to);
  return out;
}

VexaNaviPoint NaviPoint(LonLat p) { return VexaNaviPoint(p.lat, p.lon); }

// The drive's route: Haight St east from Stanyan St to a way point at
// Masonic Ave and on to Divisadero St, left into Divisadero St, left into
// Golden Gate Ave and west to Masonic Ave; the corners are where the tiles'
// street lines cross, the points between them those of the streets.
std::optional<SanFranciscoRoute> MakeSanFranciscoRoute(const StreetLines& streets) {
  const auto start = Corner(streets, "Haight St", "Stanyan St");
  const auto via = Corner(streets, "Haight St", "Masonic Ave");
  const auto turn1 = Corner(streets, "Haight St", "Divisadero St");
  const auto turn2 = Corner(streets, "Divisadero St", "Golden Gate Ave");
  const auto end = Corner(streets, "Golden Gate Ave", "Masonic Ave");
  if (!start || !via || !turn1 || !turn2 || !end) return std::nullopt;
  SanFranciscoRoute r;
  auto segment = [&](const std::string& road, const std::string& next, std::int64_t icon, LonLat a, LonLat b,
                     bool lanes) {
    SanFranciscoSegment s{road, next, icon, {NaviPoint(a)}, lanes};
    for (const LonLat& p : Along(streets, road, a, b)) s.points.push_back(NaviPoint(p));
    r.segments.push_back(std::move(s));
  };
  segment("Haight St", "Haight St", 10, *start, *via, false);
  segment("Haight St", "Divisadero St", 2, *via, *turn1, true);
  segment("Divisadero St", "Golden Gate Ave", 2, *turn1, *turn2, true);
  segment("Golden Gate Ave", "", 15, *turn2, *end, false);
  for (const SanFranciscoSegment& s : r.segments) {
    for (std::size_t i = r.points.empty() ? 0 : 1; i < s.points.size(); ++i) {
      const double step = r.points.empty() ? 0 : navi::ui::calcDistanceBetweenPoint(r.points.back(), s.points[i]);
      r.metres += step;
      r.points.push_back(s.points[i]);
      r.along.push_back(r.metres);
    }
    r.segmentEnds.push_back(r.points.size() - 1);
  }
  // A speed camera (40 km/h) on Divisadero St, a red-light camera on
  // Golden Gate Ave.
  auto camera = [&](double at, std::int64_t type, std::int64_t speed) {
    VexaNaviCameraInfo c;
    c.setCameraType(type);
    c.setCameraSpeed(speed);
    std::size_t k = 1;
    while (k + 1 < r.along.size() && r.along[k] < at) ++k;
    const double f = (at - r.along[k - 1]) / std::max(r.along[k] - r.along[k - 1], 1e-9);
    c.setCoordinate(navi::ui::calcPointWithStartPoint(r.points[k - 1], r.points[k], std::clamp(f, 0.0, 1.0)));
    r.cameras.push_back(c);
    r.cameraAt.push_back(at);
  };
  camera(r.along[r.segmentEnds[1]] + 350, 0, 40);
  camera(r.along[r.segmentEnds[2]] + 380, 1, 0);
  return r;
}

}  // namespace

std::vector<VexaNaviTrafficStatus> SanFranciscoTraffic(const SanFranciscoRoute& r) {
  const double turn1 = r.along[r.segmentEnds[1]];
  // The lengths add up to the route's (the traffic bar shares them out
  // over their sum).
  const double jam = turn1 + 150 + 180 + 220 + 120;
  const std::pair<std::int64_t, double> spans[] = {
      {1, turn1 + 150}, {2, 180}, {3, 220}, {4, 120}, {1, std::max(r.metres - jam, 1.0)}};
  std::vector<VexaNaviTrafficStatus> out;
  for (const auto& [status, length] : spans) {
    VexaNaviTrafficStatus s;
    s.setStatus(status);
    s.setLength(std::int64_t(length));
    out.push_back(s);
  }
  return out;
}

platform::graphics::image LeftTurnJunctionPicture() {
  auto c = platform::graphics::context::make(200, 200, 2);
  c->fill_all(platform::graphics::color::rgb8(38, 52, 74));
  c->set_stroke_color(platform::graphics::color::rgb8(150, 156, 166));
  c->set_line_width(34);
  c->move_to(100, 200);
  c->line_to(100, 0);
  c->move_to(0, 90);
  c->line_to(200, 90);
  c->stroke_path();
  c->set_stroke_color(platform::graphics::color::rgb8(87, 235, 204));
  c->set_line_width(12);
  c->move_to(100, 190);
  c->line_to(100, 90);
  c->line_to(40, 90);
  c->stroke_path();
  c->set_fill_color(platform::graphics::color::rgb8(87, 235, 204));
  c->move_to(14, 90);
  c->line_to(44, 68);
  c->line_to(44, 112);
  c->close_path();
  c->fill_path();
  return c->make_image();
}



namespace {

// ---- the route for the car engine ----

// Links of about 250 m along the points from `from` to `to` (indices in
// the route's points), each ending at a point of the route.
std::vector<std::pair<std::size_t, std::size_t>> Links(const SanFranciscoRoute& r, std::size_t from, std::size_t to) {
  std::vector<std::pair<std::size_t, std::size_t>> links;
  std::size_t begin = from;
  for (std::size_t k = from + 1; k <= to; ++k) {
    const bool last = k == to;
    // A link ends once it is 250 m long, unless less than 100 m would be left.
    if (last || (r.along[k] - r.along[begin] >= 250 && r.along[to] - r.along[k] >= 100)) {
      links.push_back({begin, k});
      begin = k;
    }
  }
  return links;
}

std::u16string Utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

}  // namespace

std::vector<std::uint8_t> SanFranciscoRouteReply(const SanFranciscoRoute& r) {
  using namespace raz_test;
  const VexaNaviPoint& first = r.points.front();
  RouteDecl decl = RouteDecl{}.from(first.longitude(), first.latitude()).strategy(0).id("san-francisco");
  std::size_t from = 0;
  for (std::size_t s = 0; s < r.segments.size(); ++s) {
    const SanFranciscoSegment& seg = r.segments[s];
    SegmentDecl sd;
    if (seg.icon == 10) sd.via();
    if (seg.icon == 2) sd.action(raz::MainAction_TurnLeft);
    const auto links = Links(r, from, r.segmentEnds[s]);
    for (std::size_t l = 0; l < links.size(); ++l) {
      LinkDecl ld;
      ld.name(Utf16(seg.road)).road_class(4);
      for (std::size_t k = links[l].first + 1; k <= links[l].second; ++k) {
        ld.to(r.points[k].longitude(), r.points[k].latitude());
      }
      // Four lanes before a left turn: the two on the left lead there.
      if (seg.lanesBefore && l + 1 == links.size()) ld.lanes(0xFFFF0011, 0xFFFFFF11);
      for (std::size_t c = 0; c < r.cameras.size(); ++c) {
        if (r.cameraAt[c] < r.along[links[l].first] || r.cameraAt[c] >= r.along[links[l].second]) continue;
        const auto& at = r.cameras[c].coordinate();
        if (!at) continue;
        ld.camera_at(static_cast<std::uint8_t>(r.cameras[c].cameraType()),
                     static_cast<std::uint8_t>(r.cameras[c].cameraSpeed()),
                     degrees_point(at->longitude(), at->latitude()));
      }
      sd.link(std::move(ld));
    }
    decl.segment(std::move(sd));
    from = r.segmentEnds[s];
  }
  ReplyDecl reply;
  reply.route(decl);
  reply.compressed = true;
  return encode_reply(reply);
}

std::unique_ptr<SanFranciscoCity> SanFranciscoCity::Open(const fs::path& dataDir, std::string& error) {
  error.clear();
  const std::optional<fs::path> fixtures = vexa_tiles::find_fixtures();
  if (!fixtures) return nullptr;
  std::vector<mvt_convert::SourceTile> sources;
  std::size_t bytes = 0;
  if (!mvt_convert::read_sources(vexa_tiles::san_francisco_folder(*fixtures), sources, &bytes, &error)) {
    if (error.empty()) error = "the tiles could not be read";
    return nullptr;
  }
  std::optional<SanFranciscoRoute> route = MakeSanFranciscoRoute(ReadStreetLines(sources));
  if (!route) {
    error = "the streets of the route are not in the tiles";
    return nullptr;
  }
  std::unique_ptr<SanFranciscoCity> city(new SanFranciscoCity());
  city->m_route = std::move(*route);
  city->m_tiles =
      std::make_unique<vexa_tiles::SampleTileService>(mvt_convert::make_grid_set(std::move(sources), 14, 17));
  if (!city->m_tiles->Running()) {
    error = "no port for the tile service";
    return nullptr;
  }
  // The map reads the tiles from the service, with a cache of its own.
  city->m_restore = true;
  city->m_server = QVMapServices::sharedServices().internalServerAddress();
  city->m_base = QVResources::sharedResources().coreBasePath();
  platform::net::set_reachability_flags(platform::net::kReachReachable);
  QVMapServices::sharedServices().setInternalServerAddress(city->m_tiles->BaseAddress());
  std::error_code ec;
  fs::remove_all(dataDir, ec);
  fs::create_directories(dataDir, ec);
  QVResources::sharedResources().setCoreBasePath(dataDir.string());
  return city;
}

SanFranciscoCity::~SanFranciscoCity() {
  if (!m_restore) return;
  platform::net::set_reachability_flags(std::nullopt);
  QVMapServices::sharedServices().setInternalServerAddress(m_server);
  QVResources::sharedResources().setCoreBasePath(m_base);
}

}  // namespace vexa_example
