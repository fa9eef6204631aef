#include "mapengine/data/store/tile_store.hpp"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "mapengine/data/store/crc16.hpp"
#include "mapengine/data/store/store_name.hpp"
#include "tests/support/common/temp_dir.hpp"

namespace {

using test_support::read_file;
using test_support::temp_dir;
using test_support::write_file;

uint32_t U32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) | (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24);
}

std::string Payload(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7);
  return s;
}

// Owns a store set on a temp folder; Reopen simulates a restart.
class TileStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { m_set = vmap_tilestore_new(m_dir.str().c_str()); }
  void TearDown() override { vmap_tilestore_free(m_set); }
  void Reopen() {
    vmap_tilestore_free(m_set);
    m_set = vmap_tilestore_new(m_dir.str().c_str());
  }
  int Put(const std::string& key, const std::string& bytes) {
    return vmap_tilestore_put(m_set, key.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  // The payload, or "<none>".
  std::string Get(const std::string& key) {
    uint32_t n = 0;
    uint8_t* p = vmap_tilestore_get(m_set, key.c_str(), &n);
    if (p == nullptr) return "<none>";
    std::string s(reinterpret_cast<char*>(p), n);
    std::free(p);
    return s;
  }
  uint32_t Offset(const std::string& key) {
    uint32_t off = 0xDEADBEEF;
    vmap_tilestore_lookup(vmap_tilestore_layer(m_set, key.c_str()), key.c_str(), &off);
    return off;
  }
  // The free extents as the index file holds them.
  std::vector<std::pair<uint32_t, uint32_t>> Extents(const std::string& layer) {
    std::string ind = read_file(m_dir / (layer + ".ind"));
    std::vector<std::pair<uint32_t, uint32_t>> out;
    uint32_t n = U32(ind, 150020);
    for (uint32_t i = 0; i < n; ++i) out.emplace_back(U32(ind, 150024 + 8 * i), U32(ind, 150028 + 8 * i));
    return out;
  }

  temp_dir m_dir;
  vmap_tilestore* m_set = nullptr;
};

// The definition, one bit at a time.
uint16_t BitwiseCrc16(const std::string& s) {
  uint16_t crc = 0xFFFF;
  for (unsigned char c : s) {
    crc ^= static_cast<uint16_t>(c << 8);
    for (int i = 0; i < 8; ++i) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return static_cast<uint16_t>(crc ^ 0xFFFF);
}

TEST(Crc16, MatchesGenibusCheckValues) {
  EXPECT_EQ(vmap_crc16("123456789", 9), 0xD64E);
  for (size_t n = 1; n < 40; ++n) {
    std::string s = Payload(n * 7 + 3, static_cast<char>(n));
    EXPECT_EQ(vmap_crc16(s.data(), s.size()), BitwiseCrc16(s)) << s.size();
  }
  // Long buffers take another path: around its threshold, its 64- and
  // 16-byte steps, and a tile's size.
  for (size_t n : {255, 256, 257, 271, 319, 320, 335, 1000, 4099, 50021}) {
    std::string s = Payload(n, static_cast<char>(n));
    for (size_t i = 0; i < n; i += 3) s[i] = static_cast<char>(s[i] ^ (i >> 5));
    EXPECT_EQ(vmap_crc16(s.data(), s.size()), BitwiseCrc16(s)) << s.size();
  }
  EXPECT_EQ(vmap_crc16("", 0), 0);
  EXPECT_EQ(vmap_crc16(nullptr, 5), 0);
}

// The slot check words of files written before must still match.
TEST(Crc32, MatchesZlib) {
  EXPECT_EQ(vmap_crc32("123456789", 9), 0xCBF43926u);
  for (size_t n : {1, 7, 8, 9, 15, 16, 23, 24, 25, 31, 64, 1000}) {
    std::string s = Payload(n, static_cast<char>(n));
    for (size_t i = 0; i < n; i += 3) s[i] = static_cast<char>(s[i] ^ (i >> 2));
    EXPECT_EQ(vmap_crc32(s.data(), s.size()),
              static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(n))))
        << n;
  }
  EXPECT_EQ(vmap_crc32("", 0), 0u);
  EXPECT_EQ(vmap_crc32(nullptr, 5), 0u);
}

