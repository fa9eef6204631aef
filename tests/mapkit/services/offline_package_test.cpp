// The offline package model, its archive, the safe unzip and the records of
// older kits.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "mapkit/services/offline/qv_offline_legacy.hpp"
#include "mapkit/services/offline/qv_offline_package.hpp"
#include "mapkit/services/offline/qv_offline_unzip.hpp"
#include "tests/mapkit/services/offline_zip.hpp"
#include "tests/support/common/temp_dir.hpp"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Covers the shapes a server may send: "size" as text and as a number, a province with cities, one
// with an empty list, one with no "cities" key and a numeric adcode, and a plain string among the
// provinces. Tests below count on these exact entries, so a change here moves their expected
// numbers.
json packageMap() {
  return json::parse(R"({
    "version": "20240101",
    "provinces": [
      {"name": "P", "adcode": "10", "cities": [
        {"name": "A", "adcode": "101", "pinyin": "a", "citycode": "ca", "size": "300", "version": "2"},
        {"name": "B", "adcode": "102", "pinyin": "b", "citycode": "cb", "size": 7}]},
      {"name": "M", "adcode": "20", "pinyin": "m", "citycode": "cm", "cities": []},
      "not a map", {"name": "N", "adcode": 30}
    ],
    "others": [{"name": "All", "adcode": "000000", "pinyin": "all"}]
  })");
}

}  // namespace

TEST(OfflinePackage, BuildsProvincesMunicipalitiesAndTheNationWideItem) {
  auto p = QVOfflinePackage::packageWithDictionary(packageMap());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->version(), "20240101");
  // Of the four entries under "provinces" only P has cities and counts as a province; the string
  // entry is skipped without failing the package.
  ASSERT_EQ(p->provinces().size(), 1u);
  const auto cities = p->provinces()[0]->cities();
  ASSERT_EQ(cities.size(), 2u);
  EXPECT_EQ(cities[0]->size(), 300);  // number as text
  EXPECT_EQ(cities[0]->cityCode(), "ca");
  EXPECT_EQ(cities[0]->province(), p->provinces()[0]);
  // "cities": [] is a municipality; an adcode sent as a number reads as text.
  ASSERT_EQ(p->municipalities().size(), 2u);
  EXPECT_EQ(p->municipalities()[0]->adcode(), "20");
  EXPECT_EQ(p->municipalities()[1]->adcode(), "30");
  EXPECT_EQ(p->municipalities()[1]->cityCode(), "");
  EXPECT_EQ(p->nationWide()->adcode(), "000000");
  // The index holds provinces, cities, municipalities and the nation-wide item together: 10, 101,
  // 102, 20, 30 and 000000 make six.
  EXPECT_EQ(p->items().size(), 6u);
  EXPECT_EQ(p->cityCodeItems().count("cb"), 1u);
  EXPECT_TRUE(p->invariantError().empty());

  // Without "others" the nation-wide item is empty; wrong types read as 0.
  auto q = QVOfflinePackage::packageWithDictionary(json::parse(R"({"provinces": {"x": 1}, "others": 3})"));
  // Wrong types inside the dictionary still give a package with empty parts; only a top level that
  // is not a dictionary, as in the last check, gives none.
  ASSERT_TRUE(q);
  EXPECT_EQ(q->version(), "");
  EXPECT_EQ(q->nationWide()->adcode(), "");
  EXPECT_EQ(q->nationWide()->size(), 0);
  EXPECT_FALSE(QVOfflinePackage::packageWithDictionary(json::array()));
}

TEST(OfflinePackage, RefusesDuplicateOrEmptyAdcodes) {
  auto dup = QVOfflinePackage::packageWithDictionary(
      json::parse(R"({"provinces": [{"adcode": "1"}, {"adcode": "1"}]})"));
  // The package is built even with a duplicate; the fault is reported by invariantError, so a
  // caller has to ask for it before using the items.
  EXPECT_NE(dup->invariantError().find("two items"), std::string::npos);
  auto empty = QVOfflinePackage::packageWithDictionary(json::parse(R"({"provinces": [{"name": "x"}]})"));
  EXPECT_NE(empty->invariantError().find("without adcode"), std::string::npos);
}

