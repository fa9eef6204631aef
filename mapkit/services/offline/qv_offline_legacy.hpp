#pragma once
// Offline state of older kits: a flat list of cities known by city code, in
// "cityAggregate.plist" of the offline folder, with zips named by city code.
// The manager reads it once, when its package comes from the resource
// bundle, carries the statuses, sizes and partial downloads into the
// package, renames or removes the old zips and deletes the file.
//
// The file is a keyed archive (qv_offline_package.hpp's layout) whose root,
// under "root", has the class "QVOfflineCityAggregate" and whose cities the
// class "QVOfflineCity"; reading maps those names to the old record classes.
//
// Ownership: plain functions over files; nothing is held.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QVOfflineCityOld {
 public:
  QVOfflineCityOld(std::string cityCode, std::string cityName, std::string urlString, std::int64_t size,
                   std::int32_t status, std::int64_t downloadedSize)
      : cityCode(std::move(cityCode)),
        cityName(std::move(cityName)),
        urlString(std::move(urlString)),
        size(size),
        status(status),
        downloadedSize(downloadedSize) {}
  std::string cityCode;
  std::string cityName;
  std::string urlString;
  std::int64_t size = 0;
  std::int32_t status = 0;
  std::int64_t downloadedSize = 0;
};

class QVOfflineCityAggregateOld {
 public:
  QVOfflineCityAggregateOld(std::string version, std::vector<QVOfflineCityOld> citys)
      : version(std::move(version)), citys(std::move(citys)) {}
  static std::optional<QVOfflineCityAggregateOld> cityAggregateWithContentsOfFile(const std::string& path);
  static std::optional<QVOfflineCityAggregateOld> cityAggregateWithArchiveData(std::string_view bytes);
  std::string archiveData() const;
  bool writeToFile(const std::string& path) const;

  std::string version;
  std::vector<QVOfflineCityOld> citys;
};
