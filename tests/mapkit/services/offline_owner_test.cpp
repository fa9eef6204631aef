// The offline folder shared: expansions into one folder from two threads
// and from two processes, one manager per offline folder (a second, here or
// in another process, refused before it changes anything), a newer-package
// check that answers during an install, a delete beside another city's
// install, and a delete that cannot remove a file.

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "mapkit/services/offline/qv_offline_map.hpp"
#include "mapkit/services/offline/qv_offline_unzip.hpp"
#include "mapkit/services/qv_system_log.hpp"
#include "tests/mapkit/services/offline_fixture.hpp"
#include "tests/mapkit/services/offline_zip.hpp"
#include "tests/support/common/child_program.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tests/support/common/wait_until.hpp"

namespace fs = std::filesystem;
using mapkit_test::bytesOf;
using mapkit_test::OfflineMapFixture;
using test_support::wait_until;

namespace offline_owner {

// Every entry under `root` with its bytes ("<folder>" for a folder).
std::map<std::string, std::string> contents(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), root, ec).generic_string();
    out[rel] = it->is_directory(ec) ? "<folder>" : test_support::read_file(it->path());
  }
  return out;
}

// Whether a thread of the process `pid` waits for a lock (flock) that
// another holds.
bool waitsForAFolderLock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  std::string line;
  const std::string id = std::to_string(pid);
  while (std::getline(locks, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    // "1: -> FLOCK ADVISORY WRITE <pid> <device:inode> 0 EOF"
    if (w.size() >= 6 && w[1] == "->" && w[2] == "FLOCK" && w[5] == id) return true;
  }
  return false;
}

// The system log's lines while a test watches them; held by the observer
// too, so a line logged on another thread as the test ends finds it.
struct LogLines {
  std::mutex mutex;
  std::vector<std::string> lines;
  static std::shared_ptr<LogLines> watch() {
    auto l = std::make_shared<LogLines>();
    mapkit::SetSystemLogObserver([l](const std::string& line) {
      std::lock_guard<std::mutex> lock(l->mutex);
      l->lines.push_back(line);
    });
    return l;
  }
  bool has(const std::string& part) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const std::string& line : lines) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }
};

std::string zipA() {
  return mapkit_test::make_zip({{"a.dat", bytesOf(200'000, 3)}, {"a_extra/", ""}, {"a_extra/tiles.bin", bytesOf(50'000, 4)}});
}
std::string zipB() { return mapkit_test::make_zip({{"b.dat", bytesOf(120'000, 5)}, {"b_tiles.bin", bytesOf(30'000, 6)}}); }