TEST(OfflinePackage, ProvinceStatusFollowsItsCities) {
  struct Case {
    std::vector<int> cities;
    int province;
  };
  // Each row gives the cities' statuses and the province's: all at 2 give 2, a 2 beside a 0 gives
  // 1, cities at 1 alone give 0, a single 3 outweighs a 2 and a 0, and no cities give 0.
  const Case cases[] = {{{2, 2}, 2}, {{2, 0}, 1}, {{1, 1}, 0}, {{2, 3, 0}, 3}, {{}, 0}};
  for (const Case& c : cases) {
    auto province = std::make_shared<QVOfflineProvince>();
    std::vector<std::shared_ptr<QVOfflineItemCommonCity>> list;
    for (std::size_t i = 0; i < c.cities.size(); ++i) list.push_back(std::make_shared<QVOfflineItemCommonCity>());
    province->setCities(list);
    // The statuses are set after setCities, so each city already belongs to the province when its
    // setter runs.
    for (std::size_t i = 0; i < c.cities.size(); ++i) list[i]->setItemStatus(c.cities[i]);
    // Needed for the row without cities, where no city setter runs that could bring the province
    // up to date.
    province->updateItemStatus();
    EXPECT_EQ(province->itemStatus(), c.province) << "cities " << ::testing::PrintToString(c.cities);
  }
  // The same status again does not derive the province anew.
  auto province = std::make_shared<QVOfflineProvince>();
  auto city = std::make_shared<QVOfflineItemCommonCity>();
  province->setCities({city});
  // The 3 is a marker put in by hand: deriving the province from its one city would overwrite it,
  // so finding it afterwards shows that nothing was derived.
  province->setItemStatus(3);
  city->setItemStatus(0);
  EXPECT_EQ(province->itemStatus(), 3);
}

TEST(OfflinePackage, VersionsCompareAsText) {
  QVOfflineItem a, b;
  a.setVersion("9");
  b.setVersion("10");
  // As text "9" sorts after "10", because '9' is greater than '1', so the result is descending
  // although 9 is the smaller number.
  EXPECT_EQ(a.compare(b), QVComparisonResult::descending);
  b.setVersion("9");
  EXPECT_EQ(a.compare(b), QVComparisonResult::same);
}

TEST(OfflinePackage, ArchiveRoundTripKeepsEveryFieldAndRefusesDamage) {
  auto p = QVOfflinePackage::packageWithDictionary(packageMap());
  // One city at 2 beside another at 0 makes the province 1, which the check on the read-back
  // province below relies on.
  p->provinces()[0]->cities()[0]->setItemStatus(2);
  p->provinces()[0]->cities()[0]->setDownloadedSize(300);
  test_support::temp_dir dir;
  const std::string file = (dir.path() / "offlinePackage.plist").string();
  ASSERT_TRUE(p->writeToFile(file));
  // No temporary file may stay beside the archive once the write has succeeded.
  EXPECT_FALSE(fs::exists(file + ".tmp"));
  auto back = QVOfflinePackage::packageWithContentsOfFile(file);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->descriptionDictionary(), p->descriptionDictionary());
  auto city = back->provinces()[0]->cities()[0];
  // The link from city to province must lead to the province that was read back, not merely to an
  // equal one.
  EXPECT_EQ(city->province(), back->provinces()[0]);
  EXPECT_EQ(back->provinces()[0]->itemStatus(), 1);
  EXPECT_STREQ(city->className(), "QVOfflineItemCommonCity");
  // Every shorter prefix of the archive is refused, never half read.
  const std::string bytes = p->archiveData();
  // The lengths tried are 0, 97, 194 and so on, so an empty archive is among them.
  for (std::size_t n = 0; n < bytes.size(); n += 97) EXPECT_FALSE(QVOfflinePackage::packageWithArchiveData(bytes.substr(0, n)));
  EXPECT_FALSE(QVOfflinePackage::packageWithContentsOfFile((dir.path() / "missing").string()));
  EXPECT_FALSE(p->writeToFile(""));
}

