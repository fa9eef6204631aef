#pragma once
// telvoran::vector: the growable array of the tile decoder and the tile data
// model. A new array is empty, grows with reserve (strategy 1) and owns its
// storage and elements. It takes no lock: one thread at a time.

#include "mapengine/base/containers/telvoran_allocator.hpp"
#include "mapengine/base/containers/telvoran_memory_pool.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace telvoran {

// How an array grows when an insertion needs room.
enum eAllocStrategy : uint8_t {
  ALLOC_STRATEGY_SAFE = 0,    // exactly the size needed
  ALLOC_STRATEGY_DOUBLE = 1,  // the needed size plus a reserve that grows with the array
};

template <class T, class TAlloc = irrAllocator<T>>
class vector {
 public:
  vector() = default;
  explicit vector(uint32_t start_count) { reallocate(start_count); }
  vector(const vector& other) { *this = other; }
  // An array without storage has nothing to destroy or free: most arrays of
  // a decoded tile's records are empty, and their drop makes no call.
  ~vector() {
    if (m_data != nullptr) clear();
  }

  vector& operator=(const vector& other) {
    if (this == &other) return *this;
    setAllocStrategy(other.strategy());
    clear();
    if (other.m_allocated != 0) m_data = m_allocator.allocate(other.m_allocated);
    for (uint32_t i = 0; i < other.m_used; ++i) m_allocator.construct(&m_data[i], other.m_data[i]);
    m_allocated = other.m_allocated;
    m_used = other.m_used;
    m_flags = static_cast<uint8_t>((m_flags | kOwnsStorage) & ~kPooled);
    return *this;
  }

  // Inserts a copy of element before index (index == size() appends; a larger
  // index is ignored). The element may live in this array.
  void insert(const T& element, uint32_t index = 0) {
    if (index > m_used) return;
    if (uint64_t{m_used} + 1 > m_allocated) {
      const T copy(element);
      reallocate(GrownSize());
      // Move the tail up one slot: the last element is constructed into the
      // new slot, the others assigned from their neighbours.
      for (uint32_t i = m_used; i > index; --i) {
        if (i < m_used) m_allocator.destruct(&m_data[i]);
        m_allocator.construct(&m_data[i], m_data[i - 1]);
      }
      if (m_used > index) m_allocator.destruct(&m_data[index]);
      m_allocator.construct(&m_data[index], copy);
    } else if (index < m_used) {
      const T copy(element);
      m_allocator.construct(&m_data[m_used], m_data[m_used - 1]);
      for (uint32_t i = m_used - 1; i > index; --i) m_data[i] = m_data[i - 1];
      m_data[index] = copy;
    } else {
      m_allocator.construct(&m_data[m_used], element);
    }
    ++m_used;
  }

