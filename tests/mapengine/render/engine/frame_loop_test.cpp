// The whole frame loop with the real workers: the engine asks its host for
// the grids in view, the host answers with encoder-made tiles, and the next
// frames show them.

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mapengine/data/core/tg_async_task_manager.hpp"
#include "mapengine/data/core/tv_vexa_env.hpp"
#include "mapengine/data/core/vmap_engine.hpp"
#include "mapengine/render/engine/gl_mapper.hpp"
#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapengine/render/tg_grid.hpp"
#include "platform/gl/offscreen_context.hpp"
#include "tests/support/common/encoded_images.hpp"
#include "tests/support/common/png_golden.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tests/support/common/wait_until.hpp"
#include "tests/support/mapengine/engine/gl_engine.hpp"
#include "tests/support/mapengine/engine/road_textures.hpp"
#include "tests/support/mapengine/traffic/traffic_stream_writer.hpp"
#include "tests/support/mapengine/vmp4/tile_encoder.hpp"

namespace {

constexpr int kLoopW = 256, kLoopH = 256;
// A level-15 grid at the view's centre.
constexpr const char* kCentre = "132100231012301";

// Road map grids: two main roads east-west and two streets north-south near
// the tile's edges (the view shows the corners of four grids), moved by the name's last digit so
// that neighbouring grids differ. Standard map grids: two parks.
// POI grids: nothing.
std::vector<uint8_t> TileFor(int kind, const std::string& name) {
  vmp4_test::TileContent t;
  t.level = static_cast<uint32_t>(name.size());
  const int d = name.back() - '0';
  auto road = [&](vmp4_test::Ring points, uint32_t sub, uint64_t id) {
    vmp4_test::Road r;
    r.id = id;
    r.sections = {std::move(points)};
    r.style = {{20001, sub}};
    t.roads.push_back(r);
  };
  auto park = [&](int x0, int y0, int x1, int y1) {
    vmp4_test::Area a;
    a.rings = {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
    a.style = {{30002, 1}};
    t.areas.push_back(a);
  };
  if (kind == 0) {
    road({{0, 300 + 60 * d}, {4095, 400 + 60 * d}}, 2, 1);
    road({{0, 3700 - 60 * d}, {4095, 3700}}, 2, 2);
    road({{300 + 60 * d, 0}, {300 + 60 * d, 4095}}, 4, 3);
    road({{3800, 0}, {3800 - 60 * d, 4095}}, 4, 4);
  } else if (kind == 7) {
    // Across the middle of the north and south edges: a level-14 grid's
    // edge middle is a corner of four level-15 grids.
    park(1700, 100, 2400, 600);
    park(1700, 3500, 2400, 4000);
  }
  return vmp4_test::encodeTile(t);
}

// Traffic grids: five runs across the grid near its top and bottom edges,
// one per traffic state.
traffic_test::Bytes TrafficFor(const std::string&) {
  traffic_test::Element e;
  const uint32_t rows[5] = {10, 24, 38, 222, 240};
  for (int s = 1; s <= 5; ++s) {
    e.segments.push_back({0, rows[s - 1], {{85, 0, s, 60}, {85, 0, s, 60}, {85, 0, s, 60}}});
  }
  return traffic_test::trafficPayload("etag", 5, traffic_test::encodeStream({e}));
}

std::vector<uint8_t> Record(const std::string& name, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> r = {1, 0, 0, 0, static_cast<uint8_t>(name.size())};
  r.insert(r.end(), name.begin(), name.end());
  r.insert(r.end(), payload.begin(), payload.end());
  return r;
}

// The host: requests arrive on the loader worker; the test thread answers
// them between frames, as the host's data queue would.
struct TileHost {
  std::mutex mutex;
  std::vector<std::pair<int, std::string>> waiting;
  std::multiset<std::pair<int, std::string>> asked;
  std::string corrupt;  // a road map grid answered with bytes that do not decode
  std::vector<int> stages;
  int labelItems = 0;
  // The image handed for a raster tile ("" for none).
  std::function<std::string(const std::string&)> raster;

  static void Required(void* h, int kind, vx_maptile_struct* tiles, int count) {
    auto* host = static_cast<TileHost*>(h);
    std::lock_guard<std::mutex> lock(host->mutex);
    for (int i = 0; i < count; ++i) {
      host->waiting.emplace_back(kind, tiles[i].name);
      host->asked.emplace(kind, tiles[i].name);
    }
  }
  // Hands over every waiting tile; the number handed over.
  int Answer(GLMapper* engine) {
    std::vector<std::pair<int, std::string>> now;
    {
      std::lock_guard<std::mutex> lock(mutex);
      now.swap(waiting);
    }
    for (const auto& [kind, name] : now) {
      if (kind == 3) {
        const std::string image = raster ? raster(name) : std::string();
        if (image.empty()) continue;
        const std::vector<uint8_t> r = Record(name, std::vector<uint8_t>(image.begin(), image.end()));
        EXPECT_EQ(vx_mapengine_putmapdata(engine, 3, r.data(), static_cast<int>(r.size())), 1);
        continue;
      }
      if (kind == 4) {
        const traffic_test::Bytes r = traffic_test::trafficRecord(name, TrafficFor(name));
        EXPECT_EQ(vx_mapengine_putmapdata(engine, 4, r.data(), static_cast<int>(r.size())), 1);
        continue;
      }
      std::vector<uint8_t> payload = TileFor(kind, name);
      if (kind == 0 && name == corrupt) {
        payload.assign(64, 0xFF);
        std::memcpy(payload.data(), "VMP4", 4);
      }
      const std::vector<uint8_t> r = Record(name, payload);
      EXPECT_EQ(vx_mapengine_putmapdata(engine, kind, r.data(), static_cast<int>(r.size())), 1);
    }
    return static_cast<int>(now.size());
  }
};

class FrameLoopThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(test_support::make_current_gl(kLoopW, kLoopH, &m_gl), "");
    m_engine = test_support::new_engine_at(m_root.str());
    ASSERT_NE(m_engine, nullptr);
    vx_mapengine_surface_initmap(m_engine, kLoopW, kLoopH);
    vx_mapengine_set_fn_mapdatarequired(m_engine, &TileHost::Required, &m_host);
    vx_mapengine_set_fn_renderer(
        m_engine, [](void* h, int stage) { static_cast<TileHost*>(h)->stages.push_back(stage); }, &m_host);
    // The count of placed labels, which the all-drawn check needs, comes from
    // the test instead of the engine's labels (these tiles have no names).
    m_engine->labelHooks = GLMapperLabelHooks{};
    m_engine->labelHooks.context = &m_host;
    m_engine->labelHooks.labelItemCount = [](void* h) { return static_cast<TileHost*>(h)->labelItems; };
    vx_mapengine_surface_create(m_engine);
    ASSERT_EQ(test_support::hand_over_style_sheet(m_engine), "");
    // The built-in road textures, handed over as a host does.
    ASSERT_EQ(test_support::hand_over_road_textures(m_engine), "");
    tagGRQRECT area;
    CTvVexaEnv::GetGridArea20(kCentre, &area);
    MapState* c = vx_mapengine_get_mapstate(m_engine);
    // On the grid's north-west corner, so four road grids share the view.
  c->SetCenterWithP20(static_cast<int32_t>(area.x), static_cast<int32_t>(area.y), 15.5f);
  }
  void TearDown() override {
    // The workers stop before the host goes.
    vx_mapengine_destroy(m_engine);
    GLMapper::ArmAllDrawnCheck(true);
  }

