#pragma once
// telvoran::SmartPointer: a reference-counted pointer. Every smart pointer has
// a count, also one holding null. The count is a plain integer, not atomic:
// all smart pointers sharing one pointee are used by one thread at a time.
//
// The count block is two ints: the count, then how the pointee is freed. A
// pointer adopted from `new` has a block of its own; makeSmartPointer places
// the pointee in the same heap block right after the count, so a decoded
// record costs one allocation instead of two. makeSmartPointerIn takes that
// block from a MemoryPool instead of the heap: the block then also names its
// pool, and holds one reference to it until the pointee is destroyed.

#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

#include "mapengine/base/containers/telvoran_memory_pool.hpp"

// g++ 12 cannot see that a count shared by two pointers outlives the release
// of one of them and warns about a use after free that cannot happen.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#define TELVORAN_SMART_POINTER_POP_DIAGNOSTIC
#endif

namespace telvoran {

// How the last reference frees its pointee: `delete`, and `delete[]` for byte
// blocks, which are made with `new unsigned char[n]`.
template <class T>
struct SmartPointerDeleter {
  static void destroy(T* p) { delete p; }
};
template <>
struct SmartPointerDeleter<unsigned char> {
  static void destroy(unsigned char* p) { delete[] p; }
};

template <class T>
class SmartPointer;

namespace smart_pointer_detail {
template <class T, class... Args>
SmartPointer<T> buildInBlock(void* block, Args&&... args);
}  // namespace smart_pointer_detail

template <class T, class... Args>
SmartPointer<T> makeSmartPointer(Args&&... args);
template <class T, class... Args>
SmartPointer<T> makeSmartPointerWithTail(std::size_t tail_bytes, void** tail, Args&&... args);
template <class T, class... Args>
SmartPointer<T> makeSmartPointerWithTailIn(MemoryPool& pool, std::size_t tail_bytes, void** tail,
                                           Args&&... args);

template <class T>
class SmartPointer {
 public:
  SmartPointer(T* pointee = nullptr) : m_pointee(pointee), m_count(newCount()) {}
  SmartPointer(const SmartPointer& other) : m_pointee(other.m_pointee), m_count(other.m_count) { ++*m_count; }
  // Shares the pointee of a smart pointer to a derived type.
  template <class U>
  SmartPointer(const SmartPointer<U>& other) : m_pointee(other.m_pointee), m_count(other.m_count) {
    ++*m_count;
  }
  ~SmartPointer() { release(); }

  SmartPointer& operator=(const SmartPointer& other) {
    if (m_pointee == other.m_pointee) return *this;
    release();
    m_pointee = other.m_pointee;
    m_count = other.m_count;
    ++*m_count;
    return *this;
  }

  // Drops its reference, then holds `pointee` with a new count of 1.
  void reset(T* pointee = nullptr) {
    int* count = newCount();
    release();
    m_pointee = pointee;
    m_count = count;
  }

  // Exchanges pointees and references with `other`: no count changes.
  void swap(SmartPointer& other) noexcept {
    std::swap(m_pointee, other.m_pointee);
    std::swap(m_count, other.m_count);
  }

  // A pointer to the pointee of `from` that takes over the reference `from`
  // holds: no count changes. For an owner that hands its reference on and
  // never releases it through `from` afterwards.
  static SmartPointer takeOver(const SmartPointer& from) { return SmartPointer(from.m_pointee, from.m_count); }

  T* get() const { return m_pointee; }
  T* operator->() const { return m_pointee; }
  T& operator*() const { return *m_pointee; }
  explicit operator bool() const { return m_pointee != nullptr; }
  bool isNull() const { return m_pointee == nullptr; }
  int use_count() const { return *m_count; }
  // A hint that the count (and the pointee placed after it) will soon be
  // written: loops over many pointers ask for later ones ahead of time.
  void prefetch() const {
    __builtin_prefetch(m_count, 1);
    __builtin_prefetch(m_pointee, 1);
  }

 private:
  template <class U>
  friend class SmartPointer;
  template <class U, class... Args>
  friend SmartPointer<U> smart_pointer_detail::buildInBlock(void* block, Args&&... args);
  template <class U, class... Args>
  friend SmartPointer<U> makeSmartPointerWithTailIn(MemoryPool& pool, std::size_t tail_bytes,
                                                    void** tail, Args&&... args);

  // Slot 1 of the count block: 0 when the pointee was adopted from `new`, 1
  // when it lives in the count's heap block, 2 when it lives in a pool block
  // (whose pool pointer follows the two ints).
  static constexpr int kAdopted = 0;
  static constexpr int kInBlock = 1;
  static constexpr int kInPool = 2;

  SmartPointer(T* pointee, int* count) : m_pointee(pointee), m_count(count) {}

  static int* newCount() {
    int* count = static_cast<int*>(::operator new(2 * sizeof(int)));
    count[0] = 1;
    count[1] = kAdopted;
    return count;
  }

  void release() {
    if (--*m_count == 0) {
      if (m_count[1] == kInBlock) {
        // Through the static type, as `delete` would: a pointee shared as its
        // base is destroyed by the base's virtual destructor.
        m_pointee->~T();
        ::operator delete(static_cast<void*>(m_count));
      } else if (m_count[1] == kInPool) {
        releasePooled(m_pointee, m_count);
      } else {
        releaseAdopted(m_pointee, m_count);
      }
    }
  }

  // Kept out of line: inlined beside the in-block branch, g++ takes the
  // pointee of a made block for one adopted from `new` and warns.
#if defined(__GNUC__)
  __attribute__((noinline))
#endif
  static void releaseAdopted(T* pointee, int* count) {
    SmartPointerDeleter<T>::destroy(pointee);
    ::operator delete(static_cast<void*>(count));
  }

#if defined(__GNUC__)
  __attribute__((noinline))
#endif
  static void releasePooled(T* pointee, int* count) {
    MemoryPool* pool = nullptr;
    std::memcpy(&pool, reinterpret_cast<char*>(count) + 2 * sizeof(int), sizeof pool);
    pointee->~T();
    pool->release();
  }

