#pragma once
// What the walking position module reports to the facade (its frame).

#include "vudo/position/vp_location.hpp"

namespace vudo {

class IFrameForVP {
 public:
  virtual void VehiclePositionChange(const VPLocation& location) = 0;
  virtual void GPSException() = 0;
  virtual void Reroute() = 0;
  virtual void InvalidGPSUpdate(VPLocation& location) = 0;
  virtual int MatchRouteChanged(int routeId) = 0;
  virtual void VehicleDGChangeUnmatch(VPLocation& location) = 0;
  virtual ~IFrameForVP() = default;
};

}  // namespace vudo