  // Waits until the workers have run every queued task to its end.
  bool WorkersIdle() {
    return test_support::wait_until([&] {
      return m_engine->GetExpansionManager()->Idle() && m_engine->GetLoaderManager()->Idle();
    });
  }
  const GridsDescription& List(int kind) { return *m_engine->GetEngine()->tilesMgr->GetMapTilesWithType(kind); }
  bool AllReady(int kind) {
    const GridsDescription& l = List(kind);
    if (l.count == 0) return false;
    for (int32_t i = 0; i < l.count; ++i) {
      if (l.states[i] != kGridReady) return false;
    }
    return true;
  }
  // Frames until the road and standard map grids in view are all ready; the
  // number of frames, or -1 past the bound.
  int FramesUntilDrawn(int bound) {
    for (int frame = 1; frame <= bound; ++frame) {
      vx_mapengine_surface_rendermap(m_engine);
      if (AllReady(0) && AllReady(7) && AllReady(8) && (!m_traffic || TrafficReady())) return frame;
      if (m_host.corrupt.empty() && List(0).count > 1) m_host.corrupt = List(0).names[1];
      EXPECT_TRUE(WorkersIdle());
      m_host.Answer(m_engine);
      EXPECT_TRUE(WorkersIdle());
    }
    return -1;
  }

  bool TrafficReady() {
    const GridsDescription& l = List(4);
    int n = 0;
    for (int32_t i = 0; i < l.count; ++i) {
      if (l.kinds[i] != 4) continue;
      if (l.states[i] != kGridReady) return false;
      ++n;
    }
    return n > 0;
  }

  test_support::temp_dir m_root;
  std::unique_ptr<platform::gl::offscreen_context> m_gl;
  GLMapper* m_engine = nullptr;
  TileHost m_host;
  bool m_traffic = false;
};

