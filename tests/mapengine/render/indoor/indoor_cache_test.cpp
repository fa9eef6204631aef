/*
 * Drives the cache through its public calls and compares the answers with the bytes it leaves in
 * its index and data files. A fixture opens a cache of 5000-byte blocks in its own temporary
 * folder. Tests store floors, read them back by key and often close and open again, so that the
 * answer has to come from disk and not from memory. Slots come from a cursor that wraps round,
 * while blocks are taken and freed apart from slots, so many checks count both. Later tests cap
 * the file size to make writes fail midway; the last two check settings and defaults on a cache
 * without the fixture.
 */
#include "mapengine/render/indoor/indoor_cache.hpp"

#include <filesystem>
#include <string>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include "mapengine/base/log_capture.hpp"
#include "tests/support/common/file_size_limit.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tests/support/mapengine/indoor/indoor_cache_files.hpp"

namespace {

using test_support::read_file;
using test_support::temp_dir;

// Bytes that name their key, so data served under another key shows.
std::string Payload(const std::string& key, size_t size) {
  std::string s = key + "|";
  while (s.size() < size) s.push_back(static_cast<char>('a' + (s.size() * 7 + key.size()) % 26));
  // Cuts the text when the size is shorter than the key and its bar: size 1 leaves just the key's
  // first letter, size 0 an empty string.
  s.resize(size);
  return s;
}

// Builds an indoor record ready to store. updateIndexKey() comes last because the key is made from
// the fields set before it: floor 2 of "B" gets "B_2", while a default floor gets the bare id "B".
IndoorIndexItem Floor(const std::string& id, int floor, bool isDefault, size_t size) {
  IndoorIndexItem item;
  item.setBuildingId(id);
  item.floor = static_cast<int16_t>(floor);
  item.defaultFloor = isDefault ? 1 : 0;
  item.dataSize = static_cast<int32_t>(size);
  item.version = 7;
  item.storeTime = 1700000000;
  item.updateIndexKey();
  return item;
}

class IndoorCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Open(), CacheOpenResult::kCreated); }
  // Sets the configuration anew before each open, because loading a file can replace the settings
  // with the file's own values.
  CacheOpenResult Open() {
    m_cache.setBlockCount(8);
    m_cache.setBlockSize(5000);
    m_cache.setMaxItemCount(3000);
    return m_cache.open();
  }
  // The assertion ends this helper, not the test that called it; a failed reopen is recorded and
  // the test runs on.
  void Reopen() {
    m_cache.close();
    ASSERT_EQ(Open(), CacheOpenResult::kLoaded);
  }
  // The payload is made from the item's own key, so a default floor holds the bytes of "A" even
  // when it is read as "A_1".
  CacheStoreResult Store(const std::string& id, int floor, bool isDefault, size_t size) {
    IndoorIndexItem item = Floor(id, floor, isDefault, size);
    const std::string bytes = Payload(item.keyText(), size);
    return m_cache.storeItem(item, reinterpret_cast<const uint8_t*>(bytes.data()));
  }
  std::string Read(const std::string& key) {
    auto bytes = m_cache.getCacheBuffer(key);
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<none>";
  }
  // Parses the index file as it is on disk, also while the cache is open, so it shows what has
  // already been written. Zero records reads the header alone.
  test_support::indoor_cache_index Index(int records) const {
    return test_support::read_indoor_cache_index(read_file(m_dir / "v4_indoor_db.ind"), records);
  }
  // Declared before the cache, which takes its path on construction and is destroyed first, while
  // the folder still exists.
  temp_dir m_dir;
  IndoorCache m_cache{m_dir.str(), "v4_indoor_db"};
};

