#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "mapengine/data/vmp4/zerudar_decoder.hpp"
#include "tests/support/tools/mvt_writer.hpp"
#include "tools/mvt_convert/mvt_to_vmp4.hpp"

namespace {

using telvoran::MapTile;
using RoadF = telvoran::RoadFeature<int>;
using PolygonF = telvoran::PolygonFeature<int>;
using SectionF = telvoran::Section<int>;
using PointF = Telvoran::Point<int>;

using mvt_test::Cmd;
using mvt_test::LayerTile;
using mvt_test::Z;

std::string Concat(std::initializer_list<std::string> layers) {
  std::string out;
  for (const std::string& l : layers) out += l;
  return out;
}

mvt_convert::SourceTile Source(int z, int x, int y, const std::string& bytes) {
  mvt_convert::SourceTile s;
  s.z = z;
  s.x = x;
  s.y = y;
  EXPECT_TRUE(mvt::decode(bytes, s.tile));
  return s;
}

MapTile Decode(const mvt_convert::Grid& g, int type) {
  MapTile tile;
  tile.m_tile_type = type;
  EXPECT_EQ(telvoran::ZerudarDecoder::decodeTile(tile, g.vmp4.data(), static_cast<int>(g.vmp4.size())), 0);
  return tile;
}

TEST(MvtConvert, GridNamesAreQuadtreeKeys) {
  EXPECT_EQ(mvt_convert::quadkey(1, 1, 0), "1");
  EXPECT_EQ(mvt_convert::quadkey(2, 1, 2), "21");
  EXPECT_EQ(mvt_convert::quadkey(15, 5238, 12666), "023010203332130");
  int z, x, y;
  EXPECT_TRUE(mvt_convert::parse_tile_name("15-5238-12666.mvt", &z, &x, &y));
  EXPECT_EQ(x, 5238);
  for (const char* bad : {"15-5238-12666.mvt.gz", "3-9-1.mvt", "a-1-2.mvt", "15-1-2.png"})
    EXPECT_FALSE(mvt_convert::parse_tile_name(bad, &z, &x, &y)) << bad;
}

TEST(MvtConvert, RoadsKeepTheirClassAndAreClippedToTheGrid) {
  // A street across the tile from the west buffer to the middle, and a
  // path of an unknown class that is left out.
  const std::string bytes = LayerTile(
      "road", {"class"}, {"street", "ferry"},
      {{2, {0, 0}, {Cmd(1, 1), Z(-100), Z(2048), Cmd(2, 1), Z(2148), Z(0)}},
       {2, {0, 1}, {Cmd(1, 1), Z(10), Z(10), Cmd(2, 1), Z(100), Z(100)}}});
  const std::vector<mvt_convert::Grid> grids = mvt_convert::convert({Source(15, 5238, 12666, bytes)}, 0, 15);
  ASSERT_EQ(grids.size(), 1u);
  EXPECT_EQ(grids[0].name, "023010203332130");
  const MapTile tile = Decode(grids[0], 2);
  ASSERT_EQ(tile.m_roads.size(), 1u);
  const RoadF& road = *tile.m_roads[0];
  EXPECT_EQ(road.m_style->get(20001), 4);
  const SectionF& sec = *road.m_sections[0];
  ASSERT_EQ(sec.m_points.size(), 2u);
  EXPECT_EQ(sec.m_points[0].m_x, 0);        // clipped at the west edge
  EXPECT_EQ(sec.m_points[0].m_y, 2048);     // y grows north in the grid
  EXPECT_EQ(sec.m_points[1].m_x, 2048);
}

TEST(MvtConvert, FourTilesMakeOneGridOfTheLevelAbove) {
  // A water square in each of the four z15 tiles of one z14 grid; holes
  // (rings turning the other way) are left out.
  const std::vector<std::uint32_t> square = {Cmd(1, 1), Z(1024), Z(1024), Cmd(2, 3), Z(2048), Z(0), Z(0),
                                             Z(2048), Z(-2048), Z(0), Cmd(7, 1)};
  const std::vector<std::uint32_t> hole = {Cmd(1, 1), Z(1500), Z(1500), Cmd(2, 3), Z(0), Z(500), Z(500),
                                           Z(0), Z(0), Z(-500), Cmd(7, 1)};
  std::vector<std::uint32_t> both = square;
  both.insert(both.end(), hole.begin(), hole.end());
  const std::string water = LayerTile("water", {}, {}, {{3, {}, both}});
  std::vector<mvt_convert::SourceTile> sources;
  for (int dx = 0; dx < 2; ++dx)
    for (int dy = 0; dy < 2; ++dy) sources.push_back(Source(15, 5238 + dx, 12666 + dy, water));
  const std::vector<mvt_convert::Grid> grids = mvt_convert::convert(sources, 7, 14);
  ASSERT_EQ(grids.size(), 1u);
  EXPECT_EQ(grids[0].name, "02301020333213");
  const MapTile tile = Decode(grids[0], 4);
  ASSERT_TRUE(tile.m_areas);
  ASSERT_EQ(tile.m_areas->size(), 4u);
  const PolygonF& first = (*tile.m_areas)[0];
  EXPECT_EQ(first.m_style->get(30002), 2);
  EXPECT_EQ(first.m_sections.size(), 1u);
  // Each source square covers a quarter of its source tile, an eighth of the grid's side.
  int minX = 4096, maxX = 0;
  for (const PointF& p : first.m_sections[0]->m_points) {
    minX = std::min<int>(minX, p.m_x);
    maxX = std::max<int>(maxX, p.m_x);
  }
  EXPECT_EQ(maxX - minX, 1024);
}

// Areas clipped at the grid's edges reach them on every side, the far ones
// (4096) included: the next grid's area takes over without a gap, and a
// road across the grid ends on both edges.
TEST(MvtConvert, ClippedAreasAndRoadsReachEveryEdgeOfTheGrid) {
  const std::vector<std::uint32_t> park = {Cmd(1, 1), Z(-200), Z(-200), Cmd(2, 3), Z(4496), Z(0), Z(0),
                                           Z(4496), Z(-4496), Z(0), Cmd(7, 1)};
  const std::string bytes = Concat(
      {LayerTile("landuse", {"class"}, {"park"}, {{3, {0, 0}, park}}),
       LayerTile("road", {"class"}, {"street"}, {{2, {0, 0}, {Cmd(1, 1), Z(-100), Z(1000), Cmd(2, 1), Z(4300), Z(0)}}})});
  const std::vector<mvt_convert::Grid> areas = mvt_convert::convert({Source(15, 5238, 12666, bytes)}, 7, 15);
  ASSERT_EQ(areas.size(), 1u);
  const MapTile tile = Decode(areas[0], 4);
  ASSERT_TRUE(tile.m_areas);
  ASSERT_EQ(tile.m_areas->size(), 1u);
  int minX = 1 << 20, maxX = -1, minY = 1 << 20, maxY = -1;
  for (const PointF& p : (*tile.m_areas)[0].m_sections[0]->m_points) {
    minX = std::min<int>(minX, p.m_x);
    maxX = std::max<int>(maxX, p.m_x);
    minY = std::min<int>(minY, p.m_y);
    maxY = std::max<int>(maxY, p.m_y);
  }
  EXPECT_EQ(minX, 0);
  EXPECT_EQ(maxX, 4096);
  EXPECT_EQ(minY, 0);
  EXPECT_EQ(maxY, 4096);
  const std::vector<mvt_convert::Grid> roads = mvt_convert::convert({Source(15, 5238, 12666, bytes)}, 0, 15);
  ASSERT_EQ(roads.size(), 1u);
  const MapTile roadTile = Decode(roads[0], 2);
  ASSERT_EQ(roadTile.m_roads.size(), 1u);
  const SectionF& sec = *roadTile.m_roads[0]->m_sections[0];
  ASSERT_EQ(sec.m_points.size(), 2u);
  EXPECT_EQ(sec.m_points[0].m_x, 0);
  EXPECT_EQ(sec.m_points[1].m_x, 4096);
}

TEST(MvtConvert, BuildingsCarryTheirHeight) {
  const std::vector<std::uint32_t> square = {Cmd(1, 1), Z(100), Z(100), Cmd(2, 3), Z(200), Z(0), Z(0),
                                             Z(200), Z(-200), Z(0), Cmd(7, 1)};
  const std::string b = Concat({LayerTile("building", {"height"}, {"42"}, {{3, {0, 0}, square}}),
                                LayerTile("road", {}, {}, {})});
  const std::vector<mvt_convert::Grid> grids = mvt_convert::convert({Source(15, 5238, 12666, b)}, 1, 15);
  ASSERT_EQ(grids.size(), 1u);
  const MapTile tile = Decode(grids[0], 8);
  ASSERT_TRUE(tile.m_buildings);
  ASSERT_EQ(tile.m_buildings->size(), 1u);
  EXPECT_EQ((*tile.m_buildings)[0].m_style->get(50001), 1);
  EXPECT_EQ((*tile.m_buildings)[0].m_sections[0]->m_ring_value, 42);
}

TEST(MvtConvert, NamedStreetsAndPoisComeOutLabelled) {
  // The street lines carry no names; "road_label" holds the named street
  // (and one without a name, left out), "poi_label" a named cafe inside the
  // tile (its rank giving its label's standing) and one in the buffer
  // beyond its west edge (another grid's).
  const std::string bytes = Concat(
      {LayerTile("road", {"class"}, {"primary"}, {{2, {0, 0}, mvt_test::Segment(0, 2000, 4096, 2000)}}),
       LayerTile("road_label", {"class", "name"}, {"primary", "Market St"},
                 {{2, {0, 0, 1, 1}, mvt_test::Segment(0, 1000, 4096, 1000)},
                  {2, {0, 0}, mvt_test::Segment(0, 3000, 4096, 3000)}}),
       LayerTile("poi_label", {"maki", "name", "scalerank"}, {"cafe", "Blue Cup", "Edge Cafe", "2"},
                 {{1, {0, 0, 1, 1, 2, 3}, {Cmd(1, 1), Z(1024), Z(1024)}},
                  {1, {0, 0, 1, 2}, {Cmd(1, 1), Z(-10), Z(1024)}}})});
  const std::vector<mvt_convert::SourceTile> sources = {Source(15, 5238, 12666, bytes)};

  const std::vector<mvt_convert::Grid> roadGrids = mvt_convert::convert(sources, 0, 15);
  ASSERT_EQ(roadGrids.size(), 1u);
  const MapTile roads = Decode(roadGrids[0], 2);
  ASSERT_EQ(roads.m_roads.size(), 2u);
  EXPECT_EQ(roads.m_roads[0]->m_labels.size(), 0u);  // the drawn line
  const RoadF& named = *roads.m_roads[1];
  ASSERT_EQ(named.m_labels.size(), named.m_sections.size());
  ASSERT_EQ(named.m_labels.size(), 1u);
  EXPECT_EQ(std::string(named.m_labels[0]->m_text.c_str(), named.m_labels[0]->m_text.size()), "Market St");
  EXPECT_EQ(named.m_style->get(20001), 2);
  EXPECT_EQ(named.m_sections[0]->m_points[0].m_y, 4096 - 1000);

  // The POIs come in the POI grid (kind 8), none in the standard grid.
  const std::vector<mvt_convert::Grid> areaGrids = mvt_convert::convert(sources, 7, 15);
  ASSERT_EQ(areaGrids.size(), 1u);
  const MapTile areas = Decode(areaGrids[0], 4);
  EXPECT_TRUE(!areas.m_points || areas.m_points->size() == 0);
  const std::vector<mvt_convert::Grid> poiGrids = mvt_convert::convert(sources, 8, 15);
  ASSERT_EQ(poiGrids.size(), 1u);
  const MapTile pois = Decode(poiGrids[0], 1);
  ASSERT_TRUE(pois.m_points);
  ASSERT_EQ(pois.m_points->size(), 1u);
  const auto& poi = (*pois.m_points)[0];
  ASSERT_EQ(poi.m_labels.size(), 1u);
  EXPECT_EQ(std::string(poi.m_labels[0]->m_text.c_str(), poi.m_labels[0]->m_text.size()), "Blue Cup");
  EXPECT_EQ(poi.m_labels[0]->m_label_attr & 0xff, 8u);
  EXPECT_EQ(poi.m_style->get(10002), 1);
  EXPECT_FLOAT_EQ(poi.m_min_level, 0.8f);  // rank 2: the label's standing, shown at every zoom
  ASSERT_EQ(poi.m_sections.size(), 1u);
  EXPECT_EQ(poi.m_sections[0]->m_points[0].m_x, 1024);
  EXPECT_EQ(poi.m_sections[0]->m_points[0].m_y, 4096 - 1024);
}

TEST(MvtConvert, OneWayStreetsRunOneWayAndAreNamedLikeTheirStreet) {
  // Two street lines: a one-way one along the named street "Polk St" and a
  // two-way one; a one-way street that no named line follows; a path.
  const std::string bytes = Concat(
      {LayerTile("road", {"class", "oneway"}, {"street", "true", "false", "path"},
                 {{2, {0, 0, 1, 1}, mvt_test::Segment(0, 1000, 2000, 1000)},
                  {2, {0, 0, 1, 2}, mvt_test::Segment(2000, 1000, 4096, 1000)},
                  {2, {0, 0, 1, 1}, mvt_test::Segment(0, 3000, 4096, 3000)},
                  {2, {0, 3, 1, 2}, mvt_test::Segment(100, 0, 100, 4096)}}),
       LayerTile("road_label", {"class", "name"}, {"street", "Polk St"},
                 {{2, {0, 0, 1, 1}, mvt_test::Segment(0, 1004, 4096, 1004)}})});
  const std::vector<mvt_convert::Grid> grids = mvt_convert::convert({Source(15, 5238, 12666, bytes)}, 0, 15);
  ASSERT_EQ(grids.size(), 1u);
  const MapTile tile = Decode(grids[0], 2);
  ASSERT_EQ(tile.m_roads.size(), 5u);
  const struct {
    int attr1, attr2;
    const char* name;
  } expected[] = {{2, 4, "Polk St"}, {1, 4, nullptr}, {2, 4, nullptr}, {1, 5, nullptr}, {1, 4, "Polk St"}};
  for (size_t i = 0; i < std::size(expected); ++i) {
    const RoadF& road = *tile.m_roads[static_cast<uint32_t>(i)];
    EXPECT_EQ(road.m_road_attr1, expected[i].attr1) << i;
    EXPECT_EQ(road.m_road_attr2, expected[i].attr2) << i;
    if (expected[i].name == nullptr) {
      EXPECT_EQ(road.m_labels.size(), 0u) << i;
    } else {
      ASSERT_EQ(road.m_labels.size(), road.m_sections.size()) << i;
      EXPECT_EQ(std::string(road.m_labels[0]->m_text.c_str(), road.m_labels[0]->m_text.size()), expected[i].name);
    }
  }
  // The one-way street's name ranks below the street's own label and is
  // still drawn at every zoom.
  EXPECT_LT(tile.m_roads[0]->m_min_level, 0.0f);
  EXPECT_GT(tile.m_roads[0]->m_min_level, -1.0f);
}

// A street that "road_label" holds as a line of its own is drawn from that
// line; a two-way road line the label line covers wholly (within a unit) is
// left out, so the street is stroked once. Lines only partly covered, of
// another class, one way, or that the label line leaves between their points
// stay.
TEST(MvtConvert, StreetsCoveredByTheirLabelLineAreDrawnOnce) {
  // Label lines: "Polk St" along y 1000 from x 0 to 3500, "Bent St" from
  // (0, 3000) bowing north to (2000, 3000).
  const std::vector<std::uint32_t> bent = {Cmd(1, 1), Z(0), Z(3000), Cmd(2, 2), Z(1000), Z(400), Z(1000), Z(-400)};
  const struct {
    const char* what;
    int oneWay;  // 1 one way
    const char* cls;
    int x0, y0, x1, y1;
    bool kept;
  } rows[] = {
      {"covered", 0, "street", 0, 1000, 2000, 1000, false},
      {"covered a unit off", 0, "street", 1000, 1001, 3000, 1001, false},
      {"two units off", 0, "street", 500, 1002, 1500, 1002, true},
      {"partly covered", 0, "street", 3000, 1000, 4000, 1000, true},
      {"one way, covered", 1, "street", 0, 1000, 2000, 1000, true},
      {"another class, covered", 0, "primary", 0, 1000, 2000, 1000, true},
      {"left between its points", 0, "street", 0, 3000, 2000, 3000, true},
  };
  std::vector<mvt_test::FeatureSpec> roads;
  for (const auto& r : rows)
    roads.push_back({2,
                     {0, std::string(r.cls) == "street" ? 0u : 3u, 1, r.oneWay ? 2u : 1u},
                     mvt_test::Segment(r.x0, r.y0, r.x1, r.y1)});
  const std::string bytes = Concat(
      {LayerTile("road", {"class", "oneway"}, {"street", "false", "true", "primary"}, roads),
       LayerTile("road_label", {"class", "name"}, {"street", "Polk St", "Bent St"},
                 {{2, {0, 0, 1, 1}, mvt_test::Segment(0, 1000, 3500, 1000)}, {2, {0, 0, 1, 2}, bent}})});
  const std::vector<mvt_convert::Grid> grids = mvt_convert::convert({Source(15, 5238, 12666, bytes)}, 0, 15);
  ASSERT_EQ(grids.size(), 1u);
  const MapTile tile = Decode(grids[0], 2);
  // The road lines that stay come first, in their order, then the two
  // label lines.
  std::vector<const RoadF*> lines;
  for (const auto& road : tile.m_roads) lines.push_back(road.get());
  std::size_t next = 0;
  for (const auto& r : rows) {
    if (!r.kept) continue;
    ASSERT_LT(next, lines.size()) << r.what;
    const RoadF& road = *lines[next++];
    ASSERT_FALSE(road.m_sections.empty()) << r.what;
    EXPECT_EQ(road.m_sections[0]->m_points[0].m_x, r.x0) << r.what;
    EXPECT_EQ(road.m_sections[0]->m_points[0].m_y, 4096 - r.y0) << r.what;
    EXPECT_EQ(road.m_road_attr1, r.oneWay ? 2 : 1) << r.what;
  }
  ASSERT_EQ(lines.size(), next + 2);
  for (std::size_t i = next; i < lines.size(); ++i) EXPECT_EQ(lines[i]->m_labels.size(), 1u) << i;
}

TEST(MvtTile, DamagedTilesAreRefused) {
  const std::string good = LayerTile("road", {"class"}, {"street"},
                                     {{2, {0, 0}, {Cmd(1, 1), Z(1), Z(1), Cmd(2, 1), Z(5), Z(5)}}});
  mvt::Tile t;
  EXPECT_TRUE(mvt::decode(good, t));
  struct Row {
    const char* what;
    std::string bytes;
  } rows[] = {
      {"cut in the middle", good.substr(0, good.size() / 2)},
      {"tag index past the keys", LayerTile("road", {"class"}, {"street"}, {{2, {3, 0}, {Cmd(1, 1), Z(1), Z(1)}}})},
      {"command count past the stream", LayerTile("road", {}, {}, {{2, {}, {Cmd(2, 40), Z(1), Z(1)}}})},
      {"line before any move", LayerTile("road", {}, {}, {{2, {}, {Cmd(2, 1), Z(1), Z(1)}}})},
  };
  for (const Row& r : rows) {
    EXPECT_FALSE(mvt::decode(r.bytes, t)) << r.what;
    EXPECT_TRUE(t.layers.empty()) << r.what;
  }
  // A layer whose last value is a bool field with its tag but no varint,
  // at the very end of the buffer: refused without reading past it.
  const std::vector<char> boolCut = {0x1a, 0x03, 0x22, 0x01, 0x38};
  EXPECT_FALSE(mvt::decode(std::string_view(boolCut.data(), boolCut.size()), t));
}

}  // namespace
