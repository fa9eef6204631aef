// QVMapView: the camera. The primitive moves (scroll, zoom, rotate, tilt)
// with and without animation about the map pivot, the pivot-keeping
// centres, the moves deferred until the first camera stage, the fit search,
// metres per point, the map status and its save and restore; then the public
// camera interface built on them.

#include <algorithm>
#include <cmath>

#include "mapengine/render/engine/gl_mapper.hpp"
#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapengine/render/tg_render_context.hpp"
#include "mapkit/mapview/qv_map_view.hpp"
#include "platform/dispatch/main_queue.hpp"
#include "platform/ui/layer.hpp"
#include "platform/ui/screen.hpp"

namespace {

// Widened from the float, so the value is 0.3499999940395355, slightly under the double 0.35 that
// the short setMapStatus passes. The two are not interchangeable in an exact comparison.
constexpr double kMoveDuration = static_cast<double>(0.35f);
constexpr double kNorthDuration = static_cast<double>(0.4f);
constexpr double kClampMaxZoom = 19;  // the base view's zoom setter stops here
constexpr double kClampMinZoom = 3;

// Stands in for a value that would spread through a sum: one NaN padding would otherwise make the
// whole padded rect NaN.
double Finite(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// Camera input: a value that is not a finite number moves nothing; a
// duration that is not one (or is negative) runs as no animation, so the
// move still ends and its did-change still comes.
bool Usable(CLLocationCoordinate2D c) { return std::isfinite(c.latitude) && std::isfinite(c.longitude); }
double UsableDuration(double d) { return std::isfinite(d) && d > 0 ? d : 0; }
// A latitude beyond the poles is held at the pole, never wrapped round to
// the other side of the world.
CLLocationCoordinate2D ClampLatitude(CLLocationCoordinate2D c) {
  // std::clamp lets NaN through unchanged, so callers check the coordinate with Usable first.
  c.latitude = std::clamp(c.latitude, -90.0, 90.0);
  return c;
}
// Zero width or height passes, since a rect made from a single point is still a place to go to;
// zoomScaleFitMapRect then answers the current zoom if both sides are zero.
bool Usable(const QVMapRect& r) {
  return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
         std::isfinite(r.size.height) && r.size.width >= 0 && r.size.height >= 0;
}

}  // namespace

// ---- current values ----

QVMapPoint QVMapView::currentCenter() {
  // The geocentre comes back as two ints, so the centre is in whole map units. Without a
  // projection the answer is {0, 0}, which cannot be told from a real centre there.
  vx_projection* p = workingProjection();
  if (p == nullptr) return {0, 0};
  int x = 0, y = 0;
  vx_projection_get_geocenter(p, &x, &y);
  return {static_cast<double>(x), static_cast<double>(y)};
}

double QVMapView::currentRotation() {
  vx_projection* p = workingProjection();
  return p ? normalizeDegree(vx_projection_get_mapangle(p)) : 0;
}

// The header angle as it is set on the projection. cameraDegree answers the drawn tilt instead, so
// take this one when the value will be set again or animated from.
double QVMapView::currentCameraHeaderDegree() {
  vx_projection* p = workingProjection();
  return p ? vx_projection_get_cameraHeaderAngle(p) : 0;
}

// The tilt as drawn, which can depend on the map mode. The mode is handed to DrawnTilt only when
// it is 5 or 6; any other mode, or a base view without an engine or context, counts as 0.
double QVMapView::cameraDegree() {
  vx_projection* p = workingProjection();
  if (p == nullptr) return 0;
  int mode = 0;
  if (m_baseMapView && m_baseMapView->render() && m_baseMapView->render()->mapEngine()) {
    const TgRenderContext* c = m_baseMapView->render()->mapEngine()->GetRenderContext();
    if (c != nullptr && (c->mapMode[2] == 5 || c->mapMode[2] == 6)) mode = c->mapMode[2];
  }
  return p->DrawnTilt(mode);
}

// Brings any angle into 0 up to, but not including, 360: 725 becomes 5 and -90 becomes 270. An
// infinite or NaN angle becomes 0, so setters that must ignore such input have to check before
// they get here.
double QVMapView::normalizeDegree(double degree) {
  if (!std::isfinite(degree)) return 0;
  double r = std::fmod(degree, 360.0);
  if (r < 0) r += 360;
  // A tiny negative remainder such as -1e-20 rounds to exactly 360 when 360 is added, which would
  // break the range.
  return r >= 360 ? 0 : r;
}

// Infinities are held at the ends, 0 and 65; only NaN needs its own case, because std::clamp would
// hand it back.
double QVMapView::normalizeCameraDegree(double degree) {
  if (std::isnan(degree)) return 0;
  return std::clamp(degree, 0.0, 65.0);
}

double QVMapView::normalizeZoomLevel(double level) {
  const double lo = minZoomLevel(), hi = maxZoomLevel();
  if (std::isnan(level)) return lo;
  // std::clamp needs its lower bound not above its upper. If the engine's limits ever cross, the
  // minimum wins.
  return std::clamp(level, lo, std::max(lo, hi));
}

double QVMapView::zoomLevel() {
  vx_projection* p = workingProjection();
  return p ? static_cast<double>(vx_projection_get_mapzoomer(p)) : 0;
}

double QVMapView::minZoomLevel() {
  vx_projection* p = workingProjection();
  // The stricter of the two lower limits: an engine minimum of 1 still gives 3, and one of 5 gives
  // 5.
  return p ? std::max<double>(vx_projection_get_mapzoomermin(p), kClampMinZoom) : kClampMinZoom;
}

double QVMapView::maxZoomLevel() {
  // The engine may allow more (indoor maps), but no zoom above the base
  // view's clamp is ever reached: the maximum is the one that is.
  vx_projection* p = workingProjection();
  return p ? std::min<double>(vx_projection_get_mapzoomermax(p), kClampMaxZoom) : kClampMaxZoom;
}

double QVMapView::nextZoomLevel() {
  // The next whole level, rounded after the step: 12.4 goes to 13, but 12.5 goes to 14 because
  // std::round takes halves away from zero. At the maximum it answers the maximum.
  return std::min<double>(std::round(static_cast<float>(zoomLevel() + 1)), maxZoomLevel());
}

double QVMapView::priorZoomLevel() {
  // Mirrors nextZoomLevel with the same rounding: 12.4 goes to 11, while 12.5 gives 11.5 and so
  // 12, a step of only half a level.
  return std::max<double>(std::round(static_cast<float>(zoomLevel() - 1)), minZoomLevel());
}

platform::ui::point QVMapView::anchorPoint() {
  // The anchor is kept as a fraction of the view, so the point follows a resize: a 400 by 800 view
  // with anchor {0.5, 0.75} gives {200, 600}.
  const platform::ui::rect b = bounds();
  return {b.width() * m_screenAnchor.x, b.height() * m_screenAnchor.y};
}

// ---- region-change notices ----

void QVMapView::notifyDelegateRegionWillChangeAnimated(bool animated) {
  if (auto d = m_delegate.implementing(QVMapViewDelegateMethod::regionWillChangeAnimated))
    d->regionWillChangeAnimated(*this, animated);
}

void QVMapView::notifyDelegateRegionDidChangeAnimated(bool animated) {
  // The pivot and the reuse pool are refreshed before the delegate is told, so a delegate that
  // reads the camera from its callback sees the state after the move. Both run even when no
  // delegate implements the method.
  updateMapPivot();
  updateReusingPool();
  if (auto d = m_delegate.implementing(QVMapViewDelegateMethod::regionDidChangeAnimated))
    d->regionDidChangeAnimated(*this, animated);
}

// ---- pivot-keeping centres ----

QVMapPoint QVMapView::centerPointForKeepingMapPivot(QVMapPoint pivot, platform::ui::point anchor) {
  // For moves that change only the centre. Zoom, rotation and tilt stay as they are, so shifting
  // the camera shifts the ground under the anchor by the same amount and no trial camera is
  // needed.
  const platform::ui::rect b = bounds();
  const QVMapPoint c = currentCenter();
  const QVMapPoint m = mapPointForPoint({b.width() * anchor.x, b.height() * anchor.y});
  // With the centre at x 1000, x 1100 under the anchor and a pivot at x 1300, the ground must
  // shift by 200, so the new centre is x 1200.
  return {c.x - m.x + pivot.x, c.y - m.y + pivot.y};
}

namespace {

// Puts the pivot at the view centre with the new value, finds where the
// anchor's screen point lands, puts the camera back and answers the centre
// that brings the pivot under the anchor.
template <class Ground, class Get, class Set>
QVMapPoint KeepPivot(QVMapView& v, vx_projection* p, QVMapPoint pivot, platform::ui::point anchor, Ground ground, Get get,
                     Set set) {
  int cx = 0, cy = 0;
  vx_projection_get_geocenter(p, &cx, &cy);
  // get reads the value now and returns a function that writes it back later. It has to run before
  // set, or the trial value would be the one restored.
  const auto saved = get(p);
  // The camera on the whole map unit nearest the pivot; the answer moves it
  // by what the pivot lacks from the point under the anchor, unrounded.
  const int px = QVGeoInt(std::round(pivot.x)), py = QVGeoInt(std::round(pivot.y));
  vx_projection_set_geocenter(p, px, py);
  set(p);
  // The ground lookup below depends on the projection's derived state, so the trial centre and
  // value must be worked in before the anchor is measured.
  vx_projection_recalculate_as_drawn(p);
  const platform::ui::rect b = v.bounds();
  const std::optional<QVMapPoint> q = ground(platform::ui::point{b.width() * anchor.x, b.height() * anchor.y});
  vx_projection_set_geocenter(p, cx, cy);
  saved(p);
  // A tilted camera can have no ground under the anchor. The old centre is the answer then, so the
  // caller changes its value without shifting the map.
  if (!q) return {static_cast<double>(cx), static_cast<double>(cy)};
  // Example: pivot x 500.4 puts the camera at 500, and the anchor lands on 620. The centre is 500
  // + 500.4 - 620 = 380.4, which keeps the fraction lost by the whole-unit trial.
  return {px + pivot.x - q->x, py + pivot.y - q->y};
}

// The pivot gets rounded to an int in KeepPivot; 2e9 leaves room below the 32-bit limit of
// 2147483647.
bool PivotUsable(QVMapPoint p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) < 2e9 && std::fabs(p.y) < 2e9;
}

}  // namespace