  void push_back(const T& element) {
    // Appending with room to spare is insert's last case, kept inline.
    if (m_used < m_allocated) {
      m_allocator.construct(&m_data[m_used], element);
      ++m_used;
    } else {
      insert(element, m_used);
    }
  }
  void push_front(const T& element) { insert(element, 0); }
  // Appends an element made in place from `args` and returns it: push_back
  // of T(args...) without the temporary and its copy. Grows as push_back does.
  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (m_used >= m_allocated) reallocate(GrownSize());
    T* slot = &m_data[m_used];
    new (static_cast<void*>(slot)) T(std::forward<Args>(args)...);
    ++m_used;
    return *slot;
  }

  // Appends the element that make() returns, built straight in its slot by
  // guaranteed copy elision (for elements whose copy costs more than being
  // made in place, such as a counted pointer), and returns it. Grows as
  // push_back does; when make() throws nothing is appended.
  template <class Make>
  T& emplace_back_made(Make&& make) {
    if (m_used >= m_allocated) reallocate(GrownSize());
    T* slot = &m_data[m_used];
    new (static_cast<void*>(slot)) T(make());
    ++m_used;
    return *slot;
  }

  // New storage for new_size elements holding the first min(size, new_size)
  // elements. Nothing when new_size equals the allocated size, or when it is
  // smaller and can_shrink is false.
  void reallocate(uint32_t new_size, bool can_shrink = true) {
    if (new_size == m_allocated) return;
    if (!can_shrink && new_size < m_allocated) return;
    T* old = m_data;
    T* fresh = new_size != 0 ? m_allocator.allocate(new_size) : nullptr;
    const uint32_t keep = std::min(m_used, new_size);
    for (uint32_t i = 0; i < keep; ++i) m_allocator.construct(&fresh[i], old[i]);
    if (owns()) {
      for (uint32_t i = 0; i < m_used; ++i) m_allocator.destruct(&old[i]);
    }
    m_data = fresh;
    m_allocated = new_size;
    m_used = keep;
    if (old != nullptr && owns()) freeStorage(old);
    m_flags = static_cast<uint8_t>((m_flags | kOwnsStorage) & ~kPooled);
  }

  // Makes an empty array hold room for exactly `slots` elements taken from
  // `pool`; the storage keeps the pool alive (one reference) until the array
  // lets go of it: when it is cleared, destroyed or moves to larger storage,
  // which then comes from the heap as usual. Copies get heap storage; swap
  // carries the pooled storage and its reference along. Only the thread
  // filling the pool may call it. Does nothing for a non-empty array or 0
  // slots.
  void reservePooled(MemoryPool& pool, uint32_t slots) {
    static_assert(alignof(T) <= MemoryPool::kAlign, "over-aligned element");
    if (m_used != 0 || slots == 0) return;
    // An array without storage (a new one, the usual case) has nothing to
    // let go of.
    if (m_data != nullptr) clear();
    char* block = static_cast<char*>(pool.allocate(kPoolHeader + std::size_t{slots} * sizeof(T)));
    pool.retainForBlock();
    *reinterpret_cast<MemoryPool**>(block) = &pool;
    m_data = reinterpret_cast<T*>(block + kPoolHeader);
    m_allocated = slots;
    m_flags = static_cast<uint8_t>(m_flags | kOwnsStorage | kPooled);
  }
  // reservePooled from `pool` when given, else reallocate(slots).
  void reserveOptPooled(MemoryPool* pool, uint32_t slots) {
    if (pool != nullptr) {
      reservePooled(*pool, slots);
    } else {
      reallocate(slots);
    }
  }

  // Destroys every element and frees the storage when the array owns it; then
  // the array is empty with nothing allocated.
  void clear() {
    clearLookingAhead(0, [](const T&) {});
  }

  // As clear(), calling ahead(element) on the element `distance` places
  // further on before each one is destroyed: an array of counted pointers to
  // records that have left the cache asks for them early, so their misses
  // overlap instead of coming one at a time.
  template <class Ahead>
  void clearLookingAhead(uint32_t distance, Ahead&& ahead) {
    if (owns() && m_data != nullptr) {
      for (uint32_t i = 0; i < m_used; ++i) {
        if (uint64_t{i} + distance < m_used) ahead(m_data[i + distance]);
        m_allocator.destruct(&m_data[i]);
      }
      freeStorage(m_data);
    }
    m_flags = static_cast<uint8_t>(m_flags & ~kPooled);
    m_data = nullptr;
    m_allocated = 0;
    m_used = 0;
  }

  // As clearLookingAhead, but element i is destroyed only when gone(i) is
  // false: the others were moved out bit for bit (a counted pointer handed on
  // with SmartPointer::takeOver), so destroying them would let go of what
  // their new holder owns. ahead(element) is called, as there, on the element
  // `distance` places on when that one is destroyed as well. The storage is
  // freed as clear frees it.
  template <class Gone, class Ahead>
  void clearSkipping(Gone&& gone, uint32_t distance, Ahead&& ahead) {
    if (owns() && m_data != nullptr) {
      for (uint32_t i = 0; i < m_used; ++i) {
        if (uint64_t{i} + distance < m_used && !gone(i + distance)) ahead(m_data[i + distance]);
        if (!gone(i)) m_allocator.destruct(&m_data[i]);
      }
      freeStorage(m_data);
    }
    m_flags = static_cast<uint8_t>(m_flags & ~kPooled);
    m_data = nullptr;
    m_allocated = 0;
    m_used = 0;
  }

  // Sets the number of used elements: grows the storage when needed and
  // default-constructs new elements, destroys dropped ones.
  void set_used(uint32_t used_now) {
    if (m_allocated < used_now) reallocate(used_now);
    if constexpr (std::is_trivially_default_constructible_v<T> && std::is_trivially_copyable_v<T>) {
      // Value-initialised elements of such a type are all zero bytes.
      if (used_now > m_used) {
        std::memset(static_cast<void*>(m_data + m_used), 0, std::size_t{used_now - m_used} * sizeof(T));
      }
    } else {
      for (uint32_t i = m_used; i < used_now; ++i) new (static_cast<void*>(&m_data[i])) T();
    }
    for (uint32_t i = used_now; i < m_used; ++i) m_allocator.destruct(&m_data[i]);
    m_used = used_now;
  }

  // Removes count elements from index (clamped to the array).
  void erase(uint32_t index, uint32_t count = 1) {
    if (index >= m_used || count == 0) return;
    count = std::min(count, m_used - index);
    for (uint32_t i = index; i + count < m_used; ++i) m_data[i] = m_data[i + count];
    for (uint32_t i = m_used - count; i < m_used; ++i) m_allocator.destruct(&m_data[i]);
    m_used -= count;
  }

  // Makes an empty array use `storage`, raw room for `slots` elements that
  // the caller owns and keeps alive as long as the array: the array does not
  // free it, and moves to storage of its own (which it owns) when it must
  // grow. For trivially destructible elements only, as they are never
  // destroyed in the lent storage. The first `used` slots already hold
  // elements that the caller placed there (trivially copyable ones).
  void useStorage(T* storage, uint32_t slots, uint32_t used = 0) {
    static_assert(std::is_trivially_destructible_v<T>, "elements must need no destruction");
    clear();
    m_data = storage;
    m_allocated = slots;
    m_used = used <= slots ? used : slots;
    set_free_when_destroyed(false);
  }

  // useStorage for an array that has never held storage (a new one): the
  // same, without letting go of anything first.
  void useStorageWhenNew(T* storage, uint32_t slots, uint32_t used) {
    static_assert(std::is_trivially_destructible_v<T>, "elements must need no destruction");
    m_data = storage;
    m_allocated = slots;
    m_used = used <= slots ? used : slots;
    m_flags = static_cast<uint8_t>(m_flags & ~(kOwnsStorage | kPooled));
  }

  // For a caller that constructs elements in place in the free slots after
  // the last (at most up to the allocated size): counts those up to `used`.
  void countConstructed(uint32_t used) {
    if (used >= m_used && used <= m_allocated) m_used = used;
  }

  // Exchanges contents, sizes, strategies and ownership with other; nothing
  // is copied or allocated.
  void swap(vector& other) {
    std::swap(m_data, other.m_data);
    std::swap(m_allocated, other.m_allocated);
    std::swap(m_used, other.m_used);
    std::swap(m_flags, other.m_flags);
  }

  T& operator[](uint32_t index) { return m_data[index]; }
  const T& operator[](uint32_t index) const { return m_data[index]; }
  T& getLast() { return m_data[m_used - 1]; }
  const T& getLast() const { return m_data[m_used - 1]; }

  T* pointer() { return m_data; }
  const T* const_pointer() const { return m_data; }
  T* begin() { return m_data; }
  T* end() { return m_data + m_used; }
  const T* begin() const { return m_data; }
  const T* end() const { return m_data + m_used; }

  uint32_t size() const { return m_used; }
  uint32_t allocated_size() const { return m_allocated; }
  bool empty() const { return m_used == 0; }

  void setAllocStrategy(eAllocStrategy strategy) {
    m_flags = static_cast<uint8_t>((m_flags & ~kStrategyMask) | (strategy & kStrategyMask));
  }
  eAllocStrategy strategy() const { return static_cast<eAllocStrategy>(m_flags & kStrategyMask); }
  // Whether clear and destruction destroy the elements and free the storage.
  void set_free_when_destroyed(bool owns_storage) {
    m_flags = static_cast<uint8_t>(owns_storage ? (m_flags | kOwnsStorage) : (m_flags & ~kOwnsStorage));
  }

 private:
  static constexpr uint8_t kStrategyMask = 0x0F;
  static constexpr uint8_t kOwnsStorage = 0x10;
  // The storage comes from a pool named just before it (with kOwnsStorage).
  static constexpr uint8_t kPooled = 0x20;
  static constexpr std::size_t kPoolHeader = MemoryPool::kAlign;

  bool owns() const { return (m_flags & kOwnsStorage) != 0; }

  // Gives storage the array owns back: heap storage to the allocator, pooled
  // storage's reference to its pool.
  void freeStorage(T* storage) {
    if ((m_flags & kPooled) != 0) {
      (*reinterpret_cast<MemoryPool**>(reinterpret_cast<char*>(storage) - kPoolHeader))->release();
    } else {
      m_allocator.deallocate(storage);
    }
  }

  // Strategy 1 adds 5 slots to a small array, doubles a middle-sized one and
  // adds a quarter to a large one, so reallocations stay logarithmic.
  uint32_t GrownSize() const {
    uint64_t size = uint64_t{m_used} + 1;
    if (strategy() == ALLOC_STRATEGY_DOUBLE) {
      if (m_allocated < 5) {
        size += 5;
      } else if (m_allocated < 500) {
        size += m_used;
      } else {
        size += m_used / 4;
      }
    }
    return static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
  }

  T* m_data = nullptr;
  uint32_t m_allocated = 0;
  uint32_t m_used = 0;
  // Takes no room for the default allocator (see VectorAllocator).
  [[no_unique_address]] VectorAllocator<T, TAlloc> m_allocator;
  uint8_t m_flags = ALLOC_STRATEGY_DOUBLE | kOwnsStorage;
};

}  // namespace telvoran
