// The polygon clipper against an independent clipper (libpolyclipping) on
// polygons whose points lie on the window's edges and corners, or whose edges
// run along them: the rings cover exactly what the reference gives.

#include <polyclipping/clipper.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "mapkit/overlay/qv_clipper.hpp"
#include "tests/mapkit/overlay/mesh_checks.hpp"

namespace {

using namespace QVClipper;
using overlay_test::Points;

// Reference coordinates: the test's integer coordinates times kScale, so
// that the reference's own crossings are exact to 1 / kScale.
constexpr double kScale = 1 << 16;

ClipperLib::Path ToPath(const QVPointList& ring) {
  ClipperLib::Path path;
  for (const QVPoint3& p : ring) {
    path.push_back({static_cast<ClipperLib::cInt>(std::llround(p.x * kScale)),
                    static_cast<ClipperLib::cInt>(std::llround(p.y * kScale))});
  }
  return path;
}

double ClippedArea(const ClipperLib::Paths& paths) {
  double sum = 0;
  for (const auto& p : paths) sum += ClipperLib::Area(p);
  return std::fabs(sum) / (kScale * kScale);
}

double SignedRingArea(const QVPointList& ring) {
  double sum = 0;
  for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    sum += double(ring[j].x) * ring[i].y - double(ring[i].x) * ring[j].y;
  }
  return sum / 2;
}

struct Comparison {
  double ours = 0;       // total area of the clipper's rings
  double reference = 0;  // area of the reference intersection
  double apart = 0;      // area covered by one of the two only
  bool outside = false;  // a ring point off the window
};

