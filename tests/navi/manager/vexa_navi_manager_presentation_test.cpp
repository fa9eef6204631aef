// The navigation screen through the manager: presenting and dismissing the
// navigation and head-up display controllers in the manager's window, the
// first fill of a view, the camera and turn-arrow index rules and the
// navigation view's buttons, on the UI platform's manual clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "navi/bridge/vexa_navi.hpp"
#include "navi/manager/vexa_navi_manager.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "navi/ui/vexa_navi_hud_view_controller.hpp"
#include "navi/ui/vexa_navi_view_controller.hpp"
#include "platform/net/reachability.hpp"
#include "raz/core/route/geo_types.hpp"
#include "tests/navi/ui/navi_ui_test_fixture.hpp"
#include "tests/support/common/loopback_server.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tests/support/common/wait_until.hpp"
#include "tests/support/raz/planning/route_reply_encoder.hpp"
#include "tests/support/raz/route/route_builder.hpp"

namespace {

namespace ui = platform::ui;
using namespace std::chrono_literals;

// Three segments with a camera on each of the first two.
raz_test::RouteDecl CameraRoute() {
  return raz_test::RouteDecl{}
      .from(116.3, 39.9)
      .segment(raz_test::SegmentDecl{}.link(raz_test::LinkDecl{}.east(900).name(u"长安街").road_class(2).camera(0, 60)))
      .segment(raz_test::SegmentDecl{}.link(raz_test::LinkDecl{}.north(700).name(u"西单北大街").road_class(2).camera(1, 0)))
      .segment(raz_test::SegmentDecl{}.link(raz_test::LinkDecl{}.east(500).name(u"复兴门外大街").road_class(2)));
}

struct ScreenDelegate final : VexaNaviManagerDelegate {
  std::vector<std::string> events;
  std::vector<long> errors;
  void error(VexaNaviManager&, const navi::Error& e) override {
    errors.push_back(e.code);
    events.push_back("error " + std::to_string(e.code));
  }
  void onCalculateRouteSuccess(VexaNaviManager&) override { events.push_back("route"); }
  void didUpdateNaviInfo(VexaNaviManager&, VexaNaviInfo) override { events.push_back("info"); }
  void didPresentNaviViewController(VexaNaviManager&, const std::shared_ptr<ui::view_controller>& c) override {
    events.push_back("presented");
    last = c;
  }
  void didDismissNaviViewController(VexaNaviManager&, const std::shared_ptr<ui::view_controller>& c) override {
    events.push_back("dismissed");
    last = c;
  }
  int count(const std::string& e) const { return int(std::count(events.begin(), events.end(), e)); }
  std::shared_ptr<ui::view_controller> last;
};

// A navigation view whose update methods only record what the manager asks,
// as words; it keeps the internal delegate the manager hands it, to press
// the view's buttons.
struct ScreenView final : VexaNaviView {
  using VexaNaviView::VexaNaviView;
  std::vector<std::string> calls;
  bool traffic = true, cameras = true, arrow = true;
  std::size_t camerasShown = 0;
  void add(std::string c) { calls.push_back(std::move(c)); }
  int count(const std::string& c) const { return int(std::count(calls.begin(), calls.end(), c)); }

