// The engine's DEFLATE decoder beside zlib's inflate and libdeflate, and the
// CRC-32 functions beside zlib's crc32 and libdeflate's, on real text (the
// licence texts of the system, read at run time) and random bytes.
//
// Payloads: 2 KB, 20 KB, 200 KB and 4 MB of text (licence texts and package
// copyright files, repeated when they are shorter), compressed by zlib at levels
// 0 (stored), 1, 6 and 9 and with the fixed-code strategy. All three decoders
// read the same raw DEFLATE data (the zlib header and trailer are skipped, as
// the engine's decoder does), so zlib spends no time on its Adler-32.
// Throughput is of inflated bytes. A 100 KB gzip body is also read through
// the buffer wrapper beside zlib's one-call inflate.

#include "bench/bench_memory.hpp"
#include "bench/bench_smoke.hpp"
#include "bench/bench_ratio_reporter.hpp"
#include "raz/baselib/checksum.hpp"
#include "raz/baselib/inflate_decoder.hpp"
#include "raz/baselib/zlib_wrappers.hpp"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Concatenated text files of a system folder, repeated up to `n` bytes.
Bytes Text(size_t n) {
  // The corpus is built once, on the first call, and kept for the whole run; later calls only copy
  // from it, so the file reads are not repeated.
  static Bytes corpus = [] {
    Bytes all;
    auto append_file = [&all](const std::string& path) {
      FILE* f = std::fopen(path.c_str(), "rb");
      if (f == nullptr) return;
      unsigned char buf[65536];
      size_t got;
      while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) all.insert(all.end(), buf, buf + got);
      std::fclose(f);
    };
    auto names_in = [](const char* dir) {
      std::vector<std::string> names;
      // A folder that cannot be opened gives an empty list, so with neither folder present the
      // corpus stays empty and the generated text below takes over.
      if (DIR* d = opendir(dir)) {
        while (dirent* e = readdir(d))
          if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
      }
      // readdir promises no order, so sorting keeps the corpus, and with it the compression
      // ratios, the same from run to run on one system.
      std::sort(names.begin(), names.end());
      return names;
    };
    // Licence texts, then the copyright file of every installed package.
    for (const std::string& name : names_in("/usr/share/common-licenses"))
      append_file("/usr/share/common-licenses/" + name);
    for (const std::string& name : names_in("/usr/share/doc")) append_file("/usr/share/doc/" + name + "/copyright");
    if (all.empty()) {  // no documentation installed: generated text
      std::mt19937 rng(1);
      const char* words[] = {"route ", "left ", "right ", "bridge ", "exit ", "toll ", "lane ", "the ", "\n"};
      // The size is tested before each word. The longest word has 7 characters, so the text ends
      // at most 6 bytes past 1 MiB.
      while (all.size() < (1u << 20)) {
        const char* w = words[rng() % 9];
        all.insert(all.end(), w, w + std::strlen(w));
      }
    }
    return all;
  }();
  // Whole copies of the corpus are appended until there are at least `n` bytes, then the tail is
  // cut. With a 150 KB corpus and n = 200 KB, two copies make 300 KB and 100 KB is dropped. The
  // loop ends only because the corpus is never empty, which the generated text ensures.
  Bytes out;
  while (out.size() < n) out.insert(out.end(), corpus.begin(), corpus.end());
  out.resize(n);
  return out;
}

constexpr size_t kSizes[] = {2 << 10, 20 << 10, 200 << 10, 4 << 20};
struct Mode {
  int level;
  int strategy;
};
// The position in this table is the benchmark's second argument: GetCase and Label both index it
// with that number, so index 4 is level 6 with fixed codes.
constexpr Mode kModes[] = {{0, Z_DEFAULT_STRATEGY}, {1, Z_DEFAULT_STRATEGY}, {6, Z_DEFAULT_STRATEGY},
                           {9, Z_DEFAULT_STRATEGY}, {6, Z_FIXED}};

struct Case {
  Bytes plain;
  Bytes stream;  // zlib framing
};

