#include "mapkit/services/offline/qv_offline_map.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "mapkit/services/offline/qv_downloader.hpp"
#include "mapkit/services/offline/qv_offline_unzip.hpp"
#include "mapkit/services/qv_map_manifest.hpp"
#include "mapkit/services/qv_map_services.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "mapkit/services/qv_system_log.hpp"
#include "platform/ui/application.hpp"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

using Guard = std::unique_lock<std::recursive_mutex>;

constexpr std::size_t kMaxComponent = 64;

mapkit::Error offlineError(long code, const std::string& adcode) {
  const char* what = code == -3   ? "Open Zip File"
                     : code == -4 ? "Expand File"
                     : code == -6 ? "Save Package"
                                  : "Package Update Running";
  return {QVOfflineMapErrorDomain, code, "Error: adcode = " + adcode + " " + what};
}

// The offline folder is another manager's (here or in another process), or
// cannot be locked at all.
constexpr long kOfflineFolderInUse = -7;

// Installs share the offline folder's staging and its journal: one at a
// time in the process, from the expansion until the package records it.
// Taken before the model lock, never inside it (see InstallTurn).
std::mutex& installLock() {
  static std::mutex lock;
  return lock;
}

// Beside a city's file, names that the engine takes as an install under way.
constexpr const char* kMarkerTails[] = {".zip", ".zip.tmp", ".dat.tmp"};

// A failed internal check: logged, never fatal.
void internalCheck(const std::string& message) { mapkit::SystemLog("offline check failed: " + message); }

std::string fileSystemError(const std::error_code& ec) { return ec.message(); }

}  // namespace

// One download as the manager follows it.
struct QVOfflineMap::Download {
  QVOfflineItem::ptr item;
  QVOfflineMapDownloadBlock block;
  std::string target;
  std::int64_t resumeOffset = 0;  // under the model lock
  std::shared_ptr<QVDownloaderOperation> operation;
  // Every report of the download is made holding it (never the model
  // lock): the start, while the download is entered, before any of the
  // transfer's; none after its end, even a progress report the worker was
  // about to make when a cancel on another thread ended it. Recursive: a
  // host may pause the item from a report.
  std::recursive_mutex reportGate;
  bool ended = false;  // under reportGate
};

// One install's turn: the install lock, and its city marked as being
// installed (under the model lock) for as long as it is held, so that a
// delete of that city waits for it while a delete of another city does not.
class QVOfflineMap::InstallTurn {
 public:
  InstallTurn(QVOfflineMap& map, std::string adcode) : m_map(map), m_adcode(std::move(adcode)), m_lock(installLock()) {
    Guard g(QVOfflineModelLock());
    m_map.m_installing.insert(m_adcode);
  }
  ~InstallTurn() { release(); }
  InstallTurn(const InstallTurn&) = delete;
  InstallTurn& operator=(const InstallTurn&) = delete;
  void release() {
    if (!m_lock.owns_lock()) return;
    {
      Guard g(QVOfflineModelLock());
      m_map.m_installing.erase(m_adcode);
      m_map.m_ended.notify_all();
    }
    m_lock.unlock();
  }

 private:
  QVOfflineMap& m_map;
  std::string m_adcode;
  std::unique_lock<std::mutex> m_lock;
};

bool QVOfflineMap::isSafeComponent(const std::string& name) {
  return name.size() <= kMaxComponent && vx_is_safe_name(name);
}

QVOfflineMap* QVOfflineMap::sharedOfflineMap() {
  // Made once; a failed set-up answers none for the rest of the process,
  // but for an offline folder another manager owns (a second copy of the
  // host): that one is asked again at the next call, so the folder is taken
  // once its owner has gone. Never destroyed: transfers may still report
  // while the process ends.
  static std::mutex lock;
  static QVOfflineMap* shared = nullptr;
  static bool failedForGood = false;
  std::lock_guard<std::mutex> g(lock);
  if (shared != nullptr || failedForGood) return shared;
  QVResources& r = QVResources::sharedResources();
  Paths paths;
  paths.coreCachePath = r.coreCachePath();
  paths.offlineDataPath = r.offlineDataPath();
  paths.bundledPackagePath = r.offlinePackagePath().value_or("");
  mapkit::Error error;
  shared = create(paths, nullptr, &error).release();
  if (shared == nullptr && error.code != kOfflineFolderInUse) failedForGood = true;
  return shared;
}

std::unique_ptr<QVOfflineMap> QVOfflineMap::create(const Paths& paths, QVDownloader* downloader, mapkit::Error* error) {
  std::unique_ptr<QVOfflineMap> m(new QVOfflineMap(paths, downloader));
  if (!m->setup(error)) return nullptr;
  return m;
}

QVOfflineMap::QVOfflineMap(const Paths& paths, QVDownloader* downloader)
    : m_paths(paths), m_downloader(downloader != nullptr ? downloader : &QVDownloader::sharedDownloader()) {}

