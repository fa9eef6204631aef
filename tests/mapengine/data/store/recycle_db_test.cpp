/*
 * Checks a tile store kept as a ring of 500 positions over 25,000-byte blocks, with the records in
 * an .ind file and the tile bytes in an .dat file. The fixture saves and reads tiles through one
 * store object and reopens it to see what reached the disk. Several tests close the store, alter
 * the files byte by byte and open it again, because opening is where bad records are dropped. The
 * last test hands the store to a harness that stops it between writes.
 */
#include "mapengine/data/store/recycle_db.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/mapengine/data/store/crash_window.hpp"
#include "tests/support/common/temp_dir.hpp"

namespace {

using test_support::read_file;
using test_support::temp_dir;
using test_support::write_file;

// Bytes that name their tile, so a tile served under another name shows.
std::string TileBytes(const std::string& name, size_t size) {
  // The filler depends only on the position and the length of the name, so tiles with names of
  // equal length differ just in this prefix.
  std::string s = name + "|";
  while (s.size() < size) s.push_back(static_cast<char>('a' + (s.size() * 31 + name.size()) % 26));
  // Cuts the prefix too when the size is smaller than it, so the result has exactly the size asked
  // for, down to 0.
  s.resize(size);
  return s;
}

class RecycleDbTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_db.Open()); }
  // Uses the same object again, so whatever is found afterwards has been read back from the files.
  void Reopen() {
    m_db.Close();
    ASSERT_TRUE(m_db.Open());
  }
  // Passes on the store's result: 0 when the tile was saved, 1 when it was refused.
  int Save(const std::string& name, const std::string& bytes) {
    return m_db.SaveData(name.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  std::string Get(const std::string& name) {
    uint32_t n = 0;
    uint8_t* p = m_db.GetData(name.c_str(), &n);
    if (p == nullptr) return "<none>";
    std::string s(reinterpret_cast<char*>(p), n);
    std::free(p);
    return s;
  }
  // Has to stay above the store, whose initializer already uses the folder's path; it also
  // outlives the store on destruction.
  temp_dir m_dir;
  TvRecycleDb m_db{m_dir.str().c_str(), "sti"};
};

TEST_F(RecycleDbTest, ATileTakesAsManyBlocksAsItsSizeNeeds) {
  struct Row {
    uint32_t size;
    int blocks;
    int saved;
  } rows[] = {
      {1, 1, 0},
      {25000, 1, 0},   // exactly one block
      {25001, 2, 0},   // the second block holds one byte
      {200000, 8, 0},  // the largest tile
      {200001, 0, 1},  // refused, nothing changes
      {0, 0, 1},
  };
  int i = 0;
  for (const Row& r : rows) {
    std::string name = "0123-" + std::to_string(i++);
    // Blocks are compared as a difference, since the tiles of earlier rows stay in the store.
    int before = m_db.UsedBlocks();
    std::string bytes = TileBytes(name, r.size);
    EXPECT_EQ(Save(name, bytes), r.saved) << r.size;
    EXPECT_EQ(m_db.UsedBlocks() - before, r.blocks) << r.size;
    EXPECT_EQ(Get(name), r.saved == 0 ? bytes : "<none>") << r.size;
  }
  // Six saves, two of them refused: a refused tile uses up no position in the ring.
  EXPECT_EQ(m_db.PositionsInUse(), 4u);
}

TEST_F(RecycleDbTest, The501stTileReplacesTheFirstAndReusesItsBlocks) {
  for (int i = 0; i < 500; ++i) ASSERT_EQ(Save("t" + std::to_string(i), TileBytes("t" + std::to_string(i), 100)), 0);
  // After the last of the 500 positions the next one is 0 again, the place of the oldest tile.
  EXPECT_EQ(m_db.NextPosition(), 0u);
  EXPECT_EQ(m_db.PositionsInUse(), 500u);
  ASSERT_EQ(Save("t500", TileBytes("t500", 100)), 0);
  EXPECT_EQ(Get("t0"), "<none>");
  EXPECT_EQ(Get("t500"), TileBytes("t500", 100));
  EXPECT_EQ(Get("t1"), TileBytes("t1", 100));
  EXPECT_EQ(m_db.NextPosition(), 1u);
  EXPECT_EQ(m_db.UsedBlocks(), 500);
  // Block 0 was t0's and is t500's now.
  std::string ind = read_file(m_dir / "sti.ind");
  EXPECT_EQ(ind.substr(9, 5), std::string("t500\0", 5));
  EXPECT_EQ(ind.substr(29, 2), std::string("\0\0", 2));
}

TEST_F(RecycleDbTest, ARestartFindsTheTilesAndContinuesTheRing) {
  Save("a-3", TileBytes("a-3", 30000));
  Save("b-3", TileBytes("b-3", 10));
  Save("c-3", TileBytes("c-3", 25000));
  Reopen();
  EXPECT_EQ(Get("a-3"), TileBytes("a-3", 30000));
  EXPECT_EQ(Get("b-3"), TileBytes("b-3", 10));
  EXPECT_EQ(Get("c-3"), TileBytes("c-3", 25000));
  EXPECT_EQ(m_db.NextPosition(), 3u);
  // 30,000 bytes take two blocks and the other two tiles one each, 2 + 1 + 1 = 4.
  EXPECT_EQ(m_db.UsedBlocks(), 4);
  Save("d-3", TileBytes("d-3", 10));
  std::string ind = read_file(m_dir / "sti.ind");
  // Position 3 starts at 8 + 41 * 3 = 131. The literal is split because "\x01d" would be read as
  // one longer hex escape.
  EXPECT_EQ(ind.substr(8 + 41 * 3, 5), std::string("\x01" "d-3\0", 5));
  EXPECT_EQ(ind.substr(0, 8), std::string("\x04\0\0\0\x04\0\0\0", 8));
}

TEST_F(RecycleDbTest, AHeaderClaimingTooManyPositionsStartsTheRingEmpty) {
  Save("a-3", TileBytes("a-3", 500));
  m_db.Close();
  std::string ind = read_file(m_dir / "sti.ind");
  const size_t data_size = read_file(m_dir / "sti.dat").size();
  // 501 is 0x01F5, stored low byte first as F5 01, just one more than the ring has positions.
  ind[0] = static_cast<char>(501 & 0xFF);
  ind[1] = static_cast<char>(501 >> 8);
  write_file(m_dir / "sti.ind", ind);
  ASSERT_TRUE(m_db.Open());
  EXPECT_EQ(Get("a-3"), "<none>");
  EXPECT_EQ(m_db.PositionsInUse(), 0u);
  // Starting the ring empty leaves the data file at its old length; this is read before the next
  // save can change it.
  EXPECT_EQ(read_file(m_dir / "sti.dat").size(), data_size);
  EXPECT_EQ(Save("b-3", TileBytes("b-3", 10)), 0);
  EXPECT_EQ(Get("b-3"), TileBytes("b-3", 10));
}

TEST_F(RecycleDbTest, SavingANameAgainReplacesTheOlderTile) {
  Save("a-3", TileBytes("a-3", 100));
  Save("a-3", std::string("a-3|second"));
  EXPECT_EQ(Get("a-3"), "a-3|second");
  // The older copy's block has been given back, otherwise two would be in use.
  EXPECT_EQ(m_db.UsedBlocks(), 1);
  Reopen();
  EXPECT_EQ(Get("a-3"), "a-3|second");
  EXPECT_EQ(m_db.DeleteData("a-3"), 1);
  EXPECT_EQ(m_db.DeleteData("a-3"), 0);
  EXPECT_EQ(Get("a-3"), "<none>");
}

TEST_F(RecycleDbTest, RefusesNamesThatCouldNotBeStoredOrWouldLeaveTheFolder) {
  EXPECT_EQ(Save("../x", "abc"), 1);
  EXPECT_EQ(Save("01230123012301230123", "abc"), 1);  // 20 characters: no terminator
  EXPECT_EQ(Save("", "abc"), 1);
  // A path in the base name is refused when opening, and a store that did not open refuses saves
  // as well.
  TvRecycleDb bad(m_dir.str().c_str(), "../sti");
  EXPECT_FALSE(bad.Open());
  EXPECT_EQ(bad.SaveData("a", "b", 1), 1);
}

// Writes the 41-byte record at a ring position by hand.
void PatchRecord(std::string& ind, uint32_t pos, const std::string& name, std::initializer_list<int16_t> blocks,
                 uint32_t size) {
  TvRecyleDBIndexItem item;
  std::memcpy(item.name, name.data(), name.size());
  int i = 0;
  for (int16_t b : blocks) item.blocks[i++] = b;
  item.size = size;
  uint8_t raw[41];
  item.SetBufferData(raw);
  // Overwrites the record in place, so the index keeps its length and the other records their
  // offsets.
  ind.replace(8 + 41 * pos, 41, reinterpret_cast<char*>(raw), 41);
}

TEST_F(RecycleDbTest, OpeningDropsRecordsThatDoNotHold) {
  // Each tile fills exactly one block, so tile i sits at position i in block i. The patches below
  // rely on that.
  for (int i = 0; i < 6; ++i) Save("t" + std::to_string(i), TileBytes("t" + std::to_string(i), 25000));
  m_db.Close();
  std::string ind = read_file(m_dir / "sti.ind");
  PatchRecord(ind, 0, "t0", {4000}, 100);             // block number out of range
  PatchRecord(ind, 1, "t1", {2}, 100);                // claims t2's block: neither is trusted
  PatchRecord(ind, 3, "t3", {3}, 60000);              // too few blocks for its size
  PatchRecord(ind, 4, "t5", {4}, 100);                // a second record for t5
  write_file(m_dir / "sti.ind", ind);
  ASSERT_TRUE(m_db.Open());
  for (const char* name : {"t0", "t1", "t2", "t3", "t5"}) EXPECT_EQ(Get(name), "<none>") << name;
  // All six records are gone, including t2 and the original t5, which were intact but clashed with
  // a patched record.
  EXPECT_EQ(m_db.UsedBlocks(), 0);
  ASSERT_EQ(Save("t6", TileBytes("t6", 100)), 0);
  EXPECT_EQ(Get("t6"), TileBytes("t6", 100));
  // The second opening shows that the dropped records stay dropped and do not come back beside t6.
  Reopen();
  EXPECT_EQ(Get("t6"), TileBytes("t6", 100));
  EXPECT_EQ(Get("t2"), "<none>");
}

// The ring keeps no checksum, so a damaged size field still reads the right
// blocks with a wrong length; what it must never do is serve another tile's
// bytes, or crash, or stop storing.
TEST_F(RecycleDbTest, EveryDamagedIndexByteOrCutFileServesNoOtherTilesBytes) {
  const int kTiles = 4;
  auto name_of = [](int i) { return "0" + std::to_string(i) + "-3"; };
  // Sizes of 20,000, 26,000, 32,000 and 38,000 bytes take 1, 2, 2 and 2 blocks, so the damage
  // meets tiles of one block and of several.
  for (int i = 0; i < kTiles; ++i) Save(name_of(i), TileBytes(name_of(i), 20000 + 6000 * i));
  m_db.Close();
  const std::string ind = read_file(m_dir / "sti.ind");
  const std::string dat = read_file(m_dir / "sti.dat");
  // A tile may be missing or exact. Only with a damaged size may its length be wrong, and then it
  // still has to begin with its own name.
  auto own = [&](int i, const std::string& got, bool size_damaged) {
    if (got == "<none>" || got == TileBytes(name_of(i), 20000 + 6000 * i)) return true;
    return size_damaged && got.compare(0, name_of(i).size() + 1, name_of(i) + "|") == 0;
  };
  bool size_damaged = false;
  auto check = [&](const std::string& what) {
    ASSERT_TRUE(m_db.Open()) << what;
    for (int i = 0; i < kTiles; ++i) {
      EXPECT_TRUE(own(i, Get(name_of(i)), size_damaged)) << what << " " << name_of(i);
    }
    EXPECT_EQ(Save("fresh-3", TileBytes("fresh-3", 30000)), 0) << what;
    EXPECT_EQ(Get("fresh-3"), TileBytes("fresh-3", 30000)) << what;
    // Asked again because the new tile needs two blocks: if one were still claimed by an old
    // record, that tile would now return foreign bytes.
    for (int i = 0; i < kTiles; ++i) {
      EXPECT_TRUE(own(i, Get(name_of(i)), size_damaged)) << what << " after save";
    }
    m_db.Close();
  };
  for (size_t at = 0; at < ind.size(); ++at) {
    // Past the 8 header bytes, offsets 37 to 40 of each 41-byte record hold the size.
    size_damaged = at >= 8 && (at - 8) % 41 >= 37;
    for (int flip : {0xFF}) {
      std::string x = ind;
      x[at] = static_cast<char>(x[at] ^ flip);
      write_file(m_dir / "sti.ind", x);
      // The save inside check() changes both files, so each round starts by restoring the data as
      // well.
      write_file(m_dir / "sti.dat", dat);
      check("index byte " + std::to_string(at));
    }
    size_damaged = false;
    write_file(m_dir / "sti.ind", ind.substr(0, at));
    write_file(m_dir / "sti.dat", dat);
    check("index cut at " + std::to_string(at));
    // A failed ASSERT leaves only the lambda, so the loop has to stop itself.
    if (HasFailure()) return;
  }
  // Steps of 4,999 drift against the block borders: one cut falls at 24,995, five bytes before the
  // end of the first block.
  for (size_t at = 0; at < dat.size(); at += 4999) {
    write_file(m_dir / "sti.ind", ind);
    write_file(m_dir / "sti.dat", dat.substr(0, at));
    check("data cut at " + std::to_string(at));
    if (HasFailure()) return;
  }
}

}  // namespace

