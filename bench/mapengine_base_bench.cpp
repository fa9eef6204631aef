// The map engine base library beside the libraries doing the same job:
// its inflate functions against zlib's own `uncompress` and a plain `inflate`
// loop on the same buffers, and its chained hash table with text keys against
// std::unordered_map<std::string, ...> for 100,000 keys.

#include "mapengine/base/base_hash_table.hpp"
#include "mapengine/base/base_inflate.hpp"
#include "mapengine/base/base_key_funcs.hpp"
#include "mapengine/base/base_memory.hpp"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// About 256 KiB of tile-like bytes: runs of small varying integers and
// repeated names, seeded, compressing at roughly 4:1.
const std::string& Raw() {
  static const std::string raw = [] {
    std::mt19937 rng(20240611);
    std::string s;
    while (s.size() < (256u << 10)) {
      const int kind = static_cast<int>(rng() % 4);
      if (kind == 0) {
        s += "road-" + std::to_string(rng() % 500) + ";";
      } else {
        for (int i = 0; i < 16; ++i) s.push_back(static_cast<char>(rng() % (kind * 20)));
      }
    }
    return s;
  }();
  return raw;
}

const std::string& Packed() {
  static const std::string packed = [] {
    uLongf n = compressBound(Raw().size());
    std::string out(n, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(Raw().data()), Raw().size(), 6);
    out.resize(n);
    return out;
  }();
  return packed;
}

void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Raw().size()));
}

// --- inflate into a caller's buffer ---

void BM_Vexabase_Zdecompress(benchmark::State& state) {
  std::vector<unsigned char> out(Raw().size());
  for (auto _ : state) {
    size_t capacity = out.size();
    if (Vexabase_Zdecompress(Packed().data(), Packed().size(), out.data(), &capacity) != 0) state.SkipWithError("failed");
    benchmark::DoNotOptimize(out.data());
  }
  SetBytes(state);
}
BENCHMARK(BM_Vexabase_Zdecompress);

void BM_zlib_uncompress(benchmark::State& state) {
  std::vector<unsigned char> out(Raw().size());
  for (auto _ : state) {
    uLongf n = out.size();
    if (uncompress(out.data(), &n, reinterpret_cast<const Bytef*>(Packed().data()), Packed().size()) != Z_OK)
      state.SkipWithError("failed");
    benchmark::DoNotOptimize(out.data());
  }
  SetBytes(state);
}
BENCHMARK(BM_zlib_uncompress);

void BM_zlib_inflate_loop(benchmark::State& state) {
  std::vector<unsigned char> out(Raw().size());
  for (auto _ : state) {
    z_stream s{};
    inflateInit(&s);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Packed().data()));
    s.avail_in = static_cast<uInt>(Packed().size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    int rc;
    do {
      rc = inflate(&s, Z_NO_FLUSH);
    } while (rc == Z_OK);
    inflateEnd(&s);
    if (rc != Z_STREAM_END) state.SkipWithError("failed");
    benchmark::DoNotOptimize(out.data());
  }
  SetBytes(state);
}
BENCHMARK(BM_zlib_inflate_loop);

// --- inflate into a block of its own ---

void BM_Vexabase_Gzdecompress(benchmark::State& state) {
  for (auto _ : state) {
    unsigned char* out = nullptr;
    size_t n = 0;
    if (Vexabase_Gzdecompress(Packed().data(), Packed().size(), &out, &n) != 0) state.SkipWithError("failed");
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  SetBytes(state);
}
BENCHMARK(BM_Vexabase_Gzdecompress);

// The same job done directly with zlib: automatic header detection, an output
// block that doubles when full.
void BM_zlib_inflate_loop_growing(benchmark::State& state) {
  for (auto _ : state) {
    z_stream s{};
    inflateInit2(&s, 15 + 32);
    size_t size = Packed().size() + Packed().size() / 2, done = 0;
    auto* out = static_cast<unsigned char*>(std::malloc(size));
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Packed().data()));
    s.avail_in = static_cast<uInt>(Packed().size());
    int rc = Z_OK;
    while (rc == Z_OK) {
      if (done == size) {
        size *= 2;
        out = static_cast<unsigned char*>(std::realloc(out, size));
      }
      s.next_out = out + done;
      s.avail_out = static_cast<uInt>(size - done);
      rc = inflate(&s, Z_SYNC_FLUSH);
      done = size - s.avail_out;
    }
    inflateEnd(&s);
    if (rc != Z_STREAM_END) state.SkipWithError("failed");
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  SetBytes(state);
}
BENCHMARK(BM_zlib_inflate_loop_growing);

