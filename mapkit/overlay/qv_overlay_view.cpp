/*
 * Turns overlay shapes given in map points into GL points, caches them, and hands them to the
 * map's drawing kit when a view is drawn. referenceDidChange fills the cache and glRender reads
 * it, so the map view and its engine must be in place before the conversion gives usable points.
 * Line widths are converted at draw time instead. Drawing relies on the caller's current GL
 * context, while creating and freeing textures goes through kitWithContext, which makes the
 * context current first. Without a map view that has a kit, nothing is drawn.
 */
#include "mapkit/overlay/qv_overlay_view.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "mapengine/render/camera/vx_projection.hpp"
#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapkit/mapview/qv_es1_render.hpp"
#include "mapkit/mapview/qv_map_view.hpp"
#include "mapkit/overlay/gles_utility.hpp"
#include "platform/ui/screen.hpp"

namespace {

QVColor KitColor(const platform::graphics::color& c) { return QVColor::rgba(c.r, c.g, c.b, c.a); }

// A power of two has one bit set, so clearing the lowest bit leaves 0: 64 & 63 is 0, while 48 & 47
// is 32. The n > 0 test keeps out 0, which would pass the bit test.
bool IsPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// The shape's points without those that are not numbers (a host's bad
// coordinate), which would otherwise draw to the GL origin; logged.
std::vector<QVMapPoint> UsablePoints(const QVMapPoint* points, std::uint64_t count) {
  std::vector<QVMapPoint> out;
  out.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i)
    if (std::isfinite(points[i].x) && std::isfinite(points[i].y)) out.push_back(points[i]);
  if (out.size() != count) QVLog("QVOverlayView: points that are not numbers are left out of the overlay");
  return out;
}

}  // namespace

// ---- the base ----

QVOverlayView::QVOverlayView(std::shared_ptr<QVOverlay> overlay) : platform::ui::view(platform::ui::rect{}), m_overlay(std::move(overlay)) {}

QVOverlayView::~QVOverlayView() {
  // The texture lives in the map's context; with the map view gone, its
  // context and textures are gone too.
  if (m_strokeTextureID != 0)
    if (GLESUtility* k = kitWithContext()) k->clearTexture(&m_strokeTextureID);
}

QVMapView* QVOverlayView::mapView() const {
  // The expiry test comes before any use of the plain pointer. The weak reference has already
  // expired while a shared map view is being destroyed, so callers get null then too. An untracked
  // map view must outlive its use here.
  if (m_mapViewTracked && m_mapViewAlive.expired()) return nullptr;
  return m_mapView;
}

void QVOverlayView::setMapView(QVMapView* m) {
  m_mapView = m;
  m_mapViewAlive = m ? m->weak_from_this() : std::weak_ptr<platform::ui::view>();
  // A map view not held by a shared pointer cannot be watched: it is taken
  // as it is.
  m_mapViewTracked = !m_mapViewAlive.expired();
}

QVES1Render* QVOverlayView::render() const {
  QVMapView* m = mapView();
  return m ? m->render() : nullptr;
}

GLESUtility* QVOverlayView::kit() const {
  QVES1Render* r = render();
  return r ? r->glesUtility() : nullptr;
}

GLESUtility* QVOverlayView::kitWithContext() const {
  QVES1Render* r = render();
  // A context that cannot be made current gives null as well, so callers never create or delete a
  // texture name in whatever other context happens to be current.
  if (r == nullptr || r->glesUtility() == nullptr || !r->makeContextCurrent()) return nullptr;
  return r->glesUtility();
}

// Cleared before a subclass converts anything: if it then returns early for lack of usable points,
// glPoints() is null and nothing is drawn, rather than a shape in the old reference.
void QVOverlayView::referenceDidChange() { m_glPoints.clear(); }

QVGLPoint QVOverlayView::glPointForMapPoint(QVMapPoint p) const {
  QVES1Render* r = render();
  GLMapper* engine = r ? r->mapEngine() : nullptr;
  const vx_projection* state = engine ? vx_mapengine_get_mapstate(engine) : nullptr;
  // Tested before QVGeoInt takes the integer part, which NaN and infinity do not have.
  if (state == nullptr || !std::isfinite(p.x) || !std::isfinite(p.y)) return {0, 0};
  float gx = 0, gy = 0;
  // A map point is a pixel at zoom 20: its integer part.
  vx_projection_geo2map(state, QVGeoInt(p.x), QVGeoInt(p.y), &gx, &gy);
  if (!std::isfinite(gx) || !std::isfinite(gy)) return {0, 0};
  return {gx, gy};
}

