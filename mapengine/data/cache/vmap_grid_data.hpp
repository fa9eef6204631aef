#pragma once
// The raw data record of one grid as it arrived from the host or from disk:
// the item of the raw data caches.

#include <cstdint>
#include <memory>

namespace telvoran {
struct MapTile;
}

struct VmapGridData {
  uint8_t* data = nullptr;  // owned, malloc'ed
  uint8_t flag = 1;         // 1: the data is a plain byte buffer; 0: decoded into `tile`
  // The decoded tile once a vector grid has been built from the bytes (the
  // bytes are freed then), so later expansions do not decode again.
  std::shared_ptr<const telvoran::MapTile> tile;
  char name[21] = {};       // grid name, NUL-terminated
  char key[50] = {};        // cache key; the engine stores the grid name here
  uint32_t size = 0;        // bytes at `data`
  int64_t timestamp = 0;    // seconds since the epoch when the record was made
};

// A record holding a copy of `bytes`, keyed by `name` and stamped now (base
// clock). None for a missing or too long name (over 20 characters) or when
// memory runs out.
VmapGridData* VmapGridDataNew(const char* name, const void* bytes, uint32_t size);
// Frees the record and its data; null ignored.
void VmapGridDataFree(VmapGridData* record);
// Seconds since the epoch by the base clock's wall time.
int64_t VmapGridDataNow();
