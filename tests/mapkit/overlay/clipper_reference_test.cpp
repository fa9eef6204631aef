// The polygon clipper against an independent clipper (libpolyclipping) on
// polygons whose points lie on the window's edges and corners, or whose edges
// run along them: the rings cover exactly what the reference gives.

#include <polyclipping/clipper.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

Comparison Compare(const QVPointList& window, const QVPointList& polygon) {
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
          near = near || std::fabs(cross) / std::hypot(double(b0.x) - a0.x, double(b0.y) - a0.y) < 1e-3;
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
  for (const QVPoint3& p : polygon) s += "{" + std::to_string(p.x) + ", " + std::to_string(p.y) + "} ";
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

}  // namespace
