#pragma once
// Smoke runs: with --benchmark_min_time=0 on the command line (CI runs every
// benchmark once that way, under sanitizers) the benchmarks that fix their
// own minimum time or iteration count give those up and run once, and the
// ones with large fixtures may shrink them, so each program finishes in a few
// seconds. The command line is read from /proc at registration time, before
// main() sees it.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace bench_support {

inline bool SmokeRun() {
  static const bool smoke = [] {
    std::FILE* f = std::fopen("/proc/self/cmdline", "rb");
    if (f == nullptr) return false;
    std::string all;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
    std::fclose(f);
    const std::string flag = "--benchmark_min_time=";
    for (size_t at = 0; at < all.size(); at += std::strlen(all.c_str() + at) + 1) {
      if (all.compare(at, flag.size(), flag) == 0) return std::strtod(all.c_str() + at + flag.size(), nullptr) == 0.0;
    }
    return false;
  }();
  return smoke;
}

// A minimum time per benchmark, except in a smoke run.
inline void MinTime(benchmark::internal::Benchmark* b, double seconds) {
  if (!SmokeRun()) b->MinTime(seconds);
}
inline void MinTimeTenth(benchmark::internal::Benchmark* b) { MinTime(b, 0.1); }

// A fixed iteration count, one in a smoke run.
inline int64_t Iterations(int64_t n) { return SmokeRun() ? 1 : n; }

}  // namespace bench_support
