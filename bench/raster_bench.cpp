// The car engine's raster library beside cairo doing the same drawing on a
// 400 x 400 canvas in the same run: filling 1, 10 and 100 random polygons
// (non-zero rule, anti-aliased), stroking a 1000-point polyline at several
// widths with round joins and caps, dashed lines and Bezier strokes; and the
// maneuver icon renderer drawing a 400 x 400 icon (microseconds per icon),
// fresh and cached.
//
// Rates are canvas bytes per second (one canvas per drawing), so the ratio
// table at the end compares drawings per second.

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "bench/bench_ratio_reporter.hpp"
#include "raz/core/route/route_side_records.hpp"
#include "raz/cross/raster/gtl_canvas.hpp"
#include "raz/cross/raster/gtl_stroke.hpp"
#include "raz/maneuver/junction_renderer.hpp"

namespace {

// Sizes both canvases, the polygon spread and the byte count, but the polyline, dash and Bezier
// coordinates below are literals chosen for 400 pixels, so changing this alone does not scale
// them.
constexpr int kSide = 400;

// A point in pixels; cairo takes it as it is, the GTL side goes through S() first.
struct Pt {
  double x, y;
};

// Seeded random polygons of 3 to 12 points, spread over the canvas.
std::vector<std::vector<Pt>> Polygons(int count) {
  // The seed depends only on the count, so both libraries get the same polygons for the same
  // argument.
  std::mt19937 rng(42 + count);
  std::uniform_real_distribution<double> pos(0, kSide), size(10, 120);
  std::uniform_int_distribution<int> n(3, 12);
  std::vector<std::vector<Pt>> out;
  for (int i = 0; i < count; ++i) {
    const double cx = pos(rng), cy = pos(rng), s = size(rng);
    std::vector<Pt> poly;
    const int k = n(rng);
    for (int j = 0; j < k; ++j) {
      // The angle grows steadily around the centre and only the radius is random, so the outline
      // does not cross itself: k = 4 gives about 0, 90, 180 and 270 degrees. A centre near the
      // border with a radius of up to 120 can put points outside the canvas, so both libraries
      // also meet shapes that need cutting off.
      const double a = j * 2 * 3.14159265 / k;
      std::uniform_real_distribution<double> r(0.3 * s, s);
      const double rr = r(rng);
      poly.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
    }
    out.push_back(poly);
  }
  return out;
}

// A random walk from the centre of the canvas with a fixed seed, the same for both libraries. Each
// coordinate moves by at most 12 per step and is held within 20 to 380, so even the widest stroke
// (30, half width 15) stays at least 5 pixels inside the canvas.
std::vector<Pt> Polyline(int points) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> step(-12, 12);
  std::vector<Pt> out;
  double x = 200, y = 200;
  for (int i = 0; i < points; ++i) {
    x = std::fmin(std::fmax(x + step(rng), 20), 380);
    y = std::fmin(std::fmax(y + step(rng), 20), 380);
    out.push_back({x, y});
  }
  return out;
}

// The canvas and the scan-line filler are created at the same size. The path objects below write
// into the filler through its address, and Render then paints the filler's content on the canvas,
// so this must outlive them.
struct Gtl {
  Gtl() {
    canvas.Create(kSide, kSide);
    filler.Create(kSide, kSide);
  }
  GTL::TVGL<GTL::CCLR::C888> canvas;
  GTL::TScanLine<GTL::CGTL> filler;
};

struct Cairo {
  Cairo() {
    // RGB24 stores each pixel in 32 bits, which is the 4 bytes per pixel that Bytes() counts.
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kSide, kSide);
    cr = cairo_create(surface);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  }
  ~Cairo() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  // Leaves white as the current source, so each drawing has to set its own colour again after this
  // call.
  void Clear() {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
  }
  cairo_surface_t* surface;
  cairo_t* cr;
};

// Pixels to sixteenths of a pixel, the whole-number unit of the GTL calls; the rest is cut off
// towards zero. 19.5 becomes 312, and 0.99 becomes 15.
long S(double v) { return static_cast<long>(v * 16.0); }

