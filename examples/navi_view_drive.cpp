// The navigation view part of the navigation example: VexaNaviView over San
// Francisco.
//
// The real-world tiles (as the map example serves them, on 127.0.0.1) under a
// drive of about 3 km along named streets of the tiles' road lines: Haight St
// with a way point at Masonic Ave, Divisadero St and Golden Gate Ave (the
// corners are where the tiles' street lines cross), with a jam ahead, a
// speed camera and a red-light camera, lane words before both left turns
// and a junction picture before the first; the view in a 375 x 667-point
// window.
//
// The drive is played into the view through the calls the navigation
// manager makes (route cut by traffic, ends, turn arrow, cameras, guidance
// records in simulation, lanes, junction picture, traffic bar): the car
// engine plans and guides in coordinates east and north of 0 degrees only,
// so it cannot drive at 122 degrees west. One second of the drive is four
// frames; at its moments the window is drawn until the map is complete and
// written as OUT_DIR/navi-view/NN-<moment>.png.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "examples/navi_view_drive.hpp"
#include "mapkit/services/qv_map_services.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "navi/manager/vexa_navi_manager.hpp"
#include "navi/ui/vexa_navi_route_geometry.hpp"
#include "navi/ui/vexa_navi_view.hpp"
#include "platform/dispatch/main_queue.hpp"
#include "platform/dispatch/time_source.hpp"
#include "platform/graphics/context.hpp"
#include "platform/graphics/image.hpp"
#include "platform/net/reachability.hpp"
#include "platform/ui/compositor.hpp"
#include "platform/ui/run_loop.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/window.hpp"
#include "tools/mvt_convert/grid_set.hpp"
#include "tools/tile_service/city_view.hpp"
#include "tools/tile_service/sample_tile_service.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---- the route from the tiles' streets ----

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

// The drive's route: Haight St east from Stanyan St to a way point at
// Masonic Ave and on to Divisadero St, left into Divisadero St, left into
// Golden Gate Ave and west to Masonic Ave; the corners are where the tiles'
// street lines cross, the points between them those of the streets.
struct RouteSegment {
  std::string road, nextRoad;
  std::int64_t icon = 0;  // at its end: 2 left, 10 way point, 15 destination
  std::vector<VexaNaviPoint> points;
  bool lanesBefore = false;  // lane words before its end
};

struct SanFranciscoRoute {
  std::vector<RouteSegment> segments;
  std::vector<VexaNaviPoint> points;  // the whole route
  std::vector<double> along;          // metres at each point of `points`
  std::vector<std::size_t> segmentEnds;  // index in `points` of each segment's last point
  std::vector<VexaNaviCameraInfo> cameras;
  std::vector<double> cameraAt;  // metres along the route
  double metres = 0;
};

