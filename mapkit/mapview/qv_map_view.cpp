// QVMapView: construction, the life cycle, the logo, the GL switch and the
// answers to the renderer host's render stages.

#include "mapkit/mapview/qv_map_view.hpp"

#include <GLES/gl.h>

#include <cmath>

#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapkit/mapview/internal/qv_map_view_access.hpp"
#include "mapkit/services/qv_analytics.hpp"
#include "mapkit/services/qv_map_reachability.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "mapkit/services/qv_system_log.hpp"
#include "platform/graphics/picture.hpp"
#include "platform/location/location_manager.hpp"
#include "platform/ui/screen.hpp"

namespace {

namespace ar = platform::ui::autoresizing;
// Views with the flexible size follow their parent's width and height; those with four flexible
// margins keep their size and let the gaps around them change.
constexpr int kFlexibleSize = ar::flexible_width | ar::flexible_height;
constexpr int kFlexibleMargins =
    ar::flexible_left_margin | ar::flexible_right_margin | ar::flexible_top_margin | ar::flexible_bottom_margin;

// The frame-stage handler's process-wide values: frames ended so far (up to
// 2) and whether the map-ready notice has gone out.
int g_frameCount = 0;
bool g_isDelegate = false;

}  // namespace

bool QVMapView::applicationInBackgroundState() {
  return platform::ui::application::shared().state() == platform::ui::application_state::background;
}

// Construction has two steps because initialize calls shared_from_this, which needs a shared_ptr
// that already owns the object and so cannot work inside the constructor. When initialize fails,
// the half-built view is released here and its destructor removes the observers registered so far.
QVMapView::ptr QVMapView::create(const platform::ui::rect& frame, std::string* error) {
  if (applicationInBackgroundState()) {
    if (error) *error = "the application is in the background";
    return nullptr;
  }
  ptr v = std::make_shared<QVMapView>(ConstructionKey(), frame);
  v->m_weakSelf = v;
  if (!v->initialize(error)) return nullptr;
  return v;
}

// Reads x, y, width and height from the nested object and stops at the first problem, with the
// reason in why when the caller passed one. Integers and reals are both accepted. A zero width or
// height and a negative origin pass.
std::optional<platform::ui::rect> QVMapView::frameWithCoder(const platform::foundation::keyed_unarchiver& coder,
                                                            std::string* why) {
  using kind = platform::foundation::keyed_unarchiver::value_kind;
  auto refuse = [why](std::string reason) -> std::optional<platform::ui::rect> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  if (coder.kind_of("frame") != kind::object) {
    return refuse(coder.contains("frame") ? "the key \"frame\" is not an object" : "the key \"frame\" is missing");
  }
  const std::optional<platform::foundation::keyed_unarchiver> frame = coder.decode_object("frame");
  if (!frame) return refuse("the object \"frame\" is not a keyed archive");
  double v[4] = {};
  const char* const keys[4] = {"x", "y", "width", "height"};
  for (int i = 0; i < 4; ++i) {
    const kind k = frame->kind_of(keys[i]);
    if (k == kind::none) return refuse(std::string("the key \"frame.") + keys[i] + "\" is missing");
    if (k != kind::real && k != kind::integer) return refuse(std::string("the key \"frame.") + keys[i] + "\" is not a number");
    v[i] = frame->decode_double(keys[i]);
    // This has to come before the size test below: a NaN compares false with 0 and would slip
    // through it.
    if (!std::isfinite(v[i])) return refuse(std::string("the value of \"frame.") + keys[i] + "\" is not finite");
  }
  if (v[2] < 0 || v[3] < 0) return refuse("the frame's size is negative");
  return platform::ui::rect(v[0], v[1], v[2], v[3]);
}

