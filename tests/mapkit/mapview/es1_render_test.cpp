#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "mapengine/render/engine/gl_mapper.hpp"
#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapengine/render/label/label_maker.hpp"
#include "mapengine/render/layer/tg_texture_file.hpp"
#include "mapengine/render/tg_render_context.hpp"
#include "mapkit/mapview/qv_es1_render.hpp"
#include "mapkit/mapview/qv_internal_texture.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "mapkit/services/vexa_core_data_grid_list.hpp"
#include "mapkit/services/vexa_core_data_provider.hpp"
#include "platform/net/reachability.hpp"
#include "tests/mapkit/map_bundle_test.hpp"
#include "tests/mapkit/services/reply_builder.hpp"
#include "tests/support/common/loopback_server.hpp"
#include "tests/support/common/png_golden.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tests/support/common/wait_until.hpp"

namespace {

using namespace mapkit_test;
using test_support::loopback_server;
using test_support::wait_until;

class Recorder : public QVES1RenderDelegate {
 public:
  void render(QVES1Render*, int stage) override { stages.push_back(stage); }
  void willStartLoading() override { ++starts; }
  void didFinishLoadingWithDataSize(long size) override {
    ++finishes;
    lastSize = size;
  }
  void didFailLoadingWithError(const mapkit::Error& e) override {
    ++failures;
    lastError = e.code;
  }
  std::vector<int> stages;  // GL thread only
  std::atomic<int> starts{0}, finishes{0}, failures{0};
  std::atomic<long> lastSize{-1}, lastError{0};
};

// The centre pixel of a frame.
std::array<int, 3> Centre(const platform::graphics::image& img) {
  const std::size_t at = (static_cast<std::size_t>(img.height / 2) * img.width + img.width / 2) * 4;
  return {img.rgba[at], img.rgba[at + 1], img.rgba[at + 2]};
}

class QVES1RenderThreads : public MapBundleTest {};

TEST_F(QVES1RenderThreads, WithoutTheResourceBundleThereIsNoHostAndTheErrorSaysWhy) {
  QVResources::sharedResources().setBundlePath("");
  std::string error;
  EXPECT_FALSE(QVES1Render::create(64, 48, &error));
  EXPECT_NE(error.find("Vexa.bundle was not found"), std::string::npos) << error;
  EXPECT_NE(error.find("VEXA_RESOURCE_DIR"), std::string::npos) << error;
  EXPECT_FALSE(QVES1Render::create(64, 48));
}

TEST_F(QVES1RenderThreads, DrawsTheBuiltInGroundOfEachLook) {
  std::string error;
  std::unique_ptr<QVES1Render> r = QVES1Render::create(64, 48, &error);
  ASSERT_TRUE(r) << error;
  Recorder rec;
  r->setDelegate(&rec);
  r->render();
  ASSERT_FALSE(rec.stages.empty());
  EXPECT_EQ(rec.stages.front(), 0);
  EXPECT_NE(std::find(rec.stages.begin(), rec.stages.end(), 5), rec.stages.end());
  // The standard sheet's ground, then the night sheet's after the update.
  std::array<int, 3> day = Centre(r->readFrame());
  EXPECT_NEAR(day[0], 0xF2, 2);
  EXPECT_NEAR(day[1], 0xEF, 2);
  EXPECT_NEAR(day[2], 0xE9, 2);
  QVInternalTextureArgument night;
  night.mapType = 1;
  r->updateInternalTextureWithArgument(night);
  r->render();
  r->render();
  std::array<int, 3> dark = Centre(r->readFrame());
  EXPECT_NEAR(dark[0], 0x1F, 2);
  EXPECT_NEAR(dark[1], 0x24, 2);
  EXPECT_NEAR(dark[2], 0x30, 2);
  // A disabled host draws no frame, so the snapshot stays asked for.
  r->takeSnapshotOnNextFrame();
  r->setRenderDisabled(true);
  EXPECT_TRUE(r->renderDisabled());
  const long presented = r->framesPresented();
  r->render();
  EXPECT_EQ(r->framesPresented(), presented);
  EXPECT_TRUE(r->snapshotEnabled());
  EXPECT_FALSE(r->snapshotImage());
  r->setRenderDisabled(false);
  r->render();
  EXPECT_FALSE(r->snapshotEnabled());
  std::optional<platform::graphics::image> shot = r->snapshotImage();
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->width, 64);
  EXPECT_FALSE(r->snapshotImage());  // handed out once
  r->setDelegate(nullptr);
}

