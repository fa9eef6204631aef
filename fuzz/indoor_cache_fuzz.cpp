// The indoor block disk cache opening a fuzzed index and data file, then
// looking items up by slot and key, reading their data, storing one item and
// reading it back after a reopen.
//
// Input: u16 index length, a byte giving the data file's length in 5000-byte
// blocks (sparse beyond the input), the index, then the data file's first
// bytes.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_store_folder.hpp"
#include "mapengine/render/indoor/indoor_cache.hpp"

namespace {

CacheOpenResult Open(IndoorCache& cache) {
  cache.setBlockCount(8);
  cache.setBlockSize(5000);
  cache.setMaxItemCount(3000);
  return cache.open();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const size_t index_length = data[0] | (data[1] << 8);
  const size_t blocks = data[2] % 64;
  data += 3;
  size -= 3;
  const size_t n = index_length < size ? index_length : size;
  fuzz_store::WriteFile("ind.ind", data, n);
  fuzz_store::WriteFile("ind.dat", data + n, size - n, blocks * 5000);
  IndoorCache cache(fuzz_store::Folder(), "ind");
  const CacheOpenResult opened = Open(cache);
  if (opened == CacheOpenResult::kUnusableSettings || opened == CacheOpenResult::kFileError) abort();

  // Every item found by slot is found again by its key, and its data is
  // exactly its size.
  for (int slot = 0; slot < cache.usedSlots(); ++slot) {
    const IndexItem* item = cache.getItem(slot);
    if (item == nullptr) continue;
    if (cache.getItem(item->keyText()) != item) abort();
    auto bytes = cache.getCacheBuffer(item);
    if (bytes && static_cast<int32_t>(bytes->size()) != item->dataSize) abort();
  }
  for (const char* id : {"B1", "B2", "A", "0"}) {
    cache.getDefaultFloorBuffer(id);
    for (int floor : {-1, 1, 2, 3}) cache.getFloorBuffer(id, floor);
  }

  IndoorIndexItem item;
  item.setBuildingId("FZ");
  item.floor = 2;
  item.defaultFloor = 1;
  item.updateIndexKey();
  const std::string payload(7001, 'p');
  item.dataSize = static_cast<int32_t>(payload.size());
  const CacheStoreResult stored = cache.storeItem(item, reinterpret_cast<const uint8_t*>(payload.data()));
  if (stored != CacheStoreResult::kStoredNew && stored != CacheStoreResult::kReplaced &&
      stored != CacheStoreResult::kTooLarge) {
    abort();
  }
  cache.close();
  // A new cache object, as the indoor front makes on every open: the files'
  // values, written by the cache itself now, must load as they are.
  IndoorCache again(fuzz_store::Folder(), "ind");
  if (Open(again) != CacheOpenResult::kLoaded) abort();
  if (stored != CacheStoreResult::kTooLarge) {
    auto back = again.getFloorBuffer("FZ", 2);
    if (!back || back->size() != payload.size() || std::memcmp(back->data(), payload.data(), payload.size()) != 0) abort();
    if (again.getDefaultFloor("FZ") == nullptr) abort();
  }
  again.removeItem("B1_1");
  return 0;
}
