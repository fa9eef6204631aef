// The map example: a host that shows San Francisco.
//
// A sample tile service on 127.0.0.1 serves the real-world tiles of the
// @mapbox/mvt-fixtures package (OpenStreetMap data, ODbL), converted into
// VMP4 grids. The renderer host is created headless on an offscreen GL
// context; its map data provider fetches every grid the engine asks for over
// loopback HTTP. Each view is drawn until all its grids are drawn and written
// as a PNG: standard, night, satellite (over generated raster tiles), zoomed
// in, rotated and tilted 45 degrees; then the standard view once more with a
// real street and a real park or water area of the tiles drawn over it
// through the renderer host's overlay drawing kit (kit.png).
//
//   vexa_map_example [FIXTURES_DIR|- [OUT_DIR]]
//     FIXTURES_DIR: the package folder (tools/fetch_mvt_fixtures.sh prints it;
//                   found in its cache folder when not given or "-"; without
//                   any the program ends with 77)
//     OUT_DIR:      where the pictures go, /tmp/vexa_map_example by default

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "examples/map_kit_overlay.hpp"
#include "mapengine/base/device_profile.hpp"
#include "mapkit/mapview/qv_es1_render.hpp"
#include "mapkit/services/qv_map_services.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "platform/net/reachability.hpp"
#include "tools/mvt_convert/grid_set.hpp"
#include "tools/tile_service/sample_tile_service.hpp"
#include "tools/tile_service/city_view.hpp"

namespace fs = std::filesystem;

namespace {

struct View {
  const char* file;
  float zoom;
  float rotation;
  float tilt;
  int look;  // 0 standard, 1 night, 2 satellite
};

}  // namespace