// The bundle ships the road drawables' own texture files, and the feed puts
// them into the slots the road drawables sample.
TEST_F(QVES1RenderThreads, BundleRoadTexturesReachTheRoadSlots) {
  auto read = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::pair<const char*, int> files[] = {{"roadarrow", kTexRoadArrow},
                                               {"lineround", kTexWideLine},
                                               {"dash", kTexDash34},
                                               {"dash_tq", kTexDash891112},
                                               {"dash_cd", kTexDash5}};
  for (const auto& [name, slot] : files) {
    const std::string shipped =
        read(test_support::source_path(std::string("mapkit/resources/Vexa.bundle/Vexa3D.bundle/") + name + ".data"));
    EXPECT_EQ(shipped, read(test_support::source_path(std::string("mapengine/render/layer/textures/") + name + ".data")))
        << name;
    TgTextureImage image;
    EXPECT_EQ(TgReadTextureFile(reinterpret_cast<const uint8_t*>(shipped.data()), shipped.size(), &image),
              kTextureFileOk)
        << name;
  }
  std::unique_ptr<QVES1Render> r = QVES1Render::create(32, 32);
  ASSERT_TRUE(r);
  r->render();
  ASSERT_NE(r->mapEngine(), nullptr);
  const TgRenderContext* c = r->mapEngine()->GetRenderContext();
  ASSERT_NE(c, nullptr);
  for (const auto& [name, slot] : files) EXPECT_NE(c->textures[slot], 0u) << name;
}

TEST_F(QVES1RenderThreads, EditsOfTheWorkingProjectionReachTheEngineAtTheNextFrame) {
  std::unique_ptr<QVES1Render> r = QVES1Render::create(64, 48);
  ASSERT_TRUE(r);
  r->render();
  vx_projection* p = r->projection();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(r->projection(), p);  // kept until the frame starts
  vx_projection_set_mapzoomer(p, 12.0f);
  vx_projection_set_mapangle(p, 30.0f);
  r->render();
  EXPECT_NEAR(vx_projection_get_mapzoomer(vx_mapengine_get_mapstate(r->mapEngine())), 12.0f, 1e-3);
  // A reload drops edits not yet handed over, and the next frame makes a new engine.
  vx_projection_set_mapzoomer(r->projection(), 9.0f);
  r->reconstructMapEngine();
  EXPECT_EQ(r->mapEngine(), nullptr);
  EXPECT_EQ(r->projection(), nullptr);
  r->render();
  ASSERT_NE(r->mapEngine(), nullptr);
  EXPECT_GT(r->mapLenForPixelLen(100), 0.0);
}

// "All drawn" holds for the camera it was reported for: a camera edit
// handed to the engine clears it until the engine reports it again.
TEST_F(QVES1RenderThreads, AllDrawnGoesWhenTheCameraMoves) {
  std::unique_ptr<QVES1Render> r = QVES1Render::create(64, 48);
  ASSERT_TRUE(r);
  r->render();
  r->renderMap(kStageAllDrawn);
  EXPECT_TRUE(r->allDrawn());
  // A frame without a camera change, and one whose edits leave the camera
  // as it is, keep it.
  r->render();
  vx_projection* p = r->projection();
  vx_projection_set_mapzoomer(p, vx_projection_get_mapzoomer(p));
  r->render();
  EXPECT_TRUE(r->allDrawn());
  vx_projection_set_mapzoomer(r->projection(), 12.0f);
  r->render();
  EXPECT_FALSE(r->allDrawn());  // no grids here, so it does not come back
}

