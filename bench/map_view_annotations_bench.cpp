// The map view's annotations and user location views, against the budget
// of a frame and beside a spatial index that does the same job.
//
// - 10,000 annotations over about 20 x 20 km round San Francisco in a 375 x
//   667-point map view at zoom 15: one reuse-pool pass after the camera
//   moved (views recycled and made for the annotations the new camera
//   brings near; the frame that moves the engine's camera is left out), the
//   steady pass that finds nothing to change, and the placement of every
//   view after a frame of an animation (budget: 2 ms a frame), beside a
//   Boost.Geometry R-tree (quadratic, 16 per node) query of the grown window
//   that the pool's visibility test answers.
// - The pulse (the user location dot's animation group applied at a frame's
//   time) and the heading fan (its triangle and gradient rebuilt for a new
//   angle), and the dot with its fan drawn into a 160 x 160-point window.

#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/bench_smoke.hpp"
#include "mapkit/mapview/qv_map_view.hpp"
#include "mapkit/mapview/qv_user_location_view.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "platform/dispatch/main_queue.hpp"
#include "platform/dispatch/time_source.hpp"
#include "platform/net/reachability.hpp"
#include "platform/ui/compositor.hpp"
#include "platform/ui/run_loop.hpp"
#include "platform/ui/window.hpp"

namespace fs = std::filesystem;
namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

