/*
 * Runs the map's frame loop: a display link steps the active animations, writes their values into
 * the engine's projection, renders, and then tells the delegate what happened. Animations are
 * stored by key path, with a separate list giving the order in which they are applied. Layout,
 * reload and centre moves only set flags, which a drawn frame turns into delegate calls after
 * rendering. Adding an animation brings the loop to full rate, and a timer slows it once nothing
 * has asked for that rate for a while. Nothing is drawn until startAnimation has been called.
 */
#include "mapkit/mapview/qv_base_map_view.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "mapengine/render/engine/vx_mapengine.hpp"
#include "platform/dispatch/timer.hpp"
#include "platform/ui/display_link.hpp"
#include "platform/ui/gl_layer.hpp"
#include "platform/ui/run_loop.hpp"
#include "platform/ui/screen.hpp"

namespace {

constexpr int kParamFrameRate = 2301;
// Zoom and tilt limits applied by the clamped setters below; the larger tilt limit holds while the
// sky model is enabled.
constexpr float kMinZoom = 3;
constexpr float kMaxZoom = 19;
constexpr float kTiltLimit = 40;
constexpr float kSkyTiltLimit = 65;
// Serves both as the timer's period and as the time the full rate is kept after resumeFrequency.
constexpr double kThrottleSeconds = 5.0;

using BaseMethod = QVBaseMapViewDelegateMethod;

// Tells which key paths carry a number and which a map point, so that interpolationForAnimation
// can reject end values of the other kind.
bool IsNumberKey(const std::string& k) {
  return k == kQVAnimationKeyPathZoomer || k == kQVAnimationKeyPathRotation || k == kQVAnimationKeyPathCamera;
}
bool IsPointKey(const std::string& k) {
  return k == kQVAnimationKeyPathCenterMapPoint || k == kQVAnimationKeyPathMapPivot;
}

// A surface side in pixels: at least 1, and no more than any GL surface
// can be, so a frame of any size (or none) converts without overflow.
int SurfaceSide(double pixels) {
  constexpr double kMaxSide = 65536;
  // Written as a negation so that NaN, like zero and negative sizes, gives 1.
  if (!(pixels >= 1)) return 1;
  return static_cast<int>(std::min(pixels, kMaxSide));
}

}  // namespace

// Builds the view in two steps, because making the renderer can fail and a constructor could not
// return null. A renderer that throws is treated like one that comes back null, so the caller gets
// null in both cases.
QVBaseMapView::ptr QVBaseMapView::create(const platform::ui::rect& frame, std::string* error) {
  ptr v = std::make_shared<QVBaseMapView>(frame);
  // The layer is opaque with an RGBA8 drawable that keeps no old frame.
  std::shared_ptr<platform::ui::gl_layer> layer = v->glLayer();
  if (layer) layer->opaque = true;
  v->set_content_scale_factor(platform::ui::screen::main().scale());
  try {
    const double scale = platform::ui::screen::main().scale();
    // The frame is in points and the surface in pixels: a 320 point width at scale 2 gives 640.
    const int w = SurfaceSide(frame.width() * scale);
    const int h = SurfaceSide(frame.height() * scale);
    v->m_render = QVES1Render::create(w, h, error);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s exception:%s\n", "-[QVBaseMapView initWithFrame:]", e.what());
    v->m_render.reset();
  }
  if (!v->m_render) return nullptr;
  // The framebuffer follows the layer from the first frame on.
  v->m_render->resizeFromLayer(layer);
  return v;
}

QVBaseMapView::QVBaseMapView(const platform::ui::rect& frame) : platform::ui::view(frame) {}

QVBaseMapView::~QVBaseMapView() { stopAnimation(); }

platform::ui::layer::ptr QVBaseMapView::make_layer() { return platform::ui::gl_layer::make(); }

// Gives null when the layer is missing or of another class.
std::shared_ptr<platform::ui::gl_layer> QVBaseMapView::glLayer() {
  return std::dynamic_pointer_cast<platform::ui::gl_layer>(layer());
}

