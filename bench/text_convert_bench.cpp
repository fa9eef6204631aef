// The text converters beside glibc's iconv: GB 18030 and UTF-8 to and from
// UTF-16, on 100 KB of Chinese text (characters of the two-byte repertoire,
// with a blank now and then) and, for UTF-8, on ASCII-heavy text. Throughput
// is of input bytes.

#include "bench/bench_smoke.hpp"
#include "raz/baselib/gb_code.hpp"

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <random>
#include <string>
#include <vector>

namespace {

using GB = RAZ_BaseLib::mcGBCodeT<RAZ_BaseLib::mcCode>;
using U16 = std::vector<unsigned short>;

// 50,000 UTF-16 units: CJK ideographs (all in the two-byte repertoire) with
// blanks, or mostly ASCII with an ideograph every 16 units.
U16 Units(bool chinese) {
  // The fixed seed gives the same text on every call, so each converter and its iconv counterpart
  // get equal input.
  std::mt19937 rng(11);
  U16 u(50000);
  for (size_t i = 0; i < u.size(); ++i) {
    // In Chinese text about one unit in ten is ASCII. Otherwise indexes 0, 16, 32 and so on are
    // ideographs, 3,125 of the 50,000 units.
    const bool ascii = chinese ? rng() % 10 == 0 : i % 16 != 0;
    // The ASCII units are lowercase letters. The ideographs run from 0x4E00 to 0x9FA4, below the
    // surrogates, so each unit is a whole character.
    u[i] = ascii ? static_cast<unsigned short>('a' + rng() % 26) : static_cast<unsigned short>(0x4E00 + rng() % 0x51A5);
  }
  return u;
}

// UnicodeToGB18030 is called without a source length, so its input has to end in a zero unit. The
// argument is a copy, and the caller's vector stays as it was.
U16 Terminated(U16 u) {
  u.push_back(0);
  return u;
}

size_t IconvInto(iconv_t cd, const void* in, size_t n, void* out, size_t cap) {
  // A call with null buffers puts the descriptor back in its initial state, so one descriptor can
  // serve every iteration.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* ip = static_cast<char*>(const_cast<void*>(in));
  char* op = static_cast<char*>(out);
  size_t ol = cap;
  // iconv advances both pointers and counts down the bytes left on each side, so it works on local
  // copies, and the room used up is the number of bytes written.
  iconv(cd, &ip, &n, &op, &ol);
  return cap - ol;
}

const std::vector<unsigned char>& GbText() {
  static std::vector<unsigned char> gb = [] {
    const U16 u = Terminated(Units(true));
    // Two bytes per unit are enough, since ideographs of this range take two and letters one.
    std::vector<unsigned char> out(u.size() * 2 + 2);
    int n = static_cast<int>(out.size());
    GB::UnicodeToGB18030(out.data(), n, u.data());
    // n goes in as the capacity and comes back as the count written; one byte less leaves out the
    // terminating zero.
    out.resize(static_cast<size_t>(n - 1));
    return out;
  }();
  return gb;
}

std::string Utf8Text(bool chinese) {
  const U16 u = Units(chinese);
  // A unit outside the surrogates takes at most three bytes in UTF-8. The ASCII-heavy text ends up
  // at 46,875 + 3 * 3,125 = 56,250 bytes.
  std::string out(u.size() * 3, '\0');
  int n = static_cast<int>(out.size());
  GB::UnicodeToUTF8(out.data(), n, u.data(), static_cast<int>(u.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

void BM_GbToUtf16_own(benchmark::State& state) {
  const auto& gb = GbText();
  // No character has more UTF-16 units than GB 18030 bytes, so one unit per input byte is always
  // enough room.
  U16 out(gb.size());
  for (auto _ : state) {
    // The call overwrites n with its result, so the capacity is set again each time; otherwise the
    // next call would take the last count as its room.
    int n = static_cast<int>(out.size());
    GB::GB18030ToUnicode(out.data(), n, gb.data(), static_cast<int>(gb.size()));
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * gb.size()));
}
void BM_GbToUtf16_iconv(benchmark::State& state) {
  const auto& gb = GbText();
  U16 out(gb.size());
  // Naming the byte order keeps iconv from writing a byte order mark, which plain UTF-16 output
  // would start with. Opening the descriptor stays outside the timing.
  iconv_t cd = iconv_open("UTF-16LE", "GB18030");
  // The own converter takes its capacity in units, while iconv wants bytes, hence the doubling.
  for (auto _ : state) benchmark::DoNotOptimize(IconvInto(cd, gb.data(), gb.size(), out.data(), out.size() * 2));
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * gb.size()));
}

void BM_Utf16ToGb_own(benchmark::State& state) {
  const U16 u = Terminated(Units(true));
  std::vector<unsigned char> out(u.size() * 2 + 2);
  for (auto _ : state) {
    int n = static_cast<int>(out.size());
    GB::UnicodeToGB18030(out.data(), n, u.data());
    benchmark::DoNotOptimize(n);
  }
  // The terminating zero is not counted, so the rate rests on the same 100,000 input bytes as in
  // the iconv case.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (u.size() - 1) * 2));
}
void BM_Utf16ToGb_iconv(benchmark::State& state) {
  const U16 u = Units(true);
  // Four bytes is the longest GB 18030 character, so the output always fits.
  std::vector<unsigned char> out(u.size() * 4);
  iconv_t cd = iconv_open("GB18030", "UTF-16LE");
  for (auto _ : state) benchmark::DoNotOptimize(IconvInto(cd, u.data(), u.size() * 2, out.data(), out.size()));
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * u.size() * 2));
}