// Tries the zoom on the working projection and restores it, so the camera ends with the zoom and
// centre it began with. Before the projection reaches state 2, or with an unusable pivot, it
// answers the current centre.
QVMapPoint QVMapView::centerPointForKeepingMapPivotAtZoomLevel(QVMapPoint pivot, platform::ui::point anchor,
                                                               double zoomLevel) {
  vx_projection* p = workingProjection();
  if (m_projectionState != 2 || p == nullptr || !PivotUsable(pivot)) return currentCenter();
  return KeepPivot(
      *this, p, pivot, anchor, [this](platform::ui::point q) { return exactGroundPointForPoint(q); },
      [](vx_projection* q) {
        // The trial goes through the base view's zoom setter, the same route zoomToLevel takes, so
        // both meet the same limits. The way back writes the raw zoom, so the saved value returns
        // exactly, without another clamp.
        const float z = vx_projection_get_mapzoomer(q);
        return [z](vx_projection* r) { vx_projection_set_mapzoomer(r, z); };
      },
      [&](vx_projection* q) { m_baseMapView->setZoomLevelWithProjection(q, static_cast<float>(zoomLevel)); });
}

QVMapPoint QVMapView::centerPointForKeepingMapPivotInRotation(QVMapPoint pivot, platform::ui::point anchor,
                                                              double degree) {
  vx_projection* p = workingProjection();
  // The degree is checked here because it is written to the projection directly, with no setter in
  // between to hold it in range.
  if (m_projectionState != 2 || p == nullptr || !PivotUsable(pivot) || !std::isfinite(degree)) return currentCenter();
  return KeepPivot(
      *this, p, pivot, anchor, [this](platform::ui::point q) { return exactGroundPointForPoint(q); },
      [](vx_projection* q) {
        const float a = vx_projection_get_mapangle(q);
        return [a](vx_projection* r) { vx_projection_set_mapangle(r, a); };
      },
      [&](vx_projection* q) { vx_projection_set_mapangle(q, static_cast<float>(degree)); });
}

// The tilt counterpart of the zoom and rotation versions: the trial tilt goes through the base
// view's setter and the saved angle is written back raw.
QVMapPoint QVMapView::centerPointForMapPivotInCameraHeader(QVMapPoint pivot, platform::ui::point anchor,
                                                           double degree) {
  vx_projection* p = workingProjection();
  if (m_projectionState != 2 || p == nullptr || !PivotUsable(pivot)) return currentCenter();
  return KeepPivot(
      *this, p, pivot, anchor, [this](platform::ui::point q) { return exactGroundPointForPoint(q); },
      [](vx_projection* q) {
        const float t = vx_projection_get_cameraHeaderAngle(q);
        return [t](vx_projection* r) { vx_projection_set_cameraHeaderAngle(r, t); };
      },
      [&](vx_projection* q) { m_baseMapView->setHeaderAngleWithProjection(q, static_cast<float>(degree)); });
}

QVMapPoint QVMapView::centerPointForMapPivotUsingScreenAnchor(QVMapPoint pivot) {
  return centerPointForKeepingMapPivot(pivot, m_screenAnchor);
}
QVMapPoint QVMapView::centerPointAtZoomLevelUsingScreenAnchor(double zoom) {
  // While a zoom about a screen point is running, its ground point and screen fraction replace the
  // map pivot and the screen anchor. Without this the zoom would hold the anchor still and the
  // chosen point would slide away.
  if (m_zoomFocus) return centerPointForKeepingMapPivotAtZoomLevel(m_zoomFocus->ground, m_zoomFocus->screen, zoom);
  return centerPointForKeepingMapPivotAtZoomLevel(m_mapPivot, m_screenAnchor, zoom);
}
QVMapPoint QVMapView::centerPointAtRotationDegreeUsingScreenAnchor(double degree) {
  return centerPointForKeepingMapPivotInRotation(m_mapPivot, m_screenAnchor, degree);
}
QVMapPoint QVMapView::centerPointAtCameraHeaderDegreeUsingScreenAnchor(double degree) {
  return centerPointForMapPivotInCameraHeader(m_mapPivot, m_screenAnchor, degree);
}

