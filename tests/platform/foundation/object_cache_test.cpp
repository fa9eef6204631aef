// The count-limited cache: least recently used entries leave first, through
// the eviction callback, as remove_all's do; insert_if_absent is one step.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/object_cache.hpp"

namespace {

TEST(ObjectCache, EvictsTheLeastRecentlyUsedThroughTheCallback) {
  platform::foundation::object_cache<std::string, int> cache(3);
  std::vector<int> evicted;
  cache.set_eviction_callback([&](const int& v) { evicted.push_back(v); });
  cache.set_object("a", 1);
  cache.set_object("b", 2);
  cache.set_object("c", 3);
  EXPECT_EQ(cache.object_for_key("a"), 1);  // a is used: b is now the oldest
  cache.set_object("d", 4);
  EXPECT_EQ(evicted, std::vector<int>{2});
  EXPECT_FALSE(cache.object_for_key("b"));
  EXPECT_EQ(cache.count(), 3u);
  cache.set_object("a", 10);  // a replacement is no eviction
  EXPECT_EQ(evicted, std::vector<int>{2});
  cache.remove_object("c");
  EXPECT_EQ(cache.insert_if_absent("d", [] { return 99; }), (std::pair<int, bool>{4, false}));
  EXPECT_EQ(cache.insert_if_absent("e", [] { return 5; }), (std::pair<int, bool>{5, true}));
  cache.set_count_limit(1);
  EXPECT_EQ(evicted.size(), 3u);  // two more left
  cache.remove_all();
  EXPECT_EQ(evicted.size(), 4u);
  EXPECT_EQ(cache.count(), 0u);
}

}  // namespace