TEST_F(IndoorCacheTest, DataTakesAsManyBlocksAsItsSizeNeeds) {
  struct Row {
    size_t size;
    int blocks;
  } rows[] = {
      {1, 1},
      {5000, 1},   // exactly one block
      {5001, 2},   // the second block holds one byte
      {40000, 8},  // the widest item without widening
  };
  int floor = 1;
  for (const Row& r : rows) {
    // Blocks pile up over the rows, as each row stores another floor, so the difference is what
    // counts.
    const int before = m_cache.usedBlocks();
    ASSERT_EQ(Store("B", floor, false, r.size), CacheStoreResult::kStoredNew) << r.size;
    EXPECT_EQ(m_cache.usedBlocks() - before, r.blocks) << r.size;
    const std::string key = IndoorIndexItem::FloorKey("B", floor);
    EXPECT_EQ(Read(key), Payload(key, r.size)) << r.size;
    ++floor;
  }
  EXPECT_EQ(m_cache.blockCount(), 8);
  EXPECT_EQ(m_cache.recordSize(), 67);
  // The data file holds whole blocks: the last one is padded with zeros.
  const std::string dat = read_file(m_dir / "v4_indoor_db.dat");
  EXPECT_EQ(dat.size() % 5000, 0u);
  EXPECT_EQ(dat[1], '\0');  // after the 1-byte item in block 0
}

// A floor known to have no data takes a slot but no block. A caller tells it from an unknown floor
// by getFloor(), since the buffer is missing in both cases.
TEST_F(IndoorCacheTest, AnItemOfSizeZeroIsStoredButHasNoBuffer) {
  ASSERT_EQ(Store("B", 2, false, 0), CacheStoreResult::kStoredNew);
  ASSERT_NE(m_cache.getFloor("B", 2), nullptr);
  EXPECT_FALSE(m_cache.getFloorBuffer("B", 2).has_value());
  EXPECT_EQ(m_cache.usedBlocks(), 0);
}

TEST_F(IndoorCacheTest, A40001ByteItemWidensEveryRecordAndAllSurviveReopen) {
  ASSERT_EQ(Store("A", 1, true, 12000), CacheStoreResult::kStoredNew);
  ASSERT_EQ(Store("A", 2, false, 300), CacheStoreResult::kStoredNew);
  // Eight blocks hold 40000 bytes, so the last byte needs a ninth. 3000 items of 9 blocks make
  // 27000 block numbers, still under the limit of 32768.
  ASSERT_EQ(Store("C", 5, false, 40001), CacheStoreResult::kStoredNew);
  EXPECT_EQ(m_cache.blockCount(), 9);
  // Each block number takes two bytes in the record: 67 for eight blocks, 69 for nine.
  EXPECT_EQ(m_cache.recordSize(), 69);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "before reopen" : "after reopen");
    EXPECT_EQ(Read("A"), Payload("A", 12000));
    // The default floor is stored once and answers under both "A" and "A_1", so the bytes are
    // those made for "A".
    EXPECT_EQ(Read("A_1"), Payload("A", 12000));
    EXPECT_EQ(Read("A_2"), Payload("A_2", 300));
    EXPECT_EQ(Read("C_5"), Payload("C_5", 40001));
    EXPECT_EQ(m_cache.getItem("C_5")->blocks.size(), 9u);
    // 12000 bytes take 3 blocks, 300 take 1 and 40001 take 9; widening adds room for block numbers
    // but takes no blocks for the older items.
    EXPECT_EQ(m_cache.usedBlocks(), 3 + 1 + 9);
    const auto index = Index(3);
    // In a complete index this field holds the maximum item count; while the file is being
    // rewritten it is -1.
    EXPECT_EQ(index.check, 3000);
    EXPECT_EQ(index.blocks_per_item, 9);
    ASSERT_EQ(index.records.size(), 3u);
    EXPECT_EQ(index.records[0].blocks.back(), -1);  // extended with "no block"
    EXPECT_EQ(index.records[2].building_id, "C");  // extension read at the widened offset
    if (pass == 0) Reopen();
  }
  // Reopen() asked for 8 blocks again, but the width in the file wins, as its records are laid out
  // for 9.
  EXPECT_EQ(m_cache.blockCount(), 9);
}

TEST_F(IndoorCacheTest, AnItemNeedingTooManyBlocksIsRefusedAndNothingChanges) {
  // 3000 items x 11 blocks would reach 32768 block numbers.
  ASSERT_EQ(Store("A", 1, false, 100), CacheStoreResult::kStoredNew);
  // 50001 bytes need 11 blocks, and 3000 x 11 is 33000. The refusal has to come before any
  // widening or eviction, which the checks below confirm.
  EXPECT_EQ(Store("C", 1, false, 50001), CacheStoreResult::kTooLarge);
  EXPECT_EQ(m_cache.blockCount(), 8);
  EXPECT_EQ(m_cache.getFloor("C", 1), nullptr);
  EXPECT_EQ(Read("A_1"), Payload("A_1", 100));
  // 10 blocks still fit.
  EXPECT_EQ(Store("C", 1, false, 50000), CacheStoreResult::kStoredNew);
  // 3000 x 10 is 30000 block numbers, below the limit.
  EXPECT_EQ(m_cache.blockCount(), 10);
}

