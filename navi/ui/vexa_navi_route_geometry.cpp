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
  bool ranOut = false;
  std::size_t k = 1;
  for (; k < n; ++k) {
    const double d = QVMetersBetweenMapPoints(m[k - 1], m[k]);
    const double s = a + d;
    if (s < l) {
      q.push_back(p[k]);
      a = std::trunc(s);
      continue;
    }
    if (s == l) {
      q.push_back(p[k]);
      b.push_back(q.size() - 1);
    } else {
      const double r = d > 0 ? std::clamp((l - a) / d, 0.0, 1.0) : 0.0;
      q.push_back(convertMapPointToNaviPoint(
          {m[k - 1].x + r * (m[k].x - m[k - 1].x), m[k - 1].y + r * (m[k].y - m[k - 1].y)}));
      b.push_back(q.size() - 1);
      q.push_back(p[k]);
    }
    if (current + 1 >= statuses.size()) {
      ranOut = true;
      break;
    }
    ++current;
    a = std::trunc(s - l);
    l = double(statuses[current].length());
  }

  if (ranOut) {
    // The last status runs on to the end of the route (also when its end
    // fell on the last segment).
    q.insert(q.end(), p.begin() + std::ptrdiff_t(k) + 1, p.end());
    b.pop_back();
  }
  // A status whose end fell exactly on the last point has nothing left.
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
