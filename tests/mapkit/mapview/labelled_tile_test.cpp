#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "mapengine/data/cache/vmap_grid_data.hpp"
#include "mapengine/data/core/vmap_engine.hpp"
#include "mapengine/render/engine/gl_mapper.hpp"
#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapengine/render/label/label_maker.hpp"
#include "mapengine/render/label/map_labels_manager.hpp"
#include "mapengine/render/label/tile_labels.hpp"
#include "mapengine/render/layer/tg_grid_passes.hpp"
#include "mapengine/render/tg_grid.hpp"
#include "mapengine/render/tg_render_context.hpp"
#include "mapkit/mapview/vx_font_model_creator.hpp"
#include "platform/gl/offscreen_context.hpp"
#include "tests/support/common/png_golden.hpp"
#include "tests/support/mapengine/engine/gl_engine.hpp"
#include "tests/support/mapengine/engine/road_textures.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tests/support/common/wait_until.hpp"
#include "mapengine/data/core/tg_async_task_manager.hpp"
#include "mapengine/data/core/tv_vexa_env.hpp"
#include "tests/support/mapengine/vmp4/tile_encoder.hpp"

namespace {

constexpr int kW = 384, kH = 384;
constexpr const char* kGridName = "132100231012301";  // level 15

vmp4_test::Ring Rect(int x0, int y0, int x1, int y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

struct Names {
  const char* mainRoad;
  const char* street;
  const char* park;
  const char* cafe;
  const char* station;
  const char* language;
};

// A town block (tile units, 4096 across, y north) with named roads and POIs.
vmp4_test::TileContent LabelledTown(const Names& names) {
  vmp4_test::TileContent t;
  t.level = 15;
  t.coord_bits = 12;
  auto road = [&](vmp4_test::Ring points, uint32_t sub, uint64_t id, const char* name) {
    vmp4_test::Road r;
    r.id = id;
    r.sections = {std::move(points)};
    r.style = {{20001, sub}};
    r.labels = {{name, names.language}};
    t.roads.push_back(r);
  };
  road({{0, 2000}, {1400, 2050}, {2600, 2050}, {4095, 1900}}, 2, 1, names.mainRoad);
  road({{1500, 0}, {1500, 4095}}, 4, 2, names.street);
  auto area = [&](vmp4_test::Ring ring, uint32_t sub) {
    vmp4_test::Area a;
    a.rings = {std::move(ring)};
    a.style = {{30002, sub}};
    t.areas.push_back(a);
  };
  area(Rect(2200, 2300, 3950, 3900), 1);
  area({{2700, 3200}, {3000, 3050}, {3400, 3100}, {3550, 3350}, {3350, 3650}, {2900, 3700}, {2650, 3450}}, 2);
  area(Rect(100, 100, 1350, 1800), 4);
  auto poi = [&](int x, int y, uint32_t key, uint32_t sub, const char* name) {
    vmp4_test::Poi p;
    p.location = {x, y};
    p.style = {{key, sub}};
    p.labels = {{name, names.language, 8}};
    t.pois.push_back(p);
  };
  poi(2350, 3000, 10007, 1, names.park);
  poi(1650, 1500, 10007, 1, names.cafe);
  poi(2500, 700, 10005, 63, names.station);
  return t;
}

// The icon atlas: a round mark in every cell (10 columns of 96 x 48 in a
// 1024 x 1024 texture), red for the POI icon, blue for the station's.
std::vector<uint8_t> IconAtlas() {
  std::vector<uint8_t> rgba(1024 * 1024 * 4, 0);
  for (int id = 1; id <= 200; ++id) {
    const int cx = ((id - 1) % 10) * 96 + 48, cy = ((id - 1) / 10) * 48 + 24;
    const bool station = id == 40;
    for (int y = cy - 24; y < cy + 24; ++y)
      for (int x = cx - 48; x < cx + 48; ++x) {
        const float d = std::hypot((x - cx) / 2.0f, static_cast<float>(y - cy));
        if (d > 20) continue;
        uint8_t* p = &rgba[(static_cast<size_t>(y) * 1024 + x) * 4];
        const bool rim = d > 15;
        p[0] = rim ? 255 : station ? 40 : 220;
        p[1] = rim ? 255 : station ? 90 : 50;
        p[2] = rim ? 255 : station ? 200 : 40;
        p[3] = 255;
      }
  }
  return rgba;
}

// The host side: the glyph renderer answers the engine's width and glyph
// requests, as the renderer host does on its font queue.
struct GlyphHost {
  VXFontModelCreator creator{2.0};
  CLabelMaker* maker = nullptr;
  int requested = 0;
  static void Widths(void* self, const uint16_t* codes, int count, int cell, uint8_t* widths) {
    static_cast<GlyphHost*>(self)->creator.charWidths(codes, count, cell, widths);
  }
  static void Glyphs(void* self, const uint16_t* codes, int count) {
    auto* host = static_cast<GlyphHost*>(self);
    for (int i = 0; i < count; ++i) {
      const uint8_t* cell = host->creator.fontModelForChar(codes[i]);
      if (cell != nullptr) host->maker->AddCharFont(codes[i], cell);
      ++host->requested;
    }
  }
};

class LabelledTile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(test_support::open_drawing_engine(kW, kH, m_root.str(), &m_gl, &m_engine), "");
    ASSERT_EQ(test_support::hand_over_road_textures(m_engine), "");
    tagGRQRECT area;
    CTvVexaEnv::GetGridArea20(kGridName, &area);
    MapState* c = vx_mapengine_get_mapstate(m_engine);
    c->SetCenterWithP20(static_cast<int32_t>(area.x + area.width / 2), static_cast<int32_t>(area.y + area.height / 2),
                        15.0f);
    c->tilt = 0;
    c->rotation = 0;
    vx_mapengine_surface_rendermap(m_engine);
    vx_mapengine_surface_rendermap(m_engine);
    TgRenderContext* ctx = m_engine->GetRenderContext();
    for (int z = 0; z <= 20; ++z) ctx->labelSpanH[z] = ctx->labelSpanV[z] = 4;
    const std::vector<uint8_t> atlas = IconAtlas();
    glGenTextures(1, &m_icons);
    glBindTexture(GL_TEXTURE_2D, m_icons);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1024, 1024, 0, GL_RGBA, GL_UNSIGNED_BYTE, atlas.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    ctx->textures[kTexIcons] = m_icons;
  }
  void TearDown() override {
    DropLabels();
    for (TgGrid* g : m_grids) {
      g->DeleteGLBuffer(m_engine->GetRenderContext());
      delete g;
    }
    m_engine->GetRenderContext()->textures[kTexIcons] = 0;
    glDeleteTextures(1, &m_icons);
    vx_mapengine_destroy(m_engine);
  }
  void DropLabels() {
    TgRenderContext* ctx = m_engine->GetRenderContext();
    m_manager.reset();
    m_maker.reset();
    ctx->labelMaker = nullptr;
    ctx->labelsManager = nullptr;
  }
  void StartLabels(const std::string& glyphRoot) {
    TgRenderContext* ctx = m_engine->GetRenderContext();
    char font[64] = {};
    m_host.creator.getCurrentFontName(font, sizeof(font));
    m_maker = std::make_unique<CLabelMaker>(glyphRoot, font, ctx->screenScale, true);
    m_manager = std::make_unique<MapLabelsManager>(ctx);
    ctx->labelMaker = m_maker.get();
    ctx->labelsManager = m_manager.get();
    m_host.maker = m_maker.get();
    m_maker->Widths().SetWidthCallback(&GlyphHost::Widths, &m_host);
  }