TEST_F(IndoorCacheTest, The3001stKeyReplacesSlot0AndTheCursorMovesTo1) {
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(Store("K" + std::to_string(i), 1, false, 10), CacheStoreResult::kStoredNew);
  EXPECT_EQ(m_cache.usedSlots(), 3000);
  // After slot 2999 the cursor wraps to 0, so the oldest item is the next to go.
  EXPECT_EQ(m_cache.nextSlot(), 0);
  ASSERT_EQ(Store("N", 1, false, 10), CacheStoreResult::kStoredNew);
  EXPECT_EQ(m_cache.getFloor("K0", 1), nullptr);
  EXPECT_EQ(m_cache.getFloor("N", 1)->slot, 0);
  EXPECT_EQ(Read("K1_1"), Payload("K1_1", 10));
  EXPECT_EQ(m_cache.usedSlots(), 3000);
  EXPECT_EQ(m_cache.nextSlot(), 1);
  // The evicted item's block was given back: 3000 less one, plus one for "N".
  EXPECT_EQ(m_cache.usedBlocks(), 3000);
  Reopen();
  EXPECT_EQ(m_cache.getFloor("K0", 1), nullptr);
  EXPECT_EQ(Read("N_1"), Payload("N_1", 10));
  EXPECT_EQ(m_cache.nextSlot(), 1);
  // Lookup by slot and by key must lead to the same object after loading, too.
  EXPECT_EQ(m_cache.getItem(0), m_cache.getItem("N_1"));
}

TEST_F(IndoorCacheTest, StoringAKeyAgainKeepsItsSlotFreesItsBlocksAndLeavesTheCursor) {
  ASSERT_EQ(Store("A", 1, false, 12000), CacheStoreResult::kStoredNew);
  ASSERT_EQ(Store("B", 1, false, 100), CacheStoreResult::kStoredNew);
  ASSERT_EQ(m_cache.nextSlot(), 2);
  IndoorIndexItem again = Floor("A", 1, false, 4000);
  again.version = 9;
  // Made from a different word than the key, so the old bytes cannot pass for the new ones.
  const std::string bytes = Payload("again", 4000);
  EXPECT_EQ(m_cache.storeItem(again, reinterpret_cast<const uint8_t*>(bytes.data())), CacheStoreResult::kReplaced);
  // addItem() reports true just for a key not yet held. It gets the same item and bytes as the
  // call before, so the checks below hold whether or not it writes them again.
  EXPECT_FALSE(m_cache.addItem(again, reinterpret_cast<const uint8_t*>(bytes.data())));  // not a new key
  EXPECT_EQ(m_cache.nextSlot(), 2);
  EXPECT_EQ(m_cache.usedSlots(), 2);
  EXPECT_EQ(m_cache.getFloor("A", 1)->slot, 0);
  EXPECT_EQ(m_cache.usedBlocks(), 2);  // one block each; the old three are free
  Reopen();
  EXPECT_EQ(Read("A_1"), bytes);
  EXPECT_EQ(m_cache.getFloor("A", 1)->version, 9);
  EXPECT_EQ(Read("B_1"), Payload("B_1", 100));
}

