// A minimal route planning behind its real interface: accepts every call and does
// nothing, or refuses where a result is expected. Replaced whole, with its
// factory, when the module is built (remove this file from the build).

#include "raz/core/planning/irp.hpp"
#include "raz/core/facade/minimal/minimal_singleton.hpp"

namespace {

class MinimalRP final : public IRP {
 public:
  int Init(IFrameForRP* frame, raz::IRouteManager* routes, const char*, const char*) override {
    return frame != nullptr && routes != nullptr ? 1 : 0;
  }
  int HttpRequestRouteWithPOI(tag_RouteSetting&, tag_PointOfInterest*, int, tag_PointOfInterest*, int,
                              tag_PointOfInterest*, int) override {
    return 0;
  }
  void ReceiveNetData(int, const unsigned char*, int) override {}
  void SetNetRequestState(int, int) override {}
  int PushRouteData(const unsigned char*, int) override { return 0; }
  void SetUserID(const char*) override {}
  void SetUserKey(const char*) override {}
  void SetVehicleID(const char*) override {}
  void SetURLAddress(const char*) override {}
  void SetUserCode(const char*) override {}
  void SetDeviceID(const char*) override {}
  int GetRouteType() override { return 0; }
  int GetRouteFlag() override { return 0; }
  void NotifyUseSilenceRoute() override {}
  void SetAvoidLinkerPointsToXml(const tag_GeoPoint*, int) override {}
};

}  // namespace

IRP* CRPFactory::GetInstance() { return raz::MinimalSingleton<IRP, MinimalRP>::Get(); }
void CRPFactory::Release() { raz::MinimalSingleton<IRP, MinimalRP>::Release(); }
