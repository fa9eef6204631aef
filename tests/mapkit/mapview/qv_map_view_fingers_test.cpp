// Fingers anywhere on the screen: two fingers, one finger and double taps
// hold the ground they went down on wherever they are, at any zoom,
// rotation and tilt (the sky mode included), checked on every frame the
// engine draws; the sky above the horizon has no ground; and camera input
// that is no number changes nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "mapengine/render/camera/vx_projection.hpp"
#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapkit/mapview/internal/qv_map_view_access.hpp"
#include "mapkit/mapview/qv_map_view.hpp"
#include "platform/ui/touch_script.hpp"
#include "platform/ui/window.hpp"
#include "tests/mapkit/mapview/map_view_test_fixture.hpp"

namespace map_fingers_test {

using map_view_test::MapViewTest;
using platform::ui::point;
using platform::ui::recognizer_state;
using platform::ui::touch_phase;
using M = QVMapViewDelegateMethod;

constexpr double kW = 375, kH = 667, kScale = 2;
constexpr double kWorld = 268435456.0;

// The property suites draw every frame of every gesture in software. Under
// ThreadSanitizer, which runs these suites again to look for races, not for
// misses, a quarter of the gestures is enough and keeps them within their
// time-out on a small machine; the other builds run them all.
#if defined(__SANITIZE_THREAD__)
constexpr int kGestureShare = 4;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr int kGestureShare = 4;
#else
constexpr int kGestureShare = 1;
#endif
#else
constexpr int kGestureShare = 1;
#endif

class Notices : public QVMapViewDelegate {
 public:
  bool respondsTo(M m) const override { return m != M::didTouchPois; }
  void regionWillChangeAnimated(QVMapView&, bool) override { log.push_back("will"); }
  void regionDidChangeAnimated(QVMapView&, bool) override { log.push_back("did"); }
  void didSingleTappedAtCoordinate(QVMapView&, CLLocationCoordinate2D c) override {
    log.push_back("tap");
    at = c;
  }
  void didLongPressedAtCoordinate(QVMapView&, CLLocationCoordinate2D c) override {
    log.push_back("long press");
    at = c;
  }
  long count(const char* what) const { return std::count(log.begin(), log.end(), std::string(what)); }
  std::vector<std::string> log;
  CLLocationCoordinate2D at{};
};

// A camera to start a gesture from; a tilt of 65 is the sky mode's (drawn
// with the tilt of its whole level from zoom 16 on).
struct Camera {
  double zoom, rotation, tilt;
};

std::string Describe(const Camera& c) {
  char text[96];
  std::snprintf(text, sizeof text, "zoom %.3f, rotation %.1f, tilt %.0f", c.zoom, c.rotation, c.tilt);
  return text;
}

class MapFingersEverywhere : public MapViewTest {
 protected:
  void SetUp() override {
    MapViewTest::SetUp();
    ShowMapView({0, 0, kW, kH}, map, window, &notices);
    map->setSkyModelEnable(true);
  }
  void TearDown() override {
    if (map) map->setDelegate(nullptr);
    map.reset();
    window.reset();
    MapViewTest::TearDown();
  }
  void Settle() {
    for (int i = 0; i < 120 && map->baseMapView()->animationCount() > 0; ++i) ticks(1);
    ticks(1);
  }
  const MapState& Drawn() { return *vx_mapengine_get_mapstate(map->render()->mapEngine()); }
  // The camera put straight into the working projection and drawn.
  void From(const Camera& c, QVMapPoint centre = QVMapPointForCoordinate({10, 20})) {
    vx_projection* p = map->render()->projection();
    map->baseMapView()->setZoomLevelWithProjection(p, static_cast<float>(c.zoom));
    vx_projection_set_mapangle(p, static_cast<float>(c.rotation));
    vx_projection_set_cameraHeaderAngle(p, static_cast<float>(c.tilt));
    vx_projection_set_geocenter(p, static_cast<int>(centre.x), static_cast<int>(centre.y));
    // A frame now draws the camera.
    map->baseMapView()->resumeFrequency();
    map->baseMapView()->drawView();
    notices.log.clear();
  }
  // Where a ground point is drawn on the screen, unrounded.
  std::optional<point> ScreenOf(QVMapPoint m) {
    const MapState& s = Drawn();
    double wx = 0, wy = 0;
    const double rw = static_cast<double>(s.referenceRect.width), rh = static_cast<double>(s.referenceRect.height);
    if (!s.GetWinWithGLDouble((m.x - static_cast<double>(s.referenceRect.x)) / rw,
                              (m.y - static_cast<double>(s.referenceRect.y)) / rh, &wx, &wy))
      return std::nullopt;
    return point{wx / kScale, wy / kScale};
  }
  double Miss(QVMapPoint grabbed, point finger) {
    const std::optional<point> s = ScreenOf(grabbed);
    return s ? std::hypot(s->x - finger.x, s->y - finger.y) : HUGE_VAL;
  }
  std::optional<QVMapPoint> Ground(point p) { return QVMapViewAccess::exactGroundPointForPoint(*map, p); }
  // The first view row with ground drawn on it (below the sky).
  double HorizonRow() {
    const MapState& s = Drawn();
    return s.sky != 0 ? s.effViewportY / kScale : 0;
  }
  // The view reaches past the world's edge, where the engine holds the
  // camera inside the world and nothing can follow a finger.
  bool AtTheWorldsEdge() {
    const MapState& s = Drawn();
    const double m = kWorld / 64;
    return s.visibleRect.x < m || s.visibleRect.y < m || s.visibleRect.x + s.visibleRect.width > kWorld - m ||
           s.visibleRect.y + s.visibleRect.height > kWorld - m;
  }
  // In the sky mode each whole level draws a tilt and field of view of its
  // own, so the picture jumps where a zoom crosses one: spreads of the
  // fingers there that neither level's camera holds leave the camera at
  // the level's edge.
  bool AtASkyLevelsEdge() {
    const double z = map->zoomLevel();
    return Drawn().sky != 0 && (std::fabs(z - std::round(z)) < 2e-4);
  }
  // The zoom that would show the grabbed pair as far apart as the fingers
  // are, seen with the camera drawn.
  double ZoomNeeded(QVMapPoint ga, QVMapPoint gb, point a, point b) {
    const std::optional<QVMapPoint> ua = Ground(a), ub = Ground(b);
    if (!ua || !ub) return std::nan("");
    const double factor = std::hypot(ua->x - ub->x, ua->y - ub->y) / std::hypot(ga.x - gb.x, ga.y - gb.y);
    return vx_projection_zoom_for_scale(vx_projection_scale_for_zoom(map->zoomLevel()) * factor);
  }
  // That zoom lies at or past the zoom limits: no camera holds both.
  bool NeedsAZoomPastTheLimits(QVMapPoint ga, QVMapPoint gb, point a, point b) {
    const double z = ZoomNeeded(ga, gb, a, b);
    return !(z > map->minZoomLevel() + 1e-3 && z < map->maxZoomLevel() - 1e-3);
  }
  static bool Active(const std::shared_ptr<platform::ui::gesture_recognizer>& r) {
    return r->state() == recognizer_state::began || r->state() == recognizer_state::changed;
  }
  // Touches, then a frame (none for touches that move nothing).
  void Send(const std::vector<platform::ui::touch_input>& e, bool frame = true) {
    window->send_touches(e);
    if (frame) ticks(1);
  }

