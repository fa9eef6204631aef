#pragma once
// The offline package: the catalogue of what can be downloaded for offline
// use, provinces with their cities, municipalities and one nation-wide item.
// Built from the package map the configuration service sends (JSON), kept on
// disk as a keyed archive, indexed by administrative code and by city code.
//
// Archive: the root object under "root"; every object carries its class name
// under "$class" (the type tag), arrays are objects of class "NSArray" with
// "count" and their elements under "0", "1", ... Decoding checks each tag
// and bounds every count by the entries present, and refuses the whole file
// on anything it cannot read.
//
// Threads: items are read by the host on the main thread and changed by the
// offline manager on its transfer, cancelling and background threads. Every
// field access takes the offline model's one recursive lock
// (QVOfflineModelLock), which the manager also holds across its changes, so
// a reader never sees a field half written.
//
// Ownership: items are shared between the package and the caller, under QVOfflineModelLock.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace platform::foundation {
class keyed_archiver;
class keyed_unarchiver;
}  // namespace platform::foundation

// The item status: nothing on disk, a zip in the cached-file folder,
// installed, installed with a newer version offered.
enum QVOfflineItemStatus : std::int64_t {
  QVOfflineItemStatusNone = 0,
  QVOfflineItemStatusCached = 1,
  QVOfflineItemStatusInstalled = 2,
  QVOfflineItemStatusExpired = 3,
};

enum class QVComparisonResult { ascending = -1, same = 0, descending = 1 };

std::recursive_mutex& QVOfflineModelLock();

class QVOfflineProvince;

class QVOfflineItem : public std::enable_shared_from_this<QVOfflineItem> {
 public:
  using ptr = std::shared_ptr<QVOfflineItem>;
  QVOfflineItem() = default;
  virtual ~QVOfflineItem() = default;
  QVOfflineItem(const QVOfflineItem&) = delete;
  QVOfflineItem& operator=(const QVOfflineItem&) = delete;

  // Builds an item of this class from an item map (null: every text empty,
  // every number 0).
  static ptr itemWithDictionary(const nlohmann::json* map);

  // The type tag recorded in archives.
  virtual const char* className() const { return "QVOfflineItem"; }
  virtual bool isCity() const { return false; }
  virtual bool isProvince() const { return false; }
  virtual bool isCommonCity() const { return false; }

  std::string url() const;
  void setUrl(std::string v);
  std::string name() const;
  void setName(std::string v);
  std::string jianpin() const;
  void setJianpin(std::string v);
  std::string pinyin() const;
  void setPinyin(std::string v);
  std::string adcode() const;
  void setAdcode(std::string v);
  std::string version() const;
  void setVersion(std::string v);
  std::int64_t size() const;
  void setSize(std::int64_t v);
  virtual std::int64_t itemStatus() const;
  virtual void setItemStatus(std::int64_t v);
  std::int64_t downloadedSize() const;
  void setDownloadedSize(std::int64_t v);

  // The versions compared as text, character by character ("9" is greater
  // than "10"): stored packages rely on this order.
  QVComparisonResult compare(const QVOfflineItem& other) const;
  // Sets all nine fields on `other` through its setters (a city also its
  // city code).
  virtual void copyTo(QVOfflineItem& other) const;

  virtual nlohmann::json descriptionDictionary() const;
  std::string description() const;

  virtual void encode(platform::foundation::keyed_archiver& out) const;
  // The item of the tag's class, or none for an unknown tag or a province
  // whose cities do not decode.
  static ptr decode(const platform::foundation::keyed_unarchiver& in);

 protected:
  // Sets the fields from the map (numbers as numbers or decimal text).
  virtual void performInitializationWithDictionary(const nlohmann::json* map);
  virtual void decodeFields(const platform::foundation::keyed_unarchiver& in);

  std::string m_url, m_name, m_jianpin, m_pinyin, m_adcode, m_version;
  std::int64_t m_size = 0;
  std::int64_t m_itemStatus = 0;
  std::int64_t m_downloadedSize = 0;

  template <class T>
  friend std::shared_ptr<T> QVOfflineMakeItem(const nlohmann::json* map);
};

// An item with a city code.
class QVOfflineCity : public QVOfflineItem {
 public:
  const char* className() const override { return "QVOfflineCity"; }
  bool isCity() const override { return true; }
  // The empty text when none was set.
  std::string cityCode() const;
  void setCityCode(std::string v);
  // Old-style names.
  std::string cityName() const { return name(); }
  std::string urlString() const { return url(); }
  std::int32_t status() const { return static_cast<std::int32_t>(itemStatus()); }

  void copyTo(QVOfflineItem& other) const override;
  nlohmann::json descriptionDictionary() const override;
  void encode(platform::foundation::keyed_archiver& out) const override;

 protected:
  void performInitializationWithDictionary(const nlohmann::json* map) override;
  void decodeFields(const platform::foundation::keyed_unarchiver& in) override;
  std::string m_cityCode;
};

