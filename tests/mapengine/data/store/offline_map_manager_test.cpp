/*
 * Checks how map tiles are found in per-city files and what is answered when a file is missing,
 * half installed or damaged. The first tests feed bounds tables to the city index and compare its
 * candidates with the bounds themselves. The fixture then opens a manager on a temporary folder
 * and a synthetic table: a test writes .dat files there and asks for a tile by grid name and type,
 * and the bounds decide which cities' files are tried. The manager remembers what it decided about
 * a city, so a test that changes files after asking has to open it again.
 */
#include "mapengine/data/store/offline_map_manager.hpp"

#include <cstdlib>
#include <random>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "mapengine/data/store/city_bounds_table.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tests/support/mapengine/store/city_file_builder.hpp"

namespace {

using test_support::build_city_bounds_table;
using test_support::city_bounds_row;
using test_support::city_file_builder;
using test_support::grid_name_of_tile;
using test_support::temp_dir;
using test_support::write_file;

std::string Bytes(uint8_t* p, uint32_t n) {
  if (p == nullptr) return "<none>";
  std::string s(reinterpret_cast<char*>(p), n);
  std::free(p);
  return s;
}

TEST(CityBoundsTable, TheBuiltInTableHasItsLayoutAndKnownRows) {
  std::vector<uint8_t> t = BuiltInCityBoundsTable();
  // The size follows from the layout: 4 header bytes, 8,796 bytes of city rows, then four order
  // arrays with a 2-byte index per city, 4 + 8796 + 4 * 2 * 364 = 11712.
  ASSERT_EQ(t.size(), 11712u);
  EXPECT_EQ(t[0] | (t[1] << 8), 364);
  EXPECT_EQ(t[2] | (t[3] << 8), 8796);
  CityBoundsIndex index;
  ASSERT_TRUE(index.SetIndexBuffer(t.data(), t.size()));
  EXPECT_STREQ(index.City(0).name, "aba");
  EXPECT_STREQ(index.City(363).name, "zunyi");
  EXPECT_EQ(index.City(0).bounds[0], 51068);
  EXPECT_EQ(index.City(0).bounds[3], 26913);
  EXPECT_EQ(index.City(363).bounds[2], 52467);
  EXPECT_EQ(BuiltInCityBoundsKnownRows(), 2);
  // A tile of aba at level 16 has aba among its candidates.
  uint16_t out[364];
  // The count goes in as the room in the output array and comes back as the number of candidates
  // written.
  int count = 364;
  index.FindCityWithTile(51100, 26200, 16, out, &count);
  std::set<int> got(out, out + count);
  EXPECT_TRUE(got.count(0));
}

TEST(CityBoundsIndex, EveryCityHoldingTheTileIsACandidate) {
  // A fixed seed repeats the same cities and tiles in every run, so a failing trial can be
  // reproduced.
  std::mt19937 rng(7);
  std::vector<city_bounds_row> rows;
  for (int i = 0; i < 40; ++i) {
    int32_t x = static_cast<int32_t>(rng() % 60000), y = static_cast<int32_t>(rng() % 60000);
    rows.push_back({"c" + std::to_string(i), x, y, x + static_cast<int32_t>(rng() % 3000), y + static_cast<int32_t>(rng() % 3000)});
  }
  std::string table = build_city_bounds_table(rows);
  CityBoundsIndex index;
  ASSERT_TRUE(index.SetIndexBuffer(reinterpret_cast<const uint8_t*>(table.data()), table.size()));
  for (int trial = 0; trial < 4000; ++trial) {
    const int level = 10 + static_cast<int>(rng() % 10);  // up to 19: finer than the table
    const auto& r = rows[rng() % rows.size()];
    // The offset runs from -100 to 3099 while a city is at most 2,999 wide, so tiles fall inside
    // the chosen city as well as just outside either edge.
    int32_t x16 = r.min_x + static_cast<int32_t>(rng() % 3200) - 100;
    int32_t y16 = r.min_y + static_cast<int32_t>(rng() % 3200) - 100;
    // Brings the level-16 position to the level asked for. Level 14 drops two bits, so 4003
    // becomes 1000; level 18 adds two, so 1000 becomes 4000 or, with the random last bit, 4001.
    int32_t x = level <= 16 ? x16 >> (16 - level) : (x16 << (level - 16)) + static_cast<int32_t>(rng() % 2);
    int32_t y = level <= 16 ? y16 >> (16 - level) : (y16 << (level - 16));
    uint16_t out[64];
    int count = 64;
    index.FindCityWithTile(x, y, level, out, &count);
    std::set<int> got(out, out + count);
    // Works out the holders without the index. At a coarser level the city's bounds are shifted
    // down to the tile's level; at a finer one the tile is shifted down to level 16, the table's
    // own. Only a missing holder fails: the index may name further cities, since a candidate is
    // not yet a hit.
    for (size_t c = 0; c < rows.size(); ++c) {
      const int s = 16 - level;
      const int32_t tx = s >= 0 ? x : x >> -s, ty = s >= 0 ? y : y >> -s;
      const int sh = s >= 0 ? s : 0;
      bool holds = (rows[c].min_x >> sh) <= tx && tx <= (rows[c].max_x >> sh) && (rows[c].min_y >> sh) <= ty &&
                   ty <= (rows[c].max_y >> sh);
      if (holds) {
        ASSERT_TRUE(got.count(static_cast<int>(c))) << "city " << c << " level " << level;
      }
    }
  }
  uint16_t out[8];
  int count = 8;
  // The largest bound the loop above can produce is 59999 + 2999 = 62998, so 70000 lies beyond
  // every city in both directions.
  index.FindCityWithTile(70000, 70000, 16, out, &count);  // east and south of every city
  EXPECT_EQ(count, 0);
}

TEST(CityBoundsIndex, RefusesTablesThatDoNotFit) {
  // Each row takes 1 length byte, 2 name bytes and 16 bytes of bounds, 19 in all. The two rows
  // fill bytes 4 to 41 and the order arrays start at byte 42, which is where the offsets below
  // come from.
  std::string good = build_city_bounds_table({{"aa", 1, 1, 5, 5}, {"bb", 2, 2, 9, 9}});
  std::vector<std::string> bad;
  bad.push_back(good.substr(0, good.size() - 1));   // cut order arrays
  std::string x = good;
  x[2] = static_cast<char>(x[2] + 1);               // section length off by one
  bad.push_back(x);
  x = good;
  x[4] = 40;                                         // a name running past its section
  bad.push_back(x);
  x = good;
  // The second byte from the end is the low byte of the last order entry, which now names city 7
  // in a table of two.
  x[good.size() - 2] = 7;                            // a city index beyond the count
  bad.push_back(x);
  x = good;
  // Swaps the low bytes of the first two entries, so the order reads city 1, city 0 and the min x
  // values run 2, 1 instead of 1, 2.
  std::swap(x[4 + 38], x[4 + 38 + 2]);               // the min x order no longer sorted
  bad.push_back(x);
  for (const std::string& b : bad) {
    CityBoundsIndex index;
    EXPECT_FALSE(index.SetIndexBuffer(reinterpret_cast<const uint8_t*>(b.data()), b.size()));
    // A refused table has to leave the index empty, not holding the rows read before the fault was
    // met.
    EXPECT_EQ(index.Count(), 0);
  }
}

// Tiles of two cities and the overview, under synthetic bounds.
class OfflineMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // "alpha" spans level-16 tiles 32,768..33,791 in x and y; "beta" lies south-east of it.
    m_table = build_city_bounds_table({{"alpha", 32768, 32768, 33791, 33791}, {"beta", 40000, 40000, 40999, 40999}});
    ASSERT_TRUE(Open());
  }
  // Also serves as the reopen: calling it again on the same manager makes it forget its earlier
  // decisions about cities and look at the folder afresh.
  bool Open() {
    return m_manager.Open(m_dir.str().c_str(), reinterpret_cast<const uint8_t*>(m_table.data()), m_table.size());
  }
  // Only writes the file. A city the manager has already been asked about keeps its old answer
  // until Open() is called.
  void Install(const std::string& city, const city_file_builder& b) { write_file(m_dir / (city + ".dat"), b.build()); }
  std::string Get(const std::string& grid, int type) {
    uint32_t n = 0;
    uint8_t* p = m_manager.GetGridData(grid.c_str(), type, &n);
    return Bytes(p, n);
  }
  // Members are destroyed in reverse order, so the manager goes first, while the table and the
  // folder it was opened on still exist.
  temp_dir m_dir;
  std::string m_table;
  OfflineMapManager m_manager;
};

