/*
 * Carries walking-engine operations to a bridge's handler through a table of plain function
 * pointers. An operation enters a call scope, loads its slot and the context, and calls the plain
 * function, which casts the context back to the handler and calls the matching virtual method.
 * Setup and cleanup fill and empty the table while engine threads may be calling, so slots and
 * context are atomics. The shared count of running operations lets cleanup wait, after clearing
 * the table, for calls that had already picked up the old pointers.
 */
#include "navi/bridge/vexa_navi_frame_for_vudo.hpp"

VexaNaviFrameForVUDO::CallScope::CallScope(VexaNaviFrameForVUDO& f) : frame(f) { frame.m_inside.fetch_add(1); }

// Runs on each way out of an operation, including an exception from the handler, so the count
// cannot stay raised. fetch_sub returns the value before the subtraction: with two calls inside,
// the first to leave gets 2 and stays silent, the second gets 1 and wakes the waiter.
VexaNaviFrameForVUDO::CallScope::~CallScope() {
  if (frame.m_inside.fetch_sub(1) == 1) {
    // The lock closes the gap between the waiter's test of the count and its going to sleep;
    // without it the notification could fall into that gap and be lost.
    std::lock_guard<std::mutex> lock(frame.m_leaveMutex);
    frame.m_left.notify_all();
  }
}

// Waits without a time limit. Called from inside a callback it would block forever, because that
// callback's own scope keeps the count at 1 or more.
void VexaNaviFrameForVUDO::waitForCallsToLeave() {
  std::unique_lock<std::mutex> lock(m_leaveMutex);
  // The predicate returns at once when nothing is running and also absorbs spurious wake-ups.
  m_left.wait(lock, [this] { return m_inside.load() == 0; });
}

// Answers 0 when the slot or the context is empty, otherwise whatever the installed function
// returns.
int VexaNaviFrameForVUDO::RequestHTTP(int module, int connectionId, int type, const char* path, const char* header, const uint8_t* body, int bodyLength) {
  // The scope must open before the two loads. If the pointers were read first, cleanup could clear
  // the table, see a count of 0 and return while this call still went on to use the old handler.
  // The other operations depend on the same order.
  CallScope scope(*this);
  const auto fn = m_requestHTTP.load();
  void* const context = m_context.load();
  // The result is computed before the scope closes, so the count covers the whole run of the
  // function.
  return fn && context ? fn(context, module, connectionId, type, path, header, body, bodyLength) : 0;
}

void VexaNaviFrameForVUDO::UpdateNaviInfo(const vudo::tag_WDGNaviInfo& info) {
  CallScope scope(*this);
  const auto fn = m_updateNaviInfo.load();
  void* const context = m_context.load();
  if (fn && context) fn(context, info);
}

// The text pointer is passed on as it came, with its length beside it; no copy is made at this
// level.
void VexaNaviFrameForVUDO::PlayNaviSound(int type, const char16_t* text, int length) {
  CallScope scope(*this);
  const auto fn = m_playNaviSound.load();
  void* const context = m_context.load();
  if (fn && context) fn(context, type, text, length);
}

void VexaNaviFrameForVUDO::EndEmulatorNavi() {
  CallScope scope(*this);
  const auto fn = m_endEmulatorNavi.load();
  void* const context = m_context.load();
  if (fn && context) fn(context);
}

void VexaNaviFrameForVUDO::ArriveWay(int index) {
  CallScope scope(*this);
  const auto fn = m_arriveWay.load();
  void* const context = m_context.load();
  if (fn && context) fn(context, index);
}

void VexaNaviFrameForVUDO::OffRoute() {
  CallScope scope(*this);
  const auto fn = m_offRoute.load();
  void* const context = m_context.load();
  if (fn && context) fn(context);
}

void VexaNaviFrameForVUDO::RouteDestroy() {
  CallScope scope(*this);
  const auto fn = m_routeDestroy.load();
  void* const context = m_context.load();
  if (fn && context) fn(context);
}

void VexaNaviFrameForVUDO::CarLocationChange(vudo::tag_WCarLocation location) {
  CallScope scope(*this);
  const auto fn = m_carLocationChange.load();
  void* const context = m_context.load();
  if (fn && context) fn(context, location);
}

void VexaNaviFrameForVUDO::CarProjectionChange(vudo::tag_WCarLocation location) {
  CallScope scope(*this);
  const auto fn = m_carProjectionChange.load();
  void* const context = m_context.load();
  if (fn && context) fn(context, location);
}