QVOfflineMap::~QVOfflineMap() {
  if (m_memoryObserver != 0) platform::ui::notification_center::shared().remove_observer(m_memoryObserver);
  cancelAll();
  // The transfer callbacks and a running check hold this manager: wait for
  // them to end.
  std::vector<std::shared_ptr<QVDownloaderOperation>> ops;
  {
    Guard g(QVOfflineModelLock());
    for (auto& [code, d] : m_runningOperations) ops.push_back(d->operation);
  }
  for (auto& op : ops) op->waitUntilFinished(std::chrono::seconds(60));
  for (int i = 0; i < 6000 && m_checkRunning.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (m_ownerFd >= 0) {
    // Let go explicitly: a child forked from the host (without exec) shares
    // the open folder, and closing alone would keep the folder owned for as
    // long as that child lives. A child's copy never lets go of its
    // parent's lock.
    if (::getpid() == m_ownerPid) ::flock(m_ownerFd, LOCK_UN);
    ::close(m_ownerFd);
  }
}

bool QVOfflineMap::takeOwnership(mapkit::Error* error) {
  // The lock is on the folder itself: the manager cannot live without it
  // (its package file is there), no file of the lock's own can go away
  // while it is held, and the system drops it with a killed process. Opened
  // without blocking and without following a link; any failure refuses.
  auto refuse = [&](const std::string& why) {
    const std::string line = "QVOfflineMap: the offline folder " + m_basePath + " " + why +
                             "; this offline manager is refused and changes nothing";
    mapkit::SystemLog(line);
    if (error != nullptr) *error = {QVOfflineMapErrorDomain, kOfflineFolderInUse, "Error: " + line};
    return false;
  };
  int fd;
  do {
    fd = ::open(m_basePath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return refuse(std::string("cannot be opened: ") + std::strerror(errno));
  int r;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return refuse("is owned by another offline manager (in this process or another)");
    return refuse(std::string("cannot be locked: ") + std::strerror(err));
  }
  m_ownerFd = fd;
  m_ownerPid = ::getpid();
  return true;
}

std::string QVOfflineMap::packageFilePath() const { return (fs::path(m_basePath) / "offlinePackage.plist").string(); }

bool QVOfflineMap::setup(mapkit::Error* error) {
  // setupBasePath
  m_basePath = (fs::path(m_paths.coreCachePath) / "offline").string();
  m_cachedFilePath = (fs::path(m_basePath) / "cachedFile").string();
  m_vmapPath = fs::path(m_paths.offlineDataPath).string();
  std::error_code ec;
  // The folder the lock is held on: made when missing (a folder that is
  // there already is left as it is), then owned before anything changes.
  fs::create_directories(m_basePath, ec);
  if (!takeOwnership(error)) return false;
  fs::create_directories(m_cachedFilePath, ec);
  if (ec) mapkit::SystemLog("-[QVOfflineMap setupBasePath]:Error Create portion path: " + fileSystemError(ec));
  createDirectoryAndForbidBackup(m_vmapPath);
  createDirectoryAndForbidBackup(m_basePath);

  // setupPackage
  Guard g(QVOfflineModelLock());
  const std::string stored = packageFilePath();
  if (fs::exists(stored, ec)) {
    m_package = QVOfflinePackage::packageWithContentsOfFile(stored);
    // A damaged file is set aside and the bundle's package used, as on a
    // first start, rather than leaving the process without offline maps.
    if (!m_package) {
      mapkit::SystemLog("QVOfflineMap: the stored package cannot be read; the bundled one is used");
      fs::rename(stored, stored + ".damaged", ec);
    }
  }
  if (!m_package) {
    auto missing = [&] {
      mapkit::SystemLog("exception: QVMapKitException: offlinePackage.plist 缺失!");
      if (error != nullptr) *error = {QVOfflineMapErrorDomain, -1, "offlinePackage.plist 缺失!"};
      return false;
    };
    if (m_paths.bundledPackagePath.empty() || !fs::exists(m_paths.bundledPackagePath, ec)) return missing();
    m_package = QVOfflinePackage::packageWithContentsOfFile(m_paths.bundledPackagePath);
    if (!m_package) return missing();
    makeCompatibilityToPackage(m_package);
    writePackage();
  }
  recoverInstall();
  removeStagingLeftovers();
  setupStatus();
  if (reconcileWithFiles()) writePackage();
  m_runningOperations.clear();
  g.unlock();

  m_memoryObserver = platform::ui::notification_center::shared().add_observer(
      QVApplicationDidReceiveMemoryWarningNotification, [this](const platform::ui::notification&) {
        Guard lock(QVOfflineModelLock());
        if (m_package) m_package->reduceMemoryUsage();
      });
  return true;
}

void QVOfflineMap::setupStatus() {
  Guard g(QVOfflineModelLock());
  QVOfflinePackage::Items items = m_package->items();
  std::set<std::string> found;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(m_cachedFilePath, fs::directory_options::none, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->path().extension() != ".zip") continue;
    fs::path rel = fs::relative(it->path(), m_cachedFilePath, ec);
    if (ec) continue;
    rel.replace_extension();
    auto item = items.find(rel.string());
    if (item == items.end()) continue;
    item->second->setItemStatus(QVOfflineItemStatusCached);
    item->second->setDownloadedSize(static_cast<std::int64_t>(fileSizeForPath(it->path().string())));
    found.insert(rel.string());
  }
  for (auto& [code, item] : items) {
    if (item->itemStatus() == QVOfflineItemStatusCached && !found.count(item->adcode()) && !item->isProvince()) {
      item->setItemStatus(QVOfflineItemStatusNone);
    }
  }
}

bool QVOfflineMap::recoverInstall() {
  // An install stopped before all its files were in place is taken back;
  // one that was complete is recorded now, as its end would have. Its
  // journal goes only once the package file records it: if that cannot be
  // written, the next attempt (the next install or start) records it.
  const QVUnzipRecovery r = QVUnzipRecover(m_vmapPath);
  if (r.rolledBack) mapkit::SystemLog("QVOfflineMap: an install stopped part-way was taken back");
  if (r.stuck) mapkit::SystemLog("QVOfflineMap: an install stopped part-way cannot be taken back whole yet; it is kept");
  if (!r.completed) return true;
  Guard g(QVOfflineModelLock());
  QVOfflinePackage::Items items = m_package->items();
  auto it = items.find(*r.completed);
  if (it != items.end() && !it->second->isProvince()) {
    if (auto zip = cachedFilePathForItem(*it->second)) {
      QVUnzipFileChange("remove the installed zip");
      deleteFileAtPath(*zip);
    }
    removeMarkersForItem(*it->second);
    it->second->setItemStatus(QVOfflineItemStatusInstalled);
    it->second->setDownloadedSize(it->second->size());
    if (!writePackage()) {
      mapkit::SystemLog("QVOfflineMap: a finished install is recorded at the next attempt");
      return false;
    }
  }
  QVUnzipFinish(m_vmapPath);
  return true;
}

void QVOfflineMap::removeMarkersForItem(const QVOfflineItem& item) {
  // The kit never makes these names; one found there (left by a zip an
  // older kit let through) hides the city from the engine, so it goes,
  // whatever it is. A link goes itself, never what it points to.
  const std::string name = item.pinyin();
  if (!isSafeComponent(name)) return;
  for (const char* tail : kMarkerTails) {
    const fs::path marker = fs::path(m_vmapPath) / (name + tail);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(marker, ec))) continue;
    mapkit::SystemLog("QVOfflineMap: a name that hid a city from the engine is removed: " + marker.filename().string());
    QVUnzipFileChange("remove a city's marker");
    fs::remove_all(marker, ec);
  }
}

