/*
 * Checks a chained hash table together with the hash and compare functions it is built on. Integer
 * keys carried in pointers make bucket positions predictable, so growth and walking order can be
 * worked out by hand. Ownership is tested in two ways: a counting free function records which
 * pointers the table releases, and heap strings let a memory checker see double frees and leaks.
 * The last two tests call the key functions without a table.
 */
#include "mapengine/base/base_hash_table.hpp"

#include "mapengine/base/base_key_funcs.hpp"
#include "mapengine/base/base_memory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

void* HashP(intptr_t v) { return reinterpret_cast<void*>(v); }
intptr_t HashV(const void* p) { return reinterpret_cast<intptr_t>(p); }

// Allocates with `Vexabase_malloc` because the table releases these copies through
// `Vexabase_MemFreeFunc`. The extra byte carries the terminator.
char* Dup(const std::string& s) {
  char* copy = static_cast<char*>(Vexabase_malloc(s.size() + 1));
  std::memcpy(copy, s.c_str(), s.size() + 1);
  return copy;
}

// Counts how often each pointer is freed (and frees nothing).
std::map<intptr_t, int> g_freed;
void CountFree(void* p) { ++g_freed[HashV(p)]; }

}  // namespace

TEST(HashTable, GrowsAtOneEntryPerThreeBuckets) {
  VexabaseHashTable* t = Vexabase_HashTableNew(Vexabase_IntHash, Vexabase_IntEqual);
  // The last of these insertions still finds 83 entries, and 83 * 3 = 249 is below 251. The next
  // one finds 84, and 84 * 3 = 252 is enough to grow.
  for (int i = 0; i < 84; ++i) Vexabase_HashTableInsert(t, HashP(i), HashP(i + 1000));
  EXPECT_EQ(t->bucketCount, 251);
  // Growth is tested before the insertion, also one that replaces a key.
  Vexabase_HashTableInsert(t, HashP(3), HashP(3));
  EXPECT_EQ(t->bucketCount, 383);
  EXPECT_EQ(t->sizeStep, 1);
  EXPECT_EQ(Vexabase_HashTableNumEntries(t), 84);
  for (int i = 0; i < 84; ++i) EXPECT_EQ(HashV(Vexabase_HashTableLookup(t, HashP(i))), i == 3 ? 3 : i + 1000) << i;
  Vexabase_HashTableFree(t);
}

TEST(HashTable, ReplacingAKeyFreesOldKeyAndValueOnce) {
  // The counts are global, so they are cleared to keep earlier runs out of this test.
  g_freed.clear();
  VexabaseHashTable* t = Vexabase_HashTableNew(Vexabase_IntHash, Vexabase_IntEqual);
  Vexabase_HashTableRegisterFreeFunc(t, CountFree, CountFree);
  // Two distinct key objects that compare equal (same low 32 bits).
  const intptr_t key_a = 7, key_b = 0x100000007;
  Vexabase_HashTableInsert(t, HashP(key_a), HashP(70));
  // The table takes over the new key object as well as the new value, so the old key is the one
  // freed. The stored key is `key_b` from here on.
  Vexabase_HashTableInsert(t, HashP(key_b), HashP(71));
  EXPECT_EQ(Vexabase_HashTableNumEntries(t), 1);
  EXPECT_EQ(g_freed[key_a], 1);
  EXPECT_EQ(g_freed[70], 1);
  EXPECT_EQ(HashV(Vexabase_HashTableLookup(t, HashP(7))), 71);
  // Handing in the stored key and value objects again frees neither.
  Vexabase_HashTableInsert(t, HashP(key_b), HashP(71));
  EXPECT_EQ(g_freed[key_b], 0);
  EXPECT_EQ(g_freed[71], 0);
  EXPECT_EQ(Vexabase_HashTableNumEntries(t), 1);
  // The key passed in only has to compare equal. What gets freed is the stored `key_b`, not the
  // argument.
  EXPECT_EQ(Vexabase_HashTableRemove(t, HashP(7)), 1);
  EXPECT_EQ(g_freed[key_b], 1);
  EXPECT_EQ(g_freed[71], 1);
  EXPECT_EQ(Vexabase_HashTableRemove(t, HashP(7)), 0);
  Vexabase_HashTableFree(t);
}

TEST(HashTable, OwnsTextKeyCopiesAndFreesThemOnReplaceAndRemove) {
  // Run under ASan/LSan: a double free or a leaked key copy fails the test.
  VexabaseHashTable* t = Vexabase_HashTableNew(Vexabase_StringHash, Vexabase_StringEqual);
  Vexabase_HashTableRegisterFreeFunc(t, Vexabase_MemFreeFunc, Vexabase_MemFreeFunc);
  for (int i = 0; i < 500; ++i) Vexabase_HashTableInsert(t, Dup("grid-" + std::to_string(i)), Dup("v"));
  // The table already holds an equal key, so the first "grid-5" copy and its "v" are released and
  // the count stays at 500.
  Vexabase_HashTableInsert(t, Dup("grid-5"), Dup("new"));
  EXPECT_EQ(Vexabase_HashTableNumEntries(t), 500);
  // A lookup only reads its key, so a string literal will do here even though stored keys must be
  // heap copies.
  EXPECT_STREQ(static_cast<char*>(Vexabase_HashTableLookup(t, "grid-5")), "new");
  EXPECT_EQ(Vexabase_HashTableLookup(t, "grid-500"), nullptr);
  // A length of 6 is "grid-" plus one digit. A nonzero result from the callback removes the entry.
  const int removed = Vexabase_HashTableForEachRemove(
      t, [](void* key, void*, void*) { return std::strlen(static_cast<char*>(key)) == 6 ? 1 : 0; }, nullptr);
  EXPECT_EQ(removed, 10);  // grid-0 .. grid-9
  EXPECT_EQ(Vexabase_HashTableNumEntries(t), 490);
  const int32_t buckets = t->bucketCount;
  Vexabase_HashTableRemoveAll(t);
  EXPECT_EQ(Vexabase_HashTableNumEntries(t), 0);
  // Emptying the table keeps its grown bucket array.
  EXPECT_EQ(t->bucketCount, buckets);
  Vexabase_HashTableFree(t);
}