std::vector<QVGLPoint> QVOverlayView::glPointsForMapPoints(const QVMapPoint* points, std::uint64_t count) const {
  std::vector<QVGLPoint> out;
  if (points == nullptr || count == 0) return out;
  out.reserve(count);
  // One output per input, in the same order: a point that cannot be projected stays in place as
  // (0, 0), so callers that must not draw to the origin filter beforehand.
  for (std::uint64_t i = 0; i < count; ++i) out.push_back(glPointForMapPoint(points[i]));
  return out;
}

double QVOverlayView::mapLenForPixelLen(int pixels) const {
  QVES1Render* r = render();
  return r ? r->mapLenForPixelLen(pixels) : 0.0;
}

double QVOverlayView::glWidthForWindowWidth(double points) const {
  const double pixels = points * platform::ui::screen::main().scale();
  // Zero, negative and non-finite widths end here as 0, before the cast to int.
  if (!std::isfinite(pixels) || pixels <= 0) return 0;
  // The fraction is cut off: 2.5 points at scale 3 are 7.5 pixels and count as 7, and less than
  // one pixel counts as 0. The cap at 2^24 keeps a huge width within the range of int, where the
  // cast would otherwise be undefined.
  return mapLenForPixelLen(pixels >= 1 << 24 ? 1 << 24 : static_cast<int>(pixels));
}

void QVOverlayView::updateGlWindow() {
  QVMapView* m = mapView();
  if (m == nullptr) return;
  const platform::ui::rect b = m->bounds();
  // The margin puts the clip edges outside the visible bounds. Bounds of 320 by 480 at the origin
  // grow by 80, giving corners from (-80, -80) to (400, 560).
  const double grow = std::min(b.width(), b.height()) * 0.25;
  const double x0 = b.min_x() - grow, y0 = b.min_y() - grow, x1 = b.max_x() + grow, y1 = b.max_y() + grow;
  const platform::ui::point corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  // Through the engine's camera of this frame, the one the GL points are
  // drawn with (the working projection would be recalculated per corner).
  QVES1Render* r = m->render();
  GLMapper* engine = r ? r->mapEngine() : nullptr;
  const vx_projection* state = engine ? vx_mapengine_get_mapstate(engine) : nullptr;
  for (int i = 0; i < 4; ++i) m_glWindow[i] = glPointForMapPoint(m->mapPointForPoint(corners[i], state));
}

GLuint QVOverlayView::strokeTextureID() {
  // Called while drawing, so an image that was set before the map existed is loaded at the first
  // draw that finds a kit. The image is passed by value, so the callee can reassign m_textureImage
  // without losing it.
  if (m_strokeTextureID == 0 && m_textureImage) loadStrokeTextureImage(m_textureImage);
  return m_strokeTextureID;
}

GLuint QVOverlayView::loadStrokeTextureImage(Image image) {
  if (!image) {
    if (GLESUtility* k = kitWithContext()) k->clearTexture(&m_strokeTextureID);
    m_strokeTextureID = 0;
    m_textureImage = nullptr;
    return 0;
  }
  // GL needs the pixels square with a power-of-two side (a picture of
  // scale 3 passes a test of its point size and still fails in GL).
  if (image->width != image->height || !IsPowerOfTwo(image->width)) {
    std::printf(
        "Cannot load strokeTexture Image. Texture image should be square (i.e. width = height) and the width "
        "should be 2^n.\n");
    return 0;
  }
  GLESUtility* k = kitWithContext();
  if (k == nullptr) {
    // No map yet: kept, and loaded on first use.
    m_textureImage = std::move(image);
    return 0;
  }
  // The old name is freed before the new load overwrites it; otherwise that texture could no
  // longer be deleted.
  k->clearTexture(&m_strokeTextureID);
  // Stored first, so the raw pointer handed to the kit below belongs to an image this view keeps
  // alive.
  m_textureImage = std::move(image);
  k->loadTextureImage(m_textureImage.get(), &m_strokeTextureID, true);
  return m_strokeTextureID;
}

