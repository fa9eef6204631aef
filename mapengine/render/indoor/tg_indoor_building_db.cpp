/*
 * Keeps indoor data replies on disk and hands the stored bytes back by building id and floor. A
 * save decodes the reply first, then its status decides whether a stored floor gets a new time, a
 * payload is written, or the floor is dropped or marked as having no data. The save time written
 * with an item is what a later read measures expiry against. The cache pointer is shared by all
 * threads and used only under the mutex; it is null until an open succeeds and again after a close
 * or a folder change, so callers must open again before data flows.
 */
#include "mapengine/render/indoor/tg_indoor_building_db.hpp"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "mapengine/base/base_clock.hpp"
#include "mapengine/data/store/disk_file.hpp"
#include "mapengine/render/indoor/indoor_data_reply.hpp"

namespace {

// Saves stamp items with this clock and reads subtract from it, so both sides must keep using the
// same one.
int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(telvoran::GetBaseClock().WallNow().time_since_epoch()).count();
}

}  // namespace

const char* ToString(IndoorSaveAction a) {
  switch (a) {
    case IndoorSaveAction::kIgnored: return "Ignored";
    case IndoorSaveAction::kRefreshedTime: return "RefreshedTime";
    case IndoorSaveAction::kNotModifiedMissing: return "NotModifiedMissing";
    case IndoorSaveAction::kStoredPayload: return "StoredPayload";
    case IndoorSaveAction::kUnusablePayload: return "UnusablePayload";
    case IndoorSaveAction::kRemovedFloor: return "RemovedFloor";
    case IndoorSaveAction::kMarkedNoData: return "MarkedNoData";
    case IndoorSaveAction::kStoreFailed: return "StoreFailed";
  }
  return "?";
}

TgIndoorBuildingDB::TgIndoorBuildingDB(const char* folder) {
  // 255 bytes are still accepted; with 256 the folder stays empty, and OpenIndoorDB then returns
  // false.
  if (folder != nullptr && std::strlen(folder) <= 255) m_folder = folder;
  OpenIndoorDB();
}

TgIndoorBuildingDB::~TgIndoorBuildingDB() { CloseIndoorDB(); }

void TgIndoorBuildingDB::SetFolder(const char* folder) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // The old cache goes before the folder changes, and nothing is reopened here: the next
  // OpenIndoorDB uses the new folder.
  m_cache.reset();
  m_folder.clear();
  if (folder != nullptr && std::strlen(folder) <= 255) m_folder = folder;
}

bool TgIndoorBuildingDB::OpenIndoorDB() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_cache != nullptr && m_cache->isOpen()) return true;
  // A cache that closed itself after a failed write is opened afresh.
  m_cache.reset();
  if (m_folder.empty()) return false;
  auto cache = std::make_unique<IndoorCache>(m_folder, kCacheName);
  cache->setBlockCount(kBlocksPerItem);
  cache->setBlockSize(kBlockSize);
  cache->setMaxItemCount(kMaxItems);
  const CacheOpenResult r = cache->open();
  // Recorded before the result is judged, so a refusal sets the flag and any other outcome of
  // open() clears it. Returning earlier for an empty folder leaves it as it was.
  m_refusedInUse = r == CacheOpenResult::kInUse;
  // The two rebuilt outcomes also count as open. On any other result the local cache is destroyed
  // on return and m_cache stays null.
  if (r != CacheOpenResult::kLoaded && r != CacheOpenResult::kCreated && r != CacheOpenResult::kRebuiltInterrupted &&
      r != CacheOpenResult::kRebuiltDamaged) {
    return false;
  }
  m_cache = std::move(cache);
  return true;
}

void TgIndoorBuildingDB::CloseIndoorDB() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_cache.reset();
}

bool TgIndoorBuildingDB::RefusedInUse() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_refusedInUse;
}

bool TgIndoorBuildingDB::ClearIndoorDB() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_cache == nullptr || !m_cache->isOpen()) return false;
  // The cache's own files stay where they are, held: the lock file keeps
  // its lock and the two store files are emptied by the cache itself.
  const std::string name = kCacheName;
  const std::string own[3] = {name + ".lock", name + ".ind", name + ".dat"};
  namespace fs = std::filesystem;
  bool ok = true;
  std::error_code ec;
  // Paths are collected first and removed afterwards, because it is unspecified whether a
  // directory iterator notices entries deleted while it runs.
  std::vector<fs::path> others;
  // The error_code forms keep a failing listing from throwing. The loop then ends, what was
  // collected is still removed, and the result is false.
  for (fs::directory_iterator it(m_folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (entry != own[0] && entry != own[1] && entry != own[2]) others.push_back(it->path());
  }
  if (ec) ok = false;
  for (const fs::path& p : others) {
    vmap_store::BeforeChange();
    // One error code per entry, so an entry that cannot be removed does not stop the rest.
    std::error_code removed;
    fs::remove_all(p, removed);
    if (removed) ok = false;
  }
  if (!m_cache->clear()) {
    // A cache that could not be emptied is let go, so IsOpen is false until the next OpenIndoorDB.
    m_cache.reset();
    return false;
  }
  return ok;
}

bool TgIndoorBuildingDB::IsOpen() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_cache != nullptr && m_cache->isOpen();
}

int TgIndoorBuildingDB::GetDefaultFloorIndex(const char* id) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_cache == nullptr || id == nullptr) return kNoFloor;
  const IndoorIndexItem* item = m_cache->getDefaultFloor(id);
  // The item belongs to the cache, so its floor is copied out while the lock is held.
  return item != nullptr ? item->floor : kNoFloor;
}

