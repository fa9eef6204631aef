#pragma once
// The block disk cache of indoor payloads: one item per building floor
// (IndoorIndexItem records). The default floor of a building is found both by
// the bare building id and by "<id>_<floor>"; every other floor by
// "<id>_<floor>" only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mapengine/render/indoor/cache_manager.hpp"
#include "mapengine/render/indoor/indoor_index_item.hpp"

class IndoorCache : public CacheManager {
 public:
  IndoorCache(std::string folder, std::string name);

  // Items whose record and data passed their check (CacheManager::
  // getCheckedItem); an item that fails is removed.
  const IndoorIndexItem* getDefaultFloor(const std::string& id);
  const IndoorIndexItem* getFloor(const std::string& id, int floor);
  std::optional<std::vector<uint8_t>> getDefaultFloorBuffer(const std::string& id);
  std::optional<std::vector<uint8_t>> getFloorBuffer(const std::string& id, int floor);
  // Sets the store time of the "<id>_<floor>" item and rewrites its record
  // with a new check; false when there is no such item, it fails its check
  // (it is removed) or the record cannot be written.
  bool updateIndexTime(const std::string& id, int floor, int64_t time);

 protected:
  std::unique_ptr<IndexItem> generateIndexItem() const override;
  void copyIndexItem(IndexItem& target, const IndexItem& source) const override;
  std::unique_ptr<IndexItem> copyIndexItem(const IndexItem& source) const override;
  void addIndexToMap(IndexItem* item) override;
  void removeIndexFromMap(IndexItem* item) override;
};
