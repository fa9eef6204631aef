// Tiles at the limits of what the format allows, through the real decoder:
// wide coordinates, payloads whose trailing zero bytes were left out,
// over-long varints, huge counts over a payload that ends early, and the
// order of the POI builder's steps.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "mapengine/base/log_capture.hpp"
#include "mapengine/data/vmp4/zerudar_decoder.hpp"
#include "tests/support/mapengine/vmp4/bit_writer.hpp"
#include "tests/support/mapengine/vmp4/tile_encoder.hpp"

namespace {

using telvoran::MapTile;
using telvoran::ZerudarDecoder;
namespace vt = vmp4_test;

// Encodes the chapters and runs the real decoder over them. Tests expect 0 for a decoded tile,
// even if a builder stopped early, and -1 when a count or an index makes the decode fail.
int DecodeChapters(MapTile& tile, const std::vector<vt::ChapterBlob>& chapters) {
  const vt::Bytes bytes = vt::writeTile(chapters);
  return ZerudarDecoder::decodeTile(tile, bytes.data(), static_cast<int>(bytes.size()));
}

// Everything a decoded tile hands out, as text, so two decodes can be compared.
std::string styleText(const telvoran::StyleMap& style) {
  // Sorting by key makes the text independent of the order in which the style map hands out its
  // entries; otherwise equal styles could compare as different.
  std::map<int, int> sorted;
  telvoran::StyleMap::iterator it;
  // The iterator has to be bound with reset() and moved with next() before the first key() or
  // value() is read.
  it.reset(style);
  while (it.next()) sorted[it.key()] = it.value();
  std::ostringstream out;
  for (const auto& [k, v] : sorted) out << k << '=' << v << ',';
  return out.str();
}

// Writes the part that roads, POIs, areas and buildings share; tileText adds what is particular to
// each. The over-long varint test searches for literal pieces of this text, such as "sections [3:
// 100,200,00]", so a change of layout here has to be made there too.
template <class F>
void featureText(std::ostringstream& out, const F& f) {
  out << " id " << f.m_id << " min " << f.m_min_level << " max " << f.m_max_level << " bits "
      << f.m_coord_bits << " style {" << styleText(*f.m_style) << "} labels";
  for (const auto& label : f.m_labels) {
    // Building the string from pointer and length keeps a text whole even if it has a zero byte
    // inside or none at its end.
    out << " '" << std::string(label->m_text.data(), label->m_text.length()) << "'/"
        << label->m_language << '/' << label->m_label_attr;
  }
  out << " sections";
  for (const auto& section : f.m_sections) {
    out << " [" << section->m_ring_value << ':';
    for (const auto& p : section->m_points) {
      // The casts make the two flags print as digits even if their type is a character type. They
      // stand side by side without a separator: "10" is a curve control point without a coast
      // edge.
      out << ' ' << p.m_x << ',' << p.m_y << ',' << int(p.m_curve_control) << int(p.m_coast_edge);
    }
    out << ']';
  }
  out << " chars";
  for (const auto& pc : f.m_point_characteristics) {
    out << ' ' << pc->m_point_index << '/' << pc->m_section_index << '/' << pc->m_char_value1 << '/'
        << pc->m_char_value2 << '/' << pc->m_char_value3 << ' ';
    for (std::uint8_t flag : pc->m_char_flags) out << int(flag);
  }
}

// Turns a decoded tile into text with one line per feature, so that two decodes can be compared as
// strings and a failure shows where they differ. Lists keep their decoded order, which makes a
// change of order count as a difference.
std::string tileText(const MapTile& t) {
  std::ostringstream out;
  out << "tile " << t.m_x << ',' << t.m_y << ',' << t.m_level << '\n';
  for (const auto& road : t.m_roads) {
    out << "road";
    featureText(out, *road);
    out << " attrs " << road->m_road_attr1 << ',' << road->m_road_attr2 << ','
        << road->m_road_attr3 << ',' << road->m_road_attr4 << " shields";
    for (const auto& s : road->m_shields) {
      out << " '" << std::string(s->m_text.data(), s->m_text.length()) << "'/" << s->m_shield_kind;
    }
    out << '\n';
  }
  // The POI, area, building and mesh lists may be unset, so each is tested before it is read. An
  // unset list and an empty one give the same text.
  if (t.m_points) {
    for (const auto& poi : *t.m_points) {
      out << "poi";
      featureText(out, poi);
      out << " poi id " << poi.m_poi_id << " attrs " << poi.m_poi_attr1 << ',' << poi.m_poi_attr2
          << " stations";
      for (std::int64_t id : poi.m_station_ids) out << ' ' << id;
      out << " business " << poi.m_indoor_business_id << " parent " << int(poi.m_has_parent) << '/'
          << poi.m_parent_id << '\n';
    }
  }
  // Looping over the addresses of the two lists lets one body serve both; comparing the address
  // then picks the word "area" or "building".
  for (const auto* list : {&t.m_areas, &t.m_buildings}) {
    if (!*list) continue;
    for (const auto& a : **list) {
      out << (list == &t.m_areas ? "area" : "building");
      featureText(out, a);
      out << " attr " << a.m_area_attr << " name '" << std::string(a.m_name.data(), a.m_name.length())
          << "' extra " << int(a.m_has_extra_id) << '/' << a.m_extra_id << '/' << a.m_extra_value
          << '\n';
    }
  }
  if (t.m_meshes) {
    for (const auto& m : *t.m_meshes) {
      out << "mesh " << m.m_id << ' ' << m.m_mesh.vertex_count() << ' ' << m.m_mesh.sub_mesh_count()
          << " {" << styleText(*m.m_style) << "}\n";
    }
  }
  for (const auto& r : t.m_tile_references) out << "ref " << r.m_x << ',' << r.m_y << ',' << r.m_level << '\n';
  return out.str();
}

// Leaves the compression scheme at the default of ChapterBlob, which is what the "zlib" runs of
// the trailing-zero test use. The payload is taken by value and moved on.
vt::ChapterBlob blob(std::uint16_t id, vt::Bytes payload) { return vt::ChapterBlob(id, std::move(payload)); }

// When this chapter leads the list, the pool after it sits at position 1, which is why the specs
// used with it set vertex_pool_index to 1.
vt::ChapterBlob version(std::uint32_t v) {
  return vt::ChapterBlob(1, vt::writeGlobalAttributes({v, 3, 4, 15}), vt::Scheme::none);
}

vt::ChapterBlob PoolChapter(std::vector<vt::SectionSpec> sections) {
  vt::VertexPoolSpec s;
  s.sections = std::move(sections);
  return blob(20, vt::writeVertexPool(s));
}

// Version 3 and later chapters carry level groups even when there is nothing to group. With zero
// for its numbers and no group, this block also helps a payload to end in the zero bytes that the
// cut cases need.
const vt::LevelGroupsSpec kNoGroups{0, 0, {}, std::nullopt};

// --- coordinate widths -------------------------------------------------------

// Widths of 29 to 31 bits are bit fields, 32 and more four whole bytes; the
// largest value of a width moves to its far edge (2^32 for 32 and more), and a
// stored coordinate beyond the range of an int is held at its bound while
// the deltas run on from the value read.
TEST(TileFormatLimits, EveryCoordinateWidthDecodes) {
  struct Case {
    std::uint32_t bits;
    std::vector<vt::PoolPoint> points;   // the first absolute, the rest by deltas
    // Wider than the decoded coordinate, so an expected value can be written without wrapping
    // round.
    std::vector<std::int64_t> expected;  // x, y of each decoded point
  };
  const std::int64_t max = INT32_MAX;
  // At 29 bits the first x, 2^29 - 1, is all ones and decodes to 2^29. The next x is still 2^29 -
  // 5, because its delta of -4 is applied to the value read, not to the moved one. At 63 bits y
  // starts at 0x80000000, is held at 0x7FFFFFFF, and a delta of -100 gives 0x7FFFFF9C; from the
  // held value it would be one less.
  const Case cases[] = {
      {29, {{(1 << 29) - 1, 1000}, {(1 << 29) - 5, 1005}}, {1 << 29, 1000, (1 << 29) - 5, 1005}},
      {31,
       {{0x7FFFFFFF, 0x7FFFFFFE}, {0x7FFFFFFD, 0x7FFFFFFF}},
       {max, 0x7FFFFFFE, 0x7FFFFFFD, max}},
      {32,
       {{0xFFFFFFFF, 0x01020304}, {0x7FFFFFFF, 0x01020304}, {0x7FFFFFD0, 0x01020305}},
       {max, 0x01020304, max, 0x01020304, 0x7FFFFFD0, 0x01020305}},
      {40, {{0x00ABCDEF, 0xFFFFFFFF}, {0x00ABCDF0, 0xFFFFFFFA}}, {0x00ABCDEF, max, 0x00ABCDF0, max}},
      {63, {{7, 0x80000000}, {10, 0x7FFFFF9C}}, {7, max, 10, 0x7FFFFF9C}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("coordinate bits " + std::to_string(c.bits));
    vt::VertexPoolSpec s;
    s.coord_bits = c.bits;
    s.count_bits = 8;
    // The second argument would override the written point count, and nullopt keeps the real one.
    // The third is the delta width: 32 bits leaves room for the step of -2^31 from 0xFFFFFFFF to
    // 0x7FFFFFFF.
    s.sections.push_back(vt::SectionSpec(c.points, std::nullopt, 32));
    s.sections.push_back(vt::SectionSpec({{1, 2}}));  // after the wide fields, still in step
    vt::RoadChapterSpec roads;
    vt::RoadRecordSpec road;
    // The road must take both sections, or the one after the wide fields could not be checked.
    road.section_count = 2;
    roads.roads.push_back(road);
    MapTile tile;
    telvoran::LogCapture log;
    ASSERT_EQ(DecodeChapters(tile, {blob(20, vt::writeVertexPool(s)), blob(31, vt::writeRoads(roads))}), 0);
    ASSERT_EQ(tile.m_roads.size(), 1u);
    const auto& r = *tile.m_roads[0];
    // The feature reports the width as stored, also where it is beyond the 32 bits a coordinate is
    // read from.
    EXPECT_EQ(r.m_coord_bits, static_cast<int>(c.bits));
    ASSERT_EQ(r.m_sections.size(), 2u);
    const auto& points = r.m_sections[0]->m_points;
    ASSERT_EQ(points.size() * 2, c.expected.size());
    for (std::uint32_t i = 0; i < points.size(); ++i) {
      EXPECT_EQ(points[i].m_x, c.expected[2 * i]) << "point " << i;
      EXPECT_EQ(points[i].m_y, c.expected[2 * i + 1]) << "point " << i;
    }
    ASSERT_EQ(r.m_sections[1]->m_points.size(), 1u);
    EXPECT_EQ(r.m_sections[1]->m_points[0].m_x, 1);
    EXPECT_EQ(r.m_sections[1]->m_points[0].m_y, 2);
  }
}

// Delta widths of 1 to 28 bits: the largest value moves to the far edge and
// running coordinates that reach the bounds of an int are held there, both
// for sections that stay well inside the int range and for those whose
// deltas could carry them to or past its top or bottom, with and without
// curve bits.
TEST(TileFormatLimits, NarrowDeltasMoveToTheEdgeAndStopAtTheIntBounds) {
  struct Case {
    const char* name;
    // A delta is signed: 4 bits reach from -8 to 7 and 8 bits from -128 to 127, so the steps
    // between the points below have to fit the width given here.
    std::uint32_t coord_bits, delta_bits;
    std::vector<vt::PoolPoint> points;
    std::vector<std::int64_t> expected;  // x, y of each decoded point
  };
  const std::int64_t max = INT32_MAX;
  // With 12 bits 4095 decodes to 4096, yet the step of -5 after it gives 4090, so the running
  // value stays 4095. For 4-bit deltas, counting 8 for each step, two steps from max - 17 end at
  // max - 1 and two from max - 16 reach max; these two cases lie on either side of that limit.
  // With 9 bits, 255 added to max - 255 lands on max, whose far edge 2^31 does not fit an int and
  // is held.
  const Case cases[] = {
      {"far edge inside", 12, 8, {{4000, 4050}, {4095, 4060}, {4090, 4095}, {4095, 4095}},
       {4000, 4050, 4096, 4060, 4090, 4096, 4096, 4096}},
      {"one delta below the top", 31, 4, {{max - 17, 5}, {max - 10, 3}, {max - 3, 1}},
       {max - 17, 5, max - 10, 3, max - 3, 1}},
      {"able to reach the top", 31, 4, {{max - 16, 5}, {max - 9, 3}, {max - 2, 1}},
       {max - 16, 5, max - 9, 3, max - 2, 1}},
      {"the top moved to the far edge", 31, 9, {{max - 255, 7}, {max, 8}, {max - 3, 9}},
       {max - 255, 7, max, 8, max - 3, 9}},
      {"below zero", 12, 4, {{3, 6}, {-5, -2}, {-13, -10}}, {3, 6, -5, -2, -13, -10}},
      {"widest narrow delta", 20, 28, {{1000, 2000}, {1000 + (1 << 26), 2000 - (1 << 26)}},
       {1000, 2000, 1000 + (1 << 26), 2000 - (1 << 26)}},
  };
  for (const Case& c : cases) {
    // Curve bits lie between the coordinates and change the layout of a point, so each case runs
    // with and without them.
    for (const bool curves : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (curves ? ", curves" : ""));
      vt::VertexPoolSpec s;
      s.coord_bits = c.coord_bits;
      s.count_bits = 8;
      s.curve_flags = curves ? 1 : 0;
      std::vector<vt::PoolPoint> points = c.points;
      // The odd points are marked in both runs. Without curve_flags the marks must not show up,
      // which is why the check below expects 1 only when `curves` is set. The points are copied
      // first because the cases are const and used twice.
      for (std::size_t i = 1; i < points.size(); i += 2) points[i].control = true;
      s.sections.push_back(vt::SectionSpec(points, std::nullopt, c.delta_bits));
      // If the first section were read one bit too short or too long, this one would start at the
      // wrong place and its values would not match.
      s.sections.push_back(vt::SectionSpec({{1, 2}, {3, 4}}));  // still in step after the first
      vt::RoadChapterSpec roads;
      vt::RoadRecordSpec road;
      road.section_count = 2;
      roads.roads.push_back(road);
      MapTile tile;
      telvoran::LogCapture log;
      ASSERT_EQ(DecodeChapters(tile, {blob(20, vt::writeVertexPool(s)), blob(31, vt::writeRoads(roads))}), 0);
      ASSERT_EQ(tile.m_roads.size(), 1u);
      const auto& r = *tile.m_roads[0];
      ASSERT_EQ(r.m_sections.size(), 2u);
      const auto& got = r.m_sections[0]->m_points;
      ASSERT_EQ(got.size() * 2, c.expected.size());
      for (std::uint32_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].m_x, c.expected[2 * i]) << "point " << i;
        EXPECT_EQ(got[i].m_y, c.expected[2 * i + 1]) << "point " << i;
        EXPECT_EQ(got[i].m_curve_control, curves && i % 2 == 1 ? 1 : 0) << "point " << i;
      }
      const auto& next = r.m_sections[1]->m_points;
      ASSERT_EQ(next.size(), 2u);
      EXPECT_EQ(next[1].m_x, 3);
      EXPECT_EQ(next[1].m_y, 4);
    }
  }
}

