// Installs of city zips through the offline manager are all or nothing:
// hostile zips against a snapshot of the offline folder, a process killed
// before every file change of an install (in a child process), the set-up
// that puts a stopped install in order, leftovers in a city's place, two
// installs at once, a package file that cannot be written after an install
// (a full disk), and downloads bounded by the item.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mapengine/data/store/offline_map_manager.hpp"
#include "mapkit/services/offline/qv_offline_map.hpp"
#include "mapkit/services/offline/qv_offline_unzip.hpp"
#include "tests/mapkit/services/offline_fixture.hpp"
#include "tests/mapkit/services/offline_zip.hpp"
#include "tests/support/common/scripted_server.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tests/support/common/wait_until.hpp"

namespace fs = std::filesystem;
using mapkit_test::bytesOf;
using mapkit_test::OfflineMapFixture;
using test_support::wait_until;
using vexa_offline::zip_fault;

namespace offline_install {

// A file's bytes as a short text: its length and a hash of them.
std::string digest(const std::string& bytes) {
  return std::to_string(bytes.size()) + " bytes #" + std::to_string(std::hash<std::string>{}(bytes));
}

// Every entry under `root` by its relative path: the digest of a file's
// bytes, or "<folder>" or "<link>".
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), root, ec).generic_string();
    const fs::file_status st = it->symlink_status(ec);
    if (fs::is_symlink(st)) out[rel] = "<link>";
    else if (fs::is_directory(st)) out[rel] = "<folder>";
    else out[rel] = digest(test_support::read_file(it->path()));
  }
  return out;
}

// Whether the map engine, opening the folder afresh, serves the city.
bool engineServes(const fs::path& vmap, const char* pinyin) {
  OfflineMapManager engine;
  return engine.Open(vmap.c_str()) && engine.IsExistOfflineMap(pinyin);
}

// The child's stop: the n-th file change of the install kills the process.
std::atomic<int> g_stopAt{0};
std::atomic<int> g_changes{0};
void stopAtChange(const char*) {
  if (++g_changes == g_stopAt.load()) ::kill(::getpid(), SIGKILL);
}

// The child's orders: stop before the n-th file change; the test folder.
constexpr const char* kKillAt = "VEXA_OFFLINE_KILL_AT";
constexpr const char* kKillFolder = "VEXA_OFFLINE_KILL_FOLDER";

// The child's part: a manager of the parent's folders downloads San
// Francisco (from the parent's service, as the package file says) and
// installs it; the process ends with 0 when the install ran through.
[[noreturn]] void runAsChild(int stopAt, const fs::path& folder) {
  QVOfflineMap::Paths paths;
  paths.coreCachePath = (folder / "data/cache").string();
  paths.offlineDataPath = (folder / "data/vmap").string();
  paths.bundledPackagePath = (folder / "bundle/offlinePackage.plist").string();
  QVDownloader downloader;
  auto map = QVOfflineMap::create(paths, &downloader);
  if (!map) ::_exit(3);
  auto sf = map->package()->items()["06075"];
  std::atomic<int> end{0};
  g_changes = 0;
  g_stopAt = stopAt;
  QVUnzipSetFileChangeHook(stopAtChange);
  map->downloadItem(sf, false, [&end](const QVOfflineItem::ptr&, QVOfflineMapDownloadStatus s, const QVOfflineMapInfo&) {
    if (s == QVOfflineMapDownloadStatusFinished || s == QVOfflineMapDownloadStatusError) end = s;
  });
  const bool ended = wait_until([&] { return end.load() != 0; }, std::chrono::seconds(30));
  ::_exit(!ended ? 5 : end.load() == QVOfflineMapDownloadStatusFinished ? 0 : 4);
}

