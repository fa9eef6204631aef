#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapkit/mapview/internal/qv_map_view_access.hpp"
#include "mapkit/mapview/qv_map_view.hpp"
#include "mapkit/services/qv_system_log.hpp"
#include "platform/foundation/keyed_archive.hpp"
#include "platform/ui/compositor.hpp"
#include "platform/ui/window.hpp"
#include "tests/mapkit/mapview/map_view_test_fixture.hpp"

namespace {

using map_view_test::MapViewTest;
constexpr double kMapViewNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMapViewInf = std::numeric_limits<double>::infinity();

class MapViewTranscript : public QVMapViewDelegate {
 public:
  void regionWillChangeAnimated(QVMapView&, bool animated) override { log.push_back(animated ? "will+" : "will"); }
  void regionDidChangeAnimated(QVMapView&, bool animated) override { log.push_back(animated ? "did+" : "did"); }
  void mapInitComplete(QVMapView&) override { log.push_back("ready"); }
  void didChangeOpenGLESDisabled(QVMapView&, bool d) override { log.push_back(d ? "gl off" : "gl on"); }
  int count(const std::string& s) const { return static_cast<int>(std::count(log.begin(), log.end(), s)); }
  std::vector<std::string> log;
};

class MapView : public MapViewTest {
 protected:
  void SetUp() override {
    MapViewTest::SetUp();
    QVMapViewAccess::resetMapReadyForTesting();
  }
  void TearDown() override {
    if (map) map->setDelegate(nullptr);
    map.reset();
    window.reset();
    MapViewTest::TearDown();
  }
  // A map view of w x h points in a window, shown and drawn until its camera
  // is ready (projection state 2).
  void Show(double w = 375, double h = 667) {
    std::string error;
    map = QVMapView::create({0, 0, w, h}, &error);
    ASSERT_TRUE(map) << error;
    map->setDelegate(&transcript);
    window = platform::ui::window::make({0, 0, w, h});
    window->add_subview(map);
    window->make_key_and_visible();
  }
  void Ready() {
    for (int i = 0; i < 10 && map->projectionState() != 2; ++i) ticks(1);
    ASSERT_EQ(map->projectionState(), 2);
  }
  void Settle() {
    for (int i = 0; i < 120 && map->baseMapView()->animationCount() > 0; ++i) ticks(1);
    ticks(2);
  }
  MapViewTranscript transcript;
  QVMapView::ptr map;
  platform::ui::window::ptr window;
};

// A map view is made only through create(), which builds it whole or says
// what failed; no constructor outside it makes one that never draws.
static_assert(!std::is_constructible_v<QVMapView, const platform::ui::rect&>);
static_assert(!std::is_constructible_v<QVMapView, platform::ui::rect>);
static_assert(!std::is_default_constructible_v<QVMapView>);

// The map view answers its parts through private interfaces: a host cannot
// hand it out as the renderer host's, the base view's, the layer's, a
// recogniser's, a control's, the overlay container's, an annotation view's
// or the location manager's delegate.
static_assert(!std::is_convertible_v<QVMapView*, QVES1RenderDelegate*>);
static_assert(!std::is_convertible_v<QVMapView*, QVBaseMapViewDelegate*>);
static_assert(!std::is_convertible_v<QVMapView*, QVMapLayerDelegate*>);
static_assert(!std::is_convertible_v<QVMapView*, platform::ui::gesture_recognizer_delegate*>);
static_assert(!std::is_convertible_v<QVMapView*, QVCompassViewDelegate*>);
static_assert(!std::is_convertible_v<QVMapView*, QVOverlayContainerViewDelegate*>);
static_assert(!std::is_convertible_v<QVMapView*, QVIndoorViewDelegate*>);
static_assert(!std::is_convertible_v<QVMapView*, QVAnnotationViewHost*>);
static_assert(!std::is_convertible_v<QVMapView*, platform::location::location_manager_delegate*>);
static_assert(std::is_convertible_v<QVMapView*, platform::ui::view*>);

// A coder of a view whose frame holds these four numbers.
std::string FrameCoder(double x, double y, double w, double h) {
  platform::foundation::keyed_archiver frame;
  frame.encode_double("x", x);
  frame.encode_double("y", y);
  frame.encode_double("width", w);
  frame.encode_double("height", h);
  platform::foundation::keyed_archiver view;
  view.encode_object("frame", frame);
  return view.bytes();
}

QVMapView::ptr FromCoder(const std::string& bytes, std::string* error) {
  const std::optional<platform::foundation::keyed_unarchiver> coder =
      platform::foundation::keyed_unarchiver::open(bytes);
  if (!coder) return nullptr;
  return QVMapView::initWithCoder(*coder, error);
}

// The two ways to make a map view of 320 x 480 points.
const struct {
  const char* name;
  QVMapView::ptr (*make)(std::string* error);
} kMakers[] = {
    {"frame", [](std::string* error) { return QVMapView::create({0, 0, 320, 480}, error); }},
    {"coder", [](std::string* error) { return FromCoder(FrameCoder(0, 0, 320, 480), error); }},
};

TEST_F(MapView, IsNotMadeInTheBackground) {
  platform::ui::application::shared().set_state(platform::ui::application_state::background);
  for (const auto& maker : kMakers) {
    std::string error;
    EXPECT_EQ(maker.make(&error), nullptr) << maker.name;
    EXPECT_EQ(error, "the application is in the background") << maker.name;
  }
  EXPECT_TRUE(QVMapView::applicationInBackgroundState());
}

TEST_F(MapView, IsBuiltWithItsDefaultsAndSubviews) {
  for (const auto& maker : kMakers) {
    SCOPED_TRACE(maker.name);
    std::string error;
    map = maker.make(&error);
    ASSERT_TRUE(map) << error;
    EXPECT_EQ(map->frame(), platform::ui::rect(0, 0, 320, 480));
    EXPECT_FALSE(map->isShowsBuildings());
    EXPECT_FALSE(map->isShowTraffic());
    EXPECT_TRUE(map->showsLabels());
    EXPECT_TRUE(map->isSkyModelEnabled());
    EXPECT_TRUE(map->baseMapView()->isSkyeModelEnabled());
    EXPECT_TRUE(map->touchPOIEnabled());
    EXPECT_TRUE(map->showsCompass());
    EXPECT_TRUE(map->scrollEnabled() && map->zoomEnabled() && map->rotateEnabled() && map->rotateCameraEnabled());
    EXPECT_EQ(map->mapType(), 0);
    EXPECT_EQ(map->userTrackingMode(), 0);
    EXPECT_EQ(map->projectionState(), 0);
    EXPECT_EQ(map->screenAnchor(), (platform::ui::point{0.5, 0.5}));
    EXPECT_EQ(map->userLocation().title(), "当前位置");
    EXPECT_TRUE(std::dynamic_pointer_cast<QVMapLayer>(map->layer()));
    EXPECT_EQ(std::dynamic_pointer_cast<QVMapLayer>(map->layer())->coreAnimationDelegate(),
              &QVMapViewAccess::layerDelegate(*map));
    // Bottom to top: GL base view, annotation floor, logo, compass, scale bar,
    // floor picker; the overlay container is not in the tree.
    const auto& subs = map->subviews();
    ASSERT_EQ(subs.size(), 6u);
    EXPECT_EQ(subs[0], map->baseMapView());
    EXPECT_EQ(subs[1], map->annotationFloor());
    EXPECT_EQ(subs[2], map->logoImageView());
    EXPECT_EQ(subs[3], map->compassView());
    EXPECT_EQ(subs[4], map->scaleView());
    EXPECT_EQ(subs[5], map->indoorView());
    EXPECT_EQ(map->overlayContainer()->superview(), nullptr);
    EXPECT_TRUE(map->indoorView()->hidden());
    EXPECT_TRUE(map->indoorView()->internalHide());
    EXPECT_EQ(map->compassView()->center(), (platform::ui::point{320 - 18 - 5, 18 + 10}));
    EXPECT_EQ(map->scaleView()->frame().origin, (platform::ui::point{10, 10}));
    EXPECT_EQ(map->scaleView()->updates(), 1);
    EXPECT_EQ(map->gesture_recognizers().size(), 8u);
    EXPECT_EQ(map->zoomInGestureRecognizer()->taps_required, 2);
    EXPECT_EQ(map->zoomOutGestureRecognizer()->touches_required, 2);
    EXPECT_EQ(map->pullGestureRecognizer()->minimum_touches, 2);
    EXPECT_EQ(map->pullGestureRecognizer()->maximum_touches, 2);
    // The starting camera: Beijing's region; its map rect's middle (a little
    // north of the region's centre latitude in Mercator) under the anchor.
    const CLLocationCoordinate2D c = map->centerCoordinate();
    EXPECT_NEAR(c.latitude, 39.911447, 1e-3);
    EXPECT_NEAR(c.longitude, 116.406026, 1e-4);
    EXPECT_GT(map->zoomLevel(), 8);
    EXPECT_LT(map->zoomLevel(), 12);
    map.reset();
  }
}

// A coder whose frame is missing, of another type or no frame gives no map
// view and says why, in the log and to the caller.
TEST_F(MapView, CodersWithoutAUsableFrameGiveNoViewAndALogLine) {
  std::vector<std::string> logged;
  mapkit::SetSystemLogObserver([&](const std::string& line) { logged.push_back(line); });
  using platform::foundation::keyed_archiver;
  keyed_archiver none, text, noY, textWidth;
  none.encode_integer("tag", 1);
  text.encode_string("frame", "{{0, 0}, {320, 480}}");
  {
    keyed_archiver f;
    f.encode_double("x", 0);
    f.encode_double("width", 320);
    f.encode_double("height", 480);
    noY.encode_object("frame", f);
  }
  {
    keyed_archiver f;
    f.encode_double("x", 0);
    f.encode_double("y", 0);
    f.encode_string("width", "320");
    f.encode_double("height", 480);
    textWidth.encode_object("frame", f);
  }
  const struct {
    const char* name;
    std::string bytes;
    const char* why;
  } rows[] = {
      {"no frame", none.bytes(), "the key \"frame\" is missing"},
      {"frame as text", text.bytes(), "the key \"frame\" is not an object"},
      {"no y", noY.bytes(), "the key \"frame.y\" is missing"},
      {"width as text", textWidth.bytes(), "the key \"frame.width\" is not a number"},
      {"NaN x", FrameCoder(kMapViewNaN, 0, 320, 480), "the value of \"frame.x\" is not finite"},
      {"infinite height", FrameCoder(0, 0, 320, kMapViewInf), "the value of \"frame.height\" is not finite"},
      {"negative width", FrameCoder(0, 0, -320, 480), "the frame's size is negative"},
      {"negative height", FrameCoder(0, 0, 320, -480), "the frame's size is negative"},
  };
  for (const auto& row : rows) {
    logged.clear();
    std::string error;
    EXPECT_EQ(FromCoder(row.bytes, &error), nullptr) << row.name;
    EXPECT_EQ(error, row.why) << row.name;
    EXPECT_EQ(logged, std::vector<std::string>{std::string("QVMapView initWithCoder: no map view: ") + row.why})
        << row.name;
  }
  mapkit::SetSystemLogObserver(nullptr);
  // Whole numbers are numbers too, and an empty frame is a frame.
  keyed_archiver whole, frame;
  frame.encode_integer("x", 10);
  frame.encode_integer("y", 20);
  frame.encode_integer("width", 0);
  frame.encode_double("height", 0);
  whole.encode_object("frame", frame);
  const std::optional<platform::foundation::keyed_unarchiver> coder =
      platform::foundation::keyed_unarchiver::open(whole.bytes());
  ASSERT_TRUE(coder);
  EXPECT_EQ(QVMapView::frameWithCoder(*coder), platform::ui::rect(10, 20, 0, 0));
}

TEST_F(MapView, TheLogoSitsBottomLeftAndStaysInside) {
  std::string error;
  map = QVMapView::create({0, 0, 320, 480}, &error);
  ASSERT_TRUE(map) << error;
  EXPECT_EQ(map->logoImageView()->frame(), platform::ui::rect(5, 462, 55, 13));
  EXPECT_EQ(map->logoSize(), (platform::ui::size{55, 13}));
  ASSERT_TRUE(map->logoImageView()->image());
  EXPECT_EQ(map->logoImageView()->image()->width(), 55);
  EXPECT_EQ(map->logoImageView()->image()->height(), 13);
  const platform::ui::point before = map->logoCenter();
  map->setLogoCenter({10, 10});
  EXPECT_EQ(map->logoCenter(), before);
  map->setLogoCenter({kMapViewNaN, 100});
  EXPECT_EQ(map->logoCenter(), before);
  map->setLogoCenter({160, 240});
  EXPECT_EQ(map->logoCenter(), (platform::ui::point{160, 240}));
  map->setLogoHidden(true);
  EXPECT_TRUE(map->logoHidden());
}

TEST_F(MapView, TheFirstDrawingStartsTheLoopAndTheCameraGetsReady) {
  Show(320, 480);
  EXPECT_FALSE(map->baseMapView()->isAnimating());
  ticks(1);
  EXPECT_TRUE(map->baseMapView()->isAnimating());
  EXPECT_GE(map->projectionState(), 1);
  Ready();
  // The GL surface follows the view: 640 x 960 pixels at scale 2.
  ticks(1);
  EXPECT_EQ(map->render()->backingWidth(), 640);
  EXPECT_EQ(map->render()->backingHeight(), 960);
  // A window picture holds the map's GL frame.
  const platform::graphics::image shot = platform::ui::compositor::snapshot(*window);
  EXPECT_EQ(shot.width, 640);
  EXPECT_EQ(shot.height, 960);
}

// The placeholder is the layer's background: shown in a window picture
// before the GL frame comes, and no window-sized bitmap keeps it.
TEST_F(MapView, ThePlaceholderShowsWithoutABackingBitmap) {
  Show(40, 30);
  ticks(1);
  EXPECT_TRUE(map->baseMapView()->isAnimating());
  EXPECT_EQ(map->layer()->backing(), nullptr);
  map->baseMapView()->set_hidden(true);  // the map's own frame aside
  const platform::graphics::image shot = platform::ui::compositor::snapshot(*window);
  ASSERT_EQ(shot.width, 80);
  for (std::size_t at : {std::size_t(0), (std::size_t(15) * 80 + 40) * 4, shot.rgba.size() - 4}) {
    EXPECT_EQ(shot.rgba[at], 242);
    EXPECT_EQ(shot.rgba[at + 1], 239);
    EXPECT_EQ(shot.rgba[at + 2], 233);
    EXPECT_EQ(shot.rgba[at + 3], 255);
  }
  EXPECT_EQ(map->layer()->backing(), nullptr);
}

TEST_F(MapView, ThePlaceholderIsTheMapsGroundColour) {
  std::string error;
  map = QVMapView::create({0, 0, 40, 30}, &error);
  ASSERT_TRUE(map) << error;
  auto c = platform::graphics::context::make(40, 30, 1);
  map->draw_rect(*c, map->bounds());
  const platform::graphics::image img = c->make_image();
  ASSERT_EQ(img.width, 40);
  EXPECT_EQ(img.rgba[0], 242);
  EXPECT_EQ(img.rgba[1], 239);
  EXPECT_EQ(img.rgba[2], 233);
  EXPECT_EQ(map->projectionState(), 1);
  EXPECT_TRUE(map->baseMapView()->isAnimating());
}

TEST_F(MapView, TheBackgroundSwitchesDrawingOffAndOn) {
  Show();
  Ready();
  platform::ui::application::shared().set_state(platform::ui::application_state::background);
  EXPECT_TRUE(map->openGLESDisabled());
  platform::ui::application::shared().set_state(platform::ui::application_state::active);
  EXPECT_FALSE(map->openGLESDisabled());
  std::vector<std::string> gl;
  for (const std::string& s : transcript.log)
    if (s.rfind("gl", 0) == 0) gl.push_back(s);
  ASSERT_GE(gl.size(), 2u);
  EXPECT_EQ(gl.front(), "gl off");
  EXPECT_EQ(gl.back(), "gl on");
  // Drawing on while it is on still tells the delegate.
  transcript.log.clear();
  map->setOpenGLESDisabled(false);
  EXPECT_EQ(transcript.count("gl on"), 1);
}

TEST_F(MapView, MapReadyIsToldOncePerProcess) {
  Show();
  Ready();
  ticks(5);
  EXPECT_EQ(transcript.count("ready"), 1);
  // A second map view never hears it.
  MapViewTranscript second;
  auto other = QVMapView::create({0, 0, 100, 100});
  ASSERT_TRUE(other);
  other->setDelegate(&second);
  window->add_subview(other);
  ticks(6);
  EXPECT_EQ(second.count("ready"), 0);
  other->setDelegate(nullptr);
  other->remove_from_superview();
}

// The host's drawing over the map: the hook hears every stage of every
// frame after the map view's own (so the first camera stage still makes the
// camera ready), until it is removed; the recognisers are the map view's own
// and attached to it.
TEST_F(MapView, TheRenderStageHookFollowsEveryStageUntilRemoved) {
  Show();
  std::vector<int> stages;
  QVES1Render* seen = nullptr;
  map->setRenderStageHook([&](QVES1Render& r, int stage) {
    seen = &r;
    stages.push_back(stage);
  });
  Ready();
  ticks(2);
  EXPECT_EQ(seen, map->render());
  ASSERT_FALSE(stages.empty());
  for (int stage : {1, 3, 5}) EXPECT_NE(std::find(stages.begin(), stages.end(), stage), stages.end()) << stage;
  map->setRenderStageHook(nullptr);
  const std::size_t before = stages.size();
  ticks(2);
  EXPECT_EQ(stages.size(), before);
  for (const auto& r : std::vector<std::shared_ptr<platform::ui::gesture_recognizer>>{
           map->zoomInGestureRecognizer(), map->zoomOutGestureRecognizer(), map->singleTapGestureRecognizer(),
           map->zoomPinchGestureRecognizer(), map->panGestureRecognizer(), map->pullGestureRecognizer(),
           map->rotateGestureRecognizer(), map->longPressGestureRecognizer()}) {
    ASSERT_TRUE(r);
    EXPECT_EQ(r->view(), map.get());
  }
}

TEST_F(MapView, ConversionsSeeEditsThroughTheWorkingProjectionOnly) {
  Show();
  Ready();
  const platform::ui::point centre = map->bounds().center();
  const QVMapPoint c = QVMapViewAccess::currentCenter(*map);
  EXPECT_EQ(map->mapPointForPoint(centre), c);
  const QVMapPoint off = map->mapPointForPoint({100, 200});
  const platform::ui::point back = map->pointForMapPoint(off);
  EXPECT_NEAR(back.x, 100, 0.5);
  EXPECT_NEAR(back.y, 200, 0.5);
  // An edit of the working projection before the next frame: seen by
  // mapPointForPoint, not by pointForMapPoint (the engine's camera).
  const QVMapPoint moved{c.x + 10000, c.y};
  vx_projection_set_geocenter(map->render()->projection(), static_cast<int>(moved.x), static_cast<int>(moved.y));
  EXPECT_EQ(map->mapPointForPoint(centre), moved);
  const platform::ui::point seen = map->pointForMapPoint(moved);
  EXPECT_GT(std::fabs(seen.x - centre.x), 1);
  ticks(1);
  const platform::ui::point now = map->pointForMapPoint(moved);
  EXPECT_NEAR(now.x, centre.x, 0.5);
  EXPECT_NEAR(now.y, centre.y, 0.5);
  EXPECT_EQ(map->enginePointForPoint({3, 4}), (platform::ui::point{6, 8}));
  EXPECT_EQ(map->pointForEnginePoint({6, 8}), (platform::ui::point{3, 4}));
  const platform::ui::rect r = map->rectForMapRect(map->visibleMapRect());
  EXPECT_NEAR(r.width(), 375, 2);
  EXPECT_NEAR(r.height(), 667, 2);
  EXPECT_EQ(map->mapPointForPoint({kMapViewNaN, 3}), (QVMapPoint{0, 0}));
}

TEST_F(MapView, AMoveWithoutAnimationIsDrawnAtOnce) {
  Show();
  Ready();
  const QVMapPoint c = QVMapViewAccess::currentCenter(*map);
  map->baseMapView()->decreaseFrequency();
  const QVMapPoint moved{c.x + 20000, c.y};
  QVMapViewAccess::scrollToCenterPoint(*map, moved, false, 0, 0, false, {});
  EXPECT_EQ(map->baseMapView()->animationFrameInternal(), 1);
  const platform::ui::point seen = map->pointForMapPoint(moved);
  EXPECT_NEAR(seen.x, 187.5, 0.5);
  EXPECT_NEAR(seen.y, 333.5, 0.5);
}

TEST_F(MapView, ConversionsWithoutAnEngineGiveZero) {
  std::string error;
  map = QVMapView::create({0, 0, 100, 100}, &error);
  ASSERT_TRUE(map) << error;
  EXPECT_EQ(map->mapPointForPoint({10, 10}, nullptr), (QVMapPoint{0, 0}));
  EXPECT_EQ(map->pointForMapPoint({10, 10}, nullptr), (platform::ui::point{0, 0}));
}

TEST_F(MapView, AFreshMapStatusEndsAtTheMinimumZoomOverItsCentre) {
  Show();
  Ready();
  QVMapStatus s;
  map->setMapStatus(&s, false);
  ticks(2);
  EXPECT_NEAR(map->zoomLevel(), 3, 1e-6);
  EXPECT_EQ(map->rotationDegree(), 0);
  EXPECT_EQ(map->cameraDegree(), 0);
  const CLLocationCoordinate2D c = map->centerCoordinate();
  EXPECT_NEAR(c.latitude, 39.915085, 1e-3);
  EXPECT_NEAR(c.longitude, 116.3683244, 1e-3);
  EXPECT_EQ(transcript.count("will"), transcript.count("did"));
  map->setMapStatus(nullptr, false);
}

TEST_F(MapView, RotationsAndTiltsAreNormalised) {
  Show();
  Ready();
  map->setRotationDegree(-90);
  EXPECT_NEAR(map->rotationDegree(), 270, 1e-4);
  map->setRotationDegree(720);
  EXPECT_NEAR(map->rotationDegree(), 0, 1e-4);
  // The sky model is on from construction: 80 is normalised to 65 and kept
  // as far as the engine goes (past 40 only from zoom 16 on, by integer
  // zoom: 54 at 17); without it the base view holds it at 40.
  map->setZoomLevel(17);
  map->setCameraDegree(80);
  EXPECT_GT(map->cameraDegree(), 40);
  EXPECT_LE(map->cameraDegree(), 65);
  map->setSkyModelEnable(false);
  EXPECT_NEAR(map->cameraDegree(), 40, 1e-4);
  map->setCameraDegree(80);
  EXPECT_NEAR(map->cameraDegree(), 40, 1e-4);
  map->setRotationDegree(kMapViewNaN);
  map->setCameraDegree(kMapViewInf);
  map->setZoomLevel(kMapViewNaN);
  EXPECT_TRUE(std::isfinite(map->rotationDegree()));
  EXPECT_TRUE(std::isfinite(map->zoomLevel()));
  EXPECT_EQ(transcript.count("will"), transcript.count("did"));
  EXPECT_EQ(QVMapViewAccess::normalizeDegree(-90), 270);
  EXPECT_EQ(QVMapViewAccess::normalizeDegree(720), 0);
  EXPECT_EQ(QVMapViewAccess::normalizeCameraDegree(80), 65);
}

// The tilt read back is the one drawn: the engine's camera rule holds over
// the tilt asked for, before and after the frame that draws it.
TEST_F(MapView, TheTiltReadBackIsTheOneDrawn) {
  Show();
  Ready();
  struct Case {
    bool sky;
    double zoom, asked, drawn;
  } cases[] = {
      {false, 12, 60, 40}, {true, 12, 60, 40},  {true, 15.9, 65, 40}, {true, 16.5, 45, 50},
      {true, 17, 60, 54},  {true, 18.2, 60, 57}, {true, 19, 30, 30},  {true, 19, 65, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sky << " " << c.zoom << " " << c.asked);
    map->setSkyModelEnable(c.sky);
    map->setZoomLevel(c.zoom);
    map->setCameraDegree(c.asked);
    EXPECT_NEAR(map->cameraDegree(), c.drawn, 1e-4);
    ticks(1);
    EXPECT_NEAR(vx_mapengine_get_mapstate(map->render()->mapEngine())->tilt, c.drawn, 1e-4);
    EXPECT_NEAR(map->cameraDegree(), c.drawn, 1e-4);
    EXPECT_NEAR(map->getMapStatus().cameraDegree, c.drawn, 1e-4);
  }
  // The camera keeps the tilt it drew, not the one asked: 60 asked at zoom
  // 12 stays 40 at zoom 18, until asked again there.
  map->setSkyModelEnable(true);
  map->setZoomLevel(12);
  map->setCameraDegree(60);
  ticks(1);
  map->setZoomLevel(18.2);
  ticks(1);
  EXPECT_NEAR(map->cameraDegree(), 40, 1e-4);
  map->setCameraDegree(60);
  ticks(1);
  EXPECT_NEAR(map->cameraDegree(), 57, 1e-4);
}

TEST_F(MapView, TwoMovesBeforeTheFirstFrameKeepTheirPairs) {
  Show();
  map->setCenterCoordinate({31.2, 121.5});
  map->setCenterCoordinate({22.5, 114.1});
  // The first one completes at once: every will has its did.
  EXPECT_EQ(transcript.count("will"), 2);
  EXPECT_EQ(transcript.count("did"), 1);
  EXPECT_TRUE(QVMapViewAccess::needsOperateAfterProjection(*map));
  EXPECT_NEAR(map->centerCoordinate().latitude, 22.5, 1e-6);
  Ready();
  for (int i = 0; i < 5 && QVMapViewAccess::needsOperateAfterProjection(*map); ++i) ticks(1);
  ticks(2);
  EXPECT_FALSE(QVMapViewAccess::needsOperateAfterProjection(*map));
  EXPECT_EQ(transcript.count("did"), 2);
  EXPECT_NEAR(map->centerCoordinate().latitude, 22.5, 1e-4);
  EXPECT_NEAR(map->centerCoordinate().longitude, 114.1, 1e-4);
}

TEST_F(MapView, AnAnimatedZoomReportsItsEndAfterTheAnimation) {
  Show();
  Ready();
  map->setZoomLevel(14, true);
  EXPECT_EQ(transcript.count("will+"), 1);
  EXPECT_EQ(transcript.count("did+"), 0);
  ticks(10);
  EXPECT_EQ(transcript.count("did+"), 0);
  Settle();
  EXPECT_EQ(transcript.count("did+"), 1);
  EXPECT_NEAR(map->zoomLevel(), 14, 1e-4);
}

TEST_F(MapView, TheAnchoredPointStaysPutWhileZoomingAndRotating) {
  Show();
  Ready();
  map->setZoomLevel(12);
  ticks(1);
  map->setScreenAnchor({0.5, 0.8});
  EXPECT_TRUE(map->customedPivot());
  const platform::ui::point anchor{375 * 0.5, 667 * 0.8};
  const QVMapPoint under = map->mapPointForPoint(anchor);
  QVMapViewAccess::zoomToLevel(*map, 14);
  ticks(1);
  const QVMapPoint after = map->mapPointForPoint(anchor);
  EXPECT_NEAR(after.x, under.x, 8);
  EXPECT_NEAR(after.y, under.y, 8);
  QVMapViewAccess::rotateToDegree(*map, 60);
  ticks(1);
  const QVMapPoint turned = map->mapPointForPoint(anchor);
  EXPECT_NEAR(turned.x, under.x, 8);
  EXPECT_NEAR(turned.y, under.y, 8);
  map->setScreenAnchor({0.5, 0.5});
  EXPECT_FALSE(map->customedPivot());
  map->setScreenAnchor({1.5, 0.5});
  EXPECT_EQ(map->screenAnchor(), (platform::ui::point{0.5, 0.5}));
  map->setScreenAnchor({kMapViewNaN, 0.5});
  EXPECT_EQ(map->screenAnchor(), (platform::ui::point{0.5, 0.5}));
}

TEST_F(MapView, FittingARectBeforeAndAfterTheFirstFrame) {
  Show();
  const QVMapRect r = QVMapRectMake(134217728, 134217728, 75000, 40000);
  const double m = std::max(75000 / 750.0, 40000 / 1334.0);
  EXPECT_DOUBLE_EQ(QVMapViewAccess::zoomScaleFitMapRect(*map, r, {}), std::exp2(20.0) / m);
  Ready();
  const double before = map->zoomLevel();
  const double fitted = std::log2(QVMapViewAccess::zoomScaleFitMapRect(*map, r, {}));
  EXPECT_EQ(map->zoomLevel(), before);  // the camera is put back
  // The search measures the engine's own projection: at the zoom found the
  // view's top edge covers the rect's width (within 10 map points; the closed
  // form, which takes a map point per pixel at zoom 20, differs).
  EXPECT_GT(std::fabs(fitted - (20 - std::log2(m))), 0.01);
  QVMapViewAccess::zoomToLevel(*map, fitted);
  const double edge = map->mapPointForPoint({375, 0}).x - map->mapPointForPoint({0, 0}).x;
  EXPECT_NEAR(edge, 75000, 12);  // the zoom kept is the one that met the 10-point bound
  // A padded view without area keeps the current zoom.
  EXPECT_DOUBLE_EQ(QVMapViewAccess::zoomScaleFitMapRect(*map, r, {400, 0, 400, 0}), std::exp2(map->zoomLevel()));
  EXPECT_EQ(map->mapRectThatFits(r, {0, 300, 0, 300}), r);
  const QVMapRect fits = map->mapRectThatFits(r);
  EXPECT_NEAR(fits.size.width / fits.size.height, 375.0 / 667.0, 1e-9);
  EXPECT_NEAR(fits.origin.x + fits.size.width / 2, r.origin.x + r.size.width / 2, 1e-6);
}

// A rect set as the visible one fills the padded view along the side that
// binds it: the zoom kept is the one whose measurement met the bound.
TEST_F(MapView, AVisibleRectFillsThePaddedViewAlongItsBindingSide) {
  Show();
  Ready();
  const struct {
    double width, height;
    platform::ui::edge_insets padding;
  } rows[] = {
      {100000, 300000, {}}, {300000, 100000, {}}, {100000, 300000, {40, 40, 40, 40}}, {4e6, 2e6, {0, 100, 0, 0}},
      {900, 2800, {}},      {1500, 3000, {}},     {5000, 2000, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.width << " x " << row.height << ", padding " << row.padding.top);
    map->setVisibleMapRect(QVMapRectMake(134217728, 134217728, row.width, row.height), row.padding, false);
    ticks(1);
    const platform::ui::edge_insets& e = row.padding;
    const double w = 375 - e.left - e.right, h = 667 - e.top - e.bottom;
    const bool tall = row.height / h > row.width / w;
    const double covered = tall ? map->mapPointForPoint({e.left + w / 2, e.top + h}).y -
                                      map->mapPointForPoint({e.left + w / 2, e.top}).y
                                : map->mapPointForPoint({e.left + w, e.top + h / 2}).x -
                                      map->mapPointForPoint({e.left, e.top + h / 2}).x;
    // Within the search's bound of 10 map points (and the rounding of the
    // camera's single-precision ground points).
    const double target = tall ? row.height : row.width;
    EXPECT_NEAR(covered, target, 12 + target * 2e-5);
  }
}

TEST_F(MapView, AVisibleRectWithPaddingIsCentredInThePaddedArea) {
  Show();
  Ready();
  const QVMapRect r = QVMapRectMake(134217728, 134217728, 40000, 40000);
  map->setVisibleMapRect(r, {0, 100, 0, 0}, false);
  ticks(1);
  const QVMapPoint c = QVMapViewAccess::currentCenter(*map);
  // Left of the rect's centre by 50 points' worth of map at the fit ratio.
  const double ratio = std::max(40000 / (275.0 * 2), 40000 / (667.0 * 2));
  EXPECT_NEAR(c.x, 134217728 + 20000 - 100 * ratio, 2);
  EXPECT_NEAR(c.y, 134217728 + 20000, 2);
  EXPECT_EQ(transcript.count("will"), transcript.count("did"));
  // Bad rects leave the camera finite.
  map->setVisibleMapRect(QVMapRectMake(kMapViewNaN, 0, kMapViewInf, 1), {kMapViewNaN, 0, 0, 0}, false);
  map->setRegion({{kMapViewNaN, 0}, {1, 1}});
  ticks(1);
  EXPECT_TRUE(std::isfinite(map->zoomLevel()));
  const QVMapPoint still = QVMapViewAccess::currentCenter(*map);
  EXPECT_TRUE(std::isfinite(still.x) && std::isfinite(still.y));
}

TEST_F(MapView, ZoomAtAPivotStillZoomsOutFromTheMaximum) {
  Show();
  Ready();
  map->setZoomLevel(19);
  ticks(1);
  EXPECT_EQ(map->maxZoomLevel(), 19);
  map->setZoomLevel(19, {100, 100}, false);  // the same zoom: nothing
  EXPECT_EQ(transcript.count("will"), transcript.count("did"));
  const std::size_t before = transcript.log.size();
  map->setZoomLevel(17, {100, 100}, false);
  EXPECT_GT(transcript.log.size(), before);
  ticks(1);
  EXPECT_NEAR(map->zoomLevel(), 17, 1e-4);
}

TEST_F(MapView, ZoomStepsAndFlingFigures) {
  Show();
  Ready();
  map->setZoomLevel(17.6);
  EXPECT_EQ(map->nextZoomLevel(), 19);
  map->setZoomLevel(3.2);
  EXPECT_EQ(map->priorZoomLevel(), 3);  // not below the minimum
  EXPECT_DOUBLE_EQ(QVMapView::animationDurationForVelocity({0, 0}), 0.25);
  EXPECT_FLOAT_EQ(static_cast<float>(QVMapView::animationDurationForVelocity({3400, 0})), 0.7f);
  EXPECT_FLOAT_EQ(static_cast<float>(QVMapView::animationDurationForVelocity({1820, 0})), 0.475f);
  EXPECT_DOUBLE_EQ(QVMapView::animationDurationForVelocity({kMapViewNaN, 0}), 0.25);
  EXPECT_FLOAT_EQ(static_cast<float>(QVMapView::offsetRangeForVelocity({100, -20}).x), 15.0f);
  auto a = map->rotateAnimation(1, 350, 10, {});
  EXPECT_EQ(std::get<double>(a->toValue), 370);
  auto b = map->rotateAnimation(1, 10, 350, {});
  EXPECT_EQ(std::get<double>(b->toValue), -10);
  auto z = map->zoomAnimation(1, 5, {});
  EXPECT_EQ(z->timingFunction()->type(), 9);
  EXPECT_EQ(z->keyPath(), kQVAnimationKeyPathZoomer);
  auto p = map->mapPivotAnimation(1, QVMapPoint{1, 2}, 8, true, {});
  EXPECT_EQ(p->keyPath(), kQVAnimationKeyPathMapPivot);
  EXPECT_TRUE(std::any_cast<bool>(p->userData()));
}

TEST_F(MapView, RegionsRoundTripAndMetresPerPointFollowTheZoom) {
  Show();
  Ready();
  map->setZoomLevel(15);
  ticks(1);
  const double m15 = map->metersPerPointForCurrentZoomLevel();
  map->setZoomLevel(16);
  ticks(1);
  const double m16 = map->metersPerPointForCurrentZoomLevel();
  EXPECT_NEAR(m15 / m16, 2, 0.02);
  const QVCoordinateRegion region = map->region();
  EXPECT_GT(region.span.latitudeDelta, 0);
  const platform::ui::point p = map->convertCoordinate(map->centerCoordinate(), nullptr);
  EXPECT_NEAR(p.x, 187.5, 1);
  const CLLocationCoordinate2D back = map->convertPoint(p, nullptr);
  EXPECT_NEAR(back.latitude, map->centerCoordinate().latitude, 1e-5);
  QVMapViewAccess::pushMapStatus(*map);
  ASSERT_TRUE(QVMapViewAccess::mapStatusBeforeReload(*map).has_value());
  map->setZoomLevel(5);
  QVMapViewAccess::popMapStatus(*map);
  ticks(2);
  EXPECT_NEAR(map->zoomLevel(), 16, 1e-4);
  EXPECT_FALSE(QVMapViewAccess::mapStatusBeforeReload(*map).has_value());
  QVMapViewAccess::popMapStatus(*map);  // nothing stored: nothing
}

TEST_F(MapView, AZeroSizeViewStaysCalm) {
  std::string error;
  map = QVMapView::create({0, 0, 0, 0}, &error);
  ASSERT_TRUE(map) << error;
  window = platform::ui::window::make({0, 0, 100, 100});
  window->add_subview(map);
  window->make_key_and_visible();
  ticks(3);
  map->setVisibleMapRect(QVMapRectMake(1000, 1000, 500, 500));
  map->setRegion(QVCoordinateRegionMakeWithDistance({30, 120}, 1000, 1000), true);
  ticks(30);
  EXPECT_TRUE(std::isfinite(map->zoomLevel()));
  EXPECT_TRUE(std::isfinite(map->metersPerPointForCurrentZoomLevel()) ||
              std::isinf(map->metersPerPointForCurrentZoomLevel()));
  EXPECT_EQ(transcript.count("will"), transcript.count("did"));
}

}  // namespace

