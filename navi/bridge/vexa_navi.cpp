/*
 * Stands between the host and the driving engine. Commands and queries go down through m_itbt:
 * each one that needs the engine tests the pointer first, gives a fixed answer without it, and
 * copies results into plain values. Events come up through the FrameForRAZ_ methods, which copy
 * the engine's data and post a task to the main queue, where the delegate is called; two of them
 * ask the delegate directly because the engine waits for the answer. create() starts the engine
 * before it sets m_itbt, and both the handle and the destructor clear the pointer before releasing
 * the engine.
 */
#include "navi/bridge/vexa_navi.hpp"

#include "raz/core/facade/host_route_records.hpp"
#include "raz/guidance/camera_info.hpp"
#include "raz/guidance/navi_guide.hpp"
#include "raz/guidance/navi_static_info.hpp"
#include "raz/traffic/itmc.hpp"

namespace navi {

// Copies the whole record, texts included, so the result does not depend on the engine's memory.
// PointFromEngine takes longitude before latitude; both are plain numbers, so the compiler would
// not notice a swap.
VexaNaviInfo NaviInfoFrom(const tag_DGNaviInfo& info) {
  VexaNaviInfo out;
  out.setNaviMode(info.naviMode);
  out.setCurrentRoadName(TextFromUtf16(info.currentRoadName, info.currentRoadNameLength));
  out.setNextRoadName(TextFromUtf16(info.nextRoadName, info.nextRoadNameLength));
  out.setServiceAreaDistance(info.serviceAreaDistance);
  out.setRestAreaType(info.restAreaType);
  out.setCameraDistance(info.cameraDistance);
  out.setCameraType(info.cameraType);
  out.setCameraLimitSpeed(info.cameraLimitSpeed);
  out.setCameraIndex(info.cameraIndex);
  out.setIconType(info.iconType);
  out.setRouteRemainDistance(info.routeRemainDistance);
  out.setRouteRemainTime(info.routeRemainTime);
  out.setSegmentRemainDistance(info.segmentRemainDistance);
  out.setSegmentRemainTime(info.segmentRemainTime);
  out.setCarDirection(info.carDirection);
  out.setCarCoordinate(PointFromEngine(info.longitude, info.latitude));
  out.setLimitedSpeed(info.limitedSpeed);
  out.setCurrentSegmentIndex(info.currentSegmentIndex);
  out.setCurrentLinkNumber(info.currentLinkNumber);
  out.setCurrentPointNumber(info.currentPointNumber);
  return out;
}

}  // namespace navi

namespace {

// Shared by getCameraAtIndex and getAllCamera, so both describe a camera in the same way.
VexaNaviCameraInfo CameraFrom(const tag_CameraInfo& record) {
  VexaNaviCameraInfo camera;
  camera.setCameraType(record.cameraType);
  camera.setCameraSpeed(record.cameraSpeed);
  camera.setCoordinate(navi::PointFromEngine(record.longitude, record.latitude));
  return camera;
}

// Text of a UTF-16 buffer the engine owns, or nothing.
std::optional<std::string> EngineText(const char16_t* text, int length) {
  return navi::TextFromUtf16(text, length);
}

}  // namespace

// Does not start the engine: weak_from_this() is still empty during construction, and post() would
// drop any event raised then. create() starts it once a shared_ptr owns the bridge.
VexaNavi::VexaNavi(const navi::VexaNaviBridgeSettings& settings)
    : VexaNaviCarBridgeBase(settings.requests),
      m_mainQueue(settings.mainQueue ? settings.mainQueue : &platform::dispatch::main_queue::shared()) {}

std::shared_ptr<VexaNavi> VexaNavi::create(navi::VexaNaviBridgeSettings settings) {
  std::shared_ptr<VexaNavi> bridge(new VexaNavi(settings));
  if (!bridge->startEngine(settings)) {
    // Released here and now, even if an event of the failed start still
    // holds the bridge on the main queue.
    bridge->releaseEngine();
    return nullptr;
  }
  // Set only after a successful start, as the commands and queries take a non-null pointer to mean
  // a usable engine.
  bridge->m_itbt = bridge->engine();
  // The pointer is cleared before the release. A queued task can keep the bridge alive beyond this
  // point, and a call made on it then gets the no-engine answer instead of reaching a released
  // engine.
  return navi::BridgeHandle(std::move(bridge), [](VexaNavi& b) {
    b.m_itbt = nullptr;
    b.releaseEngine();
  });
}

// Repeats the release that create() already does after a failed start, so releaseEngine has to
// bear being called a second time.
VexaNavi::~VexaNavi() {
  m_itbt = nullptr;
  releaseEngine();
}

