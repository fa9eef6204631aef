#include "mapengine/data/store/crc16.hpp"

#include <array>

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

}  // namespace

uint16_t vmap_crc16(const void* data, size_t length) {
  if (data == nullptr || length == 0) return 0;
  const auto* p = static_cast<const uint8_t*>(data);
  uint16_t crc = 0xFFFF;
  while (length >= 8) {
    crc = static_cast<uint16_t>(kTables[7][p[0] ^ (crc >> 8)] ^ kTables[6][p[1] ^ (crc & 0xFF)] ^ kTables[5][p[2]] ^
                                kTables[4][p[3]] ^ kTables[3][p[4]] ^ kTables[2][p[5]] ^ kTables[1][p[6]] ^
                                kTables[0][p[7]]);
    p += 8;
    length -= 8;
  }
  while (length-- > 0) crc = static_cast<uint16_t>((crc << 8) ^ kTables[0][(crc >> 8) ^ *p++]);
  return static_cast<uint16_t>(crc ^ 0xFFFF);
}
