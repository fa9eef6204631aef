// Route view queries made per guidance step, on a route of 1,000 segments and
// 20,000 links of 100 m: fork distances, the front traffic light, the distance
// to the next congestion and the walk along the shape. The congestion and
// shape walks run beside a plain loop over the route's arrays that gives the
// same answer without the view's per-call checks and segment look-ups.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/route_positions.hpp"
#include "raz/baselib/tool_kit.hpp"
#include "raz/core/route/route.hpp"
#include "raz/core/route/route_for_dg.hpp"
#include "tests/support/raz/route/route_builder.hpp"

namespace {

constexpr int kSegments = 1000;
constexpr int kLinksPerSegment = 20;

raz::CRoute& BenchRoute() {
  static std::unique_ptr<raz::CRoute> route = [] {
    raz_test::RouteDecl decl = raz_test::long_route(kSegments, kLinksPerSegment, 100, 3);
    for (auto& seg : decl.segments) {
      for (size_t i = 0; i < seg.links.size(); ++i) {
        if (i % 5 == 3) seg.links[i].fork();
        if (i % 7 == 6) seg.links[i].light();
      }
    }
    return raz_test::build_route(decl);
  }();
  return *route;
}

CRouteForDG& View() {
  static CRouteForDG view(&BenchRoute());
  return view;
}

using bench_route::Position;

const std::vector<Position>& Positions() {
  static std::vector<Position> positions =
      bench_route::SeededPositions(BenchRoute(), kSegments, [](unsigned s, unsigned p) {
        unsigned link = 0;
        View().GetLinkIndex(s, p, link);
        return link;
      });
  return positions;
}

void BM_CalcForkInfo_View(benchmark::State& state) {
  CRouteForDG& view = View();
  const auto& pos = Positions();
  size_t i = 0;
  for (auto _ : state) {
    const Position& p = pos[i++ & 1023];
    int count = 0;
    unsigned first = 0, second = 0;
    benchmark::DoNotOptimize(view.CalcForkInfo(p.segment, p.point, p.car, count, first, second));
    benchmark::DoNotOptimize(second);
  }
}
BENCHMARK(BM_CalcForkInfo_View);

void BM_FrontTrafficLight_View(benchmark::State& state) {
  CRouteForDG& view = View();
  const auto& pos = Positions();
  size_t i = 0;
  for (auto _ : state) {
    const Position& p = pos[i++ & 1023];
    int count = 0, lightLink = 0, isLight = 0;
    unsigned distance = 0;
    benchmark::DoNotOptimize(
        view.GetFrontTrafficLight(p.segment, int(p.link), 1000, count, distance, lightLink, isLight));
    benchmark::DoNotOptimize(distance);
  }
}
BENCHMARK(BM_FrontTrafficLight_View);

// No link is congested: every call walks the full 2,000 m.
void BM_DistToNextCongestion_View(benchmark::State& state) {
  CRouteForDG& view = View();
  const auto& pos = Positions();
  size_t i = 0;
  for (auto _ : state) {
    const Position& p = pos[i++ & 1023];
    unsigned distance = 0;
    int reachedEnd = 0;
    benchmark::DoNotOptimize(view.GetDistToNextCongestion(p.segment, p.remain, distance, reachedEnd));
    benchmark::DoNotOptimize(distance);
  }
}
BENCHMARK(BM_DistToNextCongestion_View);

// Reference: the same walk straight over the link arrays.
void BM_DistToNextCongestion_PlainLoop(benchmark::State& state) {
  raz::CRoute& route = BenchRoute();
  const auto& pos = Positions();
  size_t i = 0;
  for (auto _ : state) {
    const Position& p = pos[i++ & 1023];
    unsigned sum = 0;
    bool done = false;
    for (unsigned s = p.segment; s < kSegments && !done; ++s) {
      const raz::CRouteSegment* seg = route.GetSegment(s);
      uint64_t behind = s == p.segment ? seg->length - p.remain : 0, cum = 0;
      for (unsigned k = 0; k < seg->linkCount; ++k) {
        cum += seg->links[k].length;
        if (cum <= behind) continue;
        uint8_t st = seg->links[k].trafficStatus.load();
        if (st == 2 || st == 3) { done = true; break; }
        sum += unsigned(std::min<uint64_t>(seg->links[k].length, cum - behind));
        if (sum > 1999) { done = true; break; }
      }
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_DistToNextCongestion_PlainLoop);

// The shape walk: 500 m ahead of the car along the shape (about 16 edges).
void BM_ShapeWalk500m_View(benchmark::State& state) {
  CRouteForDG& view = View();
  const auto& pos = Positions();
  size_t i = 0;
  for (auto _ : state) {
    const Position& p = pos[i++ & 1023];
    unsigned s = 0, pt = 0;
    tag_GeoPoint out;
    benchmark::DoNotOptimize(view.GetNextLocation(p.segment, p.point, p.car, 500, s, pt, out));
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ShapeWalk500m_View);

// Reference: summing edge lengths straight over the shape arrays to 500 m.
void BM_ShapeWalk500m_PlainLoop(benchmark::State& state) {
  raz::CRoute& route = BenchRoute();
  const auto& pos = Positions();
  size_t i = 0;
  for (auto _ : state) {
    const Position& p = pos[i++ & 1023];
    unsigned s = p.segment, pt = p.point;
    tag_GeoPoint cur = p.car;
    double walked = 0;
    while (walked < 500 && s < kSegments) {
      const raz::CRouteSegment* seg = route.GetSegment(s);
      if (pt + 1u < seg->pointCount) {
        ++pt;
      } else {
        ++s;
        pt = 0;
        if (s >= kSegments) break;
        seg = route.GetSegment(s);
      }
      walked += RAZ_BaseLib::ToolKit::GetMapDistance(cur, seg->shapePoints[pt]);
      cur = seg->shapePoints[pt];
    }
    benchmark::DoNotOptimize(walked);
  }
}
BENCHMARK(BM_ShapeWalk500m_PlainLoop);

}  // namespace

BENCHMARK_MAIN();