// ---- route requests ----

bool VexaNavi::calculateDriveRouteWithEndPoints(const std::vector<VexaNaviPoint>& endPoints,
                                                const std::vector<VexaNaviPoint>& wayPoints,
                                                std::int64_t drivingStrategy) {
  // Without an end point there is nothing to route to, so the engine is not asked.
  if (endPoints.empty() || m_itbt == nullptr) return false;
  std::vector<double> ends = navi::PairsFromPoints(endPoints);
  std::vector<double> ways = navi::PairsFromPoints(wayPoints);
  // The counts are in points, while the arrays hold two doubles for each: three way points are
  // passed as 3 with six doubles. No way points go down as 0 and a null pointer. The result only
  // says whether the engine's call answered nonzero; the outcome of the route comes through
  // FrameForRAZ_SetRouteRequestState.
  return m_itbt->RequestRoute(static_cast<int>(drivingStrategy), 0, static_cast<int>(endPoints.size()), ends.data(),
                              static_cast<int>(wayPoints.size()), ways.empty() ? nullptr : ways.data()) != 0;
}

bool VexaNavi::calculateDriveRouteWithStartPoints(const std::vector<VexaNaviPoint>& startPoints,
                                                  const std::vector<VexaNaviPoint>& endPoints,
                                                  const std::vector<VexaNaviPoint>& wayPoints,
                                                  std::int64_t drivingStrategy) {
  // Start and end points are both required; the way points alone may be empty.
  if (startPoints.empty() || endPoints.empty() || m_itbt == nullptr) return false;
  std::vector<double> starts = navi::PairsFromPoints(startPoints);
  std::vector<double> ends = navi::PairsFromPoints(endPoints);
  std::vector<double> ways = navi::PairsFromPoints(wayPoints);
  return m_itbt->RequestRouteWithStart(static_cast<int>(drivingStrategy), 0, static_cast<int>(startPoints.size()),
                                       starts.data(), static_cast<int>(endPoints.size()), ends.data(),
                                       static_cast<int>(wayPoints.size()), ways.empty() ? nullptr : ways.data()) != 0;
}

bool VexaNavi::reCalculateDriveRouteWithDrivingStrategy(int drivingStrategy) {
  return m_itbt && m_itbt->Reroute(drivingStrategy, 0) != 0;
}

std::optional<VexaNaviCameraInfo> VexaNavi::getCameraAtIndex(int index) {
  if (index < 0 || m_itbt == nullptr) return std::nullopt;
  int count = 0;
  // The index can be checked only after the list is fetched, as the count comes with it. With
  // three cameras, index 2 is the last that answers and 3 gives nothing. The count starts at 0, so
  // an engine that leaves it alone also yields nothing.
  const tag_CameraInfo* cameras = m_itbt->GetAllCamera(count, -1);
  if (cameras == nullptr || index >= count) return std::nullopt;
  return CameraFrom(cameras[index]);
}

void VexaNavi::setDetectedMode(int mode) {
  if (m_itbt) m_itbt->SetDetectedMode(mode);
}

// ---- shared commands and queries ----

void VexaNavi::cancelAllRequest() { requests().manager()->cancelAllOperations(); }

std::string VexaNavi::getVersion() {
  // A missing engine and a null text both end as "", since building a std::string from a null
  // pointer is undefined.
  const char* version = m_itbt ? m_itbt->GetVersion() : nullptr;
  return version ? version : "";
}

std::optional<std::vector<std::int64_t>> VexaNavi::getAllRouteID() {
  if (m_itbt == nullptr) return std::nullopt;
  int count = 0;
  const int* ids = m_itbt->GetAllRouteID(count);
  // No routes is reported as nothing, not as an empty list, so a list that is returned has at
  // least one ID. The other list queries keep the same rule.
  if (ids == nullptr || count < 1) return std::nullopt;
  return std::vector<std::int64_t>(ids, ids + count);
}