void expectBothExpanded(const fs::path& vmap) {
  EXPECT_EQ(test_support::read_file(vmap / "a.dat"), bytesOf(200'000, 3));
  EXPECT_EQ(test_support::read_file(vmap / "a_extra/tiles.bin"), bytesOf(50'000, 4));
  EXPECT_EQ(test_support::read_file(vmap / "b.dat"), bytesOf(120'000, 5));
  EXPECT_EQ(test_support::read_file(vmap / "b_tiles.bin"), bytesOf(30'000, 6));
  EXPECT_FALSE(fs::exists(vmap / kQVUnzipStagingName));
}

// An expansion stops at its first entry until the test lets it go on: the
// holder's (any thread's when none is named); the others' file changes are
// counted.
struct Pause {
  std::mutex mutex;
  std::condition_variable cv;
  bool reached = false;
  bool released = false;
  std::atomic<bool> armed{false};
  std::atomic<int> othersChanges{0};
  std::atomic<std::thread::id> holder{};
};
Pause g_pause;

void pauseAtTheFirstEntry(const char* what) {
  const std::thread::id holder = g_pause.holder.load();
  if (holder != std::thread::id() && std::this_thread::get_id() != holder) {
    ++g_pause.othersChanges;
    return;
  }
  if (std::strcmp(what, "expand an entry") != 0 || !g_pause.armed.exchange(false)) return;
  std::unique_lock<std::mutex> lock(g_pause.mutex);
  g_pause.reached = true;
  g_pause.cv.notify_all();
  g_pause.cv.wait_for(lock, std::chrono::seconds(30), [] { return g_pause.released; });
}

void armPause(std::thread::id holder = {}) {
  std::lock_guard<std::mutex> lock(g_pause.mutex);
  g_pause.reached = false;
  g_pause.released = false;
  g_pause.othersChanges = 0;
  g_pause.holder = holder;
  g_pause.armed = true;
  QVUnzipSetFileChangeHook(pauseAtTheFirstEntry);
}
bool waitForPause() {
  std::unique_lock<std::mutex> lock(g_pause.mutex);
  return g_pause.cv.wait_for(lock, std::chrono::seconds(30), [] { return g_pause.reached; });
}
void releasePause() {
  std::lock_guard<std::mutex> lock(g_pause.mutex);
  g_pause.released = true;
  g_pause.cv.notify_all();
}

constexpr const char* kTwoProcessesExpand = "OfflineUnzipTurns.TwoProcessesExpandingIntoOneFolderBothExpand";
constexpr const char* kTwoProcessesOwn = "OfflineMapFixture.ASecondManagerInAnotherProcessIsRefusedAndChangesNothing";

// A child's expansion: "a" stops at its first entry until the parent's
// word; exit 0 when the zip went in.
[[noreturn]] void runExpansion(const test_support::child_orders& orders) {
  const bool first = orders.role == "a";
  if (first) {
    armPause(std::this_thread::get_id());
    std::thread tell([] {
      if (waitForPause()) test_support::child_report('p');
      if (test_support::child_wait()) releasePause();
    });
    const QVUnzipOutcome out = QVUnzipMemoryIntoFolder(zipA(), orders.argument, QVUnzipLimits{});
    tell.join();
    ::_exit(out.code == 0 ? 0 : 4);
  }
  const QVUnzipOutcome out = QVUnzipMemoryIntoFolder(zipB(), orders.argument, QVUnzipLimits{});
  test_support::child_report(out.code == 0 ? 'd' : 'f');
  ::_exit(out.code == 0 ? 0 : 4);
}

// The folders of a test's data root (as the fixture lays them out).
QVOfflineMap::Paths pathsUnder(const fs::path& folder) {
  QVOfflineMap::Paths paths;
  paths.coreCachePath = (folder / "data/cache").string();
  paths.offlineDataPath = (folder / "data/vmap").string();
  paths.bundledPackagePath = (folder / "bundle/offlinePackage.plist").string();
  return paths;
}

// A child's manager: made on the parent's data root, held until the
// parent's word. Exit 0 when it was made.
[[noreturn]] void runOwner(const test_support::child_orders& orders) {
  QVDownloader downloader;
  auto map = QVOfflineMap::create(pathsUnder(orders.argument), &downloader);
  if (!map) ::_exit(3);
  test_support::child_report('r');
  if (!test_support::child_wait()) ::_exit(5);
  map.reset();
  ::_exit(0);
}

// Runs `f` with this thread's file access that of an ordinary user, so
// that a folder's modes bind it as they bind a host (root passes them by):
// when the test runs as root, the thread's file system user becomes
// "nobody", keeping the right to read and search any folder on the way.
// `owned` (root only) is handed to that user first. False when a
// read-only folder cannot be made to bind here.
constexpr uid_t kNobody = 65534;
template <class F>
bool AsAnOrdinaryUser(const fs::path& owned, const fs::path& readOnly, F f) {
  const bool root = ::geteuid() == 0;
  if (root) {
    std::error_code ec;
    if (::lchown(owned.c_str(), kNobody, kNobody) != 0) return false;
    for (fs::recursive_directory_iterator it(owned, ec), end; !ec && it != end; it.increment(ec)) {
      if (::lchown(it->path().c_str(), kNobody, kNobody) != 0) return false;
    }
  }
  const fs::path probe = readOnly / "probe";
  test_support::write_file(probe, "p");
  ::chmod(readOnly.c_str(), 0555);
  if (root) {
    ::setfsgid(kNobody);
    ::setfsuid(kNobody);
    // Searching and reading any folder stay (the test's own folders lie in
    // folders only root may enter); writing does not.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) == 0) {
      data[0].effective |= 1u << CAP_DAC_READ_SEARCH;
      ::syscall(SYS_capset, &header, data);
    }
  }
  const bool binds = ::unlink(probe.c_str()) != 0;
  if (binds) f();
  if (root) {
    ::setfsuid(0);
    ::setfsgid(0);
  }
  ::chmod(readOnly.c_str(), 0755);
  std::error_code ec;
  fs::remove(probe, ec);
  return binds;
}

}  // namespace offline_owner

using namespace offline_owner;

TEST(OfflineUnzipTurns, TwoThreadsExpandingIntoOneFolderBothExpand) {
  test_support::temp_dir dir;
  const fs::path vmap = dir.path() / "vmap";
  fs::create_directories(vmap);
  QVUnzipOutcome a, b;
  std::thread first([&] {
    armPause(std::this_thread::get_id());
    a = QVUnzipMemoryIntoFolder(zipA(), vmap, QVUnzipLimits{});
  });
  ASSERT_TRUE(waitForPause());
  // The second expansion starts while the first is half-way: it goes in
  // once the first is done, and neither is refused.
  std::thread second([&] { b = QVUnzipMemoryIntoFolder(zipB(), vmap, QVUnzipLimits{}); });
  const bool met = wait_until([] { return g_pause.othersChanges.load() > 0 || waitsForAFolderLock(::getpid()); },
                              std::chrono::seconds(30));
  releasePause();
  first.join();
  second.join();
  QVUnzipSetFileChangeHook(nullptr);
  EXPECT_TRUE(met);
  EXPECT_EQ(a.code, 0) << a.reason;
  EXPECT_EQ(b.code, 0) << b.reason;
  expectBothExpanded(vmap);
}

TEST(OfflineUnzipTurns, TwoProcessesExpandingIntoOneFolderBothExpand) {
  if (auto orders = test_support::child_role()) runExpansion(*orders);
  test_support::temp_dir dir;
  const fs::path vmap = dir.path() / "vmap";
  fs::create_directories(vmap);
  test_support::child_program first, second;
  ASSERT_TRUE(first.start(kTwoProcessesExpand, "a", vmap.string()));
  ASSERT_EQ(first.next_report(), 'p');
  ASSERT_TRUE(second.start(kTwoProcessesExpand, "b", vmap.string()));
  // The second either waits for the folder or has already ended.
  std::optional<char> secondsEnd;
  EXPECT_TRUE(wait_until(
      [&] {
        if (waitsForAFolderLock(second.pid())) return true;
        secondsEnd = second.next_report(std::chrono::milliseconds(1));
        return secondsEnd.has_value();
      },
      std::chrono::seconds(30)));
  ASSERT_TRUE(first.tell('g'));
  EXPECT_EQ(first.wait(), 0) << "the expansion stopped half-way was refused";
  if (!secondsEnd) secondsEnd = second.next_report();
  EXPECT_EQ(secondsEnd, 'd');
  EXPECT_EQ(second.wait(), 0);
  expectBothExpanded(vmap);
}

TEST_F(OfflineMapFixture, ASecondManagerInThisProcessIsRefusedAndChangesNothing) {
  auto log = LogLines::watch();
  auto first = make();
  ASSERT_TRUE(first);
  // One city downloaded and installed by the first manager.
  first->downloadItem(item(*first, "17031"), false, m_reports.block());
  ASSERT_TRUE(m_reports.waitForEnds(1));
  const auto before = contents(m_dir.path() / "data");
  mapkit::Error error;
  auto second = QVOfflineMap::create(m_paths, &m_downloader, &error);
  EXPECT_FALSE(second);
  EXPECT_EQ(error.domain, QVOfflineMapErrorDomain);
  EXPECT_EQ(error.code, -7);
  EXPECT_NE(error.description.find("owned by another offline manager"), std::string::npos) << error.description;
  EXPECT_EQ(contents(m_dir.path() / "data"), before) << "a refused manager changed files";
  EXPECT_TRUE(log->has("owned by another offline manager"));
  mapkit::SetSystemLogObserver(nullptr);
  // Once the first is gone the folder is free again.
  first.reset();
  auto third = make();
  ASSERT_TRUE(third);
  EXPECT_EQ(item(*third, "17031")->itemStatus(), QVOfflineItemStatusInstalled);
}

TEST_F(OfflineMapFixture, ASecondManagerInAnotherProcessIsRefusedAndChangesNothing) {
  if (auto orders = test_support::child_role()) runOwner(*orders);
  fs::create_directories(m_dir.path() / "data");
  test_support::child_program owner;
  ASSERT_TRUE(owner.start(kTwoProcessesOwn, "own", m_dir.str()));
  ASSERT_EQ(owner.next_report(), 'r');
  const auto before = contents(m_dir.path() / "data");
  mapkit::Error error;
  auto here = QVOfflineMap::create(m_paths, &m_downloader, &error);
  EXPECT_FALSE(here) << "a second copy of the host owns the offline folder too";
  EXPECT_EQ(error.code, -7);
  EXPECT_EQ(contents(m_dir.path() / "data"), before) << "a refused manager changed files";
  here.reset();
  ASSERT_TRUE(owner.tell('g'));
  EXPECT_EQ(owner.wait(), 0);
  EXPECT_TRUE(make());
}

TEST_F(OfflineMapFixture, ANewerPackageAnsweringDuringAnInstallIsMergedAfterIt) {
  auto map = make();
  ASSERT_TRUE(map);
  auto sf = item(*map, "06075");
  // The newer package offers the same version of San Francisco: an
  // installed city stays installed in it.
  auto newer = nlohmann::json::parse(packageMap("20240101"));
  newer["version"] = "20250601";
  m_service.set_package_map(newer.dump());
  m_service.set_update(1);
  auto log = LogLines::watch();
  auto waitingLogged = [&] { return log->has("newer package waits"); };

  // The install stops half-way; the check answers meanwhile.
  armPause();
  map->downloadItem(sf, false, m_reports.block());
  ASSERT_TRUE(waitForPause());
  std::atomic<int> answer{-1};
  map->checkNewestVersion([&](bool yes) { answer = yes ? 1 : 0; });
  EXPECT_TRUE(wait_until([&] { return answer.load() != -1 || waitingLogged(); }, std::chrono::seconds(30)));
  releasePause();
  ASSERT_TRUE(m_reports.waitForEnds(1));
  ASSERT_TRUE(wait_until([&] { return answer.load() != -1 && !map->checkNewestVersionIsRunning(); },
                         std::chrono::seconds(30)));
  QVUnzipSetFileChangeHook(nullptr);
  mapkit::SetSystemLogObserver(nullptr);
  {
    std::lock_guard<std::mutex> lock(m_reports.mutex);
    EXPECT_EQ(m_reports.statuses.back(), QVOfflineMapDownloadStatusFinished);
  }
  EXPECT_EQ(answer.load(), 1);
  EXPECT_EQ(map->version(), "20250601");
  // What the host was told is what the package in use, its file and the
  // next start say.
  EXPECT_EQ(item(*map, "06075")->itemStatus(), QVOfflineItemStatusInstalled);
  EXPECT_EQ(QVOfflinePackage::packageWithContentsOfFile(map->packageFilePath())->items()["06075"]->itemStatus(),
            QVOfflineItemStatusInstalled);
  map.reset();
  map = make();
  ASSERT_TRUE(map);
  EXPECT_EQ(item(*map, "06075")->itemStatus(), QVOfflineItemStatusInstalled);
}

TEST_F(OfflineMapFixture, ADeleteGoesOnBesideAnotherCitysInstallAndWaitsForItsOwn) {
  auto map = make();
  ASSERT_TRUE(map);
  auto sf = item(*map, "06075");
  auto chicago = item(*map, "17031");
  map->downloadItem(chicago, false, m_reports.block());
  ASSERT_TRUE(m_reports.waitForEnds(1));
  ASSERT_EQ(chicago->itemStatus(), QVOfflineItemStatusInstalled);

  // San Francisco's install stops half-way: Chicago's delete (on the
  // host's thread) is done meanwhile.
  armPause();
  map->downloadItem(sf, false, m_reports.block());
  ASSERT_TRUE(waitForPause());
  std::atomic<bool> deleted{false};
  std::thread host([&] {
    map->deleteItem(chicago);
    deleted = true;
  });
  EXPECT_TRUE(wait_until([&] { return deleted.load(); }, std::chrono::seconds(10)))
      << "the delete waited for another city's install";
  EXPECT_EQ(chicago->itemStatus(), QVOfflineItemStatusNone);
  EXPECT_FALSE(fs::exists(m_paths.offlineDataPath + "/changsha.dat"));
  releasePause();
  host.join();
  ASSERT_TRUE(m_reports.waitForEnds(2));
  EXPECT_EQ(sf->itemStatus(), QVOfflineItemStatusInstalled);

  // A delete of the city being installed waits for its install, then
  // deletes it whole.
  ASSERT_TRUE(map->deleteItem(sf));
  ASSERT_EQ(sf->itemStatus(), QVOfflineItemStatusNone);
  armPause();
  map->downloadItem(sf, false, m_reports.block());
  ASSERT_TRUE(waitForPause());
  deleted = false;
  std::thread again([&] {
    map->deleteItem(sf);
    deleted = true;
  });
  releasePause();
  again.join();
  QVUnzipSetFileChangeHook(nullptr);
  ASSERT_TRUE(m_reports.waitForEnds(3));
  {
    std::lock_guard<std::mutex> lock(m_reports.mutex);
    EXPECT_EQ(m_reports.statuses.back(), QVOfflineMapDownloadStatusFinished);
  }
  EXPECT_EQ(sf->itemStatus(), QVOfflineItemStatusNone);
  EXPECT_FALSE(fs::exists(m_paths.offlineDataPath + "/sanya.dat"));
  EXPECT_EQ(QVOfflinePackage::packageWithContentsOfFile(map->packageFilePath())->items()["06075"]->itemStatus(),
            QVOfflineItemStatusNone);
}

// A delete whose file cannot be removed (its folder read-only): told as a
// failure, and the item keeps the status its files give, now and at the
// next start; a province's delete the same for its city.
TEST_F(OfflineMapFixture, ADeleteThatCannotRemoveAFileSaysSoAndKeepsTheStatus) {
  enum class Stays { cityFile, zip };
  struct Case {
    const char* what;
    Stays stays;
    const char* deleted;  // the adcode passed to deleteItem
  };
  const Case cases[] = {
      {"an installed city whose city file stays", Stays::cityFile, "17031"},
      {"the province of an installed city whose city file stays", Stays::cityFile, "17"},
      {"a partly downloaded city whose zip stays", Stays::zip, "17031"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(m_dir.path() / "data");
    std::int64_t status = QVOfflineItemStatusInstalled, downloaded = 0;
    {
      auto map = make();
      ASSERT_TRUE(map);
      auto chicago = item(*map, "17031");
      if (c.stays == Stays::cityFile) {
        const std::size_t ends = m_reports.ends();
        map->downloadItem(chicago, false, m_reports.block());
        ASSERT_TRUE(m_reports.waitForEnds(ends + 1));
        ASSERT_EQ(chicago->itemStatus(), QVOfflineItemStatusInstalled);
      } else {
        map.reset();
        test_support::write_file(m_paths.coreCachePath + "/offline/cachedFile/17031.zip", std::string(300, 'p'));
        map = make();
        ASSERT_TRUE(map);
        chicago = item(*map, "17031");
        ASSERT_EQ(chicago->itemStatus(), QVOfflineItemStatusCached);
        status = QVOfflineItemStatusCached;
        downloaded = 300;
      }
      const fs::path readOnly = c.stays == Stays::cityFile ? fs::path(m_paths.offlineDataPath) : fs::path(map->cachedFilePath());
      bool answer = true;
      const bool binds = AsAnOrdinaryUser(m_dir.path() / "data", readOnly,
                                          [&] { answer = map->deleteItem(item(*map, c.deleted)); });
      if (!binds) GTEST_SKIP() << "a read-only folder does not bind here";
      EXPECT_FALSE(answer) << "a delete that left a file was told as done";
      EXPECT_EQ(chicago->itemStatus(), status);
      if (c.stays == Stays::zip) EXPECT_EQ(chicago->downloadedSize(), downloaded);
      EXPECT_EQ(item(*map, "17")->itemStatus(), status == QVOfflineItemStatusInstalled ? status : 0);
      EXPECT_EQ(QVOfflinePackage::packageWithContentsOfFile(map->packageFilePath())->items()["17031"]->itemStatus(), status);
    }
    auto map = make();
    ASSERT_TRUE(map);
    EXPECT_EQ(item(*map, "17031")->itemStatus(), status) << "after a restart";
    EXPECT_TRUE(fs::exists(c.stays == Stays::cityFile ? m_paths.offlineDataPath + "/changsha.dat"
                                                      : m_paths.coreCachePath + "/offline/cachedFile/17031.zip"));
    // With the folder writable again the delete goes through.
    EXPECT_TRUE(map->deleteItem(item(*map, c.deleted)));
    EXPECT_EQ(item(*map, "17031")->itemStatus(), QVOfflineItemStatusNone);
  }
}

namespace offline_owner {

// A child forked (without exec) that keeps what it inherited until the test
// closes `release`, doing nothing else; -1 when it cannot be made.
struct ForkedChild {
  pid_t pid = -1;
  int release = -1;
  ForkedChild() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::close(fds[1]);
      char c;
      while (::read(fds[0], &c, 1) < 0 && errno == EINTR) {
      }
      ::_exit(0);
    }
    ::close(fds[0]);
    release = fds[1];
  }
  ~ForkedChild() { end(); }
  void end() {
    if (release >= 0) ::close(release);
    release = -1;
    if (pid > 0) {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    pid = -1;
  }
};

}  // namespace offline_owner

// A manager goes away while a child forked from the host (one that has not
// exec'd, holding the host's open files) lives on: the offline folder is free
// again for the next manager at once, not only once the child has ended.
TEST_F(OfflineMapFixture, AManagerGoneIsNoOwnerWhileAForkedChildLivesOn) {
  auto first = make();
  ASSERT_TRUE(first);
  ForkedChild child;
  ASSERT_GT(child.pid, 0);
  first.reset();
  mapkit::Error error;
  auto second = QVOfflineMap::create(m_paths, &m_downloader, &error);
  EXPECT_TRUE(second) << "the folder is still owned after its manager went: " << error.description;
  // The child going away does not take the new owner's lock with it.
  child.end();
  mapkit::Error third;
  EXPECT_FALSE(QVOfflineMap::create(m_paths, &m_downloader, &third));
  EXPECT_EQ(third.code, -7);
}

// An expansion ends while a child forked during it lives on: the next
// expansion into that folder goes in, rather than waiting for the child.
TEST(OfflineUnzipTurns, AnExpansionAfterOneDuringWhichAChildWasForkedDoesNotWaitForTheChild) {
  test_support::temp_dir dir;
  const fs::path vmap = dir.path() / "vmap";
  fs::create_directories(vmap);
  QVUnzipOutcome a;
  std::thread first([&] {
    armPause(std::this_thread::get_id());
    a = QVUnzipMemoryIntoFolder(zipA(), vmap, QVUnzipLimits{});
  });
  ASSERT_TRUE(waitForPause());
  ForkedChild child;
  releasePause();
  first.join();
  QVUnzipSetFileChangeHook(nullptr);
  ASSERT_GT(child.pid, 0);
  EXPECT_EQ(a.code, 0) << a.reason;
  std::atomic<bool> done{false};
  QVUnzipOutcome b;
  std::thread second([&] {
    b = QVUnzipMemoryIntoFolder(zipB(), vmap, QVUnzipLimits{});
    done = true;
  });
  const bool went = wait_until([&] { return done.load(); }, std::chrono::seconds(20));
  child.end();
  second.join();
  EXPECT_TRUE(went) << "the expansion waited for a forked child";
  EXPECT_EQ(b.code, 0) << b.reason;
  expectBothExpanded(vmap);
}