  T* m_pointee;
  int* m_count;
};

// Where a pointee sits in a block made by makeSmartPointer: after the two
// count ints, at the pointee's alignment.
template <class T>
constexpr std::size_t kSmartPointerPayloadOffset =
    (2 * sizeof(int) + alignof(T) - 1) / alignof(T) * alignof(T);

namespace smart_pointer_detail {
// Builds a T from args in a heap block made with ::operator new (at
// kSmartPointerPayloadOffset) and gives it a count of 1 in the same block;
// the block is freed when the construction throws.
template <class T, class... Args>
SmartPointer<T> buildInBlock(void* block, Args&&... args) {
  T* pointee;
  try {
    pointee = new (static_cast<char*>(block) + kSmartPointerPayloadOffset<T>) T(std::forward<Args>(args)...);
  } catch (...) {
    ::operator delete(block);
    throw;
  }
  int* count = static_cast<int*>(block);
  count[0] = 1;
  count[1] = SmartPointer<T>::kInBlock;
  return SmartPointer<T>(pointee, count);
}
}  // namespace smart_pointer_detail

// A new T built from args, held with a count of 1 in one heap block together
// with its count. It behaves as SmartPointer<T>(new T(args...)) in every way
// but the number of allocations.
template <class T, class... Args>
SmartPointer<T> makeSmartPointer(Args&&... args) {
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "over-aligned pointee");
  void* block = ::operator new(kSmartPointerPayloadOffset<T> + sizeof(T));
  return smart_pointer_detail::buildInBlock<T>(block, std::forward<Args>(args)...);
}

// As makeSmartPointer, with `tail_bytes` of raw storage after the pointee in
// the same block (at the default new alignment), placed in *tail; it lives
// exactly as long as the pointee. Null *tail when tail_bytes is 0.
template <class T, class... Args>
SmartPointer<T> makeSmartPointerWithTail(std::size_t tail_bytes, void** tail, Args&&... args) {
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "over-aligned pointee");
  constexpr std::size_t align = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
  constexpr std::size_t tail_offset = (kSmartPointerPayloadOffset<T> + sizeof(T) + align - 1) / align * align;
  void* block = ::operator new(tail_offset + tail_bytes);
  SmartPointer<T> pointer = smart_pointer_detail::buildInBlock<T>(block, std::forward<Args>(args)...);
  *tail = tail_bytes != 0 ? static_cast<char*>(block) + tail_offset : nullptr;
  return pointer;
}

// Where a pointee sits in a pool block: after the two count ints and the
// pool pointer.
inline constexpr std::size_t kSmartPointerPoolPayloadOffset = 16;
static_assert(2 * sizeof(int) + sizeof(MemoryPool*) <= kSmartPointerPoolPayloadOffset);

// As makeSmartPointerWithTail, with the block taken from `pool` (which it
// keeps alive until the pointee is destroyed) instead of the heap. The tail
// is raw storage at the pool's alignment. Only the thread filling the pool
// may call it.
template <class T, class... Args>
SmartPointer<T> makeSmartPointerWithTailIn(MemoryPool& pool, std::size_t tail_bytes, void** tail,
                                           Args&&... args) {
  static_assert(alignof(T) <= MemoryPool::kAlign, "over-aligned pointee");
  constexpr std::size_t offset = kSmartPointerPoolPayloadOffset;
  constexpr std::size_t align = MemoryPool::kAlign;
  constexpr std::size_t tail_offset = (offset + sizeof(T) + align - 1) / align * align;
  void* block = pool.allocate(tail_bytes != 0 ? tail_offset + tail_bytes : offset + sizeof(T));
  // Pool memory is not given back: a pointee whose constructor throws leaves
  // its block unused until the pool goes.
  T* pointee = new (static_cast<char*>(block) + offset) T(std::forward<Args>(args)...);
  pool.retainForBlock();
  if (tail != nullptr) *tail = tail_bytes != 0 ? static_cast<char*>(block) + tail_offset : nullptr;
  int* count = static_cast<int*>(block);
  count[0] = 1;
  count[1] = SmartPointer<T>::kInPool;
  MemoryPool* const named = &pool;
  std::memcpy(static_cast<char*>(block) + 2 * sizeof(int), &named, sizeof named);
  return SmartPointer<T>(pointee, count);
}

// A new T built from args in a block of `pool`: as makeSmartPointer in every
// way but where the block comes from.
template <class T, class... Args>
SmartPointer<T> makeSmartPointerIn(MemoryPool& pool, Args&&... args) {
  return makeSmartPointerWithTailIn<T>(pool, 0, nullptr, std::forward<Args>(args)...);
}

// makeSmartPointerIn when `pool` is given, else makeSmartPointer.
template <class T, class... Args>
SmartPointer<T> makeSmartPointerOptIn(MemoryPool* pool, Args&&... args) {
  if (pool != nullptr) return makeSmartPointerIn<T>(*pool, std::forward<Args>(args)...);
  return makeSmartPointer<T>(std::forward<Args>(args)...);
}

template <class T, class U>
bool operator==(const SmartPointer<T>& a, const SmartPointer<U>& b) {
  return a.get() == b.get();
}

}  // namespace telvoran

#ifdef TELVORAN_SMART_POINTER_POP_DIAGNOSTIC
#pragma GCC diagnostic pop
#undef TELVORAN_SMART_POINTER_POP_DIAGNOSTIC
#endif
