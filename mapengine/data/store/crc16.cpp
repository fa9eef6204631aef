#include "mapengine/data/store/crc16.hpp"

#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Tables for eight bytes at a time: kTables[0][b] is the remainder of byte b
// shifted through the polynomial 0x1021; kTables[k] is kTables[k - 1] pushed
// one more byte. The result equals the bit-at-a-time definition.
using Table = std::array<std::array<uint16_t, 256>, 8>;

constexpr Table MakeTables() {
  Table t{};
  for (int b = 0; b < 256; ++b) {
    uint16_t crc = static_cast<uint16_t>(b << 8);
    for (int i = 0; i < 8; ++i) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    t[0][static_cast<size_t>(b)] = crc;
  }
  for (size_t k = 1; k < 8; ++k) {
    for (size_t b = 0; b < 256; ++b) {
      const uint16_t prev = t[k - 1][b];
      t[k][b] = static_cast<uint16_t>((prev << 8) ^ t[0][prev >> 8]);
    }
  }
  return t;
}

constexpr Table kTables = MakeTables();

// The register after `length` more bytes, eight at a time.
uint16_t Update(uint16_t crc, const uint8_t* p, size_t length) {
  while (length >= 8) {
    crc = static_cast<uint16_t>(kTables[7][p[0] ^ (crc >> 8)] ^ kTables[6][p[1] ^ (crc & 0xFF)] ^ kTables[5][p[2]] ^
                                kTables[4][p[3]] ^ kTables[3][p[4]] ^ kTables[2][p[5]] ^ kTables[1][p[6]] ^
                                kTables[0][p[7]]);
    p += 8;
    length -= 8;
  }
  while (length-- > 0) crc = static_cast<uint16_t>((crc << 8) ^ kTables[0][(crc >> 8) ^ *p++]);
  return crc;
}

#if defined(__x86_64__)

// x^n modulo the polynomial.
constexpr uint64_t XPowMod(int n) {
  uint32_t r = 1;
  for (int i = 0; i < n; ++i) {
    r <<= 1;
    if (r & 0x10000) r ^= 0x11021;
  }
  return r;
}

// Long buffers with carry-less multiplication. Sixteen bytes, read as one
// 128-bit polynomial (first byte highest), times x^d are congruent, modulo
// the polynomial, to their high half times (x^(d+64) mod P) plus their low
// half times (x^d mod P): at most 80 bits, which fold into the bytes d bits
// further on. Four lanes 64 bytes apart fold in parallel, then into one,
// whose 16 bytes and the tail go through the tables. The initial 0xFFFF is
// the same as flipping the first two bytes and starting from 0.
// The folding constants, worked out when compiling.
constexpr long long kX128 = static_cast<long long>(XPowMod(128));
constexpr long long kX192 = static_cast<long long>(XPowMod(192));
constexpr long long kX512 = static_cast<long long>(XPowMod(512));
constexpr long long kX576 = static_cast<long long>(XPowMod(576));

#define VEXA_FOLD_TARGET __attribute__((target("pclmul,ssse3")))

VEXA_FOLD_TARGET inline __m128i Load(__m128i reverse, const uint8_t* q) {
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), reverse);
}

VEXA_FOLD_TARGET inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00)), next);
}

VEXA_FOLD_TARGET uint16_t FoldedRegister(const uint8_t* p, size_t length) {
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i by512 = _mm_set_epi64x(kX576, kX512);
  const __m128i by128 = _mm_set_epi64x(kX192, kX128);
  __m128i a0 = _mm_xor_si128(Load(reverse, p), _mm_set_epi64x(static_cast<long long>(0xFFFF000000000000ull), 0));
  __m128i a1 = Load(reverse, p + 16);
  __m128i a2 = Load(reverse, p + 32);
  __m128i a3 = Load(reverse, p + 48);
  p += 64;
  length -= 64;
  while (length >= 64) {
    a0 = Fold(a0, by512, Load(reverse, p));
    a1 = Fold(a1, by512, Load(reverse, p + 16));
    a2 = Fold(a2, by512, Load(reverse, p + 32));
    a3 = Fold(a3, by512, Load(reverse, p + 48));
    p += 64;
    length -= 64;
  }
  a1 = Fold(a0, by128, a1);
  a2 = Fold(a1, by128, a2);
  a3 = Fold(a2, by128, a3);
  while (length >= 16) {
    a3 = Fold(a3, by128, Load(reverse, p));
    p += 16;
    length -= 16;
  }
  uint8_t last[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(last), _mm_shuffle_epi8(a3, reverse));
  return Update(Update(0, last, 16), p, length);
}

bool CanFold() {
  static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
  return can;
}

#endif


// CRC-32 tables, reflected: kCrc32[0][b] is byte b shifted through the
// polynomial; kCrc32[k] is kCrc32[k - 1] pushed one more byte.
using Table32 = std::array<std::array<uint32_t, 256>, 8>;

constexpr Table32 MakeCrc32Tables() {
  Table32 t{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t crc = b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    t[0][b] = crc;
  }
  for (size_t k = 1; k < 8; ++k) {
    for (size_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
  }
  return t;
}

constexpr Table32 kCrc32 = MakeCrc32Tables();

}  // namespace

uint16_t vmap_crc16(const void* data, size_t length) {
  if (data == nullptr || length == 0) return 0;
  const auto* p = static_cast<const uint8_t*>(data);
#if defined(__x86_64__)
  if (length >= 256 && CanFold()) return static_cast<uint16_t>(FoldedRegister(p, length) ^ 0xFFFF);
#endif
  return static_cast<uint16_t>(Update(0xFFFF, p, length) ^ 0xFFFF);
}

uint32_t vmap_crc32(const void* data, size_t length) {
  if (data == nullptr || length == 0) return 0;
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t crc = 0xFFFFFFFFu;
  for (; length >= 8; length -= 8, p += 8) {
    const uint32_t lo = crc ^ (static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
    crc = kCrc32[7][lo & 0xFF] ^ kCrc32[6][(lo >> 8) & 0xFF] ^ kCrc32[5][(lo >> 16) & 0xFF] ^ kCrc32[4][lo >> 24] ^
          kCrc32[3][p[4]] ^ kCrc32[2][p[5]] ^ kCrc32[1][p[6]] ^ kCrc32[0][p[7]];
  }
  for (; length > 0; --length, ++p) crc = (crc >> 8) ^ kCrc32[0][(crc ^ *p) & 0xFF];
  return crc ^ 0xFFFFFFFFu;
}
