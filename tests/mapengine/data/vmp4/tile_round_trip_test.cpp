// Seeded feature sets written by the test encoder and read back by the
// decoder: every field of every feature kind must come back as written.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "mapengine/base/log_capture.hpp"
#include "mapengine/data/vmp4/language_code.hpp"
#include "mapengine/data/vmp4/zerudar_decoder.hpp"
#include "tests/support/mapengine/vmp4/tile_encoder.hpp"

namespace {

using telvoran::MapTile;
using telvoran::ZerudarDecoder;
namespace vt = vmp4_test;

// The iterator stands before the first entry after reset(), so next() has to succeed before key()
// or value() is read. Copying into a std::map makes the comparison independent of the order in
// which the style map yields its entries.
std::map<std::uint32_t, std::uint32_t> styleOf(const telvoran::StyleMap& m) {
  std::map<std::uint32_t, std::uint32_t> out;
  telvoran::StyleMap::iterator it;
  it.reset(m);
  while (it.next()) out[static_cast<std::uint32_t>(it.key())] = static_cast<std::uint32_t>(it.value());
  return out;
}

// Built from pointer and length instead of as a C string, so a zero byte inside a text is compared
// too and does not cut it short.
std::string str(const telvoran::string& s) { return std::string(s.data(), s.length()); }
std::string str(const telvoran::LabelText& s) { return std::string(s.data(), s.length()); }

template <class L>
void expectLabels(const telvoran::vector<telvoran::SmartPointer<L>>& got,
                  const std::vector<vt::Text>& want, bool shields) {
  // A failed ASSERT returns from this helper only: it keeps the loop from indexing past the
  // shorter list, while the caller carries on with its next check.
  ASSERT_EQ(got.size(), want.size());
  for (std::uint32_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(str(got[i]->m_text), want[i].text);
    EXPECT_EQ(got[i]->m_language, Telvoran::string_to_language_code(want[i].language));
    // The member is picked by type at compile time. The branch not taken is never instantiated, so
    // a label type needs only the member it is compared on.
    if constexpr (std::is_same_v<L, telvoran::Shield>) {
      EXPECT_EQ(got[i]->m_shield_kind, want[i].attr);
    } else {
      EXPECT_EQ(got[i]->m_label_attr, want[i].attr);
    }
  }
}

// Compares geometry section by section, in order. Both the section count and each point count must
// match before coordinates are read, because the loops index both sides with the same numbers.
template <class F>
void expectSections(const F& feature, const std::vector<vt::Ring>& rings, bool curves) {
  ASSERT_EQ(feature.m_sections.size(), rings.size());
  for (std::uint32_t s = 0; s < rings.size(); ++s) {
    const auto& points = feature.m_sections[s]->m_points;
    ASSERT_EQ(points.size(), rings[s].size());
    for (std::uint32_t p = 0; p < points.size(); ++p) {
      EXPECT_EQ(points[p].m_x, rings[s][p].x);
      EXPECT_EQ(points[p].m_y, rings[s][p].y);
      // The conditional covers the whole && chain. The first point of a section is expected to be
      // 0 even when the written point has its control bit set: with curves on and the bit set on
      // points 0 and 2, the decoder must give 0 at point 0 and 1 at point 2.
      EXPECT_EQ(points[p].m_curve_control, curves && p > 0 && rings[s][p].control ? 1 : 0);
    }
  }
}

template <class F>
void expectPointChars(const F& feature, const std::vector<vt::PointCharSpec>& want) {
  ASSERT_EQ(feature.m_point_characteristics.size(), want.size());
  for (std::uint32_t i = 0; i < want.size(); ++i) {
    const auto& got = *feature.m_point_characteristics[i];
    EXPECT_EQ(got.m_point_index, static_cast<std::int32_t>(want[i].point_index));
    EXPECT_EQ(got.m_section_index, static_cast<std::int32_t>(want[i].section_index.value_or(0)));
    EXPECT_EQ(got.m_char_value1, want[i].value1 ? static_cast<std::int32_t>(*want[i].value1) : -1);
    EXPECT_EQ(got.m_char_value2, static_cast<std::int32_t>(want[i].value2.value_or(0)));
    EXPECT_EQ(got.m_char_value3, want[i].value3 ? static_cast<std::int32_t>(*want[i].value3) : -1);
    for (int f = 0; f < 7; ++f) EXPECT_EQ(got.m_char_flags[f], want[i].flags[f] ? 1 : 0);
  }
}

// `base` is where this group starts in the tile's road list. Traces count within the group, so a
// plain and a precise road can both be reported as "road 0".
void expectRoads(const MapTile& tile, std::uint32_t base, const std::vector<vt::Road>& roads,
                 const vt::TileContent& c) {
  for (std::uint32_t i = 0; i < roads.size(); ++i) {
    SCOPED_TRACE("road " + std::to_string(i));
    // Not bounds-checked here; expectTile has already asserted that the list holds both groups.
    const auto& got = *tile.m_roads[base + i];
    const vt::Road& want = roads[i];
    // A road without an id reads back as all 64 bits set, whereas areas and POIs without one read
    // back as 0.
    EXPECT_EQ(got.m_id, want.id.value_or(~0ull));
    // The first three attributes are written together or not at all, so one missing array turns
    // all three into -1; the fourth is optional by itself.
    EXPECT_EQ(got.m_road_attr1, want.attrs ? static_cast<int>((*want.attrs)[0]) : -1);
    EXPECT_EQ(got.m_road_attr2, want.attrs ? static_cast<int>((*want.attrs)[1]) : -1);
    EXPECT_EQ(got.m_road_attr3, want.attrs ? static_cast<int>((*want.attrs)[2]) : -1);
    EXPECT_EQ(got.m_road_attr4, want.attr4 ? static_cast<int>(*want.attr4) : -1);
    EXPECT_EQ(got.m_min_level, want.min_level.value_or(-1.0f));
    // Before version 3 the written max level is not expected back, and the fixed value 20 must
    // appear whatever the content holds.
    EXPECT_EQ(got.m_max_level, c.version >= 3 ? want.max_level : 20);
    EXPECT_EQ(got.m_coord_bits, static_cast<int>(c.coord_bits));
    EXPECT_EQ(got.m_road_extra, -1.0);
    expectLabels(got.m_labels, want.labels, false);
    expectLabels(got.m_shields, want.shields, true);
    expectSections(got, want.sections, c.curves);
    expectPointChars(got, want.point_chars);
    EXPECT_EQ(styleOf(*got.m_style), want.style);
  }
}

// `extras`: the areas whose point extras each building shares by position.
void expectAreas(const telvoran::vector<telvoran::PolygonFeature<int>>& got, std::uint32_t base,
                 const std::vector<vt::Area>& areas, bool building, const vt::TileContent& c,
                 const std::vector<vt::Area>* extras = nullptr) {
  for (std::uint32_t i = 0; i < areas.size(); ++i) {
    SCOPED_TRACE((building ? "building " : "area ") + std::to_string(i));
    const auto& a = got[base + i];
    const vt::Area& want = areas[i];
    EXPECT_EQ(a.m_id, want.id.value_or(0));
    EXPECT_EQ(a.m_area_attr, want.attr ? static_cast<int>(*want.attr) : -1);
    EXPECT_EQ(a.m_min_level, want.min_level.value_or(-1.0f));
    EXPECT_EQ(a.m_max_level, c.version >= 3 ? want.max_level : 20);
    expectLabels(a.m_labels, want.labels, false);
    expectSections(a, want.rings, c.curves);
    for (std::uint32_t r = 0; r < a.m_sections.size(); ++r) {
      // Only buildings carry ring values, and the content must then supply one per ring. Rings of
      // plain areas keep -1.
      EXPECT_EQ(a.m_sections[r]->m_ring_value,
                building ? static_cast<int>(want.ring_values[r]) : -1);
    }
    if (extras == nullptr) {
      expectPointChars(a, want.point_chars);
    } else {
      // A building is checked against the marks of the area at its own position, not its own
      // point_chars. With two areas, building 1 expects the marks of area 1 and building 2 expects
      // none.
      expectPointChars(a, i < extras->size() ? (*extras)[i].point_chars : std::vector<vt::PointCharSpec>{});
    }
    EXPECT_EQ(styleOf(*a.m_style), want.style);
    EXPECT_EQ(str(a.m_name), building ? want.name.value_or("") : "");
    const bool extra = c.version >= 4;
    EXPECT_EQ(a.m_extra_id, extra ? want.extra_id : 0);
    // The flag follows from the id being nonzero, so a written id of 0 is indistinguishable from
    // no id at all.
    EXPECT_EQ(a.m_has_extra_id, extra && want.extra_id != 0 ? 1 : 0);
    EXPECT_EQ(a.m_extra_value, extra ? static_cast<int>(want.extra_value) : 0);
  }
}

void expectTile(const MapTile& tile, const vt::TileContent& c) {
  EXPECT_EQ(tile.m_x, c.x);
  EXPECT_EQ(tile.m_y, c.y);
  EXPECT_EQ(tile.m_level, static_cast<int>(c.level));
  // Stops the whole tile comparison on a mismatch, since the calls below index the list by group
  // offset: plain roads first, then precise ones from c.roads.size() on.
  ASSERT_EQ(tile.m_roads.size(), c.roads.size() + c.precise_roads.size());
  expectRoads(tile, 0, c.roads, c);
  expectRoads(tile, static_cast<std::uint32_t>(c.roads.size()), c.precise_roads, c);
  // The flag is compared only when the content has roads; a tile without them is not checked for
  // it.
  if (!c.roads.empty() || !c.precise_roads.empty()) {
    EXPECT_EQ(tile.m_curve_flags, c.curves ? 1 : 0);
  }

  const std::size_t areas = c.areas.size() + c.precise_areas.size();
  // A null list and an empty list both count as zero areas. The POI check further down is
  // stricter: there the list must exist exactly when POIs were written.
  ASSERT_EQ(tile.m_areas ? tile.m_areas->size() : 0u, areas);
  if (areas) {
    expectAreas(*tile.m_areas, 0, c.areas, false, c);
    expectAreas(*tile.m_areas, static_cast<std::uint32_t>(c.areas.size()), c.precise_areas, false, c);
  }
  const std::size_t buildings = c.buildings.size() + c.precise_buildings.size();
  ASSERT_EQ(tile.m_buildings ? tile.m_buildings->size() : 0u, buildings);
  if (buildings) {
    expectAreas(*tile.m_buildings, 0, c.buildings, true, c, &c.areas);
    expectAreas(*tile.m_buildings, static_cast<std::uint32_t>(c.buildings.size()),
                c.precise_buildings, true, c, &c.precise_areas);
  }

  ASSERT_EQ(static_cast<bool>(tile.m_points), !c.pois.empty());
  if (!c.pois.empty()) {
    ASSERT_EQ(tile.m_points->size(), c.pois.size());
    for (std::uint32_t i = 0; i < c.pois.size(); ++i) {
      SCOPED_TRACE("poi " + std::to_string(i));
      const auto& p = (*tile.m_points)[i];
      const vt::Poi& want = c.pois[i];
      EXPECT_EQ(p.m_id, want.id.value_or(0));
      EXPECT_EQ(p.m_poi_id, want.poi_id.value_or(0));
      EXPECT_EQ(p.m_min_level, want.min_level.value_or(-1.0f));
      EXPECT_EQ(p.m_poi_attr1, want.attr1 ? static_cast<int>(*want.attr1) : -1);
      EXPECT_EQ(p.m_poi_attr2, want.attr2 ? static_cast<int>(*want.attr2) : -1);
      EXPECT_EQ(p.m_max_level, c.version >= 3 ? want.max_level : 20);
      expectLabels(p.m_labels, want.labels, false);
      // A POI's location is compared as a single section of one point. Being the first point, it
      // must have no curve control even in a curve tile.
      expectSections(p, {vt::Ring{want.location}}, c.curves);
      EXPECT_EQ(styleOf(*p.m_style), want.style);
      ASSERT_EQ(p.m_station_ids.size(), want.station_ids.size());
      for (std::uint32_t s = 0; s < want.station_ids.size(); ++s)
        EXPECT_EQ(static_cast<std::uint64_t>(p.m_station_ids[s]), want.station_ids[s]);
      EXPECT_EQ(p.m_indoor_business_id, want.indoor_business_id);
      EXPECT_EQ(p.m_has_parent, want.parent_id ? 1 : 0);
      EXPECT_EQ(p.m_parent_id, want.parent_id.value_or(0));
    }
  }

  ASSERT_EQ(tile.m_meshes ? tile.m_meshes->size() : 0u, c.meshes.size());
  for (std::uint32_t i = 0; i < c.meshes.size(); ++i) {
    EXPECT_EQ((*tile.m_meshes)[i].m_id, c.meshes[i].id);
    EXPECT_EQ(styleOf(*(*tile.m_meshes)[i].m_style), c.meshes[i].style);
  }
  ASSERT_EQ(tile.m_tile_references.size(), c.references.size());
  for (std::uint32_t i = 0; i < c.references.size(); ++i) {
    EXPECT_EQ(tile.m_tile_references[i].m_x, c.references[i].x);
    EXPECT_EQ(tile.m_tile_references[i].m_y, c.references[i].y);
    EXPECT_EQ(tile.m_tile_references[i].m_level, c.references[i].level);
  }

  // Coast marks: exactly the edges the runs name, nothing else.
  if (tile.m_areas) {
    // Coast runs name rings by one running number over all areas, so the rings are flattened in
    // tile order. If the first area has two rings, ring 2 is the first ring of the second area.
    std::vector<const telvoran::Section<int>*> rings;
    for (const auto& a : *tile.m_areas)
      for (const auto& s : a.m_sections) rings.push_back(s.get());
    std::vector<std::vector<int>> want(rings.size());
    for (std::size_t r = 0; r < rings.size(); ++r) want[r].assign(rings[r]->m_points.size(), 0);
    for (const vt::CoastSpec& run : c.coasts) {
      // A mark sits on the point where an edge starts, so a run of n points marks n - 1 of them:
      // first_point 0 with point_count 3 marks points 0 and 1 but not 2.
      for (std::uint32_t p = run.first_point; p + 1 < run.first_point + run.point_count; ++p) {
        // Points beyond the ring's end add no expected mark.
        if (p < want[run.ring].size()) want[run.ring][p] = 1;
      }
    }
    for (std::size_t r = 0; r < rings.size(); ++r)
      for (std::uint32_t p = 0; p < rings[r]->m_points.size(); ++p)
        EXPECT_EQ(rings[r]->m_points[p].m_coast_edge, want[r][p]) << "ring " << r << " point " << p;
  }
}

struct RoundTripCase {
  // Becomes the last part of the test's name, so it must be unique in the suite and hold only
  // letters, digits and underscores, as GoogleTest requires.
  const char* name;
  std::uint64_t seed;
  vt::RandomTileOptions options;
  bool compress;
  bool cut_trailing_zeros = false;
};

class TileRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Seed and options determine the content, which is encoded, decoded into a fresh tile and compared
// with the content itself, so no expected values are stored.
TEST_P(TileRoundTrip, EveryFeatureFieldComesBackAsWritten) {
  const RoundTripCase& rc = GetParam();
  vt::TileContent content = vt::randomTileContent(rc.seed, rc.options);
  content.compress = rc.compress;
  content.cut_trailing_zeros = rc.cut_trailing_zeros;
  const vt::Bytes bytes = vt::encodeTile(content);
  // Guards against a case that proves nothing: the content is encoded with and without the cut,
  // and the payload sizes must differ in total. Chapters are paired by position.
  if (rc.cut_trailing_zeros) {
    vt::TileContent whole = content;
    whole.cut_trailing_zeros = false;
    std::size_t cut = 0;
    const std::vector<vt::ChapterBlob> with = vt::encodeChapters(whole), without = vt::encodeChapters(content);
    for (std::size_t i = 0; i < with.size(); ++i) cut += with[i].payload.size() - without[i].payload.size();
    ASSERT_GT(cut, 0u) << "the case must leave out zero bytes";
  }
  telvoran::LogCapture log;
  MapTile tile;
  ASSERT_EQ(ZerudarDecoder::decodeTile(tile, bytes.data(), static_cast<int>(bytes.size())), 0);
  // The streamed front() is evaluated only when the expectation fails, that is, when there is at
  // least one line to show.
  EXPECT_TRUE(log.lines().empty()) << log.lines().front();
  expectTile(tile, content);
}

// `precise` sets the number of precise roads and of precise areas alike. The plain feature counts
// are the same for every case, so cases differ by seed, version, curves, precise features, meshes
// and storage.
vt::RandomTileOptions RoundTripOpts(std::uint32_t version, bool curves, int precise, int meshes) {
  vt::RandomTileOptions o;
  o.version = version;
  o.curves = curves;
  o.precise_roads = precise;
  o.precise_areas = precise;
  o.meshes = meshes;
  o.roads = 60;
  o.areas = 30;
  o.buildings = 30;
  o.pois = 40;
  return o;
}

// The lambda names each test after its case, for example
// Seeds/TileRoundTrip.EveryFeatureFieldComesBackAsWritten/Version2, which lets a single case be
// picked with a test filter.
INSTANTIATE_TEST_SUITE_P(
    Seeds, TileRoundTrip,
    ::testing::Values(
        // Version 2: no level groups, max levels stay 20.
        RoundTripCase{"Version2", 1, RoundTripOpts(2, false, 0, 0), true},
        // Version 3: level groups on every feature chapter.
        RoundTripCase{"Version3", 2, RoundTripOpts(3, false, 0, 0), true},
        // Version 4: the extra-id block of the polygon chapters.
        RoundTripCase{"Version4", 3, RoundTripOpts(4, false, 0, 2), true},
        // Curve control bits in the pools.
        RoundTripCase{"Curves", 4, RoundTripOpts(3, true, 0, 0), true},
        // Precise roads and areas after the plain ones, own pool.
        RoundTripCase{"Precise", 5, RoundTripOpts(3, false, 15, 0), true},
        // Uncompressed chapters.
        RoundTripCase{"Uncompressed", 6, RoundTripOpts(4, true, 5, 1), false},
        RoundTripCase{"ManySeeds7", 7, RoundTripOpts(3, false, 3, 1), true},
        RoundTripCase{"ManySeeds8", 8, RoundTripOpts(4, true, 3, 1), true},
        // Payloads without their trailing zero bytes.
        RoundTripCase{"CutTrailingZeros", 9, RoundTripOpts(3, true, 3, 1), true, true},
        RoundTripCase{"CutTrailingZerosUncompressed", 10, RoundTripOpts(4, false, 3, 1), false, true}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

}  // namespace
