// Roads, areas and buildings drawn through their style layers into a real GL
// frame and compared with golden pictures: a crossing of a motorway (one
// way, with arrows), a main road and a dashed footpath; a park and a lake
// with their outlines; a block of buildings seen flat and tilted.
#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "mapengine/data/cache/vmap_grid_data.hpp"
#include "mapengine/data/core/tg_async_task_manager.hpp"
#include "mapengine/data/core/vmap_engine.hpp"
#include "mapengine/render/context/tg_drawing_state.hpp"
#include "mapengine/render/engine/gl_mapper.hpp"
#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapengine/render/layer/ctv_tg_gl_width_lines.hpp"
#include "mapengine/render/layer/tg_gl_polygons.hpp"
#include "mapengine/render/layer/tg_grid_passes.hpp"
#include "mapengine/render/layer/tg_layer.hpp"
#include "mapengine/render/layer/tg_texture_file.hpp"
#include "mapengine/render/tg_grid.hpp"
#include "platform/gl/offscreen_context.hpp"
#include "tests/support/common/png_golden.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tests/support/mapengine/engine/gl_engine.hpp"
#include "tests/support/mapengine/engine/road_textures.hpp"
#include "tests/support/mapengine/style/style_sheet_writer.hpp"
#include "tests/support/mapengine/vmp4/tile_encoder.hpp"

namespace {

constexpr int kAreaW = 384, kAreaH = 384;
constexpr const char* kAreaGridName = "1321002310123010";  // level 16

vmp4_test::Ring AreaRect(int x0, int y0, int x1, int y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

vmp4_test::TileContent AreaTile() {
  vmp4_test::TileContent t;
  t.level = 16;
  t.coord_bits = 12;
  return t;
}

// `arrow` is the road's direction value (0 both ways, 2 one way); roads
// without it decode with all bits set. Only named roads show arrows.
void AddRoad(vmp4_test::TileContent* t, vmp4_test::Ring points, uint32_t cls, uint32_t sub, int arrow = -1,
             const char* name = nullptr) {
  vmp4_test::Road r;
  r.id = t->roads.size() + 1;
  r.sections = {std::move(points)};
  r.style = {{cls, sub}};
  if (arrow >= 0) r.attrs = std::array<uint32_t, 3>{static_cast<uint32_t>(arrow), 0, 0};
  if (name != nullptr) r.labels = {{name, "en"}};
  t->roads.push_back(r);
}

int CountNear(const test_support::rgba_image& p, int r, int g, int b, int tolerance = 6) {
  return test_support::count_pixels_near(p, r, g, b, tolerance);
}

class RoadsAreasBuildings : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(test_support::open_drawing_engine(kAreaW, kAreaH, m_root.str(), &m_gl, &m_engine), "");
    ASSERT_EQ(test_support::set_road_line_textures(m_engine->GetRenderContext()), "");
  }
  void TearDown() override {
    for (TgGrid* g : m_grids) {
      g->DeleteGLBuffer(m_engine->GetRenderContext());
      delete g;
    }
    vx_mapengine_destroy(m_engine);
  }

  void Camera(float zoom, float tilt) {
    tagGRQRECT area;
    CTvVexaEnv::GetGridArea20(kAreaGridName, &area);
    MapState* c = vx_mapengine_get_mapstate(m_engine);
    c->SetCenterWithP20(static_cast<int32_t>(area.x + area.width / 2), static_cast<int32_t>(area.y + area.height / 2),
                        zoom);
    c->tilt = tilt;
    c->rotation = 0;
    vx_mapengine_surface_rendermap(m_engine);
    vx_mapengine_surface_rendermap(m_engine);
  }

  // Builds grids of the kinds from the tile and draws the frame's passes.
  test_support::rgba_image Draw(const vmp4_test::TileContent& content, const std::vector<int>& kinds) {
    TgRenderContext* ctx = m_engine->GetRenderContext();
    const std::vector<uint8_t> bytes = vmp4_test::encodeTile(content);
    VmapGridData* raw = VmapGridDataNew(kAreaGridName, bytes.data(), static_cast<uint32_t>(bytes.size()));
    TgReadyGrids ready;
    for (int kind : kinds) {
      TgMapParameter p;
      p.SetWithRenderContext(ctx);
      TgGrid* grid = tg_grid_new(m_engine->GetEngine(), ctx, p, kind, raw, true);
      m_grids.push_back(grid);
      (kind == 0 ? ready.roads : kind == 7 ? ready.areas : ready.buildings).push_back(grid);
    }
    ctx->SetBufferDataBindState(true);
    for (TgGrid* g : m_grids) EXPECT_TRUE(g->GenGLBuffer(m_engine->GetEngine(), ctx));
    ctx->arrowPrepare = 1;
    test_support::draw_grid_passes(m_engine, ready, kAreaW, kAreaH);
    VmapGridDataFree(raw);
    return {kAreaW, kAreaH, m_gl->read_pixels()};
  }

