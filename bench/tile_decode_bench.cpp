// Tile decode throughput over a seeded set of encoder-made level-15 tiles
// (about 2,000 roads, 1,500 areas and buildings, 800 POIs, with labels),
// beside zlib inflating the same compressed chapters in the same binary.
// The closing lines give decode time per tile over inflate time per tile
// (medians when the benchmarks are repeated), against zlib checking the
// streams itself and against zlib with the decoder's own check (the call
// pattern the decoder uses), and the heap a decoded tile
// keeps while it is held. The decode benchmarks also count the heap
// allocations of one decode ("allocs" per iteration).

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "bench/bench_memory.hpp"
#include "bench/bench_ratio_reporter.hpp"
#include "bench/counting_allocator.hpp"
#include "mapengine/data/vmp4/adler32.hpp"
#include "mapengine/data/vmp4/zerudar_decoder.hpp"
#include "tests/support/mapengine/vmp4/tile_encoder.hpp"

namespace {

namespace vt = vmp4_test;

// Counts the allocations of one decode of `t` (outside the timed loop).
double allocationsPerDecode(const vt::Bytes& t) {
  telvoran::MapTile tile;
  g_allocations.store(0);
  g_counting.store(true);
  telvoran::ZerudarDecoder::decodeTile(tile, t.data(), static_cast<int>(t.size()));
  g_counting.store(false);
  return static_cast<double>(g_allocations.load());
}

// The heap that a decoded tile keeps while a memory cache holds it, in KiB:
// the growth of the heap in use while decoded copies of `t` are held, per
// copy. Released pools' chunks are kept for reuse (at most 16 MiB of them)
// and count as in use already, so copies are first held until they have
// drawn that store dry: until the copies before the last one took at least
// 16 MiB between them. Only the copies after those are counted, up to 64 of
// them and about 256 MiB (at least 4), so that a large tile is not held by
// the gigabyte. The decoder's scratch is warmed by a first decode.
double keptKiBPerTile(const vt::Bytes& t) {
  const auto inUse = [] {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd);
  };
  constexpr double kChunkStore = 16.0 * 1024 * 1024;
  constexpr double kCountedBytes = 256.0 * 1024 * 1024;
  constexpr std::size_t kMostHeld = 64;
  {
    telvoran::MapTile warm;
    telvoran::ZerudarDecoder::decodeTile(warm, t.data(), static_cast<int>(t.size()));
  }
  std::vector<telvoran::MapTile*> held;
  const auto hold = [&] {
    held.push_back(new telvoran::MapTile);
    telvoran::ZerudarDecoder::decodeTile(*held.back(), t.data(), static_cast<int>(t.size()));
  };
  // A copy that grows the heap by `grew` while the ones before it grew it by
  // at least the store's bound took nothing from the store (a copy served
  // in part from it grows the heap by less than a whole copy, and the ones
  // before it by less than the store held).
  double last = inUse(), grew = 0;
  while (held.size() < kMostHeld) {
    hold();
    const double now = inUse();
    grew = now - last;
    last = now;
    if (grew > 0 && static_cast<double>(held.size() - 1) * grew >= kChunkStore) break;
  }
  const std::size_t counted =
      grew > 0 ? std::clamp<std::size_t>(static_cast<std::size_t>(kCountedBytes / grew), 4, kMostHeld) : kMostHeld;
  const double before = inUse();
  for (std::size_t i = 0; i < counted; ++i) hold();
  const double kept = inUse() - before;
  for (telvoran::MapTile* tile : held) delete tile;
  return kept / static_cast<double>(counted) / 1024.0;
}

constexpr int kTiles = 8;

struct ZlibChapter {
  vt::Bytes stream;
  std::size_t inflated = 0;
};

struct TileSet {
  std::vector<vt::Bytes> tiles;
  std::vector<std::vector<ZlibChapter>> chapters;  // per tile, its zlib chapters
  std::size_t bytes = 0;
  std::size_t inflated_bytes = 0;
};

