#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "mapkit/mapview/internal/qv_map_view_access.hpp"
#include "mapkit/mapview/qv_map_view.hpp"
#include "platform/ui/window.hpp"
#include "tests/mapkit/mapview/map_view_test_fixture.hpp"

namespace {

using map_view_test::MapViewTest;
using platform::ui::rect;

class ReloadTranscript : public QVMapViewDelegate {
 public:
  void offlineDataWillReload(QVMapView&) override { log.push_back("will reload"); }
  void offlineDataDidReload(QVMapView&) override { log.push_back("did reload"); }
  std::vector<std::string> log;
};

// The RGBA of pixel (x, y).
std::vector<int> ExtrasPixel(const platform::graphics::image& img, int x, int y) {
  const size_t i = (static_cast<size_t>(y) * img.width + x) * 4;
  return {img.rgba[i], img.rgba[i + 1], img.rgba[i + 2], img.rgba[i + 3]};
}

class MapViewExtras : public MapViewTest {
 protected:
  void SetUp() override {
    MapViewTest::SetUp();
    QVMapViewAccess::resetMapReadyForTesting();
    ShowMapView({0, 0, 375, 667}, map, window, &transcript);
    if (HasFatalFailure()) return;
  }
  void TearDown() override {
    if (map) map->setDelegate(nullptr);
    map.reset();
    window.reset();
    MapViewTest::TearDown();
  }
  QVMapView::ptr map;
  std::shared_ptr<platform::ui::window> window;
  ReloadTranscript transcript;
};

// The GL frame (the map's ground colour without data), an annotation view
// over it and the logo in the bottom-left corner, in pixels at scale 2.
TEST_F(MapViewExtras, ASnapshotComposesTheFrameTheAnnotationsAndTheLogo) {
  auto pin = std::make_shared<platform::ui::view>(rect(20, 20, 10, 10));
  pin->set_background_color(platform::graphics::color::rgb(0, 0, 1));
  map->annotationFloor()->add_subview(pin);
  std::optional<platform::graphics::image> shot = map->takeSnapshotInRect({10, 10, 100, 80.4});
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->width, 200);
  EXPECT_EQ(shot->height, 162);  // rounded outwards to whole points
  const std::vector<int> ground = ExtrasPixel(*shot, 150, 20);
  EXPECT_EQ(ground[3], 255);
  EXPECT_EQ(ExtrasPixel(*shot, 25, 25), (std::vector<int>{0, 0, 255, 255}));  // the pin at (20, 20) pt
  // The logo: 5 points from the left and bottom edges.
  const platform::ui::size logo = map->logoSize();
  int differing = 0;
  for (int y = shot->height - 10 - int(logo.height * 2); y < shot->height - 10; ++y)
    for (int x = 10; x < 10 + int(logo.width * 2); ++x)
      if (ExtrasPixel(*shot, x, y) != ground) ++differing;
  EXPECT_GT(differing, 50);

  std::optional<platform::graphics::image> bare = map->takeSnapshotInRect({10, 10, 100, 80}, false);
  ASSERT_TRUE(bare);
  EXPECT_EQ(ExtrasPixel(*bare, 25, 25), ground);

  // A small rect grows to the logo's size plus 10 points, kept inside the view.
  std::optional<platform::graphics::image> tiny = map->takeSnapshotInRect({370, 660, 2, 2});
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->width, int((logo.width + 10) * 2));
}

TEST_F(MapViewExtras, BadRectsAndAStoppedLoopGiveNoSnapshot) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const rect& r : {rect(400, 0, 10, 10), rect(0, 0, 0, 0), rect(-50, -50, 20, 20), rect(nan, 0, 10, 10),
                        rect(0, 0, std::numeric_limits<double>::infinity(), 10)}) {
    EXPECT_FALSE(map->takeSnapshotInRect(r)) << r.x() << " " << r.width();
  }
  // A negative size is a rect too: standardised.
  EXPECT_TRUE(map->takeSnapshotInRect({100, 100, -50, -50}));

  map->setOpenGLESDisabled(true);
  EXPECT_FALSE(map->takeSnapshotInRect({0, 0, 100, 100}));
  EXPECT_FALSE(map->takeOpenGLESSnapshotWithPath(std::nullopt));
  EXPECT_FALSE(map->reloadMap());
  map->setOpenGLESDisabled(false);
  // Nothing left over from the calls while stopped: the next frame keeps no
  // picture nobody asked for.
  ticks(3);
  EXPECT_FALSE(map->render()->snapshotImage());
}

