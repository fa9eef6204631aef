// The manager's creation and destruction, its settings, the switch between
// the two bridges, and the location services whose fixes go to both bridges.

#include "navi/manager/vexa_navi_manager.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "navi/api/vexa_navi_services.hpp"
#include "navi/manager/vexa_navi_manager_current.hpp"

// What both bridges see of the manager. Posted events (main queue) reach the
// manager through a weak reference, which also keeps it alive for the call;
// the answered ones come on an engine thread and must never own the manager
// there (its last release would destroy the engines from inside their own
// callback), so they use a plain pointer that destruction clears, waiting
// for a call still inside.
template <class Base>
class VexaNaviManager::Listener : public Base {
 public:
  Listener(std::weak_ptr<VexaNaviManager> owner, VexaNaviManager* manager)
      : m_owner(std::move(owner)), m_manager(manager) {}
  // Once this returns, questions from engine threads answer false without touching the manager.
  // Calling it from inside such a question would deadlock, since that thread already holds the
  // mutex.
  void detach() {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_manager = nullptr;
  }

  // Lists the events this listener declines. A method newly added to the enum counts as answered
  // until it is named here.
  bool respondsTo(VexaNaviDelegateMethod method) const override {
    switch (method) {
      case VexaNaviDelegateMethod::lockScreenNaviTips:
      case VexaNaviDelegateMethod::onShowTrafficPanelImage:
      case VexaNaviDelegateMethod::onHideTrafficPanelImage:
      case VexaNaviDelegateMethod::onNotifyMessage:
      case VexaNaviDelegateMethod::onCarProjectionChange:
      case VexaNaviDelegateMethod::onVibratePhoneTips:
      case VexaNaviDelegateMethod::getDialect:
        return false;
      default:
        return true;
    }
  }
  void onCalculateRouteFailure(VexaNaviBridge&, const navi::Error& error) override {
    onMain([&](VexaNaviManager& m) { m.onCalculateRouteFailure(error); });
  }
  void onCalculateRouteSuccess(VexaNaviBridge&) override {
    onMain([](VexaNaviManager& m) { m.onCalculateRouteSuccess(); });
  }
  void onOffRoute(VexaNaviBridge&, int) override {
    onMain([](VexaNaviManager& m) { m.onOffRoute(); });
  }
  void onRouteDestory(VexaNaviBridge&) override {
    onMain([](VexaNaviManager& m) { m.onRouteDestory(); });
  }
  void onEndEmulatorNavi(VexaNaviBridge&) override {
    onMain([](VexaNaviManager& m) { m.onEndEmulatorNavi(); });
  }
  void onUpdateNaviInfo(VexaNaviBridge&, const VexaNaviInfo& info) override {
    onMain([&](VexaNaviManager& m) { m.onUpdateNaviInfo(info); });
  }
  void onCarLocationChangeToLocation(const VexaNaviCarLocation& location) override {
    onMain([&](VexaNaviManager& m) { m.onCarLocationChangeToLocation(location); });
  }
  // Runs on the asking engine thread with the mutex held, so destruction waits for the host's
  // answer. The local shared pointer keeps the delegate alive for the call. No manager, no
  // delegate or no answer from the delegate all give false.
  std::optional<bool> getSoundPlayState(VexaNaviBridge&) override {
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_manager == nullptr) return false;
    const std::shared_ptr<VexaNaviManagerDelegate> delegate = m_manager->delegate();
    if (!delegate) return false;
    return delegate->getSoundPlayState(*m_manager).value_or(false);
  }
  void onGetNaviSoundString(VexaNaviBridge&, const std::string& text, int type) override {
    onMain([&](VexaNaviManager& m) { m.onGetNaviSoundString(text, type); });
  }
  void onArrivedDestination(VexaNaviBridge&) override {
    onMain([](VexaNaviManager& m) { m.onArrivedDestination(); });
  }
  void onArrivedWayPoint(VexaNaviBridge&, int index) override {
    onMain([index](VexaNaviManager& m) { m.onArrivedWayPoint(index); });
  }

 protected:
  template <class Call>
  void onMain(Call call) {
    // When the last owner is gone, the event is dropped. This already holds while the destructor
    // runs, because the weak reference has expired by then.
    if (const std::shared_ptr<VexaNaviManager> manager = m_owner.lock()) call(*manager);
  }
  // The call runs under the mutex, so it must not wait for the main thread: the destructor may be
  // blocked there in detach(), waiting for this same lock.
  template <class Call>
  std::optional<bool> onEngineThread(Call call) {
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_manager == nullptr) return false;
    return call(*m_manager);
  }

 private:
  std::weak_ptr<VexaNaviManager> m_owner;
  std::mutex m_mutex;
  // Guarded by m_mutex; null after detach().
  VexaNaviManager* m_manager;
};

