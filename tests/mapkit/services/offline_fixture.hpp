#pragma once
// The offline manager's fixture: the sample offline service on 127.0.0.1,
// folders of the test's own, the bundled package of San Francisco (06075,
// "sanya.dat") and Chicago (17031, "changsha.dat"), and every report of the
// manager in order.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mapkit/services/offline/qv_downloader.hpp"
#include "mapkit/services/internal/qv_services_access.hpp"
#include "mapkit/services/offline/qv_offline_map.hpp"
#include "mapkit/services/qv_map_services.hpp"
#include "tests/mapkit/services/offline_zip.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tests/support/common/wait_until.hpp"
#include "tools/offline/sample_offline_service.hpp"
#include "tools/offline/sample_package.hpp"

namespace mapkit_test {

namespace fs = std::filesystem;
using test_support::wait_until;

// Bytes that do not compress, so a zip of them is as long as they are.
inline std::string bytesOf(std::size_t n, std::uint32_t seed = 2463534242u) {
  std::string s(n, '\0');
  std::uint32_t x = seed;
  for (std::size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s[i] = static_cast<char>(x);
  }
  return s;
}

// Every report of the manager, in order, with the statuses it saw.
struct Reports {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<int> statuses;
  std::vector<QVOfflineMapInfo> infos;
  std::vector<bool> downloadingAtEnd;
  QVOfflineMap* map = nullptr;

  QVOfflineMapDownloadBlock block() {
    return [this](const QVOfflineItem::ptr& item, QVOfflineMapDownloadStatus s, const QVOfflineMapInfo& info) {
      const bool end = s == QVOfflineMapDownloadStatusCancelled || s == QVOfflineMapDownloadStatusFinished ||
                       s == QVOfflineMapDownloadStatusError;
      const bool downloading = end && map != nullptr && map->isDownloadingForItem(item);
      std::lock_guard<std::mutex> lock(mutex);
      statuses.push_back(s);
      infos.push_back(info);
      if (end) downloadingAtEnd.push_back(downloading);
      cv.notify_all();
    };
  }
  // End reports made so far: taken before a download starts, so that one
  // ending at once is still counted as the one waited for.
  std::size_t ends() {
    std::lock_guard<std::mutex> lock(mutex);
    return downloadingAtEnd.size();
  }
  // The n-th end report has been made and its download has left the
  // manager (which it does right after the report returns).
  bool waitForEnds(std::size_t n) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      if (!cv.wait_for(lock, std::chrono::seconds(30), [&] { return downloadingAtEnd.size() >= n; })) return false;
    }
    return map == nullptr || wait_until([&] { return map->package() && !anyDownloading(); }, std::chrono::seconds(30));
  }
  bool anyDownloading() {
    bool any = false;
    for (const auto& [code, item] : map->package()->items()) any = any || (!item->isProvince() && map->isDownloadingForItem(item));
    return any;
  }
  // The statuses with runs of 2 folded into one.
  std::vector<int> folded() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<int> out;
    for (int s : statuses) {
      if (s == 2 && !out.empty() && out.back() == 2) continue;
      out.push_back(s);
    }
    return out;
  }
};

class OfflineMapFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_service.running());
    QVMapServices::sharedServices().setApiKey("K3y-42");
    QVMapServices::sharedServices().setManifestServerAddress(m_service.manifest_address());
    m_zip = mapkit_test::make_zip({{"sanya.dat", bytesOf(1'500'000)}});
    m_service.set_zip("06075.zip", m_zip);
    m_service.set_zip("17031.zip", mapkit_test::make_zip({{"changsha.dat", "chicago"}}));
    m_service.set_package_map(packageMap("20240101"));
    fs::create_directories(m_dir.path() / "bundle");
    m_paths.coreCachePath = (m_dir.path() / "data/cache").string();
    m_paths.offlineDataPath = (m_dir.path() / "data/vmap").string();
    m_paths.bundledPackagePath = (m_dir.path() / "bundle/offlinePackage.plist").string();
    auto bundled = QVOfflinePackage::packageWithDictionary(nlohmann::json::parse(packageMap("20240101")));
    ASSERT_TRUE(bundled->writeToFile(m_paths.bundledPackagePath));
  }
  void TearDown() override { QVServicesAccess::resetToDefaults(QVMapServices::sharedServices()); }

  std::string packageMap(const std::string& version) {
    return vexa_offline::sample_package_map(
        version, [this](const vexa_offline::sample_city& c) { return m_service.zip_url(std::string(c.adcode) + ".zip"); },
        [this](const vexa_offline::sample_city& c) {
          return std::string(c.adcode) == "06075" ? static_cast<std::int64_t>(m_zip.size()) : std::int64_t(0);
        });
  }

  std::unique_ptr<QVOfflineMap> make() {
    auto m = QVOfflineMap::create(m_paths, &m_downloader);
    if (m) m_reports.map = m.get();
    return m;
  }
  QVOfflineItem::ptr item(QVOfflineMap& m, const std::string& adcode) { return m.package()->items()[adcode]; }

  vexa_offline::sample_offline_service m_service;
  test_support::temp_dir m_dir;
  QVOfflineMap::Paths m_paths;
  QVDownloader m_downloader;
  std::string m_zip;
  Reports m_reports;
};

}  // namespace mapkit_test