void QVOfflineMap::removeStagingLeftovers() {
  // Older kits expanded each entry beside its target as "<name>.tmp"; one
  // left there would make the engine take the city as not installed. No
  // entry may have such a name, so none is a city's data.
  std::vector<fs::path> stale;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(m_vmapPath, fs::directory_options::none, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->path().filename() == kQVUnzipStagingName) {
      it.disable_recursion_pending();
      continue;
    }
    const fs::file_status st = it->symlink_status(ec);
    if (fs::is_regular_file(st) || fs::is_symlink(st)) {
      if (it->path().extension() == ".tmp") stale.push_back(it->path());
    }
  }
  for (const fs::path& p : stale) {
    mapkit::SystemLog("QVOfflineMap: a staging file left by a stopped install is removed: " + p.filename().string());
    fs::remove(p, ec);
  }
  Guard g(QVOfflineModelLock());
  for (const auto& [code, item] : m_package->items()) {
    if (!item->isProvince()) removeMarkersForItem(*item);
  }
}

bool QVOfflineMap::reconcileWithFiles() {
  // The city files decide what is installed: a city whose file is there
  // counts as installed, though of a version not known to be the newest
  // (3), and an installed one whose file is gone as not installed (unless
  // its zip made it 1 just before).
  Guard g(QVOfflineModelLock());
  bool changed = false;
  for (auto& [code, item] : m_package->items()) {
    if (item->isProvince()) continue;
    const std::optional<std::string> dat = vmapFilePathForItem(*item);
    if (!dat) continue;
    std::error_code ec;
    const bool there = fs::is_regular_file(fs::symlink_status(*dat, ec));
    const std::int64_t status = item->itemStatus();
    if (status == QVOfflineItemStatusNone && there) {
      item->setItemStatus(QVOfflineItemStatusExpired);
      changed = true;
    } else if ((status == QVOfflineItemStatusInstalled || status == QVOfflineItemStatusExpired) && !there) {
      item->setItemStatus(QVOfflineItemStatusNone);
      item->setDownloadedSize(0);
      changed = true;
    }
  }
  return changed;
}

bool QVOfflineMap::writePackage() {
  QVUnzipFileChange("write the package");
  Guard g(QVOfflineModelLock());
  if (m_package && !m_package->writeToFile(packageFilePath())) {
    mapkit::SystemLog("QVOfflineMap: the package file cannot be written: " + packageFilePath());
    return false;
  }
  return true;
}

std::vector<std::shared_ptr<QVOfflineProvince>> QVOfflineMap::provinces() const {
  Guard g(QVOfflineModelLock());
  return m_package->provinces();
}

std::vector<std::shared_ptr<QVOfflineItemMunicipality>> QVOfflineMap::municipalities() const {
  Guard g(QVOfflineModelLock());
  return m_package->municipalities();
}

std::shared_ptr<QVOfflineItemNationWide> QVOfflineMap::nationWide() const {
  Guard g(QVOfflineModelLock());
  return m_package->nationWide();
}

std::string QVOfflineMap::version() const {
  Guard g(QVOfflineModelLock());
  return m_package->version();
}

QVOfflinePackage::ptr QVOfflineMap::package() const {
  Guard g(QVOfflineModelLock());
  return m_package;
}

std::vector<std::shared_ptr<QVOfflineCity>> QVOfflineMap::cities() const {
  Guard g(QVOfflineModelLock());
  std::vector<std::shared_ptr<QVOfflineCity>> out;
  for (const auto& m : m_package->municipalities()) out.push_back(m);
  for (const auto& p : m_package->provinces()) {
    for (const auto& c : p->cities()) out.push_back(c);
  }
  return out;
}

std::optional<std::string> QVOfflineMap::cachedFilePathForItem(const QVOfflineItem& item) const {
  const std::string code = item.adcode();
  if (!isSafeComponent(code)) return std::nullopt;
  return (fs::path(m_cachedFilePath) / (code + ".zip")).string();
}

std::optional<std::string> QVOfflineMap::vmapFilePathForItem(const QVOfflineItem& item) const {
  const std::string name = item.pinyin();
  if (!isSafeComponent(name)) return std::nullopt;
  return (fs::path(m_vmapPath) / (name + ".dat")).string();
}