const Case& GetCase(int size_index, int mode_index) {
  // The vector gets its full 4 x 5 = 20 slots at once and is never resized, so the references
  // handed out stay valid for the whole run.
  static std::vector<Case> cases(std::size(kSizes) * std::size(kModes));
  // Slots run mode by mode within each size: size 2 (200 KB) with mode 3 (level 9) is slot 2 * 5 +
  // 3 = 13.
  Case& c = cases[static_cast<size_t>(size_index) * std::size(kModes) + static_cast<size_t>(mode_index)];
  // An empty `plain` marks a slot not built yet. No entry of kSizes is zero, so each case is
  // compressed once and then shared by the three decoders.
  if (c.plain.empty()) {
    c.plain = Text(kSizes[size_index]);
    const Mode m = kModes[mode_index];
    z_stream s{};
    deflateInit2(&s, m.level, Z_DEFLATED, 15, 8, m.strategy);
    // deflateBound needs the initialised stream, as the bound depends on its settings. Room for
    // the worst case lets the single Z_FINISH call below write everything.
    c.stream.resize(deflateBound(&s, c.plain.size()) + 16);
    s.next_in = c.plain.data();
    s.avail_in = static_cast<uInt>(c.plain.size());
    s.next_out = c.stream.data();
    s.avail_out = static_cast<uInt>(c.stream.size());
    deflate(&s, Z_FINISH);
    // Cut to the bytes really written, because the decoders and the ratio in Label take the
    // vector's size as the compressed length.
    c.stream.resize(s.total_out);
    deflateEnd(&s);
  }
  return c;
}

// Call this after the timing loop, when the iteration count is final. The ratio is compressed size
// over plain size, cut to five characters: 0.287654 shows as 0.287.
void Label(benchmark::State& state, const Case& c) {
  const Mode m = kModes[state.range(1)];
  state.SetLabel("level " + std::to_string(m.level) + (m.strategy == Z_FIXED ? " fixed" : "") + ", " +
                 std::to_string(c.plain.size() >> 10) + " KB, ratio " +
                 std::to_string(static_cast<double>(c.stream.size()) / static_cast<double>(c.plain.size())).substr(0, 5));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.plain.size()));
}

