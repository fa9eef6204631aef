/*
 * Connects the frame's plain function slots to the methods of a handler object. Each C function
 * casts its context back to the handler and forwards the arguments in the same order.
 * VexaNaviSetupCallback stores the handler as the context and fills the slots;
 * VexaNaviCleanupCallback empties them and then waits for the calls still running. Setup has to
 * come before the engine starts calling, and cleanup before the handler is destroyed.
 */
#include "navi/bridge/vexa_navi_frame_for_raz_handler.hpp"

void C_VexaNaviRequestHTTP(void* context, int model, int connectionId, int type, const char* url, const char* header,
                           const char* body, int length) {
  // The cast is right only because setup stores a VexaNaviFrameForRAZHandler pointer as the
  // context; a void pointer carries no type that could be checked here.
  auto* handler = static_cast<VexaNaviFrameForRAZHandler*>(context);
  // The frame already skips its call when the context is null, so this test matters when the
  // function is called directly.
  if (handler) handler->FrameForRAZ_RequestHTTPWithModuleID(model, connectionId, type, url, header, body, length);
}

void C_VexaNaviUpdateNaviInfo(void* context, tag_DGNaviInfo& info) {
  auto* handler = static_cast<VexaNaviFrameForRAZHandler*>(context);
  // The handler takes a pointer where the engine gave a reference, so it is not null. It points at
  // the engine's own object, not at a copy.
  if (handler) handler->FrameForRAZ_UpdateNaviInfo(&info);
}

void C_VexaNaviShowCross(void* context, int format, const unsigned char* buffer1, const unsigned char* buffer2,
                         int size1, int size2) {
  auto* handler = static_cast<VexaNaviFrameForRAZHandler*>(context);
  // Both pictures go on with their sizes in the engine's order; null buffers or zero sizes are
  // left for the handler to deal with.
  if (handler) handler->FrameForRAZ_ShowCrossWithPicFormat(format, buffer1, buffer2, size1, size2);
}

void C_VexaNaviHideCross(void* context) {
  auto* handler = static_cast<VexaNaviFrameForRAZHandler*>(context);
  if (handler) handler->FrameForRAZ_HideCross();
}

void C_VexaNaviShowLaneInfo(void* context, const unsigned char* back, const unsigned char* select) {
  auto* handler = static_cast<VexaNaviFrameForRAZHandler*>(context);
  if (handler) handler->FrameForRAZ_ShowLaneInfoWithLaneBackInfo(back, select);
}

void C_VexaNaviHideLaneInfo(void* context) {
  auto* handler = static_cast<VexaNaviFrameForRAZHandler*>(context);
  if (handler) handler->FrameForRAZ_HideLaneInfo();
}

void C_VexaNaviPlayNaviSound(void* context, int soundType, const char16_t* text, int length, int scene) {
  auto* handler = static_cast<VexaNaviFrameForRAZHandler*>(context);
  // The length goes along with the text and is not checked against it here.
  if (handler) handler->FrameForRAZ_PlayNaviSoundWithSoundType(soundType, text, length, scene);
}

void C_VexaNaviEndEmulatorNavi(void* context) {
  auto* handler = static_cast<VexaNaviFrameForRAZHandler*>(context);
  if (handler) handler->FrameForRAZ_EndEmulatorNavi();
}

void C_VexaNaviArriveWay(void* context, int wayId) {
  auto* handler = static_cast<VexaNaviFrameForRAZHandler*>(context);
  if (handler) handler->FrameForRAZ_ArriveWayID(wayId);
}

void C_VexaNaviOffRoute(void* context, int status) {
  auto* handler = static_cast<VexaNaviFrameForRAZHandler*>(context);
  if (handler) handler->FrameForRAZ_OffRouteWithStatus(status);
}

void C_VexaNaviRerouteForTMC(void* context, int routeId, int savedSeconds, int kind) {
  auto* handler = static_cast<VexaNaviFrameForRAZHandler*>(context);
  if (handler) handler->FrameForRAZ_RerouteForTMCWithRouteID(routeId, savedSeconds, kind);
}

void C_VexaNaviRouteDestroy(void* context) {
  auto* handler = static_cast<VexaNaviFrameForRAZHandler*>(context);
  // RouteDestory is how the handler's interface spells this method, so the call has to match it.
  if (handler) handler->FrameForRAZ_RouteDestory();
}

void C_VexaNaviCarLocationChange(void* context, tag_CarLocation location) {
  auto* handler = static_cast<VexaNaviFrameForRAZHandler*>(context);
  // The location is passed by value again, so the handler does not refer to the engine's data.
  if (handler) handler->FrameForRAZ_CarLocationChange(location);
}

