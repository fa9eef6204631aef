#pragma once
// Mapbox Vector Tiles written with protozero's own writer, for tests: layers
// of features given as (type, tag indexes, command stream), and a small
// synthetic city (streets, a main road, water, a park, buildings).

#include <protozero/pbf_writer.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace mvt_test {

struct FeatureSpec {
  int type;  // 1 point, 2 line, 3 polygon
  std::vector<std::uint32_t> tags;
  std::vector<std::uint32_t> geometry;
};

inline std::uint32_t Z(std::int32_t v) { return static_cast<std::uint32_t>((v << 1) ^ (v >> 31)); }
inline std::uint32_t Cmd(int id, int n) { return static_cast<std::uint32_t>(id | (n << 3)); }

inline std::string LayerTile(const std::string& name, const std::vector<std::string>& keys,
                             const std::vector<std::string>& values, const std::vector<FeatureSpec>& features) {
  std::string layer;
  {
    protozero::pbf_writer l(layer);
    l.add_uint32(15, 2);
    l.add_string(1, name);
    for (const FeatureSpec& f : features) {
      std::string feature;
      protozero::pbf_writer w(feature);
      w.add_packed_uint32(2, f.tags.begin(), f.tags.end());
      w.add_enum(3, f.type);
      w.add_packed_uint32(4, f.geometry.begin(), f.geometry.end());
      l.add_message(2, feature);
    }
    for (const std::string& k : keys) l.add_string(3, k);
    for (const std::string& v : values) {
      std::string value;
      protozero::pbf_writer vw(value);
      vw.add_string(1, v);
      l.add_message(4, value);
    }
    l.add_uint32(5, 4096);
  }
  std::string tile;
  protozero::pbf_writer t(tile);
  t.add_message(3, layer);
  return tile;
}

// A line from (x0, y0) to (x1, y1); a closed rectangle.
inline std::vector<std::uint32_t> Segment(int x0, int y0, int x1, int y1) {
  return {Cmd(1, 1), Z(x0), Z(y0), Cmd(2, 1), Z(x1 - x0), Z(y1 - y0)};
}
inline std::vector<std::uint32_t> Rect(int x, int y, int w, int h) {
  return {Cmd(1, 1), Z(x), Z(y), Cmd(2, 3), Z(w), Z(0), Z(0), Z(h), Z(-w), Z(0), Cmd(7, 1)};
}

// One tile of a synthetic city made of four tiles (variant 0 north-west, 1
// north-east, 2 south-west, 3 south-east): streets every 256 units with a
// main road 128 units north of the shared corner, and near that corner a
// block of buildings (north-west and south-east tiles), water (north-east)
// or a park (south-west).
inline std::string CityTile(int variant) {
  const int cx = variant % 2 == 0 ? 4096 : 0, cy = variant < 2 ? 4096 : 0;
  const int sx = cx == 0 ? 1 : -1, sy = cy == 0 ? 1 : -1;  // towards the tile's inside
  std::vector<FeatureSpec> roads;
  for (int k = 0; k <= 16; ++k) {
    roads.push_back({2, {0, 0}, Segment(k * 256, -64, k * 256, 4160)});
    roads.push_back({2, {0, 0}, Segment(-64, k * 256, 4160, k * 256)});
  }
  if (variant < 2) roads.push_back({2, {0, 1}, Segment(-64, 3968, 4160, 3968)});
  std::string tile = LayerTile("road", {"class"}, {"street", "primary"}, roads);
  // A rectangle `inset` units from the corner, `w` by `h`, inside the tile.
  auto nearCorner = [&](int inset, int w, int h) {
    const int x = sx > 0 ? cx + inset : cx - inset - w, y = sy > 0 ? cy + inset : cy - inset - h;
    return Rect(x, y, w, h);
  };
  if (variant == 1) tile += LayerTile("water", {}, {}, {{3, {}, nearCorner(24, 200, 90)}});
  if (variant == 2) tile += LayerTile("landuse", {"class"}, {"park"}, {{3, {0, 0}, nearCorner(24, 200, 200)}});
  if (variant == 0 || variant == 3) {
    std::vector<FeatureSpec> buildings;
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) {
        const int x = sx > 0 ? cx + 30 + i * 110 : cx - 30 - (i + 1) * 110 + 20;
        const int y = sy > 0 ? cy + 30 + j * 110 : cy - 30 - (j + 1) * 110 + 20;
        buildings.push_back({3, {0, static_cast<std::uint32_t>((i + j) % 3)}, Rect(x, y, 90, 90)});
      }
    tile += LayerTile("building", {"height"}, {"12", "30", "60"}, buildings);
  }
  return tile;
}

}  // namespace mvt_test