namespace {

TEST(RecycleDbCrash, AStopBeforeAnyWriteLosesNothingAcknowledgedAndLaterUseStaysSound) {
  // Tiles of one to three blocks, so that stops fall between block writes.
  constexpr size_t kMax = 3 * TvRecycleDb::kBlockSize;
  // Declared before the harness object, whose callbacks hold a reference to it.
  std::unique_ptr<TvRecycleDb> db;
  crash_window::Store store;
  store.open = [&db](const std::string& folder) {
    db = std::make_unique<TvRecycleDb>(folder.c_str(), "sti");
    db->Open();
  };
  store.close = [&db] { db.reset(); };
  // A put counts as acknowledged only when SaveData returns 0; a refused one promises nothing
  // about what is read later.
  store.put = [&db](const std::string& name, int gen) {
    const std::string bytes = crash_window::PayloadFor(name, static_cast<uint32_t>(gen), kMax);
    return db->SaveData(name.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size())) == 0;
  };
  store.remove = [&db](const std::string& name) { db->DeleteData(name.c_str()); };
  store.get = [&db](const std::string& name) {
    uint32_t n = 0;
    uint8_t* p = db->GetData(name.c_str(), &n);
    // A missing tile becomes an empty string, and free() accepts the null pointer that comes with
    // it.
    std::string bytes = p != nullptr ? std::string(reinterpret_cast<char*>(p), n) : std::string();
    std::free(p);
    return crash_window::GenerationOf(bytes, name, kMax);
  };
  std::vector<std::string> names;
  // The two digits i % 4 and i / 4 make twelve different names; i = 5 gives "021311-3".
  for (int i = 0; i < 12; ++i) names.push_back("0213" + std::to_string(i % 4) + std::to_string(i / 4) + "-3");
  crash_window::ExpectEveryStopIsSafe(store, names, 20, 40, 40);
}

}  // namespace
