#pragma once
// Substring search on zero-terminated texts of bytes or of UTF-16 units.

namespace RAZ_BaseLib {
namespace ZORBIT {

// The first occurrence of `needle` in `haystack`, or null. An empty needle
// yields the haystack itself; a null haystack or needle yields null.
template <typename T>
const T* strstr(const T* haystack, const T* needle) {
  if (haystack == nullptr || needle == nullptr) return nullptr;
  if (*needle == 0) return haystack;
  for (const T* h = haystack; *h != 0; ++h) {
    if (*h != *needle) continue;
    const T* a = h;
    const T* b = needle;
    while (*b != 0 && *a == *b) {
      ++a;
      ++b;
    }
    if (*b == 0) return h;
    if (*a == 0) return nullptr;  // the rest of the haystack is shorter than the needle
  }
  return nullptr;
}

}  // namespace ZORBIT

// The same search on zero-terminated UTF-16 texts.
inline const unsigned short* strfind(const unsigned short* haystack, const unsigned short* needle) {
  return ZORBIT::strstr<unsigned short>(haystack, needle);
}

}  // namespace RAZ_BaseLib
