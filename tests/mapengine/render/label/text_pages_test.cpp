// Label texts on shared texture pages: the shelf packing of their
// rectangles, the cache's choice between a page and a texture of a text's
// own, room given back and taken again, and a text drawn from a page
// against the same text drawn from a texture of its own.

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "mapengine/render/label/label_desc.hpp"
#include "mapengine/render/label/label_maker.hpp"
#include "platform/gl/offscreen_context.hpp"

namespace {

bool RectsOverlap(const TextPagePacker::Rect& a, const TextPagePacker::Rect& b) {
  return a.page == b.page && a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Each case runs its steps on a fresh packer of 64 x 64 pages: a step
// allocates w x h (and expects the page and corner), or gives back the
// rectangle of an earlier step.
TEST(TextPages, ShelfPacking) {
  struct Step {
    int w, h;
    int page, x, y;
    int freeStep = -1;  // >= 0: give back that step's rectangle instead
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"side by side on a shelf, then a new shelf",
       {{20, 10, 0, 0, 0}, {20, 10, 0, 20, 0}, {20, 10, 0, 40, 0}, {20, 10, 0, 0, 10}, {4, 10, 0, 60, 0}}},
      {"a much taller rectangle opens its own shelf; a little shorter one shares",
       {{10, 10, 0, 0, 0}, {10, 20, 0, 0, 10}, {10, 18, 0, 10, 10}, {10, 9, 0, 10, 0}, {10, 4, 0, 0, 30}}},
      {"whole page, exactly", {{64, 64, 0, 0, 0}}},
      {"a full page: the next on a new page", {{64, 64, 0, 0, 0}, {1, 1, 1, 0, 0}, {63, 1, 1, 1, 0}}},
      {"no room left on a shelf's row nor under it: a new page",
       {{40, 40, 0, 0, 0}, {30, 24, 0, 0, 40}, {30, 24, 0, 30, 40}, {30, 30, 1, 0, 0}}},
      {"bigger than a page, or empty: no room", {{65, 1, -1, 0, 0}, {1, 65, -1, 0, 0}, {0, 5, -1, 0, 0}}},
      {"room given back is taken again",
       {{30, 10, 0, 0, 0}, {30, 10, 0, 30, 0}, {0, 0, 0, 0, 0, 0}, {20, 10, 0, 0, 0}, {10, 10, 0, 20, 0},
        {4, 10, 0, 60, 0}, {5, 10, 0, 0, 10}}},
      {"neighbours given back join into one span",
       {{20, 8, 0, 0, 0}, {20, 8, 0, 20, 0}, {20, 8, 0, 40, 0}, {0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0},
        {40, 8, 0, 0, 0}}},
      {"emptied top shelves go back to the page for any height",
       {{64, 32, 0, 0, 0}, {64, 32, 0, 0, 32}, {64, 32, 1, 0, 0}, {0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0},
        {64, 64, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextPagePacker packer(64);
    std::vector<TextPagePacker::Rect> got;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE(i);
      if (s.freeStep >= 0) {
        packer.Free(got[static_cast<size_t>(s.freeStep)]);
        got.emplace_back();
        continue;
      }
      const TextPagePacker::Rect r = packer.Allocate(s.w, s.h);
      EXPECT_EQ(r.page, s.page);
      if (s.page >= 0) {
        EXPECT_EQ(r.x, s.x);
        EXPECT_EQ(r.y, s.y);
        EXPECT_EQ(r.w, s.w);
        EXPECT_GE(r.h, s.h);
      }
      got.push_back(r);
    }
  }
}

// Many rectangles of mixed sizes taken and given back: none leaves its page
// or overlaps another, and after all are given back a page is whole again.
TEST(TextPages, PackingNeverOverlaps) {
  TextPagePacker packer(256);
  std::vector<TextPagePacker::Rect> live;
  uint32_t seed = 12345;
  auto next = [&](int n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % static_cast<uint32_t>(n));
  };
  for (int round = 0; round < 2000; ++round) {
    if (live.size() > 40 || (!live.empty() && next(3) == 0)) {
      const size_t k = static_cast<size_t>(next(static_cast<int>(live.size())));
      packer.Free(live[k]);
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
      continue;
    }
    const TextPagePacker::Rect r = packer.Allocate(2 + next(120), 2 + next(60));
    ASSERT_GE(r.page, 0);
    ASSERT_GE(r.x, 0);
    ASSERT_GE(r.y, 0);
    ASSERT_LE(r.x + r.w, 256);
    ASSERT_LE(r.y + r.h, 256);
    for (const TextPagePacker::Rect& o : live) ASSERT_FALSE(RectsOverlap(r, o)) << round;
    live.push_back(r);
  }
  // About two pages' worth is live at a time; shelves of set heights leave
  // some room between them.
  EXPECT_LE(packer.PageCount(), 8);
  for (const TextPagePacker::Rect& r : live) packer.Free(r);
  for (int p = 0; p < packer.PageCount(); ++p) EXPECT_EQ(packer.UsedArea(p), 0);
  EXPECT_EQ(packer.Allocate(256, 256).page, 0);
}

LabelDesc PageText(uint32_t hash, int bitmapW, int bitmapH, float ratioW, float ratioH) {
  LabelDesc d;
  d.hashCode = hash;
  d.bitmapWidth = static_cast<uint16_t>(bitmapW);
  d.bitmapHeight = static_cast<uint16_t>(bitmapH);
  d.widthRatio = ratioW;
  d.heightRatio = ratioH;
  return d;
}

// A text on a page has its rectangle's coordinates, one texel in; one
// larger than a page keeps a texture of its own with its ratios.
TEST(TextPages, CacheCoordinates) {
  CTextTextureCache cache(false);
  const std::vector<uint8_t> pixels(2048 * 64 * 4, 0);
  LabelDesc a = PageText(1, 64, 64, 40.0f / 64, 48.0f / 64);
  LabelDesc b = PageText(2, 32, 64, 1.0f, 48.0f / 64);
  LabelDesc big = PageText(3, 2048, 64, 1500.0f / 2048, 48.0f / 64);
  const uint32_t pa = cache.GenTextTexture(a, pixels.data(), 64, 64);
  const uint32_t pb = cache.GenTextTexture(b, pixels.data(), 32, 64);
  const uint32_t own = cache.GenTextTexture(big, pixels.data(), 2048, 64);
  ASSERT_NE(pa, 0u);
  EXPECT_EQ(pa, pb);
  EXPECT_NE(own, pa);
  EXPECT_EQ(cache.PageCount(), 1);
  const float page = CTextTextureCache::kPageSize;
  TextTextureRef ra, rb, rbig;
  ASSERT_TRUE(cache.GetTextTexture(&a, &ra));
  ASSERT_TRUE(cache.GetTextTexture(&b, &rb));
  ASSERT_TRUE(cache.GetTextTexture(&big, &rbig));
  EXPECT_FLOAT_EQ(ra.s0, 1 / page);
  EXPECT_FLOAT_EQ(ra.t0, 1 / page);
  EXPECT_FLOAT_EQ(ra.s1, 41 / page);
  EXPECT_FLOAT_EQ(ra.t1, 49 / page);
  EXPECT_FLOAT_EQ(rb.s0, 43 / page);  // after a's 40 texels and two borders
  EXPECT_FLOAT_EQ(rb.s1, 75 / page);
  EXPECT_EQ(rbig.name, own);
  EXPECT_FLOAT_EQ(rbig.s0, 0);
  EXPECT_FLOAT_EQ(rbig.t0, 0);
  EXPECT_FLOAT_EQ(rbig.s1, 1500.0f / 2048);
  EXPECT_FLOAT_EQ(rbig.t1, 48.0f / 64);
  EXPECT_EQ(cache.GetTextTextureIndex(&a), pa);
}

// Texts no placed label uses give their room back when the cache is full:
// thousands of texts pass through while the records stay within the
// cache's limit and their rectangles on the first page.
TEST(TextPages, EvictedRoomIsReused) {
  struct InUse : LabelUseQuery {
    uint32_t from = 0;  // hash codes from here on are in use
    bool IsDescInUse(const SimpleLabelDesc& d) const override { return d.hashCode >= from; }
  } use;
  CTextTextureCache cache(false);
  cache.SetUseQuery(&use);
  const std::vector<uint8_t> pixels(128 * 64 * 4, 0);
  for (uint32_t i = 1; i <= 3000; ++i) {
    // The 20 newest are in use when the cache fills up.
    use.from = i > 20 ? i - 20 : 0;
    LabelDesc d = PageText(i, 128, 64, (30.0f + static_cast<float>(i % 50)) / 128, 48.0f / 64);
    ASSERT_NE(cache.GenTextTexture(d, pixels.data(), 128, 64), 0u);
  }
  EXPECT_EQ(cache.Capacity(), CTextTextureCache::kInitialCapacity);
  EXPECT_LE(cache.Count(), CTextTextureCache::kInitialCapacity);
  EXPECT_EQ(cache.PageCount(), 1);
  LabelDesc newest = PageText(3000, 128, 64, 0, 0);
  TextTextureRef ref;
  EXPECT_TRUE(cache.GetTextTexture(&newest, &ref));
  LabelDesc old = PageText(5, 128, 64, 0, 0);
  EXPECT_FALSE(cache.GetTextTexture(&old, &ref));
  cache.Reset();
  EXPECT_EQ(cache.Packer().UsedArea(0), 0);
}

// The same text drawn (turned, shrunk and enlarged, over a background) from
// its rectangle on a page and from a texture of its own, as it was drawn
// before texts shared pages, gives the same pixels.
TEST(TextPages, PageDrawsAsOwnTexture) {
  constexpr int kW = 160, kH = 120;
  std::string error;
  auto gl = platform::gl::offscreen_context::create(kW, kH, &error);
  ASSERT_NE(gl, nullptr) << error;
  ASSERT_TRUE(gl->make_current());
  struct Case {
    int bw, bh;
    int textW, textH;
  };
  // Texts narrower than their bitmap, as wide as it (its repeat reads the
  // first column right of the last), and as tall as it.
  const Case cases[] = {{64, 64, 43, 48}, {32, 64, 32, 48}, {64, 16, 40, 16}, {16, 16, 11, 16}};
  struct Pose {
    float scaleW, scaleH, angle;
  };
  const Pose poses[] = {{1, 1, 0}, {1, 1, 33}, {0.6f, 0.6f, 200}, {1.7f, 1.7f, -75}, {0.45f, 1.3f, 91}};
  CTextTextureCache cache(true);
  // Something on the page before, so the texts do not sit at its corner.
  {
    const std::vector<uint8_t> other(8 * 8 * 4, 200);
    cache.GenTextTexture(PageText(999, 8, 8, 5.0f / 8, 1.0f), other.data(), 8, 8);
  }
  glViewport(0, 0, kW, kH);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrthof(0, kW, kH, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnable(GL_TEXTURE_2D);
  uint32_t hash = 1;
  for (const Case& c : cases) {
    // Pixels of every colour and coverage up to the bitmap's edges: glyph
    // coverage on the text's rows and columns, halo colour at no coverage
    // beyond them, as composed bitmaps are.
    std::vector<uint8_t> rgba(static_cast<size_t>(c.bw) * c.bh * 4);
    uint32_t seed = 77u + hash;
    for (int y = 0; y < c.bh; ++y) {
      for (int x = 0; x < c.bw; ++x) {
        uint8_t* p = &rgba[(static_cast<size_t>(y) * c.bw + x) * 4];
        seed = seed * 1664525u + 1013904223u;
        const bool text = x < c.textW && y < c.textH;
        p[0] = static_cast<uint8_t>(seed >> 24);
        p[1] = static_cast<uint8_t>(seed >> 16);
        p[2] = static_cast<uint8_t>(seed >> 8);
        p[3] = text ? static_cast<uint8_t>(seed >> 3) : 0;
      }
    }
    const float rw = static_cast<float>(c.textW) / c.bw, rh = static_cast<float>(c.textH) / c.bh;
    LabelDesc d = PageText(hash++, c.bw, c.bh, rw, rh);
    cache.GenTextTexture(d, rgba.data(), c.bw, c.bh);
    TextTextureRef page;
    ASSERT_TRUE(cache.GetTextTexture(&d, &page));
    ASSERT_GT(page.s0, 0.0f);
    GLuint own = 0;
    glGenTextures(1, &own);
    glBindTexture(GL_TEXTURE_2D, own);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, c.bw, c.bh, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    TextTextureRef alone;
    alone.name = own;
    alone.s1 = rw;
    alone.t1 = rh;
    for (const Pose& pose : poses) {
      SCOPED_TRACE(testing::Message() << c.bw << "x" << c.bh << " text " << c.textW << "x" << c.textH << " angle "
                                      << pose.angle);
      const float w = pose.scaleW * static_cast<float>(c.textW), h = pose.scaleH * static_cast<float>(c.textH);
      auto draw = [&](const TextTextureRef& t) {
        glClearColor(0.3f, 0.5f, 0.7f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        const float a = pose.angle * 3.141592f / 180.0f, cs = std::cos(a), sn = std::sin(a);
        const float corners[4][2] = {{-w / 2, h / 2}, {w / 2, h / 2}, {w / 2, -h / 2}, {-w / 2, -h / 2}};
        float xy[8];
        for (int i = 0; i < 4; ++i) {
          xy[2 * i] = kW / 2.0f + 0.3f + corners[i][0] * cs - corners[i][1] * sn;
          xy[2 * i + 1] = kH / 2.0f + 0.2f + corners[i][0] * sn + corners[i][1] * cs;
        }
        const float st[8] = {t.s0, t.t1, t.s1, t.t1, t.s1, t.t0, t.s0, t.t0};
        glBindTexture(GL_TEXTURE_2D, t.name);
        glColor4f(1, 1, 1, 0.9f);
        glVertexPointer(2, GL_FLOAT, 0, xy);
        glTexCoordPointer(2, GL_FLOAT, 0, st);
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
        std::vector<uint8_t> out(static_cast<size_t>(kW) * kH * 4);
        glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        return out;
      };
      const std::vector<uint8_t> fromPage = draw(page), fromOwn = draw(alone);
      int worst = 0;
      size_t differ = 0;
      for (size_t i = 0; i < fromPage.size(); ++i) {
        const int diff = std::abs(fromPage[i] - fromOwn[i]);
        worst = std::max(worst, diff);
        differ += diff != 0 ? 1 : 0;
      }
      // Texture coordinates a page's size apart round the filter's weights
      // a little differently: a value of 1 in a few channels.
      EXPECT_LE(worst, 1);
      EXPECT_LE(differ, 16u);
    }
    glDeleteTextures(1, &own);
  }
  EXPECT_EQ(cache.PageCount(), 1);
}

}  // namespace
