#include "raz/cross/raster/gtl_canvas.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/raz/cross/raster/raster_fixture.hpp"
#include "tests/support/common/temp_dir.hpp"

namespace {

using raster_test::Canvas;

constexpr uint32_t kWhite = 0xFFFFFF;

// White drawn with alpha a on black: every channel is 255 x a >> 8.
uint32_t Grey(int a) {
  const uint32_t v = static_cast<uint32_t>(255 * a) >> 8;
  return v << 16 | v << 8 | v;
}

TEST(RasterFill, SquareOnWholePixels) {
  Canvas c(40, 40);
  c.Polygon({{10, 10}, {10, 20}, {20, 20}, {20, 10}});
  c.canvas.Render(kWhite, c.filler);
  for (int y = 10; y < 20; ++y) {
    EXPECT_EQ(c.At(10, y), GTL::Blend(0, kWhite, 255)) << "left edge blended at alpha 255, row " << y;
    for (int x = 11; x < 20; ++x) EXPECT_EQ(c.At(x, y), kWhite) << x << "," << y;
    EXPECT_EQ(c.At(20, y), 0u) << "right of the square";
  }
  EXPECT_EQ(c.At(15, 9), 0u);
  EXPECT_EQ(c.At(15, 20), 0u);
  // The other orientation covers the same pixels (non-zero rule).
  Canvas d(40, 40);
  d.Polygon({{10, 10}, {20, 10}, {20, 20}, {10, 20}});
  d.canvas.Render(kWhite, d.filler);
  EXPECT_EQ(d.canvas.PixelCount(), c.canvas.PixelCount());
  EXPECT_TRUE(std::equal(c.canvas.Pixels(), c.canvas.Pixels() + c.canvas.PixelCount(), d.canvas.Pixels()));
}

// Every pixel of an axis-aligned rectangle with fractional edges holds its
// exact covered area (in 1/256 of a pixel): the edge columns as cells, the
// partial top and bottom rows as spans, the inside set to the colour word.
TEST(RasterFill, RectangleEdgesHoldExactCoverage) {
  struct Rect {
    double x0, y0, x1, y1;
  };
  const Rect rects[] = {
      {10.25, 5.75, 30.5, 20.125},
      {3.0625, 2.5, 17.9375, 9.875},
      {0.5, 0.25, 39.75, 29.8125},
  };
  for (const Rect& r : rects) {
    Canvas c(40, 30);
    c.Polygon({{r.x0, r.y0}, {r.x0, r.y1}, {r.x1, r.y1}, {r.x1, r.y0}});
    c.canvas.Render(kWhite, c.filler);
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 40; ++x) {
        const double wx = std::max(0.0, std::min(x + 1.0, r.x1) - std::max(double(x), r.x0));
        const double wy = std::max(0.0, std::min(y + 1.0, r.y1) - std::max(double(y), r.y0));
        const int area = static_cast<int>(std::lround(wx * wy * 256));
        uint32_t want = 0;
        if (area >= 256) {
          want = kWhite;
        } else if (area > 0) {
          want = Grey(area);
        }
        ASSERT_EQ(c.At(x, y), want) << "pixel " << x << "," << y << " of rect " << r.x0 << "," << r.y0;
      }
    }
  }
}

TEST(RasterFill, HalfPixelLeftEdgeGivesHalfAlpha) {
  Canvas c(40, 40);
  c.Polygon({{10.5, 10}, {10.5, 20}, {20, 20}, {20, 10}});
  c.canvas.Render(kWhite, c.filler);
  EXPECT_EQ(c.At(10, 15), Grey(128));
}

TEST(RasterFill, SpanThresholds) {
  // A band as high as `sub` subpixels over one row: the span inside takes
  // alpha sub x 16; below 32 it is not drawn, above 224 it is set.
  struct Row {
    int sub;
    uint32_t want;
  };
  const Row rows[] = {{1, 0}, {2, Grey(32)}, {14, Grey(224)}, {15, kWhite}};
  for (const Row& r : rows) {
    Canvas c(40, 10);
    const double h = r.sub / 16.0;
    c.Polygon({{5, 3}, {5, 3 + h}, {30, 3 + h}, {30, 3}});
    c.canvas.Render(kWhite, c.filler);
    EXPECT_EQ(c.At(15, 3), r.want) << r.sub;
  }
}

