#pragma once
// The position module's frame: matched and unmatched positions go to the
// host, off-route and GPS trouble to the facade. Holds nothing but the
// facade.

#include "vudo/position/iframe_for_vp.hpp"

namespace vudo {

class CWTBT;

class CFrameForVP : public IFrameForVP {
 public:
  explicit CFrameForVP(CWTBT* facade) : m_facade(facade) {}

  void VehiclePositionChange(const VPLocation& location) override;
  void GPSException() override;
  void Reroute() override;
  void InvalidGPSUpdate(VPLocation& location) override;
  int MatchRouteChanged(int) override { return 0; }
  void VehicleDGChangeUnmatch(VPLocation& location) override;

 private:
  CWTBT* m_facade;
};

}  // namespace vudo
