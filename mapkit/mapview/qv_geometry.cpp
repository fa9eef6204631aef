/*
 * Converts between latitude/longitude and a square map plane with a spherical Mercator projection,
 * and builds regions, rectangles, distances, hit tests and tile ranges on those two conversions.
 * The free functions go through one shared QVProjection, which normalises what it is given first:
 * coordinates wrap round, map points are clamped to the world square. Map y grows southwards, so a
 * north-west corner has the smaller x and y. Geometry functions report bad input through their
 * results (zero, infinity, an empty rect, the unchanged coordinate), while CommonTool throws
 * std::invalid_argument. The one piece of state that changes is the log sink, guarded by its
 * mutex.
 */
#include "mapkit/mapview/qv_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>

#include "mapengine/data/core/vmap_coord_offset.hpp"

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kInf = std::numeric_limits<double>::infinity();

double FiniteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }

// v brought into [lo, hi] by whole steps of `step` (as often as needed);
// the steps are counted, not repeated, so a huge value costs one division.
double Wrap(double v, double lo, double hi, double step) {
  // The count is rounded up so that one subtraction lands inside: 190 in [-180, 180] with step 360
  // gives ceil(10 / 360) = 1 and so -170. A value equal to a bound stays as it is, so -180 and 180
  // are both possible results.
  if (v > hi) {
    v -= std::ceil((v - hi) / step) * step;
  } else if (v < lo) {
    v += std::ceil((lo - v) / step) * step;
  }
  // A huge value loses its fraction on the way: fall back to the remainder.
  if (v < lo || v > hi) v = lo + std::fmod(std::fmod(v - lo, step) + step, step);
  // Rounding in the remainder can still leave a value a hair outside, so the bounds are enforced
  // once more.
  return std::clamp(v, lo, hi);
}

// A function-local static is built on first use, so logging also works from other files' static
// initialisers. LogSink() may be touched only while this mutex is held.
std::mutex& LogMutex() {
  static std::mutex m;
  return m;
}
std::function<void(const char*)>& LogSink() {
  static std::function<void(const char*)> sink;
  return sink;
}

// The exception leaves through the caller, so code after a failed count check can rely on the
// points being there.
[[noreturn]] void Assertion(const char* method) {
  char text[160];
  std::snprintf(text, sizeof text, "%s:argument count invalid", method);
  throw std::invalid_argument(text);
}

// The fixed transform F of type 0, (lat, lon) -> (lat, lon).
CLLocationCoordinate2D FixedTransform(CLLocationCoordinate2D g) {
  // The point is taken in polar form, with latitude as the sine side and longitude as the cosine
  // side; radius and angle each get a small ripple before the constant shift. The result stays
  // close to the input plus (0.006, 0.0065), which is what lets QVCoordinateConvert invert it by
  // iteration.
  const double c = 52.35987755982988;
  const double lat = g.latitude, lon = g.longitude;
  const double z = std::sqrt(lon * lon + lat * lat) + 0.00002 * std::sin(lat * c);
  const double theta = std::atan2(lat, lon) + 0.000003 * std::cos(lon * c);
  return {z * std::sin(theta) + 0.006, z * std::cos(theta) + 0.0065};
}

CLLocationCoordinate2D WgsToMap(CLLocationCoordinate2D c) {
  double lon = c.longitude, lat = c.latitude;
  // The offset function takes longitude first, while CLLocationCoordinate2D is built latitude
  // first, so the order is swapped on the way in and back on the way out.
  vmap_coord_offsetLonLat(&lon, &lat, c.longitude, c.latitude);
  return {lat, lon};
}

