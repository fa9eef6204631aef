/*
 * Tests the caches that hold grid records, from their capacities per device class to the stricter
 * rules for traffic records. The fixture replaces the wall clock, so a record ages only when a
 * test advances the seconds. Traffic caches share a version cell with the test: inserting a record
 * can raise the newest version, and a later look-up judges older records against it. Records pass
 * to the cache when an insert succeeds and stay with the caller when it is refused.
 */
#include "mapengine/data/cache/grid_data_memory_cache.hpp"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "mapengine/base/base_clock.hpp"
#include "mapengine/base/device_profile.hpp"
#include "mapengine/data/cache/memory_cache_capacities.hpp"
#include "mapengine/data/cache/tmc_grid_data_memory_cache.hpp"

namespace {

class ManualClock : public telvoran::BaseClock {
 public:
  // Steady time stands still and Sleep returns at once; only the wall time below can be moved by a
  // test.
  std::chrono::steady_clock::time_point Now() const override { return {}; }
  std::chrono::system_clock::time_point WallNow() const override {
    return std::chrono::system_clock::time_point(std::chrono::seconds(m_seconds));
  }
  void Sleep(std::chrono::milliseconds) override {}
  int64_t m_seconds = 1700000000;
};

class CacheClock : public ::testing::Test {
 protected:
  // The global clock points at a member of the fixture, so TearDown has to detach it before the
  // fixture is destroyed.
  void SetUp() override { telvoran::SetBaseClock(&m_clock); }
  void TearDown() override { telvoran::SetBaseClock(nullptr); }
  ManualClock m_clock;
};

VmapGridData* Record(const std::string& name, const std::string& bytes) {
  // The size is passed explicitly because payloads may contain zero bytes, while the name ends at
  // its terminator.
  return VmapGridDataNew(name.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// A traffic payload: tag length, tag, version, stream.
std::string Traffic(int32_t version, const std::string& tag = "etag", const std::string& stream = "xyz") {
  // The length takes a single byte. The default tag with a 3-byte stream therefore makes 1 + 4 + 4
  // + 3 = 12 bytes.
  std::string s(1, static_cast<char>(tag.size()));
  s += tag;
  // The version is stored lowest byte first, so 3 becomes 03 00 00 00. The cast to unsigned keeps
  // the shift well defined for negative versions.
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(static_cast<uint32_t>(version) >> (8 * i)));
  return s + stream;
}

TEST(MemoryCacheCapacities, FollowTheDeviceClass) {
  struct Row {
    bool retina, pad, pad1, plus;
    // The nine values stand in the order of the structure's fields: roadMap is first, satellite
    // fifth, traffic sixth and readyVectorGrids seventh.
    MemoryCacheCapacities want;
  } rows[] = {
      {true, true, false, false, {200, 200, 200, 200, 200, 1200, 960, 140, 256}},
      {false, true, false, false, {100, 100, 100, 100, 100, 600, 480, 70, 128}},
      {false, true, true, false, {20, 32, 20, 20, 2, 400, 100, 100, 100}},   // the first iPad counts as a phone
      {false, false, false, true, {40, 32, 40, 40, 2, 400, 120, 100, 100}},  // the 6 Plus takes the larger values
      {false, false, false, false, {20, 32, 20, 20, 2, 400, 100, 100, 100}},
  };
  for (const Row& r : rows) {
    MemoryCacheCapacities c = MemoryCacheCapacitiesFor(r.retina, r.pad, r.pad1, r.plus);
    // The fields are walked as a run of nine 32-bit integers starting at roadMap. Adding, removing
    // or reordering fields means changing the count and the table with them.
    const int32_t* got = &c.roadMap;
    const int32_t* want = &r.want.roadMap;
    for (int i = 0; i < 9; ++i) EXPECT_EQ(got[i], want[i]) << r.retina << r.pad << r.pad1 << r.plus << " field " << i;
  }
}

TEST(MemoryCacheCapacities, ComeFromTheDeviceProfile) {
  // The second and third rows share screen size and scale, so the model string alone moves the
  // first iPad from 100 road entries down to 20.
  struct Row {
    telvoran::DeviceIdiom idiom;
    const char* model;
    int width, height;
    float scale;
    int32_t road, vector_grids;
  } rows[] = {
      {telvoran::DeviceIdiom::kPad, "iPad3,1", 2048, 1536, 2.0f, 200, 960},   // retina iPad
      {telvoran::DeviceIdiom::kPad, "iPad2,1", 1024, 768, 1.0f, 100, 480},    // other iPad
      {telvoran::DeviceIdiom::kPad, "iPad1,1", 1024, 768, 1.0f, 20, 100},     // the first iPad: phone sizes
      {telvoran::DeviceIdiom::kPhone, "iPhone7,1", 1242, 2208, 3.0f, 40, 120},  // 6 Plus
      {telvoran::DeviceIdiom::kPhone, "iPhone7,2", 750, 1334, 2.0f, 20, 100},
      {telvoran::DeviceIdiom::kUnknown, "", 640, 960, 2.0f, 20, 100},          // no idiom: not a pad
  };
  for (const Row& r : rows) {
    telvoran::DeviceProfile p;
    p.idiom = r.idiom;
    p.model = r.model;
    p.modeWidth = r.width;
    p.modeHeight = r.height;
    p.screenScale = r.scale;
    telvoran::SetDeviceProfile(p);
    MemoryCacheCapacities c = CurrentMemoryCacheCapacities();
    EXPECT_EQ(c.roadMap, r.road) << r.model;
    EXPECT_EQ(c.readyVectorGrids, r.vector_grids) << r.model;
  }
  // Besides setting up the last check, this restores the default for the tests that follow.
  telvoran::ResetDeviceProfile();
  EXPECT_EQ(CurrentMemoryCacheCapacities().traffic, 1200);  // the default profile is the largest class
}

TEST_F(CacheClock, PhoneSatelliteCacheHoldsTwoTiles) {
  // The satellite capacity for a phone is 2, so the third tile pushes out "0001", the oldest.
  GridDataMemoryCache c(MemoryCacheCapacitiesFor(false, false, false, false).satellite);
  for (const char* n : {"0001", "0002", "0003"}) ASSERT_TRUE(c.InsertItem(nullptr, Record(n, "png"), true, false));
  EXPECT_EQ(c.Size(), 2);
  EXPECT_EQ(c.GetItem(nullptr, "0001", true), nullptr);
}

TEST_F(CacheClock, GetItemCopyHandsOutOnlySoundRecords) {
  GridDataMemoryCache c(10);
  struct Row {
    uint32_t size;
    bool copied;
  } rows[] = {{0, false}, {1, true}, {262144, true}, {262145, false}};
  for (const Row& r : rows) {
    std::string name = "01" + std::to_string(r.size % 4);
    std::string bytes(r.size, 'v');
    // The names repeat: sizes 0 and 262144 both give "010", and 1 and 262145 both give "011". The
    // earlier record has to go first so that each row tests its own.
    c.DeleteItem(nullptr, name.c_str(), true);
    ASSERT_TRUE(c.InsertItem(nullptr, Record(name, bytes), true, false));
    VmapGridData* copy = c.GetItemCopy(nullptr, name.c_str());
    EXPECT_EQ(copy != nullptr, r.copied) << r.size;
    if (copy != nullptr) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(copy->data), copy->size), bytes);
      // The copy has a buffer of its own, which is why it may be freed here while the cached
      // record lives on.
      EXPECT_NE(copy->data, c.GetItem(nullptr, name.c_str(), true)->data);
      VmapGridDataFree(copy);
    }
    EXPECT_NE(c.GetItem(nullptr, name.c_str(), true), nullptr) << "stays cached";
  }
  // A record whose stored key differs from the asked one is not copied.
  VmapGridData* odd = Record("0222", "abc");
  std::strcpy(odd->key, "0222");
  // Cutting at index 3 turns the key into "022", the text asked for below, although the record was
  // made as "0222".
  odd->key[3] = '\0';
  odd->name[20] = 'x';
  ASSERT_TRUE(c.InsertItem(nullptr, odd, true, false));
  EXPECT_EQ(c.GetItemCopy(nullptr, "022"), nullptr);
}