// Every byte value, alone and inside a name, and the length bounds.
TEST(StoreNames, SafeNamesAreLettersDigitsDashAndUnderscore) {
  for (int c = 0; c < 256; ++c) {
    const bool safe = std::isalnum(c) != 0 || c == '_' || c == '-';
    const std::string one(1, static_cast<char>(c));
    EXPECT_EQ(vmap_store::IsSafeName(one, 19), safe) << c;
    EXPECT_EQ(vmap_store::IsSafeName("01" + one + "-0", 19), safe) << c;
  }
  EXPECT_FALSE(vmap_store::IsSafeName("", 19));
  EXPECT_TRUE(vmap_store::IsSafeName(std::string(19, 'a'), 19));
  EXPECT_FALSE(vmap_store::IsSafeName(std::string(20, 'a'), 19));
}

TEST_F(TileStoreTest, BlockSizeIsPayloadPlusOverheadInWholeKilobytes) {
  struct Row {
    uint32_t length;
    uint32_t block;
  } rows[] = {
      {1, 1024},     // short payloads get a record too, so they read back as stored
      {8, 1024},     // the smallest tile header fits in one block
      {9, 1024},
      {1007, 1024},  // 1,007 + 17 = 1,024 still fits one block
      {1008, 2048},  // 1,008 + 16 = 1,024 leaves no padding byte: two blocks
  };
  uint32_t expected_end = 27;
  int i = 0;
  for (const Row& r : rows) {
    std::string key = "0123" + std::to_string(i++) + "-0";
    std::string bytes = Payload(r.length, 'a');
    ASSERT_GE(Put(key, bytes), 0) << r.length;
    EXPECT_EQ(Offset(key), expected_end) << r.length;
    std::string dat = read_file(m_dir / "roadmap.dat");
    ASSERT_EQ(dat.size(), expected_end + r.block) << r.length;
    EXPECT_EQ(U32(dat, expected_end), r.block);
    EXPECT_EQ(U32(dat, expected_end + 4), r.length);
    EXPECT_EQ(U32(dat, expected_end + 8), vmap_crc16(dat.data() + expected_end + 4, 4));
    EXPECT_EQ(U32(dat, expected_end + 12 + r.length), vmap_crc16(bytes.data(), bytes.size()));
    EXPECT_EQ(Get(key), bytes);
    expected_end += r.block;
  }
}

TEST_F(TileStoreTest, TilesSurviveARestartInTheirLayersAndSlotsCountDown) {
  EXPECT_EQ(Put("0123-0", Payload(500, 'r')), 4999);
  EXPECT_EQ(Put("0124-0", Payload(3000, 's')), 4998);
  EXPECT_EQ(Put("0123-1", Payload(40, 'b')), 4999);  // each layer has its own slots
  EXPECT_EQ(Put("0123-7", Payload(40, 'c')), 4999);
  EXPECT_EQ(Put("0123-8", Payload(40, 'p')), 4999);
  for (const char* f : {"roadmap", "building", "standard", "poi"}) {
    EXPECT_TRUE(std::filesystem::exists(m_dir / (std::string(f) + ".ind"))) << f;
    EXPECT_TRUE(std::filesystem::exists(m_dir / (std::string(f) + ".dat"))) << f;
  }
  Reopen();
  EXPECT_EQ(Get("0123-0"), Payload(500, 'r'));
  EXPECT_EQ(Get("0124-0"), Payload(3000, 's'));
  EXPECT_EQ(Get("0123-1"), Payload(40, 'b'));
  EXPECT_EQ(Get("0123-7"), Payload(40, 'c'));
  EXPECT_EQ(Get("0123-8"), Payload(40, 'p'));
  EXPECT_EQ(vmap_tilestore_count(vmap_tilestore_layer(m_set, "x-0")), 2);
  EXPECT_EQ(U32(read_file(m_dir / "roadmap.ind"), 16), 2u);
  // A loaded store hands out its highest free slot; a deleted slot comes next.
  EXPECT_EQ(Put("0125-0", "abcdefghij"), 4997);
  EXPECT_EQ(vmap_tilestore_delete(m_set, "0124-0"), 1);
  EXPECT_EQ(Put("0126-0", "abcdefghij"), 4998);
}

