/*
 * Drives the tile status table through its C calls and compares both its answers and the bytes it
 * leaves in tiles.dat. The fixture gives a test its own folder and a clock set by hand; a test
 * records tiles, reopens the table to force a load from disk, and looks again. Two tests edit the
 * closed file by byte offset, so they depend on its layout: a 27-byte header, then 5000 slots of
 * 38 bytes, handed out from slot 4999 down. The crash test at the end hands the table to a shared
 * harness as a set of callbacks.
 */
#include "mapengine/data/store/tile_status.hpp"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "mapengine/base/base_clock.hpp"
#include "tests/mapengine/data/store/crash_window.hpp"
#include "tests/support/common/temp_dir.hpp"

namespace {

using test_support::read_file;
using test_support::temp_dir;
using test_support::write_file;

// Wall time stands still until a test adds to m_seconds, so an age limit can be met to the second.
class StatusClock : public telvoran::BaseClock {
 public:
  std::chrono::steady_clock::time_point Now() const override { return std::chrono::steady_clock::time_point{}; }
  std::chrono::system_clock::time_point WallNow() const override {
    return std::chrono::system_clock::time_point(std::chrono::seconds(m_seconds));
  }
  void Sleep(std::chrono::milliseconds) override {}
  int64_t m_seconds = 1700000000;
};

class TileStatusTest : public ::testing::Test {
 protected:
  // The clock goes in before the table opens and comes out after it closes, so the fixture's table
  // does not run on real time.
  void SetUp() override {
    telvoran::SetBaseClock(&m_clock);
    m_table = vmap_tilestatus_open(m_dir.str().c_str());
  }
  void TearDown() override {
    vmap_tilestatus_close(m_table);
    telvoran::SetBaseClock(nullptr);
  }
  // Stands for a restart: what the table knows afterwards came from the file. Tests that close the
  // table themselves set m_table to null first, so this relies on close accepting null.
  void Reopen() {
    vmap_tilestatus_close(m_table);
    m_table = vmap_tilestatus_open(m_dir.str().c_str());
  }
  StatusClock m_clock;
  temp_dir m_dir;
  vmap_tilestatus* m_table = nullptr;
};

// The file is read while the table is still open, so opening alone must write it in full: 27 + 38
// * 5000 = 190,027 bytes. The magic is 14 letters and a zero byte, hence the explicit length.
TEST_F(TileStatusTest, NewFileHasTheHeaderAndFiveThousandFreeSlots) {
  std::string f = read_file(m_dir / "tiles.dat");
  ASSERT_EQ(f.size(), 27u + 38u * 5000u);
  EXPECT_EQ(f.substr(0, 15), std::string("ZorbitMapCache\0", 15));
  EXPECT_EQ(f.substr(15, 12), std::string(12, '\0'));
  EXPECT_EQ(f.substr(27), std::string(38 * 5000, '\xFF'));
}

TEST_F(TileStatusTest, LayersAtOneVersionAddUpAndANewerVersionStartsOver) {
  // After the name come the layer, its bytes, its slot and the version. Two layers at version 5
  // share one record of 100 + 50 = 150 bytes.
  ASSERT_TRUE(vmap_tilestatus_record(m_table, "0123", 0, 100, 4999, 5));
  ASSERT_TRUE(vmap_tilestatus_record(m_table, "0123", 1, 50, 4990, 5));
  vmap_tilestatus_rec* r = vmap_tilestatus_find(m_table, "0123");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->size, 150u);
  EXPECT_EQ(r->layer_slots[0], 4999);
  EXPECT_EQ(r->layer_slots[1], 4990);
  // Equal to layer_slots[0] only because 4999 was passed in above; own_slot is the record's place
  // in tiles.dat, and the first record takes the highest.
  EXPECT_EQ(r->own_slot, 4999);
  EXPECT_EQ(vmap_tilestatus_totalBytes(m_table), 150u);
  // Version 6 replaces what version 5 held, so the size is 30 and not 180, and the old layers go
  // back to -1. Layer 7 is kept at index 2. r is not looked up again, so the record must be
  // updated in place.
  ASSERT_TRUE(vmap_tilestatus_record(m_table, "0123", 7, 30, 12, 6));
  EXPECT_EQ(r->size, 30u);
  EXPECT_EQ(r->version, 6);
  EXPECT_EQ(r->layer_slots[0], -1);
  EXPECT_EQ(r->layer_slots[1], -1);
  EXPECT_EQ(r->layer_slots[2], 12);
  EXPECT_EQ(vmap_tilestatus_totalBytes(m_table), 30u);
  EXPECT_EQ(vmap_tilestatus_getVersion(m_table, "0123"), 6);
  EXPECT_EQ(vmap_tilestatus_getVersion(m_table, "0200"), -1);
  EXPECT_EQ(vmap_tilestatus_count(m_table), 1);
}

