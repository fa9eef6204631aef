#pragma once
// The engine's integer-keyed hash map, built for decoding bursts: entries come
// from a bump allocator (no allocation per entry), the bucket count is fixed
// at construction, and RemoveAll empties the map while keeping its memory.
//
// The fixed buckets set the iteration order, which callers walk and rely on,
// so they stay. Look-ups do not walk them: a fixed bucket count makes chains
// grow with the map and look-ups cost the square of its size. An open-
// addressing index of the newest entry per key, grown to stay at most half
// full, answers Lookup in constant time at any size.
//
// Quirks that callers rely on: Insert does not look for an existing key, so a
// key inserted again gets a second entry that shadows the first in Lookup
// while both stay counted and both are visited by iteration; single entries
// are never removed.
//
// Iteration:
//   for (auto pos = map.GetStartPosition(); pos != nullptr;) {
//     map.GetNextAssoc(pos, value); ...
//   }

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <type_traits>

#include "raz/baselib/mc_alloc.hpp"

namespace RAZ_BaseLib {

// Key wrapper: a signed 32-bit key hashed as its 32 bits.
template <class K>
struct HashNum {
  static_assert(sizeof(K) == 4, "HashNum keys are 32-bit");
  HashNum(K k) : key(k) {}  // NOLINT: implicit, so Insert(7, v) reads plainly
  // The bucket of this key under `mask` (bucket count - 1).
  uint32_t Bucket(uint32_t mask) const {
    const uint32_t k = static_cast<uint32_t>(key);
    return (k ^ (k << 5) ^ (k >> 5)) & mask;
  }
  K key;
};

template <class KEY, class VALUE>
class mcHashMap {
  static_assert(std::is_trivially_copyable_v<VALUE> && sizeof(VALUE) <= 8, "values are plain 64-bit slots");

 public:
  struct mcAssoc {
    mcAssoc* pNext;  // next entry of the same bucket
    int32_t nBucket;
    int32_t key;
    union {
      VALUE value;
      uint64_t slot;
    };
  };
  using POSITION = mcAssoc*;

  // `entriesPerBlock` entries per allocator block; `bucketCount` buckets when
  // it is a power of two, else 128.
  mcHashMap(int entriesPerBlock, int bucketCount)
      : m_alloc(BlockBytes(entriesPerBlock)) {
    const bool pow2 = bucketCount > 0 && (bucketCount & (bucketCount - 1)) == 0;
    m_mask = pow2 ? static_cast<uint32_t>(bucketCount) - 1 : 127u;
    m_buckets = static_cast<mcAssoc**>(std::calloc(static_cast<size_t>(m_mask) + 1, sizeof(mcAssoc*)));
  }
  ~mcHashMap() {
    std::free(m_buckets);
    std::free(m_index);
  }
  mcHashMap(const mcHashMap&) = delete;
  mcHashMap& operator=(const mcHashMap&) = delete;

  int GetCount() const { return m_count; }
  uint32_t GetMask() const { return m_mask; }
  int BlockCount() const { return m_alloc.BlockCount(); }

  // Adds an entry at the head of the key's bucket; the entry, or null (map
  // unchanged) when there is no bucket array or no entry could be allocated.
  mcAssoc* Insert(KEY key, VALUE value) {
    if (m_buckets == nullptr) return nullptr;
    if (!IndexHasRoom()) return nullptr;
    mcAssoc* e = static_cast<mcAssoc*>(m_alloc.Alloc(static_cast<int>(sizeof(mcAssoc))));
    if (e == nullptr) return nullptr;
    const uint32_t bucket = key.Bucket(m_mask);
    e->nBucket = static_cast<int32_t>(bucket);
    e->key = key.key;
    e->slot = 0;
    e->value = value;
    e->pNext = m_buckets[bucket];
    m_buckets[bucket] = e;
    ++m_count;
    IndexPut(e);
    return e;
  }

  // The value of the newest entry with `key`.
  bool Lookup(KEY key, VALUE& value) const {
    if (m_index == nullptr) return false;
    for (uint32_t i = Slot(key.key);; i = (i + 1) & m_indexMask) {
      const mcAssoc* e = m_index[i];
      if (e == nullptr) return false;
      if (e->key == key.key) {
        value = e->value;
        return true;
      }
    }
  }