bool VexaNavi::selectRouteWithRouteID(int routeID) { return m_itbt && m_itbt->SelectRoute(routeID) != 0; }
// This and the int queries that follow answer -1 without an engine and otherwise pass the engine's
// number on unchanged, whatever it is.
int VexaNavi::getCurrentRouteLength() { return m_itbt ? m_itbt->GetRouteLength(-1) : -1; }
int VexaNavi::getCurrentRouteTime() { return m_itbt ? m_itbt->GetRouteTime(-1) : -1; }
int VexaNavi::getCurrentRouteStrategy() { return m_itbt ? m_itbt->GetRouteStrategy(-1) : -1; }
int VexaNavi::getSegmentNumber() { return m_itbt ? m_itbt->GetSegNum(-1) : -1; }
int VexaNavi::getSegmentLengthWithSegmentIndex(int s) { return m_itbt ? m_itbt->GetSegLength(s, -1) : -1; }
int VexaNavi::getSegmentTimeWithSegmentIndex(int s) { return m_itbt ? m_itbt->GetSegTime(s, -1) : -1; }
int VexaNavi::getSegmentTurnIconWithSegmentIndex(int s) { return m_itbt ? m_itbt->GetSegTurnIcon(s, -1) : -1; }
int VexaNavi::getSegmentLinkNumberWithSegmentIndex(int s) { return m_itbt ? m_itbt->GetSegLinkNum(s, -1) : -1; }
int VexaNavi::gGetSegmentChargeLengthWithSegmentIndex(int s) {
  return m_itbt ? m_itbt->GetSegChargeLength(s, -1) : -1;
}
int VexaNavi::getSegmentTollCostWithSegmentIndex(int s) { return m_itbt ? m_itbt->GetSegTollCost(s, -1) : -1; }

std::optional<std::vector<VexaNaviPoint>> VexaNavi::getSegmentCoordinateArrayWithSegmentIndex(int segment) {
  if (m_itbt == nullptr) return std::nullopt;
  int count = 0;
  const double* pairs = m_itbt->GetSegCoor(segment, count, -1);
  // Pointer and count are not tested here as in the list queries; PointsFromPairs gets both and
  // decides whether there is an answer. The link variant below works the same way.
  return navi::PointsFromPairs(pairs, count);
}

// Returns 0 without an engine, not -1, which is also the engine's own answer for "no action". The
// outputs are written only for a nonzero result, so the caller's variables otherwise keep their
// old values; either pointer may be null if that part is not wanted.
int VexaNavi::getSegNaviActionWithSegmentIndex(int segment, int* mainAction, int* assitAction) {
  if (m_itbt == nullptr) return 0;
  int main = 0, assist = 0;
  const int result = m_itbt->GetSegNaviAction(segment, main, assist);
  if (result != 0) {
    if (mainAction) *mainAction = main;
    if (assitAction) *assitAction = assist;
  }
  return result;
}

std::optional<std::vector<VexaNaviPoint>> VexaNavi::getLinkCoordinateArrayWithSegmentIndex(int segment, int link) {
  if (m_itbt == nullptr) return std::nullopt;
  int count = 0;
  const double* pairs = m_itbt->GetLinkCoor(segment, link, count, -1);
  return navi::PointsFromPairs(pairs, count);
}

std::optional<std::string> VexaNavi::getLinkRoadNameWithSegmentIndex(int segment, int link) {
  if (m_itbt == nullptr) return std::nullopt;
  int length = 0;
  const char16_t* name = m_itbt->GetLinkRoadName(segment, link, length, -1);
  // The length is handed along with the pointer, so the end of the name does not rest on a
  // terminator.
  return EngineText(name, length);
}

int VexaNavi::getLinkLengthWithSegmentIndex(int s, int l) { return m_itbt ? m_itbt->GetLinkLength(s, l, -1) : -1; }
int VexaNavi::getLinkTimeWithSegmentIndex(int s, int l) { return m_itbt ? m_itbt->GetLinkTime(s, l, -1) : -1; }
std::int64_t VexaNavi::getLinkFormWayWithSegmentIndex(int s, int l) {
  return m_itbt ? m_itbt->GetLinkFormWay(s, l, -1) : -1;
}
std::int64_t VexaNavi::getLinkRoadClassWithSegmentIndex(int s, int l) {
  return m_itbt ? m_itbt->GetLinkRoadClass(s, l, -1) : -1;
}
std::int64_t VexaNavi::getLinkTypeWithSegmentIndex(int s, int l) { return m_itbt ? m_itbt->GetLinkType(s, l, -1) : -1; }
// A bool has no room for the -1 of the neighbouring queries; without an engine the answer is true.
bool VexaNavi::getLinkIsHadTrafficLightsWithSegmentIndex(int s, int l) {
  return m_itbt ? m_itbt->HaveTrafficLights(s, l, -1) != 0 : true;
}
int VexaNavi::getLinkIOFlagWithSegmentIndex(int s, int l) { return m_itbt ? m_itbt->GetLinkIOFlag(s, l, -1) : -1; }