TEST_F(QVES1RenderThreads, HandOverWithoutAnEngineLeavesThePresets) {
  std::unique_ptr<QVES1Render> r = QVES1Render::create(32, 32);
  ASSERT_TRUE(r);
  r->reconstructMapEngine();
  const Bytes payload = Payload("0123", "x");
  r->putMapDataWithDataType(0, payload.data(), static_cast<int>(payload.size()));
  int result = 7, length = 9;
  std::uint8_t tag[256] = {};
  r->getTmcDataFromCacheWithKey("0123", true, false, &result, tag, &length);
  EXPECT_EQ(result, 7);
  EXPECT_EQ(length, 9);
}

TEST_F(QVES1RenderThreads, TrafficFetchedOverHttpReachesTheEngineCache) {
  loopback_server server([](httplib::Server& s, loopback_server&) {
    s.Get("/ws/mps/rtt", [](const httplib::Request& rq, httplib::Response& res) {
      const std::string name = rq.get_param_value("mesh");
      std::string data = "\x02v7";
      data += std::string("\x10\x00\x00\x00", 4);
      data += "traffic";
      res.set_content(AsText(MapReply(0, {Record(Payload(name, data))})), "application/octet-stream");
    });
  });
  platform::net::set_reachability_flags(platform::net::kReachReachable);
  std::unique_ptr<QVES1Render> r = QVES1Render::create(32, 32);
  ASSERT_TRUE(r);
  Recorder rec;
  r->setDelegate(&rec);
  r->provider().setBaseServer(server.url("/"));
  vx_maptile_struct tile{};
  std::strcpy(tile.name, "02301");
  r->mapDataRequired(4, &tile, 1);
  ASSERT_TRUE(wait_until([&] { return rec.finishes.load() == 1; }));
  int result = -1, length = 0;
  std::uint8_t tag[256] = {};
  r->getTmcDataFromCacheWithKey("02301", true, false, &result, tag, &length);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(tag), static_cast<std::size_t>(length)), "v7");
  EXPECT_EQ(rec.starts.load(), 1);
  r->setDelegate(nullptr);
  platform::net::set_reachability_flags(std::nullopt);
}

TEST_F(QVES1RenderThreads, TeardownWithADownloadUnderWayHandsNothing) {
  loopback_server server([](httplib::Server& s, loopback_server& self) {
    s.Get(R"(/ws/mps/.*)", [&self](const httplib::Request& rq, httplib::Response& res) {
      self.hold();
      res.set_content(AsText(MapReply(0, {Record(Payload(rq.get_param_value("mesh"), "VMP4"))})), "x/y");
    });
  });
  platform::net::set_reachability_flags(platform::net::kReachReachable);
  {
    std::unique_ptr<QVES1Render> r = QVES1Render::create(32, 32);
    ASSERT_TRUE(r);
    r->provider().setBaseServer(server.url("/"));
    vx_maptile_struct tile{};
    std::strcpy(tile.name, "0230");
    r->mapDataRequired(0, &tile, 1);
    ASSERT_TRUE(wait_until([&] { return server.holding() == 1; }));
  }
  server.release();
  EXPECT_TRUE(wait_until([] { return VexaCoreDataGridList::sharedGridlist().count() == 0; }));
  platform::net::set_reachability_flags(std::nullopt);
}

