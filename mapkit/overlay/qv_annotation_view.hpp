#pragma once
// Annotation views: the platform view that shows one annotation on the map,
// as a subview of the map view's annotation floor, centred on the screen
// point of the annotation's coordinate plus `centerOffset`. It follows its
// annotation (observing "coordinate", "title" and "subtitle"), can be
// selected (showing a callout bubble with the title, subtitle and accessory
// views when `canShowCallout`) and dragged with a long press (0.5 s) when
// `draggable` and the annotation has a coordinate setter. It finds its map
// view through the view tree (the floor's superview) and reports its
// selection, drag states and callout taps there.
//
// A drag reports 0 -> 1, 1 -> 2, then 2 -> 4 and 4 -> 0 when the view moved
// (the annotation's coordinate set, before the report of 4, to the one under
// the view's centre less its centre offset), or 2 -> 3 and 3 -> 0 when it
// did not (the coordinate left as it was); the selection from before the
// drag comes back at its end.
//
// QVPinAnnotationView is the ready-made pin in three colours, with its drop,
// lift and fall animations and its shadow.
//
// Main thread only.
//
// Ownership: views shared by the host and the floor; the annotation is shared; the host is found above it, not held.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "mapkit/mapview/qv_geometry.hpp"
#include "mapkit/overlay/qv_overlay_models.hpp"
#include "platform/graphics/picture.hpp"
#include "platform/ui/callout_view.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/gestures.hpp"
#include "platform/ui/view.hpp"

class QVAnnotationView;

// 0 none, 1 starting, 2 dragging, 3 canceling, 4 ending.
using QVAnnotationViewDragState = std::int64_t;
inline constexpr QVAnnotationViewDragState QVAnnotationViewDragStateNone = 0;
inline constexpr QVAnnotationViewDragState QVAnnotationViewDragStateStarting = 1;
inline constexpr QVAnnotationViewDragState QVAnnotationViewDragStateDragging = 2;
inline constexpr QVAnnotationViewDragState QVAnnotationViewDragStateCanceling = 3;
inline constexpr QVAnnotationViewDragState QVAnnotationViewDragStateEnding = 4;

// What an annotation view asks of and tells its map view.
class QVAnnotationViewHost {
 public:
  virtual ~QVAnnotationViewHost() = default;
  virtual platform::ui::point pointForMapPoint(QVMapPoint p) = 0;
  virtual platform::ui::rect annotationVisibleRect() = 0;
  virtual void didSelectAnnotationView(QVAnnotationView&) = 0;
  virtual void didDeselectAnnotationView(QVAnnotationView&) = 0;
  virtual void annotationViewDidChangeDragState(QVAnnotationView&, QVAnnotationViewDragState newState,
                                                QVAnnotationViewDragState oldState) = 0;
  virtual void annotationViewCalloutAccessoryControlTapped(QVAnnotationView&, platform::ui::control&) = 0;
  virtual void annotationViewDidAnnotationViewCalloutTapped(QVAnnotationView&) = 0;
  virtual bool annotationViewShouldAnnotationViewCalloutHighlight(QVAnnotationView&) = 0;
  // The coordinate under a point of `from`.
  virtual CLLocationCoordinate2D annotationViewCoordinateForPoint(platform::ui::point p, platform::ui::view* from) = 0;
  // A callout needs to move by (dx, dy) to fit: the map is re-centred so
  // that it does.
  virtual void annotationViewCalloutNeedsOffset(double dx, double dy) = 0;
};