// Type 1: the fixed integer transform's inverse (a WGS-84 coordinate).
CLLocationCoordinate2D IntegerInverse(CLLocationCoordinate2D c) {
  // Coordinates that do not fit the 64-bit steps are left to the validity
  // check after the conversion.
  if (!(std::fabs(c.longitude) < 1e12 && std::fabs(c.latitude) < 1e12)) return c;
  // Works in whole units of 1/100000 degree: 116.5 becomes 11650000. The cast drops the fraction
  // towards zero, and the remainder by a full turn keeps the sign, so negative longitudes stay
  // negative.
  const std::int64_t X = static_cast<std::int64_t>(c.longitude * 100000) % 36000000;
  const std::int64_t Y = static_cast<std::int64_t>(c.latitude * 100000) % 36000000;
  const double x = static_cast<double>(X), y = static_cast<double>(Y);
  // Converting a double outside the int32 range is undefined, hence the clamp before the cast.
  const auto toInt = [](double v) { return static_cast<std::int32_t>(std::trunc(std::clamp(v, -2.1e9, 2.1e9))); };
  // First estimate: the correction is evaluated at the input itself. The sines and cosines take
  // the plain degree number, not radians; this is part of the transform and must stay so.
  const std::int32_t X1 = toInt(x - (std::cos(y / 100000) * x / 18000 + std::sin(x / 100000) * y / 9000));
  const std::int32_t Y1 = toInt(y - (std::sin(y / 100000) * x / 18000 + std::cos(x / 100000) * y / 9000));
  // One unit away from zero, added before the truncation in the second pass. Zero itself counts as
  // negative here.
  const double sx = X > 0 ? 1 : -1, sy = Y > 0 ? 1 : -1;
  // Second pass: the correction is evaluated at the first estimate but still subtracted from the
  // original x, so errors do not add up.
  const std::int32_t X2 =
      toInt(x - (std::cos(Y1 / 100000.0) * X1 / 18000.0 + std::sin(X1 / 100000.0) * Y1 / 9000.0) + sx);
  // Uses the refined X2 together with the first Y1, so it has to come after X2.
  const std::int32_t Y2 =
      toInt(y - (std::sin(Y1 / 100000.0) * X2 / 18000.0 + std::cos(X2 / 100000.0) * Y1 / 9000.0) + sy);
  return {Y2 / 100000.0, X2 / 100000.0};
}

}  // namespace

// Both ends are inclusive, and NaN fails because each comparison with it is false.
bool CLLocationCoordinate2DIsValid(CLLocationCoordinate2D c) {
  return c.latitude >= -90 && c.latitude <= 90 && c.longitude >= -180 && c.longitude <= 180;
}

const QVMapSize QVMapSizeWorld{kQVMapWorldSide, kQVMapWorldSide};
const QVMapRect QVMapRectWorld{{0, 0}, {kQVMapWorldSide, kQVMapWorldSide}};
// The infinite origin is the mark of a null rect; QVMapRectIsNullOrEmpty recognises it by that,
// not by the size.
const QVMapRect QVMapRectNull{{kInf, kInf}, {0, 0}};
const QVMapRect QVMapRectZero{{0, 0}, {0, 0}};

bool QVMapRectIsNullOrEmpty(const QVMapRect& r) {
  // Both sides must be zero to count as empty: a rect of width 0 and height 5 is a line and still
  // takes part in a union.
  return !std::isfinite(r.origin.x) || !std::isfinite(r.origin.y) || (r.size.width == 0 && r.size.height == 0);
}

platform::ui::rect QVPlatformRect(const QVMapRect& r) {
  return platform::ui::rect(r.origin.x, r.origin.y, r.size.width, r.size.height);
}

// ---- QVProjection ----

QVProjection& QVProjection::projection() {
  static QVProjection* shared = new QVProjection();  // never freed
  return *shared;
}

QVMapPoint QVProjection::normalizeMapPoint(QVMapPoint p) const {
  // NaN needs its own case because std::clamp would hand it back. Infinities end up on the nearest
  // edge.
  const auto clamp = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, kQVMapWorldSide); };
  return {clamp(p.x), clamp(p.y)};
}

CLLocationCoordinate2D QVProjection::normalizeCoordinate(CLLocationCoordinate2D c) const {
  CLLocationCoordinate2D out;
  // Latitude wraps like longitude instead of stopping at the pole: 95 becomes -85. Infinite or NaN
  // components become 0 first.
  out.longitude = Wrap(FiniteOrZero(c.longitude), -180, 180, 360);
  out.latitude = Wrap(FiniteOrZero(c.latitude), -90, 90, 180);
  return out;
}

QVMapPoint QVProjection::coordinateToMapPoint(CLLocationCoordinate2D c) const {
  const CLLocationCoordinate2D n = normalizeCoordinate(c);
  const double s = std::sin(n.latitude * kDegToRad);
  const double x = (n.longitude * kEarthRadius * kDegToRad + kHalfCircumference) / kMetersPerMapPoint;
  // At latitude 90 the logarithm is plus infinity and y minus infinity; at -90 it is the reverse.
  // The closing normalizeMapPoint turns these into the top and bottom edges, so the poles need no
  // special case.
  const double y = (kHalfCircumference - 0.5 * kEarthRadius * std::log((1 + s) / (1 - s))) / kMetersPerMapPoint;
  return normalizeMapPoint({x, y});
}

