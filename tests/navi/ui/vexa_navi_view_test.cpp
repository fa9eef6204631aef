// The navigation view on its own map: its parts and their frames in portrait
// and landscape, the display options, the touch routing, the guidance
// updates with the two show modes, the zoom gates, the follow and browse
// cameras, the route and markers on the map, and the car gliding over the
// clock.

#include "navi/ui/vexa_navi_view.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <typeinfo>
#include <vector>

#include "mapkit/overlay/qv_overlay_view.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "navi/ui/vexa_navi_route_geometry.hpp"
#include "platform/net/reachability.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/touch_script.hpp"
#include "platform/ui/window.hpp"
#include "tests/navi/ui/navi_ui_test_fixture.hpp"
#include "tests/support/common/temp_dir.hpp"

namespace {

namespace ui = platform::ui;

// What the view tells its two delegates.
struct Listener final : VexaNaviViewDelegate, VexaNaviViewInternalDelegate {
  std::vector<std::string> calls;
  bool answersContinue = true;
  bool respondsTo(VexaNaviViewDelegateMethod) const override { return true; }
  bool respondsTo(VexaNaviViewInternalDelegateMethod m) const override {
    return answersContinue || m != VexaNaviViewInternalDelegateMethod::continueButtonClicked;
  }
  void VexaNaviViewCloseButtonClicked(VexaNaviView&) override { calls.push_back("close"); }
  void VexaNaviViewMoreButtonClicked(VexaNaviView&) override { calls.push_back("more"); }
  void VexaNaviViewTrunIndicatorViewTapped(VexaNaviView&) override { calls.push_back("turn icon"); }
  void naviViewDidChangeToFollowing(VexaNaviView&) override { calls.push_back("following"); }
  void naviViewDidChangeToNormal(VexaNaviView&) override { calls.push_back("normal"); }
  void VexaNaviViewDidChangedViewShowModeTo(std::int64_t mode) override {
    calls.push_back("show mode " + std::to_string(mode));
  }
  void VexaNaviViewBrowseButtonClickedWithCurrentStatus(bool b) override {
    calls.push_back(std::string("browse ") + (b ? "yes" : "no"));
  }
  void VexaNaviViewContinueButtonClicked(VexaNaviView&) override { calls.push_back("continue"); }
  void VexaNaviViewSetShowTrafficLayer(bool b) override { calls.push_back(std::string("traffic ") + (b ? "on" : "off")); }
  void VexaNaviViewSetShowCamera(bool b) override { calls.push_back(std::string("cameras ") + (b ? "on" : "off")); }
  void VexaNaviViewSetShowTurnArrow(bool b) override { calls.push_back(std::string("arrow ") + (b ? "on" : "off")); }
};

// A point `metres` east and `north` metres north of a street corner in San
// Francisco.
VexaNaviPoint At(double east, double north = 0) {
  const QVMapPoint origin = QVMapPointForCoordinate(CLLocationCoordinate2DMake(37.7700, -122.4500));
  const double perMetre = QVMapPointsPerMeterAtLatitude(37.77);
  const CLLocationCoordinate2D c = QVCoordinateForMapPoint({origin.x + east * perMetre, origin.y - north * perMetre});
  return {c.latitude, c.longitude};
}

class NaviView : public navi_ui_test::NaviUiTest {
 protected:
  void SetUp() override {
    NaviUiTest::SetUp();
    platform::net::set_reachability_flags(0);
    saved = QVResources::sharedResources().bundlePath();
    QVResources::sharedResources().setBundlePath(test_support::source_path("mapkit/resources/Vexa.bundle"));
    QVResources::sharedResources().setCoreBasePath((root / "data").string());
  }
  void TearDown() override {
    if (window) window->remove_from_superview();
    window = nullptr;
    view = nullptr;
    NaviUiTest::TearDown();
    QVResources::sharedResources().setBundlePath(saved);
    QVResources::sharedResources().setCoreBasePath("");
    platform::net::set_reachability_flags(std::nullopt);
  }
  // A navigation view of 375 x 667 points in a window, its map ready for
  // camera moves.
  void Show(bool landscape = false) {
    const double w = landscape ? 667 : 375, h = landscape ? 375 : 667;
    view = VexaNaviView::initWithFrame({0, 0, w, h});
    ASSERT_TRUE(view);
    view->setIsLandscape(landscape);
    view->setDelegate(listener);
    view->setInternalDelegate(listener);
    window = make_window(w, h);
    window->add_subview(view);
    for (int i = 0; i < 20 && view->internalMapView()->projectionState() != 2; ++i) ticks(1);
    ASSERT_EQ(view->internalMapView()->projectionState(), 2);
  }
  QVMapView& map() { return *view->internalMapView(); }
  void Settle() { ticks(24); }
  template <class T>
  int OverlaysOfType(std::int64_t type) {
    int n = 0;
    for (const auto& o : map().overlays()) {
      if (auto l = std::dynamic_pointer_cast<T>(o); l && (type < 0 || l->polylineType() == type)) ++n;
    }
    return n;
  }
  template <class T>
  int AnnotationsOf() {
    int n = 0;
    for (const auto& a : map().annotations()) n += dynamic_cast<T*>(a.get()) != nullptr;
    return n;
  }
  VexaNaviInfo InfoAt(const VexaNaviPoint& p, std::int64_t heading) {
    VexaNaviInfo info;
    info.setCarCoordinate(p);
    info.setCarDirection(heading);
    info.setRouteRemainDistance(2400);
    info.setRouteRemainTime(420);
    return info;
  }

