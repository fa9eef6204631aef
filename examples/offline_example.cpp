// The offline example: a host that downloads San Francisco for offline use
// and shows it with the network off.
//
// The offline files of San Francisco and Chicago are made from the real-world
// tiles (@mapbox/mvt-fixtures, OpenStreetMap data, ODbL): converted into VMP4
// grids, written as the engine's city files (tools/offline) and zipped with
// Debian's zip. A sample offline service on 127.0.0.1 answers the version
// check with a newer package than the one in the resource bundle and serves
// the zips with Range, 206 and Content-Range. The host puts the map view
// into a window with the network off and a fresh data root (before.png:
// nothing installed, nothing drawn), asks the offline manager for a newer
// package, downloads San Francisco with a pause and a resume (every report
// printed), lets it install, reloads the map view and draws the city from
// its offline file (offline.png); no grid comes over HTTP.
//
//   vexa_offline_example [FIXTURES_DIR|- [OUT_DIR]]
//     FIXTURES_DIR: the package folder (tools/fetch_mvt_fixtures.sh prints it;
//                   found in its cache folder when not given or "-"; without
//                   any the program ends with 77)
//     OUT_DIR:      where the pictures and files go, ~/.cache/vexa/examples/
//                   vexa_offline_example by default: a new or empty folder, or
//                   one this example made before

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "examples/example_command_line.hpp"
#include "examples/example_fixtures_command_line.hpp"
#include "mapkit/mapview/qv_map_view.hpp"
#include "mapkit/services/offline/qv_offline_map.hpp"
#include "mapkit/services/qv_map_services.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "platform/dispatch/time_source.hpp"
#include "platform/graphics/image.hpp"
#include "platform/net/reachability.hpp"
#include "platform/ui/compositor.hpp"
#include "platform/ui/run_loop.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/window.hpp"
#include "tools/mvt_convert/grid_set.hpp"
#include "tools/offline/offline_cities.hpp"
#include "tools/offline/sample_offline_service.hpp"
#include "tools/offline/sample_package.hpp"
#include "tools/tile_service/city_view.hpp"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Runs `zip` with fixed arguments (no shell): the city file alone, stored
// without its folder and without extra attributes.
bool ZipFile(const fs::path& zip, const fs::path& file) {
  const std::string z = zip.string(), f = file.string();
  std::vector<char*> argv = {const_cast<char*>("zip"), const_cast<char*>("-q"), const_cast<char*>("-j"),
                             const_cast<char*>("-X"), const_cast<char*>(z.c_str()), const_cast<char*>(f.c_str()),
                             nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "zip", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string ReadAll(const fs::path& p) {
  std::FILE* f = std::fopen(p.c_str(), "rb");
  if (f == nullptr) return {};
  std::string out;
  char buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  std::fclose(f);
  return out;
}

bool WriteAll(const fs::path& p, const std::string& bytes) {
  std::FILE* f = std::fopen(p.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

const char* StatusName(int s) {
  static const char* names[] = {"start", "waiting", "progress", "completed", "cancelled", "unzip", "finished", "error"};
  return s >= 0 && s < 8 ? names[s] : "?";
}

// Prints every report and lets the host wait for the end of a download.
class Reports {
 public:
  QVOfflineMapDownloadBlock block() {
    return [this](const QVOfflineItem::ptr& item, QVOfflineMapDownloadStatus s, const QVOfflineMapInfo& info) {
      std::lock_guard<std::mutex> lock(m_mutex);
      std::string line = "    " + item->name() + ": " + std::to_string(s) + " " + StatusName(s);
      if (!info.progress.empty()) {
        m_received = info.progress.at(QVOfflineMapDownloadReceivedSizeKey);
        line += "  " + std::to_string(m_received) + " of " +
                std::to_string(info.progress.at(QVOfflineMapDownloadExpectedSizeKey)) + " bytes";
      }
      if (info.error) line += "  error " + info.error->domain + " " + std::to_string(info.error->code) + " " + info.error->description;
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
      if (s == QVOfflineMapDownloadStatusCancelled || s == QVOfflineMapDownloadStatusFinished ||
          s == QVOfflineMapDownloadStatusError) {
        ++m_ends;
        m_last = s;
      }
      m_cv.notify_all();
    };
  }
  bool waitFor(std::function<bool()> pred) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::seconds(60), pred);
  }
  int ends() const { return m_ends; }
  int last() const { return m_last; }
  std::int64_t received() const { return m_received; }
  std::mutex& mutex() { return m_mutex; }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  int m_ends = 0;
  int m_last = -1;
  std::int64_t m_received = 0;
};

using Drawn = vexa_tiles::DrawResult;

}  // namespace

int main(int argc, char** argv) {
  vexa_example::FixturesAndOutput folders;
  if (const std::optional<int> end =
          vexa_example::ParseFixturesAndOutput(argc, argv, "vexa_offline_example", "the pictures and files", folders))
    return *end;
  const fs::path& fixtures = folders.fixtures;
  const fs::path& out = folders.out;
  for (const char* own : {"cities", "data", "before.png", "offline.png"}) vexa_example::RemoveOwnOutput(out / own);
  fs::create_directories(out / "cities");

  // The cities' offline files and their zips.
  vexa_offline::sample_offline_service service;
  if (!service.running()) {
    std::fprintf(stderr, "no port for the offline service\n");
    return 1;
  }
  std::map<std::string, std::int64_t> sizes;
  for (const vexa_offline::sample_city& c : vexa_offline::sample_cities()) {
    const vexa_offline::city_file_result file = vexa_offline::make_city_file(fixtures, c);
    const fs::path dat = out / "cities" / (std::string(c.pinyin) + ".dat");
    const fs::path zip = out / "cities" / (std::string(c.adcode) + ".zip");
    if (!file.ok || !WriteAll(dat, file.bytes) || !ZipFile(zip, dat)) {
      std::fprintf(stderr, "%s: the city file or its zip could not be made (%s; is zip installed?)\n", c.name,
                   file.error.c_str());
      return 1;
    }
    const std::string bytes = ReadAll(zip);
    sizes[c.adcode] = static_cast<std::int64_t>(bytes.size());
    service.set_zip(std::string(c.adcode) + ".zip", bytes);
    std::printf("%s: %zu tiles into %zu grids, %s (%zu bytes, %zu empty tiles around), zipped %s (%zu bytes)\n", c.name,
                file.source_tiles, file.grids, dat.filename().c_str(), file.bytes.size(), file.empty_tiles,
                zip.filename().c_str(), bytes.size());
  }
  const std::string newer = "20250601";
  service.set_package_map(vexa_offline::sample_package_map(
      newer, [&](const vexa_offline::sample_city& c) { return service.zip_url(std::string(c.adcode) + ".zip"); },
      [&](const vexa_offline::sample_city& c) { return sizes[c.adcode]; }));
  std::printf("sample offline service on %s: version check, package %s, the zips with Range\n", service.base().c_str(),
              newer.c_str());

  QVMapServices& services = QVMapServices::sharedServices();
  services.setApiKey("example-key");
  services.setManifestServerAddress(service.manifest_address());
  // Map data would be asked of the same service, which counts such requests.
  services.setInternalServerAddress(service.base());
  // The network is off for map data: the data provider asks for nothing.
  platform::net::set_reachability_flags(0);
  std::printf("network off for map data\n");
  QVResources::sharedResources().setCoreBasePath((out / "data").string());
  if (QVResources::sharedResources().bundlePath().empty()) {
    std::fprintf(stderr, "Vexa.bundle is missing beside the program\n");
    return 1;
  }

  platform::dispatch::scoped_manual_clock clock;
  platform::ui::window::ptr window = platform::ui::window::make(platform::ui::screen::main().bounds());
  std::string error;
  QVMapView::ptr map = QVMapView::create(window->bounds(), &error);
  if (!map) {
    std::fprintf(stderr, "map view: %s\n", error.c_str());
    return 1;
  }
  window->add_subview(map);
  window->make_key_and_visible();
  map->setCenterCoordinate(
      QVCoordinateForMapPoint({double(vexa_tiles::kSanFranciscoX), double(vexa_tiles::kSanFranciscoY)}));
  map->setZoomLevel(15.6);
  const std::vector<int> kinds = {0, 7, 8};
  int failed = 0;
  {
    const Drawn d = vexa_tiles::draw_view_until_done(*map, kinds, 120);
    const bool written = vexa_tiles::save_window_png(*window, out / "before.png");
    std::printf("before.png     nothing installed, fresh data root: %s after %d frames -> %s\n",
                d.all_drawn ? "all drawn" : "no grid drawn", d.frames, written ? (out / "before.png").c_str() : "(not written)");
    if (d.all_drawn || !written) ++failed;
  }

  QVOfflineMap* offline = QVOfflineMap::sharedOfflineMap();
  if (offline == nullptr) {
    std::fprintf(stderr, "no offline package\n");
    return 1;
  }
  std::printf("offline package %s from the resource bundle: %zu cities\n", offline->version().c_str(),
              offline->cities().size());
  {
    std::mutex m;
    std::condition_variable cv;
    std::optional<bool> answer;
    offline->checkNewestVersion([&](bool yes) {
      std::lock_guard<std::mutex> lock(m);
      answer = yes;
      cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(m);
    cv.wait_for(lock, std::chrono::seconds(30), [&] { return answer.has_value(); });
    std::printf("version check: %s, package in use %s\n",
                !answer ? "no answer" : *answer ? "a newer package was installed" : "no newer package",
                offline->version().c_str());
    if (!answer || !*answer) ++failed;
  }
  for (const auto& c : offline->cities()) {
    std::printf("  %-14s adcode %s  file %s.dat  %lld bytes  status %lld\n", c->name().c_str(), c->adcode().c_str(),
                c->pinyin().c_str(), static_cast<long long>(c->size()), static_cast<long long>(c->itemStatus()));
  }
  QVOfflineItem::ptr sf = offline->package()->items()["06075"];
  if (!sf) {
    std::fprintf(stderr, "San Francisco is not in the package\n");
    return 1;
  }

  // San Francisco with a pause half-way and a resume.
  Reports reports;
  const std::int64_t half = sf->size() / 2;
  service.set_fault("06075.zip", {vexa_offline::zip_fault::stall_after, half});
  std::printf("  download (paused after %lld bytes)\n", static_cast<long long>(half));
  offline->downloadItem(sf, true, reports.block());
  reports.waitFor([&] { return reports.received() >= half; });
  offline->pauseItem(sf);
  service.release_stalls();
  std::printf("  paused: status %lld, %lld bytes kept\n", static_cast<long long>(sf->itemStatus()),
              static_cast<long long>(sf->downloadedSize()));
  service.set_fault("06075.zip", {});
  std::printf("  resume\n");
  offline->downloadItem(sf, true, reports.block());
  reports.waitFor([&] { return reports.ends() >= 2; });
  const auto requests = service.zip_requests();
  for (const auto& r : requests) std::printf("  request %s  Range: %s  User-Agent: %s\n", r.path.c_str(), r.range.c_str(), r.user_agent.c_str());
  const bool installed = sf->itemStatus() == QVOfflineItemStatusInstalled;
  std::printf("  %s: status %lld, %s %s\n", sf->name().c_str(), static_cast<long long>(sf->itemStatus()),
              offline->vmapFilePathForItem(*sf).value_or("").c_str(),
              fs::exists(offline->vmapFilePathForItem(*sf).value_or("")) ? "installed" : "missing");
  if (!installed) ++failed;

  // The engine opens the offline folder again.
  map->reloadMap();
  const int before = service.other_requests();
  {
    const Drawn d = vexa_tiles::draw_view_until_done(*map, kinds, 3000);
    const bool written = vexa_tiles::save_window_png(*window, out / "offline.png");
    std::printf("offline.png    San Francisco from its offline file: %s after %d frames -> %s\n",
                d.all_drawn ? "all drawn" : "NOT all drawn", d.frames, written ? (out / "offline.png").c_str() : "(not written)");
    if (!d.all_drawn || !written) ++failed;
  }
  const int fetched = service.other_requests() - before;
  std::printf("grids fetched over HTTP while offline: %d\n", fetched);
  if (fetched != 0) ++failed;
  std::printf("%s\n", mvt_convert::kAttribution);
  return failed == 0 ? 0 : 1;
}
