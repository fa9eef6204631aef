// The tile decoder on damaged, truncated and unusual tiles: each is refused
// with its own message and leaves the caller's tile as it was, or decodes the
// way the format says. (Tiles at the limits of the format: format_limits_test.)

#include "mapengine/data/vmp4/zerudar_decoder.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mapengine/base/log_capture.hpp"
#include "tests/support/mapengine/vmp4/bit_writer.hpp"
#include "tests/support/mapengine/vmp4/tile_encoder.hpp"

namespace {

using telvoran::Label;
using telvoran::makeSmartPointerIn;
using telvoran::MapTile;
using telvoran::MemoryPool;
using telvoran::MemoryPoolRef;
using telvoran::RoadFeature;
using telvoran::SmartPointer;
using telvoran::ZerudarDecoder;
namespace vt = vmp4_test;

int DecodeBlobs(MapTile& tile, const vt::Bytes& bytes) {
  return ZerudarDecoder::decodeTile(tile, bytes.data(), static_cast<int>(bytes.size()));
}

// A tile made empty by the caller, with marks that a failed decode must keep.
MapTile markedTile() {
  MapTile t;
  t.m_x = 77;
  t.m_tile_type = 5;
  return t;
}
void expectUntouched(const MapTile& t) {
  EXPECT_EQ(t.m_x, 77u);
  EXPECT_EQ(t.m_tile_type, 5);
  EXPECT_EQ(t.m_roads.size(), 0u);
  EXPECT_FALSE(t.m_points);
  EXPECT_FALSE(t.m_areas);
  EXPECT_FALSE(t.m_buildings);
}

vt::TileContent smallContent() {
  vt::TileContent c;
  c.x = 5;
  c.y = 9;
  c.level = 15;
  vt::Road road;
  road.id = 1;
  road.sections = {{{0, 0}, {10, 20}, {30, 5}}, {{30, 5}, {40, 40}}};
  road.labels = {{"Main", "en"}, {"Side", "de"}};
  road.style = {{1, 5}};
  c.roads.push_back(road);
  vt::Area area;
  area.rings = {{{0, 0}, {50, 0}, {50, 50}, {0, 0}}};
  c.areas.push_back(area);
  vt::Poi poi;
  poi.location = {7, 8};
  poi.labels = {{"Cafe", "en"}};
  poi.parent_id = 4;
  c.pois.push_back(poi);
  c.coasts.push_back({0, 0, 3, 0});
  return c;
}

std::vector<vt::ChapterBlob> smallChapters() { return vt::encodeChapters(smallContent()); }

// A building chapter on the plain pool (chapter 3) whose records start at
// section `first_section`.
vt::Bytes buildingPolygons(std::uint32_t first_section, std::vector<vt::PolygonRecordSpec> records) {
  vt::PolygonChapterSpec s;
  s.building = true;
  s.vertex_pool_index = 3;
  s.first_section = first_section;
  s.polygons = std::move(records);
  s.levels = vt::LevelGroupsSpec{};
  return vt::writePolygons(s);
}

vt::ChapterBlob& chapter(std::vector<vt::ChapterBlob>& chapters, std::uint16_t id) {
  for (vt::ChapterBlob& c : chapters)
    if (c.id == id) return c;
  throw std::runtime_error("no chapter " + std::to_string(id));
}

TEST(TileDecoder, RefusesBadHeadersWithTheirMessages) {
  struct Case {
    const char* what;
    vt::Bytes bytes;
    const char* message;
  };
  const vt::Bytes empty_tile = vt::writeTile({});
  vt::Bytes type1 = empty_tile;
  type1[4] = 1;
  vt::TileFrame one_entry;
  one_entry.chapter_count = 1;
  vt::Bytes cut_table = vt::writeTile({}, one_entry);
  cut_table.resize(cut_table.size() + 9, 0);  // one byte short of a table entry
  const Case cases[] = {
      // Seven bytes: refused before the magic is looked at.
      {"short", vt::Bytes{'V', 'M', 'P', '4', 0, 0, 0}, "Decode error! length check failed \n"},
      // The wrong magic is shown as text...
      {"magic", vt::Bytes{'V', 'M', 'P', '3', 0, 0, 0, 0}, "Decode error! VMP3\n"},
      // ...with bytes that are not printable escaped, never raw.
      {"raw magic", vt::Bytes{0x00, 'M', 0xFF, '\\', 0, 0, 0, 0},
       "Decode error! \\x00M\\xff\\x5c\n"},
      {"tile type", type1, "Tile type is not 0! Data ends here."},
      // The last table entry lacks a byte.
      {"cut table", cut_table, "Decode error! length check failed \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    telvoran::LogCapture log;
    MapTile tile = markedTile();
    EXPECT_EQ(DecodeBlobs(tile, c.bytes), -1);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], c.message);
    expectUntouched(tile);
  }
}

