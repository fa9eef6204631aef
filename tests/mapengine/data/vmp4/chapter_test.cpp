// Chapter classes on their own: framing, the factory, the pool chapters, the
// style rule and the 3D mesh records.

#include "mapengine/data/vmp4/chapter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "mapengine/base/log_capture.hpp"
#include "mapengine/data/vmp4/a3d.hpp"
#include "mapengine/data/vmp4/label_chapter.hpp"
#include "mapengine/data/vmp4/point_characteristics_chapter.hpp"
#include "mapengine/data/vmp4/road_chapter.hpp"
#include "tests/support/mapengine/hashmap_slots.hpp"
#include "mapengine/data/vmp4/tile_chapters.hpp"
#include "mapengine/data/vmp4/vertex_pool_chapter.hpp"
#include "mapengine/data/vmp4/zerudar_decoder.hpp"
#include "tests/support/mapengine/vmp4/chapter_writers.hpp"

namespace {

using namespace telvoran;
namespace vt = vmp4_test;

// Uncompressed chapter data: the scheme byte 0, then the payload.
int decodePlain(Chapter& c, const vt::Bytes& payload) {
  vt::Bytes data{0};
  data.insert(data.end(), payload.begin(), payload.end());
  return c.decodeChapterData(data.data(), static_cast<int>(data.size()));
}

TEST(ChapterFactory, MakesTheClassOfEveryKnownIdAndNothingElse) {
  const int known[] = {1, 10, 11, 20, 30, 31, 32, 33, 38, 39, 51, 52, 60, 93, 102, 130, 131, 132, 133, 134, 135};
  for (int id : known) {
    SmartPointer<Chapter> c = Chapter::getChapter(id);
    ASSERT_TRUE(c) << id;
    EXPECT_EQ(c->getChapterId(), id);
  }
  for (int id : {0, 34, 35, 36, 37, 55, 70, 80, 100, 101, 136, 65535}) EXPECT_FALSE(Chapter::getChapter(id)) << id;
  EXPECT_STREQ(Chapter::getChapterDesp(31), "eLine_Chapter");
  EXPECT_STREQ(Chapter::getChapterDesp(55), "ePolygon_Point_Label_Position_Chapter");
  EXPECT_STREQ(Chapter::getChapterDesp(135), "");
}

TEST(ChapterFraming, EmptySchemeKeepsConstructedValues) {
  RoadFeatureChapter c;
  const std::uint8_t data[] = {2, 0xFF, 0xFF};
  EXPECT_EQ(c.decodeChapterData(data, 3), 0);
  EXPECT_EQ(c.m_compress_scheme, Chapter::eCompress_Empty);
  EXPECT_EQ(c.m_vertex_pool_index, 0xFFFFFFFFu);
  EXPECT_FALSE(c.isValid());
}

TEST(TileChapters, ConnectivityReferencesAndAttributesDecode) {
  ConnectivityChapter connectivity;
  ASSERT_EQ(decodePlain(connectivity, vt::writeConnectivity(9, {{{{1, 2}, {3, 4}}}, {{}}})), 0);
  EXPECT_TRUE(connectivity.isValid());
  EXPECT_EQ(connectivity.m_header_value, 9u);
  ASSERT_EQ(connectivity.m_junctions.size(), 2u);
  ASSERT_EQ(connectivity.m_junctions[0].m_pair_count, 2u);
  EXPECT_EQ(connectivity.m_junctions[0].m_pairs[1].m_value1, 3u);
  EXPECT_EQ(connectivity.m_junctions[1].m_pairs.size(), 0u);

  // The bit width of a reference's column and row is its level.
  TileReferencesChapter refs;
  ASSERT_EQ(decodePlain(refs, vt::writeTileReferences({{12, 4095, 1}})), 0);
  EXPECT_EQ(refs.m_references[0].m_level, 12u);
  EXPECT_EQ(refs.m_references[0].m_x, 4095u);

  GlobalTileAttributeChapter global;
  ASSERT_EQ(decodePlain(global, vt::writeGlobalAttributes({4, (1u << 26) - 1, 3, 63})), 0);
  EXPECT_EQ(global.m_tile_version, 4u);
  EXPECT_EQ(global.m_tile_x, (1u << 26) - 1);
  EXPECT_EQ(global.m_tile_level, 63u);
}

TEST(IncrementalStyle, AccumulatesDeltasAndSharesWhenThereIsNone) {
  SmartPointer<StyleMap> running(new StyleMap);
  SmartPointer<StyleMap> s1, s2, s3;
  vector<pair<int, int>> set1, none_set, set3;
  vector<int> none_remove, remove3;
  set1.push_back({1, 5});
  set3.push_back({2, 7});
  remove3.push_back(1);
  ZerudarDecoder::getStyleFromIncrementalStyle(s1, running, set1, none_remove);
  ZerudarDecoder::getStyleFromIncrementalStyle(s2, running, none_set, none_remove);
  ZerudarDecoder::getStyleFromIncrementalStyle(s3, running, set3, remove3);
  EXPECT_EQ(s1->get(1), 5);
  EXPECT_EQ(s1.get(), s2.get());
  EXPECT_EQ(s3->size(), 1u);
  EXPECT_EQ(s3->get(2), 7);
  EXPECT_EQ(s1->get(1), 5);  // earlier maps are not changed
}

// With a pool, a record's new map is the running map's copy with the delta
// applied, in the same slots as a heap copy would have it; the map, its count
// and its entries take one block (one pool reference), and the maps before
// it are left as they were.
TEST(IncrementalStyle, PooledMapTakesOneBlockAndMatchesTheHeapMap) {
  const MemoryPoolRef pool = MemoryPoolRef::adopt(MemoryPool::create());
  SmartPointer<StyleMap> pooled_running = makeSmartPointerIn<StyleMap>(*pool.get());
  SmartPointer<StyleMap> heap_running = makeSmartPointer<StyleMap>();
  vector<pair<int, int>> set1, set2;
  vector<int> none_remove, remove2;
  for (int k = 1; k <= 5; ++k) set1.push_back({k * 17, k});
  set2.push_back({3, 30});
  remove2.push_back(34);
  SmartPointer<StyleMap> p1 = pooled_running, h1 = heap_running;
  ZerudarDecoder::getStyleFromIncrementalStyle(p1, pooled_running, set1, none_remove, pool.get());
  ZerudarDecoder::getStyleFromIncrementalStyle(h1, heap_running, set1, none_remove);
  // Records made with the running map, as the decoder makes them.
  SmartPointer<StyleMap> p2 = pooled_running, h2 = heap_running;
  const std::int64_t before = pool.get()->references();
  ZerudarDecoder::getStyleFromIncrementalStyle(p2, pooled_running, set2, remove2, pool.get());
  ZerudarDecoder::getStyleFromIncrementalStyle(h2, heap_running, set2, remove2);
  EXPECT_EQ(pool.get()->references(), before + 1);
  EXPECT_EQ(p2.get(), pooled_running.get());
  EXPECT_EQ(p2.use_count(), 2);
  EXPECT_EQ(p1.use_count(), 1);
  EXPECT_EQ(p1->size(), 5u);
  EXPECT_EQ(p1->get(34, -1), 2);
  ASSERT_EQ(p2->size(), 5u);
  EXPECT_FALSE(p2->contains(34));
  EXPECT_EQ(p2->get(3, -1), 30);
  test_support::ExpectSameSlots(*h2, *p2);
}

TEST(StyleDelta, KeyNamedTwiceKeepsItsFirstValue) {
  vt::RoadChapterSpec s;
  vt::RoadRecordSpec r;
  r.style = vt::StyleDeltaSpec{{{4, 1}, {4, 9}, {5, 2}}, {}};
  s.roads.push_back(r);
  RoadFeatureChapter c;
  ASSERT_EQ(decodePlain(c, vt::writeRoads(s)), 0);
  ASSERT_EQ(c.m_roads[0].m_set_size, 2u);
  EXPECT_EQ(c.m_styles.sets(c.m_roads[0])[0].first, 4);
  EXPECT_EQ(c.m_styles.sets(c.m_roads[0])[0].second, 1);
  EXPECT_EQ(c.m_roads[0].m_style_set_count, 3u);
}

TEST(VertexPool, FarEdgeSnapsButDeltasRunOnUnsnapped) {
  vt::VertexPoolSpec s;
  s.coord_bits = 12;
  s.sections.push_back(vt::SectionSpec({{4095, 10}, {4094, 10}, {4095, 11}, {4090, 12}}));
  VertexPoolChapter c;
  ASSERT_EQ(decodePlain(c, vt::writeVertexPool(s)), 0);
  const auto& p = c.m_sections[0]->m_points;
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0].m_x, 4096);
  EXPECT_EQ(p[1].m_x, 4094);
  EXPECT_EQ(p[2].m_x, 4096);
  EXPECT_EQ(p[3].m_x, 4090);
  EXPECT_EQ(c.m_sections[0]->m_ring_value, 3);
}

