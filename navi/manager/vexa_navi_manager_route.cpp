// The manager's route requests, guidance control, read-outs and the summary
// of the selected route.

#include <algorithm>
#include <cstdint>
#include <utility>

#include "navi/manager/vexa_navi_manager.hpp"
#include "navi/manager/vexa_navi_manager_current.hpp"

namespace {

// The assistant action of a segment that ends at a way point.
constexpr int kWayPointAssistAction = 35;

// Engine strategy 5 is reported as 3 and every other value passes unchanged, so 4 stays 4. Two
// engine values therefore share one summary value, and the engine's own cannot be recovered from
// it.
std::int64_t RouteStrategyFromEngine(int strategy) { return strategy == 5 ? 3 : strategy; }

}  // namespace

// ---- route requests ----

bool VexaNaviManager::calculateDriveRouteWithEndPoints(const std::vector<VexaNaviPoint>& endPoints,
                                                       const std::vector<VexaNaviPoint>& wayPoints,
                                                       std::int64_t drivingStrategy) {
  // With no start point given, the route depends on the device's position, so a location manager
  // is required. This check and the way point check come before any change, so a refused request
  // leaves the type and the way points as they were.
  if (!m_locationManager) {
    performNoGPSPermissionDelegate();
    return false;
  }
  if (refusesTooManyWayPoints(wayPoints)) return false;
  setNaviType(VexaNaviTypeDrive);
  // Kept for more than this request: naviRoute() copies the way points into the summary and uses
  // their count to limit the indexes it collects.
  m_wayPoints = wayPoints;
  // The driving bridge is looked at only after the type is set. If there is none, the request
  // returns false.
  return m_drivingNavi && m_drivingNavi->calculateDriveRouteWithEndPoints(endPoints, *m_wayPoints, drivingStrategy);
}

bool VexaNaviManager::calculateDriveRouteWithStartPoints(const std::vector<VexaNaviPoint>& startPoints,
                                                         const std::vector<VexaNaviPoint>& endPoints,
                                                         const std::vector<VexaNaviPoint>& wayPoints,
                                                         std::int64_t drivingStrategy) {
  // The caller supplies the start, so no location manager is needed here, unlike in the variant
  // without start points.
  if (refusesTooManyWayPoints(wayPoints)) return false;
  setNaviType(VexaNaviTypeDrive);
  m_wayPoints = wayPoints;
  return m_drivingNavi &&
         m_drivingNavi->calculateDriveRouteWithStartPoints(startPoints, endPoints, *m_wayPoints, drivingStrategy);
}

bool VexaNaviManager::recalculateDriveRouteWithDrivingStrategy(std::int64_t drivingStrategy) {
  // The type is tested first, so a call during a walk returns false without a permission report.
  // The stored way points are left alone and remain those of the last drive request.
  if (m_naviType != VexaNaviTypeDrive) return false;
  if (!m_locationManager) {
    performNoGPSPermissionDelegate();
    return false;
  }
  return m_drivingNavi && m_drivingNavi->reCalculateDriveRouteWithDrivingStrategy(static_cast<int>(drivingStrategy));
}

bool VexaNaviManager::calculateWalkRouteWithEndPoints(const std::vector<VexaNaviPoint>& endPoints) {
  if (!m_locationManager) {
    performNoGPSPermissionDelegate();
    return false;
  }
  setNaviType(VexaNaviTypeWalk);
  // A walking request carries no way points. Those of an earlier drive are dropped, or naviRoute()
  // would put them into the walking summary.
  m_wayPoints.reset();
  return m_walkingNavi && m_walkingNavi->calculateWalkRouteWithEndPoints(endPoints);
}

bool VexaNaviManager::calculateWalkRouteWithStartPoints(const std::vector<VexaNaviPoint>& startPoints,
                                                        const std::vector<VexaNaviPoint>& endPoints) {
  setNaviType(VexaNaviTypeWalk);
  m_wayPoints.reset();
  return m_walkingNavi && m_walkingNavi->calculateWalkRouteWithStartPoints(startPoints, endPoints);
}

bool VexaNaviManager::recalculateWalkRoute() {
  if (m_naviType != VexaNaviTypeWalk) return false;
  if (!m_locationManager) {
    performNoGPSPermissionDelegate();
    return false;
  }
  m_wayPoints.reset();
  return m_walkingNavi && m_walkingNavi->reCalculateWalkRoute();
}

// ---- guidance ----

bool VexaNaviManager::startGPSNavi() {
  const bool started = onCurrent(false, [](auto& bridge) { return bridge.startGPSNavi(); });
  // Starting again while already in GPS mode still returns the engine's answer but does not repeat
  // the steps below, so the delegate is told once per change of mode.
  if (started && m_naviMode != VexaNaviModeGPS) {
    // The mode changes before the replay and the delegate call, so both already see GPS mode.
    setNaviMode(VexaNaviModeGPS);
    m_application->setIdleTimerDisabled(m_screenAlwaysBright);
    // A location that is already known is replayed, so the display need not wait for the next one.
    if (m_internalCarLocation) onCarLocationChangeToLocation(*m_internalCarLocation);
    performDidStartNaviDelegateWithNaviType(VexaNaviModeGPS);
  }
  return started;
}

