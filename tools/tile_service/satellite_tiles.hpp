#pragma once
// Generated satellite pictures: a 256 x 256 PNG per source tile, painted
// from the tile's own vector data (water, green areas, buildings and roads
// over a ground with a fine seeded grain), so the raster layer lines up with
// the vector map drawn over it.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/mvt_convert/mvt_to_vmp4.hpp"

namespace vexa_tiles {

std::vector<std::uint8_t> satellite_png(const mvt_convert::SourceTile& source);
// RGBA8 rows (top first) as a PNG file (zlib, no filter).
std::vector<std::uint8_t> encode_png(int width, int height, const std::vector<std::uint8_t>& rgba);

}  // namespace vexa_tiles
