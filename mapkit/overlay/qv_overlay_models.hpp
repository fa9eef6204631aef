#pragma once
// What a host puts on a map view: annotations (a point object with a
// coordinate and optional title, subtitle and coordinate setter) and
// overlays (annotations with a bounding map rect, by which they are culled
// every frame), and the shapes that implement them: point annotations,
// polylines (also geodesic ones), polygons, circles and ground images.
//
// The shapes hold geometry only, in map points (the 2^28-point Mercator
// plane, y growing south), worked out once when they are made (a circle again
// when its centre or radius changes). Bad input never fails: no points give
// an empty shape, an invalid circle or ground image gives an empty rect and
// no outline, with a log line.
//
// Observation: every setter announces its key ("coordinate", "title",
// "subtitle") to the annotation's observers, so the annotation views follow
// a host that simply moves or renames its annotation.
//
// Main thread only (the shapes' title and subtitle may be read from any
// thread).
//
// Ownership: annotations and overlays are shared between the host and the map view; points are copied in.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mapkit/mapview/qv_geometry.hpp"
#include "platform/graphics/image.hpp"

class QVAnnotation;

// Told of a change of one key of an annotation it observes.
class QVAnnotationObserver {
 public:
  virtual ~QVAnnotationObserver() = default;
  virtual void annotationDidChangeValueForKey(QVAnnotation& annotation, const char* key) = 0;
};

class QVAnnotation {
 public:
  QVAnnotation() = default;
  QVAnnotation(const QVAnnotation&) = delete;
  QVAnnotation& operator=(const QVAnnotation&) = delete;
  virtual ~QVAnnotation() = default;

  virtual CLLocationCoordinate2D coordinate() const = 0;
  virtual std::string title() const { return {}; }
  virtual std::string subtitle() const { return {}; }
  // The optional coordinate setter: an annotation without one cannot be
  // dragged.
  virtual bool respondsToSetCoordinate() const { return false; }
  virtual void setCoordinate(CLLocationCoordinate2D) {}

  // Observers are not owned; one added twice is kept once.
  void addObserver(QVAnnotationObserver* o);
  void removeObserver(QVAnnotationObserver* o);
  std::size_t observerCount() const { return m_observers.size(); }

 protected:
  // Tells every observer (one removed meanwhile is skipped).
  void didChangeValueForKey(const char* key);

 private:
  std::vector<QVAnnotationObserver*> m_observers;
};

// An annotation with a bounding map rect. (The shapes reach QVAnnotation
// both through QVShape and through QVOverlay, so both derive from it
// virtually: a shape is one annotation.)
class QVOverlay : public virtual QVAnnotation {
 public:
  virtual QVMapRect boundingMapRect() const = 0;
};

// A shape's title and subtitle (read and written under a lock); its
// coordinate is zero unless a subclass supplies one.
class QVShape : public virtual QVAnnotation {
 public:
  CLLocationCoordinate2D coordinate() const override { return {}; }
  std::string title() const override;
  void setTitle(std::string t);
  std::string subtitle() const override;
  void setSubtitle(std::string s);

 private:
  mutable std::mutex m_textLock;
  std::string m_title;
  std::string m_subtitle;
};

// A plain annotation of the host: a coordinate it may set (and so drag).
class QVPointAnnotation : public QVShape {
 public:
  CLLocationCoordinate2D coordinate() const override { return m_coordinate; }
  bool respondsToSetCoordinate() const override { return true; }
  void setCoordinate(CLLocationCoordinate2D c) override;

 private:
  CLLocationCoordinate2D m_coordinate;
};

// A range of points: `location` the first, `length` how many.
struct QVRange {
  std::uint64_t location = 0;
  std::uint64_t length = 0;
};

