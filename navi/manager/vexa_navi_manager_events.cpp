// What the manager does with its engine's events: it keeps the last values,
// makes the follow-up decisions (select the first route, ask for a new
// route after leaving the route or before a jam, follow the matched route),
// updates the attached views and tells its delegate.

#include <algorithm>
#include <utility>

#include "navi/manager/vexa_navi_manager.hpp"
#include "navi/manager/vexa_navi_manager_current.hpp"

namespace {

// Type passed with the two texts the manager speaks on its own account, off route and jam; texts
// from the engine arrive in onGetNaviSoundString with a type of their own.
constexpr std::int32_t kSoundTypeManager = 1;
constexpr const char* kOffRouteText = "您已偏离路径，正在重新规划路径";
constexpr const char* kJamText = "前方道路拥堵，正在重新规划路径";
constexpr const char* kUnnamedRoad = "无名道路";

// An engine value held inside int32 (the manager keeps 32-bit positions).
std::int32_t Int32(std::int64_t value) {
  // Clamping comes before the cast so an oversized value sticks to the nearest limit and keeps its
  // sign: 3,000,000,000 becomes 2,147,483,647 instead of a negative distance or index.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

// ---- route results ----

void VexaNaviManager::onCalculateRouteSuccess() {
  m_needUpdateNaviRoute = true;
  resetCurrentPorperties();
  // The last record was the old route's: a view or head-up display attached
  // before the new route's first record is filled from the new route, not
  // from the end of the drive before it.
  m_internalNaviInfo.reset();
  // The lambda takes auto& because onCurrent instantiates it for the car and the walking bridge
  // alike, so a method called this way must exist on both. A missing bridge and an empty list both
  // skip the selection. Selecting comes before the view updates below, which ask the same bridge
  // for road names, icons and lengths.
  const auto ids = onCurrent(std::optional<std::vector<std::int64_t>>(), [](auto& b) { return b.getAllRouteID(); });
  if (ids && !ids->empty()) {
    const int first = static_cast<int>(ids->front());
    onCurrent([first](auto& b) { b.selectRouteWithRouteID(first); });
  }
  updateVexaNaviViewControllerForFirstTime();
  updateVexaHUDViewControllerForFirstTime();
  // Cleared on success and on failure alike, so a change of type affects only the one calculation
  // that followed it.
  m_isChangedNaviType = false;
  if (const auto delegate = m_delegate.get()) delegate->onCalculateRouteSuccess(*this);
}

// A failure takes one of two ways. If the navigation type had just been changed, mode, running
// values and view are reset here one by one; otherwise stopNavi() does the ending. The flag that
// decides this is cleared only after it has been read, and the delegate hears of the error last,
// when the manager's state is already settled.
void VexaNaviManager::onCalculateRouteFailure(const navi::Error& error) {
  m_needUpdateNaviRoute = true;
  if (m_isChangedNaviType) {
    setNaviMode(VexaNaviModeNone);
    resetCurrentPorperties();
    resetInternalNaviView();
  } else {
    stopNavi();
  }
  m_isChangedNaviType = false;
  if (const auto delegate = m_delegate.get()) delegate->onCalculateRouteFailure(*this, error);
}

// ---- route changes ----

void VexaNaviManager::onOffRoute() {
  playSound(kOffRouteText, kSoundTypeManager);
  if (const auto delegate = m_delegate.get()) delegate->needRecalculateRouteForYaw(*this);
  // The setting holds back only the automatic request. The spoken text and the delegate's call
  // have already gone out, so a host that turned it off can still start its own reroute from
  // needRecalculateRouteForYaw.
  if (!m_recalculateForYaw) return;
  if (m_naviType == VexaNaviTypeDrive) {
    recalculateDriveRouteWithDrivingStrategy(-1);
  } else if (m_naviType == VexaNaviTypeWalk) {
    recalculateWalkRoute();
  }
  m_needUpdateNaviRoute = true;
}

// Unlike leaving the route, this asks for no new calculation: it switches the car bridge to a
// route that already has an ID, selects it and refreshes the views. With routeID 0 or below, or
// without a car bridge, the text is spoken and, if the setting is on, the route is marked for
// update, but nothing is switched.
void VexaNaviManager::onJamToRerouteWithRouteID(int routeID, int preserveParam) {
  playSound(kJamText, kSoundTypeManager);
  if (!m_recalculateForJam) return;
  m_needUpdateNaviRoute = true;
  if (routeID <= 0 || !m_drivingNavi) return;
  m_drivingNavi->switchNaviRouteWithRouteID(routeID, preserveParam);
  m_drivingNavi->selectRouteWithRouteID(routeID);
  afterRouteChange();
}

// The answer says whether the bridge accepted the move. On false nothing is selected and nothing
// is posted. On true the caller gets its answer before the views have followed, since that part
// runs later from the main queue.
bool VexaNaviManager::onMatchRouteChangedToRouteID(int routeID) {
  // Engine thread: only the car bridge is touched here; the rest waits for
  // the main queue.
  if (!m_drivingNavi || !m_drivingNavi->moveToRouteWithRouteID(routeID)) return false;
  m_drivingNavi->selectRouteWithRouteID(routeID);
  // The task holds the manager weakly, so a waiting task neither prolongs its life nor touches it
  // once destroyed. This needs the manager to be owned by a shared_ptr; otherwise the weak pointer
  // is empty and the follow-up never runs.
  m_mainQueue->post([weak = weak_from_this()] {
    if (const auto manager = weak.lock()) {
      manager->m_needUpdateNaviRoute = true;
      manager->afterRouteChange();
    }
  });
  return true;
}

// Common ending of a switch to another existing route. The reset comes first because the traffic
// bar's position is computed from the remaining distance, and the old route's value would place
// the marker wrongly. The route is then drawn plain, and the traffic bar step draws it in colours
// for a car when the traffic layer is shown.
void VexaNaviManager::afterRouteChange() {
  resetCurrentPorperties();
  updateRoutePolylineAndRouteAnnotatons();
  hideRouteChangeViews();
  updateNaviViewTrafficStatusesBar();
}

void VexaNaviManager::onRouteDestory() {
  m_needUpdateNaviRoute = true;
  resetCurrentPorperties();
}

// ---- guidance ----

void VexaNaviManager::onUpdateNaviInfo(const VexaNaviInfo& info) {
  setInternalNaviInfo(info);
  // The optional holds a value here on both ways through setInternalNaviInfo: either it returned
  // early because the stored record itself was passed in, or it has just assigned one. From here
  // on the completed record is used, not the engine's.
  const VexaNaviInfo& stored = *m_internalNaviInfo;
  // Must be updated before the traffic bar position below, which reads this member and not the
  // record.
  m_routeRemainDistance = Int32(stored.routeRemainDistance());
  // The view is touched only when the index moves: after camera 2, a further record with 2 changes
  // nothing and one with 3 updates the annotations. The segment index below works the same way for
  // the turn arrow.
  if (const std::int32_t camera = Int32(stored.cameraIndex()); camera != m_currentCameraIndex) {
    m_currentCameraIndex = camera;
    updateCameraAnnotationsWithCurrentCameraIndex(camera);
  }
  if (const std::int32_t segment = Int32(stored.currentSegmentIndex()); segment != m_currentSegmentNumber) {
    m_currentSegmentNumber = segment;
    updateTurnArrowCoordinatesWithCurrentSegmentIndex(segment);
  }
  if (const auto view = m_naviView.lock()) {
    updateNaviViewTrafficStatusesBarPositionPercent();
    view->VexaNaviViewUpdateUIWithNaviInfo(stored);
  }
  if (const auto hud = m_HUDView.lock()) hud->updateHUDViewWithNaviInfo(stored);
  if (const auto delegate = m_delegate.get()) delegate->didUpdateNaviInfo(*this, stored);
}

void VexaNaviManager::setInternalNaviInfo(const VexaNaviInfo& info) {
  // A replay hands the stored snapshot back: nothing to complete.
  if (m_internalNaviInfo && &info == &*m_internalNaviInfo) return;
  VexaNaviInfo completed = info;
  if (m_naviType == VexaNaviTypeDrive) {
    if (m_drivingNavi) {
      // If the bridge has no camera at this index, the coordinate stays as the record brought it.
      if (const auto camera = m_drivingNavi->getCameraAtIndex(Int32(info.cameraIndex()))) {
        completed.setCameraCoordinate(camera->coordinate());
      }
    }
  } else if (m_naviType == VexaNaviTypeWalk) {
    // On foot these three values are overwritten whatever the engine sent, so the views and the
    // delegate never receive its camera or service area figures.
    completed.setCameraDistance(-1);
    completed.setCameraType(-1);
    completed.setServiceAreaDistance(-1);
  }
  m_internalNaviInfo = std::move(completed);
}

void VexaNaviManager::onCarLocationChangeToLocation(const VexaNaviCarLocation& location) {
  m_internalCarLocation = location;
  // The time is the moment the event is handled, by the system clock, not a time taken from the
  // engine's location. All fields are filled before the object goes to the delegate; the view gets
  // the engine's location instead.
  m_naviLocation.setTimestamp(std::chrono::system_clock::now());
  m_naviLocation.setCoordinate(location.coordinate());
  m_naviLocation.setSpeed(location.speed());
  m_naviLocation.setHeading(location.direction());
  m_naviLocation.setIsMatchNaviPath(location.isMatchNaviPath());
  if (const auto view = m_naviView.lock()) view->VexaNaviViewUpdateUIWithCarLocation(location);
  if (const auto delegate = m_delegate.get()) delegate->didUpdateNaviLocation(*this, m_naviLocation);
}

void VexaNaviManager::onEndEmulatorNavi() {
  setNaviMode(VexaNaviModeNone);
  resetCurrentPorperties();
  // Runs after the reset, so the position marker returns to the start of the bar.
  updateNaviViewTrafficStatusesBar();
  restoreIdleTimer();
  if (const auto delegate = m_delegate.get()) delegate->didEndEmulatorNavi(*this);
}

void VexaNaviManager::onUpdateTrafficStatusesBar() {
  updateNaviViewTrafficStatusesBar();
  // The route drawn again in its new colours took the turn arrow with it:
  // it goes back on top at the segment the car is in.
  if (m_naviType == VexaNaviTypeDrive) {
    // With the traffic layer off updateRainbowPolylineRoute draws nothing, so the arrow was not
    // disturbed and needs no redraw.
    if (const auto view = m_naviView.lock(); view && view->showTrafficLayer()) {
      updateTurnArrowCoordinatesWithCurrentSegmentIndex(m_currentSegmentNumber);
    }
  }
  if (const auto delegate = m_delegate.get()) delegate->didUpdateTrafficStatuses(*this);
}

void VexaNaviManager::onArrivedDestination() {
  // In simulation the route stays drawn. After a real drive nothing of it
  // stays: neither the view's route, panels and badges nor the head-up
  // display's last manoeuvre and speed limit.
  if (m_naviMode == VexaNaviModeGPS) {
    resetInternalNaviView();
    if (const auto hud = m_HUDView.lock()) hud->resetHUDView();
  }
  // Has to follow the test above, which still needs the mode the drive was made in.
  setNaviMode(VexaNaviModeNone);
  resetCurrentPorperties();
  restoreIdleTimer();
  if (const auto delegate = m_delegate.get()) delegate->onArrivedDestination(*this);
}

void VexaNaviManager::onArrivedWayPoint(int index) {
  if (const auto delegate = m_delegate.get()) delegate->onArrivedWayPoint(*this, index);
}

// ---- voice, junction pictures and lanes ----

void VexaNaviManager::onGetNaviSoundString(const std::string& text, int type) { playSound(text, type); }

// The manager produces no sound itself: engine texts and its own go through here to the delegate,
// and without a delegate they are dropped.
void VexaNaviManager::playSound(const std::string& text, int type) {
  if (const auto delegate = m_delegate.get()) delegate->playNaviSoundString(*this, text, type);
}

void VexaNaviManager::setCrossImage(const std::optional<platform::graphics::image>& image, int imageType) {
  // Stored before the view is looked up, so the latest picture is kept even while no view is
  // attached. An empty image withdraws the previous one. Lanes are handled the same way in
  // setLaneInfo.
  m_crossImage = image;
  m_crossImageType = imageType;
  const auto view = m_naviView.lock();
  if (!view) return;
  if (m_crossImage) {
    view->VexaNaviViewShowCrossImageViewWithCrossImageOfType(*m_crossImage, m_crossImageType);
  } else {
    view->VexaNaviViewHideCrossImageView();
  }
}

void VexaNaviManager::setLaneInfo(
    const std::optional<std::pair<std::vector<std::string>, std::vector<std::string>>>& lanes) {
  m_laneInfo = lanes;
  const auto view = m_naviView.lock();
  if (!view) return;
  if (m_laneInfo) {
    view->VexaNaviViewShowLaneInfoViewWithBackInfo(m_laneInfo->first, m_laneInfo->second);
  } else {
    view->VexaNaviViewHideLaneInfoView();
  }
}

// ---- view updates ----

void VexaNaviManager::updateVexaNaviViewControllerForFirstTime() {
  if (const auto view = m_naviView.lock()) {
    const auto road = onCurrent(std::optional<std::string>(), [](auto& b) { return b.getLinkRoadNameWithSegmentIndex(0, 0); });
    VexaNaviInfo first;
    first.setIconType(onCurrent(0, [](auto& b) { return b.getSegmentTurnIconWithSegmentIndex(0); }));
    first.setSegmentRemainDistance(onCurrent(0, [](auto& b) { return b.getSegmentLengthWithSegmentIndex(0); }));
    // At the start the current road is given as unnamed, and the name of the first link of segment
    // 0 goes in as the next road. If the bridge has no name for it, the same placeholder is used.
    first.setCurrentRoadName(std::string(kUnnamedRoad));
    first.setNextRoadName(road.value_or(kUnnamedRoad));
    if (const auto route = naviRoute()) {
      first.setRouteRemainDistance(route->routeLength());
      first.setRouteRemainTime(route->routeTime());
    }
    view->VexaNaviViewUpdateTopIndicatorViewWithNaviInfo(first);
    // Lanes and a junction picture belong to the route they came with: a
    // new one (a reroute too) starts without them, and the engine, which
    // starts its own junction state afresh, never withdraws the old ones.
    view->VexaNaviViewHideLaneInfoView();
    view->VexaNaviViewHideCrossImageView();
  }
  // Outside the view's block on purpose: the old route's lanes and picture must be forgotten even
  // when no view is attached. The updates that follow each look up the view themselves and do
  // nothing without one.
  m_laneInfo.reset();
  m_crossImage.reset();
  updateRoutePolylineAndRouteAnnotatons();
  updateTurnArrowCoordinatesWithCurrentSegmentIndex(0);
  updateCameraAnnotationsWithCurrentCameraIndex(0);
  updateNaviViewTrafficStatusesBar();
}

void VexaNaviManager::updateVexaHUDViewControllerForFirstTime() {
  const auto hud = m_HUDView.lock();
  if (!hud) return;
  const auto road = onCurrent(std::optional<std::string>(), [](auto& b) { return b.getLinkRoadNameWithSegmentIndex(0, 0); });
  hud->updateHUDWithRoadName(road.value_or(kUnnamedRoad));
  hud->updateHUDViewWithIconType(onCurrent(0, [](auto& b) { return b.getSegmentTurnIconWithSegmentIndex(0); }),
                                 onCurrent(0, [](auto& b) { return b.getSegmentLengthWithSegmentIndex(0); }));
  const auto route = naviRoute();
  // Without a route the display shows zeros instead of keeping the previous route's distance and
  // time.
  hud->updateHUDViewWithRemainDistance(route ? route->routeLength() : 0, route ? route->routeTime() : 0);
  // The speed limit was a camera's on the route before; the new route's
  // records bring their own.
  hud->HUDViewHideSpeedView();
}

void VexaNaviManager::updateRoutePolylineAndRouteAnnotatons() {
  const auto view = m_naviView.lock();
  if (!view) return;
  const auto route = naviRoute();
  if (!route) return;
  view->VexaNaviViewShowRouteWithCoordianteArray(route->routeCoordinates().value_or(std::vector<VexaNaviPoint>()));
  // Both ends are optional and dereferenced in the call, so the markers, way points included, are
  // drawn only when both are known.
  if (route->routeStartPoint() && route->routeEndPoint()) {
    view->VexaNaviViewShowRouteStartPoint(*route->routeStartPoint(), *route->routeEndPoint(), route->wayPoints());
  }
}

void VexaNaviManager::updateRainbowPolylineRoute() {
  if (m_naviType != VexaNaviTypeDrive) return;
  const auto view = m_naviView.lock();
  if (!view || !view->showTrafficLayer()) return;
  const auto route = naviRoute();
  if (!route) return;
  auto statuses = getTrafficStatusesWithStartPosition(0, route->routeLength());
  // Without traffic data one stretch of status 0 covers the whole route: for a length of 8,000 the
  // list is a single entry of 8,000, so the line is still drawn end to end.
  if (!statuses) {
    VexaNaviTrafficStatus whole;
    whole.setStatus(0);
    whole.setLength(route->routeLength());
    statuses = std::vector<VexaNaviTrafficStatus>{whole};
  }
  view->VexaNaviViewShowRouteWithCoordianteArray(route->routeCoordinates().value_or(std::vector<VexaNaviPoint>()), *statuses);
}

void VexaNaviManager::resetInternalNaviView() {
  const auto view = m_naviView.lock();
  if (!view) return;
  view->VexaNaviViewHideAllRoutePolylines();
  view->VexaNaviViewHideAllRoutePointAnnotations();
  view->VexaNaviViewHideTurnArrowPolyline();
  view->VexaNaviViewHideCrossImageView();
  view->VexaNaviViewHideCamera();
  view->VexaNaviViewHideLaneInfoView();
  view->VexaNaviViewUpdateTopIndicatorViewWithNaviInfo(std::nullopt);
}

// Smaller than resetInternalNaviView: the route lines and point markers stay, because
// afterRouteChange has just drawn them for the new route.
void VexaNaviManager::hideRouteChangeViews() {
  const auto view = m_naviView.lock();
  if (!view) return;
  view->VexaNaviViewHideTurnArrowPolyline();
  view->VexaNaviViewHideCrossImageView();
  view->VexaNaviViewHideCamera();
  view->VexaNaviViewHideLaneInfoView();
}

void VexaNaviManager::updateCameraAnnotationsWithCurrentCameraIndex(std::int32_t index) {
  const auto view = m_naviView.lock();
  if (m_naviType != VexaNaviTypeDrive) {
    if (view) view->VexaNaviViewHideCamera();
    return;
  }
  if (!view || !view->showCamera() || !m_drivingNavi) return;
  const auto cameras = m_drivingNavi->getAllCamera();
  const std::int64_t count = cameras ? static_cast<std::int64_t>(cameras->size()) : 0;
  // Also covers an empty or missing camera list, where count is 0 and every index is out of range.
  if (index < 0 || index >= count) {
    view->VexaNaviViewHideCamera();
    return;
  }
  // At most two cameras are shown, the current one and the next. Of five cameras, index 3 shows 3
  // and 4, while index 4 shows only itself.
  std::vector<VexaNaviCameraInfo> shown{(*cameras)[std::size_t(index)]};
  if (index + 1 < count) shown.push_back((*cameras)[std::size_t(index) + 1]);
  view->VexaNaviViewShowCameraWithCameraArray(shown);
}

void VexaNaviManager::updateTurnArrowCoordinatesWithCurrentSegmentIndex(std::int32_t index) {
  const auto view = m_naviView.lock();
  if (!view || !view->showTurnArrow()) return;
  const int segments = onCurrent(0, [](auto& b) { return b.getSegmentNumber(); });
  // The arrow joins a segment to the one after it, so the last segment has none: of four segments,
  // 0 to 2 can have an arrow and 3 hides it. Without a current bridge the count is 0 and the arrow
  // is hidden too.
  if (index >= 0 && index < segments - 1) {
    const auto current = onCurrent(std::optional<std::vector<VexaNaviPoint>>(),
                                   [index](auto& b) { return b.getSegmentCoordinateArrayWithSegmentIndex(index); });
    const auto next = onCurrent(std::optional<std::vector<VexaNaviPoint>>(),
                                [index](auto& b) { return b.getSegmentCoordinateArrayWithSegmentIndex(index + 1); });
    if (current && next && !current->empty() && !next->empty()) {
      view->VexaNaviViewUpdateTurnArrowPolylineWithCurrentSegCoor(*current, *next);
      return;
    }
  }
  view->VexaNaviViewHideTurnArrowPolyline();
}

void VexaNaviManager::updateNaviViewTrafficStatusesBar() {
  if (m_naviType != VexaNaviTypeDrive || !m_drivingNavi) return;
  const auto view = m_naviView.lock();
  if (!view) return;
  // Does nothing when the traffic layer is off; the bar below is filled regardless.
  updateRainbowPolylineRoute();
  const auto route = naviRoute();
  const std::int32_t length = route ? std::max(route->routeLength(), 0) : 0;
  view->VexaNaviViewUpdateTrafficBarViewWithTrafficStatuses(m_drivingNavi->getTrafficStatusesWithStartPoint(0, length));
  updateNaviViewTrafficStatusesBarPositionPercent();
}

void VexaNaviManager::updateNaviViewTrafficStatusesBarPositionPercent() {
  if (m_naviType != VexaNaviTypeDrive) return;
  const auto view = m_naviView.lock();
  if (!view) return;
  const auto route = naviRoute();
  const std::int32_t length = route ? std::max(route->routeLength(), 0) : 0;
  // Covers a missing route as well as an empty one, and keeps the division below from dividing by
  // zero.
  if (length == 0) {
    view->VexaNaviViewUpdateTrafficBarViewWithPositionPercent(0);
    return;
  }
  // In 64 bits: after a reset the remaining distance is the largest int32.
  const std::int64_t driven = std::max<std::int64_t>(std::int64_t(length) - m_routeRemainDistance, 0);
  // A fraction, not a figure out of 100: with a length of 10,000 and 2,500 remaining, 7,500 are
  // driven and the result is 0.75. A remaining distance above the length, as after a reset, was
  // raised from negative to 0 above. The casts matter, since an integer division would give 0
  // until the very end.
  view->VexaNaviViewUpdateTrafficBarViewWithPositionPercent(double(driven) / double(length));
}
