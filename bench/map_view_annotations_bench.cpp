// The map view's annotations and user location views, against the budget
// of a frame and beside a spatial index that does the same job.
//
// - 10,000 annotations over about 20 x 20 km round San Francisco in a 375 x
//   667-point map view at zoom 15: one reuse-pool pass after the camera
//   moved (views recycled and made for the annotations the new camera
//   brings near; the frame that moves the engine's camera is left out), the
//   steady pass that finds nothing to change, and the placement of every
//   view after a frame of an animation (budget: 2 ms a frame), beside a
//   Boost.Geometry R-tree (quadratic, 16 per node) query of the grown window
//   that the pool's visibility test answers.
// - 1,000 annotation views all in view: their placement (updateCenter of
//   every view; budget 1 ms) beside Boost.Geometry transforming the same
//   1,000 map points to screen points with the camera's matrix.
// - 200 overlays of every kind (routes of 40 points, polygons of 12,
//   circles of 360, ground images of 64 x 64) over the San Francisco view of
//   a 400 x 300-point map view at scale 2 (800 x 600 pixels): both levels
//   drawn by their views through the drawing kit, as the engine's frame asks
//   (budget 4 ms of CPU; the GL work finished outside the timing), beside
//   cairo drawing the same shapes at their screen points into an 800 x 600
//   image.
// - The pulse (the user location dot's animation group applied at a frame's
//   time) and the heading fan (its triangle and gradient rebuilt for a new
//   angle), and the dot with its fan drawn into a 160 x 160-point window.

#include <benchmark/benchmark.h>

#include <GLES/gl.h>
#include <cairo.h>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <boost/geometry/strategies/transform/matrix_transformers.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/bench_memory.hpp"
#include "bench/bench_ratio_reporter.hpp"
#include "bench/bench_smoke.hpp"
#include "mapkit/mapview/internal/qv_map_view_access.hpp"
#include "mapkit/mapview/qv_es1_render.hpp"
#include "mapkit/mapview/qv_map_view.hpp"
#include "mapkit/mapview/qv_user_location_view.hpp"
#include "mapkit/overlay/gles_utility.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "platform/dispatch/main_queue.hpp"
#include "platform/dispatch/time_source.hpp"
#include "platform/net/reachability.hpp"
#include "platform/ui/compositor.hpp"
#include "platform/ui/run_loop.hpp"
#include "platform/ui/window.hpp"

namespace fs = std::filesystem;
namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

