// The engine's own labels through the frame: the grids in view come from the
// host over the engine's data hand-over, the frame lays their labels out
// with the engine's label hooks, and each layout prepares the road arrows
// again.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "mapengine/data/core/tg_async_task_manager.hpp"
#include "mapengine/data/core/tv_vexa_env.hpp"
#include "mapengine/data/core/tv_vexa_tiles_mgr.hpp"
#include "mapengine/data/core/vmap_engine.hpp"
#include "mapengine/render/engine/gl_mapper.hpp"
#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapengine/render/label/map_labels_manager.hpp"
#include "mapengine/render/tg_render_context.hpp"
#include "platform/gl/offscreen_context.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tests/support/common/wait_until.hpp"
#include "tests/support/mapengine/engine/gl_engine.hpp"
#include "tests/support/mapengine/engine/road_textures.hpp"
#include "tests/support/mapengine/vmp4/tile_encoder.hpp"

namespace {

constexpr int kW = 320, kH = 320;
constexpr float kZoom = 17.5f;
// The road and POI grids of zoom 17 (level 15) at the view's centre.
constexpr const char* kCentre = "132100231012301";
// Tile-local rows of the roads across the grid, about 70 window pixels
// above and below the view's centre.
constexpr int kOneWayRow = 2250, kTwoWayRow = 1850, kHighRow = 2050;


// Road grids: a named one-way street, a named two-way street and a named
// street drawn only from zoom 19, across the grid. POI grids: one named
// POI at the centre of the grid. Standard grids: nothing.
std::vector<uint8_t> TileFor(int kind, const std::string& name) {
  vmp4_test::TileContent t;
  t.level = static_cast<uint32_t>(name.size());
  auto road = [&](int row, uint32_t direction, const char* label, float minLevel) {
    vmp4_test::Road r;
    r.id = t.roads.size() + 1;
    r.sections = {{{0, row}, {4095, row + 40}}};
    r.style = {{20001, 4}};
    r.attrs = std::array<uint32_t, 3>{direction, 4, 0};
    r.labels = {{label, "en"}};
    if (minLevel >= 0) r.min_level = minLevel;
    t.roads.push_back(r);
  };
  if (kind == 0) {
    road(kOneWayRow, 2, "One Way St", -1);
    road(kTwoWayRow, 1, "Both Ways St", -1);
    road(kHighRow, 1, "High Level St", 19.0f);
  } else if (kind == 8) {
    vmp4_test::Poi p;
    p.id = 7;
    p.poi_id = 77;
    p.location = {2048, 2048};
    p.style = {{10007, 1}};
    p.labels = {{"Corner Shop", "en", 8}};
    p.min_level = 0.5f;
    t.pois.push_back(p);
  }
  return vmp4_test::encodeTile(t);
}

std::vector<uint8_t> Record(const std::string& name, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> r = {1, 0, 0, 0, static_cast<uint8_t>(name.size())};
  r.insert(r.end(), name.begin(), name.end());
  r.insert(r.end(), payload.begin(), payload.end());
  return r;
}

struct Host {
  std::mutex mutex;
  std::vector<std::pair<int, std::string>> waiting;
  GLMapper* engine = nullptr;
  std::vector<uint8_t> cell;
  bool poisOnly = false;  // the road and standard grids are held back
  static void Required(void* h, int kind, vx_maptile_struct* tiles, int count) {
    auto* host = static_cast<Host*>(h);
    std::lock_guard<std::mutex> lock(host->mutex);
    for (int i = 0; i < count; ++i) host->waiting.emplace_back(kind, tiles[i].name);
  }
  static void Glyphs(void* self, const uint16_t* codes, int count) {
    auto* host = static_cast<Host*>(self);
    for (int i = 0; i < count; ++i) vx_mapengine_putcharbitmap(host->engine, codes[i], host->cell.data());
  }
  static void Widths(void*, const uint16_t*, int count, int cell, uint8_t* widths) {
    for (int i = 0; i < count; ++i) widths[i] = static_cast<uint8_t>(cell / 2);
  }
  void Answer() {
    std::vector<std::pair<int, std::string>> now;
    {
      std::lock_guard<std::mutex> lock(mutex);
      now.swap(waiting);
    }
    for (const auto& [kind, name] : now) {
      if (kind != 0 && kind != 7 && kind != 8) continue;
      if (poisOnly && kind != 8) {
        std::lock_guard<std::mutex> lock(mutex);
        waiting.emplace_back(kind, name);  // asked again once the ground is answered
        continue;
      }
      const std::vector<uint8_t> r = Record(name, TileFor(kind, name));
      EXPECT_EQ(vx_mapengine_putmapdata(engine, kind, r.data(), static_cast<int>(r.size())), 1);
    }
  }
};

class FrameLabels : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(test_support::make_current_gl(kW, kH, &m_gl), "");
    m_engine = test_support::new_engine_at(m_root.str());
    ASSERT_NE(m_engine, nullptr);
    m_host.engine = m_engine;
    vx_mapengine_surface_initmap(m_engine, kW, kH);
    vx_mapengine_set_fn_mapdatarequired(m_engine, &Host::Required, &m_host);
    vx_mapengine_surface_create(m_engine);
    ASSERT_NE(m_engine->GetRenderContext()->labelsManager, nullptr);
    m_host.cell.assign(static_cast<size_t>(m_engine->GetRenderContext()->labelMaker->CellSize() *
                                           m_engine->GetRenderContext()->labelMaker->CellSize()),
                       255);
    vx_mapengine_set_fn_labelsrequired(m_engine, &Host::Glyphs, &m_host);
    vx_mapengine_set_fn_getCharsWidth(m_engine, &Host::Widths, &m_host);
    ASSERT_EQ(test_support::hand_over_style_sheet(m_engine), "");
    ASSERT_EQ(test_support::hand_over_road_textures(m_engine), "");
    CTvVexaEnv::GetGridArea20(kCentre, &m_area);
    MapState* c = vx_mapengine_get_mapstate(m_engine);
    c->SetCenterWithP20(static_cast<int32_t>(m_area.x + m_area.width / 2),
                        static_cast<int32_t>(m_area.y + m_area.height / 2), kZoom);
  }
  void TearDown() override { vx_mapengine_destroy(m_engine); }

  bool WorkersIdle() {
    return test_support::wait_until([&] {
      return m_engine->GetExpansionManager()->Idle() && m_engine->GetLoaderManager()->Idle();
    });
  }
  // Frames, answering the host's requests between them, until a layout has
  // placed the POI label, at most `bound` frames; false past the bound.
  bool FramesUntilPlaced(int bound) {
    for (int frame = 0; frame < bound; ++frame) {
      vx_mapengine_surface_rendermap(m_engine);
      if (Placed("Corner Shop") != nullptr && Placed("One Way St") != nullptr) return true;
      EXPECT_TRUE(WorkersIdle());
      m_host.Answer();
      EXPECT_TRUE(WorkersIdle());
    }
    return false;
  }
  const BaseLabelItem* Placed(const std::string& name) const {
    for (const auto& item : m_engine->GetRenderContext()->labelsManager->Placed()) {
      std::string text;
      for (int i = 0; i < item->desc.NameLength(); ++i) text += static_cast<char>(item->desc.Name()[i]);
      if (text == name) return item.get();
    }
    return nullptr;
  }
  // The window row of a tile-local row of the road grid in view.
  float WindowRow(int tileRow) const {
    const MapState& c = m_engine->GetRenderContext()->GetMapState();
    const double y20 = m_area.y + (4096.0 - tileRow) * m_area.height / 4096.0;
    float gx = 0, gy = 0, wx = 0, wy = 0;
    c.P20toGLcoordinate(m_area.x + m_area.width / 2.0, y20, &gx, &gy);
    c.GetWinWithGL(gx, gy, &wx, &wy);
    return wy;
  }

  test_support::temp_dir m_root;
  std::unique_ptr<platform::gl::offscreen_context> m_gl;
  GLMapper* m_engine = nullptr;
  Host m_host;
  tagGRQRECT m_area{};
};

