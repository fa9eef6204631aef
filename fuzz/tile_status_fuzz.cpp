// The tile status file opened from fuzzed bytes, then recorded into and
// trimmed the way the engine does.
//
// Input: byte 0 picks the layout: even, the rest is the whole file; odd, the
// rest is the 27-byte header followed by the last slots of the table (where a
// new file hands out slots).

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_store_folder.hpp"
#include "mapengine/data/store/tile_status.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool tail = data[0] & 1;
  data += 1;
  size -= 1;
  if (tail && size >= 27) {
    std::vector<uint8_t> file(27 + 38 * 5000, 0xFF);
    std::memcpy(file.data(), data, 27);
    size_t rest = size - 27 < 38 * 5000 ? size - 27 : 38 * 5000;
    std::memcpy(file.data() + file.size() - rest, data + 27, rest);
    fuzz_store::WriteFile("tiles.dat", file.data(), file.size());
  } else {
    fuzz_store::WriteFile("tiles.dat", data, size);
  }
  vmap_tilestatus* t = vmap_tilestatus_open(fuzz_store::Folder().c_str());
  if (t == nullptr) return 0;
  vmap_tilestatus_getStatus(t, "0123");
  vmap_tilestatus_record(t, "0123", 0, 100, 5, 3);
  vmap_tilestatus_record(t, "0123", 1, 100, 6, 3);
  vmap_tilestatus_markChecked(t, "0000", true);
  for (int i = 0; i < 4; ++i) {
    vmap_tilestatus_rec* oldest = vmap_tilestatus_oldest(t);
    if (oldest == nullptr) break;
    char name[16];
    std::memcpy(name, oldest->name, sizeof(name));
    vmap_tilestatus_remove(t, name);
  }
  vmap_tilestatus_close(t);
  return 0;
}
