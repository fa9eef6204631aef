/*
 * The remainder of a key's hash picks a bucket, and the chain there is searched, comparing stored
 * hashes first and asking the equality function only when they match. Insert may enlarge the
 * bucket array before it searches, relinking the existing entries; removals never shrink it.
 * Entries are released through one helper that first hands key and value to the registered free
 * functions. Callbacks run in the middle of a walk, so they must leave the table alone.
 */
#include "mapengine/base/base_hash_table.hpp"

#include "mapengine/base/base_memory.hpp"

#include <cstdint>
#include <cstdlib>

namespace {

// Bucket counts per size step, each about 1.5 times the one before.
constexpr int32_t kBucketCounts[] = {
    251,       383,       571,       863,       1291,      1933,       2909,       4373,
    6553,      9839,      14759,     22133,     33211,     49811,      74719,      112069,
    168127,    252193,    378289,    567407,    851131,    1276721,    1915057,    2872621,
    4308937,   6463399,   9695099,   14542651,  21813997,  32721001,   49081441,   73622251,
    110433383, 165650033, 248475107, 372712667, 559068997, 838603499, 1257905249, 1886857859};
constexpr int32_t kLastStep = static_cast<int32_t>(sizeof(kBucketCounts) / sizeof(kBucketCounts[0])) - 1;

// The modulo is unsigned, so the index lies between 0 and bucketCount - 1. It holds only for the
// current bucketCount: hash 1000 falls in bucket 247 of 251 but in bucket 234 of 383.
uint32_t BucketOf(const VexabaseHashTable* table, uint32_t hash) {
  return hash % static_cast<uint32_t>(table->bucketCount);
}

// The entry must already be unlinked, or its next pointer saved, because the node itself is freed.
// Null keys and values are passed on too, so a registered function must accept them where they
// occur.
void FreeEntry(const VexabaseHashTable* table, VexabaseHashTableEntry* entry) {
  if (table->keyFreeFunc != nullptr) table->keyFreeFunc(entry->key);
  if (table->valueFreeFunc != nullptr) table->valueFreeFunc(entry->value);
  std::free(entry);
}

// Grows the table once the load reaches one entry per three buckets. When the
// new bucket array cannot be had the table keeps its buckets and step; it stays
// correct, only its chains get longer.
void GrowIfDue(VexabaseHashTable* table) {
  // Integer division gives 0 while three times the entries is below the bucket count: 83 entries
  // in 251 buckets give 249 / 251 = 0, 84 give 252 / 251 = 1. With 84 stored, the next insert
  // moves to 383 buckets, even if it only replaces an entry.
  if (int64_t{table->entryCount} * 3 / table->bucketCount <= 0) return;
  const int32_t step = table->sizeStep + 1;
  // Past the last step the load test needs at least 628952620 entries, and ten times that exceeds
  // INT32_MAX, so the next line returns and the table stays at 1886857859 buckets.
  int64_t count = step <= kLastStep ? kBucketCounts[step] : int64_t{table->entryCount} * 10;
  if (count > INT32_MAX || count <= table->bucketCount) return;
  auto** buckets = static_cast<VexabaseHashTableEntry**>(
      Vexabase_calloc(static_cast<size_t>(count), sizeof(VexabaseHashTableEntry*)));
  if (buckets == nullptr) return;
  VexabaseHashTableEntry** old = table->buckets;
  const int32_t old_count = table->bucketCount;
  // BucketOf reads bucketCount from the table, so the new count must be in place before any entry
  // is moved.
  table->buckets = buckets;
  table->bucketCount = static_cast<int32_t>(count);
  table->sizeStep = step;
  for (int32_t i = 0; i < old_count; ++i) {
    VexabaseHashTableEntry* entry = old[i];
    while (entry != nullptr) {
      VexabaseHashTableEntry* next = entry->next;
      const uint32_t b = BucketOf(table, entry->hash);
      entry->next = buckets[b];
      buckets[b] = entry;
      entry = next;
    }
  }
  std::free(old);
}

}  // namespace