CLLocationCoordinate2D QVProjection::mapPointToCoordinate(QVMapPoint p) const {
  const QVMapPoint n = normalizeMapPoint(p);
  // Solves the forward formula backwards: t is (1 + s) / (1 - s) for the sine s of the latitude,
  // hence s = (t - 1) / (t + 1). A point outside the world was clamped first and comes back as the
  // nearest edge.
  const double t = std::exp(2 * (kHalfCircumference - n.y * kMetersPerMapPoint) / kEarthRadius);
  CLLocationCoordinate2D c;
  // t overflows to infinity only beyond the world's northern edge, which
  // normalisation rules out; (t - 1) / (t + 1) stays within [-1, 1].
  c.latitude = std::asin(std::clamp((t - 1) / (t + 1), -1.0, 1.0)) * kRadToDeg;
  c.longitude = (n.x * kMetersPerMapPoint - kHalfCircumference) / kEarthRadius * kRadToDeg;
  return c;
}

double QVProjection::metersPerMapPointAtLatitude(double latitude) const {
  // Written as a negated range test so that NaN is refused too.
  if (!(latitude >= -90 && latitude <= 90)) return 0;
  return kMetersPerMapPoint * std::cos(latitude * kDegToRad);
}

double QVProjection::mapPointPerMertersAtLatitude(double latitude) const {
  // Infinity pairs with the 0 of metersPerMapPointAtLatitude for a latitude off the sphere. At
  // exactly 90 the computed cosine is tiny but not zero, so the result there is huge yet finite.
  if (!(latitude >= -90 && latitude <= 90)) return kInf;
  return 1.0 / metersPerMapPointAtLatitude(latitude);
}

double QVProjection::areaForSphericalTrapezium(CLLocationCoordinate2D first, CLLocationCoordinate2D second) const {
  // The share of a full turn going east from the second longitude to the first, so argument order
  // matters: first -170 and second 170 give -340 / 360 + 1 = 20 / 360, across the 180th meridian,
  // while swapping them gives 340 / 360. The order of the latitudes does not matter.
  double f = (first.longitude - second.longitude) / 360;
  if (f < 0) f += 1;
  return std::fabs(std::sin(first.latitude * kDegToRad) - std::sin(second.latitude * kDegToRad)) * f *
         255603946697905.53;
}

// ---- functions ----

QVMapPoint QVMapPointForCoordinate(CLLocationCoordinate2D c) {
  return QVProjection::projection().coordinateToMapPoint(c);
}
CLLocationCoordinate2D QVCoordinateForMapPoint(QVMapPoint p) {
  return QVProjection::projection().mapPointToCoordinate(p);
}
double QVMetersPerMapPointAtLatitude(double latitude) {
  return QVProjection::projection().metersPerMapPointAtLatitude(latitude);
}
double QVMapPointsPerMeterAtLatitude(double latitude) {
  return QVProjection::projection().mapPointPerMertersAtLatitude(latitude);
}
double QVAreaBetweenCoordinates(CLLocationCoordinate2D a, CLLocationCoordinate2D b) {
  return QVProjection::projection().areaForSphericalTrapezium(a, b);
}

QVCoordinateRegion QVCoordinateRegionMakeWithDistance(CLLocationCoordinate2D center, double d1, double d2) {
  d1 = FiniteOrZero(d1);
  d2 = FiniteOrZero(d2);
  double m = QVMapPointsPerMeterAtLatitude(center.latitude);
  if (!std::isfinite(m)) m = 0;  // a centre off the sphere spans nothing
  const QVMapPoint p = QVMapPointForCoordinate(center);
  // d1 is measured along x and gives the longitude span, d2 along y and gives the latitude span,
  // each half to either side. Both use the scale at the centre's latitude. Corners beyond the
  // world are clamped, so a region near an edge gets a smaller span rather than wrapping.
  const CLLocationCoordinate2D a = QVCoordinateForMapPoint({p.x - m * d1 / 2, p.y - m * d2 / 2});
  const CLLocationCoordinate2D b = QVCoordinateForMapPoint({p.x + m * d1 / 2, p.y + m * d2 / 2});
  return {center, {std::fabs(a.latitude - b.latitude), std::fabs(a.longitude - b.longitude)}};
}