bool VexaNaviManager::startEmulatorNavi() {
  const bool started = onCurrent(false, [](auto& bridge) { return bridge.startEmulatorNavi(); });
  // The same steps as for GPS, but without a location replay, because in the emulator the car's
  // position is taken from the guidance records.
  if (started && m_naviMode != VexaNaviModeEmulator) {
    setNaviMode(VexaNaviModeEmulator);
    m_application->setIdleTimerDisabled(m_screenAlwaysBright);
    performDidStartNaviDelegateWithNaviType(VexaNaviModeEmulator);
  }
  return started;
}

// The argument is a navigation mode, GPS or emulator, although the method's name speaks of a type.
// The map moves to the start of the route, or gets an empty point if there is no route, before the
// delegate is called.
void VexaNaviManager::performDidStartNaviDelegateWithNaviType(std::int64_t mode) {
  if (const auto view = m_naviView.lock()) {
    const std::shared_ptr<VexaNaviRoute> route = naviRoute();
    view->VexaNaviViewUpdateInternalMapViewToNaviModeWithPoint(route ? route->routeStartPoint() : std::nullopt);
  }
  if (const auto delegate = m_delegate.get()) delegate->didStartNavi(*this, static_cast<int>(mode));
}

void VexaNaviManager::stopNavi() {
  // The manager's own state is cleared before the engine is stopped, so anything the engine
  // reports while stopping already meets the idle mode.
  setNaviMode(VexaNaviModeNone);
  resetCurrentPorperties();
  restoreIdleTimer();
  onCurrent([](auto& bridge) { bridge.stopNavi(); });
}

void VexaNaviManager::pauseNavi() {
  onCurrent([](auto& bridge) { bridge.pauseNavi(); });
}

void VexaNaviManager::resumeNavi() {
  onCurrent([](auto& bridge) { bridge.resumeNavi(); });
}

bool VexaNaviManager::readNaviInfoManual() {
  return onCurrent(false, [](auto& bridge) { return bridge.readNaviInfoManual(); });
}

bool VexaNaviManager::readTrafficInfoManualWithFrontDistance(std::int32_t distance) {
  if (m_naviType != VexaNaviTypeDrive || !m_drivingNavi) return false;
  return m_drivingNavi->readTrafficInfoManualWithFrontDistance(distance);
}

void VexaNaviManager::refreshTrafficStatusesManual() {
  if (m_naviType == VexaNaviTypeDrive && m_drivingNavi) m_drivingNavi->refreshTrafficStatusesManual();
}

std::optional<std::vector<VexaNaviTrafficStatus>> VexaNaviManager::getTrafficStatusesWithStartPosition(
    std::int32_t start, std::int32_t distance) {
  if (m_naviType != VexaNaviTypeDrive || !m_drivingNavi) return std::nullopt;
  // Negative arguments become 0, each on its own: start -20 with distance 500 asks for 0 and 500,
  // and the distance is not shortened by the 20.
  return m_drivingNavi->getTrafficStatusesWithStartPoint(start < 0 ? 0 : start, distance < 0 ? 0 : distance);
}

std::optional<std::vector<VexaNaviGuide>> VexaNaviManager::getNaviGuideList() {
  return onCurrent(std::optional<std::vector<VexaNaviGuide>>(), [](auto& bridge) { return bridge.getNaviGuideList(); });
}

// ---- route summary ----