// The tiles at `times` the content of the 1x tile (1, 4 or 16), made once.
const TileSet& tileSet(int times = 1) {
  static std::map<int, TileSet> sets;
  auto found = sets.find(times);
  if (found != sets.end()) return found->second;
  const TileSet& made = sets[times] = [times] {
    TileSet s;
    vt::RandomTileOptions o;
    o.roads = 2000 * times;
    o.areas = 1000 * times;
    o.buildings = 500 * times;
    o.pois = 800 * times;
    o.version = 3;
    o.level = 15;
    for (int i = 0; i < kTiles; ++i) {
      const std::vector<vt::ChapterBlob> blobs = vt::encodeChapters(vt::randomTileContent(1000 + i, o));
      s.tiles.push_back(vt::writeTile(blobs));
      s.bytes += s.tiles.back().size();
      std::vector<ZlibChapter> zc;
      for (const vt::ChapterBlob& b : blobs) {
        if (b.scheme != vt::Scheme::zlib) continue;
        const vt::Bytes framed = vt::frameChapter(b);
        zc.push_back({vt::Bytes(framed.begin() + 5, framed.end()), b.payload.size()});
        s.inflated_bytes += b.payload.size();
      }
      s.chapters.push_back(std::move(zc));
    }
    return s;
  }();
  return made;
}

// Every decode benchmark runs at 1x, 4x and 16x the tile's content.
void Sizes(benchmark::internal::Benchmark* b) { b->ArgName("size")->Arg(1)->Arg(4)->Arg(16); }

// Decoding only: releasing the decoded tile is the cache's work, later, and
// is timed on its own below.
void BM_TileDecode_Zerudar(benchmark::State& state) {
  const TileSet& set = tileSet(static_cast<int>(state.range(0)));
  std::size_t i = 0;
  bench_support::PeakRss rss;
  for (auto _ : state) {
    auto* tile = new telvoran::MapTile;
    const vt::Bytes& t = set.tiles[i++ % set.tiles.size()];
    if (telvoran::ZerudarDecoder::decodeTile(*tile, t.data(), static_cast<int>(t.size())) != 0) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(tile->m_roads.size());
    state.PauseTiming();
    delete tile;
    state.ResumeTiming();
  }
  rss.Report(state);
  state.counters["allocs"] = allocationsPerDecode(set.tiles[0]);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (set.bytes / set.tiles.size())));
}
BENCHMARK(BM_TileDecode_Zerudar)->Apply(Sizes)->Unit(benchmark::kMicrosecond);

// Decoding and releasing the tile.
void BM_TileDecodeRelease_Zerudar(benchmark::State& state) {
  const TileSet& set = tileSet(static_cast<int>(state.range(0)));
  std::size_t i = 0;
  bench_support::PeakRss rss;
  for (auto _ : state) {
    telvoran::MapTile tile;
    const vt::Bytes& t = set.tiles[i++ % set.tiles.size()];
    if (telvoran::ZerudarDecoder::decodeTile(tile, t.data(), static_cast<int>(t.size())) != 0) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(tile.m_roads.size());
  }
  rss.Report(state);
  state.counters["allocs"] = allocationsPerDecode(set.tiles[0]);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (set.bytes / set.tiles.size())));
}
BENCHMARK(BM_TileDecodeRelease_Zerudar)->Apply(Sizes)->Unit(benchmark::kMicrosecond);

