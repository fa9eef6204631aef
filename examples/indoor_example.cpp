// The indoor example: the map view at zoom 19 over the San Francisco
// building the converter gave an indoor map. The sample tile service also
// answers the indoor requests with the floors B1, F1, F2 and F3 laid out in
// the building's footprint; the engine shows the default floor with the
// floor picker, and taps on the picker's rows switch to F3 and to B1. Last,
// a small 3D model file is loaded through the model manager and drawn with
// GL ES 1.1 calls of the example's own.
//
//   vexa_indoor_example [FIXTURES_DIR|- [OUT_DIR]]

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "examples/example_command_line.hpp"
#include "examples/example_fixtures_command_line.hpp"
#include "examples/indoor_model.hpp"
#include "mapkit/mapview/qv_map_view.hpp"
#include "mapkit/services/qv_map_services.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "platform/dispatch/time_source.hpp"
#include "platform/graphics/image.hpp"
#include "platform/net/reachability.hpp"
#include "platform/ui/compositor.hpp"
#include "platform/ui/run_loop.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/touch_script.hpp"
#include "platform/ui/window.hpp"
#include "tools/indoor/sample_indoor_building.hpp"
#include "tools/tile_service/city_view.hpp"
#include "tools/tile_service/sample_tile_service.hpp"

namespace fs = std::filesystem;