std::shared_ptr<VexaNaviRoute> VexaNaviManager::naviRoute() {
  // The summary is cached. It is rebuilt when marked out of date or absent, so this is cheap to
  // call from view code in between.
  if (!m_needUpdateNaviRoute && m_currentNaviRoute) return m_currentNaviRoute;
  const int segments = onCurrent(0, [](auto& bridge) { return bridge.getSegmentNumber(); });
  // With no segments the cached summary is dropped too. As nothing is cached then, the next call
  // asks the engine again.
  if (segments < 1) {
    m_currentNaviRoute.reset();
    return nullptr;
  }
  std::int64_t toll = 0;
  std::int32_t lights = 0;
  std::vector<VexaNaviPoint> coordinates;
  std::vector<std::int64_t> wayIndexes;
  const std::size_t wayCount = m_wayPoints ? m_wayPoints->size() : 0;
  onCurrent([&](auto& bridge) {
    for (int s = 0; s < segments; ++s) {
      toll += bridge.getSegmentTollCostWithSegmentIndex(s);
      // Shapes are joined in segment order, which is why the first and last coordinates can serve
      // as the route's start and end. A segment without a shape adds nothing.
      if (const auto shape = bridge.getSegmentCoordinateArrayWithSegmentIndex(s)) {
        coordinates.insert(coordinates.end(), shape->begin(), shape->end());
      }
      const int links = bridge.getSegmentLinkNumberWithSegmentIndex(s);
      for (int l = 0; l < links; ++l) {
        if (bridge.getLinkIsHadTrafficLightsWithSegmentIndex(s, l)) ++lights;
      }
      // Reset for each segment, so that an action left from the one before cannot mark this one.
      int assist = 0;
      // Collects the segments that end at a way point, in travel order, and never more than were
      // requested. With two way points and action 35 on segments 3, 7 and 9, the result is 3 and
      // 7. With none requested it stays empty.
      if (bridge.getSegNaviActionWithSegmentIndex(s, nullptr, &assist) != 0 && assist == kWayPointAssistAction &&
          wayIndexes.size() < wayCount) {
        wayIndexes.push_back(s);
      }
    }
  });
  // An existing summary is refilled in place, so a caller that kept the pointer from an earlier
  // call sees the new values. Copy the object if the old ones are needed.
  if (!m_currentNaviRoute) m_currentNaviRoute = std::make_shared<VexaNaviRoute>();
  VexaNaviRoute& route = *m_currentNaviRoute;
  route.setWayPoints(m_wayPoints);
  route.setWayPointsIndexes(std::move(wayIndexes));
  route.setRouteStartPoint(coordinates.empty() ? std::nullopt : std::optional<VexaNaviPoint>(coordinates.front()));
  route.setRouteEndPoint(coordinates.empty() ? std::nullopt : std::optional<VexaNaviPoint>(coordinates.back()));
  route.setRouteSegmentCount(segments);
  route.setRouteTrafficLightCount(lights);
  route.setRouteLength(onCurrent(0, [](auto& bridge) { return bridge.getCurrentRouteLength(); }));
  route.setRouteTime(onCurrent(0, [](auto& bridge) { return bridge.getCurrentRouteTime(); }));
  // For a type that is neither drive nor walk, a reused summary keeps the strategy it had.
  if (m_naviType == VexaNaviTypeDrive) {
    route.setRouteStrategy(RouteStrategyFromEngine(m_drivingNavi ? m_drivingNavi->getCurrentRouteStrategy() : 0));
  } else if (m_naviType == VexaNaviTypeWalk) {
    route.setRouteStrategy(0);
  }
  // Summed in 64 bits and held inside the summary's 32-bit field.
  route.setRouteTollCost(static_cast<std::int32_t>(std::clamp<std::int64_t>(toll, INT32_MIN, INT32_MAX)));
  // The coordinates are moved away here, so the start and end points had to be read before. The
  // bounds are computed from the route's own copy and the centre from those bounds, which fixes
  // the order of these three lines.
  route.setRouteCoordinates(std::move(coordinates));
  route.setRouteBounds(calculatePointBoundsFromCoordiantes(route.routeCoordinates()));
  route.setRouteCenterPoint(calculateRouteCenterPointFromRouteBounds(route.routeBounds()));
  m_needUpdateNaviRoute = false;
  return m_currentNaviRoute;
}

std::optional<VexaNaviPointBounds> VexaNaviManager::calculatePointBoundsFromCoordiantes(
    const std::optional<std::vector<VexaNaviPoint>>& coordinates) {
  if (!coordinates || coordinates->empty()) return std::nullopt;
  // Both corners start from the first point, not from zero, which would stretch the box to
  // latitude and longitude 0. For (31.2, 121.4) and (31.0, 121.6) the corners become (31.2, 121.6)
  // and (31.0, 121.4).
  VexaNaviPoint northEast = coordinates->front(), southWest = coordinates->front();
  for (const VexaNaviPoint& p : *coordinates) {
    if (p.latitude() > northEast.latitude()) northEast.setLatitude(p.latitude());
    if (p.longitude() > northEast.longitude()) northEast.setLongitude(p.longitude());
    if (p.latitude() < southWest.latitude()) southWest.setLatitude(p.latitude());
    if (p.longitude() < southWest.longitude()) southWest.setLongitude(p.longitude());
  }
  return VexaNaviPointBounds::pointBoundsWithNorthEast(northEast, southWest);
}

std::optional<VexaNaviPoint> VexaNaviManager::calculateRouteCenterPointFromRouteBounds(
    const std::optional<VexaNaviPointBounds>& bounds) {
  if (!bounds || !bounds->northEast() || !bounds->southWest()) return std::nullopt;
  const VexaNaviPoint& ne = *bounds->northEast();
  const VexaNaviPoint& sw = *bounds->southWest();
  // This is the middle of the box, not a point on the route: corners (31.2, 121.6) and (31.0,
  // 121.4) give (31.1, 121.5).
  return VexaNaviPoint((sw.latitude() + ne.latitude()) * 0.5, (sw.longitude() + ne.longitude()) * 0.5);
}
