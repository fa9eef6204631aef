#pragma once
// Turns Mapbox Vector Tiles into VMP4 grids at the engine's grid names and
// levels, one data kind at a time:
//   kind 0  road map: the "road" layer's lines (railways included) with
//           their direction (one way from the "oneway" property) and grade,
//           one-way streets named like the street they belong to; and the
//           "road_label" layer's named streets as roads labelled with their
//           names (a two-way road line such a street line covers wholly is
//           left out, so the street is drawn once)
//   kind 1  buildings: the "building" layer's footprints with their heights
//           (one of them named with the id of its indoor map)
//   kind 7  standard map: water and land use areas
//   kind 8  POI: the "poi_label" layer's named points as POIs
// A grid of level L is made from the source tiles of zoom z >= L under it:
// their coordinates are scaled into the grid's 12-bit square (y up), lines
// and rings clipped to it. Grid names are quadtree keys (digit bit 0 east,
// bit 1 south), as the engine names its grids.
//
// Road classes of the source map to the built-in sheets' road styles
// (20001/1 motorway .. 20001/6 track, 20010/1 railway), POI icons to 10002/1
// (eating, drinking), 10005/63 (stations) or 10007/1, areas to 30002/n,
// buildings to 50001/1.

#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "tools/mvt_convert/mvt_tile.hpp"

namespace mvt_convert {

struct SourceTile {
  int z = 0, x = 0, y = 0;
  mvt::Tile tile;
};

struct Grid {
  std::string name;  // quadtree key, `level` digits
  int kind = 0;
  int level = 0;
  std::vector<std::uint8_t> vmp4;
  int features = 0;
};

std::string quadkey(int z, int x, int y);

// The building that carries the sample indoor map: the largest footprint of
// the middle z15 source tile. Its building areas are named with the indoor
// building id (base 36), which the engine reads from the building grids.
struct IndoorFootprint {
  std::uint64_t feature_id = 0;
  std::uint64_t indoor_id = 0;
  std::string indoor_name;                            // base-36 text of indoor_id
  std::vector<std::pair<double, double>> ring;        // latitude, longitude; not closed
};
constexpr std::uint64_t kIndoorBuildingId = 0x3A2F1C0D5ull;
std::optional<IndoorFootprint> pick_indoor_building(const std::vector<SourceTile>& sources);

// The grids of `kind` at `level` covered by the source tiles; sources
// shallower than the level are left out.
// With `indoor`, its building's areas are named with the indoor id.
std::vector<Grid> convert(const std::vector<SourceTile>& sources, int kind, int level,
                          const IndoorFootprint* indoor = nullptr);

// "z-x-y.mvt" into its numbers; false for another name.
bool parse_tile_name(const std::string& file_name, int* z, int* x, int* y);

}  // namespace mvt_convert
