#pragma once
// A bounded little-endian reader over untrusted reply bytes. A read that
// would pass the end marks the reader failed, returns zero and reads nothing;
// the failure sticks, so a record can be read whole and checked once.

#include <cstddef>
#include <cstdint>

namespace raz::planning {

class ReplyReader {
 public:
  ReplyReader(const uint8_t* begin, const uint8_t* end) : m_begin(begin), m_p(begin), m_end(end) {}

  bool ok() const { return m_ok; }
  void fail() { m_ok = false; }
  size_t left() const { return m_ok ? size_t(m_end - m_p) : 0; }
  size_t consumed() const { return size_t(m_p - m_begin); }
  const uint8_t* here() const { return m_p; }
  const uint8_t* end() const { return m_end; }

  // True when n more bytes can be read; otherwise the reader fails.
  bool need(size_t n) {
    if (!m_ok || size_t(m_end - m_p) < n) {
      m_ok = false;
      return false;
    }
    return true;
  }
  uint8_t u8() {
    if (!need(1)) return 0;
    return *m_p++;
  }
  uint16_t u16() {
    if (!need(2)) return 0;
    uint16_t v = uint16_t(m_p[0] | m_p[1] << 8);
    m_p += 2;
    return v;
  }
  uint32_t u24() {
    if (!need(3)) return 0;
    uint32_t v = uint32_t(m_p[0]) | uint32_t(m_p[1]) << 8 | uint32_t(m_p[2]) << 16;
    m_p += 3;
    return v;
  }
  uint32_t u32() {
    if (!need(4)) return 0;
    uint32_t v = uint32_t(m_p[0]) | uint32_t(m_p[1]) << 8 | uint32_t(m_p[2]) << 16 | uint32_t(m_p[3]) << 24;
    m_p += 4;
    return v;
  }
  void skip(size_t n) {
    if (need(n)) m_p += n;
  }
  // The next n bytes, or null (and failed) when they are not all there.
  const uint8_t* take(size_t n) {
    if (!need(n)) return nullptr;
    const uint8_t* at = m_p;
    m_p += n;
    return at;
  }
  // A reader over the next n bytes; this reader moves past them.
  ReplyReader sub(size_t n) {
    const uint8_t* at = take(n);
    if (at == nullptr) {
      ReplyReader r(m_end, m_end);
      r.fail();
      return r;
    }
    return ReplyReader(at, at + n);
  }

 private:
  const uint8_t* m_begin;
  const uint8_t* m_p;
  const uint8_t* m_end;
  bool m_ok = true;
};

}  // namespace raz::planning
