// The UI platform's hot paths, each beside a floor doing the same work
// directly:
// - compositing a 375 x 667 pt window at scale 2 with 60 views (rounded
//   rects with borders, pictures, labels) into an RGBA picture, beside plain
//   cairo drawing the same rectangles, pictures and texts into a surface of
//   the same size and reading it out the same way;
// - one run-loop tick with 100 running layer animations and 10 display
//   links, and the 100 layers' presentation values read after it, beside
//   evaluating the same 100 eased interpolations and calling 10 callbacks;
// - one touch move through 8 recognisers on 4 nested views (all still
//   deciding), beside converting the point through the same views and
//   calling 8 callbacks.

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench/bench_ratio_reporter.hpp"
#include "bench/bench_smoke.hpp"
#include "platform/dispatch/time_source.hpp"
#include "platform/graphics/text.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/compositor.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/display_link.hpp"
#include "platform/ui/gestures.hpp"
#include "platform/ui/run_loop.hpp"
#include "platform/ui/window.hpp"

namespace {

using namespace platform;
using namespace platform::ui;

// Times compositing, run-loop ticks and touch moves in pairs, one benchmark through the platform
// and one doing like work by hand. icon, cell and text_of feed both compositing runs, and
// make_nested builds the view tree for both touch runs, so a change there moves both sides of a
// pair. Trees, animations and recognisers are built before the timed loops, which repeat only the
// frame, tick or move. The platform's tick and touch runs install a manual clock before they
// create anything else. main pairs the results through the name endings Ours, Cairo and Bare.
constexpr double kW = 375, kH = 667, kScale = 2;

// Drawn at kScale, so its surface has more pixels than its 32 x 32 points; the cairo run scales by
// 1 / kScale before painting it for that reason.
graphics::picture::ptr icon() {
  auto c = graphics::context::make(32, 32, kScale);
  c->set_fill_color(color::rgb(0.2, 0.5, 0.9));
  c->begin_path();
  c->add_ellipse({2, 2, 28, 28});
  c->fill_path();
  c->set_fill_color(color::white(1));
  c->fill_rect({12, 8, 8, 16});
  return graphics::picture::make(c->make_image());
}

// Where view i of 60 goes: a grid of 4 columns and 15 rows.
rect cell(int i) { return rect(10 + (i % 4) * 90, 10 + (i / 4) * 43, 80, 36); }
std::string text_of(int i) { return "Label " + std::to_string(i); }

void BM_Composite_Ours(benchmark::State& state) {
  const int n = int(state.range(0));
  auto win = std::make_shared<window>(rect(0, 0, kW, kH));
  win->set_hidden(false);
  win->set_background_color(color::rgb8(242, 239, 233));
  auto pic = icon();
  for (int i = 0; i < n; ++i) {
    const rect r = cell(i);
    // The remainder picks the kind of view: box, picture, label. With 60 views there are 20 of
    // each. View 5 is a label in column 1, row 1, at (100, 53). The cairo loop must keep the same
    // choice.
    if (i % 3 == 0) {
      auto v = view::make(r);
      v->set_background_color(color::rgb(0.9, 0.3, 0.2));
      v->layer()->set_corner_radius(6);
      v->layer()->set_border_width(1);
      v->layer()->set_border_color(color::black());
      win->add_subview(v);
    } else if (i % 3 == 1) {
      auto v = image_view::make(pic);
      // Uses the cell's corner but the icon's own 32 x 32 pt, because the cairo run paints the
      // icon unstretched.
      v->set_frame(rect(r.x(), r.y(), 32, 32));
      win->add_subview(v);
    } else {
      auto l = label::make(r);
      l->set_text(text_of(i));
      l->set_font(graphics::font::system(14));
      win->add_subview(l);
    }
  }
  for (auto _ : state) {
    graphics::image shot = compositor::snapshot(*win);
    benchmark::DoNotOptimize(shot.rgba.data());
  }
  // One frame is 750 x 1334 pixels of 4 bytes, 4,002,000 bytes; the cairo run reports the same
  // amount.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kW * kScale * kH * kScale * 4));
}
// The argument arrives as state.range(0). 60 is the most that fits: the last row ends at 10 + 14 *
// 43 + 36 = 648 of 667 pt, and a sixteenth would end at 691.
BENCHMARK(BM_Composite_Ours)->Arg(60)->Unit(benchmark::kMillisecond);

void BM_Composite_Cairo(benchmark::State& state) {
  const int n = int(state.range(0));
  auto pic = icon();
  cairo_surface_t* pic_surface = pic->surface();
  cairo_font_options_t* options = cairo_font_options_create();
  // Keeps cairo from rounding glyph advances to whole device pixels.
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  const graphics::font_face* face = graphics::primary_face(graphics::kSystemFamily, false);
  if (face == nullptr) {
    state.SkipWithError("no system font");
    return;
  }
  for (auto _ : state) {
    // The surface is sized in pixels; the scale set below lets the drawing code use the same point
    // coordinates as the views.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(kW * kScale), int(kH * kScale));
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, kScale, kScale);
    cairo_set_source_rgb(cr, 242 / 255.0, 239 / 255.0, 233 / 255.0);
    cairo_paint(cr);
    cairo_set_font_face(cr, face->cairo);  // the same FreeType face, drawn by cairo
    cairo_set_font_options(cr, options);
    cairo_set_font_size(cr, 14);
    for (int i = 0; i < n; ++i) {
      const rect r = cell(i);
      if (i % 3 == 0) {
        const double rad = 6;
        // A label leaves cairo's current point at the end of its text, and cairo_arc would draw a
        // line from there to the box's first corner. Starting a new sub-path drops that point.
        cairo_new_sub_path(cr);
        // Four corner arcs, clockwise from the top right; cairo_arc joins each to the one before
        // with a straight line, which makes the sides.
        cairo_arc(cr, r.max_x() - rad, r.min_y() + rad, rad, -M_PI / 2, 0);
        cairo_arc(cr, r.max_x() - rad, r.max_y() - rad, rad, 0, M_PI / 2);
        cairo_arc(cr, r.min_x() + rad, r.max_y() - rad, rad, M_PI / 2, M_PI);
        cairo_arc(cr, r.min_x() + rad, r.min_y() + rad, rad, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
        cairo_set_source_rgb(cr, 0.9, 0.3, 0.2);
        // Keeps the path after filling so that the border stroke can follow the same outline.
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
      } else if (i % 3 == 1) {
        cairo_save(cr);
        cairo_translate(cr, r.x(), r.y());
        // Cancels the surface's kScale, so one picture pixel lands on one surface pixel. The save
        // and restore around it keep this scale from reaching later cells.
        cairo_scale(cr, 1 / kScale, 1 / kScale);
        cairo_set_source_surface(cr, pic_surface, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
      } else {
        cairo_set_source_rgb(cr, 0, 0, 0);
        // Text is placed by its baseline, here 5 pt below the middle: for cell 2, whose middle is
        // y = 28, that is y = 33.
        cairo_move_to(cr, r.x(), r.mid_y() + 5);
        cairo_show_text(cr, text_of(i).c_str());
      }
    }
    // Cairo requires pending drawing to be finished before the pixels are read directly.
    cairo_surface_flush(s);
    // Read out as straight-alpha RGBA, as a snapshot is handed out.
    std::vector<std::uint8_t> rgba(std::size_t(kW * kScale * kH * kScale * 4));
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < int(kH * kScale); ++y) {
      // The stride counts bytes and may include padding, so the row offset is added before the
      // cast to 32-bit pixels.
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
      std::uint8_t* o = rgba.data() + std::size_t(y) * std::size_t(kW * kScale) * 4;
      for (int x = 0; x < int(kW * kScale); ++x, o += 4) {
        const std::uint32_t v = row[x], a = v >> 24;
        o[3] = std::uint8_t(a);
        // Skips the division by zero alpha; the colour bytes keep the zeros the vector was filled
        // with.
        if (a == 0) continue;
        // Cairo stores colour multiplied by alpha, so this divides it out, with a / 2 added for
        // rounding. Red 64 at alpha 128 gives (64 * 255 + 64) / 128 = 128; at alpha 255 the value
        // is unchanged.
        o[0] = std::uint8_t(std::min<std::uint32_t>(255, (((v >> 16) & 0xFF) * 255 + a / 2) / a));
        o[1] = std::uint8_t(std::min<std::uint32_t>(255, (((v >> 8) & 0xFF) * 255 + a / 2) / a));
        o[2] = std::uint8_t(std::min<std::uint32_t>(255, ((v & 0xFF) * 255 + a / 2) / a));
      }
    }
    benchmark::DoNotOptimize(rgba.data());
    cairo_destroy(cr);
    cairo_surface_destroy(s);
  }
  cairo_font_options_destroy(options);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kW * kScale * kH * kScale * 4));
}
BENCHMARK(BM_Composite_Cairo)->Arg(60)->Unit(benchmark::kMillisecond);

