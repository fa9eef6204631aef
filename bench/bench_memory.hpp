#pragma once
// Peak resident memory around one benchmark. The kernel's high-water mark of
// the process is reset before the benchmark runs (Linux: "5" written to
// /proc/self/clear_refs) and read after it, so each benchmark reports its own
// peak, together with the resident size it started from.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

namespace bench_support {

// The "<field>:" line of /proc/self/status in KiB, 0 when it cannot be read.
inline long StatusKiB(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return 0;
  char line[256];
  long kib = 0;
  const size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
      std::sscanf(line + n + 1, "%ld", &kib);
      break;
    }
  }
  std::fclose(f);
  return kib;
}

// Starts a measurement: resets the high-water mark to the current size.
class PeakRss {
 public:
  PeakRss() {
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", f);
      std::fclose(f);
    }
    m_start = StatusKiB("VmRSS");
  }
  // Adds "peak_rss_MiB" (the process's peak while it ran) and
  // "rss_growth_MiB" (that peak above the size it started from).
  void Report(benchmark::State& state) const {
    const long peak = StatusKiB("VmHWM");
    state.counters["peak_rss_MiB"] = double(peak) / 1024.0;
    state.counters["rss_growth_MiB"] = double(peak > m_start ? peak - m_start : 0) / 1024.0;
  }

 private:
  long m_start = 0;
};

}  // namespace bench_support