std::uint64_t QVOfflineMap::fileSizeForPath(const std::string& path) {
  if (path.empty()) return 0;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

QVOfflineMapInfo QVOfflineMap::progressInfoWithReceivedSize(std::int64_t received, std::int64_t expected) {
  QVOfflineMapInfo info;
  info.progress[QVOfflineMapDownloadReceivedSizeKey] = received;
  info.progress[QVOfflineMapDownloadExpectedSizeKey] = expected;
  return info;
}

std::shared_ptr<QVDownloaderOperation> QVOfflineMap::runningOperation(const std::string& adcode) const {
  Guard g(QVOfflineModelLock());
  auto it = m_runningOperations.find(adcode);
  return it == m_runningOperations.end() ? nullptr : it->second->operation;
}

// ---- downloads ----

bool QVOfflineMap::isDownloadingForItem(const QVOfflineItem::ptr& item) const {
  if (!item) return false;
  Guard g(QVOfflineModelLock());
  if (!item->isProvince()) return m_runningOperations.count(item->adcode()) != 0;
  bool downloading = false;
  for (const auto& city : std::static_pointer_cast<QVOfflineProvince>(item)->cities()) {
    if (m_runningOperations.count(city->adcode())) {
      downloading = true;
    } else if (city->itemStatus() != QVOfflineItemStatusInstalled) {
      return false;
    }
  }
  return downloading;
}

void QVOfflineMap::downloadItem(const QVOfflineItem::ptr& item, bool shouldContinueWhenAppEntersBackground,
                                QVOfflineMapDownloadBlock downloadBlock) {
  if (!item || isDownloadingForItem(item) || item->itemStatus() == QVOfflineItemStatusInstalled) return;
  if (item->isProvince()) {
    for (const auto& city : std::static_pointer_cast<QVOfflineProvince>(item)->cities()) {
      downloadItem(city, shouldContinueWhenAppEntersBackground, downloadBlock);
    }
    return;
  }
  downloadOne(item, shouldContinueWhenAppEntersBackground, downloadBlock);
}

void QVOfflineMap::downloadOne(const QVOfflineItem::ptr& item, bool background, const QVOfflineMapDownloadBlock& block) {
  // The package is being replaced: a download now would finish on an item
  // that no longer belongs to the package in use.
  auto refuse = [&] {
    QVOfflineMapInfo info;
    info.error = offlineError(-5, item->adcode());
    if (block) block(item, QVOfflineMapDownloadStatusError, info);
  };
  if (m_checkRunning.load()) {
    refuse();
    return;
  }
  const std::optional<std::string> target = cachedFilePathForItem(*item);
  if (!target || !isSafeComponent(item->pinyin())) {
    mapkit::SystemLog("QVOfflineMap: an item whose adcode or pinyin is not a safe file name is not downloaded");
    return;
  }
  auto d = std::make_shared<Download>();
  d->item = item;
  d->block = block;
  d->target = *target;
  std::unique_lock<std::recursive_mutex> gate(d->reportGate);
  {
    // The check for a running download and the entering are one step.
    Guard g(QVOfflineModelLock());
    if (m_runningOperations.count(item->adcode())) return;
    if (m_checkRunning.load()) {
      // A check began since the test above.
      g.unlock();
      gate.unlock();
      refuse();
      return;
    }
    if (item->itemStatus() == QVOfflineItemStatusCached) {
      d->resumeOffset = static_cast<std::int64_t>(fileSizeForPath(d->target));
    } else {
      // A fresh download starts from an empty file, whatever was left.
      std::error_code ec;
      fs::remove(d->target, ec);
    }
    char range[48];
    std::snprintf(range, sizeof range, "bytes=%lld-", static_cast<long long>(d->resumeOffset));
    m_downloader->setValueForHTTPHeaderField(std::string(range), "Range");
    const std::string sdk = QVMapServices::sharedServices().SDKVersion();
    m_downloader->setValueForHTTPHeaderField("VEXA SDK iOS Map " + (sdk.empty() ? sdk : sdk.substr(1)), "User-Agent");
    std::weak_ptr<Download> weak = d;
    d->operation = m_downloader->downloadWithURL(
        item->url(), d->target, background,
        [weak](std::int64_t received, std::int64_t expected) {
          auto dl = weak.lock();
          if (!dl) return;
          std::lock_guard<std::recursive_mutex> reporting(dl->reportGate);
          if (dl->ended) return;
          std::int64_t offset = 0;
          {
            Guard lock(QVOfflineModelLock());
            offset = dl->resumeOffset;
          }
          if (!dl->block) return;
          if (expected == -1) dl->block(dl->item, QVOfflineMapDownloadStatusWaiting, {});
          else dl->block(dl->item, QVOfflineMapDownloadStatusProgress,
                         progressInfoWithReceivedSize(received + offset, expected + offset));
        },
        [this, weak](const std::optional<mapkit::Error>& error) {
          if (auto dl = weak.lock()) {
            std::lock_guard<std::recursive_mutex> reporting(dl->reportGate);
            dl->ended = true;
            onCompleted(dl, error);
          }
        },
        [this, weak] {
          if (auto dl = weak.lock()) {
            std::lock_guard<std::recursive_mutex> reporting(dl->reportGate);
            dl->ended = true;
            onCancelled(dl);
          }
        },
        [weak] {
          // The server sent the whole file: the transfer counts from 0.
          if (auto dl = weak.lock()) {
            std::lock_guard<std::recursive_mutex> reporting(dl->reportGate);
            Guard lock(QVOfflineModelLock());
            dl->resumeOffset = 0;
          }
        },
        // The zip is as long as the package says and no longer.
        std::max<std::int64_t>(0, item->size()));
    if (!d->operation) {
      mapkit::SystemLog("QVOfflineMap: the item's url does not form a URL; nothing is downloaded");
      return;
    }
    m_runningOperations[item->adcode()] = d;
  }
  if (block) block(item, QVOfflineMapDownloadStatusStart, {});
}

bool QVOfflineMap::installZip(const QVOfflineItem::ptr& item, const std::string& zip, mapkit::Error* error) {
  // An earlier install whose package file could not be written is
  // recorded first; its journal must not be lost to this one.
  if (!recoverInstall()) {
    std::error_code ec;
    fs::remove(zip, ec);
    if (error != nullptr) *error = offlineError(-6, item->adcode());
    return false;
  }
  const std::int64_t size = item->size();
  const std::uint64_t length = fileSizeForPath(zip);
  if (size > 0 && length != 0 && length != static_cast<std::uint64_t>(size)) {
    // Not the file the package describes: refused before it is opened.
    mapkit::SystemLog("QVOfflineMap: the zip of " + item->adcode() + " has " + std::to_string(length) +
                      " bytes, the package says " + std::to_string(size));
    std::error_code ec;
    fs::remove(zip, ec);
    if (error != nullptr) *error = offlineError(-4, item->adcode());
    return false;
  }
  return unzipDownloadedFile(zip, item->adcode(), error);
}

std::uint64_t QVOfflineMap::expandedBoundForItem(const QVOfflineItem& item) {
  // A city's data compresses a few times over; a zip that expands far
  // beyond that is not the city the package describes (a zip bomb stops
  // at the bound). An item of unknown size is bounded by the general cap.
  const std::int64_t size = item.size();
  if (size <= 0) return QVUnzipLimits{}.maxTotalBytes;
  const auto zipBytes = static_cast<std::uint64_t>(size);
  if (zipBytes > QVUnzipLimits{}.maxTotalBytes / kExpansionRatio) return QVUnzipLimits{}.maxTotalBytes;
  return std::max<std::uint64_t>(zipBytes * kExpansionRatio, kMinExpandedBound);
}

bool QVOfflineMap::unzipDownloadedFile(const std::string& path, const std::string& adcode, mapkit::Error* error) {
  QVUnzipLimits limits;
  limits.tag = adcode;
  limits.keepUntilFinished = true;
  {
    Guard g(QVOfflineModelLock());
    QVOfflinePackage::Items items = m_package->items();
    auto self = items.find(adcode);
    const std::string own = self != items.end() && isSafeComponent(self->second->pinyin())
                                ? self->second->pinyin() + ".dat"
                                : std::string();
    if (self != items.end()) limits.maxTotalBytes = expandedBoundForItem(*self->second);
    limits.cityFolder = true;
    limits.cityFile = own;
    // The folder's own files belong to no city.
    limits.protectedNames.insert(kQVBackupTagName);
    // One city's zip never writes another city's file (nor a folder of
    // that name, which would count as its file).
    for (const auto& [code, item] : items) {
      if (item->isProvince() || code == adcode || !isSafeComponent(item->pinyin())) continue;
      const std::string name = item->pinyin() + ".dat";
      if (name != own) limits.protectedNames.insert(name);
    }
  }
  // Bounded by the disk's room as well.
  limits.maxTotalBytes = std::min<std::uint64_t>(limits.maxTotalBytes, QVSystemUtility::freeDiskSpaceForPath(m_vmapPath));
  const QVUnzipOutcome out = QVUnzipIntoFolder(path, m_vmapPath, limits);
  std::error_code ec;
  QVUnzipFileChange("remove the zip");
  fs::remove(path, ec);
  if (out.code != 0) {
    mapkit::SystemLog("QVOfflineMap: the zip of " + adcode + " is not installed: " + out.reason);
    if (error != nullptr) *error = offlineError(out.code, adcode);
    return false;
  }
  return true;
}

void QVOfflineMap::onCompleted(const std::shared_ptr<Download>& d, const std::optional<mapkit::Error>& error) {
  const QVOfflineItem::ptr& item = d->item;
  QVOfflineMapInfo info;
  if (!error) {
    if (d->block) {
      d->block(item, QVOfflineMapDownloadStatusCompleted, {});
      d->block(item, QVOfflineMapDownloadStatusUnzip, {});
    }
    InstallTurn turn(*this, item->adcode());
    mapkit::Error unzipError;
    if (installZip(item, d->target, &unzipError)) {
      finishInstall(d, turn, {});
      return;
    }
    turn.release();
    Guard g(QVOfflineModelLock());
    setStatusAfterRefusedZip(item);
    info.error = unzipError;
  } else {
    Guard g(QVOfflineModelLock());
    item->setItemStatus(QVOfflineItemStatusCached);
    item->setDownloadedSize(static_cast<std::int64_t>(fileSizeForPath(d->target)));
    info.error = error;
  }
  // A transfer that failed after its last byte: the zip is whole. (An item
  // of unknown size, 0, is never taken as whole.)
  if (item->size() > 0 && item->size() == item->downloadedSize()) {
    InstallTurn turn(*this, item->adcode());
    mapkit::Error unzipError;
    if (installZip(item, d->target, &unzipError)) {
      finishInstall(d, turn, info);
      return;
    }
    turn.release();
    setStatusAfterRefusedZip(item);
    info.error = unzipError;
  }
  executeComplete(d, QVOfflineMapDownloadStatusError, info);
}

void QVOfflineMap::finishInstall(const std::shared_ptr<Download>& d, InstallTurn& turn, QVOfflineMapInfo info) {
  // The city's files are in place. The install is finished (its journal
  // dropped) only once the package file records it; a package that cannot
  // be written is reported, and the journal stays for the next start to
  // record the install.
  {
    Guard g(QVOfflineModelLock());
    d->item->setItemStatus(QVOfflineItemStatusInstalled);
  }
  removeMarkersForItem(*d->item);
  const bool recorded = writePackage();
  if (recorded) QVUnzipFinish(m_vmapPath);
  turn.release();
  if (!recorded) {
    mapkit::SystemLog("QVOfflineMap: " + d->item->adcode() + " is in place, but the package file cannot record it");
    info.error = offlineError(-6, d->item->adcode());
    reportEnd(d, QVOfflineMapDownloadStatusError, info);
    return;
  }
  reportEnd(d, QVOfflineMapDownloadStatusFinished, info);
}

void QVOfflineMap::setStatusAfterRefusedZip(const QVOfflineItem::ptr& item) {
  // The zip is gone. A refused zip changed no file, so a city whose file
  // is still in place (an update of an installed city) stays installed,
  // with its newer version still to come (3); any other is 0.
  Guard g(QVOfflineModelLock());
  const std::optional<std::string> dat = vmapFilePathForItem(*item);
  std::error_code ec;
  const bool there = dat && fs::is_regular_file(fs::symlink_status(*dat, ec));
  item->setItemStatus(there ? QVOfflineItemStatusExpired : QVOfflineItemStatusNone);
  item->setDownloadedSize(0);
}

void QVOfflineMap::onCancelled(const std::shared_ptr<Download>& d) {
  {
    Guard g(QVOfflineModelLock());
    const auto length = static_cast<std::int64_t>(fileSizeForPath(d->target));
    d->item->setDownloadedSize(length);
    d->item->setItemStatus(length != 0 ? QVOfflineItemStatusCached : QVOfflineItemStatusNone);
  }
  executeComplete(d, QVOfflineMapDownloadStatusCancelled, {});
}

void QVOfflineMap::executeComplete(const std::shared_ptr<Download>& d, QVOfflineMapDownloadStatus status,
                                   const QVOfflineMapInfo& info) {
  writePackage();
  reportEnd(d, status, info);
}

void QVOfflineMap::reportEnd(const std::shared_ptr<Download>& d, QVOfflineMapDownloadStatus status,
                             const QVOfflineMapInfo& info) {
  if (d->block) d->block(d->item, status, info);
  Guard g(QVOfflineModelLock());
  auto it = m_runningOperations.find(d->item->adcode());
  if (it != m_runningOperations.end() && it->second == d) m_runningOperations.erase(it);
  m_ended.notify_all();
}

void QVOfflineMap::pauseItem(const QVOfflineItem::ptr& item) {
  if (!item) return;
  std::vector<std::shared_ptr<QVDownloaderOperation>> ops;
  if (item->isProvince()) {
    for (const auto& city : std::static_pointer_cast<QVOfflineProvince>(item)->cities()) {
      if (auto op = runningOperation(city->adcode())) ops.push_back(op);
    }
  } else if (auto op = runningOperation(item->adcode())) {
    ops.push_back(op);
  }
  // Outside the lock: each cancel reports on this thread, before this returns.
  for (auto& op : ops) op->cancel();
}

void QVOfflineMap::cancelAll() {
  std::vector<std::shared_ptr<QVDownloaderOperation>> ops;
  {
    Guard g(QVOfflineModelLock());
    for (auto& [code, d] : m_runningOperations) ops.push_back(d->operation);
  }
  for (auto& op : ops) op->cancel();
}

// ---- state ----

bool QVOfflineMap::deleteFileAtPath(const std::string& path) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  if (!fs::exists(st)) return true;
  // A folder in a file's place (left by a zip an older kit let through)
  // goes whole; remove_all takes a link itself away, never what it points to.
  if (fs::is_directory(st)) {
    QVUnzipFileChange("remove a folder in a file's place");
    fs::remove_all(path, ec);
    if (!ec) return true;
  } else if (fs::remove(path, ec) && !ec) {
    return true;
  }
  internalCheck("-[QVOfflineMap deleteFileAtPath:]:Occurs error " + fileSystemError(ec) + " when remove file :" + path);
  return false;
}

