/*
 * Keeps a view placed over its annotation's coordinate, shows a callout while it is selected and
 * lets a long press drag it; the pin adds drop, lift and fall animations. The host is found
 * through the superview, so placing and reports do nothing until the view sits in a floor inside a
 * map. A drag runs from None through Starting and Dragging to Ending or Canceling and back to
 * None, each step reported to the host. The gesture calls the virtual setDragState; the pin
 * animates there and enters baseSetDragState only when the lift or fall completes.
 */
#include "mapkit/overlay/qv_annotation_view.hpp"

#include <cmath>

#include "mapkit/overlay/qv_annotation_floor.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "platform/ui/animation.hpp"
#include "platform/ui/layer.hpp"
#include "platform/ui/screen.hpp"

namespace {

// The finger's offset from the dragged view's centre: one drag at a time.
platform::ui::point g_fingerOffset{0, 0};

}  // namespace

// The long press begins only for a view that can be dragged.
class QVAnnotationView::RecognizerDelegate : public platform::ui::gesture_recognizer_delegate {
 public:
  explicit RecognizerDelegate(QVAnnotationView* v) : m_view(v) {}
  // Recognisers other than the long press are let through. The long press asks
  // supportDragOperation afresh each time, so draggability may change during the view's life.
  bool should_begin(platform::ui::gesture_recognizer& r) override {
    return &r != m_view->m_longPress.get() || m_view->supportDragOperation();
  }

 private:
  QVAnnotationView* m_view;
};

// There is no superview yet, so the updateCenter that setAnnotation triggers finds no host and
// leaves the centre alone; here the call only stores and observes the annotation.
QVAnnotationView::QVAnnotationView(std::shared_ptr<QVAnnotation> annotation, std::string reuseIdentifier)
    : platform::ui::view(platform::ui::rect{}), m_reuseIdentifier(std::move(reuseIdentifier)) {
  set_background_color(platform::graphics::color::clear());
  setAnnotation(std::move(annotation));
  m_longPress = platform::ui::long_press_gesture_recognizer::make();
  m_longPress->minimum_press_duration = 0.5;
  // The recogniser is the view's own: it never outlives it.
  m_longPress->add_target([this](platform::ui::gesture_recognizer& r) { longPressGesture(r); });
  m_recognizerDelegate = std::make_shared<RecognizerDelegate>(this);
  m_longPress->set_delegate(m_recognizerDelegate);
  add_gesture_recognizer(m_longPress);
}

// The annotation, the callout and the accessory controls may be held elsewhere and outlive the
// view, so each link that points back to it is cut here.
QVAnnotationView::~QVAnnotationView() {
  if (m_annotation) m_annotation->removeObserver(this);
  if (m_tip) m_tip->set_delegate(nullptr);
  for (platform::ui::view::ptr* slot : {&m_left, &m_right})
    if (auto* c = dynamic_cast<platform::ui::control*>(slot->get())) c->remove_all_targets();
}

// ---- content ----

void QVAnnotationView::setAnnotation(std::shared_ptr<QVAnnotation> a) {
  // The early return keeps the observer from being registered twice for the same annotation. Null
  // is allowed and leaves the view observing nothing, at its last centre.
  if (a == m_annotation) return;
  if (m_annotation) m_annotation->removeObserver(this);
  m_annotation = std::move(a);
  if (!m_annotation) return;
  m_annotation->addObserver(this);
  updateCenter();
}

void QVAnnotationView::setImage(platform::graphics::picture::ptr image) {
  if (image == m_image) return;
  m_image = std::move(image);
  layer()->set_contents(m_image);
  // The bounds follow the picture, and the pin's offset, shadow and callout placing are worked out
  // from them. A null picture empties the layer but keeps the old bounds.
  if (m_image) {
    layer()->set_contents_scale(m_image->scale());
    set_bounds({0, 0, m_image->width(), m_image->height()});
  }
}

void QVAnnotationView::setCenterOffset(platform::ui::point p) {
  m_centerOffset = p;
  updateCenter();
}

