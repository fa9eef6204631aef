#pragma once
// Offline maps: the host's entry point. The manager holds the offline
// package, downloads an item's zip with the resumable downloader (one
// transfer at a time), expands it safely into the engine's offline folder,
// keeps each item's status and the package file current, and reports every
// step of a download to the callback passed with the request. After a city
// was installed or removed the host calls the map view's reloadMap, and the
// engine opens the offline folder again.
//
// Files under the data root: "cache/offline/offlinePackage.plist" (the
// package, rewritten through a temporary file after every end of a download,
// deletion, clearing and package replacement), "cache/offline/cachedFile/
// <adcode>.zip" (downloads, partial or whole) and "vmap/<pinyin>.dat" (the
// engine's city files).
//
// One manager owns its offline folder ("cache/offline" under the data
// root) for as long as it lives: it holds the system's lock (flock) on that
// folder, taken before set-up changes anything. A second manager on the
// same folder, in this process or another (two copies of a host on one data
// root), is refused with error -7 and a log line, and changes nothing.
//
// Installs run one at a time (downloads may run side by side): each holds
// the offline folder's staging and journal from the expansion until the
// package file records it. A delete waits only for an install of its own
// cities; a newer package replaces the one in use only once every running
// download has ended (its install included), so no install finishes on an
// item of a package no longer in use. A city's zip may write its own city file (a file,
// taking the place of a folder left there) and files of its own, never
// another city's file nor a name the engine reads as one ("<city>.zip",
// ".zip.tmp", ".dat.tmp" beside a city file hide it), nor the folder's own
// "CACHEDIR.TAG". Such names left by older kits go at set-up, on delete and
// on a new install of their city. When the package file cannot record an
// install (a full disk), the end is reported as 7 with error -6 and the
// journal stays: the next install or start records it.
//
// Names from the package become path components only when they are one
// safe component ([0-9A-Za-z_-]+, at most 64 characters); an item whose
// adcode or pinyin is not is never downloaded or deleted (one log line).
//
// Threads: host calls on the main thread. Reports come on the thread that
// makes them: the start (0) on the caller's, the transfer's (1, 2, 3, 5, 6,
// 7) on the downloader's worker, a cancel's (4) on the cancelling thread;
// the newer-package check answers on a background thread. Items, the
// package and the running downloads are guarded by the offline model's one
// recursive lock; no report is made while it is held. A download's reports
// are made one at a time: the start first, nothing after its end (a pause
// waits for a report under way on the worker). While a check replaces the
// package, downloads are refused (status 7, code -5).
//
// Ownership: sharedOfflineMap lives with the process (null if set-up failed); create() is owned; a downloader is not.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mapkit/services/mapkit_error.hpp"
#include "mapkit/services/offline/qv_offline_package.hpp"

class QVDownloader;
class QVDownloaderOperation;
class QVOfflineCityAggregateOld;

enum QVOfflineMapDownloadStatus : int {
  QVOfflineMapDownloadStatusStart = 0,
  QVOfflineMapDownloadStatusWaiting = 1,
  QVOfflineMapDownloadStatusProgress = 2,
  QVOfflineMapDownloadStatusCompleted = 3,
  QVOfflineMapDownloadStatusCancelled = 4,
  QVOfflineMapDownloadStatusUnzip = 5,
  QVOfflineMapDownloadStatusFinished = 6,
  QVOfflineMapDownloadStatusError = 7,
};

inline constexpr const char* QVOfflineMapDownloadReceivedSizeKey = "QVOfflineMapDownloadReceivedSizeKey";
inline constexpr const char* QVOfflineMapDownloadExpectedSizeKey = "QVOfflineMapDownloadExpectedSizeKey";
inline constexpr const char* QVOfflineMapErrorDomain = "QVOfflineMapErrorDomain";
// The application's memory warning (the package index is dropped on it).
inline constexpr const char* QVApplicationDidReceiveMemoryWarningNotification =
    "application_did_receive_memory_warning";

// What comes with a report: nothing, the progress map or an error.
struct QVOfflineMapInfo {
  std::map<std::string, std::int64_t> progress;
  std::optional<mapkit::Error> error;
  bool empty() const { return progress.empty() && !error; }
};

