// Route reply decoding: a long reply (about 1,000 km, 20,000 links per route,
// 3 alternative routes sharing most of their segments) and a typical city
// reply, both compressed as the service sends them. Beside each, in the same
// binary, the engine's own inflate alone on the same payload (the anchor)
// and zlib's uncompress, and the route model's Init of the decoded routes.
// The closing lines give decode time over inflate time.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "raz/baselib/inflate_decoder.hpp"
#include "bench/bench_memory.hpp"
#include "bench/bench_ratio_reporter.hpp"
#include "raz/core/planning/path_decoder.hpp"
#include "raz/core/route/route_manager.hpp"
#include "tests/support/raz/planning/route_reply_encoder.hpp"

namespace {

using namespace raz_test;

// Three routes: the first as declared, two alternatives that share its first
// `head` segments (sent once, copied) and its last `tail` segments.
ReplyDecl Reply(int segments, int links, double link_m, int head, int tail) {
  RouteDecl base = long_route(segments, links, link_m, 2);
  base.from(116.0, 39.0);
  return reply_with_alternatives(base, head, tail, true);
}

struct Case {
  std::vector<uint8_t> bytes;
  size_t inflated = 0;
  size_t links = 0;
};

const Case& Get(const std::string& name) {
  static std::map<std::string, Case> cases;
  auto it = cases.find(name);
  if (it != cases.end()) return it->second;
  // Long: 200 segments of 100 links of 50 m = 1,000 km and 20,000 links.
  ReplyDecl r = name == "long" ? Reply(200, 100, 50, 20, 150) : Reply(30, 8, 60, 5, 15);
  Case c;
  c.bytes = encode_reply(r);
  c.inflated = c.bytes[50] | c.bytes[51] << 8 | c.bytes[52] << 16 | size_t(c.bytes[53]) << 24;
  for (const ReplyRoute& rr : r.routes) {
    for (const SegmentDecl& s : rr.decl.segments) c.links += s.links.size();
  }
  return cases[name] = std::move(c);
}

// `release`: the store with its routes is also freed inside the timing, as
// it is when a new reply replaces the routes a user had.
void Decode(benchmark::State& state, const std::string& name, bool release = false) {
  const Case& c = Get(name);
  CPathDecoder decoder;
  bench_support::PeakRss rss;
  for (auto _ : state) {
    state.PauseTiming();
    auto* store = new CRouteManager();
    state.ResumeTiming();
    store->Lock();
    decoder.Reset();
    int ok = decoder.Decode(c.bytes.data(), int(c.bytes.size()), store);
    store->Unlock();
    if (!release) state.PauseTiming();
    if (ok != 1 || decoder.GetState() != 3) state.SkipWithError("reply did not decode");
    delete store;
    if (!release) state.ResumeTiming();
  }
  rss.Report(state);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.inflated));
  state.counters["links"] = double(c.links);
  state.counters["reply_bytes"] = double(c.bytes.size());
}

void DecodeRelease(benchmark::State& state, const std::string& name) { Decode(state, name, true); }

void OwnInflate(benchmark::State& state, const std::string& name) {
  const Case& c = Get(name);
  std::vector<uint8_t> out(c.inflated);
  for (auto _ : state) {
    IZlib* z = CDezLibFactory::GetInstance();
    int got = z->Decode(out.data(), int(out.size()), c.bytes.data() + 54, int(c.bytes.size() - 54));
    CDezLibFactory::Release();
    if (got != int(c.inflated)) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.inflated));
}

void ZlibInflate(benchmark::State& state, const std::string& name) {
  const Case& c = Get(name);
  std::vector<uint8_t> out(c.inflated);
  for (auto _ : state) {
    uLongf n = uLongf(out.size());
    if (uncompress(out.data(), &n, c.bytes.data() + 54, uLong(c.bytes.size() - 54)) != Z_OK) {
      state.SkipWithError("uncompress failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.inflated));
}

// The route model's plain Init of every decoded route (link lengths from the
// shape, times, totals). It measures every shape of every route; the
// decoder's own completion measures a segment the alternatives share with an
// earlier route once and takes its lengths over, so inside Decode this step
// costs less than shown here.
void RouteInit(benchmark::State& state, const std::string& name) {
  const Case& c = Get(name);
  CRouteManager store;
  CPathDecoder decoder;
  store.Lock();
  decoder.Reset();
  decoder.Decode(c.bytes.data(), int(c.bytes.size()), &store);
  store.Unlock();
  int n = 0;
  const int* ids = store.GetAllRouteID(n);
  std::vector<int> uids(ids, ids + n);
  for (auto _ : state) {
    for (int uid : uids) benchmark::DoNotOptimize(store.GetRoute(uid)->Init());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.inflated));
}

BENCHMARK_CAPTURE(Decode, long, std::string("long"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeRelease, long, std::string("long"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OwnInflate, long, std::string("long"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ZlibInflate, long, std::string("long"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RouteInit, long, std::string("long"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, city, std::string("city"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DecodeRelease, city, std::string("city"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OwnInflate, city, std::string("city"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ZlibInflate, city, std::string("city"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RouteInit, city, std::string("city"))->Unit(benchmark::kMicrosecond);

// Prints decode time over own-inflate time per case.
class Ratio : public bench_support::TimeReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* c : {"long", "city"}) {
      double d = m_times["Decode/" + std::string(c)], i = m_times["OwnInflate/" + std::string(c)];
      double z = m_times["ZlibInflate/" + std::string(c)];
      double n = m_times["RouteInit/" + std::string(c)];
      double r = m_times["DecodeRelease/" + std::string(c)];
      if (i > 0 && z > 0) {
        // The plain Init does more than the decoder's completion, so it is
        // shown on its own rather than taken off the decode time.
        std::printf("%s: decode / own inflate = %.2fx (with the release %.2fx; the routes' plain Init alone %.2fx), "
                    "own inflate / zlib = %.2fx\n",
                    c, d / i, r / i, n / i, i / z);
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Ratio reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
