// The public view controllers of the navigation screen: the content frame
// below the status bar, the landscape flag from the orientation, the
// mirrored options and the delegate callbacks.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "navi/ui/vexa_navi_controller_support.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "navi/ui/vexa_navi_hud_view_controller.hpp"
#include "navi/ui/vexa_navi_view_controller.hpp"
#include "platform/net/reachability.hpp"
#include "platform/ui/touch_script.hpp"
#include "tests/navi/ui/navi_ui_test_fixture.hpp"
#include "tests/support/common/temp_dir.hpp"

namespace {

namespace ui = platform::ui;
using navi_ui_test::NaviUiTest;

class ViewControllers : public NaviUiTest {
 protected:
  // The navigation view's map: the map kit's bundle of the source tree, its
  // data under a folder of the test's, no network for its uploads.
  void SetUp() override {
    NaviUiTest::SetUp();
    platform::net::set_reachability_flags(0);
    saved = QVResources::sharedResources().bundlePath();
    QVResources::sharedResources().setBundlePath(test_support::source_path("mapkit/resources/Vexa.bundle"));
    QVResources::sharedResources().setCoreBasePath((root.path() / "data").string());
  }
  void TearDown() override {
    NaviUiTest::TearDown();
    QVResources::sharedResources().setBundlePath(saved);
    QVResources::sharedResources().setCoreBasePath("");
    platform::net::set_reachability_flags(std::nullopt);
  }
  test_support::temp_dir root;
  std::string saved;
};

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
  // Orientations a device cannot turn the interface to change nothing.
  for (int o : {0, 5, 6, 7, -3}) app.rotate_to(o);
  EXPECT_EQ(app.status_bar_orientation(), ui::orientation::portrait);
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

struct NaviHost final : VexaNaviViewControllerDelegate {
  std::vector<std::string> calls;
  void naviViewControllerCloseButtonClicked(VexaNaviViewController&) override { calls.push_back("close"); }
  void naviViewControllerMoreButtonClicked(VexaNaviViewController&) override { calls.push_back("more"); }
  void naviViewControllerTurnIndicatorViewTapped(VexaNaviViewController&) override { calls.push_back("turn icon"); }
  void naviViewControllerDidChangeToFollowing(VexaNaviViewController&) override { calls.push_back("following"); }
  void naviViewControllerDidChangeToNormal(VexaNaviViewController&) override { calls.push_back("normal"); }
};

TEST_F(ViewControllers, NavigationControllerMirrorsItsViewsOptionsBelowTheStatusBar) {
  auto host = std::make_shared<NaviHost>();
  // The map view handed in is neither used nor kept.
  auto navi = VexaNaviViewController::make(nullptr, host);
  ASSERT_TRUE(navi);
  EXPECT_FALSE(navi->prefers_status_bar_hidden());
  EXPECT_EQ(navi->preferred_status_bar_style(), 1);
  const auto& view = navi->internalNaviView();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->superview(), navi->contentView().get());
  EXPECT_EQ(view->delegate().get(), static_cast<VexaNaviViewDelegate*>(navi.get()));
  EXPECT_EQ(navi->view()->background_color(), ui::color::black());
  EXPECT_TRUE(navi->view()->clips_to_bounds());
  // System 9, the info key absent: 20 points down, 20 shorter.
  EXPECT_EQ(navi->contentView()->frame(), ui::rect(0, 20, 375, 647));
  EXPECT_EQ(view->frame(), ui::rect(0, 0, 375, 647));
  // The options the controller sets when made.
  EXPECT_EQ(navi->viewShowMode(), 0);
  EXPECT_FALSE(navi->showCompass());
  EXPECT_TRUE(navi->showCamera());
  EXPECT_FALSE(navi->showStandardNightType());
  EXPECT_TRUE(navi->showBrowseRouteButton() && navi->showMoreButton() && navi->showTrafficBar());
  EXPECT_FALSE(navi->showTrafficLayer());
  // Each property is the view's.
  navi->setShowTrafficLayer(true);
  navi->setShowTurnArrow(false);
  navi->setCameraDegree(40);
  navi->setShowUIElements(false);
  EXPECT_TRUE(view->showTrafficLayer());
  EXPECT_FALSE(view->showTurnArrow());
  EXPECT_EQ(view->cameraDegree(), navi->cameraDegree());
  EXPECT_EQ(navi->showUIElements(), view->showUIElements());
  EXPECT_EQ(navi->showCrossImage(), view->showCrossImage());
  EXPECT_EQ(navi->showTrafficButton(), view->showTrafficButton());