TEST_F(OfflineMapTest, ServesTilesFromTheCityThatHoldsThem) {
  city_file_builder alpha;
  alpha.add_tile(2, 16, 32800, 32801, "road tile 16");
  alpha.add_tile(2, 16, 32802, 32801, "road tile 16b");
  alpha.add_tile(8, 16, 32800, 32801, "building tile");
  // At level 12 alpha covers 32768 >> 4 = 2048 to 33791 >> 4 = 2111, so this tile is inside it.
  // Its 70,000 bytes exceed 65,535, so a length cut to 16 bits would show.
  alpha.add_tile(2, 12, 2050, 2051, std::string(70000, 'z'));
  Install("alpha", alpha);
  EXPECT_EQ(Get(grid_name_of_tile(32800, 32801, 16), 2), "road tile 16");
  EXPECT_EQ(Get(grid_name_of_tile(32802, 32801, 16), 2), "road tile 16b");
  EXPECT_EQ(Get(grid_name_of_tile(32800, 32801, 16), 8), "building tile");
  EXPECT_EQ(Get(grid_name_of_tile(2050, 2051, 12), 2), std::string(70000, 'z'));
  EXPECT_TRUE(m_manager.IsExistGridData(grid_name_of_tile(32800, 32801, 16).c_str(), 2));
  EXPECT_FALSE(m_manager.IsExistGridData(grid_name_of_tile(32800, 32801, 16).c_str(), 4));  // no such type
  EXPECT_EQ(Get(grid_name_of_tile(32800, 32809, 16), 2), "<none>");                          // no such row
  EXPECT_EQ(Get(grid_name_of_tile(40100, 40100, 16), 2), "<none>");                          // beta is not installed
  // The mapping is static and needs no open manager. Kinds 0 and 1 lead to types 2 and 8, the two
  // stored in alpha above.
  EXPECT_EQ(OfflineMapManager::TileTypeOfDataKind(0), 2);
  EXPECT_EQ(OfflineMapManager::TileTypeOfDataKind(1), 8);
  EXPECT_EQ(OfflineMapManager::TileTypeOfDataKind(7), 4);
  EXPECT_EQ(OfflineMapManager::TileTypeOfDataKind(8), 1);
}

