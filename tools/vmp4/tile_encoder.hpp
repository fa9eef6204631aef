#pragma once
// A VMP4 tile encoder for tests, fixtures and demo data: describe a tile's
// features in plain structs and get the tile bytes.
//
//   vmp4_test::TileContent tile;
//   tile.x = 26978; tile.y = 12416; tile.level = 15;
//   vmp4_test::Road road;
//   road.id = 42;
//   road.sections = {{{0, 0}, {100, 50}, {300, 80}}};
//   road.labels = {{"Main Street", "en"}};
//   road.style = {{1, 5}};
//   tile.roads.push_back(road);
//   vmp4_test::Poi poi;
//   poi.location = {120, 40};
//   poi.labels = {{"Station", "en"}};
//   tile.pois.push_back(poi);
//   vmp4_test::Bytes bytes = vmp4_test::encodeTile(tile);
//   // telvoran::ZerudarDecoder::decodeTile(map_tile, bytes.data(), bytes.size())
//
// The encoder builds the label pool (texts grouped by language, with the
// localisation ranges), one vertex pool for the plain roads, areas and
// buildings, one for the POIs and one for the precise features, the style
// deltas from each feature's full style map, and the level groups from the
// max levels. To damage a tile, take encodeChapters(), change a chapter's
// payload or framing (or write one with the chapter writers) and call
// writeTile(). randomTileContent() makes seeded feature sets.
//
// encodeChapters() lists the chapters in a fixed order, so a test can name a
// pool by its position: 0 global attributes, 1 labels, 2 languages, 3 the
// plain vertex pool, 4 the POI pool, 5 the precise pool, then roads, areas,
// buildings, precise roads, areas and buildings, POIs and their expansion,
// point extras, meshes, tile references and coastlines (each only when the
// content has any).
//
// Limits of the format that the encoder does not hide: a feature chapter
// holds at most 16 distinct max levels (throws otherwise); areas and buildings
// of one kind share one point extras chapter keyed by the feature's position
// in its own chapter, so area i and building i read the same extras (give
// them to one of the two); a road takes at most 15 labels and 15 shields.
//
// Coordinates are tile-local; a coordinate of 2^coord_bits - 1 comes back as
// 2^coord_bits (the decoder moves it to the far edge, and holds it at
// INT32_MAX for widths of 31 bits and more), so content meant to round-trip
// avoids that value.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/vmp4/chapter_writers.hpp"
#include "tools/vmp4/tile_writer.hpp"

namespace vmp4_test {

struct Point {
  std::int32_t x = 0, y = 0;
  bool control = false;  // a curve control point (kept when TileContent::curves)
};
using Ring = std::vector<Point>;

struct Text {
  std::string text;
  std::string language;    // a tag such as "en" or "zh-hans"; "" for none
  std::uint32_t attr = 0;  // label attribute, or the kind of a shield
};

using Style = std::map<std::uint32_t, std::uint32_t>;

struct Road {
  std::optional<std::uint64_t> id;                    // decodes as all ones when unset
  std::optional<std::array<std::uint32_t, 3>> attrs;  // 4, 4 and 8 bits; -1 each when unset
  std::optional<std::uint32_t> attr4;
  std::optional<float> min_level;
  std::int32_t max_level = -1;  // format version 3 and later
  std::vector<Text> labels, shields;
  std::vector<Ring> sections;
  Style style;
  std::vector<PointCharSpec> point_chars;
};

struct Area {
  std::optional<std::uint64_t> id;
  std::optional<std::uint32_t> attr;
  std::optional<float> min_level;
  std::int32_t max_level = -1;
  std::vector<Text> labels;
  std::vector<Ring> rings;
  Style style;
  std::vector<PointCharSpec> point_chars;
  // Buildings only.
  std::vector<std::uint32_t> ring_values;  // one per ring
  std::optional<std::string> name;
  bool building_flag = false;
  // Version 4 and later: written for areas and buildings.
  std::uint64_t extra_id = 0;
  std::uint32_t extra_value = 0;  // 5 bits
};

struct Poi {
  std::optional<std::uint64_t> id, poi_id;
  std::optional<float> min_level;
  std::optional<std::uint32_t> attr1, attr2;
  std::int32_t max_level = -1;
  std::vector<Text> labels;
  Point location;
  Style style;
  std::vector<std::uint64_t> station_ids;
  std::uint64_t indoor_business_id = 0;
  std::optional<std::uint64_t> parent_id;
};

struct Mesh {
  std::uint64_t id = 0;
  Bytes data;  // see encodeMeshBlob
  Style style;
};

struct TileContent {
  std::uint32_t x = 0, y = 0, level = 0;
  std::uint32_t version = 3;
  std::uint32_t coord_bits = 12;
  bool curves = false;     // pools carry curve control bits
  bool compress = true;    // zlib chapters (else uncompressed)
  // Leave out the trailing zero bytes of every payload but the label pool's,
  // as encoders may: the fields there read as zero.
  bool cut_trailing_zeros = false;
  std::vector<Road> roads, precise_roads;
  std::vector<Area> areas, precise_areas;
  std::vector<Area> buildings, precise_buildings;
  std::vector<Poi> pois;
  std::vector<Mesh> meshes;
  std::vector<TileReferenceSpec> references;
  std::vector<CoastSpec> coasts;  // ring numbers run over areas, then precise areas
};

std::vector<ChapterBlob> encodeChapters(const TileContent& content);
Bytes encodeTile(const TileContent& content);

struct RandomTileOptions {
  int roads = 20, areas = 10, buildings = 10, pois = 10;
  int precise_roads = 0, precise_areas = 0;
  int meshes = 0;
  std::uint32_t version = 3;
  std::uint32_t level = 15;
  bool curves = false;
};
// A seeded feature set with varied geometry, labels in several languages,
// styles, levels, point extras, POI expansions and coastlines.
TileContent randomTileContent(std::uint64_t seed, const RandomTileOptions& options = {});

}  // namespace vmp4_test
