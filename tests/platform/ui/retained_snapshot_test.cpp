// A window's picture kept from one composite to the next: drawn again only
// in the grid's cells a changed layer touches, and always the picture a
// fresh snapshot makes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "platform/ui/compositor.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/drawn_layers.hpp"
#include "platform/ui/gl_layer.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/window_overlay.hpp"
#include "tests/platform/ui/ui_test_fixture.hpp"

namespace {

using namespace platform::ui;
using box = retained_snapshot::box;
using ui_test::UiTest;

// A layer drawing a filled square inside its bounds, counting its draws.
struct counted_layer : layer {
  int draws = 0;
  color fill = color::rgb(0.2, 0.4, 0.9);
  bool draws_directly() const override { return true; }
  bool content_inside_bounds() const override { return true; }
  std::optional<std::string> content_key() const override {
    return std::string(reinterpret_cast<const char*>(&fill), sizeof fill);
  }
  void render_content(platform::graphics::context& c, const layer_values& v) override {
    ++draws;
    c.set_fill_color(fill);
    c.fill_rect(box_of(v.bounds.inset(1, 1)));
  }
};

// A window of 300 x 200 points: a backdrop, two pins far apart, a label, a
// compass-like shape and a text.
struct scene {
  window::ptr win;
  std::shared_ptr<counted_layer> left, right;
  std::shared_ptr<view> card;
  std::shared_ptr<label> title;
  std::shared_ptr<shape_layer> shape;
  std::shared_ptr<text_layer> text;
};

class Retained : public UiTest {
 protected:
  scene make_scene();
};

scene Retained::make_scene() {
  scene s;
  s.win = make_window(300, 200);
  s.win->set_background_color(color::rgb8(242, 239, 233));
  s.left = std::make_shared<counted_layer>();
  s.left->set_frame(rect(10, 10, 20, 20));
  s.win->layer()->add_sublayer(s.left);
  s.right = std::make_shared<counted_layer>();
  s.right->set_frame(rect(250, 150, 20, 20));
  s.win->layer()->add_sublayer(s.right);
  s.card = view::make({120, 20, 60, 40});
  s.card->set_background_color(color::rgb(0.1, 0.7, 0.2, 0.8));
  s.card->layer()->set_corner_radius(6);
  s.win->add_subview(s.card);
  s.title = label::make({4, 4, 52, 20});
  s.title->set_text("Pier");
  s.card->add_subview(s.title);
  s.shape = shape_layer::make();
  s.shape->set_frame(rect(200, 80, 30, 30));
  path p;
  p.move_to({0, 0});
  p.line_to({30, 15});
  p.line_to({0, 30});
  p.close();
  s.shape->set_path(p);
  s.shape->fill_color = color::rgb(0.8, 0.1, 0.1);
  s.win->layer()->add_sublayer(s.shape);
  s.text = text_layer::make();
  s.text->set_frame(rect(20, 120, 120, 30));
  s.text->string = "Market";
  s.text->font = platform::graphics::font::system(14);
  s.text->foreground_color = color::black();
  s.win->layer()->add_sublayer(s.text);
  return s;
}

// Whether every box lies within `r` (points, at the screen's scale) grown to
// whole cells.
bool within_cells(const std::vector<box>& drawn, const rect& r) {
  const double k = screen::main().scale();
  const int c = retained_snapshot::kCell;
  const int x0 = int(r.min_x() * k) / c * c, y0 = int(r.min_y() * k) / c * c;
  const int x1 = (int(std::ceil(r.max_x() * k)) + c - 1) / c * c, y1 = (int(std::ceil(r.max_y() * k)) + c - 1) / c * c;
  for (const box& b : drawn)
    if (b.x0 < x0 || b.y0 < y0 || b.x1 > x1 || b.y1 > y1) return false;
  return true;
}

TEST_F(Retained, EachUpdateGivesTheFreshSnapshotAndDrawsOnlyWhereALayerChanged) {
  scene s = make_scene();
  retained_snapshot kept;
  const std::vector<box> first = kept.update(*s.win);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], (box{0, 0, kept.picture().width, kept.picture().height}));
  EXPECT_EQ(kept.picture().rgba, compositor::snapshot(*s.win).rgba);

  // What changes, and where the cells drawn again may lie (null: anywhere,
  // the whole picture).
  struct Case {
    const char* name;
    std::function<void()> change;
    std::optional<rect> area;
  };
  const Case cases[] = {
      {"nothing", [] {}, rect()},
      {"a pin moved", [&] { s.left->set_position({s.left->position().x + 7, s.left->position().y + 3}); },
       rect(10, 10, 27, 23)},
      {"a pin's content changed", [&] { s.right->fill = color::rgb(0.9, 0.6, 0.1); }, rect(250, 150, 20, 20)},
      {"a translucent view moved with its label", [&] { s.card->set_center({s.card->center().x + 5, s.card->center().y}); },
       rect(120, 20, 65, 40)},
      {"a label's text", [&] { s.title->set_text("Ferry"); }, rect(120, 20, 65, 40)},
      {"a background colour", [&] { s.card->set_background_color(color::rgb(0.7, 0.1, 0.7, 0.6)); },
       rect(120, 20, 65, 40)},
      {"a shape's colour", [&] { s.shape->fill_color = color::rgb(0.1, 0.1, 0.8); }, std::nullopt},
      {"a text's string", [&] { s.text->string = "Embarcadero"; }, std::nullopt},
      {"a layer hidden", [&] { s.right->set_hidden(true); }, rect(250, 150, 20, 20)},
      {"a layer added", [&] {
         auto extra = layer::make();
         extra->set_frame(rect(60, 60, 10, 10));
         extra->set_background_color(color::rgb(0, 0, 0));
         s.win->layer()->add_sublayer(extra);
       }, std::nullopt},
      {"still again", [] {}, rect()},
  };
  transaction::begin();
  transaction::set_disable_actions(true);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    k.change();
    const std::vector<box> drawn = kept.update(*s.win);
    const platform::graphics::image fresh = compositor::snapshot(*s.win);
    EXPECT_EQ(kept.picture().width, fresh.width);
    EXPECT_EQ(kept.picture().rgba, fresh.rgba);
    if (!k.area) {
      EXPECT_EQ(drawn, (std::vector<box>{{0, 0, fresh.width, fresh.height}}));
    } else if (k.area->is_empty()) {
      EXPECT_TRUE(drawn.empty());
    } else {
      EXPECT_FALSE(drawn.empty());
      EXPECT_TRUE(within_cells(drawn, *k.area));
    }
  }
  transaction::commit();
}