TEST_F(TileStoreTest, DeletedBlocksAreReusedFrontFirst) {
  Put("0000-0", Payload(1500, 'a'));  // 2,048 bytes at 27
  Put("0001-0", Payload(100, 'b'));   // 1,024 bytes at 2,075
  ASSERT_EQ(vmap_tilestore_delete(m_set, "0000-0"), 1);
  EXPECT_EQ(Extents("roadmap"), (std::vector<std::pair<uint32_t, uint32_t>>{{27, 2048}}));
  // Same block size: exactly the freed offset.
  Put("0002-0", Payload(1400, 'c'));
  EXPECT_EQ(Offset("0002-0"), 27u);
  EXPECT_TRUE(Extents("roadmap").empty());
  ASSERT_EQ(vmap_tilestore_delete(m_set, "0002-0"), 1);
  // A smaller record takes the front and leaves the rest free.
  Put("0003-0", Payload(10, 'd'));
  EXPECT_EQ(Offset("0003-0"), 27u);
  EXPECT_EQ(Extents("roadmap"), (std::vector<std::pair<uint32_t, uint32_t>>{{1051, 1024}}));
  Put("0004-0", Payload(10, 'e'));
  EXPECT_EQ(Offset("0004-0"), 1051u);
  EXPECT_EQ(Get("0001-0"), Payload(100, 'b'));
  EXPECT_EQ(Get("0003-0"), Payload(10, 'd'));
  Reopen();
  EXPECT_EQ(Get("0004-0"), Payload(10, 'e'));
}

TEST_F(TileStoreTest, ABlockFreedBetweenTwoExtentsJoinsOnlyTheFirstThatTouchesIt) {
  Put("0000-0", Payload(10, 'x'));  // 27
  Put("0001-0", Payload(10, 'y'));  // 1,051
  Put("0002-0", Payload(10, 'z'));  // 2,075
  Put("0003-0", Payload(10, 'w'));  // 3,099 keeps the last extent off the end
  vmap_tilestore_delete(m_set, "0000-0");
  vmap_tilestore_delete(m_set, "0002-0");
  vmap_tilestore_delete(m_set, "0001-0");
  EXPECT_EQ(Extents("roadmap"), (std::vector<std::pair<uint32_t, uint32_t>>{{27, 2048}, {2075, 1024}}));
  Reopen();
  Put("0005-0", Payload(1500, 'q'));
  EXPECT_EQ(Offset("0005-0"), 27u);
  EXPECT_EQ(Get("0003-0"), Payload(10, 'w'));
}

TEST_F(TileStoreTest, ASecondPutOfAKeyIsRefusedAndChangesNoByte) {
  Put("0000-0", Payload(10, 'x'));
  Put("0001-0", Payload(3000, 'y'));
  vmap_tilestore_delete(m_set, "0000-0");
  std::string ind = read_file(m_dir / "roadmap.ind");
  std::string dat = read_file(m_dir / "roadmap.dat");
  EXPECT_EQ(Put("0001-0", Payload(10, 'z')), -1);
  EXPECT_EQ(read_file(m_dir / "roadmap.ind"), ind);
  EXPECT_EQ(read_file(m_dir / "roadmap.dat"), dat);
  EXPECT_EQ(Get("0001-0"), Payload(3000, 'y'));
}

