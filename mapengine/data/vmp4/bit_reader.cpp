#include "mapengine/data/vmp4/bit_reader.hpp"

#include <cstring>

namespace telvoran {

BitReader::BitReader(const std::uint8_t* data, std::size_t size)
    : m_data(data), m_size(data ? size : 0), m_limit(static_cast<std::uint64_t>(m_size) * 8) {}

std::uint64_t BitReader::window(std::uint64_t pos) const {
  const std::uint64_t byte = pos >> 3;
  std::uint64_t w = 0;
  if (byte + 8 <= m_size) {
    std::memcpy(&w, m_data + byte, 8);
    w = __builtin_bswap64(w);
  } else {
    for (std::uint64_t i = 0; i < 8; ++i) {
      w <<= 8;
      if (byte + i < m_size) w |= m_data[byte + i];
    }
  }
  return w << (pos & 7);
}

std::uint64_t BitReader::littleEndian(int n) {
  std::uint64_t out = 0;
  for (int i = 0; i < n; ++i) out |= static_cast<std::uint64_t>(bits(8)) << (8 * i);
  return out;
}

void BitReader::readBit(bool& out) { out = bits(1) != 0; }

void BitReader::readByte(std::uint8_t& out, int n) {
  if (n <= 0) return;
  out = static_cast<std::uint8_t>(bits(n > 8 ? 8 : n));
}

void BitReader::readInt16(std::uint16_t& out, int n) {
  if (n <= 0) return;
  out = static_cast<std::uint16_t>(n >= 16 ? littleEndian(2) : bits(n));
}

void BitReader::readInt32(std::uint32_t& out, int n) {
  if (n <= 0) return;
  if (n >= 32) {
    const std::uint64_t w = window(m_pos);
    m_pos += 32;
    out = __builtin_bswap32(static_cast<std::uint32_t>(w >> 32));
  } else {
    out = bits(n);
  }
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

void BitReader::readInt32(std::int32_t& out, int n) {
  if (n <= 0) return;
  if (n > 32) n = 32;
  std::uint32_t u = 0;
  readInt32(u, n);
  if (n < 32 && (u >> (n - 1)) & 1u) u |= ~0u << n;
  out = static_cast<std::int32_t>(u);
}

void BitReader::readFloat(float& out) {
  std::uint32_t u = 0;
  readInt32(u, 32);
  std::memcpy(&out, &u, sizeof out);
}

void BitReader::readBytes(std::uint8_t* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(bits(8));
}

std::uint8_t BitReader::readVarint(std::uint32_t& out) {
  std::uint32_t value = 0;
  std::uint8_t byte = 0;
  for (int i = 0; i < 5; ++i) {
    byte = static_cast<std::uint8_t>(bits(8));
    value |= static_cast<std::uint32_t>(byte & 0x7f) << (7 * i);
    if ((byte & 0x80) == 0) {
      out = value;
      return byte;
    }
  }
  // A varint of more than five bytes cannot come from a well-formed tile.
  m_failed = true;
  out = value;
  return byte;
}

}  // namespace telvoran
