/*
 * Packs values into a growing byte vector. All writing ends in put, which appends a zero byte at
 * each byte boundary and then ORs in the one bits, so unused trailing bits stay zero and a
 * whole-byte value may straddle two bytes.
 */
#include "tools/vmp4/bit_writer.hpp"

#include <cstring>

namespace vmp4_test {

void BitWriter::put(std::uint64_t value, int n) {
  for (int i = n - 1; i >= 0; --i) {
    if ((m_bits & 7) == 0) m_data.push_back(0);
    if ((value >> i) & 1u) m_data.back() |= static_cast<std::uint8_t>(0x80u >> (m_bits & 7));
    ++m_bits;
  }
}

void BitWriter::field(std::uint64_t value, int n, int width) {
  if (n <= 0) return;
  if (n >= width) {
    for (int i = 0; i < width / 8; ++i) put((value >> (8 * i)) & 0xffu, 8);
  } else {
    put(value, n);
  }
}

void BitWriter::f32(float v) {
  std::uint32_t u;
  std::memcpy(&u, &v, sizeof u);
  le32(u);
}

void BitWriter::varint(std::uint32_t v) {
  // The body runs before the test, so 0 still takes one byte; 300 becomes 0xAC 0x02.
  do {
    std::uint8_t byte = v & 0x7f;
    v >>= 7;
    if (v) byte |= 0x80;
    put(byte, 8);
  } while (v);
}

void BitWriter::varintBytes(std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    std::uint8_t byte = v & 0x7f;
    v >>= 7;
    if (i + 1 < bytes) byte |= 0x80;
    put(byte, 8);
  }
}

void BitWriter::bytes(const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < n; ++i) put(p[i], 8);
}

}  // namespace vmp4_test
