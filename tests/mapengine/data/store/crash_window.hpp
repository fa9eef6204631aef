#pragma once
// A crash test for a disk store seen as keys with generations: a writer child
// process is stopped before each single file change of a window of puts and
// removals, then the store is reopened in this process, checked against a
// model, used for more operations and checked again.
//
// Every key must read back the generation of its last acknowledged put, or
// nothing after an acknowledged removal; the operation in flight at the stop
// may have taken effect or not, wholly. Bytes that are not the key's own
// payload count as wrong.

#include <filesystem>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/common/temp_dir.hpp"
#include "tests/support/mapengine/store/crash_points.hpp"

namespace crash_window {

constexpr int kNone = -1;   // the key reads as missing
constexpr int kWrong = -2;  // the key reads as bytes it was never given

inline uint32_t Mix(uint32_t h) {
  h ^= h >> 16;
  h *= 0x7feb352d;
  h ^= h >> 15;
  h *= 0x846ca68b;
  return h ^ (h >> 16);
}

// A payload that names its key and generation, so that bytes served under the
// wrong key, or a torn mix of two writes, are told apart from the right bytes.
inline std::string PayloadFor(const std::string& key, uint32_t gen, size_t max_length) {
  std::string s = key + "|" + std::to_string(gen) + "|";
  uint32_t h = Mix(gen * 2654435761u + static_cast<uint32_t>(std::hash<std::string>()(key)));
  size_t length = s.size() + h % max_length;
  while (s.size() < length) {
    h = Mix(h + 1);
    s.push_back(static_cast<char>(h));
  }
  return s;
}

// True when `bytes` is a payload that PayloadFor made for `key`.
inline bool IsPayloadOf(const std::string& bytes, const std::string& key, size_t max_length) {
  if (bytes.compare(0, key.size() + 1, key + "|") != 0) return false;
  size_t bar = bytes.find('|', key.size() + 1);
  if (bar == std::string::npos) return false;
  uint32_t gen = static_cast<uint32_t>(std::strtoul(bytes.c_str() + key.size() + 1, nullptr, 10));
  return PayloadFor(key, gen, max_length) == bytes;
}

// The generation a payload names, when it is the key's own.
inline int GenerationOf(const std::string& bytes, const std::string& key, size_t max_length) {
  if (bytes.empty()) return crash_window::kNone;
  if (!IsPayloadOf(bytes, key, max_length)) return crash_window::kWrong;
  return static_cast<int>(std::strtol(bytes.c_str() + key.size() + 1, nullptr, 10));
}

struct Store {
  std::function<void(const std::string& folder)> open;
  std::function<void()> close;
  std::function<bool(const std::string& key, int gen)> put;  // true when stored
  std::function<void(const std::string& key)> remove;
  std::function<int(const std::string& key)> get;  // generation, kNone or kWrong
};

struct Op {
  bool put;
  std::string key;
  int gen;
};

using Model = std::map<std::string, int>;

inline void ToModel(const Op& op, Model& m) {
  if (op.put) m[op.key] = op.gen;
  else m.erase(op.key);
}

// Random keys from `m` on: a present key is removed, a missing one put.
inline std::vector<Op> RandomOps(const std::vector<std::string>& keys, uint32_t seed, int count, int gen_base, Model m) {
  std::mt19937 rng(seed);
  std::vector<Op> ops;
  for (int i = 0; i < count; ++i) {
    const std::string& key = keys[rng() % keys.size()];
    ops.push_back({m.count(key) == 0, key, gen_base + i});
    ToModel(ops.back(), m);
  }
  return ops;
}

inline int Expected(const Model& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? kNone : it->second;
}

inline void ExpectMatches(Store& store, const std::vector<std::string>& keys, const Model& m, const std::string& what) {
  for (const std::string& key : keys) EXPECT_EQ(store.get(key), Expected(m, key)) << what << " key " << key;
}

// Runs the whole test; `setup_ops` fill the store first, then every change
// of `window_ops` operations is a stop point, each followed by `later_ops`
// checked operations.
inline void ExpectEveryStopIsSafe(Store& store, const std::vector<std::string>& keys, int setup_ops, int window_ops,
                                  int later_ops) {
  test_support::temp_dir start;
  Model start_model;
  store.open(start.str());
  for (const Op& op : RandomOps(keys, 1, setup_ops, 1, {})) {
    if (op.put) ASSERT_TRUE(store.put(op.key, op.gen)) << "setup";
    else store.remove(op.key);
    ToModel(op, start_model);
  }
  store.close();
  const std::vector<Op> window = RandomOps(keys, 2, window_ops, 100000, start_model);
  std::vector<Model> models{start_model};
  for (const Op& op : window) {
    models.push_back(models.back());
    ToModel(op, models.back());
  }
  auto operations = [&](const std::string& folder) {
    std::filesystem::copy(start.path(), folder, std::filesystem::copy_options::recursive |
                                                    std::filesystem::copy_options::overwrite_existing);
    std::vector<test_support::store_operation> ops;
    ops.push_back([&store, folder] { store.open(folder); });
    for (const Op& op : window) {
      ops.push_back([&store, op] {
        if (op.put) store.put(op.key, op.gen);
        else store.remove(op.key);
      });
    }
    return ops;
  };
  int changes = 0;
  {
    test_support::temp_dir dir;
    changes = test_support::count_store_changes(operations(dir.str()));
    store.close();
  }
  ASSERT_GT(changes, window_ops / 2);
  ::testing::Test::RecordProperty("stop_points", changes);
  for (int change = 1; change <= changes; ++change) {
    const std::string what = "stop before change " + std::to_string(change) + " of " + std::to_string(changes);
    test_support::temp_dir dir;
    const test_support::crash_outcome out = test_support::run_until_change(operations(dir.str()), change);
    ASSERT_TRUE(out.stopped) << what;
    const size_t done = out.acknowledged > 0 ? static_cast<size_t>(out.acknowledged - 1) : 0;
    const Model& before = models[done];
    const Model& after = models[std::min(done + 1, models.size() - 1)];
    store.open(dir.str());
    bool took_effect = true;
    for (const std::string& key : keys) {
      const int got = store.get(key);
      EXPECT_TRUE(got == Expected(before, key) || got == Expected(after, key))
          << what << " key " << key << " reads " << got << ", acknowledged " << Expected(before, key);
      took_effect = took_effect && got == Expected(after, key);
    }
    Model model = took_effect ? after : before;
    for (const Op& op : RandomOps(keys, static_cast<uint32_t>(change) + 7, later_ops, 200000, model)) {
      if (op.put) EXPECT_TRUE(store.put(op.key, op.gen)) << what << " later put " << op.key;
      else store.remove(op.key);
      ToModel(op, model);
    }
    ExpectMatches(store, keys, model, what + ", later use");
    store.close();
    store.open(dir.str());
    ExpectMatches(store, keys, model, what + ", reopened");
    store.close();
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace crash_window
