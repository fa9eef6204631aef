// The overlay drawing kit's geometry beside the libraries that do the same
// job:
// - polygon clipping of a 100,000-point polygon against a window over about
//   10 % of it: QVPolygonClipper, libpolyclipping's intersection with the
//   window, Boost.Geometry's intersection with the window;
// - ear clipping of simple polygons of 100, 1,000 and 10,000 points:
//   QVPolygonTriangulator beside the GLU tessellator;
// - the kit's whole path for a 100,000-point line with the window over 10 %
//   (thinning, clipping, the line mesh, the calls into a GL table that does
//   nothing), with the allocations per call after warm-up.

#include <GL/glu.h>
#include <benchmark/benchmark.h>
#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <atomic>
#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "bench/counting_allocator.hpp"
#include "mapkit/overlay/gles_utility.hpp"
#include "mapkit/overlay/qv_clipper.hpp"
#include "mapkit/overlay/qv_polygon_triangulator.hpp"
#include "mapkit/services/qv_resources.hpp"

namespace {

namespace bg = boost::geometry;
using BPoint = bg::model::d2::point_xy<double>;
using BPolygon = bg::model::polygon<BPoint, false, false>;  // counter-clockwise, open

constexpr int kClipPoints = 100000;

// A wavy ring of radius about 1000 around the origin, counter-clockwise and
// simple (its jitter stays below half the spacing of its points).
QVPointList WavyRing(int n, double radius, double wobble, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> jitter(-wobble, wobble);
  QVPointList out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    const double r = radius * (1 + 0.05 * std::sin(a * 40)) + jitter(rng);
    out.push_back({static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a)), 0});
  }
  return out;
}

// A square window over about a tenth of the ring's bounding square, across
// its edge (as a view shows part of a large area).
std::vector<QVPoint3> Window() {
  const float half = 316;
  const float cx = 800, cy = 0;
  return {{cx - half, cy - half, 0}, {cx + half, cy - half, 0}, {cx + half, cy + half, 0}, {cx - half, cy + half, 0}};
}