TEST_F(FrameLoopThreads, RequestedTilesAppearAndACorruptOneNeverStopsTheOthers) {
  // A few frames: each one waits until the workers have run what it asked.
  const int frames = FramesUntilDrawn(200);
  ASSERT_GT(frames, 0) << "grids still missing after 200 frames";
  EXPECT_LE(frames, 40);
  EXPECT_GE(List(0).count, 4);
  ASSERT_FALSE(m_host.corrupt.empty());
  // Every grid in view was asked for by its kind (more than once when a
  // frame looked again before the answer came).
  {
    std::lock_guard<std::mutex> lock(m_host.mutex);
    for (int kind : {0, 7, 8}) {
      const GridsDescription& l = List(kind);
      for (int32_t i = 0; i < l.count; ++i) {
        EXPECT_GE(m_host.asked.count({kind, l.names[i]}), 1u) << kind << " " << l.names[i];
      }
    }
  }
  // The corrupt grid is ready as an empty grid: it draws nothing and is not
  // expanded again.
  const GridsDescription& roads = List(0);
  const int32_t bad = roads.FindGridByName(m_host.corrupt.c_str());
  ASSERT_GE(bad, 0);
  EXPECT_EQ(roads.states[bad], kGridReady);
  EXPECT_TRUE(static_cast<const TgGrid*>(roads.objects[bad])->IsEmpty());

  vx_mapengine_surface_rendermap(m_engine);
  const test_support::rgba_image picture{kLoopW, kLoopH, m_gl->read_pixels()};
  EXPECT_EQ(test_support::compare_with_golden(
                test_support::source_path("tests/mapengine/render/engine/golden/frame_loop_zoom15.png"), picture, 3,
                0.003),
            "");

  // Nothing left to do: with labels placed the all-drawn stage comes once.
  ASSERT_TRUE(WorkersIdle());
  vx_mapengine_surface_rendermap(m_engine);
  EXPECT_EQ(vx_mapengine_canStopMapRender(m_engine), 0);  // no label placed yet
  m_host.labelItems = 1;
  m_host.stages.clear();
  ASSERT_TRUE(test_support::wait_until([&] {
    vx_mapengine_surface_rendermap(m_engine);
    return vx_mapengine_canStopMapRender(m_engine) == 1;
  }));
  vx_mapengine_surface_rendermap(m_engine);
  EXPECT_EQ(std::count(m_host.stages.begin(), m_host.stages.end(), 999), 1);
}

TEST_F(FrameLoopThreads, GroundOfReadyGridsCoveringAFlatViewLeavesOutTheGridBackground) {
  // A magenta background tile: any of it left on screen would show.
  const uint8_t magenta[4] = {255, 0, 255, 255};
  m_engine->GetRenderContext()->textures[kTexGridBackground] =
      test_support::one_texel_texture(magenta);  // the context deletes it
  // Before any grid is ready the tile is drawn.
  vx_mapengine_surface_rendermap(m_engine);
  vx_mapengine_surface_rendermap(m_engine);
  EXPECT_NE(m_engine->LastFramePasses() & kPassGridBackground, 0u);
  ASSERT_GT(FramesUntilDrawn(200), 0);
  // All of the view lies on ready grids: their ground colour paints over all
  // of it, so the tile is left out and the picture is the one drawn without
  // a tile.
  vx_mapengine_surface_rendermap(m_engine);
  EXPECT_EQ(m_engine->LastFramePasses() & kPassGridBackground, 0u);
  const test_support::rgba_image picture{kLoopW, kLoopH, m_gl->read_pixels()};
  EXPECT_EQ(test_support::compare_with_golden(
                test_support::source_path("tests/mapengine/render/engine/golden/frame_loop_zoom15.png"), picture, 3,
                0.003),
            "");
  EXPECT_EQ(test_support::count_pixels_near(picture, 255, 0, 255, 3), 0);
  // Tilted, the tile is drawn again (the ground's extent is not tested there).
  vx_mapengine_get_mapstate(m_engine)->tilt = 30;
  vx_mapengine_surface_rendermap(m_engine);
  EXPECT_NE(m_engine->LastFramePasses() & kPassGridBackground, 0u);
}

