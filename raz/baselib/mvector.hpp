#pragma once
// The engine's growable array of plain records and pointers. Elements are
// moved with raw memory copies and never constructed or destroyed one by
// one, so T must be trivially copyable. The array comes from realloc and grows
// by half its capacity, so long runs of push_back stay amortised constant.
//
// A growth that fails (allocation failure, or a count past the largest
// element count) leaves the vector exactly as it was: an insertion never
// writes past the capacity.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

namespace LIB_NAME_SPACE {

template <class T>
class mVector {
  static_assert(std::is_trivially_copyable_v<T>, "mVector holds raw-copied records only");

 public:
  static constexpr uint64_t kMaxCount = std::numeric_limits<uint64_t>::max() / sizeof(T);

  mVector() = default;
  ~mVector() {
    m_count = 0;
    std::free(m_data);
  }
  mVector(const mVector&) = delete;
  mVector& operator=(const mVector&) = delete;
  mVector(mVector&& other) noexcept : m_data(other.m_data), m_count(other.m_count), m_capacity(other.m_capacity) {
    other.m_data = nullptr;
    other.m_count = other.m_capacity = 0;
  }
  mVector& operator=(mVector&& other) noexcept {
    if (this != &other) {
      std::free(m_data);
      m_data = other.m_data;
      m_count = other.m_count;
      m_capacity = other.m_capacity;
      other.m_data = nullptr;
      other.m_count = other.m_capacity = 0;
    }
    return *this;
  }

  uint64_t size() const { return m_count; }
  uint64_t capacity() const { return m_capacity; }
  bool empty() const { return m_count == 0; }
  T* data() { return m_data; }
  const T* data() const { return m_data; }
  T* begin() { return m_data; }
  T* end() { return m_data + m_count; }
  const T* begin() const { return m_data; }
  const T* end() const { return m_data + m_count; }
  T& operator[](uint64_t i) { return m_data[i]; }
  const T& operator[](uint64_t i) const { return m_data[i]; }
  // Forgets the elements and keeps the array.
  void clear() { m_count = 0; }

  // false when the vector could not grow (nothing stored).
  bool push_back(const T& v) {
    if (m_count < m_capacity) {
      m_data[m_count++] = v;
      return true;
    }
    return insert(end(), v) != nullptr;
  }

  // Inserts one copy of `v` before `pos`; the address of the new element, or
  // null when nothing was inserted.
  T* insert(T* pos, const T& v) {
    const uint64_t index = m_count != 0 ? static_cast<uint64_t>(pos - m_data) : 0;
    if (!Insert(index, 1, v)) return nullptr;
    return m_data + index;
  }

  // Inserts the elements of [first, last) before `pos`. Does nothing when the
  // range is empty or reversed or when `pos` is outside [begin, end]. The
  // range may lie inside this vector.
  bool insert(T* pos, const T* first, const T* last) {
    if (last < first || last - first < 1) return false;
    if (pos < m_data || pos > m_data + m_count) return false;
    const uint64_t index = static_cast<uint64_t>(pos - m_data);
    const uint64_t n = static_cast<uint64_t>(last - first);
    if (index > m_count) return false;
    // A source inside the array would move with a reallocation: keep offsets.
    const bool inside = m_data != nullptr && first >= m_data && last <= m_data + m_count;
    const uint64_t firstOffset = inside ? static_cast<uint64_t>(first - m_data) : 0;
    if (!Inflate(n)) return false;
    std::memmove(m_data + index + n, m_data + index, (m_count - index) * sizeof(T));
    if (inside) {
      // The source elements at or past `index` moved up by n.
      for (uint64_t i = 0; i < n; ++i) {
        uint64_t src = firstOffset + i;
        if (src >= index) src += n;
        std::memcpy(m_data + index + i, m_data + src, sizeof(T));
      }
    } else {
      std::memcpy(m_data + index, first, n * sizeof(T));
    }
    m_count += n;
    return true;
  }

  // Inserts `n` copies of `v` at `index`. Does nothing (false) when index is
  // past the count or the vector cannot grow.
  bool Insert(uint64_t index, uint64_t n, const T& v) {
    if (index > m_count) return false;
    if (n == 0) return true;
    const T copy = v;  // `v` may be an element of this vector
    if (!Inflate(n)) return false;
    std::memmove(m_data + index + n, m_data + index, (m_count - index) * sizeof(T));
    for (uint64_t i = 0; i < n; ++i) m_data[index + i] = copy;
    m_count += n;
    return true;
  }

  // Makes room for `n` more elements, growing to capacity * 1.5 (plus n when
  // that is not enough). true when there is room afterwards.
  bool Inflate(uint64_t n) {
    if (n == 0) return true;
    if (n > kMaxCount - m_count) return false;
    if (m_capacity >= m_count + n) return true;
    const uint64_t half = m_capacity / 2;
    uint64_t want = m_capacity > kMaxCount - half ? kMaxCount : m_capacity + half;
    if (want <= m_count + n) want = want > kMaxCount - n ? kMaxCount : want + n;
    reserve(want);
    return m_capacity >= m_count + n;
  }

  // Grows the array to hold `n` elements (clamped to the largest count). A
  // failed reallocation keeps the old array. true when capacity >= n after.
  bool reserve(uint64_t n) {
    if (n > kMaxCount) n = kMaxCount;
    if (m_capacity >= n) return true;
    // No object may be larger than PTRDIFF_MAX bytes.
    if (n > static_cast<uint64_t>(PTRDIFF_MAX) / sizeof(T)) return false;
    void* grown = std::realloc(m_data, static_cast<size_t>(n) * sizeof(T));
    if (grown == nullptr) return false;
    m_data = static_cast<T*>(grown);
    m_capacity = n;
    return true;
  }

 private:
  T* m_data = nullptr;
  uint64_t m_count = 0;
  uint64_t m_capacity = 0;
};

}  // namespace LIB_NAME_SPACE