TEST_F(CacheClock, TrafficRecordsMustHoldTheirTagAndVersion) {
  // Declared before the cache, which is given its address, so the cell is destroyed after the
  // cache.
  TrafficVersionCell newest;
  TmcGridDataMemoryCache c(10, &newest);
  std::string long_tag(101, 't');
  // The second payload has 7 bytes: one for the length, four for the tag and only two of the four
  // version bytes.
  const std::string refused[] = {
      std::string(1, '\x65') + long_tag + "\x01\0\0\0",  // tag length 101
      std::string("\x04" "etag\x01\0", 7),                // version cut short
      std::string(),                                      // no length byte
  };
  for (const std::string& bytes : refused) {
    VmapGridData* r = Record("0001", bytes);
    EXPECT_FALSE(c.InsertItem(nullptr, r, true, false)) << bytes.size();
    // A refused record was not taken over, so it is still the test's to free.
    VmapGridDataFree(r);
  }
  EXPECT_EQ(c.Size(), 0);
  EXPECT_FALSE(c.InsertItem(nullptr, nullptr, true, false));
  // A tag of 100 bytes is accepted, and the version after it is found by skipping the length byte
  // and the tag.
  VmapGridData* ok = Record("0001", Traffic(3, std::string(100, 't')));
  EXPECT_TRUE(c.InsertItem(nullptr, ok, true, false));
  EXPECT_EQ(newest.Get(), 3);
}