// A torn-down tile gathers its records' pool drops and makes them when its
// last member is gone: a road shared beyond it stays whole, and afterwards
// drops are made at once again.
TEST(TileDecoder, TornDownTileKeepsSharedRecordsAndClosesItsReleaseBatch) {
  SmartPointer<RoadFeature<int>> road;
  {
    MapTile tile;
    ASSERT_EQ(DecodeBlobs(tile, vt::writeTile(smallChapters())), 0);
    ASSERT_EQ(tile.m_roads.size(), 1u);
    road = tile.m_roads[0];
  }
  ASSERT_EQ(road->m_labels.size(), 2u);
  EXPECT_EQ(std::string(road->m_labels[0]->m_text.c_str()), "Main");
  ASSERT_EQ(road->m_sections.size(), 2u);
  EXPECT_EQ(road->m_sections[1]->m_points.size(), 2u);
  road.reset();
  // Copies and moves of a tile carry no batch of their own.
  {
    MapTile tile;
    ASSERT_EQ(DecodeBlobs(tile, vt::writeTile(smallChapters())), 0);
    MapTile copy = tile;
    MapTile moved = std::move(tile);
    EXPECT_EQ(moved.m_roads.size(), 1u);
  }
  MemoryPoolRef pool = MemoryPoolRef::adopt(MemoryPool::create());
  SmartPointer<Label> label = makeSmartPointerIn<Label>(*pool.get());
  EXPECT_EQ(pool.get()->references(), 2);
  label.reset();
  EXPECT_EQ(pool.get()->references(), 1);
}

TEST(TileDecoder, TileWithoutChaptersDecodesEmpty) {
  MapTile tile;
  EXPECT_EQ(DecodeBlobs(tile, vt::writeTile({})), 0);
  EXPECT_EQ(tile.m_x, 0u);
  EXPECT_EQ(tile.m_y, 0u);
  EXPECT_EQ(tile.m_level, 0);
  EXPECT_EQ(tile.m_roads.size(), 0u);
  EXPECT_FALSE(tile.m_points);
}

TEST(TileDecoder, RefusesEveryTruncationKeepsNothing) {
  for (bool compress : {true, false}) {
    vt::TileContent c = smallContent();
    c.compress = compress;
    const vt::Bytes full = vt::encodeTile(c);
    {
      MapTile tile;
      ASSERT_EQ(DecodeBlobs(tile, full), 0);
    }
    for (std::size_t n = 0; n < full.size(); ++n) {
      SCOPED_TRACE("cut at " + std::to_string(n));
      telvoran::LogCapture log;
      MapTile tile = markedTile();
      const vt::Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
      ASSERT_EQ(DecodeBlobs(tile, cut), -1);
      ASSERT_FALSE(log.lines().empty());
      expectUntouched(tile);
    }
  }
}

struct CorruptCase {
  const char* name;
  void (*corrupt)(std::vector<vt::ChapterBlob>&);
  std::vector<std::string> messages;  // each must be logged, in this order
};

class TileDecoderCorrupt : public ::testing::TestWithParam<CorruptCase> {};

TEST_P(TileDecoderCorrupt, RefusesWithItsMessageKeepsNothing) {
  std::vector<vt::ChapterBlob> chapters = smallChapters();
  GetParam().corrupt(chapters);
  telvoran::LogCapture log;
  MapTile tile = markedTile();
  EXPECT_EQ(DecodeBlobs(tile, vt::writeTile(chapters)), -1);
  const std::vector<std::string> lines = log.lines();
  std::size_t at = 0;
  for (const std::string& line : lines) {
    if (at < GetParam().messages.size() && line == GetParam().messages[at]) ++at;
  }
  std::string all;
  for (const std::string& line : lines) all += "[" + line + "] ";
  EXPECT_EQ(at, GetParam().messages.size()) << all;
  expectUntouched(tile);
}

vt::Bytes roadPayload(const vt::RoadChapterSpec& s) { return vt::writeRoads(s); }

