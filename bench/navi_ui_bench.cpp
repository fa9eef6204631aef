// The navigation UI's redraws per guidance update, each beside plain cairo
// doing the same drawing directly (the same gradients, lines, pictures and
// texts, with the same font faces):
// - a full head-up display redraw at 375 x 667 pt, scale 2 (750 x 1334
//   pixels), mirrored, with the speed badge;
// - a traffic bar redraw (25 x 260 pt, scale 2, 20 stretches, the car at
//   40 %);
// - the top panel's font fitting of its two remaining labels (the candidate
//   fonts measured until one fits both), beside measuring the same texts at
//   the same sizes with cairo.
// Throughput counts the pixels of the picture (or a fixed amount for the
// fitting), so the ratio printed at the end is the speed ratio. The argument
// is the picture's pixel width, the stretches or the labels.

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench/bench_ratio_reporter.hpp"
#include "navi/api/vexa_navi_resource_reader.hpp"
#include "navi/ui/vexa_navi_hud_view.hpp"
#include "navi/ui/vexa_navi_traffic_bar_view.hpp"
#include "navi/ui/vexa_navi_ui_support.hpp"
#include "platform/graphics/font.hpp"
#include "platform/graphics/text.hpp"
#include "platform/ui/controls.hpp"

namespace {

namespace graphics = platform::graphics;
using platform::ui::rect;

// Times three pieces of UI work twice each: once through the project's own views and helpers, once
// as direct cairo calls. The two sides of a pair share their input: Record() holds the values that
// the cairo display writes as finished texts, Stretches() fills both bars, and both fittings
// measure the same two strings. Reader() has to run before a picture is looked up, because it
// hands navi::ui the reader. Each side of a pair counts the same number of bytes per iteration, so
// main's reporter can compare them by the name endings Ours and Cairo.
constexpr double kScale = 2;

// The navigation pictures of the source tree, read once.
const VexaNaviResourceReader& Reader() {
  // Static because navi::ui is given its address below and goes on using it after this call
  // returns.
  static VexaNaviResourceReader reader([] {
    VexaNaviResourceReader::Environment env;
    env.mainBundle = std::filesystem::path(VEXA_SOURCE_DIR) / "navi" / "resources";
    env.log = [](const std::string&) {};
    env.showAlert = [](const VexaNaviAlert&) {};
    return env;
  }());
  navi::ui::SetResourceReader(&reader);
  return reader;
}

// The cairo display repeats these values as texts: 8640 m is "8.6公里", 1260 s / 60 is "21分钟", 350 m
// is "350米". A change here needs the same change there, or the two sides draw different things.
VexaNaviInfo Record() {
  VexaNaviInfo info;
  info.setIconType(3);
  info.setSegmentRemainDistance(350);
  info.setNextRoadName(std::string("西单北大街"));
  info.setRouteRemainDistance(8640);
  info.setRouteRemainTime(1260);
  info.setCameraDistance(300);
  info.setCameraLimitSpeed(60);
  return info;
}

// One face, looked up for the character 米, serves whole strings on the cairo side, digits
// included.
cairo_font_face_t* Face(bool bold) {
  return graphics::face_for(graphics::kSystemFamily, bold, U'米')->cairo;
}

// ---- head-up display ----

void BM_HudRedraw_Ours(benchmark::State& state) {
  Reader();
  auto hud = VexaNaviHUDView::make({0, 0, 375, 667});
  // The view is filled once, outside the loop, so that only the redraw is timed.
  hud->updateHUDViewWithNaviInfo(Record());
  auto c = graphics::context::make(375, 667, kScale);
  for (auto _ : state) {
    // Without this each frame would blend over the one before; the cairo side clears its surface
    // too.
    c->clear_rect({0, 0, 375, 667});
    hud->draw_rect(*c, hud->bounds());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 750 * 1334 * 4);
}
BENCHMARK(BM_HudRedraw_Ours)->Arg(750)->Unit(benchmark::kMillisecond);

// A picture stretched into its rect as the UI draws one: clipped to the
// rect, bilinear, its edge pixels padded.
void Picture(cairo_t* cr, const graphics::picture::ptr& p, double x, double y, double w, double h) {
  // A null picture is left out and the rest is still drawn.
  if (!p) return;
  cairo_save(cr);
  cairo_rectangle(cr, x, y, w, h);
  // The padded pattern has no end, so without the clip the edge pixels would cover the whole
  // surface.
  cairo_clip(cr);
  cairo_translate(cr, x, y);
  // Two steps: points to the target rect, then surface pixels to points. A 60-point picture at
  // scale 2 drawn 120 wide gets 120 / 60 = 2, then 1 / 2, so each of its 120 pixels covers one
  // unit.
  cairo_scale(cr, w / p->width(), h / p->height());
  cairo_scale(cr, 1 / p->scale(), 1 / p->scale());
  cairo_set_source_surface(cr, p->surface(), 0, 0);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  cairo_paint_with_alpha(cr, 1.0);
  cairo_restore(cr);
}

// The y given is the top of the line, while cairo places text by its baseline, hence the added
// ascent. When centred, x is the middle: an advance of 80 at x = 160 starts the text at 120.
void Text(cairo_t* cr, const std::string& text, bool bold, double size, double x, double y, bool centred,
          double r, double g, double b) {
  cairo_set_font_face(cr, Face(bold));
  cairo_set_font_size(cr, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr, text.c_str(), &e);
  cairo_font_extents_t f;
  cairo_font_extents(cr, &f);
  cairo_set_source_rgb(cr, r, g, b);
  cairo_move_to(cr, centred ? x - e.x_advance / 2 : x, y + f.ascent);
  cairo_show_text(cr, text.c_str());
}

// Draws a line two units wide that fades from opaque white at its start to nothing at its end. The
// offset (dx, dy) has length 1 and gives the corners on either side: from (0, 10) to (0, 0) the
// angle is 90 degrees, so they lie at x = -1 and x = 1.
void GradientEdge(cairo_t* cr, double sx, double sy, double ex, double ey) {
  cairo_save(cr);
  const double a = std::atan2(sy - ey, sx - ex);
  const double dx = std::sin(a), dy = std::cos(a);
  cairo_move_to(cr, sx - dx, sy + dy);
  cairo_line_to(cr, ex - dx, ey + dy);
  cairo_line_to(cr, ex + dx, ey - dy);
  cairo_line_to(cr, sx + dx, sy - dy);
  cairo_close_path(cr);
  cairo_clip(cr);
  cairo_pattern_t* g = cairo_pattern_create_linear(sx, sy, ex, ey);
  cairo_pattern_add_color_stop_rgba(g, 0, 1, 1, 1, 1);
  cairo_pattern_add_color_stop_rgba(g, 1, 1, 1, 1, 0);
  cairo_pattern_set_extend(g, CAIRO_EXTEND_NONE);  // not beyond either end
  cairo_set_source(cr, g);
  cairo_paint(cr);
  // The context took its own reference when the source was set, so ours can go at once.
  cairo_pattern_destroy(g);
  cairo_restore(cr);
}

void BM_HudRedraw_Cairo(benchmark::State& state) {
  Reader();
  // Pictures are fetched before the loop to keep loading out of the figures. The 3 is the icon
  // type set in Record().
  const auto turn = navi::ui::HudTurnIconPicture(3);
  const auto dis = navi::ui::HudPicture("default_navi_hud_remain_dis");
  const auto time = navi::ui::HudPicture("default_navi_hud_remain_time");
  const auto speed = navi::ui::HudPicture("default_navi_hud_speed");
  const auto logo = navi::ui::HudLogoPicture();
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 750, 1334);
  cairo_t* cr = cairo_create(s);
  cairo_scale(cr, kScale, kScale);
  const double w = 375, h = 667;
  // Positions are written for a 320 x 480 layout and stretched to the view: X(160) is 187.5 and
  // Y(240) is 333.5. Picture and font sizes are not stretched.
  auto X = [&](double x) { return x / 320 * w; };
  auto Y = [&](double y) { return y / 480 * h; };
  for (auto _ : state) {
    // Undoes the mirroring after each frame; otherwise every second frame would come out the other
    // way up.
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    // Mirrors top to bottom: y becomes 667 - y, so what is drawn at 0 lands on the bottom edge.
    cairo_translate(cr, 0, h);
    cairo_scale(cr, 1, -1);
    GradientEdge(cr, X(10), Y(290), X(80), Y(140));
    GradientEdge(cr, X(310), Y(290), X(240), Y(140));
    cairo_move_to(cr, X(10), Y(320));
    cairo_line_to(cr, X(310), Y(320));
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    Picture(cr, turn, X(160) - 60, Y(80), 120, 120);
    Picture(cr, dis, X(10), Y(350), 30, 30);
    Picture(cr, time, X(10), Y(400), 30, 30);
    Picture(cr, speed, X(210), Y(340), 100, 100);
    Text(cr, "8.6公里", false, 22, X(50), Y(350), false, 1, 1, 1);
    Text(cr, "21分钟", false, 22, X(50), Y(400), false, 1, 1, 1);
    Text(cr, "350米", false, 60, X(160), Y(240), true, 1, 1, 1);
    Text(cr, "西单北大街", false, 24, X(160), Y(30), true, 1, 1, 1);
    Text(cr, "60", true, 38, X(210) + 50, Y(340) + 30, true, 0, 0, 0);
    Picture(cr, logo, 240.0 / 320 * w, 450.0 / 480 * h, 70, 20);
    cairo_restore(cr);
  }
  cairo_surface_flush(s);
  benchmark::DoNotOptimize(cairo_image_surface_get_data(s));
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  state.SetBytesProcessed(int64_t(state.iterations()) * 750 * 1334 * 4);
}
BENCHMARK(BM_HudRedraw_Cairo)->Arg(750)->Unit(benchmark::kMillisecond);