TEST_F(IndoorCacheTest, DefaultFloorIsFoundByIdAndByFloorKeyUntilRemoved) {
  ASSERT_EQ(Store("B7", 1, true, 100), CacheStoreResult::kStoredNew);
  ASSERT_NE(m_cache.getDefaultFloor("B7"), nullptr);
  EXPECT_EQ(m_cache.getDefaultFloor("B7"), m_cache.getFloor("B7", 1));
  EXPECT_EQ(m_cache.getDefaultFloor("B7")->floor, 1);
  Reopen();
  EXPECT_EQ(m_cache.getDefaultFloor("B7"), m_cache.getFloor("B7", 1));
  // Two null pointers would also compare equal above, so this makes sure the floor was really
  // loaded.
  ASSERT_NE(m_cache.getFloor("B7", 1), nullptr);
  // Removing by the floor key must take away the id key as well, since both name one item.
  EXPECT_TRUE(m_cache.removeItem("B7_1"));
  EXPECT_EQ(m_cache.getDefaultFloor("B7"), nullptr);
  EXPECT_EQ(m_cache.getFloor("B7", 1), nullptr);
  EXPECT_EQ(m_cache.usedBlocks(), 0);
  Reopen();
  EXPECT_EQ(m_cache.getDefaultFloor("B7"), nullptr);
  EXPECT_EQ(m_cache.getFloor("B7", 1), nullptr);
}

// The new item's own key is "B", which is not held yet, so it counts as new and takes slot 1. It
// also answers for "B_2", so the older item under that key has to go, or two items would claim one
// floor.
TEST_F(IndoorCacheTest, ANewDefaultFloorTakesOverTheOlderCopyOfThatFloor) {
  ASSERT_EQ(Store("B", 2, false, 100), CacheStoreResult::kStoredNew);  // slot 0
  ASSERT_EQ(Store("B", 2, true, 200), CacheStoreResult::kStoredNew);   // slot 1, also "B_2"
  EXPECT_EQ(m_cache.getFloor("B", 2), m_cache.getDefaultFloor("B"));
  EXPECT_EQ(Read("B_2"), Payload("B", 200));
  EXPECT_EQ(m_cache.getItem(0), nullptr);  // the older copy is gone, not hidden
  EXPECT_EQ(m_cache.usedBlocks(), 1);
  Reopen();
  // Nothing to drop means that the older copy's record was marked free in the file as well.
  EXPECT_EQ(m_cache.droppedRecords(), 0);
  EXPECT_EQ(Read("B_2"), Payload("B", 200));
  EXPECT_EQ(m_cache.getItem(0), nullptr);
}

// The reverse case: the new item's key "B_1" already leads to the default item, so that item is
// replaced and the building is left without a default floor.
TEST_F(IndoorCacheTest, AFloorStoredAsNotDefaultReplacesTheDefaultItemOfThatFloor) {
  ASSERT_EQ(Store("B", 1, true, 100), CacheStoreResult::kStoredNew);
  ASSERT_EQ(Store("B", 1, false, 300), CacheStoreResult::kReplaced);  // found by "B_1"
  EXPECT_EQ(m_cache.getDefaultFloor("B"), nullptr);
  EXPECT_EQ(Read("B_1"), Payload("B_1", 300));
  Reopen();
  EXPECT_EQ(m_cache.getDefaultFloor("B"), nullptr);
  EXPECT_EQ(Read("B_1"), Payload("B_1", 300));
}

TEST_F(IndoorCacheTest, RemovedItemFreesItsBlocksButNotItsSlot) {
  ASSERT_EQ(Store("A", 1, false, 6000), CacheStoreResult::kStoredNew);
  ASSERT_EQ(Store("B", 1, false, 10), CacheStoreResult::kStoredNew);
  EXPECT_TRUE(m_cache.removeItem("A_1"));
  EXPECT_FALSE(m_cache.removeItem("A_1"));
  EXPECT_EQ(m_cache.getItem(0), nullptr);
  EXPECT_EQ(m_cache.usedBlocks(), 1);
  ASSERT_EQ(Store("C", 1, false, 10), CacheStoreResult::kStoredNew);
  // "A" had slot 0 and blocks 0 and 1, "B" slot 1 and block 2. Removal does not move the cursor
  // back, so "C" goes to slot 2 but reuses block 0.
  EXPECT_EQ(m_cache.getFloor("C", 1)->slot, 2);  // the cursor's slot, not the freed one
  EXPECT_EQ(m_cache.getFloor("C", 1)->blocks[0], 0);  // the lowest free block
  EXPECT_EQ(Index(1).records[0].valid, 0);
}