namespace {

// Property: on the engine's own projection, screen point -> map point ->
// screen point comes back within half a point for cameras across the zoom,
// rotation and tilt ranges (tilted views keep to the lower half, which lies
// on the map plane).
TEST_F(MapView, ScreenPointsRoundTripThroughMapPoints) {
  Show();
  Ready();
  std::mt19937 rng(55);
  std::uniform_real_distribution<double> zoom(4, 18.5), rotation(0, 360), tilt(0, 40), x(0, 375), y(0, 667);
  double worst = 0;
  for (int camera = 0; camera < 12; ++camera) {
    map->setZoomLevel(zoom(rng));
    map->setRotationDegree(rotation(rng));
    const double t = camera % 3 == 0 ? tilt(rng) : 0;
    map->setCameraDegree(t);
    ticks(1);
    for (int i = 0; i < 40; ++i) {
      const platform::ui::point p{x(rng), t > 0 ? 334 + y(rng) / 2 : y(rng)};
      const QVMapPoint m = map->mapPointForPoint(p);
      const platform::ui::point back = map->pointForMapPoint(m);
      worst = std::max({worst, std::fabs(back.x - p.x), std::fabs(back.y - p.y)});
    }
  }
  EXPECT_LT(worst, 0.5 + 1e-9);
  EXPECT_EQ(transcript.count("will"), transcript.count("did"));
}

// Bad input: whatever numbers arrive, the camera stays finite and in range,
// every will has its did once the animations are over, and nothing loops.
TEST_F(MapView, BadNumbersLeaveTheCameraInRange) {
  Show();
  Ready();
  const double bad[] = {kMapViewNaN, kMapViewInf, -kMapViewInf, 1e300, -1e300, -5, 400, 0};
  for (double v : bad) {
    map->setZoomLevel(v, true);
    map->setRotationDegree(v, true, 0.1);
    map->setCameraDegree(v, false, 0);
    map->setCenterCoordinate({v, v}, true);
    map->setRegion({{v, 10}, {v, v}}, true);
    map->setVisibleMapRect(QVMapRectMake(v, v, v, 100), {v, v, 0, v}, true);
    map->setZoomLevel(v, {v, 3}, true);
    map->setScreenAnchor({v, 0.5});
    QVMapStatus s(CLLocationCoordinate2D{v, v}, v, v, v, {v, v});
    map->setMapStatus(&s, true, v);
    EXPECT_TRUE(std::isfinite(QVMapView::animationDurationForVelocity({v, v})));
    (void)map->mapRectThatFits(QVMapRectMake(0, 0, v, v), {v, 0, 0, 0});
    (void)QVMapViewAccess::zoomScaleFitMapRect(*map, QVMapRectMake(0, 0, v, 1), {0, 0, v, 0});
  }
  Settle();
  ticks(30);
  const double z = map->zoomLevel();
  EXPECT_TRUE(z >= 3 && z <= 19) << z;
  const double r = map->rotationDegree();
  EXPECT_TRUE(r >= 0 && r < 360) << r;
  const double t = map->cameraDegree();
  EXPECT_TRUE(t >= 0 && t <= 65) << t;
  const QVMapPoint c = QVMapViewAccess::currentCenter(*map);
  EXPECT_TRUE(c.x >= 0 && c.x <= 268435456.0 && c.y >= 0 && c.y <= 268435456.0);
  const platform::ui::point a = map->screenAnchor();
  EXPECT_TRUE(a.x >= 0 && a.x <= 1 && a.y >= 0 && a.y <= 1);
  EXPECT_EQ(transcript.count("will") + transcript.count("will+"), transcript.count("did") + transcript.count("did+"));
}

TEST_F(MapView, TeardownLeavesNoObserverBehind) {
  Show();
  Ready();
  map->setZoomLevel(14, true);  // an animation still running
  map->setDelegate(nullptr);
  window->remove_from_superview();
  map->remove_from_superview();
  map.reset();
  platform::ui::application::shared().set_state(platform::ui::application_state::background);
  platform::ui::application::shared().set_state(platform::ui::application_state::active);
  ticks(30);
  SUCCEED();
}

}  // namespace