namespace {

// Ticks until every grid and label is drawn and the picker shows `floor`
// on eight frames in a row, at most `limit` frames.
bool DrawUntil(QVMapView& map, const std::string& floor, int limit, int* frames) {
  platform::ui::run_loop& loop = platform::ui::run_loop::main();
  int settled = 0;
  long seen = map.render()->framesPresented();
  *frames = 0;
  for (long ticks = 0; *frames < limit && ticks < 200L * limit; ++ticks) {
    loop.tick();
    const long now = map.render()->framesPresented();
    if (now == seen) continue;
    *frames += static_cast<int>(now - seen);
    seen = now;
    int listed = 0;
    GLMapper* engine = map.render()->mapEngine();
    const auto& picker = map.indoorView();
    const QVIndoorFloorInfo* active = picker ? picker->indoorInfo()->activeFloor() : nullptr;
    const bool shown = picker && !picker->hidden() && active != nullptr && active->floorName == floor;
    const bool all = engine != nullptr && vexa_tiles::kinds_drawn(engine, {0, 7, 8, 1}, &listed) &&
                     vexa_tiles::labels_drawn(engine) && shown;
    settled = all && listed > 0 ? settled + 1 : 0;
    if (settled >= 8) return true;
  }
  return false;
}

std::string Rows(const QVIndoorView& picker) {
  std::string s;
  const QVIndoorInfo& info = *picker.indoorInfo();
  for (size_t i = 0; i < info.floorInfo.size(); ++i) {
    if (!s.empty()) s += " ";
    const bool active = static_cast<int>(i) == info.activeFloorIndex;
    s += (active ? "[" : "") + info.floorInfo[i].floorName + (active ? "]" : "");
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  vexa_example::FixturesAndOutput folders;
  if (const std::optional<int> end =
          vexa_example::ParseFixturesAndOutput(argc, argv, "vexa_indoor_example", "the pictures", folders))
    return *end;
  const fs::path& fixtures = folders.fixtures;
  const fs::path& out = folders.out;
  std::vector<mvt_convert::SourceTile> sources;
  std::size_t sourceBytes = 0;
  std::string error;
  if (!mvt_convert::read_sources(vexa_tiles::san_francisco_folder(fixtures), sources, &sourceBytes, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  mvt_convert::GridSet grids = mvt_convert::make_grid_set(std::move(sources), 15, 17);
  if (!grids.indoor) {
    std::fprintf(stderr, "no building for the indoor map in the tiles\n");
    return 1;
  }
  const indoor_sample::IndoorBuilding building = indoor_sample::lay_out(*grids.indoor);
  std::printf("indoor building %s: footprint of %zu points (source feature %llu), floors", building.id.c_str(),
              grids.indoor->ring.size(), static_cast<unsigned long long>(grids.indoor->feature_id));
  for (const auto& [floor, payload] : building.payloads) std::printf(" %d (%zu bytes)", floor, payload.size());
  std::printf("\n");
  vexa_tiles::SampleTileService service(std::move(grids));
  if (!service.Running()) {
    std::fprintf(stderr, "no port for the tile service\n");
    return 1;
  }
  service.SetIndoorBuilding(building.id, building.payloads, building.defaultFloor, 1);

  platform::net::set_reachability_flags(platform::net::kReachReachable);
  QVMapServices& services = QVMapServices::sharedServices();
  services.setInternalServerAddress(service.BaseAddress());
  services.setIndoorServerAddress(service.IndoorAddress());
  // The key the sample service scrambles its payloads with.
  services.setIndoorDataKey(indoor_writer::kTestKey);
  vexa_example::RemoveOwnOutput(out / "data");
  QVResources::sharedResources().setCoreBasePath((out / "data").string());
  if (QVResources::sharedResources().bundlePath().empty()) {
    std::fprintf(stderr, "Vexa.bundle is missing beside the program\n");
    return 1;
  }

  platform::dispatch::scoped_manual_clock clock;
  platform::ui::window::ptr window = platform::ui::window::make(platform::ui::screen::main().bounds());
  QVMapView::ptr map = QVMapView::create(window->bounds(), &error);
  if (!map) {
    std::fprintf(stderr, "map view: %s\n", error.c_str());
    return 1;
  }
  window->add_subview(map);
  window->make_key_and_visible();
  map->setShowsBuildings(true);
  map->setCenterCoordinate({building.centreLat, building.centreLon});
  map->setZoomLevel(19);

  int failed = 0, pictures = 0;
  struct Step {
    const char* file;
    const char* floor;
    int taps;  // taps on the row above (negative: below) the middle one
  };
  const Step steps[] = {{"indoor_F1.png", "F1", 0}, {"indoor_F3.png", "F3", 2}, {"indoor_B1.png", "B1", -4}};
  for (const Step& s : steps) {
    if (s.taps != 0) {
      const auto& picker = map->indoorView();
      const platform::ui::rect f = picker->frame();
      const double rowY = f.mid_y() + (s.taps > 0 ? -1 : 1) * picker->rowHeight();
      platform::ui::touch_script script(*window);
      for (int i = 0; i < std::abs(s.taps); ++i) {
        std::printf("  tap on the picker at (%.0f, %.0f): %s\n", f.mid_x(), rowY, s.taps > 0 ? "the row above" : "the row below");
        script.tap({f.mid_x(), rowY}).wait(0.6);
      }
    }
    int frames = 0;
    const bool drawn = DrawUntil(*map, s.floor, 3000, &frames);
    const fs::path file = out / s.file;
    const bool written = vexa_tiles::save_window_png(*window, file);
    const auto& picker = map->indoorView();
    std::printf("  %-14s zoom %.1f  building %s \"%s\"  picker %s  %s after %d frames -> %s\n", s.file,
                map->zoomLevel(), picker->indoorInfo()->poiid.c_str(), picker->indoorInfo()->name_en.c_str(),
                picker->hidden() ? "hidden" : Rows(*picker).c_str(), drawn ? "all drawn" : "NOT all drawn", frames,
                written ? file.c_str() : "(not written)");
    if (drawn && written) ++pictures; else ++failed;
  }
  std::printf("  indoor requests answered: %d\n", service.IndoorRequests());

  // The model: written by the example's model writer, loaded through the
  // engine's model manager, drawn with the example's own GL calls.
  std::string modelLine;
  if (indoor_example::DrawModel(out, &modelLine)) ++pictures; else ++failed;
  std::printf("  %s\n", modelLine.c_str());
  std::printf("%d pictures written to %s\n", pictures, out.c_str());
  return failed == 0 ? 0 : 1;
}
