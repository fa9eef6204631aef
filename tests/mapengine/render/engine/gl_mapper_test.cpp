#include "mapengine/render/engine/gl_mapper.hpp"

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "mapengine/base/base_clock.hpp"
#include "mapengine/data/core/tg_async_task_manager.hpp"
#include "mapengine/data/core/tv_vexa_tiles_mgr.hpp"
#include "mapengine/data/core/vmap_engine.hpp"
#include "mapengine/data/core/vmap_schedule.hpp"
#include "mapengine/render/context/tg_drawing_state.hpp"
#include "mapengine/render/tg_grid.hpp"
#include "mapengine/render/tg_render_context.hpp"
#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapengine/render/layer/tv_map_painter_utils.hpp"
#include "platform/gl/offscreen_context.hpp"
#include "tests/support/common/png_golden.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tests/support/common/wait_until.hpp"
#include "tests/support/mapengine/engine/gl_engine.hpp"

namespace {

constexpr int kW = 256;
constexpr int kH = 192;

vx_mapenv_struct EnvFor(const std::string& root) {
  vx_mapenv_struct env{};
  std::snprintf(env.dataRoot, sizeof(env.dataRoot), "%s/", root.c_str());
  std::snprintf(env.fontSignature, sizeof(env.fontSignature), "%s", "test-glyphs");
  return env;
}

// What the host sees of the engine.
struct Host {
  std::vector<int> stages;
  int mapcreate = 0;
  int processevent = 0;
  std::vector<std::pair<int, int>> initmapview;
  std::vector<std::pair<std::string, std::string>> references;
  int orthorender = 0;
  float orthoTilt = -1;
  int never = 0;
  MapState* pushCamera = nullptr;  // handed back in processevent when set
  GLMapper* engine = nullptr;

  void Attach(GLMapper* e) {
    engine = e;
    vx_mapengine_set_fn_mapcreate(e, [](void* h) { ++static_cast<Host*>(h)->mapcreate; }, this);
    vx_mapengine_set_fn_processevent(
        e,
        [](void* h) {
          Host* host = static_cast<Host*>(h);
          ++host->processevent;
          if (host->pushCamera != nullptr) vx_mapengine_set_mapstate(host->engine, host->pushCamera);
          host->pushCamera = nullptr;
        },
        this);
    vx_mapengine_set_fn_renderer(e, [](void* h, int stage) { static_cast<Host*>(h)->stages.push_back(stage); }, this);
    vx_mapengine_set_fn_initmapview(
        e, [](void* h, int w, int ht) { static_cast<Host*>(h)->initmapview.emplace_back(w, ht); }, this);
    vx_mapengine_set_fn_referencechanged(
        e,
        [](void* h, const char* before, const char* now) {
          static_cast<Host*>(h)->references.emplace_back(before != nullptr ? before : "(none)", now);
        },
        this);
    // Slots the engine never calls.
    vx_mapengine_set_fn_destorymap(e, [](void* h) { ++static_cast<Host*>(h)->never; }, this);
    vx_mapengine_set_fn_getasciicharwidths(e, [](void* h, char*, int) { ++static_cast<Host*>(h)->never; }, this);
    vx_mapengine_set_fn_networkactivitychange(e, [](void* h, int) { ++static_cast<Host*>(h)->never; }, this);
    vx_mapengine_set_fn_downloaddata(e, [](void* h, int, int, int, int) { ++static_cast<Host*>(h)->never; }, this);
  }
  std::vector<int> TakeStages() { return std::exchange(stages, {}); }
};

class GLMapperFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(test_support::make_current_gl(kW, kH, &m_gl), "");
    m_env = EnvFor(m_root.str());
    m_engine = vx_mapengine_new(&m_env);
    ASSERT_NE(m_engine, nullptr);
  }
  void TearDown() override {
    vx_mapengine_destroy(m_engine);
    MapState::MAX_ZOOMLEVEL = 19.0f;
    GLMapper::ArmAllDrawnCheck(true);
  }
  // The host's order: viewport, callbacks, surface.
  void Start() {
    vx_mapengine_surface_initmap(m_engine, kW, kH);
    m_host.Attach(m_engine);
    vx_mapengine_surface_create(m_engine);
  }
  void Frame() { vx_mapengine_surface_rendermap(m_engine); }
  test_support::rgba_image Picture() const { return {kW, kH, m_gl->read_pixels()}; }
  void Camera(float zoom, float tilt, float rotation = 0) {
    MapState* c = vx_mapengine_get_mapstate(m_engine);
    c->SetCenterWithP20(c->centerX, c->centerY, zoom);
    c->tilt = tilt;
    c->rotation = rotation;
  }

  test_support::temp_dir m_root;
  std::unique_ptr<platform::gl::offscreen_context> m_gl;
  vx_mapenv_struct m_env{};
  GLMapper* m_engine = nullptr;
  Host m_host;
};

