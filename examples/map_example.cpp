// The map example: a host that shows San Francisco in a map view.
//
// A sample tile service on 127.0.0.1 serves the real-world tiles of the
// @mapbox/mvt-fixtures package (OpenStreetMap data, ODbL), converted into
// VMP4 grids. The host puts the public map view (QVMapView) into a 375 x
// 667-point window at screen scale 2 and moves its camera through the public
// camera interface; the map view's frame loop draws, its renderer host
// fetching every grid the engine asks for over loopback HTTP. Each view is
// drawn until all its grids and labels are drawn and written as a 750 x
// 1334 screenshot of the window: standard, night, satellite (over generated
// raster tiles), zoomed in, rotated and tilted 45 degrees; then the standard
// view with a real street and a real park or water area of the tiles drawn
// over it through the renderer host's overlay drawing kit (kit.png); the
// same view with the host's overlays (the route along that street above the
// labels, the area under them, a 300 m circle and a ground image over one
// block: overlays.png) and three pins, one selected with its callout and one
// dragged by a long press, its drag states and new coordinate printed
// (annotations.png, map_overlay_story.cpp); the same view under a tile
// overlay of the sample service's template tiles (tiles.png) and a heat map
// of the buildings (heatmap.png, map_tile_overlays.cpp); last, an animated
// region change, every 6th frame of it a screenshot and the last once the
// view at its end is all drawn (flight/NN.png); then the interaction script (map_interaction.cpp): a
// fling, a pinch, a turn, a tilt, a double tap, a two-finger tap and a long
// press from scripted touches, each step saved as interaction/NN-<step>.png;
// then a short walk replayed into the location source for each tracking
// mode, with a host annotation in its own view (location/NN-<mode>.png,
// map_location_walk.cpp). Every camera change the map view reports (will
// change, did change, with the animated flag), every tap and the long press
// with its coordinate, the location updates and the tracking modes are
// printed. The looks come from the map view's map type setting. Last the
// controls and extras (map_extras_story.cpp): a POI tapped and named, the
// compass turned and tapped back to north (compass.png, north.png), the map
// view's snapshot (snapshot.png) and a reload keeping the camera
// (reloaded.png), with each picture's scale legend and compass degree.
//
// The window runs on the UI platform's main run loop under a manual clock:
// one tick is one refresh (1/60 s), so animations take the same frames on
// every run; the tiles arrive in real time over loopback.
//
//   vexa_map_example [FIXTURES_DIR|- [OUT_DIR]]
//     FIXTURES_DIR: the package folder (tools/fetch_mvt_fixtures.sh prints it;
//                   found in its cache folder when not given or "-"; without
//                   any the program ends with 77)
//     OUT_DIR:      where the pictures go, ~/.cache/vexa/examples/vexa_map_example
//                   by default (under $XDG_CACHE_HOME when set): a new or empty
//                   folder, or one this example made before

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "examples/example_command_line.hpp"
#include "examples/example_fixtures_command_line.hpp"
#include "examples/map_interaction.hpp"
#include "examples/map_extras_story.hpp"
#include "examples/map_kit_overlay.hpp"
#include "examples/map_location_walk.hpp"
#include "examples/map_overlay_story.hpp"
#include "examples/map_tile_overlays.hpp"
#include "mapengine/base/device_profile.hpp"
#include "mapkit/mapview/qv_map_view.hpp"
#include "mapkit/services/qv_map_services.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "platform/dispatch/main_queue.hpp"
#include "platform/dispatch/time_source.hpp"
#include "platform/graphics/image.hpp"
#include "platform/net/reachability.hpp"
#include "platform/ui/compositor.hpp"
#include "platform/ui/run_loop.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/window.hpp"
#include "tools/mvt_convert/grid_set.hpp"
#include "tools/tile_service/sample_tile_service.hpp"
#include "tools/tile_service/city_view.hpp"

namespace fs = std::filesystem;

