// The map view's hot paths, each beside the reference that does the same job.
//
// - Mercator both ways over 100,000 coordinates and metres between 100,000
//   pairs of map points, beside PROJ (EPSG:4326 <-> EPSG:3857, the same
//   sphere, through proj_trans_array); the closing lines give the time
//   ratios (goal 1.0 or below) and the largest round-trip error.
// - The frame loop: 600 frames of the GL base view with 5 running camera
//   animations and the engine's frame left out (the renderer host's drawing
//   switched off, so what is timed is the loop: stepping, clamped projection
//   edits, anchor answers, completions), beside a bare display link ticking
//   600 times on the same run loop.
// - Fitting a map rect: the zoom search against the engine's projection
//   beside the closed form; cost per fit and the zoom the two differ by.
// - A San Francisco frame in the window (375 x 667 points at scale 2), all
//   grids drawn, while the camera pans a little every frame: median and p99
//   against one refresh (16.7 ms). Skipped without the real tiles
//   (tools/fetch_mvt_fixtures.sh).
//   Beside it the same frame drawn headless at the same size (the renderer
//   host alone), so that what the window costs shows. Both give the CPU the
//   process spent per frame on all its threads (cpu_all_threads_ms): with
//   two cores the wall time of a frame is at least half of it.
// - One gesture step: two fingers moving once while pinch and rotation
//   recognise together, from the window's touch event to the camera edits
//   in the working projection (the frame loop stopped, so no frame is
//   drawn inside the step), against a budget of 0.5 ms (3% of a refresh);
//   beside it the same touch event on a window whose view has no
//   recognisers (the platform's delivery alone).
// - 60 frames of that two-finger gesture on the San Francisco view with the
//   real engine: one move and one refresh per frame, median and p99 against
//   16.7 ms.

#include <benchmark/benchmark.h>
#include <proj.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <random>
#include <vector>

#include <unistd.h>

#include "bench/bench_memory.hpp"
#include "bench/bench_ratio_reporter.hpp"
#include "bench/bench_smoke.hpp"
#include "mapengine/render/camera/vx_projection.hpp"
#include "mapkit/mapview/internal/qv_map_view_access.hpp"
#include "mapkit/mapview/qv_es1_render.hpp"
#include "mapkit/mapview/qv_map_view.hpp"
#include "mapkit/services/internal/qv_services_access.hpp"
#include "mapkit/services/qv_map_services.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "platform/dispatch/main_queue.hpp"
#include "platform/dispatch/time_source.hpp"
#include "platform/net/reachability.hpp"
#include "platform/ui/display_link.hpp"
#include "platform/ui/run_loop.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/touch.hpp"
#include "platform/ui/window.hpp"
#include "tools/mvt_convert/grid_set.hpp"
#include "tools/tile_service/city_view.hpp"
#include "tools/tile_service/sample_tile_service.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int kPoints = 100000;
constexpr double kH = 20037508.0;
constexpr double kK = 40075016.0 / 268435456.0;

const std::vector<CLLocationCoordinate2D>& Coordinates() {
  static const std::vector<CLLocationCoordinate2D> c = [] {
    std::mt19937_64 rng(55);
    std::uniform_real_distribution<double> lat(-85, 85), lon(-180, 180);
    std::vector<CLLocationCoordinate2D> out(kPoints);
    for (auto& x : out) x = {lat(rng), lon(rng)};
    return out;
  }();
  return c;
}

const std::vector<QVMapPoint>& MapPoints() {
  static const std::vector<QVMapPoint> p = [] {
    std::vector<QVMapPoint> out;
    for (const auto& c : Coordinates()) out.push_back(QVMapPointForCoordinate(c));
    return out;
  }();
  return p;
}