std::optional<std::vector<VexaNaviGuide>> VexaNavi::getNaviGuideList() {
  if (m_itbt == nullptr) return std::nullopt;
  int count = 0;
  const tag_NaviGuide* list = m_itbt->GetNaviGuideList(count, -1);
  // The count is tested before reserve(): a negative one cast to size_t would become a huge number
  // and make reserve() throw.
  if (list == nullptr || count < 1) return std::nullopt;
  std::vector<VexaNaviGuide> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    VexaNaviGuide guide;
    guide.setName(EngineText(list[i].name, list[i].nameLength));
    guide.setLength(list[i].length);
    guide.setTime(list[i].time);
    guide.setIconType(list[i].iconType);
    guide.setCoordinate(navi::PointFromEngine(list[i].longitude, list[i].latitude));
    out.push_back(std::move(guide));
  }
  return out;
}

void VexaNavi::setEmulatorJump() {
  if (m_itbt) m_itbt->SetEmulatorJump();
}
void VexaNavi::setEmulatorNaviSpeed(int speed) {
  if (m_itbt) m_itbt->SetEmulatorSpeed(speed);
}
bool VexaNavi::startEmulatorNavi() { return m_itbt && m_itbt->StartEmulatorNavi() != 0; }
void VexaNavi::stopEmulatorNavi() {
  if (m_itbt) m_itbt->StopEmulatorNavi();
}
bool VexaNavi::startGPSNavi() { return m_itbt && m_itbt->StartGPSNavi() != 0; }
void VexaNavi::stopNavi() {
  if (m_itbt) m_itbt->StopNavi();
}
void VexaNavi::pauseNavi() {
  if (m_itbt) m_itbt->PauseNavi();
}
void VexaNavi::resumeNavi() {
  if (m_itbt) m_itbt->ResumeNavi();
}
void VexaNavi::setTimeForOneWord(int milliseconds) {
  if (m_itbt) m_itbt->SetTimeForOneWord(milliseconds);
}
bool VexaNavi::readNaviInfoManual() { return m_itbt && m_itbt->PlayNaviManual() != 0; }

// An absent coordinate is ignored without any sign to the caller. The engine takes the offset
// first, then longitude, then latitude.
void VexaNavi::setCarLocationWithCoordinate(const std::optional<VexaNaviPoint>& coordinate, int offset) {
  if (coordinate && m_itbt) m_itbt->SetCarLocation(offset, coordinate->longitude(), coordinate->latitude());
}

void VexaNavi::setGPSInfoWithLocation(const std::optional<VexaNaviGPSInfo>& info) {
  // The conversion decides whether the fix is usable; when it yields nothing, the engine is not
  // told at all. Otherwise the position, speed, course, time parts and accuracy go down in one
  // call.
  const std::optional<navi::GPSArguments> a = navi::GPSArgumentsFrom(info);
  if (!a || m_itbt == nullptr) return;
  m_itbt->SetGPSInfo(1, a->longitude, a->latitude, a->speedKmh, a->course, a->year, a->month, a->day, a->hour,
                     a->minute, a->second, 0, a->accuracy, 0);
}

// Some fields change their name on the way: initialRouteTime becomes the estimated time and
// wholeRouteDistance the estimated distance. The result is a snapshot, so ask again for newer
// figures.
std::optional<VexaNaviStaticInfo> VexaNavi::getNaviStaticInfo() {
  const tag_NaviStaticInfo* record = m_itbt ? m_itbt->GetNaviStaticInfo() : nullptr;
  if (record == nullptr) return std::nullopt;
  // The field after the start second is not handed on.
  VexaNaviStaticInfo out;
  out.setStartSecond(record->startSecond);
  out.setEstimateTime(record->initialRouteTime);
  out.setEstimateDistance(record->wholeRouteDistance);
  out.setDrivenTime(record->drivenTime);
  out.setDrivenDisance(record->drivenDistance);
  out.setAverageSpeed(record->averageSpeed);
  out.setHighestSpeed(record->highestSpeed);
  out.setOverspeedCount(record->overSpeedCount);
  out.setRerouteCount(record->rerouteCount);
  out.setBrakesCount(record->brakeCount);
  out.setSlowTime(record->slowTime);
  return out;
}

// ---- driving only ----

bool VexaNavi::switchNaviRouteWithRouteID(int routeID, int type) {
  return m_itbt && m_itbt->SwitchNaviRoute(routeID, type) != 0;
}
bool VexaNavi::moveToRouteWithRouteID(int routeID) { return m_itbt && m_itbt->MoveToRoute(routeID) != 0; }
void VexaNavi::switchParallelRoad() {
  if (m_itbt) m_itbt->SwitchParallelRoad();
}
void VexaNavi::setSilentRerouteStrategy(int strategy) {
  if (m_itbt) m_itbt->SetTMCRerouteStrategy(strategy);
}

