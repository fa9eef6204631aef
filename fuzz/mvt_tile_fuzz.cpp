// Mapbox Vector Tiles: decoded, then converted into grids of each kind (the
// converter's clipping and scaling see every geometry the decoder accepts).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/mvt_convert/mvt_to_vmp4.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mvt_convert::SourceTile source;
  source.z = 15;
  source.x = 5238;
  source.y = 12666;
  if (!mvt::decode(std::string_view(reinterpret_cast<const char*>(data), size), source.tile)) return 0;
  for (int kind : {0, 1, 7}) mvt_convert::convert({source}, kind, kind == 7 ? 14 : 15);
  return 0;
}
