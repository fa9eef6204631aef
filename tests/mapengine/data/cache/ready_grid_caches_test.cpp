/*
 * Runs the vector, traffic and raster grid caches and compares the bytes counted by a
 * TgRenderContext with what should still be cached. Grids go in through
 * InsertItemWithMaxBufferSize and leave by key, by kind, by Reset, by the frame's reference set or
 * with the engine, and the count has to fall by exactly their bytes. Lookups build the full key by
 * hand from a grid's name and numbers, so they depend on the key form of each cache. The raster
 * tests also make a GL context current, since they ask GL itself whether a texture still exists.
 */
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include "mapengine/base/base_clock.hpp"
#include "mapengine/data/core/vmap_engine.hpp"
#include "mapengine/render/tg_grid.hpp"
#include "mapengine/render/tg_render_context.hpp"
#include "mapengine/render/tg_texture_grid.hpp"
#include "mapengine/render/tg_tmc_grid.hpp"
#include "platform/gl/offscreen_context.hpp"
#include "tests/support/mapengine/engine/gl_engine.hpp"

namespace {

// A non-empty grid of `kind` under the reference grid "302" holding blocks of
// the given sizes, counted in `context`.
TgGrid* GridWithBlocks(const std::string& name, int kind, uint32_t vertexBytes, uint32_t indexBytes,
                       TgRenderContext* context) {
  auto* g = new TgGrid(true);
  g->SetGrid("302", name.c_str(), kind, 15);
  // Cleared before the blocks are set: SetGLBlocks gives an empty grid no blocks, so in the other
  // order nothing would be counted.
  g->SetEmpty(false);
  // The second value of each pair is the block's size, so sizes 1000 and 100 add 1100 to the count
  // of the context.
  g->SetGLBlocks(context, {0, vertexBytes}, {0, indexBytes});
  return g;
}

TEST(TgGridMemoryCache, GrowsPastCapacityAndRemovesOnlyTheGivenKindGivingTheirBytesBack) {
  TgRenderContext ctx;
  // A capacity of 2 does not bound this cache: all five grids stay, 5 * 1100 = 5500 bytes, until a
  // removal call takes them out.
  VmapTgGridCache c(2);
  // Removal gives bytes back through this context; a cache that has none leaves the count as it
  // was, as the next test shows.
  c.SetRenderContext(&ctx);
  const int kinds[5] = {0, 8, 7, 8, 1};
  for (int i = 0; i < 5; ++i) {
    // With i % 4 the fifth grid gets the name of the first, ending in 0, so only the kind, 1
    // against 0, keeps their keys apart and lets both stay.
    ASSERT_TRUE(c.InsertItemWithMaxBufferSize(nullptr, GridWithBlocks("12031203120312" + std::to_string(i % 4),
                                                                       kinds[i], 1000, 100, &ctx)));
  }
  EXPECT_EQ(c.Size(), 5);
  EXPECT_EQ(ctx.GetGLBytesInUse(), 5 * 1100);

  // Kinds 0, 8, 7, 8, 1 were inserted in that order, so the grids whose names end in 1 and 3 leave
  // and 2 * 1100 bytes go back.
  c.RemoveByGridType(8);
  EXPECT_EQ(c.Size(), 3);
  EXPECT_EQ(ctx.GetGLBytesInUse(), 3 * 1100);
  EXPECT_NE(c.GetItem(nullptr, "302-120312031203120-0-15", true), nullptr);
  EXPECT_EQ(c.GetItem(nullptr, "302-120312031203121-8-15", true), nullptr);
  EXPECT_EQ(c.GetItem(nullptr, "302-120312031203123-8-15", true), nullptr);
  EXPECT_NE(c.GetItem(nullptr, "302-120312031203120-1-15", true), nullptr);

  c.DeleteItem(nullptr, "302-120312031203122-7-15", true);
  EXPECT_EQ(ctx.GetGLBytesInUse(), 2 * 1100);
  c.Reset();
  EXPECT_EQ(ctx.GetGLBytesInUse(), 0);
}

TEST(TgGridMemoryCache, EmptyGridsAndGridsWithoutContextCountNothing) {
  TgRenderContext ctx;
  auto* empty = new TgGrid(true);
  empty->SetGrid("302", "1203120312031203", 0, 15);
  empty->SetGLBlocks(&ctx, {0, 500}, {0, 50});  // an empty grid takes no blocks
  EXPECT_EQ(ctx.GetGLBytesInUse(), 0);
  EXPECT_EQ(empty->GetVertexBlock().size, 0u);

  VmapTgGridCache c(4);
  ASSERT_TRUE(c.InsertItemWithMaxBufferSize(nullptr, empty));
  TgGrid* full = GridWithBlocks("1203120312031202", 0, 64, 32, &ctx);
  // Blocks taken again replace the first ones instead of counting twice.
  full->SetGLBlocks(&ctx, {128, 640}, {64, 320});
  // 640 + 320 = 960. If the first blocks were still counted, their 64 + 32 would make it 1056.
  EXPECT_EQ(ctx.GetGLBytesInUse(), 960);
  ASSERT_TRUE(c.InsertItemWithMaxBufferSize(nullptr, full));
  c.Reset();  // no render context yet: the blocks are not given back
  EXPECT_EQ(ctx.GetGLBytesInUse(), 960);
}

TEST(TgGridMemoryCache, ReleaseKeepsExactlyTheGridsOfTheReferenceSet) {
  VmapEngine* e = vmap_map_create(nullptr);
  // Has to outlive the engine: destroying the engine still lowers the byte count kept here.
  TgRenderContext ctx;
  ctx.Init(e);
  vmap_map_setRenderContext(e, &ctx);
  const char* names[4] = {"120312031203120", "120312031203121", "120312031203122", "120312031203123"};
  for (int i = 0; i < 4; ++i) {
    // Names ending in 0 and 1 get kind 0, those ending in 2 and 3 kind 7. Each grid counts 10 + 1
    // bytes, 44 in all.
    ASSERT_TRUE(e->tgGridCache->InsertItemWithMaxBufferSize(e, GridWithBlocks(names[i], i < 2 ? 0 : 7, 10, 1, &ctx)));
  }
  // The frame lists two of them (and one grid that is not cached).
  e->tilesMgr->GetMapTilesWithType(0)->Add(names[1], 0, kGridReady);
  e->tilesMgr->GetMapTilesWithType(7)->Add(names[2], 7, kGridReady);
  e->tilesMgr->GetMapTilesWithType(7)->Add("120312031203000", 7, kGridMissing);
  ctx.ResetReferenceGridList();
  // Collects the listed tiles of both kinds under keys of name and kind alone, without the "302"
  // and "15" of the cache's keys. The missing grid is listed as well, which makes three keys for
  // two cached grids.
  ctx.SetReferenceGridList(e);
  EXPECT_EQ(ctx.ReferenceGridCount(), 3u);
  EXPECT_TRUE(ctx.IsReferenceGridKey("120312031203121-0"));

  // The grids ending in 0 and 3 are not in the set and go; the two that stay count 2 * 11 = 22
  // bytes.
  ctx.ReleaseNoRequiredGLBufferData(e);
  EXPECT_EQ(e->tgGridCache->Size(), 2);
  EXPECT_EQ(ctx.GetGLBytesInUse(), 22);
  EXPECT_NE(e->tgGridCache->GetItem(e, "302-120312031203121-0-15", true), nullptr);
  EXPECT_NE(e->tgGridCache->GetItem(e, "302-120312031203122-7-15", true), nullptr);

  // Destroying the engine gives the remaining blocks back.
  vmap_map_destory(e);
  EXPECT_EQ(ctx.GetGLBytesInUse(), 0);
}

TEST(TgTmcGridMemoryCache, StaysWithinCapacityAndDropsStaleGridsFirst) {
  telvoran::ManualBaseClock clock;
  // Installed before the time is read, so that the stamps below and the later age checks follow
  // clock.Advance instead of real time.
  telvoran::ScopedBaseClock scoped(clock);
  const int64_t now = VmapGridDataNow();
  TrafficVersionCell newest;
  newest.Offer(5);
  // The cell is passed by address, so it is declared before the cache and outlives it.
  VmapTgTmcGridCache c(3, &newest);
  TgRenderContext ctx;
  auto grid = [](const std::string& name, int32_t version, int64_t stamp) {
    auto* g = new TgTMCGrid;
    g->SetGrid("30201230", name.c_str());
    g->SetTrafficData(version, stamp);
    return g;
  };
  // Unlike the vector cache above, this one never exceeds its capacity of 3: after ten inserts the
  // name ending in 9 is found and the one ending in 0 is gone.
  for (int i = 0; i < 10; ++i) {
    c.InsertItemWithMaxBufferSize(nullptr, grid("12031203120312" + std::to_string(i), 5, now), &ctx);
    EXPECT_LE(c.Size(), 3);
  }
  EXPECT_NE(c.GetItem(nullptr, "30201230-120312031203129-4", false), nullptr);
  EXPECT_EQ(c.GetItem(nullptr, "30201230-120312031203120-4", false), nullptr);

  c.InsertItemWithMaxBufferSize(nullptr, grid("1", 4, now), &ctx);
  newest.Offer(6);
  clock.Advance(std::chrono::seconds(10));
  c.InsertItemWithMaxBufferSize(nullptr, grid("2", 6, now + 10), &ctx);
  EXPECT_EQ(c.GetItem(nullptr, "30201230-1-4", false), nullptr);  // below the newest version
  EXPECT_NE(c.GetItem(nullptr, "30201230-2-4", false), nullptr);
  // The grid was stamped now + 10, where the clock stood when it was inserted, so its age is now
  // 301 s, one past the limit.
  clock.Advance(std::chrono::seconds(301));
  EXPECT_EQ(c.GetItem(nullptr, "30201230-2-4", false), nullptr);  // older than 300 s
}

// Raster textures against a real GL context, through the engine's raster
// cache and a render context that holds the frame's reference set.
class RasterTextureCache : public ::testing::Test {
 protected:
  void SetUp() override {
    // The context comes first because the textures made later need one that is current on this
    // thread.
    ASSERT_EQ(test_support::make_current_gl(8, 8, &m_gl), "");
    m_engine = vmap_map_create(nullptr);
    m_ctx.Init(m_engine);
    vmap_map_setRenderContext(m_engine, &m_ctx);
    // One buffer of the larger size serves both formats; an RGB insert only passes a smaller byte
    // count.
    m_pixels.assign(kTileBytesRGBA, 0x7F);
  }
  void TearDown() override {
    // Destroying the engine also gives back the textures of its raster cache, so the count can be
    // checked only afterwards. m_gl and m_ctx are members and still exist at this point.
    vmap_map_destory(m_engine);
    EXPECT_EQ(m_ctx.GetTextureBytes(), 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  // Replaces the engine's raster cache by one of `capacity` textures.
  VmapBmpTextureCache& Cache(int32_t capacity) {
    // The engine owns whichever cache is stored here, so a reference returned by an earlier call
    // is invalid after this line.
    delete m_engine->bmpTextureCache;
    m_engine->bmpTextureCache = new VmapBmpTextureCache(capacity);
    m_engine->bmpTextureCache->SetRenderContext(&m_ctx);
    m_engine->bmpTextureCache->PrepareTextures();
    return *m_engine->bmpTextureCache;
  }
  // The cache takes ownership of the grid only when the insertion succeeds, so a refused one is
  // deleted here. The key, such as "a-3", has the same form as in InView and Item; otherwise
  // neither would match it.
  bool Insert(const std::string& name, uint32_t bytes = kTileBytesRGBA) {
    auto* g = new TgTextureGrid;
    g->SetGrid(name.c_str(), 3);
    g->SetKey((name + "-3").c_str());
    if (m_engine->bmpTextureCache->InsertItemWithMaxBufferSize(m_engine, m_pixels.data(), bytes, g)) return true;
    delete g;
    return false;
  }
  // Replaces the reference set instead of adding to it, so a name left out of the list is out of
  // view from this call on.
  void InView(std::initializer_list<const char*> names) {
    m_ctx.ResetReferenceGridList();
    for (const char* n : names) m_ctx.AddReferenceGridKey((std::string(n) + "-3").c_str());
  }
  TgTextureGrid* Item(const std::string& name) {
    return m_engine->bmpTextureCache->GetItem(m_engine, (name + "-3").c_str(), true);
  }

  // Declared first and therefore destroyed last, after m_ctx.
  std::unique_ptr<platform::gl::offscreen_context> m_gl;
  VmapEngine* m_engine = nullptr;
  TgRenderContext m_ctx;
  std::vector<uint8_t> m_pixels;
};

TEST_F(RasterTextureCache, AFullPoolReleasesTexturesOutOfViewAndNeverOneInView) {
  VmapBmpTextureCache& c = Cache(3);
  InView({"a", "b", "c", "d"});
  ASSERT_TRUE(Insert("a"));
  ASSERT_TRUE(Insert("b"));
  ASSERT_TRUE(Insert("c", kTileBytesRGB));
  EXPECT_EQ(m_ctx.GetTextureBytes(), 2 * kTileBytesRGBA + kTileBytesRGB);
  // The name is copied out now, because the grid it belongs to can no longer be looked up once "b"
  // is released.
  const uint32_t bName = Item("b")->GetTextureName();
  EXPECT_EQ(glIsTexture(bName), GL_TRUE);
  // Every texture in view: no room, the insertion is refused.
  EXPECT_FALSE(Insert("d"));
  EXPECT_EQ(c.Size(), 3);
  // "b" leaves the view: its texture goes, its slot takes "d".
  InView({"a", "c", "d"});
  ASSERT_TRUE(Insert("d"));
  EXPECT_EQ(Item("b"), nullptr);
  EXPECT_EQ(glIsTexture(bName), GL_FALSE);
  EXPECT_NE(Item("a"), nullptr);
  EXPECT_NE(Item("c"), nullptr);
  EXPECT_EQ(c.Pool().UsedCount(), 3);
  // The same sum as before: an RGBA tile left and an RGBA tile took its slot.
  EXPECT_EQ(m_ctx.GetTextureBytes(), 2 * kTileBytesRGBA + kTileBytesRGB);
}

TEST_F(RasterTextureCache, BelowCapacityNothingIsReleasedUnlessForced) {
  VmapBmpTextureCache& c = Cache(3);
  // Neither tile is in view, but only two of the three slots are used, so the call without force
  // releases nothing.
  InView({});
  ASSERT_TRUE(Insert("a"));
  ASSERT_TRUE(Insert("b"));
  m_ctx.ReleaseGLBitmapResource(false);
  EXPECT_EQ(c.Size(), 2);
  InView({"b"});
  // With force the free slot no longer matters: "a" goes because it is out of view, and "b" stays
  // because it is in view.
  m_ctx.ReleaseGLBitmapResource(true);
  EXPECT_EQ(c.Size(), 1);
  EXPECT_NE(Item("b"), nullptr);
  EXPECT_EQ(m_ctx.GetTextureBytes(), kTileBytesRGBA);
}

TEST_F(RasterTextureCache, PixelsOfAnotherSizeAreRefusedAndKeepTheSlotFree) {
  VmapBmpTextureCache& c = Cache(2);
  // Only the two exact tile sizes are accepted. The last count is larger than m_pixels itself, so
  // the refusal has to come before any pixel is read.
  for (uint32_t bytes : {0u, 16u, kTileBytesRGB - 1, kTileBytesRGBA + 4}) {
    EXPECT_FALSE(Insert("a", bytes)) << bytes;
  }
  // Built by hand because Insert cannot pass null pixels. After the refusal the grid still belongs
  // to the test, which reads its texture name and deletes it.
  auto* g = new TgTextureGrid;
  g->SetGrid("a", 3);
  g->SetKey("a-3");
  EXPECT_FALSE(c.InsertItemWithMaxBufferSize(m_engine, nullptr, kTileBytesRGBA, g));
  EXPECT_EQ(g->GetTextureName(), 0u);
  delete g;
  EXPECT_EQ(c.Size(), 0);
  EXPECT_EQ(c.Pool().UsedCount(), 0);
  EXPECT_EQ(m_ctx.GetTextureBytes(), 0);
  ASSERT_TRUE(Insert("a"));
  EXPECT_EQ(Item("a")->GetByteCount(), kTileBytesRGBA);
}

TEST_F(RasterTextureCache, PreparingAgainKeepsTexturesInUseAndASameKeyReplaces) {
  VmapBmpTextureCache& c = Cache(2);
  // Read before any insertion: Cache has already called PrepareTextures, so the slot has its name
  // while it is still unused.
  const uint32_t first = c.Pool().NameAt(0);
  ASSERT_TRUE(Insert("a"));
  EXPECT_EQ(Item("a")->GetTextureName(), first);  // the prepared name, not a new one
  c.PrepareTextures();                            // a surface size change
  EXPECT_EQ(c.Pool().NameAt(0), first);
  EXPECT_EQ(c.Pool().UsedCount(), 1);
  EXPECT_EQ(glIsTexture(first), GL_TRUE);
  ASSERT_TRUE(Insert("a", kTileBytesRGB));  // the same tile again
  EXPECT_EQ(c.Size(), 1);
  EXPECT_EQ(c.Pool().UsedCount(), 1);
  EXPECT_EQ(m_ctx.GetTextureBytes(), kTileBytesRGB);
  c.DeleteItem(m_engine, "a-3", true);
  EXPECT_EQ(c.Pool().UsedCount(), 0);
  EXPECT_EQ(m_ctx.GetTextureBytes(), 0);
}

}  // namespace
