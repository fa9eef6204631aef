#pragma once
// Writes tile chapter payloads bit by bit, mirroring the decoder's reader:
// narrow fields most significant bit first, fields as wide as their type as
// whole little-endian bytes, unsigned varints, IEEE singles.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vmp4_test {

class BitWriter {
 public:
  void bit(bool b) { put(b ? 1 : 0, 1); }
  // An n-bit field read into a type of `width` bits (8, 16, 32 or 64): below
  // the width the low n bits of `value` go most significant first; at or above
  // it the value is written as width / 8 little-endian bytes. n <= 0 writes
  // nothing, just as the reader then reads nothing.
  void field(std::uint64_t value, int n, int width = 32);
  // An unsigned field of n < 64 bits, most significant first.
  void u(std::uint64_t value, int n) { field(value, n, 64); }
  // A two's-complement field of n bits (32 bits: four little-endian bytes).
  void s(std::int64_t value, int n) { field(static_cast<std::uint64_t>(value), n, 32); }
  void le16(std::uint16_t v) { field(v, 16, 16); }
  void le32(std::uint32_t v) { field(v, 32, 32); }
  void le64(std::uint64_t v) { field(v, 64, 64); }
  void f32(float v);
  void varint(std::uint32_t v);
  // A varint of exactly `bytes` bytes (padding with continuation bytes), to
  // write malformed or over-long varints.
  void varintBytes(std::uint64_t v, int bytes);
  void bytes(const void* data, std::size_t n);

  std::size_t bitCount() const { return m_bits; }
  // The payload, the last byte padded with zero bits.
  const std::vector<std::uint8_t>& data() const { return m_data; }

 private:
  void put(std::uint64_t value, int n);  // n <= 64, most significant first

  std::vector<std::uint8_t> m_data;
  std::size_t m_bits = 0;
};

}  // namespace vmp4_test