std::vector<std::string> QVOfflineMap::cityCodes(const QVOfflineItem::ptr& item) {
  std::vector<std::string> out;
  if (!item->isProvince()) {
    out.push_back(item->adcode());
    return out;
  }
  for (const auto& city : std::static_pointer_cast<QVOfflineProvince>(item)->cities()) out.push_back(city->adcode());
  return out;
}

void QVOfflineMap::deleteFilesForItem(const QVOfflineItem::ptr& item, std::map<std::string, Deleted>& outcome) {
  if (item->isProvince()) {
    for (const auto& city : std::static_pointer_cast<QVOfflineProvince>(item)->cities()) deleteFilesForItem(city, outcome);
    return;
  }
  const std::optional<std::string> dat = vmapFilePathForItem(*item);
  const std::optional<std::string> zip = cachedFilePathForItem(*item);
  if (!dat || !zip) {
    mapkit::SystemLog("QVOfflineMap: an item whose adcode or pinyin is not a safe file name is not deleted");
    return;
  }
  removeMarkersForItem(*item);
  if (!deleteFileAtPath(*dat)) {
    // The city file stays and serves: the city is still what it was.
    mapkit::SystemLog("QVOfflineMap: the city file of " + item->adcode() + " cannot be removed; it stays as it was");
    outcome[item->adcode()] = Deleted::cityFileStays;
    return;
  }
  if (!deleteFileAtPath(*zip)) {
    internalCheck("-[QVOfflineMap deleteFilesForItem:]: clear cached path");
    outcome[item->adcode()] = Deleted::zipStays;
    return;
  }
  outcome[item->adcode()] = Deleted::gone;
}

