#include "mapengine/data/vmp4/adler32.hpp"

#include <zlib.h>

#include "mapengine/data/vmp4/cpu_features.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VEXA_ADLER32_AVX2 1
#endif

namespace telvoran {
namespace {

constexpr std::uint32_t kBase = 65521;  // largest prime below 2^16
// Most bytes whose sums fit 32 bits before they are reduced (zlib's NMAX),
// rounded down to whole 32-byte chunks.
constexpr std::size_t kChunksPerRound = 5552 / 32;

#ifdef VEXA_ADLER32_AVX2
// Each round adds up to kChunksPerRound chunks of 32 bytes in vector lanes,
// then reduces the two sums once. Over a round, with s1 and s2 the sums at
// its start and b_k the bytes of chunk k:
//   s1' = s1 + sum(all bytes)
//   s2' = s2 + 32 * chunks * s1 + 32 * sum over k of (bytes before chunk k)
//         + sum over k of (32, 31, ..., 1) . b_k
__attribute__((target("avx2"))) std::uint32_t adler32Avx2(std::uint32_t adler,
                                                         const std::uint8_t* p, std::size_t n) {
  std::uint64_t s1 = adler & 0xffff;
  std::uint64_t s2 = adler >> 16;
  const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19,
                                           18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3,
                                           2, 1);
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i zero = _mm256_setzero_si256();
  while (n >= 32) {
    std::size_t chunks = n / 32;
    if (chunks > kChunksPerRound) chunks = kChunksPerRound;
    n -= chunks * 32;
    s2 += 32 * chunks * s1;
    // Per lane: bytes so far (at most 173 * 32 * 255), the sum of those
    // running totals before each chunk, and the weighted sums; all fit 32
    // bits per lane.
    __m256i sum = zero, prefix = zero, weighted = zero;
    for (std::size_t k = 0; k < chunks; ++k) {
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      p += 32;
      prefix = _mm256_add_epi32(prefix, sum);
      sum = _mm256_add_epi32(sum, _mm256_sad_epu8(bytes, zero));
      weighted = _mm256_add_epi32(weighted,
                                  _mm256_madd_epi16(_mm256_maddubs_epi16(bytes, weights), ones));
    }
    alignas(32) std::uint32_t lanes[3][8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[0]), sum);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[1]), prefix);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[2]), weighted);
    std::uint64_t t_sum = 0, t_prefix = 0, t_weighted = 0;
    for (int i = 0; i < 8; ++i) {
      t_sum += lanes[0][i];
      t_prefix += lanes[1][i];
      t_weighted += lanes[2][i];
    }
    s1 = (s1 + t_sum) % kBase;
    s2 = (s2 + 32 * t_prefix + t_weighted) % kBase;
  }
  for (std::size_t i = 0; i < n; ++i) {
    s1 += p[i];
    s2 += s1;
  }
  s1 %= kBase;
  s2 %= kBase;
  return static_cast<std::uint32_t>(s2 << 16 | s1);
}
#endif

}  // namespace

std::uint32_t adler32Update(std::uint32_t adler, const std::uint8_t* data, std::size_t n) {
#ifdef VEXA_ADLER32_AVX2
  // Sums handed in as zlib keeps them (both halves below the base) stay
  // exact in the rounds above; anything else, and a null pointer (for which
  // zlib gives 1), goes to zlib.
  if (data != nullptr && cpuHasAvx2() && (adler & 0xffff) < kBase && (adler >> 16) < kBase) {
    return adler32Avx2(adler, data, n);
  }
#endif
  return static_cast<std::uint32_t>(::adler32_z(adler, data, static_cast<z_size_t>(n)));
}

}  // namespace telvoran