  Notices notices;
  QVMapView::ptr map;
  platform::ui::window::ptr window;
};

// Two fingers from (a0, b0): each frame `path(k)` (k from 0 to 1 over
// `moves` frames) gives where they are; answers the farthest that either
// grabbed ground point was drawn from its finger on a frame where a pinch
// or turn ran (nothing when no frame was checked), and counts the frames.
// Frames at a sky level's edge (where the tilt drawn jumps and no camera
// holds both points) are counted apart, with their own farthest miss.
struct PairRun {
  double worst = 0, edgeWorst = 0;
  int checked = 0, skipped = 0, edges = 0;
  bool pulled = false;
};

class TwoFingers : public MapFingersEverywhere {
 protected:
  PairRun Play(point a0, point b0, int moves, const std::function<std::pair<point, point>(double)>& path) {
    PairRun run;
    const std::optional<QVMapPoint> ga = Ground(a0), gb = Ground(b0);
    Send({{1, touch_phase::began, a0}, {2, touch_phase::began, b0}}, false);
    point a = a0, b = b0;
    float tilt = Drawn().tilt;
    for (int i = 1; i <= moves; ++i) {
      std::tie(a, b) = path(double(i) / moves);
      Send({{1, touch_phase::moved, a}, {2, touch_phase::moved, b}});
      run.pulled = run.pulled || Active(map->pullGestureRecognizer());
      const bool tiltChanged = Drawn().tilt != tilt;
      tilt = Drawn().tilt;
      if (!Active(map->zoomPinchGestureRecognizer()) && !Active(map->rotateGestureRecognizer())) continue;
      if (!ga || !gb || NeedsAZoomPastTheLimits(*ga, *gb, a, b) || AtTheWorldsEdge() ||
          std::min(a.y, b.y) < HorizonRow() + 1) {
        ++run.skipped;
        continue;
      }
      const double off = std::max(Miss(*ga, a), Miss(*gb, b));
      // In the sky mode, a zoom still needed on another level than the one
      // drawn: the camera stopped where the tilt jumps.
      // Or the tilt drawn changed on this frame (a level crossed).
      const bool crossing = (Drawn().sky != 0 && std::floor(ZoomNeeded(*ga, *gb, a, b)) != std::floor(map->zoomLevel())) ||
                            tiltChanged;
      if (AtASkyLevelsEdge() || crossing) {
        ++run.edges;
        run.edgeWorst = std::max(run.edgeWorst, off);
        continue;
      }
      ++run.checked;
      run.worst = std::max(run.worst, off);
    }
    Send({{1, touch_phase::ended, a}, {2, touch_phase::ended, b}}, false);
    return run;
  }
  // A straight two-finger move from (a0, b0) to (a1, b1).
  PairRun Straight(point a0, point b0, point a1, point b1, int moves = 12) {
    return Play(a0, b0, moves, [&](double k) {
      return std::pair{point{a0.x + (a1.x - a0.x) * k, a0.y + (a1.y - a0.y) * k},
                       point{b0.x + (b1.x - b0.x) * k, b0.y + (b1.y - b0.y) * k}};
    });
  }
  // Two fingers `radius` from `centre`, turning from 0 to `degrees`.
  PairRun Turn(point centre, double radius, double degrees, int moves = 12) {
    auto at = [&](double deg, double side) {
      return point{centre.x + side * radius * std::cos(deg * M_PI / 180),
                   centre.y + side * radius * std::sin(deg * M_PI / 180)};
    };
    return Play(at(0, -1), at(0, 1), moves, [&](double k) { return std::pair{at(degrees * k, -1), at(degrees * k, 1)}; });
  }
};

// The gestures of the figures: away from the middle of the view a
// turn, a pinch and fingers moving together while they spread, flat,
// tilted and in the sky mode.
TEST_F(TwoFingers, AwayFromTheMiddleTheGroundStaysUnderBothFingers) {
  struct Row {
    const char* what;
    Camera camera;
    std::function<PairRun()> play;
  };
  const Row rows[] = {
      {"35 degree turn about (120, 480)", {12, 0, 0}, [&] { return Turn({120, 480}, 80, 35); }},
      {"x2 pinch about (100, 200)", {12, 0, 0}, [&] { return Straight({60, 200}, {140, 200}, {20, 200}, {180, 200}); }},
      {"x2 pinch about (280, 560)", {12, 0, 0},
       [&] { return Straight({240, 560}, {320, 560}, {200, 560}, {360, 560}); }},
      {"x2 pinch about (100, 200), tilted", {15, 30, 40},
       [&] { return Straight({60, 200}, {140, 200}, {20, 200}, {180, 200}); }},
      {"x2 pinch about (280, 560), sky", {17.4, 0, 65},
       [&] { return Straight({240, 560}, {320, 560}, {200, 560}, {360, 560}); }},
      {"35 degree turn about (120, 480), sky", {18.2, 20, 65}, [&] { return Turn({120, 480}, 80, 35); }},
      {"fingers moving down together while spreading", {12, 0, 0},
       [&] { return Straight({150, 250}, {230, 250}, {100, 400}, {280, 400}); }},
      {"fingers moving down together while spreading, tilted", {15.5, 300, 40},
       [&] { return Straight({150, 350}, {230, 350}, {100, 480}, {280, 480}); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.what) + " at " + Describe(row.camera));
    From(row.camera);
    const PairRun run = row.play();
    Settle();
    std::printf("%s at %s: grabbed points at most %.2f pt from the fingers over %d frames", row.what,
                Describe(row.camera).c_str(), run.worst, run.checked);
    if (run.edges > 0) std::printf(" (%d at a sky level's edge, %.2f pt)", run.edges, run.edgeWorst);
    std::printf("\n");
    EXPECT_GT(run.checked, 4);
    EXPECT_LE(run.worst, 1);
    EXPECT_EQ(notices.count("will"), notices.count("did"));
  }
}

// Seeded random gestures over the whole view, edges and corners included:
// two fingers pinching, turning, both, and both while their middle moves;
// one finger panning; double taps. On every frame drawn while a gesture
// runs, the grabbed ground is within 1 pt of its finger.
class FingersEverywhere : public TwoFingers {
 protected:
  std::mt19937 rng{20261226};
  double Uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }
  bool Chance(double p) { return Uniform(0, 1) < p; }
  Camera RandomCamera() {
    Camera c;
    c.zoom = Chance(0.4) ? std::floor(Uniform(3, 20)) : Uniform(3, 19);
    c.zoom = std::min(c.zoom, 19.0);
    c.rotation = Uniform(0, 360);
    const int tilt = std::uniform_int_distribution<int>(0, 2)(rng);
    c.tilt = tilt == 0 ? 0 : tilt == 1 ? 40 : 65;
    if (c.tilt == 65 && c.zoom < 16) c.zoom = Chance(0.4) ? std::floor(Uniform(16, 20)) : Uniform(16, 19);
    c.zoom = std::min(c.zoom, 19.0);
    return c;
  }
  // A point anywhere on the ground shown: often on an edge or in a corner.
  point RandomPoint(double top) {
    point p{Uniform(0, kW - 0.01), Uniform(top, kH - 0.01)};
    // The view's edges: its bounds hold x and y below the width and height.
    if (Chance(0.15)) p.x = Chance(0.5) ? 0 : kW - 0.01;
    if (Chance(0.15)) p.y = Chance(0.5) ? top : kH - 0.01;
    return p;
  }
  static bool Inside(point p, double top) { return p.x >= 0 && p.x < kW && p.y >= top && p.y < kH; }
  // Not on the map's own controls (the compass, the logo, the scale bar),
  // which take their touches themselves.
  bool OnTheMap(point p) {
    for (platform::ui::view* v : {static_cast<platform::ui::view*>(map->compassView().get()),
                                  static_cast<platform::ui::view*>(map->logoImageView().get()),
                                  static_cast<platform::ui::view*>(map->scaleView().get())}) {
      if (v == nullptr || v->hidden()) continue;
      const platform::ui::rect f = v->convert_rect_to(v->bounds(), map.get());
      if (p.x >= f.min_x() - 10 && p.x <= f.max_x() + 10 && p.y >= f.min_y() - 10 && p.y <= f.max_y() + 10)
        return false;
    }
    return true;
  }
  QVMapPoint RandomCentre() { return QVMapPointForCoordinate({Uniform(-5, 25), Uniform(0, 40)}); }
};