  void Golden(const test_support::rgba_image& picture, const char* name) {
    EXPECT_EQ(test_support::compare_with_golden(
                  test_support::source_path(std::string("tests/mapengine/render/layer/golden/") + name), picture, 3,
                  0.003),
              "");
  }

  test_support::temp_dir m_root;
  std::unique_ptr<platform::gl::offscreen_context> m_gl;
  GLMapper* m_engine = nullptr;
  std::vector<TgGrid*> m_grids;
};

TEST_F(RoadsAreasBuildings, CrossingOfAMotorwayAMainRoadAndADashedPath) {
  vmp4_test::TileContent t = AreaTile();
  AddRoad(&t, {{0, 2300}, {1800, 2200}, {4095, 2250}}, 20001, 1, 2, "Bay Shore");  // motorway, one way
  AddRoad(&t, {{2600, 0}, {2500, 1800}, {2300, 4095}}, 20001, 2, 0);  // main road, both ways
  AddRoad(&t, {{300, 400}, {1500, 1500}, {2900, 2900}, {3900, 3800}}, 20001, 5, 0);  // footpath
  Camera(16.5f, 0);
  const test_support::rgba_image picture = Draw(t, {0});
  Golden(picture, "crossing_zoom16.png");
  EXPECT_GT(CountNear(picture, 0x8C, 0x8C, 0x8C), 3000);  // motorway fill
  EXPECT_GT(CountNear(picture, 0xA0, 0xA0, 0xA0), 2000);  // main road fill
  EXPECT_GT(CountNear(picture, 0xB8, 0xA8, 0x90, 10), 200);  // footpath dashes
  EXPECT_GT(CountNear(picture, 0xFF, 0xFF, 0xFF), 800);   // casings
  EXPECT_GT(CountNear(picture, 0x70, 0x70, 0x70, 12), 30);  // arrows on the motorway
  EXPECT_GT(m_engine->GetRenderContext()->arrowRoads.quadsDrawn, 0);
}

TEST_F(RoadsAreasBuildings, ParkAndLakeWithOutlines) {
  // A look of its own: the park edged by a thin dark line, the lake by a
  // wide blue shore.
  const std::vector<uint8_t> levels = {14, 15, 16, 17, 18};
  style_test::SheetWriter w;
  w.Record(30001, 1, kStyleKindRegion).Item(levels, 0, style_test::RegionBody(0xFFF2EFE9));
  w.Record(30002, 1, kStyleKindRegion).Item(levels, 20, style_test::RegionBody(0xFFC8E6A0));
  w.Record(30002, 2, kStyleKindRegion).Item(levels, 30, style_test::RegionBody(0xFFAAD3DF));
  w.Record(20002, 1, kStyleKindLine).Item(levels, 100, style_test::LineBody(1, 5, 0, 0, 0xFF4E7A3A, 0));
  w.Record(20002, 2, kStyleKindLine).Item(levels, 110, style_test::LineBody(2, 12, 0, 0, 0xFF5A8FB0, 0));
  const auto sheet = w.Build();
  ASSERT_EQ(vx_mapengine_set_styledata(m_engine, sheet.data(), static_cast<int>(sheet.size()), 0, 0), 0);

  vmp4_test::TileContent t = AreaTile();
  const vmp4_test::Ring park = AreaRect(500, 600, 3600, 3500);
  const vmp4_test::Ring lake = {{1500, 1500}, {2300, 1200}, {3000, 1600}, {3200, 2400},
                                {2600, 3000}, {1700, 2900}, {1200, 2200}};
  auto area = [&](const vmp4_test::Ring& ring, uint32_t sub) {
    vmp4_test::Area a;
    a.rings = {ring};
    a.style = {{30002, sub}};
    t.areas.push_back(a);
  };
  area(park, 1);
  area(lake, 2);
  auto closed = [](vmp4_test::Ring r) {
    r.push_back(r.front());
    return r;
  };
  AddRoad(&t, closed(park), 20002, 1, 0);
  AddRoad(&t, closed(lake), 20002, 2, 0);
  Camera(16.0f, 0);
  const test_support::rgba_image picture = Draw(t, {7, 0});
  Golden(picture, "park_lake_zoom16.png");
  EXPECT_GT(CountNear(picture, 0xC8, 0xE6, 0xA0), 15000);  // park
  EXPECT_GT(CountNear(picture, 0xAA, 0xD3, 0xDF), 8000);  // lake
  EXPECT_GT(CountNear(picture, 0x4E, 0x7A, 0x3A, 10), 300);  // park edge
  EXPECT_GT(CountNear(picture, 0x5A, 0x8F, 0xB0, 10), 800);  // shore
}

