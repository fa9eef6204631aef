// The offline city reader on a fuzzed city file: index loading, tile
// look-up and tile records.
//
// Input: tile x and y (u16 each) and a level byte for one asked tile, then the
// city file. The bounds table puts one city over the whole grid.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_store_folder.hpp"
#include "mapengine/data/store/offline_map_manager.hpp"

namespace {

std::vector<uint8_t> Table() {
  std::vector<uint8_t> t = {1, 0, 19, 0, 2, 'f', 'z'};
  const int32_t bounds[4] = {0, 0, 65535, 65535};
  for (int32_t b : bounds) {
    for (int i = 0; i < 4; ++i) t.push_back(static_cast<uint8_t>(static_cast<uint32_t>(b) >> (8 * i)));
  }
  for (int i = 0; i < 4; ++i) {
    t.push_back(0);
    t.push_back(0);
  }
  return t;
}

std::string Grid(uint32_t x, uint32_t y, int level) {
  std::string name;
  for (int i = level - 1; i >= 0; --i) name.push_back(static_cast<char>('0' + (((x >> i) & 1) | (((y >> i) & 1) << 1))));
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const uint32_t x = data[0] | (data[1] << 8), y = data[2] | (data[3] << 8);
  const int level = 3 + data[4] % 18;
  fuzz_store::WriteFile("fz.dat", data + 5, size - 5);
  static const std::vector<uint8_t> table = Table();
  OfflineMapManager manager;
  if (!manager.Open(fuzz_store::Folder().c_str(), table.data(), table.size())) abort();
  const std::string asked[] = {Grid(x >> (level < 16 ? 16 - level : 0), y >> (level < 16 ? 16 - level : 0), level),
                               Grid(0, 0, 16), Grid(1, 1, 10), Grid(32800, 32801, 16)};
  for (const std::string& grid : asked) {
    for (int type : {1, 2, 4, 8}) {
      manager.IsExistGridData(grid.c_str(), type);
      uint32_t n = 0;
      std::free(manager.GetGridData(grid.c_str(), type, &n));
    }
  }
  return 0;
}