TEST(VertexPool, SectionShapes) {
  vt::VertexPoolSpec s;
  s.count_bits = 32;  // point counts as four whole little-endian bytes
  s.delta_width_bits = 4;
  s.sections.push_back(vt::SectionSpec({{7, 8}}));                      // n = 0: one point
  s.sections.push_back(vt::SectionSpec({{3, 3}, {3, 3}, {3, 3}}, 2, 0));  // 0-bit deltas repeat
  s.sections.push_back(vt::SectionSpec({{100, 100}, {90, 120}}));
  const vt::Bytes payload = vt::writeVertexPool(s);
  VertexPoolChapter c;
  ASSERT_EQ(decodePlain(c, payload), 0);
  ASSERT_EQ(c.m_sections.size(), 3u);
  EXPECT_EQ(c.m_sections[0]->m_points.size(), 1u);
  ASSERT_EQ(c.m_sections[1]->m_points.size(), 3u);
  EXPECT_EQ(c.m_sections[1]->m_points[2].m_x, 3);
  EXPECT_EQ(c.m_sections[2]->m_points[1].m_x, 90);
  EXPECT_EQ(c.m_sections[2]->m_points[1].m_y, 120);
  EXPECT_EQ(c.m_sections[2]->m_points[1].m_curve_control, 0);
  EXPECT_EQ(c.m_count_bits, 32);
}

