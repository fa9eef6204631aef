// QVMapView: the user's fingers. The eight recognisers made at construction
// turn into camera moves through the camera primitives: double tap zooms in
// about the finger, two-finger tap zooms out about the pivot, pinch zooms,
// one finger scrolls (and glides on when released fast enough), two fingers
// dragged up or down tilt, two fingers turning rotate; a single tap selects
// an annotation view or reports the tapped coordinate, a long press reports
// the pressed one.
//
// Each continuous gesture applies the movement that made its recogniser
// begin as its first step, so the map keeps up with the fingers from the
// first point. Every continuous gesture brackets its moves with the
// delegate's will and did (animated NO); a pan's did follows the end of its
// glide.

#include <algorithm>
#include <cmath>

#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapkit/mapview/qv_map_view.hpp"
#include "platform/ui/controls.hpp"

namespace {

using platform::ui::recognizer_state;
using M = QVMapViewDelegateMethod;

constexpr double kTapZoomDuration = static_cast<double>(0.35f);
constexpr std::int64_t kInertiaTiming = 8;  // ease-out quartic
// A glide is bounded to this many view diagonals, whatever the velocity.
constexpr double kMaxGlideDiagonals = 3;

bool Continues(recognizer_state s) { return s == recognizer_state::changed || s == recognizer_state::ended ||
                                            s == recognizer_state::cancelled; }
bool Finishes(recognizer_state s) { return s == recognizer_state::ended || s == recognizer_state::cancelled; }

}  // namespace

// ---- recogniser delegate ----

bool QVMapView::should_begin(platform::ui::gesture_recognizer& r) {
  if (&r == m_zoomIn.get() || &r == m_zoomOut.get() ||
      &r == m_zoomPinch.get())
    return zoomEnabled();
  if (&r == m_pan.get()) return scrollEnabled();
  if (&r == m_rotate.get()) return rotateEnabled();
  if (&r == m_pull.get()) return rotateCameraEnabled();
  return true;
}

bool QVMapView::should_receive_touch(platform::ui::gesture_recognizer& r, const platform::ui::touch& t) {
  if (&r != m_singleTap.get()) return true;
  std::shared_ptr<platform::ui::view> touched = t.view.lock();
  return !platform::ui::is_control(touched.get());
}

bool QVMapView::should_recognize_simultaneously(platform::ui::gesture_recognizer& a,
                                                platform::ui::gesture_recognizer& b) {
  if (&a == m_zoomPinch.get() && &b == m_rotate.get()) return true;
  if (&a == m_rotate.get() && &b == m_zoomIn.get()) return true;
  return false;
}

// ---- taps ----

void QVMapView::zoomInGesture(platform::ui::gesture_recognizer& r) {
  if (r.state() != recognizer_state::ended) return;
  if (zoomLevel() == maxZoomLevel()) return;
  if (m_showsUserLocation && m_userTrackingMode != 0) {
    // About the tracked location, which is the map pivot.
    notifyDelegateRegionWillChangeAnimated(true);
    std::weak_ptr<QVMapView> self = m_weakSelf;
    zoomToLevel(nextZoomLevel(), true, kTapZoomDuration, [self] {
      if (auto v = self.lock()) v->notifyDelegateRegionDidChangeAnimated(true);
    });
    return;
  }
  internalSetZoomLevel(nextZoomLevel(), r.location_in(this), true);
}

void QVMapView::zoomOutGesture(platform::ui::gesture_recognizer& r) {
  if (r.state() != recognizer_state::ended) return;
  if (zoomLevel() == minZoomLevel()) return;
  notifyDelegateRegionWillChangeAnimated(false);
  std::weak_ptr<QVMapView> self = m_weakSelf;
  zoomToLevel(priorZoomLevel(), true, kTapZoomDuration, [self] {
    if (auto v = self.lock()) v->notifyDelegateRegionDidChangeAnimated(false);
  });
}

void QVMapView::singleTapGesture(platform::ui::gesture_recognizer& r) {
  if (r.state() != recognizer_state::ended) return;
  if (m_annotationFloor) {
    std::shared_ptr<platform::ui::view> hit = m_annotationFloor->hit_test(r.location_in(m_annotationFloor.get()));
    // A tap on an annotation view (or on what it shows, such as its callout
    // bubble) selects it, unless it is selected already.
    for (platform::ui::view* v = hit.get(); v != nullptr && v != m_annotationFloor.get(); v = v->superview())
      if (auto* av = dynamic_cast<QVAnnotationView*>(v)) {
        if (av->annotation() && av->annotation() != selectedAnnotation()) selectAnnotation(av->annotation(), true);
        return;
      }
  }
  deselectAnnotation(selectedAnnotation(), false);
  const platform::ui::point at = r.location_in(this);
  handleSingleTapForPois(at, false);
  if (auto d = m_delegate.implementing(M::didSingleTappedAtCoordinate))
    d->didSingleTappedAtCoordinate(*this, QVCoordinateForMapPoint(mapPointForPoint(at)));
}

