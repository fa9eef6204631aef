// QVMapView: the user's location. Fixes from the location manager are
// shifted into the map's datum and shown as the user location annotation
// with its accuracy circle; the tracking modes keep the camera on it (1) and
// turn the map with the compass heading under the heading fan (2).
//
// Bad input: fixes with an invalid or non-finite coordinate, a negative or
// non-finite accuracy, or a time stamp before the last fix's are ignored, and
// so are headings whose true heading is not a number or negative (unknown).

#include <cmath>
#include <string>

#include "mapkit/mapview/qv_map_view.hpp"
#include "mapkit/mapview/qv_user_location_view.hpp"
#include "mapkit/services/qv_analytics.hpp"
#include "platform/ui/application.hpp"

namespace {

// Used for the turn back to 0 and also for each heading turn in mode 2, so changing it changes how
// the map follows the compass too.
constexpr double kTurnToNorthDuration = 0.1;

// did_fail passes this one text to the log, the analytics and the delegate. A denied code has its
// own wording; any other is shown by number, so code 0 ends in "(location error 0.)".
std::string locationErrorDescription(int code) {
  switch (code) {
    case platform::location::kLocationErrorDenied:
      return "The operation couldn't be completed. (location error 1: access denied.)";
    default:
      return "The operation couldn't be completed. (location error " + std::to_string(code) + ".)";
  }
}

// Runs on the raw fix, before the datum shift. An accuracy of 0 passes; only negative or
// non-finite values are refused.
bool validFix(const platform::location::fix& f) {
  const CLLocationCoordinate2D c = f.position;
  return std::isfinite(c.latitude) && std::isfinite(c.longitude) && CLLocationCoordinate2DIsValid(c) &&
         std::isfinite(f.horizontal_accuracy) && f.horizontal_accuracy >= 0;
}

}  // namespace

// Creates the manager but starts no updates; setShowsUserLocation does that. The delegate is set
// before authorization is requested, so an answer has a receiver.
void QVMapView::setupLocationManager() {
  m_locationManager = std::make_unique<platform::location::location_manager>();
  m_locationManager->set_delegate(this);
  // Permission is requested only while the user has not decided yet.
  if (m_locationManager->source().authorization_status() == platform::location::kAuthorizationNotDetermined) {
    m_locationManager->request_always_authorization();
    m_locationManager->request_when_in_use_authorization();
  }
  m_userLocation->setTitle("当前位置");
}

// ---- settings passed to the location manager ----

double QVMapView::desiredAccuracy() const { return m_locationManager ? m_locationManager->desired_accuracy() : -1; }
// Without a manager the value is dropped, not remembered: a setting made before
// setupLocationManager is not applied later. The other setters in this group behave the same way.
void QVMapView::setDesiredAccuracy(double m) {
  if (m_locationManager) m_locationManager->set_desired_accuracy(m);
}
double QVMapView::distanceFilter() const { return m_locationManager ? m_locationManager->distance_filter() : -1; }
void QVMapView::setDistanceFilter(double m) {
  if (m_locationManager) m_locationManager->set_distance_filter(m);
}
// The fallback without a manager is 1 here, unlike the -1 of the two getters above.
double QVMapView::headingFilter() const { return m_locationManager ? m_locationManager->heading_filter() : 1; }
void QVMapView::setHeadingFilter(double d) {
  if (m_locationManager) m_locationManager->set_heading_filter(d);
}

bool QVMapView::pausesLocationUpdatesAutomatically() const {
  // The tiny margin makes 6.0 itself return false, in step with the setter's strict comparison;
  // 6.1 reaches the manager.
  if (!m_locationManager || platform::ui::application::shared().system_version() < 6.0 + 1e-9) return false;
  return m_locationManager->pauses_location_updates_automatically();
}
void QVMapView::setPausesLocationUpdatesAutomatically(bool p) {
  if (m_locationManager && platform::ui::application::shared().system_version() > 6.0)
    m_locationManager->set_pauses_location_updates_automatically(p);
}
bool QVMapView::allowsBackgroundLocationUpdates() const {
  // 9.0 passes this bound and 8.4 does not; the setter uses the same test.
  if (!m_locationManager || !(platform::ui::application::shared().system_version() > 8.99)) return false;
  return m_locationManager->allows_background_location_updates();
}
void QVMapView::setAllowsBackgroundLocationUpdates(bool a) {
  if (m_locationManager && platform::ui::application::shared().system_version() > 8.99)
    m_locationManager->set_allows_background_location_updates(a);
}

// ---- showing the user location ----

bool QVMapView::isUserLocationVisible() {
  if (!m_showsUserLocation) return false;
  // The annotation's coordinate is already shifted into the map's datum, so it is projected
  // without another shift. Points exactly on an edge of the bounds count as visible.
  const platform::ui::point p = pointForMapPoint(QVMapPointForCoordinate(m_userLocation->coordinate()));
  const platform::ui::rect b = bounds();
  return p.x >= b.min_x() && p.x <= b.max_x() && p.y >= b.min_y() && p.y <= b.max_y();
}

