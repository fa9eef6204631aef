// How the feature builders take sections, levels, names, ids and coast marks
// from hand-written chapters.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mapengine/base/log_capture.hpp"
#include "mapengine/data/vmp4/zerudar_decoder.hpp"
#include "tests/support/mapengine/vmp4/chapter_writers.hpp"
#include "tests/support/mapengine/vmp4/tile_writer.hpp"

namespace {

using telvoran::MapTile;
using telvoran::ZerudarDecoder;
namespace vt = vmp4_test;

// Frames the chapters as one tile and returns the decoder's status unchanged, 0 being success. The
// bytes die when this returns, so whatever the tests read from the tile afterwards must not depend
// on that buffer.
int decode(MapTile& tile, const std::vector<vt::ChapterBlob>& chapters) {
  const vt::Bytes bytes = vt::writeTile(chapters);
  return ZerudarDecoder::decodeTile(tile, bytes.data(), static_cast<int>(bytes.size()));
}

// A pool of `n` two-point sections; section i starts at x = i.
vt::Bytes pool(int n, std::int64_t y = 0) {
  vt::VertexPoolSpec s;
  // Since x is the section's own index, a decoded m_x tells which section a feature was given, and
  // `y` tells two pools apart.
  for (int i = 0; i < n; ++i) s.sections.push_back(vt::SectionSpec({{i, y}, {i, y + 1}}));
  return vt::writeVertexPool(s);
}

// The version must match the parts the feature chapters are written with: these tests write no
// level groups under 2, level groups under 3, and the extension bit as well under 4.
vt::ChapterBlob global(std::uint32_t version) {
  return {1, vt::writeGlobalAttributes({version, 0, 0, 15}), vt::Scheme::none};
}

TEST(RoadAssembly, SectionsRunOnFromRoadToRoad) {
  vt::RoadChapterSpec s;
  // The index is the pool's position in the chapter list, counted from 0, so the global chapter in
  // front makes it 1.
  s.vertex_pool_index = 1;
  // From 5 the first road takes 5 and 6, the second 7 to 9, the empty one nothing, and the last
  // takes 10, the final section of an 11-section pool.
  s.first_section = 5;
  vt::RoadRecordSpec two, three, one, none;
  two.section_count = 2;
  three.section_count = 3;
  none.section_count = 0;  // takes no section and leaves the next one for the next road
  s.roads = {two, three, none, one};
  MapTile tile;
  ASSERT_EQ(decode(tile, {global(2), {20, pool(11)}, {31, vt::writeRoads(s)}}), 0);
  ASSERT_EQ(tile.m_roads.size(), 4u);
  const auto first_x = [&](int road, int section) { return tile.m_roads[road]->m_sections[section]->m_points[0].m_x; };
  EXPECT_EQ(first_x(0, 0), 5);
  EXPECT_EQ(first_x(0, 1), 6);
  EXPECT_EQ(first_x(1, 0), 7);
  EXPECT_EQ(first_x(1, 2), 9);
  EXPECT_EQ(tile.m_roads[2]->m_sections.size(), 0u);
  EXPECT_EQ(first_x(3, 0), 10);
  // A record that sets no id decodes to all 64 bits set, not to 0.
  EXPECT_EQ(tile.m_roads[3]->m_id, ~0ull);
  EXPECT_EQ(tile.m_roads[3]->m_max_level, 20);  // version 2 reads no levels
}

TEST(RoadAssembly, VersionThreeDefaultLevelZeroGivesMinusOne) {
  vt::RoadChapterSpec s;
  s.vertex_pool_index = 1;
  s.roads = {{}, {}};
  // Levels are stored one higher than they decode: 19 gives 18 to road 1, which the group lists,
  // and road 0 falls back to the default, where 0 gives -1.
  s.levels = vt::LevelGroupsSpec{0, 0, {{19, {1}}}, std::nullopt};
  MapTile tile;
  ASSERT_EQ(decode(tile, {global(3), {20, pool(2)}, {31, vt::writeRoads(s)}}), 0);
  EXPECT_EQ(tile.m_roads[0]->m_max_level, -1);
  EXPECT_EQ(tile.m_roads[1]->m_max_level, 18);
}

TEST(RoadAssembly, PreciseRoadsNeedAPrecisePoolAreasTakeEither) {
  vt::RoadChapterSpec roads;
  roads.vertex_pool_index = 1;  // a plain pool
  roads.roads = {{}};
  vt::PolygonChapterSpec areas;
  areas.vertex_pool_index = 2;  // a precise pool
  areas.polygons = {{}};
  MapTile tile;
  ASSERT_EQ(decode(tile, {global(2), {20, pool(1)}, {102, pool(1, 50)}, {130, vt::writeRoads(roads)},
                          {32, vt::writePolygons(areas)}}),
            0);
  // A pool of the wrong kind does not fail the tile: the decode returns 0 and the chapter just
  // adds no roads.
  EXPECT_EQ(tile.m_roads.size(), 0u);
  ASSERT_TRUE(tile.m_areas);
  ASSERT_EQ(tile.m_areas->size(), 1u);
  // Only the precise pool has y = 50, so this shows which pool the area was read from.
  EXPECT_EQ((*tile.m_areas)[0].m_sections[0]->m_points[0].m_y, 50);
  EXPECT_EQ((*tile.m_areas)[0].m_sections[0]->m_ring_value, -1);
}

TEST(PolygonAssembly, BuildingRecordsRingValuesNamesAndExtraIds) {
  vt::PolygonChapterSpec s;
  s.building = true;
  s.vertex_pool_index = 1;
  vt::PolygonRecordSpec plain;  // no f0: one ring, and still one ring value
  plain.ring_values = {42};
  plain.name = vt::Bytes{'A', 'B', 0, 'C'};  // the name stops at the zero byte
  vt::PolygonRecordSpec two;
  two.ring_count = 2;
  two.ring_values = {7, 8};
  // One ring and two rings use up the three sections of pool(3), in order.
  s.polygons = {plain, two};
  s.levels = vt::LevelGroupsSpec{};
  // The entry names polygon 1, so building 0 must keep zeros in its extra fields.
  s.extra_ids = std::vector<vt::ExtraIdSpec>{{1, 0xABCDEF, 9}};
  MapTile tile;
  ASSERT_EQ(decode(tile, {global(4), {20, pool(3)}, {33, vt::writePolygons(s)}}), 0);
  ASSERT_TRUE(tile.m_buildings);
  const auto& b = *tile.m_buildings;
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].m_sections[0]->m_ring_value, 42);
  EXPECT_EQ(b[0].m_name, "AB");
  EXPECT_EQ(b[0].m_has_extra_id, 0);
  EXPECT_EQ(b[0].m_extra_value, 0);
  EXPECT_EQ(b[1].m_sections[1]->m_ring_value, 8);
  EXPECT_EQ(b[1].m_has_extra_id, 1);
  EXPECT_EQ(b[1].m_extra_id, 0xABCDEFu);
  EXPECT_EQ(b[1].m_extra_value, 9);

  // The extension bit 0 reads nothing more.
  s.extra_ids.reset();
  s.write_extension_bit = true;
  // A new tile is needed, as the first one already holds an extra id for building 1.
  MapTile plain_tile;
  ASSERT_EQ(decode(plain_tile, {global(4), {20, pool(3)}, {33, vt::writePolygons(s)}}), 0);
  EXPECT_EQ((*plain_tile.m_buildings)[1].m_has_extra_id, 0);
}

