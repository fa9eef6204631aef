#include "mapengine/data/vmp4/bit_reader.hpp"

namespace telvoran {

BitReader::BitReader(const std::uint8_t* data, std::size_t size)
    : m_data(data), m_size(data ? size : 0), m_limit(static_cast<std::uint64_t>(m_size) * 8) {}

std::uint64_t BitReader::tailWindow(std::uint64_t byte) const {
  std::uint64_t w = 0;
  for (std::uint64_t i = 0; i < 8; ++i) {
    w <<= 8;
    if (byte + i < m_size) w |= m_data[byte + i];
  }
  return w;
}

std::uint8_t BitReader::readLongVarint(std::uint64_t w, std::uint32_t& out) {
  // Without a branch on the length, which varies from varint to varint (text
  // positions are two or three bytes long): the seven-bit groups of all five
  // bytes, least significant first, cut after the first byte whose top bit is
  // clear.
  const std::uint64_t groups = varintGroups(w);
  const std::uint64_t stops = ~w & 0x8080808080000000u;
  if (stops == 0) {
    // Five bytes with their continuation bits set: the value keeps their 32
    // low bits and the rest of the varint is stepped over.
    m_pos += 40;
    out = static_cast<std::uint32_t>(groups);
    return skipVarintTail();
  }
  const unsigned last = static_cast<unsigned>(__builtin_clzll(stops)) >> 3;  // 1 to 4
  m_pos += 8u * (last + 1);
  out = static_cast<std::uint32_t>(groups & ((std::uint64_t{1} << (7 * (last + 1))) - 1));
  return static_cast<std::uint8_t>(w >> (56 - 8 * last));
}

std::uint8_t BitReader::skipVarintTail() {
  // The fifth byte had its continuation bit set. Bytes past the end read as
  // zero and end the varint, so the run is bounded by the payload.
  std::uint8_t byte = 0x80;
  while ((byte & 0x80) != 0 && m_pos < m_limit) byte = static_cast<std::uint8_t>(bits(8));
  return (byte & 0x80) != 0 ? 0 : byte;
}

std::uint64_t BitReader::littleEndian(int n) {
  std::uint64_t out = 0;
  for (int i = 0; i < n; ++i) out |= static_cast<std::uint64_t>(bits(8)) << (8 * i);
  return out;
}

void BitReader::readInt16(std::uint16_t& out, int n) {
  if (n <= 0) return;
  out = static_cast<std::uint16_t>(n >= 16 ? littleEndian(2) : bits(n));
}

void BitReader::readInt64(std::uint64_t& out, int n) {
  if (n <= 0) return;
  if (n >= 64) {
    const std::uint64_t hi = bits(32);
    const std::uint64_t lo = bits(32);
    out = __builtin_bswap64((hi << 32) | lo);
  } else if (n > 32) {
    const std::uint64_t hi = bits(n - 32);
    out = (hi << 32) | bits(32);
  } else {
    out = bits(n);
  }
}

void BitReader::readFloat(float& out) {
  std::uint32_t u = 0;
  readInt32(u, 32);
  std::memcpy(&out, &u, sizeof out);
}

void BitReader::readBytes(std::uint8_t* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(bits(8));
}

}  // namespace telvoran