// ---- render operations ----

void QVOverlayView::renderLinesWithPoints(const QVGLPoint* points, std::size_t count, const Color* strokeColor,
                                          double lineWidth, bool looped, QVLineJoinType join, QVLineCapType cap,
                                          bool lineDash) {
  GLESUtility* k = kit();
  if (k == nullptr || points == nullptr || count == 0) return;
  // Recomputed for each draw, because the clip corners depend on the camera, which can move while
  // the cached GL points stay the same.
  updateGlWindow();
  k->setClipWindow(m_glWindow, 4);
  const QVColor c = KitColor(strokeColor ? *strokeColor : kDefaultStrokeColor);
  // The last argument is 2.5 screen points as a GL length, 5 pixels at scale 2, so it follows the
  // map's scale as the line width does.
  k->drawColoredLinesWithPoints(points, static_cast<int>(count), &c, lineWidth, looped, join, cap, lineDash,
                                thinningLimit());
}

void QVOverlayView::renderLinesWithPoints(const QVGLPoint* points, std::size_t count, const Color* strokeColor,
                                          double lineWidth, bool looped, bool lineDash) {
  // The shorter forms settle on bevel joins and butt caps and go through the full form, so its
  // null checks and clip window cover them too.
  renderLinesWithPoints(points, count, strokeColor ? strokeColor : &kDefaultStrokeColor, lineWidth, looped,
                        QVLineJoinBevel, QVLineCapButt, lineDash);
}

void QVOverlayView::renderLinesWithPoints(const QVGLPoint* points, std::size_t count, const Color* strokeColor,
                                          double lineWidth, bool looped) {
  renderLinesWithPoints(points, count, strokeColor, lineWidth, looped, QVLineJoinBevel, QVLineCapButt, false);
}

void QVOverlayView::renderTexturedLinesWithPoints(const QVGLPoint* points, std::size_t count, double lineWidth,
                                                  GLuint textureID, bool looped) {
  GLESUtility* k = kit();
  if (k == nullptr || points == nullptr || count == 0) return;
  updateGlWindow();
  k->setClipWindow(m_glWindow, 4);
  k->drawTexturedLinesWithPoints(points, static_cast<int>(count), textureID, lineWidth, looped, thinningLimit());
}

void QVOverlayView::renderStrokedRegionWithPoints(const QVGLPoint* points, std::size_t count, const Color* fillColor,
                                                  const Color* strokeColor, double strokeLineWidth,
                                                  QVLineJoinType join, bool strokeLineDash, bool usingTriangleFan) {
  GLESUtility* k = kit();
  if (k == nullptr || points == nullptr || count == 0) return;
  updateGlWindow();
  k->setClipWindow(m_glWindow, 4);
  // The converted colours are locals and the kit gets their addresses, valid for the length of the
  // call. A null colour stays null instead of falling back to a default, unlike in the line
  // operations.
  const QVColor fill = fillColor ? KitColor(*fillColor) : QVColor{};
  const QVColor stroke = strokeColor ? KitColor(*strokeColor) : QVColor{};
  k->drawRegionUsingTriangleFan(usingTriangleFan, points, static_cast<int>(count), fillColor ? &fill : nullptr,
                                strokeLineWidth, strokeColor ? &stroke : nullptr, 0, strokeLineDash, join,
                                thinningLimit());
}

void QVOverlayView::renderTextureStrokedRegionWithPoints(const QVGLPoint* points, std::size_t count,
                                                         const Color* fillColor, double strokeLineWidth,
                                                         GLuint strokeTextureID, bool usingTriangleFan) {
  GLESUtility* k = kit();
  if (k == nullptr || points == nullptr || count == 0) return;
  updateGlWindow();
  k->setClipWindow(m_glWindow, 4);
  const QVColor fill = fillColor ? KitColor(*fillColor) : QVColor{};
  // The texture takes the place of the stroke colour: the colour is null and the texture name is
  // set, the reverse of the coloured form, which passes 0 as the name.
  k->drawRegionUsingTriangleFan(usingTriangleFan, points, static_cast<int>(count), fillColor ? &fill : nullptr,
                                strokeLineWidth, nullptr, strokeTextureID, false, QVLineJoinBevel, thinningLimit());
}