  void setInternalDelegate(const std::shared_ptr<VexaNaviViewInternalDelegate>& d) override {
    VexaNaviView::setInternalDelegate(d);
    add(d ? "delegate" : "no delegate");
  }
  void setNaviMode(std::int64_t mode) override { add("mode " + std::to_string(mode)); }
  void setNaviType(std::int64_t type) override { add("type " + std::to_string(type)); }
  void VexaNaviViewChangedToBrowseStatus(bool browsing) override { add(browsing ? "browse" : "follow mode"); }
  void VexaNaviViewSetMapViewRegionWithBounds(const VexaNaviPointBounds&, const VexaNaviPoint&) override {
    add("region");
  }
  bool showTrafficLayer() const override { return traffic; }
  bool showCamera() const override { return cameras; }
  bool showTurnArrow() const override { return arrow; }
  void VexaNaviViewUpdateInternalMapViewToNaviModeWithPoint(const std::optional<VexaNaviPoint>& p) override {
    add(p ? "follow" : "follow none");
  }
  void VexaNaviViewShowRouteWithCoordianteArray(const std::optional<Points>&) override { add("route"); }
  void VexaNaviViewShowRouteWithCoordianteArray(const std::optional<Points>&,
                                                const std::optional<std::vector<VexaNaviTrafficStatus>>&) override {
    add("traffic route");
  }
  void VexaNaviViewShowRouteStartPoint(const std::optional<VexaNaviPoint>&, const std::optional<VexaNaviPoint>&,
                                       const std::optional<Points>&) override {
    add("ends");
  }
  void VexaNaviViewUpdateTurnArrowPolylineWithCurrentSegCoor(const std::optional<Points>&,
                                                             const std::optional<Points>&) override {
    add("arrow");
  }
  void VexaNaviViewHideTurnArrowPolyline() override { add("hide arrow"); }
  void VexaNaviViewShowCameraWithCameraArray(const std::optional<std::vector<VexaNaviCameraInfo>>& c) override {
    camerasShown = c ? c->size() : 0;
    add("cameras");
  }
  void VexaNaviViewHideCamera() override { add("hide cameras"); }
  void VexaNaviViewUpdateTopIndicatorViewWithNaviInfo(const std::optional<VexaNaviInfo>& info) override {
    add(info ? "top" : "top none");
  }
  void VexaNaviViewUpdateUIWithCarLocation(const VexaNaviCarLocation&) override { add("car"); }
  void VexaNaviViewUpdateUIWithNaviInfo(const VexaNaviInfo&) override { add("info"); }
  void VexaNaviViewHideLaneInfoView() override { add("hide lanes"); }
  void VexaNaviViewHideCrossImageView() override { add("hide cross"); }
  void VexaNaviViewUpdateTrafficBarViewWithTrafficStatuses(
      const std::optional<std::vector<VexaNaviTrafficStatus>>&) override {
    add("bar");
  }
};

class NaviScreen : public navi_ui_test::NaviUiTest {
 protected:
  test_support::temp_dir work;
  std::string reply;
  test_support::loopback_server server{[this](httplib::Server& s, test_support::loopback_server&) {
    s.Post("/route", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(reply, "application/octet-stream");
    });
  }};
  platform::location::location_source location;
  VexaNaviApplication application;
  std::shared_ptr<ScreenDelegate> delegate = std::make_shared<ScreenDelegate>();
  std::shared_ptr<VexaNaviManager> manager;

