// The navigation map's route cut by traffic: a route of N points (a
// zig-zag of 5 to 40 m steps near Beijing) cut by N / 100 statuses of 20 to
// 600 m, as the navigation view does for each traffic update; beside the
// same cutting done with Boost.Geometry (haversine lengths per segment,
// bg::line_interpolate for each cut point on its segment, the pieces as
// point lists), the anchor. Throughput counts the route's bytes (16 per
// point), so the ratio printed at the end is the speed ratio. The argument
// is N.
//
// Then the navigation view in its window (375 x 667 points at scale 2) on
// an empty map, its frames on the UI run loop under a manual clock:
// - 60 frames of the car gliding (a new position every 15 frames, each a
//   0.25 s glide) while the map pans under it every frame: microseconds per
//   frame;
// - following frames: a guidance record every fourth frame moves the car 3 m
//   along a street of the route and the map follows it tilted at zoom 18;
//   median and p99 per frame against one refresh (16.7 ms).

#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/bench_ratio_reporter.hpp"
#include "bench/bench_smoke.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "navi/api/vexa_navi_resource_reader.hpp"
#include "navi/ui/vexa_navi_route_geometry.hpp"
#include "navi/ui/vexa_navi_ui_support.hpp"
#include "navi/ui/vexa_navi_view.hpp"
#include "platform/dispatch/main_queue.hpp"
#include "platform/dispatch/time_source.hpp"
#include "platform/net/reachability.hpp"
#include "platform/ui/run_loop.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/window.hpp"

namespace {

namespace bg = boost::geometry;
using Geo = bg::model::point<double, 2, bg::cs::spherical_equatorial<bg::degree>>;
using Line = bg::model::linestring<Geo>;

struct Case {
  std::vector<VexaNaviPoint> route;
  std::vector<VexaNaviTrafficStatus> statuses;
};

Case MakeCase(std::size_t n) {
  Case c;
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return double(seed >> 8) / double(1u << 24);
  };
  double lat = 39.9, lon = 116.3;
  c.route.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    c.route.emplace_back(lat, lon);
    const double step = 5 + 35 * next();
    const double heading = (i % 2 ? 0.3 : 1.2) + 0.4 * next();
    lat += step * std::cos(heading) / 111320.0;
    lon += step * std::sin(heading) / (111320.0 * std::cos(lat * M_PI / 180));
  }
  c.statuses.resize(std::max<std::size_t>(1, n / 100));
  for (std::size_t i = 0; i < c.statuses.size(); ++i) {
    c.statuses[i].setStatus(std::int64_t(1 + i % 4));
    c.statuses[i].setLength(std::int64_t(20 + 580 * next()));
  }
  return c;
}

const Case& CaseOf(std::size_t n) {
  static std::size_t made = 0;
  static Case c;
  if (made != n) {
    c = MakeCase(n);
    made = n;
  }
  return c;
}

void BM_CutRoute_Ours(benchmark::State& state) {
  const Case& c = CaseOf(std::size_t(state.range(0)));
  std::size_t pieces = 0;
  for (auto _ : state) {
    auto cut = navi::ui::CutRouteByTrafficStatuses(c.route, c.statuses);
    pieces = cut.size();
    benchmark::DoNotOptimize(cut.data());
  }
  state.counters["pieces"] = double(pieces);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(c.route.size()) * 16);
}
BENCHMARK(BM_CutRoute_Ours)->Arg(5000)->Arg(50000)->Unit(benchmark::kMicrosecond);