// The line chapter's zlib stream as the writer frames it, changed by `edit`
// and stored as it is.
void editLineStream(std::vector<vt::ChapterBlob>& chapters, void (*edit)(vt::Bytes&)) {
  vt::ChapterBlob& b = chapter(chapters, 31);
  vt::Bytes raw = vt::frameChapter(b);
  edit(raw);
  b.raw_data = raw;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, TileDecoderCorrupt,
    ::testing::Values(
        CorruptCase{"UnknownScheme",
                    [](auto& c) { chapter(c, 31).scheme_byte = 3; },
                    {"[Chapter::decode]  Decode error! Unkown compress scheme!\n",
                     "Decode chapter: eLine_Chapter failed!"}},
        // A zlib stream with a flipped byte.
        CorruptCase{"CorruptZlib",
                    [](auto& c) { editLineStream(c, [](vt::Bytes& raw) { raw[8] ^= 0x5A; }); },
                    {"[chapter::decode]  Uncompress data failed! Not compressed in gzip, chapter "
                     "desp : eLine_Chapter !\n"}},
        // Sound deflate data whose check value does not match, and a stream
        // cut inside its check value.
        CorruptCase{"ZlibCheckValueWrong",
                    [](auto& c) { editLineStream(c, [](vt::Bytes& raw) { raw.back() ^= 0x01; }); },
                    {"[chapter::decode]  Uncompress data failed! Not compressed in gzip, chapter "
                     "desp : eLine_Chapter !\n"}},
        CorruptCase{"ZlibCheckValueCut",
                    [](auto& c) { editLineStream(c, [](vt::Bytes& raw) { raw.pop_back(); }); },
                    {"[chapter::decode]  Uncompress data failed! Not compressed in gzip, chapter "
                     "desp : eLine_Chapter !\n"}},
        // Negative and oversized inflated lengths are refused before allocating.
        CorruptCase{"NegativeInflatedLength",
                    [](auto& c) { chapter(c, 31).inflated_length = -5; },
                    {"[chapter::decode]  Uncompress data failed! Not compressed in gzip, chapter "
                     "desp : eLine_Chapter !\n"}},
        CorruptCase{"HugeInflatedLength",
                    [](auto& c) { chapter(c, 31).inflated_length = 0x7FFFFFFF; },
                    {"[chapter::decode]  Uncompress data failed! Not compressed in gzip, chapter "
                     "desp : eLine_Chapter !\n"}},
        // A stream that holds more than the announced length is not cut short.
        CorruptCase{"ShortInflatedLength",
                    [](auto& c) { chapter(c, 31).inflated_length = 3; },
                    {"[chapter::decode]  Uncompress data failed! Not compressed in gzip, chapter "
                     "desp : eLine_Chapter !\n"}},
        CorruptCase{"ZeroLengthChapter",
                    [](auto& c) { chapter(c, 31).raw_data = vt::Bytes{}; },
                    {"Decode chapter: eLine_Chapter failed!"}},
        CorruptCase{"PoolWithoutCoordinateBits",
                    [](auto& c) {
                      vt::VertexPoolSpec s;
                      s.coord_bits = 0;
                      s.sections.push_back({{{0, 0}}});
                      chapter(c, 20).payload = vt::writeVertexPool(s);
                    },
                    {"v4decoder VertexPoolChapter assert failed!",
                     "Decode chapter: eVertex_Pool_Chapter failed!"}},
        CorruptCase{"ZeroWidthPointBomb",
                    [](auto& c) {
                      vt::VertexPoolSpec s;
                      s.count_bits = 32;
                      s.delta_width_bits = 0;
                      vt::SectionSpec sec({{1, 1}}, 0x80000000u, 0);
                      s.sections.push_back(sec);
                      chapter(c, 20).payload = vt::writeVertexPool(s);
                    },
                    {"Decode chapter: eVertex_Pool_Chapter failed!"}},
        // A record count far beyond what the tile's budget can hold.
        CorruptCase{"RoadCountBeyondBudget",
                    [](auto& c) {
                      vt::RoadChapterSpec s;
                      s.vertex_pool_index = 3;
                      s.road_count = 0x7FFFFFFF;
                      chapter(c, 31).payload = roadPayload(s);
                    },
                    {"[Chapter::decode]  Decode error! Counts exceed the tile's decode budget, "
                     "chapter desp : eLine_Chapter !\n",
                     "Decode chapter: eLine_Chapter failed!"}},
        CorruptCase{"RoadPoolIndexOutOfRange",
                    [](auto& c) {
                      vt::RoadChapterSpec s;
                      s.vertex_pool_index = 99;
                      s.roads.push_back({});
                      s.levels = vt::LevelGroupsSpec{};
                      chapter(c, 31).payload = roadPayload(s);
                    },
                    {"ZerudarDecoder doRoadChapter vertexPoolIndex out of range : 99"}},
        CorruptCase{"RoadBeyondPoolSections",
                    [](auto& c) {
                      vt::RoadChapterSpec s;
                      s.vertex_pool_index = 3;
                      s.first_section = 1;
                      vt::RoadRecordSpec r;
                      r.section_count = 5;
                      s.roads.push_back(r);
                      s.levels = vt::LevelGroupsSpec{};
                      chapter(c, 31).payload = roadPayload(s);
                    },
                    {"ZerudarDecoder doRoadChapter curSection out of range : 3"}},
        CorruptCase{"RoadLevelGroupIndexOutOfRange",
                    [](auto& c) {
                      vt::RoadChapterSpec s;
                      s.vertex_pool_index = 3;
                      s.roads.push_back({});
                      s.levels = vt::LevelGroupsSpec{3, 0, {{5, {7}}}, std::nullopt};
                      chapter(c, 31).payload = roadPayload(s);
                    },
                    {"Road feature_index out of range : 7", "Decode chapter: eLine_Chapter failed!"}},
        CorruptCase{"PointLevelGroupIndexOutOfRange",
                    [](auto& c) {
                      vt::PointChapterSpec s;
                      s.vertex_pool_index = 4;
                      s.pois.push_back({});
                      s.levels = vt::LevelGroupsSpec{3, 0, {{5, {1}}}, std::nullopt};
                      chapter(c, 30).payload = vt::writePoints(s);
                    },
                    {"Point feature_index out of range : 1", "Decode chapter: ePoint_Chapter failed!"}},
        CorruptCase{"PointPoolIndexOutOfRange",
                    [](auto& c) {
                      vt::PointChapterSpec s;
                      s.vertex_pool_index = 40;
                      s.pois.push_back({});
                      s.levels = vt::LevelGroupsSpec{};
                      chapter(c, 30).payload = vt::writePoints(s);
                    },
                    {"ZerudarDecoder doPointChapters vertexPoolIndex out of range : 40"}},
        CorruptCase{"AreaPoolIndexOutOfRange",
                    [](auto& c) {
                      vt::PolygonChapterSpec s;
                      s.vertex_pool_index = 41;
                      s.polygons.push_back({});
                      s.levels = vt::LevelGroupsSpec{};
                      chapter(c, 32).payload = vt::writePolygons(s);
                    },
                    {"ZerudarDecoder doPolygonChapters vertexPoolIndex out of range : 41"}},
        CorruptCase{"ParentIndexEqualToPoiCount",
                    [](auto& c) {
                      vt::PoiExpansionSpec s;
                      s.parent_ids = std::vector<vt::PoiIdSpec>{{1, 9}};
                      chapter(c, 135).payload = vt::writePoiExpansion(s);
                    },
                    {"parentIDInfo.m_poi_index : 1 out of size!"}},
        CorruptCase{"StationIndexOutOfRange",
                    [](auto& c) {
                      vt::PoiExpansionSpec s;
                      s.stations = std::vector<vt::StationSpec>{{3, {1}}};
                      chapter(c, 135).payload = vt::writePoiExpansion(s);
                    },
                    {"mrtStationInfo.m_poi_index : 3 out of size!"}},
        // A coast run reaching two points past the ring's end.
        CorruptCase{"CoastRunBeyondRing",
                    [](auto& c) { chapter(c, 38).payload = vt::writeCoastlines(3, {{0, 2, 5, 0}}); },
                    {"ZerudarDecoder doWrappingCoastlines out of range : 5"}},
        CorruptCase{"CoastWithNonZeroFourthValue",
                    [](auto& c) { chapter(c, 38).payload = vt::writeCoastlines(3, {{0, 0, 2, 1}}); },
                    {"v4decoder Wrapping Coastlines Chapter assert failed!"}},
        CorruptCase{"CoastWithAllOnesPoolIndex",
                    [](auto& c) { chapter(c, 38).payload = vt::writeCoastlines(0xFFFFFFFFu, {}); },
                    {"v4decoder Wrapping Coastlines Chapter assert failed!"}},
        // The mesh step never fails, but a mesh record of size 0 fails its chapter.
        CorruptCase{"EmptyMeshRecord",
                    [](auto& c) {
                      vt::ChapterBlob b;
                      b.id = 39;
                      b.payload = vt::writeMeshes({{1, {0xAA}, std::nullopt, std::nullopt},
                                                   {2, {}, std::nullopt, std::nullopt}});
                      c.push_back(b);
                    },
                    {"v4decoder Building Mesh Chapter assert failed!",
                     "Decode chapter: e3DBuilding_Mesh_Chapter failed!"}},
        // The table names more bytes than the tile has.
        CorruptCase{"ChapterSizeBeyondTile",
                    [](auto& c) { chapter(c, 135).table_size = 0xFFFFFFF0u; },
                    {"Decode error! length check failed \n"}}),
    [](const ::testing::TestParamInfo<CorruptCase>& info) { return std::string(info.param.name); });

