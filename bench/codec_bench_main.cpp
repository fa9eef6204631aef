// Runs the base library's codec benchmarks (inflate, CRC, text conversion)
// and ends with each of our runs as a ratio to the anchors of the same case.

#include "bench/bench_ratio_reporter.hpp"

#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::RatioReporter reporter("own", {"zlib", "libdeflate", "iconv"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
