#include "mapengine/base/containers/telvoran_hashmap.hpp"

#include "mapengine/base/log_capture.hpp"

#include <gtest/gtest.h>

#include "mapengine/base/containers/telvoran_vector.hpp"
#include "tests/support/mapengine/hashmap_slots.hpp"

#include <map>
#include <set>
#include <vector>

using IntMap = telvoran::Hashmap<int, int>;

namespace {
std::multiset<int> Walk(const IntMap& m) {
  std::multiset<int> keys;
  IntMap::iterator it;
  it.reset(m);
  while (it.next()) keys.insert(it.key());
  return keys;
}
}  // namespace

TEST(TelvoranHashmap, DefaultHasherMixesInSixtyFourBits) {
  // Reference values from an independent big-integer evaluation of the mix.
  const telvoran::DefaultHasher<int> h;
  EXPECT_EQ(h(0), 0x1b0c4db8bd927ull);
  EXPECT_EQ(h(1), 0x1b0c7044081b6ull);
  EXPECT_EQ(h(-1), 0x1b0c74ea2c182ull);
}

TEST(TelvoranHashmap, HoldsTwelveInSixteenSlotsAndGrowsForTheThirteenth) {
  IntMap m;
  EXPECT_EQ(m.capacity(), 16u);
  for (int k = 0; k < 12; ++k) m.set(k * 7, k);
  EXPECT_EQ(m.capacity(), 16u);
  m.set(1000, 1);
  EXPECT_EQ(m.capacity(), 32u);
  EXPECT_EQ(m.size(), 13u);
  for (int k = 0; k < 12; ++k) EXPECT_EQ(m.get(k * 7, -1), k);
}

