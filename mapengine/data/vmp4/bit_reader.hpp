#pragma once
// Reads the bit fields of a tile chapter's payload.
//
// Bit fields narrower than their type are read most significant bit first;
// fields as wide as their type (16, 32 or 64 bits) are whole little-endian
// byte sequences that need no byte alignment. Bits past the end of the payload
// read as zero: encoders leave out trailing zero bytes, so a payload shorter
// than its fields is well formed and its missing fields are 0.
//
// The reader does not own the bytes; they must outlive it. It holds no state
// but its position, so it may be copied to look ahead.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace telvoran {

class BitReader {
 public:
  BitReader(const std::uint8_t* data, std::size_t size);

  // The next bit.
  void readBit(bool& out) { out = bits(1) != 0; }
  // n bits (capped at 8); n <= 0 reads nothing and leaves `out` as it was.
  void readByte(std::uint8_t& out, int n) {
    if (n <= 0) return;
    out = static_cast<std::uint8_t>(bits(n > 8 ? 8 : n));
  }
  // n bits; n <= 0 leaves `out` alone; n at or above the type's width reads
  // 2, 4 or 8 whole bytes, least significant first.
  void readInt16(std::uint16_t& out, int n);
  void readInt32(std::uint32_t& out, int n) {
    if (n <= 0) return;
    if (n >= 32) {
      const std::uint64_t w = window(m_pos);
      m_pos += 32;
      out = __builtin_bswap32(static_cast<std::uint32_t>(w >> 32));
    } else {
      out = bits(n);
    }
  }
  void readInt64(std::uint64_t& out, int n);
  // n bits (capped at 32) sign-extended from bit n - 1.
  void readInt32(std::int32_t& out, int n) {
    if (n <= 0) return;
    if (n > 32) n = 32;
    std::uint32_t u = 0;
    readInt32(u, n);
    if (n < 32 && ((u >> (n - 1)) & 1u)) u |= ~0u << n;
    out = static_cast<std::int32_t>(u);
  }
  // Two signed fields of `n` bits each (n <= 28), as two readInt32 calls
  // would read them, from one load.
  void readSignedPair(std::int32_t& a, std::int32_t& b, int n) {
    if (n <= 0) return;
    const std::uint64_t w = window(m_pos);
    m_pos += 2u * static_cast<unsigned>(n);
    a = static_cast<std::int32_t>(static_cast<std::int64_t>(w) >> (64 - n));
    b = static_cast<std::int32_t>(static_cast<std::int64_t>(w << n) >> (64 - n));
  }
  // `count` points of two signed `width`-bit fields (1 <= width <= 28), each
  // followed by one bit when `flag_bit`, read as readSignedPair and readBit
  // would read them; sink(a, b, bit) takes each point and returns false to
  // stop at that point. The position is kept in a register for the run.
  template <class Sink>
  void readPairRun(std::uint32_t count, int width, bool flag_bit, Sink&& sink) {
    std::uint64_t pos = m_pos;
    const unsigned step = 2u * static_cast<unsigned>(width) + (flag_bit ? 1u : 0u);
    // Below this position the whole 64-bit window lies in the payload.
    const std::uint64_t fast_limit = m_size >= 8 ? (static_cast<std::uint64_t>(m_size) - 7) * 8 : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint64_t w;
      if (pos < fast_limit) {
        std::memcpy(&w, m_data + (pos >> 3), 8);
        w = __builtin_bswap64(w);
      } else {
        w = tailWindow(pos >> 3);
      }
      w <<= (pos & 7);
      pos += step;
      const auto a = static_cast<std::int32_t>(static_cast<std::int64_t>(w) >> (64 - width));
      const auto b = static_cast<std::int32_t>(static_cast<std::int64_t>(w << width) >> (64 - width));
      const bool bit = flag_bit && ((w << (2 * width)) >> 63) != 0;
      if (!sink(a, b, bit)) break;
    }
    m_pos = pos;
  }
  // The next 64 bits, most significant first, without reading them (zeros
  // past the end; at least the first 57 are the payload's next bits), and a
  // step over n bits: several narrow fields from one load, as reads of them
  // one by one would give them.
  std::uint64_t peekWindow() const { return window(m_pos); }
  // The next 64 bits, all of them (zeros past the end), without reading
  // them: the eight whole bytes of a 64-bit field from one load and the
  // byte after it.
  std::uint64_t peekWhole64() const {
    const std::uint64_t byte = m_pos >> 3;
    const unsigned bit = static_cast<unsigned>(m_pos & 7);
    if (byte + 9 <= m_size) {
      std::uint64_t w = 0;
      std::memcpy(&w, m_data + byte, 8);
      // For bit 0 the byte after shifts out whole.
      return (__builtin_bswap64(w) << bit) | (static_cast<std::uint64_t>(m_data[byte + 8]) >> (8 - bit));
    }
    return (window(m_pos) >> 32 << 32) | (window(m_pos + 32) >> 32);
  }
  void skipBits(unsigned n) { m_pos += n; }
  // Four little-endian bytes taken as an IEEE 754 single.
  void readFloat(float& out);
  // n whole bytes, each an 8-bit field.
  void readBytes(std::uint8_t* out, int n);
  // An unsigned varint; returns the last byte read. Tiles write at most
  // five bytes; a longer one is read to its end (or to the end of the
  // payload, whichever comes first) and keeps the value of its first five
  // bytes taken to 32 bits, as later bytes only add bits above bit 31.
  // Up to four bytes, all but a few, are read in place in every record loop
  // (text positions are often two or three bytes long, and a call for each
  // would cost more than the read); five or more are a call.
  __attribute__((always_inline)) std::uint8_t readVarint(std::uint32_t& out) {
    // The first five bytes lie in the next 64 bits. One byte long is a test
    // of its top bit.
    const std::uint64_t w = window(m_pos);
    if ((w >> 63) == 0) [[likely]] {
      m_pos += 8;
      out = static_cast<std::uint32_t>(w >> 56);
      return static_cast<std::uint8_t>(w >> 56);
    }
    // Without a branch on the length: the groups of all five bytes, cut after
    // the first byte whose top bit is clear.
    const std::uint64_t stops = ~w & 0x8080808080000000u;
    if (stops == 0) [[unlikely]] return readLongVarint(w, out);
    const unsigned last = static_cast<unsigned>(__builtin_clzll(stops)) >> 3;  // 1 to 4
    m_pos += 8u * (last + 1);
    out = static_cast<std::uint32_t>(varintGroups(w) & ((std::uint64_t{1} << (7 * (last + 1))) - 1));
    return static_cast<std::uint8_t>(w >> (56 - 8 * last));
  }

  // The payload and the position, for readers that take many fields from
  // the bytes themselves (they must keep within size() bytes).
  const std::uint8_t* data() const { return m_data; }
  std::size_t size() const { return m_size; }
  std::uint64_t position() const { return m_pos; }

  // Bits not yet read; 0 once the reader is at or past the end.
  std::uint64_t bitsLeft() const { return m_pos >= m_limit ? 0 : m_limit - m_pos; }
  // True once every further read gives zero.
  bool atEnd() const { return m_pos >= m_limit; }

 private:
  // readVarint for a varint longer than one byte, whose first bytes lead `w`
  // (the window at the reader's position); readVarint calls it for five
  // bytes or more.
  std::uint8_t readLongVarint(std::uint64_t w, std::uint32_t& out);
  // The seven-bit groups of the five bytes leading `w`, least significant
  // first (continuation bits dropped, nothing cut).
  static std::uint64_t varintGroups(std::uint64_t w) {
    return ((w >> 56) & 0x7fu) | ((w >> 41) & 0x3f80u) | ((w >> 26) & 0x1fc000u) | ((w >> 11) & 0xfe00000u) |
           ((w << 4) & 0x7f0000000u);
  }
  // The 64 bits from bit position `pos` on, zeros past the end.
  std::uint64_t window(std::uint64_t pos) const {
    const std::uint64_t byte = pos >> 3;
    std::uint64_t w = 0;
    if (byte + 8 <= m_size) {
      std::memcpy(&w, m_data + byte, 8);
      w = __builtin_bswap64(w);
    } else {
      w = tailWindow(byte);
    }
    return w << (pos & 7);
  }
  std::uint64_t tailWindow(std::uint64_t byte) const;
  // Reads the continuation bytes of an over-long varint after its fifth
  // byte, stopping at the end of the payload; returns the last byte read.
  std::uint8_t skipVarintTail();
  // Reads 1..32 bits as an unsigned value, most significant first.
  std::uint32_t bits(int n) {
    const std::uint64_t w = window(m_pos);
    m_pos += static_cast<std::uint64_t>(n);
    return static_cast<std::uint32_t>(w >> (64 - n));
  }
  // Reads n whole bytes (n <= 8) as a little-endian value.
  std::uint64_t littleEndian(int n);

  const std::uint8_t* m_data;
  std::size_t m_size;
  std::uint64_t m_pos = 0;
  std::uint64_t m_limit;
};

}  // namespace telvoran
