// The resumable downloader and the offline manager against the sample
// offline service on 127.0.0.1: real transfers, real files, real zips.

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "mapkit/services/offline/qv_downloader.hpp"
#include "mapkit/services/offline/qv_offline_legacy.hpp"
#include "mapkit/services/offline/qv_offline_map.hpp"
#include "mapkit/services/qv_map_manifest.hpp"
#include "mapkit/services/qv_map_services.hpp"
#include "platform/dispatch/main_queue.hpp"
#include "platform/ui/application.hpp"
#include "tests/mapkit/services/offline_fixture.hpp"
#include "tests/mapkit/services/offline_zip.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tests/support/common/wait_until.hpp"
#include "tools/offline/sample_offline_service.hpp"
#include "tools/offline/sample_package.hpp"

namespace fs = std::filesystem;
using test_support::wait_until;
using vexa_offline::zip_fault;
using mapkit_test::bytesOf;
using mapkit_test::OfflineMapFixture;

namespace {

// What one transfer reported.
struct Transfer {
  std::mutex mutex;
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  std::optional<mapkit::Error> error;
  int completed = 0, cancelled = 0, restarted = 0;
  std::thread::id cancelledOn;
  std::int64_t received() {
    std::lock_guard<std::mutex> lock(mutex);
    return progress.empty() ? 0 : progress.back().first;
  }
  bool ended() {
    std::lock_guard<std::mutex> lock(mutex);
    return completed + cancelled > 0;
  }
};

std::shared_ptr<QVDownloaderOperation> fetch(QVDownloader& d, const std::string& url, const std::string& path,
                                             Transfer& t, bool background = false) {
  return d.downloadWithURL(
      url, path, background,
      [&t](std::int64_t r, std::int64_t e) {
        std::lock_guard<std::mutex> lock(t.mutex);
        t.progress.push_back({r, e});
      },
      [&t](const std::optional<mapkit::Error>& e) {
        std::lock_guard<std::mutex> lock(t.mutex);
        t.error = e;
        ++t.completed;
      },
      [&t] {
        std::lock_guard<std::mutex> lock(t.mutex);
        ++t.cancelled;
        t.cancelledOn = std::this_thread::get_id();
      },
      [&t] {
        std::lock_guard<std::mutex> lock(t.mutex);
        ++t.restarted;
      });
}

}  // namespace