std::optional<std::vector<VexaNaviGroupSegment>> VexaNavi::getGroupSegmentList() {
  if (m_itbt == nullptr) return std::nullopt;
  int count = 0;
  const tag_GroupSegment* list = m_itbt->GetGroupSegmentList(count, -1);
  // Leaves before the loop when the engine has no groups, which keeps list[i] and the cast in
  // reserve() valid.
  if (list == nullptr || count < 1) return std::nullopt;
  std::vector<VexaNaviGroupSegment> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const tag_GroupSegment& r = list[i];
    VexaNaviGroupSegment group;
    group.setGroupName(EngineText(r.name, r.nameLength));
    group.setSegmentCount(r.segmentCount);
    group.setStatus(r.status);
    group.setSpeed(r.speed);
    // The engine's integers are compared with zero, so 2 counts as true just as 1 does.
    group.setIsCrucial(r.crucial != 0);
    group.setIsArrivePass(r.arrivePass != 0);
    group.setStartSegmentID(r.startSegment);
    group.setDistance(r.distance);
    group.setToll(r.toll);
    out.push_back(std::move(group));
  }
  return out;
}

int VexaNavi::getLinkCityCodeWithSegmentIndex(int s, int l) { return m_itbt ? m_itbt->GetLinkCityCode(s, l, -1) : -1; }
bool VexaNavi::getLinkIsBranchedWithSegmentIndex(int s, int l) {
  return m_itbt ? m_itbt->GetLinkIsBranched(s, l, -1) != 0 : true;
}

std::optional<VexaNaviRoadStatus> VexaNavi::getLinkTrafficStatusWithSegmentIndex(int segment, int link) {
  if (m_itbt == nullptr) return std::nullopt;
  int speed = 0, status = 0, passTime = 0, length = 0;
  // A zero answer means the four outputs hold nothing to report, so they are dropped instead of
  // being returned as zeros.
  if (m_itbt->GetLinkTrafficStatus(segment, link, speed, status, passTime, length, -1) == 0) return std::nullopt;
  VexaNaviRoadStatus out;
  out.setSpeed(speed);
  out.setStatus(status);
  out.setPassTime(passTime);
  out.setLength(length);
  // The engine call above has no output for a delay.
  out.setDelayTime(0);
  return out;
}

bool VexaNavi::readTrafficInfoManualWithFrontDistance(int distance) {
  return m_itbt && m_itbt->PlayTrafficRadioManual(distance) != 0;
}
void VexaNavi::refreshTrafficStatusesManual() {
  if (m_itbt) m_itbt->ManualRefreshTMC();
}

std::optional<std::vector<VexaNaviTrafficStatus>> VexaNavi::getTrafficStatusesWithStartPoint(int start,
                                                                                             int distance) {
  if (m_itbt == nullptr) return std::nullopt;
  int count = 0;
  // The count comes back with the array, and its items are copied in order, so the first status
  // belongs to the stretch at the start position asked for.
  const TMCBarItem* items = m_itbt->CreateTMCBar(start, distance, count);
  if (items == nullptr || count < 1) return std::nullopt;
  std::vector<VexaNaviTrafficStatus> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    VexaNaviTrafficStatus status;
    status.setStatus(items[i].status);
    status.setLength(items[i].length);
    out.push_back(status);
  }
  return out;
}

void VexaNavi::openCamera() {
  if (m_itbt) m_itbt->OpenCamera();
}
void VexaNavi::closeCamera() {
  if (m_itbt) m_itbt->CloseCamera();
}

// Reads the same engine list as getCameraAtIndex: as long as that list has not changed, element i
// here is the camera that method gives for index i.
std::optional<std::vector<VexaNaviCameraInfo>> VexaNavi::getAllCamera() {
  if (m_itbt == nullptr) return std::nullopt;
  int count = 0;
  const tag_CameraInfo* cameras = m_itbt->GetAllCamera(count, -1);
  if (cameras == nullptr || count < 1) return std::nullopt;
  std::vector<VexaNaviCameraInfo> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(CameraFrom(cameras[i]));
  return out;
}

std::optional<std::vector<VexaNaviRestAreaInfo>> VexaNavi::getRestAreasWithMaxCount(int maxCount) {
  if (m_itbt) m_itbt->GetRestAreas(0, maxCount, -1);
  return std::nullopt;
}

