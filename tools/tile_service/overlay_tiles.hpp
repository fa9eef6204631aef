#pragma once
// Translucent overlay tiles for the template path
// ".../overlay/{z}/{x}/{y}@{scale}.png": a square of 256 x scale pixels
// painted from the real vector data the tile covers (water, parks,
// buildings and roads of every source tile that meets it, in see-through
// colours), with a border and the tile's z/x/y written in its corner.

#include <cstdint>
#include <vector>

#include "tools/mvt_convert/mvt_to_vmp4.hpp"

namespace vexa_tiles {

// Levels 0 to 22 and scales 1 to 3; anything else gives no picture.
std::vector<std::uint8_t> overlay_png(const std::vector<mvt_convert::SourceTile>& sources, int z, long long x,
                                      long long y, int scale);

}  // namespace vexa_tiles