void QVOverlayView::renderRegionWithPoints(const QVGLPoint* points, std::size_t count, const Color* fillColor,
                                           bool usingTriangleFan) {
  // Fill only: the null stroke colour and zero width leave no outline to draw.
  renderStrokedRegionWithPoints(points, count, fillColor, nullptr, 0, QVLineJoinBevel, false, usingTriangleFan);
}

void QVOverlayView::renderIconWithTextureID(GLuint textureID, const QVGLPoint* points, const Color* modulateColor) {
  GLESUtility* k = kit();
  // There is no count to check: points must hold at least four corners, since four are passed on.
  // The clip window is not updated for icons.
  if (k == nullptr || points == nullptr) return;
  const QVColor c = modulateColor ? KitColor(*modulateColor) : QVColor{};
  k->drawIconWithTextureID(textureID, points, 4, modulateColor ? &c : nullptr);
}

// ---- conversions that belong to the map view ----

namespace {

void NotUsable(const char* name) { std::printf("%s: This method is not usable currently. \n", name); }

}  // namespace

platform::ui::point QVOverlayView::pointForMapPoint(QVMapPoint) {
  NotUsable("-[QVOverlayView pointForMapPoint:]");
  return {0, 0};
}

QVMapPoint QVOverlayView::mapPointForPoint(platform::ui::point) {
  NotUsable("-[QVOverlayView mapPointForPoint:]");
  return {0, 0};
}

platform::ui::rect QVOverlayView::rectForMapRect(const QVMapRect&) {
  NotUsable("-[QVOverlayView rectForMapRect:]");
  return {};
}

QVMapRect QVOverlayView::mapRectForRect(const platform::ui::rect&) {
  NotUsable("-[QVOverlayView mapRectForRect:]");
  return {};
}

// ---- path style ----

QVOverlayPathView::QVOverlayPathView(std::shared_ptr<QVOverlay> overlay) : QVOverlayView(std::move(overlay)) {}

// ---- polylines ----

QVPolylineView::QVPolylineView(std::shared_ptr<QVPolyline> polyline) : QVOverlayPathView(std::move(polyline)) {
  // Replaces the visible default fill of the base, so fillColor() reads as clear from the start.
  QVOverlayPathView::setFillColor(Color::clear());
}

void QVPolylineView::setFillColor(Color) { QVOverlayPathView::setFillColor(Color::clear()); }

void QVPolylineView::referenceDidChange() {
  QVOverlayView::referenceDidChange();
  std::shared_ptr<QVPolyline> p = polyline();
  // polyline() is a dynamic cast, so it is also null when setOverlay has stored another kind of
  // overlay; the view then draws nothing.
  if (!p || !p->points()) return;
  const std::vector<QVMapPoint> points = UsablePoints(p->points(), p->pointCount());
  // Counted after the filtering: three points with one NaN still give a line between the other
  // two, while two points with one NaN store nothing.
  if (points.size() > 1) setGlPoints(glPointsForMapPoints(points.data(), points.size()));
}

void QVPolylineView::glRender() {
  // Written as a negated comparison so that a NaN width is rejected along with zero and negative
  // ones.
  if (glPoints() == nullptr || glPointCount() <= 1 || !(lineWidth() > 0)) return;
  // Converted at each draw, not cached with the points, because the GL length of a pixel comes
  // from the map's current state.
  const double width = glWidthForWindowWidth(lineWidth());
  if (const GLuint texture = strokeTextureID()) {
    renderTexturedLinesWithPoints(glPoints(), glPointCount(), width, texture, false);
    return;
  }
  const Color stroke = strokeColor();
  renderLinesWithPoints(glPoints(), glPointCount(), &stroke, width, false, lineJoinType(), lineCapType(), lineDash());
}

// ---- polygons ----

void QVPolygonView::referenceDidChange() {
  QVOverlayView::referenceDidChange();
  std::shared_ptr<QVPolygon> p = polygon();
  if (!p || !p->points()) return;
  const std::vector<QVMapPoint> points = UsablePoints(p->points(), p->pointCount());
  // A region needs three points left after the filtering; four points with two dropped store
  // nothing.
  if (points.size() > 2) setGlPoints(glPointsForMapPoints(points.data(), points.size()));
}