class QVAnnotationView : public platform::ui::view,
                         public QVAnnotationObserver,
                         public platform::ui::callout_view_delegate {
 public:
  using ptr = std::shared_ptr<QVAnnotationView>;
  QVAnnotationView(std::shared_ptr<QVAnnotation> annotation, std::string reuseIdentifier);
  ~QVAnnotationView() override;
  static ptr initWithAnnotation(std::shared_ptr<QVAnnotation> a, std::string reuseIdentifier) {
    return std::make_shared<QVAnnotationView>(std::move(a), std::move(reuseIdentifier));
  }

  // ---- content ----
  const std::shared_ptr<QVAnnotation>& annotation() const { return m_annotation; }
  // Stops observing the old one, observes the new one and places the view.
  void setAnnotation(std::shared_ptr<QVAnnotation> a);
  const std::string& reuseIdentifier() const { return m_reuseIdentifier; }
  void setReuseIdentifier(std::string r) { m_reuseIdentifier = std::move(r); }
  const platform::graphics::picture::ptr& image() const { return m_image; }
  // The layer shows it; the bounds become its size in points.
  void setImage(platform::graphics::picture::ptr image);
  platform::ui::point centerOffset() const { return m_centerOffset; }
  void setCenterOffset(platform::ui::point p);
  platform::ui::point calloutOffset() const { return m_calloutOffset; }
  void setCalloutOffset(platform::ui::point p) { m_calloutOffset = p; }
  bool isEnabled() const { return user_interaction_enabled(); }
  void setEnabled(bool e) { set_user_interaction_enabled(e); }
  bool isHighlighted() const { return m_highlighted; }
  void setHighlighted(bool h) { m_highlighted = h; }
  bool canShowCallout() const { return m_canShowCallout; }
  void setCanShowCallout(bool c) { m_canShowCallout = c; }
  const platform::ui::view::ptr& leftCalloutAccessoryView() const { return m_left; }
  // A control gets the view's accessory action on touch-up-inside (and an
  // old one loses it).
  void setLeftCalloutAccessoryView(platform::ui::view::ptr v);
  const platform::ui::view::ptr& rightCalloutAccessoryView() const { return m_right; }
  void setRightCalloutAccessoryView(platform::ui::view::ptr v);
  // A view taken from the recycler is made fresh again.
  virtual void prepareForReuse() {}
  // Deselected and without its annotation, then off its superview.
  void removeFromSuperview();

  // ---- selection ----
  bool isSelected() const { return m_selected; }
  void setSelected(bool s) { setSelected(s, false); }
  // Nothing when unchanged or outside a superview; shows or hides the
  // bubble and tells the map view.
  virtual void setSelected(bool selected, bool animated);
  void showTipAnimated(bool animated);
  void hideTipAnimated(bool animated);
  const std::shared_ptr<platform::ui::callout_view>& tip() const { return m_tip; }
  bool point_inside(platform::ui::point p) override;

  // ---- dragging ----
  bool isDraggable() const { return m_draggable; }
  void setDraggable(bool d) { m_draggable = d; }
  QVAnnotationViewDragState dragState() const { return m_dragState; }
  void setDragState(QVAnnotationViewDragState s) { setDragState(s, false); }
  virtual void setDragState(QVAnnotationViewDragState state, bool animated);
  bool supportDragOperation() const;
  const std::shared_ptr<platform::ui::long_press_gesture_recognizer>& longPressGestureRecognizer() const {
    return m_longPress;
  }
  void longPressGesture(platform::ui::gesture_recognizer& r);

  // ---- the link to the map view ----
  // The floor's superview, or null.
  QVAnnotationViewHost* mapView() const;
  // Whether it is in a superview and meets the map view's visible rect.
  bool visible() const;
  // To the screen point of the annotation's coordinate plus centerOffset;
  // nothing without a map view, an annotation or a valid coordinate.
  void updateCenter();
  CLLocationCoordinate2D coordinateForPoint(platform::ui::point p) const;
  void notifyDidChangeDragState(QVAnnotationViewDragState newState, QVAnnotationViewDragState oldState);

  // Observation and the bubble's questions.
  void annotationDidChangeValueForKey(QVAnnotation& annotation, const char* key) override;
  void callout_view_tapped(platform::ui::callout_view&) override;
  bool callout_view_should_highlight(platform::ui::callout_view&) override;
  double callout_view_delay_for_reposition(platform::ui::callout_view&, platform::ui::size offset) override;
  void calloutAccessoryAction(platform::ui::control& c);

 protected:
  // The base drag-state steps (the pin runs its animations around them).
  void baseSetDragState(QVAnnotationViewDragState state, bool animated);

 private:
  class RecognizerDelegate;
  void setAccessory(platform::ui::view::ptr& slot, platform::ui::view::ptr v);

  std::shared_ptr<QVAnnotation> m_annotation;
  std::string m_reuseIdentifier;
  platform::graphics::picture::ptr m_image;
  platform::ui::point m_centerOffset{0, 0};
  platform::ui::point m_calloutOffset{0, 0};
  bool m_highlighted = false;
  bool m_selected = false;
  bool m_canShowCallout = false;
  bool m_draggable = false;
  QVAnnotationViewDragState m_dragState = QVAnnotationViewDragStateNone;
  bool m_selectedBeforeStarting = false;
  bool m_isDropStateChanged = false;
  platform::ui::view::ptr m_left;
  platform::ui::view::ptr m_right;
  std::shared_ptr<platform::ui::callout_view> m_tip;
  std::shared_ptr<platform::ui::long_press_gesture_recognizer> m_longPress;
  std::shared_ptr<RecognizerDelegate> m_recognizerDelegate;
  // The map view found above the floor, and the two views it was found from.
  mutable platform::ui::view* m_hostFloor = nullptr;
  mutable platform::ui::view* m_hostMap = nullptr;
  mutable QVAnnotationViewHost* m_host = nullptr;
};