// The common sections' points are read several to a window: every delta
// width, with and without curve bits, over section lengths around each
// window's count, in one pool (so each section must leave the reader where
// the next begins), some walking onto the far edge.
TEST(VertexPool, PointsReadSeveralToAWindowKeepEveryPoint) {
  std::uint32_t seed = 12345;
  const auto next = [&seed](std::int64_t lo, std::int64_t hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + static_cast<std::int64_t>((seed >> 8) % static_cast<std::uint32_t>(hi - lo + 1));
  };
  for (const bool curves : {false, true}) {
    for (std::uint32_t width = 1; width <= 28; ++width) {
      SCOPED_TRACE("width " + std::to_string(width) + (curves ? ", curves" : ""));
      vt::VertexPoolSpec s;
      s.coord_bits = 30;
      s.count_bits = 8;
      s.delta_width_bits = 5;
      s.curve_flags = curves ? 1 : 0;
      const std::int64_t most = (std::int64_t{1} << (width - 1)) - 1;
      const std::int64_t edge = std::int64_t{1} << s.coord_bits;
      for (int n = 0; n <= 13; ++n) {
        std::vector<vt::PoolPoint> points;
        // Every other section ends on the far edge's value (edge - 1).
        const std::int64_t step = std::min<std::int64_t>(most, 1 << 20);
        std::int64_t x = n % 2 == 0 ? edge - 1 - step * n : 1 << 24;
        std::int64_t y = 1 << 25;
        points.push_back({x, y});
        for (int i = 0; i < n; ++i) {
          x += n % 2 == 0 ? step : next(-most - 1, most);
          y += next(-most - 1, most);
          points.push_back({x, y, curves && next(0, 1) == 1});
        }
        s.sections.push_back(vt::SectionSpec(points, std::nullopt, width));
      }
      VertexPoolChapter c;
      ASSERT_EQ(decodePlain(c, vt::writeVertexPool(s)), 0);
      ASSERT_EQ(c.m_sections.size(), s.sections.size());
      for (std::uint32_t k = 0; k < s.sections.size(); ++k) {
        const auto& want = s.sections[k].points;
        const auto& got = c.m_sections[k]->m_points;
        ASSERT_EQ(got.size(), want.size()) << "section " << k;
        for (std::uint32_t i = 0; i < got.size(); ++i) {
          const auto snapped = [edge](std::int64_t v) { return v == edge - 1 ? edge : v; };
          EXPECT_EQ(got[i].m_x, snapped(want[i].x)) << "section " << k << " point " << i;
          EXPECT_EQ(got[i].m_y, snapped(want[i].y)) << "section " << k << " point " << i;
          EXPECT_EQ(got[i].m_curve_control, want[i].control ? 1 : 0) << "section " << k << " point " << i;
          EXPECT_EQ(got[i].m_z, 0);
        }
      }
    }
  }
}

