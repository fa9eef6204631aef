/*
 * Runs views, windows, controls, view controllers and the compositor through small window scenes
 * and checks the frames, hit tests, callback logs or pixels that come out. Each test builds its
 * own view tree, changes it, and steps the main run loop with ticks() where layout, animations or
 * completions have to run. Touches come from touch_script, which delivers them to the window as a
 * tap or a pan. The application, the notification center and the main screen are shared objects,
 * so a test may leave them changed only because the fixture resets them before the next one.
 */
#include "platform/ui/view.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/compositor.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/touch_script.hpp"
#include "platform/ui/view_controller.hpp"
#include "tests/platform/ui/ui_test_fixture.hpp"

namespace {

using namespace platform::ui;
using ui_test::UiTest;

class Views : public UiTest {};

// Rows are packed without padding, four bytes a pixel: in an image 20 wide, pixel (10, 10) starts
// at byte (10 * 20 + 10) * 4 = 840. The coordinates are image pixels, not points, and are not
// range checked.
std::array<int, 4> view_pixel(const platform::graphics::image& img, int x, int y) {
  const std::uint8_t* p = img.rgba.data() + (std::size_t(y) * img.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

TEST_F(Views, AutoresizingFollowsTheSuperviewsSize) {
  // The parent grows by 100 x 50. With both sizes flexible the child takes all of it and becomes
  // 130 x 80; with the left and top margins flexible it keeps its size and moves to (110, 60).
  struct row {
    int mask;
    rect after;  // of a (10, 10, 30, 30) view when 100 x 100 becomes 200 x 150
  } const rows[] = {
      {autoresizing::none, {10, 10, 30, 30}},
      {autoresizing::flexible_width | autoresizing::flexible_height, {10, 10, 130, 80}},
      {autoresizing::flexible_left_margin | autoresizing::flexible_top_margin, {110, 60, 30, 30}},
      // Both margins share the change in proportion to their sizes (10 and 60).
      {autoresizing::flexible_left_margin | autoresizing::flexible_right_margin, {10 + 100.0 * 10 / 70, 10, 30, 30}},
  };
  for (const row& r : rows) {
    auto parent = view::make({0, 0, 100, 100});
    auto child = view::make({10, 10, 30, 30});
    child->set_autoresizing_mask(r.mask);
    parent->add_subview(child);
    // The resize is what applies the mask, so the child has to be attached with its mask set
    // before this call.
    parent->set_frame({0, 0, 200, 150});
    const rect f = child->frame();
    // A tolerance is needed because the shared margin, 10 + 1000 / 70, has no exact binary value.
    EXPECT_NEAR(f.x(), r.after.x(), 1e-9) << r.mask;
    EXPECT_NEAR(f.y(), r.after.y(), 1e-9) << r.mask;
    EXPECT_NEAR(f.width(), r.after.width(), 1e-9) << r.mask;
    EXPECT_NEAR(f.height(), r.after.height(), 1e-9) << r.mask;
  }
}

TEST_F(Views, PointsConvertThroughOffsetsBoundsOriginsAndTransforms) {
  auto win = make_window(300, 300);
  auto outer = view::make({50, 40, 100, 100});
  auto inner = view::make({10, 10, 20, 20});
  win->add_subview(outer);
  outer->add_subview(inner);
  outer->set_bounds({5, 5, 100, 100});  // scrolled by (5, 5)
  // Each level subtracts its bounds origin and adds its frame origin: x is 0 + 10 - 5 + 50 = 55
  // and y is 0 + 10 - 5 + 40 = 45.
  point p = inner->convert_point_to({0, 0}, nullptr);
  EXPECT_DOUBLE_EQ(p.x, 55);
  EXPECT_DOUBLE_EQ(p.y, 45);
  inner->set_transform(affine::scaling(2, 2));  // about its centre (20, 20) in outer's bounds
  // Doubled about (20, 20), the 20-point view spans 0 to 40 on both axes, so its own origin lands
  // on (0, 0).
  p = inner->convert_point_to({0, 0}, outer.get());
  EXPECT_DOUBLE_EQ(p.x, 0);
  EXPECT_DOUBLE_EQ(p.y, 0);
  // The same point reaches inner by two routes, by way of the window and straight from the null
  // view's space; both must agree, with the scaling undone on the way in.
  const point back = inner->convert_point_from(win->convert_point_to({12, 7}, nullptr), win.get());
  const point expect = inner->convert_point_from({12, 7}, nullptr);
  EXPECT_NEAR(back.x, expect.x, 1e-12);
  EXPECT_NEAR(back.y, expect.y, 1e-12);
  const rect r = inner->convert_rect_to({0, 0, 20, 20}, nullptr);
  EXPECT_DOUBLE_EQ(r.width(), 40);
}

TEST_F(Views, HitTestFindsTheTopmostVisibleInteractiveView) {
  auto win = make_window(100, 100);
  auto below = view::make({0, 0, 50, 50});
  auto above = view::make({0, 0, 50, 50});
  win->add_subview(below);
  win->add_subview(above);
  // The two views cover the same area, so only their order decides: the one added last is on top.
  EXPECT_EQ(win->hit_test({10, 10}), above);
  above->set_hidden(true);
  EXPECT_EQ(win->hit_test({10, 10}), below);
  // Not hidden, yet too faint to be touched, so the hit falls through to the window itself.
  below->set_alpha(0.001);
  EXPECT_EQ(win->hit_test({10, 10}), win);
  // Alpha goes back to 1 first, so that the interaction flag alone accounts for the next miss.
  below->set_alpha(1);
  below->set_user_interaction_enabled(false);
  EXPECT_EQ(win->hit_test({10, 10}), win);
  EXPECT_EQ(win->hit_test({50, 10}), win);  // the maximum edge is outside
  // The window's own right edge is outside too, and with nothing behind it the answer is null.
  EXPECT_EQ(win->hit_test({100, 10}), nullptr);
  win->bring_subview_to_front(below.get());
  EXPECT_EQ(win->subviews().back(), below);
  // The layers must be reordered along with the views, or the view drawn on top would not be the
  // one that gets the touch.
  EXPECT_EQ(win->layer()->sublayers().back(), below->layer());
}

TEST_F(Views, LayoutRunsOnceATickWithTheControllersHooks) {
  struct counting_view : view {
    using view::view;
    int layouts = 0;
    void layout_subviews() override { ++layouts; }
  };
  struct controller : view_controller {
    std::vector<std::string> log;
    // The view starts at 10 x 10, so the frame check below shows that the window resized it to its
    // own bounds.
    void load_view() override { set_view(std::make_shared<counting_view>(rect(0, 0, 10, 10))); }
    void view_did_load() override { log.push_back("loaded"); }
    void view_will_layout_subviews() override { log.push_back("will"); }
    void view_did_layout_subviews() override { log.push_back("did"); }
  };
  auto win = make_window();
  auto vc = std::make_shared<controller>();
  win->set_root_view_controller(vc);
  // The cast holds because load_view made this very type.
  auto& v = static_cast<counting_view&>(*vc->view());
  EXPECT_EQ(v.frame(), win->bounds());
  // The first pass clears the need for layout, so the other ticks add neither a layout nor a pair
  // of hook calls.
  ticks(3);
  EXPECT_EQ(v.layouts, 1);
  EXPECT_EQ(vc->log, (std::vector<std::string>{"loaded", "will", "did"}));
  // Two requests before a tick merge into one pass, which takes the count from 1 to 2 and not to
  // 3.
  v.set_needs_layout();
  v.set_needs_layout();
  ticks(1);
  EXPECT_EQ(v.layouts, 2);
}

TEST_F(Views, RotationTellsTheControllersAndPostsTheChange) {
  struct controller : view_controller {
    std::vector<std::string> log;
    void will_rotate_to_interface_orientation(int to, double) override { log.push_back("will " + std::to_string(to)); }
    void did_rotate_from_interface_orientation(int from) override { log.push_back("did " + std::to_string(from)); }
  };
  auto win = make_window();
  auto vc = std::make_shared<controller>();
  win->set_root_view_controller(vc);
  int posted = 0;
  notification_center::shared().add_observer(notifications::did_change_status_bar_orientation,
                                             [&](const notification&) { ++posted; });
  application::shared().set_status_bar_orientation(orientation::landscape_right);
  application::shared().set_status_bar_orientation(7);  // ignored
  // The first hook receives the orientation being entered, 3, and the second the one just left, 1.
  // A single pair, and a single post, also show that the value 7 reached nobody.
  EXPECT_EQ(vc->log, (std::vector<std::string>{"will 3", "did 1"}));
  EXPECT_EQ(posted, 1);
  EXPECT_EQ(vc->interface_orientation(), orientation::landscape_right);
}

TEST_F(Views, ApplicationStatesPassThroughInactiveWithTheirNotifications) {
  std::vector<std::string> seen;
  notification_center::shared().add_observer("", [&](const notification& n) { seen.push_back(n.name); });
  application& app = application::shared();
  app.set_state(application_state::background);
  app.set_state(application_state::active);
  // Neither change is direct: going to the background first resigns active, and coming back enters
  // the foreground before becoming active. The order is part of what is checked.
  EXPECT_EQ(seen, (std::vector<std::string>{notifications::will_resign_active, notifications::did_enter_background,
                                            notifications::will_enter_foreground, notifications::did_become_active}));
  EXPECT_EQ(app.status_bar_height(), 20);
  app.set_status_bar_hidden(true);
  EXPECT_EQ(app.status_bar_height(), 0);
  EXPECT_EQ(app.system_version(), 9.0);
  // A key that was never set gives no value, which callers can tell apart from a stored false.
  EXPECT_FALSE(app.info_bool("UIViewControllerBasedStatusBarAppearance").has_value());
  app.set_info("UIViewControllerBasedStatusBarAppearance", false);
  EXPECT_EQ(app.info_bool("UIViewControllerBasedStatusBarAppearance"), false);
  app.show_alert("title", "message");
  ASSERT_EQ(app.alerts().size(), 1u);
  // No button title was passed, so this is the default one.
  EXPECT_EQ(app.alerts()[0].button, "OK");
}

TEST_F(Views, RemovingAViewFromItsOwnTouchCallbackIsSafe) {
  struct vanishing : view {
    using view::view;
    int ended = 0;
    void touches_began(const touch_set&) override { remove_from_superview(); }
    void touches_ended(const touch_set&) override { ++ended; }
  };
  auto win = make_window(100, 100);
  std::weak_ptr<vanishing> weak;
  {
    // The inner scope drops the test's own reference, leaving the window's tree to keep the view
    // alive.
    auto v = std::make_shared<vanishing>(rect(0, 0, 50, 50));
    weak = v;
    win->add_subview(v);
  }
  // The first tap removes the view while its own callback is running, so whoever delivers the
  // touch must hold it until the call returns. The second tap lands where the view used to be. The
  // expired pointer then shows that nothing kept the view.
  touch_script(*win).tap({10, 10}).tap({10, 10});
  EXPECT_TRUE(weak.expired());
}

TEST_F(Views, ButtonsSendTouchUpInsideToLiveTargetsOnly) {
  struct target {
    int taps = 0;
    void tapped(control&) { ++taps; }
  };
  auto win = make_window(200, 200);
  auto b = button::make({20, 20, 100, 40});
  b->set_title("Go");
  b->set_title("Going", control_state::highlighted);
  win->add_subview(b);
  auto t = std::make_shared<target>();
  b->add_target(t, &target::tapped, control_events::touch_up_inside);
  std::vector<std::string> titles;
  // The title is read during touch_down, while the button is highlighted, hence "Going"; once the
  // finger lifts, it is "Go" again.
  b->add_target(control_events::touch_down, [&](control& c) { titles.push_back(static_cast<button&>(c).current_title()); });
  touch_script(*win).tap({50, 40});
  EXPECT_EQ(t->taps, 1);
  EXPECT_EQ(titles, (std::vector<std::string>{"Going"}));
  EXPECT_EQ(b->current_title(), "Go");
  // The button ends at (120, 60), so a touch that began inside and lifts at (180, 180) is no
  // touch_up_inside.
  touch_script(*win).pan({50, 40}, {180, 180}, 0.1);  // lifted outside
  EXPECT_EQ(t->taps, 1);
  t.reset();
  touch_script(*win).tap({50, 40});  // the target is gone: nothing called, nothing crashes
  b->set_enabled(false);
  // A disabled button drops out of hit testing, and the window behind it answers.
  EXPECT_EQ(win->hit_test({50, 40}), win);
}

TEST_F(Views, SwitchesToggleAndLabelsShrinkToTheirMinimum) {
  auto win = make_window(200, 200);
  auto s = switch_control::make();
  win->add_subview(s);
  int changes = 0;
  s->add_target(control_events::value_changed, [&](control&) { ++changes; });
  touch_script(*win).tap({20, 15});
  EXPECT_TRUE(s->on());
  EXPECT_EQ(changes, 1);
  s->set_on(false);
  EXPECT_EQ(changes, 1);  // set by code: no event
  auto l = label::make({0, 0, 60, 20});
  l->set_text("a rather long text for sixty points");
  l->set_font(platform::graphics::font::system(17));
  EXPECT_EQ(l->fitted_font().size(), 17);  // no fitting asked
  l->set_adjusts_font_size_to_fit_width(true);
  // The factor is a share of the label's own font size, so the floor is 17 * 0.5 = 8.5.
  l->set_minimum_scale_factor(0.5);
  EXPECT_EQ(l->fitted_font().size(), 8.5);  // the text would need less: the minimum holds
  l->set_text("short");
  // Text that already fits keeps the full size; fitting only shrinks.
  EXPECT_EQ(l->fitted_font().size(), 17);
  l->set_text("medium text");
  const double fitted = l->fitted_font().size();
  EXPECT_LT(fitted, 17);
  // Measured in the fitted font, the text must really fit the label's 60 points.
  EXPECT_LE(platform::graphics::measure_text("medium text", l->fitted_font()).width, 60);
}

TEST_F(Views, PickerShowsRowsAroundTheSelectionAndReusesThem) {
  auto win = make_window(200, 300);
  auto picker = picker_view::make({0, 0, 100, 120});  // 40-pt rows: three shown
  win->add_subview(picker);
  int made = 0, reused = 0;
  picker->number_of_rows = [] { return 10; };
  picker->row_height = [] { return 40.0; };
  // A null old view asks for a new one; otherwise the view of a row no longer shown is handed
  // back, and its tag must be set again for the new row.
  picker->view_for_row = [&](int row, view::ptr old) {
    if (old) {
      ++reused;
      old->set_tag(row);
      return old;
    }
    ++made;
    auto v = view::make();
    v->set_tag(row);
    return v;
  };
  int chosen = -1;
  picker->did_select_row = [&](int row) { chosen = row; };
  // The selection sits in the middle of the 120 points, so rows 4, 5 and 6 show, and row 5 starts
  // at y = 40.
  picker->select_row(5);
  ticks(1);
  EXPECT_EQ(made, 3);
  ASSERT_NE(picker->view_for_shown_row(4), nullptr);
  EXPECT_EQ(picker->view_for_shown_row(5)->frame(), rect(0, 40, 100, 40));
  picker->select_row(6);
  ticks(1);
  EXPECT_EQ(made, 3);
  EXPECT_EQ(reused, 1);  // row 4 scrolled out and came back as row 7
  // With row 6 in the middle, y = 100 falls in the third band, 80 to 120, which holds row 7.
  touch_script(*win).tap({50, 100});  // the row below the middle
  EXPECT_EQ(chosen, 7);
  picker->select_row(99);
  // Out of range is clamped to the last of the ten rows, 9.
  EXPECT_EQ(picker->selected_row(), 9);
}

TEST_F(Views, TransactionCompletionRunsWhenItsAnimationsEnd) {
  auto win = make_window(100, 100);
  auto l = layer::make();
  win->layer()->add_sublayer(l);
  ticks(1);
  int done = 0;
  transaction::begin();
  transaction::set_animation_duration(0.5);
  transaction::set_completion([&] { ++done; });
  l->set_opacity(0);
  transaction::commit();
  // The 0.5 s take 30 ticks, so one tick before the end the shown opacity is almost 0 while the
  // completion still waits.
  ticks(29);
  EXPECT_EQ(done, 0);
  EXPECT_NEAR(l->presentation().opacity, 0, 0.05);
  ticks(1);
  EXPECT_EQ(done, 1);
  transaction::begin();
  transaction::set_completion([&] { ++done; });
  transaction::commit();  // nothing animated: on the next turn
  EXPECT_EQ(done, 1);
  ticks(1);
  EXPECT_EQ(done, 2);
}

TEST_F(Views, CrossDissolveBlendsTheOldLookIntoTheNew) {
  auto win = make_window(20, 20);
  auto v = view::make({0, 0, 20, 20});
  v->set_background_color(color::rgb(1, 0, 0));
  win->add_subview(v);
  ticks(1);
  bool done = false;
  view::transition(*v, 0.5, animation_options::transition_cross_dissolve,
                   [&] { v->set_background_color(color::rgb(0, 0, 1)); }, [&](bool) { done = true; });
  // Half of the 30 ticks. The limits of 40 below are loose, so the test does not depend on the
  // exact blend at that moment.
  ticks(15);
  const auto mid = view_pixel(compositor::snapshot(*win), 10, 10);
  EXPECT_GT(mid[0], 40);  // some of the old red
  EXPECT_GT(mid[2], 40);  // some of the new blue
  ticks(15);
  EXPECT_TRUE(done);
  EXPECT_EQ(view_pixel(compositor::snapshot(*win), 10, 10), (std::array<int, 4>{0, 0, 255, 255}));
  // The old look needs a layer of its own during the blend; one left behind would make the count
  // 2.
  EXPECT_EQ(win->layer()->sublayers().size(), 1u);  // the old look is gone
}

TEST_F(Views, ScreenSnapshotStacksWindowsByLevel) {
  platform::ui::screen::main().set_bounds({0, 0, 20, 20});
  // At scale 1 a pixel is a point, so the positions read below match the window frames.
  platform::ui::screen::main().set_scale(1);
  auto host = make_window(20, 20);
  host->set_background_color(color::rgb(1, 0, 0));
  auto above = make_window(20, 10);
  above->set_level(window_level::above);
  above->set_background_color(color::rgb(0, 1, 0));
  host->make_key_and_visible();  // shown later, still below by level
  const auto shot = compositor::snapshot_screen();
  // The upper window is only 10 points high: y = 5 falls on its green, y = 15 on the red host
  // beneath.
  EXPECT_EQ(view_pixel(shot, 5, 5), (std::array<int, 4>{0, 255, 0, 255}));
  EXPECT_EQ(view_pixel(shot, 5, 15), (std::array<int, 4>{255, 0, 0, 255}));
  // Key status follows the last make_key_and_visible call, not the level.
  EXPECT_TRUE(host->is_key_window());
}

}  // namespace