extern "C" {

VexabaseHashTable* Vexabase_HashTableNew(VexabaseHashFunc hash, VexabaseEqualFunc equal) {
  auto* table = static_cast<VexabaseHashTable*>(Vexabase_malloc(sizeof(VexabaseHashTable)));
  if (table == nullptr) return nullptr;
  table->buckets =
      static_cast<VexabaseHashTableEntry**>(Vexabase_calloc(kBucketCounts[0], sizeof(VexabaseHashTableEntry*)));
  if (table->buckets == nullptr) {
    std::free(table);
    return nullptr;
  }
  table->bucketCount = kBucketCounts[0];
  table->hashFunc = hash;
  table->equalFunc = equal;
  table->keyFreeFunc = nullptr;
  table->valueFreeFunc = nullptr;
  table->entryCount = 0;
  table->sizeStep = 0;
  return table;
}

// Applies to entries already stored as well. A null function leaves the keys or the values for the
// caller to free.
void Vexabase_HashTableRegisterFreeFunc(VexabaseHashTable* table, VexabaseFreeFunc keyFree, VexabaseFreeFunc valueFree) {
  if (table == nullptr) return;
  table->keyFreeFunc = keyFree;
  table->valueFreeFunc = valueFree;
}

int Vexabase_HashTableInsert(VexabaseHashTable* table, void* key, void* value) {
  if (table == nullptr) return 0;
  GrowIfDue(table);
  const uint32_t hash = table->hashFunc(key);
  const uint32_t b = BucketOf(table, hash);
  for (VexabaseHashTableEntry* entry = table->buckets[b]; entry != nullptr; entry = entry->next) {
    if (entry->hash == hash && table->equalFunc(entry->key, key) != 0) {
      // A caller handing in the stored pointer again must not see it freed.
      if (table->valueFreeFunc != nullptr && entry->value != value) table->valueFreeFunc(entry->value);
      if (table->keyFreeFunc != nullptr && entry->key != key) table->keyFreeFunc(entry->key);
      // The old key may just have been freed, so the entry must take the new one. The stored hash
      // still fits, as equal keys hash alike.
      entry->key = key;
      entry->value = value;
      return 1;
    }
  }
  if (table->entryCount == INT32_MAX) return 0;
  auto* entry = static_cast<VexabaseHashTableEntry*>(std::malloc(sizeof(VexabaseHashTableEntry)));
  if (entry == nullptr) return 0;
  entry->key = key;
  entry->value = value;
  entry->hash = hash;
  entry->next = table->buckets[b];
  table->buckets[b] = entry;
  ++table->entryCount;
  return 1;
}

// The sought key is the first argument of the equality function here but the second in Insert, so
// that function must be symmetric.
void* Vexabase_HashTableLookup(VexabaseHashTable* table, const void* key) {
  if (table == nullptr) return nullptr;
  const uint32_t hash = table->hashFunc(key);
  for (VexabaseHashTableEntry* entry = table->buckets[BucketOf(table, hash)]; entry != nullptr; entry = entry->next) {
    if (entry->hash == hash && table->equalFunc(key, entry->key) != 0) return entry->value;
  }
  return nullptr;
}

int Vexabase_HashTableRemove(VexabaseHashTable* table, const void* key) {
  if (table == nullptr) return 0;
  const uint32_t hash = table->hashFunc(key);
  // link addresses the pointer that leads to entry, either the bucket head or the previous entry's
  // next, so unlinking the first entry needs no special case.
  VexabaseHashTableEntry** link = &table->buckets[BucketOf(table, hash)];
  for (VexabaseHashTableEntry* entry = *link; entry != nullptr; link = &entry->next, entry = *link) {
    if (entry->hash == hash && table->equalFunc(key, entry->key) != 0) {
      *link = entry->next;
      --table->entryCount;
      FreeEntry(table, entry);
      return 1;
    }
  }
  return 0;
}

int32_t Vexabase_HashTableNumEntries(const VexabaseHashTable* table) { return table == nullptr ? 0 : table->entryCount; }

void Vexabase_HashTableForEach(VexabaseHashTable* table, VexabaseHashTableForEachFunc function, void* user) {
  if (table == nullptr || function == nullptr) return;
  for (int32_t i = 0; i < table->bucketCount; ++i) {
    for (VexabaseHashTableEntry* entry = table->buckets[i]; entry != nullptr; entry = entry->next) {
      function(entry->key, entry->value, user);
    }
  }
}

int32_t Vexabase_HashTableForEachRemove(VexabaseHashTable* table, VexabaseHashTablePredicate predicate, void* user) {
  if (table == nullptr || predicate == nullptr) return 0;
  int32_t removed = 0;
  for (int32_t i = 0; i < table->bucketCount; ++i) {
    VexabaseHashTableEntry** link = &table->buckets[i];
    while (*link != nullptr) {
      VexabaseHashTableEntry* entry = *link;
      if (predicate(entry->key, entry->value, user) != 0) {
        *link = entry->next;
        --table->entryCount;
        FreeEntry(table, entry);
        ++removed;
      } else {
        // Advances only when the entry stays. In a chain A, B, C with B removed, link still
        // addresses A's next, which now leads to C, so C is tested in the following turn.
        link = &entry->next;
      }
    }
  }
  return removed;
}

void Vexabase_HashTableRemoveAll(VexabaseHashTable* table) {
  if (table == nullptr) return;
  for (int32_t i = 0; i < table->bucketCount; ++i) {
    VexabaseHashTableEntry* entry = table->buckets[i];
    table->buckets[i] = nullptr;
    while (entry != nullptr) {
      VexabaseHashTableEntry* next = entry->next;
      FreeEntry(table, entry);
      entry = next;
    }
  }
  table->entryCount = 0;
}

void Vexabase_HashTableFree(VexabaseHashTable* table) {
  if (table == nullptr) return;
  Vexabase_HashTableRemoveAll(table);
  std::free(table->buckets);
  std::free(table);
}

}  // extern "C"