// --- trailing zero bytes left out ------------------------------------------

// Encoders leave out the trailing zero bytes of a payload; the fields that
// lived there read as zero, so each chapter kind decodes to the same tile
// with and without them. (A label pool is the payload itself, not fields: a
// last text without its zero byte stays unterminated.)
struct CutCase {
  const char* name;
  // A function, not a ready list, so that each call builds new chapters for the test to change.
  std::function<std::vector<vt::ChapterBlob>()> chapters;
  std::size_t cut;  // the chapter whose payload loses its trailing zeros
};

// Each case puts zero fields at the end of the chapter under test and some non-zero data before
// them, so that the cut takes real fields away while the rest of the tile still gives them a
// meaning. The number that closes a case is the position of that chapter in its list.
std::vector<CutCase> cutCases() {
  std::vector<CutCase> cases;
  cases.push_back({"global attributes", [] {
                     return std::vector<vt::ChapterBlob>{
                         vt::ChapterBlob(1, vt::writeGlobalAttributes({3, 5, 0, 0}), vt::Scheme::none)};
                   }, 0});
  cases.push_back({"tile references", [] {
                     return std::vector<vt::ChapterBlob>{
                         blob(93, vt::writeTileReferences({{12, 7, 9}, {10, 0, 0}}))};
                   }, 0});
  cases.push_back({"connectivity", [] {
                     return std::vector<vt::ChapterBlob>{
                         blob(60, vt::writeConnectivity(4, {{{{1, 2}, {0, 0}}}, {}}))};
                   }, 0});
  cases.push_back({"vertex pool", [] {
                     vt::RoadChapterSpec roads;
                     vt::RoadRecordSpec road;
                     // Two sections are taken so that the one made of zero points, whose bytes are
                     // cut, appears in the compared text.
                     road.section_count = 2;
                     roads.roads.push_back(road);
                     return std::vector<vt::ChapterBlob>{
                         PoolChapter({vt::SectionSpec({{3, 4}, {5, 6}}),
                               vt::SectionSpec({{0, 0}, {0, 0}, {0, 0}, {0, 0}}, std::nullopt, 4)}),
                         blob(31, vt::writeRoads(roads))};
                   }, 0});
  cases.push_back({"point characteristics", [] {
                     vt::RoadChapterSpec roads;
                     vt::RoadRecordSpec road;
                     road.section_count = 1;
                     roads.roads.push_back(road);
                     vt::PointCharSpec first;
                     first.point_index = 1;
                     first.value1 = 5;
                     return std::vector<vt::ChapterBlob>{
                         PoolChapter({vt::SectionSpec({{3, 4}, {5, 6}})}), blob(31, vt::writeRoads(roads)),
                         blob(51, vt::writePointCharacteristics({{0, {first, vt::PointCharSpec{}}}}))};
                   }, 2});
  cases.push_back({"localisation", [] {
                     vt::RoadChapterSpec roads;
                     vt::RoadRecordSpec road;
                     road.section_count = 1;
                     // The first number is an offset into the label pool: "Main" starts at 0 and
                     // "Side" at 5, after four letters and a zero byte. The pool string is built
                     // with its length of 10, since without it the text would end at the first
                     // zero byte.
                     road.labels = {{0, 1}, {5, 2}};
                     roads.roads.push_back(road);
                     return std::vector<vt::ChapterBlob>{
                         vt::ChapterBlob(10, vt::writeLabelPool(std::string("Main\0Side\0", 10))),
                         blob(11, vt::writeLocalization({{5, 9, "de"}, {0, 0, ""}})),
                         PoolChapter({vt::SectionSpec({{3, 4}})}), blob(31, vt::writeRoads(roads))};
                   }, 1});
  cases.push_back({"roads", [] {
                     vt::RoadChapterSpec roads;
                     roads.vertex_pool_index = 1;
                     vt::RoadRecordSpec road;
                     road.section_count = 1;
                     road.id = 9;
                     roads.roads.push_back(road);
                     // A default record after one with values puts the zeros of a whole record
                     // near the end, followed by the level groups.
                     roads.roads.push_back({});
                     roads.levels = kNoGroups;
                     return std::vector<vt::ChapterBlob>{
                         version(3), PoolChapter({vt::SectionSpec({{3, 4}}), vt::SectionSpec({{5, 6}})}),
                         blob(31, vt::writeRoads(roads))};
                   }, 2});
  cases.push_back({"areas", [] {
                     vt::PolygonChapterSpec areas;
                     areas.vertex_pool_index = 1;
                     vt::PolygonRecordSpec area;
                     area.ring_count = 1;
                     area.area_attr = 3;
                     areas.polygons.push_back(area);
                     areas.polygons.push_back({});
                     areas.levels = kNoGroups;
                     return std::vector<vt::ChapterBlob>{
                         version(3),
                         PoolChapter({vt::SectionSpec({{0, 0}, {9, 0}, {9, 9}, {0, 0}}), vt::SectionSpec({{1, 1}})}),
                         blob(32, vt::writePolygons(areas))};
                   }, 2});
  cases.push_back({"buildings", [] {
                     vt::PolygonChapterSpec buildings;
                     buildings.building = true;
                     buildings.vertex_pool_index = 1;
                     vt::PolygonRecordSpec b;
                     b.ring_count = 1;
                     b.ring_values = {0};
                     // The name itself ends in zero bytes, and after it come only the empty level
                     // groups and an extension bit of 0.
                     b.name = vt::Bytes{'a', 'b', 0, 0};
                     buildings.polygons.push_back(b);
                     buildings.levels = kNoGroups;
                     buildings.write_extension_bit = true;
                     return std::vector<vt::ChapterBlob>{
                         version(4), PoolChapter({vt::SectionSpec({{0, 0}, {9, 0}, {9, 9}, {0, 0}})}),
                         blob(33, vt::writePolygons(buildings))};
                   }, 2});
  cases.push_back({"points of interest", [] {
                     vt::PointChapterSpec pois;
                     pois.vertex_pool_index = 1;
                     vt::PoiRecordSpec poi;
                     poi.id = 4;
                     pois.pois.push_back(poi);
                     pois.pois.push_back({});
                     pois.levels = kNoGroups;
                     return std::vector<vt::ChapterBlob>{
                         version(3), PoolChapter({vt::SectionSpec({{3, 4}}), vt::SectionSpec({{0, 0}})}),
                         blob(30, vt::writePoints(pois))};
                   }, 2});
  cases.push_back({"POI expansion", [] {
                     vt::PointChapterSpec pois;
                     pois.pois.resize(2);
                     vt::PoiExpansionSpec expansion;
                     // The second entry gives POI 1 the parent id 0, so the tail that is cut
                     // belongs to an entry the count still includes.
                     expansion.parent_ids = std::vector<vt::PoiIdSpec>{{0, 9}, {1, 0}};
                     return std::vector<vt::ChapterBlob>{
                         PoolChapter({vt::SectionSpec({{3, 4}}), vt::SectionSpec({{5, 6}})}),
                         blob(30, vt::writePoints(pois)), blob(135, vt::writePoiExpansion(expansion))};
                   }, 2});
  cases.push_back({"wrapping coastlines", [] {
                     vt::PolygonChapterSpec areas;
                     vt::PolygonRecordSpec area;
                     area.ring_count = 1;
                     areas.polygons.push_back(area);
                     return std::vector<vt::ChapterBlob>{
                         PoolChapter({vt::SectionSpec({{0, 0}, {9, 0}, {9, 9}, {0, 0}})}),
                         blob(32, vt::writePolygons(areas)),
                         blob(38, vt::writeCoastlines(0, {{0, 0, 3, 0}, {0, 0, 0, 0}}))};
                   }, 2});
  cases.push_back({"3D meshes", [] {
                     // The zeros cut here are the last bytes of the mesh data, not number fields:
                     // a mesh whose data ends early is filled up with zeros in the same way.
                     return std::vector<vt::ChapterBlob>{
                         blob(39, vt::writeMeshes({{1, {0xAA, 0, 0, 0}, std::nullopt, std::nullopt}}))};
                   }, 0});
  return cases;
}

