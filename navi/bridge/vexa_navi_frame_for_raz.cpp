/*
 * Forwards each engine callback to a plain function pointer, on the thread that made the call.
 * Every operation follows the same steps: count itself in with a CallScope, load its function and
 * the context once each, and call only if both are set. The count is shared by all operations, and
 * waitForCallsToLeave() sleeps until it drops to zero. Teardown relies on the order: the slots and
 * the context are cleared first, and the wait comes after.
 */
#include "navi/bridge/vexa_navi_frame_for_raz.hpp"

VexaNaviFrameForRAZ::CallScope::CallScope(VexaNaviFrameForRAZ& f) : frame(f) { frame.m_inside.fetch_add(1); }

// Runs on every way out of an operation, after the function has returned or thrown.
VexaNaviFrameForRAZ::CallScope::~CallScope() {
  // fetch_sub returns the value before the subtraction, so 1 means this was the last call inside.
  // With two calls inside, the first to leave gets 2 and wakes nobody; the second gets 1 and
  // notifies.
  if (frame.m_inside.fetch_sub(1) == 1) {
    // The count changes outside this mutex, so the lock is needed to keep the notification from
    // falling between the waiter's check of the count and its going to sleep, where it would be
    // lost.
    std::lock_guard<std::mutex> lock(frame.m_leaveMutex);
    frame.m_left.notify_all();
  }
}

void VexaNaviFrameForRAZ::waitForCallsToLeave() {
  std::unique_lock<std::mutex> lock(m_leaveMutex);
  // The count is checked before sleeping, so with no call inside this returns at once.
  m_left.wait(lock, [this] { return m_inside.load() == 0; });
}

void VexaNaviFrameForRAZ::RequestHTTP(int model, int connectionId, int type, const char* url, const char* header,
                                      const char* body, int length) {
  // Must come before the loads below. If the function were loaded first, teardown could clear the
  // slots, see a count of zero and return while this thread was still about to call the old
  // function.
  CallScope scope(*this);
  const auto fn = m_requestHTTP.load();
  void* const context = m_context.load();
  // The test and the call use the same local copies, so a slot cleared in between cannot turn this
  // into a call through null.
  if (fn && context) fn(context, model, connectionId, type, url, header, body, length);
}

void VexaNaviFrameForRAZ::UpdateNaviInfo(tag_DGNaviInfo& info) {
  CallScope scope(*this);
  const auto fn = m_updateNaviInfo.load();
  void* const context = m_context.load();
  // The info goes on by reference, so whatever the function writes into it lands in the engine's
  // own object.
  if (fn && context) fn(context, info);
}

void VexaNaviFrameForRAZ::ShowCross(int format, const unsigned char* buffer1, const unsigned char* buffer2, int size1,
                                    int size2) {
  CallScope scope(*this);
  const auto fn = m_showCross.load();
  void* const context = m_context.load();
  // Both buffers are handed on as they came, uncopied and with their sizes unchecked.
  if (fn && context) fn(context, format, buffer1, buffer2, size1, size2);
}

void VexaNaviFrameForRAZ::HideCross() {
  CallScope scope(*this);
  const auto fn = m_hideCross.load();
  void* const context = m_context.load();
  if (fn && context) fn(context);
}

void VexaNaviFrameForRAZ::ShowLaneInfo(const unsigned char* back, const unsigned char* select) {
  CallScope scope(*this);
  const auto fn = m_showLaneInfo.load();
  void* const context = m_context.load();
  if (fn && context) fn(context, back, select);
}

void VexaNaviFrameForRAZ::HideLaneInfo() {
  CallScope scope(*this);
  const auto fn = m_hideLaneInfo.load();
  void* const context = m_context.load();
  if (fn && context) fn(context);
}

void VexaNaviFrameForRAZ::PlayNaviSound(int soundType, const char16_t* text, int length, int scene) {
  CallScope scope(*this);
  const auto fn = m_playNaviSound.load();
  void* const context = m_context.load();
  if (fn && context) fn(context, soundType, text, length, scene);
}

void VexaNaviFrameForRAZ::EndEmulatorNavi() {
  CallScope scope(*this);
  const auto fn = m_endEmulatorNavi.load();
  void* const context = m_context.load();
  if (fn && context) fn(context);
}

void VexaNaviFrameForRAZ::ArriveWay(int wayId) {
  CallScope scope(*this);
  const auto fn = m_arriveWay.load();
  void* const context = m_context.load();
  if (fn && context) fn(context, wayId);
}