  void SetUp() override {
    NaviUiTest::SetUp();
    // The navigation view's map: the map kit's bundle of the source tree,
    // its data under a folder of the test's, no network for its uploads.
    platform::net::set_reachability_flags(0);
    savedBundle = QVResources::sharedResources().bundlePath();
    QVResources::sharedResources().setBundlePath(test_support::source_path("mapkit/resources/Vexa.bundle"));
    QVResources::sharedResources().setCoreBasePath((work.path() / "map").string());
    raz_test::ReplyDecl decl;
    decl.route(CameraRoute());
    decl.compressed = true;
    const std::vector<uint8_t> bytes = raz_test::encode_reply(decl);
    reply.assign(bytes.begin(), bytes.end());
    VexaNaviManagerSettings settings;
    settings.car.workPath = work.path();
    settings.car.userPassword = "testpwd";
    settings.carEngineParameters = {{"rpAddress", server.url("/route")}};
    settings.locationSource = &location;
    settings.application = &application;
    manager = VexaNaviManager::create(settings);
    ASSERT_TRUE(manager);
    manager->setDelegate(delegate);
  }
  void TearDown() override {
    server.release();
    manager.reset();
    NaviUiTest::TearDown();
    QVResources::sharedResources().setBundlePath(savedBundle);
    QVResources::sharedResources().setCoreBasePath("");
    platform::net::set_reachability_flags(std::nullopt);
  }
  std::shared_ptr<ScreenView> MakeView() {
    auto view = VexaNaviView::initWithFrameAs<ScreenView>({0, 0, 375, 667});
    EXPECT_TRUE(view);
    if (view) view->calls.clear();  // what the view asked of itself while made
    return view;
  }
  std::string savedBundle;
  bool RequestRoute() {
    const auto route = raz_test::build_route(CameraRoute());
    const raz::CRouteSegment* first = route->GetSegment(0);
    const raz::CRouteSegment* last = route->GetSegment(2);
    auto point = [](const tag_GeoPoint& p) { return VexaNaviPoint::locationWithLatitude(raz::ToDegrees(p.y), raz::ToDegrees(p.x)); };
    const int routes = delegate->count("route");
    if (!manager->calculateDriveRouteWithStartPoints({point(first->shapePoints[0])},
                                                     {point(last->shapePoints[last->pointCount - 1])}, {}, 0)) {
      return false;
    }
    return test_support::wait_until([&] {
      platform::dispatch::main_queue::shared().drain();
      return delegate->count("route") == routes + 1;
    }, 20s);
  }
  // One guidance snapshot from the engine's thread, delivered.
  void Guide(int camera, int segment) {
    tag_DGNaviInfo info;
    info.cameraIndex = camera;
    info.currentSegmentIndex = segment;
    info.routeRemainDistance = 1500;
    IFrameForRAZ* frame = manager->drivingNavi()->frame();
    std::thread([&] { frame->UpdateNaviInfo(info); }).join();
    platform::dispatch::main_queue::shared().drain();
  }
};

TEST_F(NaviScreen, PresentingAndDismissingTheHeadUpController) {
  manager->presentNaviViewController(nullptr, true);
  EXPECT_FALSE(manager->naviWindow());
  // Another kind of controller: the window is made, nothing else.
  manager->presentNaviViewController(std::make_shared<ui::view_controller>(), true);
  ASSERT_TRUE(manager->naviWindow());
  EXPECT_TRUE(manager->naviWindow()->hidden());
  EXPECT_EQ(manager->naviWindow()->level(), ui::window_level::normal + 100);
  EXPECT_EQ(manager->naviWindow()->frame(), ui::screen::main().bounds());

  auto hud = VexaNaviHUDViewController::make();
  ASSERT_TRUE(hud);
  manager->presentNaviViewController(hud, true);
  EXPECT_FALSE(manager->naviWindow()->hidden());
  EXPECT_TRUE(manager->naviWindow()->is_key_window());
  EXPECT_TRUE(delegate->events.empty()) << "never inside the call";
  ticks(int(ui::view_controller::kPresentDuration * 60) - 2);
  EXPECT_TRUE(delegate->events.empty()) << "not before the animation ends";
  loop().advance(0.1);
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"presented"}));
  EXPECT_EQ(delegate->last, hud);
  // The view came up to date at once: no route yet.
  EXPECT_EQ(hud->internalHUDView()->roadName(), std::optional<std::string>("道路名称"));
  EXPECT_EQ(hud->internalHUDView()->turnDistanceText(), std::optional<std::string>("0米"));
  EXPECT_EQ(hud->internalHUDView()->remainDistanceText(), std::optional<std::string>("0米"));

  // A second one while the first is held, of either kind: -3, nothing else.
  auto other = VexaNaviHUDViewController::make();
  manager->presentNaviViewController(other, false);
  manager->presentNaviViewController(std::make_shared<ui::view_controller>(), false);
  loop().advance(0.5);
  EXPECT_EQ(delegate->errors, (std::vector<long>{-3, -3}));
  EXPECT_EQ(delegate->count("presented"), 1);
  EXPECT_EQ(manager->naviWindow()->root_view_controller()->presented_view_controller(), hud);

  // Dismissed: held until the animation ends, so presenting meanwhile is -3.
  manager->dismissNaviViewControllerAnimated(true);
  ticks(3);
  manager->presentNaviViewController(other, false);
  EXPECT_EQ(delegate->errors.size(), 3u);
  EXPECT_EQ(delegate->count("dismissed"), 0);
  loop().advance(0.5);
  EXPECT_EQ(delegate->count("dismissed"), 1);
  EXPECT_EQ(delegate->last, hud);
  EXPECT_TRUE(manager->naviWindow()->hidden());
  EXPECT_FALSE(hud->view()->window());
  // Nothing to dismiss now.
  manager->dismissNaviViewControllerAnimated(false);
  loop().advance(0.1);
  EXPECT_EQ(delegate->count("dismissed"), 1);

  // The same window again, without animation: still after the call.
  const auto window = manager->naviWindow();
  manager->presentNaviViewController(other, false);
  EXPECT_EQ(delegate->count("presented"), 1);
  platform::dispatch::main_queue::shared().drain();
  EXPECT_EQ(delegate->count("presented"), 2);
  EXPECT_EQ(manager->naviWindow(), window);
  manager->dismissNaviViewControllerAnimated(false);
  platform::dispatch::main_queue::shared().drain();
  EXPECT_EQ(delegate->count("dismissed"), 2);
}

