#pragma once
// Traffic update as the facade drives it (`ITMC`) and the callbacks it makes
// (`IFrameForTmc`, implemented by the facade's traffic-update frame).

#include <cstdint>

#include "raz/baselib/geo_point.hpp"

namespace raz {
class IRouteManager;
}
struct tag_AvoidJamArea;
struct tag_AvoidRestrictionArea;

// One stretch of the traffic bar: link status code and length in metres.
struct TMCBarItem {
  uint32_t status = 0;  // 0 no data, 1 smooth, 2 slow, 3 jammed, 4 heavily jammed
  uint32_t length = 0;
};

class IFrameForTmc {
 public:
  virtual int GetIsNaving() = 0;
  virtual void GetCarXY(uint32_t& x, uint32_t& y) = 0;
  // 1 when the request went to the host; when refused, the module has already
  // heard state 2 for `requestId`.
  virtual int NetRequestHTTP(int requestId, const char* url, const char* header, const char* body, int length,
                             int type) = 0;
  virtual void TMCUpdate(unsigned int flag) = 0;
  virtual int GetCurMatchLocation(int routeId, int& segment, int& link, int& totalRemain, int& segmentRemain) = 0;
  virtual void GetRouteTypeAndFlag(int& type, int& flag) = 0;
  virtual int GetRemainViaPoint(tag_GeoPoint* points, int capacity) = 0;
  virtual void AppendLogInfo(const char* data, int length, int ignored, int timeStamp, int lineEnd) = 0;
  virtual void GetRouteOption(int& option) = 0;
  virtual ~IFrameForTmc() = default;
};

class ITMC {
 public:
  virtual int Init(IFrameForTmc* frame, raz::IRouteManager* routes) = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  virtual void UpdateRealTime() = 0;
  virtual void ReceiveNetData(int requestId, const unsigned char* data, int length) = 0;
  virtual void SetNetRequestState(int requestId, int state) = 0;
  virtual TMCBarItem* CreateTMCBar(int start, int length, int& count) = 0;
  virtual void SetURLAddress(const char* text) = 0;
  virtual void SetDeviceID(const char* text) = 0;
  virtual void SetVehicleID(const char* text) = 0;
  virtual void SetUserID(const char* text) = 0;
  virtual void SetUserKey(const char* text) = 0;
  virtual int GetEnableState() = 0;
  virtual void OnRouteUpdated() = 0;
  // The congestion and the restriction that the better route avoids, or
  // null; owned by the traffic update.
  virtual tag_AvoidJamArea* GetAvoidRouteArea() = 0;
  virtual tag_AvoidRestrictionArea* GetAvoidRestrictRouteArea() = 0;
  virtual ~ITMC() = default;
};

class CTMCFactory {
 public:
  static ITMC* GetInstance();
  static void Release();
};