TEST(RasterFill, OverlapsOfOneRenderShowNoSeam) {
  Canvas c(60, 40, 0x000080);
  c.Polygon({{5.3, 5.3}, {5.3, 30.7}, {30.45, 30.7}, {30.45, 5.3}});
  c.Polygon({{20.6, 10.1}, {20.6, 35.2}, {50.2, 35.2}, {50.2, 10.1}});
  c.canvas.Render(0xFFCC00, c.filler);
  for (int y = 11; y < 30; ++y) {
    for (int x = 21; x < 30; ++x) EXPECT_EQ(c.At(x, y), 0xFFCC00u) << x << "," << y;
  }
  // The pixels where one polygon's edge lies inside the other are full too
  // (blended at alpha 255).
  EXPECT_EQ(c.At(20, 20), GTL::Blend(0x000080, 0xFFCC00, 255));
  EXPECT_EQ(c.At(30, 20), GTL::Blend(0x000080, 0xFFCC00, 255));
}

TEST(RasterFill, RowTakesAtMost1024Cells) {
  // 600 small squares in one row, each making two cells: the row list holds
  // the newest first, so the 88 oldest squares are dropped.
  Canvas c(1200, 8);
  for (int i = 0; i < 600; ++i) {
    const double x = 2 * i + 0.5;
    c.Polygon({{x, 3.25}, {x, 3.75}, {x + 1.0, 3.75}, {x + 1.0, 3.25}});
  }
  c.canvas.Render(kWhite, c.filler);
  for (int i = 0; i < 600; ++i) {
    const bool drawn = c.At(2 * i, 3) != 0;
    EXPECT_EQ(drawn, i >= 88) << "square " << i;
  }
}

TEST(RasterFill, EdgesOutsideTheCanvasKeepTheCoverageInside) {
  struct Row {
    double left, right;
    uint32_t at0, at10;
  };
  // Left parts beyond x = 0 become border edges; the same for huge values.
  const Row rows[] = {
      {-50, 10.5, Grey(255), Grey(128)},
      {-1e9, 10.5, Grey(255), Grey(128)},
  };
  for (const Row& r : rows) {
    Canvas c(40, 40);
    c.Polygon({{r.left, -100}, {r.left, 20}, {r.right, 20}, {r.right, -100}});
    c.canvas.Render(kWhite, c.filler);
    EXPECT_EQ(c.At(0, 5), r.at0);
    EXPECT_EQ(c.At(5, 19), kWhite);
    EXPECT_EQ(c.At(10, 0), r.at10);
    EXPECT_EQ(c.At(11, 5), 0u);
    EXPECT_EQ(c.At(5, 20), 0u);
  }
  // A shape over the whole canvas and beyond covers the last row and column
  // fully.
  Canvas c(20, 10);
  c.Polygon({{-5, -5}, {-5, 1e6}, {1e6, 1e6}, {1e6, -5}});
  c.canvas.Render(kWhite, c.filler);
  EXPECT_EQ(c.At(19, 9), kWhite);
  EXPECT_EQ(c.At(0, 0), Grey(255));
  // A slanted edge leaving on the left: the pixels right of it are unchanged
  // whether or not the outside part exists.
  Canvas in(40, 40), out(40, 40);
  in.Polygon({{0, 10}, {20, 30}, {30, 30}, {30, 0}, {0, 0}});
  out.Polygon({{-10, 0}, {20, 30}, {30, 30}, {30, 0}});
  in.canvas.Render(kWhite, in.filler);
  out.canvas.Render(kWhite, out.filler);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) ASSERT_EQ(in.At(x, y), out.At(x, y)) << x << "," << y;
  }
}

