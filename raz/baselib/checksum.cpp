#include "raz/baselib/checksum.hpp"

#include <array>
#include <cstring>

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

uint32_t CRC32(const unsigned char* data, int length) {
  if (data == nullptr || length <= 0) return 0;
  uint32_t c = 0xFFFFFFFFu;
  const unsigned char* p = data;
  size_t n = static_cast<size_t>(length);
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
  return ~c;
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
