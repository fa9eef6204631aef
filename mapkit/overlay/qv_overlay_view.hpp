#pragma once
// Overlays and their views: an overlay is a geometric object in map points
// (its bounding rect decides whether it is drawn); an overlay view draws it
// into the map's GL frame when the overlay container asks.
//
// Minimal module: the circle and its view hold their values and draw
// nothing yet; the line, polygon and image overlays are not built yet.
//
// Main thread only (inside the frame loop for drawing).

#include <memory>

#include "mapkit/mapview/qv_geometry.hpp"
#include "platform/graphics/color.hpp"
#include "platform/ui/view.hpp"

class QVOverlay {
 public:
  virtual ~QVOverlay() = default;
  virtual CLLocationCoordinate2D coordinate() const = 0;
  virtual QVMapRect boundingMapRect() const = 0;
};

class QVOverlayView : public platform::ui::view {
 public:
  explicit QVOverlayView(std::shared_ptr<QVOverlay> overlay) : m_overlay(std::move(overlay)) {}
  const std::shared_ptr<QVOverlay>& overlay() const { return m_overlay; }
  // The map view it draws for (not owned; any type: the view only hands it
  // to its drawing kit).
  void* mapView() const { return m_mapView; }
  void setMapView(void* m) { m_mapView = m; }
  // Drops the cached GL points (the geometry or the reference changed).
  virtual void referenceDidChange() { ++m_referenceChanges; }
  // Draws into the current GL frame.
  virtual void glRender() { ++m_renders; }
  int renders() const { return m_renders; }
  int referenceChanges() const { return m_referenceChanges; }

 private:
  std::shared_ptr<QVOverlay> m_overlay;
  void* m_mapView = nullptr;
  int m_renders = 0;
  int m_referenceChanges = 0;
};

// A circle of `radius` metres round `coordinate`. Bad values (non-finite or
// negative radius, invalid coordinate) give an empty bounding rect.
class QVCircle : public QVOverlay {
 public:
  CLLocationCoordinate2D coordinate() const override { return m_coordinate; }
  void setCoordinate(CLLocationCoordinate2D c) { m_coordinate = c; }
  double radius() const { return m_radius; }
  void setRadius(double metres) { m_radius = metres; }
  QVMapRect boundingMapRect() const override;

 private:
  CLLocationCoordinate2D m_coordinate;
  double m_radius = 0;
};

class QVCircleView : public QVOverlayView {
 public:
  explicit QVCircleView(std::shared_ptr<QVCircle> circle) : QVOverlayView(std::move(circle)) {}
  static std::shared_ptr<QVCircleView> initWithCircle(std::shared_ptr<QVCircle> c) {
    return std::make_shared<QVCircleView>(std::move(c));
  }
  std::shared_ptr<QVCircle> circle() const { return std::static_pointer_cast<QVCircle>(overlay()); }
  double lineWidth() const { return m_lineWidth; }
  void setLineWidth(double w) { m_lineWidth = w; }
  platform::graphics::color fillColor() const { return m_fillColor; }
  void setFillColor(platform::graphics::color c) { m_fillColor = c; }

 private:
  double m_lineWidth = 0;
  platform::graphics::color m_fillColor;
};