// --- text-keyed hash tables, 100,000 keys ---

constexpr int kKeys = 100000;

const std::vector<std::string>& Keys() {
  static const std::vector<std::string> keys = [] {
    std::mt19937 rng(7);
    std::vector<std::string> k;
    k.reserve(kKeys);
    for (int i = 0; i < kKeys; ++i) {
      std::string name;
      for (int d = 0; d < 15; ++d) name.push_back(static_cast<char>('0' + rng() % 4));
      k.push_back(name + "-" + std::to_string(i % 10));
    }
    return k;
  }();
  return keys;
}

char* Dup(const std::string& s) {
  auto* copy = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(copy, s.c_str(), s.size() + 1);
  return copy;
}

// The table as the engine's text-keyed tables make it (the spread text hash),
// or with the shift/xor text hash of the base library's key functions.
VexabaseHashTable* FilledTable(VexabaseHashFunc hash = Vexabase_StringHashSpread) {
  VexabaseHashTable* t = Vexabase_HashTableNew(hash, Vexabase_StringEqual);
  Vexabase_HashTableRegisterFreeFunc(t, Vexabase_MemFreeFunc, nullptr);
  for (int i = 0; i < kKeys; ++i) Vexabase_HashTableInsert(t, Dup(Keys()[i]), reinterpret_cast<void*>(intptr_t{i + 1}));
  return t;
}

// Distinct hash values among the keys, as a counter.
double DistinctHashes(VexabaseHashFunc hash) {
  std::vector<uint32_t> h;
  for (const std::string& k : Keys()) h.push_back(hash(k.c_str()));
  std::sort(h.begin(), h.end());
  return double(std::unique(h.begin(), h.end()) - h.begin());
}

VexabaseHashFunc HashOf(const benchmark::State& state) {
  return state.range(0) == 0 ? Vexabase_StringHashSpread : Vexabase_StringHash;
}

// Argument 0: the spread text hash the engine's tables use; 1: the shift/xor
// text hash.
void BM_Vexabase_HashTable_Insert(benchmark::State& state) {
  Keys();
  for (auto _ : state) {
    VexabaseHashTable* t = FilledTable(HashOf(state));
    // A value read from the table, not the pointer itself: with the pointer
    // passed to DoNotOptimize this benchmark freed a wrong address under
    // AddressSanitizer (GCC 12, benchmark 1.7.1).
    benchmark::DoNotOptimize(Vexabase_HashTableNumEntries(t));
    state.PauseTiming();
    Vexabase_HashTableFree(t);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
  state.counters["distinct_hashes"] = DistinctHashes(HashOf(state));
}
BENCHMARK(BM_Vexabase_HashTable_Insert)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_unordered_map_Insert(benchmark::State& state) {
  Keys();
  for (auto _ : state) {
    auto* m = new std::unordered_map<std::string, void*>();
    for (int i = 0; i < kKeys; ++i) (*m)[Keys()[i]] = reinterpret_cast<void*>(intptr_t{i + 1});
    benchmark::DoNotOptimize(m);
    state.PauseTiming();
    delete m;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_unordered_map_Insert)->Unit(benchmark::kMillisecond);

void BM_Vexabase_HashTable_Lookup(benchmark::State& state) {
  VexabaseHashTable* t = FilledTable(HashOf(state));
  for (auto _ : state) {
    intptr_t sum = 0;
    for (int i = 0; i < kKeys; ++i) sum += reinterpret_cast<intptr_t>(Vexabase_HashTableLookup(t, Keys()[i].c_str()));
    benchmark::DoNotOptimize(sum);
  }
  Vexabase_HashTableFree(t);
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_Vexabase_HashTable_Lookup)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_unordered_map_Lookup(benchmark::State& state) {
  std::unordered_map<std::string, void*> m;
  for (int i = 0; i < kKeys; ++i) m[Keys()[i]] = reinterpret_cast<void*>(intptr_t{i + 1});
  for (auto _ : state) {
    intptr_t sum = 0;
    for (int i = 0; i < kKeys; ++i) sum += reinterpret_cast<intptr_t>(m.find(Keys()[i])->second);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_unordered_map_Lookup)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
