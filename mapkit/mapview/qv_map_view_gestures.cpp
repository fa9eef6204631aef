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
#include "platform/ui/layer.hpp"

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
  // A tap on the sky above a tilted map's horizon touched no ground: there
  // is no coordinate to report.
  if (!exactGroundPointForPoint(at)) return;
  if (auto d = m_delegate.implementing(M::didSingleTappedAtCoordinate))
    d->didSingleTappedAtCoordinate(*this, QVCoordinateForMapPoint(mapPointForPoint(at)));
}

void QVMapView::longPressGesture(platform::ui::gesture_recognizer& r) {
  if (r.state() != recognizer_state::began) return;
  const platform::ui::point at = r.location_in(this);
  if (!exactGroundPointForPoint(at)) return;  // pressed on the sky: no place
  if (auto d = m_delegate.implementing(M::didLongPressedAtCoordinate))
    d->didLongPressedAtCoordinate(*this, QVCoordinateForMapPoint(mapPointForPoint(at)));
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

// Ground offsets as complex numbers (x east, y south): a camera's rotation
// by d degrees turns the ground seen under every screen point about the
// centre by e^(i d), and a change of magnification scales it about the
// centre, on a tilted map as on a flat one.
struct Complex {
  double x = 0, y = 0;
};
Complex Sub(QVMapPoint a, QVMapPoint b) { return {a.x - b.x, a.y - b.y}; }
Complex Div(Complex a, Complex b) {
  const double bb = b.x * b.x + b.y * b.y;
  return {(a.x * b.x + a.y * b.y) / bb, (a.y * b.x - a.x * b.y) / bb};
}
Complex Mul(Complex a, Complex b) { return {a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x}; }

constexpr int kPairSolveSteps = 4;
// A pair drawn this close (points) to the fingers is held: the camera's
// single-precision matrices draw no closer.
constexpr double kPairSolved = 0.3;

}  // namespace

// Two fingers hold the ground they went down on, wherever they are on the
// screen: the camera is solved so that both grabbed ground points lie
// under both fingers. Seen from a camera of fixed tilt, the ground under
// the screen turns and scales about the camera centre as the rotation and
// zoom change and moves with the centre, so one quotient of the grabbed
// pair's span by the span now under the fingers gives the turn and the
// magnification (through the camera's own zoom law), and either grabbed
// point then gives the centre. In the sky mode each whole level draws its
// own tilt and field of view; a solve that lands on another level is
// solved again from there, and where no level holds both points (the
// picture jumps between levels) the camera that misses least is kept.
bool QVMapView::followFingerPair(platform::ui::gesture_recognizer& r) {
  if (r.state() == recognizer_state::began && (!m_fingerPair || !Following(m_fingerPair->by))) {
    m_fingerPair.reset();
    // Without scrolling the pinch and the turn stay about the map pivot.
    if (r.number_of_touches() != 2 || !scrollEnabled()) return false;
    const std::optional<QVMapPoint> first = exactGroundPointForPoint(r.start_location_of_touch(0, this));
    const std::optional<QVMapPoint> second = exactGroundPointForPoint(r.start_location_of_touch(1, this));
    // A finger above the horizon grabbed no ground: the recognisers' own
    // zoom and turn about the pivot.
    if (!first || !second) return false;
    const Complex span = Sub(*first, *second);
    if (!(std::hypot(span.x, span.y) > 1e-3)) return false;
    m_fingerPair = FingerPair{&r, *first, *second};
  }
  if (!m_fingerPair || m_fingerPair->by->number_of_touches() != 2) return false;
  const platform::ui::point f1 = m_fingerPair->by->location_of_touch(0, this);
  const platform::ui::point f2 = m_fingerPair->by->location_of_touch(1, this);
  solveFingerPair(f1, f2);
  return true;
}