// A POI grid holds names only: its names stand on the ground the road and
// standard grids draw, and while none of those is there, no POI name shows.
TEST_F(FrameLabels, PoiNamesWaitForTheGroundUnderThem) {
  m_host.poisOnly = true;
  bool poiGridReady = false;
  for (int frame = 0; frame < 60; ++frame) {
    vx_mapengine_surface_rendermap(m_engine);
    ASSERT_EQ(Placed("Corner Shop"), nullptr) << "frame " << frame;
    EXPECT_TRUE(WorkersIdle());
    m_host.Answer();
    EXPECT_TRUE(WorkersIdle());
    int listed = 0;
    const GridsDescription* pois = m_engine->GetEngine()->tilesMgr->GetMapTilesWithType(8);
    for (int32_t i = 0; pois != nullptr && i < pois->count; ++i) listed += pois->states[i] == kGridReady;
    poiGridReady = poiGridReady || listed > 0;
  }
  ASSERT_TRUE(poiGridReady);
  m_host.poisOnly = false;
  EXPECT_TRUE(FramesUntilPlaced(400));
}

// A POI served in a POI grid is labelled (a label of kind 0); a street
// whose lowest level is above the zoom gets no name; the one-way street's
// arrows come from the layouts, not from a reference grid change.
TEST_F(FrameLabels, PoiGridsAreLabelledAndOnlyNamedOneWayStreetsShowArrows) {
  ASSERT_TRUE(FramesUntilPlaced(400));
  const BaseLabelItem* poi = Placed("Corner Shop");
  ASSERT_NE(poi, nullptr);
  EXPECT_EQ(poi->kind, kLabelPoiOfPoiGrid);
  EXPECT_EQ(static_cast<const PointLabelItem*>(poi)->featureId, 77u);
  EXPECT_FLOAT_EQ(poi->priority, 0.5f);
  EXPECT_NE(Placed("Both Ways St"), nullptr);
  EXPECT_EQ(Placed("High Level St"), nullptr);

  TgRenderContext* context = m_engine->GetRenderContext();
  const auto& paths = context->arrowRoads.Paths();
  ASSERT_FALSE(paths.empty());
  const MapState& camera = context->GetMapState();
  const float oneWay = WindowRow(kOneWayRow + 20);
  for (const auto& path : paths) {
    EXPECT_EQ(path->arrow, 2);
    for (int i = 0; i < path->PointCount(); ++i) {
      float wx = 0, wy = 0;
      camera.GetWinWithGL(path->points[2 * i], path->points[2 * i + 1], &wx, &wy);
      EXPECT_NEAR(wy, oneWay, 12.0f) << "an arrow off the one-way street";
    }
  }
  // Every later layout prepares them again: cleared by hand, they are back
  // after the next one.
  context->arrowRoads.Reset();
  context->labelRefresh = 1;
  vx_mapengine_surface_rendermap(m_engine);
  EXPECT_FALSE(context->arrowRoads.Paths().empty());

  // Looking ahead in display mode 4 with the sky in view, each layout tells
  // the host the road names in view; before it, the tips are cleared.
  struct Tips {
    std::vector<int> counts;
    std::vector<std::string> names;
  } tips;
  vx_mapengine_set_fn_roadtips(
      m_engine,
      [](void* t, const void* records, int count) {
        auto* out = static_cast<Tips*>(t);
        out->counts.push_back(count);
        const auto* r = static_cast<const vx_roadtip_struct*>(records);
        for (int i = 0; i < count; ++i) {
          std::string name;
          for (int k = 0; k < 64 && r[i].name[k] != 0; ++k) name += static_cast<char>(r[i].name[k]);
          out->names.push_back(name);
        }
      },
      &tips);
  context->mapMode[2] = 4;
  vx_mapengine_get_mapstate(m_engine)->tilt = 70.0f;
  vx_mapengine_surface_rendermap(m_engine);
  ASSERT_NE(context->GetMapState().sky, 0);
  tips = Tips();
  context->labelRefresh = 1;
  vx_mapengine_surface_rendermap(m_engine);
  ASSERT_EQ(tips.counts.size(), 2u);
  EXPECT_EQ(tips.counts[0], 0);
  EXPECT_GT(tips.counts[1], 0);
  EXPECT_NE(std::find(tips.names.begin(), tips.names.end(), "Both Ways St"), tips.names.end());
  context->mapMode[2] = 0;
  vx_mapengine_get_mapstate(m_engine)->tilt = 0;

  // At zoom 16 there are no arrows after a layout.
  vx_mapengine_get_mapstate(m_engine)->zoom = 16.0f;
  context->labelRefresh = 1;
  vx_mapengine_surface_rendermap(m_engine);
  EXPECT_TRUE(context->arrowRoads.Paths().empty());
}

}  // namespace

