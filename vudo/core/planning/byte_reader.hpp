#pragma once
// A bounded little-endian reader over untrusted reply bytes. A read past the
// end fails the reader for good, returns 0 and reads nothing, so a block can
// be read whole and checked once.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace vudo {

class ByteReader {
 public:
  ByteReader(const uint8_t* begin, size_t size) : m_begin(begin), m_p(begin), m_end(begin + size) {}

  bool ok() const { return m_ok; }
  void fail() { m_ok = false; }
  size_t left() const { return m_ok ? size_t(m_end - m_p) : 0; }
  size_t consumed() const { return size_t(m_p - m_begin); }

  bool need(size_t n) {
    if (!m_ok || size_t(m_end - m_p) < n) m_ok = false;
    return m_ok;
  }
  uint8_t u8() { return need(1) ? *m_p++ : 0; }
  int8_t s8() { return static_cast<int8_t>(u8()); }
  uint16_t u16() {
    if (!need(2)) return 0;
    const uint16_t v = uint16_t(m_p[0] | m_p[1] << 8);
    m_p += 2;
    return v;
  }
  int16_t s16() { return static_cast<int16_t>(u16()); }
  uint32_t u32() {
    if (!need(4)) return 0;
    const uint32_t v = uint32_t(m_p[0]) | uint32_t(m_p[1]) << 8 | uint32_t(m_p[2]) << 16 | uint32_t(m_p[3]) << 24;
    m_p += 4;
    return v;
  }
  uint64_t u64() {
    const uint64_t lo = u32();
    return lo | uint64_t(u32()) << 32;
  }
  float f32() {
    const uint32_t bits = u32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  void skip(size_t n) {
    if (need(n)) m_p += n;
  }
  // n UTF-16 units appended to `out`.
  void units(size_t n, std::basic_string<char16_t>& out) {
    if (n > left() / 2) {
      m_ok = false;
      return;
    }
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<char16_t>(u16()));
  }

 private:
  const uint8_t* m_begin;
  const uint8_t* m_p;
  const uint8_t* m_end;
  bool m_ok = true;
};

}  // namespace vudo
