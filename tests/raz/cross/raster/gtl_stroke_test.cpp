/*
 * Tests strokes, curves, dashes, circles and sectors by drawing them as edges into a canvas's
 * filler and then looking at the cells or pixels. The helpers work in subpixels, 16 to a pixel.
 * Drawing calls only add edges; Render turns what has gathered into one colour, so shapes added
 * before the same call merge and shapes from separate calls paint over one another. Some tests go
 * through the IRender object instead, which is set up with Initial before drawing and given back
 * with Release. The golden tests compare whole pictures with stored ones.
 */
#include "raz/cross/raster/gtl_stroke.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "raz/cross/raster/render.hpp"
#include "tests/raz/cross/raster/raster_fixture.hpp"

namespace {

using raster_test::Canvas;
using raster_test::Golden;

constexpr uint32_t kStrokeWhite = 0xFFFFFF;

// Truncates towards zero, so a value off the 1/16 grid moves: 30.3 becomes 484 subpixels, which is
// 30.25 pixels.
long S(double v) { return static_cast<long>(v * 16.0); }

// Sets what a stroke needs before its first MoveTo. The arc step is derived from hw, so hw must be
// set first; a width of 5 gives S(5) = 80 and hw = 40.
void SetUpLine(GTL::PolyLine& line, double width, bool flat = false, bool bevel = false) {
  line.flat = flat ? 1 : 0;
  line.bevel = bevel ? 1 : 0;
  line.hw = S(width) / 2;
  line.step = GTL::ArcStep(line.hw);
}

// Adds one open stroke to the canvas's filler without rendering it, so several strokes can share a
// Render. pts must hold at least one point, because the first is read unchecked.
void Stroke(Canvas& c, const std::vector<std::pair<double, double>>& pts, double width, bool flat = false,
            bool bevel = false) {
  GTL::PolyLine line(&c.filler);
  SetUpLine(line, width, flat, bevel);
  line.MoveTo(S(pts[0].first), S(pts[0].second));
  for (std::size_t i = 1; i < pts.size(); ++i) line.LineTo(S(pts[i].first), S(pts[i].second));
  line.Finish();
}

// Sum of the covers of every row: zero when the edges form closed outlines.
// Takes the cells, so the filler is empty afterwards.
std::vector<int> RowCoverSums(GTL::TScanLine<GTL::CGTL>& filler) {
  std::vector<int> sums;
  for (int r = std::max(filler.LowRow(), 0); r <= filler.HighRow() && r < filler.Rows(); ++r) {
    int sum = 0;
    for (GTL::CELL* c = filler.TakeRow(r); c != nullptr; c = c->next) sum += c->cover;
    sums.push_back(sum);
  }
  filler.Done();
  return sums;
}

// Compares as many pixels as a has, so both canvases must be the same size.
bool Same(const Canvas& a, const Canvas& b) {
  return std::equal(a.canvas.Pixels(), a.canvas.Pixels() + a.canvas.PixelCount(), b.canvas.Pixels());
}

// Covered area in pixels, read from the low byte alone. It holds for white on a black background,
// where a pixel at 0x80 adds about half a pixel.
double Ink(const Canvas& c) {
  double sum = 0;
  for (std::size_t i = 0; i < c.canvas.PixelCount(); ++i) sum += (c.canvas.Pixels()[i] & 0xFF) / 255.0;
  return sum;
}

TEST(RasterStroke, DegenerateAndCollinearStrokes) {
  Canvas empty(60, 60), two(60, 60);
  Stroke(two, {{20.5, 20.5}, {20.5, 20.5}}, 8);
  two.canvas.Render(kStrokeWhite, two.filler);
  EXPECT_TRUE(Same(empty, two)) << "two equal points draw nothing";

  // In subpixels the middle point used below is 448,381, exactly halfway between 84,120 and
  // 812,642, so truncation does not bend the line.
  for (bool flat : {false, true}) {
    Canvas one(60, 60), three(60, 60);
    Stroke(one, {{5.25, 7.5}, {50.75, 40.125}}, 6, flat);
    // The middle point lies exactly on the segment.
    Stroke(three, {{5.25, 7.5}, {28.0, 23.8125}, {50.75, 40.125}}, 6, flat);
    one.canvas.Render(kStrokeWhite, one.filler);
    three.canvas.Render(kStrokeWhite, three.filler);
    EXPECT_TRUE(Same(one, three)) << "flat " << flat;
  }
}

TEST(RasterStroke, EveryStrokeIsClosed) {
  const std::vector<std::pair<double, double>> paths[] = {
      {{10, 10}, {80, 12}, {40, 70}, {90, 90}},
      {{50, 50}, {52, 51}, {50, 52}, {10, 52}},                 // tight turns
      {{20, 20}, {80, 20}, {20, 20.5}},                         // a reversal
      {{-40, 30}, {150, 60}, {60, -30}, {60, 200}},             // beyond the canvas
      {{10, 90}, {30, 10}, {50, 90}, {70, 10}, {90, 90}},
  };
  for (const auto& path : paths) {
    // Bit 0 of mode picks flat caps and bit 1 bevel joins, so the four values cover both caps with
    // both joins.
    for (int mode = 0; mode < 4; ++mode) {
      for (double width : {1.0, 3.0, 14.0}) {
        Canvas c(100, 100);
        Stroke(c, path, width, mode & 1, mode & 2);
        // A closed outline goes down through a row as much as up, so the covers cancel to zero; a
        // gap in an outline would leave a remainder in the rows it spans.
        for (int sum : RowCoverSums(c.filler)) ASSERT_EQ(sum, 0) << "mode " << mode << " width " << width;
      }
    }
  }
  Canvas c(100, 100);
  GTL::BezierVS bez(&c.filler);
  SetUpLine(bez.line, 5);
  bez.Bezier(S(10), S(90), S(10), S(0), S(90), S(0), S(90), S(90));
  GTL::CircleVS circle(&c.filler);
  circle.Circle(S(50), S(50), S(30.3));
  circle.Fan(S(50), S(50), S(40), -0.3, 2.2);
  for (int sum : RowCoverSums(c.filler)) ASSERT_EQ(sum, 0);
}

TEST(RasterStroke, CapsReachAsFarAsTheyShould) {
  // Flat caps end at the end points; round caps reach half the width beyond.
  Canvas flat(80, 20), round(80, 20);
  Stroke(flat, {{20, 10}, {60, 10}}, 8, true);
  Stroke(round, {{20, 10}, {60, 10}}, 8, false);
  flat.canvas.Render(kStrokeWhite, flat.filler);
  round.canvas.Render(kStrokeWhite, round.filler);
  EXPECT_EQ(flat.At(19, 10), 0u);
  EXPECT_EQ(flat.At(20, 10), kStrokeWhite & flat.At(20, 10));
  EXPECT_NE(flat.At(20, 10), 0u);
  EXPECT_EQ(flat.At(60, 10), 0u);
  // Half the width is 4, so the round caps reach x = 16 and x = 64: pixels 17 and 62 are inside,
  // 14 and 65 clear of them.
  EXPECT_NE(round.At(17, 10), 0u);
  EXPECT_NE(round.At(62, 10), 0u);
  EXPECT_EQ(round.At(14, 10), 0u);
  EXPECT_EQ(round.At(65, 10), 0u);
  EXPECT_EQ(flat.At(40, 5), 0u);  // half width 4 from y = 10
  EXPECT_EQ(flat.At(40, 6), kStrokeWhite);
  EXPECT_EQ(flat.At(40, 13), kStrokeWhite);
  EXPECT_EQ(flat.At(40, 14), 0u);
}

TEST(RasterStroke, CircleAndSectorAreas) {
  for (double r : {3.0, 10.5, 40.0}) {
    Canvas c(100, 100);
    GTL::CircleVS circle(&c.filler);
    circle.Circle(S(50), S(50), S(r));
    c.canvas.Render(kStrokeWhite, c.filler);
    // The outline only approximates the circle, so 3 percent is allowed, plus 2 pixels that matter
    // for small circles: radius 3 has an area of about 28.3 and a margin of about 2.85.
    EXPECT_NEAR(Ink(c), 3.14159265 * r * r, 0.03 * 3.14159265 * r * r + 2) << r;
  }
  Canvas c(100, 100);
  GTL::CircleVS circle(&c.filler);
  circle.Fan(S(50), S(50), S(40), 0.0, 3.14159265 / 2);
  c.canvas.Render(kStrokeWhite, c.filler);
  EXPECT_NEAR(Ink(c), 3.14159265 * 1600 / 4, 30);
  EXPECT_NE(c.At(60, 60), 0u);  // the quarter below right (y grows downwards)
  EXPECT_EQ(c.At(40, 60), 0u);
  EXPECT_EQ(c.At(60, 40), 0u);
  // No radius, nothing; far-off angles draw at most one full circle.
  Canvas none(100, 100), full(100, 100);
  GTL::CircleVS n(&none.filler), f(&full.filler);
  n.Circle(S(50), S(50), 0);
  n.Circle(S(50), S(50), -2);
  n.Fan(S(50), S(50), -2, 0, 1);
  // The angles are far more than a turn apart, yet the area must come out as one disc of radius
  // 20, about 1257 pixels.
  f.Fan(S(50), S(50), S(20), -1e12, 1e12);
  Canvas odd(100, 100);
  GTL::CircleVS o(&odd.filler);
  o.Fan(S(50), S(50), S(20), 1e300, -1e300);  // no precision left: any sliver, but no overflow
  odd.canvas.Render(kStrokeWhite, odd.filler);
  none.canvas.Render(kStrokeWhite, none.filler);
  full.canvas.Render(kStrokeWhite, full.filler);
  EXPECT_EQ(Ink(none), 0.0);
  EXPECT_NEAR(Ink(full), 3.14159265 * 400, 20);
}

// Start columns of the lit runs of a row.
std::vector<int> Runs(const Canvas& c, int y, int* lengths = nullptr) {
  std::vector<int> starts;
  int n = 0;
  for (int x = 0; x < c.canvas.Width(); ++x) {
    // A pixel counts as lit above half brightness, so a faintly blended end pixel does not
    // lengthen a run.
    const bool lit = (c.At(x, y) & 0xFF) > 0x80;
    const bool before = x > 0 && (c.At(x - 1, y) & 0xFF) > 0x80;
    if (lit && !before) starts.push_back(x);
    // The slot is overwritten as the run grows and ends up holding its full length. The caller's
    // array needs a slot for each run in the row.
    if (lit && lengths != nullptr) lengths[starts.size() - 1] = ++n;
    if (!lit) n = 0;
  }
  return starts;
}

TEST(RasterStroke, DashedLineFollowsItsPattern) {
  IRender* render = CRenderFactory::GetInstance();
  ASSERT_EQ(render->Initial(80, 30, "", 0), 1);
  render->DashLineEx({4, 10}, {64, 10}, 2, kStrokeWhite, 0, 0);
  render->DashLineEx({4, 20}, {64, 20}, 2, kStrokeWhite, 0, 0);
  Canvas view(80, 30);
  std::copy(render->GetRenderBuf(), render->GetRenderBuf() + 80 * 30, view.canvas.Pixels());
  int lengths[16] = {};
  const std::vector<int> starts = Runs(view, 10, lengths);
  // The pattern is 16 on, 4 off, 4 on, 4 off, 28 pixels in all. Dashes start at 0 and 20, again at
  // 28 and 48, and at 56; the line is 60 long, so the last one is cut to 4.
  const int want[] = {0, 20, 28, 48, 56};
  const int wantLength[] = {16, 4, 16, 4, 4};
  ASSERT_EQ(starts.size(), 5u);
  // Round caps reach half the width (1 pixel) beyond each dash.
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(starts[i] - 4, want[i] - 1, 1.0) << i;
    EXPECT_NEAR(lengths[i], wantLength[i] + 2, 1.0) << i;
  }
  EXPECT_EQ(Runs(view, 20), starts) << "every call restarts the pattern";
  CRenderFactory::Release();
}