// Only a control gets a tap target; any other view is shown in the callout without its taps being
// reported here. A callout already on screen keeps its old accessory until showTipAnimated runs
// again.
void QVAnnotationView::setAccessory(platform::ui::view::ptr& slot, platform::ui::view::ptr v) {
  if (v == slot) return;
  if (auto* old = dynamic_cast<platform::ui::control*>(slot.get())) old->remove_all_targets();
  slot = std::move(v);
  if (auto* c = dynamic_cast<platform::ui::control*>(slot.get()))
    c->add_target(platform::ui::control_events::touch_up_inside,
                  [this](platform::ui::control& control) { calloutAccessoryAction(control); });
}

void QVAnnotationView::setLeftCalloutAccessoryView(platform::ui::view::ptr v) { setAccessory(m_left, std::move(v)); }
void QVAnnotationView::setRightCalloutAccessoryView(platform::ui::view::ptr v) { setAccessory(m_right, std::move(v)); }

void QVAnnotationView::removeFromSuperview() {
  // Deselecting has to come first: setSelected does nothing without a superview, and the host
  // should hear of it while the annotation is still attached.
  setSelected(false);
  setAnnotation(nullptr);
  remove_from_superview();
}

void QVAnnotationView::annotationDidChangeValueForKey(QVAnnotation&, const char* key) {
  // A null key becomes an empty string and matches none of the names below.
  const std::string k = key ? key : "";
  if (k == "coordinate") {
    updateCenter();
  } else if ((k == "title" || k == "subtitle") && m_selected && m_canShowCallout) {
    // Presenting again is how an open callout picks up the new text; without animation it changes
    // in place.
    showTipAnimated(false);
  }
}

// ---- selection ----

void QVAnnotationView::setSelected(bool selected, bool animated) {
  if (selected == m_selected || superview() == nullptr) return;
  // The host may drop this view while it hears of it.
  std::shared_ptr<platform::ui::view> keep = shared_from_this();
  // Stored before the host is called, so a nested call with the same value returns at the check
  // above instead of reporting twice.
  m_selected = selected;
  QVAnnotationViewHost* host = mapView();
  if (selected) {
    if (m_canShowCallout) showTipAnimated(animated);
    if (host) host->didSelectAnnotationView(*this);
  } else {
    hideTipAnimated(animated);
    if (host) host->didDeselectAnnotationView(*this);
  }
}

// Also serves as a refresh: the callout is made once and reused, and its texts, accessories and
// offset are copied in on each call. The delegate is set again because hideTipAnimated clears it.
void QVAnnotationView::showTipAnimated(bool animated) {
  if (!m_tip) m_tip = platform::ui::callout_view::make();
  m_tip->set_delegate(this);
  m_tip->set_title(m_annotation ? m_annotation->title() : std::string());
  m_tip->set_subtitle(m_annotation ? m_annotation->subtitle() : std::string());
  m_tip->set_left_accessory_view(m_left);
  m_tip->set_right_accessory_view(m_right);
  m_tip->set_callout_offset(m_calloutOffset);
  m_tip->present_from_rect(bounds(), *this, superview(), animated);
}

void QVAnnotationView::hideTipAnimated(bool animated) {
  if (!m_tip) return;
  if (m_tip->superview() != nullptr) m_tip->dismiss(animated);
  m_tip->set_delegate(nullptr);
}

// The callout hangs outside the view's bounds, so touches on it have to be claimed here or they
// would not reach it. It counts only while it is a direct subview of this view.
bool QVAnnotationView::point_inside(platform::ui::point p) {
  if (platform::ui::view::point_inside(p)) return true;
  if (m_selected && m_tip && m_tip->superview() == this) return m_tip->point_inside(convert_point_to(p, m_tip.get()));
  return false;
}

void QVAnnotationView::callout_view_tapped(platform::ui::callout_view&) {
  if (QVAnnotationViewHost* host = mapView()) host->annotationViewDidAnnotationViewCalloutTapped(*this);
}

bool QVAnnotationView::callout_view_should_highlight(platform::ui::callout_view&) {
  QVAnnotationViewHost* host = mapView();
  return host && host->annotationViewShouldAnnotationViewCalloutHighlight(*this);
}

// Passes the shift the callout needs to the host, and answers with a third of a second as the
// wait, whether or not there is a host.
double QVAnnotationView::callout_view_delay_for_reposition(platform::ui::callout_view&, platform::ui::size offset) {
  if (QVAnnotationViewHost* host = mapView()) host->annotationViewCalloutNeedsOffset(offset.width, offset.height);
  return 1.0 / 3.0;
}