class VexaNaviManager::CarListener final : public Listener<VexaNaviDrivingDelegate> {
 public:
  using Listener::Listener;
  void onJamToRerouteWithRouteID(VexaNaviBridge&, int routeID, int, int preserveParam) override {
    onMain([=](VexaNaviManager& m) { m.onJamToRerouteWithRouteID(routeID, preserveParam); });
  }
  // The engine needs the result at once, so this bypasses onMain and answers on the calling
  // thread.
  std::optional<bool> onMatchRouteChangedToRouteID(VexaNaviBridge&, int routeID) override {
    return onEngineThread([routeID](VexaNaviManager& m) { return m.onMatchRouteChangedToRouteID(routeID); });
  }
  void onShowCrossImage(VexaNaviBridge&, const platform::graphics::image& image, int imageType) override {
    onMain([&](VexaNaviManager& m) { m.setCrossImage(image, imageType); });
  }
  void onHideCrossImage(VexaNaviBridge&) override {
    // Showing and hiding share one setter: an empty image means hide, and the type falls back to
    // its default of 1.
    onMain([](VexaNaviManager& m) { m.setCrossImage(std::nullopt); });
  }
  void onShowLaneWithLaneBackInfo(VexaNaviBridge&, const std::vector<std::string>& back,
                                  const std::vector<std::string>& select) override {
    // Both lists travel as one pair, so the manager holds either the two of them or neither.
    onMain([&](VexaNaviManager& m) { m.setLaneInfo(std::make_pair(back, select)); });
  }
  void onHideLane(VexaNaviBridge&) override {
    onMain([](VexaNaviManager& m) { m.setLaneInfo(std::nullopt); });
  }
  void onUpdateTrafficStatusesBarWithHour(VexaNaviBridge&, int, int, int) override {
    onMain([](VexaNaviManager& m) { m.onUpdateTrafficStatusesBar(); });
  }
};

class VexaNaviManager::WalkListener final : public Listener<VexaNaviWalkingDelegate> {
 public:
  using Listener::Listener;
};

namespace {
// The largest signed 32-bit value marks a distance or index not known yet. The member initializers
// in the header repeat the number, so change them together.
constexpr std::int32_t kNoPosition = 2147483647;
}  // namespace

// ---- creation and destruction ----