TEST(TileFormatLimits, TrailingZeroBytesLeftOutReadAsZero) {
  // Compressed and plain payloads are both tried, as the missing bytes must read as zero whichever
  // way the chapter was stored.
  for (bool compress : {true, false}) {
    for (const CutCase& c : cutCases()) {
      SCOPED_TRACE(std::string(c.name) + (compress ? ", zlib" : ", plain"));
      std::vector<vt::ChapterBlob> full = c.chapters();
      if (!compress) {
        for (vt::ChapterBlob& b : full) b.scheme = vt::Scheme::none;
      }
      // The copy is taken after the scheme is set, so the two tiles differ in a single payload.
      std::vector<vt::ChapterBlob> cut = full;
      vt::Bytes& payload = cut[c.cut].payload;
      const std::size_t before = payload.size();
      while (!payload.empty() && payload.back() == 0) payload.pop_back();
      // Without this check a case that ends in a non-zero byte would compare a tile with itself
      // and pass without testing anything.
      ASSERT_LT(payload.size(), before) << "the case must end in zero bytes";

      MapTile whole, shortened;
      ASSERT_EQ(DecodeChapters(whole, full), 0);
      // Capturing starts after the full tile is decoded, so the lines checked below come from the
      // shortened one alone. It has to decode without a message, not just to the same result.
      telvoran::LogCapture log;
      ASSERT_EQ(DecodeChapters(shortened, cut), 0);
      EXPECT_EQ(tileText(shortened), tileText(whole));
      // The message after << is only evaluated when the check fails, so lines()[0] is not reached
      // with an empty list.
      EXPECT_TRUE(log.lines().empty()) << log.lines()[0];
    }
  }
}