namespace {

struct View {
  const char* file;
  double zoom;
  double rotation;
  double tilt;
  int look;  // 0 standard, 1 night, 2 satellite
};

// Prints the camera changes the map view reports, each will with its did.
class Transcript : public QVMapViewDelegate {
 public:
  void regionWillChangeAnimated(QVMapView&, bool animated) override {
    ++m_open;
    std::printf("    region will change%s\n", animated ? " (animated)" : "");
  }
  void regionDidChangeAnimated(QVMapView& map, bool animated) override {
    --m_open;
    const CLLocationCoordinate2D c = map.centerCoordinate();
    std::printf("    region did change%s: centre %.5f, %.5f  zoom %.2f\n", animated ? " (animated)" : "", c.latitude,
                c.longitude, map.zoomLevel());
  }
  void mapInitComplete(QVMapView&) override { std::printf("    map ready\n"); }
  void didTouchPois(QVMapView&, const QVTouchPois& pois) override {
    if (pois)
      std::printf("    touched POIs: %zu\n", pois->size());
    else
      std::printf("    touched POIs: none\n");
  }
  void didSingleTappedAtCoordinate(QVMapView&, CLLocationCoordinate2D c) override {
    std::printf("    single tap at %.5f, %.5f\n", c.latitude, c.longitude);
  }
  void didLongPressedAtCoordinate(QVMapView&, CLLocationCoordinate2D c) override {
    std::printf("    long press at %.5f, %.5f\n", c.latitude, c.longitude);
  }
  // Changes announced and not yet reported done.
  int open() const { return m_open; }

 private:
  int m_open = 0;
};

using Drawn = vexa_tiles::DrawResult;

// The pictures this run wrote: every PNG below `out` (the data root aside)
// changed since `since`. Counted from the folder, so the number printed is
// the number of files there whichever story wrote them.
int PicturesWrittenSince(const fs::path& out, fs::file_time_type since) {
  int count = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(out, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec) && it->path() == out / "data") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->path().extension() == ".png" && it->is_regular_file(ec) && it->last_write_time(ec) >= since) ++count;
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // What a host that counts its memory sets first, before any thread runs
  // (docs/examples.md): glibc gives each thread that allocates an arena of
  // its own, up to eight a core, and what the tile workers, the HTTP threads
  // and llvmpipe's rasterisers free there stays resident in that arena. Two
  // arenas keep this program's peak about 28 MiB lower. A value the host's
  // environment gives (MALLOC_ARENA_MAX) stands.
  if (std::getenv("MALLOC_ARENA_MAX") == nullptr) mallopt(M_ARENA_MAX, 2);
