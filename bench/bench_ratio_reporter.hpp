#pragma once
// A console reporter that also remembers each run's bytes per second and, at
// the end, prints every "<case>/<ours>" run as a ratio to "<case>/<anchor>".
// Benchmark names take the form "<Family>_<Impl>/<args>".

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench_support {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter(std::string ours, std::vector<std::string> anchors)
      : m_ours(std::move(ours)), m_anchors(std::move(anchors)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // A repeated benchmark's median stands for it (never its mean, spread or
    // coefficient of variation); otherwise its one run. Failed runs give none.
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      auto it = r.counters.find("bytes_per_second");
      if (it == r.counters.end()) continue;
      if (r.run_type == Run::RT_Aggregate) {
        if (r.aggregate_name == "median") m_rates[r.run_name.str()] = it->second.value;
      } else if (r.repetitions <= 1) {
        m_rates[r.benchmark_name()] = it->second.value;
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nthroughput of %s relative to each anchor (above 1 is faster)\n", m_ours.c_str());
    for (const auto& [name, rate] : m_rates) {
      const size_t at = name.find("_" + m_ours + "/");
      if (at == std::string::npos) continue;
      const std::string family = name.substr(0, at);
      const std::string args = name.substr(at + m_ours.size() + 1);
      std::printf("%-44s %9.1f MB/s", (family + args).c_str(), rate / 1e6);
      for (const std::string& anchor : m_anchors) {
        auto other = m_rates.find(family + "_" + anchor + args);
        if (other != m_rates.end() && other->second > 0)
          std::printf("   %s %.2fx", anchor.c_str(), rate / other->second);
      }
      std::printf("\n");
    }
  }

 private:
  std::string m_ours;
  std::vector<std::string> m_anchors;
  std::map<std::string, double> m_rates;
};

// A console reporter that remembers each run's real time (adjusted to the
// benchmark's unit) by name, for reporters that print figures at the end.
class TimeReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // A repeated benchmark's median stands for it; otherwise its one run.
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      if (r.run_type == Run::RT_Aggregate) {
        if (r.aggregate_name == "median") m_times[r.run_name.str()] = r.GetAdjustedRealTime();
      } else if (r.repetitions <= 1) {
        m_times[r.benchmark_name()] = r.GetAdjustedRealTime();
      }
    }
  }

 protected:
  std::map<std::string, double> m_times;
};

}  // namespace bench_support
