// The grid disk store beside one SQLite table holding the same tiles: 5,000
// tiles of 5 to 50 KB, stored one by one (each put reaches the kernel before
// it returns, as in the store), then read back in random order with the file
// pages in memory (warm) and dropped from the page cache (cold, store opened
// anew): every tile, the first one alone, or the first screenful. Bytes per
// second of payload; the closing lines give the ratios.
//
// The cold passes read a screenful at a time as the map engine does: the
// store is told the screen's keys (vmap_tilestore_willNeed, which asks the
// kernel for just those records) before they are got one by one. SQLite gets
// them one by one; its pages are read ahead as the kernel sees fit.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "bench/bench_smoke.hpp"
#include "bench/bench_memory.hpp"
#include "bench/bench_ratio_reporter.hpp"
#include "mapengine/data/store/tile_store.hpp"

namespace {

namespace fs = std::filesystem;

struct Tiles {
  std::vector<std::string> keys;
  std::vector<std::string> bytes;
  std::vector<size_t> read_order;
  size_t total = 0;
};

// 5,000 tiles; 200 in a smoke run.
int TileCount() { return bench_support::SmokeRun() ? 200 : 5000; }

// Seeded once: keys of level-14 grids of the road map layer.
const Tiles& TheTiles() {
  static const Tiles tiles = [] {
    Tiles t;
    std::mt19937 rng(42);
    std::mt19937_64 fill(7);
    for (int i = 0; i < TileCount(); ++i) {
      std::string key;
      for (int d = 0; d < 14; ++d) key.push_back(static_cast<char>('0' + rng() % 4));
      key += "-0";
      if (std::find(t.keys.begin(), t.keys.end(), key) != t.keys.end()) {
        --i;
        continue;
      }
      std::string b(5000 + rng() % 45001, '\0');
      for (size_t k = 0; k < b.size(); k += 8) {
        const uint64_t v = fill();
        std::memcpy(&b[k], &v, std::min<size_t>(8, b.size() - k));
      }
      t.total += b.size();
      t.keys.push_back(key);
      t.bytes.push_back(std::move(b));
    }
    for (size_t i = 0; i < t.keys.size(); ++i) t.read_order.push_back(i);
    std::shuffle(t.read_order.begin(), t.read_order.end(), rng);
    return t;
  }();
  return tiles;
}

fs::path Scratch(const char* name) {
  fs::path p = fs::temp_directory_path() / (std::string("vexa-bench-") + name + "-" + std::to_string(getpid()));
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

// Writes the file's pages out and drops them from the page cache.
void DropCache(const fs::path& p) {
  int fd = open(p.c_str(), O_RDONLY);
  if (fd < 0) return;
  fdatasync(fd);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
}

void FillGridStore(const fs::path& dir) {
  vmap_tilestore* s = vmap_tilestore_new(dir.c_str());
  const Tiles& t = TheTiles();
  for (size_t i = 0; i < t.keys.size(); ++i) {
    vmap_tilestore_put(s, t.keys[i].c_str(), t.bytes[i].data(), static_cast<uint32_t>(t.bytes[i].size()));
  }
  vmap_tilestore_free(s);
}

sqlite3* OpenSqlite(const fs::path& file) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS tiles(key TEXT PRIMARY KEY, data BLOB NOT NULL)", nullptr, nullptr, nullptr);
  return db;
}

void FillSqlite(sqlite3* db) {
  const Tiles& t = TheTiles();
  sqlite3_stmt* put = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO tiles(key, data) VALUES(?, ?)", -1, &put, nullptr);
  for (size_t i = 0; i < t.keys.size(); ++i) {
    sqlite3_bind_text(put, 1, t.keys[i].c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_blob(put, 2, t.bytes[i].data(), static_cast<int>(t.bytes[i].size()), SQLITE_STATIC);
    sqlite3_step(put);
    sqlite3_reset(put);
  }
  sqlite3_finalize(put);
}

void BM_Put_GridStore(benchmark::State& state) {
  const Tiles& t = TheTiles();
  bench_support::PeakRss rss;
  for (auto _ : state) {
    state.PauseTiming();
    fs::path dir = Scratch("put-grid");
    state.ResumeTiming();
    FillGridStore(dir);
    state.PauseTiming();
    fs::remove_all(dir);
    state.ResumeTiming();
  }
  rss.Report(state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.total));
}

void BM_Put_Sqlite(benchmark::State& state) {
  const Tiles& t = TheTiles();
  bench_support::PeakRss rss;
  for (auto _ : state) {
    state.PauseTiming();
    fs::path dir = Scratch("put-sqlite");
    state.ResumeTiming();
    sqlite3* db = OpenSqlite(dir / "tiles.db");
    FillSqlite(db);
    sqlite3_close(db);
    state.PauseTiming();
    fs::remove_all(dir);
    state.ResumeTiming();
  }
  rss.Report(state);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.total));
}

// How many tiles of the read order a pass reads: all of them, one (the open
// and the first tile, what a user waits for before the first grid shows), or
// a screenful (what a cold start shows first: here the readahead that a
// whole-file pass turns to account mostly reads tiles no one asks for).
size_t ReadCount(int what) {
  const size_t all = TheTiles().read_order.size();
  return what == 0 ? all : std::min<size_t>(what, all);
}

// The payload bytes of the first `count` tiles of the read order.
size_t ReadBytes(size_t count) {
  const Tiles& t = TheTiles();
  size_t n = 0;
  for (size_t k = 0; k < count; ++k) n += t.bytes[t.read_order[k]].size();
  return n;
}

// A screenful of grids: 60 tiles.
constexpr int kScreen = 60;