// The framebuffer is resized at once, but mapDidChanged waits for the next drawn frame, so the
// delegate hears of the new size after the map has been rendered with it.
void QVBaseMapView::layout_subviews() {
  if (m_render) m_render->resizeFromLayer(glLayer());
  m_mapResizing = true;
}

// ---- the loop ----

void QVBaseMapView::startAnimation() {
  if (m_animating) return;
  // The link and the timer hold the view weakly, so neither keeps it alive, and a callback that
  // comes after its end does nothing. This needs the view to be owned by a shared_ptr, as create
  // makes it.
  std::weak_ptr<platform::ui::view> self = weak_from_this();
  m_displayLink = platform::ui::display_link::make([self](platform::ui::display_link&) {
    if (auto v = self.lock()) static_cast<QVBaseMapView*>(v.get())->drawLinkFrame();
  });
  // An interval counts screen refreshes per frame, so the larger of the two, the slower one, wins.
  m_displayLink->set_frame_interval(static_cast<int>(std::max(m_maxFrame, m_frameInterval)));
  m_displayLink->add_to(platform::ui::run_loop::main());
  m_animating = true;
  // Uses the main run loop's queue, as the link uses the main run loop, so the animation maps need
  // no lock.
  m_listenFrequencyTimer = std::make_unique<platform::dispatch::timer>(
      platform::ui::run_loop::main().queue(),
      std::chrono::duration_cast<platform::dispatch::clock::duration>(std::chrono::duration<double>(kThrottleSeconds)),
      true, [self] {
        if (auto v = self.lock()) static_cast<QVBaseMapView*>(v.get())->fireListenFrequencyTimer();
      });
}

// Pauses the loop without touching the animations: they keep their elapsed time, their completions
// do not run, and they go on after the next startAnimation. May be called repeatedly.
void QVBaseMapView::stopAnimation() {
  if (!m_animating) return;
  if (m_displayLink) m_displayLink->invalidate();
  m_displayLink.reset();
  m_animating = false;
  if (m_listenFrequencyTimer) m_listenFrequencyTimer->invalidate();
  m_listenFrequencyTimer.reset();
}

int QVBaseMapView::displayLinkFrameInterval() const { return m_displayLink ? m_displayLink->frame_interval() : 0; }

// The display link's frame. A frame drawn since the last one, in this tick
// of the run loop or just before it (a pan draws at once, so that the pins
// move with the map), is this refresh's frame: drawing again would repeat
// the same picture at full cost, so the link then draws only while
// animations need their step.
void QVBaseMapView::drawLinkFrame() {
  // The mark is taken and cleared before the test, so one outside frame can stand in for one link
  // frame at most.
  const std::optional<std::uint64_t> drawn = m_drawnOutsideLink;
  m_drawnOutsideLink.reset();
  // For a frame drawn at tick 100, the link is skipped at tick 100 or 101 and draws at 102.
  if (drawn && platform::ui::run_loop::main().ticks() - *drawn <= 1 && m_animations.empty()) return;
  drawView();
  // drawView has just set the mark for this frame too; left in place, it would make the next link
  // callback skip its own frame.
  m_drawnOutsideLink.reset();
}