// ---- moves ----

void QVMapView::scrollToMapPivot(QVMapPoint pivot, bool animated, double duration, std::int64_t type,
                                 bool usingMapCenter, Completion completion) {
  // Normalized before the state check, so a deferred move and the centre reported while it waits
  // use the same point as an immediate move.
  pivot = QVProjection::projection().normalizeMapPoint(pivot);
  if (m_projectionState != 2) {
    // Deferred until the first camera stage; only the last one survives,
    // but one that is replaced completes at once.
    std::weak_ptr<QVMapView> self = weakSelf();
    // The older completion is taken out before the members are overwritten and is called only at
    // the end. A completion that starts another move then finds the new move fully stored.
    Completion replaced = std::move(m_operationCompletion);
    // Kept beside the closure that also holds it: a move that gets replaced must still complete,
    // but its scroll must not run.
    m_operationCompletion = completion;
    // Weak references throughout, so a waiting move neither keeps the view alive nor touches it
    // once it is gone. Running the operation only posts to the main queue; the scroll happens in a
    // later turn and goes through the state check again.
    m_operation = [self, pivot, animated, duration, type, usingMapCenter, completion] {
      platform::dispatch::main_queue::shared().post([self, pivot, animated, duration, type, usingMapCenter,
                                                     completion] {
        if (auto v = self.lock()) v->scrollToMapPivot(pivot, animated, duration, type, usingMapCenter, completion);
      });
    };
    // centerCoordinate answers this point while the move is pending, so a caller reads back the
    // centre it has just set.
    m_mapPivotAfterProjection = pivot;
    m_needsOperateAfterProjection = true;
    if (replaced) replaced();
    return;
  }
  std::weak_ptr<QVMapView> self = weakSelf();
  // The pivot is stored before the caller's completion runs, because that completion usually
  // reports the region change and the pivot is read from there.
  Completion wrapper = [self, pivot, completion] {
    if (auto v = self.lock()) v->setMapPivot(pivot);
    if (completion) completion();
  };
  // With nothing to draw on, the pivot is still recorded and the completion still comes.
  if (!m_baseMapView) {
    wrapper();
    return;
  }
  // A centre animation drives the same geocentre and would pull the map away from this pivot, so
  // it ends whether or not the new move is animated.
  m_baseMapView->removeAnimationKeyPath(kQVAnimationKeyPathCenterMapPoint);
  if (animated) {
    m_baseMapView->addAnimation(mapPivotAnimation(duration, pivot, type, usingMapCenter, wrapper));
    return;
  }
  m_baseMapView->removeAnimationKeyPath(kQVAnimationKeyPathMapPivot);
  // The centre is worked out from the zoom, rotation and tilt in force now. When several camera
  // values change without animation, this scroll has to come after the others, as in setMapStatus.
  const QVMapPoint c = centerPointForMapPivotUsingScreenAnchor(pivot);
  setGeoCenter(workingProjection(), c);
  updateAnnotationsPosition();
  wrapper();
}

// Moves the geocentre itself and not the pivot under the screen anchor, so the anchor plays no
// part. Unlike scrollToMapPivot it has no deferral: it acts at once in any projection state.
void QVMapView::scrollToCenterPoint(QVMapPoint centre, bool animated, double duration, std::int64_t type,
                                    bool usingMapCenter, Completion completion) {
  centre = QVProjection::projection().normalizeMapPoint(centre);
  if (!m_baseMapView) {
    if (completion) completion();
    return;
  }
  if (animated) {
    // A running pivot animation would write the same centre on its frames, so only one of the two
    // kinds may be left running.
    m_baseMapView->removeAnimationKeyPath(kQVAnimationKeyPathMapPivot);
    m_baseMapView->addAnimation(mapPointAnimation(duration, centre, type, usingMapCenter, completion));
    return;
  }
  m_baseMapView->removeAnimationKeyPath(kQVAnimationKeyPathCenterMapPoint);
  m_baseMapView->removeAnimationKeyPath(kQVAnimationKeyPathMapPivot);
  setGeoCenter(workingProjection(), centre);
  updateAnnotationsPosition();
  if (completion) completion();
}

// The level is clamped first, so the camera, the scale view and the animation's end value agree on
// the same target. Without a base view nothing moves, but the completion still runs, which keeps
// will-change and did-change paired.
void QVMapView::zoomToLevel(double level, bool animated, double duration, Completion completion) {
  const double z = normalizeZoomLevel(level);
  if (!m_baseMapView) {
    if (completion) completion();
    return;
  }
  // The pivot under the screen anchor, refreshed before the camera moves
  // (the anchor may have changed since the last move); the animation's
  // steps keep it in place.
  updateMapPivot();
  // No centre is computed for the animated case. The completion travels with the animation, and
  // the scale view runs over the same duration beside it.
  if (animated) {
    m_baseMapView->addAnimation(zoomAnimation(duration, z, completion));
    updateScaleViewForZoomLevel(z, true, duration);
    return;
  }
  // A zoom animation still running would overwrite the level set below on its next frame.
  m_baseMapView->removeAnimationKeyPath(kQVAnimationKeyPathZoomer);
  // Computed while the camera is still at the old zoom: the trial restores what it finds, and the
  // pivot was read from that camera.
  const QVMapPoint c = centerPointForKeepingMapPivotAtZoomLevel(m_mapPivot, m_screenAnchor, z);
  // Zoom, centre and scale view change inside one transaction, so they belong to the same update;
  // the zoom alone would show the pivot out of place.
  platform::ui::transaction::begin();
  vx_projection* p = workingProjection();
  m_baseMapView->setZoomLevelWithProjection(p, static_cast<float>(z));
  setGeoCenter(p, c);
  updateScaleViewForZoomLevel(z, false, 0);
  platform::ui::transaction::flush();
  platform::ui::transaction::commit();
  updateAnnotationsPosition();
  if (completion) completion();
}

// Takes any angle and turns to its equivalent in 0 to 360, so -90 turns the map to 270. The pivot
// under the screen anchor stays in place, as for zoomToLevel.
void QVMapView::rotateToDegree(double degree, bool animated, double duration, Completion completion) {
  const double r = normalizeDegree(degree);
  if (!m_baseMapView) {
    if (completion) completion();
    return;
  }
  // The pivot under the screen anchor, refreshed before the camera moves
  // (the anchor may have changed since the last move); the animation's
  // steps keep it in place.
  updateMapPivot();
  if (animated) {
    m_baseMapView->addAnimation(rotateAnimation(duration, r, completion));
    updateCompassViewByDegree(r, true, duration);
    return;
  }
  m_baseMapView->removeAnimationKeyPath(kQVAnimationKeyPathRotation);
  // The centre for the new angle is found first; angle and centre are then applied as a pair,
  // since turning about the geocentre alone would swing an off-centre anchor's pivot away.
  const QVMapPoint c = centerPointForKeepingMapPivotInRotation(m_mapPivot, m_screenAnchor, r);
  platform::ui::transaction::begin();
  vx_projection* p = workingProjection();
  if (p) vx_projection_set_mapangle(p, static_cast<float>(r));
  setGeoCenter(p, c);
  updateCompassViewByDegree(r, false, 0);
  platform::ui::transaction::flush();
  platform::ui::transaction::commit();
  updateAnnotationsPosition();
  if (completion) completion();
}