// The background test runs before the archive is read, so in the background the caller gets that
// reason even for a bad archive. Archive problems are logged as well as returned; a failure inside
// create is only returned.
QVMapView::ptr QVMapView::initWithCoder(const platform::foundation::keyed_unarchiver& coder, std::string* error) {
  if (applicationInBackgroundState()) {
    if (error) *error = "the application is in the background";
    return nullptr;
  }
  std::string why;
  const std::optional<platform::ui::rect> frame = frameWithCoder(coder, &why);
  if (!frame) {
    mapkit::SystemLog("QVMapView initWithCoder: no map view: " + why);
    if (error) *error = why;
    return nullptr;
  }
  return create(*frame, error);
}

QVMapView::QVMapView(ConstructionKey, const platform::ui::rect& frame) : platform::ui::view(frame) {}

namespace {

// Shared by the layer's background and draw_rect, so that the filled background and the painted
// one match.
platform::graphics::color PlaceholderColour() {
  return platform::graphics::color::rgb(242 / 255.0, 239 / 255.0, 233 / 255.0, 1);
}

}  // namespace

// The layer has to be a QVMapLayer: initialize and the destructor cast to that type to attach and
// clear the animation delegate, and skip the step if the cast fails.
platform::ui::layer::ptr QVMapView::make_layer() {
  auto l = QVMapLayer::make();
  // The placeholder is the layer's background: the compositor fills it where
  // it shows (nowhere under a drawn GL frame) and no bitmap holds it.
  l->set_background_color(PlaceholderColour());
  return l;
}

// Needs a live owning shared_ptr, so it must not be called from the constructor or the destructor.
std::weak_ptr<QVMapView> QVMapView::weakSelf() {
  return std::static_pointer_cast<QVMapView>(shared_from_this());
}