TEST_F(TileStoreTest, RefusesKeysThatPickNoLayerOrCouldNotBeStored) {
  const char* keys[] = {
      "0123-3",                // satellite tiles live in the ring cache
      "0123-4",                // traffic is never stored on disk
      "",                      // no last character
      "../../etc-0",           // a path would leave the folder
      "01/23-0",               // a separator
      "0123 -0",               // outside the key alphabet
      "01230123012301230-0",   // 19 characters still fit: accepted below
      "012301230123012301-0",  // 20 characters leave no terminator in the field
  };
  for (const char* key : keys) {
    bool fits = std::strlen(key) == 19;
    EXPECT_EQ(Put(key, "0123456789") >= 0, fits) << key;
    EXPECT_EQ(Get(key) != "<none>", fits) << key;
    EXPECT_EQ(vmap_tilestore_delete(m_set, key), fits ? 1 : 0) << key;
  }
  EXPECT_EQ(vmap_tilestore_layer(m_set, "0123-3"), nullptr);
  EXPECT_EQ(Put("0123-0", ""), -1);  // an empty payload has nothing to store
  EXPECT_FALSE(std::filesystem::exists(m_dir / "etc-0"));
}

TEST_F(TileStoreTest, ADamagedDataHeaderStartsThatLayerEmptyAndSparesTheOthers) {
  Put("0123-0", Payload(100, 'a'));
  Put("0123-1", Payload(100, 'b'));
  vmap_tilestore_free(m_set);
  m_set = nullptr;
  std::string dat = read_file(m_dir / "roadmap.dat");
  dat[0] = 'X';
  write_file(m_dir / "roadmap.dat", dat);
  Reopen();
  EXPECT_EQ(Get("0123-0"), "<none>");
  EXPECT_EQ(Get("0123-1"), Payload(100, 'b'));
  EXPECT_EQ(read_file(m_dir / "roadmap.dat").size(), 27u);
  EXPECT_EQ(Put("0123-0", Payload(100, 'c')), 4999);
  EXPECT_EQ(Get("0123-0"), Payload(100, 'c'));
}

TEST_F(TileStoreTest, AFlippedPayloadBitHidesOnlyThatTileUntilItIsDeleted) {
  Put("0000-0", Payload(300, 'a'));
  Put("0001-0", Payload(300, 'b'));
  std::string dat = read_file(m_dir / "roadmap.dat");
  dat[27 + 12 + 5] ^= 0x10;
  write_file(m_dir / "roadmap.dat", dat);
  EXPECT_EQ(Get("0000-0"), "<none>");
  EXPECT_EQ(Get("0001-0"), Payload(300, 'b'));
  EXPECT_EQ(Put("0000-0", Payload(300, 'c')), -1);
  EXPECT_EQ(vmap_tilestore_delete(m_set, "0000-0"), 1);
  EXPECT_GE(Put("0000-0", Payload(300, 'c')), 0);
  EXPECT_EQ(Get("0000-0"), Payload(300, 'c'));
}

// Writes one 30-byte slot into an index file by hand.
void PatchSlot(std::string& ind, int slot, const std::string& key, uint32_t offset, int16_t number) {
  std::string s(30, '\0');
  std::memcpy(s.data(), key.data(), key.size());
  for (int i = 0; i < 4; ++i) s[20 + i] = static_cast<char>(offset >> (8 * i));
  s[28] = static_cast<char>(number & 0xFF);
  s[29] = static_cast<char>((number >> 8) & 0xFF);
  ind.replace(20 + 30 * static_cast<size_t>(slot), 30, s);
}