PJ* Mercator() {
  static PJ* p = [] {
    PJ* raw = proj_create_crs_to_crs(PJ_DEFAULT_CTX, "EPSG:4326", "EPSG:3857", nullptr);
    PJ* norm = raw ? proj_normalize_for_visualization(PJ_DEFAULT_CTX, raw) : nullptr;  // lon, lat order
    if (raw) proj_destroy(raw);
    return norm;
  }();
  return p;
}

void BM_MercatorForward_Vexa(benchmark::State& state) {
  const auto& in = Coordinates();
  std::vector<QVMapPoint> out(in.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < in.size(); ++i) out[i] = QVMapPointForCoordinate(in[i]);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * kPoints * 16);
}
BENCHMARK(BM_MercatorForward_Vexa)->Unit(benchmark::kMillisecond);

void BM_MercatorForward_PROJ(benchmark::State& state) {
  PJ* p = Mercator();
  if (!p) {
    state.SkipWithError("PROJ has no EPSG:4326 -> EPSG:3857");
    return;
  }
  const auto& in = Coordinates();
  std::vector<PJ_COORD> c(in.size());
  for (auto _ : state) {
    state.PauseTiming();
    for (std::size_t i = 0; i < in.size(); ++i) c[i] = proj_coord(in[i].longitude, in[i].latitude, 0, 0);
    state.ResumeTiming();
    proj_trans_array(p, PJ_FWD, c.size(), c.data());
    benchmark::DoNotOptimize(c.data());
  }
  state.SetBytesProcessed(state.iterations() * kPoints * 16);
}
BENCHMARK(BM_MercatorForward_PROJ)->Unit(benchmark::kMillisecond);

void BM_MercatorInverse_Vexa(benchmark::State& state) {
  const auto& in = MapPoints();
  std::vector<CLLocationCoordinate2D> out(in.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < in.size(); ++i) out[i] = QVCoordinateForMapPoint(in[i]);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * kPoints * 16);
}
BENCHMARK(BM_MercatorInverse_Vexa)->Unit(benchmark::kMillisecond);

void BM_MercatorInverse_PROJ(benchmark::State& state) {
  PJ* p = Mercator();
  if (!p) {
    state.SkipWithError("PROJ has no EPSG:4326 -> EPSG:3857");
    return;
  }
  const auto& in = MapPoints();
  std::vector<PJ_COORD> c(in.size());
  for (auto _ : state) {
    state.PauseTiming();
    for (std::size_t i = 0; i < in.size(); ++i) c[i] = proj_coord(in[i].x * kK - kH, kH - in[i].y * kK, 0, 0);
    state.ResumeTiming();
    proj_trans_array(p, PJ_INV, c.size(), c.data());
    benchmark::DoNotOptimize(c.data());
  }
  state.SetBytesProcessed(state.iterations() * kPoints * 16);
}
BENCHMARK(BM_MercatorInverse_PROJ)->Unit(benchmark::kMillisecond);