// A city of a province: a status change makes the province derive its own.
class QVOfflineItemCommonCity : public QVOfflineCity {
 public:
  const char* className() const override { return "QVOfflineItemCommonCity"; }
  bool isCommonCity() const override { return true; }
  std::shared_ptr<QVOfflineProvince> province() const;
  void setProvince(const std::shared_ptr<QVOfflineProvince>& p);
  void setItemStatus(std::int64_t v) override;

 private:
  std::weak_ptr<QVOfflineProvince> m_province;
};

class QVOfflineItemMunicipality : public QVOfflineCity {
 public:
  const char* className() const override { return "QVOfflineItemMunicipality"; }
};

class QVOfflineItemNationWide : public QVOfflineCity {
 public:
  const char* className() const override { return "QVOfflineItemNationWide"; }
};

class QVOfflineProvince : public QVOfflineItem {
 public:
  const char* className() const override { return "QVOfflineProvince"; }
  bool isProvince() const override { return true; }
  std::vector<std::shared_ptr<QVOfflineItemCommonCity>> cities() const;
  void setCities(std::vector<std::shared_ptr<QVOfflineItemCommonCity>> cities);
  // Derives the status from the cities: one city of status 3 makes 3; mixed
  // statuses make 1; all 2 make 2; anything else (all 1 included) 0.
  void updateItemStatus();
  std::vector<std::shared_ptr<QVOfflineItemCommonCity>> citiesForDictionary(const nlohmann::json* map);

  nlohmann::json descriptionDictionary() const override;
  void encode(platform::foundation::keyed_archiver& out) const override;

 protected:
  void performInitializationWithDictionary(const nlohmann::json* map) override;
  void decodeFields(const platform::foundation::keyed_unarchiver& in) override;

 private:
  std::vector<std::shared_ptr<QVOfflineItemCommonCity>> m_cities;
};

class QVOfflinePackage {
 public:
  using ptr = std::shared_ptr<QVOfflinePackage>;
  using Items = std::map<std::string, QVOfflineItem::ptr>;

  // From a package map: "version", "provinces" (an element whose "cities"
  // array has elements is a province, every other a municipality) and
  // "others" (its first element the nation-wide item). Null for a map that
  // is not a JSON object.
  static ptr packageWithDictionary(const nlohmann::json& map);
  // From an archive file or its bytes; none for a missing, unreadable or
  // damaged one.
  static ptr packageWithContentsOfFile(const std::string& path);
  static ptr packageWithArchiveData(std::string_view bytes);
  // The archive's bytes.
  std::string archiveData() const;
  // Writes the archive beside the file and renames it into place, so a
  // crash mid-write never leaves a damaged package file; false (and the old
  // file kept) when that fails or the path is empty.
  bool writeToFile(const std::string& path) const;

  std::string version() const;
  void setVersion(std::string v);
  std::vector<std::shared_ptr<QVOfflineProvince>> provinces() const;
  std::vector<std::shared_ptr<QVOfflineItemMunicipality>> municipalities() const;
  std::shared_ptr<QVOfflineItemNationWide> nationWide() const;

  // Adcode to item: every province, its cities, every municipality and the
  // nation-wide item (a later equal adcode replaces an earlier one). Built on
  // first use, kept until dropped.
  Items items();
  void invalidateItems();
  void reduceMemoryUsage() { invalidateItems(); }
  // City code to item over the municipalities and the provinces' cities,
  // built afresh on every call.
  Items cityCodeItems() const;
  void scanItemsWithBlock(const std::function<void(const QVOfflineItem::ptr&)>& block);

  // What breaks the package's invariants, for refusing a fetched package:
  // an item without adcode or two items with one adcode. Empty when sound.
  std::string invariantError() const;

  nlohmann::json descriptionDictionary() const;
  std::string description() const;

 private:
  std::string m_version;
  std::vector<std::shared_ptr<QVOfflineProvince>> m_provinces;
  std::vector<std::shared_ptr<QVOfflineItemMunicipality>> m_municipalities;
  std::shared_ptr<QVOfflineItemNationWide> m_nationWide;
  std::optional<Items> m_dictionaryItems;
};

// Helpers shared with the legacy records: the keyed archive's arrays and
// type tags.
namespace qv_offline_archive {
inline constexpr const char* kClassKey = "$class";
inline constexpr const char* kRootKey = "root";
// At most this many elements in one array (more than any package holds).
inline constexpr std::int64_t kMaxArrayCount = 100000;
void encodeArray(platform::foundation::keyed_archiver& out, std::string_view key,
                 const std::vector<platform::foundation::keyed_archiver>& elements);
// The elements of the array under `key`; none when it is missing, not an
// array or damaged.
std::optional<std::vector<platform::foundation::keyed_unarchiver>> decodeArray(
    const platform::foundation::keyed_unarchiver& in, std::string_view key);
std::string className(const platform::foundation::keyed_unarchiver& in);
// A file written next to `path` and renamed over it.
bool writeFileAtomically(const std::string& path, const std::string& bytes);
// A whole file, at most `limit` bytes; none when missing, unreadable or
// larger.
std::optional<std::string> readFile(const std::string& path, std::size_t limit);
}  // namespace qv_offline_archive