TEST_F(IndoorCacheTest, UpdateIndexTimeRewritesTheRecord) {
  ASSERT_EQ(Store("A", 3, true, 10), CacheStoreResult::kStoredNew);
  // The item's own key is "A"; the update finds it by building and floor, and reports false for a
  // floor not held.
  EXPECT_TRUE(m_cache.updateIndexTime("A", 3, 1800000000));
  EXPECT_FALSE(m_cache.updateIndexTime("A", 4, 1800000000));
  Reopen();
  EXPECT_EQ(m_cache.getDefaultFloor("A")->storeTime, 1800000000);
}

TEST_F(IndoorCacheTest, KeysOutsideTheFormatAreRefused) {
  IndoorIndexItem no_id;
  no_id.dataSize = 1;
  const uint8_t byte = 1;
  EXPECT_EQ(m_cache.storeItem(no_id, &byte), CacheStoreResult::kBadItem);
  IndexItem plain;  // not an indoor record
  // It has a key but is no IndoorIndexItem, so the building id and floor of an indoor record are
  // lacking.
  plain.setKey("A_1");
  EXPECT_EQ(m_cache.storeItem(plain, &byte), CacheStoreResult::kBadItem);
  IndoorIndexItem item = Floor("A", 1, false, 10);
  EXPECT_EQ(m_cache.storeItem(item, nullptr), CacheStoreResult::kBadItem);
  // The id must leave room for its terminator in an 11-byte field, so 11 characters do not fit.
  EXPECT_FALSE(item.setBuildingId("ABCDEFGHIJK"));  // 11 characters
  EXPECT_EQ(m_cache.getFloor("ABCDEFGHIJK", 1), nullptr);
  EXPECT_EQ(m_cache.usedSlots(), 0);
}

TEST_F(IndoorCacheTest, TheFilesBlockSizeWinsOverTheSettingWithAMessage) {
  ASSERT_EQ(Store("A", 1, false, 7000), CacheStoreResult::kStoredNew);
  m_cache.close();
  telvoran::LogCapture log;
  // If the setting won, block 1 would be sought at byte 25000 instead of 5000, and the item's last
  // 2000 bytes would be read from the wrong place.
  m_cache.setBlockSize(25000);
  ASSERT_EQ(m_cache.open(), CacheOpenResult::kLoaded);
  // The text is matched literally, including the missing space after the comma.
  EXPECT_TRUE(log.contains("current cache file block size is 5000,difference your setting block size 25000\n"));
  EXPECT_EQ(m_cache.blockSize(), 5000);
  EXPECT_EQ(Read("A_1"), Payload("A_1", 7000));
}

TEST_F(IndoorCacheTest, ARebuiltCacheTakesTheSettingsNotTheDamagedFilesValues) {
  m_cache.close();
  test_support::indoor_cache_index damaged;
  // These values agree with each other: 100 x 2 blocks are few enough and the cursor equals the
  // used count. The file fails because its five records are absent, after the header could already
  // have been taken over.
  damaged.check = 100;
  damaged.blocks_per_item = 2;
  damaged.block_size = 700;
  damaged.used = 5;  // but no records follow
  damaged.next = 5;
  test_support::write_file(m_dir / "v4_indoor_db.ind", test_support::build_indoor_cache_index(damaged));
  ASSERT_EQ(Open(), CacheOpenResult::kRebuiltDamaged);
  const auto index = Index(0);
  EXPECT_EQ(index.check, 3000);
  EXPECT_EQ(index.blocks_per_item, 8);
  EXPECT_EQ(index.block_size, 5000);
  EXPECT_EQ(m_cache.blockSize(), 5000);
  // 6000 bytes would not fit an item of the damaged header, 2 x 700 bytes; with the restored
  // settings they take two blocks.
  EXPECT_EQ(Store("A", 1, false, 6000), CacheStoreResult::kStoredNew);
  Reopen();
  EXPECT_EQ(Read("A_1"), Payload("A_1", 6000));
}

TEST_F(IndoorCacheTest, StoreClosedOrAfterCloseIsRefused) {
  m_cache.close();
  EXPECT_EQ(Store("A", 1, false, 10), CacheStoreResult::kNotOpen);
  EXPECT_EQ(m_cache.getFloor("A", 1), nullptr);
  EXPECT_FALSE(m_cache.removeItem("A_1"));
}