using QVOfflineMapDownloadBlock =
    std::function<void(const QVOfflineItem::ptr& item, QVOfflineMapDownloadStatus status, const QVOfflineMapInfo& info)>;

class QVOfflineMap {
 public:
  struct Paths {
    std::string coreCachePath;     // the engine cache folder; the manager's is its "offline"
    std::string offlineDataPath;   // the engine's offline city folder
    std::string bundledPackagePath;  // the resource bundle's package file; empty when none
  };

  // The single manager, made on first use from the resources' folders; none
  // when set-up fails (no package at all), for the life of the process, and
  // none while another manager owns the offline folder (asked again at each
  // call).
  static QVOfflineMap* sharedOfflineMap();
  // A manager of its own folders (tests, tools); none when set-up fails,
  // with the reason in `error` when given (-7: another manager owns the
  // offline folder, or it cannot be locked; -1: no package at all).
  static std::unique_ptr<QVOfflineMap> create(const Paths& paths, QVDownloader* downloader = nullptr,
                                              mapkit::Error* error = nullptr);
  // Cancels the downloads and waits for their ends and a running check.
  ~QVOfflineMap();
  QVOfflineMap(const QVOfflineMap&) = delete;
  QVOfflineMap& operator=(const QVOfflineMap&) = delete;

  std::vector<std::shared_ptr<QVOfflineProvince>> provinces() const;
  std::vector<std::shared_ptr<QVOfflineItemMunicipality>> municipalities() const;
  std::shared_ptr<QVOfflineItemNationWide> nationWide() const;
  std::string version() const;
  // The municipalities, then each province's cities.
  std::vector<std::shared_ptr<QVOfflineCity>> cities() const;
  QVOfflinePackage::ptr package() const;

  void downloadItem(const QVOfflineItem::ptr& item, bool shouldContinueWhenAppEntersBackground,
                    QVOfflineMapDownloadBlock downloadBlock);
  bool isDownloadingForItem(const QVOfflineItem::ptr& item) const;
  void pauseItem(const QVOfflineItem::ptr& item);
  void cancelAll();
  // Stops the item's download and deletes its files (each city's for a
  // province). False when a file cannot be removed (a read-only folder):
  // a city whose file stays keeps its status, one whose zip stays is 1.
  bool deleteItem(const QVOfflineItem::ptr& item);
  void clearDisk();
  void clearCache();
  void checkNewestVersion(std::function<void(bool)> callback);
  bool checkNewestVersionIsRunning() const { return m_checkRunning.load(); }

  // Paths of an item's zip and city file; none for an item whose adcode
  // (or pinyin) is not one safe component.
  std::optional<std::string> cachedFilePathForItem(const QVOfflineItem& item) const;
  std::optional<std::string> vmapFilePathForItem(const QVOfflineItem& item) const;
  static std::uint64_t fileSizeForPath(const std::string& path);
  static QVOfflineMapInfo progressInfoWithReceivedSize(std::int64_t received, std::int64_t expected);
  // Expands the zip of the item of `adcode` into the offline folder, all
  // or nothing (error -3 or -4); the zip is deleted either way. Refused: an
  // entry that is another city's file, and a zip that expands beyond the
  // bound of expandedBoundForItem.
  bool unzipDownloadedFile(const std::string& path, const std::string& adcode, mapkit::Error* error);
  // The most bytes an item's zip may expand to: 32 times its size, at
  // least 1 MiB; the general cap (4 GiB) for an item of unknown size.
  static std::uint64_t expandedBoundForItem(const QVOfflineItem& item);
  static constexpr std::uint64_t kExpansionRatio = 32;
  static constexpr std::uint64_t kMinExpandedBound = std::uint64_t(1) << 20;

  std::string basePath() const { return m_basePath; }
  std::string cachedFilePath() const { return m_cachedFilePath; }
  std::string vmapPath() const { return m_vmapPath; }
  std::string packageFilePath() const;

  // Older kits' data ("cityAggregate.plist"): merged into a package that
  // comes from the resource bundle, once, then deleted.
  void makeCompatibilityToPackage(const QVOfflinePackage::ptr& package);
  void packageMakeCompatibilityWithCityAggregate(const QVOfflinePackage::ptr& package,
                                                 const QVOfflineCityAggregateOld& aggregate);
  std::optional<std::string> cachedFilePathForCityCode(const std::string& cityCode) const;