  // Which grids a last frame draws, and its picture.
  struct Drawn {
    bool roads = true, areas = true;
    test_support::rgba_image picture;
  };

  // Builds the tile's grids and labels, lays the labels out and draws frames
  // until they have faded in; the last frame read back.
  test_support::rgba_image Draw(const Names& names, const std::string& glyphRoot, Drawn* drawn = nullptr) {
    StartLabels(glyphRoot);
    TgRenderContext* ctx = m_engine->GetRenderContext();
    const std::vector<uint8_t> bytes = vmp4_test::encodeTile(LabelledTown(names));
    VmapGridData* raw = VmapGridDataNew(kGridName, bytes.data(), static_cast<uint32_t>(bytes.size()));
    TgReadyGrids ready;
    auto build = [&](int kind) {
      TgMapParameter p;
      p.SetWithRenderContext(ctx);
      TgGrid* grid = tg_grid_new(m_engine->GetEngine(), ctx, p, kind, raw, true);
      m_grids.push_back(grid);
      return grid;
    };
    ready.roads.push_back(build(0));
    ready.areas.push_back(build(7));
    EXPECT_TRUE(raw->tile != nullptr);
    ctx->SetBufferDataBindState(true);
    for (TgGrid* g : m_grids) EXPECT_TRUE(g->GenGLBuffer(m_engine->GetEngine(), ctx));
    ctx->SetBufferDataBindState(false);

    // The POIs of the standard grid, then the road names of the road grid.
    TileLabels pois, roads;
    TileLabelOptions options;
    options.labelScale = 1.6f;
    options.iconSize = 24.0f;
    options.gridZoom = ctx->GetMapState().zoom;
    options.gridKind = 7;
    pois.Build(*raw->tile, kGridName, m_engine->GetEngine()->styleSheets[0].get(), 15, ctx->GetMapState(), options);
    options.gridKind = 0;
    roads.Build(*raw->tile, kGridName, m_engine->GetEngine()->styleSheets[0].get(), 15, ctx->GetMapState(), options);
    EXPECT_EQ(roads.RoadCount(), 2u);
    std::vector<BaseLabelItem*> candidates = pois.Candidates();
    for (BaseLabelItem* item : roads.Candidates()) candidates.push_back(item);
    for (BaseLabelItem* item : candidates) item->fromGrid = 1;
    tagGFLOAT64RECT viewport;
    viewport.width = kW;
    viewport.height = kH;
    m_manager->ResetLablesRects(viewport, 0);
    m_manager->ProcessAllGirdsLabels(1, candidates);
    m_placed = m_manager->Placed().size();

    test_support::rgba_image picture;
    for (int frame = 0; frame < 7; ++frame) {
      test_support::draw_grid_passes(m_engine, ready, kW, kH);
      m_manager->DrawLabels(1.0f);
      picture = {kW, kH, m_gl->read_pixels()};
      // What this frame lacked is made for the next one (the loader
      // worker's job in the engine).
      m_manager->FillRequiredTexturesNow(&GlyphHost::Glyphs, &m_host);
    }
    // The same frame again with only the grids in `drawn` drawn.
    if (drawn != nullptr) {
      tagGRQRECT area;
      CTvVexaEnv::GetGridArea20(kGridName, &area);
      LabelGround ground;
      if (drawn->roads) ground.roads.push_back(area);
      if (drawn->roads || drawn->areas) ground.all.push_back(area);
      test_support::draw_grid_passes(m_engine, ready, kW, kH);
      m_manager->DrawLabels(1.0f, &ground);
      drawn->picture = {kW, kH, m_gl->read_pixels()};
    }
    VmapGridDataFree(raw);
    return picture;
  }