// Draws one frame. The order matters: animations first, so the render shows their values; then the
// completions of expired animations, so their last value has been rendered; then the delegate
// calls for moves, resizing and reloading.
void QVBaseMapView::drawView() {
  if (!m_animating) return;
  m_drawnOutsideLink = platform::ui::run_loop::main().ticks();
  // The time one frame stands for: with an interval of 2 and a refresh of 1/60 second, each step
  // adds 1/30 second. It is nominal time, so a late frame slows an animation rather than making it
  // jump.
  const double frameTime =
      (m_displayLink ? m_displayLink->frame_interval() : static_cast<int>(std::max(m_maxFrame, m_frameInterval))) *
      platform::ui::display_link::duration();
  // Copies: a delegate answer may add or remove animations.
  const std::vector<std::string> keys = m_order;
  for (const std::string& key : keys) {
    auto it = m_animations.find(key);
    // A delegate call made for an earlier key may have removed this one. Keys added meanwhile are
    // not in the copy and start with the next frame.
    if (it == m_animations.end()) continue;
    QVPropertyAnimation::ptr a = it->second;
    std::optional<QVAnimationValue> value = interpolationForAnimation(a.get());
    // Tested before the time is advanced, so the expiring frame still applies the end value. With
    // a duration of 0.25 and steps of 0.1, frames are taken at 0, 0.1, 0.2 and 0.3, and the last
    // has progress 1.2, clamped to 1. The NaN test ends an animation whose times can't be
    // compared, which would otherwise run forever.
    if (a->elapse() >= a->duration() || std::isnan(a->elapse() - a->duration())) m_expirationKeys.push_back(key);
    if (value) executeInterpolation(*value, a.get());
    a->setElapse(a->elapse() + frameTime);
    // Set after the value is applied, so that zoom, rotation and tilt animations later in the
    // order leave the centre alone.
    if (IsPointKey(key)) m_mapCenterMoved = true;
  }
  if (m_render) m_render->render();
  // Expired animations are still in the map here, so the delegate is also called for their last
  // frame.
  if (!m_animations.empty() && m_delegate && m_delegate->respondsTo(BaseMethod::animationRenderOver))
    m_delegate->animationRenderOver();
  if (!m_expirationKeys.empty()) {
    std::vector<std::string> expired;
    // The list is emptied before any completion runs, since a completion may itself draw a frame
    // and collect new expired keys.
    expired.swap(m_expirationKeys);
    removeAnimationKeyPaths(expired);
  }
  if (m_mapCenterMoved && m_delegate && m_delegate->respondsTo(BaseMethod::mapCenterDidMove)) {
    // This flag and the two below are cleared before the delegate is called, so a change made
    // inside the call is reported by a later frame instead of being lost.
    m_mapCenterMoved = false;
    m_delegate->mapCenterDidMove();
  }
  if (m_mapResizing) {
    m_mapResizing = false;
    if (m_delegate && m_delegate->respondsTo(BaseMethod::mapDidChanged)) m_delegate->mapDidChanged();
  }
  if (m_mapEngineReloading) {
    m_mapEngineReloading = false;
    if (m_delegate && m_delegate->respondsTo(BaseMethod::mapDidReloaded)) m_delegate->mapDidReloaded();
  }
}

// ---- frame rate ----

void QVBaseMapView::applyInterval() {
  if (m_displayLink) m_displayLink->set_frame_interval(static_cast<int>(std::max(m_maxFrame, m_frameInterval)));
}

// Takes an interval in refreshes, not a rate. The engine is told the rate instead: 60 divided by
// the effective interval, rounded down, so 1 gives 60, 7 gives 8 and 30 gives 2. The range check
// keeps the division from zero.
void QVBaseMapView::setAnimationFrameInternal(std::int64_t v) {
  if (v < 1 || v > 60 || v == m_frameInterval) return;
  m_frameInterval = v;
  const std::int64_t effective = std::max(m_maxFrame, v);
  applyInterval();
  GLMapper* engine = m_render ? m_render->mapEngine() : nullptr;
  vx_parameter_struct p{};
  p.value1 = static_cast<int>(60 / effective);
  m_sentRates.push_back(p.value1);
  if (engine) vx_mapengine_setparameter(engine, kParamFrameRate, &p);
}

// Sets the shortest interval the loop may use: with 2 here, a requested interval of 1 still draws
// on every second refresh only.
void QVBaseMapView::setMaxFrame(std::int64_t v) {
  if (v < 1 || v > 60 || v == m_maxFrame) return;
  m_maxFrame = v;
  applyInterval();
}