void QVAnnotationView::calloutAccessoryAction(platform::ui::control& c) {
  if (QVAnnotationViewHost* host = mapView()) host->annotationViewCalloutAccessoryControlTapped(*this, c);
}

// ---- dragging ----

bool QVAnnotationView::supportDragOperation() const {
  return m_draggable && m_annotation && m_annotation->respondsToSetCoordinate();
}

void QVAnnotationView::longPressGesture(platform::ui::gesture_recognizer& r) {
  using S = platform::ui::recognizer_state;
  platform::ui::view* floor = superview();
  switch (r.state()) {
    case S::began: {
      // Saved before the deselection below, since the return to None selects the view again from
      // this value.
      m_selectedBeforeStarting = m_selected;
      setSelected(false);
      m_isDropStateChanged = false;
      setDragState(QVAnnotationViewDragStateStarting, true);
      // Measured after setDragState, because the pin has by then moved its centre up by kLift.
      // With finger and centre at (100, 200), the lifted centre is (100, 160) and the offset (0,
      // 40), so the pin stays 40 above the finger while it is dragged.
      const platform::ui::point touch = r.location_in(floor);
      const platform::ui::point c = center();
      g_fingerOffset = {touch.x - c.x, touch.y - c.y};
      break;
    }
    case S::changed: {
      // Moves are ignored until the state is Dragging; an animated pin gets there only when its
      // lift completes.
      if (m_dragState != QVAnnotationViewDragStateDragging) break;
      const platform::ui::point touch = r.location_in(floor);
      const platform::ui::point c{touch.x - g_fingerOffset.x, touch.y - g_fingerOffset.y};
      if (c.x != center().x || c.y != center().y) {
        set_center(c);
        // Set only by a real move of the centre. It decides below whether the drag ends as Ending,
        // which writes the coordinate, or Canceling, which puts the view back.
        m_isDropStateChanged = true;
      }
      break;
    }
    case S::ended:
    // A cancelled gesture is treated like a finished one: if the view has moved, the new place is
    // kept.
    case S::cancelled:
      setDragState(m_isDropStateChanged ? QVAnnotationViewDragStateEnding : QVAnnotationViewDragStateCanceling, true);
      break;
    default:
      break;
  }
}

void QVAnnotationView::setDragState(QVAnnotationViewDragState state, bool animated) {
  baseSetDragState(state, animated);
}

// Changes the state without the subclass's animations. Starting goes straight on to Dragging, and
// Ending or Canceling to None, by calling itself, so the host hears of each step with its own old
// state. The range check relies on None being the lowest and Ending the highest value of the enum.
void QVAnnotationView::baseSetDragState(QVAnnotationViewDragState state, bool animated) {
  if (state < QVAnnotationViewDragStateNone || state > QVAnnotationViewDragStateEnding || state == m_dragState) return;
  // Holds the view through the host calls below, any of which may release it; the view must
  // therefore be owned by a shared pointer.
  std::shared_ptr<platform::ui::view> keep = shared_from_this();
  const QVAnnotationViewDragState old = m_dragState;
  m_dragState = state;
  switch (state) {
    case QVAnnotationViewDragStateNone:
      setSelected(m_selectedBeforeStarting, animated);
      notifyDidChangeDragState(state, old);
      break;
    case QVAnnotationViewDragStateStarting:
      notifyDidChangeDragState(state, old);
      baseSetDragState(QVAnnotationViewDragStateDragging, animated);
      break;
    case QVAnnotationViewDragStateDragging:
      notifyDidChangeDragState(state, old);
      break;
    default: {
      // Ending: the coordinate under the view's point of the annotation (its
      // centre less the centre offset), so an offset view does not creep on
      // every press. Canceling: the view did not move, nor does the
      // annotation.
      if (state == QVAnnotationViewDragStateEnding && m_annotation && m_annotation->respondsToSetCoordinate()) {
        // The reverse of updateCenter: with a centre offset of (0, -10), a view dropped at (100,
        // 190) gives the coordinate under (100, 200).
        const platform::ui::point c = center();
        const CLLocationCoordinate2D coordinate = coordinateForPoint({c.x - m_centerOffset.x, c.y - m_centerOffset.y});
        if (CLLocationCoordinate2DIsValid(coordinate)) m_annotation->setCoordinate(coordinate);
      } else if (state == QVAnnotationViewDragStateCanceling) {
        // Works the centre out from the unchanged coordinate, which also undoes a lift.
        updateCenter();
      }
      notifyDidChangeDragState(state, old);
      baseSetDragState(QVAnnotationViewDragStateNone, animated);
      break;
    }
  }
}