// Points in map points and their bounding rect; immutable once made.
class QVMultiPoint : public QVShape {
 public:
  QVMultiPoint() = default;
  // No points or a count of 0 leave the shape empty.
  QVMultiPoint(const QVMapPoint* points, std::uint64_t count) { initWithPoints(points, count); }
  // The initialisers, for subclasses made empty.
  void initWithPoints(const QVMapPoint* points, std::uint64_t count);
  // Coordinates that are not valid are left out (logged).
  void initWithCoordinates(const CLLocationCoordinate2D* coordinates, std::uint64_t count);
  const QVMapPoint* points() const { return m_points.empty() ? nullptr : m_points.data(); }
  std::uint64_t pointCount() const { return m_points.size(); }
  // The coordinates of points [location, location + length) into `out`;
  // nothing for no output, a length of 0 or a range past the points.
  void getCoordinates(CLLocationCoordinate2D* out, QVRange range) const;
  // Smallest x and y to largest; nothing without points.
  void calculateBoundingMapRect();
  const QVMapRect& boundingRect() const { return m_boundingRect; }

 private:
  std::vector<QVMapPoint> m_points;
  QVMapRect m_boundingRect;
};

// An open line through its points.
class QVPolyline : public QVMultiPoint, public QVOverlay {
 public:
  QVPolyline() = default;
  QVPolyline(const QVMapPoint* points, std::uint64_t count) : QVMultiPoint(points, count) {}
  static std::shared_ptr<QVPolyline> polylineWithPoints(const QVMapPoint* points, std::uint64_t count);
  static std::shared_ptr<QVPolyline> polylineWithCoordinates(const CLLocationCoordinate2D* coordinates,
                                                             std::uint64_t count);
  QVMapRect boundingMapRect() const override { return boundingRect(); }
  // The centre of the bounding rect.
  CLLocationCoordinate2D coordinate() const override;
};

// A ring through its points, not closed by repeating the first.
class QVPolygon : public QVMultiPoint, public QVOverlay {
 public:
  QVPolygon() = default;
  QVPolygon(const QVMapPoint* points, std::uint64_t count) : QVMultiPoint(points, count) {}
  static std::shared_ptr<QVPolygon> polygonWithPoints(const QVMapPoint* points, std::uint64_t count);
  static std::shared_ptr<QVPolygon> polygonWithCoordinates(const CLLocationCoordinate2D* coordinates,
                                                           std::uint64_t count);
  QVMapRect boundingMapRect() const override { return boundingRect(); }
  CLLocationCoordinate2D coordinate() const override;
};

// A polyline whose long pieces (more than 0.01 radians of longitude) become
// circular arcs bulging towards the pole of their mean latitude (south for
// the equator), 101 samples each.
class QVGeodesicPolyline : public QVPolyline {
 public:
  QVGeodesicPolyline() = default;
  QVGeodesicPolyline(const QVMapPoint* points, std::uint64_t count) : QVPolyline(points, count) {}
  // Null for fewer than 2 points.
  static std::shared_ptr<QVGeodesicPolyline> polylineWithCoordinates(const CLLocationCoordinate2D* coordinates,
                                                                     std::uint64_t count);
  static std::shared_ptr<QVGeodesicPolyline> polylineWithPoints(const QVMapPoint* points, std::uint64_t count);
  // The densified points (empty for fewer than 2).
  static std::vector<QVMapPoint> geodesicLinesForMapPoints(const QVMapPoint* points, std::uint64_t count);
  // |longitude difference| in radians.
  static double longitudeSpan(CLLocationCoordinate2D c1, CLLocationCoordinate2D c2);
  // The point `d` from (px, py) along the perpendicular of the chord
  // (x1, y1)-(x2, y2), on the side `sign` (+1 or -1); (px, py) itself for an
  // upright chord.
  static QVMapPoint perpendicularPoint(QVMapPoint p, QVMapPoint chordFrom, QVMapPoint chordTo, double d, double sign);
  // A Bezier curve of any number of control points by de Casteljau's
  // construction, sampled at t = 0, 0.01, ... (101 samples), appended to `out`.
  static void bezierCurve(const std::vector<QVMapPoint>& controls, std::vector<QVMapPoint>& out);
};

// A circle of `radius` metres round its centre and its 360-point outline
// (point 0 due south, 90 east, 180 north, 270 west). A plain one is empty:
// centre (0, 0), radius 0. An invalid centre or a radius that is negative or
// not finite gives a zero rect and no outline (logged).
class QVCircle : public QVShape, public QVOverlay {
 public:
  QVCircle() = default;
  QVCircle(CLLocationCoordinate2D centre, double radius);
  static std::shared_ptr<QVCircle> circleWithCenterCoordinate(CLLocationCoordinate2D centre, double radius);
  // Centred on the rect, the radius half the larger of its width and height
  // in metres.
  static std::shared_ptr<QVCircle> circleWithMapRect(const QVMapRect& r);