namespace {

constexpr int kAnnotations = 10000;
const CLLocationCoordinate2D kCentre{37.7793, -122.4193};

std::map<std::string, double> g_figures;

// A map view in a window with 10,000 annotations; no network, so frames
// draw only the ground.
struct AnnotatedMap {
  AnnotatedMap() {
    platform::net::set_reachability_flags(0);
    QVResources::sharedResources().setBundlePath(fs::path(VEXA_SOURCE_DIR) / "mapkit/resources/Vexa.bundle");
    root = fs::temp_directory_path() / ("vexa_annotations_bench_" + std::to_string(::getpid()));
    QVResources::sharedResources().setCoreBasePath((root / "data").string());
    std::string error;
    map = QVMapView::create({0, 0, 375, 667}, &error);
    if (!map) {
      std::fprintf(stderr, "map view: %s\n", error.c_str());
      return;
    }
    window = platform::ui::window::make({0, 0, 375, 667});
    window->add_subview(map);
    window->make_key_and_visible();
    for (int i = 0; i < 10 && map->projectionState() != 2; ++i) platform::ui::run_loop::main().tick();
    map->setCenterCoordinate(kCentre);
    map->setZoomLevel(15);
    Frame();
    std::mt19937_64 rng(57);
    std::uniform_real_distribution<double> dlat(-0.09, 0.09), dlon(-0.115, 0.115);
    std::vector<QVMapView::Annotation> all;
    for (int i = 0; i < kAnnotations; ++i) {
      auto a = std::make_shared<QVPointAnnotation>();
      a->setCoordinate({kCentre.latitude + dlat(rng), kCentre.longitude + dlon(rng)});
      all.push_back(a);
      points.push_back(QVMapPointForCoordinate(a->coordinate()));
    }
    map->addAnnotations(all);
  }
  ~AnnotatedMap() {
    map.reset();
    window.reset();
    platform::dispatch::main_queue::shared().drain();
    QVResources::sharedResources().setCoreBasePath("");
    platform::net::set_reachability_flags(std::nullopt);
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // One engine frame: the camera the views are placed by moves.
  void Frame() { map->baseMapView()->drawView(); }
  std::size_t Views() const { return map->annotationFloor()->subviews().size(); }

  platform::dispatch::scoped_manual_clock clock;
  fs::path root;
  QVMapView::ptr map;
  platform::ui::window::ptr window;
  std::vector<QVMapPoint> points;
};

AnnotatedMap& World() {
  static AnnotatedMap w;
  return w;
}

// Two camera centres 3 km apart: each move recycles views and makes others.
CLLocationCoordinate2D Centre(int i) {
  return i % 2 ? CLLocationCoordinate2D{kCentre.latitude + 0.02, kCentre.longitude + 0.025} : kCentre;
}

void BM_ReusePool10k_AfterMove(benchmark::State& state) {
  AnnotatedMap& w = World();
  if (!w.map) return state.SkipWithError("no map view");
  int i = 0;
  double views = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.map->setCenterCoordinate(Centre(++i));
    w.Frame();
    state.ResumeTiming();
    w.map->updateReusingPool();
    views = static_cast<double>(w.Views());
  }
  state.counters["views"] = views;
  state.counters["pooled"] = static_cast<double>(w.map->reusePoolSize());
}
BENCHMARK(BM_ReusePool10k_AfterMove)->Unit(benchmark::kMicrosecond);

void BM_ReusePool10k_Steady(benchmark::State& state) {
  AnnotatedMap& w = World();
  if (!w.map) return state.SkipWithError("no map view");
  for (auto _ : state) w.map->updateReusingPool();
  state.counters["views"] = static_cast<double>(w.Views());
}
BENCHMARK(BM_ReusePool10k_Steady)->Unit(benchmark::kMicrosecond);

// The placement after each frame of a camera animation: every view moved to
// its annotation's screen point (the frame itself left out).
void BM_Placement10k_AnimationFrame(benchmark::State& state) {
  AnnotatedMap& w = World();
  if (!w.map) return state.SkipWithError("no map view");
  w.map->setCenterCoordinate(kCentre);
  w.Frame();
  w.map->updateReusingPool();
  w.map->setCenterCoordinate(Centre(1), true);
  for (auto _ : state) {
    state.PauseTiming();
    platform::ui::run_loop::main().tick();
    state.ResumeTiming();
    w.map->animationRenderOver();
  }
  state.counters["views"] = static_cast<double>(w.Views());
  w.map->setCenterCoordinate(kCentre);
}
BENCHMARK(BM_Placement10k_AnimationFrame)->Unit(benchmark::kMicrosecond);

// The same question the pool's visibility test answers: which annotations
// lie in the bounds grown by twice the smaller side, from an R-tree.
void BM_RTree10k_GrownWindowQuery(benchmark::State& state) {
  AnnotatedMap& w = World();
  if (!w.map) return state.SkipWithError("no map view");
  using Point = bg::model::point<double, 2, bg::cs::cartesian>;
  using Box = bg::model::box<Point>;
  std::vector<std::pair<Point, int>> values;
  for (int i = 0; i < kAnnotations; ++i) values.push_back({Point(w.points[i].x, w.points[i].y), i});
  const bgi::rtree<std::pair<Point, int>, bgi::quadratic<16>> tree(values.begin(), values.end());
  w.map->setCenterCoordinate(kCentre);
  w.Frame();
  const platform::ui::rect b = w.map->bounds();
  const double grow = 2 * std::min(b.width(), b.height());
  const QVMapRect grown = w.map->mapRectForRect(b.inset(-grow, -grow));
  const Box box(Point(grown.origin.x, grown.origin.y),
                Point(grown.origin.x + grown.size.width, grown.origin.y + grown.size.height));
  std::vector<std::pair<Point, int>> hits;
  for (auto _ : state) {
    hits.clear();
    tree.query(bgi::intersects(box), std::back_inserter(hits));
    benchmark::DoNotOptimize(hits.data());
  }
  state.counters["hits"] = static_cast<double>(hits.size());
}
BENCHMARK(BM_RTree10k_GrownWindowQuery)->Unit(benchmark::kMicrosecond);

// ---- the dot and the fan ----

void BM_PulseFrame(benchmark::State& state) {
  const auto pulse = QVUserLocationView::getInnerAnimationWithDuration(1.5);
  platform::ui::layer_values v;
  double t = 0;
  for (auto _ : state) {
    t += 1.0 / 60;
    pulse->apply(v, t);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_PulseFrame)->Unit(benchmark::kMicrosecond);

void BM_FanFrame(benchmark::State& state) {
  auto fan = QVAngleIndicator::initWithRadius(68);
  int i = 0;
  for (auto _ : state) fan->setAngle(60 + (++i % 30));
}
BENCHMARK(BM_FanFrame)->Unit(benchmark::kMicrosecond);

void BM_DotAndFanDrawn(benchmark::State& state) {
  auto win = platform::ui::window::make({0, 0, 160, 160});
  win->make_key_and_visible();
  win->set_background_color(platform::graphics::color::rgb8(242, 239, 233));
  auto dot = QVUserLocationView::initWithAnnotation(std::make_shared<QVUserLocation>(), "userLocation");
  dot->set_center({80, 90});
  auto fan = QVAngleIndicator::initWithRadius(68);
  fan->set_center({12.5, 12.5});
  fan->setAngle(75);
  dot->insert_subview(fan, 0);
  win->add_subview(dot);
  for (auto _ : state) benchmark::DoNotOptimize(platform::ui::compositor::snapshot(*win));
}
BENCHMARK(BM_DotAndFanDrawn)->Unit(benchmark::kMicrosecond);

class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) m_time[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto us = [&](const char* n) { return m_time.count(n) ? m_time[n] : 0.0; };
    std::printf("10,000 annotations: reuse-pool pass after a move %.0f us, steady %.0f us; placement per animation "
                "frame %.0f us (budget 2000 us); R-tree query of the grown window %.1f us\n",
                us("BM_ReusePool10k_AfterMove"), us("BM_ReusePool10k_Steady"), us("BM_Placement10k_AnimationFrame"),
                us("BM_RTree10k_GrownWindowQuery"));
    std::printf("pulse per frame %.3f us, fan per angle change %.2f us, dot and fan drawn %.0f us\n",
                us("BM_PulseFrame"), us("BM_FanFrame"), us("BM_DotAndFanDrawn"));
  }

 private:
  std::map<std::string, double> m_time;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