// Points of zero-width deltas cost no input bits; each pool below stays within
// what one chapter may hold, but all chapters of a tile share one budget.
TEST(TileDecoder, ChaptersShareOneMemoryBudget) {
  vt::VertexPoolSpec s;
  s.count_bits = 24;
  s.delta_width_bits = 0;
  s.sections.push_back(vt::SectionSpec({{1, 1}}, 1500000, 0));
  const vt::Bytes payload = vt::writeVertexPool(s);
  {
    MapTile one;
    ASSERT_EQ(DecodeBlobs(one, vt::writeTile({{20, payload}})), 0);
  }
  std::vector<vt::ChapterBlob> many(6, vt::ChapterBlob(20, payload));
  telvoran::LogCapture log;
  MapTile tile = markedTile();
  EXPECT_EQ(DecodeBlobs(tile, vt::writeTile(many)), -1);
  EXPECT_TRUE(log.contains("Decode chapter: eVertex_Pool_Chapter failed!"));
  expectUntouched(tile);
}

TEST(TileDecoder, GlobalAttributesSecondSetTheVersionOfLaterChaptersOnly) {
  // Two point chapters with level groups written: the one before the global
  // chapter is read as version 2 (its groups are never read), the one after as 3.
  vt::PointChapterSpec first;
  first.vertex_pool_index = 2;
  first.pois.push_back({});
  vt::PointChapterSpec second = first;
  second.levels = vt::LevelGroupsSpec{0, 9, {}, std::nullopt};
  vt::VertexPoolSpec pool;
  pool.sections.push_back({{{3, 4}}});
  std::vector<vt::ChapterBlob> chapters(4);
  chapters[0] = {30, vt::writePoints(first)};
  chapters[1] = {1, vt::writeGlobalAttributes({3, 1, 2, 15}), vt::Scheme::none};
  chapters[2] = {20, vt::writeVertexPool(pool)};
  chapters[3] = {30, vt::writePoints(second)};
  MapTile tile;
  ASSERT_EQ(DecodeBlobs(tile, vt::writeTile(chapters)), 0);
  ASSERT_TRUE(tile.m_points);
  ASSERT_EQ(tile.m_points->size(), 1u);
  EXPECT_EQ((*tile.m_points)[0].m_max_level, 8);  // d - 1 from the version-3 chapter
  EXPECT_EQ(tile.m_level, 15);

  // With the global chapter first, the chapter written without groups is read
  // as version 3: its groups lie past the end and read as zero (level -1).
  const std::vector<vt::ChapterBlob> reordered = {chapters[1], {30, vt::writePoints(first)},
                                                  chapters[2]};
  MapTile other;
  ASSERT_EQ(DecodeBlobs(other, vt::writeTile(reordered)), 0);
  ASSERT_TRUE(other.m_points);
  ASSERT_EQ(other.m_points->size(), 1u);
  EXPECT_EQ((*other.m_points)[0].m_max_level, -1);
}

