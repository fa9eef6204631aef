/*
 * Splits route planning into two abstract classes that call each other. The planner receives its
 * frame and route manager in Init; a request then leaves through the frame's NetRequestHTTP as
 * URL, header and body, and the reply bytes come back through ReceiveNetData. The networking
 * itself stays on the frame's side of the boundary.
 */
#pragma once
// Route planning as the facade drives it (`IRP`) and the callbacks it makes
// (`IFrameForRP`, implemented by the facade's route-planning frame).

#include "raz/baselib/geo_point.hpp"
#include "raz/position/vp_location.hpp"

namespace raz {
class IRouteManager;
}
// Used here only by reference or pointer, so a declaration is enough; code that fills one in needs
// the full definition.
struct tag_RouteSetting;
struct tag_PointOfInterest;

class IFrameForRP {
 public:
  // 1 when the request went to the host, else 0.
  virtual int NetRequestHTTP(int requestId, const char* url, const char* header, const char* body, int length,
                             int type) = 0;
  virtual void SetRouteRequestState(int state, int requestId) = 0;
  virtual int GetCanUTurn() = 0;
  virtual void GetLastMatchLocation(VPLocation& location, int& segmentRemain) = 0;
  virtual void NotifyNewPlanFinished() = 0;
  // Virtual, so that deleting an implementation through this interface runs its own destructor.
  virtual ~IFrameForRP() = default;
};

class IRP {
 public:
  virtual int Init(IFrameForRP* frame, raz::IRouteManager* routes, const char* userCode, const char* deviceId) = 0;
  // Each array travels with its own count, because the pointer carries no length.
  virtual int HttpRequestRouteWithPOI(tag_RouteSetting& setting, tag_PointOfInterest* starts, int startCount,
                                      tag_PointOfInterest* ends, int endCount, tag_PointOfInterest* vias,
                                      int viaCount) = 0;
  virtual void ReceiveNetData(int requestType, const unsigned char* data, int length) = 0;
  virtual void SetNetRequestState(int requestType, int state) = 0;
  virtual int PushRouteData(const unsigned char* data, int length) = 0;
  virtual void SetUserID(const char* text) = 0;
  virtual void SetUserKey(const char* text) = 0;
  virtual void SetVehicleID(const char* text) = 0;
  virtual void SetURLAddress(const char* text) = 0;
  virtual void SetUserCode(const char* text) = 0;
  virtual void SetDeviceID(const char* text) = 0;
  virtual int GetRouteType() = 0;
  virtual int GetRouteFlag() = 0;
  virtual void NotifyUseSilenceRoute() = 0;
  virtual void SetAvoidLinkerPointsToXml(const tag_GeoPoint* points, int linkCount) = 0;
  virtual ~IRP() = default;
};

class CRPFactory {
 public:
  static IRP* GetInstance();
  static void Release();
};
