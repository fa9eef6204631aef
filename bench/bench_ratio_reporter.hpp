#pragma once
// Console reporters that remember what each benchmark measured, for figures
// printed at the end of the run.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench_support {

// A console reporter that remembers each run's real and processor time
// (adjusted to the benchmark's unit) by name, for reporters that print figures
// at the end. Under --benchmark_repetitions the median stands for a benchmark
// (so --benchmark_report_aggregates_only still gives figures); otherwise its
// one run.
class TimeReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      if (r.run_type == Run::RT_Aggregate) {
        if (r.aggregate_name != "median") continue;
        m_times[r.run_name.str()] = r.GetAdjustedRealTime();
        m_cpu[r.run_name.str()] = r.GetAdjustedCPUTime();
      } else if (r.repetitions <= 1) {
        m_times[r.benchmark_name()] = r.GetAdjustedRealTime();
        m_cpu[r.benchmark_name()] = r.GetAdjustedCPUTime();
      }
    }
  }

 protected:
  // The real (or processor) time of the benchmark named `name`, or else of
  // the first whose name is `name` and a suffix after "/" (such as
  // "/iterations:20"); NaN when there is none.
  double Time(const std::string& name) const { return Find(m_times, name); }
  double Cpu(const std::string& name) const { return Find(m_cpu, name); }
  // Time(a) / Time(b), NaN when either is missing.
  double Ratio(const std::string& a, const std::string& b) const {
    const double x = Time(a), y = Time(b);
    return y > 0 ? x / y : double(NAN);
  }

  std::map<std::string, double> m_times;
  std::map<std::string, double> m_cpu;

 private:
  static double Find(const std::map<std::string, double>& m, const std::string& name) {
    auto it = m.find(name);
    if (it != m.end()) return it->second;
    it = m.lower_bound(name + "/");
    if (it != m.end() && it->first.compare(0, name.size() + 1, name + "/") == 0) return it->second;
    return double(NAN);
  }
};

// Also remembers each run's bytes per second and, at the end, prints every
// "<case>/<ours>" run as a ratio to "<case>/<anchor>". Benchmark names take
// the form "<Family>_<Impl>/<args>".
class RatioReporter : public TimeReporter {
 public:
  RatioReporter(std::string ours, std::vector<std::string> anchors)
      : m_ours(std::move(ours)), m_anchors(std::move(anchors)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    TimeReporter::ReportRuns(runs);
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

}  // namespace bench_support