TEST_F(TileStoreTest, OpeningDropsSlotsThatDoNotHoldAndKeepsTheRest) {
  Put("0000-0", Payload(100, 'a'));  // slot 4999 at 27
  Put("0001-0", Payload(100, 'b'));  // slot 4998 at 1,051
  vmap_tilestore_free(m_set);
  m_set = nullptr;
  std::string ind = read_file(m_dir / "roadmap.ind");
  // Rows written without a check word, as older files are.
  PatchSlot(ind, 10, "0100-0", 0, 10);     // an entry without a record: one zero byte
  PatchSlot(ind, 11, "0101-0", 0, 12);     // slot number is not its position
  PatchSlot(ind, 12, "0102-1", 0, 12);     // a building key in the roadmap layer
  PatchSlot(ind, 13, "0103-0", 1051, 13);  // shares 0001-0's record: both untrusted
  PatchSlot(ind, 14, "0104-0", 99999, 14); // points past the end of the data file
  PatchSlot(ind, 15, "0105-0", 500, 15);   // points into the middle of a record
  PatchSlot(ind, 16, "0100-0", 0, 16);     // a second slot for 0100-0: neither is trusted
  PatchSlot(ind, 17, "0107-0", 0, 17);
  ind[20 + 30 * 17 + 24] = 0x55;           // a check word that does not match
  write_file(m_dir / "roadmap.ind", ind);
  Reopen();
  // What the index shows is dropped on opening; a record header that does not
  // hold (slot 15) when the entry is first used, here by the gets.
  EXPECT_EQ(Get("0000-0"), Payload(100, 'a'));
  for (const char* key : {"0001-0", "0100-0", "0101-0", "0103-0", "0104-0", "0105-0", "0107-0"}) {
    EXPECT_EQ(Get(key), "<none>") << key;
  }
  EXPECT_EQ(vmap_tilestore_count(vmap_tilestore_layer(m_set, "x-0")), 1);
  // The dropped slots are free in the file too.
  std::string fixed = read_file(m_dir / "roadmap.ind");
  for (int slot : {11, 12, 13, 14, 15, 16, 17, 4998}) {
    EXPECT_EQ(fixed.substr(20 + 30 * static_cast<size_t>(slot) + 28, 2), std::string("\xFF\xFF", 2)) << slot;
  }
}

TEST_F(TileStoreTest, AnEntryWithoutARecordFromAnOlderFileReadsAsOneZeroByte) {
  Put("0000-0", Payload(100, 'a'));
  vmap_tilestore_free(m_set);
  m_set = nullptr;
  std::string ind = read_file(m_dir / "roadmap.ind");
  PatchSlot(ind, 7, "0200-0", 0, 7);
  write_file(m_dir / "roadmap.ind", ind);
  Reopen();
  EXPECT_EQ(Get("0200-0"), std::string(1, '\0'));
  EXPECT_EQ(vmap_tilestore_delete(m_set, "0200-0"), 1);
}

TEST_F(TileStoreTest, AFreeListThatOverlapsARecordIsDropped) {
  Put("0000-0", Payload(100, 'a'));
  Put("0001-0", Payload(100, 'b'));
  Put("0002-0", Payload(100, 'c'));
  vmap_tilestore_delete(m_set, "0001-0");
  vmap_tilestore_free(m_set);
  m_set = nullptr;
  std::string ind = read_file(m_dir / "roadmap.ind");
  ind[150024] = 27;  // the extent now covers 0000-0
  ind[150025] = 0;
  write_file(m_dir / "roadmap.ind", ind);
  Reopen();
  EXPECT_EQ(Get("0000-0"), Payload(100, 'a'));  // opens the layer
  EXPECT_TRUE(Extents("roadmap").empty());
  Put("0003-0", Payload(100, 'd'));
  EXPECT_EQ(Get("0000-0"), Payload(100, 'a'));
  EXPECT_EQ(Get("0003-0"), Payload(100, 'd'));
}

// Rewrites the record header at `at` to claim `length` payload bytes, with a
// sound header checksum.
void ClaimLength(std::string& dat, size_t at, uint32_t length) {
  const uint32_t block = (length + 1040u) & ~1023u;
  for (int i = 0; i < 4; ++i) {
    dat[at + i] = static_cast<char>(block >> (8 * i));
    dat[at + 4 + i] = static_cast<char>(length >> (8 * i));
  }
  const uint16_t crc = vmap_crc16(dat.data() + at + 4, 4);
  dat.replace(at + 8, 4, std::string{static_cast<char>(crc & 0xFF), static_cast<char>(crc >> 8), 0, 0});
}