// The requested tilt is held between 0 and 65. The order is the one of zoomToLevel: refresh the
// pivot, find the centre that keeps it, then set tilt and centre together.
void QVMapView::rotateCameraHeaderToDegree(double degree, bool animated, double duration, Completion completion) {
  const double t = normalizeCameraDegree(degree);
  if (!m_baseMapView) {
    if (completion) completion();
    return;
  }
  // The pivot under the screen anchor, refreshed before the camera moves
  // (the anchor may have changed since the last move); the animation's
  // steps keep it in place.
  updateMapPivot();
  if (animated) {
    m_baseMapView->addAnimation(rotateCameraAnimation(duration, t, completion));
    return;
  }
  m_baseMapView->removeAnimationKeyPath(kQVAnimationKeyPathCamera);
  const QVMapPoint c = centerPointForMapPivotInCameraHeader(m_mapPivot, m_screenAnchor, t);
  vx_projection* p = workingProjection();
  m_baseMapView->setHeaderAngleWithProjection(p, static_cast<float>(t));
  setGeoCenter(p, c);
  updateAnnotationsPosition();
  if (completion) completion();
}

// ---- map status ----

QVMapStatus QVMapView::getMapStatus() {
  // Carries the drawn tilt from cameraDegree, not the header angle set on the projection. Where
  // the mode changes the drawn tilt, setting this status again sets the drawn value as the header
  // angle.
  return QVMapStatus(centerCoordinate(), zoomLevel(), rotationDegree(), cameraDegree(), m_screenAnchor);
}

void QVMapView::setMapStatus(const QVMapStatus* s, bool animated) { setMapStatus(s, animated, 0.35); }

void QVMapView::setMapStatus(const QVMapStatus* s, bool animated, double duration) {
  // A status with a value that is not a number is no camera to go to.
  if (s == nullptr || !Usable(s->centerCoordinate) || !std::isfinite(s->zoomLevel) ||
      !std::isfinite(s->rotationDegree) || !std::isfinite(s->cameraDegree) || !std::isfinite(s->screenAnchor.x) ||
      !std::isfinite(s->screenAnchor.y))
    return;
  duration = UsableDuration(duration);
  notifyDelegateRegionWillChangeAnimated(animated);
  // The anchor comes first, because each move below keeps the ground under it. A status anchor
  // outside 0 to 1 is ignored by setScreenAnchor, and the old anchor then serves.
  setScreenAnchor(s->screenAnchor);
  // Zoom, rotation and tilt get empty completions; only the final scroll reports, so the delegate
  // sees one will-change and one did-change for the whole status.
  zoomToLevel(s->zoomLevel, animated, duration, {});
  rotateToDegree(s->rotationDegree, animated, duration, {});
  rotateCameraHeaderToDegree(s->cameraDegree, animated, duration, {});
  std::weak_ptr<QVMapView> self = weakSelf();
  // Last, because the unanimated scroll computes its centre from the zoom, rotation and tilt just
  // set. Before the first camera stage the scroll is deferred, and the did-change waits with it.
  scrollToMapPivot(QVMapPointForCoordinate(ClampLatitude(s->centerCoordinate)), animated, duration, 8, false,
                   [self, animated] {
    if (auto v = self.lock()) v->notifyDelegateRegionDidChangeAnimated(animated);
  });
}

// ---- fitting and metres ----

double QVMapView::mapSizePerPixelInZoomScale(double scale) { return std::exp2(20.0) / scale; }

// Map units between two screen points at zoom z. It leaves that zoom on the projection, so the
// caller must save and restore it, as zoomScaleFitMapRect does.
double QVMapView::mapSizeOnEdge(platform::ui::point p1, platform::ui::point p2, double z) {
  vx_projection* p = workingProjection();
  if (p == nullptr || !m_baseMapView) return 0;
  m_baseMapView->setZoomLevelWithProjection(p, static_cast<float>(z));
  vx_projection_recalculate_as_drawn(p);
  const QVMapPoint q1 = mapPointForPoint(p1, p), q2 = mapPointForPoint(p2, p);
  // Points that differ on both axes give a length. Along one axis the result is a signed
  // difference, which equals the span only while the map is neither rotated nor tilted.
  if (p1.x != p2.x && p1.y != p2.y) return std::hypot(q2.x - q1.x, q2.y - q1.y);
  if (p1.x != p2.x) return q2.x - q1.x;
  return q2.y - q1.y;
}

// Answers a scale, 2 to the power of the zoom, so callers take log2 to get a level. The camera's
// zoom, rotation and tilt are changed while it measures and put back before it returns; its centre
// is not touched.
double QVMapView::zoomScaleFitMapRect(const QVMapRect& r, platform::ui::edge_insets e) {
  const platform::ui::rect b = bounds();
  const platform::ui::rect padded(b.x() + e.left, b.y() + e.top, b.width() - e.left - e.right,
                                  b.height() - e.top - e.bottom);
  const platform::ui::rect px = pixelTransform().apply(padded);
  const double current = std::exp2(zoomLevel());
  // A padded view without area, or a rect without a finite size, fits at
  // the current zoom.
  if (!(padded.width() > 0 && padded.height() > 0 && px.width() > 0 && px.height() > 0) ||
      !std::isfinite(r.size.width) || !std::isfinite(r.size.height))
    return current;
  // Map units per pixel needed on each axis. The larger wins, so the whole rect fits: 4096 units
  // over 1024 pixels need 4 per pixel, and 20 - log2(4) gives zoom 18.
  const double hr = r.size.width / px.width(), vr = r.size.height / px.height();
  const double m = std::max(hr, vr);
  // A rect of no size on both axes would fit at any zoom.
  if (!(m > 0)) return current;
  // Without a ready projection there is nothing to measure, so the flat formula stands. The result
  // may lie outside the zoom range; zoomToLevel clamps it later.
  if (m_projectionState != 2) return std::exp2(20.0) / m;
  vx_projection* p = workingProjection();
  if (p == nullptr) return std::exp2(20.0) / m;
  const double z0 = 20 - std::log2(m);
  platform::ui::point from{padded.x(), padded.y()}, to;
  double target = 0;
  // Only the axis that limits the fit is measured: the top edge of the padded view for the width,
  // its left edge for the height.
  if (hr > vr) {
    to = {padded.x() + padded.width(), padded.y()};
    target = r.size.width;
  } else {
    to = {padded.x(), padded.y() + padded.height()};
    target = r.size.height;
  }
  const float savedZoom = vx_projection_get_mapzoomer(p);
  const float savedAngle = vx_projection_get_mapangle(p);
  const float savedTilt = vx_projection_get_cameraHeaderAngle(p);
  // internalSetVisibleMapRect turns rotation and tilt to 0 as it applies the zoom, so the fit is
  // measured in that position. It also makes the one-axis differences of mapSizeOnEdge true spans.
  vx_projection_set_mapangle(p, 0);
  vx_projection_set_cameraHeaderAngle(p, 0);
  // The search stays within the view's zoom range, so the engine is never
  // asked for a level it cannot hold.
  // The zoom kept is the one whose measurement met the 10-point bound, not
  // the next halving step after it (which leaves part of the view unused or
  // cuts the rect, by up to a few per cent at street zooms).
  double lo = minZoomLevel(), hi = maxZoomLevel(), z = std::clamp(z0, lo, hi);
  std::optional<double> met;
  // Halves the range until the edge covers the target within 10 map units. A positive difference
  // means the edge shows too much ground, so the zoom goes up: from 18 with a maximum of 19, the
  // next try is 18.5. Twenty steps narrow a range of 16 levels to about 0.00002.
  for (int i = 0; i < 20 && !met; ++i) {
    const double d = mapSizeOnEdge(from, to, z) - target;
    if (std::fabs(d) <= 10) {
      met = z;
    } else if (d > 0) {
      lo = z;
      z = (z + hi) / 2;
    } else {
      hi = z;
      z = (lo + z) / 2;
    }
  }
  // When no step met the bound, as for a rect too large for the lowest zoom, the unclamped formula
  // value is used and later clamped by zoomToLevel.
  const double chosen = met.value_or(z0);
  vx_projection_set_mapzoomer(p, savedZoom);
  vx_projection_set_mapangle(p, savedAngle);
  vx_projection_set_cameraHeaderAngle(p, savedTilt);
  // The measuring left the derived state at the last trial zoom; later conversions between screen
  // and map would use it if only the raw values were put back.
  vx_projection_recalculate_as_drawn(p);
  return std::exp2(chosen);
}

