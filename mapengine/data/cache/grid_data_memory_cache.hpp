#pragma once
// Raw tile data of one data kind (road map, buildings, standard map, POI,
// satellite): records keyed by grid name. Written on the host's data hand-over
// queue and by the workers, read by both workers and the main thread; every
// public call locks.

#include <cstdint>

#include "mapengine/data/cache/memory_cache.hpp"
#include "mapengine/data/cache/vmap_grid_data.hpp"

class GridDataMemoryCache : public MemoryCache<VmapGridData> {
 public:
  // The largest record GetItemCopy hands out.
  static constexpr uint32_t kMaxCopySize = 262144;

  explicit GridDataMemoryCache(int32_t capacity) : MemoryCache(capacity) {}
  ~GridDataMemoryCache() override { Reset(); }

  void ReleaseItemData(VmapGridData* record) override { VmapGridDataFree(record); }
  const char* GetKeyStr(const VmapGridData* record) const override { return record->key; }

  // A caller-owned copy of the record under `key`, or none. Only a record of
  // 1 to 262,144 bytes whose name field is terminated and whose stored key is
  // the asked key is copied; others stay cached.
  VmapGridData* GetItemCopy(VmapEngine* engine, const char* key);
};
