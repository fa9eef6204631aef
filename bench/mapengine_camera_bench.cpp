// Map engine camera: the per-frame camera recalculation and the road map
// viewport list of that camera, at zooms 10, 15 and 18 with tilt 30 and at
// zoom 18 with tilt 60 (the sky mode), beside a plain scan of every grid in
// the view's bounding box with a sort by distance. That scan does less than
// the list (it has no footprint test), so it is a floor, not an equal: its
// counters say how many of its grids the list also gives.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "bench/bench_ratio_reporter.hpp"
#include "mapengine/data/core/tv_vexa_tiles_mgr.hpp"
#include "mapengine/render/map_state.hpp"

namespace {

MapState CameraAt(float zoom, float tilt) {
  MapState c;
  c.SetViewPort(0, 0, 1536, 2048);
  c.SetCenterWithP20(221072480, 101633521, zoom);
  c.tilt = tilt;
  c.ReCaculateMapState(0);
  return c;
}

void Cases(benchmark::internal::Benchmark* b) {
  b->Args({10, 30})->Args({15, 30})->Args({18, 30})->Args({18, 60});
}

// One frame's camera work: recalculation, then the road map list.
void BM_CameraFrame_Ours(benchmark::State& state) {
  MapState camera = CameraAt(static_cast<float>(state.range(0)), static_cast<float>(state.range(1)));
  const float tilt = static_cast<float>(state.range(1));
  CTvVexaTilesMgr mgr;
  for (auto _ : state) {
    camera.tilt = tilt;  // the sky mode rewrites the tilt each frame
    camera.ReCaculateMapState(0);
    mgr.FillViewportTilesWithType(camera, 0);
    benchmark::DoNotOptimize(mgr.GetMapTilesWithType(0)->count);
  }
  state.counters["grids"] = mgr.GetMapTilesWithType(0)->count;
  state.counters["sky"] = camera.sky;
  state.SetBytesProcessed(state.iterations());
}

// The list alone, for a camera recalculated once.
void BM_ViewportList_Ours(benchmark::State& state) {
  const MapState camera = CameraAt(static_cast<float>(state.range(0)), static_cast<float>(state.range(1)));
  CTvVexaTilesMgr mgr;
  for (auto _ : state) {
    mgr.FillViewportTilesWithType(camera, 0);
    benchmark::DoNotOptimize(mgr.GetMapTilesWithType(0)->count);
  }
  state.counters["grids"] = mgr.GetMapTilesWithType(0)->count;
  state.SetBytesProcessed(state.iterations());
}

// Every grid of the bounding box, nearest first, cut to the list size.
void BM_ViewportList_PlainScan(benchmark::State& state) {
  const MapState camera = CameraAt(static_cast<float>(state.range(0)), static_cast<float>(state.range(1)));
  const int level = CTvVexaEnv::GetDataGridLevel(0, static_cast<int>(camera.zoom));
  const int shift = 20 - level;
  struct Cell {
    int64_t d;
    char name[kGridNameField];
  };
  std::vector<Cell> cells;
  for (auto _ : state) {
    cells.clear();
    const tagGRQRECT& v = camera.visibleRect;
    const int64_t c0 = (v.x >> shift) / 256, c1 = ((v.x + v.width) >> shift) / 256;
    const int64_t r0 = (v.y >> shift) / 256, r1 = ((v.y + v.height) >> shift) / 256;
    const int64_t cc = (c0 + c1) / 2, rc = (r0 + r1) / 2;
    for (int64_t r = r0; r <= r1; ++r) {
      for (int64_t c = c0; c <= c1; ++c) {
        Cell cell;
        cell.d = std::max(std::abs(c - cc), std::abs(r - rc));
        CTvVexaEnv::SetGridName(cell.name, c * 256 + 128, r * 256 + 128, level);
        cells.push_back(cell);
      }
    }
    std::sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return a.d < b.d; });
    if (cells.size() > 122) cells.resize(122);
    benchmark::DoNotOptimize(cells.data());
  }
  state.counters["grids"] = static_cast<double>(cells.size());
  // This scan is not the list's rule (no footprint test, no spiral order):
  // how many of its grids the list also gives, and the list's own count,
  // so that the output shows how far the two differ.
  CTvVexaTilesMgr mgr;
  mgr.FillViewportTilesWithType(camera, 0);
  const GridsDescription* list = mgr.GetMapTilesWithType(0);
  int shared = 0;
  for (const Cell& cell : cells) shared += list->IsGridExist(cell.name, 0) ? 1 : 0;
  state.counters["in_list"] = shared;
  state.counters["list_grids"] = list->count;
  state.SetBytesProcessed(state.iterations());
}

BENCHMARK(BM_CameraFrame_Ours)->Apply(Cases)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewportList_Ours)->Apply(Cases)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewportList_PlainScan)->Apply(Cases)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::RatioReporter reporter("Ours", {"PlainScan"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