// These switches, down to setClientNetType, go straight to the engine. Without one they do nothing
// and are not remembered, so a setting made then has to be made again.
void VexaNavi::openTMC() {
  if (m_itbt) m_itbt->OpenTMC();
}
void VexaNavi::closeTMC() {
  if (m_itbt) m_itbt->CloseTMC();
}
void VexaNavi::openTrafficRadio() {
  if (m_itbt) m_itbt->OpenTrafficRadio();
}
void VexaNavi::closeTrafficRadio() {
  if (m_itbt) m_itbt->CloseTrafficRadio();
}
void VexaNavi::openTrafficPanel() {
  if (m_itbt) m_itbt->OpenTrafficPanel();
}
void VexaNavi::closeTrafficPanel() {
  if (m_itbt) m_itbt->CloseTrafficPanel();
}
void VexaNavi::setCrossDisplayMode(int mode) {
  if (m_itbt) m_itbt->SetCrossDisplayMode(mode);
}
void VexaNavi::setClientNetType(int type) {
  if (m_itbt) m_itbt->SetClientNetType(type);
}

// ---- events ----

std::shared_ptr<VexaNaviDrivingDelegate> VexaNavi::listener(VexaNaviDelegateMethod method) const {
  // Takes a strong reference first, so the delegate cannot be destroyed between the respondsTo
  // test and the caller's use of it. Null covers both no delegate and one that does not take this
  // event.
  std::shared_ptr<VexaNaviDrivingDelegate> delegate = m_delegate.get();
  if (delegate && !delegate->respondsTo(method)) return nullptr;
  return delegate;
}

// Carries one event to the main queue. The deliver function runs after the engine's callback has
// returned, so it must capture values, not the engine's pointers.
template <class Deliver>
void VexaNavi::post(VexaNaviDelegateMethod method, Deliver deliver) {
  // The task holds the bridge until it has run, so an event posted before
  // the host let the bridge go still reaches a delegate that is there.
  std::shared_ptr<VexaNavi> self = weak_from_this().lock();
  // Nothing owns the bridge any more, so there is no object the task could keep alive.
  if (!self) return;  // the bridge is being destroyed
  m_mainQueue->post([self = std::move(self), method, deliver = std::move(deliver)]() {
    // The delegate is looked up again at delivery: one replaced meanwhile gets the event in its
    // successor's place, and one removed meanwhile gets nothing.
    if (std::shared_ptr<VexaNaviDrivingDelegate> delegate = self->listener(method)) deliver(*delegate, *self);
  });
}

// Leaves the calling method early when nobody listens, which saves copying or decoding data for
// nothing. It expands to two statements with a plain return, so it fits only void methods and must
// not be the body of an if without braces. The static_assert takes up the semicolon written after
// the macro.
#define VEXA_NAVI_LISTENS(method)      \
  if (!listener(method)) return; \
  static_assert(true, "")

// The record is converted while the lambda is being built, before this callback returns, so the
// task holds a value and not the info pointer.
void VexaNavi::FrameForRAZ_UpdateNaviInfo(tag_DGNaviInfo* info) {
  VEXA_NAVI_LISTENS(VexaNaviDelegateMethod::onUpdateNaviInfo);
  if (info == nullptr) return;
  post(VexaNaviDelegateMethod::onUpdateNaviInfo,
       [value = navi::NaviInfoFrom(*info)](VexaNaviDrivingDelegate& d, VexaNavi& n) { d.onUpdateNaviInfo(n, value); });
}

void VexaNavi::FrameForRAZ_ShowCrossWithPicFormat(int picFormat, const unsigned char* picBuf1,
                                                  const unsigned char* picBuf2, int picSize1, int picSize2) {
  VEXA_NAVI_LISTENS(VexaNaviDelegateMethod::onShowCrossImage);
  std::optional<platform::graphics::image> picture =
      navi::JunctionPicture(picFormat, picBuf1, picBuf2, picSize1, picSize2);
  // A picture that cannot be made sends no event, so the host's current cross image is left as it
  // is.
  if (!picture) return;
  // Held by a shared pointer, so copying the task does not copy the pixels.
  auto shared = std::make_shared<const platform::graphics::image>(std::move(*picture));
  post(VexaNaviDelegateMethod::onShowCrossImage, [shared, picFormat](VexaNaviDrivingDelegate& d, VexaNavi& n) {
    d.onShowCrossImage(n, *shared, picFormat);
  });
}

void VexaNavi::FrameForRAZ_HideCross() {
  VEXA_NAVI_LISTENS(VexaNaviDelegateMethod::onHideCrossImage);
  post(VexaNaviDelegateMethod::onHideCrossImage, [](VexaNaviDrivingDelegate& d, VexaNavi& n) { d.onHideCrossImage(n); });
}