namespace {

constexpr int kAnnotations = 10000;
const CLLocationCoordinate2D kCentre{37.7793, -122.4193};

std::map<std::string, double> g_figures;

// A map view in a window with 10,000 annotations; no network, so frames
// draw only the ground.
struct AnnotatedMap {
  AnnotatedMap() {
    platform::net::set_reachability_flags(0);
    QVResources::sharedResources().setBundlePath(fs::path(VEXA_SOURCE_DIR) / "mapkit/resources/Vexa.bundle");
    root = fs::temp_directory_path() / ("vexa_annotations_bench_" + std::to_string(::getpid()));
    QVResources::sharedResources().setCoreBasePath((root / "data").string());
    std::string error;
    map = QVMapView::create({0, 0, 375, 667}, &error);
    if (!map) {
      std::fprintf(stderr, "map view: %s\n", error.c_str());
      return;
    }
    window = platform::ui::window::make({0, 0, 375, 667});
    window->add_subview(map);
    window->make_key_and_visible();
    for (int i = 0; i < 10 && map->projectionState() != 2; ++i) platform::ui::run_loop::main().tick();
    map->setCenterCoordinate(kCentre);
    map->setZoomLevel(15);
    Frame();
    std::mt19937_64 rng(57);
    std::uniform_real_distribution<double> dlat(-0.09, 0.09), dlon(-0.115, 0.115);
    std::vector<QVMapView::Annotation> all;
    for (int i = 0; i < kAnnotations; ++i) {
      auto a = std::make_shared<QVPointAnnotation>();
      a->setCoordinate({kCentre.latitude + dlat(rng), kCentre.longitude + dlon(rng)});
      all.push_back(a);
      points.push_back(QVMapPointForCoordinate(a->coordinate()));
    }
    map->addAnnotations(all);
  }
  ~AnnotatedMap() {
    map.reset();
    window.reset();
    platform::dispatch::main_queue::shared().drain();
    QVResources::sharedResources().setCoreBasePath("");
    platform::net::set_reachability_flags(std::nullopt);
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // One engine frame: the camera the views are placed by moves.
  void Frame() { map->baseMapView()->drawView(); }
  std::size_t Views() const { return map->annotationFloor()->subviews().size(); }

  platform::dispatch::scoped_manual_clock clock;
  fs::path root;
  QVMapView::ptr map;
  platform::ui::window::ptr window;
  std::vector<QVMapPoint> points;
};

AnnotatedMap& World() {
  static AnnotatedMap w;
  return w;
}

// Two camera centres 3 km apart: each move recycles views and makes others.
CLLocationCoordinate2D Centre(int i) {
  return i % 2 ? CLLocationCoordinate2D{kCentre.latitude + 0.02, kCentre.longitude + 0.025} : kCentre;
}

void BM_ReusePool10k_AfterMove(benchmark::State& state) {
  AnnotatedMap& w = World();
  if (!w.map) return state.SkipWithError("no map view");
  int i = 0;
  double views = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.map->setCenterCoordinate(Centre(++i));
    w.Frame();
    state.ResumeTiming();
    QVMapViewAccess::updateReusingPool(*w.map);
    views = static_cast<double>(w.Views());
  }
  state.counters["views"] = views;
  state.counters["pooled"] = static_cast<double>(w.map->reusePoolSize());
}
BENCHMARK(BM_ReusePool10k_AfterMove)->Unit(benchmark::kMicrosecond);

void BM_ReusePool10k_Steady(benchmark::State& state) {
  AnnotatedMap& w = World();
  if (!w.map) return state.SkipWithError("no map view");
  for (auto _ : state) QVMapViewAccess::updateReusingPool(*w.map);
  state.counters["views"] = static_cast<double>(w.Views());
}
BENCHMARK(BM_ReusePool10k_Steady)->Unit(benchmark::kMicrosecond);

// Memory of many moves: 220 moves between the two centres (4 in a smoke
// run), each followed by the pool pass, with the host answering no view, so
// every view is a default pin. Reports the peak resident size of the run and
// the largest pool seen.
void BM_ReusePool10k_220Moves(benchmark::State& state) {
  AnnotatedMap& w = World();
  if (!w.map) return state.SkipWithError("no map view");
  const int moves = bench_support::SmokeRun() ? 4 : 220;
  bench_support::PeakRss rss;
  double pooled = 0;
  int i = 0;
  for (auto _ : state) {
    for (int m = 0; m < moves; ++m) {
      w.map->setCenterCoordinate(Centre(++i));
      w.Frame();
      QVMapViewAccess::updateReusingPool(*w.map);
      pooled = std::max(pooled, static_cast<double>(w.map->reusePoolSize()));
    }
  }
  rss.Report(state);
  state.counters["moves"] = moves;
  state.counters["pooled_max"] = pooled;
  state.counters["views"] = static_cast<double>(w.Views());
}
BENCHMARK(BM_ReusePool10k_220Moves)->Unit(benchmark::kMillisecond)->Iterations(1);

// The placement after each frame of a camera animation: every view moved to
// its annotation's screen point (the frame itself left out).
void BM_Placement10k_AnimationFrame(benchmark::State& state) {
  AnnotatedMap& w = World();
  if (!w.map) return state.SkipWithError("no map view");
  w.map->setCenterCoordinate(kCentre);
  w.Frame();
  QVMapViewAccess::updateReusingPool(*w.map);
  w.map->setCenterCoordinate(Centre(1), true);
  for (auto _ : state) {
    state.PauseTiming();
    platform::ui::run_loop::main().tick();
    state.ResumeTiming();
    QVMapViewAccess::baseViewDelegate(*w.map).animationRenderOver();
  }
  state.counters["views"] = static_cast<double>(w.Views());
  w.map->setCenterCoordinate(kCentre);
}
BENCHMARK(BM_Placement10k_AnimationFrame)->Unit(benchmark::kMicrosecond);

// The same question the pool's visibility test answers: which annotations
// lie in the bounds grown by twice the smaller side, from an R-tree.
void BM_RTree10k_GrownWindowQuery(benchmark::State& state) {
  AnnotatedMap& w = World();
  if (!w.map) return state.SkipWithError("no map view");
  using Point = bg::model::point<double, 2, bg::cs::cartesian>;
  using Box = bg::model::box<Point>;
  std::vector<std::pair<Point, int>> values;
  for (int i = 0; i < kAnnotations; ++i) values.push_back({Point(w.points[i].x, w.points[i].y), i});
  const bgi::rtree<std::pair<Point, int>, bgi::quadratic<16>> tree(values.begin(), values.end());
  w.map->setCenterCoordinate(kCentre);
  w.Frame();
  const platform::ui::rect b = w.map->bounds();
  const double grow = 2 * std::min(b.width(), b.height());
  const QVMapRect grown = w.map->mapRectForRect(b.inset(-grow, -grow));
  const Box box(Point(grown.origin.x, grown.origin.y),
                Point(grown.origin.x + grown.size.width, grown.origin.y + grown.size.height));
  std::vector<std::pair<Point, int>> hits;
  for (auto _ : state) {
    hits.clear();
    tree.query(bgi::intersects(box), std::back_inserter(hits));
    benchmark::DoNotOptimize(hits.data());
  }
  state.counters["hits"] = static_cast<double>(hits.size());
}
BENCHMARK(BM_RTree10k_GrownWindowQuery)->Unit(benchmark::kMicrosecond);

// ---- 1,000 views placed ----

struct ThousandViews {
  ThousandViews() {
    World();  // the bundle and data root
    std::string error;
    map = QVMapView::create({0, 0, 375, 667}, &error);
    if (!map) return;
    window = platform::ui::window::make({0, 0, 375, 667});
    window->add_subview(map);
    window->make_key_and_visible();
    for (int i = 0; i < 10 && map->projectionState() != 2; ++i) platform::ui::run_loop::main().tick();
    map->setCenterCoordinate(kCentre);
    map->setZoomLevel(15);
    map->baseMapView()->drawView();
    std::mt19937_64 rng(60);
    std::uniform_real_distribution<double> dlat(-0.012, 0.012), dlon(-0.008, 0.008);
    std::vector<QVMapView::Annotation> all;
    for (int i = 0; i < 1000; ++i) {
      auto a = std::make_shared<QVPointAnnotation>();
      a->setCoordinate({kCentre.latitude + dlat(rng), kCentre.longitude + dlon(rng)});
      all.push_back(a);
      points.push_back(QVMapPointForCoordinate(a->coordinate()));
    }
    map->addAnnotations(all);
  }
  QVMapView::ptr map;
  platform::ui::window::ptr window;
  std::vector<QVMapPoint> points;
};

ThousandViews& Thousand() {
  static ThousandViews t;
  return t;
}

void BM_Placement1k_UpdateCenter(benchmark::State& state) {
  ThousandViews& t = Thousand();
  if (!t.map) return state.SkipWithError("no map view");
  for (auto _ : state) QVMapViewAccess::baseViewDelegate(*t.map).animationRenderOver();
  state.counters["views"] = static_cast<double>(t.map->annotationFloor()->subviews().size());
}
BENCHMARK(BM_Placement1k_UpdateCenter)->Unit(benchmark::kMicrosecond);

// The same 1,000 screen points from the camera's affine map, by Boost.Geometry.
void BM_Placement1k_BoostTransform(benchmark::State& state) {
  ThousandViews& t = Thousand();
  if (!t.map) return state.SkipWithError("no map view");
  using Point = bg::model::point<double, 2, bg::cs::cartesian>;
  // Three points fix the camera's affine map from map points to the screen.
  const QVMapPoint o = t.points[0];
  const platform::ui::point s0 = t.map->pointForMapPoint(o), sx = t.map->pointForMapPoint({o.x + 1000, o.y}),
                            sy = t.map->pointForMapPoint({o.x, o.y + 1000});
  const double a = (sx.x - s0.x) / 1000, b = (sy.x - s0.x) / 1000, c = (sx.y - s0.y) / 1000, d = (sy.y - s0.y) / 1000;
  const bg::strategy::transform::matrix_transformer<double, 2, 2> m(a, b, s0.x - a * o.x - b * o.y, c, d,
                                                                    s0.y - c * o.x - d * o.y, 0, 0, 1);
  std::vector<Point> in, out(t.points.size());
  for (const QVMapPoint& p : t.points) in.emplace_back(p.x, p.y);
  for (auto _ : state) {
    for (std::size_t i = 0; i < in.size(); ++i) bg::transform(in[i], out[i], m);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Placement1k_BoostTransform)->Unit(benchmark::kMicrosecond);

// ---- 200 overlays of every kind ----

class OverlayHost : public QVMapViewDelegate {
 public:
  std::shared_ptr<QVOverlayView> viewForOverlay(QVMapView&, const std::shared_ptr<QVOverlay>& o) override {
    if (auto l = std::dynamic_pointer_cast<QVPolyline>(o)) {
      auto v = QVPolylineView::initWithPolyline(l);
      v->setLineWidth(5);
      v->setLineJoinType(QVLineJoinRound);
      v->setLineCapType(QVLineCapArrow);
      return v;
    }
    if (auto p = std::dynamic_pointer_cast<QVPolygon>(o)) {
      auto v = QVPolygonView::initWithPolygon(p);
      v->setLineWidth(2);
      return v;
    }
    if (auto c = std::dynamic_pointer_cast<QVCircle>(o)) {
      auto v = QVCircleView::initWithCircle(c);
      v->setLineWidth(1.5);
      return v;
    }
    if (auto g = std::dynamic_pointer_cast<QVGroundOverlay>(o)) return QVGroundOverlayView::initWithGroundOverlay(g);
    return nullptr;
  }
};

struct OverlayFrame {
  OverlayFrame() {
    World();
    std::string error;
    map = QVMapView::create({0, 0, 400, 300}, &error);
    if (!map) return;
    map->setDelegate(&host);
    window = platform::ui::window::make({0, 0, 400, 300});
    window->add_subview(map);
    window->make_key_and_visible();
    for (int i = 0; i < 10 && map->projectionState() != 2; ++i) platform::ui::run_loop::main().tick();
    map->setCenterCoordinate(kCentre);
    map->setZoomLevel(15);
    map->baseMapView()->drawView();
    std::mt19937_64 rng(200);
    std::uniform_real_distribution<double> dlat(-0.008, 0.008), dlon(-0.012, 0.012), turn(-0.3, 0.3);
    auto image = std::make_shared<platform::graphics::image>();
    image->width = image->height = 64;
    image->rgba.assign(64 * 64 * 4, 200);
    for (int i = 0; i < 50; ++i) {
      const CLLocationCoordinate2D c{kCentre.latitude + dlat(rng), kCentre.longitude + dlon(rng)};
      // A route along streets: blocks of about 80 m, the heading wandering
      // a little, a right-angle turn every 8th point.
      std::vector<CLLocationCoordinate2D> line{c};
      double heading = turn(rng) * 10;
      for (int k = 1; k < 40; ++k) {
        heading += k % 8 == 0 ? M_PI / 2 : turn(rng);
        line.push_back({line.back().latitude + 0.0007 * std::cos(heading),
                        line.back().longitude + 0.0009 * std::sin(heading)});
      }
      std::vector<CLLocationCoordinate2D> ring;
      for (int k = 0; k < 12; ++k) {
        const double t = k * M_PI / 6, r = 0.0004 + 0.0003 * (k % 2);
        ring.push_back({c.latitude + r * std::cos(t), c.longitude + 0.001 + r * std::sin(t)});
      }
      overlays.push_back(QVPolyline::polylineWithCoordinates(line.data(), line.size()));
      overlays.push_back(QVPolygon::polygonWithCoordinates(ring.data(), ring.size()));
      overlays.push_back(QVCircle::circleWithCenterCoordinate({c.latitude - 0.001, c.longitude}, 50 + 5 * i));
      overlays.push_back(QVGroundOverlay::groundOverlayWithCoordinate({c.latitude + 0.001, c.longitude}, 16, image));
    }
    map->addOverlays(overlays);
  }
  ~OverlayFrame() {
    if (map) map->setDelegate(nullptr);
  }
  OverlayHost host;
  QVMapView::ptr map;
  platform::ui::window::ptr window;
  std::vector<std::shared_ptr<QVOverlay>> overlays;
};

OverlayFrame& Overlays() {
  static OverlayFrame f;
  return f;
}

void BM_Overlays200_KitFrame800x600(benchmark::State& state) {
  OverlayFrame& f = Overlays();
  if (!f.map) return state.SkipWithError("no map view");
  f.map->render()->makeContextCurrent();
  for (auto _ : state) {
    f.map->overlayContainer()->drawOverlaysInLevel(0);
    f.map->overlayContainer()->drawOverlaysInLevel(1);
    state.PauseTiming();
    glFinish();
    state.ResumeTiming();
  }
  state.counters["overlays"] = static_cast<double>(f.map->overlays().size());
}
BENCHMARK(BM_Overlays200_KitFrame800x600)->Unit(benchmark::kMicrosecond);

// The same frame with the kit's GL calls going nowhere: the CPU of the views
// and the kit (thinning, clipping, meshes, triangulation) without the
// software driver's own vertex work, which a GPU does on a device.
const GLESCalls& SilentGLESCalls() {
  static const GLESCalls calls{
      [](GLenum) {}, [](GLenum) {}, [](GLenum, GLenum) {}, [](GLenum) {}, [](GLenum) {}, [](GLfloat) {},
      [](GLfloat, GLfloat, GLfloat, GLfloat) {}, [](GLint, GLenum, GLsizei, const void*) {},
      [](GLint, GLenum, GLsizei, const void*) {}, [](GLint, GLenum, GLsizei, const void*) {},
      [](GLenum, GLint, GLsizei) {}, [](GLenum, GLsizei, GLenum, const void*) {}, [](GLenum, GLenum, GLfloat) {},
      [](GLenum, GLenum, GLint) {}, [](GLboolean) {}, [](GLenum, GLuint) {}, [](GLenum, GLuint) {},
      [](GLsizei n, GLuint* t) {
        for (GLsizei i = 0; i < n; ++i) t[i] = 1;
      },
      [](GLsizei, const GLuint*) {}, [](GLenum, GLenum, GLint) {},
      [](GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) {},
  };
  return calls;
}

void BM_Overlays200_ViewsAndKitOnly(benchmark::State& state) {
  OverlayFrame& f = Overlays();
  if (!f.map) return state.SkipWithError("no map view");
  GLESUtility* kit = f.map->render()->glesUtility();
  kit->setGLCalls(&SilentGLESCalls());
  for (auto _ : state) {
    f.map->overlayContainer()->drawOverlaysInLevel(0);
    f.map->overlayContainer()->drawOverlaysInLevel(1);
  }
  kit->setGLCalls(nullptr);
}
BENCHMARK(BM_Overlays200_ViewsAndKitOnly)->Unit(benchmark::kMicrosecond);


// The same shapes at their screen points, drawn by cairo into an image.
void BM_Overlays200_CairoSameShapes(benchmark::State& state) {
  OverlayFrame& f = Overlays();
  if (!f.map) return state.SkipWithError("no map view");
  struct Shape {
    int kind;  // 0 line, 1 ring, 2 image
    std::vector<platform::ui::point> points;
  };
  std::vector<Shape> shapes;
  auto screen = [&](const QVMapPoint* p, std::uint64_t n) {
    std::vector<platform::ui::point> out;
    for (std::uint64_t i = 0; i < n; ++i) out.push_back(f.map->pointForMapPoint(p[i]));
    return out;
  };
  for (const auto& o : f.overlays) {
    if (auto l = std::dynamic_pointer_cast<QVPolyline>(o)) shapes.push_back({0, screen(l->points(), l->pointCount())});
    else if (auto p = std::dynamic_pointer_cast<QVPolygon>(o)) shapes.push_back({1, screen(p->points(), p->pointCount())});
    else if (auto c = std::dynamic_pointer_cast<QVCircle>(o)) shapes.push_back({1, screen(c->mapPoints(), c->pointsCount())});
    else if (auto g = std::dynamic_pointer_cast<QVGroundOverlay>(o)) shapes.push_back({2, screen(g->mapPoints(), 4)});
  }
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 800, 600);
  cairo_surface_t* icon = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
  cairo_t* cr = cairo_create(target);
  cairo_scale(cr, 2, 2);
  for (auto _ : state) {
    for (const Shape& s : shapes) {
      if (s.kind == 2) {
        const double w = s.points[1].x - s.points[0].x, h = s.points[0].y - s.points[3].y;
        cairo_save(cr);
        cairo_translate(cr, s.points[3].x, s.points[3].y);
        cairo_scale(cr, w / 64, h / 64);
        cairo_set_source_surface(cr, icon, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        continue;
      }
      cairo_new_path(cr);
      for (const platform::ui::point& p : s.points) cairo_line_to(cr, p.x, p.y);
      if (s.kind == 1) {
        cairo_close_path(cr);
        cairo_set_source_rgba(cr, 0.77, 0.88, 0.94, 0.8);
        cairo_fill_preserve(cr);
      }
      cairo_set_line_width(cr, s.kind == 0 ? 5 : 2);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      cairo_set_source_rgba(cr, 0.3, 0.63, 0.89, 0.8);
      cairo_stroke(cr);
    }
    cairo_surface_flush(target);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(icon);
  cairo_surface_destroy(target);
}
BENCHMARK(BM_Overlays200_CairoSameShapes)->Unit(benchmark::kMicrosecond);

// ---- the dot and the fan ----

void BM_PulseFrame(benchmark::State& state) {
  const auto pulse = QVUserLocationView::getInnerAnimationWithDuration(1.5);
  platform::ui::layer_values v;
  double t = 0;
  for (auto _ : state) {
    t += 1.0 / 60;
    pulse->apply(v, t);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_PulseFrame)->Unit(benchmark::kMicrosecond);

void BM_FanFrame(benchmark::State& state) {
  auto fan = QVAngleIndicator::initWithRadius(68);
  int i = 0;
  for (auto _ : state) fan->setAngle(60 + (++i % 30));
}
BENCHMARK(BM_FanFrame)->Unit(benchmark::kMicrosecond);

void BM_DotAndFanDrawn(benchmark::State& state) {
  auto win = platform::ui::window::make({0, 0, 160, 160});
  win->make_key_and_visible();
  win->set_background_color(platform::graphics::color::rgb8(242, 239, 233));
  auto dot = QVUserLocationView::initWithAnnotation(std::make_shared<QVUserLocation>(), "userLocation");
  dot->set_center({80, 90});
  auto fan = QVAngleIndicator::initWithRadius(68);
  fan->set_center({12.5, 12.5});
  fan->setAngle(75);
  dot->insert_subview(fan, 0);
  win->add_subview(dot);
  for (auto _ : state) benchmark::DoNotOptimize(platform::ui::compositor::snapshot(*win));
}
BENCHMARK(BM_DotAndFanDrawn)->Unit(benchmark::kMicrosecond);

class Reporter : public bench_support::TimeReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto us = [&](const char* n) { return m_times.count(n) ? m_times[n] : 0.0; };
    std::printf("10,000 annotations: reuse-pool pass after a move %.0f us, steady %.0f us; placement per animation "
                "frame %.0f us (budget 2000 us); R-tree query of the grown window %.1f us\n",
                us("BM_ReusePool10k_AfterMove"), us("BM_ReusePool10k_Steady"), us("BM_Placement10k_AnimationFrame"),
                us("BM_RTree10k_GrownWindowQuery"));
    std::printf("pulse per frame %.3f us, fan per angle change %.2f us, dot and fan drawn %.0f us\n",
                us("BM_PulseFrame"), us("BM_FanFrame"), us("BM_DotAndFanDrawn"));
    const auto cpu = [&](const char* n) { return m_cpu.count(n) ? m_cpu[n] : 0.0; };
    std::printf("1,000 annotation views placed %.0f us (budget 1000 us), Boost.Geometry transforming the same points "
                "%.1f us (ratio %.1f)\n",
                us("BM_Placement1k_UpdateCenter"), us("BM_Placement1k_BoostTransform"),
                us("BM_Placement1k_BoostTransform") > 0 ? us("BM_Placement1k_UpdateCenter") / us("BM_Placement1k_BoostTransform") : 0.0);
    std::printf("200 overlays at 800 x 600: the views and the kit %.0f us CPU (budget 4000 us); with llvmpipe's vertex "
                "work on the same thread %.0f us\n",
                cpu("BM_Overlays200_ViewsAndKitOnly"), cpu("BM_Overlays200_KitFrame800x600"));
    std::printf("200 overlays at 800 x 600: drawn through the kit %.0f us CPU, cairo the same shapes "
                "%.0f us CPU (ratio %.2f)\n",
                cpu("BM_Overlays200_KitFrame800x600"), cpu("BM_Overlays200_CairoSameShapes"),
                cpu("BM_Overlays200_CairoSameShapes") > 0
                    ? cpu("BM_Overlays200_KitFrame800x600") / cpu("BM_Overlays200_CairoSameShapes")
                    : 0.0);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