void QVMapView::longPressGesture(platform::ui::gesture_recognizer& r) {
  if (r.state() != recognizer_state::began) return;
  if (auto d = m_delegate.implementing(M::didLongPressedAtCoordinate))
    d->didLongPressedAtCoordinate(*this, QVCoordinateForMapPoint(mapPointForPoint(r.location_in(this))));
}

// ---- continuous gestures ----

void QVMapView::pinchGesture(platform::ui::gesture_recognizer& r) {
  auto& pinch = static_cast<platform::ui::pinch_gesture_recognizer&>(r);
  if (r.state() == recognizer_state::began) {
    notifyDelegateRegionWillChangeAnimated(false);
    // The scale gathered while the recogniser waited to begin is the first
    // zoom step, so the level keeps the fingers' spread from the start.
    // The scale is the camera's own magnification (its zoom law, linear in
    // the camera distance between whole levels), so the ground grows as
    // much as the fingers spread, also where the zoom ends between levels.
    const double gathered = pinch.scale();
    pinch.set_scale(vx_projection_scale_for_zoom(zoomLevel()) *
                    (std::isfinite(gathered) && gathered > 0 ? gathered : 1));
  }
  if (r.state() == recognizer_state::began || r.state() == recognizer_state::changed) {
    if (!followFingerPair(r)) {
      const double scale = pinch.scale();
      if (std::isfinite(scale) && scale > 0) {
        const double z = vx_projection_zoom_for_scale(scale);
        if (std::isfinite(z)) zoomToLevel(z);
      }
    }
    if (m_baseMapView && m_baseMapView->isInSkyMode()) updateReusingPool();
    return;
  }
  if (Finishes(r.state())) {
    if (m_fingerPair && m_fingerPair->by == &r) m_fingerPair.reset();
    notifyDelegateRegionDidChangeAnimated(false);
  }
}

namespace {

bool Following(const platform::ui::gesture_recognizer* r) {
  return r != nullptr && (r->state() == recognizer_state::began || r->state() == recognizer_state::changed);
}

platform::ui::point Half(platform::ui::point a, platform::ui::point b) { return {(b.x - a.x) / 2, (b.y - a.y) / 2}; }

}  // namespace