TEST_F(OfflineMapTest, ATileLeftOutOfItsColumnTableIsAnEmptyTile) {
  city_file_builder alpha;
  alpha.add_tile(2, 16, 32800, 32801, "data");
  alpha.add_empty_tile(2, 16, 32803, 32801);  // inside the row's column range
  alpha.add_tile(2, 16, 32805, 32801, "more");
  alpha.add_empty_tile(2, 16, 32800, 32805);  // a row without any column table
  Install("alpha", alpha);
  // The first two tiles lie between columns 32800 and 32805 of row 32801, and 32804 was never
  // added in any form. The third is in row 32805, whose only entry is an empty tile.
  for (auto [x, y] : {std::pair{32803, 32801}, std::pair{32804, 32801}, std::pair{32800, 32805}}) {
    const std::string name = grid_name_of_tile(x, y, 16);
    // An empty tile is answered with a small buffer instead of null: eight zero bytes, one byte
    // with the length of the grid name, then the name itself. Callers can thus tell "nothing drawn
    // here" from "not held".
    std::string want(8, '\0');
    want.push_back(static_cast<char>(name.size()));
    want += name;
    EXPECT_EQ(Get(name, 2), want) << x << "," << y;
    EXPECT_TRUE(m_manager.IsExistGridData(name.c_str(), 2));
  }
  EXPECT_EQ(Get(grid_name_of_tile(32806, 32801, 16), 2), "<none>");  // past the row's last column
}