TEST(VertexPool, CurveBitsAreReadOnlyWithCurveFlags) {
  vt::VertexPoolSpec s;
  s.curve_flags = 1;
  s.sections.push_back(vt::SectionSpec({{0, 0}, {5, 5, true}, {9, 9, false}}));
  VertexPoolChapter c;
  ASSERT_EQ(decodePlain(c, vt::writeVertexPool(s)), 0);
  EXPECT_EQ(c.m_sections[0]->m_points[1].m_curve_control, 1);
  EXPECT_EQ(c.m_sections[0]->m_points[2].m_curve_control, 0);
}

// A pool decoded into a chapter that already holds sections (its list has
// no room reserved for the new ones) appends them, each with its own points,
// and both runs stay sound when the chapter goes.
TEST(VertexPool, DecodingIntoAFilledChapterAppendsItsSections) {
  vt::VertexPoolSpec s;
  s.coord_bits = 12;
  s.sections.push_back(vt::SectionSpec({{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}}));
  s.sections.push_back(vt::SectionSpec({{100, 200}}));
  s.sections.push_back(vt::SectionSpec({{4000, 10}, {4010, 20}}));
  const vt::Bytes payload = vt::writeVertexPool(s);
  VertexPoolChapter c;
  ASSERT_EQ(decodePlain(c, payload), 0);
  ASSERT_EQ(decodePlain(c, payload), 0);
  ASSERT_EQ(c.m_sections.size(), 6u);
  for (std::uint32_t k = 0; k < 6; ++k) {
    const auto& want = s.sections[k % 3].points;
    const auto& got = c.m_sections[k]->m_points;
    ASSERT_EQ(got.size(), want.size()) << "section " << k;
    for (std::uint32_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].m_x, want[i].x) << "section " << k << " point " << i;
      EXPECT_EQ(got[i].m_y, want[i].y) << "section " << k << " point " << i;
    }
  }
  EXPECT_NE(c.m_sections[0].get(), c.m_sections[3].get());
}

TEST(LabelChapter, LookupsAndTheirMessages) {
  LabelChapter c;
  const std::uint8_t data[] = {0, 'a', 'b', 0, 0, 'x', 'y'};  // "ab", "", then "xy" unterminated
  ASSERT_EQ(c.decodeChapterData(data, sizeof data), 0);
  struct Case {
    std::int32_t pos;
    const char* text;
    const char* message;  // nullptr: nothing logged
  } cases[] = {
      {0, "ab", nullptr},
      {1, "b", nullptr},
      {3, "", "[LabelChapter::getLabel]  Get no label at pos: 3"},
      {5, "", "[LabelChapter::getLabel] Get label out of range"},
      {-1, "", "[LabelChapter::getLabel]  pos is out of range: -1"},
      {6, "", "[LabelChapter::getLabel]  pos is out of range: 6"},
  };
  for (const Case& k : cases) {
    LogCapture log;
    const string got = c.getLabel(k.pos);
    EXPECT_EQ(std::string(got.data(), got.length()), k.text) << k.pos;
    if (k.message) {
      ASSERT_EQ(log.lines().size(), 1u) << k.pos;
      EXPECT_EQ(log.lines()[0], k.message);
    } else {
      EXPECT_TRUE(log.lines().empty()) << k.pos;
    }
  }
}