void VexaNaviFrameForVUDO::SetRouteRequestState(int state) {
  CallScope scope(*this);
  const auto fn = m_setRouteRequestState.load();
  void* const context = m_context.load();
  if (fn && context) fn(context, state);
}

// A 0 can come from an empty table or from the handler itself, whose default is also 0, so the
// caller cannot tell the two apart.
int VexaNaviFrameForVUDO::GetPlayState() {
  CallScope scope(*this);
  const auto fn = m_getPlayState.load();
  void* const context = m_context.load();
  return fn && context ? fn(context) : 0;
}

void VexaNaviFrameForVUDO::LockScreenNaviTips(const char16_t* text, int length, int turnIcon, int segmentRemain) {
  CallScope scope(*this);
  const auto fn = m_lockScreenNaviTips.load();
  void* const context = m_context.load();
  if (fn && context) fn(context, text, length, turnIcon, segmentRemain);
}

void VexaNaviFrameForVUDO::VibratePhoneTips(int strength, int time) {
  CallScope scope(*this);
  const auto fn = m_vibratePhoneTips.load();
  void* const context = m_context.load();
  if (fn && context) fn(context, strength, time);
}

int VexaNaviFrameForVUDO::GetDialect() {
  CallScope scope(*this);
  const auto fn = m_getDialect.load();
  void* const context = m_context.load();
  return fn && context ? fn(context) : 0;
}

// The handler method returns nothing, so 1 says only that the plain function ran, not that the
// request was accepted or succeeded. Its outcome has to reach the engine another way.
int C_VexaNaviVUDORequestHTTP(void* context, int module, int connectionId, int type, const char* path, const char* header, const uint8_t* body, int bodyLength) {
  // The cast is valid only if the context was stored as a pointer to this exact handler type, as
  // setup does. A pointer to a derived class with several bases, stored directly as void*, could
  // hold a different address.
  auto* handler = static_cast<VexaNaviFrameForVUDOHandler*>(context);
  if (handler) handler->FrameForVUDO_RequestHTTPWithModuleID(module, connectionId, type, path, header, body, bodyLength);
  return 1;
}

void C_VexaNaviVUDOUpdateNaviInfo(void* context, const vudo::tag_WDGNaviInfo& info) {
  auto* handler = static_cast<VexaNaviFrameForVUDOHandler*>(context);
  if (handler) handler->FrameForVUDO_UpdateNaviInfo(info);
}

void C_VexaNaviVUDOPlayNaviSound(void* context, int type, const char16_t* text, int length) {
  auto* handler = static_cast<VexaNaviFrameForVUDOHandler*>(context);
  if (handler) handler->FrameForVUDO_PlayNaviSoundWithSoundType(type, text, length);
}

void C_VexaNaviVUDOEndEmulatorNavi(void* context) {
  auto* handler = static_cast<VexaNaviFrameForVUDOHandler*>(context);
  if (handler) handler->FrameForVUDO_EndEmulatorNavi();
}

void C_VexaNaviVUDOArriveWay(void* context, int index) {
  auto* handler = static_cast<VexaNaviFrameForVUDOHandler*>(context);
  if (handler) handler->FrameForVUDO_ArriveWayID(index);
}

void C_VexaNaviVUDOOffRoute(void* context) {
  auto* handler = static_cast<VexaNaviFrameForVUDOHandler*>(context);
  if (handler) handler->FrameForVUDO_OffRoute();
}

void C_VexaNaviVUDORouteDestroy(void* context) {
  auto* handler = static_cast<VexaNaviFrameForVUDOHandler*>(context);
  if (handler) handler->FrameForVUDO_RouteDestory();
}

void C_VexaNaviVUDOCarLocationChange(void* context, vudo::tag_WCarLocation location) {
  auto* handler = static_cast<VexaNaviFrameForVUDOHandler*>(context);
  if (handler) handler->FrameForVUDO_CarLocationChange(location);
}

void C_VexaNaviVUDOCarProjectionChange(void* context, vudo::tag_WCarLocation location) {
  auto* handler = static_cast<VexaNaviFrameForVUDOHandler*>(context);
  if (handler) handler->FrameForVUDO_CarProjectionChange(location);
}

void C_VexaNaviVUDOSetRouteRequestState(void* context, int state) {
  auto* handler = static_cast<VexaNaviFrameForVUDOHandler*>(context);
  if (handler) handler->FrameForVUDO_SetRouteRequestState(state);
}

