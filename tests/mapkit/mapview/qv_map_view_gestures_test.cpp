// The map view's gestures from scripted touches, its delegate's events and
// its settings, on the real engine; the engine parameters the settings send
// are recorded on their way into it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "mapengine/render/camera/vx_projection.hpp"
#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapkit/mapview/internal/qv_map_view_access.hpp"
#include "mapkit/mapview/qv_internal_texture.hpp"
#include "mapkit/mapview/qv_map_view.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/desktop_input.hpp"
#include "platform/ui/touch_script.hpp"
#include "platform/ui/window.hpp"
#include "tests/mapkit/mapview/map_view_test_fixture.hpp"

namespace {

using map_view_test::MapViewTest;
using platform::ui::point;
using M = QVMapViewDelegateMethod;

// Writes down every event, with what it carries.
class GestureTranscript : public QVMapViewDelegate {
 public:
  bool respondsTo(M m) const override { return !silent && (m != M::didTouchPois || pois); }
  void regionWillChangeAnimated(QVMapView&, bool animated) override { log.push_back(animated ? "will+" : "will"); }
  void regionDidChangeAnimated(QVMapView&, bool animated) override { log.push_back(animated ? "did+" : "did"); }
  void mapViewWillStartLoadingMap(QVMapView&) override { Loading("start"); }
  void mapViewDidFinishLoadingMap(QVMapView&, std::int64_t size) override { Loading("finish " + std::to_string(size)); }
  void mapViewDidFailLoadingMap(QVMapView&, const mapkit::Error& e) override {
    Loading("fail " + std::to_string(e.code));
  }
  void didTouchPois(QVMapView&, const QVTouchPois& p) override { log.push_back(p ? "pois" : "no pois"); }
  void didSingleTappedAtCoordinate(QVMapView&, CLLocationCoordinate2D c) override {
    log.push_back("tap");
    at = c;
  }
  void didLongPressedAtCoordinate(QVMapView&, CLLocationCoordinate2D c) override {
    log.push_back("long press");
    at = c;
  }
  void offlineDataDidReload(QVMapView&) override { log.push_back("reloaded"); }
  void Loading(const std::string& s) {
    log.push_back(s);
    onMain = onMain && std::this_thread::get_id() == mainThread;
  }
  std::vector<std::string> log;
  CLLocationCoordinate2D at;
  bool silent = false;
  bool pois = true;
  bool onMain = true;
  std::thread::id mainThread = std::this_thread::get_id();
};

struct Parameter {
  int id;
  vx_parameter_struct v;
};

class MapGestures : public MapViewTest {
 protected:
  void SetUp() override { MapViewTest::SetUp(); }
  void TearDown() override {
    if (map) map->setDelegate(nullptr);
    map.reset();
    window.reset();
    MapViewTest::TearDown();
  }
  // A map view filling a 375 x 667 window, its camera ready, its settings'
  // parameters recorded on their way into the engine.
  void Show(double w = 375, double h = 667, bool ready = true) {
    std::string error;
    map = QVMapView::create({0, 0, w, h}, &error);
    ASSERT_TRUE(map) << error;
    map->setDelegate(&transcript);
    QVMapViewAccess::setEngineParameterSink(*map, [this](GLMapper* e, int id, const vx_parameter_struct& v) {
      sent.push_back({id, v});
      vx_mapengine_setparameter(e, id, &v);
    });
    window = platform::ui::window::make({0, 0, 375, 667});
    window->add_subview(map);
    window->make_key_and_visible();
    if (!ready) return;
    for (int i = 0; i < 10 && map->projectionState() != 2; ++i) ticks(1);
    ASSERT_EQ(map->projectionState(), 2);
    map->setZoomLevel(12);
    Settle();
    transcript.log.clear();
  }
  void Settle() {
    for (int i = 0; i < 120 && map->baseMapView()->animationCount() > 0; ++i) ticks(1);
    ticks(2);
  }
  platform::ui::touch_script Touch() { return platform::ui::touch_script(*window); }
  // Where the map point now under `p` is on the screen after the next moves.
  QVMapPoint Under(point p) { return map->mapPointForPoint(p); }
  point ScreenOf(QVMapPoint m) {
    ticks(1);  // the engine's camera takes the edits
    return map->pointForMapPoint(m);
  }

