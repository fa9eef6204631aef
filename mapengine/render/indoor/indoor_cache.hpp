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

  const IndoorIndexItem* getDefaultFloor(const std::string& id) const;
  const IndoorIndexItem* getFloor(const std::string& id, int floor) const;
  std::optional<std::vector<uint8_t>> getDefaultFloorBuffer(const std::string& id) const;
  std::optional<std::vector<uint8_t>> getFloorBuffer(const std::string& id, int floor) const;
  // Sets the store time of the "<id>_<floor>" item and rewrites its record;
  // false when there is no such item or the record cannot be written.
  bool updateIndexTime(const std::string& id, int floor, int64_t time);

 protected:
  std::unique_ptr<IndexItem> generateIndexItem() const override;
  void copyIndexItem(IndexItem& target, const IndexItem& source) const override;
  std::unique_ptr<IndexItem> copyIndexItem(const IndexItem& source) const override;
  void addIndexToMap(IndexItem* item) override;
  void removeIndexFromMap(IndexItem* item) override;
};