  // Pixels near the text colour of the road names (dark grey on white halo).
  static int DarkPixels(const test_support::rgba_image& p) {
    int n = 0;
    for (size_t i = 0; i < p.pixels.size(); i += 4) n += p.pixels[i] < 110 && p.pixels[i + 1] < 110 && p.pixels[i + 2] < 110;
    return n;
  }

  test_support::temp_dir m_root;
  std::unique_ptr<platform::gl::offscreen_context> m_gl;
  GLMapper* m_engine = nullptr;
  std::vector<TgGrid*> m_grids;
  uint32_t m_icons = 0;
  GlyphHost m_host;
  std::unique_ptr<CLabelMaker> m_maker;
  std::unique_ptr<MapLabelsManager> m_manager;
  size_t m_placed = 0;
};

const Names kLatin = {"Market Street", "Elm St", "Mission Dolores Park", "Cafe Zoe", "Civic Center", "en"};
const Names kChinese = {"长安街", "西单北大街", "中山公园", "北京市第一中学附属小学", "天安门东站", "zh-hans"};

TEST_F(LabelledTile, StreetAndPoiNamesOnTheTownTile) {
  const test_support::rgba_image picture = Draw(kLatin, m_root.str() + "/");
  EXPECT_EQ(m_placed, 5u);
  EXPECT_GT(m_host.requested, 20);
  EXPECT_GT(DarkPixels(picture), 400);
  EXPECT_EQ(test_support::compare_with_golden(
                test_support::source_path("tests/mapkit/mapview/golden/labelled_town_zoom15.png"), picture, 8, 0.01),
            "");
}

// A grid's names are drawn with its geometry only: in a frame that draws
// the standard grid but not the road grid (its roads not drawn), the POI
// names stay and the street names are gone; with neither, no name shows.
TEST_F(LabelledTile, NamesShowOnlyWithTheirGridsGeometry) {
  Drawn pois;
  pois.roads = false;
  const test_support::rgba_image all = Draw(kLatin, m_root.str() + "/", &pois);
  DropLabels();
  for (TgGrid* g : m_grids) {
    g->DeleteGLBuffer(m_engine->GetRenderContext());
    delete g;
  }
  m_grids.clear();
  Drawn none;
  none.roads = none.areas = false;
  Draw(kLatin, m_root.str() + "/", &none);
  const int full = DarkPixels(all), poiNames = DarkPixels(pois.picture), nothing = DarkPixels(none.picture);
  EXPECT_GT(full, poiNames + 100);  // the street names were there
  EXPECT_GT(poiNames, nothing + 100);  // the POI names stay
  EXPECT_LT(nothing, 20);
}

