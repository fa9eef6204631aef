#pragma once
// What the map view tells its host. Every method is optional: it has an
// empty default body, and respondsTo() says which ones a delegate really
// implements, because what the map view does depends on it (a delegate that
// implements mapView:didUpdateUserLocation:updatingLocation: never hears the
// short form; a callout highlights only when its tap is listened to).
//
// Threads: every method is called on the main thread. The three loading
// events start on the data provider's download workers; the map view moves
// them to the main queue (in the order they happened) and reads its
// delegate only there.
//
// Holding: the map view does not own its delegate. A plain pointer must stay
// valid until the host clears it; a shared one is held weakly, so once the
// host releases it (even in the middle of a gesture or an animation) the
// map view calls nothing more.
//
// Ownership: the map view does not own its delegate: a plain pointer the host clears, or a shared one held weakly.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "mapkit/mapview/qv_geometry.hpp"
#include "mapkit/services/mapkit_error.hpp"

namespace platform::ui {
class control;
}

class QVMapView;
class QVAnnotation;
class QVAnnotationView;
class QVOverlay;
class QVOverlayView;
class QVTouchPoi;
class QVUserLocation;

enum class QVMapViewDelegateMethod {
  regionWillChangeAnimated,
  regionDidChangeAnimated,
  mapViewWillStartLoadingMap,
  mapViewDidFinishLoadingMap,
  mapViewDidFailLoadingMap,
  viewForAnnotation,
  didAddAnnotationViews,
  didSelectAnnotationView,
  didDeselectAnnotationView,
  mapViewWillStartLocatingUser,
  mapViewDidStopLocatingUser,
  didUpdateUserLocationUpdatingLocation,
  didUpdateUserLocation,
  didFailToLocateUserWithError,
  annotationViewDidChangeDragState,
  viewForOverlay,
  didAddOverlayViews,
  annotationViewCalloutAccessoryControlTapped,
  didAnnotationViewCalloutTapped,
  didChangeUserTrackingMode,
  offlineDataWillReload,
  offlineDataDidReload,
  didChangeOpenGLESDisabled,
  didTouchPois,
  didSingleTappedAtCoordinate,
  didLongPressedAtCoordinate,
  mapInitComplete,
};
inline constexpr int kQVMapViewDelegateMethodCount = 27;

using QVAnnotationViewDragState = std::int64_t;
using QVUserTrackingMode = std::int64_t;
using QVAnnotationViews = std::vector<std::shared_ptr<QVAnnotationView>>;
using QVOverlayViews = std::vector<std::shared_ptr<QVOverlayView>>;
// The POIs under a tap, or nothing when none was hit.
using QVTouchPois = std::optional<std::vector<std::shared_ptr<QVTouchPoi>>>;

class QVMapViewDelegate {
 public:
  virtual ~QVMapViewDelegate() = default;
  // Whether the delegate implements `method`; every method by default.
  virtual bool respondsTo(QVMapViewDelegateMethod) const { return true; }