// ---- the link to the map view ----

QVAnnotationViewHost* QVAnnotationView::mapView() const {
  platform::ui::view* floor = superview();
  platform::ui::view* map = floor ? floor->superview() : nullptr;
  if (map == nullptr) return nullptr;
  // Asked for every view on every frame of a camera move: the cast is done
  // again only when the tree above the view changed.
  if (floor != m_hostFloor || map != m_hostMap) {
    m_hostFloor = floor;
    m_hostMap = map;
    // The map view answers through its floor (it implements the host
    // privately); another host is the view above the floor itself.
    const auto* f = dynamic_cast<const QVAnnotationFloor*>(floor);
    m_host = f && f->host() ? f->host() : dynamic_cast<QVAnnotationViewHost*>(map);
  }
  return m_host;
}

bool QVAnnotationView::visible() const {
  QVAnnotationViewHost* host = mapView();
  if (superview() == nullptr || host == nullptr) return false;
  return const_cast<QVAnnotationView*>(this)->frame().intersects(host->annotationVisibleRect());
}

// Puts the centre at the coordinate's point plus the centre offset: point (100, 200) and offset
// (0, -10) give (100, 190). With no host, no annotation, an invalid coordinate or a point that is
// not finite, the view stays where it is.
void QVAnnotationView::updateCenter() {
  QVAnnotationViewHost* host = mapView();
  if (!host || !m_annotation) return;
  const CLLocationCoordinate2D c = m_annotation->coordinate();
  if (!CLLocationCoordinate2DIsValid(c)) return;
  const platform::ui::point p = host->pointForMapPoint(QVMapPointForCoordinate(c));
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
  set_center({p.x + m_centerOffset.x, p.y + m_centerOffset.y});
}

CLLocationCoordinate2D QVAnnotationView::coordinateForPoint(platform::ui::point p) const {
  QVAnnotationViewHost* host = mapView();
  // Without a host both parts are NAN; the end of a drag tests the coordinate before storing it.
  return host ? host->annotationViewCoordinateForPoint(p, superview()) : CLLocationCoordinate2D{NAN, NAN};
}

void QVAnnotationView::notifyDidChangeDragState(QVAnnotationViewDragState newState,
                                                QVAnnotationViewDragState oldState) {
  if (QVAnnotationViewHost* host = mapView()) host->annotationViewDidChangeDragState(*this, newState, oldState);
}

// ---- the pin ----

namespace {

constexpr float kDropDuration = 0.3f;
constexpr float kLiftDuration = 0.2f;
constexpr float kHopDuration = 0.4f;
constexpr double kLift = 40;

// The pin pictures drawn for the screen's scale, so the pin is sharp.
platform::graphics::picture::ptr Picture(const char* name) {
  // Gives null when the resource has no such picture; setImage then clears the layer.
  auto image = QVResources::sharedResources().imageNamed(name, platform::ui::screen::main().scale());
  return image ? platform::graphics::picture::make(*image) : nullptr;
}

// Either end may be left out, in which case it is not set on the animation. An empty completion
// adds no handler.
std::shared_ptr<platform::ui::basic_animation> Position(std::optional<platform::ui::point> from,
                                                         std::optional<platform::ui::point> to, double duration,
                                                         std::function<void()> completion) {
  auto a = std::make_shared<platform::ui::basic_animation>("position");
  if (from) a->from = *from;
  if (to) a->to = *to;
  a->duration = duration;
  a->timing = platform::ui::timing_function::ease_in_ease_out();
  // Runs whether the animation finished or was interrupted, so a drag
  // always completes its states.
  if (completion) a->completion = [completion = std::move(completion)](bool) { completion(); };
  return a;
}

std::shared_ptr<platform::ui::keyframe_animation> Path(std::vector<platform::ui::point> points, double duration,
                                                        std::function<void()> completion) {
  auto a = std::make_shared<platform::ui::keyframe_animation>("position");
  for (const platform::ui::point& p : points) a->values.emplace_back(p);
  a->duration = duration;
  a->timing = platform::ui::timing_function::ease_in_ease_out();
  if (completion) a->completion = [completion = std::move(completion)](bool) { completion(); };
  return a;
}

}  // namespace