void QVBaseMapView::resumeFrequency() {
  // Each call moves the deadline on, even when the full rate is already set, so repeated activity
  // keeps the loop fast.
  m_decreaseFrequencyMinDate = platform::dispatch::now() + std::chrono::duration_cast<platform::dispatch::clock::duration>(
                                                               std::chrono::duration<double>(kThrottleSeconds));
  if (m_frameInterval != 1) setAnimationFrameInternal(1);
}

void QVBaseMapView::decreaseFrequency() {
  if (m_frameInterval != 30) setAnimationFrameInternal(30);
}

// Slows the loop only when the deadline has passed and no animation is running. With timer calls
// at 5 and 10 seconds and a resume at 1 second, the deadline is 6, so the first call changes
// nothing and the second lowers the rate.
void QVBaseMapView::fireListenFrequencyTimer() {
  const bool due = !m_decreaseFrequencyMinDate || platform::dispatch::now() > *m_decreaseFrequencyMinDate;
  if (due && m_animations.empty()) decreaseFrequency();
}

// ---- animations ----

void QVBaseMapView::addAnimation(const QVPropertyAnimation::ptr& a) {
  if (!a) return;
  resumeFrequency();
  // The old animation of this key path leaves first, so its completion runs before the new one is
  // stored, and the key moves to the end of the drawing order.
  removeAnimationKeyPath(a->keyPath());
  m_animations[a->keyPath()] = a;
  m_order.push_back(a->keyPath());
}

void QVBaseMapView::removeAnimationKeyPath(const std::string& keyPath) {
  auto it = m_animations.find(keyPath);
  if (it == m_animations.end()) return;
  // This reference keeps the animation alive after its map entry is erased.
  QVPropertyAnimation::ptr a = it->second;
  m_animations.erase(it);
  m_order.erase(std::remove(m_order.begin(), m_order.end(), keyPath), m_order.end());
  // The entry is gone before the completion runs, so a completion that adds
  // an animation for the same key path keeps it.
  if (a->completion()) {
    // Runs a copy, because the completion may replace the one stored in the animation while it is
    // executing.
    std::function<void()> done = a->completion();
    done();
  }
}

void QVBaseMapView::removeAnimationKeyPaths(const std::vector<std::string>& keyPaths) {
  for (const std::string& k : keyPaths) removeAnimationKeyPath(k);
}

