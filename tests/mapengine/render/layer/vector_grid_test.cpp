#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "mapengine/data/cache/vmap_grid_data.hpp"
#include "mapengine/data/core/vmap_engine.hpp"
#include "mapengine/data/vmp4/map_tile.hpp"
#include "mapengine/render/engine/gl_mapper.hpp"
#include "mapengine/render/context/tg_data_buffer_manager.hpp"
#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapengine/render/layer/ctv_tg_gl_lines.hpp"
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

constexpr int kGridW = 384, kGridH = 384;
// A level-15 grid.
constexpr const char* kGridName = "132100231012301";

vmp4_test::Ring Rect(int x0, int y0, int x1, int y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// A small town block: a main road crossing a street, a footpath, a park
// with a lake, a residential area with a few buildings. Tile units: 4096
// across, y grows north.
vmp4_test::TileContent TownTile() {
  vmp4_test::TileContent t;
  t.level = 15;
  t.coord_bits = 12;
  auto road = [&](vmp4_test::Ring points, uint32_t sub, uint64_t id) {
    vmp4_test::Road r;
    r.id = id;
    r.sections = {std::move(points)};
    r.style = {{20001, sub}};
    t.roads.push_back(r);
  };
  road({{0, 2000}, {1400, 2050}, {2600, 2050}, {4095, 1900}}, 2, 1);  // main road, gently bent
  road({{1500, 0}, {1500, 4095}}, 4, 2);                            // street across it
  road({{2400, 2400}, {3000, 2900}, {3700, 3000}}, 5, 3);             // footpath in the park
  auto area = [&](vmp4_test::Ring ring, uint32_t sub) {
    vmp4_test::Area a;
    a.rings = {std::move(ring)};
    a.style = {{30002, sub}};
    t.areas.push_back(a);
  };
  area(Rect(2200, 2300, 3950, 3900), 1);  // park
  area({{2700, 3200}, {3000, 3050}, {3400, 3100}, {3550, 3350}, {3350, 3650}, {2900, 3700}, {2650, 3450}}, 2);  // lake
  area(Rect(100, 100, 1350, 1800), 4);  // residential
  auto building = [&](vmp4_test::Ring ring, uint32_t height) {
    vmp4_test::Area b;
    b.rings = {std::move(ring)};
    b.ring_values = {height};
    b.style = {{50001, 1}};
    t.buildings.push_back(b);
  };
  building(Rect(250, 1200, 700, 1650), 12);
  building(Rect(850, 1250, 1200, 1600), 20);
  building(Rect(250, 300, 600, 900), 9);
  building({{800, 300}, {1250, 300}, {1250, 1000}, {1050, 1000}, {1050, 600}, {800, 600}}, 15);  // an L
  return t;
}

class VectorGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(test_support::open_drawing_engine(kGridW, kGridH, m_root.str(), &m_gl, &m_engine), "");
    // The built-in road textures.
    ASSERT_EQ(test_support::set_road_line_textures(m_engine->GetRenderContext()), "");
  }
  void Look(const char* look) { ASSERT_EQ(test_support::hand_over_style_sheet(m_engine, look), ""); }
  void TearDown() override {
    for (TgGrid* g : m_grids) {
      g->DeleteGLBuffer(m_engine->GetRenderContext());
      delete g;
    }
    vx_mapengine_destroy(m_engine);
  }

  // Centres the camera on the grid and runs a frame so its matrices and
  // reference grid are current.
  void Camera(float zoom) {
    tagGRQRECT area;
    CTvVexaEnv::GetGridArea20(kGridName, &area);
    MapState* c = vx_mapengine_get_mapstate(m_engine);
    c->SetCenterWithP20(static_cast<int32_t>(area.x + area.width / 2), static_cast<int32_t>(area.y + area.height / 2),
                        zoom);
    c->tilt = 0;
    c->rotation = 0;
    vx_mapengine_surface_rendermap(m_engine);
    vx_mapengine_surface_rendermap(m_engine);
  }

  TgGrid* Build(VmapGridData* raw, int kind, bool vbo) {
    TgMapParameter p;
    p.SetWithRenderContext(m_engine->GetRenderContext());
    TgGrid* grid = tg_grid_new(m_engine->GetEngine(), m_engine->GetRenderContext(), p, kind, raw, vbo);
    m_grids.push_back(grid);
    return grid;
  }

  test_support::rgba_image DrawTown(bool vbo = true) {
    TgRenderContext* ctx = m_engine->GetRenderContext();
    const std::vector<uint8_t> bytes = vmp4_test::encodeTile(TownTile());
    VmapGridData* raw = VmapGridDataNew(kGridName, bytes.data(), static_cast<uint32_t>(bytes.size()));
    TgReadyGrids ready;
    ready.roads.push_back(Build(raw, 0, vbo));
    ready.areas.push_back(Build(raw, 7, vbo));
    ready.buildings.push_back(Build(raw, 1, vbo));
    EXPECT_EQ(raw->data, nullptr);  // decoded once, the bytes freed
    EXPECT_TRUE(raw->tile != nullptr);
    ctx->SetBufferDataBindState(true);
    for (TgGrid* g : m_grids) EXPECT_TRUE(g->GenGLBuffer(m_engine->GetEngine(), ctx));

    test_support::draw_grid_passes(m_engine, ready, kGridW, kGridH);
    VmapGridDataFree(raw);
    return {kGridW, kGridH, m_gl->read_pixels()};
  }

  test_support::temp_dir m_root;
  std::unique_ptr<platform::gl::offscreen_context> m_gl;
  GLMapper* m_engine = nullptr;
  std::vector<TgGrid*> m_grids;
};