TEST_F(LabelledTile, ChineseLabelledTile) {
  const test_support::rgba_image picture = Draw(kChinese, m_root.str() + "/");
  EXPECT_EQ(m_placed, 5u);
  EXPECT_GT(DarkPixels(picture), 400);
  EXPECT_EQ(test_support::compare_with_golden(
                test_support::source_path("tests/mapkit/mapview/golden/labelled_town_chinese_zoom15.png"), picture, 8,
                0.01),
            "");
}

// Glyphs rendered once are kept in the cache files: a second run with the
// same data root asks the host for none and draws the same labels.
TEST_F(LabelledTile, GlyphsAreAskedForOncePerInstallation) {
  test_support::temp_dir glyphs;
  const test_support::rgba_image first = Draw(kChinese, glyphs.str() + "/");
  const int asked = m_host.requested;
  EXPECT_GT(asked, 10);
  DropLabels();
  for (TgGrid* g : m_grids) {
    g->DeleteGLBuffer(m_engine->GetRenderContext());
    delete g;
  }
  m_grids.clear();
  const test_support::rgba_image second = Draw(kChinese, glyphs.str() + "/");
  EXPECT_EQ(m_host.requested, asked);
  int differ = 0;
  for (size_t i = 0; i < first.pixels.size(); ++i) differ += std::abs(first.pixels[i] - second.pixels[i]) > 8;
  EXPECT_LT(differ, 50);
}

}  // namespace

namespace {

// The whole frame loop with the real workers: the engine asks for the grids
// in view and the test answers with the labelled town; the frame lays the
// labels out, the loader worker asks the host's glyph renderer for the glyphs
// and composes the texts, and later frames draw them.
struct FrameHost {
  std::mutex mutex;
  std::vector<std::pair<int, std::string>> waiting;
  VXFontModelCreator creator{2.0};
  std::mutex fontMutex;  // widths come from the GL thread and the loader worker
  GLMapper* engine = nullptr;
  int glyphs = 0;

  static void Required(void* h, int kind, vx_maptile_struct* tiles, int count) {
    auto* host = static_cast<FrameHost*>(h);
    std::lock_guard<std::mutex> lock(host->mutex);
    for (int i = 0; i < count; ++i) host->waiting.emplace_back(kind, tiles[i].name);
  }
  static void Glyphs(void* h, const uint16_t* codes, int count) {
    auto* host = static_cast<FrameHost*>(h);
    std::lock_guard<std::mutex> lock(host->fontMutex);
    for (int i = 0; i < count; ++i) {
      vx_mapengine_putcharbitmap(host->engine, codes[i], host->creator.fontModelForChar(codes[i]));
      ++host->glyphs;
    }
  }
  static void Widths(void* h, const uint16_t* codes, int count, int cell, uint8_t* widths) {
    auto* host = static_cast<FrameHost*>(h);
    std::lock_guard<std::mutex> lock(host->fontMutex);
    host->creator.charWidths(codes, count, cell, widths);
  }
  void Answer() {
    std::vector<std::pair<int, std::string>> now;
    {
      std::lock_guard<std::mutex> lock(mutex);
      now.swap(waiting);
    }
    for (const auto& [kind, name] : now) {
      std::vector<uint8_t> payload =
          kind == 0 || kind == 7 ? vmp4_test::encodeTile(LabelledTown(kChinese)) : vmp4_test::encodeTile({});
      std::vector<uint8_t> r = {1, 0, 0, 0, static_cast<uint8_t>(name.size())};
      r.insert(r.end(), name.begin(), name.end());
      r.insert(r.end(), payload.begin(), payload.end());
      vx_mapengine_putmapdata(engine, kind, r.data(), static_cast<int>(r.size()));
    }
  }
};

// An engine in `root` whose surface is made, with the style sheet and road
// textures, over the town's grid at zoom 15, asking `host` for its grids and
// glyphs; none when it cannot be made or set up.
GLMapper* TownEngine(FrameHost& host, const test_support::temp_dir& root) {
  GLMapper* engine = test_support::new_engine_at(root.str());
  if (engine == nullptr) return nullptr;
  host.engine = engine;
  vx_mapengine_surface_initmap(engine, kW, kH);
  vx_mapengine_set_fn_mapdatarequired(engine, &FrameHost::Required, &host);
  vx_mapengine_set_fn_labelsrequired(engine, &FrameHost::Glyphs, &host);
  vx_mapengine_set_fn_getCharsWidth(engine, &FrameHost::Widths, &host);
  vx_mapengine_surface_create(engine);
  if (!test_support::hand_over_style_sheet(engine).empty() || !test_support::hand_over_road_textures(engine).empty()) {
    vx_mapengine_destroy(engine);
    return nullptr;
  }
  tagGRQRECT area;
  CTvVexaEnv::GetGridArea20(kGridName, &area);
  vx_mapengine_get_mapstate(engine)->SetCenterWithP20(static_cast<int32_t>(area.x + area.width / 2),
                                                      static_cast<int32_t>(area.y + area.height / 2), 15.0f);
  return engine;
}

// The all-drawn stage (999) is reported only once the labels of the camera
// as it stands are laid out with their texts drawn: the town's two road
// names are placed and no text waits for its bitmap.
// A GL surface and the town's engine on it.
class LabelledFrameThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(test_support::make_current_gl(kW, kH, &gl), "");
    engine = TownEngine(host, root);
    ASSERT_NE(engine, nullptr);
  }
  void TearDown() override {
    if (engine != nullptr) vx_mapengine_destroy(engine);
  }
  // Whether the workers' task lists empty within the bound.
  bool Idle() {
    return test_support::wait_until([&] {
      return engine->GetLoaderManager()->Idle() && engine->GetExpansionManager()->Idle();
    });
  }
  std::unique_ptr<platform::gl::offscreen_context> gl;
  test_support::temp_dir root;
  FrameHost host;
  GLMapper* engine = nullptr;
};

