#include "mapengine/data/store/crc16.hpp"

namespace {

// Remainders of one nibble shifted through the polynomial 0x1021.
constexpr uint16_t kNibbleTable[16] = {
    0x0000, 0x1021, 0x2042, 0x3063, 0x4084, 0x50A5, 0x60C6, 0x70E7,
    0x8108, 0x9129, 0xA14A, 0xB16B, 0xC18C, 0xD1AD, 0xE1CE, 0xF1EF,
};

}  // namespace

uint16_t vmap_crc16(const void* data, size_t length) {
  if (data == nullptr || length == 0) return 0;
  const auto* p = static_cast<const uint8_t*>(data);
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < length; ++i) {
    crc = static_cast<uint16_t>((crc << 4) ^ kNibbleTable[(crc >> 12) ^ (p[i] >> 4)]);
    crc = static_cast<uint16_t>((crc << 4) ^ kNibbleTable[(crc >> 12) ^ (p[i] & 0x0F)]);
  }
  return static_cast<uint16_t>(crc ^ 0xFFFF);
}