void BM_Utf8ToUtf16_own(benchmark::State& state) {
  const std::string text = Utf8Text(state.range(0) != 0);
  // UTF-8 never needs more UTF-16 units than it has bytes: even a four-byte character becomes only
  // two units.
  U16 out(text.size());
  for (auto _ : state) {
    int n = static_cast<int>(out.size());
    GB::UTF8ToUnicode(out.data(), n, text.data(), static_cast<int>(text.size()));
    benchmark::DoNotOptimize(n);
  }
  state.SetLabel(state.range(0) ? "chinese" : "ascii");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
void BM_Utf8ToUtf16_iconv(benchmark::State& state) {
  const std::string text = Utf8Text(state.range(0) != 0);
  U16 out(text.size());
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  for (auto _ : state) benchmark::DoNotOptimize(IconvInto(cd, text.data(), text.size(), out.data(), out.size() * 2));
  iconv_close(cd);
  state.SetLabel(state.range(0) ? "chinese" : "ascii");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Utf16ToUtf8_own(benchmark::State& state) {
  const U16 u = Units(state.range(0) != 0);
  // The buffer is sized for the worst case of three bytes per unit and reused, so no allocation is
  // timed.
  std::string out(u.size() * 3, '\0');
  for (auto _ : state) {
    int n = static_cast<int>(out.size());
    GB::UnicodeToUTF8(out.data(), n, u.data(), static_cast<int>(u.size()));
    benchmark::DoNotOptimize(n);
  }
  state.SetLabel(state.range(0) ? "chinese" : "ascii");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * u.size() * 2));
}
void BM_Utf16ToUtf8_iconv(benchmark::State& state) {
  const U16 u = Units(state.range(0) != 0);
  std::string out(u.size() * 3, '\0');
  iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
  for (auto _ : state) benchmark::DoNotOptimize(IconvInto(cd, u.data(), u.size() * 2, out.data(), out.size()));
  iconv_close(cd);
  state.SetLabel(state.range(0) ? "chinese" : "ascii");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * u.size() * 2));
}

BENCHMARK(BM_GbToUtf16_own)->Apply(bench_support::MinTimeTenth);
BENCHMARK(BM_GbToUtf16_iconv)->Apply(bench_support::MinTimeTenth);
BENCHMARK(BM_Utf16ToGb_own)->Apply(bench_support::MinTimeTenth);
BENCHMARK(BM_Utf16ToGb_iconv)->Apply(bench_support::MinTimeTenth);
// The argument picks the text, 0 for ASCII-heavy and 1 for Chinese. Both converters of a pair need
// the same arguments for their results to be compared.
BENCHMARK(BM_Utf8ToUtf16_own)->Arg(0)->Arg(1)->Apply(bench_support::MinTimeTenth);
BENCHMARK(BM_Utf8ToUtf16_iconv)->Arg(0)->Arg(1)->Apply(bench_support::MinTimeTenth);
BENCHMARK(BM_Utf16ToUtf8_own)->Arg(0)->Arg(1)->Apply(bench_support::MinTimeTenth);
BENCHMARK(BM_Utf16ToUtf8_iconv)->Arg(0)->Arg(1)->Apply(bench_support::MinTimeTenth);

}  // namespace