// A record whose sound header claims the next record's bytes: whichever of
// the two is used first, neither is served, and the others are.
TEST_F(TileStoreTest, TwoRecordsSharingBytesAreBothDroppedAtFirstUse) {
  for (const char* first : {"0000-0", "0001-0"}) {
    Reopen();
    vmap_tilestore_clear(m_set);
    Put("0000-0", Payload(100, 'a'));  // 27
    Put("0001-0", Payload(100, 'b'));  // 1,051
    Put("0002-0", Payload(100, 'c'));  // 2,075
    vmap_tilestore_free(m_set);
    m_set = nullptr;
    std::string dat = read_file(m_dir / "roadmap.dat");
    ClaimLength(dat, 27, 1500);  // 2,048 bytes from 27
    write_file(m_dir / "roadmap.dat", dat);
    Reopen();
    EXPECT_EQ(vmap_tilestore_count(vmap_tilestore_layer(m_set, "x-0")), 3) << first;
    EXPECT_EQ(Get(first), "<none>") << first;
    EXPECT_EQ(vmap_tilestore_count(vmap_tilestore_layer(m_set, "x-0")), 1) << first;
    EXPECT_EQ(Get("0000-0"), "<none>") << first;
    EXPECT_EQ(Get("0001-0"), "<none>") << first;
    EXPECT_EQ(Get("0002-0"), Payload(100, 'c')) << first;
    EXPECT_EQ(U32(read_file(m_dir / "roadmap.ind"), 16), 1u) << first;
  }
}

// The first get of a record needs the header of the record before it: read
// along with it when that record is near, on its own when it is far. Either
// way a damaged header there drops that entry alone.
TEST_F(TileStoreTest, AFirstGetChecksTheRecordBeforeNearOrFar) {
  struct Case {
    size_t before_length;
    bool damaged;
  };
  for (const Case c : {Case{100, false}, Case{100, true}, Case{70000, false}, Case{70000, true}}) {
    const std::string what = std::to_string(c.before_length) + (c.damaged ? " damaged" : " sound");
    Reopen();
    vmap_tilestore_clear(m_set);
    Put("0000-0", Payload(c.before_length, 'a'));  // at 27
    Put("0001-0", Payload(100, 'b'));
    Put("0002-0", Payload(100, 'c'));
    vmap_tilestore_free(m_set);
    m_set = nullptr;
    if (c.damaged) {
      std::string dat = read_file(m_dir / "roadmap.dat");
      dat[27 + 8] = static_cast<char>(dat[27 + 8] ^ 0x40);  // the length's check
      write_file(m_dir / "roadmap.dat", dat);
    }
    Reopen();
    EXPECT_EQ(Get("0001-0"), Payload(100, 'b')) << what;
    EXPECT_EQ(vmap_tilestore_count(vmap_tilestore_layer(m_set, "x-0")), c.damaged ? 2 : 3) << what;
    EXPECT_EQ(Get("0000-0"), c.damaged ? "<none>" : Payload(c.before_length, 'a')) << what;
    EXPECT_EQ(Get("0002-0"), Payload(100, 'c')) << what;
    EXPECT_EQ(Get("0001-0"), Payload(100, 'b')) << what;
  }
}