  GestureTranscript transcript;
  std::vector<Parameter> sent;
  QVMapView::ptr map;
  platform::ui::window::ptr window;
};

// ---- gestures from touches ----

TEST_F(MapGestures, ASlowPanFollowsTheFingerAndStopsDead) {
  Show();
  const QVMapPoint grabbed = Under({100, 300});
  Touch().pan({100, 300}, {220, 360}, 2.0);  // 60 pt/s: below the glide threshold
  Settle();
  // It moves with the finger, the 10 points that make the pan begin
  // included.
  const point now = ScreenOf(grabbed);
  EXPECT_NEAR(now.x, 220, 0.5);
  EXPECT_NEAR(now.y, 360, 0.5);
  EXPECT_EQ(transcript.log, (std::vector<std::string>{"will", "did"}));
}

TEST_F(MapGestures, AFlingGlidesOnInTheFingersDirection) {
  Show();
  const QVMapPoint grabbed = Under({100, 300});
  Touch().pan({100, 300}, {250, 300}, 0.25);  // 600 pt/s
  const point released = ScreenOf(grabbed);
  EXPECT_GT(released.x, 238);  // with the finger, the glide under way
  // The did-change waits for the glide.
  EXPECT_EQ(transcript.log, (std::vector<std::string>{"will"}));
  Settle();
  const point glided = ScreenOf(grabbed);
  EXPECT_GT(glided.x, released.x + 30);
  EXPECT_NEAR(glided.y, 300, 1.5);
  EXPECT_EQ(transcript.log, (std::vector<std::string>{"will", "did"}));
}

struct FlingCase {
  double speed;
  bool glides;
  double seconds;
  double points;  // glide length on the screen
};

TEST_F(MapGestures, AFlingsEndPointAndDurationFollowItsSpeed) {
  Show();
  const FlingCase cases[] = {
      {239, false, 0, 0},     {240, true, 0.25, 36},     {1820, true, 0.475, 273},
      {3400, true, 0.7, 510}, {5000, true, 0.7, 750},    {1e12, true, 0.7, 3 * std::hypot(375, 667)},
  };
  const QVMapPoint centre = QVMapViewAccess::currentCenter(*map);
  const double perPoint = map->mapPointsPerScreenPointAtZoomLevel(map->zoomLevel());
  for (const FlingCase& c : cases) {
    SCOPED_TRACE(c.speed);
    const auto glide = QVMapViewAccess::inertiaForVelocity(*map, {c.speed * 0.6, c.speed * 0.8});
    ASSERT_EQ(glide.has_value(), c.glides);
    if (!glide) continue;
    EXPECT_NEAR(glide->duration, c.seconds, 1e-6);
    const double dx = (centre.x - glide->target.x) / perPoint, dy = (centre.y - glide->target.y) / perPoint;
    EXPECT_NEAR(std::hypot(dx, dy), c.points, c.points * 0.01 + 1);
    EXPECT_NEAR(dy / dx, 0.8 / 0.6, 0.02);
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(QVMapViewAccess::inertiaForVelocity(*map, {nan, 1000}));
  EXPECT_FALSE(QVMapViewAccess::inertiaForVelocity(*map, {std::numeric_limits<double>::infinity(), 0}));
}

TEST_F(MapGestures, OnARotatedMapTheGlideStillFollowsTheFinger) {
  Show();
  map->setRotationDegree(90);
  Settle();
  const point mid{187.5, 333.5};
  const QVMapPoint below = Under(mid);
  const auto glide = QVMapViewAccess::inertiaForVelocity(*map, {1000, 0});  // to the right on the screen
  ASSERT_TRUE(glide);
  QVMapViewAccess::scrollToCenterPoint(*map, glide->target, false, 0, 0, false, {});
  const point now = ScreenOf(below);
  EXPECT_NEAR(now.x, mid.x + 0.15 * 1000, 3);
  EXPECT_NEAR(now.y, mid.y, 3);
}

TEST_F(MapGestures, DoubleTapZoomsInAboutTheFingerAndTwoFingersZoomOut) {
  Show();
  const QVMapPoint tapped = Under({120, 200});
  Touch().double_tap({120, 200});
  Settle();
  EXPECT_NEAR(map->zoomLevel(), 13, 1e-4);
  const point now = ScreenOf(tapped);
  EXPECT_NEAR(now.x, 120, 2);
  EXPECT_NEAR(now.y, 200, 2);
  EXPECT_EQ(transcript.log, (std::vector<std::string>{"will+", "did+"}));
  transcript.log.clear();
  Touch().tap({200, 400}, 2);
  Settle();
  EXPECT_NEAR(map->zoomLevel(), 12, 1e-4);
  EXPECT_EQ(transcript.log, (std::vector<std::string>{"will", "did"}));
}

TEST_F(MapGestures, TapZoomsStopAtTheLimitsWithoutNotices) {
  Show();
  map->setZoomLevel(map->maxZoomLevel());
  Settle();
  transcript.log.clear();
  Touch().double_tap({120, 200});
  Settle();
  EXPECT_EQ(map->zoomLevel(), map->maxZoomLevel());
  map->setZoomLevel(map->minZoomLevel());
  Settle();
  transcript.log.clear();
  Touch().tap({200, 400}, 2);
  Settle();
  EXPECT_EQ(map->zoomLevel(), map->minZoomLevel());
  // Neither tap changed the camera or said so.
  for (const std::string& s : transcript.log) EXPECT_TRUE(s.rfind("will", 0) != 0 && s.rfind("did", 0) != 0) << s;
}

TEST_F(MapGestures, PinchRotateAndTiltFromTwoFingers) {
  Show();
  map->setSkyModelEnable(false);
  Touch().pinch({187, 333}, 40, 80, 0.4);
  Settle();
  // Twice as far apart: one level up.
  EXPECT_NEAR(map->zoomLevel(), 13, 1e-3);
  EXPECT_EQ(transcript.log, (std::vector<std::string>{"will", "did"}));
  transcript.log.clear();
  Touch().rotate({187, 333}, 80, 0, 45, 0.4);
  Settle();
  // A clockwise turn lowers the degree.
  EXPECT_NEAR(map->rotationDegree(), 315, 1e-3);
  EXPECT_EQ(transcript.log, (std::vector<std::string>{"will", "did"}));
  transcript.log.clear();
  // Pulled down by 100 points: one degree a point, stopped at 40 without
  // the sky.
  Touch().two_finger_move({187, 300}, {187, 400}, 0.5);
  Settle();
  EXPECT_NEAR(map->cameraDegree(), 40, 1e-3);
  EXPECT_EQ(transcript.log, (std::vector<std::string>{"will", "did"}));
  transcript.log.clear();
  // 35 points up: 35 degrees off the tilt.
  Touch().two_finger_move({187, 400}, {187, 365}, 0.5);
  Settle();
  EXPECT_NEAR(map->cameraDegree(), 5, 1e-3);
}

// Each gesture from a fresh camera (zoom 12, north up, flat): what the
// fingers did and what the camera must show for it, the movement that made
// the recogniser begin (10 points, 8 points of spread, 5 degrees) included.
TEST_F(MapGestures, GesturesApplyTheMovementThatMadeThemBegin) {
  Show();
  map->setSkyModelEnable(false);
  struct Case {
    const char* name;
    std::function<void(platform::ui::touch_script&)> touch;
    std::function<double(QVMapView&)> read;
    double expected;
    double tolerance;  // a pan's steps each land on the engine's whole map units
  };
  const point from{100, 300}, to{220, 360};
  QVMapPoint grabbed{};
  const Case cases[] = {
      {"slow pan: the grabbed point's distance from the finger",
       [&](platform::ui::touch_script& t) { t.pan(from, to, 2.0); },
       [&](QVMapView&) {
         const point p = ScreenOf(grabbed);
         return std::hypot(p.x - to.x, p.y - to.y);
       },
       0, 0.5},
      {"45 degree turn", [](platform::ui::touch_script& t) { t.rotate({187, 333}, 80, 0, 45, 0.6); },
       [](QVMapView& m) { return 360 - m.rotationDegree(); }, 45, 1e-3},
      {"30 point pull", [](platform::ui::touch_script& t) { t.two_finger_move({187, 300}, {187, 330}, 0.5); },
       [](QVMapView& m) { return m.cameraDegree(); }, 30, 1e-3},
      {"pinch from 60 to 120 points", [](platform::ui::touch_script& t) { t.pinch({187, 333}, 30, 60, 0.5); },
       [](QVMapView& m) { return m.zoomLevel() - 12; }, 1, 1e-3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    map->setZoomLevel(12);
    map->setRotationDegree(0);
    map->setCameraDegree(0);
    Settle();
    grabbed = Under(from);
    platform::ui::touch_script t = Touch();
    c.touch(t);
    Settle();
    EXPECT_NEAR(c.read(*map), c.expected, c.tolerance);
  }
}

// After the screen anchor moves, the first zoom, rotation or tilt turns
// about the map point under the anchor, whoever moves the camera.
TEST_F(MapGestures, AScreenAnchorHoldsFromTheFirstMove) {
  Show();
  map->setSkyModelEnable(false);
  struct Case {
    const char* name;
    std::function<void()> move;
  };
  const Case cases[] = {
      {"zoom", [&] { map->setZoomLevel(13); }},
      {"animated zoom", [&] { map->setZoomLevel(13, true); }},
      {"rotation", [&] { map->setRotationDegree(60); }},
      {"animated rotation", [&] { map->setRotationDegree(60, true, 0.3); }},
      {"tilt", [&] { map->setCameraDegree(35); }},
      {"animated tilt", [&] { map->setCameraDegree(35, true, 0.3); }},
      {"two-finger tap", [&] { Touch().tap({200, 300}, 2); }},
  };
  const point anchor{375 * 0.5, 667 * 0.8};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    map->setScreenAnchor({0.5, 0.5});
    map->setZoomLevel(12);
    map->setRotationDegree(0);
    map->setCameraDegree(0);
    Settle();
    map->setScreenAnchor({0.5, 0.8});
    const QVMapPoint under = Under(anchor);
    c.move();
    Settle();
    EXPECT_TRUE(std::fabs(map->zoomLevel() - 12) > 0.5 || map->rotationDegree() != 0 || map->cameraDegree() != 0);
    const point now = ScreenOf(under);
    EXPECT_NEAR(now.x, anchor.x, 1.5);
    EXPECT_NEAR(now.y, anchor.y, 1.5);
  }
  map->setScreenAnchor({0.5, 0.5});
}

// Two fingers `radius` from the middle of the screen at `degrees`.
std::vector<platform::ui::touch_input> TwoFingersAt(platform::ui::touch_phase phase, double radius, double degrees) {
  const double a = degrees * M_PI / 180;
  const point d{radius * std::cos(a), radius * std::sin(a)};
  return {{1, phase, {187.5 - d.x, 333.5 - d.y}}, {2, phase, {187.5 + d.x, 333.5 + d.y}}};
}

TEST_F(MapGestures, PinchAndRotationRunTogether) {
  Show();
  using platform::ui::touch_phase;
  window->send_touches(TwoFingersAt(touch_phase::began, 60, 0));
  ticks(1);
  for (int i = 1; i <= 40; ++i) {
    window->send_touches(TwoFingersAt(touch_phase::moved, 60 + 1.5 * i, 0.75 * i));
    ticks(1);
  }
  EXPECT_EQ(map->zoomPinchGestureRecognizer()->state(), platform::ui::recognizer_state::changed);
  EXPECT_EQ(map->rotateGestureRecognizer()->state(), platform::ui::recognizer_state::changed);
  window->send_touches(TwoFingersAt(touch_phase::ended, 120, 30));
  Settle();
  EXPECT_GT(map->zoomLevel(), 12.5);
  EXPECT_GT(map->rotationDegree(), 320);
  EXPECT_LT(map->rotationDegree(), 340);
  // Each gesture brackets its own moves.
  EXPECT_EQ(transcript.log, (std::vector<std::string>{"will", "will", "did", "did"}));
}

TEST_F(MapGestures, APanDuringAGlideEndsTheGlideWithItsNotice) {
  Show();
  Touch().pan({100, 300}, {250, 300}, 0.25);
  ticks(3);
  EXPECT_EQ(map->baseMapView()->animationCount(), 1u);  // gliding
  Touch().pan({250, 300}, {260, 420}, 2.0);
  Settle();
  // The second pan's finger stops the glide as it goes down, whose did
  // comes then; the second pan begins (will) and its did comes when it ends.
  EXPECT_EQ(transcript.log, (std::vector<std::string>{"will", "did", "will", "did"}));
}

TEST_F(MapGestures, TheSwitchesRefuseTheirGestures) {
  Show();
  map->setZoomEnabled(false);
  map->setRotateCameraEnabled(false);
  const double zoom = map->zoomLevel();
  Touch().double_tap({120, 200});
  Touch().pinch({187, 333}, 40, 80, 0.4);
  Touch().two_finger_move({187, 300}, {187, 400}, 0.5);
  Settle();
  EXPECT_EQ(map->zoomLevel(), zoom);
  EXPECT_EQ(map->cameraDegree(), 0);
  // Rotation still works.
  Touch().rotate({187, 333}, 80, 0, 30, 0.4);
  Settle();
  EXPECT_NEAR(map->rotationDegree(), 330, 1e-3);
}

TEST_F(MapGestures, TheRecognisersDelegateAnswers) {
  Show();
  QVMapView& m = *map;
  platform::ui::gesture_recognizer_delegate& d = QVMapViewAccess::gestureDelegate(m);
  EXPECT_TRUE(d.should_recognize_simultaneously(*m.zoomPinchGestureRecognizer(), *m.rotateGestureRecognizer()));
  EXPECT_TRUE(d.should_recognize_simultaneously(*m.rotateGestureRecognizer(), *m.zoomInGestureRecognizer()));
  EXPECT_FALSE(d.should_recognize_simultaneously(*m.rotateGestureRecognizer(), *m.zoomPinchGestureRecognizer()));
  EXPECT_FALSE(d.should_recognize_simultaneously(*m.panGestureRecognizer(), *m.pullGestureRecognizer()));
  m.setScrollEnabled(false);
  m.setRotateEnabled(false);
  EXPECT_FALSE(d.should_begin(*m.panGestureRecognizer()));
  EXPECT_FALSE(d.should_begin(*m.rotateGestureRecognizer()));
  EXPECT_TRUE(d.should_begin(*m.zoomPinchGestureRecognizer()));
  EXPECT_TRUE(d.should_begin(*m.singleTapGestureRecognizer()));
  EXPECT_TRUE(d.should_begin(*m.longPressGestureRecognizer()));
}

TEST_F(MapGestures, ATapReportsNoPoisThenItsCoordinateAndALongPressItsOwn) {
  Show();
  const CLLocationCoordinate2D expected = map->convertPoint({150, 250}, map.get());
  Touch().tap({150, 250}).wait(0.5);
  EXPECT_EQ(transcript.log, (std::vector<std::string>{"no pois", "tap"}));
  EXPECT_NEAR(transcript.at.latitude, expected.latitude, 1e-6);
  EXPECT_NEAR(transcript.at.longitude, expected.longitude, 1e-6);
  transcript.log.clear();
  map->setTouchPOIEnabled(false);
  Touch().tap({150, 250}).wait(0.5);
  EXPECT_EQ(transcript.log, (std::vector<std::string>{"tap"}));
  transcript.log.clear();
  const CLLocationCoordinate2D pressed = map->convertPoint({60, 500}, map.get());
  Touch().long_press({60, 500}, 0.8);
  EXPECT_EQ(transcript.log, (std::vector<std::string>{"long press"}));
  EXPECT_NEAR(transcript.at.latitude, pressed.latitude, 1e-6);
  // A tap on a control over the map is not the map's.
  auto button = platform::ui::button::make();
  button->set_frame({100, 100, 80, 40});
  map->add_subview(button);
  transcript.log.clear();
  Touch().tap({140, 120}).wait(0.5);
  EXPECT_TRUE(transcript.log.empty());
}

TEST_F(MapGestures, ADelegateWithoutMethodsOrGoneMidGestureHearsNothing) {
  Show();
  transcript.silent = true;
  Touch().tap({150, 250}).wait(0.5).pan({100, 300}, {250, 300}, 0.25);
  Settle();
  EXPECT_TRUE(transcript.log.empty());
  // A shared delegate is held weakly: released during the glide, it is not
  // called again and nothing breaks.
  auto shared = std::make_shared<GestureTranscript>();
  map->setDelegate(shared);
  std::weak_ptr<GestureTranscript> watch = shared;
  Touch().pan({100, 300}, {250, 300}, 0.25);
  EXPECT_EQ(shared->log, (std::vector<std::string>{"will"}));
  shared.reset();
  EXPECT_TRUE(watch.expired());
  Settle();
  EXPECT_EQ(map->delegate(), nullptr);
}

TEST_F(MapGestures, BadTouchValuesKeepTheCameraValid) {
  Show(0, 0, false);
  ticks(3);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  QVMapView& m = *map;
  m.zoomPinchGestureRecognizer()->set_state(platform::ui::recognizer_state::began);
  m.zoomPinchGestureRecognizer()->set_scale(nan);
  m.zoomPinchGestureRecognizer()->set_state(platform::ui::recognizer_state::changed);
  m.zoomPinchGestureRecognizer()->set_scale(0);
  m.zoomPinchGestureRecognizer()->set_state(platform::ui::recognizer_state::changed);
  m.zoomPinchGestureRecognizer()->set_state(platform::ui::recognizer_state::ended);
  m.panGestureRecognizer()->set_state(platform::ui::recognizer_state::began);
  m.panGestureRecognizer()->set_translation({1e300, -1e300}, map.get());
  m.panGestureRecognizer()->set_state(platform::ui::recognizer_state::changed);
  m.panGestureRecognizer()->set_translation({nan, 5}, map.get());
  m.panGestureRecognizer()->set_state(platform::ui::recognizer_state::ended);
  m.rotateGestureRecognizer()->set_state(platform::ui::recognizer_state::began);
  m.rotateGestureRecognizer()->set_rotation(nan);
  m.rotateGestureRecognizer()->set_state(platform::ui::recognizer_state::changed);
  m.rotateGestureRecognizer()->set_state(platform::ui::recognizer_state::cancelled);
  Settle();
  const double z = m.zoomLevel(), r = m.rotationDegree();
  EXPECT_TRUE(z >= m.minZoomLevel() && z <= m.maxZoomLevel()) << z;
  EXPECT_TRUE(r >= 0 && r < 360) << r;
  const CLLocationCoordinate2D c = m.centerCoordinate();
  EXPECT_TRUE(std::isfinite(c.latitude) && std::isfinite(c.longitude));
  EXPECT_EQ(std::count(transcript.log.begin(), transcript.log.end(), "will"),
            std::count(transcript.log.begin(), transcript.log.end(), "did"));
}

// ---- events ----

TEST_F(MapGestures, LoadingEventsReachTheDelegateOnTheMainQueueInOrder) {
  Show();
  platform::dispatch::main_queue::shared().drain();
  transcript.log.clear();
  std::thread worker([&] {
    map->render()->willStartLoading();
    map->render()->didFinishLoadingWithDataSize(705615);
    map->render()->didFailLoadingWithError({mapkit::kURLErrorDomain, mapkit::kURLErrorTimedOut, "timed out"});
  });
  worker.join();
  EXPECT_TRUE(transcript.log.empty());  // nothing on the worker
  platform::dispatch::main_queue::shared().drain();
  EXPECT_EQ(transcript.log, (std::vector<std::string>{"start", "finish 705615", "fail -1001"}));
  EXPECT_TRUE(transcript.onMain);
  // A map view gone before the queue runs calls nothing.
  transcript.log.clear();
  std::thread late([r = map->render()] { r->willStartLoading(); });
  late.join();
  map->setDelegate(nullptr);
  map.reset();
  platform::dispatch::main_queue::shared().drain();
  EXPECT_TRUE(transcript.log.empty());
}

TEST_F(MapGestures, AReloadedEngineRestoresTheCameraThenTellsTheDelegate) {
  Show();
  QVMapViewAccess::pushMapStatus(*map);
  QVMapViewAccess::baseViewDelegate(*map).mapDidReloaded();
  // The restored camera is a change of its own; the notice comes last.
  ASSERT_FALSE(transcript.log.empty());
  EXPECT_EQ(transcript.log.back(), "reloaded");
  EXPECT_EQ(std::count(transcript.log.begin(), transcript.log.end(), "reloaded"), 1);
}

// ---- settings ----

TEST_F(MapGestures, SwitchesSendTheirParameters) {
  Show();
  sent.clear();
  map->setShowTraffic(true);
  map->setShowsLabels(false);
  map->setShowsBuildings(false);
  map->setReal3DModelsDisabled(true);
  map->setReal3DModelsDisabled(false);
  const std::vector<std::pair<int, int>> expected = {{2010, 1}, {1024, 0}, {1021, 0}, {1022, 0}, {1022, 1}};
  ASSERT_EQ(sent.size(), expected.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].id, expected[i].first);
    EXPECT_EQ(sent[i].v.value1, expected[i].second);
    EXPECT_EQ(sent[i].v.value2, 0);
  }
  EXPECT_TRUE(map->isShowTraffic());
  EXPECT_FALSE(map->showsLabels());
  EXPECT_TRUE(map->indoorView()->internalHideOfShowsBuildings());
  map->setShowsIndoorMap(false);
  EXPECT_FALSE(map->showsIndoorMap());
  map->setShowsIndoorMap(true);
  EXPECT_TRUE(map->showsIndoorMap());
}