// ---- traffic bar ----

std::vector<VexaNaviTrafficStatus> Stretches() {
  std::vector<VexaNaviTrafficStatus> all;
  for (int i = 0; i < 20; ++i) {
    VexaNaviTrafficStatus s;
    // Statuses run 0 to 4 four times over, and lengths grow from 300 to 2143, 24430 in total.
    s.setStatus(i % 5);
    s.setLength(300 + 97 * i);
    all.push_back(s);
  }
  return all;
}

void BM_TrafficBarRedraw_Ours(benchmark::State& state) {
  Reader();
  auto bar = VexaNaviTrafficBarView::make({0, 0, 25, 260});
  bar->updateTrafficBarWithTrafficStatuses(Stretches());
  auto c = graphics::context::make(25, 260, kScale);
  for (auto _ : state) {
    // Part of the timed work, as a guidance update would move the car. The 0.4 must match the one
    // in the cairo version.
    bar->updateTrafficBarWithCarPositionPercent(0.4);
    c->clear_rect({0, 0, 25, 260});
    bar->draw_rect(*c, bar->bounds());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 50 * 520 * 4);
}
BENCHMARK(BM_TrafficBarRedraw_Ours)->Arg(20)->Unit(benchmark::kMicrosecond);

void BM_TrafficBarRedraw_Cairo(benchmark::State& state) {
  Reader();
  const auto frame = navi::ui::Picture("default_navi_trafficbar_bg")->with_cap_insets({8, 6, 8, 6});
  const std::vector<VexaNaviTrafficStatus> stretches = Stretches();
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 50, 520);
  cairo_t* cr = cairo_create(s);
  cairo_scale(cr, kScale, kScale);
  // Wraps the same cairo context, so the frame lands on the same surface as the plain drawing.
  auto context = graphics::context::wrap(cr, kScale);
  for (auto _ : state) {
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_restore(cr);
    double total = 0;
    for (const auto& st : stretches) total += static_cast<double>(st.length());
    // The track is the 260-point bar less 4 at each end. With the car at 40 %, yCar is 0.6 * 252 +
    // 4 = 155.2, and a stretch of length 300 is about 3.1 points tall.
    const double h = 252, yCar = (1 - 0.4) * h + 4, unit = h / total;
    // Stretches are stacked upwards from the bottom of the track, the first one lowest.
    double y = 256;
    for (const auto& st : stretches) {
      const double height = st.length() * unit;
      y -= height;
      // A stretch whose top is below the car is already behind it. One that the car is in the
      // middle of is drawn whole, and its lower part is replaced below.
      if (y > yCar) continue;
      const graphics::color c = VexaNaviTrafficBarView::getColorWithStatus(st.status());
      cairo_set_source_rgba(cr, c.r, c.g, c.b, 0.9);
      cairo_rectangle(cr, 4, y, 17, std::max(1.0, height));
      cairo_fill(cr);
    }
    cairo_save(cr);
    // The grey is only 90 % opaque, so the colour under it has to be wiped first or it would show
    // through.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_rectangle(cr, 4, yCar, 17, 256 - yCar);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_set_source_rgba(cr, 154 / 255.0, 154 / 255.0, 154 / 255.0, 0.9);
    cairo_rectangle(cr, 4, yCar, 17, 256 - yCar);
    cairo_fill(cr);
    // The same nine-slice drawing of the frame.
    context->draw_picture(*frame, {0, 0, 25, 260});
  }
  cairo_surface_flush(s);
  benchmark::DoNotOptimize(cairo_image_surface_get_data(s));
  // The wrapper is released before the cairo context it draws on.
  context.reset();
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  state.SetBytesProcessed(int64_t(state.iterations()) * 50 * 520 * 4);
}
BENCHMARK(BM_TrafficBarRedraw_Cairo)->Arg(20)->Unit(benchmark::kMicrosecond);