TEST_F(QVES1RenderThreads, DataRootThatDoesNotFitIsRefused) {
  QVResources::sharedResources().setCoreBasePath((root / std::string(100, 'a') / std::string(100, 'b') / std::string(60, 'c')).string());
  std::string error;
  EXPECT_FALSE(QVES1Render::create(16, 16, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace

namespace {

// The engine asks the host for glyphs and widths: the host's glyph renderer
// draws them on the font queue and hands each glyph over before it returns;
// the glyph cache is keyed by the renderer's font name.
TEST_F(QVES1RenderThreads, GlyphsComeFromTheHostGlyphRenderer) {
  std::unique_ptr<QVES1Render> r = QVES1Render::create(32, 32);
  ASSERT_TRUE(r);
  GLMapper* engine = r->mapEngine();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(std::string(engine->GetEnv().fontSignature).rfind("DejaVu", 0), 0u) << engine->GetEnv().fontSignature;
  TgRenderContext* context = engine->GetRenderContext();
  ASSERT_NE(context->labelMaker, nullptr);
  const uint16_t codes[] = {0x4E2D, 'A'};
  r->labelsRequired(codes, 2);
  EXPECT_TRUE(context->labelMaker->GlyphCache().IsCharFontExisted(0x4E2D));
  EXPECT_TRUE(context->labelMaker->GlyphCache().IsCharFontExisted('A'));
  // One cell of the cell size squared, with the glyph's coverage in it.
  const int side = context->labelMaker->CellSize();
  const std::uint8_t* cell = r->getCharBitmap('A');
  ASSERT_NE(cell, nullptr);
  int covered = 0;
  for (int i = 0; i < side * side; ++i) covered += cell[i] > 128;
  EXPECT_GT(covered, side);
  EXPECT_LT(covered, side * side / 2);
  uint8_t widths[2] = {};
  r->requireCharWidths(codes, 2, context->labelMaker->CellSize(), widths);
  EXPECT_GT(widths[0], widths[1]);
  EXPECT_GT(widths[1], 0);
}

// The answers of the slots the engine never calls, reached through the
// slots as the host set them.
TEST_F(QVES1RenderThreads, AsciiWidthsAndDownloadEndsAnswerThroughTheEngineSlots) {
  std::unique_ptr<QVES1Render> r = QVES1Render::create(32, 32);
  ASSERT_TRUE(r);
  Recorder told;
  r->setDelegate(&told);
  const vx_mapengine_callbacks& slots = r->mapEngine()->callbacks;
  ASSERT_NE(slots.getasciicharwidths.fn, nullptr);
  ASSERT_NE(slots.downloaddata.fn, nullptr);
  ASSERT_NE(slots.networkactivitychange.fn, nullptr);

  // Four times the font size, as its low byte, in all 256 entries.
  const struct {
    int fontSize;
    unsigned char width;
  } sizes[] = {{12, 48}, {63, 252}, {64, 0}, {70, 24}, {0, 0}};
  for (const auto& row : sizes) {
    char table[256];
    std::memset(table, 0x5A, sizeof table);
    slots.getasciicharwidths.fn(slots.getasciicharwidths.context, table, row.fontSize);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(static_cast<unsigned char>(table[i]), row.width) << row.fontSize << " " << i;
  }
  slots.getasciicharwidths.fn(slots.getasciicharwidths.context, nullptr, 12);  // no table: nothing

  // Flag 0 is a finished download whatever else comes; a failure needs an
  // error to be told.
  const struct {
    int flag, size, error;
    int finishes, failures;
    long size_told, error_told;
  } ends[] = {
      {0, 500, 0, 1, 0, 500, 0},
      {0, 700, -1001, 2, 0, 700, 0},
      {1, 0, -1001, 2, 1, 700, -1001},
      {3, 0, 0, 2, 1, 700, -1001},
  };
  for (const auto& row : ends) {
    slots.downloaddata.fn(slots.downloaddata.context, row.flag, 0x1234, row.size, row.error);
    EXPECT_EQ(told.finishes.load(), row.finishes) << row.flag << " " << row.error;
    EXPECT_EQ(told.failures.load(), row.failures) << row.flag << " " << row.error;
    EXPECT_EQ(told.lastSize.load(), row.size_told);
    EXPECT_EQ(told.lastError.load(), row.error_told);
  }

  // A network activity change tells of a start only when it is on.
  slots.networkactivitychange.fn(slots.networkactivitychange.context, 0);
  EXPECT_EQ(told.starts.load(), 0);
  slots.networkactivitychange.fn(slots.networkactivitychange.context, 1);
  EXPECT_EQ(told.starts.load(), 1);
  r->setDelegate(nullptr);
}

}  // namespace