TEST(OfflineUnzip, EntryNameFilter) {
  // One reason each, in order: empty, absolute, climbing out at once, climbing out after a step
  // down, a backslash, an empty part, a "." part, the .tmp ending, and a control character.
  const char* refused[] = {"", "/etc/passwd", "../x.dat", "a/../../x", "a\\b.dat", "a//b", "./a", "x.dat.tmp", "a/\x01"};
  for (const char* n : refused) EXPECT_FALSE(QVUnzipSafeEntryPath(n)) << n;
  EXPECT_EQ(QVUnzipSafeEntryPath("sanya.dat")->string(), "sanya.dat");
  EXPECT_EQ(QVUnzipSafeEntryPath("sub/x.dat")->string(), "sub/x.dat");
  // A trailing slash marks a folder entry; the path comes back without it.
  EXPECT_EQ(QVUnzipSafeEntryPath("sub/")->string(), "sub");
}

TEST(OfflineUnzip, ExpandsGoodZipsAndRefusesHostileOnesLeavingTheFolderAsItWas) {
  test_support::temp_dir dir;
  const fs::path vmap = dir.path() / "vmap";
  fs::create_directories(vmap);
  test_support::write_file(vmap / "old.dat", "old");
  QVUnzipLimits limits;
  const std::string good = mapkit_test::make_zip({{"sanya.dat", std::string(5000, 'x')}, {"sub/", ""}, {"sub/y.dat", "y"}});
  QVUnzipOutcome out = QVUnzipMemoryIntoFolder(good, vmap, limits);
  ASSERT_EQ(out.code, 0) << out.reason;
  EXPECT_EQ(test_support::read_file(vmap / "sanya.dat"), std::string(5000, 'x'));
  EXPECT_EQ(test_support::read_file(vmap / "sub/y.dat"), "y");
  // The folder goes back to "old.dat" alone, since each case below compares the whole tree with
  // that state.
  fs::remove_all(vmap / "sub");
  fs::remove(vmap / "sanya.dat");

  struct Case {
    const char* what;
    std::string zip;
    int code;
  };
  // The small first entry fits the 100000-byte limit set below and the second, 200000 bytes, does
  // not, so the refusal comes from the size of the contents.
  const std::string bomb = mapkit_test::make_zip({{"a.dat", "a"}, {"big.dat", std::string(200000, '\0')}});
  std::string damaged = good;
  // A zip's end record takes at least 22 bytes, so cutting 10 damages only that record and leaves
  // the entries' data whole.
  damaged.resize(damaged.size() - 10);  // into the end of the central directory
  std::string flipped = good;
  // The local header takes 30 bytes and the name "sanya.dat" 9, so the change starts beyond both;
  // XOR with a nonzero value alters every byte in the range.
  for (std::size_t i = 40; i < 80; ++i) flipped[i] = static_cast<char>(flipped[i] ^ 0x55);  // the first entry
  // Several zips put a good "a.dat" before the bad entry, so a refusal that left earlier entries
  // behind would show in the listing. Code -3 is for bytes that cannot be read as a zip, although
  // they begin with a zip signature, and -4 for a zip that is refused.
  const Case cases[] = {
      {"traversal", mapkit_test::make_zip({{"a.dat", "a"}, {"../escape.dat", "e"}}), -4},
      {"absolute", mapkit_test::make_zip({{"/tmp/escape.dat", "e"}}), -4},
      {"link", mapkit_test::make_zip({{"a.dat", "a"}, {"l.dat", "/etc/passwd", S_IFLNK | 0777}}), -4},
      {"device", mapkit_test::make_zip({{"d.dat", "", S_IFCHR | 0644}}), -4},
      {"duplicate", mapkit_test::make_zip({{"a.dat", "a"}, {"a.dat", "b"}}), -4},
      {"bomb", bomb, -4},
      {"truncated central directory", damaged, -4},
      {"damaged data", flipped, -4},
      {"not a zip", "PK\x03\x04 nothing", -3},
  };
  limits.maxTotalBytes = 100000;
  for (const Case& c : cases) {
    out = QVUnzipMemoryIntoFolder(c.zip, vmap, limits);
    EXPECT_EQ(out.code, c.code) << c.what << ": " << out.reason;
    std::vector<std::string> left;
    // The listing starts one level above the offline folder, so a file that escaped through "../"
    // would appear in it, as would a staging folder left behind.
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) left.push_back(fs::relative(e.path(), dir.path()));
    EXPECT_EQ(left, (std::vector<std::string>{"vmap", "vmap/old.dat"})) << c.what;
  }
  // A link planted in the folder is never followed.
  fs::create_directory_symlink(dir.path(), vmap / "sub");
  // If the link were followed, "sub/x.dat" would land beside the offline folder as "x.dat", which
  // is what the last check looks for.
  out = QVUnzipMemoryIntoFolder(mapkit_test::make_zip({{"sub/x.dat", "x"}}), vmap, limits);
  EXPECT_EQ(out.code, -4);
  EXPECT_FALSE(fs::exists(dir.path() / "x.dat"));
}