  test_support::temp_dir root;
  std::filesystem::path saved;
  std::shared_ptr<Listener> listener = std::make_shared<Listener>();
  std::shared_ptr<VexaNaviView> view;
  ui::window::ptr window;
};

TEST_F(NaviView, BuildsItsTreeWithDefaults) {
  Show();
  EXPECT_EQ(view->autoresizing_mask(), 18);
  EXPECT_TRUE(view->clips_to_bounds());
  // The map content view, the panels' container and, above it, the bar.
  ASSERT_EQ(view->subviews().size(), 3u);
  EXPECT_EQ(view->subviews()[0], view->mapContentView());
  EXPECT_EQ(view->subviews()[1], view->uiElementsContentView());
  EXPECT_EQ(view->subviews()[2], view->trafficBarView());
  EXPECT_EQ(view->internalMapView()->superview(), view->mapContentView().get());
  const auto& panels = view->uiElementsContentView()->subviews();
  ASSERT_EQ(panels.size(), 9u);
  EXPECT_EQ(panels.front(), view->topIndicatorView());
  EXPECT_EQ(panels.back(), view->bottomBarView());
  EXPECT_FALSE(view->laneInfoView());
  EXPECT_FALSE(view->carAnnotation());
  EXPECT_TRUE(view->operationView()->hidden());
  EXPECT_TRUE(view->speedView()->hidden());
  EXPECT_TRUE(view->crossImageView()->hidden());
  EXPECT_FALSE(map().showsScale());
  EXPECT_EQ(map().mapType(), 0);
  EXPECT_EQ(view->cameraDegree(), 30);
  EXPECT_TRUE(view->lockCarPosition());
  EXPECT_EQ(view->naviType(), 1);
  EXPECT_EQ(view->themeColor(), 1);
}

TEST_F(NaviView, IsNoneWithoutTheNavigationBundle) {
  useBundleIn(root.path());
  EXPECT_FALSE(VexaNaviView::initWithFrame({0, 0, 375, 667}));
}

struct LayoutCase {
  bool landscape;
  bool uiElements;
  ui::rect mapContent, top, operation, trafficStatus, trafficBar, bottom, speed;
  bool bottomHidden, landscapeButtonsHidden;
};

TEST_F(NaviView, LaysOutPortraitLandscapeAndWithoutPanels) {
  const std::vector<LayoutCase> cases = {
      {false, true, {0, 100, 375, 567}, {0, 0, 375, 100}, {318, 451, 47, 151}, {318, 115, 47, 47},
       {340, 312, 25, 260}, {0, 622, 375, 45}, {10, 150, 50, 50}, false, true},
      {true, true, {180, 0, 487, 375}, {0, 0, 180, 375}, {610, 157, 47, 151}, {610, 10, 47, 47},
       {632, 85, 25, 210}, {166.75, 307.5, 333.5, 45}, {190, 50, 50, 50}, true, false},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.landscape ? "landscape" : "portrait");
    Show(c.landscape);
    view->layout_if_needed();
    EXPECT_EQ(view->mapContentView()->frame(), c.mapContent);
    EXPECT_EQ(view->topIndicatorView()->frame(), c.top);
    EXPECT_EQ(view->operationView()->frame(), c.operation);
    EXPECT_EQ(view->trafficStatusView()->frame(), c.trafficStatus);
    EXPECT_EQ(view->trafficBarView()->frame(), c.trafficBar);
    EXPECT_EQ(view->bottomBarView()->frame(), c.bottom);
    EXPECT_EQ(view->speedView()->frame(), c.speed);
    EXPECT_EQ(view->bottomBarView()->hidden(), c.bottomHidden);
    EXPECT_EQ(view->landscapeCloseView()->hidden(), c.landscapeButtonsHidden);
    EXPECT_EQ(view->landscapeMoreView()->hidden(), c.landscapeButtonsHidden);
    EXPECT_EQ(view->topIndicatorView()->isLandscape(), c.landscape);
    // Without the panels the map fills the view; the bar keeps its place.
    view->setShowUIElements(false);
    view->layout_if_needed();
    EXPECT_TRUE(view->uiElementsContentView()->hidden());
    EXPECT_EQ(view->mapContentView()->frame(), view->bounds());
    EXPECT_EQ(view->trafficBarView()->frame(), c.trafficBar);
    view->setShowUIElements(true);
    window->remove_from_superview();
  }
}

TEST_F(NaviView, OptionsActOnChangeOrAlways) {
  Show();
  view->setCameraDegree(75);
  EXPECT_EQ(view->cameraDegree(), 60);
  view->setCameraDegree(-5);
  EXPECT_EQ(view->cameraDegree(), 0);
  view->setViewShowMode(1);
  view->setViewShowMode(1);
  view->setShowTurnArrow(false);
  view->setShowCamera(false);
  view->setShowTrafficLayer(true);
  EXPECT_TRUE(map().isShowTraffic());
  EXPECT_TRUE(view->trafficStatusView()->showTrafficStatus());
  view->setShowStandardNightType(true);
  EXPECT_EQ(map().mapType(), 2);
  view->setShowCompass(true);
  EXPECT_TRUE(map().showsCompass());
  // Walking: the bar is hidden for good, the layer switch is not told.
  view->setNaviType(2);
  view->setShowTrafficLayer(false);
  EXPECT_FALSE(map().isShowTraffic());
  view->setShowTrafficBar(false);
  view->setShowTrafficBar(true);
  EXPECT_TRUE(view->trafficBarView()->hidden());
  view->setNaviType(1);
  EXPECT_FALSE(view->trafficBarView()->hidden());
  EXPECT_EQ(listener->calls, (std::vector<std::string>{"show mode 1", "arrow off", "cameras off", "traffic on"}));
  // A picture setter always acts; the operation view's browse button follows.
  view->setShowBrowseRouteButton(false);
  EXPECT_TRUE(view->operationView()->browseButton()->hidden());
  view->setShowMoreButton(false);
  EXPECT_FALSE(view->bottomBarView()->showMoreButton());
}

TEST_F(NaviView, TouchesOnEmptyPartsReachTheMapAndFreeIt) {
  Show();
  view->layout_if_needed();
  // A spot with no panel: the container lets it through to the map.
  ui::view::ptr hit = window->hit_test({180, 400});
  ASSERT_TRUE(hit);
  EXPECT_TRUE(hit->is_descendant_of(view->mapContentView().get()));
  // A panel takes its own touches.
  EXPECT_TRUE(window->hit_test({180, 640})->is_descendant_of(view->bottomBarView().get()));
  ui::touch_script(*window).tap({180, 400});
  EXPECT_FALSE(view->lockCarPosition());
  EXPECT_EQ(view->topIndicatorView()->status(), 1);
  EXPECT_EQ(view->bottomBarView()->status(), 1);
  EXPECT_FALSE(view->operationView()->hidden());
  EXPECT_TRUE(view->trafficBarView()->hidden());
  // Browsing, then touching again: free without a call.
  view->VexaNaviViewChangedToBrowseStatus(true);
  EXPECT_EQ(view->bottomBarView()->status(), 0);
  ui::touch_script(*window).tap({180, 400});
  EXPECT_FALSE(view->operationView()->isBrowseStatus());
  // Continue: the manager is asked to re-centre (no car yet).
  view->VexaNaviContinueButtonClicked();
  EXPECT_TRUE(view->lockCarPosition());
  EXPECT_TRUE(view->operationView()->hidden());
  EXPECT_EQ(listener->calls, (std::vector<std::string>{"normal", "continue", "following"}));
  // The panels' buttons end in the delegate.
  view->VexaNaviLandscapeCloseViewClicked();
  view->VexaNaviMoreButtonClicked();
  view->VexaNaviCrossImageViewTurnIconClicked();
  view->VexaNaviOperationViewBrowseButtonClickedWithCurrentStatus(false);
  EXPECT_EQ(std::vector<std::string>(listener->calls.end() - 4, listener->calls.end()),
            (std::vector<std::string>{"close", "more", "turn icon", "browse no"}));
}

TEST_F(NaviView, ContinueWithoutCarOrManagerCentresOnThePlaceholder) {
  Show();
  listener->answersContinue = false;
  view->setLockCarPosition(false);
  view->setLockCarPosition(true);
  Settle();
  EXPECT_NEAR(map().centerCoordinate().latitude, VexaNaviView::kPlaceholderLatitude, 1e-5);
  EXPECT_NEAR(map().centerCoordinate().longitude, VexaNaviView::kPlaceholderLongitude, 1e-5);
  EXPECT_NEAR(map().zoomLevel(), 18, 1e-6);
}