bool QVOfflineMap::removeLeftoversForItem(const QVOfflineItem::ptr& item) {
  // An item at 0 holds nothing; a city file or zip still there (left by a
  // re-download of an expired city that was then paused, say) goes.
  if (item->isProvince()) {
    bool all = true;
    for (const auto& city : std::static_pointer_cast<QVOfflineProvince>(item)->cities()) {
      if (city->itemStatus() == QVOfflineItemStatusNone) all = removeLeftoversForItem(city) && all;
    }
    return all;
  }
  const std::optional<std::string> dat = vmapFilePathForItem(*item);
  const std::optional<std::string> zip = cachedFilePathForItem(*item);
  removeMarkersForItem(*item);
  bool all = true;
  if (dat) all = deleteFileAtPath(*dat) && all;
  if (zip) all = deleteFileAtPath(*zip) && all;
  return all;
}

void QVOfflineMap::resetItemStatusForItem(const QVOfflineItem::ptr& item, const std::map<std::string, Deleted>& outcome) {
  // The package's entry of the item's adcode (the host may hold an item of
  // a package since replaced), and each of a province's cities, as their
  // files now are: none left gives 0, a city file that stayed keeps the
  // status, a zip that stayed gives 1 with its length (as the next start
  // would find it).
  Guard g(QVOfflineModelLock());
  QVOfflinePackage::Items items = m_package->items();
  auto it = items.find(item->adcode());
  if (it == items.end()) return;
  auto reset = [&](const QVOfflineItem::ptr& entry) {
    auto o = outcome.find(entry->adcode());
    const Deleted d = o == outcome.end() ? Deleted::gone : o->second;
    if (d == Deleted::cityFileStays) return;
    if (d == Deleted::zipStays) {
      const std::optional<std::string> zip = cachedFilePathForItem(*entry);
      entry->setItemStatus(QVOfflineItemStatusCached);
      entry->setDownloadedSize(zip ? static_cast<std::int64_t>(fileSizeForPath(*zip)) : 0);
      return;
    }
    entry->setItemStatus(QVOfflineItemStatusNone);
  };
  if (!it->second->isProvince()) {
    reset(it->second);
    return;
  }
  const auto province = std::static_pointer_cast<QVOfflineProvince>(it->second);
  for (const auto& city : province->cities()) reset(city);
  if (province->cities().empty()) province->setItemStatus(QVOfflineItemStatusNone);
  else province->updateItemStatus();
}

