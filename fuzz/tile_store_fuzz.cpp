// The grid disk store opening a fuzzed index and data file, then serving,
// deleting and storing tiles on them.
//
// Input: a mode byte, u16 slot-region length, u16 extent-region length, then
// the 20-byte index header, the slot region, the free-extent region and the
// data file. An odd mode builds the whole index: the slot region ends the slot
// table (where a new store hands out slots) and the extents sit at 150,020.
// An even mode writes a short index, header and slot region from slot 0 only,
// which the store reads as a cut file (the remaining slots free, no extents):
// small files, so many more inputs per second. Bit 1 of the mode asks for
// the keys ahead before they are got.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_store_folder.hpp"
#include "mapengine/data/store/tile_store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 25) return 0;
  const bool whole = data[0] & 1;
  const bool hint = data[0] & 2;
  data += 1;
  size -= 1;
  const size_t slots = static_cast<size_t>(data[0] | (data[1] << 8)) % 150001;
  const size_t extents = data[2] | (data[3] << 8);
  data += 4;
  size -= 4;
  std::vector<uint8_t> index(whole ? 150020 : 20, 0xFF);
  std::memcpy(index.data(), data, 20);
  data += 20;
  size -= 20;
  const size_t s = slots < size ? slots : size;
  if (whole) {
    std::memcpy(index.data() + 150020 - s, data, s);
  } else {
    index.insert(index.end(), data, data + s);
  }
  data += s;
  size -= s;
  const size_t e = extents < size ? extents : size;
  if (whole) index.insert(index.end(), data, data + e);
  data += e;
  size -= e;
  fuzz_store::WriteFile("roadmap.ind", index.data(), index.size());
  fuzz_store::WriteFile("roadmap.dat", data, size);

  vmap_tilestore* set = vmap_tilestore_new(fuzz_store::Folder().c_str());
  const char* keys[] = {"0123-0", "0000-0", "01230123-0", "3-0", "0122-0"};
  // Bit 1 of the mode: the keys are asked for ahead first, as the engine
  // does for a screen.
  if (hint) vmap_tilestore_willNeed(set, keys, 5);
  for (const char* key : keys) {
    uint32_t n = 0;
    uint8_t* p = vmap_tilestore_get(set, key, &n);
    std::free(p);
  }
  vmap_tilestore_delete(set, "0123-0");
  const std::string payload(3000, 'p');
  vmap_tilestore_put(set, "0123-0", payload.data(), static_cast<uint32_t>(payload.size()));
  uint32_t n = 0;
  uint8_t* p = vmap_tilestore_get(set, "0123-0", &n);
  if (p == nullptr || n != payload.size() || std::memcmp(p, payload.data(), n) != 0) abort();
  std::free(p);
  vmap_tilestore_delete(set, "0000-0");
  vmap_tilestore_put(set, "0000-0", "short", 5);
  vmap_tilestore_free(set);
  return 0;
}