// `clockwise`: the footprints run the other way round, as some sources give
// them; the buildings look the same.
vmp4_test::TileContent Block(bool clockwise = false) {
  vmp4_test::TileContent t = AreaTile();
  int n = 0;
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 4; ++col) {
      const int x = 900 + col * 600, y = 1100 + row * 650;
      vmp4_test::Area b;
      b.rings = {AreaRect(x, y, x + 420, y + 460)};
      if (clockwise) std::reverse(b.rings[0].begin(), b.rings[0].end());
      // One of them (the second of the middle row) without a height.
      b.ring_values = {n == 5 ? 0u : static_cast<uint32_t>(8 + 7 * ((n * 5) % 6))};
      b.style = {{50001, 1}};
      t.buildings.push_back(b);
      ++n;
    }
  }
  return t;
}

TEST_F(RoadsAreasBuildings, BlockOfBuildingsSeenFlat) {
  Camera(17.0f, 0);
  const test_support::rgba_image picture = Draw(Block(), {1});
  Golden(picture, "buildings_flat_zoom17.png");
  EXPECT_GT(CountNear(picture, 0xE4, 0xD6, 0xBE), 20000);  // roofs
  EXPECT_LT(CountNear(picture, 0xCC, 0xBA, 0x9C, 2) + CountNear(picture, 0xD6, 0xC6, 0xAA, 2), 400);  // no walls
}

TEST_F(RoadsAreasBuildings, BlockOfBuildingsTilted) {
  for (bool clockwise : {false, true}) {
    SCOPED_TRACE(clockwise ? "clockwise footprints" : "footprints as map data runs them");
    Camera(17.0f, 45);
    const test_support::rgba_image picture = Draw(Block(clockwise), {1});
    Golden(picture, "buildings_tilted45_zoom17.png");
    EXPECT_GT(CountNear(picture, 0xE4, 0xD6, 0xBE), 10000);  // roofs
    EXPECT_GT(CountNear(picture, 0xCC, 0xBA, 0x9C, 2) + CountNear(picture, 0xD6, 0xC6, 0xAA, 2), 3000);  // walls
  }
}

// A district of 1200 small buildings, in rows of 40, heights varying.
vmp4_test::TileContent District() {
  vmp4_test::TileContent t = AreaTile();
  for (int n = 0; n < 1200; ++n) {
    const int x = 300 + (n % 40) * 85, y = 300 + (n / 40) * 110;
    vmp4_test::Area b;
    b.rings = {AreaRect(x, y, x + 60 + n % 7 * 3, y + 80 - n % 5 * 4)};
    b.ring_values = {static_cast<uint32_t>(6 + n % 23)};
    b.style = {{50001, 1}};
    t.buildings.push_back(b);
  }
  return t;
}