  // The view's buttons reach the host; the car lock sent twice, twice.
  navi->setIsCarLock(true);
  navi->setIsCarLock(true);
  navi->setIsCarLock(false);
  view->VexaNaviCloseButtonClicked();
  view->VexaNaviMoreButtonClicked();
  EXPECT_EQ(host->calls, (std::vector<std::string>{"following", "following", "normal", "close", "more"}));
  navi->VexaNaviViewTrunIndicatorViewTapped(*view);
  EXPECT_EQ(host->calls.back(), "turn icon");
  // A delegate that listens to nothing, or none: nothing.
  navi->setDelegate(std::make_shared<VexaNaviViewControllerDelegate>());
  navi->VexaNaviViewCloseButtonClicked(*view);
  navi->setDelegate(nullptr);
  navi->VexaNaviViewMoreButtonClicked(*view);
  EXPECT_EQ(host->calls.size(), 6u);

  // In a window: the landscape flag follows the interface's orientation.
  auto win = make_window();
  win->set_root_view_controller(navi);
  ticks(2);
  EXPECT_FALSE(view->isLandscape());
  ui::application::shared().rotate_to(ui::orientation::landscape_right);
  ticks(2);
  EXPECT_TRUE(view->isLandscape());
  EXPECT_EQ(navi->contentView()->frame(), ui::rect(0, 20, 667, 355));
  ui::application::shared().rotate_to(ui::orientation::portrait);
  ticks(2);
  EXPECT_FALSE(view->isLandscape());
  win->set_root_view_controller(nullptr);

  // Without a view: NO, 0 and nothing.
  std::weak_ptr<VexaNaviView> gone = view;
  navi->setInternalNaviView(nullptr);
  navi->setShowCamera(true);
  EXPECT_FALSE(navi->showCamera() || navi->isCarLock() || navi->showTrafficBar());
  EXPECT_EQ(navi->cameraDegree(), 0.0);
  // The swap moved no view: the old one is still in the content view.
  ASSERT_TRUE(gone.lock());
  EXPECT_EQ(gone.lock()->superview(), navi->contentView().get());
}

TEST_F(ViewControllers, NavigationControllerContentFrameByTheInfoKeyAndNotWithoutTheBundle) {
  auto& app = ui::application::shared();
  app.set_info(navi::ui::kStatusBarAppearanceKey, false);
  app.set_status_bar_hidden(true);
  auto navi = VexaNaviViewController::make();
  ASSERT_TRUE(navi);
  EXPECT_EQ(navi->contentView()->frame(), ui::rect(0, 0, 375, 667));
  // Landscape when made in a landscape interface.
  app.set_status_bar_orientation(ui::orientation::landscape_left);
  auto turned = VexaNaviViewController::make();
  ASSERT_TRUE(turned);
  EXPECT_TRUE(turned->internalNaviView()->isLandscape());
  // The controller goes first: its view forgets it.
  std::shared_ptr<VexaNaviView> view = turned->internalNaviView();
  turned.reset();
  EXPECT_FALSE(view->delegate());
  test_support::temp_dir empty;
  useBundleIn(empty.path());
  EXPECT_FALSE(VexaNaviViewController::make());
}

}  // namespace