void BM_Tick_Ours(benchmark::State& state) {
  dispatch::scoped_manual_clock clock;
  application::shared().reset();
  // The run loop lays out and commits the application's windows.
  auto shown = window::make(rect(0, 0, kW, kH));
  shown->set_hidden(false);
  std::vector<layer::ptr> layers;
  for (int i = 0; i < 100; ++i) {
    auto l = layer::make();
    l->set_frame(rect(i, i, 10, 10));
    auto a = basic_animation::make("position", point{0, 0}, point{300, 600}, 1.0);
    // Endless repeats keep the animations running however many passes the library chooses.
    a->repeat_count = INFINITY;
    // One second out and one back make the 2 s cycle that the bare run folds by hand.
    a->autoreverses = true;
    a->timing = timing_function::ease_in_ease_out();
    l->add_animation(a, "move");
    shown->layer()->add_sublayer(l);
    layers.push_back(l);
  }
  int calls = 0;
  std::vector<display_link::ptr> links;
  for (int i = 0; i < 10; ++i) {
    links.push_back(display_link::make([&](display_link&) { ++calls; }));
    links.back()->add_to(run_loop::main());
  }
  for (auto _ : state) {
    run_loop::main().tick();
    // What a frame then shows: every animated layer's values now.
    double sum = 0;
    for (const auto& l : layers) sum += l->presentation().position.x;
    benchmark::DoNotOptimize(sum);
  }
  benchmark::DoNotOptimize(calls);
  // The callbacks refer to the local calls, so the links are stopped before it goes out of scope.
  for (auto& l : links) l->invalidate();
  layers.clear();
  application::shared().reset();
}
BENCHMARK(BM_Tick_Ours)->Unit(benchmark::kMicrosecond);