// Builds the view in a fixed order and returns false when the base map view cannot be made.
// Whatever was set up before that point is undone by the destructor, which is why it tests its
// members for null.
bool QVMapView::initialize(std::string* error) {
  // 1. Autoresizing and clipping.
  set_autoresizing_mask(kFlexibleSize);
  set_clips_to_bounds(true);
  // 2. The map layer's animation delegate.
  if (auto l = std::dynamic_pointer_cast<QVMapLayer>(layer())) l->setCoreAnimationDelegate(this);
  // 3. The application's notifications.
  std::weak_ptr<QVMapView> self = weakSelf();
  auto& centre = platform::ui::notification_center::shared();
  // The observers capture a weak pointer, so a registration does not keep the view alive, and a
  // notice that comes after its end does nothing. The tokens are kept for the destructor to
  // remove.
  m_observers.push_back(centre.add_observer(platform::ui::notifications::did_become_active, [self](auto&) {
    if (auto v = self.lock()) {
      v->setOpenGLESDisabled(false);
      if (QVES1Render* r = v->render()) r->setRenderDisabled(false);
      // Comes last because it draws a frame, which needs the animation and the renderer host
      // switched on again.
      v->updateAnnotationsPosition();
    }
  }));
  // One handler serves both resigning active and entering the background. It stops the animation
  // and disables the host first, so that glFinish, which blocks until the GL commands already
  // issued are complete, has no new frames to chase.
  const auto resign = [self](auto&) {
    if (auto v = self.lock()) {
      v->setOpenGLESDisabled(true);
      if (QVES1Render* r = v->render()) {
        r->setRenderDisabled(true);
        glFinish();
      }
    }
  };
  m_observers.push_back(centre.add_observer(platform::ui::notifications::will_resign_active, resign));
  m_observers.push_back(centre.add_observer(platform::ui::notifications::did_enter_background, resign));
  m_observers.push_back(
      centre.add_observer(platform::ui::notifications::did_change_status_bar_orientation, [self](auto&) {
        if (auto v = self.lock()) v->updateHeadingForDeviceOrientation();
      }));
  // 4. Enable flags.
  setZoomEnabled(true);
  setScrollEnabled(true);
  setRotateEnabled(true);
  setRotateCameraEnabled(true);
  m_showsCompass = true;
  m_showsLabels = true;
  setTouchPOIEnabled(true);
  setSkyModelEnable(true);
  // 5. Gesture recognisers, in this order.
  auto self_ptr = std::static_pointer_cast<QVMapView>(shared_from_this());
  m_zoomIn = platform::ui::tap_gesture_recognizer::make();
  m_zoomIn->taps_required = 2;
  m_zoomIn->add_target(self_ptr, &QVMapView::zoomInGesture);
  m_zoomOut = platform::ui::tap_gesture_recognizer::make();
  m_zoomOut->touches_required = 2;
  m_zoomOut->add_target(self_ptr, &QVMapView::zoomOutGesture);
  m_zoomPinch = platform::ui::pinch_gesture_recognizer::make();
  m_zoomPinch->add_target(self_ptr, &QVMapView::pinchGesture);
  m_pan = platform::ui::pan_gesture_recognizer::make();
  // Exactly one touch pans and exactly two pull, so the two pan recognisers do not compete for the
  // same number of fingers.
  m_pan->minimum_touches = 1;
  m_pan->maximum_touches = 1;
  m_pan->add_target(self_ptr, &QVMapView::panGesture);
  m_pull = platform::ui::pan_gesture_recognizer::make();
  m_pull->minimum_touches = 2;
  m_pull->maximum_touches = 2;
  m_pull->add_target(self_ptr, &QVMapView::pullGesture);
  m_rotate = platform::ui::rotation_gesture_recognizer::make();
  m_rotate->add_target(self_ptr, &QVMapView::rotateGesture);
  m_singleTap = platform::ui::tap_gesture_recognizer::make();
  // The single tap waits until the double tap has failed; otherwise the first tap of a zoom would
  // also count as a single tap.
  m_singleTap->require_to_fail(m_zoomIn);
  m_singleTap->add_target(self_ptr, &QVMapView::singleTapGesture);
  m_longPress = platform::ui::long_press_gesture_recognizer::make();
  m_longPress->add_target(self_ptr, &QVMapView::longPressGesture);
  for (const std::shared_ptr<platform::ui::gesture_recognizer>& r :
       std::vector<std::shared_ptr<platform::ui::gesture_recognizer>>{
           m_zoomIn, m_zoomOut, m_zoomPinch, m_pan,
           m_pull, m_rotate, m_singleTap, m_longPress}) {
    // The aliasing constructor gives a pointer to the view's recogniser-delegate base that shares
    // the ownership count of the view itself, rather than starting a second count for the same
    // object.
    r->set_delegate(std::shared_ptr<platform::ui::gesture_recognizer_delegate>(
        self_ptr, static_cast<platform::ui::gesture_recognizer_delegate*>(this)));
    add_gesture_recognizer(r);
  }
  // 6. The base view and the initial camera.
  initBaseMapView(error);
  // 7. The stored crash logs go up with every map view made, the error logs
  //    too when on Wi-Fi (the store asks the manifest first and returns at
  //    once).
  QVAnalytics::sharedInstance().uploadLogWithType(QVAnalyticsLogTypeCrash);
  // Both uploads are requested before the base view is checked, so a view whose construction fails
  // still sends them.
  if (QVMapReachability::currentNetworkType() == 1) QVAnalytics::sharedInstance().uploadLogWithType(QVAnalyticsLogTypeError);
  // 8. Without a base view there is no map view.
  if (!m_baseMapView) return false;
  const platform::ui::rect b = bounds();
  // The container is not added as a subview here; renderOwnStage asks it to draw its overlays
  // within the GL frame.
  m_overlayContainer = std::make_shared<QVOverlayContainerView>(b);
  m_overlayContainer->set_autoresizing_mask(kFlexibleSize);
  m_overlayContainer->setDelegate(this);
  // 9. The annotation floor.
  m_annotationFloor = std::make_shared<QVAnnotationFloor>(b);
  m_annotationFloor->setHost(this);
  m_annotationFloor->set_clips_to_bounds(true);
  m_annotationFloor->set_autoresizing_mask(kFlexibleSize);
  add_subview(m_annotationFloor);
  // 10. User location.
  setupLocationManager();
  // 11. The logo: 55 x 13 points, 5 points from the bottom-left corner.
  std::shared_ptr<const platform::graphics::image> logo = QVResources::sharedResources().logoImage();
  platform::graphics::picture::ptr logoPicture;
  if (logo) logoPicture = platform::graphics::picture::make(*logo);
  // The image view is made even without a logo image, so the logo accessors still have a view to
  // work on.
  m_logoImageView = platform::ui::image_view::make(logoPicture);
  // The 18 is the height of 13 plus the gap of 5: in a view 480 high the logo runs from 462 to
  // 475. The flexible right and top margins keep it in that corner on a resize.
  m_logoImageView->set_frame({5, b.max_y() - 18, 55, 13});
  m_logoImageView->set_autoresizing_mask(ar::flexible_right_margin | ar::flexible_top_margin);
  add_subview(m_logoImageView);
  // 12. The traffic colours, once with the defaults.
  applyTrafficColor(m_trafficColorWrapper);
  // 13. The compass.
  m_compassView = QVCompassView::compassViewWithDegree(0);
  m_compassView->set_autoresizing_mask(kFlexibleMargins);
  // Half the side is added to each gap because this sets the centre: the right edge ends 5 points
  // from the view's right and the top edge 10 points from its top.
  m_compassView->set_center(
      {b.width() - QVCompassView::kSide / 2 - 5, QVCompassView::kSide / 2 + 10});
  m_compassView->setDelegate(this);
  add_subview(m_compassView);
  // 14. The scale bar.
  m_scaleView = QVScaleView::make();
  m_scaleView->set_autoresizing_mask(kFlexibleMargins);
  m_scaleView->updateOrigin({10, 10});
  add_subview(m_scaleView);
  updateScaleViewForZoomLevel(zoomLevel(), false, 0);
  // 15. The floor picker, hidden.
  m_indoorView = QVIndoorView::initWithInfo(std::make_shared<QVIndoorInfo>(), platform::ui::rect());
  m_indoorView->set_autoresizing_mask(kFlexibleMargins);
  // The picker was made with an empty rectangle, so its place is worked out from the frame it
  // reports: right edge 5 points in, bottom edge 55 points up.
  const platform::ui::rect f = m_indoorView->frame();
  m_indoorView->set_center({b.width() - f.width() / 2 - 5, b.height() - f.height() / 2 - 55});
  m_indoorView->setDelegate(this);
  m_indoorView->set_hidden(true);
  m_indoorView->setInternalHide(true);
  add_subview(m_indoorView);
  return true;
}