  // Old names, forwarded.
  std::vector<std::shared_ptr<QVOfflineCity>> offlineCities() const { return cities(); }
  void downloadCity(const QVOfflineItem::ptr& city, QVOfflineMapDownloadBlock block) {
    downloadCity(city, false, std::move(block));
  }
  void downloadCity(const QVOfflineItem::ptr& city, bool background, QVOfflineMapDownloadBlock block) {
    downloadItem(city, background, std::move(block));
  }
  bool isDownloadingForCity(const QVOfflineItem::ptr& city) const { return isDownloadingForItem(city); }
  void pause(const QVOfflineItem::ptr& city) { pauseItem(city); }

  // Whether a name may become one path component of the offline files.
  static bool isSafeComponent(const std::string& name);

 private:
  struct Download;
  class InstallTurn;
  enum class Deleted { gone, cityFileStays, zipStays };
  QVOfflineMap(const Paths& paths, QVDownloader* downloader);
  bool setup(mapkit::Error* error);
  bool takeOwnership(mapkit::Error* error);
  bool recoverInstall();
  void removeMarkersForItem(const QVOfflineItem& item);
  void removeStagingLeftovers();
  bool reconcileWithFiles();
  void setupStatus();
  bool writePackage();
  void downloadOne(const QVOfflineItem::ptr& item, bool background, const QVOfflineMapDownloadBlock& block);
  void onCompleted(const std::shared_ptr<Download>& d, const std::optional<mapkit::Error>& error);
  void onCancelled(const std::shared_ptr<Download>& d);
  void setStatusAfterRefusedZip(const QVOfflineItem::ptr& item);
  void executeComplete(const std::shared_ptr<Download>& d, QVOfflineMapDownloadStatus status,
                       const QVOfflineMapInfo& info);
  // The end of a download whose city files are in place: recorded, then
  // reported (7 with error -6 when the package file cannot record it).
  void finishInstall(const std::shared_ptr<Download>& d, InstallTurn& turn, QVOfflineMapInfo info);
  // The end report, then the download leaves the running ones.
  void reportEnd(const std::shared_ptr<Download>& d, QVOfflineMapDownloadStatus status, const QVOfflineMapInfo& info);
  // The zip checked against the item's size, then expanded.
  bool installZip(const QVOfflineItem::ptr& item, const std::string& zip, mapkit::Error* error);
  // Per city (by adcode): whether its files went.
  void deleteFilesForItem(const QVOfflineItem::ptr& item, std::map<std::string, Deleted>& outcome);
  bool removeLeftoversForItem(const QVOfflineItem::ptr& item);
  // The adcodes of the item's cities (the item's own for a city).
  static std::vector<std::string> cityCodes(const QVOfflineItem::ptr& item);
  bool deleteFileAtPath(const std::string& path);
  bool clearAndReconstructDirectoryAtPath(const std::string& path);
  void resetItemStatusForItem(const QVOfflineItem::ptr& item, const std::map<std::string, Deleted>& outcome);
  void updateItemStatusToNoneIncludingCached(bool includingCached);
  void checkoutNewestPackage(std::function<void(bool)> callback);
  void finishCheck(const std::function<void(bool)>& callback, bool outcome);
  void mergeFrom(const QVOfflinePackage::ptr& oldPackage, const QVOfflinePackage::ptr& newPackage);
  std::shared_ptr<QVDownloaderOperation> runningOperation(const std::string& adcode) const;

  Paths m_paths;
  QVDownloader* m_downloader;
  std::string m_basePath, m_cachedFilePath, m_vmapPath;
  QVOfflinePackage::ptr m_package;
  std::map<std::string, std::shared_ptr<Download>> m_runningOperations;
  std::atomic<bool> m_checkRunning{false};
  std::uint64_t m_memoryObserver = 0;
  // The cities whose install holds the install turn, under the model lock;
  // `m_ended` is told (under it) when one leaves it and when a download
  // leaves the running ones.
  std::set<std::string> m_installing;
  std::condition_variable_any m_ended;
  // The offline folder, held under the system's lock while this manager lives.
  int m_ownerFd = -1;
  int m_ownerPid = -1;  // the process that took the lock
};
