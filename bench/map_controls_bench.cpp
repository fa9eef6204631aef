// The map view's controls and extras, in the San Francisco view (375 x 667
// points at scale 2, all grids and labels drawn):
//
// - A POI pick at a shown POI label (budget 1 ms).
// - A scale-bar update and a compass turn, as each frame of a zoom or a
//   rotation makes one (goal: each within 1 % of a 16.7-ms refresh).
// - The scale legend drawn ("0", "250", "500", "米", outlined light text)
//   beside plain cairo painting the same texts in the same face and size with
//   the same outline, each outlined once beforehand (the legend too keeps
//   the lines it drew) (goal 1.5 times or below).
// - A 750 x 1334 snapshot: one frame drawn, read back under llvmpipe and
//   composed with the annotation floor and the logo.
//
// The San Francisco parts skip without the real tiles
// (tools/fetch_mvt_fixtures.sh).

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/bench_ratio_reporter.hpp"
#include "bench/bench_smoke.hpp"
#include "mapkit/mapview/qv_map_view.hpp"
#include "mapkit/mapview/qv_scale_view.hpp"
#include "mapkit/services/internal/qv_services_access.hpp"
#include "mapkit/services/qv_map_services.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "platform/dispatch/main_queue.hpp"
#include "platform/dispatch/time_source.hpp"
#include "platform/graphics/context.hpp"
#include "platform/graphics/font.hpp"
#include "platform/net/reachability.hpp"
#include "platform/ui/run_loop.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/window.hpp"
#include "tools/mvt_convert/grid_set.hpp"
#include "tools/tile_service/city_view.hpp"
#include "tools/tile_service/sample_tile_service.hpp"

namespace fs = std::filesystem;