// The map rect that r would cover if the camera stood at the given centre and zoom, with rotation
// and tilt as they are now. The camera is moved to measure it and is put back afterwards.
QVMapRect QVMapView::mapRectForRect(const platform::ui::rect& r, CLLocationCoordinate2D centre, double z) {
  vx_projection* p = workingProjection();
  if (p == nullptr || !m_baseMapView) return QVMapRectZero;
  int cx = 0, cy = 0;
  vx_projection_get_geocenter(p, &cx, &cy);
  const float savedZoom = vx_projection_get_mapzoomer(p);
  setGeoCenter(p, QVMapPointForCoordinate(centre));
  m_baseMapView->setZoomLevelWithProjection(p, static_cast<float>(z));
  vx_projection_recalculate_as_drawn(p);
  const platform::ui::rect b = bounds();
  // r is slid so its middle sits on the view's middle, where the trial centre is, so only its size
  // matters. In a 300 by 600 view, a 100 by 100 rect at the origin moves by {100, 250}.
  const platform::ui::rect moved = r.offset(b.mid_x() - r.mid_x(), b.mid_y() - r.mid_y());
  const QVMapRect out = mapRectForRect(moved, p);
  // The conversion above must be finished before the camera goes back, since it reads the trial
  // position.
  vx_projection_set_geocenter(p, cx, cy);
  vx_projection_set_mapzoomer(p, savedZoom);
  vx_projection_recalculate_as_drawn(p);
  return out;
}

double QVMapView::mapPointsPerScreenPointAtZoomLevel(double z) {
  vx_projection* p = workingProjection();
  const platform::ui::rect b = bounds();
  if (p == nullptr || !m_baseMapView || !(b.width() > 0)) return std::exp2(20 - Finite(z, 3)) /
                                                                   platform::ui::screen::main().scale();
  const float saved = vx_projection_get_mapzoomer(p);
  m_baseMapView->setZoomLevelWithProjection(p, static_cast<float>(z));
  vx_projection_recalculate_as_drawn(p);
  // Both ends of the middle row are converted at the trial zoom, so a tilted map, whose scale
  // changes from top to bottom, is measured at mid-height.
  const QVMapPoint a = mapPointForPoint({b.min_x(), b.mid_y()}, p);
  const QVMapPoint c = mapPointForPoint({b.max_x(), b.mid_y()}, p);
  vx_projection_set_mapzoomer(p, saved);
  vx_projection_recalculate_as_drawn(p);
  // hypot, because on a rotated map the row runs across both map axes. Ends 8192 units apart in a
  // view 400 points wide give 20.48 units per point.
  return std::hypot(c.x - a.x, c.y - a.y) / b.width();
}

// The result is screen points per metre, the reciprocal of what metersPerPointForZoomLevel
// answers. With 0.15 metres per map unit and 8 units per screen point, a point is 1.2 metres and
// this returns about 0.83.
double QVMapView::calculateDistanceInMetersForZoomLevel(double z) {
  const double k = QVMetersPerMapPointAtLatitude(centerCoordinate().latitude);
  if (m_projectionState == 2) return 1 / (k * mapPointsPerScreenPointAtZoomLevel(z));
  return 1 / (k * std::exp2(20 - z)) / platform::ui::screen::main().scale();
}

// Clamps the level before measuring, so a level beyond the range gets the scale of the nearest one
// that can be shown.
double QVMapView::metersPerPointForZoomLevel(double z) {
  return 1 / calculateDistanceInMetersForZoomLevel(normalizeZoomLevel(z));
}

double QVMapView::metersPerPointForCurrentZoomLevel() { return metersPerPointForZoomLevel(zoomLevel()); }

void QVMapView::pushMapStatus() {
  // There is one slot, not a stack: a second push before a pop overwrites the first status.
  if (!m_mapStatusBeforeReload) m_mapStatusBeforeReload.emplace();
  MapStatus& s = *m_mapStatusBeforeReload;
  s.mapType = m_mapType;
  s.showTraffic = m_showTraffic;
  s.zoom = currentZoomLevel();
  s.centerCoordinate = centerCoordinate();
  s.rotateDegree = rotationDegree();
  s.cameraDegree = cameraDegree();
  s.real3DModelsDisabled = m_real3DModelsDisabled;
  s.showsBuildings = m_showsBuildings;
}

void QVMapView::popMapStatus() {
  // Without a push there is nothing to restore, and the camera is left alone.
  if (!m_mapStatusBeforeReload) return;
  // Taken by value, since the camera setters below notify the delegate; a push or pop made from
  // there cannot change the values still to be restored.
  const MapStatus s = *m_mapStatusBeforeReload;
  // The settings are put back by the map settings; the camera here, the
  // zoom last, about the restored pivot.
  m_mapType = s.mapType;
  m_showTraffic = s.showTraffic;
  setCenterCoordinate(s.centerCoordinate);
  setRotationDegree(s.rotateDegree);
  setCameraDegree(s.cameraDegree);
  zoomToLevel(s.zoom);
  m_real3DModelsDisabled = s.real3DModelsDisabled;
  m_showsBuildings = s.showsBuildings;
  // Emptied at the end, so a second pop without a new push does nothing.
  m_mapStatusBeforeReload.reset();
}

// ---- the public camera ----

void QVMapView::setRotationDegree(double degree, bool animated, double duration) {
  // Checked before the will-change notice, so ignored input sends no notice at all. Passed on, a
  // NaN would be normalized to 0 and turn the map to north.
  if (!std::isfinite(degree)) return;
  duration = UsableDuration(duration);
  notifyDelegateRegionWillChangeAnimated(animated);
  std::weak_ptr<QVMapView> self = weakSelf();
  rotateToDegree(degree, animated, duration, [self, animated] {
    if (auto v = self.lock()) v->notifyDelegateRegionDidChangeAnimated(animated);
  });
}

