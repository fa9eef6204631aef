#pragma once
// Raw real-time traffic records (data kind 4). A record's data is: one byte L
// (0 to 100), L bytes of the entity tag the service gave the tile, a signed
// 32-bit little-endian traffic version (larger is newer), then the traffic
// stream. Look-ups apply the currency rule of traffic_currency.hpp.
//
// Callers that look a record up and then read its bytes hold the cache lock
// (Lock/UnLock) across both and pass the lock flag clear.

#include <cstdint>

#include "mapengine/data/cache/grid_data_memory_cache.hpp"
#include "mapengine/data/cache/traffic_currency.hpp"

class TmcGridDataMemoryCache : public GridDataMemoryCache {
 public:
  // `newest` is the engine's newest traffic version (not owned).
  TmcGridDataMemoryCache(int32_t capacity, TrafficVersionCell* newest)
      : GridDataMemoryCache(capacity), m_newest(newest) {}

  // Refuses a missing record, an entity-tag length of 101 or more, or a record
  // too short for its tag and version. A present record with the same key is
  // replaced, so the key table and the list never disagree. Raises the newest
  // version when the record's is greater.
  bool InsertItem(VmapEngine* engine, VmapGridData* record, bool lock, bool noEvict) override;

  // A current record, or none; a stale record is deleted.
  VmapGridData* GetItem(VmapEngine* engine, const char* key, bool lock) override;

  // The look-up of the data provider and the expansion task: `state` -1 for an
  // absent key, 1 for a current record; with `checkOutOfDate` set an out-of-date
  // record gives state 0 and is deleted (none returned) when `deleteOutOfDate`
  // is set, else returned.
  VmapGridData* GetItem(VmapEngine* engine, const char* key, bool checkOutOfDate, int* state,
                        bool deleteOutOfDate, bool lock);

  // The traffic version of a record's data, or 0 when it has none.
  static int32_t TrafficVersionOf(const VmapGridData* record);

 private:
  TrafficVersionCell* m_newest;
};