#endif
  vexa_example::FixturesAndOutput folders;
  if (const std::optional<int> end =
          vexa_example::ParseFixturesAndOutput(argc, argv, "vexa_map_example", "the pictures", folders))
    return *end;
  const fs::path& fixtures = folders.fixtures;
  const fs::path& out = folders.out;
  const fs::file_time_type started = fs::file_time_type::clock::now();
  std::vector<mvt_convert::SourceTile> sources;
  std::size_t sourceBytes = 0;
  std::string error;
  if (!mvt_convert::read_sources(vexa_tiles::san_francisco_folder(fixtures), sources, &sourceBytes, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  mvt_convert::GridSet grids = mvt_convert::make_grid_set(std::move(sources), 15, 17);
  // The overlay's street and area: in the standard view's 750 x 1334 pixels
  // at zoom 15.6 (a level-20 pixel is 2^(zoom - 20) points of the screen).
  const double geoPerPixel = std::exp2(20 - 15.6) / scaleFactor();
  const map_example::KitOverlay overlay = map_example::pick_kit_overlay(
      grids.sources, vexa_tiles::kSanFranciscoX, vexa_tiles::kSanFranciscoY, 375 * geoPerPixel, 667 * geoPerPixel);
  std::printf("San Francisco: %zu vector tiles (%zu bytes) converted into %zu VMP4 grids\n", grids.sources.size(),
              sourceBytes, grids.grids.size());
  std::printf("%s\n", mvt_convert::kAttribution);
  vexa_tiles::SampleTileService service(std::move(grids));
  // For the heat map: the service's own source tiles, not a second copy.
  const std::vector<mvt_convert::SourceTile>& sourceTiles = service.Sources();
  if (!service.Running()) {
    std::fprintf(stderr, "no port for the tile service\n");
    return 1;
  }

  // The host knows its link: the tile service is on this machine.
  platform::net::set_reachability_flags(platform::net::kReachReachable);
  QVMapServices::sharedServices().setInternalServerAddress(service.BaseAddress());
  // A fresh data root, so the start is cold: every grid comes over HTTP.
  vexa_example::RemoveOwnOutput(out / "data");
  QVResources::sharedResources().setCoreBasePath((out / "data").string());
  if (QVResources::sharedResources().bundlePath().empty()) {
    std::fprintf(stderr, "Vexa.bundle is missing beside the program\n");
    return 1;
  }

  // The window: the main screen's 375 x 667 points at scale 2.
  platform::dispatch::scoped_manual_clock clock;
  platform::ui::window::ptr window = platform::ui::window::make(platform::ui::screen::main().bounds());
  const auto created = std::chrono::steady_clock::now();
  QVMapView::ptr map = QVMapView::create(window->bounds(), &error);
  if (!map) {
    std::fprintf(stderr, "map view: %s\n", error.c_str());
    return 1;
  }
  Transcript transcript;
  map->setDelegate(&transcript);
  window->add_subview(map);
  window->make_key_and_visible();
  // Buildings on.
  map->setShowsBuildings(true);
  const platform::ui::screen& screen = platform::ui::screen::main();
  std::printf("window %.0f x %.0f points at scale %.0f: QVMapView, screenshots of %.0f x %.0f pixels\n",
              screen.bounds().width(), screen.bounds().height(), screen.scale(),
              screen.bounds().width() * screen.scale(), screen.bounds().height() * screen.scale());
  const CLLocationCoordinate2D sanFrancisco =
      QVCoordinateForMapPoint({double(vexa_tiles::kSanFranciscoX), double(vexa_tiles::kSanFranciscoY)});

  const View views[] = {
      {"standard.png", 15.6, 0, 0, 0}, {"night.png", 15.6, 0, 0, 1},   {"satellite.png", 15.6, 0, 0, 2},
      {"zoomed_in.png", 18.0, 0, 0, 0}, {"rotated.png", 15.6, 45, 0, 0}, {"tilted.png", 18.0, 0, 45, 0},
  };
  int look = 0;
  bool firstView = true;
  int failed = 0;
  for (const View& v : views) {
    if (v.look != look) {
      // The map type: 0 standard, 1 satellite, 2 night.
      map->setMapType(v.look == 1 ? 2 : v.look == 2 ? 1 : 0);
      look = v.look;
    }
    std::printf("  %s\n", v.file);
    map->setCenterCoordinate(sanFrancisco);
    map->setZoomLevel(v.zoom);
    map->setRotationDegree(v.rotation);
    map->setCameraDegree(v.tilt);
    // The vector kinds (road map, standard map, POIs); buildings from zoom 16
    // on, as the engine lists them; the raster tiles under the satellite look.
    std::vector<int> kinds = {0, 7, 8};
    if (v.zoom >= 16 && v.look == 0) kinds.push_back(1);
    if (v.look == 2) kinds.push_back(3);
    const Drawn d = vexa_tiles::draw_view_until_done(*map, kinds, 3000);
    if (firstView) {
      const double total =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - created).count();
      std::printf("  cold start to all drawn: %d frames, %.0f ms (%d requests, %d records over loopback HTTP)\n",
                  d.frames, total, service.Requests(), service.RecordsServed());
      firstView = false;
    }
    const fs::path file = out / v.file;
    const bool written = vexa_tiles::save_window_png(*window, file);
    std::printf("  %-14s zoom %4.1f  rotation %2.0f  tilt %2.0f  %s after %d frames -> %s\n", v.file, map->zoomLevel(),
                map->rotationDegree(), map->cameraDegree(), d.all_drawn ? "all drawn" : "NOT all drawn", d.frames,
                written ? file.c_str() : "(not written)");
    std::printf("  %-14s %s\n", "", map_example::ControlsLine(*map).c_str());
    if (!d.all_drawn || !written) ++failed;
  }
  // kit.png: the standard view with the overlay drawn through the kit at
  // render stage 5.
  if (!overlay.empty()) {
    map->setMapType(0);
    std::printf("  kit.png\n");
    map->setCenterCoordinate(sanFrancisco);
    map->setZoomLevel(views[0].zoom);
    map->setRotationDegree(0);
    map->setCameraDegree(0);
    // Drawn through the map view's render stage hook, after the map's own
    // drawing of each stage.
    map_example::KitOverlayDrawer drawer(overlay);
    map->setRenderStageHook([&drawer](QVES1Render& host, int stage) { drawer.render(&host, stage); });
    const Drawn d = vexa_tiles::draw_view_until_done(*map, {0, 7}, 3000);
    const fs::path file = out / "kit.png";
    const bool written = drawer.framesDrawn() > 0 && vexa_tiles::save_window_png(*window, file);
    map->setRenderStageHook(nullptr);
    std::printf("  %-14s zoom %4.1f  %s (%zu points) and a dashed copy, %s (%zu points)  %s -> %s\n", "kit.png",
                map->zoomLevel(), overlay.streetName.c_str(), overlay.street.size(), overlay.areaKind.c_str(),
                overlay.area.size(), d.all_drawn ? "all drawn" : "NOT all drawn", written ? file.c_str() : "(not written)");
    if (!d.all_drawn || !written) ++failed;
  } else {
    std::printf("  kit.png: no street or area in view\n");
    ++failed;
  }
  // The overlays and annotations of the standard view: overlays.png and
  // annotations.png with the drag report (map_overlay_story.cpp).
  {
    map->setMapType(0);
    map->setCenterCoordinate(sanFrancisco);
    map->setZoomLevel(views[0].zoom);
    map->setRotationDegree(0);
    map->setCameraDegree(0);
    const map_example::OverlayStoryResult story =
        map_example::RunOverlayStory(*map, *window, out, overlay, &transcript, [&](const fs::path& file) {
          const Drawn d = vexa_tiles::draw_view_until_done(*map, {0, 7, 8}, 3000);
          return vexa_tiles::save_window_png(*window, file) && d.all_drawn;
        });
    failed += story.failed;
  }
  // The raster layers of the standard view: the template tile overlay and
  // the heat map (map_tile_overlays.cpp).
  {
    map->setCenterCoordinate(sanFrancisco);
    map->setZoomLevel(views[0].zoom);
    map_example::TileOverlayStory story;
    story.out = out;
    story.urlTemplate = service.OverlayTemplate();
    story.drawAll = [&] { return vexa_tiles::draw_view_until_done(*map, {0, 7, 8}, 3000).all_drawn; };
    story.screenshot = [&](const fs::path& file) { return vexa_tiles::save_window_png(*window, file); };
    story.overlayRequests = [&] { return service.OverlayRequests(); };
    map_example::RunTileOverlays(*map, *window, sourceTiles, story, failed);
  }
  // The flight: from the standard view, an animated region change to the
  // region of 600 x 900 metres around a point north-east of the centre; a
  // screenshot every 6th frame until the change is reported done, and the
  // last one once the view at the end is all drawn (the street names, not
  // drawn while the zoom runs far from the one they were laid out for, are
  // laid out again when the camera stops and fade in).
  {
    const fs::path flight = out / "flight";
    fs::remove_all(flight);
    fs::create_directories(flight);
    std::printf("  flight\n");
    const CLLocationCoordinate2D target{sanFrancisco.latitude + 0.006, sanFrancisco.longitude + 0.008};
    map->setRegion(QVCoordinateRegionMakeWithDistance(target, 600, 900), true);
    platform::ui::run_loop& loop = platform::ui::run_loop::main();
    long seen = map->render()->framesPresented();
    int frame = 0, shots = 0;
    for (int ticks = 0; transcript.open() != 0 && ticks < 600; ++ticks) {
      loop.tick();
      const long now = map->render()->framesPresented();
      if (now == seen) continue;
      seen = now;
      if (frame % 6 == 0) {
        char name[16];
        std::snprintf(name, sizeof name, "%02d.png", shots);
        if (vexa_tiles::save_window_png(*window, flight / name)) ++shots;
      }
      ++frame;
    }
    const bool done = transcript.open() == 0;
    const Drawn d = vexa_tiles::draw_view_until_done(*map, {0, 7, 8}, 600);
    char name[16];
    std::snprintf(name, sizeof name, "%02d.png", shots);
    if (vexa_tiles::save_window_png(*window, flight / name)) ++shots;
    std::printf("  flight/        %d screenshots over %d frames (every 6th, the last when all drawn %d frames on), "
                "zoom %.2f  %s, %s -> %s\n",
                shots, frame, d.frames, map->zoomLevel(), done ? "reported done" : "NOT done",
                d.all_drawn ? "all drawn" : "NOT all drawn", flight.c_str());
    if (!done || !d.all_drawn || shots < 3) ++failed;
  }
  // The interaction script: the user's fingers on the standard view.
  {
    std::printf("  interaction\n");
    map->setCenterCoordinate(sanFrancisco);
    map->setZoomLevel(views[0].zoom);
    map->setRotationDegree(0);
    map->setCameraDegree(0);
    vexa_tiles::draw_view_until_done(*map, {0, 7, 8}, 3000);
    map_example::InteractionHost host;
    host.drawUntilDone = [&map] {
      std::vector<int> kinds = {0, 7, 8};
      if (map->zoomLevel() >= 16) kinds.push_back(1);
      return vexa_tiles::draw_view_until_done(*map, kinds, 3000).all_drawn;
    };
    host.screenshot = [&window](const fs::path& file) { return vexa_tiles::save_window_png(*window, file); };
    const int written = map_example::RunInteractionScript(*map, *window, out / "interaction", host);
    std::printf("  interaction/   %d of 7 steps drawn and written -> %s\n", written, (out / "interaction").c_str());
    if (written < 7) ++failed;
  }
  // The walk: the dot, following, following with the heading under the fan.
  {
    const map_example::WalkResult walk =
        map_example::RunLocationWalk(*map, out, sanFrancisco, [&](const fs::path& file) {
          const Drawn d = vexa_tiles::draw_view_until_done(*map, {0, 7, 8}, 3000);
          return vexa_tiles::save_window_png(*window, file) && d.all_drawn;
        });
    failed += walk.failed;
  }
  // The controls and extras: POI tap, compass, snapshot, reload.
  failed += map_example::RunExtrasStory(*map, *window, out, sanFrancisco, views[0].zoom,
                                        [&] { return vexa_tiles::draw_view_until_done(*map, {0, 7, 8}, 3000).all_drawn; });
  int satellite = 0;
  for (const auto& [grid, count] : service.Asked())
    if (grid.rfind("3/", 0) == 0) ++satellite;
  std::printf("satellite: %d generated raster tiles asked for, fetched and drawn\n", satellite);
  std::printf("%d pictures written to %s\n", PicturesWrittenSince(out, started), out.c_str());
  map->setDelegate(nullptr);
  map->remove_from_superview();
  map.reset();
  window.reset();
  platform::dispatch::main_queue::shared().drain();
  platform::net::set_reachability_flags(std::nullopt);
  return failed == 0 ? 0 : 1;
}
