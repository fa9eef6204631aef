#include "platform/ui/compositor.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/gl/offscreen_context.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/drawn_layers.hpp"
#include "platform/ui/gl_layer.hpp"
#include "tests/platform/ui/ui_test_fixture.hpp"
#include "tests/support/common/png_golden.hpp"

#include <GLES/gl.h>

namespace {

using namespace platform::ui;
using platform::graphics::image;
using ui_test::UiTest;

test_support::rgba_image as_rgba(const image& img) { return {img.width, img.height, img.rgba}; }

std::array<int, 4> pixel(const image& img, int x, int y) {
  const std::uint8_t* p = img.rgba.data() + (std::size_t(y) * img.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

class Composite : public UiTest {};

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
  auto shape = shape_layer::make();
  shape->set_frame(rect(110, 70, 40, 40));
  path tri;
  tri.move_to({20, 0});
  tri.line_to({40, 40});
  tri.line_to({0, 40});
  tri.close();
  shape->set_path(tri);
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
  auto tri = shape_layer::make();
  tri->set_frame(rect(0, 0, 30, 30));
  path p;
  p.move_to({15, 0});
  p.line_to({30, 30});
  p.line_to({0, 30});
  p.close();
  tri->set_path(p);
  disc->set_mask(tri);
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

TEST_F(Composite, GlLayerFramesAreReadBackOnlyWhenASnapshotNeedsThem) {
  auto ctx = platform::gl::offscreen_context::create(40, 20);
  if (!ctx) GTEST_SKIP() << "no EGL pbuffer here";
  ASSERT_TRUE(ctx->make_current());
  auto win = make_window(20, 10);
  auto gl = gl_layer::make();
  gl->set_contents_scale(2);
  gl->set_frame(rect(0, 0, 20, 10));
  win->layer()->add_sublayer(gl);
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

}  // namespace