  // The head of the first non-empty bucket, or null for an empty map.
  POSITION GetStartPosition() const {
    if (m_buckets == nullptr) return nullptr;
    for (uint32_t b = 0; b <= m_mask; ++b) {
      if (m_buckets[b] != nullptr) return m_buckets[b];
    }
    return nullptr;
  }

  // Copies out the value at `pos` and moves `pos` to the next entry of its
  // chain, else to the head of the next non-empty bucket, else to null. A
  // null position changes nothing.
  void GetNextAssoc(POSITION& pos, VALUE& value) const {
    if (pos == nullptr) return;
    value = pos->value;
    pos = Next(pos);
  }
  void GetNextAssoc(POSITION& pos, int32_t& key, VALUE& value) const {
    if (pos == nullptr) return;
    key = pos->key;
    GetNextAssoc(pos, value);
  }

  // Empties the map and keeps every block for reuse.
  void RemoveAll() {
    m_alloc.Reset();
    m_count = 0;
    if (m_buckets != nullptr) std::memset(m_buckets, 0, (static_cast<size_t>(m_mask) + 1) * sizeof(mcAssoc*));
    if (m_index != nullptr) std::memset(m_index, 0, (static_cast<size_t>(m_indexMask) + 1) * sizeof(mcAssoc*));
    m_keys = 0;
  }

 private:
  static int BlockBytes(int entries) {
    if (entries <= 0) return 0;
    const long long bytes = static_cast<long long>(entries) * static_cast<long long>(sizeof(mcAssoc));
    return bytes > INT_MAX ? 0 : static_cast<int>(bytes);
  }
  mcAssoc* Next(const mcAssoc* e) const {
    if (e->pNext != nullptr) return e->pNext;
    for (uint32_t b = static_cast<uint32_t>(e->nBucket) + 1; b <= m_mask && b != 0; ++b) {
      if (m_buckets[b] != nullptr) return m_buckets[b];
    }
    return nullptr;
  }

  // Index slot of a key: Fibonacci hashing, so dense and strided ids spread
  // over the whole index.
  uint32_t Slot(int32_t key) const {
    return static_cast<uint32_t>((static_cast<uint64_t>(static_cast<uint32_t>(key)) * 0x9E3779B97F4A7C15ull) >> 32) &
           m_indexMask;
  }

  // Makes sure one more distinct key fits with the index at most half full,
  // growing it when not; false (nothing changed) when the growth could not
  // be allocated.
  bool IndexHasRoom() {
    const size_t slots = m_index == nullptr ? 0 : static_cast<size_t>(m_indexMask) + 1;
    if (static_cast<size_t>(m_keys) + 1 <= slots / 2) return true;
    const size_t grown = slots == 0 ? 16 : slots * 2;
    if (grown > (size_t{1} << 31)) return false;
    auto* index = static_cast<mcAssoc**>(std::calloc(grown, sizeof(mcAssoc*)));
    if (index == nullptr) return false;
    mcAssoc** old = m_index;
    m_index = index;
    m_indexMask = static_cast<uint32_t>(grown - 1);
    for (size_t i = 0; i < slots; ++i) {
      if (old[i] != nullptr) m_index[FreeSlot(old[i]->key)] = old[i];
    }
    std::free(old);
    return true;
  }
  uint32_t FreeSlot(int32_t key) const {
    uint32_t i = Slot(key);
    while (m_index[i] != nullptr) i = (i + 1) & m_indexMask;
    return i;
  }
  // Records `e` as its key's newest entry; an older entry of the key is
  // replaced in the index and stays in its chain.
  void IndexPut(mcAssoc* e) {
    for (uint32_t i = Slot(e->key);; i = (i + 1) & m_indexMask) {
      if (m_index[i] == nullptr) {
        m_index[i] = e;
        ++m_keys;
        return;
      }
      if (m_index[i]->key == e->key) {
        m_index[i] = e;
        return;
      }
    }
  }

  mcAllocT<mcVarBox> m_alloc;
  int m_count = 0;
  uint32_t m_mask;
  mcAssoc** m_buckets;
  mcAssoc** m_index = nullptr;  // newest entry per key; null slots are free
  uint32_t m_indexMask = 0;
  int m_keys = 0;  // distinct keys in the index
};

}  // namespace RAZ_BaseLib

// The engine and its decoders name these without a namespace.
using RAZ_BaseLib::HashNum;
using RAZ_BaseLib::mcAllocT;
using RAZ_BaseLib::mcHashMap;
using RAZ_BaseLib::mcVarBox;
