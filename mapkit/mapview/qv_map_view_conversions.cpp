// QVMapView: conversions between screen points, engine pixels (the GL
// surface's pixels), GL map coordinates and map points.

#include <cmath>

#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapkit/mapview/qv_map_view.hpp"
#include "platform/ui/screen.hpp"

// Null while there is no render, so the callers in this file test the result or pass it to a
// helper that does.
vx_projection* QVMapView::workingProjection() {
  QVES1Render* r = render();
  return r ? r->projection() : nullptr;
}

void QVMapView::setGeoCenter(vx_projection* p, QVMapPoint c) {
  // The whole map unit nearest the centre asked for.
  if (p) vx_projection_set_geocenter(p, QVGeoInt(std::round(c.x)), QVGeoInt(std::round(c.y)));
}

// Scales by the main screen's factor: at scale 3 the point (10, 20) becomes the engine pixel (30,
// 60). pointForEnginePoint divides by the same factor, so the two must change together.
platform::ui::affine QVMapView::pixelTransform() const {
  const double s = platform::ui::screen::main().scale();
  return platform::ui::affine::scaling(s, s);
}

// The factor is 2^(20 - zoom), as each zoom level doubles the scale: at zoom 18 it is 4, at zoom
// 20 it is 1.
platform::ui::affine QVMapView::level20Transform() {
  const double s = std::exp2(20.0) / std::exp2(zoomLevel());
  return platform::ui::affine::scaling(s, s);
}

platform::ui::point QVMapView::enginePointForPoint(platform::ui::point p) const { return pixelTransform().apply(p); }

platform::ui::point QVMapView::pointForEnginePoint(platform::ui::point p) const {
  const double s = platform::ui::screen::main().scale();
  return {p.x / s, p.y / s};
}

platform::ui::point QVMapView::glPointForMapPoint(QVMapPoint mp) {
  vx_projection* p = workingProjection();
  if (p == nullptr) return {0, 0};
  float gx = 0, gy = 0;
  vx_projection_geo2map(p, QVGeoInt(mp.x), QVGeoInt(mp.y), &gx, &gy);
  if (std::isnan(gx) || std::isnan(gy)) return {0, 0};
  return {gx, gy};
}

// Projects through the engine's map state, not the working projection that mapPointForPoint reads.
// With no render or engine the overload gets null and answers {0, 0}.
platform::ui::point QVMapView::pointForMapPoint(QVMapPoint mp) {
  QVES1Render* r = render();
  GLMapper* engine = r ? r->mapEngine() : nullptr;
  return pointForMapPoint(mp, engine ? vx_mapengine_get_mapstate(engine) : nullptr);
}

// Goes from map point to GL map coordinates to engine pixels to screen points. Each stage that
// gives no usable number ends in {0, 0}, so NaN or infinity never reaches a view's frame through
// here.
platform::ui::point QVMapView::pointForMapPoint(QVMapPoint mp, const vx_projection* p) {
  if (p == nullptr) return {0, 0};
  float gx = 0, gy = 0;
  vx_projection_geo2map(p, QVGeoInt(mp.x), QVGeoInt(mp.y), &gx, &gy);
  if (std::isnan(gx) || std::isnan(gy)) return {0, 0};
  double wx = 0, wy = 0;
  vx_projection_map2win(p, &wx, &wy, gx, gy);
  if (!std::isfinite(wx) || !std::isfinite(wy)) return {0, 0};
  return pointForEnginePoint({wx, wy});
}

QVMapPoint QVMapView::mapPointForPoint(platform::ui::point q) {
  vx_projection* p = workingProjection();
  // The working projection's matrices follow its edits before it converts.
  if (p) vx_projection_recalculate_as_drawn(p);
  return mapPointForPoint(q, p);
}

QVMapPoint QVMapView::mapPointForPoint(platform::ui::point q, const vx_projection* p) {
  if (p == nullptr) return {0, 0};
  // The view's centre is answered straight from the projection's geocentre, which avoids the trip
  // through float coordinates and its rounding.
  if (q == bounds().center()) {
    int x = 0, y = 0;
    vx_projection_get_geocenter(p, &x, &y);
    return {static_cast<double>(x), static_cast<double>(y)};
  }
  if (!std::isfinite(q.x) || !std::isfinite(q.y)) return {0, 0};
  // A miss becomes {0, 0} here, which a caller can't tell from a real map point at the origin;
  // groundPointForPoint keeps the two apart.
  return groundPointForPoint(q, p).value_or(QVMapPoint{0, 0});
}

