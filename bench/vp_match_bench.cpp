// Per-fix map matching on a 1,000 km route of 200,000 shape points: at the
// start, near the end, and off the route with the whole-route check on every
// fix. Each figure runs twice: with the block-skipping piece search the
// matcher uses, and beside it the plain walk over every remaining piece
// (the same candidates, found the simplest way). Median and p99 per fix are
// reported as counters (microseconds).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "bench/bench_smoke.hpp"
#include "raz/baselib/tool_kit.hpp"
#include "raz/core/route/route.hpp"
#include "raz/position/gps_manager.hpp"
#include "raz/position/lmm.hpp"
#include "tools/track/track.hpp"
#include "tests/support/raz/route/route_builder.hpp"

namespace {

// 1,000 segments of 20 links of 50 m with 10 shape steps each: 1,000 km and
// 200,000 shape points, turning east and north in turn.
const raz_test::RouteDecl& Decl() {
  static raz_test::RouteDecl decl = raz_test::long_route(1000, 20, 50, 10);
  return decl;
}

raz::CRoute& Route() {
  static std::unique_ptr<raz::CRoute> route = raz_test::build_route(Decl());
  return *route;
}

const std::vector<tag_GeoPoint>& Shape() {
  static std::vector<tag_GeoPoint> shape = raz_test::route_shape(Decl());
  return shape;
}

// A 36 km/h drive over the part of the shape from `from_m`, `fixes` long.
std::vector<raz::GPSInfo> Drive(double from_m, int fixes, double offset_north_m) {
  std::vector<tag_GeoPoint> part;
  double along = 0;
  const auto& shape = Shape();
  for (size_t i = 1; i < shape.size() && part.size() < size_t(fixes) * 2 + 2; ++i) {
    along += RAZ_BaseLib::ToolKit::GetMapDistance(shape[i - 1], shape[i]);
    if (along >= from_m) part.push_back(raz_test::offset_point(shape[i], 0, offset_north_m));
  }
  const auto track = vexa_track::TrackMaker(part).speed(36).noise(1).seed(3).make();
  std::vector<raz::GPSInfo> out;
  for (size_t i = 0; i < track.size() && int(i) < fixes; ++i) {
    raz::GPSInfo f;
    f.SetData(uint32_t(track[i].lon * 3600000.0), uint32_t(track[i].lat * 3600000.0), float(track[i].speed_kmh),
              float(track[i].course), 5, 1700000000 + int64_t(i));
    out.push_back(f);
  }
  return out;
}

void Report(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["median_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

enum Scenario { Start, NearEnd, OffRoute };

void Match(benchmark::State& state, Scenario scenario, bool blocked) {
  const double total = 1000.0 * 20 * 50;
  const double from = scenario == Start ? 0 : total - 5000;
  // 400 fixes; 40 in a smoke run.
  const auto drive = Drive(from, bench_support::SmokeRun() ? 40 : 400, scenario == OffRoute ? 120 : 0);
  std::vector<double> us;
  for (auto _ : state) {
    state.PauseTiming();
    raz::GPSManager gps;
    raz::CLMM lmm;
    lmm.Init(&Route(), &gps);
    lmm.SetBlockedSearch(blocked);
    // Near the end the matcher first has to find the car: a few fixes
    // outside the measurement.
    size_t i = 0;
    for (; scenario != Start && i < 10; ++i) {
      gps.SetGPS(drive[i]);
      lmm.MatchProcess();
    }
    state.ResumeTiming();
    for (; i < drive.size(); ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      gps.SetGPS(drive[i]);
      lmm.MatchProcess();
      if (scenario == OffRoute) benchmark::DoNotOptimize(lmm.WholeRouteMatchOK());
      us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    benchmark::DoNotOptimize(lmm.GetMatchResult());
  }
  Report(state, us);
}

void BM_MatchPerFix_Start(benchmark::State& s) { Match(s, Start, true); }
void BM_MatchPerFix_Start_PlainWalk(benchmark::State& s) { Match(s, Start, false); }
void BM_MatchPerFix_NearEnd(benchmark::State& s) { Match(s, NearEnd, true); }
void BM_MatchPerFix_NearEnd_PlainWalk(benchmark::State& s) { Match(s, NearEnd, false); }
void BM_MatchPerFix_OffRouteWholeCheck(benchmark::State& s) { Match(s, OffRoute, true); }
void BM_MatchPerFix_OffRouteWholeCheck_PlainWalk(benchmark::State& s) { Match(s, OffRoute, false); }

BENCHMARK(BM_MatchPerFix_Start)->Iterations(bench_support::Iterations(5))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchPerFix_Start_PlainWalk)->Iterations(bench_support::Iterations(5))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchPerFix_NearEnd)->Iterations(bench_support::Iterations(5))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchPerFix_NearEnd_PlainWalk)->Iterations(bench_support::Iterations(5))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchPerFix_OffRouteWholeCheck)->Iterations(bench_support::Iterations(5))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchPerFix_OffRouteWholeCheck_PlainWalk)->Iterations(bench_support::Iterations(5))->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
