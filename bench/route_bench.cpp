// Per-fix route computations on a route of 1,000 segments and 20,000 links:
// remaining length and time per call, and one traffic update of the whole
// route. No library does the same job, so each runs beside a reference of the
// same result made the fastest simple way (suffix sums over the segments, a
// plain array copy), which shows what caching would buy.

#include <benchmark/benchmark.h>

#include <algorithm>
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

// The same route for the traffic updates, which change its times: the
// per-fix cases keep the route as built whatever order the cases run in.
raz::CRoute& UpdatedRoute() {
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

// Reference: the same answer by the same rules (the start shortcut, the
// ETA record's branches, the floor at the segment's own time), with segment
// times and lengths kept as prefix and suffix sums (valid only until the next
// traffic update). The ETA record is the one the route's Init leaves.
void BM_RemainTime_PrefixSum(benchmark::State& state) {
  raz::CRoute& route = BenchRoute();
  const auto& pos = Positions();
  std::vector<int64_t> time_after(kSegments + 1, 0), length_after(kSegments + 1, 0), time_upto(kSegments + 1, 0);
  for (int s = kSegments - 1; s >= 0; --s) {
    time_after[s] = time_after[s + 1] + (s + 1 < kSegments ? route.GetSegTime(s + 1) : 0);
    length_after[s] = length_after[s + 1] + (s + 1 < kSegments ? route.GetSegment(s + 1)->length : 0);
  }
  for (int s = 1; s < kSegments; ++s) time_upto[s] = time_upto[s - 1] + route.GetSegTime(s);
  const int64_t init_time = route.GetInitRouteTime();
  const raz::CRouteSegment& first = *route.GetSegment(0);
  const int64_t eta_time = init_time, eta_segment_time = first.time.load();
  const uint32_t eta_distance = first.length;  // ETA segment 0
  auto reference = [&](const Position& p) -> int64_t {
    const raz::CRouteSegment& seg = *route.GetSegment(p.segment);
    if (p.segment == 0 && p.remain == seg.length) return init_time;
    uint64_t cum = 0, seg_out = 0;
    unsigned j = 0;
    for (; j < seg.linkCount; ++j) {
      cum += seg.links[j].length;
      if (p.remain + cum >= seg.length) break;
    }
    if (j == seg.linkCount) j = 0, cum = seg.length - p.remain;  // not found: the first link, nothing ahead
    const uint64_t ahead = std::min<uint64_t>(p.remain + cum - seg.length, seg.links[j].length);
    seg_out = uint64_t(double(seg.links[j].time) * double(ahead) / double(seg.links[j].length) + 0.5);
    for (unsigned k = j + 1; k < seg.linkCount; ++k) seg_out += seg.links[k].time;
    const int64_t rest = length_after[p.segment];
    int64_t total;
    if (0 < p.segment && int64_t(p.remain) + rest >= 10000) {
      total = int64_t(seg_out) + eta_time - (eta_segment_time + time_upto[p.segment]);
    } else if (p.segment == 0 && eta_segment_time >= int64_t(seg_out) && int64_t(p.remain) + rest >= 10000 &&
               eta_distance >= p.remain) {
      total = int64_t(seg_out) + eta_time - eta_segment_time;
    } else {
      total = int64_t(seg_out) + time_after[p.segment];
    }
    return std::max<int64_t>(total, int64_t(seg_out));
  };
  // The reference must give the route's own answer at every position.
  for (const Position& p : pos) {
    unsigned total = 0, seg = 0;
    route.GetRemainTime(p.segment, p.remain, total, seg);
    if (reference(p) != int64_t(total)) {
      state.SkipWithError("reference differs from the route");
      return;
    }
  }
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(reference(pos[i++ & 1023]));
}
BENCHMARK(BM_RemainTime_PrefixSum);

void BM_SetLinkStatus_Route(benchmark::State& state) {
  raz::CRoute& route = UpdatedRoute();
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