TEST_F(MapGestures, TrafficColoursGoOutAsARGB) {
  Show();
  sent.clear();
  using platform::graphics::color;
  const QVTrafficColorWrapper defaults;
  map->setUnimpededColor(defaults.unimpededColor(), defaults.ambleColor(), defaults.jamColor(),
                         defaults.gridlockedColor());
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].id, 2201);
  EXPECT_EQ(sent[0].v.value1, 1);
  EXPECT_EQ(sent[1].id, 2202);
  EXPECT_EQ(static_cast<std::uint32_t>(sent[1].v.value1), 0xFF3CD26Eu);
  EXPECT_EQ(static_cast<std::uint32_t>(sent[1].v.value2), 0xFFFAB446u);
  EXPECT_EQ(static_cast<std::uint32_t>(sent[1].v.value3), 0xFFFF5F5Fu);
  EXPECT_EQ(static_cast<std::uint32_t>(sent[1].v.value4), 0xFFB40F0Fu);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    color c;
    std::uint32_t argb;
  } table[] = {
      {color::rgb(1, 1, 1, 0.5), 0x7FFFFFFFu},      {color::rgb(0, 0, 0, 0), 0},
      {color::rgb(2, -1, nan, 1), 0xFFFF0000u},     {color::white(0.5, 1), 0xFF7F7F7Fu},
      {color::rgb8(1, 2, 3, 1), 0xFF010203u},
  };
  for (const auto& row : table) EXPECT_EQ(unsignedIntARGB(row.c), row.argb) << std::hex << row.argb;
  map->setUnimpededColor(color::rgb(nan, 0, 0, 1), defaults.ambleColor(), defaults.jamColor(),
                         defaults.gridlockedColor());
  EXPECT_EQ(static_cast<std::uint32_t>(sent.back().v.value1), 0xFF000000u);
}