// Texts of every length from 1 to 40 bytes back to back, the last one
// running into the end of the pool: every position gives the bytes up to the
// next zero byte, as a plain search finds them, whichever of the look-ups
// (the short inline one or the full one) it takes.
TEST(LabelChapter, EveryPositionGivesTheTextUpToItsZeroByte) {
  std::vector<std::uint8_t> data{0};  // the scheme byte: not compressed
  for (int n = 1; n <= 40; ++n) {
    for (int i = 0; i < n; ++i) data.push_back(static_cast<std::uint8_t>('a' + (n + i) % 26));
    data.push_back(0);
  }
  data.pop_back();  // the last text is not terminated
  LabelChapter c;
  ASSERT_EQ(c.decodeChapterData(data.data(), static_cast<int>(data.size())), 0);
  const std::uint8_t* pool = data.data() + 1;
  const std::size_t size = data.size() - 1;
  for (std::size_t pos = 0; pos < size; ++pos) {
    const void* zero = std::memchr(pool + pos, 0, size - pos);
    const std::uint64_t expected = zero == nullptr ? 0 : static_cast<const std::uint8_t*>(zero) - (pool + pos);
    LogCapture log;
    const char* text = nullptr;
    const std::uint64_t n = c.findLabel(static_cast<std::int32_t>(pos), &text);
    ASSERT_EQ(n, expected) << pos;
    if (n != 0) {
      EXPECT_EQ(text, c.m_pool.data() + pos) << pos;
      EXPECT_TRUE(log.lines().empty()) << pos;
    } else {
      EXPECT_EQ(log.lines().size(), 1u) << pos;
    }
  }
}

TEST(Localization, FirstMatchingRangeGivesTheLanguage) {
  LocalizationDataChapter c;
  ASSERT_EQ(decodePlain(c, vt::writeLocalization({{0, 9, "en"}, {5, 20, "de"}, {30, 31, "EN"}})), 0);
  EXPECT_EQ(c.m_language_count, 3u);
  EXPECT_EQ(c.getLanguageCodeByOffset(7), 19);
  EXPECT_EQ(c.getLanguageCodeByOffset(15), 15);
  EXPECT_EQ(c.getLanguageCodeByOffset(21), 0);
  EXPECT_EQ(c.getLanguageCodeByOffset(30), 0);  // "EN" is not a tag
  EXPECT_EQ(Telvoran::string_to_language_code("zh-hans"), 91);
  EXPECT_EQ(Telvoran::string_to_language_code("ZH-HANS"), 0);
  EXPECT_EQ(Telvoran::string_to_language_code(""), 0);
  EXPECT_EQ(Telvoran::language_code_to_string(103), "ks");
  EXPECT_EQ(Telvoran::language_code_to_string(104).length(), 0u);
}

TEST(PointCharacteristics, FirstGroupOfAFeatureWins) {
  vt::PointCharSpec a;
  a.point_index = 1;
  a.value3 = 44;
  vt::PointCharSpec b;
  b.point_index = 2;
  LinePointCharacteristicsChapter c;
  ASSERT_EQ(decodePlain(c, vt::writePointCharacteristics({{3, {a}}, {0, {b}}, {3, {b, b}}})), 0);
  vector<SmartPointer<PointCharacteristics>> out;
  ASSERT_TRUE(c.getFeaturePoints(out, 3));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]->m_char_value3, 44);
  EXPECT_EQ(out[0]->m_char_value1, -1);
  EXPECT_EQ(out[0]->m_section_index, 0);
  out.push_back(out[0]);
  EXPECT_FALSE(c.getFeaturePoints(out, 9));
  EXPECT_EQ(out.size(), 2u);  // left as it was
}

