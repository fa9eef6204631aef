// A minimal the vector-junction manager behind its real interface: accepts every call and does
// nothing, or refuses where a result is expected. Replaced whole, with its
// factory, when the module is built (remove this file from the build).

#include "raz/cross/ivector_cross_mgr.hpp"
#include "raz/core/facade/minimal/minimal_singleton.hpp"

namespace {

class MinimalVectorCrossMgr final : public IVectorCrossMgr {
 public:
  int Init(IFrameForVectorCrossMgr*, const char*, const char*, int) override { return 1; }
  void ReceiveNetData(int, const unsigned char*, int) override {}
  void SetNetRequestState(int, int) override {}
  int ReqestVectCross(tag_VectCrossReqInfo*, int) override { return 0; }
  int GetVectCrossImg(int, uint16_t& width, uint16_t& height, unsigned char*& picture) override {
    width = height = 0;
    picture = nullptr;
    return kVectCrossUnknown;
  }
  void ClearVectCross() override {}
  void SetURLAddress(const char*) override {}
  void SetDeviceID(const char*) override {}
  void SetVehicleID(const char*) override {}
  void SetUserID(const char*) override {}
  void SetUserKey(const char*) override {}
};

}  // namespace

IVectorCrossMgr* CVectorCrossFactory::GetInstance() { return raz::MinimalSingleton<IVectorCrossMgr, MinimalVectorCrossMgr>::Get(); }
void CVectorCrossFactory::Release() { raz::MinimalSingleton<IVectorCrossMgr, MinimalVectorCrossMgr>::Release(); }