// One pass: each status ends where the running length passes its end; the
// cut point is interpolated on that segment by Boost.Geometry; past the last
// status the remaining points are copied into the last piece.
void BM_CutRoute_Boost(benchmark::State& state) {
  const Case& c = CaseOf(std::size_t(state.range(0)));
  const bg::strategy::distance::haversine<double> haversine(6378137.0);
  std::size_t pieces = 0;
  for (auto _ : state) {
    std::vector<std::vector<Geo>> cut;
    std::vector<Geo> piece;
    std::size_t s = 0;
    double end = double(c.statuses[0].length()), walked = 0;
    piece.emplace_back(c.route[0].longitude(), c.route[0].latitude());
    std::size_t i = 1;
    for (; i < c.route.size() && s < c.statuses.size(); ++i) {
      const Geo a(c.route[i - 1].longitude(), c.route[i - 1].latitude());
      const Geo b(c.route[i].longitude(), c.route[i].latitude());
      const double length = bg::distance(a, b, haversine);
      if (walked + length >= end && length > 0) {
        Line segment{a, b};
        Geo at;
        bg::line_interpolate(segment, end - walked, at, bg::strategy::line_interpolate::spherical<>(6378137.0));
        piece.push_back(at);
        cut.push_back(std::move(piece));
        piece = {at};
        if (++s < c.statuses.size()) end += double(c.statuses[s].length());
      }
      piece.push_back(b);
      walked += length;
    }
    // Past the last status the rest of the route is the last piece's.
    for (; i < c.route.size(); ++i) piece.emplace_back(c.route[i].longitude(), c.route[i].latitude());
    if (piece.size() >= 2) cut.push_back(std::move(piece));
    pieces = cut.size();
    benchmark::DoNotOptimize(cut.data());
  }
  state.counters["pieces"] = double(pieces);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(c.route.size()) * 16);
}
BENCHMARK(BM_CutRoute_Boost)->Arg(5000)->Arg(50000)->Unit(benchmark::kMicrosecond);

