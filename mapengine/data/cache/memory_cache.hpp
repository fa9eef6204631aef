#pragma once
// The common form of every in-memory cache of the map engine: items under text
// keys for constant-time look-up and, beside the key table, in insertion order
// (oldest first) so that the oldest item can be dropped first.
//
// A cache never copies or interprets its items. A subclass says how to read an
// item's key (GetKeyStr) and how to free one (ReleaseItemData). The key text is
// the item's own: it must not change while the item is cached. Items belong to
// the cache from a successful insertion until they are deleted, or the cache is
// reset or destroyed.
//
// Locking: every operation with a `lock` flag takes the cache's recursive lock
// for its duration when the flag is set; with the flag clear the caller holds
// it (or is the only user). Operations call each other with the flag clear
// while holding it. The engine's disk mutex, where both are needed, is taken
// before any cache lock, never after.
//
// The capacity is a soft limit: the plain insertion keeps the count at or
// below it by dropping the oldest item first; insertions with eviction off let
// the count pass it, and the caller trims.

#include <cstdint>

#include "mapengine/base/base_array_list.hpp"
#include "mapengine/base/base_hash_table.hpp"
#include "mapengine/base/base_key_funcs.hpp"
#include "mapengine/base/base_mutex.hpp"

// The engine record that owns the caches; the base class never reads it.
struct VmapEngine;

template <class Item>
class MemoryCache {
 public:
  explicit MemoryCache(int32_t capacity)
      : m_list(Vexabase_ArraylistNew(capacity)),
        m_table(Vexabase_HashTableNew(Vexabase_StringHashSpread, Vexabase_StringEqual)),
        m_capacity(capacity),
        m_lock(Vexabase_CreateMutex("MemoryCache")) {}

  // Frees the structures, not the items: each subclass destructor resets first.
  virtual ~MemoryCache() {
    Vexabase_DestoryMutex(&m_lock);
    Vexabase_ArraylistFree(m_list);
    Vexabase_HashTableFree(m_table);
  }
  MemoryCache(const MemoryCache&) = delete;
  MemoryCache& operator=(const MemoryCache&) = delete;

  // The item under `key` (still owned by the cache), or none.
  virtual Item* GetItem(VmapEngine* /*engine*/, const char* key, bool lock) {
    Guard g(this, lock);
    if (key == nullptr) return nullptr;
    return static_cast<Item*>(Vexabase_HashTableLookup(m_table, key));
  }

  // True when the cache took the item. With eviction allowed a full cache
  // drops its oldest item first, even when the new item is then refused for
  // a present key (the caller keeps a refused item and frees it).
  virtual bool InsertItem(VmapEngine* engine, Item* item, bool lock, bool noEvict) {
    Guard g(this, lock);
    if (item == nullptr) return false;
    if (!noEvict && m_list->count >= m_capacity && m_list->count > 0) DeleteItem(engine, 0, false);
    const char* key = GetKeyStr(item);
    if (key == nullptr || Vexabase_HashTableLookup(m_table, key) != nullptr) return false;
    return Append(item);
  }

  // Deletes and frees the item with that key; an absent key changes nothing.
  virtual void DeleteItem(VmapEngine* /*engine*/, const char* key, bool lock) {
    Guard g(this, lock);
    if (key == nullptr) return;
    void* item = Vexabase_HashTableLookup(m_table, key);
    if (item == nullptr) return;
    Vexabase_HashTableRemove(m_table, key);
    for (int32_t i = m_list->count - 1; i >= 0; --i) {
      if (m_list->items[i] == item) {
        Vexabase_ArraylistRemove(m_list, i);
        break;
      }
    }
    ReleaseItemData(static_cast<Item*>(item));
  }

  // Deletes and frees the item at a position of the ordered list; a position
  // outside the list changes nothing.
  virtual void DeleteItem(VmapEngine* /*engine*/, int32_t index, bool lock) {
    Guard g(this, lock);
    if (index < 0 || index >= m_list->count) return;
    auto* item = static_cast<Item*>(m_list->items[index]);
    // Only the key-table entry that names this very item goes: a stale second
    // item under the same key must not take the live one's entry with it.
    const char* key = GetKeyStr(item);
    if (key != nullptr && Vexabase_HashTableLookup(m_table, key) == item) Vexabase_HashTableRemove(m_table, key);
    Vexabase_ArraylistRemove(m_list, index);
    ReleaseItemData(item);
  }

  // Inserts only when no item with the same key is found through the
  // (possibly overridden) GetItem, which may drop a stale item first.
  virtual bool InsertNotExistedItem(VmapEngine* engine, Item* item, bool lock, bool noEvict) {
    Guard g(this, lock);
    if (item == nullptr) return false;
    if (GetItem(engine, GetKeyStr(item), false) != nullptr) return false;
    return InsertItem(engine, item, false, noEvict);
  }

  virtual void ReleaseItemData(Item* item) = 0;
  virtual const char* GetKeyStr(const Item* item) const = 0;

  void Lock() { Vexabase_LockMutex(m_lock); }
  void UnLock() { Vexabase_UnlockMutex(m_lock); }

  // Frees every item, oldest first, and empties both tables.
  void Reset() {
    Guard g(this, true);
    for (int32_t i = 0; i < m_list->count; ++i) ReleaseItemData(static_cast<Item*>(m_list->items[i]));
    Vexabase_ArraylistClear(m_list);
    Vexabase_HashTableFree(m_table);
    m_table = Vexabase_HashTableNew(Vexabase_StringHashSpread, Vexabase_StringEqual);
  }

  int32_t Size(VmapEngine* /*engine*/ = nullptr) {
    Guard g(this, true);
    return m_list->count;
  }
  int32_t Capacity() const { return m_capacity; }

 protected:
  // Holds the cache lock for a scope when asked to.
  class Guard {
   public:
    Guard(MemoryCache* c, bool on) : m_cache(on ? c : nullptr) {
      if (m_cache != nullptr) m_cache->Lock();
    }
    ~Guard() {
      if (m_cache != nullptr) m_cache->UnLock();
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    MemoryCache* m_cache;
  };

  // Appends without any test; the caller holds the lock.
  bool Append(Item* item) {
    const char* key = GetKeyStr(item);
    if (key == nullptr || !Vexabase_ArraylistAppend(m_list, item)) return false;
    if (!Vexabase_HashTableInsert(m_table, const_cast<char*>(key), item)) {
      Vexabase_ArraylistRemove(m_list, m_list->count - 1);
      return false;
    }
    return true;
  }
  // The item at a list position; the caller holds the lock.
  Item* ItemAt(int32_t index) const { return static_cast<Item*>(m_list->items[index]); }
  int32_t CountLocked() const { return m_list->count; }
  // Deletes, oldest first, every item that `keep` does not claim; the
  // position advances only past kept items. The caller holds the lock.
  // Returns how many were deleted.
  template <class Keep>
  int32_t DeleteItemsNotKeptLocked(VmapEngine* engine, const Keep& keep) {
    int32_t deleted = 0;
    for (int32_t i = 0; i < CountLocked();) {
      if (keep(*ItemAt(i))) {
        ++i;
      } else {
        MemoryCache::DeleteItem(engine, i, false);
        ++deleted;
      }
    }
    return deleted;
  }

  VexabaseArrayList* m_list;
  VexabaseHashTable* m_table;
  int32_t m_capacity;
  VexabaseMutex m_lock;
};