// Runs `store` with writes past `limit` bytes of any file failing.
template <class F>
CacheStoreResult WithFileSizeLimit(rlim_t limit, F store) {
  // The limit holds as long as this object lives, so it covers the call below and ends before the
  // caller goes on.
  test_support::file_size_limit full(limit);
  // No caller expects kNotOpen, so a limit that cannot be set does not pass for the failure under
  // test.
  if (!full.ok()) return CacheStoreResult::kNotOpen;
  return store();
}

// A removal whose free record cannot be written (writes past byte 20 of any
// file fail, as on a full disk) is reported, and the floor stays, here and
// after a restart, until a removal gets through.
TEST_F(IndoorCacheTest, ARemovalThatCannotBeWrittenIsReportedAndTheFloorStays) {
  ASSERT_EQ(Store("A", 1, false, 100), CacheStoreResult::kStoredNew);
  ASSERT_EQ(Store("B", 1, false, 100), CacheStoreResult::kStoredNew);
  // Starts as true, so the test also fails if the removal never runs because the limit could not
  // be set.
  bool removed = true;
  // The index header is 20 bytes long and the first record starts right after it, so no record can
  // be written.
  WithFileSizeLimit(20, [&] {
    removed = m_cache.removeItem("A_1");
    return CacheStoreResult::kStoredNew;
  });
  EXPECT_FALSE(removed);
  EXPECT_EQ(Read("A_1"), Payload("A_1", 100));
  Reopen();
  EXPECT_EQ(Read("A_1"), Payload("A_1", 100));
  EXPECT_TRUE(m_cache.removeItem("A_1"));
  EXPECT_EQ(Read("A_1"), "<none>");
  Reopen();
  EXPECT_EQ(Read("A_1"), "<none>");
  EXPECT_EQ(Read("B_1"), Payload("B_1", 100));
}

// A write that fails half way through new data must not leave the slot's old
// record naming blocks that now hold the new bytes.
TEST_F(IndoorCacheTest, AStoreThatFailsHalfWayLeavesNoKeyOnOtherBytes) {
  ASSERT_EQ(Store("A", 1, false, 100), CacheStoreResult::kStoredNew);  // block 0; data file 5000 bytes
  // Stored again: block 0 is rewritten, block 1 cannot be.
  EXPECT_EQ(WithFileSizeLimit(6000, [&] { return Store("A", 1, false, 8000); }), CacheStoreResult::kWriteFailed);
  EXPECT_EQ(m_cache.getFloor("A", 1), nullptr);
  Reopen();
  EXPECT_EQ(m_cache.getFloor("A", 1), nullptr);
  EXPECT_EQ(Read("A_1"), "<none>");
  EXPECT_EQ(Store("B", 1, false, 100), CacheStoreResult::kStoredNew);
}

TEST_F(IndoorCacheTest, AnEvictionThatFailsHalfWayLeavesNoKeyOnOtherBytes) {
  m_cache.close();
  // Without the index the next open creates one with the new maximum of 2; a loaded file would
  // bring back its own 3000.
  std::filesystem::remove(m_dir / "v4_indoor_db.ind");
  m_cache.setMaxItemCount(2);
  ASSERT_EQ(m_cache.open(), CacheOpenResult::kCreated);
  ASSERT_EQ(m_cache.maxItemCount(), 2);
  ASSERT_EQ(Store("A", 1, false, 100), CacheStoreResult::kStoredNew);  // slot 0, block 0
  ASSERT_EQ(Store("B", 1, false, 100), CacheStoreResult::kStoredNew);  // slot 1, block 1
  // "C" evicts "A" from slot 0 and takes blocks 0 and 2; block 2 fails.
  EXPECT_EQ(WithFileSizeLimit(10500, [&] { return Store("C", 1, false, 9000); }), CacheStoreResult::kWriteFailed);
  EXPECT_EQ(m_cache.getFloor("A", 1), nullptr);
  EXPECT_EQ(m_cache.getFloor("C", 1), nullptr);
  m_cache.close();
  ASSERT_EQ(m_cache.open(), CacheOpenResult::kLoaded);
  EXPECT_EQ(Read("A_1"), "<none>");
  EXPECT_EQ(Read("C_1"), "<none>");
  EXPECT_EQ(Read("B_1"), Payload("B_1", 100));
}

