/*
 * Runs small hand-made map tiles through the encoder, the tile decoder and TgGrid, then checks the
 * layers and drawables that come out. Most tests pair a tile from Tile() with a style sheet from
 * Sheet() and pass both to BuildGrid, whose result owns the decoded tile and the grid to inspect.
 * Style class and sub number tie the two inputs together: a road is drawn as the sheet record with
 * the same pair says. The capacity checks, and one width check, work on drawables made directly,
 * without a grid.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "mapengine/data/core/vmap_engine.hpp"
#include "mapengine/data/vmp4/map_tile.hpp"
#include "mapengine/data/vmp4/zerudar_decoder.hpp"
#include "mapengine/render/layer/ctv_tg_gl_lines.hpp"
#include "mapengine/render/layer/ctv_tg_gl_width_lines.hpp"
#include "mapengine/render/layer/tg_gl_polygons.hpp"
#include "mapengine/render/layer/tg_layer.hpp"
#include "mapengine/render/tg_grid.hpp"
#include "tests/support/mapengine/style/style_sheet_writer.hpp"
#include "tests/support/mapengine/vmp4/tile_encoder.hpp"

namespace {

// One base-4 digit a level, so the 15 digits agree with the level 15 set in Parameters(), in
// Tile() and in the sheet's items.
constexpr const char* kLayerGridName = "132100231012301";  // level 15

// A map parameter snapshot in which GL units are level-20 pixels from the
// grid's corner, at zoom 15.5.
TgMapParameter Parameters() {
  tagGRQRECT area;
  CTvVexaEnv::GetGridArea20(kLayerGridName, &area);
  TgMapParameter p;
  p.originX = area.x;
  p.originY = area.y;
  p.pixelsPerUnitX = p.pixelsPerUnitY = 1;
  p.zoom = 15.5f;
  p.level = 15;
  // A level-15 pixel is 2^(20 - 15) = 32 level-20 pixels. The width tests below work out their
  // expected numbers from this 32 and the 16 on the next line.
  p.glUnitsPerStylePixel = 32;
  p.glUnitsPerWindowPixel = 16;
  p.screenScale = 2;
  return p;
}

// Gives each (front, back) stroke type pair its own record of class 20001, with sub numbers
// counting from 1 in list order. Front strokes are 20 wide and back strokes 30. The subway, region
// and building records are added whatever the list holds, so Sheet({}) still serves tests that
// need just those.
StyleSheetRef Sheet(const std::vector<std::pair<int, int>>& lineTypes, int kind = kStyleKindLine) {
  style_test::SheetWriter w;
  int sub = 1;
  for (const auto& t : lineTypes) {
    w.Record(20001, sub, kind).Item({15}, static_cast<uint16_t>(100 - sub),
                                    style_test::LineBody(t.first, 20, t.second, 30, 0xFF808080, 0xFFFFFFFF));
    ++sub;
  }
  w.Record(20015, 1, kStyleKindLine).Item({15}, 5, style_test::LineBody(2, 20, 2, 30, 0xFF808080, 0xFFFFFFFF));
  w.Record(30002, 1, kStyleKindRegion).Item({15}, 1, style_test::RegionBody(0xFF00FF00));
  w.Record(50001, 1, kStyleKindBuilding).Item({15}, 1, style_test::BuildingBody(1, 2, 3, 4));
  const auto bytes = w.Build();
  return TvVmapV4StyleCache::Parse(bytes.data(), bytes.size());
}

// Makes a road of a single section. `sub` is the 1-based place of its stroke pair in the list
// given to Sheet().
vmp4_test::Road TileRoad(std::vector<vmp4_test::Point> points, uint32_t sub, uint64_t id = 1, uint32_t cls = 20001) {
  vmp4_test::Road r;
  r.id = id;
  r.sections = {std::move(points)};
  r.style = {{cls, sub}};
  return r;
}

// Members are destroyed in reverse order, so the tile outlives the grid built from it.
struct Built {
  telvoran::MapTile tile;
  std::unique_ptr<TgGrid> grid;
};

// `kind` selects what part of the tile becomes layers: the tests pass 0 for roads, 1 for buildings
// and 7 for areas. The engine is local to this call, so whatever a test does with the layers
// afterwards happens once it is gone.
std::unique_ptr<Built> BuildGrid(const vmp4_test::TileContent& content, StyleSheetRef sheet, int kind) {
  auto b = std::make_unique<Built>();
  const auto bytes = vmp4_test::encodeTile(content);
  EXPECT_EQ(telvoran::ZerudarDecoder::decodeTile(b->tile, bytes.data(), static_cast<int>(bytes.size())), 0);
  b->grid = std::make_unique<TgGrid>(false);
  VmapEngine engine;
  EXPECT_EQ(b->grid->SetDataWithDecodedTile(&engine, Parameters(), kind, kLayerGridName, b->tile, std::move(sheet)), 0);
  return b;
}

vmp4_test::TileContent Tile() {
  vmp4_test::TileContent t;
  t.level = 15;
  t.coord_bits = 12;
  return t;
}

}  // namespace

TEST(TgLayer, StrokeTypesChooseTheDrawable) {
  const struct {
    int front, back;
    int geo;  // -1: not drawn
    // Compared for wide lines only; in the other rows the 0 is a filler.
    int lineStyle;
  } cases[] = {
      {1, 11, kGeoDashLines, 0}, {3, 0, kGeoDashLines, 0}, {0, 2, -1, 0},  {2, 0, kGeoWideLines, 0},
      {7, 0, kGeoWideLines, 2},  {0, 10, kGeoWideLines, 1}, {1, 0, kGeoThinLines, 0}, {6, 6, -1, 0},
  };
  for (const auto& c : cases) {
    vmp4_test::TileContent t = Tile();
    t.roads.push_back(TileRoad({{0, 0}, {100, 0}}, 1));
    t.roads.back().labels = {{"Main", "en"}};  // a named road keeps style 1/2 rather than 4
    auto b = BuildGrid(t, Sheet({{c.front, c.back}}), 0);
    ASSERT_EQ(b->grid->GetLayerCount(), 1) << c.front << "/" << c.back;
    const auto& group = b->grid->GetLayerByIndex(0)->Group(0);
    // A pair that draws nothing still gets its layer, so the empty group is what shows it.
    if (c.geo < 0) {
      EXPECT_TRUE(group.empty()) << c.front << "/" << c.back;
      continue;
    }
    ASSERT_EQ(group.size(), 1u) << c.front << "/" << c.back;
    EXPECT_EQ(group[0]->GetGeoType(), c.geo) << c.front << "/" << c.back;
    if (c.geo == kGeoWideLines) {
      EXPECT_EQ(static_cast<CTvTgGLWidthLines*>(group[0].get())->lineStyle, c.lineStyle) << c.front << "/" << c.back;
    }
  }
}

// Roads of one id are merged into one drawable keyed by that id, and each key has a highlight twin
// at the same index in group 1. Ids 7, 7 and 8 therefore give two drawables in each group.
TEST(TgLayer, SubwayRoadsShareKeyedPairs) {
  vmp4_test::TileContent t = Tile();
  t.roads.push_back(TileRoad({{0, 0}, {100, 0}}, 1, 7, 20015));
  t.roads.push_back(TileRoad({{0, 10}, {100, 10}}, 1, 7, 20015));
  t.roads.push_back(TileRoad({{0, 20}, {100, 20}}, 1, 8, 20015));
  auto b = BuildGrid(t, Sheet({}), 0);
  ASSERT_EQ(b->grid->AboveLevelLayers().size(), 1u);
  const TgLayer& layer = *b->grid->AboveLevelLayers()[0];
  ASSERT_EQ(layer.Group(0).size(), 2u);
  ASSERT_EQ(layer.Group(1).size(), 2u);
  EXPECT_EQ(layer.Group(0)[0]->key, 7u);
  EXPECT_EQ(layer.Group(0)[1]->key, 8u);
  // Both roads with id 7, two points each.
  EXPECT_EQ(static_cast<CTvTgGLWidthLines*>(layer.Group(0)[0].get())->PointCount(), 4);
  const auto* highlight = static_cast<CTvTgGLWidthLines*>(layer.Group(1)[1].get());
  EXPECT_EQ(highlight->key, 8u);
  EXPECT_EQ(highlight->highlight, 1);
  // The highlight is 10 wider than the sheet's strokes: 20 + 10 here and 30 + 10 for the back.
  EXPECT_EQ(highlight->frontStyleWidth, 30);
  EXPECT_EQ(highlight->backStyleWidth, 40);
}

TEST(TgLayer, WidthsFollowTheZoomAndKeepTheirScreenWidth) {
  vmp4_test::TileContent t = Tile();
  t.roads.push_back(TileRoad({{0, 0}, {100, 0}}, 1));
  auto b = BuildGrid(t, Sheet({{2, 2}}), 0);
  TgLayer* layer = b->grid->GetLayerByIndex(0);
  auto* d = static_cast<CTvTgGLWidthLines*>(layer->Group(0)[0].get());
  // Style width 20 at 32 GL units a style pixel over 5 x 1.5.
  EXPECT_FLOAT_EQ(d->frontGLWidth, 20 * 32 / 7.5f);
  EXPECT_FLOAT_EQ(d->backGLWidth, 30 * 32 / 7.5f);
  // 640 / 7.5 = 85.33 GL units, at 16 to the window pixel, is 5.33 window pixels.
  EXPECT_FLOAT_EQ(d->frontWindowWidth, d->frontGLWidth / 16);
  // Two strokes share one band of 36-byte vertices.
  EXPECT_FALSE(d->Front().Empty());
  EXPECT_EQ(d->Front().Stride(), 36u);
  EXPECT_TRUE(d->Back().Empty());
  // A second processing keeps the width on screen.
  const float window = d->frontWindowWidth;
  // The parameters have not changed, so going back from the window width gives the first result
  // again: 5.33 x 16 = 85.33.
  layer->ProcessLinesPri(nullptr, d, false);
  EXPECT_FLOAT_EQ(d->frontGLWidth, window * 16);
  // With traffic shown at zoom 11 or less the divisor is exactly 5.
  TgLayer free(nullptr, layer->record, layer->item, kLayerLines, 0);
  free.parameters = Parameters();
  // It has to be a new drawable: one already processed would keep its window width instead of
  // starting from the style width.
  auto* fresh = static_cast<CTvTgGLWidthLines*>(free.mallocTgGLDrawableItem(kGeoWideLines, 2, 0, 0));
  fresh->frontStyleWidth = 20;
  free.ProcessLinesPri(nullptr, fresh, false);
  // 128 GL units, against 85.33 with the divisor of 7.5 above.
  EXPECT_FLOAT_EQ(fresh->frontGLWidth, 20 * 32 / 5.0f);
}

// isValid(n) tells whether n more points still fit, so each limit is tested with a count that fits
// and a larger one that doesn't.
TEST(TgLayer, RoomRulesOfTheDrawables) {
  CTvTgGLLines thin(false, nullptr);
  GlfloatPointList list;
  list.MoveTo(0, 0);
  // MoveTo placed point 0, so the list ends with 32700 points. 67 more make 32767, which fits; 100
  // more make 32800, which does not.
  for (int i = 1; i < 32700; ++i) list.LineTo(static_cast<float>(i), 0);
  thin.AddLine(list);
  EXPECT_TRUE(thin.isValid(67));
  EXPECT_FALSE(thin.isValid(100));
  thin.ProcessLines();
  ASSERT_EQ(thin.Geometry().Batches().size(), 1u);
  // Two indices for each of the 32699 segments between 32700 points, 65398 in all, and still in a
  // single batch.
  EXPECT_EQ(thin.Geometry().Batches()[0].indexCount, 2u * 32699);
  TgGLPolygons poly(false, nullptr);
  EXPECT_TRUE(poly.isValid(64999));
  EXPECT_FALSE(poly.isValid(65000));
  CTvTgGLWidthLines wide(false, nullptr);
  EXPECT_TRUE(wide.isValid(10922));
  EXPECT_FALSE(wide.isValid(10923));
}

TEST(TgGrid, CurvesAreFlattenedByTheirShape) {
  const struct {
    std::vector<vmp4_test::Point> points;
    // The start point plus one point for each step. The step count is the control polygon's length
    // over a divisor that shrinks as the curve turns, held between 3 and 60. In the last case the
    // polygon is about 4800 long, which would give hundreds of steps without the upper bound.
    int expected;
  } cases[] = {
      // Straight, control polygon 150 long: 150 / 15 = 10 steps.
      {{{100, 100}, {150, 100, true}, {250, 100}}, 1 + 10},
      // Turning by a right angle over the same length: 150 / 10 = 15.
      {{{100, 100}, {150, 100, true}, {150, 200}}, 1 + 15},
      // Short: never fewer than 3.
      {{{100, 100}, {102, 100, true}, {104, 101}}, 1 + 3},
      // Long: never more than 60.
      {{{100, 100}, {1500, 100, true}, {1600, 2000, true}, {3000, 2000}}, 1 + 60},
  };
  for (const auto& c : cases) {
    vmp4_test::TileContent t = Tile();
    t.curves = true;
    t.roads.push_back(TileRoad(c.points, 1));
    // Front type 1 with no back stroke gives a thin line, which the cast to CTvTgGLLines below
    // relies on.
    auto b = BuildGrid(t, Sheet({{1, 0}}), 0);
    ASSERT_EQ(b->grid->GetLayerCount(), 1);
    const auto& group = b->grid->GetLayerByIndex(0)->Group(0);
    ASSERT_EQ(group.size(), 1u);
    EXPECT_EQ(static_cast<CTvTgGLLines*>(group[0].get())->PointCount(), c.expected) << c.points.size();
  }
}

// A point char's value3 holds from its point up to the next point char. Here the road is at 0 from
// point 0, at 2 from point 5 and back at 0 from point 9, so only the middle stretch becomes a
// piece, in the list for level 2.
TEST(TgGrid, OverlapPiecesGoToTheirLevelLayers) {
  vmp4_test::TileContent t = Tile();
  vmp4_test::Road r = TileRoad({}, 1);
  // TileRoad was given no points but still made one section, so sections[0] exists and can be
  // filled.
  for (int i = 0; i < 12; ++i) r.sections[0].push_back({i * 50, 100});
  r.labels = {{"Bridge Road", "en"}};
  vmp4_test::PointCharSpec a, c, d;
  a.point_index = 0, a.section_index = 0, a.value3 = 0;
  c.point_index = 5, c.section_index = 0, c.value3 = 2;
  d.point_index = 9, d.section_index = 0, d.value3 = 0;
  r.point_chars = {a, c, d};
  t.roads.push_back(r);
  auto b = BuildGrid(t, Sheet({{2, 2}}), 0);
  for (int level = 0; level < 16; ++level) {
    const auto* list = b->grid->OverlapLayers(level);
    // A level without pieces may have no list at all or an empty one; both are accepted.
    if (level != 2) {
      EXPECT_TRUE(list == nullptr || list->empty()) << level;
      continue;
    }
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 1u);
    const auto* piece = static_cast<CTvTgGLWidthLines*>((*list)[0]->Group(0)[0].get());
    EXPECT_EQ(piece->PointCount(), 5);  // points 5 to 9
    EXPECT_EQ(piece->lineStyle, 4);     // an overlap piece: flat ends
  }
}

TEST(TgGrid, AreasAndBuildingsBecomeMeshes) {
  vmp4_test::TileContent t = Tile();
  vmp4_test::Area park;
  park.rings = {{{0, 0}, {400, 0}, {400, 400}, {0, 400}}};
  park.style = {{30002, 1}};
  t.areas.push_back(park);
  vmp4_test::Area house;
  house.rings = {{{500, 500}, {600, 500}, {600, 600}, {500, 600}}};
  house.ring_values = {24};
  house.style = {{50001, 1}};
  house.name = std::string("B1|B2");
  t.buildings.push_back(house);

  // The tile holds a park and a house, yet each build yields one layer, because the kind picks one
  // or the other.
  auto areas = BuildGrid(t, Sheet({}), 7);
  ASSERT_EQ(areas->grid->GetLayerCount(), 1);
  const TgLayer* areaLayer = areas->grid->GetLayerByIndex(0);
  EXPECT_EQ(areaLayer->extruded, 0);
  const auto* poly = static_cast<const TgGLPolygons*>(areaLayer->Group(0)[0].get());
  // A square is two triangles, so six indices.
  EXPECT_EQ(poly->Mesh().Batches()[TgGLPolygons::kAreas].indexCount, 6u);
  EXPECT_FLOAT_EQ(poly->fillColor[1], 1.0f);

  auto buildings = BuildGrid(t, Sheet({}), 1);
  ASSERT_EQ(buildings->grid->GetLayerCount(), 1);
  const TgLayer* b = buildings->grid->GetLayerByIndex(0);
  EXPECT_EQ(b->extruded, 1);
  // A named building is linked to its indoor building: group 2.
  ASSERT_EQ(b->Group(2).size(), 1u);
  const auto* mesh = static_cast<const TgGLPolygons*>(b->Group(2)[0].get());
  EXPECT_EQ(mesh->indoorBuildingId, "B1|B2");
  // Four corners, once at the bottom and once at the top.
  EXPECT_EQ(mesh->VertexCount(), 8);
  const auto& batches = mesh->Mesh().Batches();
  EXPECT_EQ(batches[TgGLPolygons::kRoofs].indexCount, 6u);
  // Four walls of two triangles are 4 x 6 = 24 indices. Only the sum is checked, so the split
  // between the two wall batches is left open.
  EXPECT_EQ(batches[TgGLPolygons::kWalls0].indexCount + batches[TgGLPolygons::kWalls1].indexCount, 24u);
  // Four edges at two indices each.
  EXPECT_EQ(batches[TgGLPolygons::kOutlines].indexCount, 8u);
}
