#pragma once
// Little-endian integers appended to a byte string, for the junction fixture
// writers.

#include <cstdint>
#include <string>

namespace test_support::cross {

inline void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}

inline void Put16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}

}  // namespace test_support::cross