// Each kind of gesture is a suite of its own, so that they run side by
// side; each prints its figures and its run time.
using FingersEverywhereTwoFingers = FingersEverywhere;
using FingersEverywherePans = FingersEverywhere;
using FingersEverywhereDoubleTaps = FingersEverywhere;

TEST_F(FingersEverywhereTwoFingers, TheGrabbedGroundFollowsBothFingersOnEveryFrame) {
  const int kPairs = 1300 / kGestureShare;
  const auto started = std::chrono::steady_clock::now();
  int pairs = 0, pairFrames = 0, pairSkipped = 0, pairEdges = 0, pulls = 0;
  double pairWorst = 0, edgeWorst = 0;
  while (pairs < kPairs) {
    const Camera camera = RandomCamera();
    From(camera, RandomCentre());
    const double top = HorizonRow() + 20;
    // pinch, turn, both, both with the middle moving
    const int kind = std::uniform_int_distribution<int>(0, 3)(rng);
    const point a0 = RandomPoint(top);
    const double len = Uniform(50, 320), dir = Uniform(0, 2 * M_PI);
    const point b0{a0.x + len * std::cos(dir), a0.y + len * std::sin(dir)};
    const double spread = kind == 1 ? 1 : Uniform(0.5, 1.9);
    const double turn = kind == 0 ? 0 : (Chance(0.5) ? -1 : 1) * Uniform(20, 70) * M_PI / 180;
    const double shift = kind == 3 ? Uniform(20, 90) : 0, shiftDir = Uniform(0, 2 * M_PI);
    // The pinch or the turn begins before the middle moves (or two fingers
    // moving together would tilt the map instead).
    if (!Inside(b0, top) || !OnTheMap(a0) || !OnTheMap(b0) || (kind != 1 && std::fabs(spread - 1) * len < 40))
      continue;
    const point m0{(a0.x + b0.x) / 2, (a0.y + b0.y) / 2}, h0{(b0.x - a0.x) / 2, (b0.y - a0.y) / 2};
    auto at = [&](double k) {
      const double s = 1 + (spread - 1) * k, t = turn * k, d = shift * std::clamp((k - 0.35) / 0.65, 0.0, 1.0);
      const point h{s * (h0.x * std::cos(t) - h0.y * std::sin(t)), s * (h0.x * std::sin(t) + h0.y * std::cos(t))};
      const point m{m0.x + d * std::cos(shiftDir), m0.y + d * std::sin(shiftDir)};
      return std::pair{point{m.x - h.x, m.y - h.y}, point{m.x + h.x, m.y + h.y}};
    };
    const int moves = std::uniform_int_distribution<int>(2, 6)(rng);
    bool inside = true;
    for (int i = 1; i <= moves && inside; ++i) {
      const auto [a, b] = at(double(i) / moves);
      inside = Inside(a, top) && Inside(b, top);
    }
    if (!inside) continue;
    ++pairs;
    SCOPED_TRACE("two fingers from (" + std::to_string(a0.x) + ", " + std::to_string(a0.y) + ") and (" +
                 std::to_string(b0.x) + ", " + std::to_string(b0.y) + "), spread x" + std::to_string(spread) + ", turn " +
                 std::to_string(turn * 180 / M_PI) + ", shift " + std::to_string(shift) + " to " +
                 std::to_string(shiftDir * 180 / M_PI) + " in " + std::to_string(moves) + " moves at " + Describe(camera));
    const PairRun run = Play(a0, b0, moves, at);
    pulls += run.pulled;
    pairFrames += run.checked;
    pairSkipped += run.skipped;
    pairEdges += run.edges;
    edgeWorst = std::max(edgeWorst, run.edgeWorst);
    pairWorst = std::max(pairWorst, run.worst);
    EXPECT_LE(run.worst, 1);
  }
  std::printf(
      "%d two-finger gestures: %d frames within %.3f pt (%d at a zoom limit, the world's edge or the horizon, "
      "%d at a sky level's edge within %.3f pt); %.1f s\n",
      pairs, pairFrames, pairWorst, pairSkipped, pairEdges, edgeWorst,
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  // The skipped frames stay a small part, and the fingers pinched or
  // turned (two fingers moving together would have tilted instead).
  EXPECT_GT(pairFrames, 4 * (pairSkipped + pairEdges));
  EXPECT_EQ(pulls, 0);
  EXPECT_EQ(notices.count("will"), notices.count("did"));
}

TEST_F(FingersEverywherePans, TheGrabbedGroundFollowsTheFingerOnEveryFrame) {
  const int kPans = 600 / kGestureShare;
  const auto started = std::chrono::steady_clock::now();
  int pans = 0, panFrames = 0, panSkipped = 0;
  double panWorst = 0;
  while (pans < kPans) {
    const Camera camera = RandomCamera();
    From(camera, RandomCentre());
    const double top = HorizonRow() + 20;
    const point a0 = RandomPoint(top);
    const double len = Uniform(15, 320), dir = Uniform(0, 2 * M_PI);
    const point a1{a0.x + len * std::cos(dir), a0.y + len * std::sin(dir)};
    if (!Inside(a1, top) || !OnTheMap(a0)) continue;
    ++pans;
    SCOPED_TRACE("pan from (" + std::to_string(a0.x) + ", " + std::to_string(a0.y) + ") to (" +
                 std::to_string(a1.x) + ", " + std::to_string(a1.y) + ") at " + Describe(camera));
    const std::optional<QVMapPoint> grabbed = Ground(a0);
    ASSERT_TRUE(grabbed) << "top " << top << " now " << HorizonRow() << " zoom " << Drawn().zoom << " tilt " << Drawn().tilt;
    Send({{1, touch_phase::began, a0}}, false);
    const int moves = std::uniform_int_distribution<int>(2, 6)(rng);
    point a = a0;
    for (int i = 1; i <= moves + 1; ++i) {  // a still frame at the end: no glide
      const double k = std::min(1.0, double(i) / moves);
      a = {a0.x + (a1.x - a0.x) * k, a0.y + (a1.y - a0.y) * k};
      Send({{1, touch_phase::moved, a}});
      if (!Active(map->panGestureRecognizer())) continue;
      if (AtTheWorldsEdge()) {
        ++panSkipped;
        continue;
      }
      ++panFrames;
      const double off = Miss(*grabbed, a);
      panWorst = std::max(panWorst, off);
      EXPECT_LE(off, 1) << "frame " << i;
    }
    Send({{1, touch_phase::ended, a}}, false);
    ASSERT_EQ(map->baseMapView()->animationCount(), 0u);
  }
  std::printf("%d pans: %d frames within %.3f pt (%d at the world's edge); %.1f s\n", pans, panFrames, panWorst,
              panSkipped, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  EXPECT_GT(panFrames, 4 * panSkipped);
  EXPECT_EQ(notices.count("will"), notices.count("did"));
}

TEST_F(FingersEverywhereDoubleTaps, TheTappedGroundStaysUnderTheFingerOnEveryFrame) {
  const int kDoubleTaps = 100 / kGestureShare;
  const auto started = std::chrono::steady_clock::now();
  int taps = 0, tapFrames = 0, tapSkipped = 0;
  double tapWorst = 0;
  while (taps < kDoubleTaps) {
    Camera camera = RandomCamera();
    camera.zoom = std::min(camera.zoom, 18.9);
    From(camera, RandomCentre());
    const point p = RandomPoint(HorizonRow() + 20);
    if (!OnTheMap(p)) continue;
    ++taps;
    SCOPED_TRACE("double tap at (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ") at " + Describe(camera));
    const std::optional<QVMapPoint> grabbed = Ground(p);
    ASSERT_TRUE(grabbed);
    platform::ui::touch_script(*window).double_tap(p);
    ASSERT_GT(map->baseMapView()->animationCount(), 0u);
    for (int i = 0; i < 60 && map->baseMapView()->animationCount() > 0; ++i) {
      ticks(1);
      // The edge of the world, or a point that a level's own sky tilt puts
      // above its horizon: nothing can hold it there.
      if (AtTheWorldsEdge() || p.y < HorizonRow() + 1) {
        ++tapSkipped;
        continue;
      }
      ++tapFrames;
      const double off = Miss(*grabbed, p);
      tapWorst = std::max(tapWorst, off);
      EXPECT_LE(off, 1) << "frame " << i;
    }
    EXPECT_NEAR(map->zoomLevel(), std::min(std::round(camera.zoom + 1), map->maxZoomLevel()), 1e-3);
    Settle();
  }
  std::printf("%d double taps: %d frames within %.3f pt (%d at the world's edge or the horizon); %.1f s\n", taps, tapFrames,
              tapWorst, tapSkipped, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  EXPECT_GT(tapFrames, 4 * tapSkipped);
  EXPECT_EQ(notices.count("will"), notices.count("did"));
}

// In the sky mode a zoom about a point that crosses a whole level (whose
// camera draws its own tilt) keeps the point under the finger.
TEST_F(MapFingersEverywhere, InTheSkyModeAZoomAcrossALevelKeepsThePointUnderTheFinger) {
  const point at{100, 500};
  struct Row {
    const char* what;
    std::function<void()> zoom;
  };
  const Row rows[] = {
      {"double tap from 17.6 (to 19)", [&] { platform::ui::touch_script(*window).double_tap(at); }},
      {"zoom about the point to 18.4", [&] { map->setZoomLevel(18.4, at, false); }},
      {"animated zoom about the point to 18.4", [&] { map->setZoomLevel(18.4, at, true); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    From({17.6, 30, 65});
    ASSERT_FLOAT_EQ(Drawn().tilt, 54);
    const std::optional<QVMapPoint> grabbed = Ground(at);
    ASSERT_TRUE(grabbed);
    row.zoom();
    double worst = Miss(*grabbed, at);
    for (int i = 0; i < 40 && map->baseMapView()->animationCount() > 0; ++i) {
      ticks(1);
      worst = std::max(worst, Miss(*grabbed, at));
    }
    ticks(1);
    worst = std::max(worst, Miss(*grabbed, at));
    EXPECT_GT(map->zoomLevel(), 18);
    EXPECT_GE(Drawn().tilt, 57);  // the level's own tilt
    std::printf("sky mode, %s: the point at most %.2f pt from the finger\n", row.what, worst);
    EXPECT_LE(worst, 1);
    Settle();
    EXPECT_EQ(notices.count("will"), notices.count("did"));
  }
}

// A point above the horizon (the sky drawn over a tilted map) has no
// ground: a tap or a long press there reports no place, a conversion gives
// the ground of the horizon row under it (in front of the viewer, never
// behind), and gestures starting there move the map as a drag or a pinch
// about the anchor would, never to a place behind the eye.
TEST_F(MapFingersEverywhere, TheSkyHasNoGround) {
  From({19, 0, 65});
  const double horizon = HorizonRow();
  ASSERT_GT(horizon, 60);
  const point sky{187.5, horizon / 2}, below{187.5, horizon + 2};
  EXPECT_FALSE(Ground(sky));
  // The conversion: the horizon row's ground, drawn on that row.
  const CLLocationCoordinate2D c = map->convertPoint(sky, map.get());
  const std::optional<point> drawn = ScreenOf(QVMapPointForCoordinate(c));
  ASSERT_TRUE(drawn);
  EXPECT_NEAR(drawn->x, sky.x, 2);
  EXPECT_NEAR(drawn->y, horizon, 2);
  // Taps and presses on the sky report nothing; on the ground they do.
  platform::ui::touch_script(*window).tap(sky).wait(0.5).long_press(sky, 0.8);
  EXPECT_EQ(notices.count("tap") + notices.count("long press"), 0);
  platform::ui::touch_script(*window).tap(below).wait(0.5);
  EXPECT_EQ(notices.count("tap"), 1);
  // A drag that starts on the sky moves the map by the finger's travel
  // beside the anchor, not by kilometres.
  From({19, 0, 65});
  const point mid{kW / 2, kH / 2};
  const std::optional<QVMapPoint> middle = Ground(mid);
  ASSERT_TRUE(middle);
  Send({{1, touch_phase::began, sky}});
  for (int i = 1; i <= 10; ++i) Send({{1, touch_phase::moved, {sky.x + 3 * i, sky.y + 4 * i}}});
  Send({{1, touch_phase::moved, {sky.x + 30, sky.y + 40}}});
  Send({{1, touch_phase::ended, {sky.x + 30, sky.y + 40}}});
  Settle();
  const std::optional<point> moved = ScreenOf(*middle);
  ASSERT_TRUE(moved);
  EXPECT_NEAR(moved->x, mid.x + 30, 2);
  EXPECT_NEAR(moved->y, mid.y + 40, 2);
  // Two fingers, one on the sky: the pinch zooms about the anchor.
  From({18.5, 0, 65});
  const std::optional<QVMapPoint> anchor = Ground(mid);
  ASSERT_TRUE(anchor);
  const double zoom = map->zoomLevel();
  Send({{1, touch_phase::began, sky}, {2, touch_phase::began, {187.5, 500}}});
  for (int i = 1; i <= 6; ++i) Send({{1, touch_phase::moved, {187.5, sky.y - 3 * i}}, {2, touch_phase::moved, {187.5, 500.0 + 10 * i}}});
  Send({{1, touch_phase::ended, {187.5, sky.y - 18}}, {2, touch_phase::ended, {187.5, 560}}});
  Settle();
  EXPECT_GT(map->zoomLevel(), zoom);
  const std::optional<point> kept = ScreenOf(*anchor);
  ASSERT_TRUE(kept);
  EXPECT_NEAR(kept->x, mid.x, 1.5);
  EXPECT_NEAR(kept->y, mid.y, 1.5);
  EXPECT_EQ(notices.count("will"), notices.count("did"));
}

// Camera input that is no number, infinite, a negative span or a latitude
// past a pole, through every public setter: the camera stays (and nothing
// is said to the delegate) or the value is clamped, and every will-change
// has its did-change, also for animations of no finite duration.
TEST_F(MapFingersEverywhere, BadCameraInputChangesNothingOrIsClamped) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Row {
    const char* what;
    std::function<void(QVMapView&)> set;
    // Empty: the camera must stay as it was, with no notice.
    std::function<void(QVMapView&)> check;
  };
  const auto north = [](QVMapView& m) { EXPECT_GT(m.centerCoordinate().latitude, 60); };
  const auto south = [](QVMapView& m) { EXPECT_LT(m.centerCoordinate().latitude, -60); };
  const QVMapStatus good({10, 20}, 12, 30, 20, {0.5, 0.5});
  auto status = [&](auto edit) {
    QVMapStatus s = good;
    edit(s);
    return s;
  };
  const std::vector<QVMapStatus> badStatuses = {
      status([&](QVMapStatus& s) { s.centerCoordinate.latitude = nan; }),
      status([&](QVMapStatus& s) { s.centerCoordinate.longitude = inf; }),
      status([&](QVMapStatus& s) { s.zoomLevel = nan; }),
      status([&](QVMapStatus& s) { s.rotationDegree = inf; }),
      status([&](QVMapStatus& s) { s.cameraDegree = nan; }),
  };
  std::vector<Row> rows = {
      {"centre NaN latitude", [&](QVMapView& m) { m.setCenterCoordinate({nan, 20}); }, {}},
      {"centre NaN longitude", [&](QVMapView& m) { m.setCenterCoordinate({10, nan}); }, {}},
      {"centre infinite latitude", [&](QVMapView& m) { m.setCenterCoordinate({inf, 20}, true); }, {}},
      {"centre infinite longitude", [&](QVMapView& m) { m.setCenterCoordinate({10, -inf}); }, {}},
      {"centre latitude 91", [&](QVMapView& m) { m.setCenterCoordinate({91, 20}); }, north},
      {"centre latitude 95", [&](QVMapView& m) { m.setCenterCoordinate({95, 20}); }, north},
      {"centre latitude -95", [&](QVMapView& m) { m.setCenterCoordinate({-95, 20}, true); }, south},
      {"region NaN centre", [&](QVMapView& m) { m.setRegion({{nan, 20}, {1, 1}}); }, {}},
      {"region infinite centre", [&](QVMapView& m) { m.setRegion({{10, inf}, {1, 1}}, true); }, {}},
      {"region NaN span", [&](QVMapView& m) { m.setRegion({{10, 20}, {nan, 1}}); }, {}},
      {"region infinite span", [&](QVMapView& m) { m.setRegion({{10, 20}, {1, inf}}); }, {}},
      {"region negative span", [&](QVMapView& m) { m.setRegion({{10, 20}, {-1, 1}}); }, {}},
      {"region past the pole", [&](QVMapView& m) { m.setRegion({{95, 20}, {2, 2}}); }, north},
      {"visible map rect NaN origin", [&](QVMapView& m) { m.setVisibleMapRect({{nan, 1e8}, {1e5, 1e5}}); }, {}},
      {"visible map rect infinite size", [&](QVMapView& m) { m.setVisibleMapRect({{1e8, 1e8}, {inf, 1e5}}); }, {}},
      {"visible map rect negative size",
       [&](QVMapView& m) { m.setVisibleMapRect({{1e8, 1e8}, {-1e5, 1e5}}, {10, 10, 10, 10}, true); }, {}},
      {"coordinates all NaN", [&](QVMapView& m) { m.showCoordinates({{nan, nan}, {nan, 1}}, false); }, {}},
      {"coordinates, one NaN",
       [&](QVMapView& m) { m.showCoordinates({{10, 20}, {nan, nan}, {10.01, 20.01}}, false); },
       [](QVMapView& m) { EXPECT_GT(m.zoomLevel(), 12); }},
      {"zoom NaN", [&](QVMapView& m) { m.setZoomLevel(nan); }, {}},
      {"zoom infinite", [&](QVMapView& m) { m.setZoomLevel(inf, true); }, {}},
      {"zoom minus infinity", [&](QVMapView& m) { m.setZoomLevel(-inf); }, {}},
      {"zoom 25", [&](QVMapView& m) { m.setZoomLevel(25); }, [](QVMapView& m) { EXPECT_EQ(m.zoomLevel(), 19); }},
      {"zoom 1", [&](QVMapView& m) { m.setZoomLevel(1); }, [](QVMapView& m) { EXPECT_EQ(m.zoomLevel(), 3); }},
      {"zoom NaN at a point", [&](QVMapView& m) { m.setZoomLevel(nan, {100, 100}, true); }, {}},
      {"zoom at a NaN point", [&](QVMapView& m) { m.setZoomLevel(14, {nan, 100}, false); }, {}},
      {"rotation NaN", [&](QVMapView& m) { m.setRotationDegree(nan); }, {}},
      {"rotation infinite", [&](QVMapView& m) { m.setRotationDegree(inf, true, 0.3); }, {}},
      {"tilt NaN", [&](QVMapView& m) { m.setCameraDegree(nan); }, {}},
      {"tilt minus infinity", [&](QVMapView& m) { m.setCameraDegree(-inf, true, 0.3); }, {}},
      {"tilt 80", [&](QVMapView& m) { m.setCameraDegree(80); },
       [](QVMapView& m) { EXPECT_EQ(m.cameraDegree(), 40); }},
      {"screen anchor NaN", [&](QVMapView& m) { m.setScreenAnchor({nan, 0.5}); }, {}},
      {"rotation over an infinite time", [&](QVMapView& m) { m.setRotationDegree(30, true, inf); },
       [](QVMapView& m) { EXPECT_NEAR(m.rotationDegree(), 30, 1e-3); }},
      {"rotation over a NaN time", [&](QVMapView& m) { m.setRotationDegree(30, true, nan); },
       [](QVMapView& m) { EXPECT_NEAR(m.rotationDegree(), 30, 1e-3); }},
      {"tilt over an infinite time", [&](QVMapView& m) { m.setCameraDegree(20, true, inf); },
       [](QVMapView& m) { EXPECT_NEAR(m.cameraDegree(), 20, 1e-3); }},
      {"tilt over a negative time", [&](QVMapView& m) { m.setCameraDegree(20, true, -1); },
       [](QVMapView& m) { EXPECT_NEAR(m.cameraDegree(), 20, 1e-3); }},
      {"map status over an infinite time", [&](QVMapView& m) { m.setMapStatus(&good, true, inf); },
       [](QVMapView& m) { EXPECT_NEAR(m.zoomLevel(), 12, 1e-3); }},
  };
  for (const QVMapStatus& s : badStatuses)
    rows.push_back({"map status with a value that is no number", [&s](QVMapView& m) { m.setMapStatus(&s, true); }, {}});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    map->setScreenAnchor({0.5, 0.5});
    map->setZoomLevel(14);
    map->setRotationDegree(0);
    map->setCameraDegree(0);
    map->setCenterCoordinate({30, 60});
    Settle();
    notices.log.clear();
    const QVMapPoint centre = QVMapViewAccess::currentCenter(*map);
    const double zoom = map->zoomLevel(), rotation = map->rotationDegree(), tilt = map->cameraDegree();
    row.set(*map);
    Settle();
    if (!row.check) {
      EXPECT_EQ(QVMapViewAccess::currentCenter(*map), centre);
      EXPECT_EQ(map->zoomLevel(), zoom);
      EXPECT_EQ(map->rotationDegree(), rotation);
      EXPECT_EQ(map->cameraDegree(), tilt);
      EXPECT_TRUE(notices.log.empty()) << notices.log.front();
    } else {
      row.check(*map);
      const CLLocationCoordinate2D c = map->centerCoordinate();
      EXPECT_TRUE(std::isfinite(c.latitude) && std::isfinite(c.longitude));
      EXPECT_GT(notices.count("will"), 0);
    }
    EXPECT_EQ(notices.count("will"), notices.count("did"));
    EXPECT_EQ(map->baseMapView()->animationCount(), 0u);
  }
}


// A region's centre longitude past the date line is the same place as it
// is for the centre alone (longitudes go round the world): the region is
// shown about it, never squeezed against the date line.
TEST_F(MapFingersEverywhere, ARegionCentredPastTheDateLineIsShownWhereItsCentreIs) {
  std::mt19937 rng(20261226);
  std::vector<double> longitudes = {200, -200, 540, 900.5, -725, 1e6 + 0.25};
  for (int i = 0; i < 40; ++i) longitudes.push_back(std::uniform_real_distribution<double>(-2000, 2000)(rng));
  for (const double lon : longitudes) {
    const double wrapped = std::remainder(lon, 360.0);
    // The camera is held inside the world: a centre at the date line
    // cannot be shown in the middle of the view.
    if (std::fabs(wrapped) > 175) continue;
    SCOPED_TRACE("longitude " + std::to_string(lon));
    map->setCenterCoordinate({30, 60});
    Settle();
    map->setRegion({{10, lon}, {0.5, 0.5}});
    Settle();
    EXPECT_NEAR(map->centerCoordinate().longitude, wrapped, 0.01);
    EXPECT_NEAR(map->centerCoordinate().latitude, 10, 0.01);
    EXPECT_GT(map->zoomLevel(), 8);
  }
  EXPECT_EQ(notices.count("will"), notices.count("did"));
}

}  // namespace map_fingers_test