TEST(RasterStroke, HugeDashedLinesStayCheap) {
  // A dashed line millions of pixels long only walks the part that can be
  // seen (the rest just moves the pattern on): it still shows its dashes.
  for (double from : {-1000.0, -4194304.0, -16777216.0}) {
    Canvas c(100, 40);
    const long pattern[4] = {256, 64, 64, 64};
    GTL::DashLine dash(&c.filler);
    SetUpLine(dash.line, 2);
    dash.SetPattern(pattern, 4, 1, 256);
    dash.LoopEx(S(from), S(20), S(1e7), S(20));
    dash.Finish();
    c.canvas.Render(kStrokeWhite, c.filler);
    int lengths[32] = {};
    const std::vector<int> starts = Runs(c, 20, lengths);
    // A view of 100 pixels holds about three and a half patterns of 28 pixels, so at least 4
    // dashes must show. The longest run is 16 plus two caps of 1 pixel, 18, with one pixel to
    // spare.
    EXPECT_GE(starts.size(), 4u) << from;
    for (std::size_t i = 0; i < starts.size() && i < 32; ++i) EXPECT_LE(lengths[i], 19) << from;
  }
}

TEST(RasterStroke, DrawingObjectSizesAndLines) {
  IRender* render = CRenderFactory::GetInstance();
  EXPECT_EQ(render->Initial(0, 10, "", 0), 0);
  ASSERT_EQ(render->Initial(50, 50, "", 0x112233), 1);
  EXPECT_EQ(render->GetRenderBuf()[0], 0x112233u);
  // Widths whose half width has bit 1 set once made a zero arc step.
  for (int width = 1; width < 12; ++width) {
    EXPECT_EQ(render->DrawLine(5, 5 + 3 * width, 45, 8 + 3 * width, width, kStrokeWhite), 1);
  }
  // The repeated corner gives an edge of no length, which must not disturb the fill.
  const TPNT<int> tri[] = {{10, 40}, {40, 40}, {40, 40}, {25, 10}};
  EXPECT_EQ(render->DrawPolyon(tri, 4, 1, 0xFF0000, 0x00FF00), 1);
  EXPECT_EQ(render->GetRenderBuf()[30 * 50 + 25], 0xFF0000u);
  ASSERT_EQ(render->Initial(50, 50, "", 0x112233), 1);
  EXPECT_EQ(render->GetRenderBuf()[30 * 50 + 25], 0x112233u) << "Initial clears the canvas";
  CRenderFactory::Release();
}