// A layer that did not change is not drawn again; one that changed is.
TEST_F(Retained, AStillLayerIsNotDrawnAgainAChangedOneIs) {
  scene s = make_scene();
  retained_snapshot kept;
  kept.update(*s.win);
  const int left = s.left->draws, right = s.right->draws;
  kept.update(*s.win);
  EXPECT_EQ(s.left->draws, left);
  EXPECT_EQ(s.right->draws, right);
  transaction::begin();
  transaction::set_disable_actions(true);
  s.right->set_position({s.right->position().x - 4, s.right->position().y});
  transaction::commit();
  kept.update(*s.win);
  EXPECT_EQ(s.left->draws, left);
  EXPECT_EQ(s.right->draws, right + 1);
  s.left->fill = color::rgb(0, 0, 0);
  kept.update(*s.win);
  EXPECT_EQ(s.left->draws, left + 1);
  EXPECT_EQ(s.right->draws, right + 1);
}

// An animation runs: each step draws the cells of the moving layer, and the
// picture follows the clock as a fresh snapshot does.
TEST_F(Retained, AnAnimatedLayerIsDrawnAgainAtEachStep) {
  scene s = make_scene();
  retained_snapshot kept;
  kept.update(*s.win);
  s.left->set_position({60, 40});  // an implicit action over 0.25 s
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    loop().advance(0.05);
    const std::vector<box> drawn = kept.update(*s.win);
    EXPECT_FALSE(drawn.empty());
    EXPECT_TRUE(within_cells(drawn, rect(10, 10, 60, 40)));
    EXPECT_EQ(kept.picture().rgba, compositor::snapshot(*s.win).rgba);
  }
}