TEST_F(NaviView, GuidanceMovesTheCarByModeAndFollowsIt) {
  Show();
  view->VexaNaviViewUpdateInternalMapViewToNaviModeWithPoint(At(0));
  Settle();
  const VexaNaviPoint start = At(0), next = At(80);
  // GPS guidance: a record fills the panels and places the car, moves nothing.
  view->setNaviMode(1);
  view->VexaNaviViewUpdateUIWithNaviInfo(InfoAt(start, 90));
  ASSERT_TRUE(view->carAnnotation());
  EXPECT_NEAR(view->carAnnotation()->coordinate().longitude, start.longitude(), 1e-12);
  view->VexaNaviViewUpdateUIWithNaviInfo(InfoAt(next, 90));
  EXPECT_NEAR(view->carAnnotation()->coordinate().longitude, start.longitude(), 1e-12);
  EXPECT_EQ(view->bottomBarView()->remainDistance(), 2400);
  // A position moves it: show mode 0 keeps the map north-up.
  VexaNaviCarLocation location;
  location.setCoordinate(next);
  location.setDirection(90);
  view->VexaNaviViewUpdateUIWithCarLocation(location);
  Settle();
  EXPECT_NEAR(view->carAnnotation()->coordinate().longitude, next.longitude(), 1e-12);
  EXPECT_EQ(view->carAnnotation()->carDirection(), 90);
  EXPECT_EQ(view->carAnnotation()->compassDirection(), 0);
  EXPECT_NEAR(map().rotationDegree(), 0, 1e-6);
  EXPECT_NEAR(map().centerCoordinate().longitude, next.longitude(), 1e-6);
  ASSERT_TRUE(view->carAnnotationView());
  // Simulation: positions do not move it, records do; show mode 1 turns the
  // map to the heading and the car ends pointing up.
  view->setNaviMode(2);
  view->setViewShowMode(1);
  view->VexaNaviViewUpdateUIWithNaviInfo(InfoAt(At(160), 90));
  EXPECT_EQ(view->carAnnotation()->compassDirection(), -90);
  EXPECT_EQ(view->carAnnotation()->carDirection(), 90);
  Settle();
  EXPECT_NEAR(map().rotationDegree(), 90, 1e-6);
  EXPECT_NEAR(view->mapRotationDegree(), 90, 1e-6);
  EXPECT_NEAR(view->carAnnotation()->carDirection(), 0, 1e-6);
  location.setCoordinate(At(500));
  view->VexaNaviViewUpdateUIWithCarLocation(location);
  EXPECT_NEAR(view->carAnnotation()->coordinate().longitude, At(160).longitude(), 1e-12);
  // Show mode 2 moves neither car nor map; a NaN position moves nothing.
  view->setViewShowMode(2);
  view->VexaNaviViewUpdateUIWithNaviInfo(InfoAt(At(240), 0));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  view->setViewShowMode(0);
  view->VexaNaviViewUpdateUIWithNaviInfo(InfoAt({nan, nan}, 0));
  EXPECT_NEAR(view->carAnnotation()->coordinate().longitude, At(160).longitude(), 1e-12);
  // The car view lies tilted like the map (30 degrees about its x axis).
  EXPECT_EQ(view->carAnnotationView()->layer()->transform(), ui::transform3d::rotation(M_PI / 6, 1, 0, 0));
}

// The car model starts at a placeholder point far from any route: in either
// orientation the map never goes there and the car is never drawn there. In
// GPS guidance a record without a position leaves the car off the map and the
// map where guidance started; the first position places the car.
TEST_F(NaviView, TheCarsPlaceholderIsNeverShownOrCentred) {
  for (const bool landscape : {false, true}) {
    for (const bool recordHasPosition : {true, false}) {
      SCOPED_TRACE(std::string(landscape ? "landscape" : "portrait") +
                   (recordHasPosition ? ", record with a position" : ", record without one"));
      Show(landscape);
      view->setNaviMode(1);
      view->VexaNaviViewUpdateInternalMapViewToNaviModeWithPoint(At(0));
      Settle();
      VexaNaviInfo record = InfoAt(At(0), 90);
      if (!recordHasPosition) record.setCarCoordinate(std::nullopt);
      view->VexaNaviViewUpdateUIWithNaviInfo(record);
      Settle();
      EXPECT_NEAR(map().centerCoordinate().latitude, At(0).latitude(), 1e-6);
      EXPECT_NEAR(map().centerCoordinate().longitude, At(0).longitude(), 1e-6);
      for (const auto& a : map().annotations()) {
        if (dynamic_cast<VexaNaviCarAnnotation*>(a.get())) {
          EXPECT_GT(std::abs(a->coordinate().latitude - VexaNaviView::kPlaceholderLatitude), 1);
        }
      }
      EXPECT_EQ(AnnotationsOf<VexaNaviCarAnnotation>(), recordHasPosition ? 1 : 0);
      // Leaving and taking up following again before any position asks the
      // manager for the car instead of centring on the placeholder.
      if (!recordHasPosition) {
        listener->calls.clear();
        view->setLockCarPosition(false);
        view->setLockCarPosition(true);
        Settle();
        EXPECT_EQ(std::count(listener->calls.begin(), listener->calls.end(), "continue"), 1);
        EXPECT_NEAR(map().centerCoordinate().longitude, At(0).longitude(), 1e-6);
      }
      VexaNaviCarLocation location;
      location.setCoordinate(At(50));
      location.setDirection(90);
      view->VexaNaviViewUpdateUIWithCarLocation(location);
      Settle();
      EXPECT_EQ(AnnotationsOf<VexaNaviCarAnnotation>(), 1);
      EXPECT_NEAR(view->carAnnotation()->coordinate().longitude, At(50).longitude(), 1e-12);
      EXPECT_NEAR(map().centerCoordinate().longitude, At(50).longitude(), 1e-6);
      ASSERT_TRUE(view->carAnnotationView());
      window->remove_from_superview();
    }
  }
}