// Asking for keys ahead changes nothing that the calls after it see: on sound
// files and on damaged ones, the same gets in the same order serve the same
// bytes, drop the same entries and leave the same index as without it.
TEST_F(TileStoreTest, WillNeedChangesNoResult) {
  struct Case {
    const char* what;
    size_t first_length;  // of 0000-0, at 27
    // Damages the data file: 0001-0 starts at 27 + the first block.
    void (*damage)(std::string& dat, size_t second);
  };
  const Case cases[] = {
      {"sound, near", 100, [](std::string&, size_t) {}},
      {"sound, far", 70000, [](std::string&, size_t) {}},
      {"first header damaged, near", 100, [](std::string& d, size_t) { d[27 + 8] = static_cast<char>(d[27 + 8] ^ 0x40); }},
      {"first header damaged, far", 70000, [](std::string& d, size_t) { d[27 + 8] = static_cast<char>(d[27 + 8] ^ 0x40); }},
      {"first claims the second's bytes", 100, [](std::string& d, size_t) { ClaimLength(d, 27, 1500); }},
      {"second payload bit flipped", 100, [](std::string& d, size_t second) { d[second + 40] = static_cast<char>(d[second + 40] ^ 1); }},
      {"third header cut short", 100, [](std::string& d, size_t second) { d.resize(second + 1024 + 6); }},
  };
  const std::vector<std::string> keys = {"0001-0", "0000-0", "0002-0", "0003-0", "0009-0", "0001-0"};
  for (const Case& c : cases) {
    Reopen();
    vmap_tilestore_clear(m_set);
    Put("0000-0", Payload(c.first_length, 'a'));
    Put("0001-0", Payload(100, 'b'));
    Put("0002-0", Payload(100, 'c'));
    Put("0003-0", Payload(3000, 'd'));
    vmap_tilestore_free(m_set);
    m_set = nullptr;
    const size_t second = 27 + ((c.first_length + 1040u) & ~1023u);
    std::string dat = read_file(m_dir / "roadmap.dat");
    c.damage(dat, second);
    const std::string ind = read_file(m_dir / "roadmap.ind");
    std::vector<std::string> seen[2];
    std::string index_after[2];
    for (int hinted = 0; hinted < 2; ++hinted) {
      write_file(m_dir / "roadmap.dat", dat);
      write_file(m_dir / "roadmap.ind", ind);
      Reopen();
      if (hinted) {
        std::vector<const char*> p;
        for (const std::string& k : keys) p.push_back(k.c_str());
        vmap_tilestore_willNeed(m_set, p.data(), static_cast<int>(p.size()));
      }
      for (const std::string& k : keys) {
        seen[hinted].push_back(Get(k));
        seen[hinted].push_back(std::to_string(vmap_tilestore_count(vmap_tilestore_layer(m_set, "x-0"))));
        // Once trusted, an entry is asked for as a get reads it.
        if (hinted) {
          const char* one = k.c_str();
          vmap_tilestore_willNeed(m_set, &one, 1);
        }
      }
      index_after[hinted] = read_file(m_dir / "roadmap.ind");
    }
    EXPECT_EQ(seen[1], seen[0]) << c.what;
    EXPECT_TRUE(index_after[1] == index_after[0]) << c.what;
    if (&c == &cases[0]) {
      // The sound files serve every tile.
      ASSERT_EQ(seen[1].size(), 2 * keys.size());
      EXPECT_EQ(seen[1][0], Payload(100, 'b'));
      EXPECT_EQ(seen[1][2], Payload(100, 'a'));
      EXPECT_EQ(seen[1][4], Payload(100, 'c'));
      EXPECT_EQ(seen[1][6], Payload(3000, 'd'));
      EXPECT_EQ(seen[1][8], "<none>");
    }
  }
}