// The turn arrow from two segments of 400 points each.
void BM_TurnArrow_Ours(benchmark::State& state) {
  const Case& c = CaseOf(5000);
  const std::vector<VexaNaviPoint> current(c.route.begin(), c.route.begin() + 400);
  const std::vector<VexaNaviPoint> next(c.route.begin() + 399, c.route.begin() + 800);
  for (auto _ : state) {
    auto arrow = navi::ui::TurnArrowPoints(current, next);
    benchmark::DoNotOptimize(arrow.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * 800 * 16);
}
BENCHMARK(BM_TurnArrow_Ours)->Unit(benchmark::kMicrosecond);

// ---- the navigation view on its map ----

namespace fs = std::filesystem;

// A point `east` and `north` metres from a corner in San Francisco.
VexaNaviPoint At(double east, double north = 0) {
  const QVMapPoint origin = QVMapPointForCoordinate(CLLocationCoordinate2DMake(37.7700, -122.4500));
  const double perMetre = QVMapPointsPerMeterAtLatitude(37.77);
  const CLLocationCoordinate2D c = QVCoordinateForMapPoint({origin.x + east * perMetre, origin.y - north * perMetre});
  return {c.latitude, c.longitude};
}

// The view in a window with the source tree's bundles, a route in traffic
// pieces with its turn arrow, the map ready for camera moves.
struct ViewWorld {
  ViewWorld() {
    VexaNaviResourceReader::Environment env;
    env.mainBundle = fs::path(VEXA_SOURCE_DIR) / "navi" / "resources";
    env.log = [](const std::string&) {};
    env.showAlert = [](const VexaNaviAlert&) {};
    reader = std::make_unique<VexaNaviResourceReader>(env);
    navi::ui::SetResourceReader(reader.get());
    platform::net::set_reachability_flags(0);
    QVResources::sharedResources().setBundlePath(fs::path(VEXA_SOURCE_DIR) / "mapkit/resources/Vexa.bundle");
    root = fs::temp_directory_path() / ("vexa_navi_view_bench_" + std::to_string(::getpid()));
    QVResources::sharedResources().setCoreBasePath((root / "data").string());
    window = platform::ui::window::make(platform::ui::screen::main().bounds());
    view = VexaNaviView::initWithFrame(window->bounds());
    if (!view) return;
    window->add_subview(view);
    window->make_key_and_visible();
    for (int i = 0; i < 20 && view->internalMapView()->projectionState() != 2; ++i) loop.tick();
    const std::vector<VexaNaviPoint> route{At(-400), At(600), At(600, 500), At(-200, 500)};
    std::vector<VexaNaviTrafficStatus> statuses(6);
    for (std::size_t i = 0; i < statuses.size(); ++i) {
      statuses[i].setStatus(std::int64_t(1 + i % 4));
      statuses[i].setLength(std::int64_t(150 + 90 * i));
    }
    view->VexaNaviViewShowRouteWithCoordianteArray(route, statuses);
    view->VexaNaviViewShowRouteStartPoint(route.front(), route.back(), std::vector<VexaNaviPoint>{route[2]});
    view->VexaNaviViewUpdateTurnArrowPolylineWithCurrentSegCoor(std::vector<VexaNaviPoint>{route[0], route[1]},
                                                                std::vector<VexaNaviPoint>{route[1], route[2]});
    view->VexaNaviViewUpdateInternalMapViewToNaviModeWithPoint(At(0));
    for (int i = 0; i < 30; ++i) loop.tick();
  }
  ~ViewWorld() {
    if (window) window->remove_from_superview();
    view.reset();
    window.reset();
    platform::dispatch::main_queue::shared().drain();
    navi::ui::SetResourceReader(nullptr);
    QVResources::sharedResources().setCoreBasePath("");
    platform::net::set_reachability_flags(std::nullopt);
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  platform::dispatch::scoped_manual_clock clock;
  platform::ui::run_loop& loop = platform::ui::run_loop::main();
  std::unique_ptr<VexaNaviResourceReader> reader;
  fs::path root;
  platform::ui::window::ptr window;
  std::shared_ptr<VexaNaviView> view;
};

void BM_CarGlideWhilePanning_Ours(benchmark::State& state) {
  ViewWorld w;
  if (!w.view) {
    state.SkipWithError("no navigation view (bundles?)");
    return;
  }
  w.view->setNaviMode(0);
  VexaNaviCarLocation location;
  location.setCoordinate(At(0));
  location.setDirection(90);
  w.view->VexaNaviViewUpdateUIWithCarLocation(location);
  w.view->VexaNaviViewUpdateUIWithCarLocation(location);
  for (int i = 0; i < 30; ++i) w.loop.tick();
  w.view->setLockCarPosition(false);  // the map is the user's: it pans under the car
  QVMapView& map = *w.view->internalMapView();
  double metres = 0, spent = 0;
  std::int64_t frames = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int frame = 0; frame < 60; ++frame) {
      if (frame % 15 == 0) {
        metres += 3;
        location.setCoordinate(At(std::fmod(metres, 500)));
        w.view->VexaNaviViewUpdateUIWithCarLocation(location);
      }
      const VexaNaviPoint centre = At(std::fmod(metres, 500) + frame * 0.5, 20);
      map.setCenterCoordinate(CLLocationCoordinate2DMake(centre.latitude(), centre.longitude()));
      w.loop.tick();
    }
    spent += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    frames += 60;
  }
  state.counters["us_per_frame"] = frames > 0 ? spent / double(frames) : 0;
}
BENCHMARK(BM_CarGlideWhilePanning_Ours)->Unit(benchmark::kMillisecond)->Iterations(bench_support::SmokeRun() ? 1 : 20);

void BM_FollowingFrame_Ours(benchmark::State& state) {
  ViewWorld w;
  if (!w.view) {
    state.SkipWithError("no navigation view (bundles?)");
    return;
  }
  w.view->setNaviMode(2);
  w.view->setCameraDegree(40);
  VexaNaviInfo info;
  info.setIconType(3);
  info.setCurrentRoadName(std::string("Haight St"));
  info.setNextRoadName(std::string("Divisadero St"));
  info.setCarDirection(90);
  std::vector<double> ms;
  double metres = 0;
  int frame = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (frame++ % 4 == 0) {
      metres = std::fmod(metres + 3, 500);
      info.setCarCoordinate(At(metres));
      info.setSegmentRemainDistance(std::int64_t(600 - metres));
      info.setRouteRemainDistance(std::int64_t(2200 - metres));
      info.setRouteRemainTime(std::int64_t((2200 - metres) / 12));
      w.view->VexaNaviViewUpdateUIWithNaviInfo(info);
    }
    w.loop.tick();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  if (!ms.empty()) {
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  }
}
BENCHMARK(BM_FollowingFrame_Ours)->Unit(benchmark::kMillisecond)->Iterations(bench_support::SmokeRun() ? 2 : 600);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::RatioReporter reporter("Ours", {"Boost"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