// Buildings shaped on several threads make the drawables, and so the
// picture, that one thread makes.
TEST_F(RoadsAreasBuildings, ManyBuildingsShapedOnSeveralThreadsDrawAsOnOne) {
  Camera(17.0f, 45);
  // The grids are built on this thread as a task manager's thread would
  // build them: its three helpers take runs of buildings.
  TgAsyncTaskManager manager(m_engine->GetEngine(), 1000);
  manager.SetHelperThreads(3);
  manager.CreateTaskThread();
  const TgAsyncTaskManager::Scope current(&manager);
  std::vector<test_support::rgba_image> pictures;
  std::vector<uint32_t> sizes;
  for (int threads : {1, 4}) {
    TgGrid::SetMostShapeThreads(threads);
    pictures.push_back(Draw(District(), {1}));
    uint32_t v = 0, i = 0;
    m_grids.back()->GetGLPrepareBufferSize(&v, &i);
    sizes.insert(sizes.end(), {v, i});
  }
  TgGrid::SetMostShapeThreads(TgGrid::kDefaultShapeThreads);
  EXPECT_GT(CountNear(pictures[0], 0xE4, 0xD6, 0xBE), 5000);  // roofs
  EXPECT_EQ(sizes[0], sizes[2]);
  EXPECT_EQ(sizes[1], sizes[3]);
  EXPECT_TRUE(pictures[0].pixels == pictures[1].pixels);
}

// With every colour of the buildings opaque the frame draws them in one
// colour run; the picture is the one the depth-only run followed by the
// colour run draws, rows of standing buildings hiding each other included.
// A translucent colour brings the depth-only run back.
TEST_F(RoadsAreasBuildings, OpaqueStandingBuildingsNeedNoDepthOnlyRun) {
  Camera(17.0f, 45);
  const test_support::rgba_image once = Draw(District(), {1});
  TgReadyGrids ready;
  ready.buildings = {m_grids.back()};
  EXPECT_FALSE(TgBuildingsNeedDepthPass(ready));

  TgRenderContext* ctx = test_support::begin_grid_frame(m_engine, kAreaW, kAreaH);
  ctx->buildingPhase = 0;
  ctx->CommitDrawingState(kDrawingStateDepthOnly);
  TgDrawBuildingPass(m_engine->GetEngine(), ctx, ready);
  ctx->buildingPhase = 1;
  ctx->CommitDrawingState(kDrawingStateDepthColour);
  TgDrawBuildingPass(m_engine->GetEngine(), ctx, ready);
  test_support::end_grid_frame(ctx);
  const test_support::rgba_image twice{kAreaW, kAreaH, m_gl->read_pixels()};
  EXPECT_GT(CountNear(twice, 0xCC, 0xBA, 0x9C, 2) + CountNear(twice, 0xD6, 0xC6, 0xAA, 2), 3000);  // walls
  EXPECT_TRUE(once.pixels == twice.pixels);

  for (int i = 0; i < m_grids.back()->GetLayerCount(); ++i) {
    const TgLayer* layer = m_grids.back()->GetLayerByIndex(i);
    for (const auto& d : layer->Group(0)) {
      if (d->GetGeoType() != kGeoPolygons) continue;
      auto* building = static_cast<TgGLPolygons*>(d.get());
      ASSERT_TRUE(building->IsOpaque());
      building->wallColor[1][3] = 0.5f;
      EXPECT_FALSE(building->IsOpaque());
      EXPECT_TRUE(TgBuildingsNeedDepthPass(ready));
      building->wallColor[1][3] = 1.0f;
      EXPECT_FALSE(TgBuildingsNeedDepthPass(ready));
      return;
    }
  }
  ADD_FAILURE() << "no building drawable";
}

// At night the buildings are dropped when the grid is built.
TEST_F(RoadsAreasBuildings, NoBuildingsAtNight) {
  m_engine->GetEngine()->nightMode = 1;
  Camera(17.0f, 45);
  const test_support::rgba_image picture = Draw(Block(), {1});
  EXPECT_EQ(CountNear(picture, 0xE4, 0xD6, 0xBE), 0);
  uint32_t v = 0, i = 0;
  m_grids.back()->GetGLPrepareBufferSize(&v, &i);
  EXPECT_EQ(v + i, 0u);
}

}  // namespace

namespace {

// The first wide line drawable of the grid's main layers.
const CTvTgGLWidthLines* FirstWideLine(const TgGrid& grid) {
  for (int i = 0; i < grid.GetLayerCount(); ++i)
    for (const auto& d : grid.GetLayerByIndex(i)->Group(0))
      if (d->GetGeoType() == kGeoWideLines) return static_cast<const CTvTgGLWidthLines*>(d.get());
  return nullptr;
}

}  // namespace