void BM_Inflate_own(benchmark::State& state) {
  const Case& c = GetCase(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  Bytes out(c.plain.size());
  IZlib* z = CDezLibFactory::GetInstance();
  bench_support::PeakRss rss;
  for (auto _ : state) {
    const int n = z->Decode(out.data(), static_cast<int>(out.size()), c.stream.data(), static_cast<int>(c.stream.size()));
    if (n != static_cast<int>(c.plain.size())) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  // The full comparison stays outside the timed loop and so checks the output of the last
  // iteration; inside the loop only the returned length is tested.
  if (out != c.plain) state.SkipWithError("wrong output");
  CDezLibFactory::Release();
  rss.Report(state);
  Label(state, c);
}

void BM_Inflate_zlib(benchmark::State& state) {
  const Case& c = GetCase(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  Bytes out(c.plain.size());
  z_stream s{};
  // Negative window bits select raw DEFLATE with a 32 KB window: zlib then expects no header and
  // computes no checksum.
  inflateInit2(&s, -15);
  bench_support::PeakRss rss;
  for (auto _ : state) {
    // Each pass ends at the end of the stream, so the state must be reset before the next.
    // Resetting keeps the allocated state, which leaves set-up out of the measured time.
    inflateReset(&s);
    s.next_in = const_cast<Bytef*>(c.stream.data() + 2);
    // Only the 2 header bytes are taken off. The 4 trailer bytes stay in the count but are not
    // consumed, as raw inflate stops after the final block.
    s.avail_in = static_cast<uInt>(c.stream.size() - 2);
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    if (inflate(&s, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  inflateEnd(&s);
  rss.Report(state);
  Label(state, c);
}

void BM_Inflate_libdeflate(benchmark::State& state) {
  const Case& c = GetCase(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  Bytes out(c.plain.size());
  // One decompressor serves all iterations, so its allocation is not timed, in line with the zlib
  // benchmark above.
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  bench_support::PeakRss rss;
  for (auto _ : state) {
    size_t got = 0;
    if (libdeflate_deflate_decompress(d, c.stream.data() + 2, c.stream.size() - 2, out.data(), out.size(), &got) !=
        LIBDEFLATE_SUCCESS)
      state.SkipWithError("decompress failed");
    benchmark::DoNotOptimize(out.data());
  }
  libdeflate_free_decompressor(d);
  rss.Report(state);
  Label(state, c);
}

// Registers all 20 pairs of size and mode; range(0) is the index into kSizes and range(1) the
// index into kModes.
void InflateArgs(benchmark::internal::Benchmark* b) {
  for (int size = 0; size < static_cast<int>(std::size(kSizes)); ++size)
    for (int mode = 0; mode < static_cast<int>(std::size(kModes)); ++mode) b->Args({size, mode});
  bench_support::MinTime(b, 0.05);
}
BENCHMARK(BM_Inflate_own)->Apply(InflateArgs);
BENCHMARK(BM_Inflate_zlib)->Apply(InflateArgs);
BENCHMARK(BM_Inflate_libdeflate)->Apply(InflateArgs);

// A 100 KB gzip body (a traffic reply's size) through the buffer wrapper and
// through zlib's own one-call inflate, both with set-up and tear-down.
const Case& GzipBody() {
  static Case c = [] {
    Case r;
    r.plain = Text(100 << 10);
    z_stream s{};
    // Window bits 31 are 15 for the 32 KB window plus 16 for gzip framing in place of zlib's.
    deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    r.stream.resize(deflateBound(&s, r.plain.size()) + 32);
    s.next_in = r.plain.data();
    s.avail_in = static_cast<uInt>(r.plain.size());
    s.next_out = r.stream.data();
    s.avail_out = static_cast<uInt>(r.stream.size());
    deflate(&s, Z_FINISH);
    r.stream.resize(s.total_out);
    deflateEnd(&s);
    return r;
  }();
  return c;
}

void BM_GzipBody_own(benchmark::State& state) {
  const Case& c = GzipBody();
  Bytes out(c.plain.size());
  for (auto _ : state) {
    // The length goes in by address, so it is set to the full capacity again before every call.
    unsigned long len = out.size();
    if (httpgzdecompress(c.stream.data(), c.stream.size(), out.data(), &len) != 0) state.SkipWithError("failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.plain.size()));
}
void BM_GzipBody_zlib(benchmark::State& state) {
  const Case& c = GzipBody();
  Bytes out(c.plain.size());
  for (auto _ : state) {
    z_stream s{};
    // Window bits 47 are 15 plus 32, which makes zlib detect a gzip or zlib header by itself.
    // Unlike in BM_Inflate_zlib, init and end belong to the measured work here.
    inflateInit2(&s, 47);
    s.next_in = const_cast<Bytef*>(c.stream.data());
    s.avail_in = static_cast<uInt>(c.stream.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    if (inflate(&s, Z_FINISH) != Z_STREAM_END) state.SkipWithError("failed");
    inflateEnd(&s);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.plain.size()));
}
BENCHMARK(BM_GzipBody_own)->Apply(bench_support::MinTimeTenth);
BENCHMARK(BM_GzipBody_zlib)->Apply(bench_support::MinTimeTenth);

const Bytes& Random1M() {
  static Bytes b = [] {
    Bytes r(1 << 20);
    // A fixed seed gives the same bytes in every run, so all the checksum benchmarks read
    // identical input.
    std::mt19937 rng(5);
    for (auto& x : r) x = static_cast<unsigned char>(rng());
    return r;
  }();
  return b;
}

void BM_Crc32_own(benchmark::State& state) {
  const Bytes& b = Random1M();
  // Keeping the result alive stops the compiler from dropping a checksum nobody reads.
  for (auto _ : state) benchmark::DoNotOptimize(RAZ_BaseLib::CRC32(b.data(), static_cast<int>(b.size())));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}
void BM_Crc32_tablefree(benchmark::State& state) {
  const Bytes& b = Random1M();
  for (auto _ : state) benchmark::DoNotOptimize(RAZ_BaseLib::CRCLT(b.data(), static_cast<int>(b.size())));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}
void BM_Crc32_zlib(benchmark::State& state) {
  const Bytes& b = Random1M();
  // Zero is the starting value zlib's crc32 expects for a new checksum.
  for (auto _ : state) benchmark::DoNotOptimize(crc32(0, b.data(), static_cast<uInt>(b.size())));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}
void BM_Crc32_libdeflate(benchmark::State& state) {
  const Bytes& b = Random1M();
  for (auto _ : state) benchmark::DoNotOptimize(libdeflate_crc32(0, b.data(), b.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}
void BM_Crc16_own(benchmark::State& state) {
  const Bytes& b = Random1M();
  for (auto _ : state) benchmark::DoNotOptimize(RAZ_BaseLib::CRC16(b.data(), static_cast<int>(b.size())));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}
BENCHMARK(BM_Crc32_own)->Apply(bench_support::MinTimeTenth);
BENCHMARK(BM_Crc32_tablefree)->Apply(bench_support::MinTimeTenth);
BENCHMARK(BM_Crc32_zlib)->Apply(bench_support::MinTimeTenth);
BENCHMARK(BM_Crc32_libdeflate)->Apply(bench_support::MinTimeTenth);
BENCHMARK(BM_Crc16_own)->Apply(bench_support::MinTimeTenth);

}  // namespace