void C_VexaNaviSetRouteRequestState(void* context, int state) {
  auto* handler = static_cast<VexaNaviFrameForRAZHandler*>(context);
  if (handler) handler->FrameForRAZ_SetRouteRequestState(state);
}

void C_VexaNaviTMCUpdate(void* context, int hour, int minute, int second) {
  auto* handler = static_cast<VexaNaviFrameForRAZHandler*>(context);
  if (handler) handler->FrameForRAZ_TMCUpdateWithHour(hour, minute, second);
}

void C_VexaNaviShowTrafficPanel(void* context, const unsigned char* picture, int size) {
  auto* handler = static_cast<VexaNaviFrameForRAZHandler*>(context);
  if (handler) handler->FrameForRAZ_ShowTrafficPanelWithPanelBuf(picture, size);
}

void C_VexaNaviHideTrafficPanel(void* context) {
  auto* handler = static_cast<VexaNaviFrameForRAZHandler*>(context);
  if (handler) handler->FrameForRAZ_HideTrafficPanel();
}

int C_VexaNaviGetPlayState(void* context) {
  auto* handler = static_cast<VexaNaviFrameForRAZHandler*>(context);
  // The same fallback of 0 as in the frame's GetPlayState, so both layers answer alike when there
  // is no handler.
  return handler ? handler->FrameForRAZ_GetPlayState() : 0;
}

void C_VexaNaviLockScreenNaviTips(void* context, const char16_t* text, int length, int turnIcon, int segmentRemain) {
  auto* handler = static_cast<VexaNaviFrameForRAZHandler*>(context);
  if (handler) handler->FrameForRAZ_LockScreenNaviTipsWithSoundStr(text, length, turnIcon, segmentRemain);
}

void C_VexaNaviNotifyMessage(void* context, int type, int p1, int p2, const char16_t* text) {
  auto* handler = static_cast<VexaNaviFrameForRAZHandler*>(context);
  if (handler) handler->FrameForRAZ_NotifyMessageWithType(type, p1, p2, text);
}

int C_VexaNaviMatchRouteChanged(void* context, int routeId) {
  auto* handler = static_cast<VexaNaviFrameForRAZHandler*>(context);
  // The handler's answer goes back to the engine unchanged, on the same call; without a handler it
  // is 0.
  return handler ? handler->FrameForRAZ_MatchRouteChangedToRouteID(routeId) : 0;
}

void C_VexaNaviUpdateTrafficFacility(void* context, TrafficFacilityInfo& info) {
  auto* handler = static_cast<VexaNaviFrameForRAZHandler*>(context);
  // A pointer to the engine's object again, so changes made by the handler are seen by the engine.
  if (handler) handler->FrameForRAZ_UpdateTrafficFacility(&info);
}

void C_VexaNaviUpdateServiceFacility(void* context, tag_ServiceFacilityInfo* list, int count) {
  auto* handler = static_cast<VexaNaviFrameForRAZHandler*>(context);
  // Array first and count second, the reverse of the camera and track functions below.
  if (handler) handler->FrameForRAZ_UpdateServiceFacility(list, count);
}

void C_VexaNaviUpdateCameraInfo(void* context, int count, const tag_RouteCameraInfo* cameras) {
  auto* handler = static_cast<VexaNaviFrameForRAZHandler*>(context);
  if (handler) handler->FrameForRAZ_UpdateCameraInfoWithCameraNumber(count, cameras);
}

void C_VexaNaviUpdateTrack(void* context, int count, const tag_TrackPosition* positions) {
  auto* handler = static_cast<VexaNaviFrameForRAZHandler*>(context);
  if (handler) handler->FrameForRAZ_UpdateTrackWithPointNumber(count, positions);
}

