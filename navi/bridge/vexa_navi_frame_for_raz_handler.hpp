#pragma once
// The car bridge's side of the callback object: the methods the plain
// functions reach (one per engine operation, doing nothing until a bridge
// overrides them), the plain functions themselves, and the two steps that
// fill and empty the callback object.

#include "navi/bridge/vexa_navi_frame_for_raz.hpp"

class VexaNaviFrameForRAZHandler {
 public:
  virtual ~VexaNaviFrameForRAZHandler() = default;

  virtual void FrameForRAZ_RequestHTTPWithModuleID(int /*moduleID*/, int /*connectID*/, int /*type*/, const char* /*url*/,
                                                   const char* /*head*/, const char* /*data*/, int /*dataLength*/) {}
  virtual void FrameForRAZ_UpdateNaviInfo(tag_DGNaviInfo* /*info*/) {}
  virtual void FrameForRAZ_ShowCrossWithPicFormat(int /*picFormat*/, const unsigned char* /*picBuf1*/,
                                                  const unsigned char* /*picBuf2*/, int /*picSize1*/, int /*picSize2*/) {}
  virtual void FrameForRAZ_HideCross() {}
  virtual void FrameForRAZ_ShowLaneInfoWithLaneBackInfo(const unsigned char* /*laneBackInfo*/,
                                                        const unsigned char* /*laneSelectInfo*/) {}
  virtual void FrameForRAZ_HideLaneInfo() {}
  virtual void FrameForRAZ_PlayNaviSoundWithSoundType(int /*soundType*/, const char16_t* /*soundStr*/, int /*length*/,
                                                      int /*sceneType*/) {}
  virtual void FrameForRAZ_EndEmulatorNavi() {}
  virtual void FrameForRAZ_ArriveWayID(int /*wayID*/) {}
  virtual void FrameForRAZ_OffRouteWithStatus(int /*status*/) {}
  virtual void FrameForRAZ_RerouteForTMCWithRouteID(int /*routeID*/, int /*savedTime*/, int /*preserveParam*/) {}
  virtual void FrameForRAZ_RouteDestory() {}
  virtual void FrameForRAZ_CarLocationChange(tag_CarLocation /*location*/) {}
  virtual void FrameForRAZ_SetRouteRequestState(int /*state*/) {}
  virtual void FrameForRAZ_TMCUpdateWithHour(int /*hour*/, int /*minute*/, int /*second*/) {}
  virtual void FrameForRAZ_ShowTrafficPanelWithPanelBuf(const unsigned char* /*panelBuf*/, int /*bufSize*/) {}
  virtual void FrameForRAZ_HideTrafficPanel() {}
  virtual int FrameForRAZ_GetPlayState() { return 0; }
  virtual void FrameForRAZ_LockScreenNaviTipsWithSoundStr(const char16_t* /*soundStr*/, int /*strLength*/, int /*turnIcon*/,
                                                          int /*segRemainLength*/) {}
  virtual void FrameForRAZ_NotifyMessageWithType(int /*type*/, int /*param1*/, int /*panram2*/, const char16_t* /*message*/) {}
  virtual int FrameForRAZ_MatchRouteChangedToRouteID(int /*routeID*/) { return 0; }
  virtual void FrameForRAZ_UpdateTrafficFacility(TrafficFacilityInfo* /*info*/) {}
  virtual void FrameForRAZ_UpdateServiceFacility(tag_ServiceFacilityInfo* /*list*/, int /*count*/) {}
  virtual void FrameForRAZ_UpdateCameraInfoWithCameraNumber(int /*cameraNumber*/, const tag_RouteCameraInfo* /*cameraInfo*/) {}
  virtual void FrameForRAZ_UpdateTrackWithPointNumber(int /*pointNumber*/, const tag_TrackPosition* /*position*/) {}
};

// The plain functions: the context is the handler.
void C_VexaNaviRequestHTTP(void* context, int model, int connectionId, int type, const char* url, const char* header,
                           const char* body, int length);
void C_VexaNaviUpdateNaviInfo(void* context, tag_DGNaviInfo& info);
void C_VexaNaviShowCross(void* context, int format, const unsigned char* buffer1, const unsigned char* buffer2,
                         int size1, int size2);
void C_VexaNaviHideCross(void* context);
void C_VexaNaviShowLaneInfo(void* context, const unsigned char* back, const unsigned char* select);
void C_VexaNaviHideLaneInfo(void* context);
void C_VexaNaviPlayNaviSound(void* context, int soundType, const char16_t* text, int length, int scene);
void C_VexaNaviEndEmulatorNavi(void* context);
void C_VexaNaviArriveWay(void* context, int wayId);
void C_VexaNaviOffRoute(void* context, int status);
void C_VexaNaviRerouteForTMC(void* context, int routeId, int savedSeconds, int kind);
void C_VexaNaviRouteDestroy(void* context);
void C_VexaNaviCarLocationChange(void* context, tag_CarLocation location);
void C_VexaNaviSetRouteRequestState(void* context, int state);
void C_VexaNaviTMCUpdate(void* context, int hour, int minute, int second);
void C_VexaNaviShowTrafficPanel(void* context, const unsigned char* picture, int size);
void C_VexaNaviHideTrafficPanel(void* context);
int C_VexaNaviGetPlayState(void* context);
void C_VexaNaviLockScreenNaviTips(void* context, const char16_t* text, int length, int turnIcon, int segmentRemain);
void C_VexaNaviNotifyMessage(void* context, int type, int p1, int p2, const char16_t* text);
int C_VexaNaviMatchRouteChanged(void* context, int routeId);
void C_VexaNaviUpdateTrafficFacility(void* context, TrafficFacilityInfo& info);
void C_VexaNaviUpdateServiceFacility(void* context, tag_ServiceFacilityInfo* list, int count);
void C_VexaNaviUpdateCameraInfo(void* context, int count, const tag_RouteCameraInfo* cameras);
void C_VexaNaviUpdateTrack(void* context, int count, const tag_TrackPosition* positions);

// Stores the handler as the context and installs all 25 plain functions;
// nothing without a callback object.
void VexaNaviSetupCallback(VexaNaviFrameForRAZ* frame, VexaNaviFrameForRAZHandler* handler);
// Clears the context and all 25 slots, then waits until no engine thread is
// still inside a function, so the handler may go; nothing without a
// callback object. Not from inside a callback.
void VexaNaviCleanupCallback(VexaNaviFrameForRAZ* frame);