TEST_F(MapViewExtras, AReloadKeepsTheCamera) {
  map->setCenterCoordinate(CLLocationCoordinate2DMake(37.7955, -122.3937));
  map->setZoomLevel(15.5);
  map->setRotationDegree(40);
  map->setCameraDegree(30);
  ticks(2);
  GLMapper* before = map->render()->mapEngine();
  ASSERT_TRUE(map->reloadMap());
  EXPECT_NE(map->render()->mapEngine(), nullptr);
  EXPECT_FALSE(QVMapViewAccess::mapStatusBeforeReload(*map));
  EXPECT_NEAR(map->centerCoordinate().latitude, 37.7955, 1e-5);
  EXPECT_NEAR(map->centerCoordinate().longitude, -122.3937, 1e-5);
  EXPECT_NEAR(map->zoomLevel(), 15.5, 1e-4);
  EXPECT_NEAR(map->rotationDegree(), 40, 1e-3);
  EXPECT_NEAR(map->cameraDegree(), 30, 1e-3);
  EXPECT_EQ(transcript.log, (std::vector<std::string>{"will reload", "did reload"}));
  (void)before;
  ticks(2);
  EXPECT_TRUE(map->takeSnapshotInRect({0, 0, 50, 50}));
}

TEST_F(MapViewExtras, ConstraintRectsAndTheDescription) {
  const rect in(0, 0, 375, 667);
  struct Case {
    rect theRect;
    rect expected;
  } cases[] = {
      {{10, 10, 100, 100}, {10, 10, 100, 100}},
      {{10, 10, 20, 5}, {10, 10, 65, 23}},      // grown to the minimum
      {{360, 660, 5, 5}, {310, 644, 65, 23}},   // and moved back inside
      {{-5, 0, 10, 10}, {-5, 0, 65, 23}},       // the left edge is not moved
  };
  for (const Case& k : cases) EXPECT_EQ(QVMapViewAccess::constraintRect(k.theRect, in, {65, 23}), k.expected);
  const std::string d = map->description();
  EXPECT_EQ(d.rfind("MapView 3D at {0,0}-{375x667}, center :{", 0), 0u) << d;
  EXPECT_NE(d.find(" version: v"), std::string::npos) << d;
  map->changeMapFrame(2);
  map->setNaviMapType();
}

class BridgeHeard : public platform::ui::animation_delegate {
 public:
  void animation_did_start(platform::ui::animation&) override { ++started; }
  void animation_did_stop(platform::ui::animation&, bool finished) override { stopped += finished ? 1 : 0; }
  int started = 0, stopped = 0;
};

// Layer animations of the map's key paths run as map animations: a basic
// zoom from the current zoom, a keyframe rotation turning the compass; the
// region will and did reach the map's delegate through its camera calls;
// other layer animations stay with the layer.
TEST_F(MapViewExtras, LayerAnimationsOfTheMapsKeysMoveTheCamera) {
  auto heard = std::make_shared<BridgeHeard>();
  auto zoom = platform::ui::basic_animation::make(kQVAnimationKeyPathZoomer, std::nullopt, 17.0, 0.3);
  zoom->timing = platform::ui::timing_function::ease_out();
  zoom->delegate = heard;
  map->layer()->add_animation(zoom, kQVAnimationKeyPathZoomer);
  EXPECT_EQ(heard->started, 1);
  EXPECT_EQ(map->baseMapView()->animationCount(), 1);
  auto turn = std::make_shared<platform::ui::keyframe_animation>(kQVAnimationKeyPathRotation);
  turn->values = {10.0, 50.0, 90.0};
  turn->duration = 0.3;
  map->layer()->add_animation(turn, kQVAnimationKeyPathRotation);
  EXPECT_NEAR(map->compassView()->degree(), 90, 1e-3);  // the compass turns with it
  for (int i = 0; i < 60 && map->baseMapView()->animationCount() > 0; ++i) ticks(1);
  ticks(2);
  EXPECT_NEAR(map->zoomLevel(), 17, 1e-3);
  EXPECT_NEAR(map->rotationDegree(), 90, 1e-3);
  EXPECT_EQ(heard->stopped, 1);

  // Without a to value, or with fewer than two values: nothing runs.
  map->layer()->add_animation(platform::ui::basic_animation::make(kQVAnimationKeyPathZoomer, 3.0, std::nullopt, 1),
                              kQVAnimationKeyPathZoomer);
  auto one = std::make_shared<platform::ui::keyframe_animation>(kQVAnimationKeyPathCamera);
  one->values = {10.0};
  map->layer()->add_animation(one, kQVAnimationKeyPathCamera);
  EXPECT_EQ(map->baseMapView()->animationCount(), 0);
  EXPECT_EQ(QVMapViewAccess::internalForMediaTimingFunction(nullptr)->type(), 0);
  EXPECT_FALSE(QVMapViewAccess::isValidForAnimationKey(kQVAnimationKeyPathMapPivot));
}

}  // namespace