// The inflate work alone: every zlib chapter of a tile into a ready buffer,
// through one inflater reset per chapter, as the decoder keeps one. With
// `own_check` zlib's Adler-32 is off and the stream's trailer is compared
// with the decoder's own sum, as the decoder inflates; without, zlib checks
// the stream itself.
void inflateChapters(benchmark::State& state, bool own_check) {
  const TileSet& set = tileSet(static_cast<int>(state.range(0)));
  std::size_t largest = 1;
  for (const auto& tile : set.chapters) {
    for (const ZlibChapter& c : tile) largest = std::max(largest, c.inflated);
  }
  std::vector<std::uint8_t> out(largest);
  z_stream z{};
  if (inflateInit(&z) != Z_OK || (own_check && inflateValidate(&z, 0) != Z_OK)) {
    state.SkipWithError("inflateInit failed");
    return;
  }
  std::size_t i = 0;
  bench_support::PeakRss rss;
  for (auto _ : state) {
    for (const ZlibChapter& c : set.chapters[i++ % set.chapters.size()]) {
      inflateReset(&z);
      z.next_in = const_cast<Bytef*>(c.stream.data());
      z.avail_in = static_cast<uInt>(c.stream.size());
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(c.inflated);
      if (inflate(&z, Z_FINISH) != Z_STREAM_END || z.total_out != c.inflated) {
        state.SkipWithError("inflate failed");
        break;
      }
      if (own_check) {
        const std::uint8_t* t = c.stream.data() + c.stream.size() - 4;
        const std::uint32_t stored = static_cast<std::uint32_t>(t[0]) << 24 |
                                     static_cast<std::uint32_t>(t[1]) << 16 |
                                     static_cast<std::uint32_t>(t[2]) << 8 | t[3];
        if (telvoran::adler32Update(1, out.data(), c.inflated) != stored) {
          state.SkipWithError("check value differs");
          break;
        }
      }
      benchmark::DoNotOptimize(out[0]);
    }
  }
  rss.Report(state);
  inflateEnd(&z);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (set.bytes / set.tiles.size())));
}
void BM_TileDecode_ZlibInflate(benchmark::State& state) { inflateChapters(state, false); }
BENCHMARK(BM_TileDecode_ZlibInflate)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
void BM_TileDecode_ZlibInflateOwnCheck(benchmark::State& state) { inflateChapters(state, true); }
BENCHMARK(BM_TileDecode_ZlibInflateOwnCheck)->Apply(Sizes)->Unit(benchmark::kMicrosecond);

class RatioReporter : public bench_support::TimeReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (int times : {1, 4, 16}) {
      const std::string size = "/size:" + std::to_string(times);
      if (std::isnan(Time("BM_TileDecode_Zerudar" + size)) && std::isnan(Time("BM_TileDecode_ZlibInflate" + size)))
        continue;
      const TileSet& set = tileSet(times);
      std::printf("\n%dx: %d tiles, %.1f KB per tile on the wire, %.1f KB inflated chapters per tile\n", times, kTiles,
                  set.bytes / 1024.0 / kTiles, set.inflated_bytes / 1024.0 / kTiles);
      // After every benchmark, so that the tiles held here raise no one's peak.
      std::printf("heap kept by a decoded tile while it is held: %.0f KiB\n", keptKiBPerTile(set.tiles[0]));
      // Wall time is what a user waits for; on a loaded machine the processor
      // time is the steadier figure of this single-threaded work.
      // The goal is set against zlib as it comes; the second anchor shows how
      // much of the margin the decoder's faster check gives.
      const struct {
        const char* anchor;
        const char* label;
      } anchors[] = {{"BM_TileDecode_ZlibInflate", "inflate time per tile"},
                     {"BM_TileDecode_ZlibInflateOwnCheck", "inflate time with the decoder's check"}};
      for (const auto& [anchor, label] : anchors) {
        const bool goal = anchor == anchors[0].anchor;
        const double z = Time(anchor + size), zc = Cpu(anchor + size);
        for (const char* name : {"BM_TileDecode_Zerudar", "BM_TileDecodeRelease_Zerudar"}) {
          const double d = Time(name + size), dc = Cpu(name + size);
          if (z > 0 && zc > 0 && !std::isnan(d) && !std::isnan(dc))
            std::printf("%s%s / %s: %.2f wall, %.2f processor%s\n", name, size.c_str(), label, d / z, dc / zc,
                        goal ? " (goal: at most 1.8)" : "");
        }
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
