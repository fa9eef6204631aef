// The indoor cache opening index and data files that were damaged on disk:
// a header that does not hold recreates both files empty; a record that does
// not hold is dropped alone; nothing is ever served under a wrong key, and no
// item whose record or data no longer gives its check is served at all.

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "mapengine/render/indoor/indoor_cache.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tests/support/mapengine/indoor/indoor_cache_files.hpp"

namespace {

using test_support::indoor_cache_index;
using test_support::indoor_cache_record;
using test_support::read_file;
using test_support::temp_dir;
using test_support::write_file;

std::string Block(char fill) { return std::string(5000, fill); }

// Two good records: the default floor 1 of "B1" in blocks 0 and 1 (6000
// bytes), floor 3 of "B2" in block 2 (100 bytes).
indoor_cache_index GoodIndex() {
  indoor_cache_index index;
  index.used = 2;
  index.next = 2;
  indoor_cache_record a;
  a.key = "B1";
  a.size = 6000;
  a.blocks = {0, 1};
  a.default_floor = 1;
  a.building_id = "B1";
  a.floor = 1;
  a.store_time = 1700000000;
  a.version = 4;
  indoor_cache_record b;
  b.key = "B2_3";
  b.size = 100;
  b.blocks = {2};
  b.building_id = "B2";
  b.floor = 3;
  b.store_time = 1700000000;
  test_support::seal_indoor_cache_record(a, std::string(5000, 'a') + std::string(1000, 'b'));
  test_support::seal_indoor_cache_record(b, std::string(100, 'c'));
  index.records = {a, b};
  return index;
}

std::string GoodData() { return Block('a') + Block('b') + Block('c'); }

struct DamageRow {
  const char* name;
  // Applied to the index description and the data file, then to the index
  // file built from the description.
  std::function<void(indoor_cache_index&, std::string& ind, std::string& dat)> damage;
  CacheOpenResult result;
  bool keeps_b1;  // "B1" (and "B1_1") still served
  bool keeps_b2;
  int dropped;
};

void PrintTo(const DamageRow& row, std::ostream* os) { *os << row.name; }

using Patch = std::function<void(indoor_cache_index&, std::string&, std::string&)>;
Patch Header(std::function<void(indoor_cache_index&)> f) {
  return [f](indoor_cache_index& i, std::string&, std::string&) { f(i); };
}
Patch RecordA(std::function<void(indoor_cache_record&)> f) {
  return [f](indoor_cache_index& i, std::string&, std::string&) { f(i.records[0]); };
}

const DamageRow kRows[] = {
    {"Intact", Header([](indoor_cache_index&) {}), CacheOpenResult::kLoaded, true, true, 0},
    // Interrupted header or whole-file rewrite.
    {"CheckValueMinusOne", Header([](indoor_cache_index& i) { i.check = -1; }), CacheOpenResult::kRebuiltInterrupted,
     false, false, 0},
    // Header values a reader would allocate, index or divide by.
    {"ZeroBlocksPerItem", Header([](indoor_cache_index& i) { i.blocks_per_item = 0; }), CacheOpenResult::kRebuiltDamaged,
     false, false, 0},
    {"ZeroItems", Header([](indoor_cache_index& i) { i.check = 0; }), CacheOpenResult::kRebuiltDamaged, false, false, 0},
    {"BlockNumbersBeyondI16", Header([](indoor_cache_index& i) { i.check = 5000; }), CacheOpenResult::kRebuiltDamaged,
     false, false, 0},
    {"UsedAboveMaximum", Header([](indoor_cache_index& i) { i.used = 3001; }), CacheOpenResult::kRebuiltDamaged, false,
     false, 0},
    {"NegativeUsed", Header([](indoor_cache_index& i) { i.used = -2; }), CacheOpenResult::kRebuiltDamaged, false, false, 0},
    {"CursorAtMaximum", Header([](indoor_cache_index& i) { i.next = 3000; }), CacheOpenResult::kRebuiltDamaged, false,
     false, 0},
    // Storing at slot 0 would count a third used slot that was never written.
    {"CursorBehindTheUsedSlotsWhileFilling", Header([](indoor_cache_index& i) { i.next = 0; }),
     CacheOpenResult::kRebuiltDamaged, false, false, 0},
    {"FullRingWithAnyCursor",
     [](indoor_cache_index& i, std::string&, std::string&) {
       i.check = 2;
       i.next = 0;
     },
     CacheOpenResult::kLoaded, true, true, 0},
    {"NegativeCursor", Header([](indoor_cache_index& i) { i.next = -1; }), CacheOpenResult::kRebuiltDamaged, false, false,
     0},
    {"ZeroBlockSize", Header([](indoor_cache_index& i) { i.block_size = 0; }), CacheOpenResult::kRebuiltDamaged, false,
     false, 0},
    {"HugeBlockSize", Header([](indoor_cache_index& i) { i.block_size = 0x7FFFFFFF; }), CacheOpenResult::kRebuiltDamaged,
     false, false, 0},
    // The header promises more records than the file holds.
    {"RecordsCutOff",
     [](indoor_cache_index& i, std::string& ind, std::string&) {
       ind = test_support::build_indoor_cache_index(i);
       ind.resize(ind.size() - 1);
     },
     CacheOpenResult::kRebuiltDamaged, false, false, 0},
    {"HeaderCutOff",
     [](indoor_cache_index& i, std::string& ind, std::string&) { ind = test_support::build_indoor_cache_index(i).substr(0, 12); },
     CacheOpenResult::kRebuiltDamaged, false, false, 0},
    // One bad record: dropped, the other stays.
    {"BlockBeyondTheBlockCount", RecordA([](indoor_cache_record& r) { r.blocks = {0, 24000}; }),
     CacheOpenResult::kLoaded, false, true, 1},
    {"NegativeBlockInUse", RecordA([](indoor_cache_record& r) { r.blocks = {0, -7}; }), CacheOpenResult::kLoaded, false,
     true, 1},
    {"BlockBeyondTheDataFile", RecordA([](indoor_cache_record& r) { r.blocks = {0, 3}; }), CacheOpenResult::kLoaded,
     false, true, 1},
    {"DataFileCutInsideTheItem", [](indoor_cache_index&, std::string&, std::string& dat) { dat.resize(10099); },
     CacheOpenResult::kLoaded, true, false, 1},
    {"NegativeSize", RecordA([](indoor_cache_record& r) { r.size = -1; }), CacheOpenResult::kLoaded, false, true, 1},
    {"SizeAboveTheBlocksOfAnItem", RecordA([](indoor_cache_record& r) { r.size = 40001; }), CacheOpenResult::kLoaded,
     false, true, 1},
    {"FewerBlocksThanTheSizeNeeds", RecordA([](indoor_cache_record& r) { r.blocks = {0}; }), CacheOpenResult::kLoaded,
     false, true, 1},
    {"ABlockAfterTheLastOneNeeded", RecordA([](indoor_cache_record& r) { r.blocks = {0, 1, 5}; }),
     CacheOpenResult::kLoaded, false, true, 1},
    {"KeyWithoutTerminator", RecordA([](indoor_cache_record& r) { r.key = std::string(20, 'K'); }),
     CacheOpenResult::kLoaded, false, true, 1},
    {"EmptyKey", RecordA([](indoor_cache_record& r) { r.key = ""; }), CacheOpenResult::kLoaded, false, true, 1},
    {"UnknownValidFlag", RecordA([](indoor_cache_record& r) { r.valid = 7; }), CacheOpenResult::kLoaded, false, true, 1},
    {"KeyOfAnotherFloor", RecordA([](indoor_cache_record& r) { r.key = "B1_2"; }), CacheOpenResult::kLoaded, false, true,
     1},
    {"KeyOfAnotherBuilding", RecordA([](indoor_cache_record& r) { r.building_id = "B9"; }), CacheOpenResult::kLoaded,
     false, true, 1},
    {"UnknownDefaultFlag", RecordA([](indoor_cache_record& r) { r.default_floor = 2; }), CacheOpenResult::kLoaded, false,
     true, 1},
    {"BuildingIdWithoutTerminator", RecordA([](indoor_cache_record& r) { r.building_id = std::string(11, 'B'); }),
     CacheOpenResult::kLoaded, false, true, 1},
    // Records that would hand out each other's bytes: both go.
    {"TwoRecordsShareABlock", RecordA([](indoor_cache_record& r) { r.blocks = {0, 2}; }), CacheOpenResult::kLoaded,
     false, false, 2},
    {"TwoRecordsShareAKey",
     [](indoor_cache_index& i, std::string&, std::string&) {
       i.records[1] = i.records[0];
       i.records[1].blocks = {2};
       i.records[1].size = 100;
     },
     CacheOpenResult::kLoaded, false, false, 2},
    // A free record is not read at all.
    {"FreeRecordWithGarbage",
     RecordA([](indoor_cache_record& r) {
       r.valid = 0;
       r.key = std::string(20, 'K');
       r.size = -5;
     }),
     CacheOpenResult::kLoaded, false, true, 0},
    // Records that load but whose item no longer gives its check: a miss.
    {"ChecksOfAnOlderWriter",
     [](indoor_cache_index& i, std::string&, std::string&) {
       for (auto& r : i.records) r.reserved = 1;
     },
     CacheOpenResult::kLoaded, false, false, 0},
    {"DataChangedInsideAnItem", [](indoor_cache_index&, std::string&, std::string& dat) { dat[5999] = 'x'; },
     CacheOpenResult::kLoaded, false, true, 0},
    {"DataChangedAfterAnItem", [](indoor_cache_index&, std::string&, std::string& dat) { dat[6000] = 'x'; },
     CacheOpenResult::kLoaded, true, true, 0},
    {"SmallerSizeWithinItsBlocks", RecordA([](indoor_cache_record& r) { r.size = 5999; }), CacheOpenResult::kLoaded,
     false, true, 0},
    {"BlockNumberOfOtherBytes",
     [](indoor_cache_index& i, std::string&, std::string& dat) {
       i.records[0].blocks = {0, 3};
       dat += Block('b');
       dat[3 * 5000] = 'z';
     },
     CacheOpenResult::kLoaded, false, true, 0},
    {"OtherStoreTime", RecordA([](indoor_cache_record& r) { r.store_time += 1; }), CacheOpenResult::kLoaded, false,
     true, 0},
    {"OtherVersion", RecordA([](indoor_cache_record& r) { r.version = 5; }), CacheOpenResult::kLoaded, false, true, 0},
};

class IndoorCacheDamage : public ::testing::TestWithParam<DamageRow> {
 protected:
  CacheOpenResult Open() {
    m_cache.setBlockCount(8);
    m_cache.setBlockSize(5000);
    m_cache.setMaxItemCount(3000);
    return m_cache.open();
  }
  temp_dir m_dir;
  IndoorCache m_cache{m_dir.str(), "v4_indoor_db"};
};

TEST_P(IndoorCacheDamage, OpensAsTheDamageAllows) {
  const DamageRow& row = GetParam();
  indoor_cache_index index = GoodIndex();
  std::string dat = GoodData();
  std::string ind;
  row.damage(index, ind, dat);  // header and record patches
  const std::string cut = ind;
  ind = test_support::build_indoor_cache_index(index);
  if (!cut.empty()) ind = cut;  // a patch that wrote the index file itself
  write_file(m_dir / "v4_indoor_db.ind", ind);
  write_file(m_dir / "v4_indoor_db.dat", dat);

  const CacheOpenResult opened = Open();
  ASSERT_EQ(opened, row.result) << ToString(opened);
  EXPECT_EQ(m_cache.droppedRecords(), row.dropped);

  auto b1 = m_cache.getDefaultFloorBuffer("B1");
  EXPECT_EQ(b1.has_value(), row.keeps_b1);
  if (b1) {
    EXPECT_EQ(std::string(b1->begin(), b1->end()), Block('a') + Block('b').substr(0, 1000));
  }
  EXPECT_EQ(m_cache.getFloor("B1", 1) != nullptr, row.keeps_b1);
  auto b2 = m_cache.getFloorBuffer("B2", 3);
  EXPECT_EQ(b2.has_value(), row.keeps_b2);
  if (b2) {
    EXPECT_EQ(std::string(b2->begin(), b2->end()), Block('c').substr(0, 100));
  }
  if (row.result == CacheOpenResult::kRebuiltDamaged || row.result == CacheOpenResult::kRebuiltInterrupted) {
    EXPECT_EQ(read_file(m_dir / "v4_indoor_db.dat").size(), 0u);
    EXPECT_EQ(m_cache.usedSlots(), 0);
  }

  // The cache works afterwards, and the next open finds the repaired files
  // consistent: dropped records were marked free.
  IndoorIndexItem item;
  item.setBuildingId("N");
  item.floor = 1;
  item.dataSize = 10;
  item.updateIndexKey();
  const std::string bytes(10, 'n');
  EXPECT_EQ(m_cache.storeItem(item, reinterpret_cast<const uint8_t*>(bytes.data())), CacheStoreResult::kStoredNew);
  m_cache.close();
  ASSERT_EQ(Open(), CacheOpenResult::kLoaded);
  EXPECT_EQ(m_cache.droppedRecords(), 0);
  EXPECT_TRUE(m_cache.getFloorBuffer("N", 1).has_value());
  EXPECT_EQ(m_cache.getFloor("B2", 3) != nullptr, row.keeps_b2);
}

INSTANTIATE_TEST_SUITE_P(Rows, IndoorCacheDamage, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<DamageRow>& info) { return std::string(info.param.name); });

}  // namespace
