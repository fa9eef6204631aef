/*
 * Hands out deep copies of cached tile records, holding the recursive lock from look-up to the
 * last byte copied so that no other locking call frees the record midway.
 */
#include "mapengine/data/cache/grid_data_memory_cache.hpp"

#include <cstdlib>
#include <cstring>

VmapGridData* GridDataMemoryCache::GetItemCopy(VmapEngine* engine, const char* key) {
  Guard g(this, true);
  VmapGridData* item = GetItem(engine, key, false);
  if (item == nullptr || item->size == 0 || item->size > kMaxCopySize || item->name[20] != '\0' ||
      item->data == nullptr || std::strncmp(item->key, key, sizeof(item->key)) != 0) {
    return nullptr;
  }
  // The struct copy still points at the cached bytes until its own buffer replaces them.
  auto* copy = new VmapGridData(*item);
  copy->data = static_cast<uint8_t*>(std::malloc(item->size));
  if (copy->data == nullptr) {
    delete copy;
    return nullptr;
  }
  std::memcpy(copy->data, item->data, item->size);
  return copy;
}
