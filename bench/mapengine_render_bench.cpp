// Map renderer: one whole frame of the engine on llvmpipe (an empty frame and
// a frame with 119 vector grids listed, on a 2048 x 1536 surface), reported in microseconds and as
// a share of a 60 Hz frame (16.7 ms); and the shared GL buffer manager's
// allocation and release of 10,000 grid blocks beside one buffer object per
// grid (glGenBuffers + glBufferData + glDeleteBuffers).

#include <benchmark/benchmark.h>

#include <GLES/gl.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_ratio_reporter.hpp"
#include "mapengine/data/core/tv_vexa_tiles_mgr.hpp"
#include "mapengine/data/core/vmap_engine.hpp"
#include "mapengine/render/context/tg_data_buffer_manager.hpp"
#include "mapengine/render/engine/gl_mapper.hpp"
#include "mapengine/render/engine/vx_mapengine.hpp"
#include "platform/gl/offscreen_context.hpp"

namespace {

constexpr int kW = 2048;
constexpr int kH = 1536;
constexpr double kFrameBudgetUs = 1000000.0 / 60.0;
constexpr int kGrids = 10000;

std::unique_ptr<platform::gl::offscreen_context> g_gl;

bool EnsureGL() {
  if (g_gl != nullptr) return true;
  std::string error;
  g_gl = platform::gl::offscreen_context::create(kW, kH, &error);
  if (g_gl == nullptr || !g_gl->make_current()) {
    std::fprintf(stderr, "no GL context: %s\n", error.c_str());
    return false;
  }
  return true;
}

std::string DataRoot() {
  std::string root = "/tmp/vexa_render_bench_XXXXXX";
  if (mkdtemp(root.data()) == nullptr) return "/tmp/";
  return root + "/";
}

// range(0): zoom * 10, range(1): tilt.
void BM_Frame_Ours(benchmark::State& state) {
  if (!EnsureGL()) {
    state.SkipWithError("no GL context");
    return;
  }
  vx_mapenv_struct env{};
  std::snprintf(env.dataRoot, sizeof(env.dataRoot), "%s", DataRoot().c_str());
  GLMapper* engine = vx_mapengine_new(&env);
  vx_mapengine_surface_initmap(engine, kW, kH);
  vx_mapengine_surface_create(engine);
  MapState* camera = vx_mapengine_get_mapstate(engine);
  camera->SetCenterWithP20(camera->centerX, camera->centerY, static_cast<float>(state.range(0)) / 10.0f);
  camera->tilt = static_cast<float>(state.range(1));
  vx_mapengine_surface_rendermap(engine);  // the first ready frame only clears
  glFinish();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    vx_mapengine_surface_rendermap(engine);
    glFinish();
  }
  const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  int listed = 0;
  for (int kind : {0, 7, 8}) {
    const GridsDescription* list = engine->GetEngine()->tilesMgr->GetMapTilesWithType(kind);
    listed += list != nullptr ? list->count : 0;
  }
  state.counters["vector_grids"] = listed;
  state.counters["pct_of_16.7ms"] = 100.0 * us / static_cast<double>(state.iterations()) / kFrameBudgetUs;
  vx_mapengine_destroy(engine);
}
// Zoom 3 lists almost nothing; zoom 15 at tilt 30 on this surface lists 119
// vector grids (road map, standard map and POI).
BENCHMARK(BM_Frame_Ours)->Args({30, 0})->Args({150, 30})->Unit(benchmark::kMicrosecond)->UseRealTime();

// Sizes of grid blocks: vertex 256 B to 3 KiB, index a quarter of that, so
// that all 10,000 fit into the 24 MiB buffers at once.
std::vector<uint32_t> BlockSizes() {
  std::vector<uint32_t> sizes(kGrids);
  uint32_t s = 12345;
  for (uint32_t& v : sizes) {
    s = s * 1103515245u + 12345u;
    v = 256 + (s >> 8) % 2816;
  }
  return sizes;
}

// range(0): 1 writes the blocks' bytes (as an upload does), 0 only allocates
// and releases.
void BM_GridBlocks_Ours(benchmark::State& state) {
  const bool write = state.range(0) != 0;
  if (!EnsureGL()) {
    state.SkipWithError("no GL context");
    return;
  }
  const std::vector<uint32_t> sizes = BlockSizes();
  TgDataBufferManager buffers;
  buffers.PrepareGenArray();
  // Room for all of them at once.
  while (buffers.EnlargeGlBuffer(kBlockVertex) == 1) {
  }
  while (buffers.EnlargeGlBuffer(kBlockIndex) == 1) {
  }
  std::vector<BoDataBlockDesc> v(kGrids), i(kGrids);
  const std::vector<uint8_t> bytes(8192, 7);
  for (auto _ : state) {
    for (int g = 0; g < kGrids; ++g) {
      if (buffers.AllocateGridBlocks(sizes[g], sizes[g] / 4, nullptr, &v[g], &i[g]) == 0) {
        state.SkipWithError("buffers full");
        return;
      }
      if (write) {
        buffers.WriteBlock(kBlockVertex, v[g].offset, bytes.data(), v[g].size);
        buffers.WriteBlock(kBlockIndex, i[g].offset, bytes.data(), i[g].size);
      }
    }
    // Released in a different order than taken, as grids leave the view.
    for (int g = 0; g < kGrids; g += 2) {
      buffers.ReleaseUsedBlock(v[g], kBlockVertex);
      buffers.ReleaseUsedBlock(i[g], kBlockIndex);
    }
    for (int g = kGrids - 1; g > 0; g -= 2) {
      buffers.ReleaseUsedBlock(v[g], kBlockVertex);
      buffers.ReleaseUsedBlock(i[g], kBlockIndex);
    }
    glFinish();
  }
  state.counters["free_blocks_after"] = static_cast<double>(buffers.FreeBlocks(kBlockVertex).size());
  state.SetBytesProcessed(state.iterations() * kGrids);
}
BENCHMARK(BM_GridBlocks_Ours)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GridBlocks_BufferPerGrid(benchmark::State& state) {
  // range(0) is always 1: each buffer is specified with its bytes.
  if (!EnsureGL()) {
    state.SkipWithError("no GL context");
    return;
  }
  const std::vector<uint32_t> sizes = BlockSizes();
  std::vector<GLuint> names(static_cast<size_t>(kGrids) * 2);
  const std::vector<uint8_t> bytes(8192, 7);
  for (auto _ : state) {
    glGenBuffers(static_cast<GLsizei>(names.size()), names.data());
    for (int g = 0; g < kGrids; ++g) {
      glBindBuffer(GL_ARRAY_BUFFER, names[2 * g]);
      glBufferData(GL_ARRAY_BUFFER, sizes[g], bytes.data(), GL_DYNAMIC_DRAW);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, names[2 * g + 1]);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizes[g] / 4, bytes.data(), GL_DYNAMIC_DRAW);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDeleteBuffers(static_cast<GLsizei>(names.size()), names.data());
    glFinish();
  }
  state.SetBytesProcessed(state.iterations() * kGrids);
}
BENCHMARK(BM_GridBlocks_BufferPerGrid)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::RatioReporter reporter("Ours", {"BufferPerGrid"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  g_gl.reset();
  return 0;
}