TEST(CoastlineMarks, RunsMarkTheEdgesBetweenTheirPoints) {
  vt::VertexPoolSpec p;
  std::vector<vt::PoolPoint> ring;
  for (int i = 0; i < 10; ++i) ring.push_back({i, i});
  p.sections.push_back(vt::SectionSpec(ring));
  vt::PolygonChapterSpec areas;
  areas.vertex_pool_index = 1;
  areas.polygons = {{}};
  // (first 2, count 4) marks 2, 3, 4; (first 8, count 3) ends exactly at the
  // point count: 8 and 9 are marked and index 10 is passed over.
  MapTile tile;
  // A run of 4 points from 2 covers the edges 2-3, 3-4 and 4-5, each marked on its starting point,
  // so point 5 stays clear. The last run starts with 5 although there is a single section; it
  // changes no mark and does not fail the decode.
  ASSERT_EQ(decode(tile, {global(2), {20, vt::writeVertexPool(p)}, {32, vt::writePolygons(areas)},
                          {38, vt::writeCoastlines(1, {{0, 2, 4, 0}, {0, 8, 3, 0}, {5, 0, 9, 0}})}}),
            0);
  const auto& pts = (*tile.m_areas)[0].m_sections[0]->m_points;
  std::string marks;
  for (const auto& pt : pts) marks += pt.m_coast_edge ? '1' : '0';
  EXPECT_EQ(marks, "0011100011");
}