TEST_F(OfflineMapTest, BelowLevelTenOnlyTheOverviewIsAsked) {
  city_file_builder overview;
  overview.add_tile(2, 9, 128, 128, "overview 9");
  overview.add_tile(2, 10, 512, 512, "overview 10");
  Install(OfflineMapManager::kSummaryName, overview);
  city_file_builder alpha;
  alpha.add_tile(2, 9, 128, 128, "alpha 9");
  // Tile 512 at level 10 starts at 512 << 6 = 32768, alpha's first column and row. Both files hold
  // it, and the city's copy is the one expected.
  alpha.add_tile(2, 10, 512, 512, "alpha 10");
  Install("alpha", alpha);
  EXPECT_EQ(Get(grid_name_of_tile(128, 128, 9), 2), "overview 9");
  EXPECT_EQ(Get(grid_name_of_tile(512, 512, 10), 2), "alpha 10");
  // Levels outside 3..19 are never served.
  city_file_builder low;
  low.add_tile(2, 2, 1, 1, "level 2");
  Install(OfflineMapManager::kSummaryName, low);
  // The overview file was replaced after it had been asked for, so the manager has to be reopened
  // before the new one counts.
  ASSERT_TRUE(Open());
  EXPECT_EQ(Get(grid_name_of_tile(1, 1, 2), 2), "<none>");
  // The level limit belongs to fetching the data, not to the existence check: the same tile is
  // reported as present and still not served.
  EXPECT_TRUE(m_manager.IsExistGridData(grid_name_of_tile(1, 1, 2).c_str(), 2));
}

TEST_F(OfflineMapTest, AnInstallInProgressMakesTheCityUnavailableUntilReopened) {
  city_file_builder alpha;
  alpha.add_tile(2, 16, 32800, 32801, "data");
  Install("alpha", alpha);
  // Any one of these files beside alpha.dat marks an install in progress, and then even a complete
  // alpha.dat is not used.
  for (const char* beside : {".zip", ".zip.tmp", ".dat.tmp"}) {
    write_file(m_dir / (std::string("alpha") + beside), "x");
    ASSERT_TRUE(Open());
    EXPECT_FALSE(m_manager.IsExistOfflineMap("alpha")) << beside;
    EXPECT_EQ(Get(grid_name_of_tile(32800, 32801, 16), 2), "<none>") << beside;
    std::filesystem::remove(m_dir / (std::string("alpha") + beside));
    EXPECT_FALSE(m_manager.IsExistOfflineMap("alpha")) << "the answer is kept until reopened";
  }
  ASSERT_TRUE(Open());
  EXPECT_TRUE(m_manager.IsExistOfflineMap("alpha"));
  // A city installed after it was asked for stays unavailable until reopened.
  EXPECT_FALSE(m_manager.IsExistOfflineMap("beta"));
  city_file_builder beta;
  beta.add_tile(2, 16, 40100, 40100, "beta");
  Install("beta", beta);
  EXPECT_EQ(Get(grid_name_of_tile(40100, 40100, 16), 2), "<none>");
  ASSERT_TRUE(Open());
  EXPECT_EQ(Get(grid_name_of_tile(40100, 40100, 16), 2), "beta");
}

