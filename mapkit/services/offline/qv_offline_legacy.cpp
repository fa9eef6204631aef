/*
 * Turns the old city archive into records and back, and merges those records into the current
 * package. Bytes become an aggregate only if the whole archive has the expected shape; the merge
 * then matches each record to a package item by city code, updates the items in memory and touches
 * the zips last. QVOfflineMap::setup starts the merge on a freshly loaded bundled package, before
 * it writes the package file and before setupStatus looks for zips by adcode, so the renamed zips
 * are found by that scan.
 */
#include "mapkit/services/offline/qv_offline_legacy.hpp"

#include <filesystem>
#include <map>
#include <system_error>

#include "mapkit/services/offline/qv_offline_map.hpp"
#include "platform/foundation/keyed_archive.hpp"

namespace fs = std::filesystem;
using platform::foundation::keyed_archiver;
using platform::foundation::keyed_unarchiver;
using namespace qv_offline_archive;

std::optional<QVOfflineCityAggregateOld> QVOfflineCityAggregateOld::cityAggregateWithContentsOfFile(
    const std::string& path) {
  // An unreadable file and a malformed archive both end as nullopt, so callers cannot tell them
  // apart.
  std::optional<std::string> bytes = readFile(path, std::size_t(64) << 20);
  if (!bytes) return std::nullopt;
  return cityAggregateWithArchiveData(*bytes);
}

std::optional<QVOfflineCityAggregateOld> QVOfflineCityAggregateOld::cityAggregateWithArchiveData(std::string_view bytes) {
  std::optional<keyed_unarchiver> top = keyed_unarchiver::open(bytes);
  if (!top) return std::nullopt;
  std::optional<keyed_unarchiver> root = top->decode_object(kRootKey);
  // The old kit's class names: today "QVOfflineCity" is another class.
  if (!root || className(*root) != "QVOfflineCityAggregate") return std::nullopt;
  std::optional<std::vector<keyed_unarchiver>> list = decodeArray(*root, "citys");
  if (!list) return std::nullopt;
  std::vector<QVOfflineCityOld> citys;
  for (const keyed_unarchiver& c : *list) {
    // One record of another class rejects the whole list, so no half-read aggregate reaches the
    // merge. Missing strings are milder: they become empty.
    if (className(c) != "QVOfflineCity") return std::nullopt;
    citys.emplace_back(c.decode_string("cityCode").value_or(""), c.decode_string("cityName").value_or(""),
                       c.decode_string("urlString").value_or(""), c.decode_integer("size"),
                       static_cast<std::int32_t>(c.decode_integer("status")), c.decode_integer("downloadedSize"));
  }
  return QVOfflineCityAggregateOld(root->decode_string("version").value_or(""), std::move(citys));
}

// Keys and class names here must stay in step with cityAggregateWithArchiveData, which refuses a
// root or city whose class differs.
std::string QVOfflineCityAggregateOld::archiveData() const {
  keyed_archiver root;
  root.encode_string(kClassKey, "QVOfflineCityAggregate");
  root.encode_string("version", version);
  std::vector<keyed_archiver> list;
  for (const QVOfflineCityOld& c : citys) {
    list.emplace_back();
    // The reference holds only until the next emplace_back, which may move the vector's elements,
    // so it is taken anew for each city.
    keyed_archiver& a = list.back();
    a.encode_string(kClassKey, "QVOfflineCity");
    a.encode_string("cityCode", c.cityCode);
    a.encode_string("cityName", c.cityName);
    a.encode_string("urlString", c.urlString);
    a.encode_integer("size", c.size);
    a.encode_integer("status", c.status);
    a.encode_integer("downloadedSize", c.downloadedSize);
  }
  encodeArray(root, "citys", list);
  keyed_archiver top;
  top.encode_object(kRootKey, root);
  return top.bytes();
}

bool QVOfflineCityAggregateOld::writeToFile(const std::string& path) const {
  if (path.empty()) return false;
  return writeFileAtomically(path, archiveData());
}

