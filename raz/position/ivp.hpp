/*
 * Fixes and routes enter through IVP, while positions, reroute calls and HTTP requests leave
 * through the IFrameForVP that Init receives. Network results come back in through ReceiveNetData
 * and SetNetRequestState, both of which take a request id. CVPFactory hands out the IVP through a
 * static call, so users need no concrete type.
 */
#pragma once
// Vehicle position as the facade drives it (`IVP`) and the callbacks it
// makes (`IFrameForVP`, implemented by the facade's vehicle-position frame).

#include <cstdint>
#include <string>

#include "raz/baselib/geo_point.hpp"
#include "raz/position/vp_location.hpp"

namespace raz {
class IRoute;
class IRouteManager;
struct tag_NmeaData;
}  // namespace raz
// Lives in the global namespace, unlike tag_NmeaData. Declared inside raz it would name a
// different type, and SetProbeInfo overrides would no longer match.
struct tag_ProbeInformation;

// GetRouteStatusAddress and the destructor have default bodies; the other members are pure and
// must be defined by an implementer.
class IFrameForVP {
 public:
  virtual void VehiclePositionChange(VPLocation location) = 0;
  virtual void GPSException() = 0;
  virtual void Reroute() = 0;
  virtual void SetProbeInfo(tag_ProbeInformation& probe) = 0;
  virtual void InvalidGPSUpdate(VPLocation location) = 0;
  virtual int MatchRouteChanged(int routeId) = 0;
  virtual void AppendLogInfo(const char* data, int length, int ignored, int timeStamp, int lineEnd,
                             int logType) = 0;
  virtual const char* GetDeviceID() = 0;
  virtual const char* GetCifa() = 0;
  virtual int NetRequestHTTP(int requestType, const char* url, const char* header, const char* body, int length,
                             int httpType) = 0;
  // "scheme://host:port" of the route-status service that takes the
  // off-route report; empty for the reporter's own default.
  virtual std::string GetRouteStatusAddress() { return {}; }
  virtual ~IFrameForVP() = default;
};

class IVP {
 public:
  virtual int Init(IFrameForVP* frame, raz::IRouteManager* routes) = 0;
  virtual void SetNaviRoute(raz::IRoute* route) = 0;
  virtual void SetNmea(raz::tag_NmeaData& fix) = 0;
  virtual int GetGPSList(tag_GeoPoint* points, int max) = 0;
  virtual void GetLocationInBackRoute(VPLocation& location) = 0;
  virtual int GetLocationForDR(VPLocation& location, uint32_t& seconds) = 0;
  virtual void GetLastSucLocation(VPLocation& location) = 0;
  // Both coordinates are non-const references, so a caller that still needs its originals must
  // copy them first.
  virtual void OffCoord(uint32_t& lon, uint32_t& lat) = 0;
  virtual void SetIsMutipleRouteMatch(int on) = 0;
  virtual void RerouteRequireFinished() = 0;
  virtual void ResetLimitRerouteState() = 0;
  virtual void StartGPSNavi() = 0;
  virtual void StopNavi() = 0;
  virtual void SetNetRequestState(int requestId, int state) = 0;
  virtual void ReceiveNetData(int requestId, const unsigned char* data, int length) = 0;
  virtual void GetCarDirInfo(float& heading, float& confidence) = 0;
  virtual tag_GeoPoint GetCurrGpsCoor() = 0;
  virtual ~IVP() = default;
};

class CVPFactory {
 public:
  static IVP* GetInstance();
  static void Release();
};
