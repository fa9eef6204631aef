#include "mapengine/data/store/dblite.hpp"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "tests/support/common/temp_dir.hpp"

namespace {

using test_support::read_file;
using test_support::temp_dir;
using test_support::write_file;

std::string DbGet(tv_dblite* s, const std::string& key) {
  uint32_t n = 0;
  uint8_t* p = tv_dblite_get(s, key.c_str(), &n);
  if (p == nullptr) return "<none>";
  std::string out(reinterpret_cast<char*>(p), n);
  std::free(p);
  return out;
}

int Put(tv_dblite* s, const std::string& key, const std::string& v, bool replace = false) {
  return tv_dblite_put(s, key.c_str(), v.data(), static_cast<uint32_t>(v.size()), replace);
}

std::string DbKeyOf(int i) { return "model" + std::to_string(i * 7919 % 100000); }

class DbliteOrders : public ::testing::TestWithParam<int> {};

// Random puts, replacements and deletes against a std::map, through a restart.
TEST_P(DbliteOrders, FollowsAMapThroughSplitsMergesAndARestart) {
  const int t = GetParam();
  temp_dir dir;
  const std::string base = (dir / "db").string();
  tv_dblite* s = tv_dblite_open(base.c_str(), t, 20);
  ASSERT_NE(s, nullptr);
  std::map<std::string, std::string> model;
  std::mt19937 rng(static_cast<uint32_t>(t));
  for (int step = 0; step < 3000; ++step) {
    const std::string key = DbKeyOf(static_cast<int>(rng() % 400));
    const int op = static_cast<int>(rng() % 10);
    if (op < 6) {
      const std::string v = key + "#" + std::to_string(step);
      const bool replace = op < 2;
      const bool present = model.count(key) != 0;
      ASSERT_EQ(Put(s, key, v, replace), present && !replace ? 0 : 1) << step;
      if (!present || replace) model[key] = v;
    } else {
      ASSERT_EQ(tv_dblite_delete(s, key.c_str()), model.erase(key) ? 1 : 0) << step;
    }
    if (step % 500 == 499) {
      tv_dblite_close(s);
      s = tv_dblite_open(base.c_str(), t, 20);
      ASSERT_NE(s, nullptr);
    }
  }
  EXPECT_EQ(tv_dblite_count(s), static_cast<int>(model.size()));
  for (int i = 0; i < 400; ++i) {
    auto it = model.find(DbKeyOf(i));
    EXPECT_EQ(DbGet(s, DbKeyOf(i)), it == model.end() ? "<none>" : it->second) << DbKeyOf(i);
  }
  for (auto& [key, v] : model) ASSERT_EQ(tv_dblite_delete(s, key.c_str()), 1) << key;
  EXPECT_EQ(tv_dblite_count(s), 0);
  tv_dblite_close(s);
}

INSTANTIATE_TEST_SUITE_P(MinimumDegree, DbliteOrders, ::testing::Values(2, 3, 32));

TEST(Dblite, AFullRootSplitsAt63KeysAndStaysAtOffset16) {
  temp_dir dir;
  const std::string base = (dir / "db").string();
  tv_dblite* s = tv_dblite_open(base.c_str(), 32, 20);
  const size_t node = 8 + 63 * 20 + 63 * 4 + 64 * 4;
  EXPECT_EQ(read_file(base + ".ind").size(), 16 + node);
  EXPECT_EQ(read_file(base + ".dat").size(), 27u);
  for (int i = 0; i < 63; ++i) Put(s, DbKeyOf(i), "v");
  EXPECT_EQ(read_file(base + ".ind").size(), 16 + node);
  Put(s, DbKeyOf(63), "v");
  // The old root moved to the end, its upper half to another new node.
  std::string ind = read_file(base + ".ind");
  EXPECT_EQ(ind.size(), 16 + 3 * node);
  EXPECT_EQ(ind.substr(16, 4), std::string("\x10\0\0\0", 4));
  // One key in the new root: the low half of its count word (the high half
  // holds the node's check value).
  EXPECT_EQ(ind.substr(20, 2), std::string("\x01\x80", 2));
  tv_dblite_close(s);
}

TEST(Dblite, APresentKeyIsKeptUnlessItsRecordIsDamagedOrReplaced) {
  temp_dir dir;
  const std::string base = (dir / "db").string();
  tv_dblite* s = tv_dblite_open(base.c_str(), 3, 20);
  ASSERT_EQ(Put(s, "house", "first"), 1);
  const std::string dat = read_file(base + ".dat");
  EXPECT_EQ(Put(s, "house", "second"), 0);
  EXPECT_EQ(read_file(base + ".dat"), dat);
  EXPECT_EQ(Put(s, "house", "third", true), 1);
  EXPECT_EQ(DbGet(s, "house"), "third");
  // Damage the newest record's bytes: the key may be stored again.
  std::string d = read_file(base + ".dat");
  d[d.size() - 6] ^= 0x40;
  write_file(base + ".dat", d);
  EXPECT_EQ(DbGet(s, "house"), "<none>");
  EXPECT_EQ(Put(s, "house", "fourth"), 1);
  EXPECT_EQ(DbGet(s, "house"), "fourth");
  EXPECT_EQ(Put(s, "01234567890123456789", "x"), 0);  // 20 characters do not fit K = 20
  EXPECT_EQ(Put(s, "a/b", "x"), 0);
  tv_dblite_close(s);
}

TEST(Dblite, ANodeClaimingMoreKeysThanItHoldsIsDamage) {
  temp_dir dir;
  const std::string base = (dir / "db").string();
  tv_dblite* s = tv_dblite_open(base.c_str(), 32, 20);
  Put(s, "tree", "bytes");
  tv_dblite_close(s);
  std::string ind = read_file(base + ".ind");
  for (uint32_t count : {64u, 1000u, 0xFFFFFFFFu}) {
    std::string x = ind;
    for (int i = 0; i < 4; ++i) x[20 + i] = static_cast<char>(count >> (8 * i));
    write_file(base + ".ind", x);
    s = tv_dblite_open(base.c_str(), 32, 20);  // a damaged root: both files start anew
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(DbGet(s, "tree"), "<none>") << count;
    EXPECT_EQ(Put(s, "tree", "again"), 1);
    tv_dblite_close(s);
  }
}

TEST(Dblite, ATreeLeftUnsoundByAnEarlierWriterIsRebuiltWithTheNewestRecords) {
  temp_dir dir;
  const std::string base = (dir / "db").string();
  tv_dblite* s = tv_dblite_open(base.c_str(), 2, 12);
  Put(s, "f", "old");  // the first record, at 27
  for (const char* key : {"b", "d", "h"}) Put(s, key, key);
  Put(s, "f", "new", true);
  tv_dblite_close(s);
  // Root [d] at 16 over leaves [b] at 88 and [f h] at 160. A split stopped
  // half way by an earlier writer left the old "f" in the left leaf too.
  std::string ind = read_file(base + ".ind");
  ASSERT_EQ(ind.size(), 16u + 3 * 72);
  ind[88 + 4] = 2;
  ind[88 + 8 + 12] = 'f';
  ind[88 + 8 + 36 + 4] = 27;
  // That writer wrote nodes without a check value: the bare key count.
  ind[88 + 5] = ind[88 + 6] = ind[88 + 7] = 0;
  write_file(base + ".ind", ind);
  s = tv_dblite_open(base.c_str(), 2, 12);
  EXPECT_EQ(tv_dblite_count(s), 4);
  EXPECT_EQ(DbGet(s, "f"), "new");
  EXPECT_EQ(tv_dblite_delete(s, "f"), 1);
  tv_dblite_close(s);
  s = tv_dblite_open(base.c_str(), 2, 12);
  EXPECT_EQ(DbGet(s, "f"), "<none>");
  for (const char* key : {"b", "d", "h"}) EXPECT_EQ(DbGet(s, key), key);
  EXPECT_FALSE(std::filesystem::exists(base + ".indtmp"));
  tv_dblite_close(s);
}

// Eight keys with 52-byte values: every record takes 64 bytes, so most
// single flipped bits in a data offset land on the start of another key's
// record, whose checksums hold.
constexpr const char* kFlipKeys[] = {"ka", "kb", "kc", "kd", "ke", "kf", "kg", "kh"};

std::string FlipValue(const char* key) { return std::string(52, key[1]); }

void WriteFlipStore(const std::string& base) {
  tv_dblite* s = tv_dblite_open(base.c_str(), 2, 12);
  for (const char* key : kFlipKeys) Put(s, key, FlipValue(key));
  tv_dblite_close(s);
}

// Every key gives its own bytes or none.
void ExpectNoKeyServesAnother(tv_dblite* s, const std::string& what) {
  for (const char* key : kFlipKeys) {
    const std::string got = DbGet(s, key);
    if (got != "<none>") {
      ASSERT_EQ(got, FlipValue(key)) << what << " key " << key;
    }
  }
}

// A flipped bit in any node, found when the store opens or by an operation
// on an open store, never makes a key serve another key's record; the tree
// is rebuilt from the intact nodes and takes new keys.
TEST(Dblite, NoSingleFlippedBitInTheIndexServesOneKeysBytesUnderAnother) {
  temp_dir dir;
  const std::string base = (dir / "db").string();
  WriteFlipStore(base);
  const std::string ind = read_file(base + ".ind");
  const std::string dat = read_file(base + ".dat");
  ASSERT_GT(ind.size(), 16u + 3 * 72);
  for (bool while_open : {false, true}) {
    for (size_t bit = 16 * 8; bit < ind.size() * 8; ++bit) {
      const std::string what = (while_open ? "open, bit " : "closed, bit ") + std::to_string(bit);
      std::string x = ind;
      x[bit / 8] = static_cast<char>(x[bit / 8] ^ (1 << (bit % 8)));
      write_file(base + ".dat", dat);
      tv_dblite* s = nullptr;
      if (while_open) {
        write_file(base + ".ind", ind);
        s = tv_dblite_open(base.c_str(), 2, 12);
        write_file(base + ".ind", x);  // the same inode: the open store reads it
      } else {
        write_file(base + ".ind", x);
        s = tv_dblite_open(base.c_str(), 2, 12);
      }
      ASSERT_NE(s, nullptr) << what;
      ExpectNoKeyServesAnother(s, what);
      EXPECT_FALSE(tv_dblite_damaged(s)) << what;
      EXPECT_EQ(Put(s, "new", "n"), 1) << what;
      EXPECT_EQ(DbGet(s, "new"), "n") << what;
      ExpectNoKeyServesAnother(s, what);
      tv_dblite_close(s);
    }
  }
}

// An index written before nodes carried a check value (the key count word
// holds the bare count) opens with every key, and its nodes get the check.
TEST(Dblite, AnIndexWithoutNodeChecksOpensAndGetsThem) {
  temp_dir dir;
  const std::string base = (dir / "db").string();
  WriteFlipStore(base);
  const std::string ind = read_file(base + ".ind");
  std::string old = ind;
  for (size_t at = 16; at + 72 <= old.size(); at += 72) old[at + 5] = old[at + 6] = old[at + 7] = 0;
  ASSERT_NE(old, ind);
  write_file(base + ".ind", old);
  tv_dblite* s = tv_dblite_open(base.c_str(), 2, 12);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(tv_dblite_count(s), 8);
  for (const char* key : kFlipKeys) EXPECT_EQ(DbGet(s, key), FlipValue(key)) << key;
  tv_dblite_close(s);
  EXPECT_EQ(read_file(base + ".ind"), ind);
}

TEST(Dblite, AWholeJournalIsFinishedOnOpenAndACutOneIsDropped) {
  temp_dir dir;
  const std::string base = (dir / "db").string();
  tv_dblite* s = tv_dblite_open(base.c_str(), 2, 12);
  for (const char* key : {"b", "d", "f"}) Put(s, key, key);
  tv_dblite_close(s);
  const std::string before = read_file(base + ".ind");
  // The journal of the root split "h" makes, caught before it is cleared.
  s = tv_dblite_open(base.c_str(), 2, 12);
  Put(s, "h", "h");
  tv_dblite_close(s);
  const std::string after = read_file(base + ".ind");
  std::string journal = "DbJournal1";
  journal.resize(12, '\0');
  std::string body;
  for (size_t at = 16; at < after.size(); at += 72) {
    if (at < before.size() && after.compare(at, 72, before, at, 72) == 0) continue;
    const uint32_t o = static_cast<uint32_t>(at);
    body += std::string{static_cast<char>(o), static_cast<char>(o >> 8), '\0', '\0'} + after.substr(at, 72);
  }
  const auto u32 = [](uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  std::string fields = u32(1) + u32(static_cast<uint32_t>(body.size()));
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(fields.data()), 8);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  journal += fields + u32(static_cast<uint32_t>(crc)) + body;
  struct Case {
    std::string journal;
    int count;
  };
  for (const Case& c : {Case{journal, 4}, Case{journal.substr(0, journal.size() - 1), 3}}) {
    write_file(base + ".ind", before);
    write_file(base + ".jnl", c.journal);
    s = tv_dblite_open(base.c_str(), 2, 12);
    EXPECT_EQ(tv_dblite_count(s), c.count);
    EXPECT_EQ(DbGet(s, "h"), c.count == 4 ? "h" : "<none>");
    EXPECT_EQ(DbGet(s, "d"), "d");
    tv_dblite_close(s);
    EXPECT_EQ(read_file(base + ".jnl"), "");
  }
}

TEST(Dblite, DeleteMatchingAndCompactionKeepOnlyWhatIsWanted) {
  temp_dir dir;
  const std::string base = (dir / "db").string();
  tv_dblite* s = tv_dblite_open(base.c_str(), 3, 20);
  for (int i = 0; i < 60; ++i) Put(s, DbKeyOf(i), std::string(100, static_cast<char>('a' + i % 26)));
  for (int i = 0; i < 60; ++i) Put(s, DbKeyOf(i), "short" + std::to_string(i), true);
  auto odd = [](const char* key, uint32_t, void*) { return (key[std::strlen(key) - 1] - '0') % 2; };
  const int removed = tv_dblite_deleteMatching(s, odd, nullptr);
  EXPECT_GT(removed, 10);
  EXPECT_EQ(tv_dblite_count(s), 60 - removed);
  const size_t before = read_file(base + ".dat").size();
  ASSERT_EQ(tv_dblite_compact(s), 1);
  EXPECT_LT(read_file(base + ".dat").size(), before / 4);
  EXPECT_FALSE(std::filesystem::exists(base + ".dattmp"));
  for (int i = 0; i < 60; ++i) {
    const bool kept = (DbKeyOf(i).back() - '0') % 2 == 0;
    EXPECT_EQ(DbGet(s, DbKeyOf(i)), kept ? "short" + std::to_string(i) : "<none>") << DbKeyOf(i);
  }
  tv_dblite_close(s);
  s = tv_dblite_open(base.c_str(), 3, 20);
  EXPECT_EQ(tv_dblite_count(s), 60 - removed);
  tv_dblite_close(s);
}

TEST(DbliteSet, KeysPickTheirStoreByLengthAndNeverLeaveTheFolder) {
  temp_dir dir;
  tv_dbset* set = tv_dbset_new(dir.str().c_str(), 32, 20);
  ASSERT_EQ(tv_dbset_put(set, "short", "a", 1, false), 1);
  ASSERT_EQ(tv_dbset_put(set, "abcdef123", "b", 1, false), 1);
  ASSERT_EQ(tv_dbset_put(set, "abcdefGHIJkl", "c", 1, false), 1);
  EXPECT_TRUE(std::filesystem::exists(dir / "wd.ind"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "abcdef" / "hd.dat"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "abcdef" / "GHIJ.ind"));
  for (const char* key : {"../../../../tmp/x", "abcdef/../x", "..", "a b", ""}) {
    EXPECT_EQ(tv_dbset_put(set, key, "x", 1, false), 0) << key;
  }
  EXPECT_FALSE(std::filesystem::exists("/tmp/x.ind"));
  EXPECT_FALSE(std::filesystem::exists(dir / "x.ind"));
  uint32_t n = 0;
  uint8_t* p = tv_dbset_get(set, "abcdefGHIJkl", &n);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p), n), "c");
  std::free(p);
  EXPECT_EQ(tv_dbset_delete(set, "abcdef123"), 1);
  tv_dbset_free(set);
}