// ---- the migration ----

std::optional<std::string> QVOfflineMap::cachedFilePathForCityCode(const std::string& cityCode) const {
  // Old city codes come from a file and become part of a path, hence the check before joining.
  if (!isSafeComponent(cityCode)) return std::nullopt;
  return (fs::path(m_cachedFilePath) / (cityCode + ".zip")).string();
}

void QVOfflineMap::makeCompatibilityToPackage(const QVOfflinePackage::ptr& package) {
  if (!package) return;
  const std::string file = (fs::path(m_basePath) / "cityAggregate.plist").string();
  std::error_code ec;
  if (!fs::exists(file, ec)) return;
  if (std::optional<QVOfflineCityAggregateOld> aggregate = QVOfflineCityAggregateOld::cityAggregateWithContentsOfFile(file)) {
    packageMakeCompatibilityWithCityAggregate(package, *aggregate);
  }
  // Gone whatever the merge did, so it runs once.
  fs::remove(file, ec);
}

void QVOfflineMap::packageMakeCompatibilityWithCityAggregate(const QVOfflinePackage::ptr& package,
                                                             const QVOfflineCityAggregateOld& aggregate) {
  if (!package) return;
  // setup already holds this lock when it gets here; the mutex is recursive, so taking it again
  // does not deadlock.
  std::lock_guard<std::recursive_mutex> g(QVOfflineModelLock());
  // Text comparison: package "2" against aggregate "1" gives a positive order, meaning the package
  // is newer; equal texts give 0.
  const int order = package->version().compare(aggregate.version);
  QVOfflinePackage::Items byCode = package->cityCodeItems();
  std::vector<std::string> removals;
  // Keyed by the old path, so a city code listed twice yields one rename, with the later record's
  // target.
  std::map<std::string, std::string> moves;
  for (const QVOfflineCityOld& old : aggregate.citys) {
    // Codes that are not one safe component never name a file.
    const std::optional<std::string> oldZip = cachedFilePathForCityCode(old.cityCode);
    // An empty city code matches no item, even if the package has an entry under an empty key.
    auto found = old.cityCode.empty() ? byCode.end() : byCode.find(old.cityCode);
    const QVOfflineItem::ptr city = found == byCode.end() ? nullptr : found->second;
    if (order > 0) {
      // The package is newer: partial downloads of older data go, installed
      // cities are offered the new version.
      if (old.status == QVOfflineItemStatusCached) {
        if (oldZip) removals.push_back(*oldZip);
      } else if ((old.status == QVOfflineItemStatusInstalled || old.status == QVOfflineItemStatusExpired) && city) {
        city->setItemStatus(QVOfflineItemStatusExpired);
      }
      continue;
    }
    if (city) {
      city->setItemStatus(old.status);
      city->setDownloadedSize(old.downloadedSize);
      // At equal versions the package's own url, name and size stand. When the old data is newer
      // they come from the record, so that the carried status and partial zip go with the url and
      // size they belong to.
      if (order < 0) {
        city->setUrl(old.urlString);
        city->setName(old.cityName);
        city->setSize(old.size);
      }
      if (old.status == QVOfflineItemStatusCached && oldZip) {
        // downloadOne resumes from the length of the zip named by adcode. With city code 131 and
        // adcode 110000, 131.zip must become 110000.zip or the download starts again from byte 0.
        if (std::optional<std::string> newZip = cachedFilePathForItem(*city)) moves[*oldZip] = *newZip;
      }
    } else if (old.status == QVOfflineItemStatusCached && oldZip) {
      // With no item to claim it, setupStatus could not match this zip to a city.
      removals.push_back(*oldZip);
    }
  }
  std::error_code ec;
  // Removals come before renames: an old code may equal another city's adcode, and removing later
  // would delete the zip just moved there. Errors are not fatal; a city left at cached without its
  // zip is set back to none by setupStatus.
  for (const std::string& path : removals) fs::remove(path, ec);
  for (const auto& [from, to] : moves) fs::rename(from, to, ec);
}
