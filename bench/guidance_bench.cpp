// Guidance on a 1,000 km motorway route (1,000 segments of 20 links of
// 50 m, three shape steps a link): the first guidance step (route set-up,
// start positioning and the first step on a matched position) and the
// steady step (one matched position every shape point, about 17 m apart),
// each with its median and 99th percentile per step as counters; beside
// them the route's own remaining length and time for the same positions,
// the part of the step that is the route's computation. Last, a 3-hour
// emulated drive (10,800 one-second ticks at 120 km/h) stepped without the
// thread waits: its counter `x_real_time` is the drive's time over the wall
// time it took.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "raz/core/route/route.hpp"
#include "raz/core/route/route_for_dg.hpp"
#include "raz/guidance/dg.hpp"
#include "raz/guidance/frame_for_dg_idle.hpp"
#include "tests/support/raz/route/route_builder.hpp"

namespace {

constexpr int kSegments = 1000;
constexpr int kLinks = 20;
constexpr int kUid = 5;

raz::CRoute& Motorway() {
  static std::unique_ptr<raz::CRoute> route = [] {
    raz_test::RouteDecl decl = raz_test::long_route(kSegments, kLinks, 50, 3);
    for (auto& seg : decl.segments) {
      for (auto& link : seg.links) link.road_class(0).name(u"京沪高速");
    }
    auto built = raz_test::build_route(decl);
    built->SetUniqueID(kUid);
    return built;
  }();
  return *route;
}

VPLocation At(unsigned segment, unsigned point) {
  VPLocation l;
  l.valid = 1;
  l.onRoute = 1;
  l.routeUID = kUid;
  l.segIndex = static_cast<int32_t>(segment);
  l.pointIndex = static_cast<int32_t>(point);
  l.pos = Motorway().GetSegment(segment)->shapePoints[point];
  l.speed = 60;
  l.dir = 90;
  return l;
}

// Every shape point but each segment's last, in route order.
const std::vector<VPLocation>& Track() {
  static std::vector<VPLocation> track = [] {
    std::vector<VPLocation> out;
    for (unsigned s = 0; s < kSegments; ++s) {
      const unsigned points = Motorway().GetSegment(s)->pointCount;
      for (unsigned p = 0; p + 1 < points; ++p) out.push_back(At(s, p));
    }
    return out;
  }();
  return track;
}

using Clock = std::chrono::steady_clock;

void Percentiles(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["median_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

void BM_GuidanceFirstStep(benchmark::State& state) {
  Motorway();  // built outside the measured steps
  CFrameForDGIdle frame;
  std::vector<double> us;
  for (auto _ : state) {
    CDG dg;
    dg.SetFrame(&frame);
    const auto began = Clock::now();
    dg.SetNaviRoute(&Motorway(), 1, 0, 0, tag_GeoPoint{});
    dg.StartGPSNavi();
    dg.VPLocationChange(At(0, 1));
    benchmark::DoNotOptimize(dg.RunGPSCycle());
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - began).count());
    state.PauseTiming();
    dg.SetNaviRoute(nullptr, 1, 0, 0, tag_GeoPoint{});
    state.ResumeTiming();
  }
  Percentiles(state, us);
}

void BM_GuidanceSteadyStep(benchmark::State& state) {
  CFrameForDGIdle frame;
  CDG dg;
  dg.SetFrame(&frame);
  const auto& track = Track();
  size_t i = 0;
  std::vector<double> us;
  us.reserve(1 << 20);
  auto restart = [&] {
    dg.SetNaviRoute(&Motorway(), 1, 0, 0, tag_GeoPoint{});
    dg.StartGPSNavi();
    i = 0;
  };
  restart();
  for (auto _ : state) {
    if (i == track.size()) {
      state.PauseTiming();
      restart();
      state.ResumeTiming();
    }
    const auto began = Clock::now();
    dg.VPLocationChange(track[i++]);
    benchmark::DoNotOptimize(dg.RunGPSCycle());
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - began).count());
  }
  Percentiles(state, us);
}

// The route's remaining length and time alone, on the same positions.
void BM_RouteRemainOnly(benchmark::State& state) {
  CRouteForDG view(&Motorway());
  const auto& track = Track();
  size_t i = 0;
  for (auto _ : state) {
    const VPLocation& l = track[i++ % track.size()];
    unsigned int route = 0, segment = 0, routeTime = 0, segmentTime = 0;
    view.GetRemainLength(static_cast<unsigned>(l.segIndex), static_cast<unsigned>(l.pointIndex), l.pos, route,
                         segment);
    view.GetRemainTime(static_cast<unsigned>(l.segIndex), segment, routeTime, segmentTime);
    benchmark::DoNotOptimize(routeTime);
  }
}

void BM_EmulatedDrive3h(benchmark::State& state) {
  Motorway();
  CFrameForDGIdle frame;
  constexpr int kTicks = 3 * 3600;
  double wall = 0;
  for (auto _ : state) {
    CDG dg;
    dg.SetFrame(&frame);
    dg.SetNaviRoute(&Motorway(), 1, 0, 0, tag_GeoPoint{});
    dg.SetEmulatorSpeed(120);
    dg.StartEmulatorNavi();
    const auto began = Clock::now();
    for (int t = 0; t < kTicks; ++t) dg.RunEmulatorCycle();
    wall = std::chrono::duration<double>(Clock::now() - began).count();
    benchmark::DoNotOptimize(dg.RouteRemainDistance());
    state.counters["driven_km"] = (Motorway().GetWholeRouteDistance() - dg.RouteRemainDistance()) / 1000.0;
  }
  state.counters["x_real_time"] = wall > 0 ? kTicks / wall : 0;
}

}  // namespace

BENCHMARK(BM_GuidanceFirstStep)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_GuidanceSteadyStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RouteRemainOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EmulatedDrive3h)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