QVCoordinateRegion QVCoordinateRegionForMapRect(const QVMapRect& r) {
  const double x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
  // The centre is the middle in map points, which away from the equator is not the mean of the
  // edge latitudes. QVMapRectForCoordinateRegion halves the span in degrees, so going there and
  // back does not return exactly the same rect.
  const CLLocationCoordinate2D center = QVCoordinateForMapPoint({x + w / 2, y + h / 2});
  const CLLocationCoordinate2D a = QVCoordinateForMapPoint({x, y});
  const CLLocationCoordinate2D b = QVCoordinateForMapPoint({x + w, y + h});
  return {center, {std::fabs(a.latitude - b.latitude), std::fabs(a.longitude - b.longitude)}};
}

QVMapRect QVMapRectForCoordinateRegion(const QVCoordinateRegion& g) {
  const CLLocationCoordinate2D nw{g.center.latitude + g.span.latitudeDelta / 2,
                                  g.center.longitude - g.span.longitudeDelta / 2};
  const CLLocationCoordinate2D se{g.center.latitude - g.span.latitudeDelta / 2,
                                  g.center.longitude + g.span.longitudeDelta / 2};
  // Must come before the projection, which would wrap a corner to the other side of the world:
  // centre 170 with a span of 30 reaches 185, which would become -175. Such a region gives the
  // zero rect, which counts as empty.
  if (!CLLocationCoordinate2DIsValid(nw) || !CLLocationCoordinate2DIsValid(se)) return QVMapRectZero;
  const QVMapPoint a = QVMapPointForCoordinate(nw);
  const QVMapPoint b = QVMapPointForCoordinate(se);
  return {a, {std::fabs(b.x - a.x), std::fabs(b.y - a.y)}};
}

QVMapRect QVMapRectInset(const QVMapRect& r, double dx, double dy) {
  // The origin moves by one inset and the size shrinks by two, keeping the centre: width 10 with
  // dx 2 becomes 6. Negative insets enlarge the rect.
  return {{r.origin.x + dx, r.origin.y + dy}, {r.size.width - 2 * dx, r.size.height - 2 * dy}};
}

QVMapRect QVMapRectUnion(const QVMapRect& a, const QVMapRect& b) {
  const bool an = QVMapRectIsNullOrEmpty(a), bn = QVMapRectIsNullOrEmpty(b);
  // Null and empty rects are left out before any arithmetic, since an infinite origin would spoil
  // the extremes. Two of them give the zero rect, not the null one.
  if (an && bn) return QVMapRectZero;
  if (an) return b;
  if (bn) return a;
  const double x = std::min(a.origin.x, b.origin.x), y = std::min(a.origin.y, b.origin.y);
  const double mx = std::max(a.origin.x + a.size.width, b.origin.x + b.size.width);
  const double my = std::max(a.origin.y + a.size.height, b.origin.y + b.size.height);
  return {{x, y}, {mx - x, my - y}};
}

bool QVMapSizeContainsSize(QVMapSize a, QVMapSize b) { return a.width >= b.width && a.height >= b.height; }

bool QVMapRectContainsPoint(const QVMapRect& r, QVMapPoint p) { return QVPlatformRect(r).contains({p.x, p.y}); }

bool QVMapRectIntersectsRect(const QVMapRect& a, const QVMapRect& b) {
  return QVPlatformRect(a).intersects(QVPlatformRect(b));
}

bool QVMapRectContainsRect(const QVMapRect& a, const QVMapRect& b) {
  return QVPlatformRect(a).contains(QVPlatformRect(b));
}

double QVMetersBetweenMapPoints(QVMapPoint a, QVMapPoint b) {
  const double la = QVCoordinateForMapPoint(a).latitude, lb = QVCoordinateForMapPoint(b).latitude;
  // A straight line on the map times the scale at the mean latitude: an approximation for short
  // distances, not a great-circle length.
  return QVMetersPerMapPointAtLatitude((la + lb) / 2) * std::hypot(b.x - a.x, b.y - a.y);
}

bool QVCircleContainsPoint(QVMapPoint p, QVMapPoint center, double radius) {
  // Strictly greater: a point exactly on the circle is outside, and radius 0 contains nothing, not
  // even the centre.
  return radius > QVMetersBetweenMapPoints(p, center);
}

bool QVCircleContainsCoordinate(CLLocationCoordinate2D c, CLLocationCoordinate2D center, double radius) {
  return QVCircleContainsPoint(QVMapPointForCoordinate(c), QVMapPointForCoordinate(center), radius);
}