TEST(TileDecoder, OnlyTheFirstReferenceChapterReachesTheTile) {
  std::vector<vt::ChapterBlob> chapters = {
      {93, vt::writeTileReferences({{12, 4095, 7}, {3, 1, 2}}), vt::Scheme::none},
      {93, vt::writeTileReferences({{5, 1, 1}}), vt::Scheme::none}};
  MapTile tile;
  ASSERT_EQ(DecodeBlobs(tile, vt::writeTile(chapters)), 0);
  ASSERT_EQ(tile.m_tile_references.size(), 2u);
  EXPECT_EQ(tile.m_tile_references[0].m_level, 12u);
  EXPECT_EQ(tile.m_tile_references[0].m_x, 4095u);
  EXPECT_EQ(tile.m_tile_references[0].m_y, 7u);
  EXPECT_EQ(tile.m_tile_references[1].m_level, 3u);
}

TEST(TileDecoder, UnknownChapterDataIsSteppedOverWhenTheSizesAddUp) {
  std::vector<vt::ChapterBlob> chapters = smallChapters();
  vt::ChapterBlob unknown;
  unknown.id = 70;  // a chapter without a class
  unknown.payload = {1, 2, 3, 4, 5, 6};
  chapters.insert(chapters.begin() + 1, unknown);
  MapTile tile;
  ASSERT_EQ(DecodeBlobs(tile, vt::writeTile(chapters)), 0);
  EXPECT_EQ(tile.m_x, 5u);
  EXPECT_EQ(tile.m_roads.size(), 1u);

  // Table entries without a class and without data: the listed chapters' data
  // follow each other directly.
  std::vector<vt::ChapterBlob> with_phantom = smallChapters();
  vt::ChapterBlob phantom;
  phantom.id = 80;
  phantom.table_size = 40;
  phantom.raw_data = vt::Bytes{};
  with_phantom.insert(with_phantom.begin(), phantom);
  const vt::Bytes framed = vt::writeTile(with_phantom);
  MapTile second;
  ASSERT_EQ(DecodeBlobs(second, framed), 0);
  EXPECT_EQ(second.m_roads.size(), 1u);
}

TEST(TileDecoder, PoiCountNotMatchingItsPoolBuildsNoPoisButDecodes) {
  std::vector<vt::ChapterBlob> chapters = smallChapters();
  vt::VertexPoolSpec pool;
  pool.sections = {{{{1, 1}}}, {{{2, 2}}}};
  chapter(chapters, 30);
  chapters[4].payload = vt::writeVertexPool(pool);  // the POI pool, now two sections
  telvoran::LogCapture log;
  MapTile tile;
  ASSERT_EQ(DecodeBlobs(tile, vt::writeTile(chapters)), 0);
  ASSERT_TRUE(tile.m_points);
  EXPECT_EQ(tile.m_points->size(), 0u);
  EXPECT_TRUE(log.contains("v4decoder buildPOIFromChapter assert failed!"));
  EXPECT_EQ(tile.m_roads.size(), 1u);
}

TEST(TileDecoder, PolygonGroupIndexOutOfRangeStopsTheChapterButDecodes) {
  std::vector<vt::ChapterBlob> chapters = smallChapters();
  vt::PolygonChapterSpec s;
  s.vertex_pool_index = 3;
  s.first_section = 2;
  s.polygons.push_back({});
  s.levels = vt::LevelGroupsSpec{3, 15, {{5, {4}}}, std::nullopt};
  chapter(chapters, 32).payload = vt::writePolygons(s);
  telvoran::LogCapture log;
  MapTile tile;
  ASSERT_EQ(DecodeBlobs(tile, vt::writeTile(chapters)), 0);
  EXPECT_TRUE(log.contains("Polygon feature_index out of range : 4"));
  ASSERT_TRUE(tile.m_areas);
  ASSERT_EQ(tile.m_areas->size(), 1u);
  EXPECT_EQ((*tile.m_areas)[0].m_max_level, 14);  // the default the groups gave before
}

TEST(TileDecoder, BuildingRingsBeyondThePoolStopTheBuildingsButDecode) {
  vt::TileContent c = smallContent();
  vt::Area b;
  b.rings = {{{0, 0}, {5, 5}, {0, 0}}};
  b.ring_values = {9};
  c.buildings = {b, b};
  std::vector<vt::ChapterBlob> chapters = vt::encodeChapters(c);
  vt::PolygonRecordSpec ok;
  ok.ring_values = {9};
  vt::PolygonRecordSpec too_many = ok;
  too_many.ring_count = 3;
  too_many.ring_values = {1, 2, 3};
  chapter(chapters, 33).payload = buildingPolygons(3, {ok, too_many});
  telvoran::LogCapture log;
  MapTile tile;
  ASSERT_EQ(DecodeBlobs(tile, vt::writeTile(chapters)), 0);
  EXPECT_TRUE(log.contains("ZerudarDecoder buildPolygonFromChapter section_cnt out of range : 3"));
  ASSERT_TRUE(tile.m_buildings);
  ASSERT_EQ(tile.m_buildings->size(), 1u);
  EXPECT_EQ((*tile.m_buildings)[0].m_sections[0]->m_ring_value, 9);
}