// setEach leaves the map as set() pair by pair would: the same entries in
// the same slots, and the same growth, also when the pairs pass the load
// limit or name a key twice.
TEST(TelvoranHashmap, SetEachMatchesSetPairByPair) {
  using Pair = telvoran::pair<int, int>;
  struct Case {
    const char* what;
    int held;  // keys 0, 5, 10, ... set before
    std::vector<Pair> pairs;
  };
  const Case cases[] = {
      {"into an empty map", 0, {{3, 30}, {19, 190}, {35, 350}}},
      {"over held keys", 4, {{5, 50}, {0, 1}, {7, 70}}},
      {"a key twice, the later value wins", 2, {{9, 1}, {9, 2}}},
      {"up to the limit", 9, {{1, 1}, {2, 2}, {3, 3}}},
      {"past the limit: grows", 10, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
      {"none", 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IntMap one_by_one, together;
    for (int k = 0; k < c.held; ++k) {
      one_by_one.set(5 * k, k);
      together.set(5 * k, k);
    }
    for (const Pair& p : c.pairs) one_by_one.set(p.first, p.second);
    together.setEach(c.pairs.data(), c.pairs.size());
    EXPECT_EQ(together.size(), one_by_one.size());
    EXPECT_EQ(together.capacity(), one_by_one.capacity());
    test_support::ExpectSameSlots(one_by_one, together);
  }
}

// A copy made into storage of its own keeps every entry in the slot it had,
// so a walk meets them in the same order; sets and removes then work on the
// copy alone, and growth moves it to the heap and leaves the storage alone
// (a free of it shows under the sanitizers).
TEST(TelvoranHashmap, CopyIntoStorageKeepsTheSlotsAndLeavesTheStorageToItsOwner) {
  IntMap source;
  for (int k = 0; k < 9; ++k) source.set(k * 13, k);
  source.remove(26);
  const std::uint64_t bytes = IntMap::copyBytes(source);
  EXPECT_EQ(bytes, 16 * sizeof(IntMap::Entry) + 2);
  alignas(16) unsigned char storage[16 * sizeof(IntMap::Entry) + 16];
  {
    IntMap copy{IntMap::NoStorage{}};
    EXPECT_EQ(copy.capacity(), 0u);
    copy.copyInto(source, storage);
    EXPECT_EQ(copy.size(), source.size());
    test_support::ExpectSameSlots(source, copy);
    copy.set(26, 99);
    copy.remove(0);
    EXPECT_EQ(copy.get(26, -1), 99);
    EXPECT_FALSE(copy.contains(0));
    EXPECT_FALSE(source.contains(26));
    EXPECT_TRUE(source.contains(0));
    for (int k = 100; k < 110; ++k) copy.set(k, k);  // grows onto the heap
    EXPECT_EQ(copy.capacity(), 32u);
    EXPECT_EQ(copy.get(104, -1), 104);
    EXPECT_EQ(copy.get(13, -1), 1);
  }
  // A copy of a map without storage stays without storage.
  const IntMap empty{IntMap::NoStorage{}};
  EXPECT_EQ(IntMap::copyBytes(empty), 0u);
  IntMap none{IntMap::NoStorage{}};
  none.copyInto(empty, nullptr);
  EXPECT_EQ(none.capacity(), 0u);
  none.set(3, 30);
  EXPECT_EQ(none.get(3, -1), 30);
}

TEST(TelvoranHashmap, InsertKeepsAnExistingValueAndReportsIt) {
  IntMap m;
  EXPECT_TRUE(m.insert(4, 40, nullptr));
  IntMap::iterator found;
  EXPECT_FALSE(m.insert(4, 41, &found));
  EXPECT_EQ(found.key(), 4);
  EXPECT_EQ(found.value(), 40);
  m.set(4, 42);
  ASSERT_TRUE(m.find(4, found));
  EXPECT_EQ(found.value(), 42);
  EXPECT_FALSE(m.find(5, found));
  // An iterator filled by find carries no walk.
  telvoran::LogCapture log;
  EXPECT_FALSE(found.next());
  EXPECT_TRUE(log.contains("Vmap4decoder hashmap next() : m_data == NULL !!!"));
}

TEST(TelvoranHashmap, RemovingFromAClusterKeepsTheRestFindable) {
  // Keys chosen to share home slots in a 16-slot map form long clusters.
  IntMap m;
  const telvoran::DefaultHasher<int> h;
  std::vector<int> same_home;
  for (int k = 0; same_home.size() < 5; ++k) {
    if (h(k) % 16 == 3) same_home.push_back(k);
  }
  for (int k : same_home) m.set(k, k + 1);
  m.set(-77, 1);
  for (size_t drop = 0; drop < same_home.size(); ++drop) {
    IntMap copy(m);
    ASSERT_TRUE(copy.remove(same_home[drop]));
    EXPECT_FALSE(copy.remove(same_home[drop]));
    for (int k : same_home) EXPECT_EQ(copy.contains(k), k != same_home[drop]) << k;
    EXPECT_EQ(copy.size(), m.size() - 1);
  }
}

TEST(TelvoranHashmap, RemovingFromAClusterThatWrapsKeepsTheRestFindable) {
  // Keys at home in the last two of 16 slots run on over slot 0: closing a
  // gap must tell the homes apart across the end of the slots.
  const telvoran::DefaultHasher<int> h;
  std::vector<int> keys;
  for (int k = 0; keys.size() < 7; ++k) {
    if (h(k) % 16 == 14 || h(k) % 16 == 15 || (h(k) % 16 == 0 && keys.size() == 4)) keys.push_back(k);
  }
  IntMap m;
  for (int k : keys) m.set(k, k * 3);
  for (size_t drop = 0; drop < keys.size(); ++drop) {
    IntMap copy(m);
    ASSERT_TRUE(copy.remove(keys[drop]));
    std::multiset<int> expected;
    for (int k : keys) {
      if (k == keys[drop]) continue;
      EXPECT_EQ(copy.get(k, -1), k * 3) << k;
      expected.insert(k);
    }
    EXPECT_FALSE(copy.contains(keys[drop]));
    EXPECT_EQ(Walk(copy), expected);
  }
}

TEST(TelvoranHashmap, WalkVisitsEveryRemainingKeyOnce) {
  IntMap m;
  std::multiset<int> expected;
  for (int k = -50; k < 150; k += 3) {
    m.set(k, k);
    expected.insert(k);
  }
  for (int k = -50; k < 150; k += 9) {
    m.remove(k);
    expected.erase(k);
  }
  EXPECT_EQ(Walk(m), expected);
  IntMap::iterator it;
  it.reset(m);
  ASSERT_TRUE(it.next());
  m.erase(it);
  EXPECT_EQ(m.size(), expected.size() - 1);
  IntMap empty;
  EXPECT_TRUE(Walk(empty).empty());
}

TEST(TelvoranHashmap, PointerValuesAreNotOwned) {
  telvoran::vector<telvoran::pair<int, int>> pairs;
  pairs.push_back({1, 2});
  telvoran::Hashmap<int, telvoran::vector<telvoran::pair<int, int>>*> m;
  m.set(9, &pairs);
  EXPECT_EQ(m.get(9, nullptr)->size(), 1u);
}
