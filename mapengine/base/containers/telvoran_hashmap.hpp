#pragma once
// telvoran::Hashmap: an open-addressing map with int keys, linear probing, a
// load of at most three quarters and an occupancy bitmap. Values are ints or
// pointers, which the map never owns. Erasure closes the gap by moving later
// entries of its cluster back, so every key stays reachable from its home
// slot. No lock: one thread at a time.

#include "mapengine/base/base_log.hpp"
#include "mapengine/base/containers/telvoran_memory_pool.hpp"

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace telvoran {

template <class A, class B>
struct pair {
  A first;
  B second;
};

template <class K>
struct DefaultHasher;

namespace hashmap_detail {
// A six-step 32-bit integer mix done on the key sign-extended to 64 bits,
// with no truncation between the steps.
constexpr uint64_t mixInt(int key) {
  uint64_t a = static_cast<uint64_t>(static_cast<int64_t>(key));
  a = (a + 0x7ED55D16u) + (a << 12);
  a = (a ^ 0xC761C23Cu) ^ (a >> 19);
  a = (a + 0x165667B1u) + (a << 5);
  a = (a + 0xD3A2646Cu) ^ (a << 9);
  a = (a + 0xFD7046C5u) + (a << 3);
  a = (a ^ 0xB55A4F09u) ^ (a >> 16);
  return a;
}
// The mix of the keys 0 to kSmallKeys - 1, made at compile time: style keys
// are small, and one load is shorter than the six dependent steps.
inline constexpr int kSmallKeys = 256;
struct SmallKeyMixes {
  constexpr SmallKeyMixes() : value() {
    for (int k = 0; k < kSmallKeys; ++k) value[k] = mixInt(k);
  }
  uint64_t value[kSmallKeys];
};
inline constexpr SmallKeyMixes kSmallKeyMixes{};
}  // namespace hashmap_detail

// hashmap_detail::mixInt, looked up for small keys.
template <>
struct DefaultHasher<int> {
  uint64_t operator()(int key) const {
    if (static_cast<unsigned>(key) < static_cast<unsigned>(hashmap_detail::kSmallKeys)) {
      return hashmap_detail::kSmallKeyMixes.value[key];
    }
    return hashmap_detail::mixInt(key);
  }
};

template <class K, class V, class H = DefaultHasher<K>>
class Hashmap {
  static_assert(std::is_trivially_copyable_v<K> && std::is_trivially_copyable_v<V>,
                "Hashmap holds plain keys and values");

 public:
  struct Entry {
    K key;
    V value;
  };

  // A walk over the map (reset, then next until false), or one entry placed by
  // insert or find, which carries no walk.
  class iterator {
   public:
    // Starts a walk at the first used slot after a gap, so no cluster is
    // split; the start slot's key and value are loaded at once.
    void reset(const Hashmap& map) {
      m_capacity = map.m_capacity;
      m_data = map.m_entries;
      m_bitmap = map.m_bitmap;
      m_done = false;
      if (map.m_count == 0 || m_capacity == 0) {
        m_end = 0;
        m_position = m_capacity == 0 ? 0 : m_capacity - 1;
        return;
      }
      uint64_t start = 0;
      uint64_t free_slot = 0;
      while (free_slot < m_capacity && Used(free_slot)) ++free_slot;
      for (uint64_t s = free_slot + 1; s < m_capacity; ++s) {
        if (Used(s)) {
          start = s;
          break;
        }
      }
      m_position = m_end = (start + m_capacity - 1) % m_capacity;
      if (Used(start)) {
        m_key = m_data[start].key;
        m_value = m_data[start].value;
      }
    }

    // Moves to the next used slot and loads its key and value; false when the
    // walk is over.
    bool next() {
      if (m_data == nullptr) {
        callback("Vmap4decoder hashmap next() : m_data == NULL !!!");
        return false;
      }
      if (m_done || m_capacity == 0) return false;
      for (;;) {
        m_position = (m_position + 1) % m_capacity;
        if (m_position == m_end) {
          m_done = true;
          return false;
        }
        if (Used(m_position)) {
          m_key = m_data[m_position].key;
          m_value = m_data[m_position].value;
          return true;
        }
      }
    }

    const K& key() const { return m_key; }
    const V& value() const { return m_value; }
    uint64_t position() const { return m_position; }

   private:
    friend class Hashmap;
    bool Used(uint64_t slot) const { return (m_bitmap[slot >> 3] >> (slot & 7)) & 1; }

    uint64_t m_capacity = 0;
    const Entry* m_data = nullptr;
    const uint8_t* m_bitmap = nullptr;
    uint64_t m_position = 0;
    uint64_t m_end = 0;
    K m_key{};
    V m_value{};
    bool m_done = false;
  };

  Hashmap() { Allocate(16); }
  Hashmap(const Hashmap& other) : m_count(other.m_count) {
    Allocate(other.m_capacity);
    CopySlots(other);
  }
  // A copy whose entries live in `pool` (which they keep alive until the map
  // lets go of them: it is destroyed or grows, and then takes heap storage as
  // usual). Only the thread filling the pool may make one.
  Hashmap(const Hashmap& other, MemoryPool& pool) : m_count(other.m_count) {
    const uint64_t entry_bytes = other.m_capacity * sizeof(Entry);
    static_assert(alignof(Entry) <= MemoryPool::kAlign, "over-aligned entry");
    uint8_t* block = static_cast<uint8_t*>(pool.allocate(entry_bytes + BitmapBytes(other.m_capacity)));
    pool.retainForBlock();
    m_pool = &pool;
    m_capacity = other.m_capacity;
    m_entries = reinterpret_cast<Entry*>(block);
    m_bitmap = block + entry_bytes;
    CopySlots(other);
  }
  // A map without storage (capacity 0), for copyInto. Used in any other way
  // it takes heap storage at its first set.
  struct NoStorage {};
  explicit Hashmap(NoStorage) {}
  // The bytes of storage a copy of `other` through copyInto takes.
  static uint64_t copyBytes(const Hashmap& other) {
    return other.m_capacity * sizeof(Entry) + BitmapBytes(other.m_capacity);
  }
  // Makes this map, made with NoStorage and not used since, a copy of
  // `other` whose entries live in `storage`: copyBytes(other) bytes aligned
  // for an entry that outlive the map and that it never frees (such as room
  // in the block the map itself lives in, which a pooled map and its entries
  // then share). When it grows it takes heap storage as usual.
  void copyInto(const Hashmap& other, void* storage) {
    static_assert(alignof(Entry) <= MemoryPool::kAlign, "over-aligned entry");
    if (other.m_capacity == 0) return;
    uint8_t* block = static_cast<uint8_t*>(storage);
    m_capacity = other.m_capacity;
    m_count = other.m_count;
    m_entries = reinterpret_cast<Entry*>(block);
    m_bitmap = block + m_capacity * sizeof(Entry);
    m_borrowed = true;
    CopySlots(other);
  }
  Hashmap& operator=(const Hashmap& other) {
    if (this != &other) {
      Hashmap copy(other);
      std::swap(m_capacity, copy.m_capacity);
      std::swap(m_count, copy.m_count);
      std::swap(m_entries, copy.m_entries);
      std::swap(m_bitmap, copy.m_bitmap);
      std::swap(m_pool, copy.m_pool);
      std::swap(m_borrowed, copy.m_borrowed);
    }
    return *this;
  }
  ~Hashmap() { Free(m_entries, m_pool, m_borrowed); }

  // Stores value under key, replacing the value of an existing key.
  void set(const K& key, const V& value) {
    bool fresh = false;
    const uint64_t slot = _hash(key, &fresh);
    m_entries[slot].value = value;
  }

  // set(first, second) for each of the n pairs at `pairs`, in order. When
  // all of them fit under the load limit the growth check is made once.
  template <class P>
  __attribute__((always_inline)) void setEach(const P* pairs, uint64_t n) {
    if (Fits(n)) {
      // No set below can pass the limit, so none would grow the map, and
      // every probe meets a free slot. The map's fields stay in locals (the
      // bitmap's byte stores could otherwise change them as far as the
      // compiler can tell).
      Entry* const entries = m_entries;
      uint8_t* const bitmap = m_bitmap;
      const uint64_t mask = m_capacity - 1;
      uint64_t count = m_count;
      for (uint64_t i = 0; i < n; ++i) {
        const K key = pairs[i].first;
        uint64_t slot = H()(key) & mask;
        for (;;) {
          if (!UsedIn(bitmap, slot)) {
            ++count;
            entries[slot].key = key;
            MarkIn(bitmap, slot);
            break;
          }
          if (entries[slot].key == key) break;
          slot = (slot + 1) & mask;
        }
        entries[slot].value = pairs[i].second;
      }
      m_count = count;
      return;
    }
    SetEachGrowing(pairs, n);
  }

  // True when the key was new and the pair is stored. For an existing key the
  // map keeps its value and `existing` (when given) receives that entry.
  bool insert(const K& key, const V& value, iterator* existing) {
    bool fresh = false;
    const uint64_t slot = _hash(key, &fresh);
    if (!fresh) {
      if (existing != nullptr) Place(slot, existing);
      return false;
    }
    m_entries[slot].value = value;
    return true;
  }

  bool find(const K& key, iterator& it) const {
    const int64_t slot = _find(key);
    if (slot < 0) return false;
    Place(static_cast<uint64_t>(slot), &it);
    return true;
  }

  // Slot of key, -1 when absent.
  int64_t _find(const K& key) const {
    if (m_count == 0) return -1;
    uint64_t slot = Wrap(H()(key));
    for (uint64_t probed = 0; probed < m_count; ++probed) {
      if (!Used(slot)) return -1;
      if (m_entries[slot].key == key) return static_cast<int64_t>(slot);
      slot = Wrap(slot + 1);
    }
    return -1;
  }

  bool remove(const K& key) {
    const int64_t slot = _find(key);
    if (slot < 0) return false;
    EraseSlot(static_cast<uint64_t>(slot));
    return true;
  }

  // Removes the entry at the iterator's slot (nothing when that slot is free).
  void erase(const iterator& it) {
    if (it.m_position < m_capacity && Used(it.m_position)) EraseSlot(it.m_position);
  }

  // Value of key or `fallback` when absent.
  V get(const K& key, V fallback = V{}) const {
    const int64_t slot = _find(key);
    return slot < 0 ? fallback : m_entries[slot].value;
  }
  bool contains(const K& key) const { return _find(key) >= 0; }

  uint64_t size() const { return m_count; }
  uint64_t capacity() const { return m_capacity; }

 private:
  static uint64_t BitmapBytes(uint64_t capacity) { return (capacity + 7) / 8; }
  // setEach for pairs that may pass the load limit: one set after another.
  template <class P>
  __attribute__((noinline)) void SetEachGrowing(const P* pairs, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) set(pairs[i].first, pairs[i].second);
  }
  // x modulo the capacity. Capacities are powers of two (16 at first, doubled
  // on growth, copied as they are), so a mask does it without the division.
  uint64_t Wrap(uint64_t x) const { return x & (m_capacity - 1); }

  // Entries and bitmap share one zeroed block (the bitmap after the
  // entries); Free releases both.
  void Allocate(uint64_t capacity) {
    static_assert(std::is_trivially_copyable_v<Entry> && std::is_trivially_destructible_v<Entry>,
                  "entries live in raw storage");
    static_assert(alignof(Entry) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "over-aligned entry");
    const uint64_t entry_bytes = capacity * sizeof(Entry);
    uint8_t* block = new uint8_t[entry_bytes + BitmapBytes(capacity)]();
    m_capacity = capacity;
    m_entries = reinterpret_cast<Entry*>(block);
    m_bitmap = block + entry_bytes;
    m_pool = nullptr;
    m_borrowed = false;
  }
  // Gives back entries from Allocate, or from `pool` when one is named;
  // borrowed ones (see copyInto) are left alone.
  static void Free(Entry* entries, MemoryPool* pool, bool borrowed) {
    if (borrowed) return;
    if (pool != nullptr) {
      pool->release();
    } else {
      delete[] reinterpret_cast<uint8_t*>(entries);
    }
  }

  // The entries and bitmap of `other`, of this map's capacity. The first
  // capacity (most maps never grow) is copied with sizes known here.
  void CopySlots(const Hashmap& other) {
    if (m_capacity == 16) {
      std::memcpy(m_entries, other.m_entries, 16 * sizeof(Entry));
      std::memcpy(m_bitmap, other.m_bitmap, BitmapBytes(16));
      return;
    }
    std::memcpy(m_entries, other.m_entries, m_capacity * sizeof(Entry));
    std::memcpy(m_bitmap, other.m_bitmap, BitmapBytes(m_capacity));
  }

  static bool UsedIn(const uint8_t* bitmap, uint64_t slot) { return (bitmap[slot >> 3] >> (slot & 7)) & 1; }
  static void MarkIn(uint8_t* bitmap, uint64_t slot) {
    bitmap[slot >> 3] = static_cast<uint8_t>(bitmap[slot >> 3] | (1u << (slot & 7)));
  }
  static void UnmarkIn(uint8_t* bitmap, uint64_t slot) {
    bitmap[slot >> 3] = static_cast<uint8_t>(bitmap[slot >> 3] & ~(1u << (slot & 7)));
  }
  bool Used(uint64_t slot) const { return UsedIn(m_bitmap, slot); }
  void Mark(uint64_t slot) { MarkIn(m_bitmap, slot); }
  void Unmark(uint64_t slot) { UnmarkIn(m_bitmap, slot); }

  void Place(uint64_t slot, iterator* it) const {
    it->m_position = slot;
    it->m_key = m_entries[slot].key;
    it->m_value = m_entries[slot].value;
  }

  // `more` entries can be added without passing three quarters.
  bool Fits(uint64_t more) const { return m_capacity != 0 && m_count + more <= m_capacity / 2 + m_capacity / 4; }
  bool MustGrow() const { return !Fits(1); }

  // Slot of key, or of a free slot that now holds key (fresh then true). Grows
  // first when one more entry would pass three quarters.
  uint64_t _hash(const K& key, bool* fresh) {
    for (;;) {
      if (MustGrow()) {
        _rehash();
        continue;
      }
      const uint64_t slot = Probe(key, fresh);
      if (slot != kNoSlot) return slot;
      _rehash();
    }
  }

  static constexpr uint64_t kNoSlot = ~uint64_t{0};
  // _hash's look-up without the growth check: the slot of key, or of the
  // first free slot on its path, which now holds key (fresh then true);
  // kNoSlot when a full map has neither.
  uint64_t Probe(const K& key, bool* fresh) {
    uint64_t slot = Wrap(H()(key));
    for (uint64_t probed = 0; probed < m_capacity; ++probed) {
      if (!Used(slot)) {
        ++m_count;
        m_entries[slot].key = key;
        m_entries[slot].value = V{};
        Mark(slot);
        *fresh = true;
        return slot;
      }
      if (m_entries[slot].key == key) {
        *fresh = false;
        return slot;
      }
      slot = Wrap(slot + 1);
    }
    return kNoSlot;
  }

  void _rehash() {
    Entry* old_entries = m_entries;
    uint8_t* old_bitmap = m_bitmap;
    const uint64_t old_capacity = m_capacity;
    MemoryPool* const old_pool = m_pool;
    const bool old_borrowed = m_borrowed;
    Allocate(old_capacity == 0 ? 16 : old_capacity * 2);
    m_count = 0;
    for (uint64_t s = 0; s < old_capacity; ++s) {
      if ((old_bitmap[s >> 3] >> (s & 7)) & 1) set(old_entries[s].key, old_entries[s].value);
    }
    Free(old_entries, old_pool, old_borrowed);
  }

  // Frees slot s and closes the gap: along the run of used slots after it,
  // an entry whose home slot does not lie (cyclically) after the gap and at
  // or before its own slot moves into the gap, which moves to where it was.
  // Every key stays reachable from its home slot, and the slots are the ones
  // that taking out the run and setting its entries again in order gives.
  // The map's fields stay in locals, as in setEach.
  void EraseSlot(uint64_t s) {
    Entry* const entries = m_entries;
    uint8_t* const bitmap = m_bitmap;
    const uint64_t mask = m_capacity - 1;
    UnmarkIn(bitmap, s);
    --m_count;
    uint64_t gap = s;
    for (uint64_t j = (s + 1) & mask; UsedIn(bitmap, j); j = (j + 1) & mask) {
      const uint64_t home = H()(entries[j].key) & mask;
      if (((j - home) & mask) < ((j - gap) & mask)) continue;
      entries[gap] = entries[j];
      MarkIn(bitmap, gap);
      UnmarkIn(bitmap, j);
      gap = j;
    }
  }

  uint64_t m_capacity = 0;
  uint64_t m_count = 0;
  Entry* m_entries = nullptr;
  uint8_t* m_bitmap = nullptr;
  MemoryPool* m_pool = nullptr;  // where the entries live; null for the heap
  bool m_borrowed = false;       // the entries live in storage the map does not own
};

}  // namespace telvoran
