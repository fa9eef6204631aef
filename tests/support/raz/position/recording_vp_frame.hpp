/*
 * Gives the position module a frame whose callbacks either record their arguments or answer with a
 * constant. Tests read the record through the getters, from any thread. Both position callbacks
 * share one list, with Kind telling the entries apart.
 */
#pragma once
// A vehicle-position frame that records every call, safe to read from a
// test thread while the module's thread calls it.

#include <mutex>
#include <string>
#include <vector>

#include "raz/position/ivp.hpp"
#include "raz/position/probe_information.hpp"

namespace raz_test {

class RecordingVPFrame final : public IFrameForVP {
 public:
  enum Kind { Change, Invalid };
  struct Location {
    Kind kind;
    VPLocation location;
  };

  void VehiclePositionChange(VPLocation location) override;
  void GPSException() override;
  void Reroute() override;
  void SetProbeInfo(tag_ProbeInformation& probe) override;
  void InvalidGPSUpdate(VPLocation location) override;
  // The overrides defined inline return constants and touch no recorded state, so they need no
  // lock.
  int MatchRouteChanged(int) override { return 0; }
  void AppendLogInfo(const char* data, int length, int, int, int, int logType) override;
  const char* GetDeviceID() override { return "device"; }
  const char* GetCifa() override { return ""; }
  int NetRequestHTTP(int, const char*, const char*, const char*, int, int) override { return 0; }

  std::vector<Location> Locations() const;
  std::vector<tag_ProbeInformation> Probes() const;
  std::vector<std::string> Logs() const;
  int Reroutes() const;
  int Exceptions() const;
  size_t LocationCount() const;

 private:
  // Mutable because the const getters must lock it too; it guards the members below.
  mutable std::mutex m_mutex;
  std::vector<Location> m_locations;
  std::vector<tag_ProbeInformation> m_probes;
  std::vector<std::string> m_logs;
  int m_reroutes = 0;
  int m_exceptions = 0;
};

}  // namespace raz_test
