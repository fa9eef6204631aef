#pragma once
// The map point system and its functions: a spherical Mercator plane of
// 2^28 x 2^28 map points over the whole world (x east from longitude -180,
// y south from the projection's northern edge; one map point is one pixel at
// zoom 20, the engine's level-20 pixel), conversions to and from geographic
// coordinates, metres, areas, rectangles and regions, containment tests and
// the conversion of coordinates of other systems into the map's datum.
//
// QVProjection is the one shared projection object that does the
// conversions; the QV... functions are thin wrappers around it.
//
// Bad input: every function answers within its documented range for NaN and
// infinite numbers, and never loops: a non-finite coordinate component is
// taken as 0, a non-finite map point component as 0 (then clamped into the
// world), non-finite distances as 0.
//
// No state beyond the shared projection; any thread.
//
// Ownership: plain values and functions; nothing is held.

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/location/location.hpp"
#include "platform/ui/geometry.hpp"

// The platform's coordinate type: latitude and longitude in degrees.
using CLLocationCoordinate2D = platform::location::coordinate;

// Latitude within [-90, 90] and longitude within [-180, 180] (NaN is not).
bool CLLocationCoordinate2DIsValid(CLLocationCoordinate2D c);
inline CLLocationCoordinate2D CLLocationCoordinate2DMake(double latitude, double longitude) {
  return {latitude, longitude};
}

struct QVMapPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const QVMapPoint&, const QVMapPoint&) = default;
};

struct QVMapSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const QVMapSize&, const QVMapSize&) = default;
};

// Origin is the north-west corner.
struct QVMapRect {
  QVMapPoint origin;
  QVMapSize size;
  friend bool operator==(const QVMapRect&, const QVMapRect&) = default;
};

struct QVCoordinateSpan {
  double latitudeDelta = 0;
  double longitudeDelta = 0;
  friend bool operator==(const QVCoordinateSpan&, const QVCoordinateSpan&) = default;
};

struct QVCoordinateRegion {
  CLLocationCoordinate2D center;
  QVCoordinateSpan span;
};

struct QVCoordinateBounds {
  CLLocationCoordinate2D northEast;
  CLLocationCoordinate2D southWest;
};

inline QVMapPoint QVMapPointMake(double x, double y) { return {x, y}; }
inline QVMapSize QVMapSizeMake(double w, double h) { return {w, h}; }
inline QVMapRect QVMapRectMake(double x, double y, double w, double h) { return {{x, y}, {w, h}}; }
inline QVCoordinateSpan QVCoordinateSpanMake(double lat, double lon) { return {lat, lon}; }
inline QVCoordinateRegion QVCoordinateRegionMake(CLLocationCoordinate2D c, QVCoordinateSpan s) { return {c, s}; }

// 2^28, the world's side in map points.
inline constexpr double kQVMapWorldSide = 268435456.0;
extern const QVMapSize QVMapSizeWorld;
extern const QVMapRect QVMapRectWorld;
extern const QVMapRect QVMapRectNull;  // origin (+inf, +inf), size (0, 0)
extern const QVMapRect QVMapRectZero;

// A map point component as the engine's 32-bit level-20 pixel: truncated,
// held at the integer range, NaN as 0.
inline int QVGeoInt(double v) {
  if (v != v) return 0;
  if (v <= -2147483648.0) return -2147483647 - 1;
  if (v >= 2147483647.0) return 2147483647;
  return static_cast<int>(v);
}

// Origin x or y not finite, or width and height both 0.
bool QVMapRectIsNullOrEmpty(const QVMapRect& r);
// The platform rectangle with the same four numbers.
platform::ui::rect QVPlatformRect(const QVMapRect& r);

class QVProjection {
 public:
  // The shared projection, made once on first use (thread-safe), never freed.
  static QVProjection& projection();

  // R, H and k of the plane.
  static constexpr double kEarthRadius = 6378137.0;
  static constexpr double kHalfCircumference = 20037508.0;
  static constexpr double kMetersPerMapPoint = 40075016.0 / kQVMapWorldSide;

