// The offline city bounds table from fuzzed bytes: parsing, then the city
// look-up for a few tiles at several levels, and the offline reader opened
// with the table.
//
// Input: tile x and y (i32 each) and a level byte, then the table.
//
// Whatever table is accepted, every city whose bounds hold a tile must be
// among the tile's candidates, and every candidate is a city of the table.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_store_folder.hpp"
#include "mapengine/data/store/city_bounds_index.hpp"
#include "mapengine/data/store/offline_map_manager.hpp"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

int32_t I32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

void CheckTile(const CityBoundsIndex& index, int32_t x, int32_t y, int level) {
  std::vector<uint16_t> out(static_cast<size_t>(index.Count()) + 1);
  int count = index.Count();
  index.FindCityWithTile(x, y, level, out.data(), &count);
  Check(count >= 0 && count <= index.Count());
  std::vector<uint8_t> found(static_cast<size_t>(index.Count()), 0);
  for (int i = 0; i < count; ++i) {
    Check(out[static_cast<size_t>(i)] < index.Count());
    found[out[static_cast<size_t>(i)]] = 1;
  }
  if (level < 0) return;
  int shift = 16 - level;
  int32_t tx = x, ty = y;
  if (shift < 0) {
    if (-shift > 30) return;
    tx >>= -shift;
    ty >>= -shift;
    shift = 0;
  }
  if (shift > 30) shift = 30;
  for (int c = 0; c < index.Count(); ++c) {
    const tagCityBoundsInfo& city = index.City(c);
    Check(city.name[31] == 0);  // names are checked where they make paths
    const bool holds = (city.bounds[0] >> shift) <= tx && tx <= (city.bounds[2] >> shift) &&
                       (city.bounds[1] >> shift) <= ty && ty <= (city.bounds[3] >> shift);
    Check(!holds || found[static_cast<size_t>(c)]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  const int32_t x = I32(data), y = I32(data + 4);
  const int level = data[8] % 40 - 2;
  data += 9;
  size -= 9;
  CityBoundsIndex index;
  if (!index.SetIndexBuffer(data, size)) {
    Check(index.Count() == 0);
    return 0;
  }
  CheckTile(index, x, y, level);
  CheckTile(index, x, y, 16);
  for (int c = 0; c < index.Count() && c < 4; ++c) {
    const tagCityBoundsInfo& city = index.City(c);
    CheckTile(index, city.bounds[0], city.bounds[1], 16);
    CheckTile(index, city.bounds[2], city.bounds[3], 16);
    CheckTile(index, city.bounds[0] >> 6, city.bounds[3] >> 6, 10);
  }
  OfflineMapManager manager;
  Check(manager.Open(fuzz_store::Folder().c_str(), data, size));
  manager.IsExistGridData("0123012301230123", 1);
  return 0;
}