// ---- font fitting ----

const char* const kTime = "1小时59分钟";
const char* const kDistance = "123.4公里";

void BM_FontFitting_Ours(benchmark::State& state) {
  auto a = platform::ui::label::make({0, 0, 60, 40});
  auto b = platform::ui::label::make({0, 0, 60, 40});
  a->set_text(kTime);
  b->set_text(kDistance);
  for (auto _ : state) {
    navi::ui::AdjustLabelFontSize(*a, *b);
    benchmark::DoNotOptimize(a->font().size());
  }
  // Fitting makes no picture, so both sides count a nominal 1000 bytes per iteration; only the
  // ratio has a meaning.
  state.SetBytesProcessed(int64_t(state.iterations()) * 1000);
}
BENCHMARK(BM_FontFitting_Ours)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_FontFitting_Cairo(benchmark::State& state) {
  // Nothing is drawn here; the single pixel only gives cairo a context to measure with.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(s);
  cairo_set_font_face(cr, Face(false));
  for (auto _ : state) {
    double fitted = 20;
    // Tries 20, 18, 16 and so on down to 2 and stops at the first size that fits, which is the
    // largest.
    for (int step = 10; step >= 1; --step) {
      const double size = 2.0 * step;
      cairo_set_font_size(cr, size);
      cairo_font_extents_t f;
      cairo_font_extents(cr, &f);
      bool fits = true;
      for (const char* text : {kTime, kDistance}) {
        cairo_text_extents_t e;
        cairo_text_extents(cr, text, &e);
        // Both texts are measured at each size, even when the first is already too wide, and one
        // failure rules the size out for both.
        fits = fits && e.x_advance <= 60 && f.ascent + f.descent <= 40;
      }
      if (fits) {
        fitted = size;
        break;
      }
    }
    benchmark::DoNotOptimize(fitted);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  state.SetBytesProcessed(int64_t(state.iterations()) * 1000);
}
BENCHMARK(BM_FontFitting_Cairo)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The reporter is given these name endings, so a new benchmark here should keep to them.
  bench_support::RatioReporter reporter("Ours", {"Cairo"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
