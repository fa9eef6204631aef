// A minimal the junction-picture manager behind its real interface: accepts every call and does
// nothing, or refuses where a result is expected. Replaced whole, with its
// factory, when the module is built (remove this file from the build).

#include "raz/cross/icross_mgr.hpp"
#include "raz/core/facade/minimal/minimal_singleton.hpp"

namespace {

class MinimalCrossMgr final : public ICrossMgr {
 public:
  int Init(IFrameForCrossMgr* frame, const char* workPath, const char* url, int type) override {
    return frame != nullptr && workPath != nullptr && url != nullptr && type != 0 ? 1 : 0;
  }
  void ReceiveNetData(int, const unsigned char*, int) override {}
  void SetNetRequestState(int, int) override {}
  int GetCrossImg(const tag_CrossSearchKey&, tag_PNGPicture*) override { return 0; }
  int HasCrossLocal(const tag_CrossSearchKey&) override { return 0; }
  int PrepareCross(const tag_CrossSearchKey&) override { return 0; }
  int DataUpdate() override { return 0; }
  int ReloadWorkPath(const char* workPath) override { return workPath != nullptr ? 1 : 0; }
};

}  // namespace

ICrossMgr* CCrossFactory::GetInstance() { return raz::MinimalSingleton<ICrossMgr, MinimalCrossMgr>::Get(); }
void CCrossFactory::Release() { raz::MinimalSingleton<ICrossMgr, MinimalCrossMgr>::Release(); }
