/*
 * Bounds-checked reads and seeks move one shared position, which stays within the bytes.
 */
#include "mapengine/base/containers/telvoran_istream.hpp"

#include <cstring>

namespace telvoran {

bool istream::read(void* buffer, int64_t n) {
  if (n <= 0) return true;
  const uint64_t want = static_cast<uint64_t>(n);
  if (want > remaining() || buffer == nullptr) return false;
  std::memcpy(buffer, m_bytes.c_str() + m_position, want);
  m_position += want;
  return true;
}

bool istream::seek(uint64_t position) {
  // The length itself is allowed and means eof; anything larger would make the unsigned
  // remaining() wrap.
  if (position > m_bytes.length()) return false;
  m_position = position;
  return true;
}

}  // namespace telvoran