class OfflineInstall : public OfflineMapFixture {
 protected:
  const std::string m_oldDat = "san francisco, the older version";
  const std::string m_oldTiles = "older tiles";
  const std::string m_newDat = bytesOf(300'000, 7);
  const std::string m_newTiles = bytesOf(200'000, 11);

  fs::path vmap() const { return m_paths.offlineDataPath; }

  std::string newZip() const {
    return mapkit_test::make_zip(
        {{"sanya.dat", m_newDat}, {"sanya_extra/", ""}, {"sanya_extra/tiles.bin", m_newTiles}});
  }

  // The folders afresh: Chicago installed and, for an update, San
  // Francisco's older version installed with the newer one offered (3);
  // the package file says so, with the new zip's size for San Francisco.
  void prepare(bool update, const std::string& zip) {
    fs::remove_all(m_dir.path() / "data");
    fs::create_directories(vmap());
    fs::create_directories(m_paths.coreCachePath + "/offline/cachedFile");
    test_support::write_file(vmap() / "changsha.dat", "chicago");
    if (update) {
      test_support::write_file(vmap() / "sanya.dat", m_oldDat);
      fs::create_directories(vmap() / "sanya_extra");
      test_support::write_file(vmap() / "sanya_extra/tiles.bin", m_oldTiles);
    }
    auto package = QVOfflinePackage::packageWithDictionary(nlohmann::json::parse(packageMap("20240101")));
    ASSERT_TRUE(package);
    auto items = package->items();
    items["17031"]->setItemStatus(QVOfflineItemStatusInstalled);
    items["06075"]->setItemStatus(update ? QVOfflineItemStatusExpired : QVOfflineItemStatusNone);
    items["06075"]->setSize(static_cast<std::int64_t>(zip.size()));
    ASSERT_TRUE(package->writeToFile(m_paths.coreCachePath + "/offline/offlinePackage.plist"));
    m_service.set_zip("06075.zip", zip);
    m_service.set_fault("06075.zip", {});
  }

  // A child process downloads and installs San Francisco and is killed
  // before the `stopAt`-th file change of the install: true when it was,
  // false when the install ended first. The child is this program run
  // afresh (a fork of a process with threads may not start threads of its
  // own under every checker), told what to do by its environment.
  bool runChild(int stopAt, bool* finished) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv(kKillAt, std::to_string(stopAt).c_str(), 1);
      ::setenv(kKillFolder, m_dir.str().c_str(), 1);
      const int quiet = ::open("/dev/null", O_WRONLY);
      if (quiet >= 0) {
        ::dup2(quiet, 1);
        ::dup2(quiet, 2);
      }
      char filter[] = "--gtest_filter=OfflineInstall.AKillBeforeAnyFileChangeLeavesTheOldFolderOrTheWholeNewOne";
      char self[] = "/proc/self/exe";
      char* args[] = {self, filter, nullptr};
      ::execv(self, args);
      ::_exit(3);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    *finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  // After a stop: a fresh manager finds the folder either as it was or
  // with the whole new version, never a mix, and nothing half done left.
  // Answers whether it found the new version.
  bool expectWhole(bool update, const std::map<std::string, std::string>& before,
                   const std::map<std::string, std::string>& after, const std::string& where) {
    auto map = make();
    EXPECT_TRUE(map) << where;
    if (!map) return false;
    const auto now = snapshot(vmap());
    for (const auto& [rel, bytes] : now) {
      EXPECT_NE(fs::path(rel).extension(), ".tmp") << where << ": " << rel;
      EXPECT_NE(rel.substr(0, 8), kQVUnzipStagingName) << where << ": " << rel;
    }
    EXPECT_EQ(item(*map, "17031")->itemStatus(), QVOfflineItemStatusInstalled) << where;
    EXPECT_TRUE(engineServes(vmap(), "changsha")) << where;
    const auto sf = item(*map, "06075");
    const auto stored = QVOfflinePackage::packageWithContentsOfFile(map->packageFilePath());
    const bool isNew = now == after;
    // The older version serves until the newer one is whole.
    EXPECT_EQ(engineServes(vmap(), "sanya"), update || isNew) << where;
    if (isNew) {
      EXPECT_EQ(sf->itemStatus(), QVOfflineItemStatusInstalled) << where;
      EXPECT_EQ(stored->items()["06075"]->itemStatus(), QVOfflineItemStatusInstalled) << where;
      EXPECT_FALSE(fs::exists(*map->cachedFilePathForItem(*sf))) << where;
    } else {
      EXPECT_EQ(now, before) << where << ": neither the old folder nor the new one";
      // The older version stays installed and usable; a new city is not
      // installed (its whole zip may wait for the next start, as 1).
      const std::int64_t expected = update ? QVOfflineItemStatusExpired : QVOfflineItemStatusNone;
      EXPECT_TRUE(sf->itemStatus() == expected || sf->itemStatus() == QVOfflineItemStatusCached)
          << where << ": status " << sf->itemStatus();
    }
    return isNew;
  }

  // Kills before every file change of the install, one run each, then one
  // run that completes.
  void killAtEveryChange(bool update, int* kills, int* olds, int* news) {
    const std::string zip = newZip();
    prepare(update, zip);
    make().reset();
    const auto before = snapshot(vmap());
    auto after = before;
    after["sanya.dat"] = digest(m_newDat);
    after["sanya_extra"] = "<folder>";
    after["sanya_extra/tiles.bin"] = digest(m_newTiles);
    for (int n = 1; n < 200; ++n) {
      prepare(update, zip);
      bool finished = false;
      const bool killed = runChild(n, &finished);
      const std::string where = std::string(update ? "update" : "new city") + ", killed before change " + std::to_string(n);
      if (!killed) {
        EXPECT_TRUE(finished) << where << ": the child failed";
        EXPECT_TRUE(expectWhole(update, before, after, where)) << where << ": the install that ran through";
        EXPECT_GT(n, 10) << "too few file changes were seen";
        return;
      }
      ++*kills;
      if (expectWhole(update, before, after, where)) ++*news;
      else ++*olds;
      if (::testing::Test::HasFailure()) return;
    }
    ADD_FAILURE() << "the install never ran through";
  }
};

}  // namespace offline_install

using offline_install::OfflineInstall;
using offline_install::snapshot;

TEST_F(OfflineInstall, AKillBeforeAnyFileChangeLeavesTheOldFolderOrTheWholeNewOne) {
  if (const char* at = std::getenv(offline_install::kKillAt)) {
    offline_install::runAsChild(std::atoi(at), std::getenv(offline_install::kKillFolder));
  }
  for (bool update : {false, true}) {
    int kills = 0, olds = 0, news = 0;
    killAtEveryChange(update, &kills, &olds, &news);
    std::printf("%s: %d kills, %d found the folder as it was, %d the whole new version\n",
                update ? "update of an installed city" : "new city", kills, olds, news);
    EXPECT_GT(olds, 0);
    EXPECT_GT(news, 0);
  }
}

TEST_F(OfflineInstall, RefusedZipsLeaveTheOfflineFolderExactlyAsItWas) {
  auto map = make();
  auto chicago = item(*map, "17031");
  map->downloadItem(chicago, false, m_reports.block());
  ASSERT_TRUE(m_reports.waitForEnds(1));
  ASSERT_EQ(chicago->itemStatus(), QVOfflineItemStatusInstalled);
  // San Francisco installed at an older version, the newer one offered.
  test_support::write_file(vmap() / "sanya.dat", m_oldDat);
  fs::create_directories(vmap() / "sanya_extra");
  test_support::write_file(vmap() / "sanya_extra/tiles.bin", m_oldTiles);
  auto sf = item(*map, "06075");
  const auto before = snapshot(vmap());

  const std::string good = newZip();
  std::string damaged = good;
  // Into the second file's data: the first file expands well, the second
  // fails its checksum or its inflation.
  const std::size_t second = damaged.find("sanya_extra/tiles.bin");
  ASSERT_NE(second, std::string::npos);
  damaged[second + 200] = static_cast<char>(damaged[second + 200] ^ 0x5a);
  struct Case {
    const char* what;
    std::string zip;
    long code;
  };
  const Case cases[] = {
      {"another city's file", mapkit_test::make_zip({{"sanya.dat", m_newDat}, {"changsha.dat", "not chicago"}}), -4},
      {"a folder named as a city's file",
       mapkit_test::make_zip({{"quanguogaiyaotu.dat/", ""}, {"sanya.dat", m_newDat}}), -4},
      {"a file under a city's file", mapkit_test::make_zip({{"sanya.dat", m_newDat}, {"changsha.dat/x", "x"}}), -4},
      {"a folder, then a bad name", mapkit_test::make_zip({{"maps/", ""}, {"maps/a.dat", "a"}, {"../escape.dat", "e"}}), -4},
      {"good files, then traversal", mapkit_test::make_zip({{"sanya.dat", m_newDat}, {"../../escape.dat", "e"}}), -4},
      {"absolute", mapkit_test::make_zip({{"sanya.dat", m_newDat}, {"/tmp/escape.dat", "e"}}), -4},
      {"a link", mapkit_test::make_zip({{"sanya.dat", m_newDat}, {"l.dat", "/etc/passwd", S_IFLNK | 0777}}), -4},
      {"a device", mapkit_test::make_zip({{"sanya.dat", m_newDat}, {"d.dat", "", S_IFCHR | 0644}}), -4},
      {"two entries of one name", mapkit_test::make_zip({{"sanya.dat", m_newDat}, {"sanya.dat", "again"}}), -4},
      {"a file where a folder is", mapkit_test::make_zip({{"sanya.dat", m_newDat}, {"sanya_extra", "x"}}), -4},
      {"a folder over a file", mapkit_test::make_zip({{"sanya_extra/tiles.bin/", ""}}), -4},
      {"a path through a file", mapkit_test::make_zip({{"sanya.dat", m_newDat}, {"CACHEDIR.TAG/x", "x"}}), -4},
      {"the staging's own name", mapkit_test::make_zip({{"sanya.dat", m_newDat}, {".install/new/x", "x"}}), -4},
      {"a staging name", mapkit_test::make_zip({{"sanya.dat", m_newDat}, {"sanya.dat.tmp", "x"}}), -4},
      {"damaged second file", damaged, -4},
      // 8 MiB of zeros in a zip of a few kilobytes: far beyond what the
      // item's size allows.
      {"a zip bomb", mapkit_test::make_zip({{"sanya.dat", std::string(std::size_t(8) << 20, '\0')}}), -4},
      {"not a zip", std::string(5000, 'z'), -3},
  };
  std::size_t ends = 1;
  int refused = 0;
  for (const Case& c : cases) {
    m_service.set_zip("06075.zip", c.zip);
    sf->setSize(static_cast<std::int64_t>(c.zip.size()));
    sf->setItemStatus(QVOfflineItemStatusExpired);
    sf->setDownloadedSize(0);
    map->downloadItem(sf, false, m_reports.block());
    ASSERT_TRUE(m_reports.waitForEnds(++ends)) << c.what;
    {
      std::lock_guard<std::mutex> lock(m_reports.mutex);
      EXPECT_EQ(m_reports.statuses.back(), QVOfflineMapDownloadStatusError) << c.what;
      if (m_reports.infos.back().error) EXPECT_EQ(m_reports.infos.back().error->code, c.code) << c.what;
      else ADD_FAILURE() << c.what << ": installed";
    }
    EXPECT_EQ(snapshot(vmap()), before) << c.what;
    EXPECT_TRUE(offline_install::engineServes(vmap(), "sanya")) << c.what;
    // The older version is still the one installed.
    EXPECT_EQ(sf->itemStatus(), QVOfflineItemStatusExpired) << c.what;
    EXPECT_EQ(chicago->itemStatus(), QVOfflineItemStatusInstalled) << c.what;
    EXPECT_FALSE(fs::exists(*map->cachedFilePathForItem(*sf))) << c.what;
    EXPECT_FALSE(fs::exists(m_dir.path() / "escape.dat")) << c.what;
    EXPECT_FALSE(fs::exists(m_dir.path() / "data/escape.dat")) << c.what;
    if (snapshot(vmap()) == before) ++refused;
  }
  std::printf("%d of %zu hostile zips left the offline folder as it was\n", refused, std::size(cases));

  // The good zip replaces the older version whole.
  m_service.set_zip("06075.zip", good);
  sf->setSize(static_cast<std::int64_t>(good.size()));
  map->downloadItem(sf, false, m_reports.block());
  ASSERT_TRUE(m_reports.waitForEnds(++ends));
  EXPECT_EQ(sf->itemStatus(), QVOfflineItemStatusInstalled);
  auto after = before;
  after["sanya.dat"] = offline_install::digest(m_newDat);
  after["sanya_extra/tiles.bin"] = offline_install::digest(m_newTiles);
  EXPECT_EQ(snapshot(vmap()), after);
}

TEST_F(OfflineInstall, SetUpRemovesStagingLeftoversAndTakesTheCityFilesAsTheTruth) {
  prepare(true, newZip());
  // Files an older kit's stopped install left beside their targets; the
  // engine takes a city with "<pinyin>.dat.tmp" beside it as not installed.
  test_support::write_file(vmap() / "sanya.dat.tmp", "half of the newer version");
  test_support::write_file(vmap() / "sanya_extra/tiles.bin.tmp", "half");
  // Chicago's file is in place but the package says it is not installed
  // (stopped before the package file was written); the nation-wide map is
  // recorded as installed, but its file is gone.
  {
    auto package = QVOfflinePackage::packageWithContentsOfFile(m_paths.coreCachePath + "/offline/offlinePackage.plist");
    ASSERT_TRUE(package);
    package->items()["17031"]->setItemStatus(QVOfflineItemStatusNone);
    package->items()["000000"]->setItemStatus(QVOfflineItemStatusInstalled);
    ASSERT_TRUE(package->writeToFile(m_paths.coreCachePath + "/offline/offlinePackage.plist"));
  }
  // A staging of an install stopped while it expanded (no journal yet).
  fs::create_directories(vmap() / ".install/new");
  test_support::write_file(vmap() / ".install/new/sanya.dat", "part");

  auto map = make();
  ASSERT_TRUE(map);
  const auto now = snapshot(vmap());
  std::vector<std::string> names;
  for (const auto& [rel, bytes] : now) names.push_back(rel);
  EXPECT_EQ(names, (std::vector<std::string>{"CACHEDIR.TAG", "changsha.dat", "sanya.dat", "sanya_extra",
                                             "sanya_extra/tiles.bin"}));
  EXPECT_EQ(now.at("sanya.dat"), offline_install::digest(m_oldDat));
  // No leftover hides the city from the engine.
  EXPECT_TRUE(offline_install::engineServes(vmap(), "sanya"));
  EXPECT_EQ(item(*map, "06075")->itemStatus(), QVOfflineItemStatusExpired);
  // Installed, of a version not known to be the newest.
  EXPECT_EQ(item(*map, "17031")->itemStatus(), QVOfflineItemStatusExpired);
  EXPECT_EQ(item(*map, "000000")->itemStatus(), QVOfflineItemStatusNone);
  const auto stored = QVOfflinePackage::packageWithContentsOfFile(map->packageFilePath());
  EXPECT_EQ(stored->items()["17031"]->itemStatus(), QVOfflineItemStatusExpired);
  EXPECT_EQ(stored->items()["000000"]->itemStatus(), QVOfflineItemStatusNone);
}

TEST_F(OfflineInstall, DownloadsAreBoundedByTheItemsSizeAndEndWhenTheyTrickle) {
  auto map = make();
  auto sf = item(*map, "06075");
  const std::string zip = newZip();
  m_service.set_zip("06075.zip", zip);
  const auto zipSize = static_cast<std::int64_t>(zip.size());
  struct Case {
    const char* what;
    zip_fault fault;
    std::int64_t itemSize;
    long code;
    std::int64_t mostKept;  // the zip file's length afterwards, at most
  };
  const Case cases[] = {
      // Refused on the reply's header: not a byte of the body is kept.
      {"a length above the item's size", {}, zipSize - 1000, mapkit::kURLErrorDataLengthExceedsMaximum, 0},
      {"a body past the item's size without a length", {zip_fault::no_length}, zipSize - 1000,
       mapkit::kURLErrorDataLengthExceedsMaximum, zipSize - 1000},
  };
  std::size_t ends = 0;
  for (const Case& c : cases) {
    m_service.set_fault("06075.zip", c.fault);
    sf->setSize(c.itemSize);
    sf->setItemStatus(QVOfflineItemStatusNone);
    sf->setDownloadedSize(0);
    map->downloadItem(sf, false, m_reports.block());
    ASSERT_TRUE(m_reports.waitForEnds(++ends)) << c.what;
    std::lock_guard<std::mutex> lock(m_reports.mutex);
    ASSERT_TRUE(m_reports.infos.back().error) << c.what;
    EXPECT_EQ(m_reports.infos.back().error->code, c.code) << c.what;
    EXPECT_LE(static_cast<std::int64_t>(QVOfflineMap::fileSizeForPath(*map->cachedFilePathForItem(*sf))), c.mostKept)
        << c.what;
    EXPECT_NE(sf->itemStatus(), QVOfflineItemStatusInstalled) << c.what;
  }
  // Ten bytes every half second never stall outright, but move far less
  // than the least a transfer must move in a span of its time-out: it ends
  // as timed out.
  m_downloader.setRequestTimeout(std::chrono::seconds(1));
  m_service.set_fault("06075.zip", {zip_fault::drip, 10});
  sf->setSize(zipSize);
  sf->setItemStatus(QVOfflineItemStatusNone);
  map->downloadItem(sf, false, m_reports.block());
  ASSERT_TRUE(m_reports.waitForEnds(++ends)) << "a trickle ran on";
  std::lock_guard<std::mutex> lock(m_reports.mutex);
  ASSERT_TRUE(m_reports.infos.back().error);
  EXPECT_EQ(m_reports.infos.back().error->code, mapkit::kURLErrorTimedOut);
}

// The transfer's own header faults end a download at once with the error
// that names them: two lengths are a bad reply, a header line above the
// line bound is a reply too large (not a failed connection), a length above
// the file's bound is refused before its body.
TEST(OfflineDownloaderFaults, HeaderFaultsEndATransferAtOnceWithTheirError) {
  using test_support::scripted_server;
  using then = scripted_server::then;
  struct Case {
    const char* what;
    std::string reply;
    std::int64_t maxFileSize;
    long code;
  };
  const Case cases[] = {
      {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 9\r\n\r\nhello", 0,
       mapkit::kURLErrorBadServerResponse},
      {"a header line above the line bound",
       "HTTP/1.1 200 OK\r\nX-Huge: " + std::string(std::size_t(200) << 10, 'h') + "\r\nContent-Length: 2\r\n\r\nok", 0,
       mapkit::kURLErrorDataLengthExceedsMaximum},
      {"a length above the file's bound", "HTTP/1.1 200 OK\r\nContent-Length: 2000\r\n\r\n", 1000,
       mapkit::kURLErrorDataLengthExceedsMaximum},
  };
  test_support::temp_dir dir;
  QVDownloader downloader;
  // Long enough that a transfer waiting for the rest would be seen.
  downloader.setRequestTimeout(std::chrono::seconds(20));
  for (const Case& c : cases) {
    scripted_server server({{c.reply, then::keep}});
    std::mutex mutex;
    std::optional<mapkit::Error> error;
    bool completed = false;
    const std::string path = (dir.path() / "f.zip").string();
    fs::remove(path);
    auto op = downloader.downloadWithURL(
        server.url("/f.zip"), path, false, nullptr,
        [&](const std::optional<mapkit::Error>& e) {
          std::lock_guard<std::mutex> lock(mutex);
          error = e;
          completed = true;
        },
        nullptr, nullptr, c.maxFileSize);
    ASSERT_TRUE(op);
    ASSERT_TRUE(op->waitUntilFinished(std::chrono::seconds(60))) << c.what;
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_TRUE(completed && error) << c.what;
    EXPECT_EQ(error->code, c.code) << c.what << ": " << error->description;
    EXPECT_EQ(fs::file_size(path), 0u) << c.what;
  }
}

namespace offline_install {

// A hostile zip for San Francisco, once as a new city and once as an update
// of its older version: refused with -4, the offline folder exactly as it
// was, Chicago still served by the engine, and the good zip still installs.
TEST_F(OfflineInstall, AZipCannotHideBlockOrReplaceWhatIsNotItsOwn) {
  struct Case {
    const char* what;
    std::vector<mapkit_test::zip_entry> entries;
  };
  // Small files: the cases are many.
  const std::string dat = "san francisco, the newer version", tiles = "newer tiles";
  const Case cases[] = {
      {"another city's install marker", {{"sanya.dat", dat}, {"changsha.zip", "x"}}},
      {"another city's install marker as a folder", {{"sanya.dat", dat}, {"changsha.zip/x", "x"}}},
      {"another city's install marker as a folder entry", {{"changsha.zip/", ""}, {"sanya.dat", dat}}},
      {"another city's install marker in capitals", {{"sanya.dat", dat}, {"CHANGSHA.ZIP", "x"}}},
      {"another city's zip staging name", {{"sanya.dat", dat}, {"changsha.zip.tmp", "x"}}},
      {"another city's file staging name as a folder", {{"sanya.dat", dat}, {"changsha.dat.tmp/x", "x"}}},
      {"another city's staging name in capitals", {{"sanya.dat", dat}, {"changsha.dat.TMP", "x"}}},
      {"another city's file in capitals", {{"sanya.dat", dat}, {"Changsha.dat", "x"}}},
      {"a city's file the package does not list", {{"sanya.dat", dat}, {"beijing.dat", "x"}}},
      {"its own install marker", {{"sanya.dat", dat}, {"sanya.zip", "x"}}},
      {"its own file as a folder", {{"sanya.dat/x", "x"}}},
      {"its own file as a folder entry", {{"sanya.dat/", ""}, {"sanya_extra/tiles.bin", tiles}}},
      {"the folder's backup tag", {{"sanya.dat", dat}, {"CACHEDIR.TAG", "Signature: none"}}},
      {"the folder's backup tag in small letters", {{"sanya.dat", dat}, {"cachedir.tag", "x"}}},
  };
  int tried = 0, kept = 0, reinstalled = 0;
  for (bool update : {false, true}) {
    for (const Case& c : cases) {
      const std::string where = std::string(update ? "update: " : "new city: ") + c.what;
      const std::string zip = mapkit_test::make_zip(c.entries);
      prepare(update, zip);
      auto map = make();
      ASSERT_TRUE(map) << where;
      const auto before = snapshot(vmap());
      ASSERT_TRUE(engineServes(vmap(), "changsha")) << where;
      auto sf = item(*map, "06075");
      {
        std::lock_guard<std::mutex> lock(m_reports.mutex);
        m_reports.statuses.clear();
        m_reports.infos.clear();
        m_reports.downloadingAtEnd.clear();
      }
      map->downloadItem(sf, false, m_reports.block());
      ASSERT_TRUE(m_reports.waitForEnds(1)) << where;
      ++tried;
      {
        std::lock_guard<std::mutex> lock(m_reports.mutex);
        EXPECT_EQ(m_reports.statuses.back(), QVOfflineMapDownloadStatusError) << where;
        if (m_reports.infos.back().error) EXPECT_EQ(m_reports.infos.back().error->code, -4) << where;
      }
      const auto after = snapshot(vmap());
      EXPECT_EQ(after, before) << where;
      if (after == before) ++kept;
      EXPECT_TRUE(engineServes(vmap(), "changsha")) << where;
      EXPECT_EQ(engineServes(vmap(), "sanya"), update) << where;
      EXPECT_EQ(sf->itemStatus(), update ? QVOfflineItemStatusExpired : QVOfflineItemStatusNone) << where;
      map.reset();
      // Nothing stays that would hide or block a city: a fresh start finds
      // the same, and the good zip installs.
      map = make();
      ASSERT_TRUE(map) << where;
      EXPECT_EQ(item(*map, "17031")->itemStatus(), QVOfflineItemStatusInstalled) << where;
      sf = item(*map, "06075");
      const std::int64_t was = update ? QVOfflineItemStatusExpired : QVOfflineItemStatusNone;
      EXPECT_EQ(sf->itemStatus(), was) << where;
      // (Taken back should the zip have been installed, so that each case
      // runs on its own.)
      sf->setItemStatus(was);
      const std::string good = mapkit_test::make_zip({{"sanya.dat", dat}, {"sanya_extra/tiles.bin", tiles}});
      m_service.set_zip("06075.zip", good);
      sf->setSize(static_cast<std::int64_t>(good.size()));
      map->downloadItem(sf, false, m_reports.block());
      ASSERT_TRUE(m_reports.waitForEnds(2)) << where;
      EXPECT_EQ(sf->itemStatus(), QVOfflineItemStatusInstalled) << where;
      EXPECT_TRUE(engineServes(vmap(), "sanya")) << where;
      EXPECT_TRUE(engineServes(vmap(), "changsha")) << where;
      if (sf->itemStatus() == QVOfflineItemStatusInstalled && engineServes(vmap(), "sanya") &&
          engineServes(vmap(), "changsha"))
        ++reinstalled;
      map.reset();
    }
  }
  std::printf("%d hostile zips, %d left the offline folder as it was, %d let the good zip install after them\n", tried,
              kept, reinstalled);
}

// What an older kit let a zip leave in a city's place (a folder where its
// file belongs, or a name beside it that marks an install under way) goes
// when the city is deleted, when it is installed anew, and at the next
// start, so the city is installed and served again.
TEST_F(OfflineInstall, ALeftoverInACitysPlaceGoesOnDeleteANewInstallOrTheNextStart) {
  enum class Way { download, deleteThenDownload, restart };
  struct Case {
    const char* what;
    const char* leftover;  // under the offline folder; a trailing "/x" makes a folder
    const char* adcode;
    const char* pinyin;
    Way way;
  };
  const Case cases[] = {
      {"a folder in San Francisco's file's place, downloaded", "sanya.dat/x", "06075", "sanya", Way::download},
      {"a folder in San Francisco's file's place, deleted", "sanya.dat/x", "06075", "sanya", Way::deleteThenDownload},
      {"Chicago's install marker, deleted", "changsha.zip", "17031", "changsha", Way::deleteThenDownload},
      {"Chicago's install marker as a folder, deleted", "changsha.zip/x", "17031", "changsha", Way::deleteThenDownload},
      {"Chicago's zip staging name as a folder, deleted", "changsha.zip.tmp/x", "17031", "changsha",
       Way::deleteThenDownload},
      {"Chicago's file staging name as a folder, deleted", "changsha.dat.tmp/x", "17031", "changsha",
       Way::deleteThenDownload},
      {"Chicago's install marker, at the next start", "changsha.zip", "17031", "changsha", Way::restart},
      {"Chicago's install marker as a folder, at the next start", "changsha.zip/x", "17031", "changsha",
       Way::restart},
  };
  for (const Case& c : cases) {
    prepare(false, m_zip);
    auto map = make();
    ASSERT_TRUE(map) << c.what;
    auto city = item(*map, c.adcode);
    // Chicago installed by its own download.
    if (std::string(c.adcode) == "17031") {
      city->setItemStatus(QVOfflineItemStatusNone);
      fs::remove(vmap() / "changsha.dat");
      const std::size_t ends = m_reports.ends();
      map->downloadItem(city, false, m_reports.block());
      ASSERT_TRUE(m_reports.waitForEnds(ends + 1)) << c.what;
      ASSERT_EQ(city->itemStatus(), QVOfflineItemStatusInstalled) << c.what;
    }
    const fs::path leftover = vmap() / c.leftover;
    fs::create_directories(leftover.parent_path());
    test_support::write_file(leftover, "left");
    const fs::path top = vmap() / fs::path(c.leftover).begin()->string();
    // The leftover hides installed Chicago from the engine.
    if (std::string(c.adcode) == "17031") ASSERT_FALSE(engineServes(vmap(), c.pinyin)) << c.what;
    if (c.way == Way::restart) {
      map.reset();
      map = make();
      ASSERT_TRUE(map) << c.what;
      city = item(*map, c.adcode);
      EXPECT_FALSE(fs::exists(fs::symlink_status(top))) << c.what;
      EXPECT_TRUE(engineServes(vmap(), c.pinyin)) << c.what;
      continue;
    }
    if (c.way == Way::deleteThenDownload) {
      map->deleteItem(city);
      EXPECT_FALSE(fs::exists(fs::symlink_status(top))) << c.what << ": left by delete";
      EXPECT_EQ(city->itemStatus(), QVOfflineItemStatusNone) << c.what;
    }
    const std::size_t ends = m_reports.ends();
    map->downloadItem(city, false, m_reports.block());
    ASSERT_TRUE(m_reports.waitForEnds(ends + 1)) << c.what;
    {
      std::lock_guard<std::mutex> lock(m_reports.mutex);
      EXPECT_EQ(m_reports.statuses.back(), QVOfflineMapDownloadStatusFinished) << c.what;
    }
    EXPECT_EQ(city->itemStatus(), QVOfflineItemStatusInstalled) << c.what;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(vmap() / (std::string(c.pinyin) + ".dat")))) << c.what;
    EXPECT_TRUE(engineServes(vmap(), c.pinyin)) << c.what;
    EXPECT_FALSE(fs::exists(vmap() / kQVUnzipStagingName)) << c.what;
  }
}

