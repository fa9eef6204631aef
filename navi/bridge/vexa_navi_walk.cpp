/*
 * Connects the walking engine to the host in both directions. Commands and queries go straight to
 * the engine through m_iwtbt, and its records, arrays and UTF-16 text come back as value objects;
 * without an engine they do nothing or return a fallback. Engine events arrive on the engine's
 * threads, are copied into values and posted to the main queue, where the delegate is looked up
 * again and called; the play state question is answered directly instead. create() must finish
 * starting the engine before m_iwtbt is set, and the pointer is cleared before the engine is
 * released.
 */
#include "navi/bridge/vexa_navi_walk.hpp"

#include <cmath>
#include <limits>

namespace navi {

// Copies the engine's record field by field, so the result can be handed to a later main queue
// task after the engine's callback has returned.
VexaNaviInfo NaviInfoFrom(const vudo::tag_WDGNaviInfo& info) {
  VexaNaviInfo out;
  out.setNaviMode(info.naviMode);
  out.setCurrentRoadName(TextFromUtf16(info.curRoadName, info.curRoadNameLength));
  out.setNextRoadName(TextFromUtf16(info.nextRoadName, info.nextRoadNameLength));
  out.setServiceAreaDistance(info.serviceAreaDistance);
  out.setRestAreaType(info.restAreaType);
  out.setCameraDistance(info.cameraDistance);
  out.setCameraType(info.cameraType);
  out.setCameraLimitSpeed(info.cameraSpeed);
  out.setCameraIndex(info.cameraIndex);
  out.setIconType(info.iconType);
  out.setRouteRemainDistance(info.routeRemainDistance);
  out.setRouteRemainTime(info.routeRemainTime);
  out.setSegmentRemainDistance(info.segmentRemainDistance);
  out.setSegmentRemainTime(info.segmentRemainTime);
  out.setCarDirection(info.carDirection);
  // The point factory takes latitude first, whereas the engine calls in this file pass longitude
  // first. Both are doubles, so the compiler would not notice a swap.
  out.setCarCoordinate(VexaNaviPoint::locationWithLatitude(info.carLat, info.carLon));
  out.setLimitedSpeed(info.speedLimit);
  out.setCurrentSegmentIndex(info.curSegmentIndex);
  out.setCurrentLinkNumber(info.curLinkNumber);
  out.setCurrentPointNumber(info.curPointNumber);
  return out;
}

std::optional<std::vector<VexaNaviGuide>> GuidesFrom(const vudo::tag_WNaviGuide* list, int count) {
  // Tested before the cast to size_t below, where a count of -1 would become a huge reserve. A
  // list that is returned therefore has at least one entry; callers see "nothing" rather than an
  // empty vector.
  if (list == nullptr || count < 1) return std::nullopt;
  std::vector<VexaNaviGuide> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    VexaNaviGuide guide;
    guide.setName(TextFromUtf16(list[i].name, list[i].nameLength));
    guide.setLength(list[i].length);
    guide.setTime(list[i].time);
    guide.setIconType(list[i].icon);
    guide.setCoordinate(VexaNaviPoint::locationWithLatitude(list[i].lat, list[i].lon));
    out.push_back(std::move(guide));
  }
  return out;
}

