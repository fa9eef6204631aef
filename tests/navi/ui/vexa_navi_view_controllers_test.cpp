// The public view controllers of the navigation screen: the content frame
// below the status bar, the landscape flag from the orientation, the
// mirrored options and the delegate callbacks.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "navi/ui/vexa_navi_controller_support.hpp"
#include "navi/ui/vexa_navi_hud_view_controller.hpp"
#include "platform/ui/touch_script.hpp"
#include "tests/navi/ui/navi_ui_test_fixture.hpp"
#include "tests/support/common/temp_dir.hpp"

namespace {

namespace ui = platform::ui;
using navi_ui_test::NaviUiTest;

using ViewControllers = NaviUiTest;

TEST_F(ViewControllers, ContentFrameBelowTheStatusBar) {
  const ui::rect r(0, 0, 375, 667);
  const ui::rect below(0, 20, 375, 647);
  const struct {
    double version;
    std::optional<std::any> key;
    bool barHidden, prefersHidden;
    ui::rect frame;
  } cases[] = {
      {6.1, std::nullopt, false, false, r},            // the bar lies outside the view
      {9.0, std::nullopt, false, false, below},        // key absent: the controller decides
      {9.0, std::nullopt, true, true, r},
      {9.0, std::any(true), false, false, below},
      {9.0, std::any(false), false, false, below},     // NO: the application's bar decides
      {9.0, std::any(false), true, false, r},
      {9.0, std::any(false), false, true, below},
      {9.0, std::any(std::string("NO")), true, false, below},  // not a boolean: as absent
  };
  auto& app = ui::application::shared();
  for (const auto& c : cases) {
    app.reset();
    app.set_system_version(c.version);
    if (c.key) app.set_info(navi::ui::kStatusBarAppearanceKey, *c.key);
    app.set_status_bar_hidden(c.barHidden);
    EXPECT_EQ(navi::ui::ContentFrameBelowStatusBar(r, c.prefersHidden), c.frame)
        << c.version << " " << c.barHidden << " " << c.prefersHidden;
  }
  for (int o : {1, 2}) EXPECT_EQ(navi::ui::LandscapeOfOrientation(o), false);
  for (int o : {3, 4}) EXPECT_EQ(navi::ui::LandscapeOfOrientation(o), true);
  for (int o : {0, 5, 6, 7, -1}) EXPECT_EQ(navi::ui::LandscapeOfOrientation(o), std::nullopt);
}

struct BackDelegate final : VexaNaviHUDViewControllerDelegate {
  int backs = 0;
  void naviHUDViewControllerBackButtonClicked(VexaNaviHUDViewController&) override { ++backs; }
};

TEST_F(ViewControllers, HeadUpControllerShowsItsMirroredDisplayOverTheWholeScreen) {
  auto delegate = std::make_shared<BackDelegate>();
  auto hud = VexaNaviHUDViewController::make(delegate);
  ASSERT_TRUE(hud);
  EXPECT_TRUE(hud->prefers_status_bar_hidden());
  EXPECT_EQ(hud->preferred_status_bar_style(), 1);
  const auto& display = hud->internalHUDView();
  ASSERT_TRUE(display);
  EXPECT_TRUE(hud->view()->clips_to_bounds());
  EXPECT_EQ(hud->contentView()->background_color(), ui::color::black());
  EXPECT_EQ(display->superview(), hud->contentView().get());
  EXPECT_TRUE(hud->isMirror());
  EXPECT_TRUE(hud->showRemainDistance() && hud->showRemainTime());
  hud->setIsMirror(false);
  hud->setShowRemainTime(false);
  EXPECT_FALSE(display->isMirror());
  EXPECT_FALSE(display->showRemainTime());

  auto win = make_window();
  win->set_root_view_controller(hud);
  ticks(2);
  // It prefers a hidden status bar: the display covers the content view.
  EXPECT_EQ(display->frame(), hud->contentView()->bounds());
  EXPECT_FALSE(display->isLandscape());

  // The back button of the display's bar reaches the host.
  display->setIsShowBottomView(true);
  ticks(2);
  const ui::rect back = display->bottomView()->backButton()->frame();
  const ui::point p = display->bottomView()->convert_point_to({back.mid_x(), back.mid_y()}, nullptr);
  ui::touch_script(*win).tap(p);
  EXPECT_EQ(delegate->backs, 1);
  // A delegate that does not listen, or none: nothing.
  hud->setDelegate(std::make_shared<VexaNaviHUDViewControllerDelegate>());
  hud->VexaNaviHUDViewCloseButtonClicked();
  hud->setDelegate(nullptr);
  hud->VexaNaviHUDViewCloseButtonClicked();
  EXPECT_EQ(delegate->backs, 1);

  // Turned to landscape: the flag is set before the turn and again at the
  // next layout; face up leaves it.
  auto& app = ui::application::shared();
  app.rotate_to(ui::orientation::landscape_left);
  EXPECT_TRUE(display->isLandscape());
  EXPECT_EQ(win->frame(), ui::rect(0, 0, 667, 375));
  display->setIsLandscape(false);
  ticks(2);
  EXPECT_TRUE(display->isLandscape());
  EXPECT_EQ(display->frame(), ui::rect(0, 0, 667, 375));
  app.set_device_orientation(ui::orientation::face_up);
  hud->view()->set_needs_layout();
  ticks(2);
  EXPECT_TRUE(display->isLandscape());
  app.rotate_to(ui::orientation::portrait);
  EXPECT_FALSE(display->isLandscape());
  EXPECT_EQ(win->frame(), ui::rect(0, 0, 375, 667));

  // Without a display the options answer NO and setting them does nothing.
  auto bare = VexaNaviHUDViewController::make();
  bare->setInternalHUDView(nullptr);
  bare->setIsMirror(true);
  EXPECT_FALSE(bare->isMirror() || bare->showRemainDistance() || bare->showRemainTime());
}

TEST_F(ViewControllers, HeadUpControllerStartsLandscapeWhenTheInterfaceIsAndNotWithoutTheBundle) {
  ui::application::shared().set_status_bar_orientation(ui::orientation::landscape_right);
  auto hud = VexaNaviHUDViewController::make();
  ASSERT_TRUE(hud);
  EXPECT_TRUE(hud->internalHUDView()->isLandscape());
  test_support::temp_dir empty;
  useBundleIn(empty.path());
  EXPECT_FALSE(VexaNaviHUDViewController::make());
}

}  // namespace