TEST_F(MapGestures, TheMapTypeSetsTheLookThroughTheRendererHost) {
  Show();
  std::vector<Parameter> look;
  InternalTextureSink sink = InternalTextureSink::engine();
  InternalTextureSink recording = sink;
  recording.parameter = [&look, sink](GLMapper* e, int id, const vx_parameter_struct& v) {
    look.push_back({id, v});
    sink.parameter(e, id, v);
  };
  map->render()->setInternalTextureSink(recording);
  struct Row {
    std::int64_t type;
    int satellite;
    int mode1, mode2;
    bool pickerHidden, regular;
  } rows[] = {{1, 1, 1, 0, true, false}, {2, 0, 0, 1, true, false}, {0, 0, 0, 0, false, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    look.clear();
    map->setMapType(r.type);
    EXPECT_EQ(map->mapType(), r.type);
    std::vector<int> ids;
    for (const Parameter& p : look) ids.push_back(p.id);
    ASSERT_EQ(ids, (std::vector<int>{2501, 2011, 2401, 2013, 2501}));
    EXPECT_EQ(look[0].v.value1, 0);
    EXPECT_EQ(look[1].v.value1, r.satellite);
    EXPECT_EQ(look[2].v.value1, 0);
    EXPECT_EQ(look[3].v.value1, r.mode1);
    EXPECT_EQ(look[3].v.value2, r.mode2);
    EXPECT_EQ(look[4].v.value1, 1);
    EXPECT_EQ(map->indoorView()->internalHideOfMapType(), r.pickerHidden);
    EXPECT_EQ(map->scaleView()->useRegularStyle(), r.regular);
  }
  look.clear();
  map->setMapType(0);
  map->setMapType(3);
  map->setMapType(-1);
  EXPECT_TRUE(look.empty());
  EXPECT_EQ(map->mapType(), 0);
  map->setMapType(0, true);
  EXPECT_EQ(look.size(), 5u);
}

}  // namespace