// On failure m_baseMapView stays null and error is left to QVBaseMapView::create; initialize tests
// the pointer afterwards.
void QVMapView::initBaseMapView(std::string* error) {
  m_baseMapView = QVBaseMapView::create(bounds(), error);
  if (!m_baseMapView) return;
  // setSkyModelEnable ran earlier in initialize, when there was no base view to tell, so the
  // stored value is applied now.
  m_baseMapView->setSkyModelEnabled(m_skyModelEnable);
  // Makes the host report its render stages to this view, which is what drives render and
  // renderOwnStage.
  m_baseMapView->render()->setDelegate(this);
  m_baseMapView->set_autoresizing_mask(kFlexibleSize);
  m_baseMapView->setDelegate(this);
  // Index 0 puts the map beneath the annotation floor and the controls added later.
  insert_subview(m_baseMapView, 0);
  m_screenAnchor = {0.5, 0.5};
  const CLLocationCoordinate2D start{39.911447, 116.406026};
  // The pivot is the same point as the centre of the opening region, and the anchor above is the
  // middle of the screen.
  m_mapPivot = QVMapPointForCoordinate(start);
  internalSetVisibleMapRect(QVMapRectForCoordinateRegion({start, {0.519519, 0.395502}}), {}, false);
}

QVMapView::~QVMapView() {
  // Uses the variant without a notice, so the map view's delegate is not called with a view that
  // is being destroyed.
  setOpenGLESDisabledWithoutNotifyDelegate(true);
  if (m_baseMapView) {
    m_baseMapView->stopAnimation();
    // From here on, objects holding a raw pointer to this view are detached. Any of them may be
    // kept alive by another owner and would otherwise call into a destroyed view.
    m_baseMapView->setDelegate(nullptr);
    if (QVES1Render* r = m_baseMapView->render()) r->setDelegate(nullptr);
  }
  for (platform::ui::notification_center::token t : m_observers)
    platform::ui::notification_center::shared().remove_observer(t);
  if (auto l = std::dynamic_pointer_cast<QVMapLayer>(layer())) l->setCoreAnimationDelegate(nullptr);
  if (m_overlayContainer) m_overlayContainer->setDelegate(nullptr);
  if (m_annotationFloor) m_annotationFloor->setHost(nullptr);
  if (m_locationManager) m_locationManager->set_delegate(nullptr);
  // A deferred move that never ran still owes its did-change.
  m_operation = nullptr;
  m_operationCompletion = nullptr;
}

