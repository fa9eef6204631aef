#include "raz/baselib/checksum.hpp"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace RAZ_BaseLib {
namespace {

// kCrc32[0] is the usual 256-entry table; kCrc32[k][b] is the CRC of byte b
// followed by k zero bytes, which lets CRC32 fold sixteen bytes per step.
constexpr int kSlices = 16;
constexpr std::array<std::array<uint32_t, 256>, kSlices> MakeCrc32Tables() {
  std::array<std::array<uint32_t, 256>, kSlices> t{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t c = b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[0][b] = c;
  }
  for (int k = 1; k < kSlices; ++k)
    for (uint32_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
  return t;
}
constexpr auto kCrc32 = MakeCrc32Tables();

// The CRC-32 table is linear over XOR, so the entry of any byte is the XOR of
// the entries of its set bits.
constexpr std::array<uint32_t, 8> MakeCrc32BitTerms() {
  std::array<uint32_t, 8> t{};
  for (int i = 0; i < 8; ++i) t[i] = kCrc32[0][1u << i];
  return t;
}
constexpr auto kCrc32Bits = MakeCrc32BitTerms();

constexpr std::array<uint16_t, 16> MakeCrc16Nibbles() {
  std::array<uint16_t, 16> t{};
  for (uint32_t n = 0; n < 16; ++n) {
    uint32_t c = n << 12;
    for (int k = 0; k < 4; ++k) c = (c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1;
    t[n] = static_cast<uint16_t>(c);
  }
  return t;
}
constexpr auto kCrc16 = MakeCrc16Nibbles();

constexpr std::array<uint16_t, 256> MakeX25Table() {
  std::array<uint16_t, 256> t{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t c = b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x8408 : c >> 1;
    t[b] = static_cast<uint16_t>(c);
  }
  return t;
}
constexpr auto kX25 = MakeX25Table();

}  // namespace

namespace {

// Table CRC-32 state update over n bytes (reflected, no conditioning).
uint32_t Crc32Table(uint32_t c, const unsigned char* p, size_t n) {
  for (; n >= 16; n -= 16, p += 16) {
    uint32_t w[4];
    std::memcpy(w, p, 16);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    for (uint32_t& x : w) x = __builtin_bswap32(x);
#endif
    w[0] ^= c;
    c = kCrc32[15][w[0] & 0xFF] ^ kCrc32[14][(w[0] >> 8) & 0xFF] ^ kCrc32[13][(w[0] >> 16) & 0xFF] ^
        kCrc32[12][w[0] >> 24] ^ kCrc32[11][w[1] & 0xFF] ^ kCrc32[10][(w[1] >> 8) & 0xFF] ^
        kCrc32[9][(w[1] >> 16) & 0xFF] ^ kCrc32[8][w[1] >> 24] ^ kCrc32[7][w[2] & 0xFF] ^
        kCrc32[6][(w[2] >> 8) & 0xFF] ^ kCrc32[5][(w[2] >> 16) & 0xFF] ^ kCrc32[4][w[2] >> 24] ^
        kCrc32[3][w[3] & 0xFF] ^ kCrc32[2][(w[3] >> 8) & 0xFF] ^ kCrc32[1][(w[3] >> 16) & 0xFF] ^
        kCrc32[0][w[3] >> 24];
  }
  for (; n > 0; --n, ++p) c = (c >> 8) ^ kCrc32[0][(c ^ *p) & 0xFF];
  return c;
}

#if defined(__x86_64__)
// Carry-less multiplication folding. A 16-byte chunk loaded little-endian
// holds the message polynomial bit-reflected: bit k stands for x^(127-k), so
// its low quadword L carries degrees 127..64 and its high quadword H 63..0.
// Moving a chunk forward by d bits is A(x) x^d = L x^(d+64) + H x^d, and
// modulo P each term becomes a 64 x 32-bit product that fits in the next
// chunk. A carry-less product of two reflected 64-bit values lands one bit
// short of the chunk's frame (bit k for x^(126-k)), which is one factor x; so
// the constant for x^k is x^(k-1) mod P, reflected into 64 bits (bit i for
// x^(63-i)).
constexpr uint64_t FoldConstant(int k) {
  uint64_t r = 1;  // x^0, normal order
  for (int i = 0; i < k - 1; ++i) {
    r <<= 1;
    if (r & (uint64_t{1} << 32)) r ^= 0x104C11DB7ull;
  }
  uint64_t reflected = 0;
  for (int d = 0; d < 32; ++d)
    if (r & (uint64_t{1} << d)) reflected |= uint64_t{1} << (63 - d);
  return reflected;
}

constexpr uint64_t kFold576 = FoldConstant(576);
constexpr uint64_t kFold512 = FoldConstant(512);
constexpr uint64_t kFold192 = FoldConstant(192);
constexpr uint64_t kFold128 = FoldConstant(128);

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  // k: low quadword for the L term, high quadword for the H term.
  const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
  const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

// n is a multiple of 64 and at least 64. Returns the CRC state after the data.
__attribute__((target("pclmul,sse2"))) uint32_t Crc32Folded(uint32_t c, const unsigned char* p, size_t n) {
  const __m128i by64 = _mm_set_epi64x(static_cast<long long>(kFold512), static_cast<long long>(kFold576));
  const __m128i by16 = _mm_set_epi64x(static_cast<long long>(kFold128), static_cast<long long>(kFold192));
  __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
  __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
  x0 = _mm_xor_si128(x0, _mm_cvtsi32_si128(static_cast<int>(c)));
  p += 64;
  n -= 64;
  for (; n >= 64; n -= 64, p += 64) {
    x0 = Fold(x0, by64, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    x1 = Fold(x1, by64, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
    x2 = Fold(x2, by64, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)));
    x3 = Fold(x3, by64, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)));
  }
  x1 = Fold(x0, by16, x1);
  x2 = Fold(x1, by16, x2);
  x3 = Fold(x2, by16, x3);
  // The last chunk is congruent to the whole message: finish it by table.
  unsigned char last[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(last), x3);
  return Crc32Table(0, last, 16);
}

bool HasCarrylessMultiply() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  return has;
}
#endif

}  // namespace

