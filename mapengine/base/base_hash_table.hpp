#pragma once
// The chained hash table of untyped keys and values. Keys and values are
// pointer-sized; integer keys are stored directly in the key slot. The table
// owns its entries and, through the free functions its owner registers, may
// own keys and values. It takes no lock. Keys that are equal must hash alike
// (true of every ready-made pair): equality is asked only of entries whose
// stored hash matches.

#include <cstdint>

extern "C" {

typedef uint32_t (*VexabaseHashFunc)(const void* key);
// Nonzero when the two keys are equal.
typedef int (*VexabaseEqualFunc)(const void* a, const void* b);
typedef void (*VexabaseFreeFunc)(void* pointer);
typedef void (*VexabaseHashTableForEachFunc)(void* key, void* value, void* user);
// Nonzero removes the entry.
typedef int (*VexabaseHashTablePredicate)(void* key, void* value, void* user);

struct VexabaseHashTableEntry {
  void* key;
  void* value;
  VexabaseHashTableEntry* next;
  // hash(key), kept so growth never reads the keys again.
  uint32_t hash;
};

struct VexabaseHashTable {
  VexabaseHashTableEntry** buckets;
  int32_t bucketCount;
  VexabaseHashFunc hashFunc;
  VexabaseEqualFunc equalFunc;
  VexabaseFreeFunc keyFreeFunc;
  VexabaseFreeFunc valueFreeFunc;
  int32_t entryCount;
  int32_t sizeStep;
};

// 251 buckets, no entries, no free functions. Null when memory runs out.
VexabaseHashTable* Vexabase_HashTableNew(VexabaseHashFunc hash, VexabaseEqualFunc equal);
void Vexabase_HashTableRegisterFreeFunc(VexabaseHashTable* table, VexabaseFreeFunc keyFree, VexabaseFreeFunc valueFree);
// Stores value under key; an entry with an equal key gets the new key and
// value in place and its old ones go to the free functions (a pointer handed
// in again is not freed). 1 when stored; 0 when memory for a new entry ran out
// (the table is unchanged and the caller still owns key and value).
int Vexabase_HashTableInsert(VexabaseHashTable* table, void* key, void* value);
// The value stored under key; null when absent (a stored null looks the same).
void* Vexabase_HashTableLookup(VexabaseHashTable* table, const void* key);
// 1 when an entry was removed and freed, 0 when absent.
int Vexabase_HashTableRemove(VexabaseHashTable* table, const void* key);
int32_t Vexabase_HashTableNumEntries(const VexabaseHashTable* table);
// Table order: bucket 0 upward, each chain from its head. The function must
// not change the table.
void Vexabase_HashTableForEach(VexabaseHashTable* table, VexabaseHashTableForEachFunc function, void* user);
// Removes and frees each entry the predicate accepts; returns how many.
int32_t Vexabase_HashTableForEachRemove(VexabaseHashTable* table, VexabaseHashTablePredicate predicate, void* user);
// Removes every entry; the buckets and the size step stay.
void Vexabase_HashTableRemoveAll(VexabaseHashTable* table);
void Vexabase_HashTableFree(VexabaseHashTable* table);

}  // extern "C"
