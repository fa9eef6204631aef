#pragma once
// The host's entry to navigation. The host creates one manager on its main
// thread, sets the delegate, asks for drive or walk routes, starts, pauses,
// resumes and stops guidance on real positions or simulated, and reads the
// route summary; the delegate hears route results, guidance snapshots,
// matched positions, voice texts and arrival on the main queue.
//
// The manager owns one bridge per engine: the car bridge, made at creation,
// and the walking bridge, made on the first switch to walking. Only the
// current bridge has the manager as its delegate; a route request of the
// other kind switches, and the bridge left stops its guidance and cancels
// its requests. Both bridges receive every location fix. It listens to the
// device's location services from creation to destruction.
//
// Threads: every call on the main thread (the thread that drains the main
// queue). The engines ask two questions on their own threads (the voice
// play state, a change of the matched route); they never wait for the main
// thread. Release the last owner on the main thread, never from inside an
// engine callback.
//
// Ownership: create() gives a shared manager; settings' pointers are not owned; delegate as QVMapView's (raw or weak).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "navi/api/vexa_navi_info.hpp"
#include "navi/api/vexa_navi_location.hpp"
#include "navi/api/vexa_navi_point.hpp"
#include "navi/api/vexa_navi_route.hpp"
#include "navi/api/vexa_navi_values.hpp"
#include "navi/bridge/vexa_navi_bridge_settings.hpp"
#include "navi/manager/vexa_navi_application.hpp"
#include "navi/manager/vexa_navi_manager_delegate.hpp"
#include "navi/ui/vexa_navi_view.hpp"
#include "navi/ui/vexa_navi_view_updates.hpp"
#include "platform/location/location_manager.hpp"

// The engine bridges (navi/bridge/vexa_navi.hpp, navi/bridge/vexa_navi_walk.hpp);
// a host that calls them directly includes those.
class VexaNavi;
class VexaNaviWalk;
class VexaNaviHUDViewController;
class VexaNaviViewController;
namespace platform::ui {
class view_controller;
class window;
}  // namespace platform::ui

// Engine parameter keys (VexaNaviManagerSettings::carEngineParameters, the
// car engine's SetParam). A value longer than its bound, or not of its form,
// is refused and changes nothing:
//   "rpAddress"            URL of the route planning service (up to 255 bytes)
//   "tmcAddress"           URL of the traffic update service (255)
//   "trafficRadarAddress"  URL of the traffic radio service (255)
//   "vecMagMapAdsress"     URL of the vector junction service (255)
//   "routeStatusAddress"   scheme, host and port of the route-status service
//                          that receives the ETA and off-route reports (255,
//                          plain text)
//   "userid", "userpwd"    service user and password (127, credential text)
//   "deviceID", "userCode", "vehicleid"  ids sent with the requests (127)
//   "guidemode"            1 or 2: how guidance speaks (the play type)
//   "voicepackid"          0 to 5: the voice
//   "userGuideFlag"        an integer handed to guidance (127)
//   "workPath"             the engine's work folder (511); the engine reloads
//                          its files from there
//   "cifa"                 text stored in the status record (511)
//   "destnames"            names of the destination and way points, ';'
//                          between them; refused when the count does not match
//
// Driving strategies (drivingStrategy): the route calculation type the car
// engine sends with the request. 0 to 13 go to the route service as route
// types 0, 1, 2, 5, 4, 11, 4, 4, 4, 9, 4, 4, 12, 13; any other value as 4.
// What each type plans is the route service's; -1 in a new request after
// leaving the route. The summary's routeStrategy reports the engine's value
// (5 as 3).
//
// Turn icon codes (VexaNaviInfo::iconType, the guide list, the views'
// icons): 2 left, 3 right, 4 slight left, 5 slight right, 6 hard left,
// 7 hard right, 8 U-turn, 9 straight on, 10 way point, 11 enter roundabout,
// 12 leave roundabout, 13 and 16 special maneuvers of the car engine, 14 toll
// gate, 15 destination. Walking only: the facility the walk goes through,
// 17 crosswalk, 18 footbridge, 19 underpass, 20 square, 21 park,
// 22 escalator, 23 lift, 24 cable car, 25 skyway, 26 passage, 27 footway,
// 28 boat, 29 sightseeing car, 30 slide, 31 stairs, 32 ramp, 33 bridge,
// 34 ferry, 35 metro passage; 36 to 40 the walking engine's main actions 65
// to 69. Pictures of each code are "VexaNavi.bundle/images" turn icons
// (VexaNaviResourceReader::turnIconImageWithIconType).