int main(int argc, char** argv) {
  const bool given = argc > 1 && std::string(argv[1]) != "-";
  std::optional<fs::path> found = given ? std::optional<fs::path>(argv[1]) : vexa_tiles::find_fixtures();
  if (!found) {
    std::fprintf(stderr, "usage: %s [FIXTURES_DIR|- [OUT_DIR]]: no fixtures found (run tools/fetch_mvt_fixtures.sh)\n",
                 argv[0]);
    return 77;  // nothing to show: a test runner counts this as skipped
  }
  const fs::path fixtures = *found;
  const fs::path out = argc > 2 ? fs::path(argv[2]) : fs::path("/tmp/vexa_map_example");
  std::vector<mvt_convert::SourceTile> sources;
  std::size_t sourceBytes = 0;
  std::string error;
  if (!mvt_convert::read_sources(vexa_tiles::san_francisco_folder(fixtures), sources, &sourceBytes, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  mvt_convert::GridSet grids = mvt_convert::make_grid_set(std::move(sources), 15, 17);
  // The overlay's street and area: in the standard view's 800 x 600 pixels
  // at zoom 15.6 (a level-20 pixel is 2^(zoom - 20) points of the screen).
  const double geoPerPixel = std::exp2(20 - 15.6) / scaleFactor();
  const map_example::KitOverlay overlay = map_example::pick_kit_overlay(
      grids.sources, vexa_tiles::kSanFranciscoX, vexa_tiles::kSanFranciscoY, 400 * geoPerPixel, 300 * geoPerPixel);
  std::printf("San Francisco: %zu vector tiles (%zu bytes) converted into %zu VMP4 grids\n", grids.sources.size(),
              sourceBytes, grids.grids.size());
  std::printf("%s\n", mvt_convert::kAttribution);
  vexa_tiles::SampleTileService service(std::move(grids));
  if (!service.Running()) {
    std::fprintf(stderr, "no port for the tile service\n");
    return 1;
  }

  // The host knows its link: the tile service is on this machine.
  platform::net::set_reachability_flags(platform::net::kReachReachable);
  QVMapServices::sharedServices().setInternalServerAddress(service.BaseAddress());
  // A fresh data root, so the start is cold: every grid comes over HTTP.
  fs::remove_all(out / "data");
  fs::create_directories(out);
  QVResources::sharedResources().setCoreBasePath((out / "data").string());
  if (QVResources::sharedResources().bundlePath().empty()) {
    std::fprintf(stderr, "Vexa.bundle is missing beside the program\n");
    return 1;
  }

  const auto created = std::chrono::steady_clock::now();
  std::unique_ptr<QVES1Render> host = QVES1Render::create(800, 600, &error);
  if (!host) {
    std::fprintf(stderr, "renderer host: %s\n", error.c_str());
    return 1;
  }
  const int cx = vexa_tiles::kSanFranciscoX, cy = vexa_tiles::kSanFranciscoY;
  // Buildings on, as the map view shows them by default.
  vx_parameter_struct buildings{};
  buildings.value1 = 1;
  vx_mapengine_setparameter(host->mapEngine(), 1021, &buildings);

  const View views[] = {
      {"standard.png", 15.6f, 0, 0, 0}, {"night.png", 15.6f, 0, 0, 1},   {"satellite.png", 15.6f, 0, 0, 2},
      {"zoomed_in.png", 18.0f, 0, 0, 0}, {"rotated.png", 15.6f, 45, 0, 0}, {"tilted.png", 18.0f, 0, 45, 0},
  };
  int look = 0;
  bool firstView = true;
  int failed = 0;
  for (const View& v : views) {
    if (v.look != look) {
      QVInternalTextureArgument a;
      a.mapType = v.look == 1 ? 1 : 0;
      a.mapStyleType = v.look == 2 ? 1 : 0;
      host->updateInternalTextureWithArgument(a);
      look = v.look;
    }
    vx_projection* p = host->projection();
    vx_projection_set_geocenter(p, cx, cy);
    vx_projection_set_mapzoomer(p, v.zoom);
    vx_projection_set_mapangle(p, v.rotation);
    vx_projection_set_cameraHeaderAngle(p, v.tilt);
    // The vector kinds (road map, standard map, POIs); buildings from zoom 16
    // on, as the engine lists them; the raster tiles under the satellite look.
    std::vector<int> kinds = {0, 7, 8};
    if (v.zoom >= 16 && v.look == 0) kinds.push_back(1);
    if (v.look == 2) kinds.push_back(3);
    const vexa_tiles::DrawResult d = vexa_tiles::draw_until_done(*host, kinds, 3000);
    if (firstView) {
      const double total =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - created).count();
      std::printf("cold start to all drawn: %d frames, %.0f ms (%d requests, %d records over loopback HTTP)\n",
                  d.frames, total, service.Requests(), service.RecordsServed());
      firstView = false;
    }
    const fs::path file = out / v.file;
    const bool written = vexa_tiles::write_frame_png(*host, file);
    std::printf("  %-14s zoom %4.1f  rotation %2.0f  tilt %2.0f  %s after %d frames -> %s\n", v.file, v.zoom,
                v.rotation, v.tilt, d.all_drawn ? "all drawn" : "NOT all drawn", d.frames,
                written ? file.c_str() : "(not written)");
    if (!d.all_drawn || !written) ++failed;
  }
  // kit.png: the standard view with the overlay drawn through the kit at
  // render stage 5.
  int pictures = static_cast<int>(std::size(views)) - failed;
  if (!overlay.empty()) {
    QVInternalTextureArgument standard;
    host->updateInternalTextureWithArgument(standard);
    vx_projection* p = host->projection();
    vx_projection_set_geocenter(p, cx, cy);
    vx_projection_set_mapzoomer(p, views[0].zoom);
    vx_projection_set_mapangle(p, 0);
    vx_projection_set_cameraHeaderAngle(p, 0);
    map_example::KitOverlayDrawer drawer(overlay);
    host->setDelegate(&drawer);
    const vexa_tiles::DrawResult d = vexa_tiles::draw_until_done(*host, {0, 7}, 3000);
    const fs::path file = out / "kit.png";
    const bool written = drawer.framesDrawn() > 0 && vexa_tiles::write_frame_png(*host, file);
    host->setDelegate(nullptr);
    std::printf("  %-14s zoom %4.1f  %s (%zu points) and a dashed copy, %s (%zu points)  %s -> %s\n", "kit.png",
                views[0].zoom, overlay.streetName.c_str(), overlay.street.size(), overlay.areaKind.c_str(),
                overlay.area.size(), d.all_drawn ? "all drawn" : "NOT all drawn", written ? file.c_str() : "(not written)");
    if (d.all_drawn && written) ++pictures; else ++failed;
  } else {
    std::printf("  kit.png: no street or area in view\n");
    ++failed;
  }
  int satellite = 0;
  for (const auto& [grid, count] : service.Asked())
    if (grid.rfind("3/", 0) == 0) ++satellite;
  std::printf("satellite: %d generated raster tiles asked for, fetched and drawn\n", satellite);
  std::printf("%d pictures written to %s\n", pictures, out.c_str());
  host.reset();
  platform::net::set_reachability_flags(std::nullopt);
  return failed == 0 ? 0 : 1;
}