// Gives the value at the animation's current progress, or nothing when there is no engine, no
// usable segment, or the end values don't suit the key path. The camera is then left as it is, but
// drawView still advances and expires the animation.
std::optional<QVAnimationValue> QVBaseMapView::interpolationForAnimation(const QVPropertyAnimation* a) {
  if (a == nullptr || !m_render || m_render->mapEngine() == nullptr) return std::nullopt;
  double t = a->elapse() / a->duration();
  // A zero duration at zero elapsed time is 0 / 0; taking it as finished lets such an animation
  // jump to its end value in its first frame.
  if (std::isnan(t)) t = 1;
  QVAnimationValue start, end;
  QVMediaTimingFunction::ptr timing = a->timingFunction();
  double slice = t;
  if (auto basic = dynamic_cast<const QVBasicAnimation*>(a)) {
    start = basic->fromValue;
    end = basic->toValue;
  } else if (auto key = dynamic_cast<const QVKeyFrameAnimation*>(a)) {
    const std::vector<QVAnimationValue> values = key->values();
    const std::vector<double> times = key->keyTimes();
    const std::vector<QVMediaTimingFunction::ptr> functions = key->timingFunctions();
    // The arrays are copied one at a time and may differ in length, so only the pairs present in
    // both are used.
    const std::size_t n = std::min(values.size(), times.size());
    if (n == 0) return std::nullopt;
    // Finds the first key time at or after the progress, the end of the current segment. With
    // times 0, 0.5 and 1 and progress 0.75, k is 2, the slice is (0.75 - 0.5) / 0.5 = 0.5 and
    // function 1 applies. Progress past the last time stays in the last segment.
    std::size_t k = n - 1;
    for (std::size_t i = 0; i < n; ++i) {
      if (static_cast<float>(times[i]) >= t) {
        k = i;
        break;
      }
    }
    // No segment lies before the first key, so at progress 0 with a first time of 0 nothing is
    // applied. A single key never yields a value.
    if (k == 0) return std::nullopt;
    start = values[k - 1];
    end = values[k];
    if (k - 1 < functions.size() && functions[k - 1]) timing = functions[k - 1];
    const double width = times[k] - times[k - 1];
    // Two equal key times would divide by zero; slice 1 goes straight to the segment's end value.
    slice = width > 0 && std::isfinite(width) ? (t - times[k - 1]) / width : 1;
  } else {
    return std::nullopt;
  }
  // A segment's own curve comes first, then the animation's, and linear when that was set to null.
  if (!timing) timing = QVMediaTimingFunction::functionWithType(0);
  const std::string& key = a->keyPath();
  if (IsNumberKey(key)) {
    const double* s = std::get_if<double>(&start);
    const double* e = std::get_if<double>(&end);
    if (!s || !e) return std::nullopt;
    return QVAnimationValue(timing->interpolateBySlice(slice, static_cast<float>(*s), static_cast<float>(*e)));
  }
  if (IsPointKey(key)) {
    const QVMapPoint* s = std::get_if<QVMapPoint>(&start);
    const QVMapPoint* e = std::get_if<QVMapPoint>(&end);
    if (!s || !e) return std::nullopt;
    return QVAnimationValue(
        QVMapPoint{timing->interpolateBySlice(slice, s->x, e->x), timing->interpolateBySlice(slice, s->y, e->y)});
  }
  return std::nullopt;
}

// Writes one value into the projection; a value of the wrong kind for its key path is ignored.
void QVBaseMapView::executeInterpolation(const QVAnimationValue& value, const QVPropertyAnimation* a) {
  if (a == nullptr || std::holds_alternative<std::monostate>(value) || !m_render) return;
  vx_projection* p = m_render->projection();
  if (p == nullptr) return;
  const std::string& key = a->keyPath();
  QVBaseMapViewDelegate* d = m_delegate;
  // Moves the centre after a zoom, rotation or tilt to where the delegate wants it. It is skipped
  // once the centre has been moved in this frame, so it can't undo a centre or pivot animation.
  const auto anchor = [&](BaseMethod method, QVMapPoint (QVBaseMapViewDelegate::*fn)(double), double v) {
    if (d && d->respondsTo(method) && !m_mapCenterMoved) {
      // The whole map unit nearest the centre asked for.
      const QVMapPoint c = (d->*fn)(v);
      vx_projection_set_geocenter(p, QVGeoInt(std::round(c.x)), QVGeoInt(std::round(c.y)));
    }
  };
  if (key == kQVAnimationKeyPathZoomer) {
    const double* z = std::get_if<double>(&value);
    if (!z) return;
    // The new zoom is in the projection before the anchor is asked, so a delegate that reads the
    // projection sees the new state; rotation and tilt keep the same order.
    setZoomLevelWithProjection(p, static_cast<float>(*z));
    anchor(BaseMethod::centerPointAtZoomLevelUsingScreenAnchor, &QVBaseMapViewDelegate::centerPointAtZoomLevelUsingScreenAnchor,
           *z);
  } else if (key == kQVAnimationKeyPathCenterMapPoint) {
    const QVMapPoint* c = std::get_if<QVMapPoint>(&value);
    if (!c) return;
    vx_projection_set_geocenter(p, QVGeoInt(c->x), QVGeoInt(c->y));
  } else if (key == kQVAnimationKeyPathMapPivot) {
    const QVMapPoint* c = std::get_if<QVMapPoint>(&value);
    if (!c) return;
    // The value is the pivot's map point, which the delegate turns into a centre; without that
    // answer the pivot itself becomes the centre.
    QVMapPoint centre = *c;
    if (d && d->respondsTo(BaseMethod::centerPointForMapPivotUsingScreenAnchor))
      centre = d->centerPointForMapPivotUsingScreenAnchor(centre);
    vx_projection_set_geocenter(p, QVGeoInt(centre.x), QVGeoInt(centre.y));
  } else if (key == kQVAnimationKeyPathRotation) {
    const double* r = std::get_if<double>(&value);
    // The angle has no clamping setter, so values that are not finite are stopped here.
    if (!r || !std::isfinite(*r)) return;
    vx_projection_set_mapangle(p, static_cast<float>(*r));
    anchor(BaseMethod::centerPointAtRotationDegreeUsingScreenAnchor,
           &QVBaseMapViewDelegate::centerPointAtRotationDegreeUsingScreenAnchor, *r);
  } else if (key == kQVAnimationKeyPathCamera) {
    const double* t = std::get_if<double>(&value);
    if (!t) return;
    setHeaderAngleWithProjection(p, static_cast<float>(*t));
    anchor(BaseMethod::centerPointAtCameraHeaderDegreeUsingScreenAnchor,
           &QVBaseMapViewDelegate::centerPointAtCameraHeaderDegreeUsingScreenAnchor, *t);
  }
}