// Two fingers hold the ground they went down on, on a flat map as on a
// tilted one. On a flat map the spread and turn of the fingers about the
// screen anchor are the zoom and turn about the map pivot; on a tilted one
// the same screen spread covers more ground the farther it reaches into
// the view, so the zoom and turn are measured on the ground: the camera
// takes the turn and magnification between the two grabbed ground points
// and the two now under the fingers (about the pivot), then moves by the
// ground the pair's middle still lacks, as a pan does. A spread the pinch
// has not taken up (it has not begun) or a turn the rotation has not is
// left out, and the zoom or turn switches keep theirs.
bool QVMapView::followFingerPair(platform::ui::gesture_recognizer& r) {
  using platform::ui::point;
  const point a = anchorPoint();
  if (r.state() == recognizer_state::began && (!m_fingerPair || !Following(m_fingerPair->by))) {
    m_fingerPair.reset();
    if (r.number_of_touches() != 2) return false;
    const point h = Half(r.start_location_of_touch(0, this), r.start_location_of_touch(1, this));
    if (!(std::hypot(h.x, h.y) > 0.5)) return false;
    const std::optional<QVMapPoint> first = exactGroundPointForPoint({a.x - h.x, a.y - h.y});
    const std::optional<QVMapPoint> second = exactGroundPointForPoint({a.x + h.x, a.y + h.y});
    if (!first || !second) return false;
    m_fingerPair = FingerPair{&r, h, *first, *second};
  }
  if (!m_fingerPair || m_fingerPair->by->number_of_touches() != 2) return false;
  const FingerPair& pair = *m_fingerPair;
  const point now = Half(pair.by->location_of_touch(0, this), pair.by->location_of_touch(1, this));
  const double r0 = std::hypot(pair.halfSpread.x, pair.halfSpread.y), r1 = std::hypot(now.x, now.y);
  if (!std::isfinite(r1) || !(r1 > 0.5)) return true;  // fingers together: the camera stays
  // The spread and the direction the recognisers have taken up.
  const double spread = Following(m_zoomPinch.get()) ? r1 : r0;
  const double angle = Following(m_rotate.get()) ? std::atan2(now.y, now.x)
                                                 : std::atan2(pair.halfSpread.y, pair.halfSpread.x);
  const point h{spread * std::cos(angle), spread * std::sin(angle)};
  const point at1{a.x - h.x, a.y - h.y}, at2{a.x + h.x, a.y + h.y};
  std::optional<QVMapPoint> under1 = exactGroundPointForPoint(at1);
  std::optional<QVMapPoint> under2 = exactGroundPointForPoint(at2);
  if (!under1 || !under2) return true;  // a finger above the horizon: the camera stays
  // The grabbed pair against the pair under the fingers, as complex
  // numbers on the ground: their quotient is the magnification and turn
  // still to make.
  const double gx = pair.first.x - pair.second.x, gy = pair.first.y - pair.second.y;
  const double ux = under1->x - under2->x, uy = under1->y - under2->y;
  const double uu = ux * ux + uy * uy;
  if (!(uu > 0)) return true;
  const double qx = (gx * ux + gy * uy) / uu, qy = (gy * ux - gx * uy) / uu;
  const double magnify = 1 / std::hypot(qx, qy), turn = std::atan2(qy, qx) * 180 / M_PI;
  if (zoomEnabled() && std::isfinite(magnify) && std::abs(magnify - 1) > 1e-12) {
    const double z = vx_projection_zoom_for_scale(vx_projection_scale_for_zoom(zoomLevel()) * magnify);
    if (std::isfinite(z)) zoomToLevel(z);
  }
  if (rotateEnabled() && std::isfinite(turn) && std::abs(turn) > 1e-9) rotateToDegree(currentRotation() + turn);
  // What the turn and zoom about the pivot left: the ground between the
  // grabbed pair's middle and the middle of the pair now under the fingers.
  under1 = exactGroundPointForPoint(at1);
  under2 = exactGroundPointForPoint(at2);
  if (!under1 || !under2) return true;
  const double tx = (pair.first.x + pair.second.x - under1->x - under2->x) / 2;
  const double ty = (pair.first.y + pair.second.y - under1->y - under2->y) / 2;
  // The camera centre is kept in whole map units: it moves to the whole
  // one nearest the exact centre (the half added outlasts the truncation
  // on the way in), and not at all for less than half a unit, so a flat
  // map's pinch and turn stay exactly about the pivot.
  if (std::isfinite(tx) && std::isfinite(ty) && (std::abs(tx) >= 0.5 || std::abs(ty) >= 0.5)) {
    const QVMapPoint c = currentCenter(), p = mapPointForPoint(a);
    scrollToMapPivot({p.x + std::round(c.x + tx) - c.x + 0.5, p.y + std::round(c.y + ty) - c.y + 0.5});
  }
  return true;
}

void QVMapView::panGesture(platform::ui::gesture_recognizer& r) {
  auto& pan = static_cast<platform::ui::pan_gesture_recognizer&>(r);
  const platform::ui::point t = pan.translation_in(this);
  const bool finite = std::isfinite(t.x) && std::isfinite(t.y);
  if (r.state() == recognizer_state::began) {
    decreaseUserTrackingMode();
    notifyDelegateRegionWillChangeAnimated(false);
    // The ground point under the place the finger went down is held under
    // the finger from here on, the travel that made the recogniser begin
    // included.
    const platform::ui::point at = pan.location_in(this);
    m_panStart = finite ? platform::ui::point{at.x - t.x, at.y - t.y} : at;
    m_panGrab = exactGroundPointForPoint(m_panStart);
    m_panApplied = {0, 0};
  } else if (!Continues(r.state())) {
    return;
  }
  // The translation counts from the touch-down for the whole gesture. Each
  // step moves the camera by the ground between the grabbed point and the
  // one now under the finger, measured through the camera in doubles, so
  // neither whole-pixel centres nor a tilt let the map slip from the finger.
  if (finite && m_panGrab) {
    const platform::ui::point finger{m_panStart.x + t.x, m_panStart.y + t.y};
    if (const std::optional<QVMapPoint> under = exactGroundPointForPoint(finger)) {
      const QVMapPoint a = mapPointForPoint(anchorPoint());
      scrollToMapPivot({a.x + m_panGrab->x - under->x, a.y + m_panGrab->y - under->y});
    }
  } else if (finite) {
    // No ground under the touch-down (above a tilted map's horizon): the
    // step's own travel, beside the screen anchor.
    const platform::ui::point step{t.x - m_panApplied.x, t.y - m_panApplied.y};
    const platform::ui::point a = anchorPoint();
    if (step.x != 0 || step.y != 0) scrollToMapPivot(mapPointForPoint({a.x - step.x, a.y - step.y}));
    m_panApplied = t;
  }
  if (m_baseMapView && m_baseMapView->isInSkyMode()) updateReusingPool();
  if (!Finishes(r.state())) return;
  const std::optional<Inertia> glide = inertiaForVelocity(pan.velocity_in(this));
  if (!glide) {
    notifyDelegateRegionDidChangeAnimated(false);
    return;
  }
  std::weak_ptr<QVMapView> self = m_weakSelf;
  m_gliding = true;
  scrollToMapPivot(glide->target, true, glide->duration, kInertiaTiming, true, [self] {
    if (auto v = self.lock()) {
      v->m_gliding = false;
      v->notifyDelegateRegionDidChangeAnimated(false);
    }
  });
}