// ---- golden pictures

void ExpectGolden(const Canvas& c, const char* name) {
  EXPECT_EQ(test_support::compare_with_golden(Golden(name), c.Picture(), 8, 0.0), "");
}

TEST(RasterGolden, PolygonsWithHolesAndCrossings) {
  Canvas c(240, 160, 0xF4F1E8);
  // A square with a hole wound the other way (non-zero: the hole stays).
  c.Polygon({{10.3, 10.3}, {10.3, 70.6}, {70.6, 70.6}, {70.6, 10.3}});
  c.Polygon({{25.45, 25.45}, {55.2, 25.45}, {55.2, 55.2}, {25.45, 55.2}});
  c.canvas.Render(0x1F5FAF, c.filler);
  // The same with the hole wound the same way: filled.
  c.Polygon({{90.7, 10.1}, {90.7, 70.9}, {150.2, 70.9}, {150.2, 10.1}});
  c.Polygon({{105.5, 25.5}, {105.5, 55.5}, {135.5, 55.5}, {135.5, 25.5}});
  c.canvas.Render(0x2E8B57, c.filler);
  // A pentagram (self-crossing; the centre winds twice) and a bow tie.
  std::vector<std::pair<double, double>> star;
  for (int i = 0; i < 5; ++i) {
    // Steps of 144 degrees join every second corner; five of them make two full turns, which is
    // why the centre winds twice.
    const double a = -3.14159265 / 2 + i * 4 * 3.14159265 / 5;
    star.push_back({195.37 + 36 * std::cos(a), 42.6 + 36 * std::sin(a)});
  }
  GTL::SimpleVS vs(&c.filler);
  vs.MoveTo(S(star[0].first), S(star[0].second));
  for (int i = 1; i < 5; ++i) vs.LineTo(S(star[i].first), S(star[i].second));
  vs.Finish();
  c.canvas.Render(0xC0392B, c.filler);
  // The two halves wind in opposite directions, and the non-zero rule fills both.
  c.Polygon({{15.2, 90.3}, {75.8, 150.1}, {75.8, 90.3}, {15.2, 150.1}});
  c.canvas.Render(0x8E44AD, c.filler);
  // A thin sliver and a triangle at quarter-pixel offsets, and a triangle
  // overlapping a square in one render.
  c.Polygon({{90.25, 95.75}, {230.5, 100.25}, {90.25, 97.0}});
  c.Polygon({{100.75, 150.25}, {140.5, 108.5}, {160.25, 150.75}});
  c.canvas.Render(0x333333, c.filler);
  c.Polygon({{170.1, 110.1}, {170.1, 150.4}, {210.6, 150.4}, {210.6, 110.1}});
  c.Polygon({{190.3, 105.2}, {190.3, 155.6}, {235.7, 130.9}});
  c.canvas.Render(0xE67E22, c.filler);
  ExpectGolden(c, "polygons.png");
}

