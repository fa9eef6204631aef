// The car engine's base library beside the libraries that do the same jobs:
// the hash map against std::unordered_map, the vector against std::vector,
// and the flat map distance against a geodesic (GeographicLib), whose result
// the flat formula's error is measured against.

#include <benchmark/benchmark.h>

#include <GeographicLib/Geodesic.hpp>

#include <cmath>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "raz/baselib/mc_hash_map.hpp"
#include "raz/baselib/mvector.hpp"
#include "raz/baselib/tool_kit.hpp"

namespace {

using RAZ_BaseLib::ToolKit;

constexpr int kInserts = 10000;
constexpr int kLookups = 100000;

// Keys as a route decoder sees them: dense ids with a few gaps.
std::vector<int> Keys() {
  std::mt19937 rng(42);
  std::vector<int> keys(kInserts);
  int k = 0;
  for (int& key : keys) key = (k += 1 + static_cast<int>(rng() % 3));
  return keys;
}

std::vector<int> Probes(const std::vector<int>& keys) {
  std::mt19937 rng(7);
  std::vector<int> probes(kLookups);
  for (int& p : probes) p = keys[rng() % keys.size()] + static_cast<int>(rng() % 2);  // half miss
  return probes;
}

void BM_McHashMap_InsertLookupReset(benchmark::State& state) {
  const std::vector<int> keys = Keys();
  const std::vector<int> probes = Probes(keys);
  mcHashMap<HashNum<int>, int> map(256, 256);
  for (auto _ : state) {
    for (int i = 0; i < kInserts; ++i) map.Insert(keys[i], i);
    long hits = 0;
    int v = 0;
    for (int p : probes) hits += map.Lookup(p, v) ? v : 0;
    benchmark::DoNotOptimize(hits);
    map.RemoveAll();
  }
  state.SetItemsProcessed(state.iterations() * (kInserts + kLookups));
}

// The same job at the table size the engine uses (256 buckets), and with a
// table sized for the data: look-ups go through the grown index either way,
// so the bucket count only sets the iteration order and RemoveAll's clearing.
void BM_McHashMap_InsertLookupReset_16kBuckets(benchmark::State& state) {
  const std::vector<int> keys = Keys();
  const std::vector<int> probes = Probes(keys);
  mcHashMap<HashNum<int>, int> map(256, 16384);
  for (auto _ : state) {
    for (int i = 0; i < kInserts; ++i) map.Insert(keys[i], i);
    long hits = 0;
    int v = 0;
    for (int p : probes) hits += map.Lookup(p, v) ? v : 0;
    benchmark::DoNotOptimize(hits);
    map.RemoveAll();
  }
  state.SetItemsProcessed(state.iterations() * (kInserts + kLookups));
}

void BM_StdUnorderedMap_InsertLookupReset(benchmark::State& state) {
  const std::vector<int> keys = Keys();
  const std::vector<int> probes = Probes(keys);
  std::unordered_map<int, int> map;
  for (auto _ : state) {
    for (int i = 0; i < kInserts; ++i) map.emplace(keys[i], i);
    long hits = 0;
    for (int p : probes) {
      auto it = map.find(p);
      hits += it != map.end() ? it->second : 0;
    }
    benchmark::DoNotOptimize(hits);
    map.clear();
  }
  state.SetItemsProcessed(state.iterations() * (kInserts + kLookups));
}

struct Rec8 {
  uint32_t a, b;
};

void BM_MVector_PushBack1M(benchmark::State& state) {
  for (auto _ : state) {
    LIB_NAME_SPACE::mVector<Rec8> v;
    for (uint32_t i = 0; i < 1000000; ++i) v.push_back(Rec8{i, i});
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * 1000000);
}

void BM_StdVector_PushBack1M(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<Rec8> v;
    for (uint32_t i = 0; i < 1000000; ++i) v.push_back(Rec8{i, i});
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * 1000000);
}