void QVMapView::touches_began(const platform::ui::touch_set& touches) {
  if (m_gliding && m_baseMapView) {
    // The map stops under the finger (the glide's did-change comes now), and
    // the finger that stopped it points at nothing: its lift is no tap.
    m_gliding = false;
    m_baseMapView->removeAnimationKeyPath(kQVAnimationKeyPathMapPivot);
    if (m_singleTap && m_singleTap->state() == recognizer_state::possible)
      m_singleTap->set_state(recognizer_state::failed);
  }
  platform::ui::view::touches_began(touches);
}

std::optional<QVMapView::Inertia> QVMapView::inertiaForVelocity(platform::ui::point v) {
  if (!std::isfinite(v.x) || !std::isfinite(v.y)) return std::nullopt;
  const double speed = std::hypot(v.x, v.y);
  if (!(speed >= kInertiaThreshold)) return std::nullopt;
  Inertia out;
  out.duration = animationDurationForVelocity(v);
  platform::ui::point o = offsetRangeForVelocity(v);
  const double length = std::hypot(o.x, o.y);
  const double bound = kMaxGlideDiagonals * std::hypot(bounds().width(), bounds().height());
  if (length > bound) {
    const double k = length > 0 ? bound / length : 0;
    o = {o.x * k, o.y * k};
  }
  vx_projection* p = workingProjection();
  int cx = 0, cy = 0;
  double a = 0, perPixel = 0;
  if (p != nullptr) {
    a = static_cast<double>(vx_projection_get_mapangle(p)) * M_PI / 180;
    perPixel = static_cast<double>(vx_projection_get_geoLenWithWin(p, 1));
    vx_projection_get_geocenter(p, &cx, &cy);
  }
  if (!std::isfinite(perPixel)) perPixel = 0;
  // The glide runs the way the finger went on the screen, whatever the
  // map's rotation.
  const platform::ui::point turned{o.x * std::cos(a) - o.y * std::sin(a), o.y * std::cos(a) + o.x * std::sin(a)};
  const platform::ui::point px = enginePointForPoint(turned);
  out.target = {std::trunc(cx - px.x * perPixel), std::trunc(cy - px.y * perPixel)};
  return out;
}

void QVMapView::pullGesture(platform::ui::gesture_recognizer& r) {
  auto& pull = static_cast<platform::ui::pan_gesture_recognizer&>(r);
  if (r.state() == recognizer_state::began) {
    notifyDelegateRegionWillChangeAnimated(false);
    // The vertical translation is the tilt to show from here on, from the
    // tilt drawn now, the travel that made the recogniser begin included.
    const double gathered = pull.translation_in(this).y;
    pull.set_translation({0, cameraDegree() + (std::isfinite(gathered) ? gathered : 0)}, this);
  }
  if (r.state() == recognizer_state::began || r.state() == recognizer_state::changed) {
    if (pull.number_of_touches() == 1) return;  // one finger lifted: the tilt stays
    rotateCameraHeaderToDegree(normalizeCameraDegree(pull.translation_in(this).y));
    if (m_baseMapView && m_baseMapView->isInSkyMode()) updateReusingPool();
    return;
  }
  if (Finishes(r.state())) notifyDelegateRegionDidChangeAnimated(false);
}

void QVMapView::rotateGesture(platform::ui::gesture_recognizer& r) {
  auto& rotation = static_cast<platform::ui::rotation_gesture_recognizer&>(r);
  if (r.state() == recognizer_state::began) {
    decreaseUserTrackingModeWithFlag(true);
    notifyDelegateRegionWillChangeAnimated(false);
  }
  if (r.state() == recognizer_state::began || r.state() == recognizer_state::changed) {
    // A clockwise turn of the fingers lowers the degree; each step applies
    // only its own increment, the first one the turn that made the
    // recogniser begin.
    const double turned = rotation.rotation();
    if (!followFingerPair(r) && std::isfinite(turned)) rotateToDegree(currentRotation() - turned * 180 / M_PI);
    rotation.set_rotation(0);
    if (m_baseMapView && m_baseMapView->isInSkyMode()) updateReusingPool();
    return;
  }
  if (Finishes(r.state())) {
    if (m_fingerPair && m_fingerPair->by == &r) m_fingerPair.reset();
    notifyDelegateRegionDidChangeAnimated(false);
  }
}