void VexaNavi::FrameForRAZ_ShowLaneInfoWithLaneBackInfo(const unsigned char* laneBackInfo,
                                                        const unsigned char* laneSelectInfo) {
  VEXA_NAVI_LISTENS(VexaNaviDelegateMethod::onShowLane);
  // Both halves are needed for the one delegate call, so if either is missing the whole event is
  // dropped. The bytes become texts before the post, while the engine's arrays are at hand.
  if (laneBackInfo == nullptr || laneSelectInfo == nullptr) return;
  post(VexaNaviDelegateMethod::onShowLane,
       [back = navi::LaneTexts(laneBackInfo), select = navi::LaneTexts(laneSelectInfo)](VexaNaviDrivingDelegate& d,
                                                                                      VexaNavi& n) {
         d.onShowLaneWithLaneBackInfo(n, back, select);
       });
}

void VexaNavi::FrameForRAZ_HideLaneInfo() {
  VEXA_NAVI_LISTENS(VexaNaviDelegateMethod::onHideLane);
  post(VexaNaviDelegateMethod::onHideLane, [](VexaNaviDrivingDelegate& d, VexaNavi& n) { d.onHideLane(n); });
}

void VexaNavi::FrameForRAZ_PlayNaviSoundWithSoundType(int soundType, const char16_t* soundStr, int length, int) {
  VEXA_NAVI_LISTENS(VexaNaviDelegateMethod::onGetNaviSoundString);
  // A text that cannot be read becomes "", and the event is still sent with its sound type.
  post(VexaNaviDelegateMethod::onGetNaviSoundString,
       [text = EngineText(soundStr, length).value_or(std::string()), soundType](VexaNaviDrivingDelegate& d,
                                                                                 VexaNavi& n) {
         d.onGetNaviSoundString(n, text, soundType);
       });
}

void VexaNavi::FrameForRAZ_EndEmulatorNavi() {
  VEXA_NAVI_LISTENS(VexaNaviDelegateMethod::onEndEmulatorNavi);
  post(VexaNaviDelegateMethod::onEndEmulatorNavi,
       [](VexaNaviDrivingDelegate& d, VexaNavi& n) { d.onEndEmulatorNavi(n); });
}

void VexaNavi::FrameForRAZ_ArriveWayID(int wayID) {
  // ID 0 means the destination and any other ID a way point: 2 leads to onArrivedWayPoint with 2.
  // Each branch tests its own delegate method, since a delegate may take one event and not the
  // other.
  if (wayID == 0) {
    VEXA_NAVI_LISTENS(VexaNaviDelegateMethod::onArrivedDestination);
    post(VexaNaviDelegateMethod::onArrivedDestination,
         [](VexaNaviDrivingDelegate& d, VexaNavi& n) { d.onArrivedDestination(n); });
    return;
  }
  VEXA_NAVI_LISTENS(VexaNaviDelegateMethod::onArrivedWayPoint);
  post(VexaNaviDelegateMethod::onArrivedWayPoint,
       [wayID](VexaNaviDrivingDelegate& d, VexaNavi& n) { d.onArrivedWayPoint(n, wayID); });
}

void VexaNavi::FrameForRAZ_OffRouteWithStatus(int status) {
  VEXA_NAVI_LISTENS(VexaNaviDelegateMethod::onOffRoute);
  post(VexaNaviDelegateMethod::onOffRoute, [status](VexaNaviDrivingDelegate& d, VexaNavi& n) { d.onOffRoute(n, status); });
}

void VexaNavi::FrameForRAZ_RouteDestory() {
  VEXA_NAVI_LISTENS(VexaNaviDelegateMethod::onRouteDestory);
  post(VexaNaviDelegateMethod::onRouteDestory, [](VexaNaviDrivingDelegate& d, VexaNavi& n) { d.onRouteDestory(n); });
}

void VexaNavi::FrameForRAZ_CarLocationChange(tag_CarLocation location) {
  VEXA_NAVI_LISTENS(VexaNaviDelegateMethod::onCarLocationChange);
  // The location is converted at once and captured by value. This delegate method takes only the
  // location, so the bridge argument goes unused.
  post(VexaNaviDelegateMethod::onCarLocationChange,
       [value = navi::CarLocationFrom(location.longitude, location.latitude, location.direction, location.speed,
                                      location.matchStatus)](VexaNaviDrivingDelegate& d, VexaNavi&) {
         d.onCarLocationChangeToLocation(value);
       });
}