TEST_F(TileStatusTest, AgeDecidesWhenTheStatusByteShows) {
  vmap_tilestatus_record(m_table, "0001", 0, 10, 1, 1);
  vmap_tilestatus_record(m_table, "0002", 0, 10, 2, 1);
  Reopen();  // both now come from the file: status byte 2
  vmap_tilestatus_record(m_table, "0002", 0, 10, 3, 1);  // stored again in this run: 1
  m_clock.m_seconds += 86399;
  EXPECT_EQ(vmap_tilestatus_getStatus(m_table, "0001"), 1);
  // The limit is inclusive: 86,399 seconds still give 1 and 86,400 give 2. Tile 0002 is just as
  // old but was recorded after the reopen, so it stays at 1.
  m_clock.m_seconds += 1;
  EXPECT_EQ(vmap_tilestatus_getStatus(m_table, "0001"), 2);
  EXPECT_EQ(vmap_tilestatus_getStatus(m_table, "0002"), 1);
  EXPECT_EQ(vmap_tilestatus_getStatus(m_table, "0003"), 0);
  vmap_tilestatus_setCheckExpiry(m_table, false);
  EXPECT_EQ(vmap_tilestatus_getStatus(m_table, "0001"), 1);
  vmap_tilestatus_setCheckExpiry(m_table, true);
  // A confirmed tile is treated like one stored in this run, so another 86,400 seconds leave it at
  // 1 until the reopen ends that.
  vmap_tilestatus_markChecked(m_table, "0001", true);
  EXPECT_EQ(vmap_tilestatus_getStatus(m_table, "0001"), 1);
  m_clock.m_seconds += 86400;
  EXPECT_EQ(vmap_tilestatus_getStatus(m_table, "0001"), 1);  // confirmed in this run
  Reopen();
  EXPECT_EQ(vmap_tilestatus_getStatus(m_table, "0001"), 2);
}

TEST_F(TileStatusTest, RemovedSlotsAreReusedAndTheOrderFollowsSlotsAfterARestart) {
  vmap_tilestatus_record(m_table, "0001", 0, 10, 1, 1);  // slot 4999
  vmap_tilestatus_record(m_table, "0002", 8, 20, 2, 1);  // slot 4998
  vmap_tilestatus_record(m_table, "0003", 0, 30, 3, 1);  // slot 4997
  // While the table runs, age follows the order of recording, so 0001 is the oldest although it
  // has the highest slot.
  EXPECT_STREQ(vmap_tilestatus_oldest(m_table)->name, "0001");
  vmap_tilestatus_remove(m_table, "0002");
  vmap_tilestatus_remove(m_table, "0033");  // no record: nothing
  EXPECT_EQ(vmap_tilestatus_totalBytes(m_table), 40u);
  // Takes slot 4998, freed by 0002, before the untouched 4996. The total goes from 60 to 40 with
  // the removal and to 80 here.
  vmap_tilestatus_record(m_table, "0010", 0, 40, 4, 1);
  EXPECT_EQ(vmap_tilestatus_find(m_table, "0010")->own_slot, 4998);
  Reopen();
  EXPECT_EQ(vmap_tilestatus_count(m_table), 3);
  EXPECT_EQ(vmap_tilestatus_totalBytes(m_table), 80u);
  // Slot 4997 (0003) is the lowest used slot, so it is the oldest now.
  EXPECT_STREQ(vmap_tilestatus_oldest(m_table)->name, "0003");
  EXPECT_EQ(vmap_tilestatus_find(m_table, "0002"), nullptr);
  EXPECT_EQ(vmap_tilestatus_find(m_table, "0010")->layer_slots[0], 4);
}

// The field has 16 bytes and one is needed for the terminator, which leaves 15 digits. A refused
// name adds no record, so the count ends at 1.
TEST_F(TileStatusTest, RefusesNamesThatDoNotFitTheNameField) {
  EXPECT_FALSE(vmap_tilestatus_record(m_table, "0123012301230123", 0, 1, 1, 1));  // 16 digits
  EXPECT_FALSE(vmap_tilestatus_record(m_table, "", 0, 1, 1, 1));
  EXPECT_FALSE(vmap_tilestatus_record(m_table, "01x", 0, 1, 1, 1));
  EXPECT_TRUE(vmap_tilestatus_record(m_table, "012301230123012", 0, 1, 1, 1));  // 15 digits
  EXPECT_EQ(vmap_tilestatus_count(m_table), 1);
}