void PolygonClip_Ours(benchmark::State& state) {
  const QVPointList ring = WavyRing(kClipPoints, 1000, 0.01, 1);
  const std::vector<QVPoint3> w = Window();
  QVClipper::QVPolygonClipper clipper;
  clipper.set4PointsWindow(w.data());
  QVPointListList out;
  for (auto _ : state) {
    clipper.clip(ring, 0, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["rings"] = static_cast<double>(out.size());
  state.SetItemsProcessed(state.iterations() * kClipPoints);
}
BENCHMARK(PolygonClip_Ours)->Unit(benchmark::kMicrosecond);

void PolygonClip_Polyclipping(benchmark::State& state) {
  const QVPointList ring = WavyRing(kClipPoints, 1000, 0.01, 1);
  const std::vector<QVPoint3> w = Window();
  // Integer coordinates at a thousandth of a unit, as the library works.
  ClipperLib::Path subject, window;
  for (const QVPoint3& p : ring) subject.emplace_back(std::llround(p.x * 1000.0), std::llround(p.y * 1000.0));
  for (const QVPoint3& p : w) window.emplace_back(std::llround(p.x * 1000.0), std::llround(p.y * 1000.0));
  ClipperLib::Paths out;
  for (auto _ : state) {
    ClipperLib::Clipper c;
    c.AddPath(subject, ClipperLib::ptSubject, true);
    c.AddPath(window, ClipperLib::ptClip, true);
    c.Execute(ClipperLib::ctIntersection, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["rings"] = static_cast<double>(out.size());
  state.SetItemsProcessed(state.iterations() * kClipPoints);
}
BENCHMARK(PolygonClip_Polyclipping)->Unit(benchmark::kMicrosecond);

void PolygonClip_BoostGeometry(benchmark::State& state) {
  const QVPointList ring = WavyRing(kClipPoints, 1000, 0.01, 1);
  const std::vector<QVPoint3> w = Window();
  BPolygon subject, window;
  for (const QVPoint3& p : ring) bg::append(subject.outer(), BPoint(p.x, p.y));
  for (const QVPoint3& p : w) bg::append(window.outer(), BPoint(p.x, p.y));
  bg::correct(subject);
  bg::correct(window);
  std::vector<BPolygon> out;
  for (auto _ : state) {
    out.clear();
    bg::intersection(subject, window, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["rings"] = static_cast<double>(out.size());
  state.SetItemsProcessed(state.iterations() * kClipPoints);
}
BENCHMARK(PolygonClip_BoostGeometry)->Unit(benchmark::kMicrosecond);

// A simple polygon: a star with a random radius at every step of the angle,
// counter-clockwise; about half of its vertices are reflex.
QVPointList SimplePolygon(int n) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> radius(0.5, 1.0);
  QVPointList out;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    const double r = 100 * radius(rng);
    out.push_back({static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a)), 0});
  }
  return out;
}

void EarClip_Ours(benchmark::State& state) {
  const QVPointList poly = SimplePolygon(static_cast<int>(state.range(0)));
  QVTriangulator::QVPolygonTriangulator t;
  for (auto _ : state) benchmark::DoNotOptimize(t.computeTriangles(poly).data());
  state.counters["triangles"] = static_cast<double>(t.computeTriangles(poly).size() / 3);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(EarClip_Ours)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

struct TessOut {
  std::vector<int> indices;
  GLenum mode = 0;
  std::vector<int> strip;  // the vertices of the current primitive
  void flush() {
    // Fans and strips into triangles, as a caller drawing GL_TRIANGLES does.
    if (mode == GL_TRIANGLES) {
      indices.insert(indices.end(), strip.begin(), strip.end());
    } else if (mode == GL_TRIANGLE_FAN) {
      for (std::size_t i = 2; i < strip.size(); ++i) indices.insert(indices.end(), {strip[0], strip[i - 1], strip[i]});
    } else if (mode == GL_TRIANGLE_STRIP) {
      for (std::size_t i = 2; i < strip.size(); ++i) indices.insert(indices.end(), {strip[i - 2], strip[i - 1], strip[i]});
    }
    strip.clear();
  }
};

void GLAPIENTRY TessBegin(GLenum mode, void* data) { static_cast<TessOut*>(data)->mode = mode; }
void GLAPIENTRY TessVertex(void* vertex, void* data) {
  static_cast<TessOut*>(data)->strip.push_back(static_cast<int>(reinterpret_cast<std::intptr_t>(vertex)));
}
void GLAPIENTRY TessEnd(void* data) { static_cast<TessOut*>(data)->flush(); }
void GLAPIENTRY TessCombine(GLdouble[3], void*[4], GLfloat[4], void** out, void*) { *out = nullptr; }

void EarClip_GluTessellator(benchmark::State& state) {
  const QVPointList poly = SimplePolygon(static_cast<int>(state.range(0)));
  std::vector<GLdouble> coords;
  for (const QVPoint3& p : poly) coords.insert(coords.end(), {p.x, p.y, 0});
  GLUtesselator* tess = gluNewTess();
  gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<void(GLAPIENTRY*)()>(TessBegin));
  gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<void(GLAPIENTRY*)()>(TessVertex));
  gluTessCallback(tess, GLU_TESS_END_DATA, reinterpret_cast<void(GLAPIENTRY*)()>(TessEnd));
  gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<void(GLAPIENTRY*)()>(TessCombine));
  gluTessNormal(tess, 0, 0, 1);
  TessOut out;
  for (auto _ : state) {
    out.indices.clear();
    gluTessBeginPolygon(tess, &out);
    gluTessBeginContour(tess);
    for (std::size_t i = 0; i < poly.size(); ++i)
      gluTessVertex(tess, &coords[3 * i], reinterpret_cast<void*>(static_cast<std::intptr_t>(i)));
    gluTessEndContour(tess);
    gluTessEndPolygon(tess);
    benchmark::DoNotOptimize(out.indices.data());
  }
  gluDeleteTess(tess);
  state.counters["triangles"] = static_cast<double>(out.indices.size() / 3);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(EarClip_GluTessellator)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// GL entry points that do nothing: the kit's CPU path alone.
void NoEnum(GLenum) {}
void NoEnum2(GLenum, GLenum) {}
void NoFloat(GLfloat) {}
void NoColour(GLfloat, GLfloat, GLfloat, GLfloat) {}
void NoPointer(GLint, GLenum, GLsizei, const void*) {}
void NoArrays(GLenum, GLint, GLsizei) {}
void NoElements(GLenum, GLsizei, GLenum, const void*) {}
void NoEnvf(GLenum, GLenum, GLfloat) {}
void NoEnvi(GLenum, GLenum, GLint) {}
void NoMask(GLboolean) {}
void NoBind(GLenum, GLuint) {}
void NoGen(GLsizei n, GLuint* t) {
  for (GLsizei i = 0; i < n; ++i) t[i] = 1;
}
void NoDelete(GLsizei, const GLuint*) {}
void NoParam(GLenum, GLenum, GLint) {}
void NoImage(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) {}
const GLESCalls kNoGL{NoEnum,  NoEnum,    NoEnum2,   NoEnum, NoEnum,  NoFloat, NoColour, NoPointer,
                      NoPointer, NoPointer, NoArrays, NoElements, NoEnvf, NoEnvi, NoMask, NoBind,
                      NoBind,  NoGen,     NoDelete,  NoParam, NoImage};

void KitLinePath(benchmark::State& state) {
  // A 100,000-point line winding smoothly over a square of 2000 units (a
  // long route seen at a close zoom: points about half a unit apart, the
  // thinning limit 2.5); the window covers about a tenth of the square.
  std::vector<QVGLPoint> line;
  for (int i = 0; i < 100000; ++i) {
    const double a = 2 * M_PI * i / 100000;
    line.push_back({1000 * std::sin(3 * a), 1000 * std::sin(4 * a + 0.5)});
  }
  const QVGLPoint window[4] = {{-316, -316}, {316, -316}, {316, 316}, {-316, 316}};
  // The line texture comes from the source tree's bundle, loaded once.
  QVResources::sharedResources().setBundlePath(VEXA_SOURCE_DIR "/mapkit/resources/Vexa.bundle");
  GLESUtility kit;
  kit.setGLCalls(&kNoGL);
  const QVColor red = QVColor::rgba(1, 0, 0, 1);
  auto draw = [&] {
    kit.setClipWindow(window, 4);
    kit.drawColoredLinesWithPoints(line.data(), static_cast<int>(line.size()), &red, 3, false, QVLineJoinRound,
                                   QVLineCapRound, false, 2.5);
  };
  draw();  // warm-up: the working lists and the mesh take their size
  const std::int64_t before = g_allocations.load();
  g_counting.store(true);
  for (auto _ : state) draw();
  g_counting.store(false);
  state.counters["allocs_per_call"] =
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
  state.counters["vertices"] = static_cast<double>(kit.LineBuilder().GetTriangleDrawable().vertices.size());
  QVPointListList reduced;
  kit.reducePoints(line.data(), static_cast<int>(line.size()), 0, 2.5, false, reduced);
  state.counters["points_drawn"] = reduced.empty() ? 0.0 : static_cast<double>(reduced[0].size());
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(KitLinePath)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
