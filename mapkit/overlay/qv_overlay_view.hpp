#pragma once
// Overlay views: each draws one overlay with OpenGL ES inside the engine's
// frame, only through its map view's drawing kit (GLESUtility), on the main
// thread with the map's GL context current. A view is a view object that is
// never placed in the view tree; the overlay container calls glRender when
// the overlay's bounding map rect meets the culling rect.
//
// The base keeps the overlay, a non-owning link to its map view, the
// overlay's points converted once into the engine's GL coordinates (again on
// each change of the engine's reference), the clip window and an optional
// stroke texture (square, with a power-of-two side in pixels). Widths given
// by hosts are screen points.
//
// QVOverlayPathView adds the style of outlined shapes; QVPolylineView,
// QVPolygonView, QVCircleView and QVGroundOverlayView draw the four models.
// A line width of 0 (the default) strokes nothing.
//
// Main thread only.
//
// Ownership: shared by the container and the host; the overlay is shared; the map view is a plain pointer, not owned.

#include <GLES/gl.h>

#include <memory>
#include <string>
#include <vector>

#include "mapkit/mapview/qv_geometry.hpp"
#include "mapkit/overlay/qv_geometry_types.hpp"
#include "mapkit/overlay/qv_overlay_models.hpp"
#include "platform/graphics/color.hpp"
#include "platform/graphics/image.hpp"
#include "platform/ui/view.hpp"

class QVMapView;
class QVES1Render;
class GLESUtility;

class QVOverlayView : public platform::ui::view {
 public:
  using Color = platform::graphics::color;
  using Image = std::shared_ptr<const platform::graphics::image>;

  explicit QVOverlayView(std::shared_ptr<QVOverlay> overlay);
  ~QVOverlayView() override;
  static std::shared_ptr<QVOverlayView> initWithOverlay(std::shared_ptr<QVOverlay> overlay) {
    return std::make_shared<QVOverlayView>(std::move(overlay));
  }

  const std::shared_ptr<QVOverlay>& overlay() const { return m_overlay; }
  void setOverlay(std::shared_ptr<QVOverlay> o) { m_overlay = std::move(o); }
  // The map view it draws on (not owned; null once that map view is gone).
  QVMapView* mapView() const;
  virtual void setMapView(QVMapView* m);

  // Draws in the current GL frame; nothing in the base.
  virtual void glRender() {}
  // Drops the GL points; the drawing views compute them again.
  virtual void referenceDidChange();

  // The engine's GL point of a map point ((0, 0) without an engine, or for
  // a point that does not project).
  QVGLPoint glPointForMapPoint(QVMapPoint p) const;
  std::vector<QVGLPoint> glPointsForMapPoints(const QVMapPoint* points, std::uint64_t count) const;
  // Screen points to a GL length: whole pixels at the main screen's scale.
  double glWidthForWindowWidth(double points) const;
  double mapLenForPixelLen(int pixels) const;
  QVES1Render* render() const;
  // The map view's bounds grown by a quarter of their smaller side, corners
  // top-left, top-right, bottom-right, bottom-left, in GL points.
  void updateGlWindow();
  const QVGLPoint* glWindow() const { return m_glWindow; }

  const QVGLPoint* glPoints() const { return m_glPoints.empty() ? nullptr : m_glPoints.data(); }
  std::size_t glPointCount() const { return m_glPoints.size(); }
  void setGlPoints(std::vector<QVGLPoint> points) { m_glPoints = std::move(points); }

  // Loads textureImage on first use; 0 without a texture.
  GLuint strokeTextureID();
  // Null frees the texture; an image that is not square with a power-of-two
  // side (in pixels) is refused with a log line, keeping what was loaded.
  // The texture name now in force.
  GLuint loadStrokeTextureImage(Image image);
  const Image& textureImage() const { return m_textureImage; }
  void setTextureImage(Image image) { m_textureImage = std::move(image); }