// `near`: how far off the window a ring point may lie.
Comparison Compare(const QVPointList& window, const QVPointList& polygon, double nearEdge = 1e-3) {
  QVPolygonClipper clipper;
  clipper.set4PointsWindow(window.data());
  QVPointListList rings;
  Comparison c;
  if (!clipper.clip(polygon, 0, rings)) {
    c.outside = true;
    return c;
  }
  ClipperLib::Paths ours;
  const double clockwise = arePointsClockwise(polygon.data(), polygon.size());
  for (const QVPointList& ring : rings) {
    const double a = SignedRingArea(ring);
    // Rings keep the polygon's orientation.
    c.ours += clockwise ? -a : a;
    ours.push_back(ToPath(ring));
    for (const QVPoint3& p : ring) {
      if (!polygonContainsPoint(window.data(), 4, p)) {
        // On an edge counts as inside; allow the rounding of crossings.
        bool near = false;
        for (int i = 0; i < 4; ++i) {
          const QVPoint3& a0 = window[static_cast<size_t>(i)];
          const QVPoint3& b0 = window[static_cast<size_t>((i + 1) % 4)];
          const double cross = (double(b0.x) - a0.x) * (double(p.y) - a0.y) - (double(b0.y) - a0.y) * (double(p.x) - a0.x);
          near = near || std::fabs(cross) / std::hypot(double(b0.x) - a0.x, double(b0.y) - a0.y) < nearEdge;
        }
        c.outside = c.outside || !near;
      }
    }
  }
  ClipperLib::Clipper reference;
  reference.AddPath(ToPath(polygon), ClipperLib::ptSubject, true);
  reference.AddPath(ToPath(window), ClipperLib::ptClip, true);
  ClipperLib::Paths expected;
  reference.Execute(ClipperLib::ctIntersection, expected, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  c.reference = ClippedArea(expected);
  ClipperLib::Clipper difference;
  difference.AddPaths(ours, ClipperLib::ptSubject, true);
  difference.AddPaths(expected, ClipperLib::ptClip, true);
  ClipperLib::Paths apart;
  difference.Execute(ClipperLib::ctXor, apart, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  c.apart = ClippedArea(apart);
  return c;
}

struct Case {
  const char* name;
  std::vector<std::pair<float, float>> polygon;
  double area;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ClipperOnTheWindowsEdges : public ::testing::TestWithParam<Case> {};

TEST_P(ClipperOnTheWindowsEdges, GivesTheAreaInsideTheWindow) {
  const Case& c = GetParam();
  for (bool clockwiseWindow : {false, true}) {
    for (bool clockwisePolygon : {false, true}) {
      QVPointList window = Points({{0, 0}, {100, 0}, {100, 100}, {0, 100}});
      if (clockwiseWindow) std::reverse(window.begin(), window.end());
      QVPointList polygon = Points(c.polygon);
      if (clockwisePolygon != arePointsClockwise(polygon.data(), polygon.size())) {
        std::reverse(polygon.begin(), polygon.end());
      }
      const Comparison r = Compare(window, polygon);
      EXPECT_NEAR(r.ours, c.area, 0.5) << clockwiseWindow << clockwisePolygon;
      EXPECT_NEAR(r.reference, c.area, 0.5);
      EXPECT_LT(r.apart, 1e-2) << clockwiseWindow << clockwisePolygon;
      EXPECT_FALSE(r.outside);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClipperOnTheWindowsEdges,
    ::testing::Values(
        Case{"SquareOnThreeEdges", {{0, 0}, {100, 0}, {100, 50}, {0, 50}}, 5000},
        Case{"TriangleWithAPointOnTheTopEdge", {{40, 110}, {20, 100}, {110, 30}}, 987.996032},
        Case{"TheWindowItself", {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 10000},
        Case{"TheWindowInReverseOrder", {{0, 100}, {100, 100}, {100, 0}, {0, 0}}, 10000},
        Case{"ALongerSquareAlongOneEdge", {{-50, 0}, {150, 0}, {150, 50}, {-50, 50}}, 5000},
        Case{"TouchingFromOutsideAlongAnEdge", {{0, 0}, {100, 0}, {100, -50}, {0, -50}}, 0},
        Case{"TouchingFromOutsideAtACorner", {{100, 100}, {150, 100}, {150, 150}}, 0},
        Case{"ThroughTwoCorners", {{-50, -50}, {150, 150}, {-50, 150}}, 5000},
        Case{"ACornerOnEachEdge", {{50, 0}, {100, 50}, {50, 100}, {0, 50}}, 5000},
        Case{"SpikeOutFromAnEdgePoint", {{10, 10}, {50, 10}, {50, 0}, {60, -40}, {70, 0}, {70, 10}, {90, 10}, {90, 90},
                                         {10, 90}},
             6600}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Simple polygons (star-shaped around a centre, so that no edges cross) of
// integer points, many of them on the window's edges and corners.
QVPointList RandomPolygon(std::mt19937& rng, const QVPointList& window) {
  std::uniform_int_distribution<int> coord(-60, 160);
  std::uniform_int_distribution<int> count(3, 14);
  std::uniform_int_distribution<int> pick(0, 9);
  std::uniform_int_distribution<int> edge(0, 3);
  const double cx = coord(rng) * 0.5 + 25, cy = coord(rng) * 0.5 + 25;
  const int n = count(rng);
  std::vector<std::pair<double, QVPoint3>> points;
  for (int i = 0; i < n; ++i) {
    QVPoint3 p{static_cast<float>(coord(rng)), static_cast<float>(coord(rng)), 0};
    const int how = pick(rng);
    if (how < 5) {
      // A point of a window edge, corners included.
      const QVPoint3& a = window[static_cast<size_t>(edge(rng))];
      const QVPoint3& b = window[(static_cast<size_t>(&a - window.data()) + 1) % 4];
      const int dx = static_cast<int>(b.x - a.x), dy = static_cast<int>(b.y - a.y);
      const int g = std::gcd(std::abs(dx), std::abs(dy));
      const int m = std::uniform_int_distribution<int>(0, g)(rng);
      p = {a.x + static_cast<float>(dx / g * m), a.y + static_cast<float>(dy / g * m), 0};
    } else if (how < 7) {
      // On the line of a window edge, maybe beyond the window.
      const QVPoint3& a = window[static_cast<size_t>(edge(rng))];
      const QVPoint3& b = window[(static_cast<size_t>(&a - window.data()) + 1) % 4];
      const int dx = static_cast<int>(b.x - a.x), dy = static_cast<int>(b.y - a.y);
      const int g = std::gcd(std::abs(dx), std::abs(dy));
      const int m = std::uniform_int_distribution<int>(-g / 2, g + g / 2)(rng);
      p = {a.x + static_cast<float>(dx / g * m), a.y + static_cast<float>(dy / g * m), 0};
    }
    const double angle = std::atan2(p.y - cy, p.x - cx);
    if (p.x == cx && p.y == cy) continue;
    points.push_back({angle, p});
  }
  std::sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QVPointList polygon;
  for (size_t i = 0; i < points.size(); ++i) {
    // Points at one angle would fold the ring onto itself.
    if (i > 0 && points[i].first == points[i - 1].first) continue;
    if (!polygon.empty() && polygon.back().x == points[i].second.x && polygon.back().y == points[i].second.y) continue;
    polygon.push_back(points[i].second);
  }
  if (std::uniform_int_distribution<int>(0, 1)(rng) == 1) std::reverse(polygon.begin(), polygon.end());
  return polygon;
}

// Ordered by angle around a centre outside its hull, a ring can cross
// itself: such rings are left out (their area by the shoelace formula then
// differs from the area they cover).
bool Simple(const QVPointList& polygon) {
  ClipperLib::Paths covered;
  ClipperLib::SimplifyPolygon(ToPath(polygon), covered, ClipperLib::pftNonZero);
  const double area = std::fabs(SignedRingArea(polygon));
  return area > 0 && std::fabs(ClippedArea(covered) - area) < 1e-6 && covered.size() == 1;
}

std::string Describe(const QVPointList& polygon) {
  std::string s;
  char text[64];
  for (const QVPoint3& p : polygon) {
    std::snprintf(text, sizeof text, "{%.9g, %.9g} ", double(p.x), double(p.y));
    s += text;
  }
  return s;
}

TEST(ClipperAgainstAReference, RandomPolygonsWithPointsOnTheWindowsEdges) {
  const QVPointList windows[] = {
      Points({{0, 0}, {100, 0}, {100, 100}, {0, 100}}),
      Points({{0, 100}, {100, 100}, {100, 0}, {0, 0}}),
      // A turned window: a square on its corner, and a tilted quadrilateral.
      Points({{50, 0}, {100, 50}, {50, 100}, {0, 50}}),
      Points({{10, 0}, {90, 20}, {100, 100}, {0, 80}}),
  };
  std::mt19937 rng(75);
  int compared = 0;
  int withAreaAtAll = 0;
  for (const QVPointList& window : windows) {
    for (int round = 0; round < 3000; ++round) {
      const QVPointList polygon = RandomPolygon(rng, window);
      if (polygon.size() < 3 || !Simple(polygon)) continue;
      const Comparison r = Compare(window, polygon);
      ++compared;
      withAreaAtAll += r.reference > 0 ? 1 : 0;
      const bool ok = std::fabs(r.ours - r.reference) < 1e-2 && r.apart < 1e-2 && !r.outside;
      EXPECT_TRUE(ok) << "window " << (&window - windows) << " round " << round << ": ours " << r.ours
                      << ", reference " << r.reference << ", apart " << r.apart << ", outside " << r.outside << "\n"
                      << Describe(polygon);
      if (!ok) return;
    }
  }
  RecordProperty("compared", compared);
  EXPECT_GT(compared, 10000);
  EXPECT_GT(withAreaAtAll, compared / 2);
}


// The area of a polygon inside a convex counter-clockwise window, clipped
// edge by edge in doubles: exact up to the rounding of doubles for any
// polygon (its signed area, which for a simple polygon is the area).
using DPoint = std::pair<double, double>;
double ShoelaceArea(const std::vector<DPoint>& ring) {
  double sum = 0;
  for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    sum += ring[j].first * ring[i].second - ring[i].first * ring[j].second;
  }
  return ring.empty() ? 0 : sum / 2;
}

double ReferenceArea(std::vector<DPoint> polygon, const std::vector<DPoint>& window) {
  for (size_t i = 0; i < window.size() && !polygon.empty(); ++i) {
    const DPoint a = window[i], b = window[(i + 1) % window.size()];
    auto inside = [&](const DPoint& p) {
      return (b.first - a.first) * (p.second - a.second) - (b.second - a.second) * (p.first - a.first);
    };
    std::vector<DPoint> out;
    for (size_t k = 0; k < polygon.size(); ++k) {
      const DPoint& p = polygon[(k + polygon.size() - 1) % polygon.size()];
      const DPoint& q = polygon[k];
      const double sp = inside(p), sq = inside(q);
      if ((sp >= 0) != (sq >= 0)) {
        const double t = sp / (sp - sq);
        out.push_back({p.first + t * (q.first - p.first), p.second + t * (q.second - p.second)});
      }
      if (sq >= 0) out.push_back(q);
    }
    polygon = std::move(out);
  }
  return std::fabs(ShoelaceArea(polygon));
}

// The window moved outward (or, for a negative distance, inward) by `d`.
std::vector<DPoint> OffsetWindow(const std::vector<DPoint>& window, double d) {
  std::vector<DPoint> out;
  const size_t n = window.size();
  auto line = [&](size_t i, DPoint* at, DPoint* along) {
    const DPoint a = window[i], b = window[(i + 1) % n];
    const double dx = b.first - a.first, dy = b.second - a.second, length = std::hypot(dx, dy);
    *at = {a.first + dy / length * d, a.second - dx / length * d};
    *along = {dx, dy};
  };
  for (size_t i = 0; i < n; ++i) {
    DPoint a, da, b, db;
    line((i + n - 1) % n, &a, &da);
    line(i, &b, &db);
    const double D = da.first * db.second - da.second * db.first;
    const double t = ((b.first - a.first) * db.second - (b.second - a.second) * db.first) / D;
    out.push_back({a.first + t * da.first, a.second + t * da.second});
  }
  return out;
}

// Whether no two edges of the ring meet but neighbours at their common
// point (and those do not fold back onto each other).
bool SimpleRing(const std::vector<DPoint>& p) {
  auto orient = [](const DPoint& a, const DPoint& b, const DPoint& c) {
    const double v = (b.first - a.first) * (c.second - a.second) - (b.second - a.second) * (c.first - a.first);
    return (v > 0) - (v < 0);
  };
  auto within = [](const DPoint& a, const DPoint& b, const DPoint& q) {
    return std::min(a.first, b.first) <= q.first && q.first <= std::max(a.first, b.first) &&
           std::min(a.second, b.second) <= q.second && q.second <= std::max(a.second, b.second);
  };
  auto meet = [&](const DPoint& a, const DPoint& b, const DPoint& c, const DPoint& d) {
    const int o1 = orient(a, b, c), o2 = orient(a, b, d), o3 = orient(c, d, a), o4 = orient(c, d, b);
    if (o1 * o2 < 0 && o3 * o4 < 0) return true;
    return (o1 == 0 && within(a, b, c)) || (o2 == 0 && within(a, b, d)) || (o3 == 0 && within(c, d, a)) ||
           (o4 == 0 && within(c, d, b));
  };
  auto folds = [&](const DPoint& a, const DPoint& b, const DPoint& c) {
    // a -> b -> c turning straight back
    return orient(a, b, c) == 0 &&
           (a.first - b.first) * (c.first - b.first) + (a.second - b.second) * (c.second - b.second) > 0;
  };
  const size_t n = p.size();
  if (n < 3 || ShoelaceArea(p) == 0) return false;
  for (size_t i = 0; i < n; ++i) {
    if (folds(p[i], p[(i + 1) % n], p[(i + 2) % n])) return false;
    for (size_t j = i + 2; j < n; ++j) {
      if (i == 0 && j == n - 1) continue;
      if (meet(p[i], p[(i + 1) % n], p[j], p[(j + 1) % n])) return false;
    }
  }
  return true;
}

double ClipperArea(const std::vector<DPoint>& window, const std::vector<DPoint>& polygon, size_t start) {
  QVPoint3 w[4];
  for (size_t i = 0; i < 4; ++i) w[i] = {float(window[i].first), float(window[i].second), 0};
  QVPointList poly;
  for (size_t i = 0; i < polygon.size(); ++i) {
    const DPoint& p = polygon[(i + start) % polygon.size()];
    poly.push_back({float(p.first), float(p.second), 0});
  }
  QVPolygonClipper clipper;
  clipper.set4PointsWindow(w);
  QVPointListList rings;
  if (!clipper.clip(poly, 0, rings)) return -1;
  double sum = 0;
  for (const QVPointList& ring : rings) sum += SignedRingArea(ring);
  return std::fabs(sum);
}

TEST(ClipperAgainstAReference, AVertexOnAWindowEdgeWithItsNeighboursOutsideFromEveryStartVertex) {
  // The vertex (300, 7) lies on the window's right edge, its neighbours
  // outside, and two other edges cross that edge just above and below it.
  const std::vector<DPoint> window = {{0, 0}, {300, 0}, {300, 20}, {0, 20}};
  std::vector<DPoint> polygon = {{300, 7}, {419, 0}, {51, 16}, {360, 7}};
  const double reference = ReferenceArea(polygon, window);
  EXPECT_NEAR(reference, 444.92, 0.01);
  for (bool reversed : {false, true}) {
    if (reversed) std::reverse(polygon.begin(), polygon.end());
    for (size_t start = 0; start < polygon.size(); ++start) {
      EXPECT_NEAR(ClipperArea(window, polygon, start), reference, 0.05) << "start " << start << ", reversed " << reversed;
    }
  }
}

// Simple polygons with a vertex on a window edge, or just outside it
// within the clipper's margin, both its neighbours outside, and further
// edges that cross the same window edge near it; the window turned and
// moved at times. Every start vertex gives the same area, which lies
// between the reference areas inside the window shrunk and grown by twice
// the clipper's margin.
TEST(ClipperAgainstAReference, VerticesOnAWindowEdgeAmongNearbyCrossingsFromEveryStartVertex) {
  std::mt19937 rng(86);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  int polygons = 0, rotations = 0, wrong = 0;
  for (int round = 0; round < 100000 && polygons < 3000; ++round) {
    const double w = uniform(20, 400), h = uniform(10, 300);
    std::vector<DPoint> window = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    const int e = uniform(0, 3);
    const DPoint a = window[static_cast<size_t>(e)], b = window[static_cast<size_t>((e + 1) % 4)];
    const double length = std::hypot(b.first - a.first, b.second - a.second);
    const double ux = (b.first - a.first) / length, uy = (b.second - a.second) / length;  // along the edge
    const double nx = uy, ny = -ux;                                                       // outward
    auto at = [&](double along, double out) {
      return DPoint{a.first + ux * along + nx * out, a.second + uy * along + ny * out};
    };
    const double s = std::round(real(0.1, 0.9) * length);
    const double margin = 2e-5 * std::max(w, h);
    DPoint vertex = at(s, uniform(0, 2) == 1 ? real(0, 2) * margin : 0);
    auto outside = [&] { return at(s + uniform(-60, 60), uniform(1, 120)); };
    auto inside = [&] { return at(s + uniform(-150, 150), -uniform(1, static_cast<int>(std::min(w, h)) - 1)); };
    std::vector<DPoint> polygon = {vertex, outside()};
    for (int k = uniform(1, 4); k > 0; --k) {
      polygon.push_back(inside());
      polygon.push_back(outside());
    }
    if (uniform(0, 1) == 1) std::reverse(polygon.begin(), polygon.end());
    if (uniform(0, 1) == 1) {
      // Turned and moved; the points as the clipper gets them, in floats.
      const double angle = real(0, 2 * M_PI), tx = uniform(0, 1000), ty = uniform(0, 1000);
      auto turn = [&](DPoint& p) {
        p = {double(float(std::cos(angle) * p.first - std::sin(angle) * p.second + tx)),
             double(float(std::sin(angle) * p.first + std::cos(angle) * p.second + ty))};
      };
      for (DPoint& p : polygon) turn(p);
      for (DPoint& p : window) turn(p);
    }
    QVPointList asFloats, windowFloats;
    for (const DPoint& p : window) windowFloats.push_back({float(p.first), float(p.second), 0});
    for (const DPoint& p : polygon) asFloats.push_back({float(p.first), float(p.second), 0});
    for (DPoint& p : polygon) p = {double(float(p.first)), double(float(p.second))};
    if (!SimpleRing(polygon)) continue;
    ++polygons;
    double reach = 0;
    for (const DPoint& p : window) reach = std::max({reach, std::fabs(p.first), std::fabs(p.second)});
    const double band = 4e-5 * (std::max(w, h) + reach) + 1e-4;
    const double least = ReferenceArea(polygon, OffsetWindow(window, -band));
    const double most = ReferenceArea(polygon, OffsetWindow(window, band));
    // The clipper drops a ring of no more area than the float rounding of
    // its points along its length (one the margin alone made).
    const double slack = 1e-3 + 1e-6 * w * h + 8 * reach * std::numeric_limits<float>::epsilon() * 2 * (w + h);
    double first = -1;
    for (size_t start = 0; start < polygon.size(); ++start) {
      ++rotations;
      const double area = ClipperArea(window, polygon, start);
      if (first < 0) first = area;
      const bool ok = area >= least - slack && area <= most + slack && std::fabs(area - first) <= slack;
      if (!ok && ++wrong <= 3) {
        ADD_FAILURE() << "round " << round << ", start " << start << ": area " << area << ", first start " << first
                      << ", reference " << ReferenceArea(polygon, window) << "\nwindow " << Describe(windowFloats)
                      << "\npolygon " << Describe(asFloats);
      }
    }
  }
  std::printf("%d polygons, %d start vertices, %d wrong\n", polygons, rotations, wrong);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(polygons, 3000);
}


// Near-grid polygons: points of an integer grid, many of them on the
// window's edges and corners or on their lines, each of those moved off its
// place by up to 1e-2 in x and in y; windows of either orientation at
// coordinates where floats are coarse enough that a moved point often lands
// exactly on a line the clipper tests against (its own margin around the
// window among them). The rings cover what the reference gives, up to a band
// of twice the clipper's margin along the window's edges.
TEST(ClipperAgainstAReference, NearGridPolygonsWithPointsMovedJustOffTheWindowsEdges) {
  std::mt19937 rng(102);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::uniform_real_distribution<float> nudge(-1e-2f, 1e-2f);
  int compared = 0, withAreaAtAll = 0, wrong = 0;
  for (int round = 0; round < 40000 && compared < 10000; ++round) {
    const int x0 = uniform(0, 300), y0 = uniform(0, 300), w = uniform(10, 120), h = uniform(10, 120);
    QVPointList window = Points({{float(x0), float(y0)},
                                 {float(x0 + w), float(y0)},
                                 {float(x0 + w), float(y0 + h)},
                                 {float(x0), float(y0 + h)}});
    if (uniform(0, 1) == 1) std::reverse(window.begin(), window.end());
    const double cx = x0 + uniform(-w / 2, w + w / 2) + 0.5, cy = y0 + uniform(-h / 2, h + h / 2) + 0.5;
    std::vector<std::pair<double, QVPoint3>> points;
    for (int k = uniform(3, 12); k > 0; --k) {
      QVPoint3 p{float(x0 + uniform(-w / 2, w + w / 2)), float(y0 + uniform(-h / 2, h + h / 2)), 0};
      const int how = uniform(0, 9);
      if (how < 7) {
        // On a window edge or its line (corners included), then moved off.
        const size_t e = static_cast<size_t>(uniform(0, 3));
        const QVPoint3& a = window[e];
        const QVPoint3& b = window[(e + 1) % 4];
        const int length = static_cast<int>(std::fabs(b.x - a.x) + std::fabs(b.y - a.y));
        const int m = how < 5 ? uniform(0, length) : uniform(-length / 2, length + length / 2);
        const float t = float(m) / float(length);
        p = {std::round(a.x + (b.x - a.x) * t), std::round(a.y + (b.y - a.y) * t), 0};
        p.x += nudge(rng);
        p.y += nudge(rng);
      }
      const double angle = std::atan2(p.y - cy, p.x - cx);
      points.push_back({angle, p});
    }
    std::sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QVPointList polygon;
    for (size_t i = 0; i < points.size(); ++i) {
      if (i > 0 && points[i].first == points[i - 1].first) continue;
      polygon.push_back(points[i].second);
    }
    if (uniform(0, 1) == 1) std::reverse(polygon.begin(), polygon.end());
    if (polygon.size() < 3 || !Simple(polygon)) continue;
    const double reach = double(std::max(x0, y0) + std::max(w, h));
    const double band = 4e-5 * (std::max(w, h) + reach) + 1e-4;
    const double allowed = band * 2 * (w + h);
    const Comparison r = Compare(window, polygon, band);
    ++compared;
    withAreaAtAll += r.reference > 0 ? 1 : 0;
    const bool ok = std::fabs(r.ours - r.reference) <= allowed && r.apart <= allowed && !r.outside;
    if (!ok && ++wrong <= 3) {
      ADD_FAILURE() << "round " << round << ": ours " << r.ours << ", reference " << r.reference << ", apart "
                    << r.apart << ", outside " << r.outside << "\nwindow " << Describe(window) << "\npolygon "
                    << Describe(polygon);
    }
  }
  std::printf("%d near-grid polygons, %d wrong\n", compared, wrong);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(compared, 10000);
  EXPECT_GT(withAreaAtAll, compared / 2);
}

// A vertex swept over every float point beyond a window corner, out to past
// the clipper's margin (the moved edges' lines pass through some of those
// points, the grown corner too), its neighbours outside beyond either edge
// and inside: every place gives an area between the reference areas inside
// the window shrunk and grown by twice the margin.
TEST(ClipperAgainstAReference, AVertexOnEveryFloatPointBeyondAWindowCorner) {
  const std::vector<DPoint> window = {{1024, 1024}, {1034, 1024}, {1034, 1034}, {1024, 1034}};
  const double band = 4e-5 * (10 + 1034) + 1e-4;
  const std::vector<DPoint> shrunk = OffsetWindow(window, -band), grown = OffsetWindow(window, band);
  // Float steps at 1034 (2^-13 each): up to about 0.021 beyond the corner.
  int places = 0, wrong = 0;
  for (int i = -8; i <= 170; ++i) {
    for (int k = -8; k <= 170; ++k) {
      const DPoint vertex = {1034 + std::ldexp(double(i), -13), 1034 + std::ldexp(double(k), -13)};
      for (bool reversed : {false, true}) {
        std::vector<DPoint> polygon = {vertex, {1029, 1044}, {1027, 1027}, {1044, 1028}};
        if (reversed) std::reverse(polygon.begin(), polygon.end());
        ++places;
        const double area = ClipperArea(window, polygon, 0);
        const double least = ReferenceArea(polygon, shrunk), most = ReferenceArea(polygon, grown);
        if (!(area >= least - 1e-3 && area <= most + 1e-3) && ++wrong <= 3) {
          ADD_FAILURE() << "vertex (" << i << ", " << k << ") steps off the corner, reversed " << reversed
                        << ": area " << area << ", reference " << ReferenceArea(polygon, window);
        }
      }
    }
  }
  std::printf("%d places, %d wrong\n", places, wrong);
  EXPECT_EQ(wrong, 0);
}


// Windows of every kind the kit may hand the clipper (rectangles turned by
// any angle, general convex quadrilaterals, of either orientation; small and
// large, near the origin and away from it), and polygons, some with points
// far off, whose points sit on, or a few float steps off, every
// window corner and edge and every corner and edge of the window grown by the
// clipper's margin, among points anywhere: the clipped area is the exact
// clip's up to a band of a few margins along the window's edges, every ring
// point lies within that band of the window, and no polygon is refused.
TEST(ClipperAgainstAReference, PointsOnAndNearEveryEdgeAndCornerOfAnyWindowAndItsGrownWindow) {
  std::mt19937 rng(10113);
  std::uniform_real_distribution<double> unit(0, 1);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto toFloat = [](const DPoint& p) { return DPoint{double(float(p.first)), double(float(p.second))}; };
  // A few float steps from a place, in x and in y.
  auto nudged = [&](DPoint p) {
    p = toFloat(p);
    for (int k = uniform(-3, 3); k != 0; k += k > 0 ? -1 : 1) {
      p.first = double(std::nextafter(float(p.first), k > 0 ? INFINITY : -INFINITY));
    }
    for (int k = uniform(-3, 3); k != 0; k += k > 0 ? -1 : 1) {
      p.second = double(std::nextafter(float(p.second), k > 0 ? INFINITY : -INFINITY));
    }
    return p;
  };
  int compared = 0, withAreaAtAll = 0, wrong = 0;
  for (int round = 0; round < 60000 && compared < 20000; ++round) {
    static constexpr double kOrigins[] = {0, 1e3, 3e4};
    static constexpr double kSizes[] = {1, 40, 1000, 3e4};
    const double origin = kOrigins[uniform(0, 2)] * (uniform(0, 1) ? 1 : -1);
    const double size = kSizes[uniform(0, 3)] * (0.5 + unit(rng));
    // The clipper's margin grows with the window's distance from the
    // origin: a window much smaller than that distance is not drawn.
    if (size < 1e-2 * std::fabs(origin)) continue;
    // The clipper's margin grows with the window's distance from the
    // origin: a window much smaller than that distance is not drawn.
    if (size < 1e-2 * std::fabs(origin)) continue;
    const double cx = origin + unit(rng) * size, cy = origin - unit(rng) * size;
    // Counter-clockwise in doubles, then rounded to floats.
    std::vector<DPoint> window;
    if (uniform(0, 2) < 2) {
      const double angle = uniform(0, 3) == 0 ? 0 : unit(rng) * 2 * M_PI;
      const double hw = size * (0.2 + unit(rng)), hh = size * (0.2 + unit(rng));
      const double c = std::cos(angle), s = std::sin(angle);
      for (const DPoint& q : {DPoint{-hw, -hh}, DPoint{hw, -hh}, DPoint{hw, hh}, DPoint{-hw, hh}}) {
        window.push_back(toFloat({cx + q.first * c - q.second * s, cy + q.first * s + q.second * c}));
      }
    } else {
      double angles[4];
      for (double& a : angles) a = unit(rng) * 2 * M_PI;
      std::sort(std::begin(angles), std::end(angles));
      for (double a : angles) {
        const double r = size * (0.5 + unit(rng));
        window.push_back(toFloat({cx + r * std::cos(a), cy + r * std::sin(a)}));
      }
    }
    // Convex and not flat after the rounding to floats.
    bool convex = true;
    for (size_t i = 0; i < 4; ++i) {
      const DPoint &a = window[i], &b = window[(i + 1) % 4], &c = window[(i + 2) % 4];
      const double turn = (b.first - a.first) * (c.second - a.second) - (b.second - a.second) * (c.first - a.first);
      convex = convex && turn > 1e-6 * size * size;
    }
    if (!convex) continue;
    double extent = 0, reach = 0;
    for (const DPoint& a : window) {
      for (const DPoint& b : window) {
        extent = std::max({extent, std::fabs(a.first - b.first), std::fabs(a.second - b.second)});
      }
      reach = std::max({reach, std::fabs(a.first), std::fabs(a.second)});
    }
    const double margin = 1e-5 * (extent + reach);
    const double band = 4.1 * margin + 2 * std::ldexp(1.0, std::ilogb(reach + extent) - 23);
    // Lines the clipper tests against: the window's and its grown window's
    // (the clipper moves each edge by its own share, up to 1.84 margins;
    // these are the window moved by each share).
    std::vector<std::vector<DPoint>> frames = {window};
    for (double share : {1.0, 1.3247179572, 1.6180339887, 1.8392867552}) {
      frames.push_back(OffsetWindow(window, margin * share));
    }
    std::vector<std::pair<double, DPoint>> points;
    const DPoint centre = {cx + (unit(rng) - 0.5) * size, cy + (unit(rng) - 0.5) * size};
    for (int k = uniform(3, 12); k > 0; --k) {
      DPoint p = {cx + (unit(rng) * 4 - 2) * size, cy + (unit(rng) * 4 - 2) * size};
      const int how = uniform(0, 10);
      if (how == 10) {
        // Far off: a polygon of a map zoomed in closely.
        const double far = std::ldexp(1.0, uniform(14, 30));
        p = {cx + (unit(rng) * 2 - 1) * far, cy + (unit(rng) * 2 - 1) * far};
      }
      const std::vector<DPoint>& frame = frames[static_cast<size_t>(uniform(0, 4))];
      const size_t e = static_cast<size_t>(uniform(0, 3));
      if (how < 3) {
        p = nudged(frame[e]);  // a corner
      } else if (how < 8) {
        // On an edge, or on its line beyond the window.
        const double t = how < 6 ? unit(rng) : unit(rng) * 2 - 0.5;
        const DPoint &a = frame[e], &b = frame[(e + 1) % 4];
        p = nudged({a.first + (b.first - a.first) * t, a.second + (b.second - a.second) * t});
      }
      p = toFloat(p);
      points.push_back({std::atan2(p.second - centre.second, p.first - centre.first), p});
    }
    std::sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<DPoint> polygon;
    for (size_t i = 0; i < points.size(); ++i) {
      if (i > 0 && points[i].first == points[i - 1].first) continue;
      polygon.push_back(points[i].second);
    }
    if (uniform(0, 1) == 1) std::reverse(polygon.begin(), polygon.end());
    if (!SimpleRing(polygon)) continue;
    std::vector<DPoint> clipWindow = window;
    if (uniform(0, 1) == 1) std::reverse(clipWindow.begin(), clipWindow.end());
    const size_t start = static_cast<size_t>(uniform(0, int(polygon.size()) - 1));
    QVPoint3 w[4];
    for (size_t i = 0; i < 4; ++i) w[i] = {float(clipWindow[i].first), float(clipWindow[i].second), 0};
    QVPointList poly;
    for (size_t i = 0; i < polygon.size(); ++i) {
      const DPoint& q = polygon[(i + start) % polygon.size()];
      poly.push_back({float(q.first), float(q.second), 0});
    }
    QVPolygonClipper clipper;
    clipper.set4PointsWindow(w);
    QVPointListList rings;
    const bool clipped = clipper.clip(poly, 0, rings);
    double sum = 0;
    bool outside = false;
    const std::vector<DPoint> grown = OffsetWindow(window, band);
    for (const QVPointList& ring : rings) {
      std::vector<DPoint> d;
      for (const QVPoint3& q : ring) d.push_back({q.x, q.y});
      sum += ShoelaceArea(d);
      for (const DPoint& q : d) {
        for (size_t i = 0; i < 4; ++i) {
          const DPoint &a = grown[i], &b = grown[(i + 1) % 4];
          outside = outside ||
                    (b.first - a.first) * (q.second - a.second) - (b.second - a.second) * (q.first - a.first) < 0;
        }
      }
    }
    const double area = std::fabs(sum);
    // The clipper keeps polygon points within its margin outside the window
    // and puts crossings back on the window's edges: what it gives differs
    // from the exact clip only in a band of a few margins along the window's
    // edges (and by slivers thinner than a few dozen float steps, which it
    // takes for rings the margin made).
    const double exact = ReferenceArea(polygon, window);
    double perimeter = 0;
    for (size_t i = 0; i < 4; ++i) {
      perimeter += std::hypot(window[i].first - window[(i + 1) % 4].first, window[i].second - window[(i + 1) % 4].second);
    }
    const double allowed =
        (band + 16 * reach * std::numeric_limits<float>::epsilon()) * 2 * perimeter + 1e-9 * size * size;
    ++compared;
    withAreaAtAll += exact > allowed ? 1 : 0;
    if ((!clipped || outside || std::fabs(area - exact) > allowed) && ++wrong <= 3) {
      std::string text;
      char buffer[64];
      for (const QVPoint3& q : poly) {
        std::snprintf(buffer, sizeof buffer, "{%.9g, %.9g} ", double(q.x), double(q.y));
        text += buffer;
      }
      text += "\nwindow ";
      for (const QVPoint3& q : w) {
        std::snprintf(buffer, sizeof buffer, "{%.9g, %.9g} ", double(q.x), double(q.y));
        text += buffer;
      }
      ADD_FAILURE() << "round " << round << ": clipped " << clipped << ", area " << area << ", exact " << exact
                    << ", allowed " << allowed << ", outside " << outside << "\npolygon " << text;
    }
  }
  std::printf("%d polygons against turned and uneven windows, %d wrong\n", compared, wrong);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(compared, 20000);
  EXPECT_GT(withAreaAtAll, compared / 3);
}

}  // namespace