// Metres between consecutive points: two inverse projections each and the
// mean latitude's scale.
void BM_MetersBetween_Vexa(benchmark::State& state) {
  const auto& in = MapPoints();
  double sum = 0;
  for (auto _ : state) {
    sum = 0;
    for (std::size_t i = 1; i < in.size(); ++i) sum += QVMetersBetweenMapPoints(in[i - 1], in[i]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * kPoints * 16);
}
BENCHMARK(BM_MetersBetween_Vexa)->Unit(benchmark::kMillisecond);

void BM_MetersBetween_PROJ(benchmark::State& state) {
  PJ* p = Mercator();
  if (!p) {
    state.SkipWithError("PROJ has no EPSG:4326 -> EPSG:3857");
    return;
  }
  const auto& in = MapPoints();
  std::vector<PJ_COORD> a(in.size() - 1), b(in.size() - 1);
  double sum = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (std::size_t i = 1; i < in.size(); ++i) {
      a[i - 1] = proj_coord(in[i - 1].x * kK - kH, kH - in[i - 1].y * kK, 0, 0);
      b[i - 1] = proj_coord(in[i].x * kK - kH, kH - in[i].y * kK, 0, 0);
    }
    state.ResumeTiming();
    proj_trans_array(p, PJ_INV, a.size(), a.data());
    proj_trans_array(p, PJ_INV, b.size(), b.data());
    sum = 0;
    for (std::size_t i = 1; i < in.size(); ++i) {
      const double lat = (a[i - 1].lp.phi + b[i - 1].lp.phi) / 2;  // degrees (normalised order)
      sum += kK * std::cos(lat * M_PI / 180) * std::hypot(in[i].x - in[i - 1].x, in[i].y - in[i - 1].y);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * kPoints * 16);
}
BENCHMARK(BM_MetersBetween_PROJ)->Unit(benchmark::kMillisecond);

// ---- the frame loop ----

struct LoopWorld {
  LoopWorld() {
    platform::net::set_reachability_flags(0);
    QVResources::sharedResources().setBundlePath(fs::path(VEXA_SOURCE_DIR) / "mapkit/resources/Vexa.bundle");
    root = fs::temp_directory_path() / ("vexa_map_view_bench_" + std::to_string(::getpid()));
    QVResources::sharedResources().setCoreBasePath((root / "data").string());
  }
  ~LoopWorld() {
    platform::dispatch::main_queue::shared().drain();
    QVResources::sharedResources().setCoreBasePath("");
    platform::net::set_reachability_flags(std::nullopt);
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  platform::dispatch::scoped_manual_clock clock;
  fs::path root;
};

class Anchors : public QVBaseMapViewDelegate {
 public:
  QVMapPoint centerPointAtZoomLevelUsingScreenAnchor(double) override { return {134217728, 134217728}; }
  QVMapPoint centerPointAtRotationDegreeUsingScreenAnchor(double) override { return {134217728, 134217728}; }
  QVMapPoint centerPointAtCameraHeaderDegreeUsingScreenAnchor(double) override { return {134217728, 134217728}; }
};

void AddFive(QVBaseMapView& v, int* done) {
  const auto number = [&](const char* key, double from, double to, std::int64_t type) {
    auto a = QVBasicAnimation::animationWithKeyPath(key);
    a->fromValue = from;
    a->toValue = to;
    a->setDuration(10);  // longer than the 600 frames
    a->setTimingFunction(QVMediaTimingFunction::functionWithType(type));
    a->setCompletion([done] { ++*done; });
    v.addAnimation(a);
  };
  number(kQVAnimationKeyPathZoomer, 10, 16, 9);
  number(kQVAnimationKeyPathRotation, 0, 90, 0);
  number(kQVAnimationKeyPathCamera, 0, 30, 0);
  auto centre = QVBasicAnimation::animationWithKeyPath(kQVAnimationKeyPathCenterMapPoint);
  centre->fromValue = QVMapPoint{134217728, 134217728};
  centre->toValue = QVMapPoint{134227728, 134207728};
  centre->setDuration(10);
  centre->setCompletion([done] { ++*done; });
  v.addAnimation(centre);
  auto keys = QVKeyFrameAnimation::animationWithKeyPath(kQVAnimationKeyPathMapPivot);
  keys->setValues({QVMapPoint{134217728, 134217728}, QVMapPoint{134218728, 134217728},
                   QVMapPoint{134218728, 134218728}});
  keys->setKeyTimes({0, 0.5, 1});
  keys->setDuration(10);
  keys->setCompletion([done] { ++*done; });
  v.addAnimation(keys);
}

void BM_FrameLoop600_BaseView(benchmark::State& state) {
  LoopWorld world;
  std::string error;
  QVBaseMapView::ptr v = QVBaseMapView::create({0, 0, 375, 667}, &error);
  if (!v) {
    state.SkipWithError(error.c_str());
    return;
  }
  Anchors anchors;
  v->setDelegate(&anchors);
  v->render()->setRenderDisabled(true);
  v->startAnimation();
  platform::ui::run_loop& loop = platform::ui::run_loop::main();
  int done = 0;
  for (auto _ : state) {
    state.PauseTiming();
    AddFive(*v, &done);
    state.ResumeTiming();
    for (int i = 0; i < 600; ++i) loop.tick();
  }
  state.counters["frame_us"] = benchmark::Counter(static_cast<double>(state.iterations()) * 600,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  v->stopAnimation();
  v->setDelegate(nullptr);
}
BENCHMARK(BM_FrameLoop600_BaseView)->Unit(benchmark::kMillisecond);

void BM_FrameLoop600_BareDisplayLink(benchmark::State& state) {
  LoopWorld world;
  int fired = 0;
  auto link = platform::ui::display_link::make([&](platform::ui::display_link&) { ++fired; });
  platform::ui::run_loop& loop = platform::ui::run_loop::main();
  link->add_to(loop);
  for (auto _ : state) {
    for (int i = 0; i < 600; ++i) loop.tick();
  }
  benchmark::DoNotOptimize(fired);
  state.counters["frame_us"] = benchmark::Counter(static_cast<double>(state.iterations()) * 600,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  link->invalidate();
}
BENCHMARK(BM_FrameLoop600_BareDisplayLink)->Unit(benchmark::kMillisecond);

// ---- fitting ----

struct Shown {
  Shown() {
    window = platform::ui::window::make(platform::ui::screen::main().bounds());
    map = QVMapView::create(window->bounds(), &error);
    if (!map) return;
    window->add_subview(map);
    window->make_key_and_visible();
    for (int i = 0; i < 10 && map->projectionState() != 2; ++i) platform::ui::run_loop::main().tick();
  }
  ~Shown() {
    if (map) map->remove_from_superview();
    map.reset();
    window.reset();
  }
  std::string error;
  platform::ui::window::ptr window;
  QVMapView::ptr map;
};

std::map<std::string, double> g_figures;
// Frame times pooled over every repetition of a benchmark, so the figures
// printed at the end are the median and p99 of all its frames.
std::map<std::string, std::vector<double>> g_frames;

// CPU time of the whole process (every thread: the engine's, its helpers'
// and the software rasteriser's) in milliseconds.
double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The CPU the process spent per frame, on all its threads: on few cores the
// frame's wall time follows it.
void ReportProcessCpu(benchmark::State& state, double cpuMs) {
  if (state.iterations() > 0)
    state.counters["cpu_all_threads_ms"] = cpuMs / static_cast<double>(state.iterations());
}

void SetFrameFigures(const std::string& key, std::vector<double>& ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  g_figures[key + "_median_ms"] = ms[ms.size() / 2];
  g_figures[key + "_p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

void BM_FitRect_Bisection(benchmark::State& state) {
  LoopWorld world;
  Shown shown;
  if (!shown.map || shown.map->projectionState() != 2) {
    state.SkipWithError("no map view");
    return;
  }
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> w(2000, 400000);
  std::vector<QVMapRect> rects;
  for (int i = 0; i < 64; ++i) rects.push_back(QVMapRectMake(134217728, 134217728, w(rng), w(rng)));
  double worst = 0, sum = 0;
  for (const QVMapRect& r : rects) {
    const double z = std::log2(QVMapViewAccess::zoomScaleFitMapRect(*shown.map, r, {}));
    const double m = std::max(r.size.width / 750, r.size.height / 1334);
    const double d = std::fabs(z - (20 - std::log2(m)));
    worst = std::max(worst, d);
    sum += d;
  }
  g_figures["fit_zoom_difference_max"] = worst;
  g_figures["fit_zoom_difference_mean"] = sum / rects.size();
  std::size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(QVMapViewAccess::zoomScaleFitMapRect(*shown.map, rects[i++ % rects.size()], {}));
}
BENCHMARK(BM_FitRect_Bisection)->Unit(benchmark::kMicrosecond);

void BM_FitRect_ClosedForm(benchmark::State& state) {
  std::vector<QVMapRect> rects;
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> w(2000, 400000);
  for (int i = 0; i < 64; ++i) rects.push_back(QVMapRectMake(134217728, 134217728, w(rng), w(rng)));
  std::size_t i = 0;
  for (auto _ : state) {
    const QVMapRect& r = rects[i++ % rects.size()];
    const double m = std::max(r.size.width / 750, r.size.height / 1334);
    benchmark::DoNotOptimize(std::exp2(20.0) / m);
  }
}
BENCHMARK(BM_FitRect_ClosedForm)->Unit(benchmark::kMicrosecond);

// ---- a San Francisco frame ----

// The real tiles of San Francisco, or nothing with the benchmark skipped.
std::optional<std::vector<mvt_convert::SourceTile>> SanFranciscoSources(benchmark::State& state) {
  std::optional<fs::path> package = vexa_tiles::find_fixtures();
  if (!package) {
    state.SkipWithError("no real tiles (tools/fetch_mvt_fixtures.sh)");
    return std::nullopt;
  }
  std::vector<mvt_convert::SourceTile> sources;
  std::string error;
  std::size_t bytes = 0;
  if (!mvt_convert::read_sources(vexa_tiles::san_francisco_folder(*package), sources, &bytes, &error)) {
    state.SkipWithError(error.c_str());
    return std::nullopt;
  }
  return sources;
}

void BM_SanFranciscoFrame_Window(benchmark::State& state) {
  std::optional<std::vector<mvt_convert::SourceTile>> sources = SanFranciscoSources(state);
  if (!sources) return;
  bench_support::PeakRss rss;
  vexa_tiles::SampleTileService service(mvt_convert::make_grid_set(std::move(*sources), 15, 17));
  LoopWorld world;
  platform::net::set_reachability_flags(platform::net::kReachReachable);
  QVMapServices::sharedServices().setInternalServerAddress(service.BaseAddress());
  Shown shown;
  if (!shown.map) {
    state.SkipWithError(shown.error.c_str());
    return;
  }
  QVMapView& map = *shown.map;
  const CLLocationCoordinate2D sf =
      QVCoordinateForMapPoint({double(vexa_tiles::kSanFranciscoX), double(vexa_tiles::kSanFranciscoY)});
  map.setCenterCoordinate(sf);
  map.setZoomLevel(15.6);
  platform::ui::run_loop& loop = platform::ui::run_loop::main();
  // Until all drawn (eight frames in a row).
  int settled = 0;
  for (int i = 0; i < 20000 && settled < 8; ++i) {
    loop.tick();
    int listed = 0;
    GLMapper* e = map.render()->mapEngine();
    settled = e && vexa_tiles::kinds_drawn(e, {0, 7, 8}, &listed) && vexa_tiles::labels_drawn(e) && listed > 0
                  ? settled + 1
                  : 0;
  }
  std::vector<double>& ms = g_frames["sf_frame"];
  const QVMapPoint c = QVMapViewAccess::currentCenter(map);
  int step = 0;
  const double cpu0 = ProcessCpuMs();
  for (auto _ : state) {
    // A small pan each frame: one frame of the map view as a host sees it.
    const double dx = 40.0 * ((step++ % 20) - 10);
    const auto t0 = std::chrono::steady_clock::now();
    QVMapViewAccess::scrollToCenterPoint(map, {c.x + dx, c.y}, false, 0, 0, false, {});
    const auto t1 = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  ReportProcessCpu(state, ProcessCpuMs() - cpu0);
  SetFrameFigures("sf_frame", ms);
  rss.Report(state);
  QVServicesAccess::resetToDefaults(QVMapServices::sharedServices());
}
BENCHMARK(BM_SanFranciscoFrame_Window)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench_support::SmokeRun() ? 2 : 300);

// The same frame drawn headless at the same size (750 x 1334 pixels, the
// renderer host alone, no window or run loop), panned alike: what the window
// adds shows beside it.
void BM_SanFranciscoFrame_Headless(benchmark::State& state) {
  std::optional<std::vector<mvt_convert::SourceTile>> sources = SanFranciscoSources(state);
  if (!sources) return;
  bench_support::PeakRss rss;
  vexa_tiles::SampleTileService service(mvt_convert::make_grid_set(std::move(*sources), 15, 17));
  // The resource bundle and a data root of its own, as the window's frame
  // has: run alone (--benchmark_filter) it would find no bundle.
  LoopWorld world;
  platform::net::set_reachability_flags(platform::net::kReachReachable);
  QVMapServices::sharedServices().setInternalServerAddress(service.BaseAddress());
  {
    std::unique_ptr<QVES1Render> host = QVES1Render::create(750, 1334);
    if (!host) {
      state.SkipWithError("no GL context");
    } else {
      // The renderer host's working camera lasts until the next frame takes
      // it: each edit asks for it anew.
      const int x = static_cast<int>(vexa_tiles::kSanFranciscoX), y = static_cast<int>(vexa_tiles::kSanFranciscoY);
      vx_projection_set_geocenter(host->projection(), x, y);
      vx_projection_set_mapzoomer(host->projection(), 15.6f);
      if (!vexa_tiles::draw_until_done(*host, {0, 7, 8}, 3000).all_drawn) state.SkipWithError("view not drawn");
      std::vector<double>& ms = g_frames["sf_headless_frame"];
      int step = 0;
      const double cpu0 = ProcessCpuMs();
      for (auto _ : state) {
        const int dx = 40 * ((step++ % 20) - 10);
        const auto t0 = std::chrono::steady_clock::now();
        vx_projection_set_geocenter(host->projection(), x + dx, y);
        host->render();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      }
      ReportProcessCpu(state, ProcessCpuMs() - cpu0);
      SetFrameFigures("sf_headless_frame", ms);
    }
  }
  rss.Report(state);
  QVServicesAccess::resetToDefaults(QVMapServices::sharedServices());
  platform::net::set_reachability_flags(std::nullopt);
}
BENCHMARK(BM_SanFranciscoFrame_Headless)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench_support::SmokeRun() ? 2 : 300);

// ---- gestures ----

// Two fingers `radius` from the middle of the screen at `degrees`.
std::vector<platform::ui::touch_input> TwoFingers(platform::ui::touch_phase phase, double radius, double degrees) {
  const double a = degrees * M_PI / 180;
  const platform::ui::point c{187.5, 333.5};
  const platform::ui::point d{radius * std::cos(a), radius * std::sin(a)};
  return {{1, phase, {c.x - d.x, c.y - d.y}}, {2, phase, {c.x + d.x, c.y + d.y}}};
}

// Puts two fingers down and moves them until pinch and rotation both run;
// answers whether they do.
bool StartPinchAndRotation(QVMapView& map, platform::ui::window& window, double* radius, double* degrees) {
  window.send_touches(TwoFingers(platform::ui::touch_phase::began, *radius, *degrees));
  for (int i = 0; i < 40; ++i) {
    *radius += 1;
    *degrees += 0.5;
    window.send_touches(TwoFingers(platform::ui::touch_phase::moved, *radius, *degrees));
  }
  using platform::ui::recognizer_state;
  const auto running = [](recognizer_state s) { return s == recognizer_state::began || s == recognizer_state::changed; };
  return running(map.zoomPinchGestureRecognizer()->state()) && running(map.rotateGestureRecognizer()->state());
}

void BM_GestureStep_PinchAndRotation(benchmark::State& state) {
  LoopWorld world;
  Shown shown;
  if (!shown.map || shown.map->projectionState() != 2) {
    state.SkipWithError("no map view");
    return;
  }
  QVMapView& map = *shown.map;
  map.setZoomLevel(12);
  map.setOpenGLESDisabledWithoutNotifyDelegate(true);  // no frame inside a step
  double radius = 60, degrees = 0;
  if (!StartPinchAndRotation(map, *shown.window, &radius, &degrees)) {
    state.SkipWithError("pinch and rotation did not begin together");
    return;
  }
  int step = 0;
  for (auto _ : state) {
    // Spread and turn a little, back and forth, so the zoom stays in range.
    const double k = (step++ / 50) % 2 == 0 ? 1 : -1;
    radius += 0.4 * k;
    degrees += 0.3;
    shown.window->send_touches(TwoFingers(platform::ui::touch_phase::moved, radius, degrees));
  }
  shown.window->send_touches(TwoFingers(platform::ui::touch_phase::ended, radius, degrees));
  g_figures["gesture_zoom"] = map.zoomLevel();
}
BENCHMARK(BM_GestureStep_PinchAndRotation)->Unit(benchmark::kMicrosecond);

void BM_GestureStep_BareWindow(benchmark::State& state) {
  LoopWorld world;
  platform::ui::window::ptr window = platform::ui::window::make(platform::ui::screen::main().bounds());
  window->add_subview(std::make_shared<platform::ui::view>(window->bounds()));
  window->make_key_and_visible();
  double radius = 60, degrees = 0;
  window->send_touches(TwoFingers(platform::ui::touch_phase::began, radius, degrees));
  int step = 0;
  for (auto _ : state) {
    const double k = (step++ / 50) % 2 == 0 ? 1 : -1;
    radius += 0.4 * k;
    degrees += 0.3;
    window->send_touches(TwoFingers(platform::ui::touch_phase::moved, radius, degrees));
  }
  window->send_touches(TwoFingers(platform::ui::touch_phase::ended, radius, degrees));
}
BENCHMARK(BM_GestureStep_BareWindow)->Unit(benchmark::kMicrosecond);

void BM_PinchAndRotation60Frames_SanFrancisco(benchmark::State& state) {
  std::optional<std::vector<mvt_convert::SourceTile>> sources = SanFranciscoSources(state);
  if (!sources) return;
  vexa_tiles::SampleTileService service(mvt_convert::make_grid_set(std::move(*sources), 15, 17));
  LoopWorld world;
  platform::net::set_reachability_flags(platform::net::kReachReachable);
  QVMapServices::sharedServices().setInternalServerAddress(service.BaseAddress());
  Shown shown;
  if (!shown.map) {
    state.SkipWithError(shown.error.c_str());
    return;
  }
  QVMapView& map = *shown.map;
  map.setCenterCoordinate(
      QVCoordinateForMapPoint({double(vexa_tiles::kSanFranciscoX), double(vexa_tiles::kSanFranciscoY)}));
  map.setZoomLevel(15.6);
  platform::ui::run_loop& loop = platform::ui::run_loop::main();
  int settled = 0;
  for (int i = 0; i < 20000 && settled < 8; ++i) {
    loop.tick();
    int listed = 0;
    GLMapper* e = map.render()->mapEngine();
    settled = e && vexa_tiles::kinds_drawn(e, {0, 7, 8}, &listed) && vexa_tiles::labels_drawn(e) && listed > 0
                  ? settled + 1
                  : 0;
  }
  std::vector<double>& ms = g_frames["pinch_frame"];
  for (auto _ : state) {
    double radius = 60, degrees = 0;
    if (!StartPinchAndRotation(map, *shown.window, &radius, &degrees)) {
      state.SkipWithError("pinch and rotation did not begin together");
      break;
    }
    for (int f = 0; f < 60; ++f) {
      radius += f < 30 ? 0.8 : -0.8;
      degrees += 0.75;
      const auto t0 = std::chrono::steady_clock::now();
      shown.window->send_touches(TwoFingers(platform::ui::touch_phase::moved, radius, degrees));
      loop.tick();
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    shown.window->send_touches(TwoFingers(platform::ui::touch_phase::ended, radius, degrees));
    for (int i = 0; i < 30; ++i) loop.tick();
  }
  SetFrameFigures("pinch_frame", ms);
  QVServicesAccess::resetToDefaults(QVMapServices::sharedServices());
}
BENCHMARK(BM_PinchAndRotation60Frames_SanFrancisco)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench_support::SmokeRun() ? 1 : 5);

class Reporter : public bench_support::TimeReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto ratio = [&](const char* a, const char* b) { return Ratio(a, b); };
    // Round trips and the distance to PROJ's answers, outside the timing.
    double trip = 0, projMetres = 0;
    PJ* p = Mercator();
    for (const CLLocationCoordinate2D& c : Coordinates()) {
      const CLLocationCoordinate2D back = QVCoordinateForMapPoint(QVMapPointForCoordinate(c));
      trip = std::max({trip, std::fabs(back.latitude - c.latitude), std::fabs(back.longitude - c.longitude)});
      if (p) {
        const QVMapPoint m = QVMapPointForCoordinate(c);
        PJ_COORD q = proj_trans(p, PJ_FWD, proj_coord(c.longitude, c.latitude, 0, 0));
        const double ox = m.x * kK - kH, oy = kH - m.y * kK;
        projMetres = std::max(projMetres, std::hypot(ox - q.xy.x, oy - q.xy.y));
      }
    }
    std::printf("\nMercator forward, Vexa time / PROJ time: %.2f (goal 1.0 or below)\n",
                ratio("BM_MercatorForward_Vexa", "BM_MercatorForward_PROJ"));
    std::printf("Mercator inverse, Vexa time / PROJ time: %.2f\n", ratio("BM_MercatorInverse_Vexa", "BM_MercatorInverse_PROJ"));
    std::printf("metres between map points, Vexa time / PROJ time: %.2f\n",
                ratio("BM_MetersBetween_Vexa", "BM_MetersBetween_PROJ"));
    std::printf("largest round-trip error: %.3g degrees; largest distance to PROJ's EPSG:3857 metres: %.3f m "
                "(map points are those metres moved by H = 20037508 m and divided by k)\n",
                trip, projMetres);
    std::printf("frame loop, 600 frames with 5 animations / bare display link: %.2f\n",
                ratio("BM_FrameLoop600_BaseView", "BM_FrameLoop600_BareDisplayLink"));
    std::printf("fit-rect search / closed form: %.0f times the cost; zoom differs by %.3f on average, %.3f at most\n",
                ratio("BM_FitRect_Bisection", "BM_FitRect_ClosedForm"), g_figures["fit_zoom_difference_mean"],
                g_figures["fit_zoom_difference_max"]);
    const double step = Time("BM_GestureStep_PinchAndRotation");
    if (!std::isnan(step))
      std::printf("one gesture step (pinch and rotation, touch move to the camera): %.1f us (budget 500 us); "
                  "%.1f times the bare delivery of the touch event\n",
                  step, ratio("BM_GestureStep_PinchAndRotation", "BM_GestureStep_BareWindow"));
    if (g_figures.count("pinch_frame_median_ms"))
      std::printf("60 frames of pinch and rotation over San Francisco: median %.2f ms, p99 %.2f ms (one refresh: "
                  "16.7 ms)\n",
                  g_figures["pinch_frame_median_ms"], g_figures["pinch_frame_p99_ms"]);
    if (g_figures.count("sf_frame_median_ms"))
      std::printf("San Francisco frame in the window: median %.2f ms, p99 %.2f ms (one refresh: 16.7 ms)\n",
                  g_figures["sf_frame_median_ms"], g_figures["sf_frame_p99_ms"]);
    if (g_figures.count("sf_headless_frame_median_ms"))
      std::printf("the same frame headless at 750 x 1334: median %.2f ms, p99 %.2f ms\n",
                  g_figures["sf_headless_frame_median_ms"], g_figures["sf_headless_frame_p99_ms"]);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