TEST_F(MapGestures, ADoubleTapKeepsThePointUnderTheFingerOnATiltedOrTurnedMap) {
  struct Camera {
    double tilt, rotation;
  };
  for (Camera c : {Camera{0, 0}, Camera{30, 0}, Camera{0, 40}, Camera{30, 40}}) {
    for (point p : {point{120, 200}, point{30, 30}, point{340, 640}}) {
      SCOPED_TRACE("tilt " + std::to_string(c.tilt) + ", rotation " + std::to_string(c.rotation) + ", at " +
                   std::to_string(p.x) + "," + std::to_string(p.y));
      Show();
      map->setCameraDegree(c.tilt);
      map->setRotationDegree(c.rotation);
      Settle();
      const QVMapPoint tapped = Under(p);
      Touch().double_tap(p);
      Settle();
      EXPECT_NEAR(map->zoomLevel(), 13, 1e-4);
      const point now = ScreenOf(tapped);
      EXPECT_NEAR(now.x, p.x, 1);
      EXPECT_NEAR(now.y, p.y, 1);
    }
  }
}


namespace {

// A camera of the finger tables.
struct FingerCamera {
  double zoom, tilt, rotation;
};

std::string DescribeCamera(const std::string& gesture, const FingerCamera& c) {
  char text[160];
  std::snprintf(text, sizeof text, "%s at zoom %.2f, tilt %.0f, rotation %.0f", gesture.c_str(), c.zoom, c.tilt,
                c.rotation);
  return text;
}

}  // namespace