TEST_F(NaviScreen, TheHeadUpDisplayIsFilledForTheRouteAndFollowsGuidanceUntilDismissed) {
  ASSERT_TRUE(RequestRoute());
  auto hud = VexaNaviHUDViewController::make();
  manager->presentNaviViewController(hud, false);
  const auto& view = hud->internalHUDView();
  EXPECT_EQ(view->roadName(), std::optional<std::string>("长安街"));
  EXPECT_EQ(view->remainDistanceText(), std::optional<std::string>("2.1公里"));
  Guide(0, 0);
  EXPECT_EQ(view->remainDistanceText(), std::optional<std::string>("1.5公里"));
  // Dismissal detaches the display at once: later guidance leaves it.
  manager->dismissNaviViewControllerAnimated(true);
  view->updateHUDViewWithRemainDistance(0, 0);
  Guide(0, 1);
  EXPECT_EQ(view->remainDistanceText(), std::optional<std::string>("0米"));
  loop().advance(0.5);
}

// A new drive starts from its own route, not from the last record of the
// drive before it: presented after the new route came and guidance began,
// but before the new route's first record, the head-up display and the
// navigation view show the new route's first manoeuvre (and the host hears
// no record of the old drive again), in real and in emulated guidance.
TEST_F(NaviScreen, ANewDriveShowsNothingOfTheLastRecordOfTheDriveBefore) {
  for (const bool emulated : {false, true}) {
    SCOPED_TRACE(emulated ? "emulated" : "real");
    ASSERT_TRUE(RequestRoute());
    ASSERT_TRUE(manager->startGPSNavi());
    tag_DGNaviInfo last;
    const char16_t destination[] = u"目的地";
    last.nextRoadName = destination;
    last.nextRoadNameLength = 3;
    last.segmentRemainDistance = 40;
    last.routeRemainDistance = 40;
    last.routeRemainTime = 20;
    last.currentSegmentIndex = 2;
    last.iconType = 15;
    last.cameraIndex = 0;
    IFrameForRAZ* frame = manager->drivingNavi()->frame();
    std::thread([&] { frame->UpdateNaviInfo(last); }).join();
    platform::dispatch::main_queue::shared().drain();
    manager->stopNavi();

    // The next drive: a new route, guidance started, no record yet.
    ASSERT_TRUE(RequestRoute());
    ASSERT_TRUE(emulated ? manager->startEmulatorNavi() : manager->startGPSNavi());
    const int infos = delegate->count("info");
    auto hud = VexaNaviHUDViewController::make();
    manager->presentNaviViewController(hud, false);
    const auto& view = hud->internalHUDView();
    EXPECT_NE(view->roadName(), std::optional<std::string>("目的地"));
    EXPECT_NE(view->turnDistanceText(), std::optional<std::string>("40米"));
    EXPECT_NE(view->remainDistanceText(), std::optional<std::string>("40米"));
    if (!emulated) {
      // Nothing else speaks: the first fill of the new route stands.
      EXPECT_EQ(view->roadName(), std::optional<std::string>("长安街"));
      EXPECT_EQ(view->turnDistanceText(), std::optional<std::string>("901米"));  // the first segment, as built
      EXPECT_EQ(view->remainDistanceText(), std::optional<std::string>("2.1公里"));
      EXPECT_EQ(delegate->count("info"), infos) << "the old drive's last record handed out again";
    }
    manager->dismissNaviViewControllerAnimated(false);
    platform::dispatch::main_queue::shared().drain();
    // The emulated drive's navigation view is filled from the last record.
    if (emulated) {
      auto controller = VexaNaviViewController::make();
      manager->presentNaviViewController(controller, false);
      const auto top = controller->internalNaviView()->topIndicatorView()->curNaviInfo();
      ASSERT_TRUE(top);
      EXPECT_NE(top->nextRoadName(), std::optional<std::string>("目的地"));
      EXPECT_NE(top->segmentRemainDistance(), 40);
      manager->dismissNaviViewControllerAnimated(false);
      platform::dispatch::main_queue::shared().drain();
    }
    manager->stopNavi();
  }
}

