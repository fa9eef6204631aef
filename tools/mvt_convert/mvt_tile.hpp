#pragma once
// A Mapbox Vector Tile (version 1 and 2) read with protozero: layers with
// their features, each feature's type, tags resolved to key/value texts and
// its geometry decoded from the command stream into rings or lines in tile
// coordinates (0..extent, y down).
//
// Bad tiles are refused as a whole (false): a message that does not parse, a
// tag index past the layer's tables, a command count running past the
// geometry. Coordinates keep 64-bit sums, so no delta can overflow.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace mvt {

enum class GeomType : int { unknown = 0, point = 1, linestring = 2, polygon = 3 };

struct Point {
  std::int64_t x = 0, y = 0;
};
using Line = std::vector<Point>;

struct Feature {
  std::uint64_t id = 0;
  GeomType type = GeomType::unknown;
  std::map<std::string, std::string> tags;  // values written as text
  std::vector<Line> parts;                  // points, lines or rings (each ring closed implicitly)
  const std::string* tag(const std::string& key) const {
    auto it = tags.find(key);
    return it == tags.end() ? nullptr : &it->second;
  }
};

struct Layer {
  std::string name;
  std::uint32_t extent = 4096;
  std::vector<Feature> features;
};

struct Tile {
  std::vector<Layer> layers;
  const Layer* layer(const std::string& name) const;
};

// Decodes the tile; false (and `out` left empty) for bytes that are no tile.
// With `only`, layers of other names are passed over undecoded.
bool decode(std::string_view bytes, Tile& out, const std::vector<std::string>* only = nullptr);

}  // namespace mvt
