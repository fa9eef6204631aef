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
  // Only valid points take part. (A valid coordinate always has a finite map
  // point: the projection keeps map points inside the world.)
  const auto valid = [](const VexaNaviPoint& point) {
    return CLLocationCoordinate2DIsValid(CLLocationCoordinate2DMake(point.latitude(), point.longitude()));
  };
  std::size_t k = 0;
  while (k < route.size() && !valid(route[k])) ++k;
  if (k == route.size()) return pieces;
  const std::size_t first = k;

  // The piece being made; each cut ends it and starts the next one there.
  std::vector<VexaNaviPoint> piece{route[first]};
  const auto cut = [&](const VexaNaviPoint& at, std::int64_t type) {
    piece.push_back(at);
    pieces.push_back({type, std::move(piece)});
    piece.assign(1, at);
  };

  std::size_t current = 0;
  double l = double(statuses[0].length());
  double a = 0;  // whole metres walked in the current status
  // The previous point, its map point and its latitude as the map gives it
  // back (what QVMetersBetweenMapPoints measures with), once per point.
  const auto mapLatitude = [](const VexaNaviPoint& point, QVMapPoint m) {
    // Inside the projection's latitudes the way back gives the latitude
    // itself (to the last bits); beyond them the map's edge.
    return std::fabs(point.latitude()) < 85 ? point.latitude() : QVCoordinateForMapPoint(m).latitude;
  };
  VexaNaviPoint prev = route[first];
  QVMapPoint m0 = convertNaviPointToMapPoint(prev);
  double lat0 = mapLatitude(prev, m0);
  for (k = first + 1; k < route.size(); ++k) {
    const VexaNaviPoint& next = route[k];
    if (!valid(next)) continue;
    if (current + 1 >= statuses.size()) {
      // The last status runs on to the end of the route: nothing more to
      // measure.
      piece.reserve(piece.size() + (route.size() - k));
      for (; k < route.size(); ++k) {
        if (valid(route[k])) piece.push_back(route[k]);
      }
      break;
    }
    const QVMapPoint m1 = convertNaviPointToMapPoint(next);
    const double lat1 = mapLatitude(next, m1);
    const double dx = m1.x - m0.x, dy = m1.y - m0.y;
    const double d = QVMetersPerMapPointAtLatitude((lat0 + lat1) / 2) * std::sqrt(dx * dx + dy * dy);
    double from = 0;  // metres of this segment before its last cut
    bool cutAtEnd = false;
    // Every status but the last that ends in this segment is cut here, where
    // its metres end; the last one runs on to the end of the route.
    while (current + 1 < statuses.size() && a + (d - from) >= l) {
      const double e = std::min(d, from + std::max(0.0, l - a));
      const std::int64_t type = statuses[current].status();
      if (e >= d) {
        cut(next, type);  // ends on the route point: no interpolation
        cutAtEnd = true;
      } else if (e <= 0) {
        cut(prev, type);
      } else {
        const double r = e / d;
        cut(convertMapPointToNaviPoint({m0.x + r * dx, m0.y + r * dy}), type);
      }
      ++current;
      l = double(statuses[current].length());
      a = 0;
      from = e;
    }
    if (!cutAtEnd) piece.push_back(next);
    a = std::trunc(a + (d - from));
    prev = next;
    m0 = m1;
    lat0 = lat1;
  }
  // A status whose end fell exactly on the last point leaves nothing for
  // the next one; a single valid point is no line.
  if (piece.size() >= 2) pieces.push_back({statuses[current].status(), std::move(piece)});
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
