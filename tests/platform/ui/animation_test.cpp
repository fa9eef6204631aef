/*
 * Drives layer animations, view animations, controller transitions and display links on the
 * fixture's clock, where one tick is a sixtieth of a second. Expected values can therefore be
 * worked out exactly, with no real waiting. The tests keep two values apart: the model value,
 * which a setter changes at once, and the presentation value, which follows the running animation
 * and falls back to the model when it ends. Completions and delegates run while the clock is being
 * advanced, so their effects are checked after the ticks.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/animation.hpp"
#include "platform/ui/display_link.hpp"
#include "platform/ui/layer.hpp"
#include "platform/ui/view.hpp"
#include "platform/ui/view_controller.hpp"
#include "tests/platform/ui/ui_test_fixture.hpp"

namespace {

using namespace platform::ui;
using ui_test::UiTest;

class LayerAnimation : public UiTest {};

TEST_F(LayerAnimation, ValueAfterNTicksIsTheValueAtNSixtieths) {
  auto l = layer::make();
  auto a = basic_animation::make("opacity", 0.0, 1.0, 1.0);
  l->add_animation(a, "fade");
  // Ticks add up from row to row: 0, 15, 30 and 51 in total, and 51/60 is 0.85.
  struct row {
    int ticks;
    double opacity;
  } const rows[] = {{0, 0.0}, {15, 0.25}, {15, 0.5}, {21, 0.85}};
  for (const row& r : rows) {
    ticks(r.ticks);
    EXPECT_DOUBLE_EQ(std::get<double>(*l->presentation_value("opacity")), r.opacity);
  }
  ticks(9);  // 60 ticks: exactly 1 s, the animation ends and is removed
  EXPECT_EQ(l->animation_for_key("fade"), nullptr);
  EXPECT_DOUBLE_EQ(l->presentation().opacity, 1.0);  // the model value again
}

TEST_F(LayerAnimation, KeyframesUseTheShorterListAndZeroWidthSegmentsGiveTheirEnd) {
  keyframe_animation k("position.x.custom");
  k.values = {0.0, 10.0, 20.0};
  // Only the first three times pair with values, giving 0 at 0, 10 at 0.5 and 20 at 0.5. So 0.25
  // lies half way to 10 and gives 5, while 0.5 falls on the zero-width segment and gives its end,
  // 20. Later positions hold 20, and a position below 0 gives the first value.
  k.key_times = {0, 0.5, 0.5, 0.75, 1.0};  // more times than values: three frames
  struct row {
    double p, expect;
  } const rows[] = {{-1, 0}, {0, 0}, {0.25, 5}, {0.5, 20}, {0.6, 20}, {1, 20}};
  for (const row& r : rows) EXPECT_DOUBLE_EQ(std::get<double>(*k.value_at(r.p)), r.expect) << r.p;
  keyframe_animation even("k");
  // Without key times the values are spread evenly, at 0, 0.5 and 1. Position 0.75 is half way
  // from 10 to 40, so 25.
  even.values = {0.0, 10.0, 40.0};
  EXPECT_DOUBLE_EQ(std::get<double>(*even.value_at(0.75)), 25.0);
  keyframe_animation none("k");
  EXPECT_FALSE(none.value_at(0.5).has_value());
}

TEST_F(LayerAnimation, NonFiniteValuesAndAnimationsAreRefused) {
  auto l = layer::make();
  l->set_opacity(0.5);
  l->set_position({1, 2});
  // A refused set returns false and must leave the earlier value in place, as the two checks after
  // these calls confirm.
  EXPECT_FALSE(l->set_value("opacity", NAN));
  EXPECT_FALSE(l->set_value("position", point{INFINITY, 0}));
  EXPECT_FALSE(l->set_value("transform", transform3d::scaling(NAN, 1, 1)));
  EXPECT_FALSE(l->set_value("position", 3.0));  // wrong kind for the key
  EXPECT_DOUBLE_EQ(l->opacity(), 0.5);
  EXPECT_EQ(l->position(), (point{1, 2}));
  l->add_animation(basic_animation::make("opacity", 0.0, NAN, 1.0), "bad");
  auto group = std::make_shared<animation_group>();
  // The flaw sits in a child, not in the group itself: one infinite duration inside is enough to
  // refuse the whole group.
  group->animations.push_back(basic_animation::make("opacity", 0.0, 1.0, INFINITY));
  l->add_animation(group, "bad group");
  EXPECT_FALSE(l->has_animations());
}

TEST_F(LayerAnimation, RepeatAutoreverseGroupAndDelegateOnTheClock) {
  struct recorder : animation_delegate {
    int started = 0, stopped = 0;
    bool finished = false;
    void animation_did_start(animation&) override { ++started; }
    void animation_did_stop(animation&, bool f) override {
      ++stopped;
      finished = f;
    }
  };
  auto d = std::make_shared<recorder>();
  auto l = layer::make();
  auto pulse = std::make_shared<animation_group>();
  pulse->animations = {basic_animation::make("opacity", 1.0, 0.0, 0.5),
                       basic_animation::make("transform.scale", 1.0, 2.0, 0.5)};
  // One pass is 0.5 s out and 0.5 s back, and two passes make 2 s, or 120 ticks. The ticks below
  // add up to 15 + 30 + 74 = 119, still running, and the last one ends it.
  pulse->duration = 0.5;
  pulse->autoreverses = true;
  pulse->repeat_count = 2;
  pulse->delegate = d;
  l->add_animation(pulse, "pulse");
  ticks(15);  // 0.25 s: half way out
  EXPECT_EQ(d->started, 1);
  EXPECT_DOUBLE_EQ(l->presentation().opacity, 0.5);
  EXPECT_DOUBLE_EQ(std::get<double>(*l->presentation_value("transform.scale")), 1.5);
  // 45 ticks in all: the first half second went out, and 0.25 s of the way back brings opacity
  // from 0 up to 0.5.
  ticks(30);  // 0.75 s: half way back
  EXPECT_DOUBLE_EQ(l->presentation().opacity, 0.5);
  ticks(74);  // 1.983 s: still running (2 x 2 x 0.5 s)
  EXPECT_EQ(d->stopped, 0);
  ticks(1);
  EXPECT_EQ(d->stopped, 1);
  EXPECT_TRUE(d->finished);
}

TEST_F(LayerAnimation, ImplicitActionOfACustomKeyStartsFromTheValueShown) {
  struct gliding_layer : layer {
    int displays = 0;
    std::shared_ptr<animation> action_for_key(const std::string& key) override {
      if (key != "mapPointX") return layer::action_for_key(key);
      // No start or end value is set here. The layer has to supply them, starting from what is on
      // screen, which the checks below see as 100 while the model already says 200.
      auto a = std::make_shared<basic_animation>(key);
      a->duration = 0.25;
      return a;
    }
    // Makes the layer redraw as this key changes, which the displays counter measures.
    bool needs_display_for_key(const std::string& key) const override { return key == "mapPointX"; }
    void display() override {
      ++displays;
      layer::display();
    }
  };
  auto win = make_window(100, 100);
  auto l = std::make_shared<gliding_layer>();
  // The layer is in no window and has never been drawn, so there is no shown value to glide from.
  l->set_value("mapPointX", 100.0);  // not shown yet: no action
  win->layer()->add_sublayer(l);
  EXPECT_FALSE(l->has_animations());
  ticks(1);  // shown once
  l->set_value("mapPointX", 200.0);
  ASSERT_NE(l->animation_for_key("mapPointX"), nullptr);
  EXPECT_DOUBLE_EQ(std::get<double>(*l->value_for_key("mapPointX")), 200.0);
  EXPECT_DOUBLE_EQ(std::get<double>(*l->presentation_value("mapPointX")), 100.0);
  const int before = l->displays;
  ticks(6);  // 0.1 s
  // 0.1 s of 0.25 s is 40 percent of the way from 100 to 200.
  EXPECT_DOUBLE_EQ(std::get<double>(*l->presentation_value("mapPointX")), 140.0);
  EXPECT_EQ(l->displays - before, 6);  // redrawn on every frame of the animation
  // With actions disabled the change shows at once.
  transaction::begin();
  transaction::set_disable_actions(true);
  l->set_value("mapPointX", 0.0);
  transaction::commit();
  EXPECT_DOUBLE_EQ(std::get<double>(*l->presentation_value("mapPointX")), 140.0);  // the old one still runs
  // With the 6 ticks before, this makes 15, or 0.25 s. The animation ends and uncovers the model
  // value 0 set during the transaction.
  ticks(9);
  EXPECT_DOUBLE_EQ(std::get<double>(*l->presentation_value("mapPointX")), 0.0);
}

TEST_F(LayerAnimation, ViewAnimationCompletesAfterItsDurationAndChainsAnother) {
  auto win = make_window(200, 200);
  auto v = view::make({0, 0, 10, 10});
  win->add_subview(v);
  ticks(1);
  std::vector<std::string> log;
  view::animate(0.5, 0, animation_options::curve_linear, [&] { v->set_center({105, 5}); }, [&](bool finished) {
    log.push_back(finished ? "moved" : "cut");
    view::animate(0.25, [&] { v->set_alpha(0); }, [&](bool) { log.push_back("faded"); });
  });
  EXPECT_EQ(v->center(), (point{105, 5}));  // the model value at once
  ticks(15);
  // The centre starts at (5, 5), so half of the 0.5 s puts x half way between 5 and 105.
  EXPECT_DOUBLE_EQ(v->layer()->presentation().position.x, 55);
  ticks(15);
  EXPECT_EQ(log, (std::vector<std::string>{"moved"}));
  // The second animation began inside the first one's completion, at tick 30, and needs 15 ticks
  // for its 0.25 s.
  ticks(15);
  EXPECT_EQ(log, (std::vector<std::string>{"moved", "faded"}));
  // Outside a block nothing animates.
  v->set_center({0, 0});
  EXPECT_FALSE(v->layer()->has_animations());
}

TEST_F(LayerAnimation, RemovingAViewFromItsOwnAnimationCompletionIsSafe) {
  auto win = make_window(100, 100);
  // Once the block below closes, the test holds no strong reference, so removal from the window
  // can destroy the view while its own completion is running. The expired check at the end proves
  // that nothing kept it alive.
  std::weak_ptr<view> weak;
  {
    auto v = view::make({0, 0, 10, 10});
    weak = v;
    win->add_subview(v);
  }
  ticks(1);
  bool done = false;
  view::animate(0.1, [&] { weak.lock()->set_alpha(0.2); }, [&](bool) {
    weak.lock()->remove_from_superview();
    done = true;
  });
  loop().advance(0.2);
  EXPECT_TRUE(done);
  EXPECT_TRUE(weak.expired());
}

TEST_F(LayerAnimation, PresentedControllerIsDoneAfterPointThreeFiveSecondsOfClock) {
  auto win = make_window();
  auto root = std::make_shared<view_controller>();
  win->set_root_view_controller(root);
  ticks(1);
  auto shown = std::make_shared<view_controller>();
  int done = 0;
  root->present_view_controller(shown, true, [&] { ++done; });
  EXPECT_EQ(root->presented_view_controller(), shown);
  // 20 ticks are 0.333 s, just short of the end. The presented view still has a larger y than the
  // middle of the window, where it comes to rest.
  ticks(20);
  EXPECT_EQ(done, 0);
  EXPECT_GT(shown->view()->layer()->presentation().position.y, win->bounds().mid_y());
  ticks(1);  // 21 ticks: 0.35 s exactly
  EXPECT_EQ(done, 1);
  EXPECT_DOUBLE_EQ(shown->view()->layer()->presentation().position.y, win->bounds().mid_y());
  root->dismiss_view_controller(true, [&] { ++done; });
  // Dismissal takes the same 0.35 s; its completion raises the count to 2, and the view has left
  // its parent by then.
  loop().advance(0.35);
  EXPECT_EQ(done, 2);
  EXPECT_EQ(shown->view()->superview(), nullptr);
}

TEST_F(LayerAnimation, DisplayLinksFireOnTheirIntervalAndCanInvalidateThemselves) {
  int every = 0, third = 0, once = 0;
  auto a = display_link::make([&](display_link&) { ++every; });
  auto b = display_link::make([&](display_link&) { ++third; });
  auto c = display_link::make([&](display_link& l) {
    ++once;
    // Invalidating from inside the callback stops the link for good, so once stays at 1 through 12
    // ticks.
    l.invalidate();
  });
  b->set_frame_interval(3);
  b->set_frame_interval(0);   // ignored
  // Had either bad interval replaced the 3, third would not reach 12 / 3 = 4.
  b->set_frame_interval(61);  // ignored
  a->add_to(loop());
  b->add_to(loop());
  c->add_to(loop());
  ticks(12);
  EXPECT_EQ(every, 12);
  EXPECT_EQ(third, 4);
  EXPECT_EQ(once, 1);
  EXPECT_DOUBLE_EQ(display_link::duration(), 1.0 / 60);
  a->invalidate();
  b->invalidate();
  // The third link already removed itself, so invalidating the other two must leave the loop with
  // none.
  EXPECT_EQ(loop().display_links(), 0u);
}

}  // namespace