QVPinAnnotationView::QVPinAnnotationView(std::shared_ptr<QVAnnotation> a, std::string reuseIdentifier)
    : QVAnnotationView(std::move(a), std::move(reuseIdentifier)) {
  // The colour has to be set before the offset, which needs the picture's height from the bounds.
  // For a picture 60 high with its tip 10 above the bottom, the offset is 10 - 30 = -20: the
  // centre lies 20 above the coordinate and the tip exactly on it.
  setPinColor(QVPinAnnotationColorRed);
  // The needle's tip on the coordinate: the pictures draw it in the middle,
  // kPinTipAboveBottom points above their bottom edge.
  setCenterOffset({0, kPinTipAboveBottom - bounds().height() / 2});
}

platform::graphics::picture::ptr QVPinAnnotationView::imageForPinColor(QVPinAnnotationColor c) {
  // Any value other than 0 or 1 gets the purple pin.
  return Picture(c == 0 ? "redPin" : c == 1 ? "greenPin" : "purplePin");
}

platform::graphics::picture::ptr QVPinAnnotationView::liftImageForPinColor(QVPinAnnotationColor c) {
  return Picture(c == 0 ? "redPin_lift" : c == 1 ? "greenPin_lift" : "purplePin_lift");
}

void QVPinAnnotationView::setPinColor(QVPinAnnotationColor c) {
  m_pinColor = c;
  setImage(imageForPinColor(c));
}

void QVPinAnnotationView::changeToLift(bool lifted) {
  setImage(lifted ? liftImageForPinColor(m_pinColor) : imageForPinColor(m_pinColor));
}

// Made on first use and kept until removeShadow. It rests 43 to the right of and 43 above the
// middle of the bounds at that moment: in bounds of 32 by 40, at (59, -23).
const std::shared_ptr<platform::ui::image_view>& QVPinAnnotationView::shadowImageView() {
  if (!m_shadow) {
    m_shadow = platform::ui::image_view::make(Picture("pin_shadow"));
    m_shadow->size_to_fit();
    const platform::ui::rect b = bounds();
    m_shadow->set_center({b.mid_x() + 43, b.mid_y() - 43});
  }
  return m_shadow;
}

void QVPinAnnotationView::removeShadow() {
  if (m_shadow) m_shadow->remove_from_superview();
  m_shadow = nullptr;
}

// The base accepts points in the bounds or on the open callout, so an accepted point outside the
// bounds is on the callout. Within the bounds only m_validRect counts, so the picture's margins do
// not take touches.
bool QVPinAnnotationView::point_inside(platform::ui::point p) {
  if (!QVAnnotationView::point_inside(p)) return false;
  if (isSelected() && canShowCallout() && !bounds().contains(p)) return true;
  return m_validRect.contains(p);
}

std::shared_ptr<platform::ui::animation> QVPinAnnotationView::dropAnimationWithFromPoint(
    platform::ui::point from, std::function<void()> completion) {
  return Position(from, std::nullopt, kDropDuration, std::move(completion));
}

std::shared_ptr<platform::ui::animation> QVPinAnnotationView::shadowAnimation(std::optional<platform::ui::point> from,
                                                                              std::optional<platform::ui::point> to,
                                                                              double duration,
                                                                              std::function<void()> completion) {
  return Position(from, to, duration, std::move(completion));
}

