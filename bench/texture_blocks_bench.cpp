// Texture levels decoded in software before the upload: ETC1 blocks by the
// engine's decoder beside the Android ETC1 codec decoding the same blocks,
// and PVRTC at 4 and 2 bits per pixel. Square levels of 64 to 1024 pixels;
// rates are decoded picture bytes (RGBA, 4 per pixel) per second for every
// decoder, so the ratio table compares levels per second.

#include <benchmark/benchmark.h>

#include <android/ETC1/etc1.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bench/bench_ratio_reporter.hpp"
#include "mapengine/render/layer/tg_texture_blocks.hpp"

namespace {

std::vector<uint8_t> Blocks(TgBlockLayout layout, uint32_t side) {
  std::vector<uint8_t> out(TgBlockLevelBytes(layout, side, side));
  std::mt19937 random(side);
  for (uint8_t& b : out) b = static_cast<uint8_t>(random());
  return out;
}

void Decode(benchmark::State& state, TgBlockLayout layout) {
  const auto side = static_cast<uint32_t>(state.range(0));
  const std::vector<uint8_t> blocks = Blocks(layout, side);
  std::vector<uint8_t> rgba(static_cast<size_t>(side) * side * 4);
  for (auto _ : state) {
    TgDecodeBlocks(layout, blocks.data(), blocks.size(), side, side, rgba.data());
    benchmark::DoNotOptimize(rgba.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rgba.size()));
}

void BM_Etc1_Ours(benchmark::State& state) { Decode(state, TgBlockLayout::kEtc1); }
void BM_Pvrtc4_Ours(benchmark::State& state) { Decode(state, TgBlockLayout::kPvrtc4); }
void BM_Pvrtc2_Ours(benchmark::State& state) { Decode(state, TgBlockLayout::kPvrtc2); }

void BM_Etc1_Libetc1(benchmark::State& state) {
  const auto side = static_cast<uint32_t>(state.range(0));
  const std::vector<uint8_t> blocks = Blocks(TgBlockLayout::kEtc1, side);
  // The codec writes 3 bytes a pixel; the rate counts the same 4 a pixel
  // as the engine's picture, so that the ratio compares levels.
  std::vector<uint8_t> rgb(static_cast<size_t>(side) * side * 3);
  for (auto _ : state) {
    etc1_decode_image(blocks.data(), rgb.data(), side, side, 3, side * 3);
    benchmark::DoNotOptimize(rgb.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * side * side * 4);
}

BENCHMARK(BM_Etc1_Ours)->RangeMultiplier(4)->Range(64, 1024);
BENCHMARK(BM_Etc1_Libetc1)->RangeMultiplier(4)->Range(64, 1024);
BENCHMARK(BM_Pvrtc4_Ours)->RangeMultiplier(4)->Range(64, 1024);
BENCHMARK(BM_Pvrtc2_Ours)->RangeMultiplier(4)->Range(64, 1024);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::RatioReporter reporter("Ours", {"Libetc1"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