namespace {

// Puts a folder with something in it at `g_obstacle` just before the
// `g_obstacleAtPut`-th file is put in place: that rename fails, and so
// does putting back there a file it was to replace.
fs::path g_obstacle;
int g_obstacleAtPut = 0;
int g_puts = 0;
void obstructAPut(const char* what) {
  // The name is compared first, so other file changes do not advance the count.
  if (std::string_view(what) == "put a file in place" && ++g_puts == g_obstacleAtPut) {
    // The folder inside keeps the obstacle from being empty: a file cannot be renamed onto a
    // folder, and a plain remove cannot clear one that holds something.
    fs::create_directories(g_obstacle / "inside");
  }
}

// An offline folder holding an older "a.dat", with the install's `atPut`-th
// put obstructed at `rel`.
fs::path obstructedFolder(const test_support::temp_dir& dir, const char* rel, int atPut) {
  const fs::path vmap = dir.path() / "vmap";
  fs::create_directories(vmap);
  test_support::write_file(vmap / "a.dat", "old a");
  g_obstacle = vmap / rel;
  g_obstacleAtPut = atPut;
  g_puts = 0;
  // The hook is global and stays set after this returns; the test has to clear it before it
  // expands again, or later puts would still be counted.
  QVUnzipSetFileChangeHook(obstructAPut);
  return vmap;
}

}  // namespace

TEST(OfflineUnzip, ARenameThatFailsPartWayTakesBackWhatWasPutInPlace) {
  test_support::temp_dir dir;
  // "a.dat" is the first put and succeeds, replacing the old file; "sub/b.dat" is the second and
  // fails, so there is a finished replacement to undo.
  const fs::path vmap = obstructedFolder(dir, "sub/b.dat", 2);
  const std::string zip = mapkit_test::make_zip({{"a.dat", "new a"}, {"sub/", ""}, {"sub/b.dat", "new b"}});
  const QVUnzipOutcome out = QVUnzipMemoryIntoFolder(zip, vmap, QVUnzipLimits{});
  QVUnzipSetFileChangeHook(nullptr);
  EXPECT_EQ(out.code, -4) << out.reason;
  // Still 2 after the failure: no further put was tried, and taking back "a.dat" is not reported
  // as one.
  EXPECT_EQ(g_puts, 2);
  // The first file replaced is back; the folder the install made holds only
  // what the test put there.
  EXPECT_EQ(test_support::read_file(vmap / "a.dat"), "old a");
  // The obstacle is a folder bearing the file's name; it has to go for the listing below and for
  // the second attempt to succeed.
  fs::remove_all(vmap / "sub/b.dat");
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) left.push_back(fs::relative(e.path(), dir.path()));
  // The directory iterator gives siblings in no fixed order.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"vmap", "vmap/a.dat", "vmap/sub"}));
  // With nothing in the way it goes in whole.
  const QVUnzipOutcome again = QVUnzipMemoryIntoFolder(zip, vmap, QVUnzipLimits{});
  ASSERT_EQ(again.code, 0) << again.reason;
  EXPECT_EQ(test_support::read_file(vmap / "a.dat"), "new a");
  EXPECT_EQ(test_support::read_file(vmap / "sub/b.dat"), "new b");
  EXPECT_FALSE(fs::exists(vmap / kQVUnzipStagingName));
}

