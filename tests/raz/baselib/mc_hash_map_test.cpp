/*
 * Checks a chained hash map that takes its entries from fixed-size blocks: how many buckets it
 * makes, where keys land, what a repeated key does and in which order a walk meets the entries.
 * The constructor takes the entries per block, then the bucket count asked for. Small cases pin
 * exact buckets and block counts, and the last test replays thousands of random inserts against
 * standard containers.
 */
#include "raz/baselib/mc_hash_map.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace {

using IntMap = mcHashMap<HashNum<int>, int>;

std::vector<int> Values(const IntMap& map) {
  std::vector<int> out;
  // The loop header has no step because GetNextAssoc hands out the current value and moves pos on,
  // to null after the last entry.
  for (auto pos = map.GetStartPosition(); pos != nullptr;) {
    int v = 0;
    map.GetNextAssoc(pos, v);
    out.push_back(v);
  }
  return out;
}

}  // namespace

TEST(McHashMap, BucketCountIsAPowerOfTwoOrElse128) {
  struct Row {
    int asked;
    uint32_t mask;
  };
  // 100 is not a power of two; 0 and negatives must not make an empty table.
  for (const Row& r : {Row{256, 255}, Row{100, 127}, Row{1, 0}, Row{0, 127}, Row{-4, 127}, Row{1024, 1023}}) {
    // The mask is the bucket count less one: 100 falls back to 128 buckets and so to 127, while 1
    // is a power of two and gives a single bucket with mask 0.
    IntMap map(16, r.asked);
    EXPECT_EQ(map.GetMask(), r.mask) << r.asked;
  }
}

TEST(McHashMap, KeysHashIntoTheirBuckets) {
  struct Row {
    int key;
    uint32_t bucket;
  };
  for (const Row& r : {Row{1, 33}, Row{256, 8}, Row{0x12345, 255}, Row{-1, 224}}) {
    EXPECT_EQ(HashNum<int>(r.key).Bucket(255), r.bucket) << r.key;
  }
}

TEST(McHashMap, DuplicateKeyShadowsTheEarlierEntryButBothStay) {
  IntMap map(256, 256);
  ASSERT_NE(map.Insert(7, 1), nullptr);
  ASSERT_NE(map.Insert(7, 2), nullptr);
  int v = 0;
  EXPECT_TRUE(map.Lookup(7, v));
  EXPECT_EQ(v, 2);
  EXPECT_EQ(map.GetCount(), 2);
  // A new entry goes to the front of its chain, so Lookup stops at the newer value and a walk
  // still meets both.
  EXPECT_EQ(Values(map), (std::vector<int>{2, 1}));
  EXPECT_FALSE(map.Lookup(8, v));
}

TEST(McHashMap, IterationVisitsBucketsInAscendingOrderAcrossChains) {
  IntMap map(256, 256);
  map.Insert(0x12345, 30);  // bucket 255
  map.Insert(1, 10);        // bucket 33
  map.Insert(256, 5);       // bucket 8
  map.Insert(-1, 1);        // bucket 224
  EXPECT_EQ(Values(map), (std::vector<int>{5, 10, 1, 30}));
  std::vector<int32_t> keys;
  for (auto pos = map.GetStartPosition(); pos != nullptr;) {
    int32_t key = 0;
    int v = 0;
    map.GetNextAssoc(pos, key, v);
    keys.push_back(key);
  }
  EXPECT_EQ(keys, (std::vector<int32_t>{256, 1, -1, 0x12345}));
  IntMap::POSITION end = nullptr;
  int untouched = 99;
  // A null position is accepted: neither the position nor the output value is written.
  map.GetNextAssoc(end, untouched);
  EXPECT_EQ(untouched, 99);
  EXPECT_EQ(end, nullptr);
}

