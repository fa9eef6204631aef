// The route cut by traffic and the turn arrow: the worked cases, then
// properties over random routes and statuses (bad points and lengths among
// them): the pieces share their ends, start and end where the route does,
// hold every valid route point in order and add up to the route's length.

#include "navi/ui/vexa_navi_route_geometry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using navi::ui::calcDistanceBetweenPoint;
using navi::ui::calcPointWithStartPoint;
using navi::ui::CutRouteByTrafficStatuses;
using navi::ui::TurnArrowPoints;
using navi::ui::VexaNaviRoutePiece;

// A point `metres` east of (37.77, -122.45) in San Francisco.
VexaNaviPoint East(double metres) {
  const QVMapPoint origin = QVMapPointForCoordinate(CLLocationCoordinate2DMake(37.77, -122.45));
  const double perMetre = QVMapPointsPerMeterAtLatitude(37.77);
  const CLLocationCoordinate2D c = QVCoordinateForMapPoint({origin.x + metres * perMetre, origin.y});
  return {c.latitude, c.longitude};
}

std::vector<VexaNaviTrafficStatus> Statuses(std::initializer_list<std::pair<int, long>> list) {
  std::vector<VexaNaviTrafficStatus> out;
  for (const auto& [status, length] : list) {
    VexaNaviTrafficStatus s;
    s.setStatus(status);
    s.setLength(length);
    out.push_back(s);
  }
  return out;
}

double Length(const std::vector<VexaNaviPoint>& points) {
  double sum = 0;
  for (std::size_t i = 1; i < points.size(); ++i) sum += calcDistanceBetweenPoint(points[i - 1], points[i]);
  return sum;
}

bool Same(const VexaNaviPoint& a, const VexaNaviPoint& b) {
  return a.latitude() == b.latitude() && a.longitude() == b.longitude();
}

struct CutCase {
  const char* name;
  std::vector<double> route;  // metres east of the origin
  std::vector<std::pair<int, long>> statuses;
  std::vector<std::pair<int, double>> pieces;  // type and length in metres
  std::vector<std::size_t> pointCounts;
};

TEST(VexaNaviRouteCutting, WorkedCases) {
  const std::vector<CutCase> cases = {
      {"one status longer than the route", {0, 1000}, {{3, 5000}}, {{3, 1000}}, {2}},
      {"100 and 200 on a straight 1000 m", {0, 1000}, {{1, 100}, {2, 200}}, {{1, 100}, {2, 900}}, {2, 2}},
      // Statuses that end in the same segment are all cut there.
      {"100, 5 and 1000 on 150 + 200 m", {0, 150, 350}, {{1, 100}, {2, 5}, {3, 1000}},
       {{1, 100}, {2, 5}, {3, 245}}, {2, 2, 3}},
      {"four statuses on one segment", {0, 1000}, {{1, 100}, {2, 200}, {3, 300}, {4, 400}},
       {{1, 100}, {2, 200}, {3, 300}, {4, 400}}, {2, 2, 2, 2}},
      // The first status ends exactly on the repeated first point: that
      // point is the cut, neither interpolated nor doubled.
      {"a status ending on a route point", {0, 0, 100}, {{2, 0}, {4, 300}}, {{2, 0}, {4, 100}}, {2, 2}},
      // The next status has nothing left.
      {"a status ending on the last point", {0, 0}, {{1, 0}, {2, 5}}, {{1, 0}}, {2}},
      {"statuses running out on the last segment", {0, 150, 300}, {{1, 100}, {3, 100}}, {{1, 100}, {3, 200}},
       {2, 3}},
      // Zero and negative lengths end at once, where the status begins.
      {"zero and negative lengths", {0, 100, 200, 300}, {{1, 0}, {2, -5}, {4, 1000}},
       {{1, 0}, {2, 0}, {4, 300}}, {2, 2, 4}},
      {"two cuts in a segment, one over a point", {0, 150, 300}, {{1, 100}, {2, 40}, {3, 40}, {4, 1}},
       {{1, 100}, {2, 40}, {3, 40}, {4, 120}}, {2, 2, 3, 2}},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<VexaNaviPoint> route;
    for (double m : c.route) route.push_back(East(m));
    std::vector<VexaNaviTrafficStatus> statuses;
    for (const auto& [s, l] : c.statuses) statuses.push_back(Statuses({{s, l}})[0]);
    const auto pieces = CutRouteByTrafficStatuses(route, statuses);
    ASSERT_EQ(pieces.size(), c.pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_EQ(pieces[i].polylineType, c.pieces[i].first) << i;
      // Whole metres are carried from point to point: at most a metre off.
      EXPECT_NEAR(Length(pieces[i].points), c.pieces[i].second, 1.001) << i;
      EXPECT_EQ(pieces[i].points.size(), c.pointCounts[i]) << i;
    }
  }
}

TEST(VexaNaviRouteCutting, NothingForTooFewPointsOrNoStatus) {
  const auto some = Statuses({{1, 100}});
  EXPECT_TRUE(CutRouteByTrafficStatuses({}, some).empty());
  EXPECT_TRUE(CutRouteByTrafficStatuses({East(0)}, some).empty());
  EXPECT_TRUE(CutRouteByTrafficStatuses({East(0), East(10)}, {}).empty());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // One valid point among bad ones is no line.
  EXPECT_TRUE(CutRouteByTrafficStatuses({East(0), {nan, 1}, {91, 0}, {0, 181}}, some).empty());
}