void QVMapView::setCameraDegree(double degree, bool animated, double duration) {
  // As for the rotation: normalizeCameraDegree would turn a NaN into 0 and flatten the map.
  if (!std::isfinite(degree)) return;
  duration = UsableDuration(duration);
  notifyDelegateRegionWillChangeAnimated(animated);
  std::weak_ptr<QVMapView> self = weakSelf();
  rotateCameraHeaderToDegree(degree, animated, duration, [self, animated] {
    if (auto v = self.lock()) v->notifyDelegateRegionDidChangeAnimated(animated);
  });
}

CLLocationCoordinate2D QVMapView::centerCoordinate() {
  // Until the deferred scroll has run, the pivot still belongs to the old camera, so the requested
  // one is reported.
  if (m_needsOperateAfterProjection) return QVCoordinateForMapPoint(m_mapPivotAfterProjection);
  return QVCoordinateForMapPoint(mapPivot());
}

// The public entry lowers the user tracking mode before moving. A caller that must leave tracking
// as it is goes through internalSetCenterCoordinate.
void QVMapView::setCenterCoordinate(CLLocationCoordinate2D c, bool animated, bool usingMapCenter) {
  if (!Usable(c)) return;
  decreaseUserTrackingMode();
  internalSetCenterCoordinate(c, animated, usingMapCenter);
}

void QVMapView::internalSetCenterCoordinate(CLLocationCoordinate2D c, bool animated, bool usingMapCenter) {
  if (!Usable(c)) return;
  internalSetMapPivot(QVMapPointForCoordinate(ClampLatitude(c)), animated, usingMapCenter);
}

// Pairs one will-change with one did-change. The latter hangs on the scroll's completion, so for a
// move deferred before the first camera stage it comes when that move ends or is replaced.
void QVMapView::internalSetMapPivot(QVMapPoint pivot, bool animated, bool usingMapCenter) {
  notifyDelegateRegionWillChangeAnimated(animated);
  std::weak_ptr<QVMapView> self = weakSelf();
  scrollToMapPivot(pivot, animated, kMoveDuration, 8, usingMapCenter, [self, animated] {
    if (auto v = self.lock()) v->notifyDelegateRegionDidChangeAnimated(animated);
  });
}

// Zooms about the map pivot under the screen anchor and leaves user tracking unchanged; the
// overload with a screen point lowers the tracking mode.
void QVMapView::setZoomLevel(double z, bool animated) {
  if (!std::isfinite(z)) return;
  notifyDelegateRegionWillChangeAnimated(animated);
  std::weak_ptr<QVMapView> self = weakSelf();
  zoomToLevel(z, animated, kMoveDuration, [self, animated] {
    if (auto v = self.lock()) v->notifyDelegateRegionDidChangeAnimated(animated);
  });
}

void QVMapView::setZoomLevel(double z, platform::ui::point pivot, bool animated) {
  if (!std::isfinite(z) || !std::isfinite(pivot.x) || !std::isfinite(pivot.y)) return;
  decreaseUserTrackingMode();
  internalSetZoomLevel(z, pivot, animated);
}

void QVMapView::internalSetZoomLevel(double z, platform::ui::point pivot, bool animated) {
  // Skipped only when the clamped target is the current zoom, so a zoom out
  // from the maximum still happens.
  if (!std::isfinite(z) || !std::isfinite(pivot.x) || !std::isfinite(pivot.y)) return;
  const double target = normalizeZoomLevel(z);
  // Both sides are clamped: at zoom 19 a request for 21 also becomes 19 and is skipped, without
  // any notice to the delegate.
  if (target == normalizeZoomLevel(zoomLevel())) return;
  const platform::ui::rect b = bounds();
  // Read before the camera moves, since this is the ground point that has to stay under the finger
  // position for the whole zoom.
  const std::optional<QVMapPoint> under = exactGroundPointForPoint(pivot);
  if (!under || !(b.width() > 0 && b.height() > 0)) {
    // No ground under the point (the sky above a tilted map's horizon): the
    // zoom is about the map pivot, as a two-finger tap's.
    notifyDelegateRegionWillChangeAnimated(animated);
    std::weak_ptr<QVMapView> self = weakSelf();
    zoomToLevel(target, animated, kMoveDuration, [self, animated] {
      if (auto v = self.lock()) v->notifyDelegateRegionDidChangeAnimated(animated);
    });
    return;
  }
  // KeepPivot takes its anchor as a fraction of the bounds, so the point {100, 600} in a 400 by
  // 800 view becomes {0.25, 0.75}.
  const platform::ui::point fraction{pivot.x / b.width(), pivot.y / b.height()};
  if (!animated) {
    // The QVMapPoint argument selects the overload that takes a centre, and that overload sends
    // the notices itself; sending them here too would double them.
    internalSetZoomLevel(target, centerPointForKeepingMapPivotAtZoomLevel(*under, fraction, target), false, 0);
    return;
  }
  // Every frame of the zoom keeps the ground point under the screen point,
  // the drawn tilt of each level included (in the sky mode each whole level
  // draws its own), so the point holds all the way, not only at the end.
  notifyDelegateRegionWillChangeAnimated(true);
  // Each animated zoom about a point gets its own number. If zoom 8 starts while 7 runs, the
  // completion of 7 finds focus 8 in place and leaves it, so the newer zoom keeps its point.
  const std::uint64_t focus = ++m_zoomFocusCount;
  std::weak_ptr<QVMapView> self = weakSelf();
  zoomToLevel(target, true, kMoveDuration, [self, focus] {
    if (auto v = self.lock()) {
      if (v->m_zoomFocus && v->m_zoomFocus->id == focus) v->m_zoomFocus.reset();
      v->notifyDelegateRegionDidChangeAnimated(true);
    }
  });
  // From here centerPointAtZoomLevelUsingScreenAnchor uses this point until the completion clears
  // it.
  m_zoomFocus = ZoomFocus{focus, *under, fraction};
}

void QVMapView::internalSetZoomLevel(double z, QVMapPoint centre, bool animated, double duration) {
  notifyDelegateRegionWillChangeAnimated(animated);
  std::weak_ptr<QVMapView> self = weakSelf();
  zoomToLevel(z, animated, duration, [self, animated] {
    if (auto v = self.lock()) v->notifyDelegateRegionDidChangeAnimated(animated);
  });
  // zoomToLevel holds the map pivot, which need not lead to the wanted centre, so the centre is
  // set separately. Timing type 9 is the one zoomAnimation uses, so zoom and centre run on the
  // same curve.
  scrollToCenterPoint(centre, animated, duration, 9, false, {});
}

QVCoordinateRegion QVMapView::region() { return QVCoordinateRegionForMapRect(visibleMapRect()); }