bool QVPolygonContainsPoint(const QVMapPoint* points, unsigned count, QVMapPoint p) {
  if (points == nullptr || count <= 2) {
    QVLog("Invalid arguments for the QVPolygonContainsPoint!");
    return false;
  }
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  // Non-zero winding over the closed ring, without a path object per call.
  int winding = 0;
  for (unsigned i = 0; i < count; ++i) {
    const QVMapPoint a = points[i], b = points[(i + 1) % count];
    // Edges include their lower y and exclude their upper one, so a vertex shared by two edges is
    // not counted twice and horizontal edges drop out. The cross product keeps just the edges at
    // greater x than p. For the square (0,0), (4,0), (4,4), (0,4) and p (2,2), only the edge at x
    // = 4 counts: (0)(2) - (-2)(4) = 8 > 0, so winding is 1.
    if (a.y <= p.y) {
      if (b.y > p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) > 0) ++winding;
    } else if (b.y <= p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) < 0) {
      --winding;
    }
  }
  // Either ring direction works, and an area the ring goes round twice is inside as well. Of that
  // square's border, the sides at x = 0 and y = 0 are inside, those at x = 4 and y = 4 outside.
  return winding != 0;
}

bool QVPolygonContainsCoordinate(const CLLocationCoordinate2D* coordinates, unsigned count,
                                 CLLocationCoordinate2D c) {
  if (coordinates == nullptr || count <= 2) {
    QVLog("Invalid arguments for the QVPolygonContainsCoordinate!");
    return false;
  }
  std::vector<QVMapPoint> points(count);
  // The vertices are projected first, so the sides are straight lines on the map, not on the
  // sphere.
  for (unsigned i = 0; i < count; ++i) points[i] = QVMapPointForCoordinate(coordinates[i]);
  return QVPolygonContainsPoint(points.data(), count, QVMapPointForCoordinate(c));
}

QVMapPoint QVGetNearestMapPointFromLine(QVMapPoint a, QVMapPoint b, QVMapPoint p) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  // Coinciding ends would make the division below 0 / 0 or wildly large.
  if (std::fabs(dx) < 1e-6 && std::fabs(dy) < 1e-6) return a;
  // Position of the perpendicular's foot along the line, 0 at a and 1 at b: for a (0,0), b (10,0)
  // and p (4,3) it is 40 / 100 = 0.4, giving (4,0).
  const double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
  if (t > 1) return b;
  if (t < 0) return a;
  // NaN passes both comparisons above as false and is caught here.
  if (!std::isfinite(t)) return a;
  return {a.x + t * dx, a.y + t * dy};
}

void QVGetTileProjectionFromBounds(int zoomLevel, const QVTileProjectionBlock& block, QVCoordinateBounds bounds) {
  if (!block) return;
  if (!CLLocationCoordinate2DIsValid(bounds.northEast) || !CLLocationCoordinate2DIsValid(bounds.southWest)) {
    // Real pixel offsets lie in 0 to 255, so -1 tells the block that the bounds were invalid.
    block(-1, -1, 0, 0, 0, 0);
    return;
  }
  // The two corners may come in either order. As the smaller longitude is taken as west, a box is
  // not read as crossing the 180th meridian: 170 and -170 span the 340 degrees between them.
  const CLLocationCoordinate2D nw{std::max(bounds.northEast.latitude, bounds.southWest.latitude),
                                  std::min(bounds.northEast.longitude, bounds.southWest.longitude)};
  const CLLocationCoordinate2D se{std::min(bounds.northEast.latitude, bounds.southWest.latitude),
                                  std::max(bounds.northEast.longitude, bounds.southWest.longitude)};
  // Map points per pixel: 1 at zoom 20, 4 at zoom 18. The zoom is widened first so that the
  // subtraction cannot overflow.
  const float s = std::exp2f(static_cast<float>(20 - static_cast<std::int64_t>(zoomLevel)));
  const QVMapPoint a = QVMapPointForCoordinate(nw), b = QVMapPointForCoordinate(se);
  // Pixels at zoom z; kept within what 32-bit tile indices hold for any z.
  const auto pixel = [s](double v) { return std::clamp(v / s, -1e15, 1e15); };
  const double ax = pixel(a.x), ay = pixel(a.y), bx = pixel(b.x), by = pixel(b.y);
  const auto toInt = [](double v) {
    return static_cast<int>(std::clamp(v, double(std::numeric_limits<int>::min()),
                                       double(std::numeric_limits<int>::max())));
  };
  // At zoom 18, x = 5000 map points is pixel 1250, so tile 4 and offset 1250 - 1024 = 226. A
  // corner exactly on a tile boundary belongs to the tile that starts there.
  const double tx0 = std::floor(ax / 256), ty0 = std::floor(ay / 256);
  const double tx1 = std::floor(bx / 256), ty1 = std::floor(by / 256);
  // The order is the north-west corner's x and y offset inside its tile, then first and last tile
  // column, then first and last tile row, the last ones included.
  block(toInt(std::trunc(ax - tx0 * 256)), toInt(std::trunc(ay - ty0 * 256)), toInt(tx0), toInt(tx1), toInt(ty0),
        toInt(ty1));
}