TEST_F(NaviScreen, CameraAndTurnArrowIndexRules) {
  ASSERT_TRUE(RequestRoute());
  auto view = MakeView();
  ASSERT_TRUE(view);
  manager->setInternalNaviView(view);
  const struct {
    int camera, segment;
    const char* cameras;  // what the view is asked
    std::size_t shown;
    const char* arrow;
  } cases[] = {
      {0, 0, "cameras", 2, "arrow"},             // the current camera and the next
      {1, 1, "cameras", 1, "arrow"},             // the last camera alone
      {2, 2, "hide cameras", 0, "hide arrow"},   // beyond the list; the last segment
      {-1, -1, "hide cameras", 0, "hide arrow"}, // negative
      {5, 7, "hide cameras", 0, "hide arrow"},
  };
  for (const auto& c : cases) {
    view->calls.clear();
    view->camerasShown = 0;
    Guide(c.camera, c.segment);
    EXPECT_EQ(view->count(c.cameras), 1) << c.camera;
    EXPECT_EQ(view->camerasShown, c.shown) << c.camera;
    EXPECT_EQ(view->count(c.arrow), 1) << c.segment;
  }
  // Switches off: nothing is asked of the view.
  view->cameras = view->arrow = false;
  view->calls.clear();
  Guide(0, 0);
  EXPECT_EQ(view->count("cameras") + view->count("hide cameras") + view->count("arrow") + view->count("hide arrow"), 0);
}

TEST_F(NaviScreen, TheNavigationViewsButtonsReachTheManager) {
  auto view = MakeView();
  ASSERT_TRUE(view);
  manager->setInternalNaviView(view);
  auto internal = view->internalDelegate();
  ASSERT_TRUE(internal);
  // Without a route the browse button does nothing; without a position
  // neither does the continue button.
  view->calls.clear();
  internal->VexaNaviViewBrowseButtonClickedWithCurrentStatus(false);
  internal->VexaNaviViewContinueButtonClicked(*view);
  EXPECT_TRUE(view->calls.empty());

  ASSERT_TRUE(RequestRoute());
  Guide(0, 0);
  view->calls.clear();
  internal->VexaNaviViewBrowseButtonClickedWithCurrentStatus(false);
  internal->VexaNaviViewBrowseButtonClickedWithCurrentStatus(true);
  EXPECT_EQ(view->calls, (std::vector<std::string>{"browse", "region", "follow mode"}));

  // The traffic layer off and on: the route again, then the arrow at the
  // stored segment.
  view->calls.clear();
  internal->VexaNaviViewSetShowTrafficLayer(false);
  internal->VexaNaviViewSetShowTrafficLayer(true);
  EXPECT_EQ(view->calls, (std::vector<std::string>{"route", "arrow", "traffic route", "arrow"}));
  // A traffic update draws the route in its new colours and the bar, then
  // the arrow again on top; with the traffic layer off the plain route
  // stays, and so does its arrow.
  IFrameForRAZ* frame = manager->drivingNavi()->frame();
  for (const bool traffic : {true, false}) {
    view->traffic = traffic;
    view->calls.clear();
    std::thread([&] { frame->TMCUpdate(8, 30, 0); }).join();
    platform::dispatch::main_queue::shared().drain();
    const std::vector<std::string> asked =
        traffic ? std::vector<std::string>{"traffic route", "bar", "arrow"} : std::vector<std::string>{"bar"};
    EXPECT_EQ(view->calls, asked);
  }
  view->traffic = true;
  view->calls.clear();
  internal->VexaNaviViewSetShowCamera(false);
  internal->VexaNaviViewSetShowCamera(true);
  internal->VexaNaviViewSetShowTurnArrow(false);
  internal->VexaNaviViewSetShowTurnArrow(true);
  EXPECT_EQ(view->calls, (std::vector<std::string>{"hide cameras", "cameras", "hide arrow", "arrow"}));
  // The show mode changed in simulation-less guidance: the last position
  // (none yet) is not replayed; a snapshot is not either.
  view->calls.clear();
  internal->VexaNaviViewDidChangedViewShowModeTo(1);
  EXPECT_TRUE(view->calls.empty());

  // Detached: the view loses the manager.
  manager->setInternalNaviView(nullptr);
  EXPECT_EQ(view->calls.back(), "no delegate");
  EXPECT_FALSE(view->internalDelegate());
}

