// Walking route reply decoding into a real route manager: a long reply
// (20 km, 5,000 links) and a typical one (1.6 km, two paths), beside the
// engine's own inflate over a zlib-compressed copy of the same payload (the
// cost a compressed reply would add) and zlib's uncompress.

#include <zlib.h>

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_memory.hpp"
#include "bench/bench_ratio_reporter.hpp"
#include "raz/baselib/inflate_decoder.hpp"
#include "tests/support/vudo/walk_reply_encoder.hpp"
#include "vudo/core/planning/path_decoder.hpp"
#include "vudo/core/route/route_manager.hpp"

namespace {

// Builds walking replies once, then times three ways of processing them: decoding into a route
// manager, the engine's inflate and zlib's uncompress. Get encodes a reply, counts its links,
// compresses it and caches the result, so the benchmarks of one name share the same bytes. All
// three report throughput against the uncompressed size, which makes their rates comparable. main
// pairs them by the words Decode, OwnInflate and Zlib in their names.
struct Case {
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> deflated;
  int links = 0;
};

// Any name but "long" builds the typical reply. The returned reference stays valid as cases are
// added, because std::map does not move its elements.
const Case& Get(const std::string& name) {
  static std::map<std::string, Case> cases;
  auto it = cases.find(name);
  if (it != cases.end()) return it->second;
  Case c;
  // long: 250 segments x 20 links of 4 m; typical: 16 segments x 10 links
  // x 2 steps of 5 m, and a second path.
  vudo_test::WalkReply r = name == "long" ? vudo_test::make_walk_reply(250, 20, 1, 0, 4)
                                          : vudo_test::make_walk_reply(16, 10, 2, 1, 5);
  c.bytes = vudo_test::encode_walk_reply(r);
  for (const auto& d : r.details) {
    for (const auto& g : d.groups) c.links += int(g.links.size());
  }
  // compressBound gives the worst-case size for the buffer; compress2 then overwrites n with the
  // size used, and the second resize trims to it.
  uLongf n = compressBound(uLong(c.bytes.size()));
  c.deflated.resize(n);
  compress2(c.deflated.data(), &n, c.bytes.data(), uLong(c.bytes.size()), 6);
  c.deflated.resize(n);
  return cases[name] = std::move(c);
}

void WalkReply_Decode(benchmark::State& state, const std::string& name) {
  const Case& c = Get(name);
  vudo::CPathDecoder decoder;
  bench_support::PeakRss rss;
  for (auto _ : state) {
    // A fresh manager each pass keeps routes from piling up, so its construction and destruction
    // are timed too. The decoder is reused and therefore reset.
    vudo::CRouteManager mgr;
    mgr.Lock();
    decoder.Reset();
    const int ok = decoder.Decode(c.bytes.data(), int(c.bytes.size()), &mgr);
    mgr.Unlock();
    if (ok != 1 || decoder.GetState() != 3) state.SkipWithError("reply did not decode");
  }
  rss.Report(state);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.bytes.size()));
  state.counters["links"] = double(c.links);
  state.counters["reply_bytes"] = double(c.bytes.size());
}

void WalkReply_OwnInflate(benchmark::State& state, const std::string& name) {
  const Case& c = Get(name);
  // Allocated once at the exact payload size, outside the timing.
  std::vector<uint8_t> out(c.bytes.size());
  for (auto _ : state) {
    IZlib* z = CDezLibFactory::GetInstance();
    const int got = z->Decode(out.data(), int(out.size()), c.deflated.data(), int(c.deflated.size()));
    CDezLibFactory::Release();
    // A short result counts as a failure too, since the length must match the original payload.
    if (got != int(c.bytes.size())) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.bytes.size()));
}

void WalkReply_Zlib(benchmark::State& state, const std::string& name) {
  const Case& c = Get(name);
  std::vector<uint8_t> out(c.bytes.size());
  for (auto _ : state) {
    // uncompress takes the capacity in n and writes back the length, so n is set again each pass.
    uLongf n = uLongf(out.size());
    if (uncompress(out.data(), &n, c.deflated.data(), uLong(c.deflated.size())) != Z_OK) {
      state.SkipWithError("uncompress failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.bytes.size()));
}

BENCHMARK_CAPTURE(WalkReply_Decode, long, std::string("long"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(WalkReply_OwnInflate, long, std::string("long"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(WalkReply_Zlib, long, std::string("long"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(WalkReply_Decode, typical, std::string("typical"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(WalkReply_OwnInflate, typical, std::string("typical"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(WalkReply_Zlib, typical, std::string("typical"))->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The reporter needs its own main, as BENCHMARK_MAIN would not pass it to the run.
  bench_support::RatioReporter reporter("Decode", {"OwnInflate", "Zlib"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