void QVMapView::setRegion(const QVCoordinateRegion& r, bool animated) {
  // A centre or span that is not a number, or a negative span, is no region.
  const QVCoordinateSpan& span = r.span;
  if (!Usable(r.center) || !std::isfinite(span.latitudeDelta) || !std::isfinite(span.longitudeDelta) ||
      span.latitudeDelta < 0 || span.longitudeDelta < 0)
    return;
  // The centre's longitude goes round the world as a centre's alone does;
  // corners beyond the poles or the date line are held there (the region's
  // map rect would otherwise be no rect at the world's corner).
  CLLocationCoordinate2D c = ClampLatitude(r.center);
  // The remainder lies between -180 and 180: a longitude of 190 becomes -170.
  c.longitude = std::remainder(c.longitude, 360.0);
  // Half the span goes to each side and each corner is clamped by itself: centre latitude 80 with
  // a span of 40 gives 90 and 60, a smaller region no longer centred on 80.
  const CLLocationCoordinate2D nw{std::clamp(c.latitude + span.latitudeDelta / 2, -90.0, 90.0),
                                  std::clamp(c.longitude - span.longitudeDelta / 2, -180.0, 180.0)};
  const CLLocationCoordinate2D se{std::clamp(c.latitude - span.latitudeDelta / 2, -90.0, 90.0),
                                  std::clamp(c.longitude + span.longitudeDelta / 2, -180.0, 180.0)};
  const QVMapPoint a = QVMapPointForCoordinate(nw), b = QVMapPointForCoordinate(se);
  // Smaller coordinates and absolute differences make a rect with non-negative sides whichever way
  // the map axes run; a negative size would be refused by setVisibleMapRect.
  setVisibleMapRect({{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::fabs(b.x - a.x), std::fabs(b.y - a.y)}},
                    animated);
}

QVCoordinateRegion QVMapView::regionThatFits(const QVCoordinateRegion& r) {
  return QVCoordinateRegionForMapRect(mapRectThatFits(QVMapRectForCoordinateRegion(r)));
}

QVMapRect QVMapView::visibleMapRect() {
  // Only the size of the covered ground is used, laid around the geocentre. On a tilted map the
  // ground seen is not even about that point, so this rect differs from the covered one.
  const QVMapRect covered = mapRectForRect(bounds());
  const QVMapPoint c = currentCenter();
  return {{c.x - covered.size.width / 2, c.y - covered.size.height / 2}, covered.size};
}

void QVMapView::setVisibleMapRect(const QVMapRect& r, platform::ui::edge_insets padding, bool animated) {
  if (!Usable(r)) return;
  decreaseUserTrackingMode();
  internalSetVisibleMapRect(r, padding, animated);
}

void QVMapView::internalSetVisibleMapRect(const QVMapRect& r, platform::ui::edge_insets e, bool animated) {
  // Non-finite paddings count as none.
  e = {Finite(e.top, 0), Finite(e.left, 0), Finite(e.bottom, 0), Finite(e.right, 0)};
  // Sent once for the whole move. Rotation, tilt and zoom below have empty completions, and the
  // final scroll brings the single did-change.
  notifyDelegateRegionWillChangeAnimated(animated);
  const double zoom = std::log2(zoomScaleFitMapRect(r, e));
  const platform::ui::rect b = bounds();
  const platform::ui::rect padded(b.x() + e.left, b.y() + e.top, b.width() - e.left - e.right,
                                  b.height() - e.top - e.bottom);
  const platform::ui::rect bp = pixelTransform().apply(b), pp = pixelTransform().apply(padded);
  // How far the view's middle lies from the middle of the padded area, in pixels. The rect must be
  // centred in the padded area, while the camera can only centre on the view.
  const platform::ui::point offset{bp.mid_x() - pp.mid_x(), bp.mid_y() - pp.mid_y()};
  // Map units per pixel, turning that offset into map units. With 100 points of top padding at 2
  // pixels per point, the offset is -100 pixels; at 4 units per pixel the camera centre moves 400
  // units up the y axis, and the rect appears lower in the view.
  double ratio = std::max(r.size.width / pp.width(), r.size.height / pp.height());
  // When the padding leaves no area, the ratio means nothing; 0 drops the offset and centres the
  // rect in the whole view.
  if (!std::isfinite(ratio) || !(pp.width() > 0 && pp.height() > 0)) ratio = 0;
  QVMapPoint target{r.origin.x + r.size.width / 2 + offset.x * ratio, r.origin.y + r.size.height / 2 + offset.y * ratio};
  if (!std::isfinite(target.x) || !std::isfinite(target.y)) target = currentCenter();
  // The fit was measured without rotation or tilt, so both must go to 0 for the rect to fit. They
  // are skipped when already 0, which avoids needless moves.
  if (rotationDegree() != 0) rotateToDegree(0, animated, kMoveDuration, {});
  if (cameraDegree() != 0) rotateCameraHeaderToDegree(0, animated, kMoveDuration, {});
  zoomToLevel(std::isfinite(zoom) ? zoom : zoomLevel(), animated, kMoveDuration, {});
  std::weak_ptr<QVMapView> self = weakSelf();
  // After the zoom, because an unanimated zoomToLevel sets a centre of its own to hold the pivot,
  // and that would replace the target.
  scrollToCenterPoint(target, animated, kMoveDuration, 9, false, [self, animated] {
    if (auto v = self.lock()) v->notifyDelegateRegionDidChangeAnimated(animated);
  });
}

// Widens one side of the rect about its middle until it has the shape of the padded view, so the
// result contains r. The padding only affects the shape and is not added to the result. A padded
// view without area gives r back unchanged.
QVMapRect QVMapView::mapRectThatFits(const QVMapRect& r, platform::ui::edge_insets e) {
  const platform::ui::rect b = bounds();
  const double w = b.width() - e.left - e.right, h = b.height() - e.top - e.bottom;
  if (!(w > 0 && h > 0) || !std::isfinite(w) || !std::isfinite(h)) return r;
  const double ratio = w / h;
  QVMapRect out = r;
  const double cx = r.origin.x + r.size.width / 2, cy = r.origin.y + r.size.height / 2;
  // A 100 by 100 rect in a 300 by 600 view, ratio 0.5, is wider than the view's shape: the width
  // stays and the height becomes 200, reaching 50 further at both ends.
  if (r.size.width < r.size.height * ratio)
    out.size.width = r.size.height * ratio;
  else
    out.size.height = r.size.width / ratio;
  out.origin = {cx - out.size.width / 2, cy - out.size.height / 2};
  return out;
}

void QVMapView::showCoordinates(const std::vector<CLLocationCoordinate2D>& coordinates, bool animated) {
  showCoordinates(coordinates, {40, 40, 40, 40}, animated);
}

void QVMapView::showCoordinates(const std::vector<CLLocationCoordinate2D>& coordinates,
                                platform::ui::edge_insets padding, bool animated) {
  // Coordinates that are not numbers are left out; latitudes beyond the
  // poles are held there.
  std::vector<CLLocationCoordinate2D> usable;
  for (const CLLocationCoordinate2D& c : coordinates)
    if (Usable(c)) usable.push_back(ClampLatitude(c));
  // Nothing usable means no move: neither the rotation nor any notice happens.
  if (usable.empty()) return;
  rotateToDegree(0, animated, kNorthDuration, {});
  // One coordinate has no extent to fit, so the map is centred on it and keeps its zoom.
  if (usable.size() == 1) {
    setCenterCoordinate(usable[0], animated);
    return;
  }
  std::vector<QVMapPoint> points;
  for (const CLLocationCoordinate2D& c : usable) points.push_back(QVMapPointForCoordinate(c));
  setVisibleMapRect(CommonTool::mapRectForMapPoints(points), padding, animated);
}