TEST(HashTable, WalksInBucketThenChainOrder) {
  VexabaseHashTable* t = Vexabase_HashTableNew(Vexabase_IntHash, Vexabase_IntEqual);
  // 3 and 254 share bucket 3; the later insertion heads the chain.
  for (intptr_t k : {254, 3, 1, 251}) Vexabase_HashTableInsert(t, HashP(k), HashP(0));
  std::vector<intptr_t> order;
  Vexabase_HashTableForEach(
      t, [](void* key, void*, void* user) { static_cast<std::vector<intptr_t>*>(user)->push_back(HashV(key)); }, &order);
  // With 251 buckets, key 251 falls in bucket 0, 1 in bucket 1, and both 3 and 254 in bucket 3.
  // Key 3 went in after 254 and so comes first there.
  EXPECT_EQ(order, (std::vector<intptr_t>{251, 1, 3, 254}));
  Vexabase_HashTableFree(t);
}

TEST(KeyFuncs, SpreadTextHashKeepsGridNamesApart) {
  // Grid names: digits 0-3 per level, then the data kind. The shift/xor hash
  // maps many of them to one value; the spread hash must keep them apart.
  std::vector<uint32_t> spread, shift;
  for (int i = 0; i < 20000; ++i) {
    std::string name;
    // Writes `i` in base 4, lowest digit first. Fourteen digits hold every `i` below 20000, so all
    // names differ and a repeated hash value is a true collision.
    for (int d = 0, v = i; d < 14; ++d, v /= 4) name.push_back(char('0' + v % 4));
    name += "-" + std::to_string(i % 10);
    spread.push_back(Vexabase_StringHashSpread(name.c_str()));
    shift.push_back(Vexabase_StringHash(name.c_str()));
  }
  // Takes a copy because sorting reorders it; `std::unique` drops only neighbouring duplicates, so
  // the sort has to come first.
  auto distinct = [](std::vector<uint32_t> v) {
    std::sort(v.begin(), v.end());
    return std::unique(v.begin(), v.end()) - v.begin();
  };
  // Leaves room for at most ten lost values among 20000 names.
  EXPECT_GE(distinct(spread), 19990);
  EXPECT_LT(distinct(shift), 19990);  // what the spread hash is for
  // The same text at another address must hash alike, so the hash depends on the characters and
  // not on the pointer.
  EXPECT_EQ(Vexabase_StringHashSpread(std::string("grid-7").c_str()), Vexabase_StringHashSpread("grid-7"));
  EXPECT_NE(Vexabase_StringHashSpread(""), Vexabase_StringHashSpread("0"));
}

TEST(KeyFuncs, HashesAndComparesByTheirOwnRules) {
  EXPECT_EQ(Vexabase_StringHash(""), 5381u);
  // One step is (h << 5) ^ h ^ c, starting from 5381, the value an empty string keeps.
  EXPECT_EQ(Vexabase_StringHash("a"), ((5381u << 5) ^ 5381u ^ 'a'));
  const uint16_t wide[] = {'a', 0};
  EXPECT_EQ(Vexabase_StringHashWchar(wide), Vexabase_StringHash("a"));
  const uint16_t wide2[] = {'a', 'b', 0};
  EXPECT_EQ(Vexabase_StringEqualWchar(wide, wide), 1);
  EXPECT_EQ(Vexabase_StringEqualWchar(wide, wide2), 0);
  EXPECT_EQ(Vexabase_StringEqual("ab", "ab"), 1);
  EXPECT_EQ(Vexabase_StringEqual("ab", "abc"), 0);
  EXPECT_EQ(Vexabase_IntCompare(HashP(-1), HashP(1)), -1);
  // As an address, -1 has all bits set and is the highest one, so the order is the reverse of the
  // signed comparison above.
  EXPECT_EQ(Vexabase_PointerCompare(HashP(-1), HashP(1)), 1);  // unsigned address order
  EXPECT_EQ(Vexabase_IntEqual(HashP(0x100000005), HashP(5)), 1);  // 32-bit values
  EXPECT_EQ(Vexabase_PointerEqual(HashP(0x100000005), HashP(5)), 0);
  const int32_t a = -3, b = 2;
  // This one takes pointers to the integers, while `Vexabase_IntCompare` takes integers stored in
  // the pointers. The result is a sign, not the difference of -5.
  EXPECT_EQ(Vexabase_IntCompareFunc(&a, &b), -1);
  EXPECT_EQ(Vexabase_IntCompareFunc(&b, &a), 1);
}