TEST_F(NaviScreen, TheNavigationControllerIsFilledAtOnceAndItsViewLetGoAtDismissal) {
  auto navi = VexaNaviViewController::make();
  ASSERT_TRUE(navi);
  // A host may put a view of its own in: the manager drives what it finds.
  auto view = MakeView();
  ASSERT_TRUE(view);
  navi->setInternalNaviView(view);
  manager->presentNaviViewController(navi, false);
  // Before any route: the top panel empty, the map asked to follow no point.
  EXPECT_EQ(view->calls, (std::vector<std::string>{"delegate", "mode 0", "type 1", "top none", "follow none"}));
  EXPECT_TRUE(view->internalDelegate());
  manager->presentNaviViewController(VexaNaviHUDViewController::make(), false);
  EXPECT_EQ(delegate->errors, (std::vector<long>{-3}));
  platform::dispatch::main_queue::shared().drain();
  EXPECT_EQ(delegate->count("presented"), 1);

  // A route while shown: the view is filled for it.
  view->calls.clear();
  ASSERT_TRUE(RequestRoute());
  for (const char* c : {"top", "route", "ends", "arrow", "cameras", "traffic route", "bar"}) {
    EXPECT_EQ(view->count(c), 1) << c;
  }

  // In simulated guidance a controller presented again gets the last
  // snapshot at once, and the host hears it once more.
  manager->dismissNaviViewControllerAnimated(false);
  EXPECT_EQ(view->calls.back(), "no delegate") << "detached at once";
  const std::size_t before = view->calls.size();
  Guide(0, 0);
  EXPECT_EQ(view->calls.size(), before) << "guidance after the dismissal leaves the view";
  platform::dispatch::main_queue::shared().drain();
  EXPECT_EQ(delegate->count("dismissed"), 1);
  EXPECT_TRUE(manager->naviWindow()->hidden());
  ASSERT_TRUE(manager->startEmulatorNavi());
  view->calls.clear();
  const int infos = delegate->count("info");
  manager->presentNaviViewController(navi, true);
  EXPECT_EQ(delegate->count("info"), infos + 1);
  for (const char* c : {"route", "ends", "hide lanes", "hide cross", "info", "follow"}) {
    EXPECT_GE(view->count(c), 1) << c;
  }
  manager->stopNavi();
  loop().advance(0.5);
  EXPECT_EQ(delegate->count("presented"), 2);
  // Released while shown: the window goes with the manager.
  std::weak_ptr<ui::window> window = manager->naviWindow();
  manager.reset();
  platform::dispatch::main_queue::shared().drain();
  EXPECT_FALSE(window.lock());
  EXPECT_FALSE(view->internalDelegate());
}

}  // namespace
