#pragma once
// The walking route planner as the facade drives it (`IRP`) and the frame it
// reports through (`IFrameForRP`, implemented by the facade).

#include <cstdint>

#include "vudo/core/planning/route_setting.hpp"
#include "vudo/core/route/child_poi.hpp"
#include "vudo/core/route/i_route_manager.hpp"

namespace vudo {

struct VPLocation;

class IFrameForRP {
 public:
  // 1 when the request was handed to the host, 0 when the connection table
  // is full.
  virtual int NetRequestHTTP(int requestKind, const char* path, const char* header, const char* body, int length,
                             int type) = 0;
  virtual void SetRouteRequestState(int state) = 0;
  virtual int UpdateNaviRoute(int routeId) = 0;
  virtual int GetLastMatchLocation(VPLocation& location, int& segmentRemain) = 0;
  virtual ~IFrameForRP() = default;
};

class IRP {
 public:
  virtual int Init(IFrameForRP* frame, IRouteManager* routes, const char* userCode, const char* deviceId) = 0;
  virtual int RequestRoute(const tag_RouteSetting& setting, const tag_ChildPoiInfo* starts, int startCount,
                           const tag_ChildPoiInfo* ends, int endCount, const tag_ChildPoiInfo* ways,
                           int wayCount) = 0;
  virtual int ReceiveNetData(int requestKind, const uint8_t* bytes, int length) = 0;
  virtual void SetNetRequestState(int requestKind, int state) = 0;
  virtual int PushRouteData(const uint8_t* bytes, int length) = 0;
  virtual void SetUserID(const char* text) = 0;
  virtual void SetUserKey(const char* text) = 0;
  virtual void SetClientDiv(const char* text) = 0;
  virtual void SetUserCode(const char* text) = 0;
  virtual void SetDeviceID(const char* text) = 0;
  virtual int GetRouteType() = 0;
  virtual int GetRouteFlag() = 0;
  virtual ~IRP() = default;
};

}  // namespace vudo