TEST(VexaNaviRouteCutting, PiecesShareTheirEndsAndAddUpToTheRoute) {
  std::mt19937 rng(65);
  std::uniform_real_distribution<double> step(0, 400);
  std::uniform_int_distribution<int> kind(-2, 6), pointCount(0, 40), statusCount(0, 12), bad(0, 19);
  std::uniform_int_distribution<long> length(-50, 900);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int round = 0; round < 400; ++round) {
    std::vector<VexaNaviPoint> route, valid;
    double at = 0;
    const int n = pointCount(rng);
    for (int i = 0; i < n; ++i) {
      const int b = bad(rng);
      if (b == 0) {
        route.push_back({nan, -122.45});
        continue;
      }
      if (b == 1) {
        route.push_back({37.77, std::numeric_limits<double>::infinity()});
        continue;
      }
      if (b > 3) at += step(rng);  // else a repeated point
      route.push_back(East(at));
      valid.push_back(route.back());
    }
    std::vector<VexaNaviTrafficStatus> statuses;
    const int m = statusCount(rng);
    for (int i = 0; i < m; ++i) statuses.push_back(Statuses({{kind(rng), length(rng)}})[0]);

    const auto pieces = CutRouteByTrafficStatuses(route, statuses);
    if (valid.size() < 2 || statuses.empty()) {
      EXPECT_TRUE(pieces.empty());
      continue;
    }
    ASSERT_FALSE(pieces.empty());
    EXPECT_LE(pieces.size(), statuses.size());
    EXPECT_TRUE(Same(pieces.front().points.front(), valid.front()));
    EXPECT_TRUE(Same(pieces.back().points.back(), valid.back()));
    double total = 0;
    std::size_t next = 0;  // the next valid point to be met
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      ASSERT_GE(pieces[i].points.size(), 2u) << round << " piece " << i;
      EXPECT_EQ(pieces[i].polylineType, statuses[i].status());
      if (i > 0) EXPECT_TRUE(Same(pieces[i - 1].points.back(), pieces[i].points.front()));
      // Each piece but the last covers its status's metres, plus less than
      // a metre for every route point inside it (whole metres are carried
      // from point to point).
      if (i + 1 < pieces.size()) {
        const double wanted = std::max(0.0, double(statuses[i].length()));
        const double got = Length(pieces[i].points);
        EXPECT_GE(got, wanted - 1e-6 * (1 + wanted)) << round << " piece " << i;
        EXPECT_LE(got, wanted + double(pieces[i].points.size() - 2) + 1e-6 * (1 + wanted)) << round << " piece " << i;
      }
      for (std::size_t k = (i == 0 ? 0 : 1); k < pieces[i].points.size(); ++k) {
        if (next < valid.size() && Same(pieces[i].points[k], valid[next])) ++next;
      }
      total += Length(pieces[i].points);
    }
    EXPECT_EQ(next, valid.size()) << "round " << round;
    EXPECT_NEAR(total, Length(valid), 1e-6 * (1 + Length(valid))) << "round " << round;
  }
}

TEST(VexaNaviRouteGeometry, PointsBetweenAndDistances) {
  EXPECT_NEAR(calcDistanceBetweenPoint(East(0), East(250)), 250, 1e-6);
  const auto mid = calcPointWithStartPoint(East(0), East(100), 0.25);
  ASSERT_TRUE(mid);
  EXPECT_NEAR(calcDistanceBetweenPoint(East(0), *mid), 25, 1e-6);
  EXPECT_FALSE(calcPointWithStartPoint(East(0), East(100), -0.01));
  EXPECT_FALSE(calcPointWithStartPoint(East(0), East(100), 1.01));
  EXPECT_FALSE(calcPointWithStartPoint(East(0), East(100), std::numeric_limits<double>::quiet_NaN()));
}

TEST(VexaNaviTurnArrow, LastAndFirstFiftyMetres) {
  // Current segment 0 .. 120 m, next 120 .. 300 m: the arrow runs 70 .. 170.
  const auto arrow = TurnArrowPoints({East(0), East(60), East(120)}, {East(120), East(140), East(300)});
  ASSERT_EQ(arrow.size(), 5u);
  EXPECT_NEAR(calcDistanceBetweenPoint(East(0), arrow.front()), 70, 1e-6);
  EXPECT_TRUE(Same(arrow[1], East(120)));  // the manoeuvre point, twice
  EXPECT_TRUE(Same(arrow[2], East(120)));
  EXPECT_TRUE(Same(arrow[3], East(140)));
  EXPECT_NEAR(calcDistanceBetweenPoint(East(0), arrow.back()), 170, 1e-6);
  // A short current segment gives all its points; a one-point next segment
  // gives that point.
  const auto shortArrow = TurnArrowPoints({East(0), East(20), East(40)}, {East(40)});
  ASSERT_EQ(shortArrow.size(), 4u);
  EXPECT_TRUE(Same(shortArrow.front(), East(0)));
  EXPECT_TRUE(Same(shortArrow.back(), East(40)));
  // Bad points are left out; no valid point on a side gives no arrow.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(TurnArrowPoints({East(0), {nan, nan}, East(30)}, {East(30), East(60)}).size(), 4u);
  EXPECT_TRUE(TurnArrowPoints({{nan, 0}}, {East(0)}).empty());
  EXPECT_TRUE(TurnArrowPoints({East(0)}, {}).empty());
}

}  // namespace
