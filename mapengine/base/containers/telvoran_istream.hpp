#pragma once
// telvoran::istream: a read stream over its own copy of a string's bytes.
// A read never goes past the end: a read that does not fit reads nothing.

#include "mapengine/base/containers/telvoran_string.hpp"

#include <cstdint>

namespace telvoran {

class istream {
 public:
  istream() = default;
  explicit istream(const string& bytes) : m_bytes(bytes) {}
  istream(const void* bytes, uint64_t n) : m_bytes(bytes, n) {}

  // Copies n bytes into buffer and advances. False, with nothing read and the
  // position kept, when fewer than n bytes are left; true with nothing read
  // when n is 0 or negative.
  bool read(void* buffer, int64_t n);
  // Moves the read position; false (position kept) beyond the end.
  bool seek(uint64_t position);

  uint64_t position() const { return m_position; }
  uint64_t size() const { return m_bytes.length(); }
  uint64_t remaining() const { return m_bytes.length() - m_position; }
  bool eof() const { return m_position >= m_bytes.length(); }
  const string& bytes() const { return m_bytes; }

 private:
  string m_bytes;
  uint64_t m_position = 0;
};

}  // namespace telvoran