TEST(OfflineDownloader, RepliesByStatusAndRange) {
  vexa_offline::sample_offline_service service;
  ASSERT_TRUE(service.running());
  const std::string file = bytesOf(1'300'000);
  service.set_zip("f.zip", file);
  test_support::temp_dir dir;
  struct Case {
    const char* what;
    std::string held;  // what the target holds before
    std::int64_t range;
    zip_fault fault;
    std::string after;  // what it holds after
    long errorCode;     // 0: none
    int restarted;
  };
  const Case cases[] = {
      {"fresh", "", 0, {}, file, 0, 0},
      {"resumed with 206", file.substr(0, 1234), 1234, {}, file, 0, 0},
      {"200 to a range restarts from 0", "garbage", 7, {zip_fault::full_reply_to_range}, file, 0, 1},
      {"416", file, static_cast<std::int64_t>(file.size()), {}, file, 416, 0},
      {"other status", "x", 1, {zip_fault::status, 0, 503}, "x", 503, 0},
      {"Content-Range not the range asked for", "abc", 3, {zip_fault::wrong_content_range}, "abc", mapkit::kURLErrorBadServerResponse, 0},
      {"cut", "", 0, {zip_fault::cut_after, 1'100'000}, "", mapkit::kURLErrorNetworkConnectionLost, 0},
  };
  QVDownloader d;
  for (const Case& c : cases) {
    const std::string path = (dir.path() / "f.zip").string();
    test_support::write_file(path, c.held);
    service.set_fault("f.zip", c.fault);
    d.setValueForHTTPHeaderField("bytes=" + std::to_string(c.range) + "-", "Range");
    Transfer t;
    auto op = fetch(d, service.zip_url("f.zip"), path, t);
    ASSERT_TRUE(op);
    ASSERT_TRUE(op->waitUntilFinished(std::chrono::seconds(20))) << c.what;
    EXPECT_EQ(t.completed, 1) << c.what;
    EXPECT_EQ(t.cancelled, 0) << c.what;
    EXPECT_EQ(t.restarted, c.restarted) << c.what;
    EXPECT_EQ(t.error ? t.error->code : 0, c.errorCode) << c.what;
    if (c.fault.what == zip_fault::cut_after) {
      // What arrived before the cut stays for a resume.
      const std::string got = test_support::read_file(path);
      EXPECT_GT(got.size(), 0u) << c.what;
      EXPECT_EQ(got, file.substr(0, got.size())) << c.what;
    } else {
      EXPECT_EQ(test_support::read_file(path), c.after) << c.what;
    }
    ASSERT_FALSE(t.progress.empty());
    EXPECT_EQ(t.progress.front(), std::make_pair(std::int64_t(0), std::int64_t(-1))) << c.what;
    if (c.errorCode == 0) {
      EXPECT_EQ(t.progress[1].second, static_cast<std::int64_t>(file.size()) - (c.restarted ? 0 : c.range)) << c.what;
      EXPECT_EQ(t.progress.back().first, t.progress.back().second) << c.what;
    }
  }
  service.set_fault("f.zip", {});

  // Out of space: refused before any byte.
  QVSystemUtility::setFreeDiskSpaceOverride(1000);
  Transfer full;
  const std::string path = (dir.path() / "g.zip").string();
  auto op = fetch(d, service.zip_url("f.zip"), path, full);
  ASSERT_TRUE(op->waitUntilFinished(std::chrono::seconds(20)));
  QVSystemUtility::setFreeDiskSpaceOverride(std::nullopt);
  ASSERT_TRUE(full.error);
  EXPECT_EQ(full.error->domain, mapkit::kCocoaErrorDomain);
  EXPECT_EQ(full.error->code, 640);
  EXPECT_EQ(full.error->description, "There is insufficient space on the disk");
  EXPECT_EQ(fs::file_size(path), 0u);

  // A folder as target fails at once, without a request; no URL, no operation.
  const std::size_t asked = service.zip_requests().size();
  Transfer folder;
  op = fetch(d, service.zip_url("f.zip"), dir.str(), folder);
  ASSERT_TRUE(op->waitUntilFinished(std::chrono::seconds(20)));
  EXPECT_EQ(folder.completed, 1);
  EXPECT_TRUE(folder.error);
  EXPECT_EQ(service.zip_requests().size(), asked);
  Transfer none;
  EXPECT_FALSE(fetch(d, "", path, none));
  EXPECT_FALSE(fetch(d, "file:///etc/passwd", path, none));
}