void QVMapView::setScreenAnchor(platform::ui::point a) {
  // Written as a negated range test so that NaN fails it too. An unchanged anchor returns early
  // and so does not touch the user tracking mode.
  if (!(a.x >= 0 && a.x <= 1 && a.y >= 0 && a.y <= 1) || a == m_screenAnchor) return;
  m_screenAnchor = a;
  // A centred anchor needs no lookup of its own: updateMapPivot then takes the geocentre as the
  // pivot.
  m_customedPivot = !(a.x == 0.5 && a.y == 0.5);
  decreaseUserTrackingModeWithFlag(true);
}

QVMapPoint QVMapView::mapPivot() {
  // Refreshed on each read, so callers get the pivot of the camera as it stands and not of the
  // last finished move.
  updateMapPivot();
  return m_mapPivot;
}

void QVMapView::updateMapPivot() {
  if (m_customedPivot && m_projectionState == 2) {
    const platform::ui::point s = pointForMapPoint(m_mapPivot);
    const platform::ui::point a = anchorPoint();
    // A pivot still within 1.5 points of the anchor on both axes is kept. Reading it back from the
    // screen each time would add a small conversion error per move and let the pivot creep.
    if (std::fabs(s.x - a.x) <= 1.5 && std::fabs(s.y - a.y) <= 1.5) return;
    m_mapPivot = mapPointForPoint(a);
    return;
  }
  // Without a projection the last pivot is kept; currentCenter would answer {0, 0} and lose it.
  if (workingProjection() != nullptr) m_mapPivot = currentCenter();
}

platform::ui::point QVMapView::convertCoordinate(CLLocationCoordinate2D c, platform::ui::view* toView) {
  const platform::ui::point p = pointForMapPoint(QVMapPointForCoordinate(c));
  return convert_point_to(p, toView);
}

CLLocationCoordinate2D QVMapView::convertPoint(platform::ui::point p, platform::ui::view* fromView) {
  return QVCoordinateForMapPoint(mapPointForPoint(convert_point_from(p, fromView)));
}

platform::ui::rect QVMapView::convertRegion(const QVCoordinateRegion& r, platform::ui::view* toView) {
  return convert_rect_to(rectForMapRect(QVMapRectForCoordinateRegion(r)), toView);
}

QVCoordinateRegion QVMapView::convertRect(const platform::ui::rect& r, platform::ui::view* fromView) {
  return QVCoordinateRegionForMapRect(mapRectForRect(convert_rect_from(r, fromView)));
}

// Blends from 0.25 seconds at a speed of 240 or less to about 0.7 at 3400 or more. A speed of 1820
// lies halfway, so t is 0.5 and the duration about 0.475.
double QVMapView::animationDurationForVelocity(platform::ui::point v) {
  double speed = std::hypot(v.x, v.y);
  if (!(speed >= 240)) speed = 240;  // NaN too
  const double t = speed < 3400 ? (speed - 240) / 3160 : 1;
  return t * static_cast<double>(0.7f) + (1 - t) * 0.25;
}

// The distance is 0.15 of the velocity on each axis with its sign kept: {1000, -200} gives about
// {150, -30}.
platform::ui::point QVMapView::offsetRangeForVelocity(platform::ui::point v) {
  const double k = static_cast<double>(0.15f);
  return {v.x * k, v.y * k};
}

// ---- animation factories ----

QVBasicAnimation::ptr QVMapView::mapPivotAnimation(double duration, QVMapPoint from, QVMapPoint to, std::int64_t type,
                                                   bool usingMapCenter, Completion completion) {
  auto a = QVBasicAnimation::animationWithKeyPath(kQVAnimationKeyPathMapPivot);
  a->setDuration(duration);
  a->fromValue = from;
  a->toValue = to;
  a->setTimingFunction(QVMediaTimingFunction::functionWithType(type));
  // The user data carries usingMapCenter along with the animation, the only place where this flag
  // is stored.
  a->setUserData(usingMapCenter);
  a->setCompletion(std::move(completion));
  return a;
}

QVBasicAnimation::ptr QVMapView::mapPivotAnimation(double duration, QVMapPoint to, std::int64_t type,
                                                   bool usingMapCenter, Completion completion) {
  // Starts from the refreshed pivot, so the first frame matches what is under the anchor now.
  return mapPivotAnimation(duration, mapPivot(), to, type, usingMapCenter, std::move(completion));
}

QVBasicAnimation::ptr QVMapView::mapPointAnimation(double duration, QVMapPoint from, QVMapPoint to, std::int64_t type,
                                                   bool usingMapCenter, Completion completion) {
  auto a = mapPivotAnimation(duration, from, to, type, usingMapCenter, std::move(completion));
  // Built as a pivot animation and then given the other key: the key decides whether the values
  // move the pivot or the geocentre, and it is also the name the scroll methods remove it by.
  a->setKeyPath(kQVAnimationKeyPathCenterMapPoint);
  return a;
}

QVBasicAnimation::ptr QVMapView::mapPointAnimation(double duration, QVMapPoint to, std::int64_t type,
                                                   bool usingMapCenter, Completion completion) {
  // Starts from the geocentre and not from the pivot; with an off-centre anchor the two differ and
  // the map would jump on the first frame.
  return mapPointAnimation(duration, currentCenter(), to, type, usingMapCenter, std::move(completion));
}

namespace {
QVBasicAnimation::ptr NumberAnimation(const char* key, double duration, double from, double to, std::int64_t type,
                                      std::function<void()> completion) {
  auto a = QVBasicAnimation::animationWithKeyPath(key);
  a->setDuration(duration);
  a->fromValue = from;
  a->toValue = to;
  a->setTimingFunction(QVMediaTimingFunction::functionWithType(type));
  a->setCompletion(std::move(completion));
  return a;
}
}  // namespace

QVBasicAnimation::ptr QVMapView::zoomAnimation(double duration, double from, double to, Completion completion) {
  return NumberAnimation(kQVAnimationKeyPathZoomer, duration, from, to, 9, std::move(completion));
}

QVBasicAnimation::ptr QVMapView::zoomAnimation(double duration, double to, Completion completion) {
  return zoomAnimation(duration, currentZoomLevel(), to, std::move(completion));
}

QVBasicAnimation::ptr QVMapView::rotateAnimation(double duration, double from, double to, Completion completion) {
  // Turns the short way: from 350 to 10 the end becomes 370, a turn of 20 degrees, and from 10 to
  // 350 it becomes -10. Frame values can therefore lie outside 0 to 360. A difference of exactly
  // 180 is left as it is.
  if (std::fabs(to - from) > 180) to += from < to ? -360 : 360;
  return NumberAnimation(kQVAnimationKeyPathRotation, duration, from, to, 0, std::move(completion));
}

QVBasicAnimation::ptr QVMapView::rotateAnimation(double duration, double to, Completion completion) {
  return rotateAnimation(duration, currentRotation(), to, std::move(completion));
}

QVBasicAnimation::ptr QVMapView::rotateCameraAnimation(double duration, double from, double to,
                                                       Completion completion) {
  return NumberAnimation(kQVAnimationKeyPathCamera, duration, from, to, 0, std::move(completion));
}

QVBasicAnimation::ptr QVMapView::rotateCameraAnimation(double duration, double to, Completion completion) {
  // Starts from the header angle that the animation sets, not from the drawn tilt of cameraDegree,
  // which can differ by map mode and would make the first frame jump.
  return rotateCameraAnimation(duration, currentCameraHeaderDegree(), to, std::move(completion));
}