// Bands cut by the line texture's profile (clear sides left out, the
// casing's middle under an opaque fill left out) draw the pixels of whole
// bands: crossing roads of three kinds with gentle and sharp joints, and a
// one-way loop whose two sides run close (the strip between them drawn by
// the fill alone), seen flat, close and tilted.
TEST_F(RoadsAreasBuildings, CutRoadBandsDrawTheWholeBandsPixels) {
  vmp4_test::TileContent t = AreaTile();
  AddRoad(&t, {{0, 2300}, {1800, 2200}, {4095, 2250}}, 20001, 1, 2, "Bay Shore");
  AddRoad(&t, {{2600, 0}, {2500, 1800}, {2300, 4095}}, 20001, 2, 0);
  AddRoad(&t, {{300, 400}, {1500, 900}, {1900, 300}, {2900, 2900}, {3300, 2500}}, 20001, 4, 0);
  AddRoad(&t, {{3900, 200}, {3000, 1400}, {3950, 1500}, {2800, 3900}}, 20001, 2, 0);
  AddRoad(&t, {{200, 3900}, {1400, 3000}, {1500, 3950}}, 20001, 4, 0);
  AddRoad(&t, {{600, 3300}, {2000, 3200}, {2000, 3330}, {600, 3430}}, 20001, 2, 2);
  TgRenderContext* ctx = m_engine->GetRenderContext();
  const auto band = ctx->lineBand;
  ASSERT_NE(band, nullptr);
  const struct {
    float zoom, tilt;
  } cameras[] = {{16.5f, 0}, {18.0f, 0}, {17.0f, 45}};
  for (const auto& c : cameras) {
    SCOPED_TRACE("zoom " + std::to_string(c.zoom) + " tilt " + std::to_string(c.tilt));
    Camera(c.zoom, c.tilt);
    ctx->lineBand = band;
    const test_support::rgba_image cut = Draw(t, {0});
    const CTvTgGLWidthLines* line = FirstWideLine(*m_grids.back());
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->Cut());
    ctx->lineBand = nullptr;
    const test_support::rgba_image whole = Draw(t, {0});
    EXPECT_FALSE(FirstWideLine(*m_grids.back())->Cut());
    ASSERT_EQ(cut.pixels.size(), whole.pixels.size());
    // The ground is the top left pixel's colour; the roads cover a good part.
    size_t differing = 0, road = 0;
    for (size_t i = 0; i < cut.pixels.size(); i += 4) {
      int most = 0;
      for (size_t k = 0; k < 4; ++k) most = std::max(most, std::abs(cut.pixels[i + k] - whole.pixels[i + k]));
      if (most > 3) ++differing;
      if (!std::equal(whole.pixels.begin() + static_cast<std::ptrdiff_t>(i),
                      whole.pixels.begin() + static_cast<std::ptrdiff_t>(i) + 4, whole.pixels.begin()))
        ++road;
    }
    EXPECT_GT(road, cut.pixels.size() / 4 / 20);
    EXPECT_LE(differing, cut.pixels.size() / 4 / 1000) << differing << " pixels differ";
  }
  ctx->lineBand = band;
}

