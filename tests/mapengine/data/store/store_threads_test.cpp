// The stores from several threads at once: every operation a store offers,
// mixed, each thread on keys of its own. Each thread reads back what it
// last wrote, and after the threads every key holds its last value. Run
// under ThreadSanitizer in CI.

#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "mapengine/data/store/dblite.hpp"
#include "mapengine/data/store/tile_store.hpp"
#include "tests/support/common/temp_dir.hpp"

// Named, not anonymous: the helpers share a unity file with other suites.
namespace store_threads {

constexpr int kThreads = 4;
constexpr int kRounds = 120;
constexpr int kKeysEach = 10;

std::string Take(uint8_t* p, uint32_t n) {
  std::string s = p != nullptr ? std::string(reinterpret_cast<char*>(p), n) : std::string();
  std::free(p);
  return s;
}

// The operations of one store kind, on keys and bytes.
struct Ops {
  std::function<bool(const std::string&, const std::string&)> put;
  std::function<std::string(const std::string&)> get;  // empty when missing
  std::function<void(const std::string&)> erase;
  // Any of the store's other calls (counts, walks, compaction), whose
  // answers vary with the other threads and are not checked.
  std::function<void(std::mt19937&)> other;
  std::function<std::string(int thread, int k)> key;
};

// Runs the mix and checks what each thread saw and what stays.
void RunMix(const Ops& ops) {
  std::vector<std::map<std::string, std::string>> last(kThreads);
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(4200u + static_cast<unsigned>(t));
      for (int r = 0; r < kRounds; ++r) {
        const std::string key = ops.key(t, static_cast<int>(rng() % kKeysEach));
        switch (rng() % 4) {
          case 0:
          case 1: {
            const std::string value = key + ":" + std::to_string(r) + std::string(rng() % 3000, 'v');
            if (!ops.put(key, value)) {
              ++wrong[t];
              break;
            }
            last[t][key] = value;
            if (ops.get(key) != value) ++wrong[t];
            break;
          }
          case 2:
            ops.erase(key);
            last[t].erase(key);
            if (!ops.get(key).empty()) ++wrong[t];
            break;
          default:
            ops.other(rng);
            if (auto it = last[t].find(key); it != last[t].end() && ops.get(key) != it->second) ++wrong[t];
            break;
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(wrong[t], 0) << "thread " << t << " read back something else";
    for (const auto& [key, value] : last[t]) EXPECT_TRUE(ops.get(key) == value) << key;
  }
}

int CountAny(const char*, uint32_t, void*) { return 0; }

}  // namespace store_threads

using namespace store_threads;

TEST(StoreThreads, OneBTreeStore) {
  test_support::temp_dir dir;
  tv_dblite* s = tv_dblite_open((dir.path() / "db").c_str(), 2, 24);
  ASSERT_NE(s, nullptr);
  Ops ops;
  ops.put = [&](const std::string& k, const std::string& v) {
    return tv_dblite_put(s, k.c_str(), v.data(), static_cast<uint32_t>(v.size()), true) == 1;
  };
  ops.get = [&](const std::string& k) {
    uint32_t n = 0;
    return Take(tv_dblite_get(s, k.c_str(), &n), n);
  };
  ops.erase = [&](const std::string& k) { tv_dblite_delete(s, k.c_str()); };
  ops.other = [&](std::mt19937& rng) {
    std::string out;
    switch (rng() % 5) {
      case 0: tv_dblite_count(s); break;
      case 1: tv_dblite_contains(s, "t0k1"); break;
      case 2: tv_dblite_traverseTree(s, 16, CountAny, &out, nullptr); break;
      case 3: tv_dblite_damaged(s); break;
      default: tv_dblite_compact(s); break;
    }
  };
  ops.key = [](int t, int k) { return "t" + std::to_string(t) + "k" + std::to_string(k); };
  RunMix(ops);
  tv_dblite_close(s);
}

TEST(StoreThreads, OneBTreeSetOverManyStores) {
  test_support::temp_dir dir;
  tv_dbset* set = tv_dbset_new(dir.str().c_str(), 2, 24);
  ASSERT_NE(set, nullptr);
  Ops ops;
  ops.put = [&](const std::string& k, const std::string& v) {
    return tv_dbset_put(set, k.c_str(), v.data(), static_cast<uint32_t>(v.size()), true) == 1;
  };
  ops.get = [&](const std::string& k) {
    uint32_t n = 0;
    return Take(tv_dbset_get(set, k.c_str(), &n), n);
  };
  ops.erase = [&](const std::string& k) { tv_dbset_delete(set, k.c_str()); };
  ops.other = [&](std::mt19937&) { tv_dbset_openCount(set); };
  // More stores than the set keeps open, so stores close and open under
  // the threads.
  ops.key = [](int t, int k) {
    return k % 3 == 0 ? "t" + std::to_string(t) + "k" + std::to_string(k)
                      : "0123" + std::to_string(k) + std::to_string(t) + "01230" + std::to_string(k % 4) + "12";
  };
  RunMix(ops);
  tv_dbset_free(set);
}

TEST(StoreThreads, OneGridStore) {
  test_support::temp_dir dir;
  vmap_tilestore* set = vmap_tilestore_new(dir.str().c_str());
  ASSERT_NE(set, nullptr);
  Ops ops;
  ops.put = [&](const std::string& k, const std::string& v) {
    vmap_tilestore_delete(set, k.c_str());
    return vmap_tilestore_put(set, k.c_str(), v.data(), static_cast<uint32_t>(v.size())) >= 0;
  };
  ops.get = [&](const std::string& k) {
    uint32_t n = 0;
    return Take(vmap_tilestore_get(set, k.c_str(), &n), n);
  };
  ops.erase = [&](const std::string& k) { vmap_tilestore_delete(set, k.c_str()); };
  ops.other = [&](std::mt19937& rng) {
    const std::string some = "0123" + std::to_string(rng() % 4) + "-0";
    const char* keys[] = {some.c_str()};
    if (rng() % 2 == 0) {
      vmap_tilestore_willNeed(set, keys, 1);
    } else if (vmap_layerstore* layer = vmap_tilestore_layer(set, some.c_str())) {
      vmap_tilestore_count(layer);
      uint32_t offset = 0;
      vmap_tilestore_lookup(layer, some.c_str(), &offset);
    }
  };
  // The four layers: road map, buildings, standard map, POI.
  ops.key = [](int t, int k) {
    static const char* kinds[] = {"-0", "-1", "-7", "-8"};
    return "0123" + std::to_string(t) + std::to_string(k % 4) + std::to_string(k / 4) + kinds[k % 4];
  };
  RunMix(ops);
  vmap_tilestore_free(set);
}
