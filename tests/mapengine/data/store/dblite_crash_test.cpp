// The B-tree store stopped before each single write of a window of puts,
// replacements, deletes (splits, merges, moves between siblings) and a
// compaction, then reopened and used: every acknowledged change holds,
// nothing deleted comes back, and every key serves its own bytes.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mapengine/data/store/dblite.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tests/support/mapengine/store/crash_points.hpp"

namespace {

using test_support::crash_outcome;
using test_support::read_file;
using test_support::store_operation;
using test_support::temp_dir;
using test_support::write_file;

constexpr int kK = 12;
constexpr int kKeys = 48;

using Model = std::map<std::string, std::string>;

std::string KeyOf(int i) { return "key" + std::to_string(i * 7 % kKeys + 10); }

// Bytes that name their key and generation, of varying length.
std::string ValueOf(const std::string& key, int gen) {
  return key + "#" + std::to_string(gen) + std::string(static_cast<size_t>(gen * 13 % 90), 'a' + gen % 26);
}

std::string Get(tv_dblite* s, const std::string& key) {
  uint32_t n = 0;
  uint8_t* p = tv_dblite_get(s, key.c_str(), &n);
  if (p == nullptr) return "<none>";
  std::string out(reinterpret_cast<char*>(p), n);
  std::free(p);
  return out;
}

std::string Expected(const Model& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? "<none>" : it->second;
}

struct Op {
  enum Kind { kPut, kReplace, kDelete, kCompact } kind;
  std::string key;
  std::string value;
};

// Applies one operation to the store, checking its answer against the model,
// and to the model.
void Apply(tv_dblite* s, const Op& op, Model& m, const std::string& what) {
  switch (op.kind) {
    case Op::kPut:
    case Op::kReplace: {
      const bool replace = op.kind == Op::kReplace;
      const bool stored = replace || m.count(op.key) == 0;
      EXPECT_EQ(tv_dblite_put(s, op.key.c_str(), op.value.data(), static_cast<uint32_t>(op.value.size()), replace),
                stored ? 1 : 0)
          << what << " put " << op.key;
      if (stored) m[op.key] = op.value;
      break;
    }
    case Op::kDelete:
      EXPECT_EQ(tv_dblite_delete(s, op.key.c_str()), m.erase(op.key) ? 1 : 0) << what << " delete " << op.key;
      break;
    case Op::kCompact:
      EXPECT_EQ(tv_dblite_compact(s), 1) << what << " compact";
      break;
  }
}

void ApplyToModel(const Op& op, Model& m) {
  if (op.kind == Op::kPut && m.count(op.key) == 0) m[op.key] = op.value;
  if (op.kind == Op::kReplace) m[op.key] = op.value;
  if (op.kind == Op::kDelete) m.erase(op.key);
}

std::vector<Op> RandomOps(uint32_t seed, int count, int gen_base) {
  std::mt19937 rng(seed);
  std::vector<Op> ops;
  for (int i = 0; i < count; ++i) {
    const std::string key = KeyOf(static_cast<int>(rng() % kKeys));
    const int r = static_cast<int>(rng() % 10);
    const Op::Kind kind = r < 4 ? Op::kPut : r < 6 ? Op::kReplace : Op::kDelete;
    ops.push_back({kind, key, ValueOf(key, gen_base + i)});
  }
  return ops;
}

void ExpectMatches(tv_dblite* s, const Model& m, const std::string& what) {
  for (int i = 0; i < kKeys; ++i) EXPECT_EQ(Get(s, KeyOf(i)), Expected(m, KeyOf(i))) << what << " " << KeyOf(i);
  EXPECT_EQ(tv_dblite_count(s), static_cast<int>(m.size())) << what;
}

// Small minimum degrees: splits and merges every few operations.
class DbliteCrash : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    // A tree three levels deep with room to split and to merge.
    const std::string base = (m_template / "db").string();
    tv_dblite* s = tv_dblite_open(base.c_str(), GetParam(), kK);
    ASSERT_NE(s, nullptr);
    for (const Op& op : RandomOps(1, 60, 0)) Apply(s, op, m_start, "setup");
    tv_dblite_close(s);
    m_index = read_file(base + ".ind");
    m_data = read_file(base + ".dat");
    // The window: changes of every kind, a compaction half way.
    m_window = RandomOps(2, 40, 1000);
    m_window.insert(m_window.begin() + 20, Op{Op::kCompact, "", ""});
    m_models.push_back(m_start);
    for (const Op& op : m_window) {
      m_models.push_back(m_models.back());
      ApplyToModel(op, m_models.back());
    }
  }

  // Opening the copied files, then the window, each one operation.
  std::vector<store_operation> Operations(const std::string& base, tv_dblite** store) {
    write_file(base + ".ind", m_index);
    write_file(base + ".dat", m_data);
    std::vector<store_operation> ops;
    const int t = GetParam();
    ops.push_back([base, store, t] { *store = tv_dblite_open(base.c_str(), t, kK); });
    for (const Op& op : m_window) {
      ops.push_back([op, store] {
        if (op.kind == Op::kCompact) {
          tv_dblite_compact(*store);
        } else if (op.kind == Op::kDelete) {
          tv_dblite_delete(*store, op.key.c_str());
        } else {
          tv_dblite_put(*store, op.key.c_str(), op.value.data(), static_cast<uint32_t>(op.value.size()),
                        op.kind == Op::kReplace);
        }
      });
    }
    return ops;
  }

  temp_dir m_template;
  std::string m_index, m_data;
  Model m_start;
  std::vector<Op> m_window;
  std::vector<Model> m_models;  // after 0, 1, ... operations of the window
};