int C_VexaNaviVUDOGetPlayState(void* context) {
  auto* handler = static_cast<VexaNaviFrameForVUDOHandler*>(context);
  return handler ? handler->FrameForVUDO_GetPlayState() : 0;
}

void C_VexaNaviVUDOLockScreenNaviTips(void* context, const char16_t* text, int length, int turnIcon, int segmentRemain) {
  auto* handler = static_cast<VexaNaviFrameForVUDOHandler*>(context);
  if (handler) handler->FrameForVUDO_LockScreenNaviTipsWithSoundStr(text, length, turnIcon, segmentRemain);
}

void C_VexaNaviFrameForVUDOVibratePhoneTips(void* context, int strength, int time) {
  auto* handler = static_cast<VexaNaviFrameForVUDOHandler*>(context);
  if (handler) handler->FrameForVUDO_VibratePhoneTipsWithStrength(strength, time);
}

int C_VexaNaviFrameForVUDOGetDialect(void* context) {
  auto* handler = static_cast<VexaNaviFrameForVUDOHandler*>(context);
  return handler ? handler->FrameForVUDO_GetDialect() : 0;
}

// A null handler still fills the slots, but operations then find an empty context and do nothing.
void VexaNaviSetupCallback(VexaNaviFrameForVUDO* frame, VexaNaviFrameForVUDOHandler* handler) {
  if (!frame) return;
  // Slots are filled one at a time, so an operation arriving midway works if its own slot is
  // already set and otherwise does nothing.
  frame->setFrameForVUDOObj(handler);
  frame->setFrameForVUDOForRequestHttp(&C_VexaNaviVUDORequestHTTP);
  frame->setFrameForVUDOForUpdateNaviInfo(&C_VexaNaviVUDOUpdateNaviInfo);
  frame->setFrameForVUDOForPlayNaviSound(&C_VexaNaviVUDOPlayNaviSound);
  frame->setFrameForVUDOForEndEmulatorNavi(&C_VexaNaviVUDOEndEmulatorNavi);
  frame->setFrameForVUDOForArriveWay(&C_VexaNaviVUDOArriveWay);
  frame->setFrameForVUDOForOffRoute(&C_VexaNaviVUDOOffRoute);
  frame->setFrameForVUDOForRouteDestroy(&C_VexaNaviVUDORouteDestroy);
  frame->setFrameForVUDOForCarLocationChange(&C_VexaNaviVUDOCarLocationChange);
  frame->setFrameForVUDOForCarProjectionChange(&C_VexaNaviVUDOCarProjectionChange);
  frame->setFrameForVUDOForSetRouteRequestState(&C_VexaNaviVUDOSetRouteRequestState);
  frame->setFrameForVUDOForGetPlayState(&C_VexaNaviVUDOGetPlayState);
  frame->setFrameForVUDOForLockScreenNaviTips(&C_VexaNaviVUDOLockScreenNaviTips);
  frame->setFrameForVUDOForVibratePhoneTips(&C_VexaNaviFrameForVUDOVibratePhoneTips);
  frame->setFrameForVUDOForGetDialect(&C_VexaNaviFrameForVUDOGetDialect);
}

void VexaNaviCleanupCallback(VexaNaviFrameForVUDO* frame) {
  if (!frame) return;
  // Clearing the context first turns off all operations at once: one that loads it after this
  // store does nothing, even if its slot is still filled.
  frame->setFrameForVUDOObj(nullptr);
  frame->setFrameForVUDOForRequestHttp(nullptr);
  frame->setFrameForVUDOForUpdateNaviInfo(nullptr);
  frame->setFrameForVUDOForPlayNaviSound(nullptr);
  frame->setFrameForVUDOForEndEmulatorNavi(nullptr);
  frame->setFrameForVUDOForArriveWay(nullptr);
  frame->setFrameForVUDOForOffRoute(nullptr);
  frame->setFrameForVUDOForRouteDestroy(nullptr);
  frame->setFrameForVUDOForCarLocationChange(nullptr);
  frame->setFrameForVUDOForCarProjectionChange(nullptr);
  frame->setFrameForVUDOForSetRouteRequestState(nullptr);
  frame->setFrameForVUDOForGetPlayState(nullptr);
  frame->setFrameForVUDOForLockScreenNaviTips(nullptr);
  frame->setFrameForVUDOForVibratePhoneTips(nullptr);
  frame->setFrameForVUDOForGetDialect(nullptr);
  // This has to come last. Waiting before the table is empty would let a new call enter after the
  // wait and reach a handler the owner is about to delete.
  frame->waitForCallsToLeave();
}
