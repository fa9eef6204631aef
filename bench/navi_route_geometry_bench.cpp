// The navigation map's route cut by traffic: a route of N points (a
// zig-zag of 5 to 40 m steps near Beijing) cut by N / 100 statuses of 20 to
// 600 m, as the navigation view does for each traffic update; beside the
// same cutting done with Boost.Geometry (haversine lengths per segment,
// bg::line_interpolate for each cut point on its segment, the pieces as
// point lists), the anchor. Throughput counts the route's bytes (16 per
// point), so the ratio printed at the end is the speed ratio. The argument
// is N.

#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/bench_ratio_reporter.hpp"
#include "navi/ui/vexa_navi_route_geometry.hpp"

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
// cut point is interpolated on that segment by Boost.Geometry.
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
    for (std::size_t i = 1; i < c.route.size() && s < c.statuses.size(); ++i) {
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

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::RatioReporter reporter("Ours", {"Boost"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