// At the start of a drive the panels show the route's first manoeuvre as
// the manager hands it over, or nothing; never "0米后", "从  进入" or "0米"
// left of a 9.9 km route. The engine's empty first record changes nothing.
TEST_F(NaviView, TheDrivesStartShowsTheFirstManoeuvreOrNothing) {
  for (const bool landscape : {false, true}) {
    SCOPED_TRACE(landscape ? "landscape" : "portrait");
    Show(landscape);
    view->layout_if_needed();
    const auto& top = *view->topIndicatorView();
    const auto& bar = *view->bottomBarView();
    auto remaining = [&] { return landscape ? top.remainDisLabel()->text() : bar.remainDisLabel()->text(); };
    EXPECT_EQ(top.turnRemainLabel()->text(), "");
    EXPECT_EQ(top.fromRoadLable()->text(), "");
    EXPECT_EQ(remaining(), "");
    view->VexaNaviViewUpdateUIWithNaviInfo(VexaNaviInfo());
    EXPECT_EQ(top.turnRemainLabel()->text(), "");
    EXPECT_EQ(remaining(), "");
    // The route's first manoeuvre, with the whole route left.
    VexaNaviInfo first = navi_ui_test::DriveRecord(1250, 9900, 1500);
    view->VexaNaviViewUpdateTopIndicatorViewWithNaviInfo(first);
    EXPECT_EQ(top.turnRemainLabel()->text(), "1.2公里后");
    EXPECT_EQ(top.fromRoadLable()->text(), "从 长安街 进入");
    EXPECT_EQ(bar.remainDisLabel()->text(), "9.9公里");
    EXPECT_EQ(top.remainDisLabel()->text(), "9.9公里");
    // The engine's empty record keeps it; a real one replaces it.
    view->VexaNaviViewUpdateUIWithNaviInfo(VexaNaviInfo());
    EXPECT_EQ(top.turnRemainLabel()->text(), "1.2公里后");
    EXPECT_EQ(remaining(), "9.9公里");
    view->VexaNaviViewUpdateUIWithNaviInfo(navi_ui_test::DriveRecord(1150, 9850, 1490));
    EXPECT_EQ(top.turnRemainLabel()->text(), "1.1公里后");
    EXPECT_EQ(remaining(), "9.8公里");
    window->remove_from_superview();
  }
}

TEST_F(NaviView, BadgesFollowTheCameraAhead) {
  Show();
  VexaNaviInfo info = InfoAt(At(0), 0);
  info.setCameraDistance(300);
  info.setCameraLimitSpeed(60);
  view->VexaNaviViewUpdateUIWithNaviInfo(info);
  EXPECT_FALSE(view->speedView()->hidden());
  EXPECT_TRUE(view->cameraView()->hidden());
  info.setCameraLimitSpeed(0);  // type 0 without a limit: unchanged
  view->VexaNaviViewUpdateUIWithNaviInfo(info);
  EXPECT_FALSE(view->speedView()->hidden());
  info.setCameraType(2);
  view->VexaNaviViewUpdateUIWithNaviInfo(info);
  EXPECT_TRUE(view->speedView()->hidden());
  EXPECT_FALSE(view->cameraView()->hidden());
  info.setCameraDistance(0);
  view->VexaNaviViewUpdateUIWithNaviInfo(info);
  EXPECT_TRUE(view->cameraView()->hidden());
}

TEST_F(NaviView, ZoomGatesTheArrowAndTheCameras) {
  Show();
  struct Gate {
    double zoom;
    bool arrow, cameras;
  };
  view->VexaNaviViewUpdateInternalMapViewToNaviModeWithPoint(At(0));
  Settle();
  EXPECT_NEAR(map().zoomLevel(), 18, 1e-6);
  EXPECT_NEAR(map().cameraDegree(), 30, 1e-6);
  listener->calls.clear();
  for (const Gate& g : {Gate{15, false, true}, Gate{19, true, true}, Gate{13, false, false}, Gate{16, true, true}}) {
    SCOPED_TRACE(g.zoom);
    map().setZoomLevel(g.zoom, false);
    Settle();
    EXPECT_EQ(view->internalShowTurnArrow(), g.arrow);
    EXPECT_EQ(view->internalShowCamera(), g.cameras);
  }
  // Re-entry asks the manager to redraw at once.
  EXPECT_EQ(listener->calls, (std::vector<std::string>{"arrow on", "arrow on", "cameras on"}));
  // Outside the gates nothing is added.
  map().setZoomLevel(13, false);
  Settle();
  VexaNaviCameraInfo camera;
  camera.setCoordinate(At(50));
  view->VexaNaviViewShowCameraWithCameraArray(std::vector<VexaNaviCameraInfo>{camera});
  view->VexaNaviViewUpdateTurnArrowPolylineWithCurrentSegCoor(std::vector<VexaNaviPoint>{At(0), At(100)},
                                                              std::vector<VexaNaviPoint>{At(100), At(100, 100)});
  EXPECT_EQ(AnnotationsOf<VexaNaviCameraAnnotation>(), 0);
  EXPECT_FALSE(view->turnArrowPolyline());
  // Zoom buttons at the limits.
  map().setZoomLevel(map().maxZoomLevel(), false);
  Settle();
  EXPECT_FALSE(view->operationView()->zoomInButton()->enabled());
  EXPECT_TRUE(view->operationView()->zoomOutButton()->enabled());
}

TEST_F(NaviView, BrowseFramesTheRouteNorthUpAndFlat) {
  Show();
  map().setRotationDegree(40, false, 0);
  view->VexaNaviViewUpdateInternalMapViewToNaviModeWithPoint(At(0));
  Settle();
  const VexaNaviPointBounds bounds = VexaNaviPointBounds::pointBoundsWithNorthEast(At(1500, 1000), At(0, 0));
  view->VexaNaviViewChangedToBrowseStatus(true);
  view->VexaNaviViewSetMapViewRegionWithBounds(bounds, At(750, 500));
  Settle();
  EXPECT_NEAR(map().rotationDegree(), 0, 1e-6);
  EXPECT_NEAR(map().cameraDegree(), 0, 1e-6);
  // Both corners are on screen, inside the padding: clear of the map
  // buttons on the right and the bottom bar, with room for the car.
  for (const VexaNaviPoint& corner : {At(0, 0), At(1500, 1000)}) {
    const ui::point p = map().pointForMapPoint(navi::ui::convertNaviPointToMapPoint(corner));
    EXPECT_GE(p.x, 30 - 1);
    EXPECT_LE(p.x, 375 - 87 + 1);
    EXPECT_GE(p.y, 70 - 1);
    EXPECT_LE(p.y, 567 - 75 + 1);
  }
  EXPECT_TRUE(view->operationView()->isBrowseStatus());
  view->VexaNaviViewChangedToBrowseStatus(false);
  EXPECT_TRUE(view->lockCarPosition());
}