// Widening rewrites the whole index; cut short, the file must read as
// interrupted, never as records of the wrong width.
TEST_F(IndoorCacheTest, AWideningThatFailsLeavesTheIndexToBeRebuilt) {
  // Widening adds two bytes a record, 80 for these forty. With 15 records or fewer the growth
  // would fit into the 30 spare bytes allowed below.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(Store("K" + std::to_string(i), 1, false, 10), CacheStoreResult::kStoredNew);
  const rlim_t index_size = 20 + 40 * 67;
  // The old index has 2700 bytes and the widened one at least 2780; the limit of 2730 stops the
  // rewrite between them.
  EXPECT_EQ(WithFileSizeLimit(index_size + 30, [&] { return Store("W", 1, false, 40001); }),
            CacheStoreResult::kWriteFailed);
  // The cache closes itself, as its records in memory no longer match the file.
  EXPECT_FALSE(m_cache.isOpen());
  EXPECT_EQ(Index(0).check, -1);
  EXPECT_EQ(Open(), CacheOpenResult::kRebuiltInterrupted);
  EXPECT_EQ(m_cache.usedSlots(), 0);
}

TEST(CacheManagerSettings, CountsThatReach32768BlocksBecomeZeroAndDoNotOpen) {
  temp_dir dir;
  struct Row {
    int items, blocks;
    int want_items, want_blocks;
  } rows[] = {
      {4095, 8, 4095, 8},  // 32760 blocks: fits
      {4096, 8, 0, 8},     // 32768: the item count becomes 0
      {-1, 8, 0, 8},
  };
  for (const Row& r : rows) {
    CacheManager cache(dir.str(), "c");
    cache.setBlockCount(r.blocks);
    // The setter called last gives way: when the product reaches 32768 it sets its own count to 0
    // and leaves the other. Here that is the item count, further down the block count.
    cache.setMaxItemCount(r.items);
    EXPECT_EQ(cache.maxItemCount(), r.want_items) << r.items;
    EXPECT_EQ(cache.blockCount(), r.want_blocks) << r.items;
    EXPECT_EQ(cache.open() == CacheOpenResult::kUnusableSettings, r.want_items == 0) << r.items;
  }
  CacheManager cache(dir.str(), "c");
  // With the default of 8 blocks this is 32000 and fits, so it is the next call that goes over.
  cache.setMaxItemCount(4000);
  cache.setBlockCount(9);  // 36000 blocks
  EXPECT_EQ(cache.blockCount(), 0);
  EXPECT_EQ(cache.open(), CacheOpenResult::kUnusableSettings);
  // The default settings are usable, so the refusal comes from the name, which would lead out of
  // the folder; no index may appear there.
  CacheManager bad_name(dir.str(), "../c");
  EXPECT_EQ(bad_name.open(), CacheOpenResult::kUnusableSettings);
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "c.ind"));
}

TEST(CacheManagerSettings, ThePlainCacheUsesItsDefaultsAndRecords) {
  temp_dir dir;
  CacheManager cache(dir.str(), "plain");
  ASSERT_EQ(cache.open(), CacheOpenResult::kCreated);
  EXPECT_EQ(cache.maxItemCount(), 500);
  EXPECT_EQ(cache.blockCount(), 8);
  EXPECT_EQ(cache.blockSize(), 25000);
  // Smaller than the 67 bytes of an indoor record with the same eight blocks, which also stores
  // the floor's own fields.
  EXPECT_EQ(cache.recordSize(), 41);
  IndexItem item;
  item.setKey("k");
  // More than one block of 25000, so reading it back has to join two blocks.
  const std::string bytes(30000, 'x');
  item.dataSize = static_cast<int32_t>(bytes.size());
  EXPECT_TRUE(cache.addItem(item, reinterpret_cast<const uint8_t*>(bytes.data())));
  cache.close();
  ASSERT_EQ(cache.open(), CacheOpenResult::kLoaded);
  auto back = cache.getCacheBuffer("k");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(std::string(back->begin(), back->end()), bytes);
  EXPECT_EQ(cache.getItem(0), cache.getItem("k"));
  // A slot that was never filled gives null, like a removed one.
  EXPECT_EQ(cache.getItem(1), nullptr);
}

}  // namespace