void QVMapView::draw_rect(platform::graphics::context& c, const platform::ui::rect& dirty) {
  const platform::ui::rect b = bounds();
  c.save();
  c.set_fill_color(PlaceholderColour());
  c.begin_path();
  c.move_to(b.min_x(), b.min_y());
  c.line_to(b.max_x(), b.min_y());
  c.line_to(b.max_x(), b.max_y());
  c.line_to(b.min_x(), b.max_y());
  c.close_path();
  c.fill_path();
  c.restore();
  // The first paint moves the projection state from 0 to 1. The next render stage 1 moves it to 2,
  // and only in state 2 may a deferred operation run. Later paints leave the state alone.
  if (m_projectionState == 0) m_projectionState = 1;
  if (m_baseMapView) m_baseMapView->startAnimation();
  // What was painted is the layer's background already: the view keeps no
  // backing bitmap of it (a window-sized one at the screen's scale).
  platform::ui::view::draw_rect(c, dirty);
}

// The value is kept even without a base view; initBaseMapView passes it on once there is one.
void QVMapView::setSkyModelEnable(bool on) {
  m_skyModelEnable = on;
  if (m_baseMapView) m_baseMapView->setSkyModelEnabled(on);
}

// ---- logo ----

platform::ui::point QVMapView::logoCenter() { return m_logoImageView ? m_logoImageView->center() : platform::ui::point{}; }

platform::ui::size QVMapView::logoSize() {
  return m_logoImageView ? m_logoImageView->bounds().extent : platform::ui::size{0, 0};
}

// A centre that would push any part of the logo outside is ignored, not clamped. With bounds of
// 320 x 480 and a 55 x 13 logo, x may run from 27.5 to 292.5 and y from 6.5 to 473.5. The negated
// test also turns away NaN.
void QVMapView::setLogoCenter(platform::ui::point c) {
  if (!m_logoImageView) return;
  const platform::ui::size s = logoSize();
  const platform::ui::rect allowed = bounds().inset(s.width / 2, s.height / 2);
  if (!(c.x >= allowed.min_x() && c.x <= allowed.max_x() && c.y >= allowed.min_y() && c.y <= allowed.max_y())) return;
  m_logoImageView->set_center(c);
}

bool QVMapView::logoHidden() { return m_logoImageView ? m_logoImageView->hidden() : true; }

void QVMapView::setLogoHidden(bool h) {
  if (m_logoImageView) m_logoImageView->set_hidden(h);
}

// ---- GL switch ----

void QVMapView::setOpenGLESDisabledWithoutNotifyDelegate(bool disabled) {
  // Does nothing when the state already matches, so repeated calls do not stop or start the
  // animation again.
  if (!m_baseMapView || disabled == openGLESDisabled()) return;
  if (disabled)
    m_baseMapView->stopAnimation();
  else
    m_baseMapView->startAnimation();
}