TEST_F(GLMapperFrame, StagesArriveInOrderWithTheFrameCounts) {
  const std::vector<int> bare{0, 1, 5};
  const std::vector<int> full{0, 1, 11, 3, 4, 5};
  vx_mapengine_surface_initmap(m_engine, kW, kH);
  m_host.Attach(m_engine);
  EXPECT_TRUE(m_host.initmapview.empty());  // the first surface change reaches no host
  // Before the surface exists a frame draws nothing.
  Frame();
  EXPECT_EQ(m_host.TakeStages(), bare);
  EXPECT_EQ(m_engine->LastFramePasses(), 0u);

  vx_mapengine_surface_create(m_engine);
  EXPECT_EQ(m_host.mapcreate, 1);
  Frame();  // the first ready frame only clears
  EXPECT_EQ(m_host.TakeStages(), bare);
  for (int i = 0; i < 3; ++i) {
    Frame();
    EXPECT_EQ(m_host.TakeStages(), full) << i;
  }
  EXPECT_EQ(m_host.processevent, 5);
  vx_mapengine_surface_initmap(m_engine, kW, kH);
  ASSERT_EQ(m_host.initmapview.size(), 1u);
  EXPECT_EQ(m_host.initmapview[0], std::make_pair(kW, kH));

  // Map drawing off (parameter 1025): back to the bare stages.
  vx_parameter_struct off{0, 0, 0, 0};
  vx_mapengine_setparameter(m_engine, 1025, &off);
  Frame();
  EXPECT_EQ(m_host.TakeStages(), bare);
  vx_mapengine_setparameter(m_engine, 1025, nullptr);  // four zeros: still off
  Frame();
  EXPECT_EQ(m_host.TakeStages(), bare);
  // No labels exist yet, so the all-drawn stage never comes and the host may
  // not stop rendering.
  EXPECT_EQ(vx_mapengine_canStopMapRender(m_engine), 0);
  EXPECT_EQ(m_host.never, 0);
  EXPECT_EQ(m_host.mapcreate, 1);
}