TEST(RasterFill, BlendIsExact) {
  struct Row {
    uint32_t p, c, a, want;
  };
  const Row rows[] = {
      {0x000000, 0xFFFFFF, 128, 0x7F7F7F}, {0xFF0000, 0x0000FF, 64, 0xBF003F}, {0x123456, 0xABCDEF, 200, 0x89ABCD},
      {0xFF808080, 0x404040, 255, 0x404040}, {0xFFFFFF, 0x000000, 1, 0xFFFFFE}, {0x00FF00, 0xFF00FF, 32, 0x20DF1F},
  };
  for (const Row& r : rows) EXPECT_EQ(GTL::Blend(r.p, r.c, r.a), r.want) << std::hex << r.p << " " << r.c;
}

TEST(RasterFill, RenderConsumesTheCells) {
  Canvas c(20, 20);
  c.Polygon({{2, 2}, {2, 8}, {8, 8}, {8, 2}});
  c.canvas.Render(kWhite, c.filler);
  c.canvas.Fill(0);
  c.canvas.Render(kWhite, c.filler);
  EXPECT_EQ(c.At(5, 5), 0u);
  c.Polygon({{2, 2}, {2, 8}, {8, 8}, {8, 2}});
  c.filler.Reset();
  c.canvas.Render(kWhite, c.filler);
  EXPECT_EQ(c.At(5, 5), 0u);
}

TEST(RasterFill, SizesOutsideTheLimitsAreRefused) {
  GTL::TVGL<GTL::CCLR::C888> canvas;
  GTL::TScanLine<GTL::CGTL> filler;
  for (auto [w, h] : {std::pair{0, 10}, std::pair{10, -1}, std::pair{GTL::kMaxSide + 1, 4}}) {
    EXPECT_EQ(canvas.Create(w, h), -1);
    EXPECT_EQ(filler.Create(w, h), -1);
  }
  filler.LineIn(0, 0, 100, 100);  // ignored without a row table
  canvas.Render(kWhite, filler);
}

TEST(RasterBmp, ExportWritesHeaderAndPixels) {
  Canvas c(3, 2, 0x102030);
  c.canvas.Pixels()[4] = 0xABCDEF;
  test_support::temp_dir dir;
  GTL::TDIB<GTL::CCLR::C888> dib(c.canvas);
  EXPECT_FALSE(dib.Export(nullptr));
  ASSERT_TRUE(dib.Export((dir / "a.bmp").c_str()));
  std::string bytes = test_support::read_file(dir / "a.bmp");
  ASSERT_EQ(bytes.size(), 54u + 3 * 2 * 4);
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  EXPECT_EQ(b[10], 54);
  EXPECT_EQ(b[22], 0xFE);  // height -2: top-down
  EXPECT_EQ(b[23], 0xFF);
  test_support::rgba_image p;
  ASSERT_TRUE(test_support::image_from_bmp(b, bytes.size(), p));
  EXPECT_EQ(test_support::rgb_at(p, 1, 1), 0xABCDEFu);
  EXPECT_EQ(test_support::rgb_at(p, 0, 0), 0x102030u);

  dib.SetCompression(3);
  ASSERT_TRUE(dib.Export((dir / "b.bmp").c_str()));
  bytes = test_support::read_file(dir / "b.bmp");
  ASSERT_EQ(bytes.size(), 66u + 24);
  b = reinterpret_cast<const unsigned char*>(bytes.data());
  EXPECT_EQ(b[10], 66);
  EXPECT_EQ(b[2], 66 + 24);
  EXPECT_EQ(b[56], 0xFF);  // red mask 0x00FF0000
  ASSERT_TRUE(test_support::image_from_bmp(b, bytes.size(), p));
  EXPECT_EQ(test_support::rgb_at(p, 1, 1), 0xABCDEFu);

  GTL::TVGL<GTL::CCLR::C888> empty;
  EXPECT_FALSE(GTL::TDIB<GTL::CCLR::C888>(empty).Export((dir / "c.bmp").c_str()));
}

}  // namespace
