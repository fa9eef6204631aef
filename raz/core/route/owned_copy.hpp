#pragma once

#include <algorithm>
#include <cstddef>

namespace raz::owned {

// Array copies for the route records' owned buffers. A copy is made only when
// the source has both a buffer and a non-zero count; otherwise the result is
// absent, so a count of zero and an absent buffer always go together.
template <typename T>
T* CopyArray(const T* src, size_t count) {
  if (src == nullptr || count == 0) return nullptr;
  T* out = new T[count];
  std::copy(src, src + count, out);
  return out;
}

// A UTF-16 text of `length` units plus its terminating zero.
inline char16_t* CopyText(const char16_t* src, size_t length) {
  if (src == nullptr || length == 0) return nullptr;
  char16_t* out = new char16_t[length + 1];
  std::copy(src, src + length, out);
  out[length] = 0;
  return out;
}

template <typename T>
void Release(T*& p) {
  delete[] p;
  p = nullptr;
}

}  // namespace raz::owned
