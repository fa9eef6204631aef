#include <chrono>
#include <set>
#include <string>

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include "mapengine/base/base_clock.hpp"
#include "mapengine/data/cache/tg_bmp_texture_memory_cache.hpp"
#include "mapengine/data/cache/tg_grid_memory_cache.hpp"
#include "mapengine/data/cache/tg_tmc_grid_memory_cache.hpp"
#include "platform/gl/offscreen_context.hpp"

namespace {

class ManualClock : public telvoran::BaseClock {
 public:
  std::chrono::steady_clock::time_point Now() const override { return {}; }
  std::chrono::system_clock::time_point WallNow() const override {
    return std::chrono::system_clock::time_point(std::chrono::seconds(m_seconds));
  }
  void Sleep(std::chrono::milliseconds) override {}
  int64_t m_seconds = 1700000000;
};

struct Context;

struct Grid {
  std::string key;
  int kind;
  int* gl_released;
  const char* GetKeyStr() const { return key.c_str(); }
  int GetDataType() const { return kind; }
  void DeleteGLBuffer(Context*) { ++*gl_released; }
};

struct Context {};

TEST(TgGridMemoryCache, GrowsPastCapacityAndRemovesOneKindOnly) {
  int released = 0;
  TgGridMemoryCache<Grid, Context> c(2);
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(c.InsertItemWithMaxBufferSize(nullptr, new Grid{"g" + std::to_string(i), i % 2 == 0 ? 0 : 7, &released}));
  }
  EXPECT_EQ(c.Size(), 4);
  c.RemoveByGridType(7);
  EXPECT_EQ(c.Size(), 2);
  EXPECT_EQ(released, 0);  // no render context yet: nothing to release in GL
  EXPECT_NE(c.GetItem(nullptr, "g0", true), nullptr);
  EXPECT_EQ(c.GetItem(nullptr, "g1", true), nullptr);
  Context ctx;
  c.SetRenderContext(&ctx);
  c.RemoveByGridType(0);
  EXPECT_EQ(released, 2);
  EXPECT_EQ(c.Size(), 0);
}

struct TrafficGrid {
  std::string key;
  int32_t version;
  int64_t stamp;
  const char* GetKeyStr() const { return key.c_str(); }
  int32_t GetTrafficVersion() const { return version; }
  int64_t GetTimeStamp() const { return stamp; }
};

TEST(TgTmcGridMemoryCache, StaysWithinCapacityWhileGridsLeaveTheView) {
  ManualClock clock;
  telvoran::SetBaseClock(&clock);
  TrafficVersionCell newest;
  newest.Offer(5);
  TgTmcGridMemoryCache<TrafficGrid> c(3, &newest);
  Context ctx;
  for (int i = 0; i < 10; ++i) {
    c.InsertItemWithMaxBufferSize(nullptr, new TrafficGrid{"r-g" + std::to_string(i) + "-4", 5, clock.m_seconds}, &ctx);
    EXPECT_LE(c.Size(), 3);
  }
  EXPECT_NE(c.GetItem(nullptr, "r-g9-4", false), nullptr);
  EXPECT_EQ(c.GetItem(nullptr, "r-g0-4", false), nullptr);
  // Stale grids go before fresh ones.
  c.InsertItemWithMaxBufferSize(nullptr, new TrafficGrid{"old", 4, clock.m_seconds}, &ctx);
  newest.Offer(6);
  clock.m_seconds += 10;
  c.InsertItemWithMaxBufferSize(nullptr, new TrafficGrid{"fresh", 6, clock.m_seconds}, &ctx);
  EXPECT_EQ(c.GetItem(nullptr, "old", false), nullptr);
  EXPECT_NE(c.GetItem(nullptr, "fresh", false), nullptr);
  clock.m_seconds += 301;
  EXPECT_EQ(c.GetItem(nullptr, "fresh", false), nullptr);
  telvoran::SetBaseClock(nullptr);
}

struct TextureGrid {
  std::string key;
  uint32_t name = 0;
  const char* GetKeyStr() const { return key.c_str(); }
  uint32_t GetTextureName() const { return name; }
  void SetTextureWithBuffer(uint32_t n, const void* pixels) {
    name = n;
    glBindTexture(GL_TEXTURE_2D, n);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  }
};