// The first file change of an install waits (within a bound) until both
// downloads have reported that their zips are about to be expanded, so the
// two installs meet.
std::mutex g_meetMutex;
std::condition_variable g_meetCv;
int g_unzipReports = 0;
bool g_met = false;
void meetAtTheFirstChange(const char*) {
  std::unique_lock<std::mutex> lock(g_meetMutex);
  if (g_met) return;
  g_met = true;
  g_meetCv.wait_for(lock, std::chrono::seconds(10), [] { return g_unzipReports >= 2; });
}

TEST_F(OfflineInstall, TwoInstallsAtOnceBothInstall) {
  m_downloader.setMaxConcurrentDownloads(2);
  const std::string chicagoZip = mapkit_test::make_zip({{"changsha.dat", bytesOf(400'000, 5)}});
  m_service.set_zip("17031.zip", chicagoZip);
  int installed = 0, refused = 0;
  constexpr int kRounds = 4;
  for (int round = 0; round < kRounds; ++round) {
    fs::remove_all(m_dir.path() / "data");
    auto map = make();
    ASSERT_TRUE(map);
    {
      std::lock_guard<std::mutex> lock(g_meetMutex);
      g_unzipReports = 0;
      g_met = false;
    }
    QVUnzipSetFileChangeHook(meetAtTheFirstChange);
    std::mutex mutex;
    std::map<std::string, int> ends;
    auto block = [&](const QVOfflineItem::ptr& it, QVOfflineMapDownloadStatus s, const QVOfflineMapInfo&) {
      if (s == QVOfflineMapDownloadStatusUnzip) {
        std::lock_guard<std::mutex> lock(g_meetMutex);
        ++g_unzipReports;
        g_meetCv.notify_all();
      }
      if (s == QVOfflineMapDownloadStatusFinished || s == QVOfflineMapDownloadStatusError ||
          s == QVOfflineMapDownloadStatusCancelled) {
        std::lock_guard<std::mutex> lock(mutex);
        ends[it->adcode()] = s;
      }
    };
    auto sf = item(*map, "06075");
    auto chicago = item(*map, "17031");
    map->downloadItem(sf, false, block);
    map->downloadItem(chicago, false, block);
    const bool ended = wait_until(
        [&] {
          std::lock_guard<std::mutex> lock(mutex);
          return ends.size() == 2;
        },
        std::chrono::seconds(30));
    ASSERT_TRUE(wait_until([&] { return !map->isDownloadingForItem(sf) && !map->isDownloadingForItem(chicago); },
                           std::chrono::seconds(30)));
    QVUnzipSetFileChangeHook(nullptr);
    ASSERT_TRUE(ended) << "round " << round;
    for (const auto& [code, status] : ends) (status == QVOfflineMapDownloadStatusFinished ? installed : refused)++;
    EXPECT_EQ(ends["06075"], QVOfflineMapDownloadStatusFinished) << "round " << round;
    EXPECT_EQ(ends["17031"], QVOfflineMapDownloadStatusFinished) << "round " << round;
    EXPECT_EQ(sf->itemStatus(), QVOfflineItemStatusInstalled) << "round " << round;
    EXPECT_EQ(chicago->itemStatus(), QVOfflineItemStatusInstalled) << "round " << round;
    EXPECT_TRUE(engineServes(vmap(), "sanya")) << "round " << round;
    EXPECT_TRUE(engineServes(vmap(), "changsha")) << "round " << round;
    EXPECT_FALSE(fs::exists(vmap() / kQVUnzipStagingName)) << "round " << round;
    const auto stored = QVOfflinePackage::packageWithContentsOfFile(map->packageFilePath());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->items()["06075"]->itemStatus(), QVOfflineItemStatusInstalled) << "round " << round;
    EXPECT_EQ(stored->items()["17031"]->itemStatus(), QVOfflineItemStatusInstalled) << "round " << round;
  }
  std::printf("%d rounds of two installs at once: %d installed, %d refused\n", kRounds, installed, refused);
}

// The disk fills up between the city's files and the package file: from
// the moment the install is marked complete, files cannot grow past a few
// bytes, so the package file cannot be written.
std::atomic<bool> g_installMarked{false};
std::atomic<bool> g_diskFull{false};
rlimit g_fileSizeLimit{};
void fillTheDiskBeforeThePackage(const char* what) {
  if (std::strcmp(what, "mark the install complete") == 0) {
    g_installMarked = true;
  } else if (g_installMarked && std::strcmp(what, "write the package") == 0 && !g_diskFull.exchange(true)) {
    rlimit full = g_fileSizeLimit;
    full.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &full);
  }
}

TEST_F(OfflineInstall, APackageFileThatCannotRecordAnInstallIsReportedAndTheNextStartRecordsIt) {
  fs::remove_all(m_dir.path() / "data");
  auto map = make();
  ASSERT_TRUE(map);
  auto sf = item(*map, "06075");
  std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &g_fileSizeLimit), 0);
  g_installMarked = false;
  g_diskFull = false;
  QVUnzipSetFileChangeHook(fillTheDiskBeforeThePackage);
  map->downloadItem(sf, false, m_reports.block());
  const bool ended = m_reports.waitForEnds(1);
  QVUnzipSetFileChangeHook(nullptr);
  setrlimit(RLIMIT_FSIZE, &g_fileSizeLimit);
  ASSERT_TRUE(ended);
  ASSERT_TRUE(g_diskFull.load()) << "the package was never written after the install";
  {
    std::lock_guard<std::mutex> lock(m_reports.mutex);
    // Not told "installed" while the package file says otherwise.
    EXPECT_EQ(m_reports.statuses.back(), QVOfflineMapDownloadStatusError);
    ASSERT_TRUE(m_reports.infos.back().error);
    EXPECT_EQ(m_reports.infos.back().error->domain, QVOfflineMapErrorDomain);
    EXPECT_EQ(m_reports.infos.back().error->code, -6);
  }
  // The city's file is in place and serves; the journal stays.
  EXPECT_TRUE(engineServes(vmap(), "sanya"));
  EXPECT_TRUE(fs::exists(vmap() / kQVUnzipStagingName / "journal"));
  EXPECT_NE(QVOfflinePackage::packageWithContentsOfFile(map->packageFilePath())->items()["06075"]->itemStatus(),
            QVOfflineItemStatusInstalled);
  map.reset();

  // With room again, the next start records the install.
  map = make();
  ASSERT_TRUE(map);
  EXPECT_EQ(item(*map, "06075")->itemStatus(), QVOfflineItemStatusInstalled);
  EXPECT_EQ(QVOfflinePackage::packageWithContentsOfFile(map->packageFilePath())->items()["06075"]->itemStatus(),
            QVOfflineItemStatusInstalled);
  EXPECT_FALSE(fs::exists(vmap() / kQVUnzipStagingName));
  EXPECT_FALSE(fs::exists(*map->cachedFilePathForItem(*item(*map, "06075"))));
  EXPECT_TRUE(engineServes(vmap(), "sanya"));
}

}  // namespace offline_install