// 1 drive (car bridge), 2 walk (walking bridge); 0 before creation ends.
enum VexaNaviType : std::int64_t { VexaNaviTypeNone = 0, VexaNaviTypeDrive = 1, VexaNaviTypeWalk = 2 };
// 0 no guidance, 1 guidance on real positions, 2 simulated guidance.
enum VexaNaviMode : std::int64_t { VexaNaviModeNone = 0, VexaNaviModeGPS = 1, VexaNaviModeEmulator = 2 };

struct VexaNaviManagerSettings {
  // Set-up of the car bridge (work folder, service user and password).
  navi::VexaNaviBridgeSettings car;
  // Set-up of the walking bridge (also its walking route service host).
  VexaNaviWalkSettings walk;
  // Engine settings handed to the car engine as soon as it is made, in
  // order (service addresses such as "rpAddress"); a refused one is left out.
  std::vector<std::pair<std::string, std::string>> carEngineParameters;
  // The queue every event is delivered on, for both bridges; null for the
  // process's.
  platform::dispatch::main_queue* mainQueue = nullptr;
  // The device's location services; null for the process's.
  platform::location::location_source* locationSource = nullptr;
  // The screen's idle timer; null for the process's.
  VexaNaviApplication* application = nullptr;
  // The operating system's version: background location updates exist from
  // version 9 on.
  double systemVersion = 9.0;
  // Where the manager's notices to the developer go (one line each, without
  // its end of line); null for the standard error stream.
  std::function<void(const std::string&)> log;
};