VexaNaviManager::VexaNaviManager(VexaNaviManagerSettings settings)
    : m_settings(std::move(settings)),
      m_mainQueue(m_settings.mainQueue ? m_settings.mainQueue : &platform::dispatch::main_queue::shared()),
      m_locationSource(m_settings.locationSource ? m_settings.locationSource
                                                 : &platform::location::location_source::shared()),
      m_application(m_settings.application ? m_settings.application : &VexaNaviApplication::shared()) {
  // The resolved queue overwrites whatever the caller put in the two bridge settings, so events of
  // both bridges arrive on the manager's own queue.
  m_settings.car.mainQueue = m_mainQueue;
  m_settings.walk.mainQueue = m_mainQueue;
  // The notice captures a copy of the log function rather than the manager, so it does not depend
  // on the manager's lifetime.
  m_delegate.setGoneNotice([log = m_settings.log] {
    const std::string line =
        "[VexaNaviKit] the delegate given to setDelegate is gone: the manager holds it weakly, so its events reach "
        "nobody; keep a reference to the delegate for as long as it should hear them";
    if (log) {
      log(line);
    } else {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
  });
}

// Creation takes two steps because the listeners need a weak reference, which exists only once a
// shared pointer owns the manager. They must be in place before createNaviCore, which hands the
// car listener to the new bridge.
std::shared_ptr<VexaNaviManager> VexaNaviManager::create(VexaNaviManagerSettings settings) {
  std::shared_ptr<VexaNaviManager> manager(new VexaNaviManager(std::move(settings)));
  manager->m_carListener = std::make_shared<CarListener>(manager, manager.get());
  manager->m_walkListener = std::make_shared<WalkListener>(manager, manager.get());
  manager->createNaviCore();
  return manager;
}

void VexaNaviManager::createNaviCore() {
  // Must come first: making the car bridge reads these values, and running this afterwards would
  // set the current bridge back to none.
  initProperties();
  setNaviType(VexaNaviTypeDrive);
  // No delegate can be set yet: an error of startGPS here reaches nobody.
  startGPS();
}

void VexaNaviManager::initProperties() {
  m_needUpdateNaviRoute = true;
  resetCurrentPorperties();
  // Takes down the host's own idle timer setting before guidance changes it, for restoreIdleTimer
  // to put back.
  m_originScreenAlwaysBright = m_application->isIdleTimerDisabled();
  m_naviMode = VexaNaviModeNone;
  m_internalNavi = Current::none;
  m_updateCameraInfo = m_recalculateForJam = m_recalculateForYaw = m_screenAlwaysBright = m_updateTrafficInfo = true;
  m_detectedMode = 0;
  m_emulatorSpeed = 60;
  m_timeOneWord = 250;
  m_isChangedNaviType = false;
}

// Guidance, location updates and the screens are shut down while the bridges still exist; only
// then are the bridges cut loose. The final resets drop just the manager's share: a host that kept
// drivingNavi() or walkingNavi() still holds a bridge, which by then has no delegate and no
// requests.
VexaNaviManager::~VexaNaviManager() {
  // Engine threads asking a question finish before anything goes.
  m_carListener->detach();
  m_walkListener->detach();
  stopNavi();
  stopGPS();
  dismissOnRelease();
  m_internalNavi = Current::none;
  if (m_drivingNavi) {
    m_drivingNavi->setDelegate(nullptr);
    m_drivingNavi->cancelAllRequest();
  }
  if (m_walkingNavi) {
    m_walkingNavi->setDelegate(nullptr);
    m_walkingNavi->cancelAllRequest();
  }
  m_drivingNavi.reset();
  m_walkingNavi.reset();
}

// On failure the pointer stays null, and a later switch to driving tries again.
bool VexaNaviManager::initDrivingNavi() {
  m_drivingNavi = VexaNavi::create(m_settings.car);
  if (!m_drivingNavi) return false;
  // These go in before any other setting. A refused entry does not stop the ones after it, and the
  // message names only the key because the value may be a password.
  for (const auto& [key, value] : m_settings.carEngineParameters) {
    if (m_drivingNavi->itbt()->SetParam(key.c_str(), value.c_str()) != 1) {
      std::fprintf(stderr, "[VexaNaviKit] the car engine refused the setting \"%s\"\n", key.c_str());
    }
  }
  VexaNavi& car = *m_drivingNavi;
  car.setClientNetType(static_cast<int>(VexaNaviReachability::currentNetworkType()));
  car.openTMC();
  // Applies choices made while no car bridge existed: the setters then only store the value, and
  // this is where it takes effect.
  if (m_updateTrafficInfo) {
    car.openTrafficRadio();
  } else {
    car.closeTrafficRadio();
  }
  if (m_updateCameraInfo) {
    car.openCamera();
  } else {
    car.closeCamera();
  }
  car.setDetectedMode(static_cast<int>(m_detectedMode));
  car.setCrossDisplayMode(2);
  car.setSilentRerouteStrategy(1);
  car.setEmulatorNaviSpeed(m_emulatorSpeed);
  car.setTimeForOneWord(m_timeOneWord);
  return true;
}

bool VexaNaviManager::initWalkingNavi() {
  m_walkingNavi = VexaNaviWalk::create(m_settings.walk);
  if (!m_walkingNavi) return false;
  m_walkingNavi->setEmulatorNaviSpeed(m_emulatorSpeed);
  m_walkingNavi->setTimeForOneWord(m_timeOneWord);
  return true;
}

// Gives a newly made bridge the last known position, so it need not wait for the next fix. A
// coordinate of exactly 0 counts as no position, so latitude 0 with longitude 30 is skipped as
// well.
template <class Bridge>
void VexaNaviManager::seedWithLastFix(Bridge& bridge) {
  const auto& fix = m_gpsInfo.location();
  if (!fix || fix->position.latitude == 0 || fix->position.longitude == 0) return;
  bridge.setCarLocationWithCoordinate(VexaNaviPoint(fix->position.latitude, fix->position.longitude), 1);
  bridge.setGPSInfoWithLocation(m_gpsInfo);
}

void VexaNaviManager::setNaviType(std::int64_t type) {
  // Asking for the current type again must not go further, or it would repeat the switch's work
  // and mark the type as changed.
  if (type == m_naviType) return;
  m_naviType = type;
  // Creation's own first switch, from none to drive, sets this too.
  m_isChangedNaviType = true;
  if (type == VexaNaviTypeWalk) {
    if (m_drivingNavi) {
      m_drivingNavi->stopNavi();
      // Only the bridge is set to 0. m_detectedMode keeps the chosen value, which the driving
      // branch sends again on the way back.
      m_drivingNavi->setDetectedMode(0);
      // The delegate goes before the cancelling, so anything reported for the cancelled requests
      // finds no listener.
      m_drivingNavi->setDelegate(nullptr);
      m_drivingNavi->cancelAllRequest();
    }
    // Only a bridge made just now needs seeding; one that already existed has received every fix
    // through did_update_location.
    if (!m_walkingNavi && initWalkingNavi()) seedWithLastFix(*m_walkingNavi);
    if (m_walkingNavi) m_walkingNavi->setDelegate(m_walkListener);
    // Set even when the bridge could not be made, so this value alone does not prove that a bridge
    // exists.
    m_internalNavi = Current::walk;
  } else if (type == VexaNaviTypeDrive) {
    if (m_walkingNavi) {
      m_walkingNavi->stopNavi();
      m_walkingNavi->setDelegate(nullptr);
      m_walkingNavi->cancelAllRequest();
    }
    if (!m_drivingNavi && initDrivingNavi()) seedWithLastFix(*m_drivingNavi);
    if (m_drivingNavi) {
      m_drivingNavi->setDelegate(m_carListener);
      m_drivingNavi->setDetectedMode(static_cast<int>(m_detectedMode));
    }
    m_internalNavi = Current::car;
  }
  // The view is told last, when the new bridge is already the current one.
  if (const auto view = m_naviView.lock()) view->setNaviType(type);
}

void VexaNaviManager::resetCurrentPorperties() {
  m_routeRemainDistance = m_currentCameraIndex = m_currentSegmentNumber = kNoPosition;
}

// Writes back the value read at creation, so a change the host made to the idle timer since then
// is overwritten.
void VexaNaviManager::restoreIdleTimer() { m_application->setIdleTimerDisabled(m_originScreenAlwaysBright); }

// ---- settings ----

void VexaNaviManager::setNaviMode(std::int64_t mode) {
  if (mode == m_naviMode) return;
  m_naviMode = mode;
  if (const auto view = m_naviView.lock()) view->setNaviMode(mode);
}

void VexaNaviManager::setUpdateCameraInfo(bool on) {
  if (on == m_updateCameraInfo) return;
  m_updateCameraInfo = on;
  if (!m_drivingNavi) return;
  if (on) {
    m_drivingNavi->openCamera();
  } else {
    m_drivingNavi->closeCamera();
  }
}

void VexaNaviManager::setUpdateTrafficInfo(bool on) {
  // Forwarded on every assignment, also of an unchanged value.
  m_updateTrafficInfo = on;
  if (!m_drivingNavi) return;
  if (on) {
    m_drivingNavi->openTrafficRadio();
  } else {
    m_drivingNavi->closeTrafficRadio();
  }
}

void VexaNaviManager::setScreenAlwaysBright(bool on) {
  if (on == m_screenAlwaysBright) return;
  m_screenAlwaysBright = on;
  // Outside guidance the wish is only stored, and the idle timer stays as the host left it.
  if (m_naviMode != VexaNaviModeNone) m_application->setIdleTimerDisabled(on);
}

void VexaNaviManager::setDetectedMode(std::int64_t mode) {
  // The switch comes before the new value is stored, so an existing car bridge first gets the old
  // mode and then the new one. With 0 stored, asking for 3 while walking sends 0, then 3. Mode 0
  // never switches.
  if (mode != 0) setNaviType(VexaNaviTypeDrive);
  m_detectedMode = mode;
  if (m_drivingNavi) m_drivingNavi->setDetectedMode(static_cast<int>(mode));
}

bool VexaNaviManager::allowsBackgroundLocationUpdates() const {
  // The bound sits just under 9, so 9.0 passes and 8.4 does not. Written as a negation, the test
  // also turns away a version that is not a number.
  if (!(m_settings.systemVersion > 8.99)) return false;
  return m_locationManager && m_locationManager->allows_background_location_updates();
}

bool VexaNaviManager::setAllowsBackgroundLocationUpdates(bool allows) {
  if (!(m_settings.systemVersion > 8.99) || !m_locationManager) return true;
  if (m_locationManager->set_allows_background_location_updates(allows)) return true;
  std::fprintf(stderr,
               "[VexaNaviKit] 要在iOS 9及以上版本使用后台定位功能, "
               "需要保证\"Background Modes\"中的\"Location updates\"处于选中状态。\n");
  return false;
}

void VexaNaviManager::setEmulatorNaviSpeed(std::int32_t speed) {
  // The clamped value is what gets stored and sent: 5 becomes 10, 200 becomes 120.
  m_emulatorSpeed = std::clamp(speed, 10, 120);
  onCurrent([this](auto& bridge) { bridge.setEmulatorNaviSpeed(m_emulatorSpeed); });
}

void VexaNaviManager::setTimeForOneWord(std::int32_t milliseconds) {
  m_timeOneWord = std::clamp(milliseconds, 250, 500);
  onCurrent([this](auto& bridge) { bridge.setTimeForOneWord(m_timeOneWord); });
}

void VexaNaviManager::setInternalNaviView(const std::shared_ptr<VexaNaviView>& view) {
  // A replaced view must lose its internal delegate, or its buttons would go on acting on this
  // manager. Passing null gets this far too, then empties the weak reference and stops.
  if (const auto old = m_naviView.lock(); old && old != view) old->setInternalDelegate(nullptr);
  m_naviView = view;
  if (!view) return;
  // Builds a pointer to the private base that shares the manager's own ownership count. It works
  // only while a shared pointer owns the manager; otherwise shared_from_this throws.
  view->setInternalDelegate(
      std::shared_ptr<VexaNaviViewInternalDelegate>(shared_from_this(), static_cast<VexaNaviViewInternalDelegate*>(this)));
  // A view attached in the middle of guidance must be told mode and type here, because the setters
  // inform it only when a value changes.
  view->setNaviMode(m_naviMode);
  view->setNaviType(m_naviType);
}

void VexaNaviManager::setInternalHUDView(const std::shared_ptr<VexaNaviHUDViewUpdates>& view) { m_HUDView = view; }

// ---- errors ----

void VexaNaviManager::performErrorDelegateWithError(const navi::Error& error) {
  // The local pointer holds the delegate for the length of the call. Without a delegate the error
  // is dropped.
  if (const auto delegate = m_delegate.get()) delegate->error(*this, error);
}

void VexaNaviManager::performNoGPSPermissionDelegate() {
  performErrorDelegateWithError({navi::kVexaNaviErrorDomain, -2, "No GPS Permission"});
}

bool VexaNaviManager::refusesTooManyWayPoints(const std::vector<VexaNaviPoint>& wayPoints) {
  // Four points pass, five are refused. Callers have to ask before they switch the type or store
  // way points, since a refused request must change neither.
  if (wayPoints.size() <= kMaxDriveWayPoints) return false;
  // The engine would plan through the first ones only and answer as if the
  // whole trip were planned.
  performErrorDelegateWithError({navi::kVexaNaviErrorDomain, -4,
                                 "Too many way points: at most " + std::to_string(kMaxDriveWayPoints)});
  return true;
}

// ---- location ----

bool VexaNaviManager::startGPS() {
  // Checked before anything is made, so a refusal leaves no half-started location manager behind.
  if (!m_locationSource->services_enabled()) {
    performNoGPSPermissionDelegate();
    return false;
  }
  // A second start reuses the existing manager; after stopGPS a new one is made.
  if (!m_locationManager) {
    m_locationManager = std::make_unique<platform::location::location_manager>(*m_locationSource);
    m_locationManager->set_desired_accuracy(-1);  // the best there is
  }
  // Set before the permission request and the start, so that no early answer or fix is missed.
  m_locationManager->set_delegate(this);
  // The user's answer comes later, in did_change_authorization. Updates are started below without
  // waiting for it, so true does not mean that permission was given.
  if (m_locationSource->authorization_status() == platform::location::kAuthorizationNotDetermined) {
    m_locationManager->request_always_authorization();
    m_locationManager->request_when_in_use_authorization();
  }
  m_locationManager->start_updating_location();
  return true;
}

void VexaNaviManager::stopGPS() {
  if (!m_locationManager) return;
  m_locationManager->stop_updating_location();
  m_locationManager->stop_updating_heading();
  // Detached before it is destroyed, so no callback can arrive on the way out. m_gpsInfo keeps the
  // last fix, which can still seed a new bridge.
  m_locationManager->set_delegate(nullptr);
  m_locationManager.reset();
}

void VexaNaviManager::did_update_location(platform::location::location_manager&,
                                          const platform::location::fix& location) {
  // Accuracy and altitude follow each fix as it arrives, even one that m_gpsInfo then turns down
  // as not newer.
  m_naviLocation.setAccuracy(location.horizontal_accuracy);
  m_naviLocation.setAltitude(location.altitude);
  // A fix not later than the kept one leaves the kept one: the bridges get
  // that again.
  m_gpsInfo.setLocation(location);
  std::optional<VexaNaviPoint> point;
  // Built from the kept fix, not from the argument: if second 5 is kept and a fix of second 3
  // arrives, both bridges get the position of second 5 again.
  if (const auto& kept = m_gpsInfo.location()) point = VexaNaviPoint(kept->position.latitude, kept->position.longitude);
  if (m_drivingNavi) {
    m_drivingNavi->setCarLocationWithCoordinate(point, 1);
    m_drivingNavi->setGPSInfoWithLocation(m_gpsInfo);
  }
  if (m_walkingNavi) {
    m_walkingNavi->setCarLocationWithCoordinate(point, 1);
    m_walkingNavi->setGPSInfoWithLocation(m_gpsInfo);
  }
}

void VexaNaviManager::did_update_heading(platform::location::location_manager&,
                                         const platform::location::heading& heading) {
  // Only stored here; the bridges see it with the next fix, when the whole of m_gpsInfo is handed
  // over.
  m_gpsInfo.setHeading(heading);
}

void VexaNaviManager::did_fail(platform::location::location_manager& manager, int code) {
  // Other failures are ignored and updates go on. After a denial the location manager is stopped
  // but kept, with its delegate, so a permission granted later can start it again.
  if (code != platform::location::kLocationErrorDenied) return;
  manager.stop_updating_location();
  manager.stop_updating_heading();
  performNoGPSPermissionDelegate();
}

void VexaNaviManager::did_change_authorization(platform::location::location_manager& manager, int status) {
  if (status != platform::location::kAuthorizationAlways && status != platform::location::kAuthorizationWhenInUse) {
    return;
  }
  // Heading updates begin here and not in startGPS. Starting positions again covers the case where
  // did_fail had stopped them.
  manager.start_updating_heading();
  manager.start_updating_location();
}