// Counts one canvas, 400 * 400 * 4 = 640,000 bytes, per iteration however many shapes were drawn.
// Call it after the timing loop, when the iteration count is known; the cast keeps the product in
// 64 bits.
void Bytes(benchmark::State& state) { state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4); }

// ---- clearing the canvas (part of every drawing below)

void BM_Clear_Ours(benchmark::State& state) {
  Gtl g;
  for (auto _ : state) {
    g.canvas.Fill(0xFFFFFF);
    benchmark::DoNotOptimize(g.canvas.Pixels());
  }
  Bytes(state);
}
BENCHMARK(BM_Clear_Ours)->Arg(1);

void BM_Clear_Cairo(benchmark::State& state) {
  Cairo c;
  for (auto _ : state) {
    c.Clear();
    // Cairo may hold back drawing until a flush, so without this the loop could leave work out of
    // the timing, and the pixel data must not be read before it.
    cairo_surface_flush(c.surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(c.surface));
  }
  Bytes(state);
}
BENCHMARK(BM_Clear_Cairo)->Arg(1);

// ---- fills

void BM_Fill_Ours(benchmark::State& state) {
  const auto polys = Polygons(static_cast<int>(state.range(0)));
  Gtl g;
  GTL::SimpleVS vs(&g.filler);
  for (auto _ : state) {
    g.canvas.Fill(0xFFFFFF);
    for (const auto& p : polys) {
      // p[0] needs no check because Polygons() makes at least three points for each shape.
      vs.MoveTo(S(p[0].x), S(p[0].y));
      for (std::size_t i = 1; i < p.size(); ++i) vs.LineTo(S(p[i].x), S(p[i].y));
      vs.Finish();
      // Rendered once per polygon, like cairo_fill in the cairo twin; a single Render for all of
      // them would measure different work.
      g.canvas.Render(0x1F5FAF, g.filler);
    }
    benchmark::DoNotOptimize(g.canvas.Pixels());
  }
  Bytes(state);
}
BENCHMARK(BM_Fill_Ours)->Arg(1)->Arg(10)->Arg(100);

void BM_Fill_Cairo(benchmark::State& state) {
  const auto polys = Polygons(static_cast<int>(state.range(0)));
  Cairo c;
  for (auto _ : state) {
    c.Clear();
    cairo_set_source_rgb(c.cr, 0x1F / 255.0, 0x5F / 255.0, 0xAF / 255.0);
    for (const auto& p : polys) {
      cairo_move_to(c.cr, p[0].x, p[0].y);
      for (std::size_t i = 1; i < p.size(); ++i) cairo_line_to(c.cr, p[i].x, p[i].y);
      cairo_close_path(c.cr);
      // cairo_fill also clears the current path, so the next polygon starts from an empty one.
      cairo_fill(c.cr);
    }
    cairo_surface_flush(c.surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(c.surface));
  }
  Bytes(state);
}
BENCHMARK(BM_Fill_Cairo)->Arg(1)->Arg(10)->Arg(100);

// ---- strokes: a 1000-point polyline, width in pixels

void BM_Stroke_Ours(benchmark::State& state) {
  const auto line = Polyline(1000);
  Gtl g;
  GTL::PolyLine stroke(&g.filler);
  // GTL takes half the width, in sixteenths: width 10 gives 160 / 2 = 80, or 5 pixels. The arc
  // step is derived from this value, so hw has to be set first.
  stroke.hw = S(static_cast<double>(state.range(0))) / 2;
  stroke.step = GTL::ArcStep(stroke.hw);
  for (auto _ : state) {
    g.canvas.Fill(0xFFFFFF);
    stroke.MoveTo(S(line[0].x), S(line[0].y));
    for (std::size_t i = 1; i < line.size(); ++i) stroke.LineTo(S(line[i].x), S(line[i].y));
    stroke.Finish();
    g.canvas.Render(0x1F5FAF, g.filler);
    benchmark::DoNotOptimize(g.canvas.Pixels());
  }
  Bytes(state);
}
BENCHMARK(BM_Stroke_Ours)->Arg(2)->Arg(10)->Arg(20)->Arg(30);