// The vertex pool hands each section to the first feature that takes it; a
// second feature taking the same section (a building chapter naming the
// road's first section) shares it, and it lives as long as either holder.
TEST(TileDecoder, ASectionTakenByTwoFeaturesIsShared) {
  std::vector<vt::ChapterBlob> chapters = smallChapters();
  vt::PolygonRecordSpec record;
  record.ring_values = {9};
  chapters.push_back(vt::ChapterBlob(33, buildingPolygons(0, {record})));
  SmartPointer<telvoran::Section<int>> kept;
  {
    MapTile tile;
    ASSERT_EQ(DecodeBlobs(tile, vt::writeTile(chapters)), 0);
    ASSERT_EQ(tile.m_roads.size(), 1u);
    ASSERT_TRUE(tile.m_buildings);
    ASSERT_EQ(tile.m_buildings->size(), 1u);
    const auto& road_sections = tile.m_roads[0]->m_sections;
    const auto& building_sections = (*tile.m_buildings)[0].m_sections;
    ASSERT_EQ(road_sections.size(), 2u);
    ASSERT_EQ(building_sections.size(), 1u);
    EXPECT_EQ(building_sections[0].get(), road_sections[0].get());
    EXPECT_EQ(road_sections[0].use_count(), 2);
    EXPECT_EQ(road_sections[1].use_count(), 1);
    EXPECT_EQ(road_sections[0]->m_ring_value, 9);
    kept = building_sections[0];
  }
  EXPECT_EQ(kept.use_count(), 1);
  ASSERT_EQ(kept->m_points.size(), 3u);
  EXPECT_EQ(kept->m_points[1].m_x, 10);
  EXPECT_EQ(kept->m_points[2].m_y, 5);
}

// Point marks go the same way: a road's marks are its own, and the group of
// area 0 is taken by area 0 and by building 0 (one polygon mark chapter for
// both lists), which share its records; a record outlives the tile while it
// is held.
TEST(TileDecoder, PointMarksTakenByTwoFeaturesAreShared) {
  vt::TileContent c;
  vt::PointCharSpec mark;
  mark.point_index = 1;
  mark.value1 = 4;
  vt::Road road;
  road.sections = {{{0, 0}, {1, 1}}};
  road.point_chars = {mark, mark};
  c.roads.push_back(road);
  vt::Area area;
  area.rings = {{{0, 0}, {5, 0}, {5, 5}, {0, 0}}};
  mark.value1 = 7;
  area.point_chars = {mark};
  c.areas.push_back(area);
  vt::Area building;
  building.rings = area.rings;
  building.ring_values = {3};
  c.buildings.push_back(building);
  SmartPointer<telvoran::PointCharacteristics> kept;
  {
    MapTile tile;
    ASSERT_EQ(DecodeBlobs(tile, vt::encodeTile(c)), 0);
    ASSERT_EQ(tile.m_roads.size(), 1u);
    const auto& road_marks = tile.m_roads[0]->m_point_characteristics;
    ASSERT_EQ(road_marks.size(), 2u);
    EXPECT_EQ(road_marks[0].use_count(), 1);
    EXPECT_EQ(road_marks[1].use_count(), 1);
    EXPECT_EQ(road_marks[1]->m_char_value1, 4);
    ASSERT_TRUE(tile.m_areas);
    ASSERT_TRUE(tile.m_buildings);
    const auto& area_marks = (*tile.m_areas)[0].m_point_characteristics;
    const auto& building_marks = (*tile.m_buildings)[0].m_point_characteristics;
    ASSERT_EQ(area_marks.size(), 1u);
    ASSERT_EQ(building_marks.size(), 1u);
    EXPECT_EQ(area_marks[0].get(), building_marks[0].get());
    EXPECT_EQ(area_marks[0].use_count(), 2);
    kept = building_marks[0];
  }
  EXPECT_EQ(kept.use_count(), 1);
  EXPECT_EQ(kept->m_point_index, 1);
  EXPECT_EQ(kept->m_char_value1, 7);
}

// A failure after the marks were handed over (a station list naming a POI
// that is not there, read after the roads and areas took their marks) drops
// the features, and with them the records, before the chapters go: nothing
// is let go of twice, and the tile is left as it was.
TEST(TileDecoder, AFailedAssemblyAfterHandedMarksKeepsNothing) {
  vt::TileContent c;
  vt::PointCharSpec mark;
  mark.value1 = 2;
  vt::Road road;
  road.sections = {{{0, 0}, {1, 1}}};
  road.point_chars = {mark};
  c.roads.push_back(road);
  vt::Area area;
  area.rings = {{{0, 0}, {5, 0}, {5, 5}, {0, 0}}};
  area.point_chars = {mark, mark};
  c.areas.push_back(area);
  vt::Poi poi;
  poi.location = {3, 3};
  c.pois.push_back(poi);
  std::vector<vt::ChapterBlob> chapters = vt::encodeChapters(c);
  vt::PoiExpansionSpec stations;
  stations.stations = std::vector<vt::StationSpec>{{1, {4}}};
  chapters.push_back(vt::ChapterBlob(135, vt::writePoiExpansion(stations)));
  telvoran::LogCapture log;
  MapTile tile = markedTile();
  EXPECT_EQ(DecodeBlobs(tile, vt::writeTile(chapters)), -1);
  EXPECT_TRUE(log.contains("mrtStationInfo.m_poi_index : 1 out of size!"));
  expectUntouched(tile);
}