// ---- clamped setters ----

void QVBaseMapView::setZoomLevelWithProjection(vx_projection* p, float zoom) {
  if (p == nullptr) return;
  // A zoom of 2.5 becomes 3 and one of 25 becomes 19.
  if (!(zoom > kMinZoom)) zoom = kMinZoom;  // NaN too
  if (zoom >= kMaxZoom) zoom = kMaxZoom;
  vx_projection_set_mapzoomer(p, zoom);
}

void QVBaseMapView::setHeaderAngleWithProjection(vx_projection* p, float angle) {
  if (p == nullptr || !(angle >= 0)) return;  // negative and NaN are ignored
  // A tilt of 50 becomes 40 without the sky model and stays 50 with it.
  vx_projection_set_cameraHeaderAngle(p, std::min(angle, m_skyModelEnabled ? kSkyTiltLimit : kTiltLimit));
}

// The -1 for a missing projection fits both users: the setter ignores negative angles, and
// isInSkyMode finds it below the limit.
float QVBaseMapView::getHeaderAngleWithProjection(const vx_projection* p) const {
  return p == nullptr ? -1.0f : vx_projection_get_cameraHeaderAngle(p);
}

void QVBaseMapView::setSkyModelEnabled(bool on) {
  m_skyModelEnabled = on;
  vx_projection* p = m_render ? m_render->projection() : nullptr;
  // Passes the current tilt through the clamp again under the new limit: switching off at 55
  // lowers it to 40, while switching on leaves it unchanged.
  if (p) setHeaderAngleWithProjection(p, getHeaderAngleWithProjection(p));
}

// Judges by the actual tilt, not by the enabled flag; exactly 40 does not count.
bool QVBaseMapView::isInSkyMode() {
  vx_projection* p = m_render ? m_render->projection() : nullptr;
  return getHeaderAngleWithProjection(p) > kTiltLimit;
}

// Rebuilds the engine at once, while mapDidReloaded follows after the next drawn frame, and so not
// while the loop is stopped.
void QVBaseMapView::reload() {
  if (m_render) m_render->reconstructMapEngine();
  m_mapEngineReloading = true;
}

// Without a projection, or when either result is NaN, this gives (0, 0), which a caller can't tell
// from a real point there.
platform::ui::point QVBaseMapView::glPointForMapPoint(QVMapPoint mp) {
  vx_projection* p = m_render ? m_render->projection() : nullptr;
  if (p == nullptr) return {0, 0};
  float gx = 0, gy = 0;
  vx_projection_geo2map(p, QVGeoInt(mp.x), QVGeoInt(mp.y), &gx, &gy);
  if (std::isnan(gx) || std::isnan(gy)) return {0, 0};
  return {gx, gy};
}
