/*
 * Turns coordinates, metres and image pixels into map-point geometry with a bounding rect, and
 * tells observers when an annotation changes. Factories make an empty or filled shape and return
 * it shared; the initialisers and rebuilds drop the old geometry first, so rejected input leaves
 * an empty shape rather than a stale one. Geodesic lines are densified before the shape is made
 * and are then held like any other polyline. Setters store the new value, and whatever is worked
 * out from it, before they announce the key.
 */
#include "mapkit/overlay/qv_overlay_models.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

// ---- observation ----

void QVAnnotation::addObserver(QVAnnotationObserver* o) {
  // Kept once, an observer hears a change once however often it was added, and a single removal is
  // enough.
  if (o && std::find(m_observers.begin(), m_observers.end(), o) == m_observers.end()) m_observers.push_back(o);
}

void QVAnnotation::removeObserver(QVAnnotationObserver* o) {
  m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), o), m_observers.end());
}

void QVAnnotation::didChangeValueForKey(const char* key) {
  // An observer may stop observing (or drop others) while it hears of it.
  const std::vector<QVAnnotationObserver*> observers = m_observers;
  // The live list is searched before each call, by pointer value alone, so an observer that an
  // earlier one removed is neither called nor dereferenced, even if it has been destroyed since.
  for (QVAnnotationObserver* o : observers)
    if (std::find(m_observers.begin(), m_observers.end(), o) != m_observers.end())
      o->annotationDidChangeValueForKey(*this, key);
}

// ---- shapes ----

std::string QVShape::title() const {
  std::lock_guard<std::mutex> lock(m_textLock);
  return m_title;
}

void QVShape::setTitle(std::string t) {
  {
    // The lock ends with this block, before the announcement: an observer that reads title() in
    // its callback takes the same non-recursive mutex and would otherwise deadlock.
    std::lock_guard<std::mutex> lock(m_textLock);
    m_title = std::move(t);
  }
  didChangeValueForKey("title");
}

std::string QVShape::subtitle() const {
  std::lock_guard<std::mutex> lock(m_textLock);
  return m_subtitle;
}

void QVShape::setSubtitle(std::string s) {
  {
    // Released before observers are told, for the same reason as in setTitle.
    std::lock_guard<std::mutex> lock(m_textLock);
    m_subtitle = std::move(s);
  }
  didChangeValueForKey("subtitle");
}

void QVPointAnnotation::setCoordinate(CLLocationCoordinate2D c) {
  m_coordinate = c;
  didChangeValueForKey("coordinate");
}

// ---- multi-point shapes ----

void QVMultiPoint::initWithPoints(const QVMapPoint* points, std::uint64_t count) {
  m_points.clear();
  m_boundingRect = {};
  if (points == nullptr || count == 0) return;
  m_points.assign(points, points + count);
  calculateBoundingMapRect();
}

void QVMultiPoint::initWithCoordinates(const CLLocationCoordinate2D* coordinates, std::uint64_t count) {
  m_points.clear();
  m_boundingRect = {};
  if (coordinates == nullptr || count == 0) return;
  m_points.reserve(count);
  // A coordinate that is not one (not a number, or out of range) has no
  // place on the map: it is left out rather than drawn somewhere.
  for (std::uint64_t i = 0; i < count; ++i)
    if (CLLocationCoordinate2DIsValid(coordinates[i])) m_points.push_back(QVMapPointForCoordinate(coordinates[i]));
  if (m_points.size() != count) QVLog("QVMultiPoint: coordinates out of range are left out of the shape");
  calculateBoundingMapRect();
}

// Starts from the first point, not from zero, so that the origin of the plane does not stretch the
// rect: (2, 5) and (6, 1) give origin (2, 1) and size 4 by 4. Without points it leaves the rect as
// it is, so the initialisers zero it beforehand.
void QVMultiPoint::calculateBoundingMapRect() {
  if (m_points.empty()) return;
  double minX = m_points[0].x, maxX = minX, minY = m_points[0].y, maxY = minY;
  for (const QVMapPoint& p : m_points) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  m_boundingRect = {{minX, minY}, {maxX - minX, maxY - minY}};
}

// A range that does not fit is refused whole, not cut short: of 5 points, location 3 with length 2
// is written, with length 3 nothing is. The caller's buffer must hold range.length coordinates.
void QVMultiPoint::getCoordinates(CLLocationCoordinate2D* out, QVRange range) const {
  // location + length may wrap: compare against what is left instead.
  if (out == nullptr || range.length == 0 || range.location > m_points.size() ||
      range.length > m_points.size() - range.location)
    return;
  for (std::uint64_t i = 0; i < range.length; ++i) out[i] = QVCoordinateForMapPoint(m_points[range.location + i]);
}

