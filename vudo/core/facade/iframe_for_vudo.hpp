#pragma once
// What the walking engine needs of its host: one callback object handed to
// the engine at Init. The engine never opens a connection itself: the host
// performs each HTTP exchange that RequestHTTP asks for and answers with
// ReceiveNetData (any number of times) and then exactly one
// SetNetRequestState for that connection id.
//
// Every pointer argument is valid only during the call. GetPlayState and
// GetDialect are answered at once on the calling thread. No virtual
// destructor: the engine never deletes the host's object.

#include <cstdint>

namespace vudo {

// A walker's position as the host is told it.
struct tag_WCarLocation {
  double lon = 0;  // degrees
  double lat = 0;
  int32_t direction = 0;  // degrees
  int32_t speed = 0;
  // 0 not matched to the route, 1 matched or simulated, 2 guidance not
  // started, 3 invalid fix.
  int32_t matchState = 0;
};

// The walking navigation record guidance fills (natural alignment; the host
// reads it by this layout).
struct tag_WDGNaviInfo {
  int32_t naviMode = 0;  // 2 while the emulator runs
  const char16_t* curRoadName = nullptr;
  int32_t curRoadNameLength = 0;
  const char16_t* nextRoadName = nullptr;
  int32_t nextRoadNameLength = 0;
  int32_t serviceAreaDistance = 0;
  int32_t restAreaType = 0;
  int32_t cameraDistance = 0;
  int32_t cameraType = 0;
  int32_t cameraSpeed = 0;
  int32_t cameraIndex = 0;
  int32_t iconType = 0;
  int32_t routeRemainDistance = 0;
  int32_t routeRemainTime = 0;
  int32_t segmentRemainDistance = 0;
  int32_t segmentRemainTime = 0;
  int32_t carDirection = 0;
  double carLon = 0;
  double carLat = 0;
  int32_t speedLimit = 0;
  int32_t curSegmentIndex = 0;
  int32_t curLinkNumber = 0;
  int32_t curPointNumber = 0;
  // 0 segment not split, 1 its straight part, 2 its last 50 m.
  int32_t splitPart = 0;
};

class IFrameForVUDO {
 public:
  // type 0 POST, other GET; `header` may be null.
  virtual int RequestHTTP(int module, int connectionId, int type, const char* path, const char* header,
                          const uint8_t* body, int bodyLength) = 0;
  virtual void UpdateNaviInfo(const tag_WDGNaviInfo& info) = 0;
  virtual void PlayNaviSound(int type, const char16_t* text, int length) = 0;
  virtual void EndEmulatorNavi() = 0;
  // 1-based way point, 0 or less the destination.
  virtual void ArriveWay(int index) = 0;
  virtual void OffRoute() = 0;
  virtual void RouteDestroy() = 0;
  virtual void CarLocationChange(tag_WCarLocation location) = 0;
  virtual void CarProjectionChange(tag_WCarLocation location) = 0;
  // 1 success, otherwise a failure code.
  virtual void SetRouteRequestState(int state) = 0;
  // 1 while a voice text is playing.
  virtual int GetPlayState() = 0;
  virtual void LockScreenNaviTips(const char16_t* text, int length, int turnIcon, int segmentRemain) = 0;
  virtual void VibratePhoneTips(int strength, int time) = 0;
  virtual int GetDialect() = 0;
};

}  // namespace vudo