TEST(OfflineUnzip, AReplacedFileThatCannotBePutBackIsKeptUntilItCan) {
  test_support::temp_dir dir;
  // The obstacle takes the place of "a.dat" itself after the old file has been moved aside, so
  // both the new file and the way back for the old one are blocked.
  const fs::path vmap = obstructedFolder(dir, "a.dat", 1);
  const QVUnzipOutcome out = QVUnzipMemoryIntoFolder(mapkit_test::make_zip({{"a.dat", "new a"}}), vmap, QVUnzipLimits{});
  QVUnzipSetFileChangeHook(nullptr);
  EXPECT_EQ(out.code, -4) << out.reason;
  // The old file is kept in the staging, and no install is made meanwhile.
  EXPECT_TRUE(fs::exists(vmap / kQVUnzipStagingName));
  const QVUnzipOutcome meanwhile = QVUnzipMemoryIntoFolder(mapkit_test::make_zip({{"b.dat", "b"}}), vmap, QVUnzipLimits{});
  // "b.dat" has nothing to do with the obstacle, yet it is refused: the staging holds the only
  // copy of the old "a.dat", and another install must not disturb it.
  EXPECT_EQ(meanwhile.code, -4);
  EXPECT_FALSE(fs::exists(vmap / "b.dat"));
  // A recovery attempt that is still blocked reports stuck and loses nothing, so it can be
  // repeated, as the one below shows.
  EXPECT_TRUE(QVUnzipRecover(vmap).stuck);
  // Once the way is clear the next start puts it back.
  fs::remove_all(g_obstacle);
  const QVUnzipRecovery r = QVUnzipRecover(vmap);
  EXPECT_TRUE(r.rolledBack);
  EXPECT_FALSE(r.stuck);
  EXPECT_EQ(test_support::read_file(vmap / "a.dat"), "old a");
  EXPECT_FALSE(fs::exists(vmap / kQVUnzipStagingName));
}

TEST(OfflineLegacy, OldRecordsRoundTripUnderTheOldClassNames) {
  QVOfflineCityAggregateOld old("20230101", {QVOfflineCityOld("ca", "A", "http://x/a.zip", 300, 1, 120)});
  test_support::temp_dir dir;
  const std::string file = (dir.path() / "cityAggregate.plist").string();
  ASSERT_TRUE(old.writeToFile(file));
  auto back = QVOfflineCityAggregateOld::cityAggregateWithContentsOfFile(file);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->version, "20230101");
  ASSERT_EQ(back->citys.size(), 1u);
  EXPECT_EQ(back->citys[0].downloadedSize, 120);
  // The current package reader does not take it, nor the old reader a package.
  EXPECT_FALSE(QVOfflinePackage::packageWithContentsOfFile(file));
  auto p = QVOfflinePackage::packageWithDictionary(packageMap());
  // The refusal is checked both ways, so a caller can try one reader after the other without
  // taking one kind of record for the other.
  EXPECT_FALSE(QVOfflineCityAggregateOld::cityAggregateWithArchiveData(p->archiveData()));
}