TEST(RasterGolden, StrokesJoinsCapsCurvesAndDashes) {
  Canvas c(320, 220, 0xFFFFFF);
  const std::vector<std::pair<double, double>> zigzag = {{15, 60}, {45, 15}, {75, 60}, {105, 20}, {125, 55}};
  Stroke(c, zigzag, 12, false, false);
  c.canvas.Render(0x1F5FAF, c.filler);
  std::vector<std::pair<double, double>> shifted;
  for (auto p : zigzag) shifted.push_back({p.first + 0.3, p.second + 70.6});
  Stroke(c, shifted, 12, true, true);
  c.canvas.Render(0xC0392B, c.filler);
  // Thin lines in every direction.
  for (int i = 0; i < 24; ++i) {
    const double a = i * 3.14159265 / 12;
    // Widths repeat as 0.5, 1.25, 2 and 2.75, so with the cap choice below 0.5 and 2 are flat and
    // the others round.
    const double width = 0.5 + (i % 4) * 0.75;
    Stroke(c, {{210.5 + 8 * std::cos(a), 60.5 + 8 * std::sin(a)}, {210.5 + 48 * std::cos(a), 60.5 + 48 * std::sin(a)}},
           width, i % 2 == 0);
  }
  c.canvas.Render(0x222222, c.filler);
  // A curve, and a sharp turn whose inside lines do not cross.
  GTL::BezierVS bez(&c.filler);
  SetUpLine(bez.line, 8);
  bez.Bezier(S(20), S(205), S(40), S(140), S(110), S(230), S(140), S(160));
  c.canvas.Render(0x2E8B57, c.filler);
  Stroke(c, {{160, 150}, {300, 160}, {170, 170}}, 6);
  c.canvas.Render(0x8E44AD, c.filler);
  // Dashed lines.
  const long pattern[4] = {256, 64, 64, 64};
  GTL::DashLine dash(&c.filler);
  SetUpLine(dash.line, 3);
  dash.SetPattern(pattern, 4, 1, 256);
  dash.LoopEx(S(160.5), S(190.5), S(310.5), S(190.5));
  dash.Finish();
  // These two segments share the point 250,180 and one Finish, so they form a bent dashed line
  // rather than two separate ones.
  dash.LoopEx(S(160.25), S(210.75), S(250), S(180));
  dash.LoopEx(S(250), S(180), S(310), S(214));
  dash.Finish();
  c.canvas.Render(0xE67E22, c.filler);
  ExpectGolden(c, "strokes.png");
}