TEST_F(VectorGrid, TownTileDrawsThroughTheStyleLayers) {
  Camera(15.0f);
  const test_support::rgba_image picture = DrawTown();
  EXPECT_NEAR(m_engine->GetRenderContext()->groundColor[0], 0xF2 / 255.0f, 1e-6f);
  EXPECT_EQ(test_support::compare_with_golden(
                test_support::source_path("tests/mapengine/render/layer/golden/town_tile_zoom15.png"), picture, 3,
                0.003),
            "");
  // The colours of the look are there: park green, water blue, white
  // casings, grey road fill, beige roofs.
  auto count = [&](int r, int g, int b) { return test_support::count_pixels_near(picture, r, g, b, 3); };
  EXPECT_GT(count(0xC8, 0xE6, 0xA0), 2000);  // park
  EXPECT_GT(count(0xAA, 0xD3, 0xDF), 1000);  // lake
  EXPECT_GT(count(0xA0, 0xA0, 0xA0), 300);   // main road fill
  EXPECT_GT(count(0xFF, 0xFF, 0xFF), 300);   // casings
  EXPECT_GT(count(0xE4, 0xD6, 0xBE), 500);   // roofs
}

// The town's main road and the street across it run from edge to edge of
// the grid: the road layers find their four ends on the grid's edges (the
// square they are given has the edge coordinates the points were converted
// to), the footpath's none.
TEST_F(VectorGrid, RoadsLeavingTheGridEndOnItsEdges) {
  Camera(15.0f);
  DrawTown();
  ASSERT_FALSE(m_grids.empty());
  const TgGrid* roads = m_grids[0];
  int seams = 0, parts = 0;
  for (int i = 0; i < roads->GetLayerCount(); ++i) {
    for (const auto& d : roads->GetLayerByIndex(i)->Group(0)) {
      if (d->GetGeoType() != kGeoWideLines && d->GetGeoType() != kGeoDashLines) continue;
      const auto* lines = static_cast<const CTvTgGLWidthLines*>(d.get());
      for (const uint8_t bits : lines->SeamEnds(0)) {
        ++parts;
        seams += (bits & 1) + ((bits & 2) >> 1);
      }
    }
  }
  EXPECT_EQ(parts, 3);
  EXPECT_EQ(seams, 4);
}

// The night look: the same town in dark colours.
TEST_F(VectorGrid, NightLookDrawsTheTownDark) {
  Look("night");
  Camera(15.0f);
  const test_support::rgba_image picture = DrawTown();
  EXPECT_EQ(test_support::compare_with_golden(
                test_support::source_path("tests/mapengine/render/layer/golden/town_tile_night_zoom15.png"), picture,
                3, 0.003),
            "");
  long sum = 0;
  for (size_t i = 0; i < picture.pixels.size(); i += 4) sum += picture.pixels[i] + picture.pixels[i + 1] + picture.pixels[i + 2];
  EXPECT_LT(sum / static_cast<long>(picture.pixels.size() / 4), 3 * 80);  // dark on average
}

// Grids without shared buffers draw the same picture from their own arrays.
TEST_F(VectorGrid, OwnArraysDrawTheSamePicture) {
  Camera(15.0f);
  const test_support::rgba_image picture = DrawTown(false);
  EXPECT_EQ(m_engine->GetRenderContext()->GetBufferManager()->FreeBlocks(kBlockVertex).size(), 1u);
  EXPECT_EQ(test_support::compare_with_golden(
                test_support::source_path("tests/mapengine/render/layer/golden/town_tile_zoom15.png"), picture, 3,
                0.003),
            "");
}

TEST_F(VectorGrid, GridResultsForShortUnmarkedAndDamagedRecords) {
  Camera(15.0f);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    int result;
  } cases[] = {
      {"7 bytes", {'V', 'M', 'P', '4', 0, 0, 0}, -1},
      {"no mark", {'X', 'M', 'P', '4', 0, 0, 0, 0}, -2},
      {"damaged", {'V', 'M', 'P', '4', 9, 9, 9, 9, 9, 9}, -3},
  };
  for (const auto& c : cases) {
    VmapGridData* raw = VmapGridDataNew(kGridName, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
    TgMapParameter p;
    p.SetWithRenderContext(m_engine->GetRenderContext());
    TgGrid grid(true);
    EXPECT_EQ(grid.SetDataWithMapTile(m_engine->GetEngine(), m_engine->GetRenderContext(), p, 0, raw), c.result)
        << c.name;
    EXPECT_TRUE(grid.IsEmpty()) << c.name;
    EXPECT_EQ(grid.GetLayerCount(), 0) << c.name;
    uint32_t v = 1, i = 1;
    grid.GetGLPrepareBufferSize(&v, &i);
    EXPECT_EQ(v + i, 0u) << c.name;
    VmapGridDataFree(raw);
  }
}

}  // namespace