// Fills every slot of the frame, so a new operation needs a line here and another in
// VexaNaviCleanupCallback. A null handler leaves the frame silent, as its operations also require
// a context. Setup does not wait: when it replaces one handler by another, calls may still be
// running in the old one, whereas cleanup returns only after they have left.
void VexaNaviSetupCallback(VexaNaviFrameForRAZ* frame, VexaNaviFrameForRAZHandler* handler) {
  if (!frame) return;
  // Stored before the functions, while the operations load the function first and the context
  // second. An operation that finds its function set during a first setup therefore finds the
  // context too.
  frame->setFrameForRAZObj(handler);
  frame->setFrameForRAZForRequestHttp(&C_VexaNaviRequestHTTP);
  frame->setFrameForRAZForUpdateNaviInfo(&C_VexaNaviUpdateNaviInfo);
  frame->setFrameForRAZForShowCross(&C_VexaNaviShowCross);
  frame->setFrameForRAZForHideCross(&C_VexaNaviHideCross);
  frame->setFrameForRAZForShowLaneInfo(&C_VexaNaviShowLaneInfo);
  frame->setFrameForRAZForHideLaneInfo(&C_VexaNaviHideLaneInfo);
  frame->setFrameForRAZForPlayNaviSound(&C_VexaNaviPlayNaviSound);
  frame->setFrameForRAZForEndEmulatorNavi(&C_VexaNaviEndEmulatorNavi);
  frame->setFrameForRAZForArriveWay(&C_VexaNaviArriveWay);
  frame->setFrameForRAZForOffRoute(&C_VexaNaviOffRoute);
  frame->setFrameForRAZForRerouteForTMC(&C_VexaNaviRerouteForTMC);
  frame->setFrameForRAZForRouteDestroy(&C_VexaNaviRouteDestroy);
  frame->setFrameForRAZForCarLocationChange(&C_VexaNaviCarLocationChange);
  frame->setFrameForRAZForSetRouteRequestState(&C_VexaNaviSetRouteRequestState);
  frame->setFrameForRAZForTMCUpdate(&C_VexaNaviTMCUpdate);
  frame->setFrameForRAZForShowTrafficPanel(&C_VexaNaviShowTrafficPanel);
  frame->setFrameForRAZForHideTrafficPanel(&C_VexaNaviHideTrafficPanel);
  frame->setFrameForRAZForGetPlayState(&C_VexaNaviGetPlayState);
  frame->setFrameForRAZForLockScreenNaviTips(&C_VexaNaviLockScreenNaviTips);
  frame->setFrameForRAZForNotifyMessage(&C_VexaNaviNotifyMessage);
  frame->setFrameForRAZForMatchRouteChanged(&C_VexaNaviMatchRouteChanged);
  frame->setFrameForRAZForUpdateTrafficFacility(&C_VexaNaviUpdateTrafficFacility);
  frame->setFrameForRAZForUpdateServiceFacility(&C_VexaNaviUpdateServiceFacility);
  frame->setFrameForRAZForUpdateCameraInfo(&C_VexaNaviUpdateCameraInfo);
  frame->setFrameForRAZForUpdateTrack(&C_VexaNaviUpdateTrack);
}

// Undoes the setup and blocks until the callbacks have finished. It must not run inside a
// callback: that callback's own CallScope would keep the count above zero and the wait would never
// end.
void VexaNaviCleanupCallback(VexaNaviFrameForRAZ* frame) {
  if (!frame) return;
  // Cleared first, because an operation that loads the context from now on calls nothing,
  // whichever slots are still filled.
  frame->setFrameForRAZObj(nullptr);
  frame->setFrameForRAZForRequestHttp(nullptr);
  frame->setFrameForRAZForUpdateNaviInfo(nullptr);
  frame->setFrameForRAZForShowCross(nullptr);
  frame->setFrameForRAZForHideCross(nullptr);
  frame->setFrameForRAZForShowLaneInfo(nullptr);
  frame->setFrameForRAZForHideLaneInfo(nullptr);
  frame->setFrameForRAZForPlayNaviSound(nullptr);
  frame->setFrameForRAZForEndEmulatorNavi(nullptr);
  frame->setFrameForRAZForArriveWay(nullptr);
  frame->setFrameForRAZForOffRoute(nullptr);
  frame->setFrameForRAZForRerouteForTMC(nullptr);
  frame->setFrameForRAZForRouteDestroy(nullptr);
  frame->setFrameForRAZForCarLocationChange(nullptr);
  frame->setFrameForRAZForSetRouteRequestState(nullptr);
  frame->setFrameForRAZForTMCUpdate(nullptr);
  frame->setFrameForRAZForShowTrafficPanel(nullptr);
  frame->setFrameForRAZForHideTrafficPanel(nullptr);
  frame->setFrameForRAZForGetPlayState(nullptr);
  frame->setFrameForRAZForLockScreenNaviTips(nullptr);
  frame->setFrameForRAZForNotifyMessage(nullptr);
  frame->setFrameForRAZForMatchRouteChanged(nullptr);
  frame->setFrameForRAZForUpdateTrafficFacility(nullptr);
  frame->setFrameForRAZForUpdateServiceFacility(nullptr);
  frame->setFrameForRAZForUpdateCameraInfo(nullptr);
  frame->setFrameForRAZForUpdateTrack(nullptr);
  // Has to stay last. If it came before the stores above, an operation could start after the wait,
  // still find its function and context, and run in the handler after cleanup had returned.
  frame->waitForCallsToLeave();
}
