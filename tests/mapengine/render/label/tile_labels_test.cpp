// The label candidates of decoded tiles: which POIs and roads get labels,
// of which kind and style record.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "mapengine/data/core/tv_vexa_env.hpp"
#include "mapengine/data/core/vmap_engine.hpp"
#include "mapengine/data/vmp4/map_tile.hpp"
#include "mapengine/data/vmp4/zerudar_decoder.hpp"
#include "mapengine/render/label/label_items.hpp"
#include "mapengine/render/label/tile_labels.hpp"
#include "mapengine/render/map_state.hpp"
#include "mapengine/render/style/tv_vmap_v4_style_cache.hpp"
#include "tests/support/mapengine/style/style_sheet_writer.hpp"
#include "tests/support/mapengine/vmp4/tile_encoder.hpp"

namespace {

// Fifteen digits, one for each level, so this must stay in step with the level 15 given to the
// test tiles and to TileLabels::Build.
constexpr const char* kGrid = "132100231012301";  // level 15
// Each record gets its item at all of these levels, so the zooms used below (15.5, 16 and 18) find
// a style, and a missing label comes from the rule under test.
const std::vector<uint8_t> kLevels = {14, 15, 16, 17, 18, 19, 20};

// Builds a style sheet in memory and parses it back through the real cache. The two variants
// differ only in record 10001/148, which lets a test see what happens when that substitute is
// absent.
std::unique_ptr<TvVmapV4StyleCache> LabelSheet(bool with148) {
  style_test::SheetWriter w;
  for (const auto& [first, second] : std::vector<std::pair<int, int>>{
           {10001, 24}, {10002, 11}, {10005, 41}, {10006, 2}, {10005, 63}, {10005, 3}, {10005, 4}, {10006, 7}, {10007, 1}})
    w.Record(first, second, kStyleKindPoi).Item(kLevels, 10, style_test::PoiBody(1, 11, 1));
  if (with148) w.Record(10001, 148, kStyleKindPoi).Item(kLevels, 10, style_test::PoiBody(1, 11, 2));
  w.Record(10008, 1, kStyleKindPoi).Item(kLevels, 10, style_test::PoiBody(4, 11, 3));     // colour icon
  // Has the same first body argument as the plain records above; the last argument, 2002 against
  // 1, is what sets the big icon apart.
  w.Record(10008, 2, kStyleKindPoi).Item(kLevels, 10, style_test::PoiBody(1, 11, 2002));  // big icon
  // Shares its first key with the two POI records above but is a line record, so a POI styled
  // 10008/3 finds a record of the wrong kind.
  w.Record(10008, 3, kStyleKindLine).Item(kLevels, 10, style_test::LineBody(2, 20, 2, 30, 1, 2, 10));
  w.Record(20001, 4, kStyleKindLine).Item(kLevels, 10, style_test::LineBody(2, 20, 2, 30, 1, 2, 10));
  // Roads styled 20001/4 become road names, while those styled 20015/1 become subway line and
  // station labels.
  w.Record(20015, 1, kStyleKindLine).Item(kLevels, 10, style_test::LineBody(2, 20, 2, 30, 1, 2, 10));
  w.Record(40001, 5, kStyleKindPoi).Item(kLevels, 10, style_test::PoiBody(2, 10, 201));
  const style_test::Bytes bytes = w.Build();
  auto sheet = std::make_unique<TvVmapV4StyleCache>();
  EXPECT_EQ(sheet->SetDataWithBuffer(bytes.data(), bytes.size()), kStyleParseOk);
  return sheet;
}

TEST(TileLabels, ThePoiStyleTablePicksTheKindAndTheRecord) {
  const auto sheet = LabelSheet(true);
  const auto without148 = LabelSheet(false);
  // Each row looks up first/second, passes that record with the mode and names the record expected
  // back. For 10001/24, mode 0 switches to 10001/148 and gives no label when the sheet lacks it,
  // while mode 1 keeps 10001/24. Likewise 10005/3 is swapped for 10005/63, but 10005/4 stays
  // itself.
  const struct {
    int first, second, mode;
    bool with148;
    uint32_t kind;
    int usedFirst, usedSecond;  // 0: no label
  } cases[] = {
      {10001, 24, 0, true, kLabelPoi10001, 10001, 148},
      {10001, 24, 0, false, kLabelPoi10001, 0, 0},
      {10001, 24, 1, false, kLabelPoi10001, 10001, 24},
      {10002, 11, 0, true, kLabelRoadTipPoi, 10002, 11},
      {10005, 41, 0, true, kLabelIconCentre, 10005, 41},
      {10006, 2, 0, true, kLabelIconCentre, 10006, 2},
      {10005, 3, 0, true, kLabelPoiStation, 10005, 63},
      {10005, 4, 0, true, kLabelPoiStation, 10005, 4},  // a kept sub-style
      {10006, 7, 1, true, kLabelPoiStation, 10006, 7},
      {10007, 1, 0, true, kLabelPoiOfPoiGrid, 10007, 1},
  };
  for (const auto& c : cases) {
    const TvVmapV4StyleCache* s = c.with148 ? sheet.get() : without148.get();
    // Goes in as the POI grid's kind, and 10007/1 is expected to come out with that same kind.
    uint32_t kind = kLabelPoiOfPoiGrid;
    const VmapStyleRecord* used = TileLabels::PoiLabelStyle(s, s->GetStyleRecord(c.first, c.second), c.mode, &kind);
    const std::string at = std::to_string(c.first) + "/" + std::to_string(c.second) + " mode " + std::to_string(c.mode);
    // Checked before the record because the kind is expected even when no record comes back, as in
    // the second row.
    EXPECT_EQ(kind, c.kind) << at;
    if (c.usedFirst == 0) {
      EXPECT_EQ(used, nullptr) << at;
    } else {
      // Stops the test here on null, since the next line dereferences the record.
      ASSERT_NE(used, nullptr) << at;
      EXPECT_TRUE(used->EqualKey(c.usedFirst, c.usedSecond)) << at;
    }
  }
  // A line record gives a POI no label.
  uint32_t kind = 0;
  EXPECT_EQ(TileLabels::PoiLabelStyle(sheet.get(), sheet->GetStyleRecord(10008, 3), 0, &kind), nullptr);
}

// Holds the sheet, the camera and the latest tile with its labels. SetUp prepares the first two
// for each test; Build fills the others.
class TileLabelsOfATile : public ::testing::Test {
 protected:
  void SetUp() override {
    m_sheet = LabelSheet(true);
    tagGRQRECT area;
    CTvVexaEnv::GetGridArea20(kGrid, &area);
    m_camera.SetViewPort(0, 0, 512, 512);
    // Centres the view on the tile, so its POIs and roads lie around the middle of the window at
    // zoom 15.5.
    m_camera.SetCenterWithP20(static_cast<int32_t>(area.x + area.width / 2),
                              static_cast<int32_t>(area.y + area.height / 2), 15.5f);
    // Comes after the viewport and centre are set, so that the derived state is worked out from
    // both.
    m_camera.ReCaculateMapState(0);
  }
  // Encodes the content, decodes it as a tile of the given grid kind and returns the label
  // candidates. Each call replaces m_tile and m_labels, so finish with the returned pointers
  // before calling it again.
  std::vector<BaseLabelItem*> Build(const vmp4_test::TileContent& content, int kind, float zoom) {
    const std::vector<uint8_t> bytes = vmp4_test::encodeTile(content);
    m_tile = std::make_unique<telvoran::MapTile>();
    // Set before decoding, so the decoder already sees the tile's type.
    m_tile->m_tile_type = vmap4_get_maptile_type(kind);
    EXPECT_EQ(telvoran::ZerudarDecoder::decodeTile(*m_tile, bytes.data(), static_cast<int>(bytes.size())), 0);
    TileLabelOptions options;
    options.gridKind = kind;
    options.gridZoom = zoom;
    m_labels = std::make_unique<TileLabels>();
    m_labels->Build(*m_tile, kGrid, m_sheet.get(), 15, m_camera, options);
    return m_labels->Candidates();
  }
  // Narrows each 16-bit unit to a char, which is enough for the ASCII names used here.
  static std::string Name(const BaseLabelItem& item) {
    std::string s;
    for (int i = 0; i < item.desc.NameLength(); ++i) s += static_cast<char>(item.desc.Name()[i]);
    return s;
  }

