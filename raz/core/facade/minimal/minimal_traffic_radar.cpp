// A minimal the traffic radar behind its real interface: accepts every call and does
// nothing, or refuses where a result is expected. Replaced whole, with its
// factory, when the module is built (remove this file from the build).

#include "raz/traffic/itraffic_radar.hpp"
#include "raz/core/facade/minimal/minimal_singleton.hpp"

namespace {

class MinimalTrafficRadar final : public ITrafficRadar {
 public:
  int Init(IFrameForTrafficRadar* frame, const char*, const char*, const char*) override {
    return frame != nullptr ? 1 : 0;
  }
  void ReceiveNetData(int, const unsigned char*, int) override {}
  void SetNetRequestState(int, int) override {}
  int RequestTrafficInfo(int, const double*) override { return 0; }
  int PlayTrafficRadarAround(int, double, double, int) override { return 0; }
  int PlayTrafficRadarManual(int, const double*) override { return 0; }
  int PlayWholeRouteTraffic(int, int, int, const int16_t*) override { return 0; }
  void OpenTrafficRadio() override {}
  void CloseTrafficRadio() override {}
  void OpenTrafficPanel() override {}
  void CloseTrafficPanel() override {}
  void SetIsExtract(int) override {}
  void SetRequestFreq(int) override {}
  void SetURLAddress(const char*) override {}
  void SetLogPath(const char*) override {}
  const char* GetVersion() override { return "BASE_3.5.4.r1_15-10-24_local"; }
  void SetGPSInfor(tag_ProbeInformation&) override {}
  tag_GPSDataInfo* GetRecentGPS(int, int, int& count) override {
    count = 0;
    return nullptr;
  }
  void SetPlayTrafficFlag(int) override {}
  void SetDeviceID(const char*) override {}
  void SetUserCode(const char*) override {}
  void SetDetectedMode(int) override {}
};

}  // namespace

ITrafficRadar* CTrafficRadarFactory::GetInstance() { return raz::MinimalSingleton<ITrafficRadar, MinimalTrafficRadar>::Get(); }
void CTrafficRadarFactory::Release() { raz::MinimalSingleton<ITrafficRadar, MinimalTrafficRadar>::Release(); }