void VexaNavi::FrameForRAZ_SetRouteRequestState(int state) {
  // Only state 1 is success; every other value is reported as a failure.
  if (state == 1) {
    VEXA_NAVI_LISTENS(VexaNaviDelegateMethod::onCalculateRouteSuccess);
    post(VexaNaviDelegateMethod::onCalculateRouteSuccess,
         [](VexaNaviDrivingDelegate& d, VexaNavi& n) { d.onCalculateRouteSuccess(n); });
    return;
  }
  VEXA_NAVI_LISTENS(VexaNaviDelegateMethod::onCalculateRouteFailure);
  // The error and its cause are worked out now, not at delivery, so they describe the request that
  // has just failed even if another starts before the task runs.
  post(VexaNaviDelegateMethod::onCalculateRouteFailure,
       [error = navi::RouteRequestError(state, RouteFailureCause(state))](VexaNaviDrivingDelegate& d, VexaNavi& n) {
         d.onCalculateRouteFailure(n, error);
       });
}

void VexaNavi::FrameForRAZ_TMCUpdateWithHour(int hour, int minute, int second) {
  VEXA_NAVI_LISTENS(VexaNaviDelegateMethod::onUpdateTrafficStatusesBar);
  // The event carries only the time of the update; the host gets the bar itself from
  // getTrafficStatusesWithStartPoint.
  post(VexaNaviDelegateMethod::onUpdateTrafficStatusesBar,
       [hour, minute, second](VexaNaviDrivingDelegate& d, VexaNavi& n) {
         d.onUpdateTrafficStatusesBarWithHour(n, hour, minute, second);
       });
}

void VexaNavi::FrameForRAZ_ShowTrafficPanelWithPanelBuf(const unsigned char*, int) {
  VEXA_NAVI_LISTENS(VexaNaviDelegateMethod::onShowTrafficPanelImage);
  post(VexaNaviDelegateMethod::onShowTrafficPanelImage,
       [](VexaNaviDrivingDelegate& d, VexaNavi& n) { d.onShowTrafficPanelImage(n, std::nullopt); });
}

void VexaNavi::FrameForRAZ_HideTrafficPanel() {
  VEXA_NAVI_LISTENS(VexaNaviDelegateMethod::onHideTrafficPanelImage);
  post(VexaNaviDelegateMethod::onHideTrafficPanelImage,
       [](VexaNaviDrivingDelegate& d, VexaNavi& n) { d.onHideTrafficPanelImage(n); });
}

// Answers the engine in the same call, so the delegate is asked on the calling thread and not
// through the main queue. No delegate, no such method or no answer all give 0, the same as "not
// playing".
int VexaNavi::FrameForRAZ_GetPlayState() {
  std::shared_ptr<VexaNaviDrivingDelegate> delegate = listener(VexaNaviDelegateMethod::getSoundPlayState);
  return delegate && delegate->getSoundPlayState(*this).value_or(false) ? 1 : 0;
}

void VexaNavi::FrameForRAZ_LockScreenNaviTipsWithSoundStr(const char16_t* soundStr, int strLength, int turnIcon,
                                                          int segRemainLength) {
  VEXA_NAVI_LISTENS(VexaNaviDelegateMethod::lockScreenNaviTips);
  // As with the spoken text, an unreadable string is sent as "", so the turn icon and the
  // remaining length still arrive.
  post(VexaNaviDelegateMethod::lockScreenNaviTips,
       [text = EngineText(soundStr, strLength).value_or(std::string()), turnIcon, segRemainLength](
           VexaNaviDrivingDelegate& d, VexaNavi& n) {
         d.lockScreenNaviTipsWithSoundString(n, text, turnIcon, segRemainLength);
       });
}

void VexaNavi::FrameForRAZ_NotifyMessageWithType(int type, int, int, const char16_t*) {
  VEXA_NAVI_LISTENS(VexaNaviDelegateMethod::onNotifyMessage);
  post(VexaNaviDelegateMethod::onNotifyMessage,
       [type](VexaNaviDrivingDelegate& d, VexaNavi& n) { d.onNotifyMessage(n, std::nullopt, type); });
}

// Like FrameForRAZ_GetPlayState, this calls the delegate directly because its answer is the return
// value. 1 is returned only for an explicit true; && binds tighter than ?:, so the null test
// covers the delegate call.
int VexaNavi::FrameForRAZ_MatchRouteChangedToRouteID(int routeID) {
  std::shared_ptr<VexaNaviDrivingDelegate> delegate = listener(VexaNaviDelegateMethod::onMatchRouteChanged);
  return delegate && delegate->onMatchRouteChangedToRouteID(*this, routeID).value_or(false) ? 1 : 0;
}