// The delegate is told on each call, even if the state did not change; resigning active and then
// entering the background reports true twice.
void QVMapView::setOpenGLESDisabled(bool disabled) {
  setOpenGLESDisabledWithoutNotifyDelegate(disabled);
  if (auto d = m_delegate.implementing(QVMapViewDelegateMethod::didChangeOpenGLESDisabled))
    d->didChangeOpenGLESDisabled(*this, disabled);
}

// ---- render stages ----

void QVMapViewAccess::resetMapReadyForTesting() {
  g_frameCount = 0;
  g_isDelegate = false;
}

// The view's own work for a stage comes before the hook, so a hook sees a stage whose overlays are
// already drawn.
void QVMapView::render(QVES1Render* host, int stage) {
  renderOwnStage(stage);
  // A copy: the hook may replace itself.
  if (host && m_renderStageHook) {
    const RenderStageHook hook = m_renderStageHook;
    hook(*host, stage);
  }
}

void QVMapView::addLabelFreeView(const std::shared_ptr<platform::ui::view>& v) {
  if (!v) return;
  // Removing first keeps one entry per view; adding a view again moves it to the end.
  removeLabelFreeView(v.get());
  m_labelFreeViews.push_back(v);
}

// Also drops entries whose views are gone, so the list of weak pointers does not pile up dead
// ones; a null argument does just that cleaning.
void QVMapView::removeLabelFreeView(const platform::ui::view* v) {
  std::erase_if(m_labelFreeViews, [v](const std::weak_ptr<platform::ui::view>& w) {
    const std::shared_ptr<platform::ui::view> held = w.lock();
    return !held || held.get() == v;
  });
}

// The built-in controls go in first, then the host's registered views that are still alive.
// Whether each one is visible is left to shownBoxes.
std::vector<float> QVMapView::labelFreeRects() {
  std::vector<std::shared_ptr<platform::ui::view>> views;
  if (m_showsCompass && m_compassView) views.push_back(m_compassView);
  if (m_scaleView) views.push_back(m_scaleView);
  if (m_logoImageView) views.push_back(m_logoImageView);
  if (m_indoorView) views.push_back(m_indoorView);
  for (const auto& w : m_labelFreeViews)
    if (auto v = w.lock()) views.push_back(v);
  return shownBoxes(views);
}

void QVMapView::addLabelFreeMark(const std::shared_ptr<platform::ui::view>& v) {
  if (!v) return;
  std::erase_if(m_labelFreeMarks, [&v](const std::weak_ptr<platform::ui::view>& w) {
    const std::shared_ptr<platform::ui::view> held = w.lock();
    return !held || held == v;
  });
  m_labelFreeMarks.push_back(v);
}

std::vector<float> QVMapView::labelFreeMarks() {
  std::vector<std::shared_ptr<platform::ui::view>> views;
  for (const auto& w : m_labelFreeMarks)
    if (auto v = w.lock()) views.push_back(v);
  return shownBoxes(views);
}

// Gives four floats for each visible view: x, y, width and height in pixels, measured from this
// view's top-left corner. At scale 2 a box at (10, 10) of 100 x 20 points becomes 20, 20, 200, 40.
// Hidden views are left out, so positions in the result do not match those in the input.
std::vector<float> QVMapView::shownBoxes(const std::vector<std::shared_ptr<platform::ui::view>>& views) {
  const platform::ui::rect b = bounds();
  const double s = platform::ui::screen::main().scale();
  std::vector<float> out;
  for (const auto& v : views) {
    // Shown: neither it nor a view above it hidden or wholly faded, and in
    // this view's window.
    bool shown = v->window() != nullptr && v->window() == window();
    // Walks from the view itself up to the root. Each alpha is tested alone, not multiplied: a
    // view at 0.1 inside a parent at 0.1 still counts as shown.
    for (platform::ui::view* up = v.get(); shown && up != nullptr; up = up->superview())
      shown = !up->hidden() && up->alpha() > 0.01;
    if (!shown) continue;
    // Clipping to the bounds shortens a box that sticks out: one from x = -10 with width 30
    // becomes x = 0 with width 20. A box wholly outside has no area and is dropped below.
    const platform::ui::rect r = convert_rect_from(v->bounds(), v.get()).intersection(b);
    if (r.is_null() || !(r.width() > 0) || !(r.height() > 0)) continue;
    for (double f : {(r.x() - b.x()) * s, (r.y() - b.y()) * s, r.width() * s, r.height() * s})
      out.push_back(static_cast<float>(f));
  }
  return out;
}

