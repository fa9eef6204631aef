/*
 * Makes, stamps and frees raw grid records; the byte buffer comes from malloc and goes back
 * through free, while the record itself uses new and delete.
 */
#include "mapengine/data/cache/vmap_grid_data.hpp"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "mapengine/base/base_clock.hpp"

int64_t VmapGridDataNow() {
  auto t = telvoran::GetBaseClock().WallNow();
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

VmapGridData* VmapGridDataNew(const char* name, const void* bytes, uint32_t size) {
  // Twenty characters plus the NUL exactly fill the 21-byte name field, so both unchecked string
  // copies below fit.
  if (name == nullptr || std::strlen(name) > 20 || (bytes == nullptr && size != 0)) return nullptr;
  auto* r = new VmapGridData;
  std::strcpy(r->name, name);
  std::strcpy(r->key, name);
  if (size != 0) {
    r->data = static_cast<uint8_t*>(std::malloc(size));
    if (r->data == nullptr) {
      delete r;
      return nullptr;
    }
    std::memcpy(r->data, bytes, size);
  }
  r->size = size;
  r->timestamp = VmapGridDataNow();
  return r;
}

void VmapGridDataFree(VmapGridData* record) {
  if (record == nullptr) return;
  std::free(record->data);
  delete record;
}
