// Per-fix route computations on a route of 1,000 segments and 20,000 links:
// remaining length and time per call, and one traffic update of the whole
// route. No library does the same job, so each runs beside a reference of the
// same result made the fastest simple way (suffix sums over the segments, a
// plain array copy), which shows what caching would buy.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "bench/route_positions.hpp"
#include "raz/core/route/route.hpp"
#include "tests/support/raz/route/route_builder.hpp"

namespace {

constexpr int kSegments = 1000;
constexpr int kLinksPerSegment = 20;

raz::CRoute& BenchRoute() {
  static std::unique_ptr<raz::CRoute> route =
      raz_test::build_route(raz_test::long_route(kSegments, kLinksPerSegment, 100, 3));
  return *route;
}

using bench_route::Position;

const std::vector<Position>& Positions() {
  static std::vector<Position> positions = bench_route::SeededPositions(BenchRoute(), kSegments);
  return positions;
}

void BM_RemainLength_Route(benchmark::State& state) {
  raz::CRoute& route = BenchRoute();
  const auto& pos = Positions();
  size_t i = 0;
  for (auto _ : state) {
    const Position& p = pos[i++ & 1023];
    unsigned total = 0, seg = 0;
    benchmark::DoNotOptimize(route.GetRemainLength(p.segment, p.point, p.car, total, seg));
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_RemainLength_Route);

void BM_RemainTime_Route(benchmark::State& state) {
  raz::CRoute& route = BenchRoute();
  const auto& pos = Positions();
  size_t i = 0;
  for (auto _ : state) {
    const Position& p = pos[i++ & 1023];
    unsigned total = 0, seg = 0;
    benchmark::DoNotOptimize(route.GetRemainTime(p.segment, p.remain, total, seg));
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_RemainTime_Route);

// Reference: the same link-time answer with the segment times after each
// segment kept as suffix sums (valid only until the next traffic update).
void BM_RemainTime_PrefixSum(benchmark::State& state) {
  raz::CRoute& route = BenchRoute();
  const auto& pos = Positions();
  std::vector<uint64_t> after(kSegments + 1, 0);
  for (int s = kSegments - 1; s >= 0; --s) after[s] = after[s + 1] + (s + 1 < kSegments ? route.GetSegTime(s + 1) : 0);
  size_t i = 0;
  for (auto _ : state) {
    const Position& p = pos[i++ & 1023];
    const raz::CRouteSegment& seg = *route.GetSegment(p.segment);
    uint64_t cum = 0, t = 0;
    unsigned j = 0;
    for (; j < seg.linkCount; ++j) {
      cum += seg.links[j].length;
      if (p.remain + cum >= seg.length) break;
    }
    if (j < seg.linkCount) {
      uint64_t ahead = p.remain + cum - seg.length;
      t = uint64_t(double(seg.links[j].time) * ahead / seg.links[j].length + 0.5);
      for (unsigned k = j + 1; k < seg.linkCount; ++k) t += seg.links[k].time;
    }
    benchmark::DoNotOptimize(t + after[p.segment]);
  }
}
BENCHMARK(BM_RemainTime_PrefixSum);

void BM_SetLinkStatus_Route(benchmark::State& state) {
  raz::CRoute& route = BenchRoute();
  const int n = kSegments * kLinksPerSegment;
  std::vector<uint32_t> times(n);
  std::vector<uint8_t> statuses(n);
  std::mt19937 rng(7);
  for (int k = 0; k < n; ++k) {
    times[k] = 5 + rng() % 30;
    statuses[k] = uint8_t(rng() % 4);
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(route.SetLinkStatus(0, 0, times.data(), statuses.data(), n));
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SetLinkStatus_Route)->Unit(benchmark::kMicrosecond);

// Reference: copying the same times and statuses into plain arrays and
// summing them per segment, the memory floor of a whole-route update.
void BM_SetLinkStatus_PlainCopy(benchmark::State& state) {
  const int n = kSegments * kLinksPerSegment;
  std::vector<uint32_t> times(n, 17), link_time(n);
  std::vector<uint8_t> statuses(n, 2), link_status(n);
  std::vector<uint64_t> seg_time(kSegments);
  for (auto _ : state) {
    for (int k = 0; k < n; ++k) {
      link_time[k] = times[k] ? times[k] : 1;
      link_status[k] = statuses[k];
    }
    for (int s = 0; s < kSegments; ++s) {
      uint64_t sum = 0;
      for (int j = 0; j < kLinksPerSegment; ++j) sum += link_time[s * kLinksPerSegment + j];
      seg_time[s] = sum;
    }
    benchmark::DoNotOptimize(seg_time.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SetLinkStatus_PlainCopy)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