TEST_F(LabelledFrameThreads, AllDrawnComesWithTheRoadNamesDrawn) {
  struct Seen {
    GLMapper* engine;
    int stages = 0, roadNames = -1;
    bool textsWaiting = true;
  } seen{engine};
  vx_mapengine_set_fn_renderer(
      engine,
      [](void* c, int stage) {
        auto* s = static_cast<Seen*>(c);
        if (stage != kStageAllDrawn) return;
        ++s->stages;
        TgRenderContext* context = s->engine->GetRenderContext();
        s->roadNames = 0;
        for (const auto& item : context->labelsManager->Placed()) s->roadNames += item->kind == kLabelRoadName;
        s->textsWaiting = !context->labelMaker->TextureCache().Required().empty();
      },
      &seen);
  vx_parameter_struct arm{};
  arm.value1 = 1;
  vx_mapengine_setparameter(engine, 2800, &arm);
  for (int frame = 0; frame < 300 && seen.stages == 0; ++frame) {
    vx_mapengine_surface_rendermap(engine);
    EXPECT_TRUE(Idle());
    host.Answer();
  }
  EXPECT_EQ(seen.stages, 1);
  EXPECT_EQ(seen.roadNames, 2);
  EXPECT_FALSE(seen.textsWaiting);
}

TEST_F(LabelledFrameThreads, TheFrameLaysOutAndDrawsTheLabelsOfTheGridsInView) {
  const MapLabelsManager* labels = engine->GetRenderContext()->labelsManager;
  ASSERT_NE(labels, nullptr);
  int settled = 0;
  for (int frame = 0; frame < 300 && settled < 8; ++frame) {
    vx_mapengine_surface_rendermap(engine);
    EXPECT_TRUE(Idle());
    host.Answer();
    EXPECT_TRUE(Idle());
    const bool quiet = engine->GetLoaderManager()->GetTaskList()->ResultSize() == 0 &&
                       engine->GetExpansionManager()->GetTaskList()->ResultSize() == 0;
    settled = !labels->Placed().empty() && quiet && host.glyphs > 0 ? settled + 1 : 0;
  }
  EXPECT_EQ(settled, 8);
  // Both road names in view (the standard map grids are a level coarser, so
  // their POIs fall outside it).
  int roadNames = 0;
  for (const auto& item : labels->Placed()) roadNames += item->kind == kLabelRoadName;
  EXPECT_EQ(roadNames, 2);
  EXPECT_GE(host.glyphs, 7);  // 长安街 and 西单北大街
  test_support::rgba_image picture{kW, kH, gl->read_pixels()};
  int dark = 0;
  for (size_t i = 0; i < picture.pixels.size(); i += 4)
    dark += picture.pixels[i] < 110 && picture.pixels[i + 1] < 110 && picture.pixels[i + 2] < 110;
  EXPECT_GT(dark, 100);
  if (const char* out = std::getenv("VEXA_LABEL_FRAME_PNG")) test_support::write_png(out, picture);
}

}  // namespace