  CLLocationCoordinate2D coordinate() const override { return m_coordinate; }
  bool respondsToSetCoordinate() const override { return true; }
  void setCoordinate(CLLocationCoordinate2D c) override;
  double radius() const { return m_radius; }
  void setRadius(double metres);
  QVMapRect boundingMapRect() const override { return m_boundingMapRect; }
  const QVMapPoint* mapPoints() const { return m_mapPoints.empty() ? nullptr : m_mapPoints.data(); }
  std::uint64_t pointsCount() const { return m_mapPoints.size(); }

 private:
  // Both from the centre and the radius.
  void rebuild();

  CLLocationCoordinate2D m_coordinate;
  double m_radius = 0;
  QVMapRect m_boundingMapRect;
  std::vector<QVMapPoint> m_mapPoints;
};

// An image on the ground: at its own pixel size at a zoom level round a
// centre, or stretched over coordinate bounds. Its corners, in map points,
// are south-west, south-east, north-east, north-west.
class QVGroundOverlay : public QVShape, public QVOverlay {
 public:
  using Icon = std::shared_ptr<const platform::graphics::image>;
  static std::shared_ptr<QVGroundOverlay> groundOverlayWithCoordinate(CLLocationCoordinate2D centre, double zoomLevel,
                                                                      Icon icon);
  static std::shared_ptr<QVGroundOverlay> groundOverlayWithBounds(QVCoordinateBounds bounds, Icon icon);
  QVGroundOverlay() = default;
  void initWithPosition(CLLocationCoordinate2D centre, double zoomLevel, Icon icon);
  void initWithBounds(QVCoordinateBounds bounds, Icon icon);

  const Icon& icon() const { return m_icon; }
  double alpha() const { return m_alpha; }
  void setAlpha(double a) {
    m_alpha = a;
    didChangeValueForKey("alpha");
  }
  double zoomLevel() const { return m_zoomLevel; }
  QVCoordinateBounds bounds() const { return m_bounds; }
  double halfWidth() const { return m_halfWidth; }
  void setHalfWidth(double w) {
    m_halfWidth = w;
    didChangeValueForKey("halfWidth");
  }
  double halfHeight() const { return m_halfHeight; }
  void setHalfHeight(double h) {
    m_halfHeight = h;
    didChangeValueForKey("halfHeight");
  }
  QVMapPoint centerMapPoint() const { return m_centerMapPoint; }
  void setCenterMapPoint(QVMapPoint p) {
    m_centerMapPoint = p;
    didChangeValueForKey("centerMapPoint");
  }
  const QVMapPoint* mapPoints() const { return m_mapPoints.empty() ? nullptr : m_mapPoints.data(); }
  void setMapPoints(std::vector<QVMapPoint> corners) {
    m_mapPoints = std::move(corners);
    didChangeValueForKey("mapPoints");
  }
  std::uint64_t pointsCount() const { return m_mapPoints.size(); }
  CLLocationCoordinate2D coordinate() const override { return m_coordinate; }
  // A plain store (recomputes nothing).
  bool respondsToSetCoordinate() const override { return true; }
  void setCoordinate(CLLocationCoordinate2D c) override;
  QVMapRect boundingMapRect() const override { return m_boundingMapRect; }
  void setBoundingMapRect(const QVMapRect& r) {
    m_boundingMapRect = r;
    didChangeValueForKey("boundingMapRect");
  }

 private:
  // The rect and the corners from the centre and the half sizes; a half
  // size that is not finite leaves both empty (logged).
  void finish();

  Icon m_icon;
  double m_alpha = 1;
  double m_zoomLevel = 0;
  QVCoordinateBounds m_bounds{};
  double m_halfWidth = 0;
  double m_halfHeight = 0;
  QVMapPoint m_centerMapPoint;
  std::vector<QVMapPoint> m_mapPoints;
  CLLocationCoordinate2D m_coordinate;
  QVMapRect m_boundingMapRect;
};