void BM_Tick_Bare(benchmark::State& state) {
  const timing_function ease = timing_function::ease_in_ease_out();
  std::vector<std::function<void()>> links;
  int calls = 0;
  for (int i = 0; i < 10; ++i) links.push_back([&] { ++calls; });
  double t = 0;
  for (auto _ : state) {
    t += 1.0 / 60;
    for (auto& f : links) f();
    double sum = 0;
    for (int i = 0; i < 100; ++i) {
      // Each of the 100 values is 0.01 s ahead of the one before, so they differ within a pass.
      // Past 1 the cycle is mirrored: t = 1 and i = 30 give 1.3, which eases 0.7.
      const double cycle = std::fmod(t + i * 0.01, 2.0);
      const double p = ease(cycle > 1 ? 2 - cycle : cycle);
      const auto v = interpolate(point{0, 0}, point{300, 600}, p);
      sum += std::get<point>(*v).x;
    }
    benchmark::DoNotOptimize(sum);
  }
  benchmark::DoNotOptimize(calls);
}
BENCHMARK(BM_Tick_Bare)->Unit(benchmark::kMicrosecond);

struct nested {
  window::ptr win;
  // Outermost first; views[3] is the innermost.
  std::vector<view::ptr> views;
  int actions = 0;
};

nested make_nested() {
  nested n;
  n.win = std::make_shared<window>(rect(0, 0, kW, kH));
  n.win->set_hidden(false);
  view* parent = n.win.get();
  for (int depth = 0; depth < 4; ++depth) {
    // Each view sits 10 pt inside its parent. The innermost covers x 40 to 335 and y 40 to 627 of
    // the window, so a touch at (200, 300) falls inside all four.
    auto v = view::make(rect(10, 10, kW - 20 * (depth + 1), kH - 20 * (depth + 1)));
    parent->add_subview(v);
    n.views.push_back(v);
    parent = v.get();
  }
  std::vector<std::shared_ptr<gesture_recognizer>> all = {
      pan_gesture_recognizer::make(),      pinch_gesture_recognizer::make(),
      rotation_gesture_recognizer::make(), long_press_gesture_recognizer::make(),
      tap_gesture_recognizer::make(),      tap_gesture_recognizer::make(),
      pan_gesture_recognizer::make(),      pinch_gesture_recognizer::make()};
  // The cast is unchecked, so index 5 must stay a tap recogniser if the list above is reordered.
  static_cast<tap_gesture_recognizer&>(*all[5]).taps_required = 2;
  for (std::size_t i = 0; i < all.size(); ++i) {
    all[i]->add_target([&n](gesture_recognizer&) { ++n.actions; });
    // Two recognisers go to each view: 0 and 1 to the outermost, 6 and 7 to the innermost. The
    // bare run uses the same i / 2.
    n.views[i / 2]->add_gesture_recognizer(all[i]);
  }
  return n;
}

void BM_TouchMove_Ours(benchmark::State& state) {
  dispatch::scoped_manual_clock clock;
  nested n = make_nested();
  n.win->send_touches({{1, touch_phase::began, {200, 300}}});
  bool flip = false;
  for (auto _ : state) {
    // Moves of 4 pt: every recogniser is still deciding.
    n.win->send_touches({{1, touch_phase::moved, {flip ? 204.0 : 200.0, 300}}});
    flip = !flip;
  }
  // Ends the touch under the same id it began with, then drains the main queue while the window
  // and manual clock still exist.
  n.win->send_touches({{1, touch_phase::cancelled, {200, 300}}});
  dispatch::main_queue::shared().drain();
}
BENCHMARK(BM_TouchMove_Ours)->Unit(benchmark::kMicrosecond);

void BM_TouchMove_Bare(benchmark::State& state) {
  nested n = make_nested();
  std::vector<std::function<void(point)>> handlers;
  double sum = 0;
  for (int i = 0; i < 8; ++i) handlers.push_back([&](point p) { sum += std::hypot(p.x - 200, p.y - 300); });
  bool flip = false;
  for (auto _ : state) {
    const point p{flip ? 204.0 : 200.0, 300};
    flip = !flip;
    for (int i = 0; i < 8; ++i) handlers[i](n.views[std::size_t(i / 2)]->convert_point_from(p, nullptr));
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_TouchMove_Bare)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::RatioReporter reporter("Ours", {"Cairo", "Bare"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
