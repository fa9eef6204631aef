/*
 * Stores raw traffic records by key and drops outdated ones when they are looked up. Insertion
 * checks the record's header, replaces a record with the same key and offers its version to the
 * shared newest-version cell. Both look-ups then judge a record by its version, its timestamp, the
 * current time and that cell.
 */
#include "mapengine/data/cache/tmc_grid_data_memory_cache.hpp"

namespace {

constexpr uint8_t kMaxTagLength = 100;

// True when the record holds its tag length, tag and version.
bool HasTrafficHeader(const VmapGridData* r) {
  // The 5 is the length byte plus the four version bytes: a 3-byte tag needs at least 8 bytes,
  // with the version at offsets 4 to 7.
  return r->data != nullptr && r->size >= 1 && r->data[0] <= kMaxTagLength &&
         r->size >= 5u + r->data[0];
}

}  // namespace

int32_t TmcGridDataMemoryCache::TrafficVersionOf(const VmapGridData* r) {
  if (r == nullptr || !HasTrafficHeader(r)) return 0;
  const uint8_t* p = r->data + 1 + r->data[0];
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

bool TmcGridDataMemoryCache::InsertItem(VmapEngine* engine, VmapGridData* record, bool lock, bool noEvict) {
  Guard g(this, lock);
  if (record == nullptr || !HasTrafficHeader(record)) return false;
  // Replacing before the capacity test frees a place, so a full cache does not also lose its
  // oldest record.
  MemoryCache::DeleteItem(engine, GetKeyStr(record), false);
  if (!noEvict && CountLocked() >= m_capacity && CountLocked() > 0) MemoryCache::DeleteItem(engine, 0, false);
  if (!Append(record)) return false;
  // Offered only after the append, so a refused record never raises the newest version.
  if (m_newest != nullptr) m_newest->Offer(TrafficVersionOf(record));
  return true;
}

VmapGridData* TmcGridDataMemoryCache::GetItem(VmapEngine* engine, const char* key, bool lock) {
  Guard g(this, lock);
  VmapGridData* item = MemoryCache::GetItem(engine, key, false);
  if (item == nullptr) return nullptr;
  const int32_t newest = m_newest != nullptr ? m_newest->Get() : 0;
  if (IsTrafficStale(TrafficVersionOf(item), item->timestamp, VmapGridDataNow(), newest)) {
    MemoryCache::DeleteItem(engine, key, false);
    return nullptr;
  }
  return item;
}

VmapGridData* TmcGridDataMemoryCache::GetItem(VmapEngine* engine, const char* key, bool checkOutOfDate, int* state,
                                              bool deleteOutOfDate, bool lock) {
  Guard g(this, lock);
  int dummy = 0;
  int& st = state != nullptr ? *state : dummy;
  VmapGridData* item = MemoryCache::GetItem(engine, key, false);
  if (item == nullptr) {
    st = -1;
    return nullptr;
  }
  st = 1;
  // Without the check, state 1 means only that the key is present, however old the record is.
  if (!checkOutOfDate) return item;
  const int32_t newest = m_newest != nullptr ? m_newest->Get() : 0;
  if (IsTrafficStale(TrafficVersionOf(item), item->timestamp, VmapGridDataNow(), newest)) {
    st = 0;
    if (deleteOutOfDate) {
      MemoryCache::DeleteItem(engine, key, false);
      return nullptr;
    }
  }
  return item;
}