TEST_F(NaviView, DrawsTheRouteMarkersAndTurnArrowOnItsMap) {
  Show();
  view->VexaNaviViewUpdateInternalMapViewToNaviModeWithPoint(At(0));  // zoom 18: arrows allowed
  Settle();
  const std::vector<VexaNaviPoint> route{At(0), At(300), At(300, 400), At(700, 400)};
  view->VexaNaviViewShowRouteWithCoordianteArray(route);
  EXPECT_EQ(OverlaysOfType<VexaNaviRoutePolyline>(VexaNaviRoutePolyline::kWholeRoute), 1);
  view->VexaNaviViewUpdateTurnArrowPolylineWithCurrentSegCoor(std::vector<VexaNaviPoint>{At(0), At(300)},
                                                              std::vector<VexaNaviPoint>{At(300), At(300, 400)});
  ASSERT_TRUE(view->turnArrowPolyline());
  EXPECT_EQ(view->turnArrowPolyline()->pointCount(), 4u);
  // Cut by traffic: the plain line and the arrow go.
  std::vector<VexaNaviTrafficStatus> statuses(3);
  statuses[0].setStatus(1), statuses[0].setLength(200);
  statuses[1].setStatus(4), statuses[1].setLength(300);
  statuses[2].setStatus(2), statuses[2].setLength(900);
  view->VexaNaviViewShowRouteWithCoordianteArray(route, statuses);
  EXPECT_EQ(OverlaysOfType<VexaNaviRoutePolyline>(-1), 3);
  EXPECT_EQ(OverlaysOfType<VexaNaviRoutePolyline>(4), 1);
  EXPECT_EQ(OverlaysOfType<VexaNaviRoutePolyline>(VexaNaviRoutePolyline::kTurnArrow), 0);
  // An empty status list changes nothing.
  view->VexaNaviViewShowRouteWithCoordianteArray(route, std::vector<VexaNaviTrafficStatus>{});
  EXPECT_EQ(OverlaysOfType<VexaNaviRoutePolyline>(-1), 3);
  // Markers: start, end, two way points; pictures by kind.
  view->VexaNaviViewShowRouteStartPoint(route.front(), route.back(), std::vector<VexaNaviPoint>{route[1], route[2]});
  EXPECT_EQ(AnnotationsOf<VexaNaviStartPointAnnotation>(), 1);
  EXPECT_EQ(AnnotationsOf<VexaNaviWayPointAnnotation>(), 2);
  EXPECT_EQ(AnnotationsOf<VexaNaviEndPointAnnotation>(), 1);
  view->VexaNaviViewShowRouteStartPoint(std::nullopt, route.back(), std::nullopt);
  EXPECT_EQ(AnnotationsOf<VexaNaviEndPointAnnotation>(), 1);
  VexaNaviCameraInfo camera, bad;
  camera.setCoordinate(At(100));
  bad.setCoordinate(VexaNaviPoint(std::numeric_limits<double>::quiet_NaN(), 0));
  view->VexaNaviViewShowCameraWithCameraArray(std::vector<VexaNaviCameraInfo>{camera, bad});
  EXPECT_EQ(AnnotationsOf<VexaNaviCameraAnnotation>(), 1);
  ticks(2);
  for (const auto& a : map().annotations()) {
    auto v = map().viewForAnnotation(a.get());
    if (dynamic_cast<VexaNaviEndPointAnnotation*>(a.get())) {
      ASSERT_TRUE(v);
      EXPECT_EQ(v->bounds().extent, (ui::size{35, 45}));
      EXPECT_EQ(v->centerOffset(), (ui::point{0, -18}));
      // A host picture replaces the default, clearing it brings it back.
      view->setEndPointImage(navi::ui::Picture("default_navi_camera"));
      EXPECT_EQ(v->centerOffset(), (ui::point{0, 0}));
      view->setEndPointImage(nullptr);
      EXPECT_EQ(v->bounds().extent, (ui::size{35, 45}));
    }
    if (dynamic_cast<VexaNaviCameraAnnotation*>(a.get())) {
      ASSERT_TRUE(v);
      EXPECT_EQ(v->bounds().extent, (ui::size{22, 22}));
    }
  }
  // The map draws the lines through the views the navigation view gives.
  view->VexaNaviViewUpdateTurnArrowPolylineWithCurrentSegCoor(std::vector<VexaNaviPoint>{At(0), At(300)},
                                                              std::vector<VexaNaviPoint>{At(300), At(300, 400)});
  int pieces = 0, arrows = 0;
  for (const auto& o : map().overlays()) {
    const auto line = std::dynamic_pointer_cast<VexaNaviRoutePolyline>(o);
    ASSERT_TRUE(line);
    const auto v = std::dynamic_pointer_cast<QVPolylineView>(map().viewForOverlay(o.get()));
    ASSERT_TRUE(v) << line->polylineType();
    EXPECT_EQ(v->polyline(), line);
    if (line->polylineType() == VexaNaviRoutePolyline::kTurnArrow) {
      ++arrows;
      EXPECT_EQ(v->strokeColor(), platform::graphics::color::rgb8(87, 235, 204));
      EXPECT_EQ(v->lineWidth(), 14);
      EXPECT_EQ(v->lineCapType(), QVLineCapArrow);
      EXPECT_FALSE(v->textureImage());
    } else {
      ++pieces;
      EXPECT_EQ(v->strokeColor(), platform::graphics::color::rgb8(26, 166, 239));
      EXPECT_EQ(v->lineWidth(), 18);
      EXPECT_EQ(v->lineJoinType(), QVLineJoinRound);
      EXPECT_NE(v->strokeTextureID(), 0u) << line->polylineType();
    }
  }
  EXPECT_EQ(pieces, 3);
  EXPECT_EQ(arrows, 1);
  // Any other overlay gets no view.
  const CLLocationCoordinate2D ends[2] = {CLLocationCoordinate2DMake(At(0).latitude(), At(0).longitude()),
                                          CLLocationCoordinate2DMake(At(300).latitude(), At(300).longitude())};
  EXPECT_FALSE(view->viewForOverlay(map(), QVPolyline::polylineWithCoordinates(ends, 2)));
  view->VexaNaviViewHideAllRoutePointAnnotations();
  view->VexaNaviViewHideCamera();
  view->VexaNaviViewHideAllRoutePolylines();
  EXPECT_TRUE(map().annotations().empty());
  EXPECT_EQ(OverlaysOfType<VexaNaviRoutePolyline>(-1), 0);
}

TEST_F(NaviView, AFrameOfTheRouteLooksAsDrawn) {
  // East along a street, a left turn north, a left turn west; the car on
  // the first street with slow traffic and a jam ahead (two pieces end in
  // one segment), no map data under it (the map's empty grid).
  Show();
  const std::vector<VexaNaviPoint> route{At(-150), At(-40), At(40), At(40, 150), At(-60, 150)};
  view->setNaviMode(2);
  view->VexaNaviViewUpdateInternalMapViewToNaviModeWithPoint(At(-20));
  Settle();
  std::vector<VexaNaviTrafficStatus> statuses(5);
  const std::pair<std::int64_t, std::int64_t> spans[] = {{1, 100}, {2, 40}, {3, 50}, {4, 60}, {1, 400}};
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    statuses[i].setStatus(spans[i].first);
    statuses[i].setLength(spans[i].second);
  }
  view->VexaNaviViewShowRouteWithCoordianteArray(route);
  view->VexaNaviViewShowRouteWithCoordianteArray(route, statuses);
  EXPECT_EQ(OverlaysOfType<VexaNaviRoutePolyline>(-1), 5);
  view->VexaNaviViewShowRouteStartPoint(route.front(), route.back(), std::vector<VexaNaviPoint>{route[3]});
  view->VexaNaviViewUpdateTurnArrowPolylineWithCurrentSegCoor(std::vector<VexaNaviPoint>{route[0], route[1], route[2]},
                                                              std::vector<VexaNaviPoint>{route[2], route[3]});
  VexaNaviCameraInfo camera;
  camera.setCoordinate(At(40, 100));
  view->VexaNaviViewShowCameraWithCameraArray(std::vector<VexaNaviCameraInfo>{camera});
  VexaNaviInfo info = navi_ui_test::DriveRecord(60, 310, 90);
  info.setCarCoordinate(At(-20));
  info.setCarDirection(90);
  view->VexaNaviViewUpdateUIWithNaviInfo(info);
  view->VexaNaviViewUpdateTrafficBarViewWithTrafficStatuses(statuses);
  view->VexaNaviViewUpdateTrafficBarViewWithPositionPercent(0.3);
  Settle();
  const platform::graphics::image shot = platform::ui::compositor::snapshot(*window);
  // A window's picture is opaque, everywhere: the map, the panels, the
  // markers and the logo over them.
  int seeThrough = 0;
  for (size_t i = 3; i < shot.rgba.size(); i += 4) seeThrough += shot.rgba[i] != 255;
  EXPECT_EQ(seeThrough, 0);
  EXPECT_EQ(test_support::compare_with_golden(test_support::source_path("tests/navi/ui/golden/navi_view_route.png"),
                                              {shot.width, shot.height, shot.rgba}, 24, 0.01),
            "");
}

