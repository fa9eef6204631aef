// Single bit flips anywhere in the indoor cache's files: after each one the
// cache opens, and every floor it still answers for has the exact bytes and
// fields it was stored with; a floor whose record or data was hit is a miss,
// and storing it again (the floor asked for anew) serves it again.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mapengine/render/indoor/indoor_cache.hpp"
#include "tests/support/common/temp_dir.hpp"

namespace indoor_cache_flip {
namespace {

using test_support::read_file;
using test_support::temp_dir;
using test_support::write_file;

// Puts `bytes` into the file over what it holds, then cuts it to their
// length: cheaper for thousands of rounds than emptying and writing it anew,
// which makes some file systems write the file out at once.
void Overwrite(const std::filesystem::path& p, const std::string& bytes) {
  {
    std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
    if (!f) {
      write_file(p, bytes);
      return;
    }
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::filesystem::resize_file(p, bytes.size());
}

struct Floor {
  std::string id;
  int16_t floor;
  bool isDefault;
  size_t size;  // 0: a "no data" marker
};

// Sizes below one block, exactly one, across a block edge and over several
// blocks; one marker without data.
const Floor kFloors[] = {
    {"B1", 1, true, 6000}, {"B1", 2, false, 100}, {"B2", -1, true, 5000},
    {"B3", 3, false, 12001}, {"B4", 1, true, 0},  {"B5", 2, false, 777},
};

std::string FloorBytes(const Floor& f) {
  std::string s(f.size, '\0');
  uint32_t x = static_cast<uint32_t>(f.floor) * 2654435761u + static_cast<uint32_t>(f.id.back());
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

IndoorIndexItem Item(const Floor& f) {
  IndoorIndexItem item;
  item.setBuildingId(f.id);
  item.floor = f.floor;
  item.defaultFloor = f.isDefault ? 1 : 0;
  item.dataSize = static_cast<int32_t>(f.size);
  item.storeTime = 1700000000 + f.floor;
  item.version = static_cast<int16_t>(40 + f.floor);
  item.updateIndexKey();
  return item;
}

void Configure(IndoorCache& cache) {
  cache.setBlockCount(8);
  cache.setBlockSize(5000);
  cache.setMaxItemCount(3000);
}

struct Tally {
  int flips = 0;
  int wrong = 0;   // a floor answered with other bytes or fields
  int misses = 0;  // floors not answered after a flip
};

// Opens the files as they are and reads every floor; then stores each
// missing floor again and reads it back.
void ReadAll(const temp_dir& dir, Tally& t) {
  IndoorCache cache(dir.str(), "v4_indoor_db");
  Configure(cache);
  const CacheOpenResult opened = cache.open();
  ASSERT_TRUE(opened == CacheOpenResult::kLoaded || opened == CacheOpenResult::kRebuiltDamaged ||
              opened == CacheOpenResult::kRebuiltInterrupted)
      << ToString(opened);
  for (const Floor& f : kFloors) {
    const std::string want = FloorBytes(f);
    // True when the item answers for the floor; counts what it gets wrong.
    auto serves = [&](const IndoorIndexItem* item) {
      if (item == nullptr) return false;
      const bool fields = item->floor == f.floor && item->defaultFloor == (f.isDefault ? 1 : 0) &&
                          item->dataSize == static_cast<int32_t>(f.size) && item->storeTime == 1700000000 + f.floor &&
                          item->version == 40 + f.floor;
      if (!fields) ++t.wrong;
      if (f.size == 0) return true;
      auto bytes = cache.getCacheBuffer(item);
      if (!bytes) return false;
      if (std::string(bytes->begin(), bytes->end()) != want) ++t.wrong;
      return true;
    };
    // A default floor answers under both of its keys.
    bool served = serves(cache.getFloor(f.id, f.floor));
    if (f.isDefault) served = serves(cache.getDefaultFloor(f.id)) && served;
    if (served) continue;
    ++t.misses;
    const IndoorIndexItem again = Item(f);
    const CacheStoreResult r = cache.storeItem(again, reinterpret_cast<const uint8_t*>(want.data()));
    // A header that still looks sound but gives a smaller block size (the
    // file's value wins over the setting) cannot take the larger floors.
    if (r == CacheStoreResult::kTooLarge && cache.blockSize() < 5000) continue;
    EXPECT_TRUE(r == CacheStoreResult::kStoredNew || r == CacheStoreResult::kReplaced) << ToString(r);
    const IndoorIndexItem* back = f.isDefault ? cache.getDefaultFloor(f.id) : cache.getFloor(f.id, f.floor);
    ASSERT_NE(back, nullptr) << f.id << "_" << f.floor;
    if (f.size > 0) {
      auto bytes = cache.getCacheBuffer(back);
      ASSERT_TRUE(bytes.has_value()) << f.id << "_" << f.floor;
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), want);
    }
  }
}

class IndoorCacheFlip : public ::testing::Test {
 protected:
  void SetUp() override {
    IndoorCache cache(m_source.str(), "v4_indoor_db");
    Configure(cache);
    ASSERT_EQ(cache.open(), CacheOpenResult::kCreated);
    for (const Floor& f : kFloors) {
      const std::string bytes = FloorBytes(f);
      ASSERT_EQ(cache.storeItem(Item(f), reinterpret_cast<const uint8_t*>(bytes.data())), CacheStoreResult::kStoredNew);
    }
    cache.close();
    m_ind = read_file(m_source / "v4_indoor_db.ind");
    m_dat = read_file(m_source / "v4_indoor_db.dat");
  }