// Groups already in feature order (the usual case) are found as sorted ones
// are: the first group of a feature wins, later features stay reachable.
TEST(PointCharacteristics, GroupsInFeatureOrderKeepTheirOrder) {
  vt::PointCharSpec a;
  a.point_index = 1;
  a.value3 = 44;
  vt::PointCharSpec b;
  b.point_index = 2;
  b.value3 = 55;
  LinePointCharacteristicsChapter c;
  ASSERT_EQ(decodePlain(c, vt::writePointCharacteristics({{0, {b}}, {3, {a}}, {3, {b, b}}, {7, {b, a}}})), 0);
  const struct {
    std::uint32_t feature;
    std::vector<std::int32_t> value3;
  } cases[] = {{0, {55}}, {3, {44}}, {7, {55, 44}}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.feature);
    vector<SmartPointer<PointCharacteristics>> out;
    ASSERT_TRUE(c.getFeaturePoints(out, k.feature));
    ASSERT_EQ(out.size(), k.value3.size());
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i]->m_char_value3, k.value3[i]);
  }
  vector<SmartPointer<PointCharacteristics>> out;
  EXPECT_FALSE(c.getFeaturePoints(out, 5));
}

TEST(A3DMesh, RecordsDecodeIntoVerticesSubMeshesAndSharedTextures) {
  const vt::Bytes blob = vt::encodeMeshBlob(
      {{1, 2, 3}, {4, 5, 6}},
      {{{0, 1}, "brick", {9, 9, 9}}, {{1, 0}, "brick", {7}}, {{1}, "glass", {}}});
  A3D mesh;
  EXPECT_EQ(mesh.decode(blob.data(), static_cast<std::uint32_t>(blob.size())), 0);
  ASSERT_EQ(mesh.vertex_count(), 2u);
  EXPECT_EQ(mesh.vertex(1).y, 5.0f);
  ASSERT_EQ(mesh.sub_mesh_count(), 3u);
  EXPECT_EQ(mesh.sub_mesh(0)->indices.size(), 2u);
  // Two headers naming one texture share it; the second one's bytes are not read.
  EXPECT_EQ(mesh.sub_mesh(0)->texture.get(), mesh.sub_mesh(1)->texture.get());
  EXPECT_EQ(mesh.sub_mesh(1)->texture->length, 3u);
  EXPECT_STREQ(mesh.sub_mesh(2)->texture->name, "glass");
  EXPECT_FALSE(mesh.sub_mesh(2)->texture->data);

  // A vertex length that is not a multiple of 32 drops the rest; index data of
  // one byte gives no index; no sub-meshes still reads the vertices.
  vt::Bytes odd = vt::encodeMeshBlob({{1, 1, 1}}, {});
  odd[8] = 40;
  odd.resize(odd.size() + 8, 0);
  A3D m2;
  m2.decode(odd.data(), static_cast<std::uint32_t>(odd.size()));
  EXPECT_EQ(m2.vertex_count(), 1u);
  EXPECT_EQ(m2.sub_mesh_count(), 0u);

  vt::Bytes one_byte = vt::encodeMeshBlob({}, {{{5}, "t", {}}});
  one_byte[14 + 4] = 1;  // index data of one byte
  A3D m4;
  m4.decode(one_byte.data(), static_cast<std::uint32_t>(one_byte.size()));
  ASSERT_EQ(m4.sub_mesh_count(), 1u);
  EXPECT_EQ(m4.sub_mesh(0)->indices.size(), 0u);

  // A head naming bytes beyond the record leaves the mesh empty.
  vt::Bytes bad = blob;
  bad[8] = 0xFF;
  bad[9] = 0xFF;
  A3D m3;
  EXPECT_EQ(m3.decode(bad.data(), static_cast<std::uint32_t>(bad.size())), 0);
  EXPECT_EQ(m3.vertex_count(), 0u);
  EXPECT_EQ(m3.sub_mesh_count(), 0u);
}

}  // namespace