namespace {

// The middle is taken in map points and then converted. On the Mercator plane its latitude is in
// general not the mean of the latitudes of the two edges.
CLLocationCoordinate2D RectCentre(const QVMapRect& r) {
  return QVCoordinateForMapPoint({r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2});
}

}  // namespace

std::shared_ptr<QVPolyline> QVPolyline::polylineWithPoints(const QVMapPoint* points, std::uint64_t count) {
  return std::make_shared<QVPolyline>(points, count);
}

std::shared_ptr<QVPolyline> QVPolyline::polylineWithCoordinates(const CLLocationCoordinate2D* coordinates,
                                                                std::uint64_t count) {
  auto p = std::make_shared<QVPolyline>();
  // The constructor with arguments takes map points, so a line from coordinates is made empty and
  // filled here.
  p->initWithCoordinates(coordinates, count);
  return p;
}

CLLocationCoordinate2D QVPolyline::coordinate() const { return RectCentre(boundingRect()); }

std::shared_ptr<QVPolygon> QVPolygon::polygonWithPoints(const QVMapPoint* points, std::uint64_t count) {
  return std::make_shared<QVPolygon>(points, count);
}

std::shared_ptr<QVPolygon> QVPolygon::polygonWithCoordinates(const CLLocationCoordinate2D* coordinates,
                                                             std::uint64_t count) {
  auto p = std::make_shared<QVPolygon>();
  p->initWithCoordinates(coordinates, count);
  return p;
}

CLLocationCoordinate2D QVPolygon::coordinate() const { return RectCentre(boundingRect()); }

// ---- geodesic polylines ----

double QVGeodesicPolyline::longitudeSpan(CLLocationCoordinate2D c1, CLLocationCoordinate2D c2) {
  return std::fabs(c1.longitude - c2.longitude) * std::numbers::pi / 180.0;
}

QVMapPoint QVGeodesicPolyline::perpendicularPoint(QVMapPoint p, QVMapPoint a, QVMapPoint b, double d, double sign) {
  const double dx = b.x - a.x;
  // An upright chord has no finite slope; returning p itself avoids the division by almost zero.
  if (std::fabs(dx) <= 1e-6) return p;
  const double slope = (b.y - a.y) / dx;
  // The perpendicular runs along (-slope, 1), so a step of d moves y by d / sqrt(slope² + 1) and x
  // by -slope times that. With slope 0.75, d 5 and sign -1, y falls by 4 and x grows by 3, which
  // is 5 away.
  const double y = sign * d / std::sqrt(slope * slope + 1) + p.y;
  const double x = p.x + (p.y - y) * slope;
  return {x, y};
}

void QVGeodesicPolyline::bezierCurve(const std::vector<QVMapPoint>& controls, std::vector<QVMapPoint>& out) {
  if (controls.empty()) return;
  std::vector<QVMapPoint> work(controls.size());
  // t accumulates in single precision, as the arcs' samples do: 101 of them.
  for (float t = 0; t <= 1.0f; t += 0.01f) {
    // A fresh copy for each t, because the rounds below overwrite it.
    work = controls;
    // Each round replaces n points by the n - 1 points between neighbours. Going upwards this
    // works in place, since work[i + 1] is read before it is overwritten; after the last round
    // work[0] is the point on the curve.
    for (std::size_t n = work.size(); n > 1; --n)
      for (std::size_t i = 0; i + 1 < n; ++i)
        work[i] = {work[i].x + (work[i + 1].x - work[i].x) * t, work[i].y + (work[i + 1].y - work[i].y) * t};
    out.push_back(work[0]);
  }
}

std::vector<QVMapPoint> QVGeodesicPolyline::geodesicLinesForMapPoints(const QVMapPoint* points, std::uint64_t count) {
  std::vector<QVMapPoint> out;
  if (points == nullptr || count < 2) return out;
  for (std::uint64_t i = 1; i < count; ++i) {
    const QVMapPoint P = points[i - 1], Q = points[i];
    const CLLocationCoordinate2D c1 = QVCoordinateForMapPoint(P), c2 = QVCoordinateForMapPoint(Q);
    double h = longitudeSpan(c1, c2);
    // Spans past half the world are taken back by pi (not 2 pi - h): the arc
    // of such a piece is flatter than the great circle, as before.
    if (h > std::numbers::pi) h -= std::numbers::pi;
    // Written as a negation so that a NaN span, for which every comparison is false, also takes
    // the straight branch.
    if (!(h >= 0.01)) {
      // A short piece (or one of bad coordinates) stays straight.
      out.push_back(P);
      out.push_back(Q);
      continue;
    }
    // North (towards smaller y) on the northern half, else south.
    const double sign = (c1.latitude + c2.latitude) / 2 > 0 ? -1.0 : 1.0;
    const QVMapPoint M{(P.x + Q.x) / 2, (P.y + Q.y) / 2};
    const double L = std::hypot(Q.x - P.x, Q.y - P.y);
    // K is where the tangents at P and Q meet for a circular arc that turns through h. With h = pi
    // / 2 and L = 200 it lies 100 from the middle of the chord.
    const QVMapPoint K = perpendicularPoint(M, P, Q, std::tan(h / 2) * L / 2, sign);
    const double w = std::cos(h / 2);
    for (float t = 0; t <= 1.0f; t += 0.01f) {
      // These are the weights of a rational quadratic Bezier curve; the middle weight cos(h / 2)
      // is what makes it a circular arc. For h = pi / 2 and L = 200, t = 0.5 gives 0.25, 0.354 and
      // 0.25, so the curve stands 0.354 * 100 / 0.854, about 41.4, off the chord. Without the
      // division by den the samples would not lie on the arc.
      const double a = (1 - t) * (1 - t), b = 2 * t * (1 - t) * w, c = double(t) * t;
      const double den = a + b + c;
      out.push_back({(a * P.x + b * K.x + c * Q.x) / den, (a * P.y + b * K.y + c * Q.y) / den});
    }
  }
  out.shrink_to_fit();
  return out;
}