void QVPolygonView::glRender() {
  if (glPoints() == nullptr || glPointCount() <= 2) return;
  // Unlike a polyline, a polygon without a line width is still drawn: width 0 leaves the fill
  // without its outline. NaN also ends up as 0.
  const double width = lineWidth() > 0 ? glWidthForWindowWidth(lineWidth()) : 0;
  const Color fill = fillColor();
  if (const GLuint texture = strokeTextureID()) {
    // The last argument is false because a polygon may be concave, and a fan from one corner would
    // then cover area outside the outline.
    renderTextureStrokedRegionWithPoints(glPoints(), glPointCount(), &fill, width, texture, false);
    return;
  }
  const Color stroke = strokeColor();
  renderStrokedRegionWithPoints(glPoints(), glPointCount(), &fill, &stroke, width, lineJoinType(), lineDash(), false);
}

// ---- circles ----

void QVCircleView::referenceDidChange() {
  QVOverlayView::referenceDidChange();
  std::shared_ptr<QVCircle> c = circle();
  if (c && c->mapPoints() && c->pointsCount() > 2) setGlPoints(glPointsForMapPoints(c->mapPoints(), c->pointsCount()));
}

void QVCircleView::glRender() {
  if (glPoints() == nullptr || glPointCount() <= 1) return;
  const double width = lineWidth() > 0 ? glWidthForWindowWidth(lineWidth()) : 0;
  const Color fill = fillColor();
  // The outline is convex: one fan from its first point.
  if (const GLuint texture = strokeTextureID()) {
    renderTextureStrokedRegionWithPoints(glPoints(), glPointCount(), &fill, width, texture, true);
    return;
  }
  const Color stroke = strokeColor();
  renderStrokedRegionWithPoints(glPoints(), glPointCount(), &fill, &stroke, width, lineJoinType(), lineDash(), true);
}

// ---- ground overlays ----

QVGroundOverlayView::QVGroundOverlayView(std::shared_ptr<QVGroundOverlay> ground)
    : QVOverlayView(ground), m_iconTemp(ground ? ground->icon() : nullptr) {}

QVGroundOverlayView::~QVGroundOverlayView() {
  // The image may still be waiting if no map view ever came. The base destructor, which runs next,
  // frees only the stroke texture, so this class must free its own while the map view link still
  // exists.
  m_iconTemp = nullptr;
  if (m_textureID != 0)
    if (GLESUtility* k = kitWithContext()) k->clearTexture(&m_textureID);
}

void QVGroundOverlayView::setMapView(QVMapView* m) {
  // The base goes first: kitWithContext reaches the kit through the link stored there.
  QVOverlayView::setMapView(m);
  if (!m_iconTemp) return;
  GLESUtility* k = kitWithContext();
  // The image is kept, so a later call with a usable map view can still upload it.
  if (k == nullptr) return;
  k->loadTextureImage(m_iconTemp.get(), &m_textureID, false);
  if (m_textureID == 0) QVLog("QVGroundOverlayView: the image could not be loaded; the overlay is not drawn");
  // Released after the one attempt, successful or not, so later calls do not upload again.
  m_iconTemp = nullptr;
}

void QVGroundOverlayView::referenceDidChange() {
  QVOverlayView::referenceDidChange();
  std::shared_ptr<QVGroundOverlay> g = groundOverlay();
  // Corners are not filtered as line points are: dropping one would break the count of four that
  // glRender requires.
  if (g && g->mapPoints()) setGlPoints(glPointsForMapPoints(g->mapPoints(), g->pointsCount()));
}

void QVGroundOverlayView::glRender() {
  std::shared_ptr<QVGroundOverlay> g = groundOverlay();
  if (!g || glPoints() == nullptr || glPointCount() != 4 || m_textureID == 0) return;
  // NaN is sorted out first because std::clamp would pass it through. An alpha of 1.7 becomes 1
  // and -0.2 becomes 0; it is read at each draw, so a change in the model shows without a new
  // conversion.
  const double alpha = std::isfinite(g->alpha()) ? std::clamp(g->alpha(), 0.0, 1.0) : 1.0;
  // White leaves the image's own colours as they are, so only the alpha has an effect.
  const Color white = Color::rgb(1, 1, 1, alpha);
  renderIconWithTextureID(m_textureID, glPoints(), &white);
}