  // Flips bit `bit` of the index (or the data) file, opens and reads.
  void Flip(bool inIndex, size_t bit, Tally& t) {
    std::string ind = m_ind;
    std::string dat = m_dat;
    std::string& target = inIndex ? ind : dat;
    target[bit / 8] = static_cast<char>(target[bit / 8] ^ (1 << (bit % 8)));
    Overwrite(m_work / "v4_indoor_db.ind", ind);
    Overwrite(m_work / "v4_indoor_db.dat", dat);
    ++t.flips;
    ReadAll(m_work, t);
  }

  temp_dir m_source;
  temp_dir m_work;
  std::string m_ind;
  std::string m_dat;
};

TEST_F(IndoorCacheFlip, NoFlipOfTheIndexServesWrongBytes) {
  // Every bit of the header and the six records.
  Tally t;
  for (size_t bit = 0; bit < m_ind.size() * 8; ++bit) Flip(true, bit, t);
  RecordProperty("flips", t.flips);
  EXPECT_EQ(t.wrong, 0) << "of " << t.flips << " flips";
  EXPECT_GT(t.misses, 0);
}

TEST_F(IndoorCacheFlip, NoFlipOfTheDataServesWrongBytes) {
  // A spread of bits over every block, padding included: a stride prime to
  // the block size, so each flip lands at another offset within its block.
  Tally t;
  for (size_t bit = 0; bit < m_dat.size() * 8; bit += 97) Flip(false, bit, t);
  RecordProperty("flips", t.flips);
  EXPECT_EQ(t.wrong, 0) << "of " << t.flips << " flips";
  EXPECT_GT(t.misses, 0);
}

TEST_F(IndoorCacheFlip, EveryFlipInsideAnItemsBytesMakesItAMiss) {
  // The first and last byte of each stored chunk, each of their bits.
  IndoorCache cache(m_source.str(), "v4_indoor_db");
  Configure(cache);
  ASSERT_EQ(cache.open(), CacheOpenResult::kLoaded);
  std::vector<size_t> bytes;
  for (const Floor& f : kFloors) {
    if (f.size == 0) continue;
    const IndexItem* item = cache.getItem(IndoorIndexItem::FloorKey(f.id, f.floor));
    ASSERT_NE(item, nullptr);
    size_t done = 0;
    for (int16_t b : item->blocks) {
      if (b < 0 || done >= f.size) break;
      const size_t chunk = std::min<size_t>(5000, f.size - done);
      bytes.push_back(static_cast<size_t>(b) * 5000);
      bytes.push_back(static_cast<size_t>(b) * 5000 + chunk - 1);
      done += chunk;
    }
  }
  cache.close();
  Tally t;
  for (size_t at : bytes) {
    for (int bit = 0; bit < 8; ++bit) Flip(false, at * 8 + static_cast<size_t>(bit), t);
  }
  EXPECT_EQ(t.wrong, 0);
  EXPECT_EQ(t.misses, t.flips);
}

}  // namespace
}  // namespace indoor_cache_flip
