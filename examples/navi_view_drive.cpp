// The navigation view part of the navigation example: VexaNaviView over San
// Francisco.
//
// The real-world tiles (as the map example serves them, on 127.0.0.1) under
// the example's San Francisco drive (san_francisco_drive.hpp): a jam ahead,
// a speed camera and a red-light camera, lane words before both left turns
// and a junction picture before the first; the view in a 375 x 667-point
// window.
//
// The drive is played into the view through the calls the navigation
// manager makes (route cut by traffic, ends, turn arrow, cameras, guidance
// records in simulation, lanes, junction picture, traffic bar), so that the
// view's own frames can be timed without the engines. One second of the
// drive is four frames; at its moments the window is drawn until the map is
// complete and written as OUT_DIR/navi-view/NN-<moment>.png.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "examples/navi_view_drive.hpp"
#include "examples/san_francisco_drive.hpp"
#include "navi/manager/vexa_navi_manager.hpp"
#include "navi/ui/vexa_navi_route_geometry.hpp"
#include "navi/ui/vexa_navi_view.hpp"
#include "platform/dispatch/main_queue.hpp"
#include "platform/dispatch/time_source.hpp"
#include "platform/graphics/image.hpp"
#include "platform/ui/compositor.hpp"
#include "platform/ui/run_loop.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/window.hpp"
#include "tools/tile_service/city_view.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using vexa_example::SanFranciscoRoute;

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
  std::string error;
  const std::unique_ptr<SanFranciscoCity> city = SanFranciscoCity::Open(out / "navi-view-data", error);
  if (!city) {
    if (!error.empty()) {
      std::printf("navi view: failed: %s\n", error.c_str());
      return false;
    }
    std::printf("navi view: no San Francisco tiles (tools/fetch_mvt_fixtures.sh fetches them); not shown\n");
    return true;
  }
  const SanFranciscoRoute& route = city->route();
  std::printf("navi view: a drive of %.1f km through San Francisco: Haight St (way point at Masonic Ave), "
              "Divisadero St, Golden Gate Ave\n", route.metres / 1000);
  std::error_code ec;
  fs::create_directories(out / "navi-view", ec);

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
      const bool drawn = vexa_tiles::draw_view_until_done(*view->internalMapView(), {0, 7, 8}, 1500).all_drawn;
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
    const std::vector<VexaNaviTrafficStatus> traffic = vexa_example::SanFranciscoTraffic(route);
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
      // The junction is drawn square, as the engine draws a vector junction,
      // and shown as one: at its own aspect.
      if (nearJunction && !junction) {
        view->VexaNaviViewShowCrossImageViewWithCrossImageOfType(vexa_example::LeftTurnJunctionPicture(), 2);
      }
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