// A grid's look-up decides every candidate city at once, from the folder's
// listing: the same answers as asking each city on its own.
TEST_F(OfflineMapTest, AGridLookUpDecidesItsCitiesAsAskingEachWould) {
  city_file_builder alpha;
  alpha.add_tile(2, 16, 32800, 32801, "alpha");
  Install("alpha", alpha);
  city_file_builder beta;
  beta.add_tile(2, 16, 40100, 40100, "beta");
  Install("beta", beta);
  write_file(m_dir / "gamma.dat.tmp", "x");  // a city of no interest, mid-install
  const std::string inAlpha = grid_name_of_tile(32800, 32801, 16), inBeta = grid_name_of_tile(40100, 40100, 16);
  // The empty string is the plain case with no extra file, where alpha must be served. In the
  // other rounds only alpha may drop out; beta has to answer throughout.
  for (const char* beside : {"", ".zip", ".zip.tmp", ".dat.tmp"}) {
    const bool installing = beside[0] != '\0';
    if (installing) write_file(m_dir / (std::string("alpha") + beside), "x");
    ASSERT_TRUE(Open());
    // The grid first: alpha is decided by the look-up, before it is asked for.
    EXPECT_EQ(m_manager.IsExistGridData(inAlpha.c_str(), 2), !installing) << beside;
    EXPECT_EQ(Get(inAlpha, 2), installing ? "<none>" : "alpha") << beside;
    EXPECT_EQ(m_manager.IsExistOfflineMap("alpha"), !installing) << beside;
    EXPECT_EQ(Get(inBeta, 2), "beta") << beside;
    if (installing) std::filesystem::remove(m_dir / (std::string("alpha") + beside));
  }
  // A folder that is not there, or is a file, holds no city.
  for (const char* folder : {"none", "alpha.dat"}) {
    const std::string path = (m_dir / folder).string();
    // Opening succeeds even on an unusable folder, so a caller learns of it only from look-ups
    // that find nothing.
    ASSERT_TRUE(m_manager.Open(path.c_str(), reinterpret_cast<const uint8_t*>(m_table.data()), m_table.size()));
    EXPECT_FALSE(m_manager.IsExistGridData(inAlpha.c_str(), 2)) << folder;
    EXPECT_EQ(Get(inBeta, 2), "<none>") << folder;
  }
}

TEST_F(OfflineMapTest, NamesThatAreNotCityNamesNeverReachAPath) {
  write_file(m_dir / "x.dat", "whatever");
  // On a file system that ignores case, "X" would find x.dat, so there the refusal has to come
  // from the name and not from a missing file.
  for (const char* name : {"../x", "X", "a/b", "", "alpha.dat", "a b"}) {
    EXPECT_FALSE(m_manager.IsExistOfflineMap(name)) << name;
  }
  EXPECT_FALSE(m_manager.IsExistGridData("01x2", 2));
  EXPECT_EQ(Get("0123012301230123012301", 2), "<none>");  // longer than 20 levels
}

TEST_F(OfflineMapTest, TheNinthIndexEvictsTheLeastUsedOfTheOlderSeven) {
  std::vector<city_bounds_row> rows;
  // Nine cities side by side, each 1,000 columns wide: city 3 covers 3000 to 3999, and its tile at
  // column 3005 belongs to it alone.
  for (int i = 0; i < 9; ++i) rows.push_back({"city" + std::to_string(i), 1000 * i, 0, 1000 * i + 999, 999});
  m_table = build_city_bounds_table(rows);
  ASSERT_TRUE(Open());
  for (int i = 0; i < 9; ++i) {
    city_file_builder b;
    b.add_tile(2, 16, 1000 * i + 5, 5, "tile of " + std::to_string(i));
    Install("city" + std::to_string(i), b);
  }
  auto ask = [&](int i) { return Get(grid_name_of_tile(1000 * i + 5, 5, 16), 2); };
  // These eight first requests fill the index cache in the order city0 to city7, which makes city7
  // the newest entry.
  for (int i = 0; i < 8; ++i) ASSERT_EQ(ask(i), "tile of " + std::to_string(i));
  // Hits: every city but city3 and city7 is asked once more.
  for (int i : {0, 1, 2, 4, 5, 6}) ask(i);
  // The ninth index needs a slot. City7 is exempt as the newest, and of the seven older ones city3
  // alone had no second request, so it has to go.
  ASSERT_EQ(ask(8), "tile of 8");
  std::vector<std::string> cached = m_manager.CachedCities();
  EXPECT_EQ(cached.size(), 8u);
  EXPECT_EQ(std::count(cached.begin(), cached.end(), "city3"), 0);  // the least used of the seven oldest
  EXPECT_EQ(std::count(cached.begin(), cached.end(), "city7"), 1);  // the newest stays even with no hits
}