int TgIndoorBuildingDB::SaveIndoorBuildingData(const uint8_t* bytes, size_t length, const IndoorPayloadInspector& inspect,
                                               IndoorSaveReport* report) {
  IndoorSaveReport local;
  IndoorSaveReport& out = report != nullptr ? *report : local;
  // Reset before the first early return, so a report object used again shows kIgnored and not the
  // result of an earlier reply.
  out = IndoorSaveReport{};
  const std::optional<IndoorDataReply> reply = DecodeIndoorDataReply(bytes, length);
  if (!reply) return 0;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_cache == nullptr) return 0;

  IndoorIndexItem item;
  item.storeTime = NowSeconds();
  item.dataSize = 0;
  item.setBuildingId(reply->buildingId);
  item.floor = reply->floor;
  out.floor = reply->floor;

  if (reply->status == 1) {
    out.action = m_cache->updateIndexTime(reply->buildingId, reply->floor, item.storeTime)
                     ? IndoorSaveAction::kRefreshedTime
                     : IndoorSaveAction::kNotModifiedMissing;
    return 1;
  }
  if (reply->status == 0) {
    // Set ahead of the checks, so both early returns below report it.
    out.action = IndoorSaveAction::kUnusablePayload;
    if (reply->payloadSize <= 0 || !inspect) return 1;
    const std::optional<IndoorPayloadFacts> facts = inspect(reply->payload, static_cast<size_t>(reply->payloadSize));
    if (!facts) return 1;
    // Only the low 16 bits survive: version 70000 is kept as 4464.
    item.version = static_cast<int16_t>(facts->dataVersion & 0xFFFF);
    // The floor comes from the payload, not from the reply: a reply for -9999 whose payload starts
    // with floor 1 is stored as floor 1.
    item.floor = static_cast<int16_t>(facts->firstFloor);
    // Compared as single bytes, so -1 and 255 count as the same floor (both 0xFF).
    item.defaultFloor = static_cast<uint8_t>(facts->firstFloor) == static_cast<uint8_t>(facts->defaultFloor) ? 1 : 0;
    item.dataSize = reply->payloadSize;
    // Must follow the change of floor above, or the item would be filed under the floor the reply
    // named.
    item.updateIndexKey();
    const CacheStoreResult r = m_cache->storeItem(item, reply->payload);
    out.floor = item.floor;
    if (r == CacheStoreResult::kStoredNew || r == CacheStoreResult::kReplaced) {
      out.action = IndoorSaveAction::kStoredPayload;
      out.facts = facts;
    } else {
      out.action = IndoorSaveAction::kStoreFailed;
    }
    return 1;
  }
  // No data for this floor: forget what is stored, or remember that there is
  // nothing, so the floor is not asked for again until the marker is a day old.
  const std::string key = IndoorIndexItem::FloorKey(reply->buildingId, reply->floor);
  // A reply for -9999 names no real floor, so it skips the removal and goes straight to the
  // marker.
  if (reply->floor != kNoFloor && m_cache->getItem(key) != nullptr) {
    out.action = m_cache->removeItem(key) ? IndoorSaveAction::kRemovedFloor : IndoorSaveAction::kStoreFailed;
    return 1;
  }
  item.updateIndexKey();
  // The marker has dataSize 0 and no bytes; its store time is what lets it expire like a payload.
  const CacheStoreResult r = m_cache->storeItem(item, nullptr);
  out.action = (r == CacheStoreResult::kStoredNew || r == CacheStoreResult::kReplaced) ? IndoorSaveAction::kMarkedNoData
                                                                                      : IndoorSaveAction::kStoreFailed;
  return 1;
}

std::unique_ptr<VmapIndoorBuildingData> TgIndoorBuildingDB::GetIndoorBuildingData(const char* id, int floor, bool* expired,
                                                                                   int* version) {
  if (version != nullptr) *version = 0;
  if (expired != nullptr) *expired = false;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_cache == nullptr || id == nullptr) return nullptr;
  // Only -9999 looks for the default floor. If there is none, the lookup below still runs with
  // -9999 and can find a marker saved under that number.
  const IndoorIndexItem* item = floor == kNoFloor ? m_cache->getDefaultFloor(id) : nullptr;
  if (item == nullptr) item = m_cache->getFloor(id, floor);
  if (item == nullptr) return nullptr;
  auto data = std::make_unique<VmapIndoorBuildingData>();
  data->buildingId = std::string(id).substr(0, 32);
  // The item's own floor, so a caller that asked for -9999 learns which floor it got.
  data->floor = item->floor;
  // A no-data marker skips this and yields a record with an empty payload, which differs from the
  // null of an unknown floor.
  if (item->dataSize > 0) {
    std::optional<std::vector<uint8_t>> bytes = m_cache->getCacheBuffer(item);
    if (!bytes) return nullptr;
    data->payload = std::move(*bytes);
  }
  if (version != nullptr) *version = item->version;
  // Strictly more than a day: at 86400 seconds the item is still fresh, at 86401 it has expired.
  if (expired != nullptr) *expired = NowSeconds() - item->storeTime > kExpirySeconds;
  return data;
}

std::optional<TgIndoorBuildingDB::Figures> TgIndoorBuildingDB::figures() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_cache == nullptr) return std::nullopt;
  return Figures{m_cache->usedSlots(), m_cache->nextSlot(), m_cache->blockCount(), m_cache->recordSize(),
                 m_cache->usedBlocks()};
}