TEST_F(NaviView, CarGlidesInMapPointsOverTheClock) {
  auto car = VexaNaviCarAnnotation::initWithCoordinate(CLLocationCoordinate2DMake(At(0).latitude(), At(0).longitude()));
  auto carView = VexaNaviCarAnnotationView::initWithAnnotation(car, "car");
  auto& layer = carView->carLayer();
  // A layer that was never shown moves without actions.
  EXPECT_FALSE(layer.committed());
  layer.mark_committed();
  // A fresh layer shows 0.0: the first position applies at once.
  const QVMapPoint a = navi::ui::convertNaviPointToMapPoint(At(0));
  const QVMapPoint b = navi::ui::convertNaviPointToMapPoint(At(100));
  EXPECT_EQ(layer.mapPointX(), a.x);
  EXPECT_FALSE(layer.animation_for_key("mapPointX"));
  // Later moves glide 0.25 s from what is on screen.
  car->setCoordinate(CLLocationCoordinate2DMake(At(100).latitude(), At(100).longitude()));
  ASSERT_TRUE(layer.animation_for_key("mapPointX"));
  std::vector<double> shown;
  for (int frame = 0; frame <= 15; ++frame) {
    const auto v = layer.presentation_value("mapPointX");
    shown.push_back(std::get<double>(*v));
    ticks(1);
  }
  EXPECT_DOUBLE_EQ(shown.front(), a.x);
  EXPECT_DOUBLE_EQ(shown.back(), b.x);
  for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_GE(shown[i], shown[i - 1]);
  EXPECT_GT(shown[7], a.x + (b.x - a.x) * 0.4);
  EXPECT_LT(shown[7], a.x + (b.x - a.x) * 0.9);
  // A move during a glide starts from the value on screen.
  car->setCoordinate(CLLocationCoordinate2DMake(At(0).latitude(), At(0).longitude()));
  ticks(5);
  const double mid = std::get<double>(*layer.presentation_value("mapPointX"));
  car->setCoordinate(CLLocationCoordinate2DMake(At(200).latitude(), At(200).longitude()));
  EXPECT_NEAR(std::get<double>(*layer.presentation_value("mapPointX")), mid, 1e-6);
  ticks(16);
  EXPECT_DOUBLE_EQ(std::get<double>(*layer.presentation_value("mapPointX")),
                   navi::ui::convertNaviPointToMapPoint(At(200)).x);
  // A NaN position leaves it where it is.
  car->setCoordinate(CLLocationCoordinate2DMake(std::numeric_limits<double>::quiet_NaN(), 0));
  EXPECT_DOUBLE_EQ(layer.mapPointX(), navi::ui::convertNaviPointToMapPoint(At(200)).x);
}

TEST_F(NaviView, CarKeepsToItsTrackWhileTheMapPans) {
  Show();
  view->setNaviMode(0);
  VexaNaviCarLocation location;
  location.setCoordinate(At(0));
  location.setDirection(0);
  view->VexaNaviViewUpdateUIWithCarLocation(location);
  view->VexaNaviViewUpdateUIWithCarLocation(location);
  Settle();
  ASSERT_TRUE(view->carAnnotationView());
  view->setLockCarPosition(false);  // the map stays where the user leaves it
  location.setCoordinate(At(60));
  view->VexaNaviViewUpdateUIWithCarLocation(location);
  // Each frame of the glide, the map panned a little: the car stands at the
  // screen point of the map point it shows.
  for (int frame = 0; frame < 15; ++frame) {
    map().setCenterCoordinate(CLLocationCoordinate2DMake(At(frame * 4.0).latitude(), At(frame * 4.0).longitude()));
    ticks(1);
    const auto shown = view->carAnnotationView()->carLayer().presentation();
    const QVMapPoint p{std::get<double>(*shown.get("mapPointX")), std::get<double>(*shown.get("mapPointY"))};
    const ui::point expected = map().pointForMapPoint(p);
    const ui::point at = view->carAnnotationView()->layer()->position();
    EXPECT_NEAR(at.x, expected.x, 0.5) << frame;
    EXPECT_NEAR(at.y, expected.y, 0.5) << frame;
  }
  // Rotation: 0.2 s, and the compass ring hidden while free.
  EXPECT_TRUE(view->carAnnotationView()->compassImageView()->hidden());
  EXPECT_EQ(VexaNaviCarAnnotationView::normalizeDegree(-10), 350);
  EXPECT_EQ(VexaNaviCarAnnotationView::normalizeDegree(720), 0);
  EXPECT_EQ(VexaNaviCarAnnotationView::normalizeDegree(370), 10);
}

}  // namespace

namespace {

// How much of `v` the window shows: the pixels that change in the window's
// screenshot when `v` is hidden, against the pixels `v` draws on its own
// (a control under an opaque panel changes nothing).
double ShownShare(ui::window& w, ui::view& v) {
  const platform::graphics::image own = ui::compositor::snapshot(v);
  int drawn = 0;
  for (size_t i = 3; i < own.rgba.size(); i += 4) drawn += own.rgba[i] > 128;
  if (drawn == 0) return 0;
  const platform::graphics::image with = ui::compositor::snapshot(w);
  v.set_hidden(true);
  const platform::graphics::image without = ui::compositor::snapshot(w);
  v.set_hidden(false);
  const double k = with.scale;
  const ui::rect r = v.convert_rect_to(v.bounds(), &w);
  int changed = 0;
  for (int y = std::max(0, int(r.min_y() * k)); y < std::min(with.height, int(std::ceil(r.max_y() * k))); ++y) {
    for (int x = std::max(0, int(r.min_x() * k)); x < std::min(with.width, int(std::ceil(r.max_x() * k))); ++x) {
      const size_t at = (size_t(y) * with.width + x) * 4;
      int d = 0;
      for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(with.rgba[at + c]) - int(without.rgba[at + c])));
      changed += d > 16;
    }
  }
  return double(changed) / drawn;
}

// Whether a tap at the middle of `v` reaches it (or something inside it).
bool TapReaches(ui::window& w, ui::view& v) {
  const ui::point mid = v.convert_point_to({v.bounds().mid_x(), v.bounds().mid_y()}, &w);
  const ui::view::ptr hit = w.hit_test(mid);
  for (ui::view* p = hit.get(); p != nullptr; p = p->superview())
    if (p == &v) return true;
  return false;
}

