#include "raz/baselib/checksum.hpp"

#include <array>
#include <cstring>

namespace RAZ_BaseLib {
namespace {

// kCrc32[0] is the usual 256-entry table; kCrc32[k][b] is the CRC of byte b
// followed by k zero bytes, which lets CRC32 fold eight bytes per step.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeCrc32Tables() {
  std::array<std::array<uint32_t, 256>, 8> t{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t c = b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[0][b] = c;
  }
  for (int k = 1; k < 8; ++k)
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
  for (; n >= 8; n -= 8, p += 8) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    lo = __builtin_bswap32(lo);
    hi = __builtin_bswap32(hi);
#endif
    lo ^= c;
    c = kCrc32[7][lo & 0xFF] ^ kCrc32[6][(lo >> 8) & 0xFF] ^ kCrc32[5][(lo >> 16) & 0xFF] ^ kCrc32[4][lo >> 24] ^
        kCrc32[3][hi & 0xFF] ^ kCrc32[2][(hi >> 8) & 0xFF] ^ kCrc32[1][(hi >> 16) & 0xFF] ^ kCrc32[0][hi >> 24];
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