// Showing only starts the updates; the annotation and circle are added by the first valid fix. The
// flag changes before the delegate is called, so a nested call with the same value returns at
// once.
void QVMapView::setShowsUserLocation(bool shows) {
  if (shows == m_showsUserLocation) return;
  m_showsUserLocation = shows;
  if (shows) {
    // Told before the manager starts, so this call comes ahead of any fix that the start produces.
    if (auto d = m_delegate.implementing(QVMapViewDelegateMethod::mapViewWillStartLocatingUser))
      d->mapViewWillStartLocatingUser(*this);
    if (m_locationManager) {
      m_locationManager->start_updating_location();
      m_locationManager->start_updating_heading();
    }
    m_userLocation->setUpdating(true);
    return;
  }
  // Removing the annotation below makes the next valid fix after a restart count as the first
  // again, which adds both items back and may zoom. The tracking mode is kept, so showing the
  // location again resumes it.
  if (m_locationManager) {
    m_locationManager->stop_updating_location();
    m_locationManager->stop_updating_heading();
  }
  m_userLocation->setUpdating(false);
  removeAngleIndicator();
  removeAnnotation(m_userLocation);
  removeOverlay(m_userLocationCircle);
  if (m_userTrackingMode == 2) setRotationDegree(0, true, kTurnToNorthDuration);
  if (auto d = m_delegate.implementing(QVMapViewDelegateMethod::mapViewDidStopLocatingUser))
    d->mapViewDidStopLocatingUser(*this);
}

// ---- fixes and headings ----

void QVMapView::did_update_to_location(platform::location::location_manager&, const platform::location::fix& location,
                                       const platform::location::fix*) {
  // Also drops a callback that arrives after the location was hidden, which would otherwise add
  // the annotation back.
  if (!m_showsUserLocation || !validFix(location)) return;
  // A fix older than the one shown is stale.
  if (m_userLocation->location() && location.timestamp < m_userLocation->location()->timestamp) return;
  // Only the position is replaced. Accuracy and time stamp stay as received, and the stored time
  // stamp is what the next fix is compared with.
  platform::location::fix shifted = location;
  shifted.position = QVUserLocation::offsetCoordinate(location.position);
  m_userLocation->setLocation(shifted);
  // Coordinate and radius are set before the items are added below, so they join the map at the
  // right place and size.
  const bool first = !hasAnnotation(m_userLocation.get());
  m_userLocation->setCoordinate(shifted.position);
  m_userLocationCircle->setCoordinate(shifted.position);
  m_userLocationCircle->setRadius(shifted.horizontal_accuracy);
  if (first) {
    addAnnotation(m_userLocation);
    addOverlay(m_userLocationCircle);
    // Only the first fix zooms, and only while tracking: level 15 goes to 18, level 16 stays. The
    // delegate gets the will/did pair by hand around the jump.
    if (m_userTrackingMode != 0 && zoomLevel() <= 15) {
      notifyDelegateRegionWillChangeAnimated(false);
      zoomToLevel(18);
      notifyDelegateRegionDidChangeAnimated(false);
    }
  }
  // The circle was changed in place, so its view, if there is one, has to be told to follow.
  if (std::shared_ptr<QVOverlayView> v = viewForOverlay(m_userLocationCircle.get())) v->referenceDidChange();
  // While tracking, the camera moves to the fix. In mode 0 the camera stays, so the annotation
  // views have to be moved instead.
  if (m_userTrackingMode != 0) {
    internalSetCenterCoordinate(shifted.position, false, false);
  } else {
    updateAnnotationsPosition();
  }
  if (auto d = m_delegate.lock()) {
    // One callback per fix: the older method is used only if the newer is not implemented. The
    // last argument is true for a fix and false for a heading.
    if (d->respondsTo(QVMapViewDelegateMethod::didUpdateUserLocationUpdatingLocation))
      d->didUpdateUserLocationUpdatingLocation(*this, *m_userLocation, true);
    else if (d->respondsTo(QVMapViewDelegateMethod::didUpdateUserLocation))
      d->didUpdateUserLocation(*this, *m_userLocation);
  }
}

// The heading is stored and reported in every tracking mode; only updateUserLocationAngle depends
// on mode 2. A heading of 0 is valid.
void QVMapView::did_update_heading(platform::location::location_manager&, const platform::location::heading& h) {
  if (!m_showsUserLocation || !std::isfinite(h.true_heading) || h.true_heading < 0) return;
  m_userLocation->setHeading(h);
  updateUserLocationAngle();
  if (auto d = m_delegate.lock()) {
    if (d->respondsTo(QVMapViewDelegateMethod::didUpdateUserLocationUpdatingLocation))
      d->didUpdateUserLocationUpdatingLocation(*this, *m_userLocation, false);
    else if (d->respondsTo(QVMapViewDelegateMethod::didUpdateUserLocation))
      d->didUpdateUserLocation(*this, *m_userLocation);
  }
}