TEST(McHashMap, EntryPastTheBlockOpensASecondBlockThatRemoveAllReuses) {
  IntMap map(256, 256);
  for (int i = 0; i < 256; ++i) ASSERT_NE(map.Insert(i, i), nullptr);
  EXPECT_EQ(map.BlockCount(), 1);
  map.Insert(256, 256);
  EXPECT_EQ(map.BlockCount(), 2);
  map.RemoveAll();
  EXPECT_EQ(map.GetCount(), 0);
  EXPECT_EQ(map.GetStartPosition(), nullptr);
  int v = 0;
  EXPECT_FALSE(map.Lookup(3, v));
  // 257 entries need two blocks of 256, so a count still at 2 afterwards shows that refilling adds
  // none to those opened before RemoveAll.
  for (int i = 0; i < 257; ++i) ASSERT_NE(map.Insert(i * 3, i), nullptr);
  EXPECT_EQ(map.BlockCount(), 2);
  EXPECT_EQ(map.GetCount(), 257);
  EXPECT_TRUE(map.Lookup(256 * 3, v));
  EXPECT_EQ(v, 256);
}

TEST(McHashMap, HoldsSixteenBitAndPointerValues) {
  mcHashMap<HashNum<int>, unsigned short> codes(8, 16);
  codes.Insert(-5, 0xFFFF);
  unsigned short c = 0;
  EXPECT_TRUE(codes.Lookup(-5, c));
  EXPECT_EQ(c, 0xFFFF);

  unsigned short text[] = {u'a', 0};
  mcHashMap<HashNum<int>, unsigned short*> names(8, 16);
  // The map stores the pointer and not the text, so the array must outlive its entry.
  names.Insert(110000, text);
  unsigned short* got = nullptr;
  EXPECT_TRUE(names.Lookup(110000, got));
  EXPECT_EQ(got, text);
}

TEST(McHashMap, ZeroEntriesPerBlockRefusesInsertAndLeavesTheMapEmpty) {
  IntMap map(0, 256);
  EXPECT_EQ(map.Insert(1, 1), nullptr);
  EXPECT_EQ(map.GetCount(), 0);
  EXPECT_EQ(map.GetStartPosition(), nullptr);
}

// Against a plain model, at sizes where every bucket holds long chains:
// Lookup gives the newest value of each key, misses stay misses, and
// iteration still visits the buckets in ascending order, each chain newest
// first, through growth of the look-up index and after RemoveAll.
TEST(McHashMap, LargeMapsMatchAModelOfNewestValuesAndBucketOrder) {
  std::mt19937 rng(11);
  IntMap map(64, 256);
  for (int round = 0; round < 3; ++round) {
    std::map<int, int> newest;
    std::vector<std::vector<std::pair<int, int>>> chains(256);  // per bucket, oldest first
    // Rounds of 5000, 9000 and 13000 entries average about 20 to 50 per bucket.
    const int n = 5000 + round * 4000;
    for (int i = 0; i < n; ++i) {
      // Dense ids, strided ids, negatives and repeats.
      const int key = (i % 3 == 0) ? static_cast<int>(rng() % 3000) - 1500 : static_cast<int>(rng() % 200000) * 4;
      ASSERT_NE(map.Insert(key, i), nullptr);
      newest[key] = i;
      // 255 must stay the mask of the 256 buckets asked for above, or the model sorts keys into
      // other chains than the map.
      chains[HashNum<int>(key).Bucket(255)].emplace_back(key, i);
    }
    ASSERT_EQ(map.GetCount(), n);
    for (const auto& [key, value] : newest) {
      int v = -1;
      ASSERT_TRUE(map.Lookup(key, v)) << key;
      ASSERT_EQ(v, value) << key;
    }
    // None of these can have been inserted: dense keys span -1500 to 1499, and the strided ones
    // are multiples of 4 from 0 to 799996.
    for (int probe : {-1501, 1501, 1503, 800001, INT32_MIN, INT32_MAX}) {
      int v = -1;
      EXPECT_FALSE(map.Lookup(probe, v)) << probe;
    }
    std::vector<int> expected;
    for (const auto& chain : chains) {
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) expected.push_back(it->second);
    }
    EXPECT_EQ(Values(map), expected);
    map.RemoveAll();
    int v = 0;
    EXPECT_FALSE(map.Lookup(newest.begin()->first, v));
  }
}
