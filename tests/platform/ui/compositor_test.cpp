#include "platform/ui/compositor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

#include "platform/gl/offscreen_context.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/drawn_layers.hpp"
#include "platform/ui/gl_layer.hpp"
#include "platform/ui/window_overlay.hpp"
#include "tests/platform/ui/ui_test_fixture.hpp"
#include "tests/support/common/png_golden.hpp"

#include <GLES/gl.h>
#include <cairo.h>

namespace {

using namespace platform::ui;
using platform::graphics::image;
using ui_test::UiTest;

test_support::rgba_image as_rgba(const image& img) { return {img.width, img.height, img.rgba}; }

std::array<int, 4> pixel(const image& img, int x, int y) {
  const std::uint8_t* p = img.rgba.data() + (std::size_t(y) * img.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

class Composite : public UiTest {
 protected:
  // A 20 x 10 pt window at scale 2 holding one GL layer over its whole
  // face, with a 40 x 20 pbuffer current to draw its frames; none where
  // EGL has no pbuffer.
  struct gl_window {
    std::unique_ptr<platform::gl::offscreen_context> ctx;
    window::ptr win;
    std::shared_ptr<gl_layer> gl;
  };
  std::optional<gl_window> make_gl_window() {
    gl_window w;
    w.ctx = platform::gl::offscreen_context::create(40, 20);
    if (!w.ctx || !w.ctx->make_current()) return std::nullopt;
    w.win = make_window(20, 10);
    w.gl = gl_layer::make();
    w.gl->set_contents_scale(2);
    w.gl->set_frame(rect(0, 0, 20, 10));
    w.win->layer()->add_sublayer(w.gl);
    return w;
  }
};

// A shape layer at `frame` filling the triangle a b c (its own points).
std::shared_ptr<shape_layer> triangle_layer(const rect& frame, point a, point b, point c) {
  auto l = shape_layer::make();
  l->set_frame(frame);
  path p;
  p.move_to(a);
  p.line_to(b);
  p.line_to(c);
  p.close();
  l->set_path(p);
  return l;
}

// A view that draws a cross in draw_rect, counting its draws.
struct cross_view : view {
  using view::view;
  int draws = 0;
  void draw_rect(platform::graphics::context& c, const rect& r) override {
    ++draws;
    c.set_stroke_color(color::rgb(0.9, 0.1, 0.1));
    c.set_line_width(3);
    c.begin_path();
    c.move_to(r.min_x(), r.min_y());
    c.line_to(r.max_x(), r.max_y());
    c.move_to(r.max_x(), r.min_y());
    c.line_to(r.min_x(), r.max_y());
    c.stroke_path();
  }
};

TEST_F(Composite, WindowWithViewsLayersAndTextMatchesItsGolden) {
  auto win = make_window(160, 120);
  win->set_background_color(color::rgb8(242, 239, 233));
  auto card = view::make({10, 10, 80, 60});
  card->set_background_color(color::rgb8(40, 120, 220));
  card->layer()->set_corner_radius(8);
  card->layer()->set_border_width(2);
  card->layer()->set_border_color(color::white(1));
  win->add_subview(card);
  auto cross = std::make_shared<cross_view>(rect(20, 15, 40, 30));
  card->add_subview(cross);
  auto faded = view::make({100, 10, 50, 50});
  faded->set_background_color(color::rgb(0.1, 0.7, 0.2));
  faded->set_alpha(0.5);
  faded->set_transform(affine::rotation(M_PI / 8));
  win->add_subview(faded);
  auto title = label::make({10, 80, 140, 30});
  title->set_text("Vexa 地图");
  title->set_font(platform::graphics::font::bold_system(18));
  title->set_text_color(color::rgb8(30, 30, 30));
  win->add_subview(title);
  auto shape = triangle_layer(rect(110, 70, 40, 40), {20, 0}, {40, 40}, {0, 40});
  shape->fill_color = color::rgb(1, 0.6, 0);
  win->layer()->add_sublayer(shape);
  const image shot = compositor::snapshot(*win);
  ASSERT_EQ(shot.width, 320);
  ASSERT_EQ(shot.height, 240);
  EXPECT_EQ(test_support::compare_with_golden(
                test_support::source_path("tests/platform/ui/golden/window.png"), as_rgba(shot), 24, 0.01),
            "");
  // The backing bitmap is drawn once, not at every snapshot.
  compositor::snapshot(*win);
  EXPECT_EQ(cross->draws, 1);
  cross->set_needs_display();
  compositor::snapshot(*win);
  EXPECT_EQ(cross->draws, 2);
}

TEST_F(Composite, ControlsGradientsShadowsAndMasksMatchTheirGolden) {
  auto win = make_window(160, 120);
  win->set_background_color(color::white(1));
  // A resizable background: a 9 x 9 picture with 3-pixel caps, stretched.
  platform::graphics::image px;
  px.width = px.height = 9;
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) {
      const bool edge = x < 3 || y < 3 || x > 5 || y > 5;
      const std::uint8_t c[4] = {std::uint8_t(edge ? 30 : 90), std::uint8_t(edge ? 60 : 160), 200, 255};
      px.rgba.insert(px.rgba.end(), c, c + 4);
    }
  auto bg = platform::graphics::picture::make(px)->with_cap_insets({3, 3, 3, 3});
  auto b = button::make({10, 10, 90, 30});
  b->set_background_image(bg);
  b->set_title("OK 确定");
  b->set_title_color(color::white(1));
  win->add_subview(b);
  auto s = switch_control::make();
  s->set_frame({105, 10, 51, 31});
  s->set_on(true);
  win->add_subview(s);
  auto g = gradient_layer::make();
  g->set_frame(rect(10, 50, 60, 60));
  g->start_color = color::rgb(1, 0.8, 0);
  g->end_color = color::rgb(0.8, 0, 0.4);
  g->set_corner_radius(10);
  g->set_masks_to_bounds(true);
  win->layer()->add_sublayer(g);
  auto card = layer::make();
  card->set_frame(rect(85, 55, 60, 40));
  card->set_background_color(color::rgb(0.95, 0.95, 0.95));
  card->set_shadow_opacity(0.6);
  card->set_shadow_offset({0, 3});
  card->set_shadow_radius(3);
  card->set_corner_radius(4);
  win->layer()->add_sublayer(card);
  // A disc masked by a triangle: only the triangle's part shows.
  auto disc = layer::make();
  disc->set_frame(rect(95, 60, 30, 30));
  disc->set_background_color(color::rgb(0.1, 0.6, 0.3));
  disc->set_corner_radius(15);
  disc->set_mask(triangle_layer(rect(0, 0, 30, 30), {15, 0}, {30, 30}, {0, 30}));
  win->layer()->add_sublayer(disc);
  auto caption = text_layer::make();
  caption->set_frame(rect(10, 100, 140, 20));
  caption->string = "北 12:30";
  caption->font = platform::graphics::font::system(12);
  caption->foreground_color = color::black();
  caption->alignment = platform::graphics::text_alignment::right;
  win->layer()->add_sublayer(caption);
  const image shot = compositor::snapshot(*win);
  EXPECT_EQ(test_support::compare_with_golden(
                test_support::source_path("tests/platform/ui/golden/controls.png"), as_rgba(shot), 24, 0.01),
            "");
}

TEST_F(Composite, PresentationValuesAreWhatASnapshotShows) {
  auto win = make_window(100, 100);
  auto box = view::make({0, 0, 20, 20});
  box->set_background_color(color::rgb(1, 0, 0));
  win->add_subview(box);
  ticks(1);
  view::animate(1.0, 0, animation_options::curve_linear, [&] { box->set_center({90, 10}); });
  ticks(30);  // half way: the box's centre at x = 50
  const image shot = compositor::snapshot(*win);
  EXPECT_EQ(pixel(shot, 100, 20)[0], 255);  // (50, 10) pt at scale 2
  EXPECT_EQ(pixel(shot, 20, 20)[3], 0);     // where it started
}

TEST_F(Composite, ZeroSizeAndHiddenViewsDrawNothingAndDoNotFail) {
  auto win = make_window(40, 40);
  auto zero = std::make_shared<cross_view>(rect(5, 5, 0, 0));
  win->add_subview(zero);
  auto hidden = view::make({0, 0, 40, 40});
  hidden->set_background_color(color::rgb(0, 0, 1));
  hidden->set_hidden(true);
  win->add_subview(hidden);
  zero->set_frame(rect(NAN, 0, 10, 10));  // ignored
  EXPECT_EQ(zero->frame(), rect(5, 5, 0, 0));
  const image shot = compositor::snapshot(*win);
  ASSERT_EQ(shot.width, 80);
  for (std::size_t i = 3; i < shot.rgba.size(); i += 4) ASSERT_EQ(shot.rgba[i], 0);
  EXPECT_TRUE(compositor::snapshot(*zero).rgba.empty());
}

TEST_F(Composite, AViewNeverBecomesItsOwnAncestor) {
  auto a = view::make({0, 0, 10, 10});
  auto b = view::make({0, 0, 10, 10});
  a->add_subview(b);
  b->add_subview(a);  // refused
  a->add_subview(a);  // refused
  EXPECT_EQ(a->superview(), nullptr);
  EXPECT_EQ(b->superview(), a.get());
  EXPECT_TRUE(b->subviews().empty());
  EXPECT_EQ(a->layer()->sublayers().size(), 1u);
  EXPECT_EQ(b->layer()->superlayer(), a->layer().get());
}

// What lies under a later opaque layer is left out of a snapshot; the
// picture stays what drawing every layer in turn gives. Each scene puts
// colourful drawing (a gradient, a shape reaching past its bounds, a
// picture, a shadow, a border) under a layer that may or may not hide it.
struct HiddenScene {
  const char* name;
  std::function<void(window&)> build;
};

layer::ptr striped_picture_layer(const rect& frame) {
  image px;
  px.width = 8;
  px.height = 6;
  px.scale = 1;
  for (int y = 0; y < px.height; ++y)
    for (int x = 0; x < px.width; ++x) {
      const std::uint8_t c[4] = {std::uint8_t(x * 30), std::uint8_t(200 - y * 30), std::uint8_t((x + y) % 2 * 255),
                                 std::uint8_t(x == 0 ? 90 : 255)};
      px.rgba.insert(px.rgba.end(), c, c + 4);
    }
  auto l = layer::make();
  l->set_frame(frame);
  l->set_contents(platform::graphics::picture::make(px));
  return l;
}

// What every scene starts from: drawing over the whole window.
void busy_backdrop(window& w) {
  w.set_background_color(color::rgb(0.9, 0.85, 0.8));
  auto g = gradient_layer::make();
  g->set_frame(rect(0, 0, 60, 40));
  g->start_color = color::rgb(1, 0.8, 0);
  g->end_color = color::rgb(0.2, 0, 0.8, 0.7);
  w.layer()->add_sublayer(g);
  auto tri = triangle_layer(rect(20, 10, 10, 10), {-15, -5}, {30, 25}, {-5, 28});  // well past its bounds
  tri->fill_color = color::rgb(0, 0.6, 0.3, 0.8);
  w.layer()->add_sublayer(tri);
  w.layer()->add_sublayer(striped_picture_layer(rect(4, 4, 30, 20)));
  auto card = layer::make();
  card->set_frame(rect(30, 14, 20, 16));
  card->set_background_color(color::rgb(0.95, 0.2, 0.2));
  card->set_shadow_opacity(0.7);
  card->set_shadow_offset({2, 3});
  card->set_shadow_radius(4);
  card->set_corner_radius(3);
  card->set_border_width(1.5);
  card->set_border_color(color::rgb(0, 0, 0.5));
  w.layer()->add_sublayer(card);
}

layer::ptr opaque_layer(const rect& frame, color c = color::rgb(0.1, 0.3, 0.9)) {
  auto l = layer::make();
  l->set_frame(frame);
  l->set_background_color(c);
  return l;
}

// A GL layer whose frame is a picture of its own (no GL needed): opaque
// blue-green with a translucent column.
std::shared_ptr<gl_layer> framed_gl_layer(const rect& frame, bool opaque) {
  auto gl = gl_layer::make();
  gl->set_contents_scale(2);
  gl->set_frame(frame);
  gl->opaque = opaque;
  const int w = gl->drawable_width(), h = gl->drawable_height();
  gl->present([w, h]() -> std::optional<image> {
    image img;
    img.width = w;
    img.height = h;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const std::uint8_t c[4] = {std::uint8_t(x * 7), 160, std::uint8_t(y * 9), std::uint8_t(x == 3 ? 100 : 255)};
        img.rgba.insert(img.rgba.end(), c, c + 4);
      }
    return img;
  });
  return gl;
}

const HiddenScene kHiddenScenes[] = {
    {"opaque layer on whole pixels", [](window& w) { w.layer()->add_sublayer(opaque_layer({5, 5, 40, 25})); }},
    {"opaque layer on fractions of pixels",
     [](window& w) { w.layer()->add_sublayer(opaque_layer({5.3, 4.8, 40.1, 25.35})); }},
    {"rounded opaque layer", [](window& w) {
       auto l = opaque_layer({2, 2, 50, 30});
       l->set_corner_radius(6);
       w.layer()->add_sublayer(l);
     }},
    {"translucent opaque-coloured layer", [](window& w) {
       auto l = opaque_layer({2, 2, 50, 30});
       l->set_opacity(0.6);
       w.layer()->add_sublayer(l);
     }},
    {"opaque layer inside a translucent one", [](window& w) {
       auto group = layer::make();
       group->set_frame(rect(0, 0, 60, 40));
       group->set_opacity(0.5);
       group->add_sublayer(opaque_layer({3, 3, 50, 30}));
       w.layer()->add_sublayer(group);
     }},
    {"opaque layer with a mask", [](window& w) {
       auto l = opaque_layer({3, 3, 50, 30});
       l->set_mask(triangle_layer(rect(0, 0, 50, 30), {25, 0}, {50, 30}, {0, 30}));
       w.layer()->add_sublayer(l);
     }},
    {"opaque layer clipped by a rounded superlayer", [](window& w) {
       auto clip = layer::make();
       clip->set_frame(rect(10.5, 6, 30, 20));
       clip->set_masks_to_bounds(true);
       clip->set_corner_radius(5);
       clip->add_sublayer(opaque_layer({-10, -10, 60, 50}));
       w.layer()->add_sublayer(clip);
     }},
    {"rotated opaque layer", [](window& w) {
       auto l = opaque_layer({10, 5, 40, 25});
       l->set_transform(transform3d::rotation(0.3, 0, 0, 1));
       w.layer()->add_sublayer(l);
     }},
    {"opaque layer in a scaled superlayer", [](window& w) {
       auto scaled = layer::make();
       scaled->set_frame(rect(0, 0, 60, 40));
       scaled->set_transform(transform3d::scaling(1.37, 0.81, 1));
       scaled->add_sublayer(opaque_layer({7, 9, 30, 20}));
       w.layer()->add_sublayer(scaled);
     }},
    {"earlier sibling drawn later by its z position", [](window& w) {
       auto top = opaque_layer({0, 0, 60, 40});
       top->set_z_position(1);
       w.layer()->insert_sublayer(top, 0);
       auto under = opaque_layer({10, 10, 20, 20}, color::rgb(1, 1, 0));
       w.layer()->add_sublayer(under);
     }},
    {"overlapping opaque layers and one with a border over its opaque child", [](window& w) {
       w.layer()->add_sublayer(opaque_layer({0, 0, 35, 30}));
       w.layer()->add_sublayer(opaque_layer({20, 8, 40, 30}, color::rgb(0.7, 0.1, 0.7)));
       auto framed = layer::make();
       framed->set_frame(rect(12, 12, 30, 20));
       framed->set_border_width(2);
       framed->set_border_color(color::rgb(1, 1, 1));
       framed->set_shadow_opacity(1);
       framed->set_background_color(color::rgb(0, 0, 0, 0.5));
       framed->add_sublayer(opaque_layer({0, 0, 30, 20}, color::rgb(0.2, 0.9, 0.9)));
       w.layer()->add_sublayer(framed);
     }},
    {"opaque GL frame", [](window& w) { w.layer()->add_sublayer(framed_gl_layer({5.5, 3, 45, 30}, true)); }},
    {"translucent GL frame", [](window& w) { w.layer()->add_sublayer(framed_gl_layer({5.5, 3, 45, 30}, false)); }},
    {"hidden and clear layers over the drawing", [](window& w) {
       auto hidden = opaque_layer({0, 0, 60, 40});
       hidden->set_hidden(true);
       w.layer()->add_sublayer(hidden);
       auto none = opaque_layer({0, 0, 60, 40});
       none->set_opacity(0);
       w.layer()->add_sublayer(none);
     }},
};

TEST_F(Composite, DrawingHiddenByLaterOpaqueLayersIsLeftOutWithTheSamePicture) {
  for (const HiddenScene& scene : kHiddenScenes) {
    SCOPED_TRACE(scene.name);
    auto win = make_window(60, 40);
    busy_backdrop(*win);
    scene.build(*win);
    // Every layer drawn in turn, nothing left out.
    win->layout_pass();
    auto every = platform::graphics::context::make(60, 40, screen::main().scale());
    ASSERT_TRUE(every);
    compositor::render_root(*every, *win->layer());
    const image want = every->make_image();
    const image shot = compositor::snapshot(*win);
    ASSERT_EQ(shot.width, want.width);
    ASSERT_EQ(shot.height, want.height);
    int differ = 0;
    for (int y = 0; y < shot.height; ++y)
      for (int x = 0; x < shot.width; ++x)
        if (pixel(shot, x, y) != pixel(want, x, y) && differ++ < 3)
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << ::testing::PrintToString(pixel(shot, x, y))
                        << " instead of " << ::testing::PrintToString(pixel(want, x, y));
    EXPECT_EQ(differ, 0);
    win->set_hidden(true);
  }
}

TEST_F(Composite, AWindowAboveHidesTheOneBelowInAScreenShot) {
  auto below = make_window(60, 40);
  busy_backdrop(*below);
  auto above = platform::ui::window::make({10.25, 5, 30, 20});
  above->set_background_color(color::rgb(0.1, 0.1, 0.1));
  above->layer()->add_sublayer(striped_picture_layer(rect(2, 2, 20, 10)));
  above->make_key_and_visible();
  const image shot = compositor::snapshot_screen();
  auto every = platform::graphics::context::make(screen::main().bounds().width(), screen::main().bounds().height(),
                                                 screen::main().scale());
  ASSERT_TRUE(every);
  for (const auto& w : application::shared().windows()) {
    if (!w->visible()) continue;
    w->layout_pass();
    compositor::render(*every, *w->layer());
  }
  const image want = every->make_image();
  ASSERT_EQ(shot.width, want.width);
  EXPECT_TRUE(shot.rgba == want.rgba);
  // The upper window's dark background shows, its edge pixels blended.
  EXPECT_EQ(pixel(shot, 70, 45), (std::array<int, 4>{25, 25, 25, 255}));
}

TEST_F(Composite, GlLayerFramesAreReadBackOnlyWhenASnapshotNeedsThem) {
  auto made = make_gl_window();
  if (!made) GTEST_SKIP() << "no EGL pbuffer here";
  auto& ctx = made->ctx;
  auto& win = made->win;
  auto& gl = made->gl;
  EXPECT_EQ(gl->drawable_width(), 40);
  EXPECT_EQ(gl->drawable_height(), 20);
  auto present = [&](float r, float g, float b) {
    glClearColor(r, g, b, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    gl->present([&]() -> std::optional<image> {
      image img;
      img.width = ctx->width();
      img.height = ctx->height();
      img.rgba = ctx->read_pixels();
      return img;
    });
  };
  present(1, 0, 0);
  present(0, 0, 1);  // a frame nobody looks at is never read
  EXPECT_EQ(gl->read_backs(), 0);
  const image shot = compositor::snapshot(*win);
  EXPECT_EQ(gl->read_backs(), 1);
  EXPECT_EQ(pixel(shot, 20, 10), (std::array<int, 4>{0, 0, 255, 255}));
  compositor::snapshot(*win);
  EXPECT_EQ(gl->read_backs(), 1);  // the same frame again
  ctx->release();
}

// The frame read back is kept once: its premultiplied surface lies in the
// read-back's own buffer, and the picture of the window is the same.
TEST_F(Composite, AGlLayerKeepsOneCopyOfTheFrameItReadBack) {
  auto made = make_gl_window();
  if (!made) GTEST_SKIP() << "no EGL pbuffer here";
  auto& ctx = made->ctx;
  auto& win = made->win;
  auto& gl = made->gl;
  glClearColor(0.2f, 0.6f, 0.4f, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glFinish();
  const void* read = nullptr;
  gl->present([&]() -> std::optional<image> {
    image img;
    img.width = ctx->width();
    img.height = ctx->height();
    img.rgba = ctx->read_pixels();
    read = img.rgba.data();
    return img;
  });
  const image shot = compositor::snapshot(*win);
  ASSERT_NE(read, nullptr);
  const auto frame = gl->frame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(static_cast<const void*>(cairo_image_surface_get_data(frame->surface())), read);
  EXPECT_EQ(pixel(shot, 20, 10), (std::array<int, 4>{51, 153, 102, 255}));
  // Asked for, the straight pixels are made from the surface.
  EXPECT_EQ(frame->pixels().width, 40);
  EXPECT_EQ((std::array<int, 4>{frame->pixels().rgba[0], frame->pixels().rgba[1], frame->pixels().rgba[2],
                                frame->pixels().rgba[3]}),
            (std::array<int, 4>{51, 153, 102, 255}));
  ctx->release();
}

// A window's overlay over its GL frame: clear where the GL layer lies,
// whatever was drawn below it (here a border and a translucent layer, which
// no cover hides), and the layers above it drawn.
TEST_F(Composite, TheOverlayOverAGlFrameIsClearWhereTheFrameShows) {
  struct Case {
    const char* name;
    bool border_below;
    bool translucent_below;
  };
  for (const Case& k : {Case{"nothing below", false, false}, Case{"a border below", true, false},
                        Case{"a translucent layer below", false, true}}) {
    SCOPED_TRACE(k.name);
    auto win = make_window(20, 10);
    auto below = layer::make();
    below->set_frame(rect(0, 0, 20, 10));
    if (k.border_below) {
      below->set_border_width(2);
      below->set_border_color(color::rgb(0, 1, 0));
    }
    if (k.translucent_below) {
      below->set_background_color(color::rgb(0, 0, 1));
      below->set_opacity(0.5);
    }
    win->layer()->add_sublayer(below);
    auto gl = gl_layer::make();
    gl->set_frame(rect(0, 0, 20, 10));
    gl->set_target(std::make_shared<surface_target>());
    win->layer()->add_sublayer(gl);
    auto pin = layer::make();
    pin->set_frame(rect(12, 2, 4, 4));
    pin->set_background_color(color::rgb(1, 0, 0));
    win->layer()->add_sublayer(pin);
    const image overlay = window_overlay::compose(*win, true);
    ASSERT_EQ(overlay.width, 20 * int(overlay.scale));
    const int s = int(overlay.scale);
    EXPECT_EQ(pixel(overlay, 0, 0), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(pixel(overlay, 5 * s, 5 * s), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(pixel(overlay, 19 * s, 9 * s), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(pixel(overlay, 14 * s, 4 * s), (std::array<int, 4>{255, 0, 0, 255}));
  }
}

}  // namespace

namespace {

// A view that fills its whole bounds in draw_rect with one opaque colour.
struct filled_view : view {
  using view::view;
  void draw_rect(platform::graphics::context& c, const rect&) override {
    c.set_fill_color(color::rgb(0.2, 0.6, 0.3));
    c.fill_rect(box_of(bounds()));
  }
};

// A view of a size that is not a whole number of device pixels draws its
// picture at its own pixels, clipped to its bounds: every device pixel
// inside the bounds is as opaque as what was drawn there (the picture was
// squeezed into the bounds, so its part-covered last column and row bled
// into the ones before: see-through seams along the right and bottom
// edges). Seeded sizes, positions and scales.
TEST_F(Composite, AViewOfAFractionalSizeIsOpaqueUpToItsEdges) {
  std::srand(1012026);
  auto pick = [](double lo, double hi) { return lo + (hi - lo) * (std::rand() / double(RAND_MAX)); };
  for (int round = 0; round < 120; ++round) {
    const double scale = 1 + std::rand() % 3;
    const rect frame(std::floor(pick(0, 6) * scale) / scale, std::floor(pick(0, 6) * scale) / scale, pick(1, 60),
                     pick(1, 30));
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << frame.width() << " x " << frame.height()
                                    << " at " << frame.x() << "," << frame.y() << " scale " << scale);
    screen::main().set_scale(scale);
    auto win = make_window(70, 40);
    auto v = std::make_shared<filled_view>(frame);
    win->add_subview(v);
    const image shot = compositor::snapshot(*win);
    ASSERT_EQ(shot.width, int(std::ceil(70 * scale)));
    const int x0 = int(std::ceil(frame.x() * scale)), x1 = int(std::floor(frame.max_x() * scale));
    const int y0 = int(std::ceil(frame.y() * scale)), y1 = int(std::floor(frame.max_y() * scale));
    int clear = 0, first = -1;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (pixel(shot, x, y)[3] != 255) {
          if (first < 0) first = x;
          ++clear;
        }
    ASSERT_EQ(clear, 0) << "first see-through column " << first << " of " << x0 << ".." << x1;
  }
}

}  // namespace

namespace {

// The columns (device pixels) in [x0, x1) of `img` where some pixel is
// near `c` (within 40 per channel, opaque enough).
std::vector<int> columns_near(const image& img, std::array<int, 3> c) {
  std::vector<int> out;
  for (int x = 0; x < img.width; ++x)
    for (int y = 0; y < img.height; ++y) {
      const auto p = pixel(img, x, y);
      if (p[3] > 200 && std::abs(p[0] - c[0]) < 40 && std::abs(p[1] - c[1]) < 40 && std::abs(p[2] - c[2]) < 40) {
        out.push_back(x);
        break;
      }
    }
  return out;
}

// A button with a picture and a title shows the picture left of the title,
// the two centred together, as a button's content is laid out: never the
// picture under the title. For titles of every length the button holds.
TEST_F(Composite, AButtonsPictureStandsLeftOfItsTitleTheTwoCentredTogether) {
  platform::graphics::image px;
  px.width = px.height = 24;  // 12 x 12 points at scale 2
  px.scale = 2;
  for (int i = 0; i < 24 * 24; ++i) px.rgba.insert(px.rgba.end(), {230, 30, 30, 255});
  const auto arrow = platform::graphics::picture::make(px);
  ASSERT_TRUE(arrow);
  for (const std::string title : {"A", "继续导航", "Continue"}) {
    SCOPED_TRACE(title);
    auto b = button::make({0, 0, 130, 40});
    b->set_background_color(color::rgb(0, 0, 0));
    b->set_image(arrow);
    b->set_title(title);
    b->set_title_color(color::rgb(1, 1, 1));
    const image shot = compositor::snapshot(*b);
    const std::vector<int> red = columns_near(shot, {230, 30, 30});
    const std::vector<int> white = columns_near(shot, {255, 255, 255});
    ASSERT_FALSE(red.empty());
    ASSERT_FALSE(white.empty());
    EXPECT_LT(red.back(), white.front()) << "the picture left of the title";
    const double title_width = platform::graphics::measure_text(title, b->title_font).width;
    // The pair centred: the picture starts half the pair's width left of
    // the middle (a pixel either way).
    EXPECT_NEAR(red.front() / 2.0, 65 - (12 + title_width) / 2, 1);
  }
}

}  // namespace