// The overlay over a GL frame: clear where the frame shows, and a pin moving
// over it is composited again where it was and where it is.
TEST_F(Retained, TheOverlayOverAGlFrameKeepsItsClearAndMovesItsPin) {
  auto win = make_window(300, 200);
  auto gl = gl_layer::make();
  gl->set_frame(rect(0, 0, 300, 200));
  gl->set_target(std::make_shared<surface_target>());
  win->layer()->add_sublayer(gl);
  auto pin = layer::make();
  pin->set_frame(rect(100, 100, 10, 10));
  pin->set_background_color(color::rgb(1, 0, 0));
  win->layer()->add_sublayer(pin);
  window_overlay overlay;
  retained_snapshot kept;
  const auto update = [&] {
    overlay.update(*win, true);
    gl_layer::set_compositing_overlay(true);
    std::vector<box> drawn = kept.update(*win);
    gl_layer::set_compositing_overlay(false);
    return drawn;
  };
  update();
  EXPECT_EQ(overlay.picture().rgba, window_overlay::compose(*win, true).rgba);
  // A frame presented changes nothing of the overlay.
  gl->present([] { return std::optional<platform::graphics::image>(); });
  EXPECT_TRUE(update().empty());
  EXPECT_EQ(overlay.picture().rgba, window_overlay::compose(*win, true).rgba);
  transaction::begin();
  transaction::set_disable_actions(true);
  pin->set_position({200, 50});
  transaction::commit();
  const std::vector<box> drawn = update();
  EXPECT_FALSE(drawn.empty());
  EXPECT_TRUE(within_cells(drawn, rect(95, 45, 110, 65)));
  EXPECT_EQ(overlay.picture().rgba, window_overlay::compose(*win, true).rgba);
}


// The overlay blended on the CPU into a frame already read back (B, G, R, A
// rows, top first) gives the window's picture as the compositor draws it
// over that frame: blended band by band at rows that are not the tiles'
// edges, after a pin moved (the tiles it left hold nothing again), with the
// frame's alpha bytes left as they were.
TEST_F(Retained, TheOverlayBlendedIntoAFrameReadBackIsTheWindowsPicture) {
  scene s = make_scene();
  auto gl = gl_layer::make();
  gl->set_frame(rect(0, 0, 300, 200));
  gl->set_target(std::make_shared<surface_target>());
  s.win->layer()->insert_sublayer(gl, 0);
  window_overlay overlay;
  overlay.update(*s.win, true);
  const int w = overlay.picture().width, h = overlay.picture().height;
  ASSERT_GT(w, 0);
  // A frame of every colour, opaque.
  platform::graphics::image frame;
  frame.width = w;
  frame.height = h;
  frame.scale = screen::main().scale();
  frame.rgba.resize(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &frame.rgba[(std::size_t(y) * w + x) * 4];
      p[0] = std::uint8_t(x * 255 / w);
      p[1] = std::uint8_t(y * 255 / h);
      p[2] = std::uint8_t((x + y) % 256);
      p[3] = 255;
    }
  gl->present([&] { return std::optional<platform::graphics::image>(frame); });
  EXPECT_FALSE(overlay.prepare_blend(w + 1, h));
  const auto check = [&] {
    ASSERT_TRUE(overlay.prepare_blend(w, h));
    std::vector<std::uint8_t> bgra(frame.rgba.size());
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
      bgra[i] = frame.rgba[i + 2];
      bgra[i + 1] = frame.rgba[i + 1];
      bgra[i + 2] = frame.rgba[i];
      bgra[i + 3] = 77;
    }
    const std::size_t stride = std::size_t(w) * 4;
    for (const auto& [y0, y1] : {std::pair{0, 37}, std::pair{37, h / 2 + 5}, std::pair{h / 2 + 5, h}})
      overlay.blend_rows(bgra.data(), stride, y0, y1);
    const platform::graphics::image expected = compositor::snapshot(*s.win);
    ASSERT_EQ(expected.width, w);
    ASSERT_EQ(expected.height, h);
    int worst = 0;
    std::size_t touched = 0, alpha_changed = 0;
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
      const int got[3] = {bgra[i + 2], bgra[i + 1], bgra[i]};
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(got[c] - int(expected.rgba[i + c])));
      if (got[0] != frame.rgba[i] || got[1] != frame.rgba[i + 1] || got[2] != frame.rgba[i + 2]) ++touched;
      if (bgra[i + 3] != 77) ++alpha_changed;
    }
    EXPECT_LE(worst, 2);
    EXPECT_GT(touched, 0u);
    EXPECT_EQ(alpha_changed, 0u);
  };
  check();
  transaction::begin();
  transaction::set_disable_actions(true);
  s.left->set_position({s.left->position().x + 150, s.left->position().y + 90});
  s.card->set_background_color(color::rgb(0.7, 0.1, 0.7, 0.4));
  transaction::commit();
  overlay.update(*s.win, true);
  check();
}

}  // namespace