class VexaNaviManager final : public std::enable_shared_from_this<VexaNaviManager>,
                              private platform::location::location_manager_delegate,
                              private VexaNaviViewInternalDelegate {
 public:
  static std::shared_ptr<VexaNaviManager> create(VexaNaviManagerSettings settings = {});
  // Stops guidance and location updates, detaches and releases both bridges
  // (each gives its engine back).
  ~VexaNaviManager() override;
  VexaNaviManager(const VexaNaviManager&) = delete;
  VexaNaviManager& operator=(const VexaNaviManager&) = delete;

  // Not owned: a plain pointer stays valid until the host clears it
  // (setDelegate(nullptr), on the main thread), a shared delegate is held
  // weakly, so the host keeps it alive; a shared one found gone when an
  // event is to be delivered is told of once in the log, since the events
  // then reach nobody. The same rule as QVMapView::setDelegate.
  std::shared_ptr<VexaNaviManagerDelegate> delegate() const { return m_delegate.get(); }
  void setDelegate(const std::shared_ptr<VexaNaviManagerDelegate>& delegate) { m_delegate.set(delegate); }
  void setDelegate(VexaNaviManagerDelegate* delegate) { m_delegate.set(delegate); }
  void setDelegate(std::nullptr_t) { m_delegate.set(std::shared_ptr<VexaNaviManagerDelegate>()); }

  // ---- settings ----
  std::int64_t naviType() const { return m_naviType; }
  std::int64_t naviMode() const { return m_naviMode; }
  void setNaviMode(std::int64_t mode);
  bool updateCameraInfo() const { return m_updateCameraInfo; }
  void setUpdateCameraInfo(bool on);
  bool updateTrafficInfo() const { return m_updateTrafficInfo; }
  void setUpdateTrafficInfo(bool on);
  bool screenAlwaysBright() const { return m_screenAlwaysBright; }
  void setScreenAlwaysBright(bool on);
  std::int64_t detectedMode() const { return m_detectedMode; }
  // Any value but 0 switches to driving first.
  void setDetectedMode(std::int64_t mode);
  bool isRecalculateRouteForYaw() const { return m_recalculateForYaw; }
  void setIsRecalculateRouteForYaw(bool on) { m_recalculateForYaw = on; }
  bool isRecalculateRouteForTrafficJam() const { return m_recalculateForJam; }
  void setIsRecalculateRouteForTrafficJam(bool on) { m_recalculateForJam = on; }
  bool allowsBackgroundLocationUpdates() const;
  // False when the platform refused the setting because the program did not
  // declare location updates in the background (logged, nothing changes);
  // true otherwise, also where there is nothing to set (system 8.x, no
  // location manager).
  [[nodiscard]] bool setAllowsBackgroundLocationUpdates(bool allows);
  // Clamped to 10..120 km/h; every new bridge gets it too.
  void setEmulatorNaviSpeed(std::int32_t speed);
  std::int32_t emulatorNaviSpeed() const { return m_emulatorSpeed; }
  // Milliseconds a spoken word takes, clamped to 250..500.
  void setTimeForOneWord(std::int32_t milliseconds);
  std::int32_t timeForOneWord() const { return m_timeOneWord; }

  // ---- location ----
  // Starts listening to the location services; false (and error -2) when
  // they are off. The manager calls it at creation itself.
  bool startGPS();
  void stopGPS();
  // Kept for hosts that call them; they do nothing: the emulated drive starts
  // with startEmulatorNavi and ends with stopNavi.
  void startVexaNaviEmulator() {}
  void stopVexaNaviEmulator() {}

  // ---- route requests ----
  // True when the request went out; the result comes to the delegate.
  // Requests from the current position need the location services (else
  // error -2 and false).
  //
  // The car engine plans a drive through at most kMaxDriveWayPoints (4)
  // way points: a drive request with more is refused as a whole, with
  // error -4 "Too many way points: at most 4" and false; nothing is asked
  // and nothing changes (the navigation type and the last request's way
  // points stay). Plan a longer trip as legs of at most four way points.
  static constexpr std::size_t kMaxDriveWayPoints = 4;
  bool calculateDriveRouteWithEndPoints(const std::vector<VexaNaviPoint>& endPoints,
                                        const std::vector<VexaNaviPoint>& wayPoints, std::int64_t drivingStrategy);
  bool calculateDriveRouteWithStartPoints(const std::vector<VexaNaviPoint>& startPoints,
                                          const std::vector<VexaNaviPoint>& endPoints,
                                          const std::vector<VexaNaviPoint>& wayPoints, std::int64_t drivingStrategy);
  bool recalculateDriveRouteWithDrivingStrategy(std::int64_t drivingStrategy);
  bool calculateWalkRouteWithEndPoints(const std::vector<VexaNaviPoint>& endPoints);
  bool calculateWalkRouteWithStartPoints(const std::vector<VexaNaviPoint>& startPoints,
                                         const std::vector<VexaNaviPoint>& endPoints);
  bool recalculateWalkRoute();

  // ---- guidance ----
  bool startGPSNavi();
  bool startEmulatorNavi();
  void stopNavi();
  void pauseNavi();
  void resumeNavi();
  bool readNaviInfoManual();
  // Driving only (false, none or nothing while walking).
  bool readTrafficInfoManualWithFrontDistance(std::int32_t distance);
  void refreshTrafficStatusesManual();
  std::optional<std::vector<VexaNaviTrafficStatus>> getTrafficStatusesWithStartPosition(std::int32_t start,
                                                                                         std::int32_t distance);
  std::optional<std::vector<VexaNaviGuide>> getNaviGuideList();

  // The summary of the selected route, built from the current bridge when a
  // route event made the last one stale; the same object is filled again in
  // place. Null without a route.
  std::shared_ptr<VexaNaviRoute> naviRoute();
  static std::optional<VexaNaviPointBounds> calculatePointBoundsFromCoordiantes(
      const std::optional<std::vector<VexaNaviPoint>>& coordinates);
  static std::optional<VexaNaviPoint> calculateRouteCenterPointFromRouteBounds(
      const std::optional<VexaNaviPointBounds>& bounds);

  // The bridges, for a host that needs an engine query the manager does not
  // offer (null until made).
  const std::shared_ptr<VexaNavi>& drivingNavi() const { return m_drivingNavi; }
  const std::shared_ptr<VexaNaviWalk>& walkingNavi() const { return m_walkingNavi; }

  // ---- the navigation screen ----
  // Shows a navigation view controller or a head-up display controller in
  // the manager's own window, above the host's (made on the first call with
  // the main screen's bounds, level normal + 100), attaches its view and
  // brings it up to date at once; the delegate hears
  // didPresentNaviViewController when the presentation has ended, on the
  // main queue. Nothing for no controller or a controller of another kind;
  // error -3 while a controller is held (until its dismissal has ended).
  void presentNaviViewController(const std::shared_ptr<platform::ui::view_controller>& controller, bool animated);
  // Detaches the held controller's view at once, and when the dismissal has
  // ended hides the window, lets the controller go and tells the delegate
  // (didDismissNaviViewController). Nothing without one.
  void dismissNaviViewControllerAnimated(bool animated);
  // The window the controllers are shown in; null before the first one.
  const std::shared_ptr<platform::ui::window>& naviWindow() const { return m_naviWindow; }

  // The views guidance updates; presenting the navigation view controllers
  // attaches them (held weakly; null detaches). The navigation view also
  // gets the manager as its internal delegate, so its buttons act.
  void setInternalNaviView(const std::shared_ptr<VexaNaviView>& view);
  void setInternalHUDView(const std::shared_ptr<VexaNaviHUDViewUpdates>& view);

 private:
  template <class Base>
  class Listener;
  class CarListener;
  class WalkListener;
  enum class Current { none, car, walk };

  explicit VexaNaviManager(VexaNaviManagerSettings settings);
  void createNaviCore();
  void initProperties();
  bool initDrivingNavi();
  bool initWalkingNavi();
  void setNaviType(std::int64_t type);
  template <class Bridge>
  void seedWithLastFix(Bridge& bridge);
  void resetCurrentPorperties();
  void restoreIdleTimer();
  void performErrorDelegateWithError(const navi::Error& error);
  void performNoGPSPermissionDelegate();
  // Error -4 and true when `wayPoints` hold more than the engine plans
  // through.
  bool refusesTooManyWayPoints(const std::vector<VexaNaviPoint>& wayPoints);
  void performDidStartNaviDelegateWithNaviType(std::int64_t mode);
  // Runs `call` on the current bridge; `none` without one.
  template <class R, class Call>
  R onCurrent(R none, Call call);
  template <class Call>
  void onCurrent(Call call);

  // location_manager_delegate
  void did_update_location(platform::location::location_manager&, const platform::location::fix&) override;
  void did_update_heading(platform::location::location_manager&, const platform::location::heading&) override;
  void did_fail(platform::location::location_manager&, int code) override;
  void did_change_authorization(platform::location::location_manager&, int status) override;

  // ---- engine events (main thread unless said) ----
  void onCalculateRouteSuccess();
  void onCalculateRouteFailure(const navi::Error& error);
  void onOffRoute();
  void onRouteDestory();
  void onEndEmulatorNavi();
  void onUpdateNaviInfo(const VexaNaviInfo& info);
  void setInternalNaviInfo(const VexaNaviInfo& info);
  void onCarLocationChangeToLocation(const VexaNaviCarLocation& location);
  void onGetNaviSoundString(const std::string& text, int type);
  void onArrivedDestination();
  void onArrivedWayPoint(int index);
  void onJamToRerouteWithRouteID(int routeID, int preserveParam);
  // Engine thread: answers whether the car bridge moved to the route.
  bool onMatchRouteChangedToRouteID(int routeID);
  void afterRouteChange();
  void onUpdateTrafficStatusesBar();
  // The picture's type is the car engine's: 1 raster, 2 vector.
  void setCrossImage(const std::optional<platform::graphics::image>& image, int imageType = 1);
  void setLaneInfo(const std::optional<std::pair<std::vector<std::string>, std::vector<std::string>>>& lanes);
  void playSound(const std::string& text, int type);

  // ---- view controllers ----
  void setHUDViewController(const std::shared_ptr<VexaNaviHUDViewController>& controller);
  // Makes `view` the navigation view and fills it for the guidance mode.
  void setNaviViewController(const std::shared_ptr<VexaNaviViewController>& controller);
  void attachNaviView(const std::shared_ptr<VexaNaviView>& view);
  void detachNaviView();
  void dismissOnRelease();
  void performViewControllerExistingDelegate();
  void replayInternalNaviInfo();
  void replayInternalCarLocation();
  std::optional<VexaNaviPoint> internalCarCoordinate() const;

  // VexaNaviViewInternalDelegate
  void VexaNaviViewDidChangedViewShowModeTo(std::int64_t mode) override;
  void VexaNaviViewBrowseButtonClickedWithCurrentStatus(bool isBrowsing) override;
  void VexaNaviViewContinueButtonClicked(VexaNaviView&) override;
  void VexaNaviViewSetShowTrafficLayer(bool on) override;
  void VexaNaviViewSetShowCamera(bool on) override;
  void VexaNaviViewSetShowTurnArrow(bool on) override;

  // ---- view updates ----
  void updateVexaNaviViewControllerForFirstTime();
  void updateVexaHUDViewControllerForFirstTime();
  void updateRoutePolylineAndRouteAnnotatons();
  void updateRainbowPolylineRoute();
  void resetInternalNaviView();
  void hideRouteChangeViews();
  void updateCameraAnnotationsWithCurrentCameraIndex(std::int32_t index);
  void updateTurnArrowCoordinatesWithCurrentSegmentIndex(std::int32_t index);
  void updateNaviViewTrafficStatusesBar();
  void updateNaviViewTrafficStatusesBarPositionPercent();

  VexaNaviManagerSettings m_settings;
  platform::dispatch::main_queue* m_mainQueue;
  platform::location::location_source* m_locationSource;
  VexaNaviApplication* m_application;
  navi::VexaNaviDelegateHolder<VexaNaviManagerDelegate> m_delegate;
  std::shared_ptr<CarListener> m_carListener;
  std::shared_ptr<WalkListener> m_walkListener;

  std::int64_t m_naviType = VexaNaviTypeNone;
  std::int64_t m_naviMode = VexaNaviModeNone;
  bool m_updateCameraInfo = true;
  bool m_recalculateForYaw = true;
  bool m_screenAlwaysBright = true;
  bool m_updateTrafficInfo = true;
  std::int64_t m_detectedMode = 0;
  bool m_recalculateForJam = true;

  Current m_internalNavi = Current::none;
  std::shared_ptr<VexaNavi> m_drivingNavi;
  std::shared_ptr<VexaNaviWalk> m_walkingNavi;
  std::shared_ptr<platform::ui::window> m_naviWindow;
  std::shared_ptr<VexaNaviViewController> m_naviViewController;
  std::shared_ptr<VexaNaviHUDViewController> m_HUDViewController;
  std::weak_ptr<VexaNaviView> m_naviView;
  std::weak_ptr<VexaNaviHUDViewUpdates> m_HUDView;
  std::optional<VexaNaviInfo> m_internalNaviInfo;
  std::optional<std::pair<std::vector<std::string>, std::vector<std::string>>> m_laneInfo;
  std::optional<platform::graphics::image> m_crossImage;
  int m_crossImageType = 1;
  std::unique_ptr<platform::location::location_manager> m_locationManager;
  VexaNaviGPSInfo m_gpsInfo;
  VexaNaviLocation m_naviLocation;
  std::optional<VexaNaviCarLocation> m_internalCarLocation;
  bool m_needUpdateNaviRoute = true;
  std::shared_ptr<VexaNaviRoute> m_currentNaviRoute;
  std::optional<std::vector<VexaNaviPoint>> m_wayPoints;
  std::int32_t m_routeRemainDistance = 2147483647;
  std::int32_t m_currentCameraIndex = 2147483647;
  std::int32_t m_currentSegmentNumber = 2147483647;
  bool m_originScreenAlwaysBright = false;
  std::int32_t m_emulatorSpeed = 60;
  std::int32_t m_timeOneWord = 250;
  bool m_isChangedNaviType = false;
};