// A junction picture of one colour, as the manager hands it.
platform::graphics::image Junction(int w, int h) {
  platform::graphics::image img;
  img.width = w;
  img.height = h;
  img.rgba.assign(size_t(w) * h * 4, 0);
  for (size_t i = 0; i < img.rgba.size(); i += 4) {
    img.rgba[i] = 90;
    img.rgba[i + 1] = 90;
    img.rgba[i + 2] = 200;
    img.rgba[i + 3] = 255;
  }
  return img;
}

// In both orientations, with the junction picture, the lane strip, a badge
// and the map buttons up, no panel hides a button or a badge, and a tap on a
// button reaches it.
TEST_F(NaviView, NoPanelHidesOrTakesTheTapsOfAControl) {
  for (const bool landscape : {false, true}) {
    for (const bool speed : {true, false}) {
      SCOPED_TRACE(std::string(landscape ? "landscape" : "portrait") + (speed ? ", speed badge" : ", camera badge"));
      Show(landscape);
      VexaNaviInfo info = InfoAt(At(0), 0);
      info.setCameraDistance(300);
      info.setCameraType(speed ? 0 : 2);
      info.setCameraLimitSpeed(60);
      view->VexaNaviViewUpdateUIWithNaviInfo(info);
      view->VexaNaviViewShowCrossImageViewWithCrossImage(Junction(750, 500));
      view->VexaNaviViewShowLaneInfoViewWithBackInfo({"1", "3", "f", "f", "f", "f", "f", "f"},
                                                     {"f", "3", "f", "f", "f", "f", "f", "f"});
      view->VexaNaviMapContentViewTouchBegin();  // the map buttons come up
      view->layout_if_needed();
      ticks(2);
      ASSERT_FALSE(view->crossImageView()->hidden());
      struct Control {
        const char* name;
        ui::view* v;
        bool tapped;
      };
      std::vector<Control> controls = {
          {"zoom in", view->operationView()->zoomInButton().get(), true},
          {"zoom out", view->operationView()->zoomOutButton().get(), true},
          {"browse", view->operationView()->browseButton().get(), true},
          {"traffic", view->trafficStatusView()->statusButton().get(), true},
          {"badge", speed ? static_cast<ui::view*>(view->speedView().get()) : view->cameraView().get(), false},
          {"lanes", view->laneInfoView().get(), false},
      };
      if (landscape) {
        controls.push_back({"close", view->landscapeCloseView()->closeButton().get(), true});
        controls.push_back({"more", view->landscapeMoreView()->moreButton().get(), true});
        controls.push_back({"continue", view->topIndicatorView()->continueButton().get(), true});
      } else {
        controls.push_back({"bottom close", view->bottomBarView()->closeButton().get(), true});
        controls.push_back({"continue", view->bottomBarView()->continueNaviButton().get(), true});
      }
      for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.v, nullptr);
        EXPECT_FALSE(c.v->hidden());
        EXPECT_GT(ShownShare(*window, *c.v), 0.9);
        if (c.tapped) EXPECT_TRUE(TapReaches(*window, *c.v));
      }
      // The badge leaves the junction's header (distance, icon, road names)
      // whole.
      ui::view& badge = speed ? static_cast<ui::view&>(*view->speedView()) : *view->cameraView();
      const ui::rect badgeFrame = badge.convert_rect_to(badge.bounds(), window.get());
      for (ui::view* part : {static_cast<ui::view*>(view->crossImageView()->turnRemainLabel().get()),
                             static_cast<ui::view*>(view->crossImageView()->fromRoadLable().get()),
                             static_cast<ui::view*>(view->crossImageView()->roadNameLabel().get()),
                             static_cast<ui::view*>(view->crossImageView()->turnIconButton().get())}) {
        if (part->hidden()) continue;
        const ui::rect f = part->convert_rect_to(part->bounds(), window.get());
        EXPECT_FALSE(f.intersects(badgeFrame))
            << "badge at " << badgeFrame.x() << "," << badgeFrame.y() << " over " << f.x() << "," << f.y() << " "
            << f.width() << "x" << f.height();
      }
      // The map's logo lies on the map, under no panel.
      ui::view& logo = *map().logoImageView();
      const ui::rect logoFrame = logo.convert_rect_to(logo.bounds(), window.get());
      EXPECT_TRUE(view->mapContentView()->convert_rect_to(view->mapContentView()->bounds(), window.get())
                      .contains(logoFrame));
      std::vector<ui::view*> panels{view->trafficBarView().get()};
      for (const ui::view::ptr& p : view->uiElementsContentView()->subviews()) panels.push_back(p.get());
      for (ui::view* p : panels) {
        if (p->hidden()) continue;
        EXPECT_FALSE(p->convert_rect_to(p->bounds(), window.get()).intersects(logoFrame))
            << logoFrame.x() << "," << logoFrame.y() << " under a panel at " << p->frame().x() << ","
            << p->frame().y();
      }
      // The lane strip leaves the junction picture whole.
      if (!landscape) {
        const ui::rect lanes = view->laneInfoView()->frame(), junction = view->crossImageView()->frame();
        EXPECT_GE(lanes.min_y(), junction.max_y());
      }
      window->remove_from_superview();
    }
  }
}

// A junction picture shown on the way to a manoeuvre goes once the car is on
// the next segment, in either orientation, even when no one withdraws it; the
// next manoeuvre's header is then not drawn over the old junction.
TEST_F(NaviView, TheJunctionPictureGoesWhenTheJunctionIsPassed) {
  for (const bool landscape : {false, true}) {
    SCOPED_TRACE(landscape ? "landscape" : "portrait");
    Show(landscape);
    VexaNaviInfo before = InfoAt(At(0), 0);
    before.setCurrentSegmentIndex(3);
    before.setSegmentRemainDistance(120);
    view->VexaNaviViewUpdateUIWithNaviInfo(before);
    view->VexaNaviViewShowCrossImageViewWithCrossImage(Junction(750, 500));
    before.setSegmentRemainDistance(40);
    view->VexaNaviViewUpdateUIWithNaviInfo(before);
    view->layout_if_needed();
    EXPECT_FALSE(view->crossImageView()->hidden());
    EXPECT_TRUE(view->trafficBarView()->hidden());
    VexaNaviInfo after = InfoAt(At(20), 0);
    after.setCurrentSegmentIndex(4);
    after.setSegmentRemainDistance(900);
    view->VexaNaviViewUpdateUIWithNaviInfo(after);
    view->layout_if_needed();
    EXPECT_TRUE(view->crossImageView()->hidden());
    EXPECT_FALSE(view->trafficBarView()->hidden());  // following, with the bar on
    EXPECT_EQ(view->topIndicatorView()->turnRemainLabel()->text(), "900米后");
    // The next junction comes and goes the same way.
    view->VexaNaviViewShowCrossImageViewWithCrossImage(Junction(750, 500));
    view->VexaNaviViewUpdateUIWithNaviInfo(after);
    EXPECT_FALSE(view->crossImageView()->hidden());
    after.setCurrentSegmentIndex(5);
    view->VexaNaviViewUpdateUIWithNaviInfo(after);
    EXPECT_TRUE(view->crossImageView()->hidden());
    window->remove_from_superview();
  }
}