void BM_Stroke_Cairo(benchmark::State& state) {
  const auto line = Polyline(1000);
  Cairo c;
  // Cairo takes the full width in pixels. Width, cap and join are kept in the context and Clear()
  // does not touch them, so setting them once outside the loop is enough.
  cairo_set_line_width(c.cr, static_cast<double>(state.range(0)));
  cairo_set_line_cap(c.cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(c.cr, CAIRO_LINE_JOIN_ROUND);
  for (auto _ : state) {
    c.Clear();
    cairo_set_source_rgb(c.cr, 0x1F / 255.0, 0x5F / 255.0, 0xAF / 255.0);
    cairo_move_to(c.cr, line[0].x, line[0].y);
    for (std::size_t i = 1; i < line.size(); ++i) cairo_line_to(c.cr, line[i].x, line[i].y);
    cairo_stroke(c.cr);
    cairo_surface_flush(c.surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(c.surface));
  }
  Bytes(state);
}
BENCHMARK(BM_Stroke_Cairo)->Arg(2)->Arg(10)->Arg(20)->Arg(30);

// ---- dashed lines: 40 lines of 60 to 380 pixels, width 4

void BM_Dash_Ours(benchmark::State& state) {
  Gtl g;
  GTL::DashLine dash(&g.filler);
  dash.line.hw = S(4) / 2;
  dash.line.step = GTL::ArcStep(dash.line.hw);
  // The same pattern as cairo's {16, 4, 4, 4} pixels, in sixteenths: 16 * 16 = 256 and 4 * 16 =
  // 64. Change both together.
  const long pattern[4] = {256, 64, 64, 64};
  dash.SetPattern(pattern, 4, 1, 256);
  for (auto _ : state) {
    g.canvas.Fill(0xFFFFFF);
    for (int i = 0; i < state.range(0); ++i) {
      dash.LoopEx(S(10), S(10 + i * 9.5), S(70 + i * 8), S(390 - i * 9.5));
      dash.Finish();
    }
    g.canvas.Render(0x333333, g.filler);
    benchmark::DoNotOptimize(g.canvas.Pixels());
  }
  Bytes(state);
}
BENCHMARK(BM_Dash_Ours)->Arg(40);

void BM_Dash_Cairo(benchmark::State& state) {
  Cairo c;
  cairo_set_line_width(c.cr, 4);
  cairo_set_line_cap(c.cr, CAIRO_LINE_CAP_ROUND);
  const double pattern[4] = {16, 4, 4, 4};
  cairo_set_dash(c.cr, pattern, 4, 0);
  for (auto _ : state) {
    c.Clear();
    cairo_set_source_rgb(c.cr, 0.2, 0.2, 0.2);
    for (int i = 0; i < state.range(0); ++i) {
      cairo_move_to(c.cr, 10, 10 + i * 9.5);
      cairo_line_to(c.cr, 70 + i * 8, 390 - i * 9.5);
    }
    // One stroke for all the lines, matching the single Render after the loop in the GTL version.
    cairo_stroke(c.cr);
    cairo_surface_flush(c.surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(c.surface));
  }
  Bytes(state);
}
BENCHMARK(BM_Dash_Cairo)->Arg(40);

// ---- 100 cubic Bezier strokes of width 8

void BM_Bezier_Ours(benchmark::State& state) {
  Gtl g;
  GTL::BezierVS bez(&g.filler);
  bez.line.hw = S(8) / 2;
  bez.line.step = GTL::ArcStep(bez.line.hw);
  for (auto _ : state) {
    g.canvas.Fill(0xFFFFFF);
    for (int i = 0; i < state.range(0); ++i) {
      const double o = i * 3.5;
      // The four points are start, two controls and end, in the order cairo_move_to and
      // cairo_curve_to take them. The ends move inwards by 3.5 pixels per curve and pass each
      // other once o exceeds 190, from i = 55 on.
      bez.Bezier(S(10 + o), S(390), S(10 + o), S(10), S(390 - o), S(10), S(390 - o), S(390));
    }
    g.canvas.Render(0x2E8B57, g.filler);
    benchmark::DoNotOptimize(g.canvas.Pixels());
  }
  Bytes(state);
}
BENCHMARK(BM_Bezier_Ours)->Arg(100);

void BM_Bezier_Cairo(benchmark::State& state) {
  Cairo c;
  cairo_set_line_width(c.cr, 8);
  cairo_set_line_cap(c.cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(c.cr, CAIRO_LINE_JOIN_ROUND);
  for (auto _ : state) {
    c.Clear();
    cairo_set_source_rgb(c.cr, 0x2E / 255.0, 0x8B / 255.0, 0x57 / 255.0);
    for (int i = 0; i < state.range(0); ++i) {
      const double o = i * 3.5;
      cairo_move_to(c.cr, 10 + o, 390);
      cairo_curve_to(c.cr, 10 + o, 10, 390 - o, 10, 390 - o, 390);
      cairo_new_sub_path(c.cr);
    }
    cairo_stroke(c.cr);
    cairo_surface_flush(c.surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(c.surface));
  }
  Bytes(state);
}
BENCHMARK(BM_Bezier_Cairo)->Arg(100);

// ---- maneuver icons at 400 x 400 (time per icon in microseconds)

std::unique_ptr<raz::ManeuverIcon> RightTurnIcon() {
  // Each row holds x, y pairs as bytes, so four values make two points. The three roads meet at
  // (128, 128).
  const std::vector<std::vector<uint8_t>> roads = {{128, 250, 128, 128}, {128, 128, 245, 128}, {128, 128, 128, 8}};
  auto icon = std::make_unique<raz::ManeuverIcon>();
  icon->roadCount = static_cast<uint8_t>(roads.size());
  icon->roads = new raz::ManeuverIconRoad*[roads.size()];
  for (std::size_t r = 0; r < roads.size(); ++r) {
    auto* road = new raz::ManeuverIconRoad;
    // The first two roads get 1 and 2, the third gets 0.
    road->attribute1 = static_cast<uint8_t>(r < 2 ? r + 1 : 0);
    road->pointCount = static_cast<uint8_t>(roads[r].size() / 2);
    road->points = new uint8_t[roads[r].size()];
    std::copy(roads[r].begin(), roads[r].end(), road->points);
    icon->roads[r] = road;
  }
  return icon;
}

// Arg: main action (2 junction, 7 U-turn, 11 roundabout figure); arg 1: 1
// for the cached second call (copy only).
void BM_ManeuverIcon(benchmark::State& state) {
  // Lives across iterations, since the cached case depends on what the previous call left behind.
  raz::JunctionRenderer renderer;
  auto icon = RightTurnIcon();
  auto empty = std::make_unique<raz::ManeuverIcon>();
  const int action = static_cast<int>(state.range(0));
  const bool cached = state.range(1) != 0;
  const raz::ManeuverIcon* which = action == 11 ? empty.get() : icon.get();
  int flip = 0, size = 0;
  // Uncached runs alternate between 0x203040 and 0x203041, so consecutive calls differ in the
  // colour's lowest bit. Cached runs keep one colour, and only their first iteration meets new
  // settings.
  for (auto _ : state) {
    // A colour change makes every uncached call draw anew.
    renderer.SetManeuverConfig(kSide, kSide, cached ? 0x203040 : 0x203040 + (flip++ & 1), 0xC8C8C8, 0x2E9BFF);
    benchmark::DoNotOptimize(renderer.GetManeuverIcon(which, 3, action, 1100, size));
  }
  // kIsRate divides the value by the measured seconds and kInvert turns the result over, which
  // leaves microseconds per icon: 1000 iterations in 0.05 s give 0.001 / 0.05 = 0.02, inverted 50.
  state.counters["us_per_icon"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6, benchmark::Counter::kIsRate |
                                                                              benchmark::Counter::kInvert);
}
BENCHMARK(BM_ManeuverIcon)->Args({2, 0})->Args({7, 0})->Args({11, 0})->Args({2, 1})->Unit(benchmark::kMicrosecond);

}  // namespace

// Written out instead of BENCHMARK_MAIN() so that a reporter of our own can be passed in. Its two
// strings are the endings of the benchmark names above, so keep them in step when renaming.
// Initialize comes first because it reads the command-line flags, such as the filter, that the run
// obeys.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::RatioReporter reporter("Ours", {"Cairo"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
