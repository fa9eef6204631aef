// Offline maps: installing a 50-entry 100 MB city zip with the manager's
// safe unzip beside minizip used directly (open, read every entry, write it
// out), and a 200 MB zip downloaded over loopback from the sample offline
// service by the resumable downloader beside libcurl alone writing the same
// file. Both sides write into the same memory-backed folder (/dev/shm when
// there is one). A smoke run uses 5 entries of 1 MB and 4 MB.

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <unzip.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "bench/bench_ratio_reporter.hpp"
#include "bench/bench_smoke.hpp"
#include "mapkit/services/offline/qv_downloader.hpp"
#include "mapkit/services/offline/qv_offline_unzip.hpp"
#include "tools/offline/sample_offline_service.hpp"

namespace fs = std::filesystem;

namespace {

// Compares unpacking a zip and fetching a big file with the same work done directly through
// minizip and libcurl. Scratch() makes one temporary folder on first use, falls back to /tmp and
// has it removed at exit. CityZip() and Served() also build their data once, on the first call,
// which each benchmark makes before its timed loop. Each iteration removes the previous output
// with the clock paused, so both sides start from the same state. main sets up libcurl before a
// benchmark runs.
fs::path Scratch() {
  // Never destroyed, so the exit step can still read it.
  static const fs::path* dir = [] {
    // mkdtemp writes the chosen name into the array itself, so these must be writable, and the
    // result is copied into a path before they go out of scope.
    char shm[] = "/dev/shm/vexa-offline-bench-XXXXXX";
    char tmp[] = "/tmp/vexa-offline-bench-XXXXXX";
    const char* made = mkdtemp(shm);
    if (made == nullptr) made = mkdtemp(tmp);
    if (made == nullptr) std::abort();
    auto* p = new fs::path(made);
    std::atexit([] {
      // With an error code a failed removal is ignored instead of throwing during exit.
      std::error_code ec;
      fs::remove_all(Scratch(), ec);
    });
    return p;
  }();
  return *dir;
}

// City-like bytes: about half of them compress away.
std::string CityBytes(std::size_t n, std::uint32_t seed) {
  std::string s(n, '\0');
  // A state of zero would stay zero through all the shifts; setting the low bit rules that out.
  std::uint32_t x = seed | 1;
  for (std::size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Keeps 4 random bits per byte, the letters a to p, which is why deflate can save about half.
    s[i] = static_cast<char>('a' + (x & 15));
  }
  return s;
}

struct ZipFixture {
  fs::path zip;
  // Size before compression, 50 * 2,000,000 = 100,000,000 in a full run; both installs report
  // their speed from it.
  std::uint64_t bytes = 0;
};

const ZipFixture& CityZip() {
  static const ZipFixture f = [] {
    const bool smoke = bench_support::SmokeRun();
    const int entries = smoke ? 5 : 50;
    const std::size_t each = smoke ? (1u << 20) : 2'000'000;
    ZipFixture out;
    out.zip = Scratch() / "city.zip";
    zipFile z = zipOpen64(out.zip.c_str(), APPEND_STATUS_CREATE);
    for (int i = 0; i < entries; ++i) {
      const std::string name = "city" + std::to_string(i) + ".dat";
      // Gives each entry its own seed and so its own contents, the same in every run; the unsigned
      // product simply wraps.
      const std::string data = CityBytes(each, static_cast<std::uint32_t>(i + 1) * 2654435761u);
      zip_fileinfo info{};
      // The last two arguments are the fastest deflate level and the zip64 format.
      zipOpenNewFileInZip64(z, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1, 1);
      zipWriteInFileInZip(z, data.data(), static_cast<unsigned>(data.size()));
      zipCloseFileInZip(z);
      out.bytes += data.size();
    }
    zipClose(z, nullptr);
    return out;
  }();
  return f;
}

// Leaves an empty folder that exists: the minizip side opens its files straight inside it and
// makes no folders.
void Clear(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
}

void BM_Install_Ours(benchmark::State& state) {
  const ZipFixture& f = CityZip();
  const fs::path folder = Scratch() / "vmap";
  QVUnzipLimits limits;
  for (auto _ : state) {
    state.PauseTiming();
    Clear(folder);
    state.ResumeTiming();
    const QVUnzipOutcome out = QVUnzipIntoFolder(f.zip.string(), folder, limits);
    // An unzip that fails is reported with its reason, not counted as a quick install.
    if (out.code != 0) state.SkipWithError(out.reason.c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes));
}

void BM_Install_Minizip(benchmark::State& state) {
  const ZipFixture& f = CityZip();
  const fs::path folder = Scratch() / "vmap";
  std::string buffer(1 << 16, '\0');
  for (auto _ : state) {
    state.PauseTiming();
    Clear(folder);
    state.ResumeTiming();
    unzFile z = unzOpen64(f.zip.c_str());
    // Ends on any result but UNZ_OK, which includes the normal end of the list.
    for (int step = unzGoToFirstFile(z); step == UNZ_OK; step = unzGoToNextFile(z)) {
      char name[256];
      unz_file_info64 info{};
      unzGetCurrentFileInfo64(z, &info, name, sizeof name, nullptr, 0, nullptr, 0);
      unzOpenCurrentFile(z);
      std::FILE* out = std::fopen((folder / name).c_str(), "wb");
      int n = 0;
      // Zero means the end of the entry and a negative value an error; both end the loop.
      while ((n = unzReadCurrentFile(z, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) {
        std::fwrite(buffer.data(), 1, static_cast<std::size_t>(n), out);
      }
      std::fclose(out);
      unzCloseCurrentFile(z);
    }
    unzClose(z);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes));
}

struct ServedZip {
  vexa_offline::sample_offline_service service;
  std::size_t bytes = 0;
  ServedZip() {
    bytes = bench_support::SmokeRun() ? (4u << 20) : 200'000'000;
    // These are plain generated bytes under a zip name; the downloads only move them and never
    // open them.
    service.set_zip("big.zip", CityBytes(bytes, 7));
  }
};

ServedZip& Served() {
  // Never deleted, so the service stays up for both download benchmarks.
  static ServedZip* s = new ServedZip;
  return *s;
}

void BM_Download_Ours(benchmark::State& state) {
  ServedZip& s = Served();
  const fs::path target = Scratch() / "big.zip";
  QVDownloader downloader;
  // Asks for the whole file as a range from byte 0, just as the curl side does with its "0-".
  downloader.setValueForHTTPHeaderField(std::string("bytes=0-"), "Range");
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    // A file left from the last round would not be a fresh start for a downloader that can resume.
    fs::remove(target, ec);
    state.ResumeTiming();
    // Starts false, so an operation that ends without calling back counts as failed.
    bool ok = false;
    auto op = downloader.downloadWithURL(
        s.service.zip_url("big.zip"), target.string(), false, nullptr,
        [&ok](const std::optional<mapkit::Error>& e) { ok = !e; }, nullptr);
    if (!op || !op->waitUntilFinished(std::chrono::minutes(5)) || !ok) state.SkipWithError("download failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes));
}

// libcurl takes a return value other than the number of bytes it passed as a write error and stops
// the transfer. It passes a size of 1, so the items fwrite counts are bytes.
std::size_t WriteToFile(char* data, std::size_t size, std::size_t count, void* user) {
  return std::fwrite(data, size, count, static_cast<std::FILE*>(user));
}

void BM_Download_Curl(benchmark::State& state) {
  ServedZip& s = Served();
  const fs::path target = Scratch() / "big.zip";
  const std::string url = s.service.zip_url("big.zip");
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove(target, ec);
    state.ResumeTiming();
    CURL* e = curl_easy_init();
    // Opened for appending, so the removal above is what keeps the file from growing each round.
    std::FILE* out = std::fopen(target.c_str(), "ab");
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_RANGE, "0-");
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &WriteToFile);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, out);
    const CURLcode rc = curl_easy_perform(e);
    // Closing is inside the timed part because it writes out what stdio still buffers.
    std::fclose(out);
    curl_easy_cleanup(e);
    if (rc != CURLE_OK) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes));
}

void Setup(benchmark::internal::Benchmark* b) {
  // Wall time, since a download is largely waiting and work on other threads, which this thread's
  // CPU time would miss.
  b->Unit(benchmark::kMillisecond)->UseRealTime();
  bench_support::MinTime(b, 3.0);
}

BENCHMARK(BM_Install_Ours)->Apply(Setup);
BENCHMARK(BM_Install_Minizip)->Apply(Setup);
BENCHMARK(BM_Download_Ours)->Apply(Setup);
BENCHMARK(BM_Download_Curl)->Apply(Setup);

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  // One reporter covers both comparisons: Minizip stands beside the install and Curl beside the
  // download.
  bench_support::RatioReporter reporter("Ours", {"Minizip", "Curl"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
