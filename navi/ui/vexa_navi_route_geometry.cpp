#include "navi/ui/vexa_navi_route_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace navi::ui {

QVMapPoint convertNaviPointToMapPoint(const VexaNaviPoint& p) {
  return QVMapPointForCoordinate(CLLocationCoordinate2DMake(p.latitude(), p.longitude()));
}

VexaNaviPoint convertMapPointToNaviPoint(QVMapPoint p) {
  const CLLocationCoordinate2D c = QVCoordinateForMapPoint(p);
  return VexaNaviPoint::locationWithLatitude(c.latitude, c.longitude);
}

double calcDistanceBetweenPoint(const VexaNaviPoint& a, const VexaNaviPoint& b) {
  return QVMetersBetweenMapPoints(convertNaviPointToMapPoint(a), convertNaviPointToMapPoint(b));
}

std::optional<VexaNaviPoint> calcPointWithStartPoint(const VexaNaviPoint& start, const VexaNaviPoint& end,
                                                     double rate) {
  if (!(rate >= 0 && rate <= 1)) return std::nullopt;
  const QVMapPoint a = convertNaviPointToMapPoint(start);
  const QVMapPoint b = convertNaviPointToMapPoint(end);
  return convertMapPointToNaviPoint({a.x + rate * (b.x - a.x), a.y + rate * (b.y - a.y)});
}

bool IsValidNaviPoint(const VexaNaviPoint& p) {
  if (!CLLocationCoordinate2DIsValid(CLLocationCoordinate2DMake(p.latitude(), p.longitude()))) return false;
  const QVMapPoint m = convertNaviPointToMapPoint(p);
  return std::isfinite(m.x) && std::isfinite(m.y);
}

std::vector<VexaNaviPoint> ValidNaviPoints(const std::vector<VexaNaviPoint>& points) {
  std::vector<VexaNaviPoint> out;
  out.reserve(points.size());
  for (const VexaNaviPoint& p : points) {
    if (IsValidNaviPoint(p)) out.push_back(p);
  }
  return out;
}

std::vector<VexaNaviRoutePiece> CutRouteByTrafficStatuses(const std::vector<VexaNaviPoint>& route,
                                                          const std::vector<VexaNaviTrafficStatus>& statuses) {
  std::vector<VexaNaviRoutePiece> pieces;
  if (statuses.empty()) return pieces;
  // The valid points and their map points, converted once.
  std::vector<VexaNaviPoint> p;
  std::vector<QVMapPoint> m;
  p.reserve(route.size());
  m.reserve(route.size());
  for (const VexaNaviPoint& point : route) {
    if (!CLLocationCoordinate2DIsValid(CLLocationCoordinate2DMake(point.latitude(), point.longitude()))) continue;
    const QVMapPoint mp = convertNaviPointToMapPoint(point);
    if (!std::isfinite(mp.x) || !std::isfinite(mp.y)) continue;
    p.push_back(point);
    m.push_back(mp);
  }
  const std::size_t n = p.size();
  if (n < 2) return pieces;

  // The points with the cuts among them, and the index in q of every cut.
  std::vector<VexaNaviPoint> q;
  q.reserve(n + statuses.size());
  std::vector<std::size_t> b;
  b.reserve(statuses.size() + 1);
  q.push_back(p[0]);
  b.push_back(0);

  std::size_t current = 0;
  double l = double(statuses[0].length());
  double a = 0;  // whole metres walked in the current status
  for (std::size_t k = 1; k < n; ++k) {
    const double d = QVMetersBetweenMapPoints(m[k - 1], m[k]);
    double from = 0;  // metres of this segment before its last cut
    bool cutAtEnd = false;
    // Every status but the last that ends in this segment is cut here, where
    // its metres end; the last one runs on to the end of the route.
    while (current + 1 < statuses.size() && a + (d - from) >= l) {
      const double e = std::min(d, from + std::max(0.0, l - a));
      if (e >= d) {
        q.push_back(p[k]);  // ends on the route point: no interpolation
        cutAtEnd = true;
      } else if (e <= 0) {
        q.push_back(p[k - 1]);
      } else {
        const double r = e / d;
        q.push_back(convertMapPointToNaviPoint(
            {m[k - 1].x + r * (m[k].x - m[k - 1].x), m[k - 1].y + r * (m[k].y - m[k - 1].y)}));
      }
      b.push_back(q.size() - 1);
      ++current;
      l = double(statuses[current].length());
      a = 0;
      from = e;
    }
    if (!cutAtEnd) q.push_back(p[k]);
    a = std::trunc(a + (d - from));
  }
  // A status whose end fell exactly on the last point leaves nothing for
  // the next one.
  if (b.back() != q.size() - 1) b.push_back(q.size() - 1);

  pieces.reserve(b.size() - 1);
  for (std::size_t j = 1; j < b.size(); ++j) {
    VexaNaviRoutePiece piece;
    piece.polylineType = statuses[j - 1].status();
    piece.points.assign(q.begin() + std::ptrdiff_t(b[j - 1]), q.begin() + std::ptrdiff_t(b[j]) + 1);
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

std::vector<VexaNaviPoint> TurnArrowPoints(const std::vector<VexaNaviPoint>& currentSegment,
                                           const std::vector<VexaNaviPoint>& nextSegment) {
  const std::vector<VexaNaviPoint> c = ValidNaviPoints(currentSegment);
  const std::vector<VexaNaviPoint> nx = ValidNaviPoints(nextSegment);
  if (c.empty() || nx.empty()) return {};

  // Backwards along the current segment, then reversed.
  std::vector<VexaNaviPoint> back{c.back()};
  double a = 0;
  for (std::size_t k = c.size() - 1; k-- > 0;) {
    const double d = calcDistanceBetweenPoint(c[k + 1], c[k]);
    if (a + d > kTurnArrowReach) {
      back.push_back(calcPointWithStartPoint(c[k + 1], c[k], (kTurnArrowReach - a) / d).value_or(c[k]));
      break;
    }
    back.push_back(c[k]);
    a += d;
  }
  std::vector<VexaNaviPoint> arrow(back.rbegin(), back.rend());

  arrow.push_back(nx[0]);
  a = 0;
  for (std::size_t j = 0; j + 1 < nx.size(); ++j) {
    const double d = calcDistanceBetweenPoint(nx[j], nx[j + 1]);
    if (a + d > kTurnArrowReach) {
      arrow.push_back(calcPointWithStartPoint(nx[j], nx[j + 1], (kTurnArrowReach - a) / d).value_or(nx[j + 1]));
      break;
    }
    arrow.push_back(nx[j + 1]);
    a += d;
  }
  return arrow;
}

}  // namespace navi::ui