TEST(DbliteSet, KeepsAtMostTwelveStoresOpen) {
  temp_dir dir;
  tv_dbset* set = tv_dbset_new(dir.str().c_str(), 2, 20);
  for (int i = 0; i < 20; ++i) {
    const std::string key = "folder" + std::to_string(1000 + i) + "zz";  // 12 characters: store per key
    ASSERT_EQ(tv_dbset_put(set, key.c_str(), "v", 1, false), 1);
    EXPECT_LE(tv_dbset_openCount(set), 12);
  }
  uint32_t n = 0;
  uint8_t* p = tv_dbset_get(set, "folder1000zz", &n);  // closed earlier, opened again
  ASSERT_NE(p, nullptr);
  std::free(p);
  tv_dbset_free(set);
}

// The damaged node's keys are lost with it; the store is rebuilt from the
// intact nodes, serves their keys, and takes a lost key again.
TEST(DbliteSet, AGetThatMeetsADamagedNodeRebuildsTheStoreFromItsIntactNodes) {
  temp_dir dir;
  tv_dbset* set = tv_dbset_new(dir.str().c_str(), 2, 20);
  for (int i = 0; i < 30; ++i) tv_dbset_put(set, ("k" + std::to_string(i)).c_str(), "v", 1, false);
  const std::string ind = (dir / "wd.ind").string();
  std::string x = read_file(ind);
  // A child node (not the root) claims too many keys.
  const size_t node = 8 + 3 * 20 + 3 * 4 + 4 * 4;
  x[16 + node + 4] = 9;
  write_file(ind, x);
  std::string lost;
  int missing = 0;
  for (int i = 0; i < 30; ++i) {
    const std::string key = "k" + std::to_string(i);
    uint32_t n = 0;
    uint8_t* p = tv_dbset_get(set, key.c_str(), &n);
    if (p == nullptr) {
      ++missing;
      lost = key;
    } else {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(p), n), "v") << key;
    }
    std::free(p);
  }
  EXPECT_GT(missing, 0);
  EXPECT_LT(missing, 30);
  ASSERT_FALSE(lost.empty());
  EXPECT_EQ(tv_dbset_put(set, lost.c_str(), "w", 1, false), 1);
  uint32_t n = 0;
  uint8_t* p = tv_dbset_get(set, lost.c_str(), &n);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p), n), "w");
  std::free(p);
  tv_dbset_free(set);
}

}  // namespace