// Point pairs a few hundred metres apart around Beijing, as matching sees them.
struct Pair {
  tag_GeoPoint a, b;
};
std::vector<Pair> Pairs() {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> d(-20000, 20000);  // +-20 arc-seconds
  std::vector<Pair> pairs(4096);
  for (Pair& p : pairs) {
    p.a = {static_cast<uint32_t>(116.4 * 3600000 + d(rng) * 100), static_cast<uint32_t>(39.9 * 3600000 + d(rng) * 100)};
    p.b = {p.a.x + static_cast<uint32_t>(d(rng) + 20000), p.a.y + static_cast<uint32_t>(d(rng) + 20000)};
  }
  return pairs;
}

void BM_ToolKit_GetMapDistance(benchmark::State& state) {
  const std::vector<Pair> pairs = Pairs();
  size_t i = 0;
  for (auto _ : state) {
    const Pair& p = pairs[i++ & 4095];
    benchmark::DoNotOptimize(ToolKit::GetMapDistance(p.a, p.b));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ToolKit_CalcAngle_Rad(benchmark::State& state) {
  const std::vector<Pair> pairs = Pairs();
  size_t i = 0;
  for (auto _ : state) {
    const Pair& p = pairs[i++ & 4095];
    benchmark::DoNotOptimize(ToolKit::CalcAngle_Rad(p.a, p.b));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ToolKit_Pt2Line(benchmark::State& state) {
  const std::vector<Pair> pairs = Pairs();
  size_t i = 0;
  tag_GeoPoint foot;
  for (auto _ : state) {
    const Pair& p = pairs[i & 4095];
    const Pair& q = pairs[(i + 1) & 4095];
    ++i;
    benchmark::DoNotOptimize(ToolKit::Pt2Line(tag_GeoLine{p.a, p.b}, q.a, foot));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_GeographicLib_Inverse(benchmark::State& state) {
  const std::vector<Pair> pairs = Pairs();
  const GeographicLib::Geodesic& g = GeographicLib::Geodesic::WGS84();
  size_t i = 0;
  for (auto _ : state) {
    const Pair& p = pairs[i++ & 4095];
    double s12 = 0;
    g.Inverse(p.a.y / 3600000.0, p.a.x / 3600000.0, p.b.y / 3600000.0, p.b.x / 3600000.0, s12);
    benchmark::DoNotOptimize(s12);
  }
  state.SetItemsProcessed(state.iterations());
}

// Relative error of the flat distance against the geodesic at 100 m and 10 km
// north-east of Beijing, as counters (per mille).
void BM_FlatDistanceError(benchmark::State& state) {
  const GeographicLib::Geodesic& g = GeographicLib::Geodesic::WGS84();
  const double metres = static_cast<double>(state.range(0));
  double lat2 = 0, lon2 = 0;
  g.Direct(39.9, 116.4, 45.0, metres, lat2, lon2);
  double flat = 0;
  for (auto _ : state) {
    flat = ToolKit::GetMapDistance(116.4, 39.9, lon2, lat2);
    benchmark::DoNotOptimize(flat);
  }
  state.counters["error_permille"] = (flat - metres) / metres * 1000.0;
}

BENCHMARK(BM_McHashMap_InsertLookupReset);
BENCHMARK(BM_McHashMap_InsertLookupReset_16kBuckets);
BENCHMARK(BM_StdUnorderedMap_InsertLookupReset);
BENCHMARK(BM_MVector_PushBack1M);
BENCHMARK(BM_StdVector_PushBack1M);
BENCHMARK(BM_ToolKit_GetMapDistance);
BENCHMARK(BM_ToolKit_CalcAngle_Rad);
BENCHMARK(BM_ToolKit_Pt2Line);
BENCHMARK(BM_GeographicLib_Inverse);
BENCHMARK(BM_FlatDistanceError)->Arg(100)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