// The two one-way carriageways of a street a few pixels apart draw as one
// road: the narrow space between their fills takes the fill's colour, with
// neither casing nor ground showing down the middle. Apart further, both
// keep their casings and the ground between them. Top down (fills 14
// pixels wide): a street drawn as one loop there and back, its centre lines
// 17.5 pixels apart; the same as two roads; two roads as close on the right
// that part on the left, to 50 pixels.
TEST_F(RoadsAreasBuildings, CarriagewaysCloseTogetherDrawAsOneRoad) {
  vmp4_test::TileContent t = AreaTile();
  AddRoad(&t, {{600, 3000}, {3300, 3000}, {3300, 3140}, {600, 3140}}, 20001, 2, 2);
  AddRoad(&t, {{600, 2000}, {3400, 2000}}, 20001, 2, 2);
  AddRoad(&t, {{3400, 2140}, {600, 2140}}, 20001, 2, 2);
  AddRoad(&t, {{600, 1000}, {3400, 1000}}, 20001, 2, 2);
  AddRoad(&t, {{3400, 1140}, {2400, 1140}, {1600, 1400}, {600, 1400}}, 20001, 2, 2);
  Camera(16.5f, 0);
  const test_support::rgba_image picture = Draw(t, {0});
  Golden(picture, "carriageways_zoom16.png");
  // Down the middle of each pair: the fill's grey where they run close,
  // the ground where they lie apart.
  auto at = [&](int x, int y) {
    const uint8_t* p = picture.pixels.data() + (static_cast<size_t>(y) * kAreaW + static_cast<size_t>(x)) * 4;
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  const std::array<int, 3> fill = {0xA0, 0xA0, 0xA0}, ground = at(0, 0);
  for (const int y : {60, 188}) {
    for (int x = 80; x <= 300; x += 20) EXPECT_EQ(at(x, y), fill) << x << ", " << y;
  }
  for (int x = 260; x <= 320; x += 20) EXPECT_EQ(at(x, 316), fill) << x;
  for (int x = 20; x <= 80; x += 20) EXPECT_EQ(at(x, 300), ground) << x;
}

TEST_F(RoadsAreasBuildings, RoadLinesAreLaidOutAgainOnceTheZoomMovedAndTheCameraRests) {
  vmp4_test::TileContent t = AreaTile();
  AddRoad(&t, {{0, 2000}, {4095, 2000}}, 20001, 2, 1);
  Camera(16.0f, 0);
  TgRenderContext* ctx = m_engine->GetRenderContext();
  VmapEngine* core = m_engine->GetEngine();
  const std::vector<uint8_t> bytes = vmp4_test::encodeTile(t);
  VmapGridData* raw = VmapGridDataNew(kAreaGridName, bytes.data(), static_cast<uint32_t>(bytes.size()));
  TgMapParameter p;
  p.SetWithRenderContext(ctx);
  TgGrid* grid = tg_grid_new(core, ctx, p, 0, raw, true);
  VmapGridDataFree(raw);
  m_grids.push_back(grid);
  ctx->SetBufferDataBindState(true);
  ASSERT_TRUE(grid->GenGLBuffer(core, ctx));
  const CTvTgGLWidthLines* line = FirstWideLine(*grid);
  ASSERT_NE(line, nullptr);
  const float windowWidth = line->frontGLWidth / ctx->GetMapState().glUnitsPerWindowPixel;
  TgReadyGrids ready;
  ready.roads.push_back(grid);

  MapState& camera = ctx->GetMapState();
  auto zoomTo = [&](float zoom) {
    camera.zoom = zoom;
    camera.ReCaculateMapState(0);
  };
  const struct {
    float zoom;
    int stationary;
    uint8_t continuous, traffic, locked;
    int relaid;
  } steps[] = {
      {16.1f, 2, 0, 0, 0, 0},  // moved less than 0.2
      {16.3f, 3, 0, 0, 0, 0},  // not the frame the camera came to rest in
      {16.3f, 2, 0, 0, 0, 1},  // the camera has just come to rest
      {16.3f, 2, 0, 0, 0, 0},  // laid out for this zoom already
      {16.6f, 1, 1, 0, 0, 1},  // continuous re-layout while moving
      {16.9f, 2, 0, 0, 1, 0},  // a locked grid
  };
  for (const auto& s : steps) {
    zoomTo(s.zoom);
    ctx->SetStationaryCount(s.stationary);
    ctx->lineRelayout = s.continuous;
    grid->SetLocked(s.locked != 0);
    EXPECT_EQ(TgRelayoutRoadLines(core, ctx, ready), s.relaid) << s.zoom << " " << s.stationary;
  }
  EXPECT_FLOAT_EQ(grid->MapParameters().zoom, 16.6f);
  EXPECT_FLOAT_EQ(grid->BuildZoom(), 16.0f);
  // The road keeps its width on screen; its geometry is uploaded again.
  line = FirstWideLine(*grid);
  ASSERT_NE(line, nullptr);
  EXPECT_NEAR(line->frontGLWidth / grid->MapParameters().glUnitsPerWindowPixel, windowWidth, 1e-3f * windowWidth);
  EXPECT_NE(line->uploaded, 0);

  // With traffic shown, no re-layout at zoom 11 or below; at 12 there is.
  grid->SetLocked(false);
  core->showTraffic = 1;
  zoomTo(11.5f);
  ctx->SetStationaryCount(2);
  EXPECT_EQ(TgRelayoutRoadLines(core, ctx, ready), 0);
  zoomTo(12.5f);
  EXPECT_EQ(TgRelayoutRoadLines(core, ctx, ready), 1);
  core->showTraffic = 0;
  ctx->SetBufferDataBindState(false);
}