void QVPinAnnotationView::will_move_to_superview(platform::ui::view* s) {
  QVAnnotationView::will_move_to_superview(s);
  if (s == nullptr) return;
  std::weak_ptr<platform::ui::view> weak = weak_from_this();
  // Holds the view weakly, as the completion may run after the view is gone.
  auto cleanUp = [weak] {
    if (auto v = std::dynamic_pointer_cast<QVPinAnnotationView>(weak.lock())) v->removeShadow();
  };
  const platform::ui::point c = center();
  // The drop is played only when the centre already lies within the new superview; otherwise a
  // leftover shadow is removed and the pin simply appears.
  if (!m_animatesDrop || !s->bounds().contains(c)) {
    cleanUp();
    return;
  }
  // Falls from the superview's top edge, straight down. The shadow is removed when this animation
  // completes, not by its own.
  layer()->add_animation(dropAnimationWithFromPoint({c.x, 0}, cleanUp), "dropAnimation");
  const std::shared_ptr<platform::ui::image_view>& shadow = shadowImageView();
  add_subview(shadow);
  const platform::ui::rect b = bounds();
  // From (cy, -cy): the shadow sweeps in from above and beside the pin.
  auto a = shadowAnimation(platform::ui::point{c.y, -c.y}, platform::ui::point{b.mid_x(), b.mid_y()}, kDropDuration, {});
  // The shadow's own centre is its resting place beside the pin, not the middle where the
  // animation ends, so the animation is left on until the shadow is removed.
  a->removed_on_completion = false;
  shadow->layer()->add_animation(a, "shadowDropAnimation");
}

void QVPinAnnotationView::setDragState(QVAnnotationViewDragState state, bool animated) {
  // Repeats the base's check because the picture, centre and animations change here before
  // baseSetDragState is reached.
  if (state < QVAnnotationViewDragStateNone || state > QVAnnotationViewDragStateEnding || state == dragState()) return;
  std::weak_ptr<platform::ui::view> weak = weak_from_this();
  const platform::ui::point c = center();
  const platform::ui::rect b = bounds();
  const platform::ui::point middle{b.mid_x(), b.mid_y()};
  if (state == QVAnnotationViewDragStateStarting) {
    changeToLift(true);
    auto continuation = [weak, animated] {
      if (auto v = std::dynamic_pointer_cast<QVPinAnnotationView>(weak.lock()))
        v->baseSetDragState(QVAnnotationViewDragStateStarting, animated);
    };
    const std::shared_ptr<platform::ui::image_view>& shadow = shadowImageView();
    if (animated) {
      layer()->add_animation(Position(c, std::nullopt, kLiftDuration, continuation), "liftAnimation");
      const platform::ui::point rest = shadow->center();
      shadow->layer()->add_animation(shadowAnimation(middle, rest, kLiftDuration, {}), "shadowLiftAnimation");
    }
    // The centre moves at once even when the lift is animated, since longPressGesture reads it as
    // soon as this returns.
    set_center({c.x, c.y - kLift});
    add_subview(shadow);
    if (!animated) continuation();
    return;
  }
  if (state == QVAnnotationViewDragStateCanceling || state == QVAnnotationViewDragStateEnding) {
    auto continuation = [weak, state, animated] {
      if (auto v = std::dynamic_pointer_cast<QVPinAnnotationView>(weak.lock())) {
        // The normal picture comes back before the base runs, because the return to None may show
        // the callout, which is placed from the bounds.
        v->changeToLift(false);
        v->removeShadow();
        v->baseSetDragState(state, animated);
      }
    };
    if (!animated) {
      continuation();
      return;
    }
    const std::shared_ptr<platform::ui::image_view>& shadow = shadowImageView();
    const platform::ui::point s = shadow->center();
    std::shared_ptr<platform::ui::keyframe_animation> fall, shadowFall;
    // Canceling takes the lift back: a centre lifted from 200 to 160 falls to 200. Ending hops
    // from 160 up to 120 and back to 160, leaving the centre where it was dropped for the base to
    // turn into a coordinate.
    if (state == QVAnnotationViewDragStateCanceling) {
      fall = Path({c, {c.x, c.y + kLift}}, kLiftDuration, continuation);
      set_center({c.x, c.y + kLift});
      shadowFall = Path({s, middle}, kLiftDuration, {});
    } else {
      fall = Path({c, {c.x, c.y - kLift}, c}, kHopDuration, continuation);
      shadowFall = Path({s, {s.x, s.y - 20}, middle}, kHopDuration, {});
    }
    shadowFall->removed_on_completion = false;
    layer()->add_animation(fall, "fallAnimation");
    shadow->layer()->add_animation(shadowFall, "shadowFallAnimation");
    return;
  }
  // Dragging and None have no animation of their own.
  baseSetDragState(state, animated);
}