  std::unique_ptr<TvVmapV4StyleCache> m_sheet;
  MapState m_camera;
  std::unique_ptr<telvoran::MapTile> m_tile;
  std::unique_ptr<TileLabels> m_labels;
};

TEST_F(TileLabelsOfATile, PoisBelowTheirLevelOrOutOfRangeGetNoLabel) {
  vmp4_test::TileContent t;
  t.level = 15;
  // Adds a POI whose ids and position follow from its index: the first has id 1, poi_id 100 and x
  // 300, the next 2, 101 and 600. A null name leaves the label list empty.
  auto poi = [&](const char* name, float minLevel, int first, int second) {
    vmp4_test::Poi p;
    p.id = t.pois.size() + 1;
    p.poi_id = 100 + t.pois.size();
    p.location = {static_cast<int32_t>(300 + 300 * t.pois.size()), 2000};
    p.style = {{static_cast<uint32_t>(first), static_cast<uint32_t>(second)}};
    if (name != nullptr) p.labels = {{name, "en", 8}};
    p.min_level = minLevel;
    t.pois.push_back(p);
  };
  poi("Shown", 15.25f, 10007, 1);
  poi("From sixteen", 16.0f, 10007, 1);
  poi("Not a number", std::numeric_limits<float>::quiet_NaN(), 10007, 1);
  poi("No such style", 0.5f, 12345, 1);
  poi(nullptr, 0.5f, 10007, 1);  // an icon without text
  poi("Colour dot", 0.5f, 10008, 1);
  poi("Big icon", 0.5f, 10008, 2);
  poi("Line styled", 0.5f, 10008, 3);

  // The same POIs are built for both grid kinds; the plain POI's label kind changes with the grid.
  const struct {
    int kind;
    uint32_t label;
  } grids[] = {{8, kLabelPoiOfPoiGrid}, {7, kLabelPoiOfStandardGrid}};
  for (const auto& g : grids) {
    const std::vector<BaseLabelItem*> labels = Build(t, g.kind, 15.5f);
    // Of eight POIs, four drop out at zoom 15.5: level 16 is above it, NaN passes no level test,
    // 12345/1 is not in the sheet and 10008/3 is a line record. The rest keep the tile's order,
    // which the indexes below rely on.
    ASSERT_EQ(labels.size(), 4u) << g.kind;
    EXPECT_EQ(Name(*labels[0]), "Shown");
    EXPECT_EQ(labels[0]->kind, g.label);
    EXPECT_FLOAT_EQ(labels[0]->priority, 0.25f);
    // The feature id is the POI's poi_id, 100, not its id, 1.
    EXPECT_EQ(static_cast<PointLabelItem*>(labels[0])->featureId, 100u);
    // The icon-only POI is keyed by its icon and place.
    EXPECT_EQ(labels[1]->desc.NameLength(), 0);
    EXPECT_NE(labels[1]->desc.hashCode, 0u);
    EXPECT_NE(dynamic_cast<ColorIconLabelItem*>(labels[2]), nullptr);
    EXPECT_NE(dynamic_cast<BigIconLabelItem*>(labels[3]), nullptr);
  }
  // At zoom 16 the POI of level 16 is labelled too.
  EXPECT_EQ(Build(t, 8, 16.0f).size(), 5u);
}

TEST_F(TileLabelsOfATile, RoadsBelowTheirLevelGetNoNameAndTilesShieldsAndSubwaysAreLabelled) {
  vmp4_test::TileContent t;
  t.level = 15;
  // Adds a straight road across the tile on a row of its own: 1000, 1500, 2000, then 2500.
  auto road = [&](const char* name, float minLevel, int first, const char* shield) {
    vmp4_test::Road r;
    r.id = t.roads.size() + 1;
    const int row = static_cast<int>(1000 + 500 * t.roads.size());
    r.sections = {{{0, row}, {4095, row}}};
    // The second key must match the sheet, which has 20001/4 and 20015/1.
    r.style = {{static_cast<uint32_t>(first), first == 20001 ? 4u : 1u}};
    r.labels = {{name, "en"}};
    if (shield != nullptr) r.shields = {{shield, "", 5}};
    r.min_level = minLevel;
    t.roads.push_back(r);
  };
  road("Low St", 14.0f, 20001, nullptr);
  road("High St", 18.0f, 20001, nullptr);
  road("Route St", 14.0f, 20001, "101");
  road("Line 1", 14.0f, 20015, nullptr);
  const std::vector<BaseLabelItem*> labels = Build(t, 0, 15.5f);
  std::vector<std::pair<std::string, uint32_t>> got;
  for (const BaseLabelItem* item : labels) {
    EXPECT_NE(item->road, nullptr);
    got.emplace_back(Name(*item), item->kind);
  }
  const std::vector<std::pair<std::string, uint32_t>> expected = {
      {"Low St", kLabelRoadName},       {"Route St", kLabelRoadName},      {"101", kLabelRoadShield},
      {"Line 1", kLabelSubwayLine},     {"Line 1", kLabelSubwayStation}};
  EXPECT_EQ(got, expected);
  // Counts roads, not labels: three of the four pass at 15.5 although they give five candidates.
  // Read before the next Build replaces m_labels.
  EXPECT_EQ(m_labels->RoadCount(), 3u);
  // At zoom 18 the high street is named too.
  EXPECT_EQ(Build(t, 0, 18.0f).size(), 6u);
}

}  // namespace