TEST_F(CacheClock, ANewerTrafficVersionMakesOlderRecordsStale) {
  TrafficVersionCell newest;
  TmcGridDataMemoryCache c(10, &newest);
  c.InsertItem(nullptr, Record("0001", Traffic(9)), true, false);
  c.InsertItem(nullptr, Record("0002", Traffic(7)), true, false);
  c.InsertItem(nullptr, Record("0003", Traffic(0)), true, false);
  // The cell keeps the highest version seen; the later inserts of 7 and 0 do not lower it.
  EXPECT_EQ(newest.Get(), 9);
  // Version 7 is below 9, so the look-up both reports a miss and removes the record.
  EXPECT_EQ(c.GetItem(nullptr, "0002", true), nullptr);
  EXPECT_EQ(c.Size(), 2);  // the version-7 record was deleted
  EXPECT_NE(c.GetItem(nullptr, "0001", true), nullptr);
  EXPECT_NE(c.GetItem(nullptr, "0003", true), nullptr);  // version 0: age alone
  // All records were inserted at the same second. At an age of 300 they are still served, and at
  // 301 they are not, even "0001", which carries the newest version.
  m_clock.m_seconds += 300;
  EXPECT_NE(c.GetItem(nullptr, "0003", true), nullptr);
  m_clock.m_seconds += 1;
  EXPECT_EQ(c.GetItem(nullptr, "0003", true), nullptr);
  EXPECT_EQ(c.GetItem(nullptr, "0001", true), nullptr);
}

TEST_F(CacheClock, TheProviderLookUpReportsStateAndHonoursTheDeleteFlag) {
  TrafficVersionCell newest;
  TmcGridDataMemoryCache c(10, &newest);
  c.InsertItem(nullptr, Record("0001", Traffic(5)), true, false);
  c.InsertItem(nullptr, Record("0002", Traffic(6)), true, false);
  // No look-up here reports 9, so the first check proves that a miss really writes -1.
  int state = 9;
  EXPECT_EQ(c.GetItem(nullptr, "0333", true, &state, true, true), nullptr);
  EXPECT_EQ(state, -1);
  // Version 5 is older than the newest, 6, yet state is 1 because the third argument turns the
  // check off.
  EXPECT_NE(c.GetItem(nullptr, "0001", false, &state, true, true), nullptr);
  EXPECT_EQ(state, 1);  // no check asked
  // The fifth argument decides whether an outdated record is deleted. Here it is false, so the
  // record is returned with state 0 and remains for the next call.
  EXPECT_NE(c.GetItem(nullptr, "0001", true, &state, false, true), nullptr);
  EXPECT_EQ(state, 0);  // out of date, kept
  // With deletion on, the same record is removed and null returned, while state still tells
  // outdated (0) from absent (-1).
  EXPECT_EQ(c.GetItem(nullptr, "0001", true, &state, true, true), nullptr);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(c.GetItem(nullptr, "0001", false, &state, false, true), nullptr);  // it was deleted
  EXPECT_NE(c.GetItem(nullptr, "0002", true, &state, true, true), nullptr);
  EXPECT_EQ(state, 1);
}

TEST_F(CacheClock, TrafficForAPresentKeyReplacesItSoTheNewestStaysReachable) {
  TrafficVersionCell newest;
  // With room for only two records, the last insert meets a full cache and a present key at once.
  TmcGridDataMemoryCache c(2, &newest);
  c.InsertItem(nullptr, Record("0001", Traffic(1, "old")), true, false);
  // The second record takes the place of the first, so the count stays 1 instead of the new one
  // being refused.
  c.InsertItem(nullptr, Record("0001", Traffic(2, "new")), true, false);
  EXPECT_EQ(c.Size(), 1);
  c.InsertItem(nullptr, Record("0002", Traffic(2)), true, false);
  c.InsertItem(nullptr, Record("0003", Traffic(2)), true, false);  // evicts the oldest: 0001
  c.InsertItem(nullptr, Record("0002", Traffic(3, "nw2")), true, false);
  VmapGridData* got = c.GetItem(nullptr, "0002", true);
  ASSERT_NE(got, nullptr);
  // Skips the length byte to compare the 3-byte tag, which shows that the new payload, not the
  // old, is being served.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got->data) + 1, 3), "nw2");
  EXPECT_EQ(TmcGridDataMemoryCache::TrafficVersionOf(got), 3);
}

}  // namespace
