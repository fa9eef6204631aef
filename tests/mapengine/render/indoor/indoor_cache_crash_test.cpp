// The indoor cache whose writer dies before any single change of its files:
// reopened, every floor reads the bytes of its last acknowledged store or,
// for the store in flight, of that one; a removal has taken effect or not;
// nothing is served under another floor's key, and the cache keeps storing.

#include <memory>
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

}  // namespace