  // Each component clamped to [0, 2^28] (NaN gives 0).
  QVMapPoint normalizeMapPoint(QVMapPoint p) const;
  // Longitude into [-180, 180] by whole turns of 360, then latitude into
  // [-90, 90] by steps of 180 (latitude 100 becomes -80).
  CLLocationCoordinate2D normalizeCoordinate(CLLocationCoordinate2D c) const;
  QVMapPoint coordinateToMapPoint(CLLocationCoordinate2D c) const;
  CLLocationCoordinate2D mapPointToCoordinate(QVMapPoint p) const;
  // k cos(latitude); 0 outside [-90, 90].
  double metersPerMapPointAtLatitude(double latitude) const;
  // 1 / metersPerMapPointAtLatitude (+inf outside [-90, 90]).
  double mapPointPerMertersAtLatitude(double latitude) const;
  // Square metres of the band between the two latitudes from the second
  // longitude east to the first.
  double areaForSphericalTrapezium(CLLocationCoordinate2D first, CLLocationCoordinate2D second) const;

 private:
  QVProjection() = default;
};

QVMapPoint QVMapPointForCoordinate(CLLocationCoordinate2D c);
CLLocationCoordinate2D QVCoordinateForMapPoint(QVMapPoint p);
double QVMetersPerMapPointAtLatitude(double latitude);
double QVMapPointsPerMeterAtLatitude(double latitude);
double QVAreaBetweenCoordinates(CLLocationCoordinate2D a, CLLocationCoordinate2D b);

// The first distance spans east-west, the second north-south.
QVCoordinateRegion QVCoordinateRegionMakeWithDistance(CLLocationCoordinate2D center, double latitudinalMeters,
                                                      double longitudinalMeters);
QVCoordinateRegion QVCoordinateRegionForMapRect(const QVMapRect& r);
// QVMapRectZero when a corner of the region is not a valid coordinate.
QVMapRect QVMapRectForCoordinateRegion(const QVCoordinateRegion& g);
QVMapRect QVMapRectInset(const QVMapRect& r, double dx, double dy);
QVMapRect QVMapRectUnion(const QVMapRect& a, const QVMapRect& b);
bool QVMapSizeContainsSize(QVMapSize a, QVMapSize b);
bool QVMapRectContainsPoint(const QVMapRect& r, QVMapPoint p);
bool QVMapRectIntersectsRect(const QVMapRect& a, const QVMapRect& b);
bool QVMapRectContainsRect(const QVMapRect& a, const QVMapRect& b);
double QVMetersBetweenMapPoints(QVMapPoint a, QVMapPoint b);
// A point exactly on the circle is outside.
bool QVCircleContainsPoint(QVMapPoint p, QVMapPoint center, double radius);
bool QVCircleContainsCoordinate(CLLocationCoordinate2D c, CLLocationCoordinate2D center, double radius);
// Non-zero winding; false (and a log line) for a null array or count <= 2.
bool QVPolygonContainsPoint(const QVMapPoint* points, unsigned count, QVMapPoint p);
bool QVPolygonContainsCoordinate(const CLLocationCoordinate2D* coordinates, unsigned count, CLLocationCoordinate2D c);
QVMapPoint QVGetNearestMapPointFromLine(QVMapPoint a, QVMapPoint b, QVMapPoint p);
// Calls `block` once with (offset x, offset y, tx0, tx1, ty0, ty1) of the
// bounds' north-west corner at zoom `z`, or (-1, -1, 0, 0, 0, 0) when a
// corner is not a valid coordinate; nothing without a block.
using QVTileProjectionBlock = std::function<void(int offsetX, int offsetY, int minX, int maxX, int minY, int maxY)>;
void QVGetTileProjectionFromBounds(int zoomLevel, const QVTileProjectionBlock& block, QVCoordinateBounds bounds);
// Into the map data's datum: 0 the inverse of the fixed transform F (by
// iteration), 1 the fixed integer transform's inverse then the WGS-84
// offset, 6 the WGS-84 offset; every other type unchanged. An invalid result
// gives the input.
CLLocationCoordinate2D QVCoordinateConvert(CLLocationCoordinate2D c, unsigned type);

// Log lines of the map view (the polygon tests' complaints): stderr, or the
// sink set here (null: stderr again). Main thread.
void QVSetLogSink(std::function<void(const char*)> sink);
void QVLog(const char* text);

// Static utilities for bounding rectangles. Fewer points than each needs is a
// programming error: std::invalid_argument with the platform's assertion
// text ("%s:argument count invalid" with the method's name).
class CommonTool {
 public:
  // Needs three or more points.
  static platform::ui::rect minRectForPoints(const std::vector<platform::ui::point>& points);
  // Needs two or more points.
  static QVMapRect mapRectForMapPoints(const std::vector<QVMapPoint>& points);
  // Degrees between two vectors; a zero-length one raises.
  static double calculateVectorAngle(platform::ui::point a, platform::ui::point b);
};