  // Render operations for the subclasses' glRender (GL points and lengths).
  void renderLinesWithPoints(const QVGLPoint* points, std::size_t count, const Color* strokeColor, double lineWidth,
                             bool looped, QVLineJoinType join, QVLineCapType cap, bool lineDash);
  // A null colour draws in the default stroke colour.
  void renderLinesWithPoints(const QVGLPoint* points, std::size_t count, const Color* strokeColor, double lineWidth,
                             bool looped, bool lineDash);
  void renderLinesWithPoints(const QVGLPoint* points, std::size_t count, const Color* strokeColor, double lineWidth,
                             bool looped);
  void renderTexturedLinesWithPoints(const QVGLPoint* points, std::size_t count, double lineWidth, GLuint textureID,
                                     bool looped);
  void renderStrokedRegionWithPoints(const QVGLPoint* points, std::size_t count, const Color* fillColor,
                                     const Color* strokeColor, double strokeLineWidth, QVLineJoinType join,
                                     bool strokeLineDash, bool usingTriangleFan);
  void renderTextureStrokedRegionWithPoints(const QVGLPoint* points, std::size_t count, const Color* fillColor,
                                            double strokeLineWidth, GLuint strokeTextureID, bool usingTriangleFan);
  void renderRegionWithPoints(const QVGLPoint* points, std::size_t count, const Color* fillColor,
                              bool usingTriangleFan);
  void renderIconWithTextureID(GLuint textureID, const QVGLPoint* points, const Color* modulateColor = nullptr);

  // Conversions belong to the map view: each logs that it is not usable
  // here and gives zero.
  platform::ui::point pointForMapPoint(QVMapPoint p);
  QVMapPoint mapPointForPoint(platform::ui::point p);
  platform::ui::rect rectForMapRect(const QVMapRect& r);
  QVMapRect mapRectForRect(const platform::ui::rect& r);
  // Kept for hosts that call it; it does nothing: overlays are drawn with GL
  // inside the map's frame, never into a drawing context.
  void drawMapRect(const QVMapRect&, double /*zoomScale*/, platform::graphics::context&) {}

  static constexpr Color kDefaultStrokeColor = Color::rgb(0.3, 0.63, 0.89, 0.8);
  static constexpr Color kDefaultFillColor = Color::rgb(0.77, 0.88, 0.94, 0.8);

 protected:
  // The kit with the map's GL context made current, or null.
  GLESUtility* kitWithContext() const;

 private:
  GLESUtility* kit() const;
  double thinningLimit() const { return glWidthForWindowWidth(2.5); }

  std::shared_ptr<QVOverlay> m_overlay;
  QVMapView* m_mapView = nullptr;
  std::weak_ptr<platform::ui::view> m_mapViewAlive;
  bool m_mapViewTracked = false;
  std::vector<QVGLPoint> m_glPoints;
  QVGLPoint m_glWindow[4];
  GLuint m_strokeTextureID = 0;
  Image m_textureImage;
};

// The style of outlined shapes.
class QVOverlayPathView : public QVOverlayView {
 public:
  explicit QVOverlayPathView(std::shared_ptr<QVOverlay> overlay);

  Color fillColor() const { return m_fillColor; }
  virtual void setFillColor(Color c) { m_fillColor = c; }
  Color strokeColor() const { return m_strokeColor; }
  void setStrokeColor(Color c) { m_strokeColor = c; }
  double lineWidth() const { return m_lineWidth; }
  void setLineWidth(double w) { m_lineWidth = w; }
  QVLineJoinType lineJoinType() const { return m_lineJoinType; }
  void setLineJoinType(QVLineJoinType j) { m_lineJoinType = j; }
  QVLineCapType lineCapType() const { return m_lineCapType; }
  void setLineCapType(QVLineCapType c) { m_lineCapType = c; }
  bool lineDash() const { return m_lineDash; }
  void setLineDash(bool d) { m_lineDash = d; }
  // Kept for hosts; the GL drawing does not use them.
  double miterLimit() const { return m_miterLimit; }
  void setMiterLimit(double m) { m_miterLimit = m; }
  int lineJoin() const { return m_lineJoin; }
  void setLineJoin(int j) { m_lineJoin = j; }
  int lineCap() const { return m_lineCap; }
  void setLineCap(int c) { m_lineCap = c; }
  double lineDashPhase() const { return m_lineDashPhase; }
  void setLineDashPhase(double p) { m_lineDashPhase = p; }
  const std::vector<double>& lineDashPattern() const { return m_lineDashPattern; }
  void setLineDashPattern(std::vector<double> p) { m_lineDashPattern = std::move(p); }