TEST_F(GLMapperFrame, EmptyMapClearsToTheGroundColour) {
  Start();
  Frame();
  Frame();
  const test_support::rgba_image picture = Picture();
  EXPECT_EQ(test_support::compare_with_golden(
                test_support::source_path("tests/mapengine/render/engine/golden/empty_map.png"), picture, 2, 0.0),
            "");
  EXPECT_NEAR(picture.pixels[0], 242, 1);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A frame leaves the stencil cleared with the depth: a quad drawn where the
// stencil is 0 covers the whole surface after it.
// In a new context the first frame that may draw leaves the programs of the
// states without texture to a later one (drawing those states through a
// texture), and leaves GL's texture state as a frame finds it; asked to
// finish them, the engine makes them. An engine told the context has them
// draws every state as itself from the first frame.
TEST_F(GLMapperFrame, TheFirstPictureLeavesTheProgramsWithoutTextureToALaterFrame) {
  const auto identityTextureMatrix = [] {
    GLfloat m[16] = {};
    glMatrixMode(GL_TEXTURE);
    glGetFloatv(GL_TEXTURE_MATRIX, m);
    glMatrixMode(GL_MODELVIEW);
    for (int i = 0; i < 16; ++i)
      if (m[i] != (i % 5 == 0 ? 1.0f : 0.0f)) return false;
    return true;
  };
  for (bool made : {false, true}) {
    if (made) {
      vx_mapengine_destroy(m_engine);
      m_engine = vx_mapengine_new(&m_env);
      ASSERT_NE(m_engine, nullptr);
      m_host = Host{};
    }
    vx_mapengine_set_context_programs(m_engine, made ? 1 : 0);
    Start();
    EXPECT_EQ(vx_mapengine_finish_programs(m_engine), 0) << made;  // no frame drawn yet
    Frame();
    Frame();
    EXPECT_TRUE(identityTextureMatrix()) << made;
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << made;
    EXPECT_EQ(vx_mapengine_finish_programs(m_engine), 1) << made;
    Frame();
    EXPECT_EQ(vx_mapengine_finish_programs(m_engine), 1) << made;
    EXPECT_TRUE(identityTextureMatrix()) << made;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << made;
  }
}

TEST_F(GLMapperFrame, AFrameClearsTheStencilWithTheDepth) {
  GLint bits = 0;
  glGetIntegerv(GL_STENCIL_BITS, &bits);
  ASSERT_GT(bits, 0);
  glClearStencil(1);
  glClear(GL_STENCIL_BUFFER_BIT);
  glClearStencil(0);
  Start();
  Frame();
  Frame();
  test_support::clear_flat_frame(kW, kH);
  glEnable(GL_STENCIL_TEST);
  glStencilFunc(GL_EQUAL, 0, 0xff);
  TvMapPainterUtils::DrawQuad(-1, -1, 1, 1, tv_make_colorv4f(0xFFFF0000));
  glDisable(GL_STENCIL_TEST);
  const test_support::rgba_image picture = Picture();
  int red = 0;
  for (size_t i = 0; i + 3 < picture.pixels.size(); i += 4) red += picture.pixels[i] > 250 && picture.pixels[i + 1] < 5;
  EXPECT_EQ(red, kW * kH);
}

TEST_F(GLMapperFrame, UnchangedFramesKeepThePictureAndSkipTheDrawingStages) {
  const std::vector<int> full{0, 1, 11, 3, 4, 5};
  const std::vector<int> kept{0, 1, 11};
  Start();
  Frame();  // clears only
  // The empty map's frames draw until the camera and the labels settle,
  // then keep the picture: no stages 3, 4, 5 and no pixel touched.
  int drawn = 0;
  for (int i = 0; i < 12; ++i) drawn += vx_mapengine_surface_rendermap_ifchanged(m_engine);
  EXPECT_GE(drawn, 1);
  EXPECT_LT(drawn, 12);
  m_host.TakeStages();
  EXPECT_EQ(vx_mapengine_surface_rendermap_ifchanged(m_engine), 0);
  EXPECT_EQ(m_host.TakeStages(), kept);
  EXPECT_EQ(test_support::compare_with_golden(
                test_support::source_path("tests/mapengine/render/engine/golden/empty_map.png"), Picture(), 2, 0.0),
            "");
  // A forced frame draws; so does the first frame after a setting or a
  // camera change.
  Frame();
  EXPECT_EQ(m_host.TakeStages(), full);
  EXPECT_EQ(vx_mapengine_surface_rendermap_ifchanged(m_engine), 0);
  vx_parameter_struct on{1, 0, 0, 0};
  vx_mapengine_setparameter(m_engine, 1021, &on);
  EXPECT_EQ(vx_mapengine_surface_rendermap_ifchanged(m_engine), 1);
  m_host.TakeStages();
  Camera(16.5f, 0);
  EXPECT_EQ(vx_mapengine_surface_rendermap_ifchanged(m_engine), 1);
  EXPECT_EQ(m_host.TakeStages(), full);
}

// The sky ends at the horizon row: the ground lies under it, so the far
// buildings stand on ground, not against the sky.
TEST_F(GLMapperFrame, SkyCoversTheRowsDownToTheHorizon) {
  Start();
  // A sky image: one opaque blue texel.
  const uint8_t blue[4] = {40, 90, 200, 255};
  m_engine->GetRenderContext()->textures[kTexSky] = test_support::one_texel_texture(blue);  // the context deletes it

  Camera(18.0f, 50.0f);
  Frame();
  Frame();
  ASSERT_NE(m_engine->LastFramePasses() & kPassSky, 0u);
  const MapState* c = vx_mapengine_get_mapstate(m_engine);
  ASSERT_EQ(c->sky, 1);
  const test_support::rgba_image picture = Picture();
  EXPECT_EQ(test_support::compare_with_golden(
                test_support::source_path("tests/mapengine/render/engine/golden/sky_zoom18_tilt50.png"), picture, 2,
                0.002),
            "");
  const int bottom = static_cast<int>(c->horizonWinY);
  ASSERT_GT(bottom, 4);
  ASSERT_LT(bottom, kH - 4);
  auto at = [&](int x, int y) { return &picture.pixels[(static_cast<size_t>(y) * kW + x) * 4]; };
  EXPECT_EQ(at(kW / 2, 1)[2], 200);           // sky at the top
  EXPECT_EQ(at(kW / 2, bottom - 2)[2], 200);  // down to the sky's last row
  EXPECT_NEAR(at(kW / 2, bottom + 2)[2], 242, 1);  // ground below
}

TEST_F(GLMapperFrame, GridBackgroundTileRepeatsUnderTheView) {
  Start();
  // A 2 x 2 checker of two greys, repeating.
  GLuint tile = 0;
  glGenTextures(1, &tile);
  glBindTexture(GL_TEXTURE_2D, tile);
  const uint8_t texels[16] = {200, 200, 200, 255, 120, 120, 120, 255, 120, 120, 120, 255, 200, 200, 200, 255};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glBindTexture(GL_TEXTURE_2D, 0);
  m_engine->GetRenderContext()->textures[kTexGridBackground] = tile;  // the context deletes it

  Camera(15.0f, 0.0f);
  Frame();
  Frame();
  ASSERT_NE(m_engine->LastFramePasses() & kPassGridBackground, 0u);
  const test_support::rgba_image picture = Picture();
  EXPECT_EQ(test_support::compare_with_golden(
                test_support::source_path("tests/mapengine/render/engine/golden/grid_background_zoom15.png"), picture,
                2, 0.002),
            "");
  // Only the two greys of the tile: the block of grids covers the whole view.
  int light = 0, dark = 0;
  for (size_t i = 0; i < picture.pixels.size(); i += 4) {
    light += picture.pixels[i] == 200;
    dark += picture.pixels[i] == 120;
  }
  EXPECT_EQ(light + dark, kW * kH);
  EXPECT_GT(dark, kW * kH / 4);
  EXPECT_GT(light, kW * kH / 4);
}

TEST_F(GLMapperFrame, PassesFollowTheMapSettings) {
  Start();
  Frame();
  struct Case {
    const char* what;
    int satellite;
    int minBuildingZoom;
    float zoom, tilt;
    uint32_t present, absent;
  };
  const Case cases[] = {
      {"satellite on", 1, 16, 17, 0,
       kPassSatelliteTiles | kPassFrontLines | kPassAfterZLines | kPassRoadArrows | kPassSubwayPolygons | kPassLabels,
       kPassGroundColour | kPassPolygons | kPassBackgroundLines | kPassOverlapLines | kPassBuildingColour},
      {"phone, zoom 16", 0, 16, 16, 30, kPassGroundColour | kPassPolygons | kPassBuildingColour, kPassBuildingDepth},
      // No translucent building in view: no depth-only run before the colour.
      {"zoom 17 tilted", 0, 16, 17, 30, kPassBuildingColour, kPassBuildingDepth | kPassSky},
      {"zoom 17 flat", 0, 16, 17, 0, kPassBuildingColour, kPassBuildingDepth},
      {"pad, zoom 16", 0, 18, 16, 0, 0, kPassBuildingColour | kPassBuildingDepth},
      {"tilt 50, zoom 18", 0, 16, 18, 50, kPassSky, 0},
      {"tilt 40, zoom 18", 0, 16, 18, 40, 0, kPassSky},
  };
  for (const Case& c : cases) {
    vx_parameter_struct sat{c.satellite, 0, 0, 0};
    vx_mapengine_setparameter(m_engine, 2011, &sat);
    m_engine->GetRenderContext()->minBuildingZoom = c.minBuildingZoom;
    Camera(c.zoom, c.tilt);
    Frame();
    const uint32_t passes = m_engine->LastFramePasses();
    EXPECT_EQ(passes & c.present, c.present) << c.what;
    EXPECT_EQ(passes & c.absent, 0u) << c.what;
  }
}

TEST_F(GLMapperFrame, ReferenceGridChangesAreReportedBeforeDrawing) {
  Start();
  Frame();
  ASSERT_EQ(m_host.references.size(), 1u);
  const std::string first = vx_mapengine_get_mapstate(m_engine)->referenceName;
  EXPECT_EQ(m_host.references[0], std::make_pair(std::string("(none)"), first));
  Frame();
  EXPECT_EQ(m_host.references.size(), 1u);  // same grid: nothing

  // Move one reference grid (level 8: 2^20 pixels) east.
  MapState* c = vx_mapengine_get_mapstate(m_engine);
  c->SetCenterWithP20(c->centerX + (1 << 20), c->centerY, c->zoom);
  Frame();
  ASSERT_EQ(m_host.references.size(), 2u);
  EXPECT_EQ(m_host.references[1].first, first);
  EXPECT_EQ(m_host.references[1].second, std::string(c->referenceName));
  EXPECT_NE(m_host.references[1].second, first);
  EXPECT_EQ(m_engine->GetRenderContext()->referenceChanged, 1);
}

TEST_F(GLMapperFrame, AProjectionIsAPrivateCopyUntilTheHostHandsItBack) {
  Start();
  Frame();
  MapState* live = vx_mapengine_get_mapstate(m_engine);
  const int32_t x0 = live->centerX;
  vx_projection* p = vx_projection_create(m_engine);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::memcmp(static_cast<const void*>(p), static_cast<const void*>(live), sizeof(MapState)), 0);
  vx_projection_set_geocenter(p, x0 + 5000, live->centerY);
  vx_projection_set_mapzoomer(p, 17.5f);
  vx_projection_set_cameraHeaderAngle(p, 30);
  Frame();
  EXPECT_EQ(live->centerX, x0);
  EXPECT_FLOAT_EQ(live->zoom, 16.0f);

  m_host.pushCamera = p;
  Frame();
  EXPECT_EQ(live->centerX, x0 + 5000);
  EXPECT_FLOAT_EQ(live->zoom, 17.5f);
  EXPECT_FLOAT_EQ(live->tilt, 30.0f);
  vx_projection_destroy(p);

  EXPECT_EQ(vx_projection_create(nullptr), nullptr);
  EXPECT_EQ(vx_mapengine_get_mapstate(nullptr), nullptr);
}