TEST(TileDecoder, FeaturesWithoutStyleDeltaShareTheRunningMap) {
  vt::TileContent c;
  for (int i = 0; i < 3; ++i) {
    vt::Road r;
    r.sections = {{{0, 0}, {1, 1}}};
    r.style = i < 2 ? vt::Style{{1, 5}} : vt::Style{{2, 7}};
    c.roads.push_back(r);
  }
  MapTile tile;
  ASSERT_EQ(DecodeBlobs(tile, vt::encodeTile(c)), 0);
  ASSERT_EQ(tile.m_roads.size(), 3u);
  EXPECT_EQ(tile.m_roads[0]->m_style.get(), tile.m_roads[1]->m_style.get());
  EXPECT_NE(tile.m_roads[1]->m_style.get(), tile.m_roads[2]->m_style.get());
  EXPECT_EQ(tile.m_roads[2]->m_style->get(2), 7);
  EXPECT_FALSE(tile.m_roads[2]->m_style->contains(1));
}

TEST(TileDecoder, EmptyLabelTextsAreLeftOutAndNoLabelChapterMeansNoLabels) {
  vt::TileContent c;
  vt::Road r;
  r.sections = {{{0, 0}, {1, 1}}};
  r.labels = {{"A", "en"}, {"B", "en"}, {"C", "en"}};
  c.roads.push_back(r);
  std::vector<vt::ChapterBlob> chapters = vt::encodeChapters(c);
  // Pool "A\0B\0C\0" (language "en"): blank out "B" so its offset names a zero byte.
  chapters[1].payload = {'A', 0, 0, 0, 'C', 0};
  telvoran::LogCapture log;
  MapTile tile;
  ASSERT_EQ(DecodeBlobs(tile, vt::writeTile(chapters)), 0);
  ASSERT_EQ(tile.m_roads[0]->m_labels.size(), 2u);
  EXPECT_EQ(tile.m_roads[0]->m_labels[1]->m_text, "C");
  EXPECT_TRUE(log.contains("[LabelChapter::getLabel]  Get no label at pos: 2"));

  chapters.erase(chapters.begin() + 1);  // no label chapter: positions shift by one
  for (vt::ChapterBlob& b : chapters) {
    if (b.id == 31) {
      vt::RoadChapterSpec s;
      s.vertex_pool_index = 2;
      vt::RoadRecordSpec rec;
      rec.labels = {{0, 0}};
      s.roads.push_back(rec);
      s.levels = vt::LevelGroupsSpec{};
      b.payload = vt::writeRoads(s);
    }
  }
  MapTile bare;
  ASSERT_EQ(DecodeBlobs(bare, vt::writeTile(chapters)), 0);
  ASSERT_EQ(bare.m_roads.size(), 1u);
  EXPECT_EQ(bare.m_roads[0]->m_labels.size(), 0u);
}

// Decoded records come from one memory block of the decode; whatever the
// caller keeps of a tile (a road, a ring, a style map, a whole feature list
// moved out by swap) stays valid after the tile itself is gone.
TEST(TileDecoder, RecordsKeptBeyondTheTileStayValid) {
  telvoran::SmartPointer<telvoran::RoadFeature<int>> road;
  telvoran::SmartPointer<telvoran::Section<int>> ring;
  telvoran::SmartPointer<telvoran::StyleMap> style;
  telvoran::vector<telvoran::PointFeature<int>> pois;
  telvoran::vector<telvoran::SmartPointer<telvoran::Label>> labels;
  {
    auto* tile = new MapTile;
    ASSERT_EQ(DecodeBlobs(*tile, vt::encodeTile(smallContent())), 0);
    road = tile->m_roads[0];
    ring = (*tile->m_areas)[0].m_sections[0];
    style = tile->m_roads[0]->m_style;
    pois.swap(*tile->m_points);
    labels.swap(tile->m_roads[0]->m_labels);
    delete tile;
  }
  EXPECT_EQ(road->m_id, 1u);
  ASSERT_EQ(road->m_sections.size(), 2u);
  EXPECT_EQ(road->m_sections[1]->m_points[1].m_y, 40);
  EXPECT_EQ(style->get(1), 5);
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[1]->m_text, "Side");
  ASSERT_EQ(ring->m_points.size(), 4u);
  EXPECT_EQ(ring->m_points[1].m_x, 50);
  EXPECT_EQ(ring->m_ring_value, -1);
  ASSERT_EQ(pois.size(), 1u);
  EXPECT_EQ(pois[0].m_labels[0]->m_text, "Cafe");
  EXPECT_EQ(pois[0].m_sections[0]->m_points[0].m_x, 7);
  EXPECT_EQ(pois[0].m_parent_id, 4u);
  // A copy of what was kept is independent of the decode's memory too.
  telvoran::vector<telvoran::PointFeature<int>> copy = pois;
  pois.clear();
  road.reset();
  EXPECT_EQ(copy[0].m_labels[0]->m_text, "Cafe");
}