int WholeMetres(double metres) {
  // Infinities end here too, not just NaN, so the comparisons below see finite values only.
  if (!std::isfinite(metres)) return -1;
  // Converting a double outside int's range is undefined behaviour, so the limits are applied
  // before the cast. 12.9 gives 12, -3.7 gives -3, and 3e9 is held at 2147483647.
  if (metres >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (metres <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(metres);
}

}  // namespace navi

using navi::WholeMetres;

std::string VexaNaviWalk::ServiceURLPrefix(const std::string& host) {
  // An empty host stays empty rather than turning into a bare scheme; it also guarantees that
  // back() below has a character to look at.
  if (host.empty()) return std::string();
  // Only a host without a scheme gets https; one that already names a scheme keeps it. The slash
  // is added only when missing, so a prefix that ends in one is not given a second.
  std::string prefix = host.find("://") == std::string::npos ? "https://" + host : host;
  if (prefix.back() != '/') prefix += '/';
  return prefix;
}

namespace {

// The walking engine hands paths: its requests go to the walking service.
VexaNaviRequestSettings WalkRequests(const VexaNaviWalkSettings& settings) {
  // Works on a copy: the caller's settings stay as they are, and a urlPrefix already set in
  // settings.requests is overridden by the walking host.
  VexaNaviRequestSettings requests = settings.requests;
  requests.urlPrefix = VexaNaviWalk::ServiceURLPrefix(settings.walkingServiceHost);
  return requests;
}

}  // namespace

// A null mainQueue in the settings means the shared one. The queue is held as a plain pointer and
// not owned, so one supplied by the caller has to outlive the bridge's use of it.
VexaNaviWalk::VexaNaviWalk(const VexaNaviWalkSettings& settings)
    : VexaNaviEngineBridgeBase(WalkRequests(settings)),
      m_mainQueue(settings.mainQueue ? settings.mainQueue : &platform::dispatch::main_queue::shared()) {}

std::shared_ptr<VexaNaviWalk> VexaNaviWalk::create(VexaNaviWalkSettings settings) {
  // The bridge must belong to a shared_ptr before the engine starts: post() gets its reference
  // from weak_from_this(), which is empty until then, so events raised during the start would be
  // dropped.
  std::shared_ptr<VexaNaviWalk> bridge(new VexaNaviWalk(settings));
  if (!bridge->startEngine(settings)) {
    // Released here and now, even if an event of the failed start still
    // holds the bridge on the main queue.
    bridge->releaseEngine();
    return nullptr;
  }
  // Set only after a successful start. Until then commands and queries behave as if there were no
  // engine, even if a delegate or event task already reaches the bridge.
  bridge->m_iwtbt = bridge->engine();
  return navi::BridgeHandle(std::move(bridge), [](VexaNaviWalk& b) {
    // A posted task may keep the bridge alive after this step. With the pointer cleared first,
    // calls made from such a task take the no-engine path instead of using a released engine.
    b.m_iwtbt = nullptr;
    b.releaseEngine();
  });
}

// Releasing here, not in the base's destructor, keeps m_delegate and this class's event overrides
// alive while the engine shuts down. After a failed start releaseEngine() has already run once, so
// it has to tolerate a repeated call.
VexaNaviWalk::~VexaNaviWalk() {
  m_iwtbt = nullptr;
  releaseEngine();
}

// ---- route requests ----

bool VexaNaviWalk::calculateWalkRouteWithEndPoints(const std::vector<VexaNaviPoint>& endPoints) {
  if (endPoints.empty() || m_iwtbt == nullptr) return false;
  const std::vector<double> ends = navi::PairsFromPoints(endPoints);
  // The count is in points, not doubles: two end points give four doubles and a count of 2. A true
  // result says only that the engine returned non-zero; the outcome of the calculation arrives
  // later through FrameForVUDO_SetRouteRequestState().
  return m_iwtbt->RequestRoute(0, 0, static_cast<int>(endPoints.size()), ends.data(), 0, nullptr) != 0;
}

bool VexaNaviWalk::calculateWalkRouteWithStartPoints(const std::vector<VexaNaviPoint>& startPoints,
                                                     const std::vector<VexaNaviPoint>& endPoints) {
  // Both lists need at least one point; otherwise the engine is not called at all.
  if (startPoints.empty() || endPoints.empty() || m_iwtbt == nullptr) return false;
  const std::vector<double> starts = navi::PairsFromPoints(startPoints);
  const std::vector<double> ends = navi::PairsFromPoints(endPoints);
  return m_iwtbt->RequestRouteWithStart(0, 0, static_cast<int>(startPoints.size()), starts.data(),
                                        static_cast<int>(endPoints.size()), ends.data(), 0, nullptr) != 0;
}

bool VexaNaviWalk::reCalculateWalkRoute() { return m_iwtbt && m_iwtbt->Reroute(-1, 0) != 0; }

// ---- commands and queries ----

void VexaNaviWalk::cancelAllRequest() { requestManager()->cancelAllOperations(); }

std::string VexaNaviWalk::getVersion() {
  const char* version = m_iwtbt ? m_iwtbt->GetVersion() : nullptr;
  // The null test is needed because building a std::string from a null pointer is undefined. The
  // text is copied, so the caller does not depend on the engine's buffer.
  return version ? version : "";
}

std::optional<std::vector<std::int64_t>> VexaNaviWalk::getAllRouteID() {
  if (m_iwtbt == nullptr) return std::nullopt;
  int count = 0;
  const int* ids = m_iwtbt->GetAllRouteID(count);
  if (ids == nullptr || count < 1) return std::nullopt;
  // The range constructor copies and widens each int id to 64 bits, leaving the engine's array
  // untouched. No ids at all is reported as nothing, not as an empty vector.
  return std::vector<std::int64_t>(ids, ids + count);
}

// The walking engine answers the selected route's id, or -1 without one.
bool VexaNaviWalk::selectRouteWithRouteID(int routeID) { return m_iwtbt && m_iwtbt->SelectRoute(routeID) > 0; }
// This and the numeric getters below return the engine's value unchanged and -1 when there is no
// engine. Segment and link indexes are passed on as given, so what an index out of range yields is
// up to the engine.
int VexaNaviWalk::getCurrentRouteLength() { return m_iwtbt ? m_iwtbt->GetRouteLength() : -1; }
int VexaNaviWalk::getCurrentRouteTime() { return m_iwtbt ? m_iwtbt->GetRouteTime() : -1; }
int VexaNaviWalk::getCurrentRouteStrategy() { return m_iwtbt ? m_iwtbt->GetRouteStrategy() : -1; }
int VexaNaviWalk::getSegmentNumber() { return m_iwtbt ? m_iwtbt->GetSegNum() : -1; }
int VexaNaviWalk::getSegmentLengthWithSegmentIndex(int s) { return m_iwtbt ? m_iwtbt->GetSegLength(s) : -1; }
int VexaNaviWalk::getSegmentTimeWithSegmentIndex(int s) { return m_iwtbt ? m_iwtbt->GetSegTime(s) : -1; }
int VexaNaviWalk::getSegmentTurnIconWithSegmentIndex(int s) { return m_iwtbt ? m_iwtbt->GetSegTurnIcon(s) : -1; }
int VexaNaviWalk::getSegmentLinkNumberWithSegmentIndex(int s) { return m_iwtbt ? m_iwtbt->GetSegLinkNum(s) : -1; }
int VexaNaviWalk::gGetSegmentChargeLengthWithSegmentIndex(int s) {
  return m_iwtbt ? m_iwtbt->GetSegChargeLength(s) : -1;
}
int VexaNaviWalk::getSegmentTollCostWithSegmentIndex(int s) { return m_iwtbt ? m_iwtbt->GetSegTollCost(s) : -1; }

std::optional<std::vector<VexaNaviPoint>> VexaNaviWalk::getSegmentCoordinateArrayWithSegmentIndex(int segment) {
  if (m_iwtbt == nullptr) return std::nullopt;
  // The engine fills count through a reference; starting from 0 gives the conversion a defined
  // value even if the engine leaves it alone.
  int count = 0;
  const double* pairs = m_iwtbt->GetSegCoor(segment, count);
  return navi::PointsFromPairs(pairs, count);
}

int VexaNaviWalk::getSegNaviActionWithSegmentIndex(int, int*, int*) { return 0; }

std::optional<std::vector<VexaNaviPoint>> VexaNaviWalk::getLinkCoordinateArrayWithSegmentIndex(int segment,
                                                                                               int link) {
  if (m_iwtbt == nullptr) return std::nullopt;
  int count = 0;
  const double* pairs = m_iwtbt->GetLinkCoor(segment, link, count);
  return navi::PointsFromPairs(pairs, count);
}

std::optional<std::string> VexaNaviWalk::getLinkRoadNameWithSegmentIndex(int segment, int link) {
  if (m_iwtbt == nullptr) return std::nullopt;
  int length = 0;
  const char16_t* name = m_iwtbt->GetLinkRoadName(segment, link, length);
  // Converted before returning, so the caller holds its own string and not a pointer into engine
  // memory.
  return navi::TextFromUtf16(name, length);
}

int VexaNaviWalk::getLinkLengthWithSegmentIndex(int s, int l) { return m_iwtbt ? m_iwtbt->GetLinkLength(s, l) : -1; }
int VexaNaviWalk::getLinkTimeWithSegmentIndex(int s, int l) { return m_iwtbt ? m_iwtbt->GetLinkTime(s, l) : -1; }
std::int64_t VexaNaviWalk::getLinkFormWayWithSegmentIndex(int s, int l) {
  return m_iwtbt ? m_iwtbt->GetLinkFormWay(s, l) : -1;
}
std::int64_t VexaNaviWalk::getLinkRoadClassWithSegmentIndex(int s, int l) {
  return m_iwtbt ? m_iwtbt->GetLinkRoadClass(s, l) : -1;
}
std::int64_t VexaNaviWalk::getLinkTypeWithSegmentIndex(int s, int l) {
  return m_iwtbt ? m_iwtbt->GetLinkType(s, l) : -1;
}
// The walking engine answers 1 for a light at this link, 2 for one at an
// earlier link reached through it and -1 for none.
bool VexaNaviWalk::getLinkIsHadTrafficLightsWithSegmentIndex(int s, int l) {
  return m_iwtbt ? m_iwtbt->HaveTrafficLights(s, l) == 1 : true;
}
int VexaNaviWalk::getLinkIOFlagWithSegmentIndex(int s, int l) { return m_iwtbt ? m_iwtbt->GetLinkIOFlag(s, l) : -1; }

std::optional<std::vector<VexaNaviGuide>> VexaNaviWalk::getNaviGuideList() {
  if (m_iwtbt == nullptr) return std::nullopt;
  int count = 0;
  const vudo::tag_WNaviGuide* list = m_iwtbt->GetNaviGuideList(count);
  // A null or empty engine list comes back as nothing; see GuidesFrom(). The entries are copies
  // and stay valid when the engine changes its list.
  return navi::GuidesFrom(list, count);
}

std::optional<std::vector<VexaNaviGuide>> VexaNaviWalk::GetNaviGuideSplitList() {
  if (m_iwtbt == nullptr) return std::nullopt;
  int count = 0;
  const vudo::tag_WNaviGuide* list = m_iwtbt->GetNaviGuideSplitList(count);
  return navi::GuidesFrom(list, count);
}

// Commands without a result, here and below, are silently ignored when there is no engine. Those
// returning bool answer false then, which a caller cannot tell from a refusal by the engine.
void VexaNaviWalk::setEmulatorJump() {
  if (m_iwtbt) m_iwtbt->SetEmulatorJump();
}
void VexaNaviWalk::setEmulatorNaviSpeed(int speed) {
  if (m_iwtbt) m_iwtbt->SetEmulatorSpeed(speed);
}
bool VexaNaviWalk::startEmulatorNavi() { return m_iwtbt && m_iwtbt->StartEmulatorNavi() != 0; }
void VexaNaviWalk::stopEmulatorNavi() {
  if (m_iwtbt) m_iwtbt->StopEmulatorNavi();
}
bool VexaNaviWalk::startGPSNavi() { return m_iwtbt && m_iwtbt->StartGPSNavi() != 0; }
void VexaNaviWalk::stopNavi() {
  if (m_iwtbt) m_iwtbt->StopNavi();
}
void VexaNaviWalk::pauseNavi() {
  if (m_iwtbt) m_iwtbt->PauseNavi();
}
void VexaNaviWalk::resumeNavi() {
  if (m_iwtbt) m_iwtbt->ResumeNavi();
}
void VexaNaviWalk::setTimeForOneWord(int milliseconds) {
  if (m_iwtbt) m_iwtbt->SetTimeForOneWord(milliseconds);
}
bool VexaNaviWalk::readNaviInfoManual() { return m_iwtbt && m_iwtbt->PlayNaviManual() != 0; }

void VexaNaviWalk::setCarLocationWithCoordinate(const std::optional<VexaNaviPoint>& coordinate, int offset) {
  // The engine takes the offset first, then longitude before latitude. A missing coordinate leaves
  // the car where it is.
  if (coordinate && m_iwtbt) m_iwtbt->SetCarLocation(offset, coordinate->longitude(), coordinate->latitude());
}

// The accuracy goes as whole metres (fraction dropped); the device heading
// when the holder has one, else a value above 360 that the engine reads as
// "no heading".
void VexaNaviWalk::setGPSInfoWithLocation(const std::optional<VexaNaviGPSInfo>& info) {
  const std::optional<navi::GPSArguments> a = navi::GPSArgumentsFrom(info);
  // A fix that yields no arguments is dropped whole; the engine is never given a partly filled
  // one.
  if (!a || m_iwtbt == nullptr) return;
  // An accuracy of 7.8 goes as 7, and one that is not finite goes as -1. Longitude again precedes
  // latitude.
  m_iwtbt->SetGPSInfo(1, WholeMetres(a->accuracy), a->heading, a->longitude, a->latitude, a->speedKmh, a->course,
                      a->year, a->month, a->day, a->hour, a->minute, a->second);
}

std::optional<VexaNaviStaticInfo> VexaNaviWalk::getNaviStaticInfo() {
  // One test below covers both cases, no engine and an engine without a record. The fields are
  // then copied, so the result is a snapshot that does not follow later changes.
  const vudo::tag_WNaviStaticInfo* record = m_iwtbt ? m_iwtbt->GetNaviStaticInfo() : nullptr;
  if (record == nullptr) return std::nullopt;
  VexaNaviStaticInfo out;
  out.setStartSecond(record->startSecond);
  out.setEstimateTime(record->estimateTime);
  out.setEstimateDistance(record->estimateDistance);
  out.setDrivenTime(record->drivenTime);
  out.setDrivenDisance(record->drivenDistance);
  out.setAverageSpeed(record->averageSpeed);
  out.setHighestSpeed(record->highestSpeed);
  out.setOverspeedCount(record->overspeedCount);
  out.setRerouteCount(record->rerouteCount);
  out.setBrakesCount(record->brakesCount);
  out.setSlowTime(record->slowTime);
  return out;
}

// The fallback is 0 here, not the -1 of the other numeric getters.
int VexaNaviWalk::getStartDirection() { return m_iwtbt ? m_iwtbt->GetStartDirection() : 0; }
bool VexaNaviWalk::getConfirmReroute() { return m_iwtbt && m_iwtbt->GetConfirmReroute() != 0; }

// ---- events ----

std::shared_ptr<VexaNaviWalkingDelegate> VexaNaviWalk::listener(VexaNaviDelegateMethod method) const {
  // Takes a strong reference, so a delegate found here stays alive through the check and the
  // caller's use of it, even if the host lets go of it meanwhile. Null means either no delegate or
  // one that does not implement the method.
  std::shared_ptr<VexaNaviWalkingDelegate> delegate = m_delegate.get();
  if (delegate && !delegate->respondsTo(method)) return nullptr;
  return delegate;
}

template <class Deliver>
void VexaNaviWalk::post(VexaNaviDelegateMethod method, Deliver deliver) {
  // Checked first on the engine's thread, so an event nobody wants costs no queue task.
  if (!listener(method)) return;
  // The task holds the bridge until it has run, so an event posted before
  // the host let the bridge go still reaches a delegate that is there.
  std::shared_ptr<VexaNaviWalk> self = weak_from_this().lock();
  if (!self) return;  // the bridge is being destroyed
  m_mainQueue->post([self = std::move(self), method, deliver = std::move(deliver)]() {
    // Looked up again on the main queue, because the delegate may have been replaced, removed or
    // destroyed since the event was posted. The event goes to whichever delegate is set now. If
    // the host has dropped the bridge meanwhile, this task's reference may be the last one.
    if (std::shared_ptr<VexaNaviWalkingDelegate> delegate = self->listener(method)) deliver(*delegate, *self);
  });
}

using WalkDelegate = VexaNaviWalkingDelegate;
using Method = VexaNaviDelegateMethod;

void VexaNaviWalk::FrameForVUDO_RequestHTTPWithModuleID(int moduleID, int connectID, int type, const char* url,
                                                        const char* head, const uint8_t* data, int dataLength) {
  // Goes to the bridge's own networking, whatever the delegate is. The cast only changes the
  // pointer type from uint8_t to char; the bytes and their length stay the same.
  requests().RequestHTTP(moduleID, connectID, type, url, head, reinterpret_cast<const char*>(data), dataLength);
}

void VexaNaviWalk::FrameForVUDO_UpdateNaviInfo(const vudo::tag_WDGNaviInfo& info) {
  // post() checks as well; asking here first avoids converting the whole record when nobody
  // listens.
  if (!listener(Method::onUpdateNaviInfo)) return;
  // info is a reference that need not outlive this call, so the task captures a converted copy
  // rather than the reference.
  post(Method::onUpdateNaviInfo,
       [value = navi::NaviInfoFrom(info)](WalkDelegate& d, VexaNaviWalk& n) { d.onUpdateNaviInfo(n, value); });
}

void VexaNaviWalk::FrameForVUDO_PlayNaviSoundWithSoundType(int soundType, const char16_t* soundStr, int length) {
  if (!listener(Method::onGetNaviSoundString)) return;
  // The text is converted now, while the engine's buffer is certainly there. Text that cannot be
  // converted arrives as an empty string, so the delegate is still told the sound type.
  post(Method::onGetNaviSoundString,
       [text = navi::TextFromUtf16(soundStr, length).value_or(std::string()), soundType](WalkDelegate& d,
                                                                                          VexaNaviWalk& n) {
         d.onGetNaviSoundString(n, text, soundType);
       });
}

void VexaNaviWalk::FrameForVUDO_EndEmulatorNavi() {
  // No check of its own here: there is nothing to convert, and post() does the looking up.
  post(Method::onEndEmulatorNavi, [](WalkDelegate& d, VexaNaviWalk& n) { d.onEndEmulatorNavi(n); });
}

void VexaNaviWalk::FrameForVUDO_ArriveWayID(int wayID) {
  // Id 0 stands for the destination; any other value is passed on as a way point, so 2 becomes
  // onArrivedWayPoint with 2.
  if (wayID == 0) {
    post(Method::onArrivedDestination, [](WalkDelegate& d, VexaNaviWalk& n) { d.onArrivedDestination(n); });
  } else {
    post(Method::onArrivedWayPoint, [wayID](WalkDelegate& d, VexaNaviWalk& n) { d.onArrivedWayPoint(n, wayID); });
  }
}

void VexaNaviWalk::FrameForVUDO_OffRoute() {
  // The engine gives no detail with this event, so the delegate's last argument is a constant 0.
  post(Method::onOffRoute, [](WalkDelegate& d, VexaNaviWalk& n) { d.onOffRoute(n, 0); });
}

void VexaNaviWalk::FrameForVUDO_RouteDestory() {
  post(Method::onRouteDestory, [](WalkDelegate& d, VexaNaviWalk& n) { d.onRouteDestory(n); });
}

// The conversion takes longitude before latitude, the reverse of VexaNaviPoint's factory. This
// delegate method does not receive the bridge, hence the unnamed parameter.
void VexaNaviWalk::FrameForVUDO_CarLocationChange(vudo::tag_WCarLocation l) {
  if (!listener(Method::onCarLocationChange)) return;
  post(Method::onCarLocationChange,
       [value = navi::CarLocationFrom(l.lon, l.lat, l.direction, l.speed, l.matchState)](WalkDelegate& d,
                                                                                        VexaNaviWalk&) {
         d.onCarLocationChangeToLocation(value);
       });
}

// Same conversion as the location change, but reported through a separate delegate method, so a
// delegate may implement either one alone.
void VexaNaviWalk::FrameForVUDO_CarProjectionChange(vudo::tag_WCarLocation l) {
  if (!listener(Method::onCarProjectionChange)) return;
  post(Method::onCarProjectionChange,
       [value = navi::CarLocationFrom(l.lon, l.lat, l.direction, l.speed, l.matchState)](WalkDelegate& d,
                                                                                        VexaNaviWalk&) {
         d.onCarProjectionChangeToLocation(value);
       });
}

void VexaNaviWalk::FrameForVUDO_SetRouteRequestState(int state) {
  // Only 1 counts as success. Every other state, known or not, becomes a failure whose error is
  // built from that number before posting, and only if someone listens.
  if (state == 1) {
    post(Method::onCalculateRouteSuccess, [](WalkDelegate& d, VexaNaviWalk& n) { d.onCalculateRouteSuccess(n); });
    return;
  }
  if (!listener(Method::onCalculateRouteFailure)) return;
  post(Method::onCalculateRouteFailure, [error = navi::RouteRequestError(state, RouteFailureCause(state))](
                                            WalkDelegate& d, VexaNaviWalk& n) {
    d.onCalculateRouteFailure(n, error);
  });
}

int VexaNaviWalk::FrameForVUDO_GetPlayState() {
  // Cannot be posted, since the engine needs the answer as the return value. The delegate is
  // therefore called on the engine's thread and must be ready for that. No delegate, no such
  // method, no value and false all give 0.
  std::shared_ptr<WalkDelegate> delegate = listener(Method::getSoundPlayState);
  return delegate && delegate->getSoundPlayState(*this).value_or(false) ? 1 : 0;
}

void VexaNaviWalk::FrameForVUDO_LockScreenNaviTipsWithSoundStr(const char16_t* soundStr, int strLength, int turnIcon,
                                                               int segRemainLength) {
  // As with the sound text, the check spares the conversion, and a missing text is delivered as an
  // empty string along with the icon and remaining length.
  if (!listener(Method::lockScreenNaviTips)) return;
  post(Method::lockScreenNaviTips,
       [text = navi::TextFromUtf16(soundStr, strLength).value_or(std::string()), turnIcon, segRemainLength](
           WalkDelegate& d, VexaNaviWalk& n) { d.lockScreenNaviTipsWithSoundString(n, text, turnIcon, segRemainLength); });
}

// Both numbers are captured by value and handed on unchanged, so nothing needs converting before
// post().
void VexaNaviWalk::FrameForVUDO_VibratePhoneTipsWithStrength(int strength, int time) {
  post(Method::onVibratePhoneTips,
       [strength, time](WalkDelegate& d, VexaNaviWalk& n) { d.onVibratePhoneTipsWithStrength(n, strength, time); });
}

int VexaNaviWalk::FrameForVUDO_GetDialect() { return 0; }