namespace {

// A camera that moves on every frame (a following camera, a flight) never
// stands still for the layout a still camera gets: the names are laid out
// again while it moves, so some road name stands whole in the view all
// along, as the roads the names were first laid out on go out of it.
TEST_F(FrameLabels, ACameraMovingEveryFrameKeepsNamesOnScreen) {
  ASSERT_TRUE(FramesUntilPlaced(400));
  MapLabelsManager& labels = *m_engine->GetRenderContext()->labelsManager;
  auto namesInView = [&] {
    const MapState& camera = m_engine->GetRenderContext()->GetMapState();
    int n = 0;
    for (const auto& item : labels.Placed()) {
      if (item->GetLabelShapeType() != 1) continue;
      const auto& line = static_cast<const LineLabelItem&>(*item);
      std::vector<float> xy;
      if (line.GlyphsSpreadOnScreen(camera) || !line.SlotWindowPositions(camera, &xy)) continue;
      bool inside = true;
      for (size_t i = 0; i + 1 < xy.size(); i += 2) inside = inside && xy[i] >= 0 && xy[i] <= kW && xy[i + 1] >= 0 && xy[i + 1] <= kH;
      n += inside;
    }
    return n;
  };
  // Five seconds at 60 frames a second, a pixel and a half a frame
  // towards the east along the streets, within the road grid in view.
  MapState* c = vx_mapengine_get_mapstate(m_engine);
  const int32_t step = static_cast<int32_t>(std::lround(1.5 * std::exp2(20 - kZoom)));
  int run = 0, longest = 0;
  for (int frame = 0; frame < 300; ++frame) {
    c->SetCenterWithP20(c->centerX + step, c->centerY, c->zoom);
    vx_mapengine_surface_rendermap(m_engine);
    run = namesInView() == 0 ? run + 1 : 0;
    longest = std::max(longest, run);
    EXPECT_TRUE(WorkersIdle());
    m_host.Answer();
    EXPECT_TRUE(WorkersIdle());
  }
  // A name goes out of the view and the next is laid out within a few
  // layouts' frames, never a long stretch of frames without one.
  EXPECT_LE(longest, 3 * GLMapper::kMovingLayoutFrames);
}

}  // namespace