VexaNaviPoint NaviPoint(LonLat p) { return VexaNaviPoint(p.lat, p.lon); }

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
    RouteSegment s{road, next, icon, {NaviPoint(a)}, lanes};
    for (const LonLat& p : Along(streets, road, a, b)) s.points.push_back(NaviPoint(p));
    r.segments.push_back(std::move(s));
  };
  segment("Haight St", "Haight St", 10, *start, *via, false);
  segment("Haight St", "Divisadero St", 2, *via, *turn1, true);
  segment("Divisadero St", "Golden Gate Ave", 2, *turn1, *turn2, true);
  segment("Golden Gate Ave", "", 15, *turn2, *end, false);
  for (const RouteSegment& s : r.segments) {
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

// The traffic along the route: free flow, then slow traffic and a jam on
// Divisadero St ahead, free flow again after it.
std::vector<VexaNaviTrafficStatus> Traffic(const SanFranciscoRoute& r) {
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

// A junction picture of a left turn, heading up, in 200 x 200 points.
platform::graphics::image JunctionPicture() {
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
// Ticks until the map's grids and labels are drawn on eight frames in a
// row (at most `limit` frames).
bool DrawUntilDone(QVMapView& map, int limit) {
  platform::ui::run_loop& loop = platform::ui::run_loop::main();
  int settled = 0, frames = 0;
  long seen = map.render() ? map.render()->framesPresented() : 0;
  for (long ticks = 0; frames < limit && ticks < 50L * limit; ++ticks) {
    loop.tick();
    if (!map.render()) continue;
    const long now = map.render()->framesPresented();
    if (now == seen) continue;
    frames += int(now - seen);
    seen = now;
    int listed = 0;
    GLMapper* engine = map.render()->mapEngine();
    const bool all = engine != nullptr && vexa_tiles::kinds_drawn(engine, {0, 7, 8}, &listed) &&
                     vexa_tiles::labels_drawn(engine);
    settled = all && listed > 0 ? settled + 1 : 0;
    if (settled >= 8) return true;
  }
  return false;
}

std::string PiecesText(QVMapView& map) {
  static const char* const kNames[] = {"no data", "free flow", "slow", "congested", "heavy"};
  std::string text;
  int pieces = 0;
  for (const auto& o : map.overlays()) {
    const auto line = std::dynamic_pointer_cast<VexaNaviRoutePolyline>(o);
    if (!line) continue;
    const std::int64_t t = line->polylineType();
    if (t == VexaNaviRoutePolyline::kTurnArrow) continue;
    ++pieces;
    if (!text.empty()) text += ", ";
    text += t == VexaNaviRoutePolyline::kWholeRoute ? "plain" : kNames[t >= 0 && t <= 4 ? t : 0];
  }
  return std::to_string(pieces) + " route piece(s): " + text;
}

// Where the car is after `metres`: its point, heading (degrees clockwise
// from north) and segment.
struct CarAt {
  VexaNaviPoint point;
  std::int64_t heading = 0;
  std::size_t segment = 0;
};

CarAt PlaceCar(const SanFranciscoRoute& r, double metres) {
  std::size_t k = 1;
  while (k + 1 < r.along.size() && r.along[k] < metres) ++k;
  const double span = std::max(r.along[k] - r.along[k - 1], 1e-9);
  const double f = std::clamp((metres - r.along[k - 1]) / span, 0.0, 1.0);
  CarAt c;
  c.point = navi::ui::calcPointWithStartPoint(r.points[k - 1], r.points[k], f).value_or(r.points[k]);
  const QVMapPoint a = navi::ui::convertNaviPointToMapPoint(r.points[k - 1]);
  const QVMapPoint b = navi::ui::convertNaviPointToMapPoint(r.points[k]);
  c.heading = std::lround(std::fmod(std::atan2(b.x - a.x, a.y - b.y) * 180 / M_PI + 360, 360));
  while (c.segment + 1 < r.segmentEnds.size() && r.segmentEnds[c.segment] < k) ++c.segment;
  return c;
}

std::vector<VexaNaviPoint> SegmentPoints(const SanFranciscoRoute& r, std::size_t s) {
  return s < r.segments.size() ? r.segments[s].points : std::vector<VexaNaviPoint>();
}

}  // namespace

namespace vexa_example {

bool ShowNaviViewDrive(const fs::path& out) {
  const std::optional<fs::path> fixtures = vexa_tiles::find_fixtures();
  if (!fixtures) {
    std::printf("navi view: no San Francisco tiles (tools/fetch_mvt_fixtures.sh fetches them); not shown\n");
    return true;
  }
  std::vector<mvt_convert::SourceTile> sources;
  std::size_t bytes = 0;
  std::string error;
  if (!mvt_convert::read_sources(vexa_tiles::san_francisco_folder(*fixtures), sources, &bytes, &error)) {
    std::printf("navi view: failed: %s\n", error.c_str());
    return false;
  }
  const std::optional<SanFranciscoRoute> found = MakeSanFranciscoRoute(ReadStreetLines(sources));
  if (!found) {
    std::printf("navi view: failed: the streets of the route are not in the tiles\n");
    return false;
  }
  const SanFranciscoRoute& route = *found;
  std::printf("navi view: a drive of %.1f km through San Francisco: Haight St (way point at Masonic Ave), "
              "Divisadero St, Golden Gate Ave\n", route.metres / 1000);

  mvt_convert::GridSet grids = mvt_convert::make_grid_set(std::move(sources), 15, 17);
  vexa_tiles::SampleTileService tiles(std::move(grids));
  if (!tiles.Running()) {
    std::printf("navi view: failed: no port for the tile service\n");
    return false;
  }
  // The map reads the tiles from the service, with a cache of its own; what
  // the host had set comes back at the end.
  struct Restore {
    std::string server = QVMapServices::sharedServices().internalServerAddress();
    std::string base = QVResources::sharedResources().coreBasePath();
    ~Restore() {
      platform::net::set_reachability_flags(std::nullopt);
      QVMapServices::sharedServices().setInternalServerAddress(server);
      QVResources::sharedResources().setCoreBasePath(base);
    }
  } restore;
  platform::net::set_reachability_flags(platform::net::kReachReachable);
  QVMapServices::sharedServices().setInternalServerAddress(tiles.BaseAddress());
  std::error_code ec;
  fs::remove_all(out / "navi-view-data", ec);
  fs::create_directories(out / "navi-view", ec);
  QVResources::sharedResources().setCoreBasePath((out / "navi-view-data").string());

  int written = 0, wanted = 0;
  bool arrived = false;
  {
    platform::dispatch::scoped_manual_clock uiClock;
    platform::ui::window::ptr window = platform::ui::window::make(platform::ui::screen::main().bounds());
    std::shared_ptr<VexaNaviView> view = VexaNaviView::initWithFrame(window->bounds());
    if (!view) {
      std::printf("navi view: failed: no navigation view (are Vexa.bundle and VexaNavi.bundle beside the program?)\n");
      return false;
    }
    window->add_subview(view);
    window->make_key_and_visible();
    platform::ui::run_loop& loop = platform::ui::run_loop::main();
    // Traffic colours the route; the sample tile service has no live
    // traffic tiles, so the map's own traffic layer stays off.
    view->setShowTrafficLayer(true);
    view->internalMapView()->setShowTraffic(false);
    view->setCameraDegree(40);
    view->setNaviType(1);
    view->setNaviMode(2);

    auto picture = [&](const std::string& name) {
      ++wanted;
      const bool drawn = DrawUntilDone(*view->internalMapView(), 1500);
      const fs::path file = out / "navi-view" / (name + ".png");
      const bool saved = platform::graphics::save_png(file, platform::ui::compositor::snapshot(*window));
      written += saved ? 1 : 0;
      QVMapView& map = *view->internalMapView();
      const CLLocationCoordinate2D car =
          view->carAnnotation() ? view->carAnnotation()->coordinate() : CLLocationCoordinate2DMake(0, 0);
      std::printf("  navi-view/%-18s zoom %4.1f  tilt %2.0f  rotation %3.0f  car %.5f, %.5f\n", (name + ".png").c_str(),
                  map.zoomLevel(), map.cameraDegree(), map.rotationDegree(), car.latitude, car.longitude);
      std::printf("      %s%s%s%s%s%s -> %s%s\n", PiecesText(map).c_str(),
                  view->turnArrowPolyline() ? ", turn arrow" : "",
                  !view->speedView()->hidden() ? ", speed limit badge" : "",
                  !view->cameraView()->hidden() ? ", camera badge" : "",
                  !view->crossImageView()->hidden() ? ", junction picture" : "",
                  view->laneInfoView() && !view->laneInfoView()->hidden() ? ", lanes" : "", file.string().c_str(),
                  drawn ? "" : " (map not complete)");
    };

    // What the manager sends when a route is shown: the route, its ends,
    // the turn arrow into the second segment, the cameras from the first
    // and, driving with traffic on, the route cut by traffic.
    const std::vector<VexaNaviTrafficStatus> traffic = Traffic(route);
    view->VexaNaviViewShowRouteWithCoordianteArray(route.points);
    view->VexaNaviViewShowRouteStartPoint(route.points.front(), route.points.back(),
                                          std::vector<VexaNaviPoint>{route.segments[0].points.back()});
    view->VexaNaviViewShowRouteWithCoordianteArray(route.points, traffic);
    view->VexaNaviViewUpdateTrafficBarViewWithTrafficStatuses(traffic);
    view->VexaNaviViewUpdateTrafficBarViewWithPositionPercent(0);
    view->VexaNaviViewUpdateInternalMapViewToNaviModeWithPoint(route.points.front());

    const double speed = 12.5;  // metres per second, 45 km/h
    std::size_t segment = 0, camera = 0;
    bool arrow = false, lanes = false, junction = false;
    std::vector<double> frameMs;
    auto frameStart = std::chrono::steady_clock::now();
    int index = 0;
    auto next = [&](const char* moment) {
      char name[64];
      std::snprintf(name, sizeof name, "%02d-%s", index++, moment);
      picture(name);
      frameStart = std::chrono::steady_clock::now();
    };
    std::vector<bool> taken(8, false);
    for (int second = 0;; ++second) {
      const double metres = std::min(second * speed, route.metres);
      const CarAt car = PlaceCar(route, metres);
      // A new segment: the turn arrow into the next one (none on the last).
      if (!arrow || car.segment != segment) {
        segment = car.segment;
        arrow = true;
        if (segment + 1 < route.segments.size()) {
          view->VexaNaviViewUpdateTurnArrowPolylineWithCurrentSegCoor(SegmentPoints(route, segment),
                                                                      SegmentPoints(route, segment + 1));
        } else {
          view->VexaNaviViewHideTurnArrowPolyline();
        }
      }
      // The cameras ahead: the current one and the next.
      while (camera < route.cameras.size() && route.cameraAt[camera] < metres) ++camera;
      std::vector<VexaNaviCameraInfo> ahead(route.cameras.begin() + std::ptrdiff_t(camera), route.cameras.end());
      if (ahead.size() > 2) ahead.resize(2);
      view->VexaNaviViewShowCameraWithCameraArray(ahead);

      const double segmentEnd = route.along[route.segmentEnds[segment]];
      VexaNaviInfo info;
      info.setCarCoordinate(car.point);
      info.setCarDirection(car.heading);
      info.setCurrentSegmentIndex(std::int64_t(segment));
      info.setSegmentRemainDistance(std::lround(segmentEnd - metres));
      info.setRouteRemainDistance(std::lround(route.metres - metres));
      info.setRouteRemainTime(std::lround((route.metres - metres) / speed));
      info.setIconType(route.segments[segment].icon);
      info.setCurrentRoadName(route.segments[segment].road);
      info.setNextRoadName(segment + 1 < route.segments.size() ? route.segments[segment].nextRoad : "目的地");
      if (camera < route.cameras.size() && route.cameraAt[camera] - metres < 300) {
        info.setCameraDistance(std::lround(route.cameraAt[camera] - metres));
        info.setCameraType(route.cameras[camera].cameraType());
        info.setCameraLimitSpeed(route.cameras[camera].cameraSpeed());
      }
      view->VexaNaviViewUpdateUIWithNaviInfo(info);
      view->VexaNaviViewUpdateTrafficBarViewWithPositionPercent(metres / route.metres);

      // Lane words in the last 150 m before a turn that has them; the
      // junction picture in the last 150 m before the first turn.
      const bool nearTurn = route.segments[segment].lanesBefore && segmentEnd - metres <= 150;
      if (nearTurn && !lanes) {
        view->VexaNaviViewShowLaneInfoViewWithBackInfo({"1", "0", "0", "f", "f", "f", "f", "f"},
                                                       {"1", "f", "f", "f", "f", "f", "f", "f"});
      } else if (!nearTurn && lanes) {
        view->VexaNaviViewHideLaneInfoView();
      }
      lanes = nearTurn;
      const bool nearJunction = segment == 1 && segmentEnd - metres <= 150;
      if (nearJunction && !junction) view->VexaNaviViewShowCrossImageViewWithCrossImage(JunctionPicture());
      if (!nearJunction && junction) view->VexaNaviViewHideCrossImageView();
      junction = nearJunction;

      // The frames of the drive, timed on the wall clock (the guidance
      // updates of the second included in its first frame).
      for (int i = 0; i < 4; ++i) {
        loop.tick();
        const auto now = std::chrono::steady_clock::now();
        frameMs.push_back(std::chrono::duration<double, std::milli>(now - frameStart).count());
        frameStart = now;
      }
      if (second == 0) next("start");
      if (!taken[0] && segment == 0 && segmentEnd - metres <= 60) {
        taken[0] = true;
        next("way-point");
      } else if (!taken[1] && junction) {
        taken[1] = true;
        next("junction");
      } else if (!taken[2] && segment == 2 && metres - route.along[route.segmentEnds[1]] >= 60) {
        taken[2] = true;
        next("jam-ahead");
      } else if (!taken[3] && segment == 2 && lanes) {
        taken[3] = true;
        next("lanes");
      } else if (!taken[4] && segment == 3 && metres - route.along[route.segmentEnds[2]] >= 120) {
        // The map turns with the heading: west up.
        taken[4] = true;
        view->setViewShowMode(1);
        view->VexaNaviViewUpdateUIWithNaviInfo(info);
        // The map turns in its own animation: a second of frames to end it.
        for (int i = 0; i < 60; ++i) loop.tick();
        next("heading-up");
      } else if (!taken[5] && segment == 3 && metres - route.along[route.segmentEnds[2]] >= 300) {
        // The user takes the map and browses the whole route, then goes on
        // following the car (as the manager answers the browse button).
        taken[5] = true;
        view->setLockCarPosition(false);
        view->VexaNaviViewChangedToBrowseStatus(true);
        const auto bounds = VexaNaviManager::calculatePointBoundsFromCoordiantes(route.points);
        const auto centre = VexaNaviManager::calculateRouteCenterPointFromRouteBounds(bounds);
        if (bounds && centre) view->VexaNaviViewSetMapViewRegionWithBounds(*bounds, *centre);
        next("browse");
        view->VexaNaviViewChangedToBrowseStatus(false);
      }
      if (metres >= route.metres) {
        arrived = true;
        break;
      }
    }
    next("arrived");
    std::printf("  the drive arrived at Golden Gate Ave and Masonic Ave\n");
    if (!frameMs.empty()) {
      std::sort(frameMs.begin(), frameMs.end());
      const auto at = [&](double q) { return frameMs[std::min(frameMs.size() - 1, std::size_t(q * frameMs.size()))]; };
      std::printf("  %zu frames of the drive: median %.1f ms, 90th percentile %.1f ms, 99th %.1f ms (a 60 Hz frame is "
                  "16.7 ms)\n", frameMs.size(), at(0.5), at(0.9), at(0.99));
    }
    window->remove_from_superview();
    view.reset();
    platform::dispatch::main_queue::shared().drain();
  }
  std::printf("navi view: %d of %d pictures written to %s\n", written, wanted, (out / "navi-view").string().c_str());
  if (!arrived || written != wanted) {
    std::printf("navi view: failed: %s\n", arrived ? "pictures not written" : "the drive did not arrive");
    return false;
  }
  return true;
}

}  // namespace vexa_example