  // Kept for hosts that call them; they do nothing: the overlays are drawn
  // with GL only, never as paths in a drawing context.
  void createPath() {}
  void invalidatePath() {}
  void applyStrokePropertiesToContext(platform::graphics::context&, double /*zoomScale*/) {}
  void applyFillPropertiesToContext(platform::graphics::context&, double /*zoomScale*/) {}
  void strokePath(const platform::ui::path&, platform::graphics::context&) {}
  void fillPath(const platform::ui::path&, platform::graphics::context&) {}

 private:
  Color m_fillColor = kDefaultFillColor;
  Color m_strokeColor = kDefaultStrokeColor;
  double m_lineWidth = 0;
  QVLineJoinType m_lineJoinType = QVLineJoinBevel;
  QVLineCapType m_lineCapType = QVLineCapButt;
  double m_miterLimit = 10;
  bool m_lineDash = false;
  int m_lineJoin = 0;
  int m_lineCap = 0;
  double m_lineDashPhase = 0;
  std::vector<double> m_lineDashPattern;
};

// A polyline as a coloured, dashed or textured line (never filled); with a
// stroke texture the colour, join, cap and dash are not used.
class QVPolylineView : public QVOverlayPathView {
 public:
  explicit QVPolylineView(std::shared_ptr<QVPolyline> polyline);
  static std::shared_ptr<QVPolylineView> initWithPolyline(std::shared_ptr<QVPolyline> p) {
    return std::make_shared<QVPolylineView>(std::move(p));
  }
  std::shared_ptr<QVPolyline> polyline() const { return std::dynamic_pointer_cast<QVPolyline>(overlay()); }
  // Always the clear colour.
  void setFillColor(Color) override;
  void referenceDidChange() override;
  void glRender() override;
};

// A polygon filled (by triangulation) and outlined.
class QVPolygonView : public QVOverlayPathView {
 public:
  explicit QVPolygonView(std::shared_ptr<QVPolygon> polygon) : QVOverlayPathView(std::move(polygon)) {}
  static std::shared_ptr<QVPolygonView> initWithPolygon(std::shared_ptr<QVPolygon> p) {
    return std::make_shared<QVPolygonView>(std::move(p));
  }
  std::shared_ptr<QVPolygon> polygon() const { return std::dynamic_pointer_cast<QVPolygon>(overlay()); }
  void referenceDidChange() override;
  void glRender() override;
};

// A circle's 360-point outline filled as one fan and outlined.
class QVCircleView : public QVOverlayPathView {
 public:
  explicit QVCircleView(std::shared_ptr<QVCircle> circle) : QVOverlayPathView(std::move(circle)) {}
  static std::shared_ptr<QVCircleView> initWithCircle(std::shared_ptr<QVCircle> c) {
    return std::make_shared<QVCircleView>(std::move(c));
  }
  std::shared_ptr<QVCircle> circle() const { return std::dynamic_pointer_cast<QVCircle>(overlay()); }
  void referenceDidChange() override;
  void glRender() override;
};

// A ground overlay's image as a textured quad over its four corners, white
// modulated by the overlay's alpha. The image is uploaded once, when the
// view gets its map view.
class QVGroundOverlayView : public QVOverlayView {
 public:
  explicit QVGroundOverlayView(std::shared_ptr<QVGroundOverlay> ground);
  ~QVGroundOverlayView() override;
  static std::shared_ptr<QVGroundOverlayView> initWithGroundOverlay(std::shared_ptr<QVGroundOverlay> g) {
    return std::make_shared<QVGroundOverlayView>(std::move(g));
  }
  std::shared_ptr<QVGroundOverlay> groundOverlay() const {
    return std::dynamic_pointer_cast<QVGroundOverlay>(overlay());
  }
  void setMapView(QVMapView* m) override;
  void referenceDidChange() override;
  void glRender() override;
  GLuint textureID() const { return m_textureID; }
  void setTextureID(GLuint t) { m_textureID = t; }

 private:
  GLuint m_textureID = 0;
  Image m_iconTemp;
};