std::shared_ptr<QVGeodesicPolyline> QVGeodesicPolyline::polylineWithPoints(const QVMapPoint* points,
                                                                           std::uint64_t count) {
  if (points == nullptr || count < 2) return nullptr;
  const std::vector<QVMapPoint> dense = geodesicLinesForMapPoints(points, count);
  if (dense.size() < 2) return nullptr;
  // The shape holds the samples, not the given vertices, so its bounding rect takes in the bulge
  // of the arcs and culling does not drop an arc whose chord is off screen.
  return std::make_shared<QVGeodesicPolyline>(dense.data(), dense.size());
}

std::shared_ptr<QVGeodesicPolyline> QVGeodesicPolyline::polylineWithCoordinates(
    const CLLocationCoordinate2D* coordinates, std::uint64_t count) {
  if (coordinates == nullptr || count < 2) return nullptr;
  std::vector<QVMapPoint> points;
  points.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) points.push_back(QVMapPointForCoordinate(coordinates[i]));
  return polylineWithPoints(points.data(), points.size());
}

// ---- circles ----

QVCircle::QVCircle(CLLocationCoordinate2D centre, double radius) : m_coordinate(centre), m_radius(radius) { rebuild(); }

std::shared_ptr<QVCircle> QVCircle::circleWithCenterCoordinate(CLLocationCoordinate2D centre, double radius) {
  return std::make_shared<QVCircle>(centre, radius);
}

std::shared_ptr<QVCircle> QVCircle::circleWithMapRect(const QVMapRect& r) {
  const QVMapPoint o = r.origin;
  const CLLocationCoordinate2D centre =
      QVCoordinateForMapPoint({o.x + r.size.width / 2, o.y + r.size.height / 2});
  // Measured along the north edge and the west edge of the rect; 300 m across and 200 m down give
  // a radius of 150 m.
  const double across = QVMetersBetweenMapPoints(o, {o.x + r.size.width, o.y});
  const double down = QVMetersBetweenMapPoints(o, {o.x, o.y + r.size.height});
  return circleWithCenterCoordinate(centre, std::max(across, down) / 2);
}

void QVCircle::setCoordinate(CLLocationCoordinate2D c) {
  m_coordinate = c;
  // Rebuilt before the announcement, so an observer that reads the outline or the rect finds them
  // at the new centre.
  rebuild();
  didChangeValueForKey("coordinate");
}

void QVCircle::setRadius(double metres) {
  m_radius = metres;
  rebuild();
  didChangeValueForKey("radius");
}

void QVCircle::rebuild() {
  m_mapPoints.clear();
  m_boundingMapRect = {};
  if (!CLLocationCoordinate2DIsValid(m_coordinate) || !std::isfinite(m_radius) || m_radius < 0) {
    QVLog("QVCircle: an invalid centre or a negative or infinite radius; the circle is empty");
    return;
  }
  const QVMapPoint c = QVMapPointForCoordinate(m_coordinate);
  // The scale at the centre's latitude serves for the whole outline, so the circle is a true
  // circle on the map plane. A larger latitude gives more map points for the same metres.
  const double r = m_radius * QVMapPointsPerMeterAtLatitude(m_coordinate.latitude);
  // A finite radius in metres can still overflow once it is scaled, hence this second test.
  if (!std::isfinite(r) || !std::isfinite(c.x) || !std::isfinite(c.y)) {
    QVLog("QVCircle: the radius is too large for the map; the circle is empty");
    return;
  }
  m_boundingMapRect = {{c.x - r, c.y - r}, {2 * r, 2 * r}};
  m_mapPoints.resize(360);
  for (int i = 0; i < 360; ++i) {
    const double theta = i * std::numbers::pi / 180.0;
    // The last point lies at 359 degrees and the first is not repeated, so whoever draws the
    // outline has to close it.
    m_mapPoints[i] = {c.x + r * std::sin(theta), c.y + r * std::cos(theta)};
  }
}

