// A minimal traffic update behind its real interface: accepts every call and does
// nothing, or refuses where a result is expected. Replaced whole, with its
// factory, when the module is built (remove this file from the build).

#include "raz/traffic/itmc.hpp"
#include "raz/core/facade/minimal/minimal_singleton.hpp"

namespace {

class MinimalTMC final : public ITMC {
 public:
  int Init(IFrameForTmc* frame, raz::IRouteManager* routes) override {
    return frame != nullptr && routes != nullptr ? 1 : 0;
  }
  void Pause() override {}
  void Resume() override {}
  void UpdateRealTime() override {}
  void ReceiveNetData(int, const unsigned char*, int) override {}
  void SetNetRequestState(int, int) override {}
  TMCBarItem* CreateTMCBar(int, int, int& count) override {
    count = 0;
    return nullptr;
  }
  void SetURLAddress(const char*) override {}
  void SetDeviceID(const char*) override {}
  void SetVehicleID(const char*) override {}
  void SetUserID(const char*) override {}
  void SetUserKey(const char*) override {}
  int GetEnableState() override { return 0; }
  void OnRouteUpdated() override {}
  tag_AvoidJamArea* GetAvoidRouteArea() override { return nullptr; }
  tag_AvoidRestrictionArea* GetAvoidRestrictRouteArea() override { return nullptr; }
};

}  // namespace

ITMC* CTMCFactory::GetInstance() { return raz::MinimalSingleton<ITMC, MinimalTMC>::Get(); }
void CTMCFactory::Release() { raz::MinimalSingleton<ITMC, MinimalTMC>::Release(); }