// `p` must not be null; mapPointForPoint checks it before calling.
std::optional<QVMapPoint> QVMapView::groundPointForPoint(platform::ui::point q, const vx_projection* p) {
  const platform::ui::point e = enginePointForPoint(q);
  // Starting from NaN means that outputs left unwritten by the conversion also count as a miss.
  float gx = std::nanf(""), gy = std::nanf("");
  vx_projection_win2map(p, &gx, &gy, e.x, e.y);
  // A ray that misses the ground leaves no finite map point.
  if (!std::isfinite(gx) || !std::isfinite(gy)) return std::nullopt;
  int x = 0, y = 0;
  vx_projection_map2geo(p, &x, &y, gx, gy);
  return QVMapPoint{static_cast<double>(x), static_cast<double>(y)};
}

// All four corners are projected because a turned map moves them: for a square turned by 45
// degrees, two opposite corners can share one x and would give a box of no width.
platform::ui::rect QVMapView::rectForMapRect(const QVMapRect& r) {
  const double x0 = r.origin.x, y0 = r.origin.y, x1 = x0 + r.size.width, y1 = y0 + r.size.height;
  return CommonTool::minRectForPoints({pointForMapPoint({x0, y0}), pointForMapPoint({x1, y0}),
                                       pointForMapPoint({x0, y1}), pointForMapPoint({x1, y1})});
}

// Recalculates once, then converts all corners with the same projection.
QVMapRect QVMapView::mapRectForRect(const platform::ui::rect& r) {
  vx_projection* p = workingProjection();
  if (p) vx_projection_recalculate_as_drawn(p);
  return mapRectForRect(r, p);
}

QVMapRect QVMapView::mapRectForRect(const platform::ui::rect& r, const vx_projection* p) {
  const double x0 = r.min_x(), y0 = r.min_y(), x1 = r.max_x(), y1 = r.max_y();
  std::vector<platform::ui::point> corners;
  for (platform::ui::point c : {platform::ui::point{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}) {
    const QVMapPoint m = mapPointForPoint(c, p);
    corners.push_back({m.x, m.y});
  }
  const platform::ui::rect b = CommonTool::minRectForPoints(corners);
  return {{b.x(), b.y()}, {b.width(), b.height()}};
}

// Stays in double and returns fractions of a map unit, where mapPointForPoint gives whole units.
// No projection, a non-finite input or a failed conversion gives nullopt, not {0, 0}.
std::optional<QVMapPoint> QVMapView::exactGroundPointForPoint(platform::ui::point q) {
  vx_projection* p = workingProjection();
  if (p == nullptr || !std::isfinite(q.x) || !std::isfinite(q.y)) return std::nullopt;
  vx_projection_recalculate_as_drawn(p);
  const platform::ui::point e = enginePointForPoint(q);
  double x = 0, y = 0;
  if (!vx_projection_win2geo_exact(p, &x, &y, e.x, e.y) || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  return QVMapPoint{x, y};
}

std::optional<platform::ui::point> QVMapView::exactPointForGroundPoint(QVMapPoint m) {
  vx_projection* p = workingProjection();
  if (p == nullptr || !std::isfinite(m.x) || !std::isfinite(m.y)) return std::nullopt;
  int64_t rx = 0, ry = 0, rw = 0, rh = 0;
  vx_projection_get_reference_rect(p, &rx, &ry, &rw, &rh);
  // Both sizes are divisors below, so an empty reference rectangle must stop here.
  if (rw <= 0 || rh <= 0) return std::nullopt;
  double wx = 0, wy = 0;
  // The map point is passed as a fraction of the reference rectangle: with rx = 1000 and rw = 500,
  // an x of 1250 becomes 0.5. Subtracting in double before dividing keeps the fractional map
  // units.
  if (!p->GetWinWithGLDouble((m.x - static_cast<double>(rx)) / static_cast<double>(rw),
                             (m.y - static_cast<double>(ry)) / static_cast<double>(rh), &wx, &wy))
    return std::nullopt;
  return pointForEnginePoint({wx, wy});
}