// Cold: the files' pages are dropped before each pass and the store opened
// anew; a pass of more than one tile gets them a screenful at a time, each
// screen's keys first handed to the store as the engine's find task does.
// `what` as ReadCount takes it.
void GetGrid(benchmark::State& state, bool cold, int what = 0) {
  const size_t count = ReadCount(what);
  const Tiles& t = TheTiles();
  fs::path dir = Scratch("get-grid");
  FillGridStore(dir);
  vmap_tilestore* s = cold ? nullptr : vmap_tilestore_new(dir.c_str());
  bench_support::PeakRss rss;
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      DropCache(dir / "roadmap.ind");
      DropCache(dir / "roadmap.dat");
      state.ResumeTiming();
      s = vmap_tilestore_new(dir.c_str());
    }
    for (size_t k = 0; k < count; ++k) {
      const size_t i = t.read_order[k];
      if (cold && count > 1 && k % kScreen == 0) {
        const char* screen[kScreen];
        int n = 0;
        for (size_t j = k; j < count && n < kScreen; ++j) screen[n++] = t.keys[t.read_order[j]].c_str();
        vmap_tilestore_willNeed(s, screen, n);
      }
      uint32_t n = 0;
      uint8_t* p = vmap_tilestore_get(s, t.keys[i].c_str(), &n);
      if (n != t.bytes[i].size()) state.SkipWithError("wrong tile");
      benchmark::DoNotOptimize(p);
      std::free(p);
    }
    if (cold) {
      vmap_tilestore_free(s);
      s = nullptr;
    }
  }
  rss.Report(state);
  vmap_tilestore_free(s);
  fs::remove_all(dir);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ReadBytes(count)));
}

void GetSqlite(benchmark::State& state, bool cold, int what = 0) {
  const size_t count = ReadCount(what);
  const Tiles& t = TheTiles();
  fs::path dir = Scratch("get-sqlite");
  {
    sqlite3* db = OpenSqlite(dir / "tiles.db");
    FillSqlite(db);
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  sqlite3* db = nullptr;
  sqlite3_stmt* get = nullptr;
  auto open = [&] {
    db = OpenSqlite(dir / "tiles.db");
    sqlite3_prepare_v2(db, "SELECT data FROM tiles WHERE key = ?", -1, &get, nullptr);
  };
  auto close = [&] {
    sqlite3_finalize(get);
    sqlite3_close(db);
  };
  if (!cold) open();
  bench_support::PeakRss rss;
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      DropCache(dir / "tiles.db");
      state.ResumeTiming();
      open();
    }
    for (size_t k = 0; k < count; ++k) {
      const size_t i = t.read_order[k];
      sqlite3_bind_text(get, 1, t.keys[i].c_str(), -1, SQLITE_STATIC);
      if (sqlite3_step(get) != SQLITE_ROW) state.SkipWithError("missing tile");
      const int n = sqlite3_column_bytes(get, 0);
      // The same hand-over as the store: a copy the caller owns.
      auto* p = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(n)));
      std::memcpy(p, sqlite3_column_blob(get, 0), static_cast<size_t>(n));
      if (static_cast<size_t>(n) != t.bytes[i].size()) state.SkipWithError("wrong tile");
      benchmark::DoNotOptimize(p);
      std::free(p);
      sqlite3_reset(get);
    }
    if (cold) close();
  }
  rss.Report(state);
  if (!cold) close();
  fs::remove_all(dir);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ReadBytes(count)));
}

void BM_GetWarm_GridStore(benchmark::State& state) { GetGrid(state, false); }
void BM_GetWarm_Sqlite(benchmark::State& state) { GetSqlite(state, false); }
void BM_GetCold_GridStore(benchmark::State& state) { GetGrid(state, true); }
void BM_GetCold_Sqlite(benchmark::State& state) { GetSqlite(state, true); }
void BM_OpenAndFirstGetCold_GridStore(benchmark::State& state) { GetGrid(state, true, 1); }
void BM_OpenAndFirstGetCold_Sqlite(benchmark::State& state) { GetSqlite(state, true, 1); }
void BM_GetColdScreen_GridStore(benchmark::State& state) { GetGrid(state, true, kScreen); }
void BM_GetColdScreen_Sqlite(benchmark::State& state) { GetSqlite(state, true, kScreen); }

// The argument is the tile count, for the ratio lines. Cases that wait for the
// disk are timed (and their rates taken) on the wall clock, which is what a
// user waits for; the warm gets spend their time on the processor.
BENCHMARK(BM_Put_GridStore)->Arg(TileCount())->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench_support::Iterations(3));
BENCHMARK(BM_Put_Sqlite)->Arg(TileCount())->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench_support::Iterations(3));
BENCHMARK(BM_GetWarm_GridStore)->Arg(TileCount())->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetWarm_Sqlite)->Arg(TileCount())->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetCold_GridStore)->Arg(TileCount())->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench_support::Iterations(3));
BENCHMARK(BM_GetCold_Sqlite)->Arg(TileCount())->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench_support::Iterations(3));
BENCHMARK(BM_OpenAndFirstGetCold_GridStore)->Arg(TileCount())->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench_support::Iterations(5));
BENCHMARK(BM_OpenAndFirstGetCold_Sqlite)->Arg(TileCount())->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench_support::Iterations(5));
BENCHMARK(BM_GetColdScreen_GridStore)->Arg(TileCount())->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench_support::Iterations(5));
BENCHMARK(BM_GetColdScreen_Sqlite)->Arg(TileCount())->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench_support::Iterations(5));

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::RatioReporter reporter("GridStore", {"Sqlite"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
