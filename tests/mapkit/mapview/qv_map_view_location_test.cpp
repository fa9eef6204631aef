/*
 * Feeds fixes, headings and failures into a location source and checks how a map view answers: the
 * order of its delegate calls, the dot and accuracy circle, and the zoom, centre and rotation. The
 * map tests share a fixture that sets the process-wide source up first and then shows a map with a
 * recording delegate. Mode 0 means no tracking, 1 follows the fix and 2 also turns the map with
 * the heading. Further tests drive a location manager on a source of its own, and the dot and fan
 * views without a map. The shared source, application and analytics outlive a test, so changed
 * settings must be put back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "mapkit/mapview/internal/qv_map_view_access.hpp"
#include "mapkit/mapview/qv_map_view.hpp"
#include "mapkit/mapview/qv_user_location_view.hpp"
#include "mapkit/services/qv_analytics.hpp"
#include "platform/location/location_manager.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/compositor.hpp"
#include "platform/ui/window.hpp"
#include "tests/mapkit/mapview/map_view_test_fixture.hpp"
#include "tests/support/common/temp_dir.hpp"

namespace {

using map_view_test::MapViewTest;
using Method = QVMapViewDelegateMethod;
namespace loc = platform::location;

// Writes callbacks of different kinds into one list, so that a test can compare their order as
// well as their presence.
class LocationHost : public QVMapViewDelegate {
 public:
  // Claims every method but the annotation view one, which is left to ownUserView. While that is
  // false, the map supplies its own user view.
  bool respondsTo(Method m) const override {
    if (m == Method::viewForAnnotation) return ownUserView;
    return true;
  }
  // Answers with the same kind of view for whichever annotation is asked about, and not with a
  // QVUserLocationView.
  std::shared_ptr<QVAnnotationView> viewForAnnotation(QVMapView&, const std::shared_ptr<QVAnnotation>& a) override {
    return QVAnnotationView::initWithAnnotation(a, "mine");
  }
  void mapViewWillStartLocatingUser(QVMapView&) override { log.push_back("start"); }
  void mapViewDidStopLocatingUser(QVMapView&) override { log.push_back("stop"); }
  // One callback serves both position and heading updates; only the flag tells them apart, and the
  // log keeps that difference as two words.
  void didUpdateUserLocationUpdatingLocation(QVMapView&, const QVUserLocation&, bool updating) override {
    log.push_back(updating ? "fix" : "heading");
  }
  // The text is kept out of the log entry, so that the entry can be compared with a fixed string
  // and the text with the analytics line.
  void didFailToLocateUserWithError(QVMapView&, const mapkit::Error& e) override {
    log.push_back("fail " + std::to_string(e.code));
    description = e.description;
  }
  void didChangeUserTrackingMode(QVMapView&, std::int64_t mode, bool) override {
    log.push_back("mode " + std::to_string(mode));
  }
  int count(const std::string& s) const { return static_cast<int>(std::count(log.begin(), log.end(), s)); }
  bool ownUserView = false;
  std::vector<std::string> log;
  std::string description;
};

// The time is 1000 seconds plus the offset, so Fix(..., 5) is stamped 1005 s. Fixes made without
// an offset share one timestamp, and a test about age or order has to pass one.
loc::fix Fix(double lat, double lon, double accuracy = 20, int second = 0) {
  loc::fix f;
  f.position = {lat, lon};
  f.horizontal_accuracy = accuracy;
  f.timestamp = loc::time_point{} + std::chrono::seconds(1000 + second);
  return f;
}

// Both fields get the same value, so the expected rotation does not depend on which of them is
// read.
loc::heading Heading(double trueHeading) {
  loc::heading h;
  h.true_heading = trueHeading;
  h.magnetic_heading = trueHeading;
  return h;
}

class MapLocation : public MapViewTest {
 protected:
  // The source must be ready before the map is shown, because creating a map while authorization
  // is undetermined sends requests. Heading support is switched on here too, as mode 2 falls back
  // to 1 without it.
  void SetUp() override {
    MapViewTest::SetUp();
    QVMapViewAccess::resetMapReadyForTesting();
    source = &loc::location_source::shared();
    source->set_heading_available(true);
    source->set_authorization_status(loc::kAuthorizationAlways);
    ShowMapView({0, 0, 320, 480}, map, window, &host);
    // A fatal assertion inside a helper returns only from that helper. This check keeps steps
    // added below it from running on a map that was not made.
    if (HasFatalFailure()) return;
  }
  // Runs even after a failed SetUp, hence the null check on the map. The delegate is detached
  // before the map is released, since host is a plain member of the fixture.
  void TearDown() override {
    if (map) map->setDelegate(nullptr);
    map.reset();
    window.reset();
    // Undoes the switch made by the heading test, even when an assertion ended that test early.
    source->set_heading_available(true);
    MapViewTest::TearDown();
  }
  // Ticks until no animation is left, at most 120 times, so an endless animation ends in a failed
  // expectation and not in a hang. The two last ticks run even if nothing was animating.
  void Settle() {
    for (int i = 0; i < 120 && map->baseMapView()->animationCount() > 0; ++i) ticks(1);
    ticks(2);
  }
  loc::location_source* source = nullptr;
  LocationHost host;
  QVMapView::ptr map;
  platform::ui::window::ptr window;
};

TEST_F(MapLocation, TheFirstFixShowsTheDotAndZoomsInWhileFollowing) {
  EXPECT_FALSE(map->showsUserLocation());
  // Starts well below 16, the level at which the next test shows that the zoom is kept. From 12
  // the first fix must bring the map to 18.
  map->setZoomLevel(12);
  map->setUserTrackingMode(1);
  // Turning tracking on shows the user location first.
  EXPECT_EQ(host.log, (std::vector<std::string>{"start", "mode 1"}));
  EXPECT_TRUE(map->showsUserLocation());
  EXPECT_TRUE(map->userLocation().updating());
  // Heading updates already run in mode 1, not just in mode 2.
  EXPECT_TRUE(map->locationManager()->updating_location() && map->locationManager()->updating_heading());
  // The accuracy of 35 differs from the helper's default of 20, so the circle's radius below can
  // only come from this fix.
  const loc::fix f = Fix(37.7793, -122.4193, 35);
  source->deliver(f);
  EXPECT_EQ(host.log.back(), "fix");
  // Shifted into the map's datum; accuracy, time kept.
  const CLLocationCoordinate2D shifted = QVUserLocation::offsetCoordinate(f.position);
  EXPECT_EQ(map->userLocation().coordinate(), shifted);
  ASSERT_TRUE(map->userLocation().location());
  EXPECT_EQ(map->userLocation().location()->horizontal_accuracy, 35);
  EXPECT_EQ(map->userLocation().location()->timestamp, f.timestamp);
  EXPECT_EQ(map->userLocationAccuracyCircle()->coordinate(), shifted);
  EXPECT_EQ(map->userLocationAccuracyCircle()->radius(), 35);
  ASSERT_EQ(map->annotations().size(), 1u);
  EXPECT_EQ(map->annotations()[0], map->userLocationAnnotation());
  EXPECT_EQ(map->overlays(), (std::vector<QVMapView::Overlay>{map->userLocationAccuracyCircle()}));
  EXPECT_NEAR(map->zoomLevel(), 18, 1e-4);
  // The host declines to supply a view here, so the cast must succeed; for a host's own plain view
  // it would give null.
  auto v = std::dynamic_pointer_cast<QVUserLocationView>(map->viewForAnnotation(map->userLocationAnnotation().get()));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->reuseIdentifier(), "userLocation");
  EXPECT_FALSE(map->userLocationViewIsCustomized());
  // Following: the map centre is the fix.
  ticks(2);
  EXPECT_NEAR(map->centerCoordinate().latitude, shifted.latitude, 1e-5);
  EXPECT_NEAR(map->centerCoordinate().longitude, shifted.longitude, 1e-5);
  EXPECT_TRUE(map->isUserLocationVisible());
  // A later fix moves the centre again, without zooming.
  map->setZoomLevel(12);
  // Stamped five seconds after the first fix. The zoom was put back to 12 just before, which shows
  // both that only the first fix zooms in and that setting the zoom does not end following.
  source->deliver(Fix(37.7800, -122.4180, 10, 5));
  ticks(2);
  EXPECT_NEAR(map->zoomLevel(), 12, 1e-4);
  EXPECT_NEAR(map->centerCoordinate().latitude, QVUserLocation::offsetCoordinate({37.78, -122.418}).latitude, 1e-5);
  // A pan-like camera move (setting the centre) stops following.
  map->setCenterCoordinate({37.7, -122.4});
  EXPECT_EQ(map->userTrackingMode(), 0);
  EXPECT_EQ(host.log.back(), "mode 0");
}

// The counterpart of the test above: 12 goes to 18, but 16 stays at 16.
TEST_F(MapLocation, AFirstFixAtZoomSixteenKeepsTheZoom) {
  map->setZoomLevel(16);
  map->setUserTrackingMode(1);
  source->deliver(Fix(37.7793, -122.4193));
  EXPECT_NEAR(map->zoomLevel(), 16, 1e-4);
}

TEST_F(MapLocation, AResizeTakesTheHeadingOffsetOfTheDeviceOrientation) {
  auto& app = platform::ui::application::shared();
  // Set before the frame changes, because the resize is the moment at which the orientation is
  // turned into an offset.
  app.set_device_orientation(4);  // landscape right
  map->set_frame({0, 0, 480, 320});
  ticks(3);
  EXPECT_EQ(map->headingOffset(), -90);
  app.set_device_orientation(5);  // face up: the offset stays
  // The size has to change again for the offset to be worked out anew; face up then leaves the -90
  // from landscape right in place.
  map->set_frame({0, 0, 320, 480});
  ticks(3);
  EXPECT_EQ(map->headingOffset(), -90);
  // The application object is shared, so the portrait value is put back for later tests.
  app.set_device_orientation(1);
}

TEST_F(MapLocation, HeadingModeTurnsTheMapUnderTheFan) {
  // Without heading support a request for mode 2 is granted as mode 1, and the delegate is told 1,
  // not 2.
  source->set_heading_available(false);
  map->setUserTrackingMode(2);
  EXPECT_EQ(map->userTrackingMode(), 1);
  EXPECT_EQ(host.log.back(), "mode 1");
  source->set_heading_available(true);
  map->setUserTrackingMode(2);
  EXPECT_EQ(host.log.back(), "mode 2");
  source->deliver(Fix(37.7793, -122.4193));
  QVMapViewAccess::refreshHeadingOffsetWithOrientation(*map, 3);  // landscape left
  EXPECT_EQ(map->headingOffset(), 90);
  source->deliver(Heading(30));
  EXPECT_EQ(host.log.back(), "heading");
  Settle();
  // The rotation is the heading plus the orientation's offset: 30 + 90 = 120.
  EXPECT_NEAR(map->rotationDegree(), 120, 1e-3);
  ASSERT_TRUE(map->angleIndicator());
  auto v = map->viewForAnnotation(map->userLocationAnnotation().get());
  ASSERT_FALSE(v->subviews().empty());
  // Index 0 is the bottom of the subviews, so the fan lies below the dot's other subviews. Its
  // centre of (12.5, 12.5) is the middle of the 25 by 25 dot view.
  EXPECT_EQ(v->subviews()[0], map->angleIndicator());
  EXPECT_EQ(map->angleIndicator()->radius(), 68);
  EXPECT_EQ(map->angleIndicator()->angle(), 75);
  EXPECT_EQ(map->angleIndicator()->center(), (platform::ui::point{12.5, 12.5}));
  // Bad headings are ignored.
  const std::size_t heard = host.log.size();
  // Neither NaN nor a negative heading may reach the delegate, so the length of the log must stay
  // the same.
  source->deliver(Heading(std::numeric_limits<double>::quiet_NaN()));
  source->deliver(Heading(-1));
  EXPECT_EQ(host.log.size(), heard);
  // A rotation by the host steps down to following (the fan goes, north up).
  map->setScreenAnchor({0.5, 0.6});
  // Moving the anchor lowers mode 2 by one step only, unlike setting the centre, which ends
  // following altogether.
  EXPECT_EQ(map->userTrackingMode(), 1);
  EXPECT_FALSE(map->angleIndicator());
  Settle();
  EXPECT_NEAR(map->rotationDegree(), 0, 1e-3);
  // Mode 2 again, then hiding the user location: north, the mode kept.
  map->setScreenAnchor({0.5, 0.5});
  map->setUserTrackingMode(2);
  source->deliver(Heading(200));
  Settle();
  // The offset of 90 from landscape left is still in force: 200 + 90 = 290.
  EXPECT_NEAR(map->rotationDegree(), 290, 1e-3);
  map->setShowsUserLocation(false);
  Settle();
  EXPECT_NEAR(map->rotationDegree(), 0, 1e-3);
  // Hiding the location turns the map north but leaves the mode at 2. The last entry is "stop", so
  // no mode change is reported after it.
  EXPECT_EQ(map->userTrackingMode(), 2);
  EXPECT_EQ(host.log.back(), "stop");
  EXPECT_TRUE(map->annotations().empty());
  EXPECT_TRUE(map->overlays().empty());
  EXPECT_FALSE(map->userLocation().updating());
  // Fixes while hidden are ignored.
  host.log.clear();
  // Stamped 50 seconds after the earlier fix, so its age is no reason to drop it; only the hidden
  // state is.
  source->deliver(Fix(37.7793, -122.4193, 20, 50));
  EXPECT_TRUE(host.log.empty());
  // Modes out of range and the current mode change nothing.
  map->setUserTrackingMode(3);
  map->setUserTrackingMode(-1);
  map->setUserTrackingMode(2);
  EXPECT_TRUE(host.log.empty());
}

TEST_F(MapLocation, TheHostsOwnUserViewGetsNoFan) {
  // Must be set before the first fix, as that fix brings the annotation for which the map wants a
  // view.
  host.ownUserView = true;
  map->setUserTrackingMode(2);
  source->deliver(Fix(37.7793, -122.4193));
  source->deliver(Heading(10));
  EXPECT_TRUE(map->userLocationViewIsCustomized());
  EXPECT_FALSE(map->angleIndicator());
  Settle();
  // The map still turns with the heading although there is no fan: 10 with an offset of 0 gives
  // 10.
  EXPECT_NEAR(map->rotationDegree(), 10, 1e-3);
}

TEST_F(MapLocation, BadFixesAreIgnored) {
  map->setShowsUserLocation(true);
  // The good fix has offset 10, the mark against which later ones count as old or new.
  source->deliver(Fix(37.7793, -122.4193, 20, 10));
  const CLLocationCoordinate2D shown = map->userLocation().coordinate();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The two fixes with a bad accuracy are stamped at 20, later than the good one, so only their
  // accuracy rules them out. The last is sound in itself but one second too old, 9 against 10.
  const loc::fix bad[] = {Fix(nan, -122.4), Fix(37.7, nan), Fix(91, 0), Fix(0, 181), Fix(37.7, -122.4, -1, 20),
                          Fix(37.7, -122.4, nan, 20), Fix(37.7, -122.4, 5, 9)};
  host.log.clear();
  for (const loc::fix& f : bad) source->deliver(f);
  EXPECT_TRUE(host.log.empty());
  EXPECT_EQ(map->userLocation().coordinate(), shown);
  // The old fix carried an accuracy of 5, so a radius of 20 proves that it was not taken over.
  EXPECT_EQ(map->userLocationAccuracyCircle()->radius(), 20);
}

TEST_F(MapLocation, FailuresAreLoggedWithTheirDescriptionOnly) {
  // The analytics log store of this process, in a folder of its own.
  test_support::temp_dir caches;
  QVAnalytics& analytics = QVAnalytics::sharedInstance();
  // The folder is chosen before logging is enabled, so that entries go to the temporary directory.
  analytics.setCachesFolder(caches.path());
  analytics.setLogEnabled(true);
  std::vector<std::string> logged;
  QVSetLogSink([&logged](const char* t) { logged.push_back(t); });
  map->setShowsUserLocation(true);
  source->fail(loc::kLocationErrorDenied);
  // The sink holds a reference to the local vector, so it is removed at once, before an ASSERT
  // below could leave the function with the sink still set.
  QVSetLogSink(nullptr);
  EXPECT_EQ(host.log.back(), "fail 1");
  ASSERT_EQ(logged.size(), 1u);
  // The line ends with the very description handed to the delegate, which ties the two reports of
  // one failure together.
  EXPECT_EQ(logged[0], "kQVAnalyticsLocationFailedError 2 " + host.description);
  // The store finishes its work in the background, so the count is only reliable once it is idle;
  // the wait is limited to 20 seconds.
  ASSERT_TRUE(analytics.waitUntilIdle(std::chrono::seconds(20)));
  EXPECT_EQ(analytics.countOfLogsWithType(QVAnalyticsLogTypeError), 1u);
  analytics.setLogEnabled(false);
  // Updates go on.
  EXPECT_TRUE(map->locationManager()->updating_location());
}

TEST_F(MapLocation, OrientationsSetTheHeadingOffsetAndTheCompassOrientation) {
  // The order of the rows matters. Orientations 1 to 4 set an offset, while 5, 0 and 6 must keep
  // what stood before, here the -90 left by row 4.
  const struct {
    int orientation;
    double offset;
  } cases[] = {{1, 0}, {2, 180}, {3, 90}, {4, -90}, {5, -90}, {0, -90}, {6, -90}};
  for (const auto& c : cases) {
    QVMapViewAccess::refreshHeadingOffsetWithOrientation(*map, c.orientation);
    EXPECT_EQ(map->headingOffset(), c.offset) << c.orientation;
  }
  // The compass follows the status bar's orientation, whereas the heading offset above comes from
  // the orientation passed in.
  platform::ui::application::shared().set_status_bar_orientation(4);
  EXPECT_EQ(map->locationManager()->heading_orientation(), 4);
  platform::ui::application::shared().set_status_bar_orientation(1);
  EXPECT_EQ(map->locationManager()->heading_orientation(), 1);
  // The manager's settings pass through; old systems answer no.
  map->setDistanceFilter(15);
  map->setHeadingFilter(5);
  map->setDesiredAccuracy(10);
  EXPECT_EQ(map->locationManager()->distance_filter(), 15);
  EXPECT_EQ(map->headingFilter(), 5);
  EXPECT_EQ(map->desiredAccuracy(), 10);
  map->setPausesLocationUpdatesAutomatically(false);
  EXPECT_FALSE(map->locationManager()->pauses_location_updates_automatically());
  platform::ui::application::shared().set_system_version(8.0);
  map->setAllowsBackgroundLocationUpdates(true);
  EXPECT_FALSE(map->allowsBackgroundLocationUpdates());
  platform::ui::application::shared().set_system_version(6.0);
  EXPECT_FALSE(map->pausesLocationUpdatesAutomatically());
  platform::ui::application::shared().set_system_version(9.0);
}

TEST_F(MapLocation, AnUndecidedUserIsAskedOnceForEachAuthorisation) {
  // The shared source keeps counting across tests, so only the difference from this value means
  // anything.
  const int before = source->authorization_requests();
  std::string error;
  auto decided = QVMapView::create({0, 0, 100, 100}, &error);
  ASSERT_TRUE(decided) << error;
  EXPECT_EQ(source->authorization_requests(), before);
  source->set_authorization_status(loc::kAuthorizationNotDetermined);
  auto undecided = QVMapView::create({0, 0, 100, 100}, &error);
  ASSERT_TRUE(undecided) << error;
  // A single new map sends two requests while the status is undetermined, and none once it is
  // decided.
  EXPECT_EQ(source->authorization_requests(), before + 2);
  source->set_authorization_status(loc::kAuthorizationAlways);
  // Stepping down keeps following when asked to and changes nothing at 1.
  map->setUserTrackingMode(1);
  host.log.clear();
  // With the flag set, mode 1 is the floor and nothing is reported; the plain call that follows
  // goes from 1 to 0.
  QVMapViewAccess::decreaseUserTrackingModeWithFlag(*map, true);
  EXPECT_TRUE(host.log.empty());
  map->decreaseUserTrackingMode();
  EXPECT_EQ(host.log, (std::vector<std::string>{"mode 0"}));
}

TEST(LocationManagerFilters, FixesAndHeadingsPassTheFiltersWithThePreviousFix) {
  // A missing previous fix is recorded as -1, a latitude that this test does not otherwise use.
  struct Listener : loc::location_manager_delegate {
    void did_update_to_location(loc::location_manager&, const loc::fix& f, const loc::fix* previous) override {
      fixes.push_back(f.position.latitude);
      previous_lat.push_back(previous ? previous->position.latitude : -1);
    }
    void did_update_heading(loc::location_manager&, const loc::heading& h) override {
      headings.push_back(h.true_heading);
    }
    std::vector<double> fixes, previous_lat, headings;
  } listener;
  // The manager is built on this source, so the source is declared first and destroyed last.
  loc::location_source source;
  loc::location_manager manager(source);
  manager.set_delegate(&listener);
  manager.start_updating_location();
  manager.start_updating_heading();
  manager.set_distance_filter(100);
  // 0.0005 degrees of latitude is about 56 m; 0.002 about 222 m.
  source.deliver(Fix(10, 0));
  source.deliver(Fix(10.0005, 0));
  source.deliver(Fix(10.002, 0));
  EXPECT_EQ(listener.fixes, (std::vector<double>{10, 10.002}));
  // The previous fix is the last one delivered, 10, and not 10.0005, which the 100 m filter held
  // back.
  EXPECT_EQ(listener.previous_lat, (std::vector<double>{-1, 10}));
  // The default heading filter is one degree, across north too.
  source.deliver(Heading(359.5));
  // From 359.5 to 0.2 is 0.7 degrees across north, below the limit, while 1 is 1.5 degrees away
  // and passes. A plain subtraction would give 359.3 and let the first through.
  source.deliver(Heading(0.2));
  source.deliver(Heading(1));
  EXPECT_EQ(listener.headings, (std::vector<double>{359.5, 1}));
  // An orientation outside the known range is ignored and the earlier value of 1 stays.
  manager.set_heading_orientation(7);
  EXPECT_EQ(manager.heading_orientation(), 1);
  EXPECT_TRUE(manager.heading_available());
  source.set_heading_available(false);
  EXPECT_FALSE(manager.heading_available());
}

// ---- the views ----

TEST(UserLocationViews, TheDotIsAWhiteDiscWithAPulsingBlueCentre) {
  auto model = std::make_shared<QVUserLocation>();
  auto v = QVUserLocationView::initWithAnnotation(model, "userLocation");
  EXPECT_EQ(v->bounds(), (platform::ui::rect{0, 0, 25, 25}));
  EXPECT_EQ(v->userLocation(), model.get());
  EXPECT_EQ(v->calloutOffset(), (platform::ui::point{0, -2}));
  EXPECT_TRUE(v->canShowCallout());
  EXPECT_EQ(v->baseLayer()->z_position(), -100);
  // The base layer has no parent while the view stands alone; the inner base layer sits in the
  // view's own layer and carries the circle.
  EXPECT_EQ(v->baseLayer()->superlayer(), nullptr);
  EXPECT_EQ(v->innerBaseLayer()->superlayer(), v->layer().get());
  // Half of the 25 point side, which turns the square layer into a disc.
  EXPECT_EQ(v->innerBaseLayer()->corner_radius(), 12.5);
  EXPECT_EQ(v->innerBaseLayer()->shadow_opacity(), 0.75);
  EXPECT_EQ(v->innerCircleLayer()->superlayer(), v->innerBaseLayer().get());
  EXPECT_EQ(v->innerCircleLayer()->bounds(), (platform::ui::rect{0, 0, 12.5, 12.5}));
  EXPECT_EQ(v->innerCircleLayer()->position(), (platform::ui::point{12.5, 12.5}));
  auto pulse = std::dynamic_pointer_cast<platform::ui::animation_group>(
      v->innerCircleLayer()->animation_for_key("innerPulseAnimation"));
  ASSERT_TRUE(pulse);
  EXPECT_EQ(pulse->duration, 1.5);
  EXPECT_TRUE(pulse->autoreverses);
  EXPECT_FALSE(pulse->removed_on_completion);
  // Endless repetition together with staying in place after completion keeps the pulse under its
  // key.
  EXPECT_TRUE(std::isinf(pulse->repeat_count));
  EXPECT_EQ(pulse->timing, platform::ui::timing_function::ease_out());
  ASSERT_EQ(pulse->animations.size(), 2u);
}

TEST(UserLocationViews, TheFanIsATriangleUnderTheAngle) {
  auto fan = QVAngleIndicator::initWithRadius(68);
  EXPECT_EQ(fan->bounds(), (platform::ui::rect{0, 0, 136, 136}));
  EXPECT_TRUE(fan->shapeLayer()->path().elements().empty());
  // The sign is dropped, so -75 is stored as 75.
  fan->setAngle(-75);
  EXPECT_EQ(fan->angle(), 75);
  // A copy, so that later changes to the path cannot alter it.
  const std::vector<platform::ui::path::element> before = fan->maskLayer()->path().elements();
  // A difference of a millionth counts as no change, so the stored angle remains exactly 75.
  fan->setAngle(75.000001);
  EXPECT_EQ(fan->angle(), 75);
  fan->setAngle(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(fan->angle(), 75);
  const auto& e = fan->shapeLayer()->path().elements();
  ASSERT_EQ(e.size(), 3u);
  // Half of 75 is 37.5 degrees. With radius 68 the corner lies 68 × sin 37.5 = 41.4 to the side
  // and 68 × cos 37.5 = 53.9 up from the centre (68, 68), giving about 26.6 and 14.0; the other
  // corner mirrors it at 109.4.
  EXPECT_NEAR(e[0].p[0].x, 26.6, 0.05);
  EXPECT_NEAR(e[0].p[0].y, 14.0, 0.06);
  EXPECT_EQ(e[1].p[0], (platform::ui::point{68, 68}));
  EXPECT_NEAR(e[2].p[0].x, 109.4, 0.05);
  EXPECT_NEAR(e[2].p[0].y, 14.0, 0.06);
  EXPECT_EQ(fan->maskLayer()->path().elements().size(), 3u);
  EXPECT_EQ(before.size(), 3u);
  // The corners' height as a share of the view's: 14.05 / 136 = 0.103.
  EXPECT_NEAR(fan->gradientLayer()->start_point.y, 0.103, 5e-4);
  EXPECT_EQ(fan->gradientLayer()->mask(), fan->maskLayer());
  // Over 180 degrees the triangle opens downwards.
  fan->setAngle(270);
  // Half of 270 is 135 degrees, whose cosine is negative, so the corner drops below the centre to
  // about 68 + 48 = 116.
  EXPECT_GT(fan->shapeLayer()->path().elements()[0].p[0].y, 68);
  // A new overlap image: its size, centred.
  platform::graphics::image pixels;
  pixels.width = 10;
  pixels.height = 6;
  // Four bytes for each of the 60 pixels, 240 in all; the buffer must match the width and height
  // set above.
  pixels.rgba.assign(10 * 6 * 4, 255);
  auto picture = platform::graphics::picture::make(std::move(pixels));
  fan->setOverlapImage(picture);
  EXPECT_EQ(fan->overlapImage(), picture);
  EXPECT_EQ(fan->overlapImageView()->bounds(), (platform::ui::rect{0, 0, 10, 6}));
  EXPECT_EQ(fan->overlapImageView()->center(), (platform::ui::point{68, 68}));
}

// On the manual clock, so that the pulse stands at its start.
class UserLocationPicture : public MapViewTest {};

TEST_F(UserLocationPicture, TheDotAndFanLookAsDrawn) {
  auto win = platform::ui::window::make({0, 0, 160, 160});
  win->make_key_and_visible();
  win->set_background_color(platform::graphics::color::rgb8(242, 239, 233));
  auto v = QVUserLocationView::initWithAnnotation(std::make_shared<QVUserLocation>(), "userLocation");
  // The fan shares this centre and reaches 68 points each way, from 12 to 148 across and from 22
  // to 158 down, so it fits the 160 point window.
  v->set_center({80, 90});
  auto fan = QVAngleIndicator::initWithRadius(68);
  fan->set_center({12.5, 12.5});
  fan->setAngle(75);
  v->insert_subview(fan, 0);
  win->add_subview(v);
  // The default pin beside them, its tip at (130, 120).
  auto pin = QVPinAnnotationView::initWithAnnotation(std::make_shared<QVPointAnnotation>(), "TelvoranReuseIdentifier");
  // The pin is placed by its centre, so its offset is added to bring the tip, not the middle, to
  // the chosen point.
  pin->set_center({130 + pin->centerOffset().x, 120 + pin->centerOffset().y});
  win->add_subview(pin);
  const platform::graphics::image shot = platform::ui::compositor::snapshot(*win);
  test_support::rgba_image actual{shot.width, shot.height, shot.rgba};
  // The comparison answers with a string, and the test passes when it is empty; otherwise the text
  // appears in the failure message.
  EXPECT_EQ(test_support::compare_with_golden(
                test_support::source_path("tests/mapkit/mapview/golden/user_location_fan.png"), actual, 24, 0.01),
            "");
}

}  // namespace