namespace {

// One San Francisco view for the whole program, drawn until all is drawn.
struct SanFrancisco {
  SanFrancisco() {
    QVResources::sharedResources().setBundlePath(fs::path(VEXA_SOURCE_DIR) / "mapkit/resources/Vexa.bundle");
    root = fs::temp_directory_path() / ("vexa_map_controls_bench_" + std::to_string(::getpid()));
    QVResources::sharedResources().setCoreBasePath((root / "data").string());
    std::optional<fs::path> package = vexa_tiles::find_fixtures();
    if (!package) {
      error = "no real tiles (tools/fetch_mvt_fixtures.sh)";
      return;
    }
    std::vector<mvt_convert::SourceTile> sources;
    std::size_t bytes = 0;
    if (!mvt_convert::read_sources(vexa_tiles::san_francisco_folder(*package), sources, &bytes, &error)) return;
    service = std::make_unique<vexa_tiles::SampleTileService>(mvt_convert::make_grid_set(std::move(sources), 15, 17));
    platform::net::set_reachability_flags(platform::net::kReachReachable);
    QVMapServices::sharedServices().setInternalServerAddress(service->BaseAddress());
    window = platform::ui::window::make(platform::ui::screen::main().bounds());
    map = QVMapView::create(window->bounds(), &error);
    if (!map) return;
    window->add_subview(map);
    window->make_key_and_visible();
    map->setCenterCoordinate(
        QVCoordinateForMapPoint({double(vexa_tiles::kSanFranciscoX), double(vexa_tiles::kSanFranciscoY)}));
    map->setZoomLevel(15.6);
    platform::ui::run_loop& loop = platform::ui::run_loop::main();
    int settled = 0;
    for (int i = 0; i < 20000 && settled < 8; ++i) {
      loop.tick();
      int listed = 0;
      GLMapper* e = map->render()->mapEngine();
      settled = e && vexa_tiles::kinds_drawn(e, {0, 7, 8}, &listed) && vexa_tiles::labels_drawn(e) && listed > 0
                    ? settled + 1
                    : 0;
    }
    for (double y = 80; y < 600 && !poi; y += 15)
      for (double x = 20; x < 355 && !poi; x += 15)
        if (map->takePoisAtPoint({x, y})) poi = platform::ui::point{x, y};
    if (!poi) error = "no POI in view";
  }
  ~SanFrancisco() {
    if (map) map->remove_from_superview();
    map.reset();
    window.reset();
    platform::dispatch::main_queue::shared().drain();
    QVServicesAccess::resetToDefaults(QVMapServices::sharedServices());
    QVResources::sharedResources().setCoreBasePath("");
    platform::net::set_reachability_flags(std::nullopt);
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  bool ready() const { return map && poi; }

  platform::dispatch::scoped_manual_clock clock;
  fs::path root;
  std::string error;
  std::unique_ptr<vexa_tiles::SampleTileService> service;
  platform::ui::window::ptr window;
  QVMapView::ptr map;
  std::optional<platform::ui::point> poi;
};

SanFrancisco* g_world = nullptr;  // made on first use, ended before the program's own teardown

SanFrancisco& World() {
  if (g_world == nullptr) g_world = new SanFrancisco();
  return *g_world;
}

std::map<std::string, double> g_controls;

void BM_PoiPick_SanFrancisco(benchmark::State& state) {
  SanFrancisco& w = World();
  if (!w.ready()) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(w.map->takePoisAtPoint(*w.poi));
}
BENCHMARK(BM_PoiPick_SanFrancisco)->Unit(benchmark::kMicrosecond);

void BM_ScaleBarUpdate(benchmark::State& state) {
  auto bar = QVScaleView::make();
  double p = 0.3;
  for (auto _ : state) {
    p = p > 3 ? 0.03 : p * 1.01;  // a zoom animation's values
    bar->setDistanceInMeters(p);
  }
}
BENCHMARK(BM_ScaleBarUpdate)->Unit(benchmark::kMicrosecond);

void BM_CompassTurn(benchmark::State& state) {
  auto compass = QVCompassView::compassViewWithDegree(0);
  double d = 0;
  for (auto _ : state) {
    d = d > 359 ? 0 : d + 0.7;
    compass->setDegree(d, false, 0);
  }
}
BENCHMARK(BM_CompassTurn)->Unit(benchmark::kMicrosecond);

// The legend of "0 250 500 米" in light text, at scale 2.
void BM_Legend_Vexa(benchmark::State& state) {
  auto units = std::make_shared<QVScaleUnitsView>(platform::ui::rect(-4, 0, 190, 12));
  units->setUseLightText(true);
  units->setBaseLegendString("250.000000");
  units->setSegmentNumber(2);
  units->setSegmentLengthInPixels(75);
  auto c = platform::graphics::context::make(190, 12, 2);
  for (auto _ : state) {
    units->draw_rect(*c, units->bounds());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Legend_Vexa)->Unit(benchmark::kMicrosecond);

void BM_Legend_Cairo(benchmark::State& state) {
  // The faces the legend draws with: the bold system face, and for the unit
  // the face that has the character.
  const platform::graphics::font_face* latin =
      platform::graphics::primary_face(platform::graphics::kSystemFamily, true);
  const platform::graphics::font_face* cjk =
      platform::graphics::face_for(platform::graphics::kSystemFamily, true, U'米');
  if (latin == nullptr || cjk == nullptr) {
    state.SkipWithError("no system font");
    return;
  }
  // Each text outlined once into a picture of its own (as the legend keeps
  // the lines it drew), then each drawing only paints the pictures at their
  // places.
  struct Picture {
    cairo_surface_t* surface;
    int x, y;  // device pixels
  };
  std::vector<Picture> pictures;
  const char* texts[] = {"0", "250", "500", "米"};
  double x = 0;
  for (const char* t : texts) {
    cairo_surface_t* measure = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* m = cairo_create(measure);
    cairo_set_font_face(m, t[0] == '\xE7' ? cjk->cairo : latin->cairo);
    cairo_set_font_size(m, 10);
    cairo_text_extents_t e;
    cairo_text_extents(m, t, &e);
    cairo_destroy(m);
    cairo_surface_destroy(measure);
    // The ink and the outline's width around it, in pixels at scale 2.
    const int left = int(std::floor(e.x_bearing - 1)) - 1, top = int(std::floor(e.y_bearing - 1)) - 1;
    const int w = int(std::ceil(e.width + 2)) + 2, h = int(std::ceil(e.height + 2)) + 2;
    cairo_surface_t* pic = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2 * w, 2 * h);
    cairo_t* pc = cairo_create(pic);
    cairo_scale(pc, 2, 2);
    cairo_set_font_face(pc, t[0] == '\xE7' ? cjk->cairo : latin->cairo);
    cairo_set_font_size(pc, 10);
    cairo_move_to(pc, -left, -top);
    cairo_text_path(pc, t);
    cairo_set_source_rgb(pc, 0, 0, 0);
    cairo_set_line_width(pc, 2);
    cairo_stroke_preserve(pc);
    cairo_set_source_rgb(pc, 1, 1, 1);
    cairo_fill(pc);
    cairo_destroy(pc);
    cairo_surface_flush(pic);
    const double ox = x - e.x_advance / 2 + 4, oy = 10;
    pictures.push_back({pic, int(std::lround(2 * (ox + left))), int(std::lround(2 * (oy + top)))});
    x += 75;
  }
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 380, 24);
  cairo_t* cr = cairo_create(s);
  for (auto _ : state) {
    for (const Picture& p : pictures) {
      cairo_set_source_surface(cr, p.surface, p.x, p.y);
      cairo_paint(cr);
    }
    cairo_surface_flush(s);
    benchmark::ClobberMemory();
  }
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  for (Picture& p : pictures) cairo_surface_destroy(p.surface);
}
BENCHMARK(BM_Legend_Cairo)->Unit(benchmark::kMicrosecond);

void BM_Snapshot750x1334(benchmark::State& state) {
  SanFrancisco& w = World();
  if (!w.map) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  for (auto _ : state) {
    std::optional<platform::graphics::image> shot = w.map->takeSnapshotInRect(w.map->bounds(), true);
    if (!shot) {
      state.SkipWithError("no snapshot");
      return;
    }
    benchmark::DoNotOptimize(shot->rgba.data());
  }
}
BENCHMARK(BM_Snapshot750x1334)->Unit(benchmark::kMillisecond)->Iterations(bench_support::SmokeRun() ? 1 : 20);

class ControlsReporter : public bench_support::TimeReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto ms = [&](const std::string& n, double unit) { return Time(n) * unit; };
    std::printf("\nPOI pick in the San Francisco view: %.3f ms (budget 1 ms)\n", ms("BM_PoiPick_SanFrancisco", 1e-3));
    std::printf("scale-bar update: %.4f %% of a 16.7-ms frame; compass turn: %.4f %% (goal 1 %% each)\n",
                ms("BM_ScaleBarUpdate", 1e-3) / 16.7 * 100, ms("BM_CompassTurn", 1e-3) / 16.7 * 100);
    std::printf("legend drawing / plain cairo: %.2f (goal 1.5 or below)\n",
                ms("BM_Legend_Vexa", 1) / ms("BM_Legend_Cairo", 1));
    std::printf("750 x 1334 snapshot (frame, read-back, composition under llvmpipe): %.1f ms\n",
                ms("BM_Snapshot750x1334", 1));
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ControlsReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  delete g_world;
  return 0;
}