// Threads share one set, as a host's loader and data queue would: keys of
// one store (the short ones) and of several (the long ones), each thread
// writing and reading its own keys while the others write theirs. Every read
// gives the value just written, and all of them are there at the end.
TEST(DbliteSetThreads, ThreadsOnOneSetEachReadWhatTheyWrote) {
  temp_dir dir;
  tv_dbset* set = tv_dbset_new(dir.str().c_str(), 2, 20);
  ASSERT_NE(set, nullptr);
  constexpr int kThreads = 4;
  constexpr int kKeysEach = 12;
  constexpr int kRounds = 150;
  auto key_of = [](int t, int k) {
    return k % 2 == 0 ? "t" + std::to_string(t) + "k" + std::to_string(k)
                      : "abcdef" + std::string("GHI") + std::to_string(k % 3) + "t" + std::to_string(t) + "k" +
                            std::to_string(k);
  };
  std::vector<std::map<std::string, std::string>> last(kThreads);
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(1000u + static_cast<unsigned>(t));
      for (int r = 0; r < kRounds; ++r) {
        const std::string key = key_of(t, static_cast<int>(rng() % kKeysEach));
        const std::string value = key + ":" + std::to_string(r);
        if (tv_dbset_put(set, key.c_str(), value.data(), static_cast<uint32_t>(value.size()), true) != 1) {
          ++wrong[t];
          continue;
        }
        last[t][key] = value;
        uint32_t n = 0;
        uint8_t* p = tv_dbset_get(set, key.c_str(), &n);
        if (p == nullptr || std::string(reinterpret_cast<char*>(p), n) != value) ++wrong[t];
        std::free(p);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(wrong[t], 0) << "thread " << t;
    for (const auto& [key, value] : last[t]) {
      uint32_t n = 0;
      uint8_t* p = tv_dbset_get(set, key.c_str(), &n);
      EXPECT_EQ(p != nullptr ? std::string(reinterpret_cast<char*>(p), n) : "<none>", value) << key;
      std::free(p);
    }
  }
  tv_dbset_free(set);
}