CLLocationCoordinate2D QVCoordinateConvert(CLLocationCoordinate2D c, unsigned type) {
  CLLocationCoordinate2D out = c;
  switch (type) {
    case 0: {
      // Inverts FixedTransform by iteration: starts from the input less the approximate shift,
      // then twice adds what the transform of the guess still misses. That converges because the
      // transform is nearly a plain shift.
      CLLocationCoordinate2D g{c.latitude - 0.0060424805, c.longitude - 0.006401062};
      for (int i = 0; i < 2; ++i) {
        const CLLocationCoordinate2D f = FixedTransform(g);
        g.latitude += c.latitude - f.latitude;
        g.longitude += c.longitude - f.longitude;
      }
      out = g;
      break;
    }
    case 1:
      out = IntegerInverse(c);
      // An invalid intermediate skips the second step and is then replaced by the input at the
      // return.
      if (CLLocationCoordinate2DIsValid(out)) out = WgsToMap(out);
      break;
    case 6:
      if (CLLocationCoordinate2DIsValid(c)) out = WgsToMap(c);
      break;
    default:
      break;
  }
  // A failed conversion and an unknown type both return the input unchanged, so the caller cannot
  // tell them from a conversion by the result alone.
  return CLLocationCoordinate2DIsValid(out) ? out : c;
}

void QVSetLogSink(std::function<void(const char*)> sink) {
  std::lock_guard<std::mutex> lock(LogMutex());
  // An empty function brings back the output to stderr.
  LogSink() = std::move(sink);
}

void QVLog(const char* text) {
  std::function<void(const char*)> sink;
  {
    std::lock_guard<std::mutex> lock(LogMutex());
    // The sink is copied under the lock and called after its release, so it may itself call QVLog
    // or QVSetLogSink without deadlock. In return, a replaced sink can still be running after
    // QVSetLogSink returns, so whatever it captures must live long enough.
    sink = LogSink();
  }
  if (sink)
    sink(text);
  else
    std::fprintf(stderr, "%s\n", text);
}

// ---- CommonTool ----

platform::ui::rect CommonTool::minRectForPoints(const std::vector<platform::ui::point>& points) {
  // Checked before points[0] is read. The rect needs three points here, while mapRectForMapPoints
  // accepts two.
  if (points.size() < 3) Assertion("+[CommonTool minRectForPoints:]");
  double x0 = points[0].x, y0 = points[0].y, x1 = x0, y1 = y0;
  for (const platform::ui::point& p : points) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

QVMapRect CommonTool::mapRectForMapPoints(const std::vector<QVMapPoint>& points) {
  if (points.size() < 2) Assertion("+[CommonTool mapRectForMapPoints:]");
  double x0 = points[0].x, y0 = points[0].y, x1 = x0, y1 = y0;
  for (const QVMapPoint& p : points) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  return {{x0, y0}, {x1 - x0, y1 - y0}};
}

double CommonTool::calculateVectorAngle(platform::ui::point a, platform::ui::point b) {
  const double la = std::hypot(a.x, a.y), lb = std::hypot(b.x, b.y);
  if (la == 0 || lb == 0) throw std::invalid_argument("calculateVectorAngle: mode is zero error");
  // Rounding can push the cosine of parallel vectors just past 1, where acos gives NaN, hence the
  // clamp. The angle is in degrees from 0 to 180, without direction: (1,0) and (0,2) give 90.
  return std::acos(std::clamp((a.x * b.x + a.y * b.y) / (la * lb), -1.0, 1.0)) * 180 / M_PI;
}
