#pragma once
// Vehicle position's frame: car locations, off-route and match-route
// notices to the facade's relays; off-route reports as host requests. Runs
// on the vehicle-position thread.

#include "raz/position/ivp.hpp"

class CTBT;

class CFrameForVP final : public IFrameForVP {
 public:
  explicit CFrameForVP(CTBT* facade) : m_facade(facade) {}

  void VehiclePositionChange(VPLocation location) override;
  void GPSException() override;
  void Reroute() override;
  void SetProbeInfo(tag_ProbeInformation& probe) override;
  void InvalidGPSUpdate(VPLocation location) override;
  int MatchRouteChanged(int routeId) override;
  void AppendLogInfo(const char* data, int length, int ignored, int timeStamp, int lineEnd, int logType) override;
  const char* GetDeviceID() override;
  const char* GetCifa() override;
  // Request types of 100 and more are off-route reports (model 101); others
  // are filed as model 9, whose replies go nowhere.
  int NetRequestHTTP(int requestType, const char* url, const char* header, const char* body, int length,
                     int httpType) override;
  std::string GetRouteStatusAddress() override;

 private:
  CTBT* m_facade;
};