// While browsing, in both orientations, the route and the car are framed in
// the part of the map the panels and map buttons leave free, and the car
// lies above a camera, a way point and the end marker on its own spot.
TEST_F(NaviView, BrowsingFramesRouteAndCarInTheFreePartWithTheCarOnTop) {
  for (const bool landscape : {false, true}) {
    SCOPED_TRACE(landscape ? "landscape" : "portrait");
    Show(landscape);
    const std::vector<VexaNaviPoint> route{At(0), At(1500), At(1500, 1000)};
    view->VexaNaviViewShowRouteWithCoordianteArray(route);
    // The car at the route's east end, under the end, a way point and a camera.
    const VexaNaviPoint spot = At(1500, 1000);
    view->VexaNaviViewUpdateInternalMapViewToNaviModeWithPoint(spot);
    Settle();
    view->VexaNaviViewUpdateUIWithNaviInfo(InfoAt(spot, 0));
    view->VexaNaviViewShowRouteStartPoint(route.front(), spot, std::vector<VexaNaviPoint>{spot});
    VexaNaviCameraInfo camera;
    camera.setCoordinate(spot);
    view->VexaNaviViewShowCameraWithCameraArray(std::vector<VexaNaviCameraInfo>{camera});
    view->VexaNaviMapContentViewTouchBegin();
    view->VexaNaviViewChangedToBrowseStatus(true);
    view->VexaNaviViewSetMapViewRegionWithBounds(
        VexaNaviPointBounds::pointBoundsWithNorthEast(At(1500, 1000), At(0, 0)), At(750, 500));
    Settle();
    ticks(30);
    ASSERT_TRUE(view->carAnnotationView());
    ui::view& car = *view->carAnnotationView()->carImageView();
    const ui::rect carFrame = car.convert_rect_to(car.bounds(), window.get());
    const ui::rect mapFrame = map().convert_rect_to(map().bounds(), window.get());
    EXPECT_TRUE(mapFrame.contains(carFrame)) << carFrame.x() << "," << carFrame.y();
    std::vector<ui::view*> covering = {view->operationView().get(), view->trafficStatusView().get(),
                                       view->topIndicatorView().get()};
    if (landscape) {
      covering.push_back(view->landscapeCloseView().get());
      covering.push_back(view->landscapeMoreView().get());
    } else {
      covering.push_back(view->bottomBarView().get());
    }
    for (ui::view* c : covering) {
      if (c->hidden()) continue;
      EXPECT_FALSE(c->convert_rect_to(c->bounds(), window.get()).intersects(carFrame)) << carFrame.x() << "," << carFrame.y();
    }
    for (const VexaNaviPoint& corner : {At(0, 0), At(1500, 1000)}) {
      const ui::point p = map().convert_point_to(
          map().pointForMapPoint(navi::ui::convertNaviPointToMapPoint(corner)), window.get());
      for (ui::view* c : covering)
        if (!c->hidden()) EXPECT_FALSE(c->convert_rect_to(c->bounds(), window.get()).contains(p));
    }
    EXPECT_GT(ShownShare(*window, car), 0.9);
    window->remove_from_superview();
  }
}

}  // namespace

namespace {

// The boxes a map view hands its engine hold the view's frame (pixels of
// the map's frame, as the map lists them).
bool HoldsBoxOf(QVMapView& map, const std::vector<float>& boxes, ui::view& v) {
  const double s = ui::screen::main().scale();
  const ui::rect f = map.convert_rect_from(v.bounds(), &v).intersection(map.bounds());
  const float want[4] = {static_cast<float>((f.x() - map.bounds().x()) * s),
                         static_cast<float>((f.y() - map.bounds().y()) * s), static_cast<float>(f.width() * s),
                         static_cast<float>(f.height() * s)};
  for (size_t i = 0; i + 3 < boxes.size(); i += 4) {
    bool same = true;
    for (int k = 0; k < 4; ++k) same = same && std::fabs(boxes[i + k] - want[k]) < 0.5f;
    if (same) return true;
  }
  return false;
}

// The lane strip is made on the first lanes, after the view handed its
// panels to the map: from the moment it shows, names keep out of it. The
// car, the start, way and end points and the camera markers are markers
// names keep clear of too, wherever the map moves them.
TEST_F(NaviView, ALaterPanelAndTheRouteMarkersKeepNamesOut) {
  Show();
  view->VexaNaviViewUpdateInternalMapViewToNaviModeWithPoint(At(0));
  Settle();
  ASSERT_FALSE(view->laneInfoView());
  view->VexaNaviViewShowLaneInfoViewWithBackInfo({"1", "3", "f", "f", "f", "f", "f", "f"},
                                                 {"f", "3", "f", "f", "f", "f", "f", "f"});
  view->layout_if_needed();
  ticks(2);
  ASSERT_TRUE(view->laneInfoView());
  ASSERT_FALSE(view->laneInfoView()->hidden());
  EXPECT_TRUE(HoldsBoxOf(map(), map().labelFreeRects(), *view->laneInfoView())) << "the lane strip";

  const std::vector<VexaNaviPoint> route{At(0), At(60), At(60, 40), At(120, 40)};
  view->VexaNaviViewShowRouteStartPoint(route.front(), route.back(), std::vector<VexaNaviPoint>{route[1]});
  VexaNaviCameraInfo camera;
  camera.setCoordinate(At(30));
  view->VexaNaviViewShowCameraWithCameraArray(std::vector<VexaNaviCameraInfo>{camera});
  view->setNaviMode(1);
  view->VexaNaviViewUpdateUIWithNaviInfo(InfoAt(At(10), 90));
  Settle();
  ASSERT_TRUE(view->carAnnotation());
  int markers = 0;
  for (const auto& a : map().annotations()) {
    auto v = map().viewForAnnotation(a.get());
    if (!v || v->hidden()) continue;
    // A marker without a picture yet covers nothing.
    if (!(v->bounds().width() > 0) || !(v->bounds().height() > 0)) continue;
    ++markers;
    const QVAnnotation& marker = *a;
    EXPECT_TRUE(HoldsBoxOf(map(), map().labelFreeMarks(), *v)) << typeid(marker).name();
  }
  EXPECT_GE(markers, 3) << "the way and end points and the camera";
  // The car's picture and ring are views of their own about its point.
  auto car = std::dynamic_pointer_cast<VexaNaviCarAnnotationView>(map().viewForAnnotation(view->carAnnotation().get()));
  ASSERT_TRUE(car);
  for (const auto& part : {car->carImageView(), car->compassImageView()}) {
    if (!part || part->hidden() || !(part->bounds().width() > 0)) continue;
    ++markers;
    EXPECT_TRUE(HoldsBoxOf(map(), map().labelFreeMarks(), *part)) << "the car";
  }
}

}  // namespace