TEST(OfflineDownloader, CancelWritesTheBufferAndEndsOnceQueuedOnesNeverAsk) {
  vexa_offline::sample_offline_service service;
  const std::string file = bytesOf(2'000'000);
  service.set_zip("s.zip", file);
  service.set_fault("s.zip", {zip_fault::stall_after, 500'000});
  service.set_zip("q.zip", "queued");
  test_support::temp_dir dir;
  QVDownloader d;
  Transfer running, queued;
  const std::string path = (dir.path() / "s.zip").string();
  auto first = fetch(d, service.zip_url("s.zip"), path, running);
  auto second = fetch(d, service.zip_url("q.zip"), (dir.path() / "q.zip").string(), queued);
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard<std::mutex> lock(running.mutex);
    return !running.progress.empty() && running.progress.back().first >= 500'000;
  }, std::chrono::seconds(20)));
  EXPECT_EQ(d.waiting(), 1u);
  // The queued one ends at once and never asks.
  second->cancel();
  EXPECT_EQ(queued.cancelled, 1);
  first->cancel();
  EXPECT_EQ(running.cancelled, 1);
  // The 500 kB held in the buffer are in the file when the cancel returns.
  EXPECT_EQ(test_support::read_file(path), file.substr(0, 500'000));
  ASSERT_TRUE(first->waitUntilFinished(std::chrono::seconds(20)));
  ASSERT_TRUE(second->waitUntilFinished(std::chrono::seconds(20)));
  EXPECT_EQ(running.completed + queued.completed, 0);
  first->cancel();
  EXPECT_EQ(running.cancelled, 1);
  for (const auto& r : service.zip_requests()) EXPECT_NE(r.path, "q.zip");
  service.release_stalls();
}

// A transfer that should go on in the background holds the application's
// background time while it runs and gives it back on the main queue; when
// the time runs out it is cancelled there.
TEST(OfflineDownloader, BackgroundTimeIsHeldForTheTransferAndItsEndCancelsIt) {
  using platform::ui::application;
  application& app = application::shared();
  app.reset();
  platform::dispatch::main_queue::shared().drain();
  vexa_offline::sample_offline_service service;
  const std::string file = bytesOf(2'000'000);
  service.set_zip("s.zip", file);
  service.set_fault("s.zip", {zip_fault::stall_after, 500'000});
  service.set_zip("t.zip", "small");
  test_support::temp_dir dir;
  QVDownloader d;

  // Without the flag no time is asked for.
  Transfer plain;
  auto op = fetch(d, service.zip_url("t.zip"), (dir.path() / "p.zip").string(), plain);
  ASSERT_TRUE(op->waitUntilFinished(std::chrono::seconds(20)));
  EXPECT_EQ(app.background_tasks(), 0u);

  // With it: held from the start of the transfer.
  Transfer running;
  const std::string path = (dir.path() / "s.zip").string();
  op = fetch(d, service.zip_url("s.zip"), path, running, true);
  ASSERT_TRUE(wait_until([&] { return running.received() >= 500'000; }, std::chrono::seconds(20)));
  EXPECT_NE(op->backgroundTask(), application::invalid_background_task);
  EXPECT_EQ(app.background_tasks(), 1u);
  // The time runs out: the transfer is cancelled on the main queue, which
  // this thread runs, and the bytes received so far are in the file.
  app.set_state(platform::ui::application_state::background);
  app.expire_background_time();
  EXPECT_EQ(running.cancelled, 0);
  platform::dispatch::main_queue::shared().drain();
  EXPECT_EQ(running.cancelled, 1);
  EXPECT_EQ(running.cancelledOn, std::this_thread::get_id());
  EXPECT_EQ(op->backgroundTask(), application::invalid_background_task);
  EXPECT_EQ(app.background_tasks(), 0u);
  ASSERT_TRUE(op->waitUntilFinished(std::chrono::seconds(20)));
  EXPECT_EQ(running.completed, 0);
  EXPECT_EQ(test_support::read_file(path), file.substr(0, 500'000));
  service.release_stalls();

  // A transfer that ends by itself gives its time back on the main queue.
  app.set_state(platform::ui::application_state::active);
  Transfer done;
  op = fetch(d, service.zip_url("t.zip"), (dir.path() / "t.zip").string(), done, true);
  ASSERT_TRUE(op->waitUntilFinished(std::chrono::seconds(20)));
  EXPECT_EQ(done.completed, 1);
  EXPECT_EQ(app.background_tasks(), 1u);
  platform::dispatch::main_queue::shared().drain();
  EXPECT_EQ(app.background_tasks(), 0u);
  EXPECT_EQ(done.cancelled, 0);
  app.reset();
}

TEST(OfflineDownloader, MoreTransfersRunAtOnceWhenTheLimitIsRaised) {
  vexa_offline::sample_offline_service service;
  service.set_zip("a.zip", bytesOf(1'000'000));
  service.set_zip("b.zip", bytesOf(1'000'000));
  service.set_fault("a.zip", {zip_fault::stall_after, 300'000});
  service.set_fault("b.zip", {zip_fault::stall_after, 300'000});
  test_support::temp_dir dir;
  QVDownloader d;
  EXPECT_EQ(d.maxConcurrentDownloads(), 1u);
  Transfer a, b;
  auto first = fetch(d, service.zip_url("a.zip"), (dir.path() / "a.zip").string(), a);
  auto second = fetch(d, service.zip_url("b.zip"), (dir.path() / "b.zip").string(), b);
  ASSERT_TRUE(wait_until([&] { return a.received() >= 300'000; }, std::chrono::seconds(20)));
  EXPECT_EQ(d.running(), 1u);
  EXPECT_EQ(d.waiting(), 1u);
  // Raised: the waiting one starts while the first still runs.
  d.setMaxConcurrentDownloads(2);
  EXPECT_EQ(d.maxConcurrentDownloads(), 2u);
  ASSERT_TRUE(wait_until([&] { return b.received() >= 300'000; }, std::chrono::seconds(20)));
  EXPECT_EQ(d.running(), 2u);
  d.setMaxConcurrentDownloads(0);
  EXPECT_EQ(d.maxConcurrentDownloads(), 1u);
  first->cancel();
  second->cancel();
  ASSERT_TRUE(first->waitUntilFinished(std::chrono::seconds(20)));
  ASSERT_TRUE(second->waitUntilFinished(std::chrono::seconds(20)));
  EXPECT_EQ(a.cancelled + b.cancelled, 2);
  service.release_stalls();
}

TEST_F(OfflineMapFixture, DownloadsPausesResumesAndInstallsACity) {
  auto map = make();
  ASSERT_TRUE(map);
  auto sf = item(*map, "06075");
  ASSERT_TRUE(sf);
  m_service.set_fault("06075.zip", {zip_fault::stall_after, 600'000});
  map->downloadItem(sf, true, m_reports.block());
  ASSERT_TRUE(map->isDownloadingForItem(sf));
  // Asked again while it runs: nothing.
  map->downloadItem(sf, true, m_reports.block());
  ASSERT_TRUE(wait_until([&] { return m_service.stalled() == 1; }, std::chrono::seconds(20)));
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard<std::mutex> lock(m_reports.mutex);
    return !m_reports.infos.empty() && m_reports.infos.back().progress.count(QVOfflineMapDownloadReceivedSizeKey) &&
           m_reports.infos.back().progress.at(QVOfflineMapDownloadReceivedSizeKey) >= 600'000;
  }, std::chrono::seconds(20)));
  map->pauseItem(sf);
  ASSERT_TRUE(m_reports.waitForEnds(1));
  EXPECT_EQ(m_reports.folded(), (std::vector<int>{0, 1, 2, 4}));
  EXPECT_EQ(sf->itemStatus(), 1);
  EXPECT_EQ(sf->downloadedSize(), 600'000);
  EXPECT_TRUE(m_reports.downloadingAtEnd[0]);
  EXPECT_FALSE(map->isDownloadingForItem(sf));
  m_service.release_stalls();

  // Resumed from byte 600,000; sizes count the resumed part.
  m_service.set_fault("06075.zip", {});
  map->downloadItem(sf, true, m_reports.block());
  ASSERT_TRUE(m_reports.waitForEnds(2));
  EXPECT_EQ(m_reports.folded(), (std::vector<int>{0, 1, 2, 4, 0, 1, 2, 3, 5, 6}));
  const auto requests = m_service.zip_requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].range, "bytes=0-");
  EXPECT_EQ(requests[1].range, "bytes=600000-");
  EXPECT_EQ(requests[1].user_agent, "VEXA SDK iOS Map 3.2.0");
  {
    std::lock_guard<std::mutex> lock(m_reports.mutex);
    // The resumed transfer's reply header: its first progress report.
    std::size_t at = 0;
    for (int starts = 0; at < m_reports.statuses.size(); ++at) {
      if (m_reports.statuses[at] == 0) ++starts;
      if (starts == 2 && m_reports.statuses[at] == 2) break;
    }
    ASSERT_LT(at, m_reports.infos.size());
    const auto& first = m_reports.infos[at].progress;
    EXPECT_EQ(first.at(QVOfflineMapDownloadReceivedSizeKey), 600'000);
    EXPECT_EQ(first.at(QVOfflineMapDownloadExpectedSizeKey), static_cast<std::int64_t>(m_zip.size()));
  }
  EXPECT_EQ(sf->itemStatus(), 2);
  EXPECT_TRUE(fs::exists(m_paths.offlineDataPath + "/sanya.dat"));
  EXPECT_FALSE(fs::exists(*map->cachedFilePathForItem(*sf)));
  EXPECT_EQ(QVOfflinePackage::packageWithContentsOfFile(map->packageFilePath())->items()["06075"]->itemStatus(), 2);
  // An installed item is not downloaded again.
  map->downloadItem(sf, true, m_reports.block());
  EXPECT_EQ(m_service.zip_requests().size(), 2u);

  // Deleting it removes its city file; a fresh manager reads the state back.
  map->deleteItem(sf);
  EXPECT_EQ(sf->itemStatus(), 0);
  EXPECT_FALSE(fs::exists(m_paths.offlineDataPath + "/sanya.dat"));
  map.reset();
  auto again = make();
  EXPECT_EQ(item(*again, "06075")->itemStatus(), 0);
}

TEST_F(OfflineMapFixture, BadZipsAndTransferErrorsEndWithOneClearReport) {
  auto map = make();
  auto chicago = item(*map, "17031");
  // The province: its city downloads, the province gets no report.
  auto illinois = item(*map, "17");
  ASSERT_TRUE(illinois && illinois->isProvince());
  map->downloadItem(illinois, false, m_reports.block());
  ASSERT_TRUE(m_reports.waitForEnds(1));
  EXPECT_EQ(chicago->itemStatus(), 2);
  EXPECT_EQ(illinois->itemStatus(), 2);
  EXPECT_FALSE(map->isDownloadingForItem(illinois));

  struct Case {
    const char* what;
    std::string zip;
    zip_fault fault;
    std::vector<int> reports;
    long code;
    int status;
  };
  const std::string traversal = mapkit_test::make_zip({{"../../escape.dat", "x"}});
  const Case cases[] = {
      {"traversal", traversal, {}, {0, 1, 2, 3, 5, 7}, -4, 0},
      {"not a zip", std::string(2000, 'z'), {}, {0, 1, 2, 3, 5, 7}, -3, 0},
      {"a server error", m_zip, {zip_fault::status, 0, 500}, {0, 1, 7}, 500, 1},
      {"cut", m_zip, {zip_fault::cut_after, 1'200'000}, {0, 1, 2, 7}, mapkit::kURLErrorNetworkConnectionLost, 1},
  };
  auto sf = item(*map, "06075");
  std::size_t ends = 1;
  for (const Case& c : cases) {
    m_service.set_zip("06075.zip", c.zip);
    m_service.set_fault("06075.zip", c.fault);
    {
      std::lock_guard<std::mutex> lock(m_reports.mutex);
      m_reports.statuses.clear();
      m_reports.infos.clear();
    }
    // A size check would refuse a zip of another length before opening it:
    // the package gives this one's size.
    sf->setSize(c.fault.what == zip_fault::cut_after ? static_cast<std::int64_t>(m_zip.size()) : 0);
    if (c.fault.what != zip_fault::cut_after) {
      sf->setItemStatus(0);
      sf->setDownloadedSize(0);
    }
    map->downloadItem(sf, false, m_reports.block());
    ASSERT_TRUE(m_reports.waitForEnds(++ends)) << c.what;
    EXPECT_EQ(m_reports.folded(), c.reports) << c.what;
    EXPECT_EQ(sf->itemStatus(), c.status) << c.what;
    std::lock_guard<std::mutex> lock(m_reports.mutex);
    ASSERT_TRUE(m_reports.infos.back().error) << c.what;
    EXPECT_EQ(m_reports.infos.back().error->code, c.code) << c.what;
  }
  EXPECT_FALSE(fs::exists(m_dir.path() / "escape.dat"));
  EXPECT_FALSE(fs::exists(m_dir.path() / "data/escape.dat"));
  // The cut left a partial zip: the item is 1 with its length, and the next
  // download resumes and installs it.
  const std::int64_t partial = sf->downloadedSize();
  EXPECT_GT(partial, 0);
  m_service.set_fault("06075.zip", {});
  map->downloadItem(sf, false, m_reports.block());
  ASSERT_TRUE(m_reports.waitForEnds(++ends));
  EXPECT_EQ(sf->itemStatus(), 2);
  EXPECT_EQ(m_service.zip_requests().back().range, "bytes=" + std::to_string(partial) + "-");
  EXPECT_EQ(chicago->itemStatus(), 2);
}

TEST_F(OfflineMapFixture, NewerPackageCheckMergesStatesAndIgnoresASecondCheck) {
  auto map = make();
  auto chicago = item(*map, "17031");
  map->downloadItem(chicago, false, m_reports.block());
  ASSERT_TRUE(m_reports.waitForEnds(1));
  ASSERT_EQ(chicago->itemStatus(), 2);

  struct Outcome {
    std::mutex mutex;
    std::vector<bool> answers;
    bool runningWhenTold = false;
  } outcome;
  // The check is over when the host is told: a download asked for from the
  // callback, or just after it, is taken.
  auto callback = [&outcome, &map](bool yes) {
    std::lock_guard<std::mutex> lock(outcome.mutex);
    outcome.answers.push_back(yes);
    outcome.runningWhenTold = outcome.runningWhenTold || map->checkNewestVersionIsRunning();
  };
  auto answered = [&](std::size_t n) {
    return wait_until([&] {
      std::lock_guard<std::mutex> lock(outcome.mutex);
      return outcome.answers.size() >= n;
    }, std::chrono::seconds(20)) && wait_until([&] { return !map->checkNewestVersionIsRunning(); });
  };
  // "update" 0: no.
  m_service.set_update(0);
  map->checkNewestVersion(callback);
  ASSERT_TRUE(answered(1));
  EXPECT_FALSE(outcome.answers[0]);
  EXPECT_EQ(map->version(), "20240101");

  // A newer package: the installed city is offered its new version (3).
  // While the check waits for the package, a download is refused at once.
  m_service.set_update(1);
  m_service.set_package_map(packageMap("20250601"));
  m_service.stall_resource(true);
  map->checkNewestVersion(callback);
  map->checkNewestVersion(callback);  // ignored while the first runs
  ASSERT_TRUE(wait_until([&] { return m_service.stalled() == 1; }, std::chrono::seconds(20)));
  std::size_t before = 0;
  {
    std::lock_guard<std::mutex> lock(m_reports.mutex);
    before = m_reports.statuses.size();
  }
  map->downloadItem(item(*map, "06075"), false, m_reports.block());
  {
    std::lock_guard<std::mutex> lock(m_reports.mutex);
    ASSERT_EQ(m_reports.statuses.size(), before + 1);
    EXPECT_EQ(m_reports.statuses.back(), QVOfflineMapDownloadStatusError);
    ASSERT_TRUE(m_reports.infos.back().error);
    EXPECT_EQ(m_reports.infos.back().error->code, -5);
  }
  EXPECT_FALSE(map->isDownloadingForItem(item(*map, "06075")));
  m_service.stall_resource(false);
  m_service.release_stalls();
  ASSERT_TRUE(answered(2));
  EXPECT_TRUE(outcome.answers[1]);
  EXPECT_EQ(map->version(), "20250601");
  EXPECT_EQ(item(*map, "17031")->itemStatus(), 3);
  EXPECT_EQ(item(*map, "06075")->itemStatus(), 0);
  EXPECT_EQ(QVOfflinePackage::packageWithContentsOfFile(map->packageFilePath())->version(), "20250601");
  EXPECT_EQ(m_service.version_requests(), 2);

  // A package map that breaks the invariants is refused: no change.
  m_service.set_package_map(R"({"version": "20990101", "provinces": [{"adcode": "1"}, {"adcode": "1"}]})");
  map->checkNewestVersion(callback);
  ASSERT_TRUE(answered(3));
  EXPECT_FALSE(outcome.answers[2]);
  EXPECT_EQ(map->version(), "20250601");
  {
    std::lock_guard<std::mutex> lock(outcome.mutex);
    EXPECT_EQ(outcome.answers.size(), 3u);
    EXPECT_FALSE(outcome.runningWhenTold);
  }
}

TEST_F(OfflineMapFixture, SetUpTableAndTheOneTimeMigration) {
  // A zip left in the cached-file folder makes its item 1 with its length.
  fs::create_directories(m_paths.coreCachePath + "/offline/cachedFile");
  test_support::write_file(m_paths.coreCachePath + "/offline/cachedFile/17031.zip", std::string(300, 'p'));
  // An older kit's record: the same version, Chicago partly downloaded
  // under its city code.
  QVOfflineCityAggregateOld old("20240101", {QVOfflineCityOld("sf", "San Francisco", "u", 1, 1, 120)});
  ASSERT_TRUE(old.writeToFile(m_paths.coreCachePath + "/offline/cityAggregate.plist"));
  test_support::write_file(m_paths.coreCachePath + "/offline/cachedFile/sf.zip", std::string(120, 'q'));
  auto map = make();
  ASSERT_TRUE(map);
  EXPECT_EQ(item(*map, "17031")->itemStatus(), 1);
  EXPECT_EQ(item(*map, "17031")->downloadedSize(), 300);
  // The old zip now has the adcode's name, and the item its length.
  EXPECT_EQ(item(*map, "06075")->itemStatus(), 1);
  EXPECT_EQ(item(*map, "06075")->downloadedSize(), 120);
  EXPECT_TRUE(fs::exists(m_paths.coreCachePath + "/offline/cachedFile/06075.zip"));
  EXPECT_FALSE(fs::exists(m_paths.coreCachePath + "/offline/cityAggregate.plist"));
  EXPECT_TRUE(fs::exists(map->packageFilePath()));
  map.reset();

  // A stored package that was 1 without its zip becomes 0; a damaged
  // stored package falls back to the bundle's.
  fs::remove(m_paths.coreCachePath + "/offline/cachedFile/06075.zip");
  map = make();
  EXPECT_EQ(item(*map, "06075")->itemStatus(), 0);
  map.reset();
  test_support::write_file(m_paths.coreCachePath + "/offline/offlinePackage.plist", "VXKA damaged");
  map = make();
  ASSERT_TRUE(map);
  EXPECT_EQ(map->version(), "20240101");
  map.reset();
  // No package anywhere: no manager.
  fs::remove(m_paths.coreCachePath + "/offline/offlinePackage.plist");
  fs::remove(m_paths.bundledPackagePath);
  EXPECT_FALSE(make());
}

TEST_F(OfflineMapFixture, DeleteAndClearDisk) {
  auto map = make();
  auto sf = item(*map, "06075");
  auto chicago = item(*map, "17031");
  map->downloadItem(chicago, false, m_reports.block());
  ASSERT_TRUE(m_reports.waitForEnds(1));
  ASSERT_EQ(chicago->itemStatus(), 2);
  const std::string packageFile = map->packageFilePath();
  const auto written = fs::last_write_time(packageFile);

  // Status 0 and no files: nothing written. A leftover city file of an item
  // at 0 (an expired city re-downloaded, then paused) is removed.
  test_support::write_file(m_paths.offlineDataPath + "/sanya.dat", "left over");
  map->deleteItem(sf);
  EXPECT_FALSE(fs::exists(m_paths.offlineDataPath + "/sanya.dat"));
  EXPECT_EQ(fs::last_write_time(packageFile), written);

  // A province of all-partial cities is 0 itself: nothing deleted.
  auto illinois = item(*map, "17");
  chicago->setItemStatus(1);
  test_support::write_file(*map->cachedFilePathForItem(*chicago), "partial");
  EXPECT_EQ(illinois->itemStatus(), 0);
  map->deleteItem(illinois);
  EXPECT_TRUE(fs::exists(*map->cachedFilePathForItem(*chicago)));
  EXPECT_TRUE(fs::exists(m_paths.offlineDataPath + "/changsha.dat"));

  // An installed city: its file and zip go, it is 0, the package file says so.
  chicago->setItemStatus(2);
  map->deleteItem(chicago);
  EXPECT_EQ(chicago->itemStatus(), 0);
  EXPECT_FALSE(fs::exists(m_paths.offlineDataPath + "/changsha.dat"));
  EXPECT_FALSE(fs::exists(*map->cachedFilePathForItem(*chicago)));
  EXPECT_EQ(QVOfflinePackage::packageWithContentsOfFile(packageFile)->items()["17031"]->itemStatus(), 0);

  // clearDisk with a download running: it is cancelled first (4), then both
  // folders are empty and every item is 0 with nothing downloaded.
  m_service.set_fault("06075.zip", {zip_fault::stall_after, 100'000});
  map->downloadItem(sf, false, m_reports.block());
  ASSERT_TRUE(wait_until([&] { return m_service.stalled() == 1; }, std::chrono::seconds(20)));
  test_support::write_file(m_paths.offlineDataPath + "/other.dat", "x");
  map->clearDisk();
  m_service.release_stalls();
  ASSERT_TRUE(m_reports.waitForEnds(2)) << ::testing::PrintToString(m_reports.folded()) << " downloading "
                                        << m_reports.anyDownloading();
  {
    std::lock_guard<std::mutex> lock(m_reports.mutex);
    EXPECT_EQ(m_reports.statuses.back(), QVOfflineMapDownloadStatusCancelled);
  }
  // Empty but for the backup exclusion's tag.
  auto entries = [](const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    return names;
  };
  EXPECT_EQ(entries(m_paths.offlineDataPath), std::vector<std::string>{"CACHEDIR.TAG"});
  EXPECT_TRUE(entries(map->cachedFilePath()).empty());
  for (const auto& [code, it] : map->package()->items()) {
    EXPECT_EQ(it->itemStatus(), 0) << code;
    EXPECT_EQ(it->downloadedSize(), 0) << code;
  }
  // Names that are not one safe component never become paths.
  auto bad = std::make_shared<QVOfflineItemMunicipality>();
  bad->setAdcode("../06075");
  bad->setPinyin("sanya");
  bad->setUrl(m_service.zip_url("06075.zip"));
  EXPECT_FALSE(map->cachedFilePathForItem(*bad));
  const std::size_t asked = m_service.zip_requests().size();
  map->downloadItem(bad, false, m_reports.block());
  EXPECT_EQ(m_service.zip_requests().size(), asked);
  EXPECT_FALSE(map->isDownloadingForItem(bad));
}