TEST(RasterGolden, CirclesSectorsAndDrawingObject) {
  Canvas c(240, 120, 0xF4F1E8);
  GTL::CircleVS circle(&c.filler);
  circle.Circle(S(20.5), S(20.5), S(2.5));
  circle.Circle(S(45.25), S(20.75), S(9.6));
  circle.Circle(S(80), S(60), S(40.3));
  c.canvas.Render(0x1F5FAF, c.filler);
  // A separate Render in the background colour cuts the disc of radius 40.3 into a ring; in the
  // same Render the smaller circle would just merge into the larger.
  circle.Circle(S(80), S(60), S(25));
  c.canvas.Render(0xF4F1E8, c.filler);
  circle.Fan(S(80), S(60), S(33), -2.5, -0.3);
  c.canvas.Render(0xC0392B, c.filler);
  circle.Fan(S(180.4), S(60.6), S(45), 0.4, 5.5);
  c.canvas.Render(0x2E8B57, c.filler);
  // Fills the gap the sector above leaves, from 5.5 round to 0.4; a turn is added so that the end
  // angle stays above the start.
  circle.Fan(S(180.4), S(60.6), S(20), 5.5, 0.4 + 2 * 3.14159265);
  c.canvas.Render(0xE67E22, c.filler);
  ExpectGolden(c, "shapes.png");

  IRender* render = CRenderFactory::GetInstance();
  ASSERT_EQ(render->Initial(200, 120, "", 0xFFFFFF), 1);
  const TPNT<int> road[] = {{10, 110}, {60, 20}, {100, 20}, {150, 110}};
  render->DrawPolyLine(road, 4, 1, 0x999999);
  render->DrawLine(TPNT<int>{80, 110}, TPNT<int>{80, 25}, 6, 0xFFFFFF);
  render->DashLineEx({80, 110}, {80, 25}, 2, 0x333333, 0, 0);
  render->DrawLine(170, 10, 190, 110, 9, 0x1F5FAF);
  render->DashLineEx({160, 110}, {195, 15}, 3, 0xC0392B, 0, 0);
  Canvas view(200, 120);
  // Copied out before Release, while the object's buffer is still held.
  std::copy(render->GetRenderBuf(), render->GetRenderBuf() + 200 * 120, view.canvas.Pixels());
  ExpectGolden(view, "render.png");
  CRenderFactory::Release();
}

}  // namespace