// ---- ground overlays ----

std::shared_ptr<QVGroundOverlay> QVGroundOverlay::groundOverlayWithCoordinate(CLLocationCoordinate2D centre,
                                                                              double zoomLevel, Icon icon) {
  auto g = std::make_shared<QVGroundOverlay>();
  g->initWithPosition(centre, zoomLevel, std::move(icon));
  return g;
}

std::shared_ptr<QVGroundOverlay> QVGroundOverlay::groundOverlayWithBounds(QVCoordinateBounds bounds, Icon icon) {
  auto g = std::make_shared<QVGroundOverlay>();
  g->initWithBounds(bounds, std::move(icon));
  return g;
}

void QVGroundOverlay::setCoordinate(CLLocationCoordinate2D c) {
  m_coordinate = c;
  didChangeValueForKey("coordinate");
}

void QVGroundOverlay::initWithPosition(CLLocationCoordinate2D centre, double zoomLevel, Icon icon) {
  m_coordinate = centre;
  m_centerMapPoint = QVMapPointForCoordinate(centre);
  m_alpha = 1;
  m_icon = std::move(icon);
  m_zoomLevel = zoomLevel;
  // One pixel of the image is 2^(20 - zoom) map points.
  const double pixels = std::exp2(20 - zoomLevel);
  const double pw = m_icon ? m_icon->width : 0, ph = m_icon ? m_icon->height : 0;
  // At zoom 18 a pixel is 4 map points, so an image 256 pixels wide covers 1024 and the half width
  // is 512. Without an image both half sizes are 0.
  m_halfWidth = pw * pixels * 0.5;
  m_halfHeight = ph * pixels * 0.5;
  const QVMapPoint c = m_centerMapPoint;
  // y grows south, so the north-east corner subtracts the half height and the south-west one adds
  // it.
  m_bounds.northEast = QVCoordinateForMapPoint({c.x + m_halfWidth, c.y - m_halfHeight});
  m_bounds.southWest = QVCoordinateForMapPoint({c.x - m_halfWidth, c.y + m_halfHeight});
  finish();
}

void QVGroundOverlay::initWithBounds(QVCoordinateBounds bounds, Icon icon) {
  m_icon = std::move(icon);
  m_alpha = 1;
  m_bounds = bounds;
  const QVMapPoint ne = QVMapPointForCoordinate(bounds.northEast);
  const QVMapPoint sw = QVMapPointForCoordinate(bounds.southWest);
  m_centerMapPoint = {(ne.x + sw.x) / 2, (ne.y + sw.y) / 2};
  m_coordinate = QVCoordinateForMapPoint(m_centerMapPoint);
  // fabs keeps the half sizes from going negative, whichever corner lies further east or north.
  m_halfWidth = std::fabs(ne.x - sw.x) / 2;
  m_halfHeight = std::fabs(ne.y - sw.y) / 2;
  // The zoom at which the image's pixel width spans the bounds.
  const double pw = m_icon ? m_icon->width : 0;
  // The inverse of the pixel scale in initWithPosition: 256 pixels over a half width of 512 give
  // log2(256 * 2^20 / 1024) = 18. The height plays no part, so an image stretched to other
  // proportions is rated by its width.
  m_zoomLevel = std::log2(pw * std::exp2(20) / (2 * m_halfWidth));
  finish();
}

// Runs last in both initialisers, as it reads the centre and the half sizes they set.
void QVGroundOverlay::finish() {
  m_mapPoints.clear();
  m_boundingMapRect = {};
  const QVMapPoint c = m_centerMapPoint;
  if (!std::isfinite(m_halfWidth) || !std::isfinite(m_halfHeight) || !std::isfinite(c.x) || !std::isfinite(c.y)) {
    QVLog("QVGroundOverlay: its size or place is not a number; it is empty");
    return;
  }
  // A missing image is only logged: the rect and the corners are still set from the half sizes.
  if (!m_icon) QVLog("QVGroundOverlay: no image; it is not drawn");
  m_boundingMapRect = {{c.x - m_halfWidth, c.y - m_halfHeight}, {2 * m_halfWidth, 2 * m_halfHeight}};
  m_mapPoints = {{c.x - m_halfWidth, c.y + m_halfHeight},
                 {c.x + m_halfWidth, c.y + m_halfHeight},
                 {c.x + m_halfWidth, c.y - m_halfHeight},
                 {c.x - m_halfWidth, c.y - m_halfHeight}};
}
