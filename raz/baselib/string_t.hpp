#pragma once
// A reference-counted string of bytes, used to build request bodies and log
// lines. Copies share one block until one of them writes.
//
// Block layout: a header of three int32 values (reference count, length,
// capacity), then `capacity` characters; the characters are always followed by
// a zero. The empty string is one shared static block with count -1; a block
// with a negative count is never freed. The count is not atomic: a string and
// its copies stay on one thread.

#include "raz/baselib/string_search.hpp"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace RAZ_BaseLib {

namespace string_t_detail {
// The characters of the one static empty block (room for a zero of any
// character type), defined out of line.
void* EmptyStringChars();
}  // namespace string_t_detail

template <typename T>
class StringT {
 public:
  struct Header {
    int32_t refs;
    int32_t length;
    int32_t capacity;
  };

  StringT() : m_data(GetEmptyStr()) {}
  StringT(const T* text) : m_data(GetEmptyStr()) { *this = text; }
  StringT(const StringT& other) : m_data(other.m_data) {
    if (Head()->refs >= 0) ++Head()->refs;
  }
  StringT& operator=(const StringT& other) {
    if (m_data != other.m_data) {
      Release();
      m_data = other.m_data;
      if (Head()->refs >= 0) ++Head()->refs;
    }
    return *this;
  }
  StringT& operator=(const T* text) {
    const int n = Measure(text);
    if (n <= 0) {
      Release();
      return *this;
    }
    Header* h = Head();
    if (h->refs == 1 && n < h->capacity) {
      // In place; memmove, since the text may be a tail of this very block.
      std::memmove(m_data, text, sizeof(T) * static_cast<size_t>(n));
      h->length = n;
      m_data[n] = 0;
      return *this;
    }
    // A shared block stays alive for its other holders, so `text` does too.
    if (AllocBeforeWrite(n)) std::memcpy(m_data, text, sizeof(T) * static_cast<size_t>(n));
    return *this;
  }
  ~StringT() { Release(); }

  // Makes the block private and `n` characters long (contents undefined,
  // zero after them). A shared block, or one too small, is replaced by a new
  // block for n. Returns 1, or 0 when n is negative or no block can be had
  // (the string is then empty).
  int AllocBeforeWrite(int n) {
    if (n < 0) return 0;
    Header* h = Head();
    if (h->refs > 1 || n >= h->capacity) {
      Release();
      Header* fresh = NewBlock(n);
      if (fresh == nullptr) return 0;
      m_data = reinterpret_cast<T*>(fresh + 1);
      return 1;
    }
    h->length = n;
    m_data[n] = 0;
    return 1;
  }

  // Appends `n` characters of `text`. In place when the block is private and
  // has room; otherwise into a new block, leaving other holders' text alone.
  void Append(const T* text, int n) {
    if (n <= 0 || text == nullptr) return;
    Header* h = Head();
    if (n > INT_MAX - 64 - h->length) return;  // the length would not fit
    const int total = h->length + n;
    if (h->refs >= 0 && h->refs <= 1 && total < h->capacity) {
      std::memmove(m_data + h->length, text, sizeof(T) * static_cast<size_t>(n));
      h->length = total;
      m_data[total] = 0;
      return;
    }
    Header* fresh = NewBlock(total);
    if (fresh == nullptr) return;
    T* chars = reinterpret_cast<T*>(fresh + 1);
    std::memcpy(chars, m_data, sizeof(T) * static_cast<size_t>(h->length));
    std::memcpy(chars + h->length, text, sizeof(T) * static_cast<size_t>(n));
    Release();
    m_data = chars;
  }

  // Drops this holder's share; the string becomes the shared empty string.
  void Release() {
    Header* h = Head();
    if (h->refs >= 0) {
      if (h->refs <= 1) std::free(h);
      else --h->refs;
    }
    m_data = GetEmptyStr();
  }

  // The index of the first occurrence of `text` at or after `start`, or -1.
  int Find(const T* text, int start = 0) const {
    if (start < 0 || start >= Head()->length) return -1;
    const T* hit = ZORBIT::strstr<T>(m_data + start, text);
    return hit == nullptr ? -1 : static_cast<int>(hit - m_data);
  }

  const T* c_str() const { return m_data; }
  operator const T*() const { return m_data; }
  // Writable characters; only after AllocBeforeWrite.
  T* GetBuffer() { return m_data; }
  int GetLength() const { return Head()->length; }
  int GetCapacity() const { return Head()->capacity; }
  int GetRefCount() const { return Head()->refs; }
  bool IsEmpty() const { return Head()->length == 0; }

  // The shared empty string's characters (its header, with count -1, stands
  // in front; its first character is zero).
  static T* GetEmptyStr() { return static_cast<T*>(string_t_detail::EmptyStringChars()); }

 private:
  Header* Head() const { return reinterpret_cast<Header*>(m_data) - 1; }

  static int Measure(const T* text) {
    if (text == nullptr) return 0;
    size_t n = 0;
    while (text[n] != 0) {
      if (++n > static_cast<size_t>(INT_MAX - 64)) return 0;
    }
    return static_cast<int>(n);
  }

  // A block for n characters: capacity is the smallest multiple of 64 above n.
  static Header* NewBlock(int n) {
    const int capacity = (n + 64) / 64 * 64;
    auto* h = static_cast<Header*>(std::malloc(sizeof(Header) + sizeof(T) * static_cast<size_t>(capacity)));
    if (h == nullptr) return nullptr;
    h->refs = 1;
    h->length = n;
    h->capacity = capacity;
    reinterpret_cast<T*>(h + 1)[n] = 0;
    return h;
  }

  T* m_data;
};

}  // namespace RAZ_BaseLib
