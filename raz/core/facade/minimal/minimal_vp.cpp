// A minimal vehicle position behind its real interface: accepts every call and does
// nothing, or refuses where a result is expected. Replaced whole, with its
// factory, when the module is built (remove this file from the build).

#include "raz/position/ivp.hpp"
#include "raz/core/facade/minimal/minimal_singleton.hpp"

namespace {

class MinimalVP final : public IVP {
 public:
  int Init(IFrameForVP* frame, raz::IRouteManager* routes) override {
    return frame != nullptr && routes != nullptr ? 1 : 0;
  }
  void SetNaviRoute(raz::IRoute*) override {}
  void SetNmea(raz::tag_NmeaData&) override {}
  int GetGPSList(tag_GeoPoint*, int) override { return 0; }
  void GetLocationInBackRoute(VPLocation& location) override { location = VPLocation{}; }
  int GetLocationForDR(VPLocation& location, uint32_t& seconds) override {
    location = VPLocation{};
    seconds = 0;
    return 0;
  }
  void GetLastSucLocation(VPLocation& location) override { location = VPLocation{}; }
  void OffCoord(uint32_t&, uint32_t&) override {}
  void SetIsMutipleRouteMatch(int) override {}
  void RerouteRequireFinished() override {}
  void ResetLimitRerouteState() override {}
  void StartGPSNavi() override {}
  void StopNavi() override {}
  void SetNetRequestState(int, int) override {}
  void ReceiveNetData(int, const unsigned char*, int) override {}
  void GetCarDirInfo(float& heading, float& confidence) override {
    heading = -1;
    confidence = 0;
  }
  tag_GeoPoint GetCurrGpsCoor() override { return tag_GeoPoint{}; }
};

}  // namespace

IVP* CVPFactory::GetInstance() { return raz::MinimalSingleton<IVP, MinimalVP>::Get(); }
void CVPFactory::Release() { raz::MinimalSingleton<IVP, MinimalVP>::Release(); }
