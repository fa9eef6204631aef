#pragma once
// Everything the car engine tells its host goes through this interface,
// implemented by the host and handed to `ITBT::Init`.
//
// Threads: slots are called on the thread of the engine component that
// triggers them (guidance, vehicle position, traffic threads, or the host's
// own networking thread for route request states). The host copies what it
// needs and returns promptly; `GetPlayState` and `MatchRouteChanged` are
// answered synchronously. No facade lock is held during a call, so the host
// may call back into the engine from a slot.
//
// The host owns the object: the interface has no virtual destructor slot.

#include <cstdint>

#include "raz/guidance/dg_navi_info.hpp"

struct tag_ServiceFacilityInfo;
struct tag_TrackPosition;
struct TrafficFacilityInfo;

// The car position for the host.
struct tag_CarLocation {
  double longitude = 0;  // degrees
  double latitude = 0;
  int32_t direction = 0;
  int32_t speed = 0;
  // 0 not matched on the route; 1 matched; 2 matched, showing the alternate
  // position.
  int32_t matchStatus = 0;
};

// `NotifyMessage` types.
enum NotifyMessageType : int {
  kNotifyTollState = 1,
  kNotifyTrafficRequestState = 2,
  kNotifyReadyToShowEndInfo = 3,
  kNotifyParallelRoadState = 4,
  kNotifyPassed = 8,  // parameter 2: 1 turning point, 2 camera
};

class IFrameForRAZ {
 public:
  // type 0 POST, else GET. The host reports back through
  // `ITBT::ReceiveNetData` (at most once) and then exactly one
  // `ITBT::SetNetRequestState`, with the model it was given here.
  virtual void RequestHTTP(int model, int connectionId, int type, const char* url, const char* header,
                           const char* body, int length) = 0;
  virtual void UpdateNaviInfo(tag_DGNaviInfo& info) = 0;
  // format 1: two PNGs and their sizes; format 2: one 32-bit BMP in buffer 1,
  // null buffer 2, width and height in place of the sizes.
  virtual void ShowCross(int format, const unsigned char* buffer1, const unsigned char* buffer2, int size1,
                         int size2) = 0;
  virtual void HideCross() = 0;
  virtual void ShowLaneInfo(const unsigned char* back, const unsigned char* select) = 0;
  virtual void HideLaneInfo() = 0;
  virtual void PlayNaviSound(int soundType, const char16_t* text, int length, int scene) = 0;
  virtual void EndEmulatorNavi() = 0;
  // 0 the destination, 1..10 a way point.
  virtual void ArriveWay(int wayId) = 0;
  virtual void OffRoute(int status) = 0;
  // kind 1 avoid jam, 3 avoid restriction.
  virtual void RerouteForTMC(int routeId, int savedSeconds, int kind) = 0;
  virtual void RouteDestroy() = 0;
  virtual void CarLocationChange(tag_CarLocation location) = 0;
  virtual void SetRouteRequestState(int state) = 0;
  virtual void TMCUpdate(int hour, int minute, int second) = 0;
  virtual void ShowTrafficPanel(const unsigned char* picture, int size) = 0;
  virtual void HideTrafficPanel() = 0;
  // 1 while voice is playing.
  virtual int GetPlayState() = 0;
  virtual void LockScreenNaviTips(const char16_t* text, int length, int turnIcon, int segmentRemain) = 0;
  virtual void NotifyMessage(int type, int p1, int p2, const char16_t* text) = 0;
  virtual int MatchRouteChanged(int routeId) = 0;
  virtual void UpdateTrafficFacility(TrafficFacilityInfo& info) = 0;
  // null and 0 clear the host's display.
  virtual void UpdateServiceFacility(tag_ServiceFacilityInfo* list, int count) = 0;
  virtual void UpdateCameraInfo(int count, const tag_RouteCameraInfo* cameras) = 0;
  virtual void UpdateTrack(int count, const tag_TrackPosition* positions) = 0;

 protected:
  ~IFrameForRAZ() = default;
};