TEST_F(FrameLoopThreads, TrafficLinesAreDrawnInTheColoursOfTheirStates) {
  const vx_parameter_struct on{1, 0, 0, 0};
  vx_mapengine_setparameter(m_engine, 2010, &on);  // the traffic layer
  vx_mapengine_setparameter(m_engine, 2201, &on);  // coloured lines
  // The second state's colour hidden (no alpha), the others opaque.
  const vx_parameter_struct colours{static_cast<int32_t>(0xFF29A000u), 0x00DEAE00, static_cast<int32_t>(0xFFC60000u),
                                    static_cast<int32_t>(0xFF530000u)};
  vx_mapengine_setparameter(m_engine, 2202, &colours);
  m_traffic = true;
  m_host.corrupt = "-";  // every road grid decodes
  ASSERT_GT(FramesUntilDrawn(200), 0);
  vx_mapengine_surface_rendermap(m_engine);
  EXPECT_NE(m_engine->LastFramePasses() & kPassTraffic, 0u);
  const test_support::rgba_image picture{kLoopW, kLoopH, m_gl->read_pixels()};
  EXPECT_EQ(test_support::compare_with_golden(
                test_support::source_path("tests/mapengine/render/engine/golden/traffic_lines_zoom15.png"), picture, 3,
                0.003),
            "");
  auto count = [&](int r, int g, int b) { return test_support::count_pixels_near(picture, r, g, b, 3); };
  EXPECT_GT(count(0xC6, 0x00, 0x00), 200);  // state 1 (status 0): the third colour
  EXPECT_GT(count(0x29, 0xA0, 0x00), 200);  // state 3 (status 2): the first colour
  EXPECT_EQ(count(0xDE, 0xAE, 0x00), 0);    // state 2: its colour has no alpha
  EXPECT_GT(count(0xA8, 0xBF, 0xB9), 200);  // state 5: the fifth colour
}

TEST_F(FrameLoopThreads, SatelliteTilesBecomeTexturesAndABadImageIsRefused) {
  const vx_parameter_struct on{1, 0, 0, 0};
  vx_mapengine_setparameter(m_engine, 2011, &on);
  vx_mapengine_surface_rendermap(m_engine);
  vx_mapengine_surface_rendermap(m_engine);
  const GridsDescription& tiles = List(3);
  ASSERT_EQ(tiles.count, 4);
  // In list order: a PNG with alpha (blended over the ground), a JPEG, a
  // solid tile and an image that does not decode.
  std::vector<std::string> names(tiles.names, tiles.names + tiles.count);
  const std::string png = test_support::encode_png(256, 256, 4, test_support::tile_pixels(4, 200));
  const std::string jpeg = test_support::encode_jpeg(256, 256, 3, test_support::tile_pixels(3, 40));
  const std::string solid = std::string("\x00\x01\x00\x01\x30\x60\x90\x00", 8);
  std::string bad = jpeg.substr(0, 40);
  bad[30] = 'x';
  std::string answerBad = bad;
  m_host.raster = [&](const std::string& name) {
    if (name == names[0]) return png;
    if (name == names[1]) return jpeg;
    if (name == names[2]) return solid;
    return answerBad;
  };
  auto state = [&](const std::string& name) {
    const GridsDescription& l = List(3);
    for (int32_t i = 0; i < l.count; ++i) {
      if (name == l.names[i]) return static_cast<int>(l.states[i]);
    }
    return -1;
  };
  bool ready = false;
  for (int frame = 0; frame < 200 && !ready; ++frame) {
    m_host.Answer(m_engine);
    ASSERT_TRUE(WorkersIdle());
    vx_mapengine_surface_rendermap(m_engine);
    ready = state(names[0]) == kGridReady && state(names[1]) == kGridReady && state(names[2]) == kGridReady &&
            AllReady(0);
  }
  ASSERT_TRUE(ready);
  EXPECT_NE(state(names[3]), kGridReady);
  EXPECT_EQ(m_engine->GetEngine()->bmpTextureCache->Size(), 3);
  vx_mapengine_surface_rendermap(m_engine);
  const test_support::rgba_image picture{kLoopW, kLoopH, m_gl->read_pixels()};
  EXPECT_EQ(test_support::compare_with_golden(
                test_support::source_path("tests/mapengine/render/engine/golden/satellite_zoom15.png"), picture, 4,
                0.01),
            "");

  // The service has no image for the last tile: the empty code makes it an
  // empty raster tile, without a texture, in every frame from then on.
  answerBad = std::string("\x00\x01\x00\x01\xA8\xA8\xA8\x00", 8);
  bool empty = false;
  for (int frame = 0; frame < 200 && !empty; ++frame) {
    m_host.Answer(m_engine);
    ASSERT_TRUE(WorkersIdle());
    vx_mapengine_surface_rendermap(m_engine);
    empty = state(names[3]) == kGridEmptyRaster;
  }
  EXPECT_TRUE(empty);
  vx_mapengine_surface_rendermap(m_engine);
  EXPECT_EQ(state(names[3]), kGridEmptyRaster);
  EXPECT_EQ(m_engine->GetEngine()->bmpTextureCache->Size(), 3);
}

}  // namespace