// Stage 0 hands over the label boxes, stage 1 settles the projection and runs a deferred
// operation, and stages 3 and 5 draw overlay levels 0 and 1. Other stages do nothing.
void QVMapView::renderOwnStage(int stage) {
  switch (stage) {
    case 0:
      // The controls may have moved, shown or hidden since the last frame;
      // the engine lays the labels out again only when their boxes change.
      if (QVES1Render* host = render(); host != nullptr && host->mapEngine() != nullptr) {
        const std::vector<float> rects = labelFreeRects();
        // The engine takes a count of boxes, not floats, hence the division by 4.
        vx_mapengine_set_label_free_rects(host->mapEngine(), rects.data(), static_cast<int>(rects.size() / 4));
        const std::vector<float> marks = labelFreeMarks();
        vx_mapengine_set_label_free_marks(host->mapEngine(), marks.data(), static_cast<int>(marks.size() / 4));
      }
      return;
    case 1:
      if (m_projectionState == 1) {
        m_projectionState = 2;
        // The bar was fed from the zoom alone; the engine's camera gives
        // its real scale.
        updateScaleViewForZoomLevel(zoomLevel(), false, 0);
        // Returning here means an operation that was waiting for the projection runs at the
        // following stage 1 at the earliest.
        return;
      }
      if (m_needsOperateAfterProjection && m_projectionState == 2) {
        // The flag and both members are cleared before the operation is called, so it can queue
        // another one without having that wiped out on return.
        m_needsOperateAfterProjection = false;
        std::function<void()> op = std::move(m_operation);
        m_operation = nullptr;
        m_operationCompletion = nullptr;
        if (op) op();
      }
      return;
    case 3:
      if (m_overlayContainer) m_overlayContainer->drawOverlaysInLevel(0);
      return;
    case 5:
      // The first two stage 5 calls raise the count to 1 and 2, and the third sends the notice.
      // Count and flag are shared by all map views, so the notice goes out once per process, and
      // the flag is set even if no delegate implements the method.
      if (g_frameCount <= 1) {
        ++g_frameCount;
      } else if (!g_isDelegate) {
        if (auto d = m_delegate.implementing(QVMapViewDelegateMethod::mapInitComplete))
          d->mapInitComplete(*this);
        g_isDelegate = true;
      }
      if (m_overlayContainer) m_overlayContainer->drawOverlaysInLevel(1);
      return;
    default:
      return;
  }
}

void QVMapView::referenceDidChange() {
  if (m_overlayContainer) m_overlayContainer->referenceDidChange();
}

void QVMapView::need2StartRender() {
  if (m_baseMapView) m_baseMapView->resumeFrequency();
}

// Outside the active state the update is dropped, not queued; the did-become-active observer calls
// this again. Without annotation views a plain draw is enough and no transaction is opened.
void QVMapView::updateAnnotationsPosition() {
  if (platform::ui::application::shared().state() != platform::ui::application_state::active || !m_baseMapView)
    return;
  m_baseMapView->resumeFrequency();
  if (!m_annotationFloor || m_annotationFloor->subviews().empty()) {
    m_baseMapView->drawView();
    return;
  }
  // The GL frame and the moved views appear together.
  platform::ui::transaction::begin();
  // The frame is drawn before the views are placed, and both stay inside the one transaction.
  m_baseMapView->drawView();
  placeAnnotationViews();
  platform::ui::transaction::flush();
  platform::ui::transaction::commit();
}

