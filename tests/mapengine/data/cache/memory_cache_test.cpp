/*
 * Exercises the generic cache through a small subclass that logs each key as its item is freed, so
 * eviction and deletion order can be compared directly. The cache owns an item once an insert
 * returns true; after false the caller must delete it. Items can be addressed by key or by
 * position, counted from the oldest. The final test runs several threads at once and then verifies
 * that the ordered list and the key look-up still agree.
 */
#include "mapengine/data/cache/memory_cache.hpp"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Item {
  std::string key;
  // Null in the threaded test, where several threads would otherwise append to one vector without
  // a lock.
  std::vector<std::string>* released;
};

// Records the order in which items are freed.
class RecordingCache : public MemoryCache<Item> {
 public:
  explicit RecordingCache(int32_t capacity) : MemoryCache(capacity) {}
  // The items must be freed while this class still exists: once the base destructor runs, a
  // virtual call no longer reaches ReleaseItemData here.
  ~RecordingCache() override { Reset(); }
  void ReleaseItemData(Item* item) override {
    if (item->released != nullptr) item->released->push_back(item->key);
    delete item;
  }
  // The pointer is valid only while the item lives and its key is unchanged.
  const char* GetKeyStr(const Item* item) const override { return item->key.c_str(); }
};

class MemoryCacheTest : public ::testing::Test {
 protected:
  Item* Make(const std::string& key) { return new Item{key, &m_released}; }
  // Belongs to the fixture, so it outlives the caches local to each test, whose destructors still
  // write to it.
  std::vector<std::string> m_released;
};

TEST_F(MemoryCacheTest, AFullCacheDropsExactlyItsOldestItem) {
  RecordingCache c(3);
  for (const char* k : {"a", "b", "c", "d"}) EXPECT_TRUE(c.InsertItem(nullptr, Make(k), true, false));
  EXPECT_EQ(c.Size(), 3);
  EXPECT_EQ(m_released, std::vector<std::string>{"a"});
  EXPECT_EQ(c.GetItem(nullptr, "a", true), nullptr);
  EXPECT_EQ(c.GetItem(nullptr, "d", true)->key, "d");
}

TEST_F(MemoryCacheTest, APresentKeyInAFullCacheLosesTheOldestAndIsRefused) {
  RecordingCache c(2);
  c.InsertItem(nullptr, Make("a"), true, false);
  c.InsertItem(nullptr, Make("b"), true, false);
  Item* dup = Make("b");
  // Room is made before the key is checked: the full cache first drops "a", then finds "b" present
  // and refuses. One item is lost although nothing was added.
  EXPECT_FALSE(c.InsertItem(nullptr, dup, true, false));
  EXPECT_EQ(m_released, std::vector<std::string>{"a"});
  EXPECT_EQ(c.Size(), 1);
  EXPECT_NE(c.GetItem(nullptr, "b", true), dup);
  delete dup;  // a refused item stays the caller's
}

TEST_F(MemoryCacheTest, WithEvictionOffTheCountPassesTheCapacity) {
  RecordingCache c(2);
  // The last argument switches eviction off, so four items fit into a capacity of 2.
  for (const char* k : {"a", "b", "c", "d"}) EXPECT_TRUE(c.InsertItem(nullptr, Make(k), true, true));
  EXPECT_EQ(c.Size(), 4);
  EXPECT_TRUE(m_released.empty());
}

TEST_F(MemoryCacheTest, DeletingWhatIsNotThereChangesNothing) {
  RecordingCache c(4);
  c.InsertItem(nullptr, Make("a"), true, false);
  c.InsertItem(nullptr, Make("b"), true, false);
  c.DeleteItem(nullptr, "zz", true);
  // With two items the valid positions are 0 and 1; both -1 and 2 have to be ignored.
  c.DeleteItem(nullptr, -1, true);
  c.DeleteItem(nullptr, 2, true);
  EXPECT_EQ(c.Size(), 2);
  EXPECT_TRUE(m_released.empty());
  // Position 1 is the newer item, "b", which leaves "a" to be deleted by its key.
  c.DeleteItem(nullptr, 1, true);
  c.DeleteItem(nullptr, "a", true);
  EXPECT_EQ(m_released, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(c.Size(), 0);
}

TEST_F(MemoryCacheTest, InsertNotExistedLeavesThePresentItemInPlace) {
  RecordingCache c(4);
  Item* first = Make("a");
  c.InsertItem(nullptr, first, true, false);
  Item* second = Make("a");
  // The cache has room, so the refusal comes from the key alone and nothing is evicted.
  EXPECT_FALSE(c.InsertNotExistedItem(nullptr, second, true, false));
  EXPECT_EQ(c.GetItem(nullptr, "a", true), first);
  delete second;
  EXPECT_TRUE(c.InsertNotExistedItem(nullptr, Make("b"), true, false));
  EXPECT_EQ(c.Size(), 2);
}

TEST_F(MemoryCacheTest, ResetFreesEveryItemOnceOldestFirst) {
  RecordingCache c(8);
  for (const char* k : {"x", "y", "z"}) c.InsertItem(nullptr, Make(k), true, false);
  c.Reset();
  EXPECT_EQ(m_released, (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(c.GetItem(nullptr, "x", true), nullptr);
  EXPECT_EQ(c.Size(), 0);
  // A key freed by Reset must be insertable again, which would fail if the key index still held
  // it.
  EXPECT_TRUE(c.InsertItem(nullptr, Make("x"), true, false));
}

TEST_F(MemoryCacheTest, AHolderOfTheLockMayStillCallLockingOperations) {
  RecordingCache c(4);
  // The calls below come from the thread that already holds the lock, so the lock must be
  // re-entrant or they would block forever.
  c.Lock();
  EXPECT_TRUE(c.InsertItem(nullptr, Make("a"), true, false));
  EXPECT_NE(c.GetItem(nullptr, "a", true), nullptr);
  EXPECT_EQ(c.Size(), 1);
  c.UnLock();
}

TEST(MemoryCacheThreads, ConcurrentWritersKeepListAndKeysInStep) {
  RecordingCache c(50);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&c, t] {
      for (int i = 0; i < 2000; ++i) {
        // Each thread has 97 keys of its own, 388 in all for 50 places, so the threads keep
        // evicting each other's items.
        std::string key = std::to_string(t) + "-" + std::to_string(i % 97);
        auto* item = new Item{key, nullptr};
        if (!c.InsertItem(nullptr, item, true, false)) delete item;
        // The result is not dereferenced, because another thread may evict and free the item as
        // soon as the call returns.
        c.GetItem(nullptr, key.c_str(), true);
        if (i % 5 == 0) c.DeleteItem(nullptr, key.c_str(), true);
        // Deletes whatever is oldest at that moment, often an item inserted by another thread.
        if (i % 11 == 0) c.DeleteItem(nullptr, 0, true);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_LE(c.Size(), 50);
  // Every listed item is found under its key: delete them all by key.
  int found = 0;
  for (int t = 0; t < 4; ++t) {
    // The bound must match the modulus used by the writers, or some keys would not be visited and
    // the final size would not reach 0.
    for (int i = 0; i < 97; ++i) {
      std::string key = std::to_string(t) + "-" + std::to_string(i);
      if (c.GetItem(nullptr, key.c_str(), true) != nullptr) {
        ++found;
        c.DeleteItem(nullptr, key.c_str(), true);
      }
    }
  }
  // An item still listed but no longer found under its key would survive the loop and keep this
  // above 0.
  EXPECT_EQ(c.Size(), 0);
  EXPECT_LE(found, 50);
}

}  // namespace
