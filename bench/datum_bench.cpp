// The datum shift per position beside the same closed form computed with the
// C library's sine, and the shift's own Taylor sine beside std::sin. Positions
// are a fixed, seeded spread over the valid area. "bytes" are the 8 bytes of
// each position (two 32-bit coordinates), so the ratio is positions per second.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench/bench_ratio_reporter.hpp"
#include "raz/core/datum/datum_shift.hpp"

namespace {

constexpr int kPositions = 4096;

struct position {
  unsigned x, y;
};

const std::vector<position>& Positions() {
  static const std::vector<position> all = [] {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> lon(73, 135), lat(18, 53);
    std::vector<position> v(kPositions);
    for (position& p : v)
      p = {static_cast<unsigned>(lon(rng) * raz::datum_shift::kUnitsPerDegree),
           static_cast<unsigned>(lat(rng) * raz::datum_shift::kUnitsPerDegree)};
    return v;
  }();
  return all;
}

// The same shift with std::sin and no jitter: what the work costs with the
// library's sine.
void LibmShift(unsigned x, unsigned y, unsigned* ox, unsigned* oy) {
  constexpr double pi = 3.14159265358979323846, k = 0.0174532925199433;
  const double lon = x / raz::datum_shift::kUnitsPerDegree, lat = y / raz::datum_shift::kUnitsPerDegree;
  // Offsets in degrees from 105 east and 35 north: longitude 108 gives a = 3.
  const double a = lon - 105, b = lat - 35;
  // This part is the same in the east and north sums, so it is computed once.
  const double common = 0.6667 * (20 * std::sin(6 * pi * a) + 20 * std::sin(2 * pi * a));
  // e and n are metres east and north; they become degrees only in the last two statements.
  const double e = 300 + a + 2 * b + 0.1 * a * a + 0.1 * a * b + 0.1 * std::sqrt(std::fabs(a)) + common +
                   0.6667 * (20 * std::sin(pi * a) + 40 * std::sin(pi * a / 3)) +
                   0.6667 * (150 * std::sin(pi * a / 12) + 300 * std::sin(pi * a / 30)) + 0.05;
  const double n = -100 + 2 * a + 3 * b + 0.2 * b * b + 0.1 * a * b + 0.2 * std::sqrt(std::fabs(a)) + common +
                   0.6667 * (20 * std::sin(pi * b) + 40 * std::sin(pi * b / 3)) +
                   0.6667 * (160 * std::sin(pi * b / 12) + 320 * std::sin(pi * b / 30)) + 0.05;
  // 6378245 / w is the ellipsoid's east-west radius of curvature and 6335552.7 / w^3 the
  // north-south one. At the equator w is 1 and a degree is about 111,321 m east-west, so 300 m add
  // about 0.0027 degrees.
  const double s = std::sin(lat * k), w = std::sqrt(1 - 0.00669342 * s * s);
  *ox = static_cast<unsigned>((lon + e * 180 / (6378245.0 / w * std::cos(lat * k) * 3.1415926)) *
                              raz::datum_shift::kUnitsPerDegree);
  *oy = static_cast<unsigned>((lat + n * 180 / (6335552.7273521 / (w * w * w) * 3.1415926)) *
                              raz::datum_shift::kUnitsPerDegree);
}

void BM_DatumShift_Ours(benchmark::State& state) {
  raz::raz_coor copy;
  // Seeded once with a fixed value before timing starts; the one object then serves every
  // iteration.
  copy.seed(0.5);
  const auto& in = Positions();
  for (auto _ : state) {
    unsigned sum = 0;
    for (const position& p : in) {
      unsigned x, y;
      copy.wgtochina_lb(1, p.x, p.y, 50, 0, 1000, &x, &y);
      // Folding both outputs into the sum keeps the compiler from dropping either.
      sum += x ^ y;
    }
    benchmark::DoNotOptimize(sum);
  }
  // One iteration covers 4096 positions, so it counts 32,768 bytes.
  state.SetBytesProcessed(state.iterations() * kPositions * 8);
}
// The functions never read this argument, but it puts "/4096" into the name, and the reporter only
// recognises a run by "_Ours/" with the slash.
BENCHMARK(BM_DatumShift_Ours)->Arg(kPositions);

void BM_DatumShift_Libm(benchmark::State& state) {
  const auto& in = Positions();
  for (auto _ : state) {
    unsigned sum = 0;
    for (const position& p : in) {
      unsigned x, y;
      LibmShift(p.x, p.y, &x, &y);
      sum += x ^ y;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * kPositions * 8);
}
BENCHMARK(BM_DatumShift_Libm)->Arg(kPositions);

// Both sine benchmarks call this with the same seed and so sum the same angles, in radians, up to
// about 16 turns either way from zero.
std::vector<double> Angles() {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> d(-100, 100);
  std::vector<double> v(kPositions);
  for (double& a : v) a = d(rng);
  return v;
}

void BM_Sine_Ours(benchmark::State& state) {
  const std::vector<double> in = Angles();
  for (auto _ : state) {
    double sum = 0;
    for (double a : in) sum += raz::datum_shift::yj_sin2(a);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * kPositions * 8);
}
BENCHMARK(BM_Sine_Ours)->Arg(kPositions);

void BM_Sine_Libm(benchmark::State& state) {
  const std::vector<double> in = Angles();
  for (auto _ : state) {
    double sum = 0;
    for (double a : in) sum += std::sin(a);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * kPositions * 8);
}
BENCHMARK(BM_Sine_Libm)->Arg(kPositions);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // These words must match the name endings: BM_Sine_Ours/4096 is divided by BM_Sine_Libm/4096.
  bench_support::RatioReporter reporter("Ours", {"Libm"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