TEST_F(OfflineMapTest, ADamagedCityFileServesNothingAndTheNextCityIsAsked) {
  // alpha and gamma both claim the tile; alpha's file is damaged.
  m_table = build_city_bounds_table({{"alpha", 32768, 32768, 33791, 33791}, {"gamma", 32768, 32768, 33791, 33791}});
  ASSERT_TRUE(Open());
  city_file_builder good;
  good.add_tile(2, 16, 32800, 32801, "from gamma");
  Install("gamma", good);
  const std::string built = [] {
    city_file_builder b;
    b.add_tile(2, 16, 32800, 32801, "from alpha, long enough to overflow a cut buffer");
    return b.build();
  }();
  // Returns a copy of the intact file with a little-endian value written over it, so the cases do
  // not build on each other. with(16, 2, 4) puts the bytes 02 00 00 00 at offset 16.
  auto with = [&](size_t at, uint32_t value, int bytes) {
    std::string s = built;
    for (int i = 0; i < bytes; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
    return s;
  };
  // The index size stands at offset 16 and the index itself starts at offset 20, so the single
  // tile's record follows at 20 plus that size. The record holds the unpacked size, the packed
  // size and then, at byte 8, the zlib stream.
  const int32_t s_field = static_cast<int32_t>(static_cast<uint8_t>(built[16]) | (static_cast<uint8_t>(built[17]) << 8));
  const size_t record = 20 + static_cast<size_t>(s_field);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"index size 2", with(16, 2, 4)},
      {"index size past the file", with(16, 0x7FFFFFFF, 4)},
      {"level info leaves no row section", with(20, static_cast<uint32_t>(s_field - 2), 2)},
      {"level record runs past its section", with(24, 0xFFFF, 2)},
      {"unpacked size 0", with(record, 0, 4)},
      {"packed size above 1 MiB", with(record + 4, 1048577, 4)},
      {"packed size past the file", with(record + 4, 100000, 4)},
      {"zlib stream damaged", with(record + 8, 0x0000, 2)},
      {"unpacked size too small for the stream", with(record, 3, 4)},
      {"cut in the index", built.substr(0, 30)},
      {"cut in the tile record", built.substr(0, record + 10)},
  };
  for (const auto& [what, bytes] : cases) {
    write_file(m_dir / "alpha.dat", bytes);
    ASSERT_TRUE(Open());
    const std::string got = Get(grid_name_of_tile(32800, 32801, 16), 2);
    // Either answer passes here, gamma's tile or none. What must not come out is anything made
    // from alpha's damaged bytes.
    EXPECT_TRUE(got == "from gamma" || got == "<none>") << what << ": " << got;
  }
  // A city whose index cannot be loaded is passed over.
  write_file(m_dir / "alpha.dat", with(16, 2, 4));
  // With an index size of 2 alpha fails before any tile is looked up, so here the answer is exact:
  // gamma's tile has to come through.
  ASSERT_TRUE(Open());
  EXPECT_EQ(Get(grid_name_of_tile(32800, 32801, 16), 2), "from gamma");
}

}  // namespace