void VexaNaviFrameForRAZ::OffRoute(int status) {
  CallScope scope(*this);
  const auto fn = m_offRoute.load();
  void* const context = m_context.load();
  if (fn && context) fn(context, status);
}

void VexaNaviFrameForRAZ::RerouteForTMC(int routeId, int savedSeconds, int kind) {
  CallScope scope(*this);
  const auto fn = m_rerouteForTMC.load();
  void* const context = m_context.load();
  if (fn && context) fn(context, routeId, savedSeconds, kind);
}

void VexaNaviFrameForRAZ::RouteDestroy() {
  CallScope scope(*this);
  const auto fn = m_routeDestroy.load();
  void* const context = m_context.load();
  if (fn && context) fn(context);
}

void VexaNaviFrameForRAZ::CarLocationChange(tag_CarLocation location) {
  CallScope scope(*this);
  const auto fn = m_carLocationChange.load();
  void* const context = m_context.load();
  // The location is a copy, so the function does not depend on the engine's own object.
  if (fn && context) fn(context, location);
}

void VexaNaviFrameForRAZ::SetRouteRequestState(int state) {
  CallScope scope(*this);
  const auto fn = m_setRouteRequestState.load();
  void* const context = m_context.load();
  if (fn && context) fn(context, state);
}

void VexaNaviFrameForRAZ::TMCUpdate(int hour, int minute, int second) {
  CallScope scope(*this);
  const auto fn = m_tMCUpdate.load();
  void* const context = m_context.load();
  if (fn && context) fn(context, hour, minute, second);
}

void VexaNaviFrameForRAZ::ShowTrafficPanel(const unsigned char* picture, int size) {
  CallScope scope(*this);
  const auto fn = m_showTrafficPanel.load();
  void* const context = m_context.load();
  if (fn && context) fn(context, picture, size);
}

void VexaNaviFrameForRAZ::HideTrafficPanel() {
  CallScope scope(*this);
  const auto fn = m_hideTrafficPanel.load();
  void* const context = m_context.load();
  if (fn && context) fn(context);
}

int VexaNaviFrameForRAZ::GetPlayState() {
  CallScope scope(*this);
  const auto fn = m_getPlayState.load();
  void* const context = m_context.load();
  // An empty slot or context answers 0, so during teardown the engine gets the same answer as from
  // a function that returns 0.
  return fn && context ? fn(context) : 0;
}

void VexaNaviFrameForRAZ::LockScreenNaviTips(const char16_t* text, int length, int turnIcon, int segmentRemain) {
  CallScope scope(*this);
  const auto fn = m_lockScreenNaviTips.load();
  void* const context = m_context.load();
  if (fn && context) fn(context, text, length, turnIcon, segmentRemain);
}

void VexaNaviFrameForRAZ::NotifyMessage(int type, int p1, int p2, const char16_t* text) {
  CallScope scope(*this);
  const auto fn = m_notifyMessage.load();
  void* const context = m_context.load();
  if (fn && context) fn(context, type, p1, p2, text);
}

int VexaNaviFrameForRAZ::MatchRouteChanged(int routeId) {
  CallScope scope(*this);
  const auto fn = m_matchRouteChanged.load();
  void* const context = m_context.load();
  // As in GetPlayState, 0 also stands for "nobody was asked".
  return fn && context ? fn(context, routeId) : 0;
}

void VexaNaviFrameForRAZ::UpdateTrafficFacility(TrafficFacilityInfo& info) {
  CallScope scope(*this);
  const auto fn = m_updateTrafficFacility.load();
  void* const context = m_context.load();
  if (fn && context) fn(context, info);
}

void VexaNaviFrameForRAZ::UpdateServiceFacility(tag_ServiceFacilityInfo* list, int count) {
  CallScope scope(*this);
  const auto fn = m_updateServiceFacility.load();
  void* const context = m_context.load();
  if (fn && context) fn(context, list, count);
}

void VexaNaviFrameForRAZ::UpdateCameraInfo(int count, const tag_RouteCameraInfo* cameras) {
  CallScope scope(*this);
  const auto fn = m_updateCameraInfo.load();
  void* const context = m_context.load();
  // The count is passed on unchecked, along with an array pointer that may be null.
  if (fn && context) fn(context, count, cameras);
}

void VexaNaviFrameForRAZ::UpdateTrack(int count, const tag_TrackPosition* positions) {
  CallScope scope(*this);
  const auto fn = m_updateTrack.load();
  void* const context = m_context.load();
  if (fn && context) fn(context, count, positions);
}