void QVMapView::solveFingerPair(platform::ui::point f1, platform::ui::point f2) {
  vx_projection* p = workingProjection();
  if (p == nullptr || !m_baseMapView || !m_fingerPair) return;
  const FingerPair& pair = *m_fingerPair;
  struct Camera {
    double zoom, rotation;
    QVMapPoint centre;
    double miss;
  };
  // How far (points) the grabbed pair is drawn from the fingers.
  const auto miss = [&]() {
    vx_projection_recalculate_as_drawn(p);
    double worst = 0;
    for (const auto& [g, f] : {std::pair{pair.first, f1}, std::pair{pair.second, f2}}) {
      const std::optional<platform::ui::point> s = exactPointForGroundPoint(g);
      const double off = s ? std::hypot(s->x - f.x, s->y - f.y) : HUGE_VAL;
      worst = std::isfinite(off) ? std::max(worst, off) : HUGE_VAL;
    }
    return worst;
  };
  const auto current = [&](double m) { return Camera{zoomLevel(), currentRotation(), currentCenter(), m}; };
  const auto put = [&](const Camera& c) {
    m_baseMapView->setZoomLevelWithProjection(p, static_cast<float>(c.zoom));
    vx_projection_set_mapangle(p, static_cast<float>(c.rotation));
    vx_projection_set_geocenter(p, QVGeoInt(std::round(c.centre.x)), QVGeoInt(std::round(c.centre.y)));
  };
  // From the camera as it is: the one that puts the grabbed pair under the
  // fingers, at the zoom that needs when `freeZoom`, else at this zoom.
  const auto solve = [&](bool freeZoom) -> std::optional<Camera> {
    const std::optional<QVMapPoint> under1 = exactGroundPointForPoint(f1);
    const std::optional<QVMapPoint> under2 = exactGroundPointForPoint(f2);
    if (!under1 || !under2) return std::nullopt;  // a finger above the horizon
    const Camera now = current(0);
    const Complex u1 = Sub(*under1, now.centre), u2 = Sub(*under2, now.centre);
    const Complex du{u1.x - u2.x, u1.y - u2.y};
    if (!(std::hypot(du.x, du.y) > 1e-6)) return std::nullopt;  // fingers together
    const Complex q0 = Div(Sub(pair.first, pair.second), du);
    double k = std::hypot(q0.x, q0.y), turn = std::atan2(q0.y, q0.x);
    if (!std::isfinite(k) || !std::isfinite(turn) || !(k > 0)) return std::nullopt;
    // What the switches and the zoom limits allow: the magnification the
    // camera reaches, the turn it may make; the centre then fits both
    // points as well as they can be.
    double zoom = now.zoom;
    if (freeZoom && zoomEnabled()) {
      const double scale = vx_projection_scale_for_zoom(now.zoom);
      zoom = vx_projection_zoom_for_scale(scale / k);
      if (!std::isfinite(zoom)) zoom = k > 1 ? minZoomLevel() : maxZoomLevel();
      zoom = std::clamp(zoom, minZoomLevel(), maxZoomLevel());
      k = scale / vx_projection_scale_for_zoom(zoom);
    } else {
      k = 1;
    }
    if (!rotateEnabled()) turn = 0;
    const Complex q{k * std::cos(turn), k * std::sin(turn)};
    const Complex m1 = Mul(q, u1), m2 = Mul(q, u2);
    return Camera{zoom, normalizeDegree(now.rotation + turn * 180 / M_PI),
                  {(pair.first.x - m1.x + pair.second.x - m2.x) / 2, (pair.first.y - m1.y + pair.second.y - m2.y) / 2},
                  0};
  };
  const Camera start = current(miss());
  Camera best = start;
  double lowest = start.zoom, highest = start.zoom;
  for (int step = 0; step < kPairSolveSteps && best.miss > kPairSolved; ++step) {
    std::optional<Camera> next = solve(true);
    if (!next) break;
    put(*next);
    next->miss = miss();
    lowest = std::min(lowest, next->zoom);
    highest = std::max(highest, next->zoom);
    const bool better = next->miss < best.miss;
    if (better) best = *next;
    // Within one level (one drawn tilt) the first solve is the answer; a
    // second one only sharpens it, or follows the level it landed on.
    if (!better || std::floor(next->zoom) == std::floor(start.zoom)) {
      if (step > 0) break;
    }
  }
  // Where no zoom holds both points (one beyond the zoom limits, or in the
  // sky mode, where the tilt drawn jumps as the zoom crosses a whole level,
  // a spread that neither level's camera holds), the camera at the zoom it
  // has, or at the level's edge on either side, that misses least.
  std::vector<double> fixedZooms;
  if (best.miss > kPairSolved) fixedZooms.push_back(start.zoom);
  if (best.miss > kPairSolved && std::floor(lowest) != std::floor(highest)) {
    fixedZooms.push_back(std::floor(highest));
    fixedZooms.push_back(std::floor(highest) - 1e-4);
  }
  for (const double z : fixedZooms) {
    put(Camera{z, best.rotation, best.centre, 0});
    vx_projection_recalculate_as_drawn(p);
    for (int step = 0; step < 2; ++step) {
      std::optional<Camera> fit = solve(false);
      if (!fit) break;
      put(*fit);
      fit->miss = miss();
      if (fit->miss < best.miss) best = *fit;
    }
  }
  put(best);
  vx_projection_recalculate_as_drawn(p);
  if (best.zoom == start.zoom && best.rotation == start.rotation && best.centre == start.centre) return;
  m_baseMapView->removeAnimationKeyPaths({kQVAnimationKeyPathZoomer, kQVAnimationKeyPathRotation,
                                          kQVAnimationKeyPathCenterMapPoint, kQVAnimationKeyPathMapPivot});
  platform::ui::transaction::begin();
  updateScaleViewForZoomLevel(best.zoom, false, 0);
  updateCompassViewByDegree(best.rotation, false, 0);
  platform::ui::transaction::flush();
  platform::ui::transaction::commit();
  updateAnnotationsPosition();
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
    if (!m_panGrab) {
      // No ground under the touch-down (the sky above a tilted map's
      // horizon): the finger drags the ground under the screen anchor, which
      // follows its travel.
      m_panStart = anchorPoint();
      m_panGrab = exactGroundPointForPoint(m_panStart);
    }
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
      const QVMapPoint c = currentCenter();
      scrollToCenterPoint({c.x + m_panGrab->x - under->x, c.y + m_panGrab->y - under->y}, false, 0, 0, false, {});
    }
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