bool QVOfflineMap::deleteItem(const QVOfflineItem::ptr& item) {
  if (!item) return true;
  pauseItem(item);
  Guard g(QVOfflineModelLock());
  // Not while an install of one of its cities changes their files (a
  // cancel cannot stop an install); installs of other cities go on.
  const std::vector<std::string> codes = cityCodes(item);
  m_ended.wait(g, [&] {
    for (const std::string& code : codes) {
      if (m_installing.count(code) != 0) return false;
    }
    return true;
  });
  if (item->itemStatus() == QVOfflineItemStatusNone) return removeLeftoversForItem(item);
  std::map<std::string, Deleted> outcome;
  deleteFilesForItem(item, outcome);
  resetItemStatusForItem(item, outcome);
  writePackage();
  forbidBackup(m_vmapPath);
  forbidBackup(m_basePath);
  for (const auto& [code, d] : outcome) {
    if (d != Deleted::gone) return false;
  }
  return true;
}

bool QVOfflineMap::clearAndReconstructDirectoryAtPath(const std::string& path) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  if (!fs::exists(st)) {
    fs::create_directories(path, ec);
    return !ec;
  }
  if (!fs::is_directory(st)) {
    internalCheck("-[QVOfflineMap clearAndReconstructDirectoryAtPath:]: parameter path: " + path +
                  ", is not a directory.");
  }
  // remove_all takes a link itself away, never what it points to.
  fs::remove_all(path, ec);
  if (ec) return false;
  fs::create_directories(path, ec);
  if (ec) {
    internalCheck("-[QVOfflineMap clearAndReconstructDirectoryAtPath:]: Creating directory occurs error: " +
                  fileSystemError(ec));
  }
  return true;
}

void QVOfflineMap::updateItemStatusToNoneIncludingCached(bool includingCached) {
  Guard g(QVOfflineModelLock());
  for (auto& [code, item] : m_package->items()) {
    if (item->itemStatus() != QVOfflineItemStatusCached || includingCached) {
      item->setItemStatus(QVOfflineItemStatusNone);
      item->setDownloadedSize(0);
    }
  }
}

void QVOfflineMap::clearDisk() {
  cancelAll();
  std::lock_guard<std::mutex> installing(installLock());
  Guard g(QVOfflineModelLock());
  if (!clearAndReconstructDirectoryAtPath(m_vmapPath)) return;
  if (!clearAndReconstructDirectoryAtPath(m_cachedFilePath)) internalCheck("-[QVOfflineMap clearDisk]: clear cached path");
  updateItemStatusToNoneIncludingCached(true);
  writePackage();
  forbidBackup(m_vmapPath);
  forbidBackup(m_basePath);
}