// 0 red, 1 green, any other value purple.
using QVPinAnnotationColor = std::uint64_t;
inline constexpr QVPinAnnotationColor QVPinAnnotationColorRed = 0;
inline constexpr QVPinAnnotationColor QVPinAnnotationColorGreen = 1;
inline constexpr QVPinAnnotationColor QVPinAnnotationColorPurple = 2;

// A coloured map pin (pictures "redPin", "greenPin", "purplePin" and their
// "_lift" forms from the kit's bundle), its tip on the coordinate. Placed
// with animatesDrop it falls from the top of the floor in 0.3 s; a drag
// lifts it 40 points in 0.2 s before it reports 0 -> 1 -> 2, and lets it
// fall back in 0.2 s (cancelled) or hop and land in 0.4 s (moved) before the
// end is reported. Touches count inside validRect (and on the bubble while
// it is shown).
class QVPinAnnotationView : public QVAnnotationView {
 public:
  QVPinAnnotationView(std::shared_ptr<QVAnnotation> a, std::string reuseIdentifier);
  static std::shared_ptr<QVPinAnnotationView> initWithAnnotation(std::shared_ptr<QVAnnotation> a,
                                                                 std::string reuseIdentifier) {
    return std::make_shared<QVPinAnnotationView>(std::move(a), std::move(reuseIdentifier));
  }

  QVPinAnnotationColor pinColor() const { return m_pinColor; }
  void setPinColor(QVPinAnnotationColor c);
  static platform::graphics::picture::ptr imageForPinColor(QVPinAnnotationColor c);
  static platform::graphics::picture::ptr liftImageForPinColor(QVPinAnnotationColor c);
  void changeToLift(bool lifted);
  bool animatesDrop() const { return m_animatesDrop; }
  void setAnimatesDrop(bool a) { m_animatesDrop = a; }
  platform::ui::rect validRect() const { return m_validRect; }
  void setValidRect(platform::ui::rect r) { m_validRect = r; }
  // Made on first use, up and to the right of the pin.
  const std::shared_ptr<platform::ui::image_view>& shadowImageView();
  void setShadowImageView(std::shared_ptr<platform::ui::image_view> v) { m_shadow = std::move(v); }

  bool point_inside(platform::ui::point p) override;
  void will_move_to_superview(platform::ui::view* s) override;
  void setDragState(QVAnnotationViewDragState state, bool animated) override;

  // A position animation of 0.3 s from `from` to where the layer is.
  std::shared_ptr<platform::ui::animation> dropAnimationWithFromPoint(platform::ui::point from,
                                                                      std::function<void()> completion);
  std::shared_ptr<platform::ui::animation> shadowAnimation(std::optional<platform::ui::point> from,
                                                           std::optional<platform::ui::point> to, double duration,
                                                           std::function<void()> completion);

 private:
  void removeShadow();

  QVPinAnnotationColor m_pinColor = 0;
  bool m_animatesDrop = false;
  // The pictures (32 x 40 points) draw the head from x = 6 to 26 and the
  // needle down the middle to its tip at y = 36: touches count on all of
  // them, the head's full width and the needle to 2 points past its tip.
  static constexpr double kPinTipAboveBottom = 4;
  platform::ui::rect m_validRect{6, 0, 20, 38};
  std::shared_ptr<platform::ui::image_view> m_shadow;
};