// The render context's part: which tiles the view requires, and the byte count.
struct TextureContext {
  TgBMPTextureMemoryCache<TextureGrid, TextureContext>* cache = nullptr;
  std::set<std::string> required;
  int64_t bytes = 0;
  void ReleaseGLBitmapResource(bool force) {
    cache->ReleaseTexturesNotRequired(nullptr, force,
                                      [this](const TextureGrid& g) { return required.count(g.key) != 0; });
  }
  void AddTextureBytes(int64_t delta) { bytes += delta; }
};

class TextureCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    m_gl = platform::gl::offscreen_context::create(8, 8, &error);
    ASSERT_NE(m_gl, nullptr) << error;
    ASSERT_TRUE(m_gl->make_current());
  }
  bool Insert(TgBMPTextureMemoryCache<TextureGrid, TextureContext>& c, const std::string& key) {
    auto* g = new TextureGrid{key};
    if (c.InsertItemWithMaxBufferSize(nullptr, m_pixels, 16, g)) return true;
    delete g;
    return false;
  }
  std::unique_ptr<platform::gl::offscreen_context> m_gl;
  uint8_t m_pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 255};
};

TEST_F(TextureCacheTest, AFullPoolReleasesTexturesOutOfViewAndNeverOneInView) {
  TgBMPTextureMemoryCache<TextureGrid, TextureContext> c(3);
  TextureContext ctx;
  ctx.cache = &c;
  c.SetRenderContext(&ctx);
  c.PrepareTextures();
  ctx.required = {"a", "b", "c", "d"};
  ASSERT_TRUE(Insert(c, "a"));
  ASSERT_TRUE(Insert(c, "b"));
  ASSERT_TRUE(Insert(c, "c"));
  EXPECT_EQ(ctx.bytes, 48);
  const uint32_t b_name = c.GetItem(nullptr, "b", true)->name;
  EXPECT_EQ(glIsTexture(b_name), GL_TRUE);
  // Every texture in view: no room, the insertion is refused.
  EXPECT_FALSE(Insert(c, "d"));
  EXPECT_EQ(c.Size(), 3);
  // "b" leaves the view: its texture goes, its slot takes "d".
  ctx.required.erase("b");
  ASSERT_TRUE(Insert(c, "d"));
  EXPECT_EQ(c.GetItem(nullptr, "b", true), nullptr);
  EXPECT_EQ(glIsTexture(b_name), GL_FALSE);
  EXPECT_NE(c.GetItem(nullptr, "a", true), nullptr);
  EXPECT_NE(c.GetItem(nullptr, "c", true), nullptr);
  EXPECT_EQ(c.Pool().UsedCount(), 3);
  EXPECT_EQ(ctx.bytes, 48);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureCacheTest, PreparingAgainKeepsTexturesInUseAndLeaksNoName) {
  TgBMPTextureMemoryCache<TextureGrid, TextureContext> c(2);
  TextureContext ctx;
  ctx.cache = &c;
  c.SetRenderContext(&ctx);
  c.PrepareTextures();
  const uint32_t first = c.Pool().NameAt(0);
  ASSERT_TRUE(Insert(c, "a"));
  EXPECT_EQ(c.GetItem(nullptr, "a", true)->name, first);  // the prepared name, not a new one
  c.PrepareTextures();  // a surface size change
  EXPECT_EQ(c.Pool().NameAt(0), first);
  EXPECT_EQ(c.Pool().UsedCount(), 1);
  EXPECT_EQ(glIsTexture(first), GL_TRUE);
  c.DeleteItem(nullptr, "a", true);
  EXPECT_EQ(glIsTexture(first), GL_FALSE);
  EXPECT_EQ(c.Pool().UsedCount(), 0);
  EXPECT_EQ(ctx.bytes, 0);
  ASSERT_TRUE(Insert(c, "b"));
  EXPECT_NE(c.GetItem(nullptr, "b", true)->name, 0u);
}

}  // namespace