void QVOfflineMap::clearCache() {
  Guard g(QVOfflineModelLock());
  std::error_code ec;
  fs::remove_all(m_cachedFilePath, ec);
  if (ec) mapkit::SystemLog("-[QVOfflineMap clearCache]:Error remove portion path: " + fileSystemError(ec));
  fs::create_directories(m_cachedFilePath, ec);
  if (ec) mapkit::SystemLog("-[QVOfflineMap clearCache]:Error Create portion path: " + fileSystemError(ec));
}

// ---- the newer-package check ----

namespace {

std::int64_t integerMember(const json& result, const char* key) {
  if (!result.is_object()) return 0;
  auto it = result.find(key);
  if (it == result.end()) return 0;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number_unsigned()) return it->get<std::uint64_t>() > 0 ? 1 : 0;
  if (it->is_number_float()) return static_cast<std::int64_t>(it->get<double>() != 0);
  if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
  if (it->is_string()) {
    try {
      return std::stoll(it->get<std::string>());
    } catch (...) {
      return 0;
    }
  }
  return 0;
}

}  // namespace

void QVOfflineMap::finishCheck(const std::function<void(bool)>& callback, bool outcome) {
  // The check is over before the host hears of it, so a download the
  // callback asks for is taken.
  m_checkRunning.store(false);
  if (callback) callback(outcome);
}

void QVOfflineMap::checkNewestVersion(std::function<void(bool)> callback) {
  // The flag first, then the cancel: a download asked for in between is
  // refused, so none runs while the package is replaced.
  bool expected = false;
  if (!m_checkRunning.compare_exchange_strong(expected, true)) return;
  cancelAll();
  const std::string localVersion = version();
  const std::string apiKey = QVMapServices::sharedServices().apiKey();
  if (localVersion.empty() || apiKey.empty()) {
    // The key itself never goes to a log.
    mapkit::SystemLog("InvalidArgumentException argument {localVersion = " + localVersion +
                      ", apiKey = " + (apiKey.empty() ? "<empty>" : "<set>") + "}");
  }
  QVMapManifest::performManifestRequestWithURL(
      QVMapManifest::manifestURLToCheckMapVersion(localVersion),
      [this, callback](QVMapManifest::Result result) {
        if (!result || integerMember(*result, "update") == 0) {
          finishCheck(callback, false);
          return;
        }
        checkoutNewestPackage(callback);
      });
}

void QVOfflineMap::checkoutNewestPackage(std::function<void(bool)> callback) {
  QVMapManifest::performManifestRequestWithURL(
      QVMapManifest::manifestURLWithType(kQVMapManifestTypeOfflineMap), [this, callback](QVMapManifest::Result result) {
        const json* map = nullptr;
        if (result && result->is_object()) {
          auto outer = result->find("offlinemap_with_province_vfour");
          if (outer != result->end() && outer->is_object()) {
            auto inner = outer->find("offlinemapinfo_with_province");
            if (inner != outer->end()) map = &*inner;
          }
        }
        QVOfflinePackage::ptr fresh = map != nullptr ? QVOfflinePackage::packageWithDictionary(*map) : nullptr;
        if (fresh) {
          // A package that breaks the invariants (an item without adcode, two
          // items of one adcode) would make items unreachable: refused.
          if (std::string why = fresh->invariantError(); !why.empty()) {
            mapkit::SystemLog("QVOfflineMap: the fetched package is refused: " + why);
            fresh = nullptr;
          }
        }
        if (!fresh) {
          finishCheck(callback, false);
          return;
        }
        {
          Guard g(QVOfflineModelLock());
          // The check cancelled every download when it began and takes no
          // new one; a download whose transfer had already ended could not
          // be cancelled and is being installed. It ends first, on the
          // package it began with, so that its end is merged into the new
          // package rather than written onto an item no longer in use.
          if (!m_runningOperations.empty()) {
            mapkit::SystemLog("QVOfflineMap: the newer package waits for " + std::to_string(m_runningOperations.size()) +
                              " download(s) to end");
          }
          m_ended.wait(g, [&] { return m_runningOperations.empty(); });
          mergeFrom(m_package, fresh);
          m_package = fresh;
          m_package->invalidateItems();
          writePackage();
        }
        finishCheck(callback, true);
      });
}

void QVOfflineMap::mergeFrom(const QVOfflinePackage::ptr& oldPackage, const QVOfflinePackage::ptr& newPackage) {
  if (!oldPackage || !newPackage) return;
  Guard g(QVOfflineModelLock());
  QVOfflinePackage::Items oldItems = oldPackage->items();
  std::vector<QVOfflineItem::ptr> dropZips;
  for (auto& [code, item] : newPackage->items()) {
    if (item->isProvince()) continue;
    auto it = oldItems.find(code);
    if (it == oldItems.end() || it->second->isProvince()) continue;
    const QVOfflineItem::ptr& old = it->second;
    const std::int64_t status = old->itemStatus();
    if (status == QVOfflineItemStatusNone) continue;
    if (item->compare(*old) == QVComparisonResult::descending) {
      if (status == QVOfflineItemStatusCached) dropZips.push_back(old);
      else if (status == QVOfflineItemStatusInstalled || status == QVOfflineItemStatusExpired)
        item->setItemStatus(QVOfflineItemStatusExpired);
    } else {
      old->copyTo(*item);
    }
  }
  for (const auto& old : dropZips) {
    if (auto zip = cachedFilePathForItem(*old)) {
      std::error_code ec;
      fs::remove(*zip, ec);
    }
  }
}