TEST_F(TileStatusTest, LoadingDropsDamagedSlotsAndRecountsTheTotal) {
  vmap_tilestatus_record(m_table, "0001", 0, 10, 1, 1);  // 4999
  vmap_tilestatus_record(m_table, "0002", 0, 20, 2, 1);  // 4998
  vmap_tilestatus_record(m_table, "0003", 0, 30, 3, 1);  // 4997
  vmap_tilestatus_record(m_table, "0010", 0, 40, 4, 1);  // 4996
  vmap_tilestatus_close(m_table);
  m_table = nullptr;
  std::string f = read_file(m_dir / "tiles.dat");
  auto slot = [](int i) { return 27 + 38 * static_cast<size_t>(i); };
  // Neither byte of 4999 (0x13 and 0x87) is 3, so the stored number no longer matches the
  // position.
  f[slot(4999) + 36] = 3;                          // own slot is not its position
  std::string name16(16, '1');                     // no terminator in the name field
  f.replace(slot(4998), 16, name16);
  // Slots 4997 and 4996 now both claim 0003. Nothing tells which is right, so both are dropped and
  // the count below is 0, not 1.
  f.replace(slot(4996), 16, std::string("0003\0\0\0\0\0\0\0\0\0\0\0\0", 16));  // 0003 twice
  f[19] = '\x7F';                                  // a total that is not the records' sum
  write_file(m_dir / "tiles.dat", f);
  Reopen();
  EXPECT_EQ(vmap_tilestatus_count(m_table), 0);
  EXPECT_EQ(vmap_tilestatus_totalBytes(m_table), 0u);
  vmap_tilestatus_record(m_table, "0011", 0, 5, 5, 1);
  EXPECT_EQ(vmap_tilestatus_find(m_table, "0011")->own_slot, 4999);
  Reopen();
  EXPECT_EQ(vmap_tilestatus_count(m_table), 1);
  EXPECT_EQ(vmap_tilestatus_totalBytes(m_table), 5u);
}

TEST_F(TileStatusTest, AWrongMagicOrAShortFileStartsEmpty) {
  for (int damage = 0; damage < 2; ++damage) {
    vmap_tilestatus_record(m_table, "0001", 0, 10, 1, 1);
    vmap_tilestatus_close(m_table);
    m_table = nullptr;
    std::string f = read_file(m_dir / "tiles.dat");
    // The first pass breaks one magic byte; the second cuts the file inside its 27-byte header.
    // Both must lose the old record and bring the file back to full size.
    if (damage == 0) f[3] = 'x';
    else f.resize(20);
    write_file(m_dir / "tiles.dat", f);
    Reopen();
    EXPECT_EQ(vmap_tilestatus_count(m_table), 0) << damage;
    EXPECT_EQ(read_file(m_dir / "tiles.dat").size(), 27u + 38u * 5000u) << damage;
  }
}

TEST(TileStatus, WorksInMemoryWhenTheFileCannotBeCreated) {
  vmap_tilestatus* t = vmap_tilestatus_open("/nonexistent-folder/for/sure");
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(vmap_tilestatus_record(t, "0001", 0, 10, 1, 3));
  // -1 means the record has no slot in a file; lookup and removal work without one.
  EXPECT_EQ(vmap_tilestatus_find(t, "0001")->own_slot, -1);
  EXPECT_EQ(vmap_tilestatus_getVersion(t, "0001"), 3);
  vmap_tilestatus_remove(t, "0001");
  EXPECT_EQ(vmap_tilestatus_count(t), 0);
  vmap_tilestatus_close(t);
}

}  // namespace

namespace {

TEST(TileStatusCrash, AStopBeforeAnyWriteLosesNothingAcknowledgedAndLaterUseStaysSound) {
  // A record names its generation in its version, bytes and layer slot.
  vmap_tilestatus* table = nullptr;
  crash_window::Store store;
  // The callbacks hold table by reference because each open replaces the pointer.
  store.open = [&table](const std::string& folder) { table = vmap_tilestatus_open(folder.c_str()); };
  store.close = [&table] {
    vmap_tilestatus_close(table);
    table = nullptr;
  };
  store.put = [&table](const std::string& name, int gen) {
    // Generation 7 becomes size 7, slot 7 and version 7. If it follows generation 6, the newer
    // version starts the record over, so the size is not 13.
    return vmap_tilestatus_record(table, name.c_str(), 8, static_cast<uint32_t>(gen), gen % 5000, gen);
  };
  store.remove = [&table](const std::string& name) { vmap_tilestatus_remove(table, name.c_str()); };
  store.get = [&table](const std::string& name) {
    const vmap_tilestatus_rec* r = vmap_tilestatus_find(table, name.c_str());
    if (r == nullptr) return crash_window::kNone;
    const int gen = r->version;
    // All parts must agree on one generation, so a record mixed from two writes is kWrong and not
    // merely missing. Layer 8 is kept at index 3; index 0 stays -1 because no put here uses layer
    // 0.
    const bool own = r->size == static_cast<uint32_t>(gen) && r->layer_slots[3] == gen % 5000 &&
                     r->layer_slots[0] == -1 && std::string(r->name) == name;
    return own ? gen : crash_window::kWrong;
  };
  std::vector<std::string> names;
  for (int i = 0; i < 16; ++i) names.push_back("0123" + std::to_string(i % 4) + std::to_string(i / 4));
  crash_window::ExpectEveryStopIsSafe(store, names, 24, 60, 60);
}

}  // namespace