// --- over-long varints -----------------------------------------------------

// A varint of more than five bytes keeps the value of its first 32 bits and
// is read whole, so the fields after it stay in step.
TEST(TileFormatLimits, OverLongVarintsAreReadWhole) {
  struct Case {
    const char* name;
    std::function<std::vector<vt::ChapterBlob>()> chapters;
    const char* expected;  // a line of tileText
  };
  const Case cases[] = {
      {"pool section count of six bytes",
       [] {
         // Written field by field so that the section count of 1 can be stretched over six bytes.
         // If reading stopped after five, the sixth byte would be taken for the next field and the
         // point 100,200 would be lost.
         vt::BitWriter w;
         w.varintBytes(1, 6);
         w.varint(0);
         w.u(12, 6);  // coordinate bits
         w.u(8, 6);   // count bits
         w.u(4, 4);   // delta width bits
         w.u(0, 1);
         w.u(100, 12);
         w.u(200, 12);
         w.u(0, 8);
         w.u(0, 4);
         vt::RoadChapterSpec roads;
         vt::RoadRecordSpec road;
         road.section_count = 1;
         roads.roads.push_back(road);
         return std::vector<vt::ChapterBlob>{blob(20, w.data()), blob(31, vt::writeRoads(roads))};
       },
       "sections [3: 100,200,00]"},
      {"reference count whose high groups are dropped",
       [] {
         // Ten groups of seven bits hold the whole number, but 2^33 and 2^50 lie above the low 32
         // bits. What remains is a count of 2, which matches the two references written below.
         vt::BitWriter w;
         w.varintBytes(2 + (std::uint64_t{1} << 33) + (std::uint64_t{1} << 50), 10);
         // A reference starts with a 5-bit level, and that level is also the width of its x and y:
         // 12 bits each at level 12, then 3 bits each at level 3.
         w.u(12, 5);
         w.u(7, 12);
         w.u(9, 12);
         w.u(3, 5);
         w.u(1, 3);
         w.u(2, 3);
         return std::vector<vt::ChapterBlob>{blob(93, w.data())};
       },
       "ref 7,9,12\nref 1,2,3\n"},
      {"seven zero groups at the end of a chapter",
       [] {
         vt::RoadChapterSpec roads;
         vt::RoadRecordSpec road;
         road.section_count = 1;
         roads.roads.push_back(road);
         vt::BitWriter w;
         w.varint(0);
         w.varint(0);
         w.varint(1);  // one group
         w.varint(0);  // of feature 0
         w.varint(1);  // with one point
         w.varint(6);  // point index
         w.u(0b0001, 4);
         w.u(0b1010101, 7);
         w.u(0, 5);
         // Nothing follows this value, so the reader has to get through all seven groups right up
         // to the end of the payload without failing.
         w.varintBytes(0, 7);  // the last value, ending the chapter
         return std::vector<vt::ChapterBlob>{PoolChapter({vt::SectionSpec({{3, 4}})}),
                                             blob(31, vt::writeRoads(roads)), blob(51, w.data())};
       },
       "chars 6/0/-1/0/0 1010101"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapTile tile;
    telvoran::LogCapture log;
    ASSERT_EQ(DecodeChapters(tile, c.chapters()), 0);
    // On a mismatch the whole tile text is printed, since the line searched for is only part of
    // it.
    EXPECT_NE(tileText(tile).find(c.expected), std::string::npos) << tileText(tile);
  }
}

// --- huge counts over a payload that ends early ----------------------------

// Records past the end of a payload read as zero but still cost memory: a
// count the tile's budget cannot cover fails the chapter before anything is
// allocated for it.
TEST(TileFormatLimits, HugeCountsOverAShortPayloadFailOnTheBudget) {
  struct Case {
    std::uint16_t id;
    // The chapter description the log line ends with. It is an empty string for chapter 135, whose
    // message carries no name.
    const char* desp;
    std::function<vt::Bytes()> payload;
  };
  // The largest 32-bit count. Multiplied by a record size it exceeds 32 bits, so a cost worked out
  // in 32 bits would wrap round to something small.
  const std::uint32_t huge = 0xFFFFFFFFu;
  const Case cases[] = {
      {20, "eVertex_Pool_Chapter",
       [&] {
         vt::VertexPoolSpec s;
         // The count is written in place of the real number of sections, which is zero, so the
         // payload ends right after the header.
         s.section_count = huge;
         return vt::writeVertexPool(s);
       }},
      {20, "eVertex_Pool_Chapter",
       [&] {
         vt::VertexPoolSpec s;
         // The point count of a section is a bit field, so it needs the full 32 bits to hold the
         // huge value.
         s.count_bits = 32;
         s.sections.push_back(vt::SectionSpec({{1, 1}}, huge, 0));
         return vt::writeVertexPool(s);
       }},
      {31, "eLine_Chapter",
       [&] {
         vt::RoadChapterSpec s;
         s.road_count = huge;
         return vt::writeRoads(s);
       }},
      {31, "eLine_Chapter",  // a style delta of 2^32 - 1 pairs
       [&] {
         vt::BitWriter w;
         // The sixth varint is the number of roads, here 1. The count under test then sits inside
         // a road record, behind its two flag bytes, and not in the chapter header.
         for (int i = 0; i < 6; ++i) w.varint(i == 5 ? 1 : 0);
         w.u(0, 8);
         w.u(0b00000010, 8);
         w.varint(huge);
         return w.data();
       }},
      {32, "ePolygon_Chapter",
       [&] {
         vt::PolygonChapterSpec s;
         s.polygon_count = huge;
         return vt::writePolygons(s);
       }},
      {30, "ePoint_Chapter",
       [&] {
         vt::PointChapterSpec s;
         s.poi_count = huge;
         return vt::writePoints(s);
       }},
      {51, "eLine_Point_Characteristic_Chapter",
       [&] {
         vt::BitWriter w;
         w.varint(0);
         w.varint(0);
         // The third varint is the number of groups; the same chapter is written with a single
         // group in the over-long varint test.
         w.varint(huge);
         return w.data();
       }},
      {11, "eLabel_Localization_Data_Chapter",
       [&] {
         vt::BitWriter w;
         w.varint(huge);
         return w.data();
       }},
      {93, "eTile_References_Chapter", [&] { return vt::writeTileReferences({}, huge); }},
      {60, "eConnectivity_Chapter",
       [&] {
         vt::BitWriter w;
         w.varint(0);
         w.varint(huge);
         return w.data();
       }},
      {38, "eWrapping_Coastline_Chapter",
       [&] {
         vt::BitWriter w;
         w.varint(0);
         w.varint(0);
         w.varint(huge);
         return w.data();
       }},
      {39, "e3DBuilding_Mesh_Chapter",
       [&] {
         vt::BitWriter w;
         w.varint(huge);
         return w.data();
       }},
      {39, "e3DBuilding_Mesh_Chapter",  // one mesh of 2^32 - 1 bytes
       [&] {
         vt::BitWriter w;
         w.varint(1);
         // The mesh id takes eight whole bytes and comes before the length, so this count is met
         // only after the record has been started.
         w.le64(5);
         w.varint(huge);
         return w.data();
       }},
      {135, "",
       [&] {
         vt::BitWriter w;
         w.u(0b00100000, 8);  // parent ids only
         w.u(3, 5);
         w.varint(huge);
         return w.data();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desp);
    telvoran::LogCapture log;
    MapTile tile;
    // The chapter is alone in its tile, without the pool that roads or areas would need. The
    // failure therefore comes from decoding the chapter itself, before a builder could look for
    // other chapters.
    EXPECT_EQ(DecodeChapters(tile, {blob(c.id, c.payload())}), -1);
    EXPECT_TRUE(log.contains(std::string("[Chapter::decode]  Decode error! Counts exceed the tile's "
                                         "decode budget, chapter desp : ") +
                             c.desp + " !\n"));
  }
}

// Counts that allocate nothing: past the end every level group index and
// every polygon extension entry reads as zero, so the rest of such a list
// means one zero entry whatever its count says.
TEST(TileFormatLimits, HugeZeroFilledListsMeanOneZeroEntry) {
  // Writes a road chapter whose only level group claims 2^32 - 1 indices and then ends. `records`
  // sets how many roads there are for the index 0 to refer to.
  const auto roads = [](std::size_t records) {
    vt::BitWriter w;
    for (int i = 0; i < 5; ++i) w.varint(i == 0 ? 1 : 0);  // pool 1, sections, headers
    w.varint(static_cast<std::uint32_t>(records));
    // Two zero flag bytes make a whole record, so nothing optional follows them.
    for (std::size_t i = 0; i < records; ++i) w.u(0, 16);
    // The width is stored less one, 3 for 4 bits, and a level plus one, so 0 stands for -1 and 6
    // for 5.
    w.u(3, 5);                // index width 4
    w.u(0, 5);                // default level -1
    w.s(1, 5);                // one group
    w.u(6, 5);                // of level 5
    w.varint(0xFFFFFFFFu);    // with 2^32 - 1 indices, none written
    return w.data();
  };
  {
    MapTile tile;
    ASSERT_EQ(DecodeChapters(tile, {version(3), PoolChapter({vt::SectionSpec({{3, 4}})}), blob(31, roads(1))}), 0);
    ASSERT_EQ(tile.m_roads.size(), 1u);
    // The missing indices read as 0, and setting road 0 to level 5 again changes nothing, so one
    // pass gives the full result without looping over the count.
    EXPECT_EQ(tile.m_roads[0]->m_max_level, 5);
  }
  {
    // Without records the zero index is out of range.
    telvoran::LogCapture log;
    MapTile tile;
    // Treating the list as one entry must not skip the range check: with no roads the index 0 is
    // already too large, and the decode fails.
    EXPECT_EQ(DecodeChapters(tile, {version(3), PoolChapter({vt::SectionSpec({{3, 4}})}), blob(31, roads(0))}), -1);
    EXPECT_TRUE(log.contains("Road feature_index out of range : 0"));
  }
  {
    // One area of one ring, then the extension bit and 2^32 - 1 entries.
    vt::BitWriter w;
    w.varint(1);
    w.varint(0);
    w.varint(0);
    w.varint(1);
    w.u(0, 8);
    // The top bit of the second flag byte announces the ring count, which is the varint 1 that
    // follows.
    w.u(0b10000000, 8);
    w.varint(1);
    // Three 5-bit fields, read with the same offsets as above: a stored width of 0 is 1 bit and a
    // stored level of 0 is -1.
    w.u(0, 15);  // level groups: width 1, default -1, no groups
    // The tile is given version 4 below so that this bit is read as part of the chapter.
    w.bit(true);
    w.varint(0xFFFFFFFFu);
    MapTile tile;
    ASSERT_EQ(DecodeChapters(tile, {version(4), PoolChapter({vt::SectionSpec({{0, 0}, {9, 9}})}), blob(32, w.data())}),
              0);
    ASSERT_TRUE(tile.m_areas);
    ASSERT_EQ(tile.m_areas->size(), 1u);
    // The entry that stands for the whole list is polygon 0 with id 0 and value 0. Index 0 is in
    // range because one area was written.
    EXPECT_EQ((*tile.m_areas)[0].m_extra_id, 0u);
    EXPECT_EQ((*tile.m_areas)[0].m_extra_value, 0);
  }
}

// --- POI assembly order ----------------------------------------------------

// A POI's labels are looked up before its section is: the last POI of a
// chapter that starts at section 1 logs its label look-up, then runs out of
// sections; the POIs before it stay.
TEST(TileFormatLimits, PoiLabelsAreResolvedBeforeTheSectionCheck) {
  vt::PointChapterSpec pois;
  pois.vertex_pool_index = 1;
  // The pool has sections 0 and 1. Starting at 1, the first POI takes the last section and the
  // second asks for 2, which does not exist.
  pois.first_section = 1;
  vt::PoiRecordSpec first, second;
  // Offset 1 is where "Cafe" starts in the pool. Offset 0, used by the second POI, is a zero byte,
  // so there is no text there and the look-up leaves a line in the log.
  first.labels = {{1, 0}};
  second.labels = {{0, 0}};
  pois.pois = {first, second};
  telvoran::LogCapture log;
  MapTile tile;
  // The status is still 0: running out of sections ends the building of POIs but does not fail the
  // tile.
  ASSERT_EQ(DecodeChapters(tile, {vt::ChapterBlob(10, vt::writeLabelPool(std::string("\0Cafe\0", 6))),
                          PoolChapter({vt::SectionSpec({{1, 1}}), vt::SectionSpec({{2, 2}})}),
                          blob(30, vt::writePoints(pois))}),
            0);
  const std::vector<std::string> expected = {
      "[LabelChapter::getLabel]  Get no label at pos: 0",
      "ZerudarDecoder buildPOIFromChapter curSection out of range : 2"};
  // Comparing the whole list fixes the order of the two messages and rules out others. If the
  // section were checked first, the second POI would stop before its label look-up and the first
  // line would be missing.
  EXPECT_EQ(log.lines(), expected);
  ASSERT_TRUE(tile.m_points);
  ASSERT_EQ(tile.m_points->size(), 1u);
  const auto& poi = (*tile.m_points)[0];
  ASSERT_EQ(poi.m_labels.size(), 1u);
  EXPECT_EQ(std::string(poi.m_labels[0]->m_text.data(), poi.m_labels[0]->m_text.length()), "Cafe");
  // x = 2 belongs to section 1, which shows that first_section was applied to the POI that stayed.
  EXPECT_EQ(poi.m_sections[0]->m_points[0].m_x, 2);
}

}  // namespace