// The labels of a decoded tile look at their texts in the tile's one copy of
// the label pool: two labels of one text share its bytes, and each text ends
// with its zero byte. A label copied by value holds its own bytes, which
// outlive the tile and every label of it.
TEST(TileDecoder, LabelTextsAreReadInPlaceAndCopiesOwnThem) {
  vt::TileContent c = smallContent();
  c.pois[0].labels = {{"Main", "en"}};
  std::unique_ptr<telvoran::Label> copy;
  {
    MapTile tile;
    ASSERT_EQ(DecodeBlobs(tile, vt::encodeTile(c)), 0);
    const telvoran::Label& road_label = *tile.m_roads[0]->m_labels[0];
    const telvoran::Label& poi_label = *(*tile.m_points)[0].m_labels[0];
    ASSERT_EQ(road_label.m_pool_offset, poi_label.m_pool_offset);
    EXPECT_EQ(road_label.m_text.data(), poi_label.m_text.data());
    EXPECT_EQ(road_label.m_text.length(), 4u);
    EXPECT_EQ(road_label.m_text.c_str()[4], '\0');
    copy = std::make_unique<telvoran::Label>(poi_label);
    EXPECT_NE(copy->m_text.data(), poi_label.m_text.data());
  }
  EXPECT_EQ(copy->m_text, "Main");
  telvoran::Label assigned;
  assigned = *copy;
  copy.reset();
  EXPECT_EQ(assigned.m_text, "Main");
  EXPECT_EQ(assigned.m_text.c_str()[4], '\0');
}

// A label text: empty and without bytes when new; a view or a copy of bytes
// that may hold zero bytes; copies and assignments own what they hold.
TEST(TileLabelText, ViewsCopiesAndAssignments) {
  telvoran::LabelText none;
  EXPECT_FALSE(none.hasBlock());
  EXPECT_TRUE(none.empty());
  EXPECT_STREQ(none.c_str(), "");
  EXPECT_EQ(none, "");

  const char bytes[] = {'a', 0, 'b', 0};
  telvoran::LabelText viewed;
  viewed.view(bytes, 3);
  EXPECT_EQ(viewed.data(), bytes);
  EXPECT_EQ(viewed.size(), 3u);
  EXPECT_NE(viewed, "a");

  telvoran::LabelText copied(viewed);
  EXPECT_NE(copied.data(), bytes);
  ASSERT_EQ(copied.length(), 3u);
  EXPECT_EQ(std::string(copied.data(), 4), std::string(bytes, 4));

  telvoran::LabelText self;
  self.assign("Market St", 9);
  const telvoran::LabelText& alias = self;
  self = alias;
  EXPECT_EQ(self, "Market St");
  self = none;
  EXPECT_FALSE(self.hasBlock());
  self.view(bytes + 2, 1);
  EXPECT_EQ(self, "b");
  // Assigning over a view or a copy replaces it.
  self.assign("x", 1);
  EXPECT_EQ(self, "x");
  copied.view(bytes, 1);
  EXPECT_EQ(copied, "a");
}

// A tile refused for its memory budget leaves a tile the caller had already
// filled exactly as it was, down to the records it points at.
TEST(TileDecoder, BudgetRefusalLeavesAFilledTileAsItWas) {
  MapTile tile;
  tile.m_tile_type = 3;
  ASSERT_EQ(DecodeBlobs(tile, vt::encodeTile(smallContent())), 0);
  const auto* road = tile.m_roads[0].get();
  const auto* points = tile.m_points.get();
  const auto* areas = tile.m_areas.get();

  vt::VertexPoolSpec s;
  s.count_bits = 24;
  s.delta_width_bits = 0;
  s.sections.push_back(vt::SectionSpec({{1, 1}}, 1500000, 0));
  std::vector<vt::ChapterBlob> many(6, vt::ChapterBlob(20, vt::writeVertexPool(s)));
  telvoran::LogCapture log;
  EXPECT_EQ(DecodeBlobs(tile, vt::writeTile(many)), -1);
  EXPECT_TRUE(log.contains("Decode chapter: eVertex_Pool_Chapter failed!"));

  EXPECT_EQ(tile.m_x, 5u);
  EXPECT_EQ(tile.m_y, 9u);
  EXPECT_EQ(tile.m_level, 15);
  EXPECT_EQ(tile.m_tile_type, 3);
  ASSERT_EQ(tile.m_roads.size(), 1u);
  EXPECT_EQ(tile.m_roads[0].get(), road);
  EXPECT_EQ(tile.m_points.get(), points);
  EXPECT_EQ(tile.m_areas.get(), areas);
  EXPECT_EQ(tile.m_roads[0]->m_labels[0]->m_text, "Main");
  EXPECT_EQ(tile.m_roads[0]->m_sections[0]->m_points[2].m_x, 30);
  EXPECT_EQ((*tile.m_points)[0].m_labels[0]->m_text, "Cafe");
  EXPECT_EQ((*tile.m_areas)[0].m_sections[0]->m_points[0].m_coast_edge, 1);
}

}  // namespace
