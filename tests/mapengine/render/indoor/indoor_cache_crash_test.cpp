// The indoor cache whose writer dies before any single change of its files:
// reopened, every floor reads the bytes of its last acknowledged store or,
// for the store in flight, of that one; a removal has taken effect or not;
// nothing is served under another floor's key, and the cache keeps storing.

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mapengine/render/indoor/indoor_cache.hpp"
#include "tests/mapengine/data/store/crash_window.hpp"

namespace {

using crash_window::GenerationOf;
using crash_window::PayloadFor;

TEST(IndoorCacheCrash, AStopBeforeAnyWriteLosesNothingAcknowledgedAndLaterUseStaysSound) {
  // Floors of one to three 5000-byte blocks, so that stores and removals
  // give blocks up and take them again.
  constexpr size_t kMax = 14000;
  std::unique_ptr<IndoorCache> cache;
  crash_window::Store store;
  store.open = [&cache](const std::string& folder) {
    cache = std::make_unique<IndoorCache>(folder, "v4_indoor_db");
    cache->setBlockCount(8);
    cache->setBlockSize(5000);
    cache->setMaxItemCount(3000);
    cache->open();
  };
  store.close = [&cache] { cache.reset(); };
  store.put = [&cache](const std::string& key, int gen) {
    const std::string bytes = PayloadFor(key, static_cast<uint32_t>(gen), kMax);
    IndoorIndexItem item;
    item.setBuildingId(key.substr(0, key.find('_')));
    item.floor = static_cast<int16_t>(std::stoi(key.substr(key.find('_') + 1)));
    item.dataSize = static_cast<int32_t>(bytes.size());
    item.version = 7;
    item.storeTime = 1700000000;
    item.updateIndexKey();
    const CacheStoreResult r = cache->storeItem(item, reinterpret_cast<const uint8_t*>(bytes.data()));
    return r == CacheStoreResult::kStoredNew || r == CacheStoreResult::kReplaced;
  };
  store.remove = [&cache](const std::string& key) { cache->removeItem(key); };
  store.get = [&cache](const std::string& key) {
    const auto bytes = cache->getCacheBuffer(key);
    return GenerationOf(bytes ? std::string(bytes->begin(), bytes->end()) : std::string(), key, kMax);
  };
  std::vector<std::string> keys;
  for (int building = 0; building < 6; ++building) {
    for (int floor = 1; floor <= 2; ++floor) {
      keys.push_back(IndoorIndexItem::FloorKey("B" + std::to_string(building), floor));
    }
  }
  crash_window::ExpectEveryStopIsSafe(store, keys, 16, 30, 30);
}

// A ring of four floors, full, takes a fifth; the writer dies before each
// change of that store. Reopened, the cache holds the old ring or the new one
// (where the store in flight may be missing, its slot left free), and its
// cursor agrees: the next store takes that free slot or evicts the oldest
// floor held, never the newest.
TEST(IndoorCacheCrash, AStopInAFullRingKeepsTheRingInOrder) {
  constexpr size_t kMax = 400;
  const std::vector<std::string> order = {"A_1", "B_1", "C_1", "D_1", "E_1", "F_1"};
  std::unique_ptr<IndoorCache> cache;
  auto open = [&cache](const std::string& folder) {
    cache = std::make_unique<IndoorCache>(folder, "v4_indoor_db");
    cache->setBlockCount(8);
    cache->setBlockSize(5000);
    cache->setMaxItemCount(4);
    const CacheOpenResult r = cache->open();
    ASSERT_TRUE(r == CacheOpenResult::kLoaded || r == CacheOpenResult::kCreated) << ToString(r);
  };
  auto put = [&cache](const std::string& key) {
    const std::string bytes = PayloadFor(key, 1, kMax);
    IndoorIndexItem item;
    item.setBuildingId(key.substr(0, 1));
    item.floor = 1;
    item.dataSize = static_cast<int32_t>(bytes.size());
    item.storeTime = 1700000000;
    item.updateIndexKey();
    return cache->storeItem(item, reinterpret_cast<const uint8_t*>(bytes.data()));
  };
  // The floors served, in the order they were stored.
  auto served = [&] {
    std::vector<std::string> out;
    for (const std::string& key : order) {
      const auto bytes = cache->getCacheBuffer(key);
      const int gen = GenerationOf(bytes ? std::string(bytes->begin(), bytes->end()) : std::string(), key, kMax);
      EXPECT_NE(gen, crash_window::kWrong) << key;
      if (gen == 1) out.push_back(key);
    }
    return out;
  };
  test_support::temp_dir start;
  open(start.str());
  for (int i = 0; i < 4; ++i) ASSERT_EQ(put(order[static_cast<size_t>(i)]), CacheStoreResult::kStoredNew);
  cache.reset();

  auto operations = [&](const std::string& folder) {
    std::filesystem::copy(start.path(), folder, std::filesystem::copy_options::recursive |
                                                    std::filesystem::copy_options::overwrite_existing);
    return std::vector<test_support::store_operation>{[&open, folder] { open(folder); }, [&put] { put("E_1"); }};
  };
  int changes = 0;
  {
    test_support::temp_dir dir;
    changes = test_support::count_store_changes(operations(dir.str()));
    cache.reset();
  }
  ASSERT_GE(changes, 3);
  const std::set<std::vector<std::string>> allowed = {
      {"A_1", "B_1", "C_1", "D_1"}, {"B_1", "C_1", "D_1"}, {"B_1", "C_1", "D_1", "E_1"}};
  for (int change = 1; change <= changes + 1; ++change) {
    SCOPED_TRACE("stop before change " + std::to_string(change) + " of " + std::to_string(changes));
    test_support::temp_dir dir;
    const test_support::crash_outcome out = test_support::run_until_change(operations(dir.str()), change);
    ASSERT_EQ(out.stopped, change <= changes);
    open(dir.str());
    const std::vector<std::string> held = served();
    EXPECT_EQ(allowed.count(held), 1u) << ::testing::PrintToString(held);
    // One more store: it takes the free slot the stop left, or evicts the
    // oldest floor held; never a newer one.
    std::vector<std::string> kept_all = held;
    kept_all.push_back("F_1");
    std::vector<std::string> oldest_out(kept_all.begin() + 1, kept_all.end());
    ASSERT_EQ(put("F_1"), CacheStoreResult::kStoredNew);
    const std::vector<std::string> after = served();
    EXPECT_TRUE(after == oldest_out || (held.size() < 4 && after == kept_all))
        << "after restart " << ::testing::PrintToString(held) << ", after one store " << ::testing::PrintToString(after);
    cache.reset();
    open(dir.str());
    EXPECT_EQ(served(), after) << "reopened";
    cache.reset();
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
