/*
 * Stores one payload per building floor on top of CacheManager, with a second key so that a
 * default floor answers to two look-ups. The map hooks enter and remove that key along with the
 * primary one. The look-ups by building go through getCheckedItem, which removes an item that
 * fails its check, so even a read can change the cache.
 */
#include "mapengine/render/indoor/indoor_cache.hpp"

#include <cstring>

namespace {

// The second key of a default floor: "<id>_<floor>" (none for other floors).
std::optional<std::string> SecondKey(const IndoorIndexItem& item) {
  // Floor 3 of building B1 as the default has the primary key B1 and the second key B1_3; as an
  // ordinary floor its primary key is already B1_3.
  if (item.defaultFloor == 0) return std::nullopt;
  return IndoorIndexItem::FloorKey(item.buildingIdText(), item.floor);
}

}  // namespace

IndoorCache::IndoorCache(std::string folder, std::string name)
    : CacheManager(std::move(folder), std::move(name), static_cast<int>(IndoorIndexItem::kExtensionSize)) {}

std::unique_ptr<IndexItem> IndoorCache::generateIndexItem() const { return std::make_unique<IndoorIndexItem>(); }

void IndoorCache::copyIndexItem(IndexItem& target, const IndexItem& source) const {
  CacheManager::copyIndexItem(target, source);
  auto* t = dynamic_cast<IndoorIndexItem*>(&target);
  const auto* s = dynamic_cast<const IndoorIndexItem*>(&source);
  if (t == nullptr || s == nullptr) return;
  t->version = s->version;
  t->reserved = s->reserved;
  t->storeTime = s->storeTime;
  std::memcpy(t->buildingId, s->buildingId, sizeof(t->buildingId));
  t->floor = s->floor;
  t->defaultFloor = s->defaultFloor;
}

std::unique_ptr<IndexItem> IndoorCache::copyIndexItem(const IndexItem& source) const {
  const auto* s = dynamic_cast<const IndoorIndexItem*>(&source);
  if (s == nullptr) return nullptr;
  auto item = std::make_unique<IndoorIndexItem>();
  copyIndexItem(*item, *s);
  // The key always follows the building id, floor and flag, so a record can
  // never be found under a key that names another floor.
  if (std::memchr(item->buildingId, '\0', sizeof(item->buildingId)) == nullptr || item->defaultFloor > 1 ||
      !item->updateIndexKey()) {
    return nullptr;
  }
  return item;
}

void IndoorCache::addIndexToMap(IndexItem* item) {
  CacheManager::addIndexToMap(item);
  if (auto second = SecondKey(static_cast<const IndoorIndexItem&>(*item))) enterKey(*second, item);
}

void IndoorCache::removeIndexFromMap(IndexItem* item) {
  CacheManager::removeIndexFromMap(item);
  // Both hooks derive the second key from the item's current fields, so building id, floor and
  // flag must not change while the item is in the map, or the old key would stay behind.
  if (auto second = SecondKey(static_cast<const IndoorIndexItem&>(*item))) leaveKey(*second, item);
}

const IndoorIndexItem* IndoorCache::getDefaultFloor(const std::string& id) {
  if (id.empty() || id.size() > IndoorIndexItem::kMaxBuildingIdLength) return nullptr;
  const auto* item = static_cast<const IndoorIndexItem*>(getCheckedItem(id));
  // If floor 2 of building A is not the default, its key A_2 also matches a look-up for an id
  // spelled A_2; the flag test makes that a miss.
  return item != nullptr && item->defaultFloor != 0 ? item : nullptr;
}

const IndoorIndexItem* IndoorCache::getFloor(const std::string& id, int floor) {
  if (id.empty() || id.size() > IndoorIndexItem::kMaxBuildingIdLength) return nullptr;
  return static_cast<const IndoorIndexItem*>(getCheckedItem(IndoorIndexItem::FloorKey(id, floor)));
}

std::optional<std::vector<uint8_t>> IndoorCache::getDefaultFloorBuffer(const std::string& id) {
  return getCacheBuffer(getDefaultFloor(id));
}

std::optional<std::vector<uint8_t>> IndoorCache::getFloorBuffer(const std::string& id, int floor) {
  return getCacheBuffer(getFloor(id, floor));
}

bool IndoorCache::updateIndexTime(const std::string& id, int floor, int64_t time) {
  if (!isOpen() || id.empty() || id.size() > IndoorIndexItem::kMaxBuildingIdLength) return false;
  auto* item = static_cast<IndoorIndexItem*>(findItem(IndoorIndexItem::FloorKey(id, floor)));
  if (item == nullptr) return false;
  // The check spans the data as well as the fields, so the data is read and verified first;
  // sealing unverified bytes would give damaged data a matching check.
  const std::optional<std::vector<uint8_t>> data = checkedData(item);
  if (!data) return false;
  item->storeTime = time;
  item->seal(data->data(), data->size());
  return rewriteRecord(*item);
}