namespace {

// The finger tables: a gesture from a camera, and where the map point that
// a finger grabbed is on the screen when the gesture ends, against where
// that finger is.
class MapFingers : public MapGestures {
 protected:
  struct Finger {
    point from, to;
  };
  void SetUp() override {
    MapGestures::SetUp();
    Show();
    map->setSkyModelEnable(false);
  }
  void From(const FingerCamera& c) {
    map->setCameraDegree(0);
    map->setRotationDegree(0);
    map->setZoomLevel(c.zoom);
    map->setRotationDegree(c.rotation);
    map->setCameraDegree(c.tilt);
    Settle();
    ASSERT_NEAR(map->zoomLevel(), c.zoom, 1e-4);
  }
  // Plays `play` from camera `c` and answers how far (points) the point
  // grabbed at `f.from` ends from `f.to`.
  double Miss(const FingerCamera& c, Finger f, const std::function<void()>& play) {
    return MissOfAll(c, {f}, play);
  }
  // The same for several fingers at once: the farthest miss.
  double MissOfAll(const FingerCamera& c, const std::vector<Finger>& fingers, const std::function<void()>& play) {
    From(c);
    std::vector<QVMapPoint> grabbed;
    for (const Finger& f : fingers) grabbed.push_back(Under(f.from));
    play();
    ticks(1);  // the engine's camera takes the edits
    double worst = 0;
    for (std::size_t i = 0; i < fingers.size(); ++i) {
      const point now = map->pointForMapPoint(grabbed[i]);
      const double off = std::hypot(now.x - fingers[i].to.x, now.y - fingers[i].to.y);
      if (!(off <= worst)) worst = off;
    }
    return worst;
  }
  // One finger dragged along `f` in `moves` moves, one a frame, then held
  // there (it lifts still, so nothing glides); measured before it lifts.
  void Drag(Finger f, int moves) {
    using platform::ui::touch_phase;
    window->send_touches({{1, touch_phase::began, f.from}});
    ticks(1);
    for (int i = 1; i <= moves; ++i) {
      const double k = double(i) / moves;
      window->send_touches(
          {{1, touch_phase::moved, {f.from.x + (f.to.x - f.from.x) * k, f.from.y + (f.to.y - f.from.y) * k}}});
      ticks(1);
    }
    for (int i = 0; i < 4; ++i) {
      window->send_touches({{1, touch_phase::moved, f.to}});
      ticks(1);
    }
  }
  // Two fingers down at `a.from` and `b.from`, moved in a straight line to
  // their ends over `moves` frames, lifted there.
  void Move(Finger a, Finger b, int moves) {
    using platform::ui::touch_phase;
    window->send_touches({{1, touch_phase::began, a.from}, {2, touch_phase::began, b.from}});
    ticks(1);
    auto along = [](Finger f, double k) {
      return point{f.from.x + (f.to.x - f.from.x) * k, f.from.y + (f.to.y - f.from.y) * k};
    };
    for (int i = 1; i <= moves; ++i) {
      const double k = double(i) / moves;
      window->send_touches({{1, touch_phase::moved, along(a, k)}, {2, touch_phase::moved, along(b, k)}});
      ticks(1);
    }
    window->send_touches({{1, touch_phase::ended, a.to}, {2, touch_phase::ended, b.to}});
    ticks(1);
  }
  void Lift(point at) {
    window->send_touches({{1, platform::ui::touch_phase::ended, at}});
    Settle();
  }
  const point mid{187.5, 333.5};
};

// A pan keeps the grabbed point under the finger, on flat, turned and
// tilted maps, at whole zooms and between: slow (291 points in 90 moves,
// where every step's whole-pixel centre used to add up) and fast (6 moves).
struct PanRow {
  FingerCamera camera;
  int moves;
};

class MapPans : public MapFingers, public testing::WithParamInterface<std::vector<PanRow>> {};

TEST_P(MapPans, KeepTheGrabbedPointUnderTheFinger) {
  const Finger path{{70, 170}, {70 + 291 * 0.8, 170 + 291 * 0.6}};
  for (const PanRow& row : GetParam()) {
    SCOPED_TRACE(DescribeCamera(row.moves > 10 ? "slow pan" : "fast pan", row.camera));
    EXPECT_LE(Miss(row.camera, path, [&] { Drag(path, row.moves); }), 1);
    Lift(path.to);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fingers, MapPans,
    testing::Values(std::vector<PanRow>{{{18, 0, 0}, 90}, {{19, 0, 0}, 90}},
                    std::vector<PanRow>{{{15, 40, 35}, 90}, {{12.5, 0, 35}, 6}},
                    std::vector<PanRow>{{{12, 0, 0}, 6},
                                        {{15, 0, 0}, 6},
                                        {{17, 0, 0}, 6},
                                        {{18, 0, 0}, 6},
                                        {{19, 0, 0}, 6},
                                        {{17.5, 0, 0}, 6},
                                        {{15, 40, 35}, 6},
                                        {{18, 40, 35}, 6},
                                        {{13.3, 40, 0}, 6}}));

// Zooms about a point keep it where it is: a pinch about the map pivot (the
// middle of the view) from 50 to 150 points apart, or back at the top
// level; a double tap; a zoom by one and a half levels about a point. Each
// ends between whole levels somewhere in the tables.
const FingerCamera kZoomCameras[] = {{12, 0, 0},    {15, 0, 0},   {17, 0, 0},  {18, 0, 0},     {19, 0, 0},
                                     {12.5, 0, 0},  {17.5, 0, 0}, {15, 40, 35}, {12.5, 35, 50}, {13.3, 40, 0},
                                     {12, 0, 35},   {12, 40, 35}, {18, 40, 35}, {17.5, 40, 0}};

TEST_F(MapFingers, APinchKeepsThePointUnderTheFinger) {
  for (const FingerCamera& c : kZoomCameras) {
    const bool in = c.zoom + 1.6 <= map->maxZoomLevel();
    const double r0 = in ? 25 : 75, r1 = in ? 75 : 25;
    SCOPED_TRACE(DescribeCamera("pinch", c));
    EXPECT_LE(Miss(c, {{mid.x + r0, mid.y}, {mid.x + r1, mid.y}}, [&] { Touch().pinch(mid, r0, r1, 0.25); }), 1);
    Settle();
  }
}

TEST_F(MapFingers, AZoomAboutAPointKeepsItUnderTheFinger) {
  for (const FingerCamera& c : kZoomCameras) {
    if (c.zoom + 0.5 >= map->maxZoomLevel()) continue;
    {
      SCOPED_TRACE(DescribeCamera("double tap", c));
      const point at{120, 200};
      EXPECT_LE(Miss(c, {at, at}, [&] { Touch().double_tap(at); Settle(); }), 1);
    }
    {
      const double target = std::min(c.zoom + 1.5, map->maxZoomLevel());
      SCOPED_TRACE(DescribeCamera("zoom to " + std::to_string(target) + " about (80, 200)", c));
      const point at{80, 200};
      EXPECT_LE(Miss(c, {at, at}, [&] { map->setZoomLevel(target, at, false); }), 1);
    }
  }
}

// Two fingers turning about the middle of the view take the map with them,
// flat, turned and tilted, slow (90 frames) and fast (3 frames): both
// grabbed points end under their fingers. (On a tilted map the fingers'
// ground comes nearer or goes farther as they turn, so the map zooms with
// the turn; at the top level a turn that needs more magnification than the
// camera has slips, and is turned the other way here.)
struct TurnRow {
  FingerCamera camera;
  double seconds;
  double deg0 = 0, deg1 = 35;
};

TEST_F(MapFingers, ATurnKeepsTheGrabbedPointsUnderTheFingers) {
  const double r = 80;
  const TurnRow rows[] = {{{12, 0, 0}, 0.3},    {{18, 0, 0}, 0.3},     {{12.5, 0, 35}, 0.3},
                          {{19, 0, 0}, 0.3},    {{12, 40, 0}, 0.3},    {{15, 40, 35}, 1.5},
                          {{15, 40, 35}, 0.05}, {{17, 40, 0}, 0.3},    {{18, 40, 35}, 0.3},
                          {{19, 40, 35}, 0.3, 35, 0}, {{13.3, 40, 0}, 0.05}, {{17.5, 40, 35}, 0.3},
                          {{15, 40, 0}, 0.3, 60, 10}};
  for (const TurnRow& row : rows) {
    SCOPED_TRACE(DescribeCamera(row.seconds > 1 ? "slow turn" : row.seconds < 0.1 ? "fast turn" : "turn", row.camera) +
                 " from " + std::to_string(int(row.deg0)) + " to " + std::to_string(int(row.deg1)) + " degrees");
    auto at = [&](double deg, double side) {
      return point{mid.x + side * r * std::cos(deg * M_PI / 180), mid.y + side * r * std::sin(deg * M_PI / 180)};
    };
    const Finger first{at(row.deg0, -1), at(row.deg1, -1)}, second{at(row.deg0, 1), at(row.deg1, 1)};
    EXPECT_LE(
        MissOfAll(row.camera, {first, second}, [&] { Touch().rotate(mid, r, row.deg0, row.deg1, row.seconds); }), 1);
    // A flat map turns about the pivot, at its zoom.
    if (row.camera.tilt == 0) EXPECT_NEAR(map->zoomLevel(), row.camera.zoom, 1e-4);
    Settle();
  }
}

// Fingers spreading on any line through the middle of a tilted map (and
// spreading while they turn) keep the ground under them, as on a flat one.
struct TwoFingerRow {
  FingerCamera camera;
  double r0, r1, deg0, deg1;
  int moves = 24;
};

TEST_F(MapFingers, APinchOnATiltedMapKeepsTheGrabbedPointsUnderTheFingers) {
  const TwoFingerRow rows[] = {
      {{15, 40, 35}, 25, 75, 90, 90},  {{15, 0, 35}, 25, 75, 90, 90},   {{12, 40, 0}, 25, 75, 90, 90},
      {{18, 40, 35}, 75, 25, 90, 90},  {{13.3, 40, 0}, 25, 75, 50, 50}, {{17, 40, 35}, 75, 25, 130, 130},
      {{12, 0, 0}, 30, 90, 0, 35},     {{15, 40, 35}, 30, 90, 0, 35},   {{18, 40, 0}, 90, 40, 20, -30},
      {{12.5, 40, 35}, 30, 90, 90, 60}, {{15, 40, 35}, 25, 75, 90, 90, 3}, {{15, 40, 0}, 30, 90, 0, 35, 3},
      {{15, 0, 0}, 30, 90, 0, 35, 3},  {{16.5, 40, 35}, 90, 30, 35, 0, 3}};
  for (const TwoFingerRow& row : rows) {
    char what[96];
    std::snprintf(what, sizeof what, "fingers %.0f to %.0f apart, %.0f to %.0f degrees in %d moves", 2 * row.r0,
                  2 * row.r1, row.deg0, row.deg1, row.moves);
    SCOPED_TRACE(DescribeCamera(what, row.camera));
    auto at = [&](double r, double deg, double side) {
      return point{mid.x + side * r * std::cos(deg * M_PI / 180), mid.y + side * r * std::sin(deg * M_PI / 180)};
    };
    const Finger first{at(row.r0, row.deg0, -1), at(row.r1, row.deg1, -1)};
    const Finger second{at(row.r0, row.deg0, 1), at(row.r1, row.deg1, 1)};
    EXPECT_LE(MissOfAll(row.camera, {first, second}, [&] { Move(first, second, row.moves); }), 1);
    Settle();
  }
}

// Ctrl + wheel spreads a pinch about the cursor, and the pinched ground
// stays under it, flat or tilted.
TEST_F(MapFingers, CtrlWheelZoomsAboutTheCursor) {
  for (const FingerCamera& c : {FingerCamera{12, 0, 0}, FingerCamera{15, 40, 35}, FingerCamera{13.3, 40, 0}}) {
    SCOPED_TRACE(DescribeCamera("Ctrl + wheel", c));
    platform::ui::desktop_input mouse;
    mouse.set_bounds(window->bounds());
    const point cursor{150, 450};
    EXPECT_LE(Miss(c, Finger{cursor, cursor}, [&] {
      // Two steps: the fingers 1.41 times as far apart.
      for (int i = 0; i < 2 + platform::ui::desktop_input::kPinchQuietFrames + 2; ++i) {
        if (i < 2) mouse.wheel(1, cursor, true);
        for (const auto& e : mouse.take_frame()) window->send_touches(e);
        ticks(1);
      }
    }), 1);
    // The camera's magnification grows with the fingers' spread.
    EXPECT_NEAR(map->zoomLevel(), vx_projection_zoom_for_scale(vx_projection_scale_for_zoom(c.zoom) * std::sqrt(2.0)),
                1e-3);
    Settle();
  }
}

// A finger put down on a gliding map stops it under the finger, and that
// finger's lift is no tap (it came to stop the map, not to point at it).
TEST_F(MapGestures, AFingerPutDownOnAGlidingMapStopsItAndIsNoTap) {
  Show();
  using platform::ui::touch_phase;
  Touch().pan({100, 300}, {250, 300}, 0.25);  // a fling
  ticks(2);
  ASSERT_EQ(map->baseMapView()->animationCount(), 1u);  // gliding
  const point at{200, 400};
  const QVMapPoint held = Under(at);
  window->send_touches({{1, touch_phase::began, at}});
  for (int i = 0; i < 20; ++i) ticks(1);  // the finger rests (shorter than a long press)
  const point now = ScreenOf(held);
  EXPECT_LE(std::hypot(now.x - at.x, now.y - at.y), 1) << "the map ran on to " << now.x << ", " << now.y;
  EXPECT_EQ(map->baseMapView()->animationCount(), 0u);
  window->send_touches({{1, touch_phase::ended, at}});
  Touch().wait(0.5);
  Settle();
  // The glide's did-change came when the finger stopped it; no tap.
  EXPECT_EQ(transcript.log, (std::vector<std::string>{"will", "did"}));
  // The next touch is a tap again.
  transcript.log.clear();
  Touch().tap({150, 250}).wait(0.5);
  EXPECT_EQ(transcript.log, (std::vector<std::string>{"no pois", "tap"}));
}

// A mouse that reports many moves in one frame (a fast one, or a slow
// machine) moves the map once a frame, as a touchscreen's finger would: the
// frames drawn follow the ticks, not the moves, and the map point grabbed
// ends under the cursor.
TEST_F(MapGestures, ManyMouseMovesInOneTickDrawOneFrame) {
  Show();
  platform::ui::desktop_input mouse;
  mouse.set_bounds(window->bounds());
  int frames = 0;
  map->setRenderStageHook([&frames](QVES1Render&, int stage) { frames += stage == 5; });
  auto tick = [&] {
    for (const auto& e : mouse.take_frame()) window->send_touches(e);
    ticks(1);
  };
  point at{100, 200};
  const QVMapPoint grabbed = Under(at);
  mouse.mouse_down(platform::ui::mouse_button::left, at, false);
  tick();
  const int kTicks = 12, kMovesPerTick = 25;
  frames = 0;
  for (int t = 0; t < kTicks; ++t) {
    for (int m = 0; m < kMovesPerTick; ++m) {
      at = {at.x + 0.5, at.y + 0.75};
      mouse.mouse_move(at);
    }
    tick();
  }
  // The frame loop's own frame and the one the move draws at once.
  EXPECT_LE(frames, 2 * kTicks);
  for (int i = 0; i <= platform::ui::desktop_input::kStillFrames; ++i) tick();
  mouse.mouse_up(platform::ui::mouse_button::left, at);
  tick();
  Settle();
  const point now = ScreenOf(grabbed);
  EXPECT_LE(std::hypot(now.x - at.x, now.y - at.y), 1) << now.x << ", " << now.y << " for " << at.x << ", " << at.y;
}

// A pan's move draws its frame at once (the pins move with the map); the
// frame loop's own frame of that tick would show the same picture again, so
// a drag draws one frame a tick, and an animation still steps every tick.
TEST_F(MapGestures, DragDrawsOneFrameATick) {
  Show();
  platform::ui::desktop_input mouse;
  mouse.set_bounds(window->bounds());
  int frames = 0;
  map->setRenderStageHook([&frames](QVES1Render&, int stage) { frames += stage == 5; });
  auto tick = [&] {
    for (const auto& e : mouse.take_frame()) window->send_touches(e);
    ticks(1);
  };
  point at{100, 200};
  const QVMapPoint grabbed = Under(at);
  mouse.mouse_down(platform::ui::mouse_button::left, at, false);
  tick();
  // Past the pan's start.
  for (int i = 0; i < 4; ++i) {
    at = {at.x + 6, at.y + 4};
    mouse.mouse_move(at);
    tick();
  }
  const int kTicks = 12;
  frames = 0;
  for (int t = 0; t < kTicks; ++t) {
    at = {at.x + 3, at.y + 2};
    mouse.mouse_move(at);
    tick();
  }
  EXPECT_EQ(frames, kTicks);
  for (int i = 0; i <= platform::ui::desktop_input::kStillFrames; ++i) tick();
  mouse.mouse_up(platform::ui::mouse_button::left, at);
  tick();
  Settle();
  const point now = ScreenOf(grabbed);
  EXPECT_LE(std::hypot(now.x - at.x, now.y - at.y), 1) << now.x << ", " << now.y << " for " << at.x << ", " << at.y;
  // A zoom animation: a frame every tick while it runs.
  map->setZoomLevel(map->zoomLevel() + 1, true);
  frames = 0;
  for (int t = 0; t < 6; ++t) ticks(1);
  EXPECT_EQ(frames, 6);
}

}  // namespace