uint32_t CRC32(const unsigned char* data, int length) {
  if (data == nullptr || length <= 0) return 0;
  uint32_t c = 0xFFFFFFFFu;
  const unsigned char* p = data;
  size_t n = static_cast<size_t>(length);
#if defined(__x86_64__)
  if (n >= 256 && HasCarrylessMultiply()) {
    const size_t bulk = n & ~size_t{63};
    c = Crc32Folded(c, p, bulk);
    p += bulk;
    n -= bulk;
  }
#endif
  return ~Crc32Table(c, p, n);
}

uint32_t CRCLT(const unsigned char* data, int length) {
  if (data == nullptr || length <= 0) return 0;
  uint32_t c = 0xFFFFFFFFu;
  for (int i = 0; i < length; ++i) {
    const uint32_t x = (c ^ data[i]) & 0xFF;
    uint32_t term = 0;
    for (int b = 0; b < 8; ++b) term ^= kCrc32Bits[b] & (0u - ((x >> b) & 1u));
    c = (c >> 8) ^ term;
  }
  return ~c;
}

uint16_t CRC16(const unsigned char* data, int length) {
  if (data == nullptr || length <= 0) return 0;
  uint32_t c = 0xFFFF;
  for (int i = 0; i < length; ++i) {
    c = ((c << 4) & 0xFFFF) ^ kCrc16[(c >> 12) ^ (data[i] >> 4)];
    c = ((c << 4) & 0xFFFF) ^ kCrc16[(c >> 12) ^ (data[i] & 0x0F)];
  }
  return static_cast<uint16_t>(~c);
}

uint16_t CCITT(const unsigned char* data, int length) {
  if (data == nullptr || length <= 0) return 0;
  uint32_t c = 0xFFFF;
  for (int i = 0; i < length; ++i) c = (c >> 8) ^ kX25[(c ^ data[i]) & 0xFF];
  return static_cast<uint16_t>(~c);
}

}  // namespace RAZ_BaseLib