// The count of held keys; bad, null, unknown and recordless keys, empty
// lists, layers not opened yet and a store whose files are gone.
TEST_F(TileStoreTest, WillNeedCountsTheKeysTheStoreHolds) {
  Put("0000-0", Payload(100, 'a'));
  Put("0001-0", Payload(5000, 'b'));
  Put("0000-1", Payload(200, 'c'));
  vmap_tilestore_free(m_set);
  m_set = nullptr;
  std::string ind = read_file(m_dir / "roadmap.ind");
  PatchSlot(ind, 7, "0200-0", 0, 7);  // an entry without a record
  write_file(m_dir / "roadmap.ind", ind);
  Reopen();
  struct Case {
    const char* what;
    std::vector<const char*> keys;
    int held;
  };
  const Case cases[] = {
      {"none", {}, 0},
      {"unknown", {"0123-0", "0123-7", "0000-8"}, 0},
      {"bad or null", {nullptr, "", "x", "../0000-0", "0000-0/", "01234567890123456789-0"}, 0},
      {"held, twice, and a layer opened by it", {"0000-0", "0001-0", "0000-0", "0000-1"}, 4},
      {"recordless", {"0200-0"}, 1},
      {"mixed", {"0123-0", "0001-0", nullptr, "0002-1"}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vmap_tilestore_willNeed(m_set, c.keys.data(), static_cast<int>(c.keys.size())), c.held) << c.what;
  }
  const char* one[] = {"0000-0"};
  EXPECT_EQ(vmap_tilestore_willNeed(m_set, nullptr, 3), 0);
  EXPECT_EQ(vmap_tilestore_willNeed(m_set, one, 0), 0);
  EXPECT_EQ(vmap_tilestore_willNeed(m_set, one, -1), 0);
  EXPECT_EQ(vmap_tilestore_willNeed(nullptr, one, 1), 0);
  EXPECT_EQ(Get("0000-0"), Payload(100, 'a'));
  EXPECT_EQ(Get("0001-0"), Payload(5000, 'b'));
  EXPECT_EQ(Get("0000-1"), Payload(200, 'c'));
  EXPECT_EQ(Get("0200-0"), std::string(1, '\0'));

  // Emptied, the store holds none of them.
  ASSERT_TRUE(vmap_tilestore_clear(m_set));
  EXPECT_EQ(vmap_tilestore_willNeed(m_set, one, 1), 0);

  // A store on a folder that is gone opens no layer and holds nothing.
  vmap_tilestore_free(m_set);
  const std::string gone = (m_dir / "gone").string();
  m_set = vmap_tilestore_new(gone.c_str());
  EXPECT_EQ(vmap_tilestore_willNeed(m_set, one, 1), 0);
  EXPECT_EQ(Get("0000-0"), "<none>");
}

// An index cut inside the slot table: the cut slot and those after it are
// free, the ones before it are served, and the free list is empty.
TEST_F(TileStoreTest, AnIndexCutInsideASlotKeepsTheSlotsBeforeIt) {
  EXPECT_EQ(Put("0000-0", Payload(100, 'a')), 4999);
  EXPECT_EQ(Put("0001-0", Payload(100, 'b')), 4998);
  EXPECT_EQ(Put("0002-0", Payload(100, 'c')), 4997);
  vmap_tilestore_delete(m_set, "0002-0");
  EXPECT_EQ(Put("0003-0", Payload(100, 'd')), 4997);
  vmap_tilestore_free(m_set);
  m_set = nullptr;
  std::string ind = read_file(m_dir / "roadmap.ind");
  write_file(m_dir / "roadmap.ind", ind.substr(0, 20 + 30 * 4998 + 10));
  Reopen();
  EXPECT_EQ(Get("0003-0"), Payload(100, 'd'));
  EXPECT_EQ(Get("0000-0"), "<none>");
  EXPECT_EQ(Get("0001-0"), "<none>");
  EXPECT_EQ(vmap_tilestore_count(vmap_tilestore_layer(m_set, "x-0")), 1);
}

// A free extent inside the tail of a record: the put goes to the end of the
// file instead and the free list is dropped, so the record keeps its bytes.
TEST_F(TileStoreTest, AFreeExtentInARecordsTailIsNotWrittenInto) {
  Put("0000-0", Payload(1500, 'a'));  // 2,048 bytes at 27
  Put("0001-0", Payload(100, 'b'));   // 2,075
  Put("0002-0", Payload(100, 'c'));   // 3,099
  vmap_tilestore_delete(m_set, "0001-0");
  vmap_tilestore_free(m_set);
  m_set = nullptr;
  std::string ind = read_file(m_dir / "roadmap.ind");
  ind[150024] = static_cast<char>(1051 & 0xFF);  // the extent now starts at 1,051
  ind[150025] = static_cast<char>(1051 >> 8);
  write_file(m_dir / "roadmap.ind", ind);
  Reopen();
  EXPECT_GE(Put("0003-0", Payload(100, 'd')), 0);
  EXPECT_EQ(Offset("0003-0"), 4123u);
  EXPECT_TRUE(Extents("roadmap").empty());
  EXPECT_EQ(Get("0000-0"), Payload(1500, 'a'));
  EXPECT_EQ(Get("0002-0"), Payload(100, 'c'));
  EXPECT_EQ(Get("0003-0"), Payload(100, 'd'));
}

}  // namespace