  // Before and after every camera change the map view starts (its camera
  // setters, the gestures, the zoom to the first location fix).
  virtual void regionWillChangeAnimated(QVMapView&, bool /*animated*/) {}
  virtual void regionDidChangeAnimated(QVMapView&, bool /*animated*/) {}
  // A download of map data started, delivered its reply (its length in
  // bytes) or failed (the URL-loading error unchanged).
  virtual void mapViewWillStartLoadingMap(QVMapView&) {}
  virtual void mapViewDidFinishLoadingMap(QVMapView&, std::int64_t /*dataSize*/) {}
  virtual void mapViewDidFailLoadingMap(QVMapView&, const mapkit::Error&) {}
  // Annotations: a visible one needs a view (none: the map view's own);
  // views were made; a view was selected or deselected.
  virtual std::shared_ptr<QVAnnotationView> viewForAnnotation(QVMapView&, const std::shared_ptr<QVAnnotation>&) {
    return nullptr;
  }
  virtual void didAddAnnotationViews(QVMapView&, const QVAnnotationViews&) {}
  virtual void didSelectAnnotationView(QVMapView&, QVAnnotationView&) {}
  virtual void didDeselectAnnotationView(QVMapView&, QVAnnotationView&) {}
  // The user's location.
  virtual void mapViewWillStartLocatingUser(QVMapView&) {}
  virtual void mapViewDidStopLocatingUser(QVMapView&) {}
  // `updatingLocation`: a new position (YES) or a new heading (NO).
  virtual void didUpdateUserLocationUpdatingLocation(QVMapView&, const QVUserLocation&, bool /*updatingLocation*/) {}
  // Only for a delegate that does not implement the form above.
  virtual void didUpdateUserLocation(QVMapView&, const QVUserLocation&) {}
  virtual void didFailToLocateUserWithError(QVMapView&, const mapkit::Error&) {}
  virtual void annotationViewDidChangeDragState(QVMapView&, QVAnnotationView&, QVAnnotationViewDragState /*newState*/,
                                                QVAnnotationViewDragState /*oldState*/) {}
  // Overlays: one needs a view; views were added.
  virtual std::shared_ptr<QVOverlayView> viewForOverlay(QVMapView&, const std::shared_ptr<QVOverlay>&) {
    return nullptr;
  }
  virtual void didAddOverlayViews(QVMapView&, const QVOverlayViews&) {}
  // Callouts: an accessory control or the bubble itself was tapped.
  virtual void annotationViewCalloutAccessoryControlTapped(QVMapView&, QVAnnotationView&, platform::ui::control&) {}
  virtual void didAnnotationViewCalloutTapped(QVMapView&, QVAnnotationView&) {}
  virtual void didChangeUserTrackingMode(QVMapView&, QVUserTrackingMode /*mode*/, bool /*animated*/) {}
  // The engine is rebuilt after offline data changed; then it drew its
  // first frame and the camera is back.
  virtual void offlineDataWillReload(QVMapView&) {}
  virtual void offlineDataDidReload(QVMapView&) {}
  // Every change of the drawing switch, also one that changes nothing.
  virtual void didChangeOpenGLESDisabled(QVMapView&, bool /*disabled*/) {}
  // A single tap on the map (not on an annotation view): the POIs under it
  // while POI touching is on (possibly nothing), then its coordinate.
  virtual void didTouchPois(QVMapView&, const QVTouchPois&) {}
  virtual void didSingleTappedAtCoordinate(QVMapView&, CLLocationCoordinate2D) {}
  // A long press began.
  virtual void didLongPressedAtCoordinate(QVMapView&, CLLocationCoordinate2D) {}
  // Once per process: at the end of the third frame any map view finishes.
  virtual void mapInitComplete(QVMapView&) {}
};

// The map view's hold on its delegate: a plain pointer the host clears
// itself, or a shared delegate held weakly. Main thread only.
class QVMapViewDelegateHolder {
 public:
  QVMapViewDelegateHolder& operator=(QVMapViewDelegate* d) {
    m_raw = d;
    m_weak.reset();
    return *this;
  }
  QVMapViewDelegateHolder& operator=(const std::shared_ptr<QVMapViewDelegate>& d) {
    m_raw = nullptr;
    m_weak = d;
    return *this;
  }
  // The delegate, or null (also once a weakly held one is gone).
  QVMapViewDelegate* get() const { return m_raw ? m_raw : m_weak.lock().get(); }
  // Keeps a weakly held delegate alive for the length of one call.
  std::shared_ptr<QVMapViewDelegate> lock() const {
    if (m_raw) return std::shared_ptr<QVMapViewDelegate>(std::shared_ptr<void>(), m_raw);
    return m_weak.lock();
  }
  explicit operator bool() const { return get() != nullptr; }
  QVMapViewDelegate* operator->() const { return get(); }
  // The delegate when it is set and implements `m`.
  std::shared_ptr<QVMapViewDelegate> implementing(QVMapViewDelegateMethod m) const {
    std::shared_ptr<QVMapViewDelegate> d = lock();
    return d && d->respondsTo(m) ? d : nullptr;
  }

 private:
  QVMapViewDelegate* m_raw = nullptr;
  std::weak_ptr<QVMapViewDelegate> m_weak;
};