// Reports the failure only: updates, the tracking mode and the shown location stay as they are.
void QVMapView::did_fail(platform::location::location_manager&, int code) {
  const std::string description = locationErrorDescription(code);
  // Only the error's description goes into the analytics log store (and the
  // log line), under the location failure's event name as an error.
  QVLog(("kQVAnalyticsLocationFailedError 2 " + description).c_str());
  QVAnalytics::sharedInstance().logInfo(description, kQVAnalyticsLocationFailedError, QVAnalyticsLogTypeError);
  if (auto d = m_delegate.implementing(QVMapViewDelegateMethod::didFailToLocateUserWithError))
    d->didFailToLocateUserWithError(*this, mapkit::Error{"kCLErrorDomain", code, description});
}

void QVMapView::updateUserLocationAngle() {
  if (!m_showsUserLocation || m_userTrackingMode != 2 || !m_userLocation->heading()) return;
  // The offset corrects for how the device is held: heading 80 with offset 90 turns to 170. The
  // sum is passed on without wrapping, so heading 10 with offset -90 gives -80.
  setRotationDegree(m_userLocation->heading()->true_heading + m_headingOffset, true, kTurnToNorthDuration);
  // The fan is built once and kept while it is attached. A customized location view gets none,
  // though the map still turns.
  if (m_userLocationViewIsCustomized || (m_angleIndicator && m_angleIndicator->superview())) return;
  QVAnnotationView::ptr v = viewForAnnotation(m_userLocation.get());
  // With no annotation view yet, the next heading tries again.
  if (!v) return;
  m_angleIndicator = QVAngleIndicator::initWithRadius(68);
  const platform::ui::rect b = v->bounds();
  m_angleIndicator->set_center({b.mid_x(), b.mid_y()});
  m_angleIndicator->setAngle(75);
  // Index 0 puts the fan beneath the view's other subviews.
  v->insert_subview(m_angleIndicator, 0);
}

// Clearing the pointer lets the next heading in mode 2 build a new fan.
void QVMapView::removeAngleIndicator() {
  if (m_angleIndicator) m_angleIndicator->remove_from_superview();
  m_angleIndicator = nullptr;
}

// ---- tracking modes ----

void QVMapView::setUserTrackingMode(QVUserTrackingMode mode, bool animated) {
  // Without a compass, mode 2 becomes 1. This comes before the equality test, so asking for 2
  // while already in 1 changes nothing and calls no delegate.
  if (mode == 2 && (!m_locationManager || !m_locationManager->heading_available())) mode = 1;
  if (mode < 0 || mode > 2 || mode == m_userTrackingMode) return;
  // Equal modes have returned already, so mode 2 is being left here: the fan goes and the map
  // turns back to 0.
  if (m_userTrackingMode == 2 && m_showsUserLocation) {
    removeAngleIndicator();
    setRotationDegree(0, true, kTurnToNorthDuration);
  }
  // Stored before the location is shown, so the delegate call and the first fix see the new mode.
  m_userTrackingMode = mode;
  if (mode != 0) {
    if (!m_showsUserLocation) setShowsUserLocation(true);
    // The annotation exists only after a valid fix; until then centring is left to
    // did_update_to_location.
    if (hasAnnotation(m_userLocation.get())) internalSetCenterCoordinate(m_userLocation->coordinate(), animated, false);
  }
  if (auto d = m_delegate.implementing(QVMapViewDelegateMethod::didChangeUserTrackingMode))
    d->didChangeUserTrackingMode(*this, mode, animated);
}

// With keepFollowing, mode 2 drops to 1 and mode 1 stays; without it, either mode drops to 0.
void QVMapView::decreaseUserTrackingModeWithFlag(bool keepFollowing) {
  if (!m_showsUserLocation || m_userTrackingMode == 0) return;
  setUserTrackingMode(keepFollowing ? 1 : 0, false);
}

void QVMapView::updateHeadingForDeviceOrientation() {
  if (!m_locationManager) return;
  const int o = platform::ui::application::shared().status_bar_orientation();
  // Values 2 to 4 pass through; anything else, such as 0, becomes 1.
  m_locationManager->set_heading_orientation(o >= 2 && o <= 4 ? o : 1);
}

void QVMapView::mapDidChanged() {
  refreshHeadingOffsetWithOrientation(platform::ui::application::shared().device_orientation());
  updateAnnotationsPosition();
}

// Degrees that updateUserLocationAngle adds to the heading. Any other orientation keeps the last
// offset, so the map does not jump.
void QVMapView::refreshHeadingOffsetWithOrientation(int orientation) {
  switch (orientation) {
    case 1: m_headingOffset = 0; return;
    case 2: m_headingOffset = 180; return;
    case 3: m_headingOffset = 90; return;
    case 4: m_headingOffset = -90; return;
    default: return;
  }
}
