#pragma once
// Dead reckoning for tunnels: when fixes stop, the module calls DRProcess
// once per cycle. It looks for a tunnel link within 300 m ahead of the last
// on-route location and only then moves a virtual position along the
// route's shape at 11.111 m per call (40 km/h), until the position has been
// in the tunnel and leaves it. The first accepted fix ends it (Reset).

#include <cstdint>

#include "raz/baselib/geo_point.hpp"
#include "raz/position/vp_location.hpp"

namespace raz {

class CRouteSegment;

// What the dead reckoner needs of the module that owns it.
class IDRHost {
 public:
  virtual ~IDRHost() = default;
  virtual int GetLocationForDR(VPLocation& location, uint32_t& seconds) = 0;
  // The segment of a route, or null; valid while the module holds the route.
  virtual CRouteSegment* GetSegment(int routeUID, unsigned int index) = 0;
  virtual void PushDRLocation(const VPLocation& location) = 0;
  virtual void LogDR(const char*) {}
};

class CGPSDR {
 public:
  static constexpr double kStepMetres = 11.111;
  static constexpr double kTunnelRange = 300;

  void SetVPObject(IDRHost* host) { m_host = host; }
  void Reset();
  // 1 when a location was pushed.
  int DRProcess();
  bool IsActive() const { return m_active; }
  bool IsInTunnel() const { return m_inTunnel; }
  bool IsStopped() const { return m_stopped; }

  bool FindTunnel();
  bool FindTunnel_Core(const VPLocation& location, double range);
  int DRSubProcess();
  int GetLinkType(unsigned int seg, unsigned int point);
  bool GetSegPoint(unsigned int seg, unsigned int index, tag_GeoPoint& point);
  static tag_GeoPoint GetLocation(const tag_GeoPoint& a, const tag_GeoPoint& b, double fraction);
  void SetStartLocation(const VPLocation& location);
  void PushVPLocation();

 private:
  IDRHost* m_host = nullptr;
  bool m_active = false;
  bool m_inTunnel = false;
  bool m_stopped = false;
  int m_routeUID = -1;
  int m_segIndex = 0;
  int m_pointIndex = 0;
  int m_heading = 0;
  uint32_t m_lon = 0;
  uint32_t m_lat = 0;
};

}  // namespace raz