TEST(PoiAssembly, ExpansionWidthsAndLists) {
  vt::PointChapterSpec pois;
  pois.vertex_pool_index = 0;
  pois.pois = {{}, {}, {}};
  vt::VertexPoolSpec p;
  for (int i = 0; i < 3; ++i) p.sections.push_back(vt::SectionSpec({{i, 0}}));
  // Widths are stored less one, so 63 means 64 bits and 31 means 32.
  for (std::uint32_t id_w : {63u, 31u}) {
    SCOPED_TRACE("id width " + std::to_string(id_w + 1));
    vt::PoiExpansionSpec e;
    e.station_index_w = 4;  // 5-bit indices
    e.station_count_w = 1;  // 2-bit counts
    e.station_id_w = id_w;  // 64: eight little-endian bytes; 32: a bit field
    // Eight different bytes expose a wrong byte order. The 32-bit value has its top bit set, so it
    // would come out changed if it were sign-extended into the 64-bit id.
    const std::uint64_t big = id_w == 63 ? 0x1122334455667788ull : 0x89ABCDEFull;
    // POI 2's ids come in two records (the second appends to the first);
    // POI 0's record has none.
    e.stations = std::vector<vt::StationSpec>{{0, {}}, {2, {big, 5}}, {2, {6}}};
    e.business_ids = std::vector<vt::PoiIdSpec>{{0, 77}};
    e.parent_ids = std::vector<vt::PoiIdSpec>{{1, 88}};
    MapTile tile;
    ASSERT_EQ(decode(tile, {{20, vt::writeVertexPool(p)}, {30, vt::writePoints(pois)},
                            {135, vt::writePoiExpansion(e)}}),
              0);
    ASSERT_TRUE(tile.m_points);
    const auto& v = *tile.m_points;
    ASSERT_EQ(v.size(), 3u);
    ASSERT_EQ(v[2].m_station_ids.size(), 3u);
    EXPECT_EQ(static_cast<std::uint64_t>(v[2].m_station_ids[0]), big);
    EXPECT_EQ(v[2].m_station_ids[1], 5);
    EXPECT_EQ(v[2].m_station_ids[2], 6);
    EXPECT_EQ(v[0].m_station_ids.size(), 0u);
    EXPECT_EQ(v[1].m_station_ids.size(), 0u);
    EXPECT_EQ(v[0].m_indoor_business_id, 77u);
    EXPECT_EQ(v[1].m_has_parent, 1);
    EXPECT_EQ(v[1].m_parent_id, 88u);
    EXPECT_EQ(v[0].m_has_parent, 0);
    EXPECT_EQ(v[2].m_sections[0]->m_points[0].m_x, 2);
  }
}

TEST(PoiAssembly, ZeroPoisGiveAnEmptyListAndEmptyExpansionChangesNothing) {
  MapTile tile;
  ASSERT_EQ(decode(tile, {{20, pool(0)}, {30, vt::writePoints({0, 0, 0, {}, std::nullopt, std::nullopt})},
                          {135, vt::writePoiExpansion({})}}),
            0);
  // A POI chapter without records still creates the list, while a tile with an expansion but no
  // POI chapter leaves it unset, as checked below.
  ASSERT_TRUE(tile.m_points);
  EXPECT_EQ(tile.m_points->size(), 0u);
  MapTile none;
  ASSERT_EQ(decode(none, {{135, vt::writePoiExpansion({})}}), 0);
  EXPECT_FALSE(none.m_points);
}

}  // namespace