TEST_P(DbliteCrash, AStopBeforeAnyWriteLosesNothingAcknowledgedAndLaterUseStaysSound) {
  int changes = 0;
  {
    temp_dir dir;
    tv_dblite* store = nullptr;
    changes = test_support::count_store_changes(Operations((dir / "db").string(), &store));
    tv_dblite_close(store);
  }
  ASSERT_GT(changes, 100);
  RecordProperty("stop_points", changes);
  for (int change = 1; change <= changes; ++change) {
    const std::string what = "stop before change " + std::to_string(change);
    temp_dir dir;
    const std::string base = (dir / "db").string();
    tv_dblite* unused = nullptr;
    const crash_outcome out = test_support::run_until_change(Operations(base, &unused), change);
    ASSERT_TRUE(out.stopped) << what;
    // The operation in flight took effect wholly or not at all.
    const size_t done = out.acknowledged > 0 ? static_cast<size_t>(out.acknowledged - 1) : 0;
    const Model& before = m_models[done];
    const Model& after = m_models[std::min(done + 1, m_models.size() - 1)];
    tv_dblite* s = tv_dblite_open(base.c_str(), GetParam(), kK);
    ASSERT_NE(s, nullptr) << what;
    bool took_effect = true;
    for (int i = 0; i < kKeys; ++i) {
      const std::string got = Get(s, KeyOf(i));
      EXPECT_TRUE(got == Expected(before, KeyOf(i)) || got == Expected(after, KeyOf(i))) << what << " " << KeyOf(i);
      took_effect = took_effect && got == Expected(after, KeyOf(i));
    }
    Model model = took_effect ? after : before;
    EXPECT_EQ(tv_dblite_count(s), static_cast<int>(model.size())) << what;
    // Later use: more changes on the reopened tree, through another reopen.
    for (const Op& op : RandomOps(static_cast<uint32_t>(change), 300, 5000)) Apply(s, op, model, what);
    ExpectMatches(s, model, what + ", later use");
    tv_dblite_close(s);
    s = tv_dblite_open(base.c_str(), GetParam(), kK);
    ExpectMatches(s, model, what + ", reopened");
    tv_dblite_close(s);
    EXPECT_FALSE(std::filesystem::exists(base + ".indtmp")) << what;
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(MinimumDegree, DbliteCrash, ::testing::Values(2, 3));

}  // namespace