TEST_F(GLMapperFrame, FlatCameraPassAndSharedBuffers) {
  vx_mapengine_set_fn_orthorender(
      m_engine,
      [](void* h, MapState* flat) {
        Host* host = static_cast<Host*>(h);
        ++host->orthorender;
        host->orthoTilt = flat->tilt + std::fabs(flat->rotation);
        GLfloat m[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        if (std::memcmp(m, flat->viewMatrix, sizeof(m)) != 0) host->orthoTilt = -2;  // its matrices are loaded
      },
      &m_host);
  Start();
  Camera(17.0f, 35.0f, 45.0f);
  Frame();
  Frame();
  EXPECT_EQ(m_host.orthorender, 1);
  EXPECT_FLOAT_EQ(m_host.orthoTilt, 0.0f);
  // The camera's own matrices are back afterwards.
  GLfloat m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  EXPECT_EQ(std::memcmp(m, vx_mapengine_get_mapstate(m_engine)->viewMatrix, sizeof(m)), 0);
  // The surface preparation made the two shared buffers.
  TgDataBufferManager* buffers = m_engine->GetRenderContext()->GetBufferManager();
  ASSERT_NE(buffers, nullptr);
  EXPECT_NE(buffers->GetBufferName(kBlockVertex), 0u);
  EXPECT_EQ(buffers->GetVboSize(), TgDataBufferManager::kStep);
}

// The GL thread's requests; the loader worker's requests for vector grids
// are left out.
struct Requests {
  std::thread::id glThread = std::this_thread::get_id();
  std::vector<std::pair<int, int>> calls;  // kind, count
  std::string firstName;
};

TEST_F(GLMapperFrame, GlThreadTileRequestsAreSpacedWhileTheCameraMoves) {
  telvoran::ManualBaseClock clock;
  telvoran::ScopedBaseClock installed(clock);
  Requests requests;
  vx_mapengine_set_fn_mapdatarequired(
      m_engine,
      [](void* r, int kind, vx_maptile_struct* tiles, int count) {
        auto* req = static_cast<Requests*>(r);
        if (std::this_thread::get_id() != req->glThread) return;
        req->calls.emplace_back(kind, count);
        if (req->firstName.empty() && count > 0) req->firstName = tiles[0].name;
      },
      &requests);
  Start();
  vx_parameter_struct on{1, 0, 0, 0};
  vx_mapengine_setparameter(m_engine, 2011, &on);  // satellite
  Frame();
  ASSERT_EQ(requests.calls.size(), 1u);
  EXPECT_EQ(requests.calls[0].first, 3);
  EXPECT_GT(requests.calls[0].second, 0);
  EXPECT_LE(requests.calls[0].second, m_engine->GetTileRequestCapacity());
  EXPECT_FALSE(requests.firstName.empty());

  MapState* c = vx_mapengine_get_mapstate(m_engine);
  auto pan = [&] { c->SetCenterWithP20(c->centerX + 40, c->centerY, c->zoom); };
  // Moving, 200 ms after the last request at most: no request.
  clock.Advance(std::chrono::milliseconds(120));
  pan();
  Frame();
  clock.Advance(std::chrono::milliseconds(80));
  pan();
  Frame();
  EXPECT_EQ(requests.calls.size(), 1u);
  // Past 200 ms the moving camera asks again.
  clock.Advance(std::chrono::milliseconds(1));
  pan();
  Frame();
  EXPECT_EQ(requests.calls.size(), 2u);
  // A camera at rest asks every frame; with the traffic layer on, for both kinds.
  vx_mapengine_setparameter(m_engine, 2010, &on);
  Frame();
  Frame();
  ASSERT_GE(requests.calls.size(), 4u);
  EXPECT_EQ(requests.calls.back().first, 4);
  EXPECT_EQ(requests.calls[requests.calls.size() - 2].first, 3);
  // The workers stop before the host's record goes.
  const vx_parameter_struct stop{0, 0, 0, 0};
  vx_mapengine_setparameter(m_engine, 2501, &stop);
}

// A second engine on the data root (a second map view, or a second copy of
// the host) gets none of the disk stores the first owns. It still asks the
// host for its tiles, on the GL thread and from the loader worker, and keeps
// what arrives in memory.
TEST_F(GLMapperFrame, AnEngineWhoseStoresAnotherOwnsStillAsksForItsTiles) {
  EXPECT_EQ(vx_mapengine_diskstores(m_engine), kVxDiskStoresOn | kVxDiskStoresGrid | kVxDiskStoresIndoor);
  GLMapper* second = vx_mapengine_new(&m_env);
  ASSERT_NE(second, nullptr);
  // Its indoor cache is refused because the first holds it.
  EXPECT_EQ(vx_mapengine_diskstores(second), kVxDiskStoresOn | kVxDiskStoresIndoorInUse);
  struct Asked {
    std::mutex mutex;
    std::set<int> kinds;
    bool Has(int kind) {
      std::lock_guard<std::mutex> lock(mutex);
      return kinds.count(kind) != 0;
    }
  } asked;
  vx_mapengine_set_fn_mapdatarequired(
      second,
      [](void* a, int kind, vx_maptile_struct*, int count) {
        auto* log = static_cast<Asked*>(a);
        std::lock_guard<std::mutex> lock(log->mutex);
        if (count > 0) log->kinds.insert(kind);
      },
      &asked);
  vx_mapengine_surface_initmap(second, kW, kH);
  vx_mapengine_surface_create(second);
  vx_parameter_struct on{1, 0, 0, 0};
  vx_mapengine_setparameter(second, 2011, &on);  // satellite, asked on the GL thread
  vx_mapengine_surface_rendermap(second);
  EXPECT_TRUE(asked.Has(3));
  // The vector grids in view, asked by the loader worker.
  EXPECT_TRUE(test_support::wait_until([&] {
    vx_mapengine_surface_rendermap(second);
    return asked.Has(0) || asked.Has(7);
  })) << "no vector grid asked for";
  // A reply is kept in memory though not on disk.
  const std::string grid = "132100231023012";
  std::vector<uint8_t> record = {3, 0, 0, 0, static_cast<uint8_t>(grid.size())};
  record.insert(record.end(), grid.begin(), grid.end());
  record.insert(record.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  vx_mapengine_putmapdata(second, 0, record.data(), static_cast<int>(record.size()));
  VmapEngine* core = second->GetEngine();
  EXPECT_NE(core->roadMapCache->GetItem(core, grid.c_str(), true), nullptr);
  // So is a satellite tile, which has no ring cache to go to.
  const std::string tile = "1321002310230120";
  record = {3, 0, 0, 0, static_cast<uint8_t>(tile.size())};
  record.insert(record.end(), tile.begin(), tile.end());
  record.insert(record.end(), {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3});
  vx_mapengine_putmapdata(second, 3, record.data(), static_cast<int>(record.size()));
  EXPECT_NE(core->satelliteCache->GetItem(core, (tile + "-3").c_str(), true), nullptr);
  EXPECT_EQ(core->tileStore, nullptr);
  EXPECT_EQ(core->ringCache, nullptr);
  const vx_parameter_struct stop{0, 0, 0, 0};
  vx_mapengine_setparameter(second, 2501, &stop);
  vx_mapengine_destroy(second);
}

TEST_F(GLMapperFrame, FrameRatioFollowsTheElapsedTime) {
  telvoran::ManualBaseClock clock;
  telvoran::ScopedBaseClock installed(clock);
  Start();
  Frame();
  clock.Advance(std::chrono::microseconds(1000000 / 60 * 2));
  Frame();
  EXPECT_NEAR(m_engine->GetEngine()->lastFrameRatio, 2.0, 0.01);
  clock.Advance(std::chrono::milliseconds(5));  // faster than the cap: 1
  Frame();
  EXPECT_DOUBLE_EQ(m_engine->GetEngine()->lastFrameRatio, 1.0);
  vx_parameter_struct uncapped{0, 0, 0, 0};
  vx_mapengine_setparameter(m_engine, 2301, &uncapped);
  clock.Advance(std::chrono::milliseconds(50));
  Frame();
  EXPECT_NEAR(m_engine->GetEngine()->lastFrameRatio, 3.0, 0.01);
}

TEST_F(GLMapperFrame, RoadTipsClearAtLabelRefreshesAndIndoorNewsFollowsCameraChanges) {
  struct Seen {
    int tips = 0;
    int indoor = 0;
    bool indoorNull = true;
  } seen;
  vx_mapengine_set_fn_roadtips(
      m_engine, [](void* s, const void* tip, int value) { static_cast<Seen*>(s)->tips += tip == nullptr && value == 0; },
      &seen);
  vx_mapengine_set_fn_indoorBuildingActivity(
      m_engine,
      [](void* s, vx_indoor_struct* b) {
        ++static_cast<Seen*>(s)->indoor;
        static_cast<Seen*>(s)->indoorNull &= b == nullptr;
      },
      &seen);
  Start();
  Frame();
  Frame();  // first drawing frame: the initial refresh
  EXPECT_EQ(seen.tips, 1);
  EXPECT_EQ(seen.indoor, 0);  // the camera has not changed since the first frame
  Frame();
  Frame();  // three frames after the last change: labels are laid out again
  EXPECT_EQ(seen.tips, 2);
  Frame();
  EXPECT_EQ(seen.tips, 2);
  MapState* c = vx_mapengine_get_mapstate(m_engine);
  c->SetCenterWithP20(c->centerX + 100, c->centerY, c->zoom);
  Frame();
  EXPECT_EQ(seen.indoor, 1);
  EXPECT_TRUE(seen.indoorNull);  // no building is active
  Frame();
  EXPECT_EQ(seen.indoor, 1);
  // Labels off: no refresh.
  vx_parameter_struct off{0, 0, 0, 0};
  vx_mapengine_setparameter(m_engine, 1024, &off);
  for (int i = 0; i < 4; ++i) Frame();
  EXPECT_EQ(seen.tips, 2);
  EXPECT_EQ(m_engine->LastFramePasses() & kPassLabels, 0u);
}

TEST_F(GLMapperFrame, ARasteriserOnTheCpuIsHandedTheGroundBeforeTheRoads) {
  struct Case {
    const char* renderer;
    bool cpu;
  };
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer (swrast)", true},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
      {"Mali-G78 (Panfrost)", false},
      {"", false},
      {nullptr, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GLRendererRunsOnCpu(c.renderer), c.cpu) << (c.renderer != nullptr ? c.renderer : "null");
  // The tests' own context is Mesa's software one, read when the surface is
  // made.
  EXPECT_FALSE(m_engine->FlushesAfterGround());
  Start();
  EXPECT_EQ(m_engine->FlushesAfterGround(), GLRendererRunsOnCpu(reinterpret_cast<const char*>(glGetString(GL_RENDERER))));
  EXPECT_TRUE(m_engine->FlushesAfterGround());
}

TEST(GLMapperInterface, NullHandlesAndInertEntries) {
  vx_mapengine_destroy(nullptr);
  vx_mapengine_changeMapEnv(nullptr, nullptr);
  vx_mapengine_setparameter(nullptr, 1025, nullptr);
  vx_mapengine_set_fn_indoorBuildingActivity(nullptr, nullptr, nullptr);
  vx_mapengine_surface_rendermap(nullptr);
  EXPECT_EQ(vx_mapengine_canStopMapRender(nullptr), 0);
  EXPECT_EQ(vx_mapengine_get_asciiwidths(nullptr, "ab", 2, nullptr), 0);
  vx_set_fn_logreport(nullptr, nullptr);
}

// The data provider hears of each engine as it is made and of its end
// before it goes, with no host callback set; a null handle still tells it.
std::vector<void*> g_providerHeard;

TEST(GLMapperInterface, DataProviderHookHearsCreationAndDestruction) {
  const vx_fn_dataprovider_engine before = vx_mapengine_dataprovider_hook();
  g_providerHeard.clear();
  vx_mapengine_set_dataprovider_hook([](void* engine) { g_providerHeard.push_back(engine); });
  test_support::temp_dir root;
  const vx_mapenv_struct env = EnvFor(root.str());
  GLMapper* engine = vx_mapengine_new(&env);
  ASSERT_EQ(g_providerHeard.size(), 1u);
  EXPECT_EQ(g_providerHeard[0], engine);
  vx_mapengine_destroy(engine);
  vx_mapengine_destroy(nullptr);
  EXPECT_EQ(g_providerHeard, (std::vector<void*>{engine, nullptr, nullptr}));
  // Without a hook nothing is told.
  vx_mapengine_set_dataprovider_hook(nullptr);
  vx_mapengine_destroy(vx_mapengine_new(&env));
  EXPECT_EQ(g_providerHeard.size(), 3u);
  vx_mapengine_set_dataprovider_hook(before);
}

// The engine's two workers run from surface creation on; a change of data
// root restarts the expansion worker and reopens the stores elsewhere.
TEST(GLMapperWorkersThreads, WorkersStartWithTheSurfaceAndSurviveARootChange) {
  test_support::temp_dir a, b;
  const vx_mapenv_struct envA = EnvFor(a.str());
  const vx_mapenv_struct envB = EnvFor(b.str());
  GLMapper* engine = vx_mapengine_new(&envA);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->GetExpansionManager(), nullptr);
  EXPECT_EQ(engine->GetTileRequestCapacity(), 169);
  vx_mapengine_surface_create(engine);
  ASSERT_NE(engine->GetExpansionManager(), nullptr);
  EXPECT_TRUE(engine->GetExpansionManager()->IsRunning());
  EXPECT_TRUE(engine->GetLoaderManager()->IsRunning());
  EXPECT_EQ(engine->GetLoaderManager()->m_userData, engine);
  EXPECT_TRUE(engine->GetEngine()->storesOpen.load());

  vx_mapengine_changeMapEnv(engine, &envB);
  EXPECT_TRUE(engine->GetExpansionManager()->IsRunning());
  EXPECT_TRUE(engine->GetLoaderManager()->IsRunning());
  EXPECT_EQ(std::string(engine->GetEngine()->dataRoot), std::string(envB.dataRoot));
  EXPECT_STREQ(engine->GetEnv().fontSignature, "test-glyphs");
  EXPECT_TRUE(engine->GetEngine()->storesOpen.load());
  vx_mapengine_destroy(engine);
}

// Grids not ready at the camera's zoom are stood in for by the ready grids
// holding them at the zooms one and two below; their areas are painted.
class LowerLevelSubstitutes : public GLMapperFrame {
 protected:
  // A ready (empty) grid in the cache under the key of zoom `zoom`: the
  // name cut to that zoom's data level, that zoom's style level.
  void Ready(const std::string& name, int kind, int zoom) {
    VmapEngine* e = m_engine->GetEngine();
    const std::string cut = name.substr(0, static_cast<size_t>(CTvVexaEnv::GetDataGridLevel(kind, zoom)));
    auto* grid = new TgGrid(false);
    grid->SetGrid(Reference().c_str(), cut.c_str(), kind, CTvVexaEnv::GetStyleGridLevel(zoom));
    if (e->tgGridCache->GetItem(e, grid->GetKeyStr(), true) != nullptr) {
      delete grid;  // grids of one parent
      return;
    }
    ASSERT_TRUE(e->tgGridCache->InsertItemWithMaxBufferSize(e, grid));
  }
  // The camera on the north-west corner of a level-15 grid, so that four
  // grids of each kind share the view.
  void Centre(float zoom) {
    tagGRQRECT area;
    CTvVexaEnv::GetGridArea20("132100231012301", &area);
    MapState* c = vx_mapengine_get_mapstate(m_engine);
    c->SetCenterWithP20(static_cast<int32_t>(area.x), static_cast<int32_t>(area.y), zoom);
  }
  std::string Reference() { return m_engine->GetRenderContext()->GetMapState().referenceName; }
  GridsDescription& List(int kind) { return *m_engine->GetEngine()->tilesMgr->GetMapTilesWithType(kind); }
  // Black frame with the camera's matrices; the substitutes painted in a
  // ground colour of their own.
  int Paint(GridsDescription* out) {
    TgRenderContext* ctx = m_engine->GetRenderContext();
    const MapState& camera = ctx->GetMapState();
    glViewport(0, 0, kW, kH);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(camera.projectionMatrix);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(camera.viewMatrix);
    const float ground[3] = {ctx->groundColor[0], ctx->groundColor[1], ctx->groundColor[2]};
    ctx->groundColor[0] = 0.2f;
    ctx->groundColor[1] = 0.6f;
    ctx->groundColor[2] = 0.4f;
    ctx->ResetDrawingState();
    ctx->CommitDrawingState(kDrawingStateFlatColour);
    const int n = vmap_paintLowerLevelGrids(m_engine->GetEngine(), ctx, out);
    ctx->ResetDrawingState();
    std::copy(ground, ground + 3, ctx->groundColor);
    return n;
  }
};

TEST_F(LowerLevelSubstitutes, OneAndTwoZoomsBelowStandInAndTheirAreasArePainted) {
  Start();
  Centre(16.5f);
  Frame();
  Frame();
  GridsDescription& roads = List(0);
  GridsDescription& areas = List(7);
  ASSERT_GE(roads.count, 4);
  ASSERT_GE(areas.count, 2);
  const std::string r0 = roads.names[0], r1 = roads.names[1], r2 = roads.names[2], r3 = roads.names[3];
  // Road grids are level 15 at zooms 15 and 16 and level 13 at zoom 14;
  // standard map grids level 14 at zooms 14 to 16.
  Ready(r0, 0, 15);   // one zoom below: the same grid, the style of zoom 15
  Ready(r1, 0, 14);   // two below: its level-13 grid
  Ready(r1, 0, 13);   // three below: never tried
  Ready(r2, 0, 13);
  Ready(areas.names[0], 7, 14);
  Ready(r3, 0, 16);  // ready at the camera's zoom: it needs no stand-in
  Frame();           // r3 is found ready
  ASSERT_EQ(roads.states[3], kGridReady);
  Ready(r3, 0, 15);

  GridsDescription substitutes;
  const int n = Paint(&substitutes);
  // Every road grid of r1's level-13 grid finds that one; it is collected once.
  const std::string parent = r1.substr(0, 13);
  std::set<std::string> expected = {"7:" + std::string(areas.names[0]), "0:" + r0, "0:" + parent};
  std::set<std::string> got;
  for (int32_t i = 0; i < substitutes.count; ++i) {
    EXPECT_EQ(substitutes.states[i], kGridReady);
    ASSERT_NE(substitutes.objects[i], nullptr);
    EXPECT_STREQ(substitutes.objects[i]->GetGridName(), substitutes.names[i]);
    got.insert(std::to_string(substitutes.kinds[i]) + ":" + substitutes.names[i]);
  }
  EXPECT_EQ(n, substitutes.count);
  EXPECT_EQ(static_cast<size_t>(substitutes.count), got.size());  // no grid twice
  EXPECT_EQ(got, expected);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  const test_support::rgba_image picture = Picture();
  EXPECT_EQ(test_support::compare_with_golden(
                test_support::source_path("tests/mapengine/render/engine/golden/lower_level_substitutes_zoom16.png"),
                picture, 2, 0.002),
            "");
  const int painted = test_support::count_pixels_near(picture, 51, 153, 102, 2);
  EXPECT_GT(painted, 0);
  EXPECT_LT(painted, kW * kH);
}

TEST_F(LowerLevelSubstitutes, NothingAcrossAReferenceLevelNorBelowZoomFour) {
  Start();
  struct Case {
    float zoom;
    int lower;  // the zoom whose grids are made ready
  } cases[] = {
      {17.5f, 16},  // reference level 12 at 17, 8 at 16
      {3.5f, 2},
  };
  for (const Case& c : cases) {
    Centre(c.zoom);
    Frame();
    Frame();
    GridsDescription& roads = List(0);
    GridsDescription& areas = List(7);
    for (int32_t i = 0; i < roads.count; ++i) Ready(roads.names[i], 0, c.lower);
    for (int32_t i = 0; i < areas.count; ++i) Ready(areas.names[i], 7, c.lower);
    GridsDescription substitutes;
    substitutes.Add("0", 0, kGridReady);  // emptied first
    EXPECT_EQ(Paint(&substitutes), 0) << c.zoom;
    EXPECT_EQ(substitutes.count, 0) << c.zoom;
    EXPECT_EQ(test_support::count_pixels_near(Picture(), 0, 0, 0, 0), kW * kH) << c.zoom;
  }
}

TEST(GLMapperInterface, SetupBlockWithoutTerminatorIsCutInsideItsField) {
  vx_mapenv_struct env;
  std::memset(&env, 'a', sizeof(env));  // no NUL anywhere
  GLMapper* engine = vx_mapengine_new(&env);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(std::strlen(engine->GetEnv().dataRoot), sizeof(env.dataRoot) - 1);
  EXPECT_EQ(std::strlen(engine->GetEnv().fontSignature), sizeof(env.fontSignature) - 1);
  vx_mapengine_destroy(engine);
}

TEST(GLMapperInterface, FrameRateKeepsTheRatioFinite) {
  test_support::temp_dir root;
  const vx_mapenv_struct env = EnvFor(root.str());
  GLMapper* engine = vx_mapengine_new(&env);
  EXPECT_DOUBLE_EQ(engine->GetFrameInterval(), 1000000.0 / 60);
  const struct {
    int fps;
    double interval;
  } rates[] = {{30, 1000000.0 / 30}, {120, 1000000.0 / 60}, {0, 1000000.0 / 60}, {-5, 1000000.0 / 60}};
  for (const auto& r : rates) {
    vx_parameter_struct v{r.fps, 0, 0, 0};
    vx_mapengine_setparameter(engine, 2301, &v);
    EXPECT_DOUBLE_EQ(engine->GetFrameInterval(), r.interval) << r.fps;
  }
  vx_mapengine_destroy(engine);
}

}  // namespace
